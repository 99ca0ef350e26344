// The table, list, crosstab, frequency-table, barcode and QR writers and the sub-datasets, as
// records and as design text.
#include <algorithm>

#include <gtest/gtest.h>

#include "base/json.h"
#include "jrxml/components.h"
#include "jrxml/datasets.h"
#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/lists.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

// Builds small reports in memory and checks what the component writers make of them, mostly as
// element records and, for footer totals, as generated XML read back into a design. A test puts an
// element into the shared report `r` with `Add`, changes it through the returned reference and
// writes it again with `One`, so later checks depend on the settings that earlier steps left
// behind. `One` starts a new emitter on every call, which keeps what one emitter gathers out of
// the next result. The test framework builds a new fixture for each test, so no report state
// passes from one test to another.
class ComponentsTest : public ::testing::Test {
 protected:
  // `detail` is read out of `r`, so `r` has to be built first. Members are initialised in the
  // order they are declared, not in the order of this list, so `r` must stay declared above
  // `detail`.
  ComponentsTest() : r(model::NewReport("R")), detail(model::BandByType(r, model::BandDetail)->id) {
    r.fields = {model::Field{"", "Amount", "java.math.BigDecimal", "double", ""},
                model::Field{"", "Region", "java.lang.String", "text", ""}};
  }

  // An empty `band` means the Detail band. The id is copied before the element is moved away,
  // because it is the key for finding the stored element again. Some tests go on using an earlier
  // reference after adding more elements, so the container must keep its elements at fixed
  // addresses.
  model::Element& Add(std::string_view kind, std::string_view band = {}) {
    model::Element e = model::NewElement(kind, band.empty() ? detail : std::string(band), 0, 0);
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements[id];
  }
  // A result count other than one is recorded as a failure without stopping the test. An empty
  // result then yields a default `Element` instead of reading past the end of `out`.
  Element One(const model::Element& e) {
    ReportEmitter em(r);
    auto out = em.elementXML(e);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Element{} : out[0];
  }
  // The id is built before `field` is moved into the column, and swapping those lines would lose
  // the name. Two columns of the same field get the same id, as "c_Amount" does in several tests,
  // so the writers must not rely on ids being distinct.
  static model::TableColumn Column(std::string field, double width, std::string header = "") {
    model::TableColumn c;
    c.id = "c_" + field;
    c.fieldName = std::move(field);
    c.width = width;
    c.header = std::move(header);
    return c;
  }

  model::Report r;
  std::string detail;
};

TEST_F(ComponentsTest, TableLayout) {
  model::Element& t = Add(model::ElementTable);
  // While no column has been set, the table is written as a plain rectangle rather than a frame.
  EXPECT_EQ(One(t).kind, "rectangle");

  // The sizes are chosen to hit the fallbacks. A header height of 0 becomes 20, a row height of -5
  // becomes 18, and the second column's width of 0 becomes 80. The columns then take 100 + 80 + 50
  // = 230, exactly the width of the box, so nothing is scaled yet.
  t.bounds = model::Rect{0, 0, 230, 30};
  t.headerHeight = 0;
  t.rowHeight = -5;
  t.showFooter = true;
  t.columns = {Column("Region", 100), Column("Amount", 0), Column("Region", 50)};
  t.alternatingRows = false;
  t.showGrid = false;
  Element frame = One(t);
  EXPECT_EQ(frame.kind, "frame");
  EXPECT_EQ(frame.uuid, t.id);
  // Three columns give a header, a detail cell and a footer each. They are stored column by
  // column, which is why the loop below steps through them in threes.
  ASSERT_EQ(frame.elements.size(), 9u);
  for (const auto& cell : frame.elements) EXPECT_FALSE(cell.box.has_value());
  // Stripes: one shaded rectangle behind the detail row, on every second record; the grid: a box
  // with the grid's pen around every cell.
  t.alternatingRows = true;
  t.alternateColor = "#ff0000";
  t.showGrid = true;
  Element striped = One(t);
  ASSERT_EQ(striped.elements.size(), 10u);
  EXPECT_EQ(striped.elements[0].kind, "rectangle");
  EXPECT_EQ(striped.elements[0].backcolor, "#ff0000");
  EXPECT_EQ(striped.elements[0].y, 20);
  EXPECT_EQ(striped.elements[0].width, 230);
  EXPECT_EQ(striped.elements[0].printWhenExpression,
            std::optional<std::string>("$V{REPORT_COUNT} % 2 == 0"));
  // Index 0 is the stripe, which carries no box, so the check of the pens starts at 1.
  for (size_t i = 1; i < striped.elements.size(); ++i) {
    ASSERT_TRUE(striped.elements[i].box && striped.elements[i].box->pen) << i;
    EXPECT_EQ(striped.elements[i].box->pen->lineColor, "#B0B7BF");
  }
  // Each column starts where the one before it ends: 0, then 0 + 100, then 100 + 80 with the
  // fallback width.
  const int64_t xs[] = {0, 100, 180};
  for (size_t i = 0; i < 3; ++i) {
    const Element& header = frame.elements[3 * i];
    const Element& cell = frame.elements[3 * i + 1];
    const Element& footer = frame.elements[3 * i + 2];
    EXPECT_EQ(header.kind, "staticText");
    EXPECT_EQ(header.x, xs[i]);
    EXPECT_EQ(header.height, 20);
    EXPECT_EQ(cell.y, 20);
    EXPECT_EQ(cell.height, 18);
    EXPECT_EQ(footer.y, 38);
    // With no total ticked, the footer cell still exists but holds an empty Java string literal,
    // not a missing expression.
    EXPECT_EQ(footer.expression, std::optional<std::string>("\"\""));
  }
  EXPECT_EQ(frame.elements[1].expression, std::optional<std::string>("$F{Region}"));
  EXPECT_EQ(frame.elements[3].width, 80);
  EXPECT_EQ(frame.width, 230);
  // Header 20, row 18 and footer 18 make 56, which replaces the 30 of the bounds.
  EXPECT_EQ(frame.height, 56) << "grown to hold its rows";
  t.showFooter = false;
  // One stripe plus a header and a detail cell for each of three columns. The stripe settings from
  // above are still in force.
  EXPECT_EQ(One(t).elements.size(), 7u);

  // Narrowed to half its columns' width, the table prints them narrowed in proportion inside its
  // box, the stripe too.
  t.bounds.width = 115;
  Element narrowed = One(t);
  EXPECT_EQ(narrowed.width, 115);
  EXPECT_EQ(narrowed.elements[0].width, 115) << "the stripe";
  // The factor is 115 / 230 = 0.5, so 100, 80 and 50 become 50, 40 and 25, and the left edges
  // follow as 0, 50 and 90.
  const int64_t narrowX[] = {0, 50, 90}, narrowW[] = {50, 40, 25};
  for (size_t i = 0; i < 3; ++i) {
    // The stripe comes first and the footers are now off, so the headers sit at 1, 3 and 5.
    const Element& header = narrowed.elements[1 + 2 * i];
    EXPECT_EQ(header.x, narrowX[i]) << i;
    EXPECT_EQ(header.width, narrowW[i]) << i;
  }
}

// Outside the Detail band a table's detail cells are a list's row over a run of its own rows:
// the report's query, in a group band only the group's rows, or the dataset it names with its
// connection. In the Detail band, and where the rows cannot be read again, it stays a frame.
TEST_F(ComponentsTest, TableRowsOutsideTheDetailBand) {
  r.dataSource.provider = "postgis";
  r.query.mode = "sql";
  r.query.manualSql = "select * from sales";
  model::GroupOptions o;
  o.name = "ByRegion";
  o.fieldName = "Region";
  const std::string footer = model::AddGroupWithOptions(r, o).footerBandId;
  model::Dataset other;
  other.name = "Other";
  other.query = "select * from other";
  // The named dataset has the same fields as the report, so both columns resolve whichever dataset
  // the table reads.
  other.fields = r.fields;
  r.datasets.push_back(other);
  // The run of the table's list, with the filter of the sub-dataset it adds.
  struct Run {
    DatasetRun run;
    CData filter;
  };
  // Returns nothing when the table came out without a list component, which is how the checks
  // below recognise the plain frame. It also checks in passing that the list starts under the
  // 20-point header and that its row holds one cell per column.
  auto runOf = [&](const model::Element& t) -> std::optional<Run> {
    ReportEmitter em(r);
    auto out = em.elementXML(t);
    if (out.size() != 1) return std::nullopt;
    for (const auto& child : out[0].elements) {
      if (!child.component || child.component->kind != "list") continue;
      EXPECT_EQ(child.y, 20);
      EXPECT_EQ(child.component->contents->elements.size(), 2u);
      // The run is copied because the emitter and its output go out of scope when the lambda
      // returns.
      Run found{*child.component->datasetRun, {}};
      // A table on a dataset that the report already declares adds none of its own, so the filter
      // stays empty in that case.
      if (!em.extraDatasets().empty()) found.filter = em.extraDatasets()[0].filterExpression;
      return found;
    }
    return std::nullopt;
  };
  model::Element& t = Add(model::ElementTable, model::BandByType(r, model::BandSummary)->id);
  t.columns = {Column("Region", 100, "Region"), Column("Amount", 80, "Amount")};
  t.bounds = model::Rect{0, 0, 180, 30};
  // Stripes are switched off so that the row holds its two cells and nothing else, as `runOf`
  // expects.
  t.alternatingRows = false;
  auto summary = runOf(t);
  ASSERT_TRUE(summary);
  // `rfind` with position 0 tests for a prefix. The rest of the generated name is left open.
  EXPECT_EQ(summary->run.subDataset.rfind("Rows_", 0), 0u);
  EXPECT_EQ(summary->run.connectionExpression, CData("$P{REPORT_CONNECTION}"));
  EXPECT_FALSE(summary->filter);

  // Moving the element to another band takes no more than a new `bandId`, and the next write picks
  // up the new surroundings.
  t.bandId = footer;
  auto group = runOf(t);
  ASSERT_TRUE(group);
  ASSERT_EQ(group->run.parameters.size(), 1u);
  EXPECT_EQ(group->run.parameters[0].expression, CData("$F{Region}"));
  // The two uses of `$F{Region}` read different rows. The run's parameter is evaluated in the main
  // report and carries the current group's value, while the filter is evaluated on the rows read
  // again. For the group "North" the filter keeps the rows whose Region equals "North".
  // `Objects.equals` also matches null with null, so a group of empty values keeps its rows.
  EXPECT_EQ(group->filter, CData("java.util.Objects.equals($F{Region}, $P{ORVANE_GROUP_VALUE_0})"));

  // The table is still in the group footer, yet a named dataset is run whole: the group's
  // parameter and filter go with the report's own query and not with a dataset of another name.
  t.datasetName = "Other";
  auto named = runOf(t);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->run.subDataset, "Other");
  EXPECT_TRUE(named->run.parameters.empty());
  EXPECT_FALSE(named->filter);

  // The Detail band wins over the dataset name, which is still set here.
  t.bandId = detail;
  EXPECT_FALSE(runOf(t));
  t.bandId = model::BandByType(r, model::BandTitle)->id;
  t.datasetName.clear();
  // Clearing the query takes away both its mode and its text. With no dataset name either, a table
  // in the title has nothing to read its rows from.
  r.query = {};
  EXPECT_FALSE(runOf(t));
}

// A calculated field is declared so that one name resolves to a variable while the others resolve
// to fields.
TEST_F(ComponentsTest, ColumnExpressions) {
  model::CalculatedField cf;
  cf.name = "Net";
  cf.expression = "amount";
  cf.type = "Decimal";
  r.calculatedFields.push_back(cf);
  struct Case {
    std::string field;
    std::string expression;
    std::string want;
  };
  // A field name wins over an expression and is trimmed, so " Amount " with "x" gives
  // `$F{Amount}`. A calculated field becomes `$V{...}`. Without a field name, an expression that
  // is just the name of a field is wrapped, a blank one becomes an empty string literal, and
  // anything else passes through unchanged.
  const Case cases[] = {
      {"Net", "", "$V{Net}"},       {" Amount ", "x", "$F{Amount}"}, {"", "$P{Title}", "$P{Title}"},
      {"", "Amount", "$F{Amount}"}, {"", "  ", "\"\""},
      {"", "upper($F{Region})", "upper($F{Region})"}, {"", "\"#\" + $F{Region}", "\"#\" + $F{Region}"},
  };
  for (const auto& c : cases) {
    model::TableColumn col;
    col.fieldName = c.field;
    col.expression = c.expression;
    EXPECT_EQ(columnExpression(&r, col), c.want) << c.field << c.expression;
  }
  // Without a report there is no list of calculated fields to consult, so "Net" is taken for a
  // plain field here although the same name gave `$V{Net}` above.
  model::TableColumn bare;
  bare.expression = "Net";
  EXPECT_EQ(columnExpression(nullptr, bare), "$F{Net}");
}

// A ticked footer total names the report-scope total the totals would make, and the design
// declares it once; an existing total of the same source is reused.
TEST_F(ComponentsTest, FooterTotalsAreDeclared) {
  model::Element& t = Add(model::ElementTable);
  t.bounds.height = 56;
  model::BandByType(r, model::BandDetail)->height = 60;
  t.showFooter = true;
  // The writer refuses an element whose bottom passes its band's.
  model::BandByID(r, t.bandId)->height = t.bounds.y + t.bounds.height;
  t.columns = {Column("Amount", 80), Column("Amount", 80), Column("Region", 80)};
  // The first column names no calculation and gets a sum. The same field is then averaged, so the
  // two columns need separate variables, and the third counts a text field.
  t.columns[0].total = true;
  t.columns[1].total = true;
  t.columns[1].totalCalc = "avg";
  t.columns[2].total = true;
  t.columns[2].totalCalc = "count";
  // The totals are declared in the output alone. Comparing the serialised report before and after
  // shows that `Generate` leaves its input unchanged.
  const std::string before = json::Marshal(r);
  auto xml = Generate(r);
  ASSERT_TRUE(xml) << xml.error().message();
  EXPECT_EQ(json::Marshal(r), before);
  auto design = UnmarshalDesign(*xml);
  ASSERT_TRUE(design);
  std::vector<std::string> names;
  for (const auto& v : design->variables) names.push_back(v.name + "/" + v.calculation + "/" + v.class_);
  // The generated names join the calculation, the field and the reset scope, which keeps the sum
  // and the average of Amount apart. Sum and average keep the field's class, while a count is an
  // Integer even over texts.
  EXPECT_EQ(names, (std::vector<std::string>{"Sum_Amount_Report/Sum/java.math.BigDecimal",
                                             "Average_Amount_Report/Average/java.math.BigDecimal",
                                             "Count_Region_Report/Count/java.lang.Integer"}));
  EXPECT_NE(xml->find("<![CDATA[$V{Sum_Amount_Report}]]>"), std::string::npos);
  EXPECT_NE(xml->find("<![CDATA[$V{Count_Region_Report}]]>"), std::string::npos);

  // This variable has the same expression, calculation and reset as the footer's sum but a
  // different name, so a match by name would miss it.
  model::Variable mine;
  mine.name = "Total";
  mine.class_ = "java.math.BigDecimal";
  mine.expression = "$F{Amount}";
  mine.calculation = "Sum";
  mine.resetType = "Report";
  r.variables.push_back(mine);
  // Keeps just the summed Amount column, so a single variable in the result means that no second
  // sum was declared beside "Total".
  t.columns.resize(1);
  xml = Generate(r);
  ASSERT_TRUE(xml);
  design = UnmarshalDesign(*xml);
  ASSERT_EQ(design->variables.size(), 1u);
  EXPECT_NE(xml->find("<![CDATA[$V{Total}]]>"), std::string::npos);
}

TEST_F(ComponentsTest, ListColumnsAndRows) {
  model::Element& l = Add(model::ElementList);
  // Three columns of 80 ask for 240 points in a box of 200.
  l.bounds = model::Rect{5, 0, 200, 30};
  EXPECT_EQ(One(l).kind, "rectangle");

  l.columns = {Column("Region", 80, "Where"), Column("Amount", 80), Column("Amount", 80)};
  l.alternatingRows = true;
  // The last two digits are the opacity. With 00 the stripe colour is fully transparent, so the
  // default `#F5F7FA` takes its place further down.
  l.alternateColor = "#FFFFFF00";
  l.backgroundColor = "#FFFFFF";
  l.showGrid = true;
  Element frame = One(l);
  ASSERT_EQ(frame.elements.size(), 4u);
  std::vector<int64_t> widths;
  for (size_t i = 0; i < 3; ++i) widths.push_back(frame.elements[i].width);
  // Unlike the table, the list does not scale its columns. The first two keep their 80 and the
  // last gets what is left, 200 - 160 = 40.
  EXPECT_EQ(widths, (std::vector<int64_t>{80, 80, 40}));
  // Headers name their columns whole, in a smaller font where a column is narrow for them.
  EXPECT_EQ(frame.elements[0].kind, "textField");
  EXPECT_EQ(frame.elements[0].expression, std::optional<std::string>("\"Where\""));
  EXPECT_EQ(frame.elements[0].textAdjust, "ScaleFont");
  EXPECT_EQ(frame.elements[1].expression, std::optional<std::string>("\"Amount\""));
  const Element& comp = frame.elements[3];
  EXPECT_EQ(comp.kind, "component");
  EXPECT_EQ(comp.y, 20);
  EXPECT_EQ(comp.height, 18);  // 30 - 20, raised to one row
  EXPECT_EQ(frame.height, 38) << "grown to hold the row";
  ASSERT_TRUE(comp.component);
  EXPECT_EQ(comp.component->kind, "list");
  EXPECT_EQ(comp.component->printOrder, "Vertical");
  ASSERT_TRUE(comp.component->datasetRun);
  EXPECT_EQ(comp.component->datasetRun->subDataset, model::ListDatasetName(l));
  const Element& row = comp.component->contents->elements.at(0);
  EXPECT_EQ(row.backcolor, "#FFFFFF");
  // The stripe comes first so that it lies behind the three cells, which follow in column order.
  ASSERT_EQ(row.elements.size(), 4u);
  EXPECT_EQ(row.elements[0].kind, "rectangle");
  EXPECT_EQ(row.elements[0].backcolor, "#F5F7FA");
  EXPECT_EQ(row.elements[1].expression, std::optional<std::string>("$F{Region}"));
  // Every value prints whole the same way, a text (a word such as MULTIPOLYGON) and a figure.
  EXPECT_EQ(row.elements[1].textAdjust, "ScaleFont");
  EXPECT_EQ(row.elements[2].textAdjust, "ScaleFont");
  EXPECT_EQ(row.elements[3].textAdjust, "ScaleFont");
  ASSERT_TRUE(row.elements[1].box && frame.elements[0].box);
  EXPECT_EQ(row.elements[1].box->pen->lineWidth, "0.5");
  EXPECT_EQ(frame.elements[0].box->pen->lineColor, "#B0B7BF");

  // Now 80 + 105 = 185 leaves 15 points for the third column. That is too little, so the column is
  // dropped and the frame holds two headers and the list.
  l.columns = {Column("Region", 80), Column("Amount", 105), Column("Amount", 50)};
  // A fully transparent background is written as no colour at all, while the opaque alternate
  // colour just loses its FF.
  l.backgroundColor = "#FFFFFF00";
  l.alternateColor = "#112233FF";
  frame = One(l);
  EXPECT_EQ(frame.elements.size(), 3u);
  // `row2` points into `frame`, so its checks have to come before `frame` is assigned again below.
  const Element& row2 = frame.elements[2].component->contents->elements.at(0);
  EXPECT_TRUE(row2.elements[1].box) << "still a grid";
  l.showGrid = false;
  EXPECT_FALSE(One(l).elements[0].box);
  EXPECT_EQ(row2.backcolor, "");
  EXPECT_EQ(row2.elements[0].backcolor, "#112233");

  // Expression-only columns: no header, the rows start at the top.
  model::TableColumn expr;
  expr.expression = "$F{Region}";
  l.columns = {expr};
  frame = One(l);
  ASSERT_EQ(frame.elements.size(), 1u);
  EXPECT_EQ(frame.elements[0].y, 0);
  // With no header to make room for, the rows get the full 30 points of the box.
  EXPECT_EQ(frame.elements[0].height, 30);
}

// Numbers in table and list cells that name no pattern: a decimal of known scale prints at it,
// as its text fields do, and a double of none as the layouts print a double, so it prints no
// noise of its last bits; whole numbers print their own text, a pattern the user set stands,
// and a column of anything else gets none. A list over a dataset of its own reads that
// dataset's fields.
TEST_F(ComponentsTest, CellsOfNumbersGetTheLayoutsPattern) {
  model::Field price{"", "Price", "java.lang.Double", "double", ""};
  model::Field cents{"", "Cents", "java.lang.Double", "double", ""};
  // `Price` and `Cents` differ in nothing but the scale, so a difference between their patterns
  // comes from it.
  cents.scale = 2;
  r.fields.push_back(price);
  r.fields.push_back(cents);
  r.fields.push_back(model::Field{"", "Count", "java.lang.Long", "integer", ""});
  r.calculatedFields = {model::CalculatedField{"k", "Net", "Price * 2", "Decimal", "calc"}};
  auto withPattern = [](model::TableColumn c, std::string pattern) {
    c.pattern = std::move(pattern);
    return c;
  };
  // Seven columns of 60 fill the 420 points exactly, so no column is narrowed or dropped and the
  // results line up one to one with `want`.
  const std::vector<model::TableColumn> columns = {
      Column("Price", 60),  Column("Cents", 60),  Column("Count", 60),
      Column("Region", 60), Column("Net", 60),    withPattern(Column("Price", 60), "0.0000"),
      Column("Amount", 60)};
  // `Net` is a calculated Decimal and is treated like the double without a scale. `Amount` is a
  // BigDecimal whose scale is unknown and gets no pattern.
  const std::vector<std::string> want = {"#,##0.##", "0.00", "", "", "#,##0.##", "0.0000", ""};
  model::Element& t = Add(model::ElementTable);
  t.bounds = model::Rect{0, 0, 420, 40};
  t.columns = columns;
  const Element table = One(t);
  // The detail cells: the texts under the header row.
  auto patterns = [](const std::vector<Element>& cells, int64_t y) {
    std::vector<std::string> out;
    for (const auto& c : cells) {
      if (c.kind == "textField" && c.y == y) out.push_back(c.pattern);
    }
    return out;
  };
  EXPECT_EQ(patterns(table.elements, 20), want);

  model::Element& l = Add(model::ElementList);
  l.bounds = model::Rect{0, 60, 420, 40};
  l.columns = columns;
  const Element list = One(l);
  // The list component follows the headers, so it is the last element. Its cells are placed
  // relative to their own row, which is why they are looked for at 0 and not at 20.
  const Element& row = list.elements.back().component->contents->elements.at(0);
  EXPECT_EQ(patterns(row.elements, 0), want);

  // The dataset's own Price holds decimals of three places.
  model::Dataset own;
  own.id = "d";
  own.name = "Own";
  own.fields = {model::Field{"", "Price", "java.math.BigDecimal", "double", ""}};
  own.fields[0].scale = 3;
  r.datasets.push_back(own);
  l.datasetName = "Own";
  // `Cents` is a field of the report but not of "Own", so its pattern comes out empty. The lookup
  // does not fall back to the report's field and its scale of 2.
  l.columns = {Column("Price", 60), Column("Cents", 60)};
  const Element ownList = One(l);
  const Element& ownRow = ownList.elements.back().component->contents->elements.at(0);
  EXPECT_EQ(patterns(ownRow.elements, 0), (std::vector<std::string>{"0.000", ""}));
}

TEST_F(ComponentsTest, SubDatasets) {
  model::Dataset first;
  first.name = "Sales";
  // The two names differ just in their spaces, and the second dataset has a query while the first
  // has none.
  model::Dataset second = first;
  second.name = " Sales ";
  second.query = "select 1";
  model::Dataset docs;
  docs.name = "Docs";
  docs.provider = "json";
  docs.query = "$.items";
  model::Dataset group;
  group.name = "PerRegion";
  group.query = "select * from t where region = $P{_ANALYSIS_GROUP_VALUE_}";
  // A dataset scoped to the current group needs the group's value handed in, since its query
  // refers to that value as a parameter.
  group.analysis = model::AnalysisSpec{};
  group.analysis->scope = "currentGroup";
  group.analysis->groupField = "other";
  r.datasets = {first, second, docs, group};
  model::Parameter p;
  p.name = "Title";
  p.type = "String";
  r.parameters.push_back(p);
  auto out = collectAnalysisDatasets(r);
  // Four datasets go in and three come out. The first "Sales" has no query and is left out, and
  // the second is kept with the spaces in its name.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, " Sales ");
  ASSERT_TRUE(out[0].query);
  EXPECT_EQ(out[0].query->language, "SQL");
  EXPECT_EQ(out[0].fields.size(), 2u);  // the report's
  ASSERT_EQ(out[0].parameters.size(), 1u);
  EXPECT_FALSE(out[1].query) << "a document dataset sends nothing to the database";
  // The report's own parameter comes first and the group value is added after it.
  ASSERT_EQ(out[2].parameters.size(), 2u);
  EXPECT_EQ(out[2].parameters[1].name, "_ANALYSIS_GROUP_VALUE_");

  // The first collected dataset names no provider of its own, so it follows the report's. With a
  // csv source it loses its query as well.
  r.dataSource.provider = "csv";
  out = collectAnalysisDatasets(r);
  EXPECT_FALSE(out[0].query);

  // Lists: two without a dataset name give two, a shared name one, no columns none.
  r.query.mode = "sql";
  r.queryString = "select * from sales";
  // The first two lists stay unnamed, the third is named "Shared", and the fourth gets no columns.
  for (int i = 0; i < 4; ++i) {
    model::Element& l = Add(model::ElementList);
    if (i < 3) l.columns = {Column("Region", 80)};
    if (i == 2) l.datasetName = "Shared";
  }
  model::Element& shared = Add(model::ElementList);
  shared.columns = {Column("Region", 80)};
  // The spaces must be trimmed before names are compared, or this list would add a fourth dataset.
  shared.datasetName = " Shared ";
  auto lists = collectListDatasets(r);
  ASSERT_EQ(lists.size(), 3u);
  for (const auto& d : lists) {
    ASSERT_TRUE(d.query) << d.name;
    // The csv source is still set, so the report's query text goes out under "collection" and not
    // as SQL.
    EXPECT_EQ(d.query->language, "collection");
    EXPECT_EQ(d.query->text, "select * from sales");
  }
  // The language follows the provider's name in lower case.
  r.dataSource.provider = "Cassandra";
  EXPECT_EQ(collectListDatasets(r)[0].query->language, "cassandra");
  // For this provider the query element stays even when its text is empty. The last check of the
  // test shows that postgis drops it.
  r.queryString.clear();
  ASSERT_TRUE(collectListDatasets(r)[0].query);

  // A list naming a report dataset without a query still runs over a declared dataset.
  model::Element& onFirst = Add(model::ElementList);
  onFirst.columns = {Column("Region", 80)};
  onFirst.datasetName = "Sales";
  model::Element& onGroup = Add(model::ElementList);
  onGroup.columns = {Column("Region", 80)};
  onGroup.datasetName = "PerRegion";
  r.datasets[0].name = "Sales";
  // Renamed so that a single dataset answers to "Sales" once spaces are trimmed.
  r.datasets[1].name = "Other";
  // One field with a name of its own shows that the list's dataset takes the fields of the dataset
  // it names, not the report's two.
  r.datasets[0].fields = {model::Field{"", "only", "java.lang.Long", "integer", ""}};
  lists = collectListDatasets(r);
  // Two unnamed lists, "Shared" and "Sales" make four. "PerRegion" has a query and is already
  // collected by `collectAnalysisDatasets`, so adding it here would declare it twice.
  ASSERT_EQ(lists.size(), 4u);
  // The loop skips other names, so without this count its checks on "Sales" could pass without
  // having run.
  int sales = 0;
  for (const auto& d : lists) {
    EXPECT_NE(d.name, "PerRegion");
    if (d.name != "Sales") continue;
    ++sales;
    EXPECT_FALSE(d.query);
    ASSERT_EQ(d.fields.size(), 1u);
    EXPECT_EQ(d.fields[0].name, "only");
  }
  EXPECT_EQ(sales, 1);
  r.dataSource.provider = "postgis";
  EXPECT_FALSE(collectListDatasets(r)[0].query);
}

TEST_F(ComponentsTest, GroupValueParameterOfARun) {
  model::Dataset ds;
  ds.name = "PerRegion";
  ds.query = "select 1";
  ds.analysis = model::AnalysisSpec{};
  ds.analysis->scope = "currentGroup";
  // The dataset names `country` while the group added below uses `region`, so the resulting
  // expression shows which of the two was used.
  ds.analysis->groupField = "country";
  r.datasets = {ds};
  model::GroupOptions o;
  o.name = "G";
  o.fieldName = "region";
  model::AddGroupWithOptions(r, o);
  std::string footer;
  for (const auto& b : r.bands) {
    if (b.type == model::BandGroupFooter) footer = b.id;
  }
  model::Element& inGroup = Add(model::ElementList, footer);
  inGroup.datasetName = "PerRegion";
  auto params = analysisDatasetRunParams(r, inGroup);
  ASSERT_EQ(params.size(), 1u);
  // Inside a group's band the band's own group supplies the value and overrides the field the
  // dataset names.
  EXPECT_EQ(params[0].expression, std::optional<std::string>("$F{region}"));
  model::Element& plain = Add(model::ElementList);
  plain.datasetName = "PerRegion";
  params = analysisDatasetRunParams(r, plain);
  ASSERT_EQ(params.size(), 1u);
  // The Detail band belongs to no group, so the dataset's own field is used.
  EXPECT_EQ(params[0].expression, std::optional<std::string>("$F{country}"));
  r.datasets[0].analysis->groupField = "";
  // With neither a group around the list nor a field in the dataset, there is no value to pass and
  // so no parameter.
  EXPECT_TRUE(analysisDatasetRunParams(r, plain).empty());
  // A null run must be accepted. There is nothing to compare afterwards, so the check is that the
  // call returns.
  applyAnalysisGroupDatasetRun(r, nullptr, plain);
}

TEST_F(ComponentsTest, CrosstabCells) {
  model::Element& c = Add(model::ElementCrosstab);
  c.crosstabRowGroups = {model::CrosstabGroup{.name = "Region", .field = "Region", .showTotal = true},
                         model::CrosstabGroup{.name = "City", .field = "City", .showTotal = true}};
  c.crosstabColumnGroups = {
      model::CrosstabGroup{.name = "Year", .field = "Year", .showTotal = true},
      model::CrosstabGroup{.name = "Q", .field = "Q", .showTotal = true}};
  Element x = One(c);
  EXPECT_EQ(x.kind, "crosstab");
  ASSERT_EQ(x.cells.size(), 9u);  // 1 + 2 + 2 + 2 x 2
  // No measure was set, and a crosstab without one gets a count of its records by default.
  ASSERT_EQ(x.measures.size(), 1u);
  EXPECT_EQ(x.measures[0].name, "Measure");
  EXPECT_EQ(x.measures[0].class_, "java.lang.Integer");
  EXPECT_EQ(x.measures[0].calculation, "Count");
  std::vector<std::string> grand;
  for (const auto& cell : x.cells) {
    if (cell.contents->backcolor == "#1F4E9A") grand.push_back(cell.rowTotalGroup + "|" + cell.columnTotalGroup);
  }
  // The grand-total colour goes to cells whose totals belong to the outermost groups alone. A cell
  // that crosses the Region total with the Q total does not get it.
  EXPECT_EQ(grand, (std::vector<std::string>{"Region|", "|Year", "Region|Year"}));
  // The outermost total covers everything and is labelled as such, while an inner one is named
  // after its group.
  EXPECT_EQ(x.rowGroups[0].totalHeader->elements[0].text, std::optional<std::string>("Grand Total"));
  EXPECT_EQ(x.rowGroups[1].totalHeader->elements[0].text, std::optional<std::string>("City Total"));
  EXPECT_EQ(x.cells[0].contents->elements[0].expression, std::optional<std::string>("$V{Measure}"));
  EXPECT_EQ(x.dataset->resetType, "None");
  // Groups of texts order by the report locale's collation; others by their own order.
  EXPECT_EQ(x.rowGroups[0].bucket->comparatorExpression,
            std::optional<std::string>(textCollatorExpression()));
  EXPECT_NE(textCollatorExpression().find("com.ibm.icu.text.Collator.getInstance("),
            std::string::npos);
  EXPECT_FALSE(textBucketComparator("java.lang.Integer"));

  // A sum counts the values it adds beside it: a cell of none prints empty, not 0.
  model::Element& sums = Add(model::ElementCrosstab);
  sums.crosstabRowGroups = {model::CrosstabGroup{.name = "Region", .field = "Region"}};
  sums.crosstabMeasures = {
      model::CrosstabMeasure{.name = "Total", .field = "Amount", .calculation = "Sum"},
      model::CrosstabMeasure{.name = "Rows", .field = "Amount", .calculation = "Count"}};
  Element summed = One(sums);
  // Two measures were set, and the hidden counter is added after them so that their positions do
  // not shift. A count needs no counter of its own.
  ASSERT_EQ(summed.measures.size(), 3u);
  EXPECT_EQ(summed.measures[1].name, "Rows");
  EXPECT_EQ(summed.measures[2].name, "Total_values");
  EXPECT_EQ(summed.measures[2].calculation, "Count");
  EXPECT_EQ(summed.measures[2].expression, summed.measures[0].expression);
  const auto& texts = summed.cells[0].contents->elements;
  // The null test comes first because `intValue()` on a null counter would throw. A region whose
  // three amounts are all null counts 0 and prints empty, while one holding 5 and -5 counts 2 and
  // prints its sum of 0.
  EXPECT_EQ(texts[0].expression,
            std::optional<std::string>(
                "($V{Total_values} == null || $V{Total_values}.intValue() == 0 ? null : $V{Total})"));
  EXPECT_EQ(texts[1].expression, std::optional<std::string>("$V{Rows}"));

  // Only the grand total: inner groups show no total.
  c.crosstabShowRowTotals = false;
  c.crosstabShowColumnTotals = false;
  x = One(c);
  // The plain cell, one total for rows, one for columns and their crossing: 2 x 2.
  EXPECT_EQ(x.cells.size(), 4u);
  EXPECT_EQ(x.rowGroups[1].totalPosition, "None");
  EXPECT_FALSE(x.rowGroups[1].totalHeader);
  c.crosstabShowGrandTotal = false;
  EXPECT_EQ(One(c).cells.size(), 1u);
  // Measures and groups are both addressed by name inside a crosstab, so when a group takes
  // "Measure" the default measure has to move to another name, and the cells must refer to the new
  // one.
  c.crosstabRowGroups[1].name = "Measure";
  x = One(c);
  EXPECT_EQ(x.measures[0].name, "Measure_2");
  EXPECT_EQ(x.cells[0].contents->elements[0].expression,
            std::optional<std::string>("$V{Measure_2}"));
}

TEST_F(ComponentsTest, CrosstabTotalLabelsPrintAsTyped) {
  // The outermost groups' totals are the grand total: a label typed for either prints there.
  struct Case {
    // `grand` is the crosstab's own label and the next two are the labels of the outermost groups.
    // `row` and `col` are the texts expected in print.
    std::string grand, rowLabel, colLabel, row, col;
  };
  // A grand label other than the default wins over both groups. If it is blank or still reads
  // "Grand Total", a typed group label is used. The forms "Magazyn Total" and "month Total" are a
  // group's name or field followed by "Total", so they count as automatic labels and give way to
  // "Grand Total".
  for (const auto& t : std::vector<Case>{
           {"Grand Total", "Razem", "Razem", "Razem", "Razem"},
           {"", "Razem", "Suma", "Razem", "Suma"},
           {"Ogółem", "Razem", "Razem", "Ogółem", "Ogółem"},
           {"Ogółem", "", "", "Ogółem", "Ogółem"},
           {"Grand Total", "Magazyn Total", "month Total", "Grand Total", "Grand Total"},
           {"", "", "", "Grand Total", "Grand Total"},
       }) {
    model::Element& c = Add(model::ElementCrosstab);
    c.crosstabRowGroups = {model::CrosstabGroup{.name = "Magazyn", .field = "magazyn", .showTotal = true,
                                                .totalLabel = t.rowLabel},
                           model::CrosstabGroup{.name = "City", .field = "City", .showTotal = true,
                                                .totalLabel = "Razem miasto"}};
    c.crosstabColumnGroups = {model::CrosstabGroup{.name = "Month", .field = "month",
                                                   .showTotal = true, .totalLabel = t.colLabel}};
    c.crosstabGrandTotalLabel = t.grand;
    Element x = One(c);
    EXPECT_EQ(x.rowGroups[0].totalHeader->elements[0].text, t.row) << t.grand << "/" << t.rowLabel;
    // An inner group's label is independent of the grand total and prints as given in every case.
    EXPECT_EQ(x.rowGroups[1].totalHeader->elements[0].text, "Razem miasto");
    EXPECT_EQ(x.columnGroups[0].totalHeader->elements[0].text, t.col) << t.grand << "/" << t.colLabel;
  }
}

TEST_F(ComponentsTest, CrosstabCornerShowsWhatItHolds) {
  // A 90-point corner 24 high holds two lines of its bold 10-point face.
  struct Case {
    std::string name;
    // The row group's header width, which is also the width of the corner above it.
    int64_t width;
    // No value means that the corner should hold no text element at all.
    std::optional<std::string> corner;
  };
  // The full name is tried first. When it does not fit, the row group's field is shown instead,
  // "magazyn" and not the group's name "Magazyn". At 12 points neither fits. The third and fourth
  // cases use the same name and differ only in width.
  for (const auto& t : std::vector<Case>{
           {"Waga", 90, "Waga"},
           {"Waga wg magazynu", 90, "Waga wg magazynu"},
           {"Waga wg magazynu i miesiąca", 90, "magazyn"},
           {"Waga wg magazynu i miesiąca", 160, "Waga wg magazynu i miesiąca"},
           {"Waga", 12, std::nullopt},
       }) {
    model::Element& c = Add(model::ElementCrosstab);
    c.name = t.name;
    c.crosstabRowGroups = {model::CrosstabGroup{.name = "Magazyn", .field = "magazyn", .headerWidth = t.width}};
    c.crosstabColumnGroups = {model::CrosstabGroup{.name = "Month", .field = "month"}};
    Element x = One(c);
    if (t.corner) {
      ASSERT_EQ(x.headerCell->elements.size(), 1u) << t.name;
      EXPECT_EQ(x.headerCell->elements[0].text, t.corner) << t.name << " in " << t.width;
    } else {
      EXPECT_TRUE(x.headerCell->elements.empty()) << t.name;
    }
    // The corner keeps its colour when it shows nothing.
    EXPECT_EQ(x.headerCell->backcolor, "#1F4E9A");
  }
}

TEST_F(ComponentsTest, CrosstabSizes) {
  model::Element& c = Add(model::ElementCrosstab);
  // A header of 12 points less 2 on either side would leave 8 for the text. The writer keeps at
  // least 10, as checked below.
  c.crosstabRowGroups = {model::CrosstabGroup{.name = "R", .headerWidth = 12}};
  c.crosstabColumnGroups = {model::CrosstabGroup{.name = "C"}};
  c.crosstabMeasures = {model::CrosstabMeasure{.name = "Total Amount", .field = "Amount",
                                               .calculation = "max"},
                        model::CrosstabMeasure{.field = "Amount", .calculation = "sum"}};
  c.crosstabCornerStyle.foregroundColor = "#11223344";
  // A border whose style is "none" does not replace the grid's pen, so its black colour must not
  // appear in the cells.
  c.crosstabMeasureStyle.border = model::Border{2, "#000000", "none"};
  Element x = One(c);
  // The name is used inside `$V{...}`, so its space becomes an underscore, and the cell's
  // expression has to follow.
  EXPECT_EQ(x.measures[0].name, "Total_Amount");
  EXPECT_EQ(x.measures[0].calculation, "Highest");
  EXPECT_EQ(x.headerCell->elements[0].forecolor, "#112233");
  EXPECT_EQ(x.rowGroups[0].header->elements[0].width, 10);
  EXPECT_EQ(x.rowGroups[0].header->elements[0].x, 2);
  // Two measures side by side take 80 points each, so the second starts at 80 and the column
  // header spans both.
  EXPECT_EQ(x.cells[0].width, 160);
  const auto& texts = x.cells[0].contents->elements;
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].x, 80);
  EXPECT_EQ(texts[0].expression, std::optional<std::string>("$V{Total_Amount}"));
  EXPECT_EQ(x.cells[0].contents->box->pen->lineColor, "#C5CCD3");
  EXPECT_EQ(x.columnGroups[0].header->elements[0].width, 160);

  c.crosstabMeasuresLayout = "rows";
  c.crosstabColumnGroups.clear();
  x = One(c);
  // Stacked in rows, the two measures take 20 points each and the second starts at 20.
  EXPECT_EQ(x.cells[0].height, 40);
  EXPECT_EQ(x.cells[0].contents->elements[1].y, 20);
  EXPECT_EQ(x.headerCell->elements[0].height, 40);
  // The runtime needs a group on each axis: a constant one stands in.
  ASSERT_EQ(x.columnGroups.size(), 1u);
  EXPECT_EQ(x.columnGroups[0].name, "_AllColumns");
  EXPECT_EQ(x.columnGroups[0].height, 40);
  c.crosstabRowGroups.clear();
  x = One(c);
  EXPECT_EQ(x.headerCell->elements[0].width, 86);
  ASSERT_EQ(x.rowGroups.size(), 1u);
  EXPECT_EQ(x.rowGroups[0].width, 90);
  // The constant groups bring no totals with them.
  EXPECT_EQ(x.cells.size(), 1u);
  EXPECT_FALSE(x.ignoreWidth);
  // Row headers and one cell wider than the box: the crosstab may grow past it.
  c.bounds.width = 160;
  EXPECT_EQ(One(c).ignoreWidth, std::optional<bool>(true));
}

TEST_F(ComponentsTest, CrosstabReset) {
  model::GroupOptions o;
  // The space in the name turns into an underscore in the expected reset group.
  o.name = "By Region";
  o.fieldName = "Region";
  model::AddGroupWithOptions(r, o);
  struct Case {
    std::string bandType;
    std::string scope;
    std::string type;
    std::string group;
  };
  // The band decides when no scope is set: no reset in the Detail band, the group in a group's
  // band, the report elsewhere in these cases. "currentPage" changes the Detail band's answer, but
  // "entireReport" does not lift a crosstab out of its group.
  const Case cases[] = {
      {"detail", "", "None", ""},          {"title", "", "Report", ""},
      {"summary", "", "Report", ""},       {"groupFooter", "", "Group", "By_Region"},
      {"detail", "currentPage", "Page", ""}, {"groupHeader", "entireReport", "Group", "By_Region"},
  };
  for (const auto& c : cases) {
    const model::Band* band = nullptr;
    for (const auto& b : r.bands) {
      if (b.type == c.bandType) band = &b;
    }
    if (band == nullptr) {
      model::Band b;
      b.id = "band_" + c.bandType;
      b.type = c.bandType;
      r.bands.push_back(b);
      // The pointer is taken after the push, because growing the vector may move the bands and
      // would leave an earlier pointer dangling.
      band = &r.bands.back();
    }
    // The element is not added to the report, since its band and scope are all that the reset
    // depends on here.
    model::Element e;
    e.bandId = band->id;
    e.datasetScope = c.scope;
    // Built after the band has been added, so that the emitter sees the finished report.
    ReportEmitter em(r);
    auto [type, group] = crosstabDatasetReset(em, e);
    EXPECT_EQ(type, c.type) << c.bandType << c.scope;
    EXPECT_EQ(group, c.group) << c.bandType << c.scope;
  }
}

TEST_F(ComponentsTest, FrequencyTableWidths) {
  struct Case {
    double width;
    bool running;
    bool bar;
    int64_t category;
    int64_t value;
    size_t columns;
  };
  // The running column brings its share along where shares are shown.
  const Case cases[] = {
      {360, false, false, 220, 70, 2},
      {360, true, true, 100, 52, 5},
      {120, false, false, 60, 40, 2},
  };
  // The widths add up to the box where they can: 220 + 2 x 70 = 360, and 100 + 5 x 52 = 360. In a
  // box of 120 the columns come out at 60 + 2 x 40 = 140, which is why that table alone may grow.
  for (const auto& c : cases) {
    model::Element& f = Add(model::ElementFrequencyTable);
    f.bounds.width = c.width;
    f.frequencyShowRunningTotal = c.running;
    f.frequencyShowBar = c.bar;
    f.categoryExpression = "$F{Region}";
    Element x = One(f);
    EXPECT_EQ(x.rowGroups.at(0).width, c.category) << c.width;
    const auto& labels = x.columnGroups.at(0).header->elements;
    ASSERT_EQ(labels.size(), c.columns);
    EXPECT_EQ(labels[0].width, c.value) << c.width;
    // The text is optional, so it is tested before it is read. The two matches are the running
    // count and its share.
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                            [](const Element& l) { return l.text && l.text->starts_with("Running"); }),
              c.running ? 2 : 0);
    EXPECT_EQ(x.cells.at(0).width, c.value * static_cast<int64_t>(c.columns));
    // Only a table wider than its box may grow past it.
    EXPECT_EQ(x.ignoreWidth.has_value(), c.width == 120) << c.width;
  }
}

TEST_F(ComponentsTest, FrequencyTableParts) {
  model::Element& f = Add(model::ElementFrequencyTable);
  f.categoryExpression = "$F{Region}";
  // Sorting by count has to order the buckets by a measure instead of by their own value.
  // Ascending is the default, so the order is written empty.
  f.frequencySort = "countAsc";
  Element x = One(f);
  // The title prints whole, in a smaller font where the corner is narrow for it.
  EXPECT_EQ(x.headerCell->elements[0].expression, std::optional<std::string>("\"Region\""));
  EXPECT_EQ(x.headerCell->elements[0].textAdjust, "ScaleFont");
  // A category column of 220 points less 2 on either side.
  EXPECT_EQ(x.headerCell->elements[0].width, 216);
  // Rows without a category print as such.
  EXPECT_NE(x.rowGroups[0].header->elements.back().expression->find("\"(no value)\""),
            std::string::npos);
  EXPECT_EQ(x.rowGroups[0].bucket->order, "");
  EXPECT_EQ(x.rowGroups[0].bucket->orderByExpression, std::optional<std::string>("$V{FreqCount}"));
  EXPECT_EQ(x.rowGroups[0].bucket->class_, "java.lang.String");
  // A count is built by adding 1 for each record, whatever its category holds.
  EXPECT_EQ(x.measures[0].expression, std::optional<std::string>("Integer.valueOf(1)"));
  ASSERT_EQ(x.cells.size(), 2u);
  EXPECT_EQ(x.cells[1].rowTotalGroup, "Category");
  // The share of the total row is a fixed text, since the whole is by definition all of itself.
  EXPECT_EQ(x.cells[1].contents->elements[1].expression, std::optional<std::string>("\"100%\""));

  f.frequencySort = "categoryDesc";
  f.frequencyAggregation = "distinct";
  f.frequencyShowGrandTotal = false;
  // A category that is more than a plain field reference is not passed through as it is in a table
  // column. The bucket gets an empty string and the title falls back to "Category".
  f.categoryExpression = "upper($F{Region})";
  // A header less than a point high is not usable, so the height falls back to 20.
  f.headerHeight = 0.6;
  x = One(f);
  EXPECT_EQ(x.rowGroups[0].bucket->order, "Descending");
  EXPECT_FALSE(x.rowGroups[0].bucket->orderByExpression);
  EXPECT_EQ(x.rowGroups[0].bucket->expression, std::optional<std::string>("\"\""));
  EXPECT_EQ(x.headerCell->elements[0].expression, std::optional<std::string>("\"Category\""));
  EXPECT_EQ(x.columnGroups[0].height, 20);
  EXPECT_EQ(x.rowGroups[0].totalPosition, "None");
  EXPECT_EQ(x.cells.size(), 1u);
}

TEST_F(ComponentsTest, BarcodesAndQRCodes) {
  model::Element& b = Add(model::ElementBarcode);
  b.barcodeSymbology = "UPC-A";
  b.barcodeOrientation = "270";
  b.barcodeModuleWidth = 1.5;
  b.barcodeQuietZone = 10;
  // "now" is the default and is left out, on the element here and in the later checks as well.
  b.evaluationTime = "now";
  b.stretchType = "ContainerHeight";
  Element x = One(b);
  EXPECT_EQ(x.kind, "component");
  EXPECT_EQ(x.component->kind, "barcode4j:UPCA");
  EXPECT_EQ(x.component->orientation, "right");
  EXPECT_EQ(x.component->moduleWidth, "1.5");
  EXPECT_EQ(x.component->quietZone, "10");
  EXPECT_EQ(x.component->textPosition, "bottom");
  EXPECT_EQ(x.evaluationTime, "");
  EXPECT_EQ(x.stretchType, "ContainerHeight");
  // No expression was set. The cast gives the null a type, so the generated expression is still a
  // string expression.
  EXPECT_EQ(x.component->codeExpression, std::optional<std::string>("(String) null"));

  b.barcodeShowText = false;
  b.barcodeOrientation = "0";
  // Such a small width must keep its value in exponent form and not be rounded to 0.
  b.barcodeModuleWidth = 2e-5;
  b.evaluationTime = "Report";
  b.expression = "$F{sku}";
  x = One(b);
  EXPECT_EQ(x.component->textPosition, "none");
  EXPECT_EQ(x.component->orientation, "");
  EXPECT_EQ(x.component->moduleWidth, "2e-05");
  // A barcode's evaluation time belongs on the component inside the element, so the element's own
  // stays empty.
  EXPECT_EQ(x.evaluationTime, "");
  EXPECT_EQ(x.component->evaluationTime, "Report");
  // Data known at fill time reaches the library only when the symbology can encode it.
  ASSERT_TRUE(x.component->codeExpression);
  EXPECT_TRUE(x.component->codeExpression->starts_with("java.util.Optional.ofNullable((java.lang.Object) ($F{sku}))"))
      << *x.component->codeExpression;
  // A UPC-A code is 11 digits followed by a check digit computed from them, so the pattern asks
  // for exactly 11.
  EXPECT_NE(x.component->codeExpression->find("s.matches(\"[0-9]{11}\")"), std::string::npos);

  model::Element& q = Add(model::ElementQRCode);
  q.qrErrorCorrection = "h";
  q.qrMargin = 4;
  x = One(q);
  EXPECT_EQ(x.component->kind, "barcode4j:QRCode");
  EXPECT_EQ(x.component->errorCorrectionLevel, "H");
  EXPECT_EQ(x.component->margin, "4");
  // A negative margin is replaced by the default of 2, not cut to 0.
  q.qrMargin = -3;
  EXPECT_EQ(One(q).component->margin, "2");
}

}  // namespace
}  // namespace orvane::jrxml
