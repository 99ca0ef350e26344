/*
 * Checks the chart elements the emitter writes, in memory, without compiling or filling a report.
 * The fixture keeps one small report; a test adds charts to it, changes their settings and has
 * them written, then compares types, expressions, colours, properties and scopes. Most tests write
 * a single element through a new emitter, while the record count test builds the whole design,
 * because its counters are variables of the report or of a sub-dataset. Expected Java expressions
 * are compared as text, so a change in their wording has to be made here as well.
 */
#include "jrxml/charts.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

// The row value a series adds up per category, or the whole value when it adds nothing up.
std::string Added(const std::optional<std::string>& value) {
  // The summing wrapper is recognised by its opening, its first mapping step and its use of
  // Double::sum. If one is absent the text is returned whole, so a comparison then shows the full
  // expression. For a wrapped $F{qty} the result is $F{qty}.
  const std::string prefix = "java.util.Optional.ofNullable((java.lang.Number) (";
  const std::string s = value.value_or("");
  // The search includes the name n, so the steps on v and t inside the number conversion do not
  // end the cut too early.
  const size_t end = s.find(")).map(n -> ");
  if (s.rfind(prefix, 0) != 0 || end == std::string::npos || s.find("Double::sum") == std::string::npos) {
    return s;
  }
  return s.substr(prefix.size(), end - prefix.size());
}

// Each test starts from a new report with three fields, two texts and one integer, and charts go
// to the summary band unless another band is given.
class ChartsTest : public ::testing::Test {
 protected:
  ChartsTest() : r(model::NewReport("R")) {
    r.fields = {model::Field{"", "region", "java.lang.String", "text", ""},
                model::Field{"", "qty", "java.lang.Integer", "integer", ""},
                model::Field{"", "label", "java.lang.String", "text", ""}};
    // The band is remembered by id rather than by address, as adding groups later changes the
    // report's bands.
    summary = model::BandByType(r, model::BandSummary)->id;
  }

  // Adds a chart and returns the stored element, so a test can change it and write it again.
  model::Element& Chart(std::string type, std::vector<model::ChartSeries> series,
                        std::string category = "region", std::string band = "") {
    model::Element e = model::NewElement(model::ElementChart, band.empty() ? summary : band, 0, 0);
    e.chartType = std::move(type);
    e.series = std::move(series);
    e.categoryExpression = std::move(category);
    e.bounds = {0, 0, 200, 20};
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements[id];
  }

  // The value comes first and the name may stay empty; the names table in the expressions test
  // covers how an unnamed series is called.
  static model::ChartSeries S(std::string value, std::string name = "", std::string type = "",
                              bool secondary = false) {
    model::ChartSeries s;
    s.name = std::move(name);
    s.valueExpression = std::move(value);
    s.chartType = std::move(type);
    s.secondaryAxis = secondary;
    return s;
  }

  Element Write(const model::Element& e) {
    // A new emitter per call means the report and chart are read as they stand now, including
    // changes made since the last write.
    ReportEmitter em(r);
    auto out = em.elementXML(e);
    EXPECT_EQ(out.size(), 1u);
    // The count check does not stop the test, so an empty result is replaced by a blank element
    // instead of reading past the end.
    return out.empty() ? Element{} : out[0];
  }

  model::Report r;
  std::string summary;
};

TEST_F(ChartsTest, SingleForms) {
  // With neither series nor category the chart still gets one placeholder series and a category,
  // so it stays a complete chart. A bar takes null as its value, a pie takes zero.
  model::Element& none = Chart("bar", {}, "");
  Element rec = Write(none);
  EXPECT_EQ(rec.chartType, "bar");
  ASSERT_EQ(rec.dataset->series.size(), 1u);
  EXPECT_EQ(rec.dataset->series[0].seriesExpression, std::optional<std::string>("\"Series\""));
  EXPECT_EQ(rec.dataset->series[0].valueExpression, std::optional<std::string>("null"));
  EXPECT_EQ(Write(Chart("pie", {}, "")).dataset->series[0].valueExpression,
            std::optional<std::string>("java.lang.Integer.valueOf(0)"));
  EXPECT_EQ(rec.dataset->series[0].categoryExpression,
            std::optional<std::string>("\"(no value)\""));
  EXPECT_EQ(rec.evaluationTime, "Report");

  // The type fixes the shape: horizontalBar is a bar laid on its side, the orientation is read
  // without regard to case and applies to bars, and an unknown type becomes a bar.
  const struct {
    const char* type;
    const char* orientation;
    const char* wantType;
    const char* wantOrientation;
  } orientations[] = {{"horizontalBar", "", "bar", "Horizontal"},
                      {"bar", "HORIZONTAL", "bar", "Horizontal"},
                      {"line", "Horizontal", "line", ""},
                      {"stackedBar", "", "stackedBar", ""},
                      {"whatever", "", "bar", ""}};
  for (const auto& c : orientations) {
    model::Element& e = Chart(c.type, {S("qty")});
    e.orientation = c.orientation;
    Element out = Write(e);
    EXPECT_EQ(out.chartType, c.wantType) << c.type;
    EXPECT_EQ(out.plot->orientation, c.wantOrientation) << c.type;
    // Shapes are set on line charts and left unset on the others.
    EXPECT_EQ(out.plot->showShapes.has_value(), out.chartType == "line") << c.type;
  }

  Element pie = Write(Chart("pie", {S("qty"), S("qty")}));
  // A pie has one ring of values, so two series in the model give a single written one, with a key
  // in place of a series name.
  ASSERT_EQ(pie.dataset->series.size(), 1u);
  EXPECT_EQ(pie.dataset->kind, "pie");
  EXPECT_FALSE(pie.dataset->series[0].seriesExpression.has_value());
  // A pie adds the value up per key, as bars do per category.
  EXPECT_EQ(Added(pie.dataset->series[0].valueExpression), "$F{qty}");
  EXPECT_TRUE(pie.dataset->series[0].keyExpression.has_value());
  ASSERT_EQ(pie.properties.size(), 1u);
  // Rows of the same category repeat a key, which JasperReports refuses in a pie unless this
  // property is set.
  EXPECT_EQ(pie.properties[0].name, "net.sf.jasperreports.chart.pie.ignore.duplicated.key");
  EXPECT_TRUE(pie.plot->itemLabel.has_value());
}

TEST_F(ChartsTest, Expressions) {
  // A text read as a number: a cell that holds none is null.
  const std::string labelNumber = "java.util.Optional.ofNullable((java.lang.Object) ($F{label})).map(v -> v instanceof "
      "java.lang.Number ? java.lang.Double.valueOf(((java.lang.Number) v).doubleValue()) : "
      "java.util.Optional.of(v.toString().trim()).filter(t -> "
      "t.matches(\"[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?\")).map(t -> "
      "java.lang.Double.valueOf(t)).orElse(null)).orElse(null)";
  // x and y values become numbers; a numeric field is used as it is.
  Element scatter = Write(Chart("scatter", {S("label"), S("qty")}, "qty"));
  // The long expression trims the text and keeps it if it is a number as a whole: " 12 " gives
  // 12.0, while "12 kg" gives null. The integer field needs no conversion and is written bare.
  EXPECT_EQ(scatter.dataset->kind, "xy");
  EXPECT_EQ(scatter.dataset->series[0].xvalueExpression, std::optional<std::string>("$F{qty}"));
  EXPECT_EQ(scatter.dataset->series[0].yvalueExpression, labelNumber);
  EXPECT_EQ(scatter.dataset->series[1].yvalueExpression, std::optional<std::string>("$F{qty}"));
  Element blankX = Write(Chart("scatter", {S("qty")}, " "));
  EXPECT_EQ(blankX.dataset->series[0].xvalueExpression, std::optional<std::string>("null"));

  // A text column as a category or pie value is read as a number (no cast of a text to a
  // number at fill); a pie takes zero for a text that is no number.
  Element bar = Write(Chart("bar", {S("label")}));
  // The conversion sits inside the sum, so the number is made for each row before it is added.
  EXPECT_EQ(Added(bar.dataset->series[0].valueExpression), labelNumber);
  Element textPie = Write(Chart("pie", {S("label")}));
  EXPECT_EQ(Added(textPie.dataset->series[0].valueExpression),
            "java.util.Objects.requireNonNullElse(" + labelNumber + ", java.lang.Double.valueOf(0))");
  // Null and blank texts share one label. The trim serves the test alone, so a name with spaces
  // around it keeps them.
  EXPECT_EQ(bar.dataset->series[0].categoryExpression,
            std::optional<std::string>(
                "((($F{region}) == null || ($F{region}).toString().trim().length() == 0) ? "
                "\"(no value)\" : ($F{region}).toString())"));

  // A series expression names the series where there is one series and the expression is more than
  // a quoted constant. With two series it would give both the same name, so the value's name is
  // used.
  const struct {
    const char* seriesExpression;
    size_t count;
    const char* want;
  } names[] = {{"$F{region}", 1, "$F{region}"},
               {"\"Quoted\"", 1, "\"qty\""},
               {"$F{region}", 2, "\"qty\""}};
  for (const auto& c : names) {
    model::Element& e = Chart("bar", std::vector<model::ChartSeries>(c.count, S("qty")));
    e.seriesExpression = c.seriesExpression;
    EXPECT_EQ(Write(e).dataset->series[0].seriesExpression, std::optional<std::string>(c.want));
  }

  const struct {
    const char* text;
    const char* want;
  } titles[] = {{"Sales 2024", "\"Sales 2024\""},
                {"\"Total: \" + $V{n}", "\"Total: \" + $V{n}"},
                // Java that does not hold together is written as the text it is.
                {"For $P{Year}", "\"For \\u0024P{Year}\""},
                {"\"", "\"\\\"\""},
                {"\"Sales", "\"\\\"Sales\""},
                {"($P{a} + 1", "\"(\\u0024P{a} + 1\""},
                {"Line\r\nbreak \"q\"", "\"Line\\nbreak \\\"q\\\"\""}};
  for (const auto& c : titles) EXPECT_EQ(chartTextExpression(c.text), c.want) << c.text;
  EXPECT_EQ(chartTextExpression("  "), "\"\"");
  EXPECT_TRUE(isNumericLiteral("-1.5"));
  // A sign counts at the front only, so 1-5 is a subtraction and not a number.
  EXPECT_FALSE(isNumericLiteral("1-5"));
  // The name comes from a reference that stands alone; with a call or an addition around it the
  // result is empty.
  EXPECT_EQ(chartCategoryFieldName("$V{total}"), "total");
  EXPECT_EQ(chartCategoryFieldName("upper($F{x}) + 1"), "");
  EXPECT_EQ(chartCategoryFieldName("\"x\".trim()"), "");
}

TEST_F(ChartsTest, LookAndColours) {
  model::Element& e = Chart("bar", {S("qty", "A"), S("qty", "B", "", false)});
  // The last two digits are the alpha. Here it is 44, so the colour is written without it and the
  // chart is opaque.
  e.backgroundColor = "#11223344";
  e.embedId = "sales-chart";
  e.palette = "bright";
  e.series[1].color = "#ABCDEF80";
  Element rec = Write(e);
  EXPECT_EQ(rec.backcolor, "#112233");
  EXPECT_EQ(rec.mode, "Opaque");
  EXPECT_EQ(rec.plot->backcolor, "#112233");
  EXPECT_EQ(rec.key, "sales-chart");
  // Its rows come in no order the user chose: its categories are sorted.
  ASSERT_EQ(rec.properties.size(), 2u);
  EXPECT_EQ(rec.properties[0].name, "orvane.chart.category.order");
  EXPECT_EQ(rec.properties[1].name, "net.sf.jasperreports.export.html.id");
  ASSERT_EQ(rec.plot->seriesColors.size(), 2u);
  // The first series takes the palette's first colour, and the second keeps the colour set on it,
  // with the alpha removed.
  EXPECT_EQ(rec.plot->seriesColors[0].color, "#E6194B");
  EXPECT_EQ(rec.plot->seriesColors[1].color, "#ABCDEF");

  // With an alpha of 00 the chart turns transparent and has no background colour at all.
  e.backgroundColor = "#FFFFFF00";
  Element clear = Write(e);
  EXPECT_EQ(clear.mode, "Transparent");
  EXPECT_EQ(clear.backcolor, "");
}

// Categories are sorted only where the rows come in no order the user chose.
TEST_F(ChartsTest, CategoryOrderWhereTheRowsHaveNone) {
  model::Element& e = Chart("bar", {S("qty", "A")});
  e.categoryExpression = "region";
  // Writes the chart anew on each call, so the result reflects the query and groups at that
  // moment.
  const auto sorts = [&] {
    const Element rec = Write(e);
    return std::any_of(rec.properties.begin(), rec.properties.end(), [](const Property& p) {
      return p.name == "orvane.chart.category.order" && p.value == "value";
    });
  };
  r.query.mode = "sql";
  r.queryString = "select region, qty from sales";
  EXPECT_TRUE(sorts());
  r.queryString = "select region, qty from sales order by qty desc";
  EXPECT_FALSE(sorts());
  // The ORDER BY stands inside the derived table and does not order the outer rows, so the
  // categories are still sorted.
  r.queryString = "select region, qty from (select * from sales order by qty) s";
  EXPECT_TRUE(sorts());
  model::GroupOptions o;
  o.name = "Region";
  o.fieldName = "region";
  model::AddGroupWithOptions(r, o);
  // The query is still the one without an outer order; the group on region alone now gives the
  // rows their order.
  EXPECT_FALSE(sorts());
  // The one property of a pie is the one for repeated keys, so it gets no category order.
  EXPECT_TRUE(Write(Chart("pie", {S("qty", "A")})).properties.size() == 1u);
}

TEST_F(ChartsTest, MultiAxis) {
  model::Element& e =
      Chart("bar", {S("qty", "Q"), S("qty", "R"), S("qty", "Line", "line", true)});
  e.palette = "default";
  Element rec = Write(e);
  EXPECT_EQ(rec.chartType, "multiAxis");
  // The outer chart holds no data of its own; the datasets sit in the nested charts, one for the
  // two bars and one for the line.
  EXPECT_FALSE(rec.dataset.has_value());
  ASSERT_EQ(rec.properties.size(), 1u);
  EXPECT_EQ(rec.properties[0].name, "orvane.chart.category.order");
  ASSERT_EQ(rec.plot->axes.size(), 2u);
  const NestedChart& bars = *rec.plot->axes[0].chart;
  const NestedChart& line = *rec.plot->axes[1].chart;
  EXPECT_EQ(rec.plot->axes[0].position, "");
  EXPECT_EQ(rec.plot->axes[1].position, "rightOrBottom");
  EXPECT_EQ(bars.chartType, "bar");
  EXPECT_EQ(bars.dataset->series.size(), 2u);
  EXPECT_EQ(line.chartType, "line");
  EXPECT_NE(bars.uuid, line.uuid);
  // The line's colour is the third of the palette: its place in the whole list.
  ASSERT_EQ(line.plot->seriesColors.size(), 1u);
  // The order starts again at 0 inside the nested chart, though the colour is chosen by the
  // series' place among all three.
  EXPECT_EQ(line.plot->seriesColors[0].order, 0);
  EXPECT_EQ(line.plot->seriesColors[0].color, "#E45756");
}

TEST_F(ChartsTest, Scope) {
  model::GroupOptions o;
  o.name = "By Region";
  o.fieldName = "region";
  model::Group& g = model::AddGroupWithOptions(r, o);
  std::string footer = g.footerBandId;

  Element grouped = Write(Chart("bar", {S("qty")}, "region", footer));
  EXPECT_EQ(grouped.evaluationTime, "Group");
  // The space in the group's name becomes an underscore, and the chart must refer to the group by
  // that written name.
  EXPECT_EQ(grouped.evaluationGroup, "By_Region");
  EXPECT_EQ(grouped.dataset->resetType, "Group");
  EXPECT_EQ(grouped.dataset->resetGroup, "By_Region");

  model::Element& page = Chart("bar", {S("qty")}, "region", footer);
  // The chosen scope wins over the band: the chart stands in the group footer but is evaluated and
  // reset per page.
  page.datasetScope = "currentPage";
  Element paged = Write(page);
  EXPECT_EQ(paged.evaluationTime, "Page");
  EXPECT_EQ(paged.dataset->resetType, "Page");

  model::Element& whole = Chart("bar", {S("qty")}, "region", footer);
  whole.datasetScope = "entireReport";
  Element reported = Write(whole);
  EXPECT_EQ(reported.evaluationTime, "Report");
  // Report is the default reset, so it is left out.
  EXPECT_EQ(reported.dataset->resetType, "");

  model::Dataset ds;
  ds.name = "Other";
  ds.query = "select 1";
  r.datasets.push_back(ds);
  model::Element& sub = Chart("bar", {S("qty")}, "region", footer);
  // The blanks around the name are trimmed before the dataset is looked up.
  sub.datasetName = " Other ";
  Element run = Write(sub);
  ASSERT_TRUE(run.dataset->datasetRun.has_value());
  EXPECT_EQ(run.dataset->datasetRun->subDataset, "Other");
  EXPECT_FALSE(run.dataset->datasetRun->uuid.empty());
  // The sub-dataset runs with the parameters and the connection of the main report.
  EXPECT_EQ(run.dataset->datasetRun->parametersMapExpression,
            std::optional<std::string>("$P{REPORT_PARAMETERS_MAP}"));
  EXPECT_EQ(run.dataset->datasetRun->connectionExpression,
            std::optional<std::string>("$P{REPORT_CONNECTION}"));
  EXPECT_EQ(run.dataset->resetType, "");
  // The chart stands in a group footer, yet its rows come from another dataset, so the group does
  // not set its evaluation time.
  EXPECT_EQ(run.evaluationTime, "Report");
}

// Counts: one order-independent counter per record-count series, nothing else added.
TEST_F(ChartsTest, RecordCountCounters) {
  model::GroupOptions o;
  o.name = "Years";
  o.fieldName = "region";
  model::Group& g = model::AddGroupWithOptions(r, o);
  model::Variable own;
  // Takes the name a counter by region would get, so the emitter has to find another one for its
  // own variable.
  own.name = "ChartCount_region";
  own.class_ = "java.lang.Integer";
  r.variables.push_back(own);
  // Four charts cover the cases: the whole report, a group, a category that is no plain field, and
  // a sub-dataset. Their values also use different spellings of the count.
  model::Element& a = Chart("bar", {S("__record_count__")});
  model::Element& b = Chart("bar", {S("Count")}, "region", g.footerBandId);
  model::Element& c = Chart("pie", {S("record count")}, "upper($F{label})");
  model::Element& d = Chart("bar", {S("count")});
  model::Dataset ds;
  ds.name = "Other";
  ds.query = "select 1";
  r.datasets.push_back(ds);
  d.datasetName = "Other";

  auto design = BuildDesign(r);
  ASSERT_TRUE(design) << design.error().message();
  std::map<std::string, const Variable*> counters;
  for (const auto& v : design->variables) {
    // The map class picks out the counters and passes over the user's variable, which is an
    // Integer.
    if (v.class_ == "java.util.Map") counters[v.name] = &v;
  }
  // The fourth chart is missing here, because its counter belongs to the sub-dataset.
  ASSERT_EQ(counters.size(), 3u);
  // The summary band comes after the group footer in the report's bands.
  std::string groupCounter, reportCounter;
  for (const auto& [name, v] : counters) {
    // System tells the engine not to calculate the variable; the series expression fills the map,
    // and a reset starts with a new one.
    EXPECT_EQ(v->calculation, "System");
    EXPECT_EQ(v->initialValueExpression, std::optional<std::string>("new java.util.HashMap()"));
    if (v->resetType == "Group") groupCounter = name;
    // Two counters reset with the report. The one named "ChartCount_" belongs to the pie, whose
    // category is a call and gives no field name, so the other is the first chart's.
    if (v->resetType == "Report" && name != "ChartCount_") reportCounter = name;
  }
  EXPECT_EQ(counters.count("ChartCount_region"), 0u) << "the user's variable keeps its name";
  EXPECT_EQ(counters.at(groupCounter)->resetGroup, "Years");
  EXPECT_TRUE(counters.count("ChartCount_"));
  EXPECT_NE(groupCounter, reportCounter);
  EXPECT_EQ(design->sortFields.size(), 1u) << "only the designer group's";
  EXPECT_EQ(design->groups.size(), 1u);
  bool pieProperty = false;
  for (const auto& p : design->properties) {
    pieProperty |= p.name == "net.sf.jasperreports.chart.pie.ignore.duplicated.key";
  }
  EXPECT_TRUE(pieProperty);

  ReportEmitter em(r);
  // A second emitter, apart from the one that built the design, must arrive at the same names, or
  // a series would refer to a variable that was not declared.
  std::string aCounter = em.chartCountVariable(a.id, 0);
  EXPECT_EQ(aCounter, reportCounter);
  EXPECT_EQ(em.chartCountVariable(b.id, 0), groupCounter);
  // A chart on a sub-dataset counts there, reset on every run.
  EXPECT_EQ(em.chartCountVariable(d.id, 0), "ChartCount_region");
  // Names are kept apart per dataset, so the plain name, taken in the main report, is free here.
  ASSERT_EQ(design->datasets.size(), 1u);
  ASSERT_EQ(design->datasets[0].variables.size(), 1u);
  EXPECT_EQ(design->datasets[0].variables[0].name, "ChartCount_region");
  EXPECT_EQ(design->datasets[0].variables[0].resetType, "Report");
  Element written = em.elementXML(a)[0];
  // merge returns the new count of the row's category: North, South, North give 1, 1 and 2. The
  // last value for a category is its total, so rows need not be sorted by category.
  EXPECT_EQ(*written.dataset->series[0].valueExpression,
            "((java.util.Map<Object, Integer>) $V{" + aCounter + "}).merge(" +
                *written.dataset->series[0].categoryExpression + ", 1, Integer::sum)");
  Element pie = em.elementXML(c)[0];
  EXPECT_NE(pie.dataset->series[0].valueExpression->find("$V{ChartCount_}"), std::string::npos);
  // Two writes name the counters alike.
  auto again = BuildDesign(r);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->variables.size(), design->variables.size());
  for (size_t i = 0; i < again->variables.size(); ++i) {
    // Compared position by position, so a change in the order of the variables fails as well as a
    // change of name.
    EXPECT_EQ(again->variables[i].name, design->variables[i].name);
  }
}

}  // namespace
}  // namespace orvane::jrxml
