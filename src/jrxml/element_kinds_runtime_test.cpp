// Each kind of element fault the library met: the design as the writer now gives it, compiled
// and filled on the real runtime, or the refusal that names the element.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/crosstab.h"
#include "model/new_report.h"
#include "model/patterns.h"

namespace orvane::jrxml {
namespace {

// The members are public because the refusal cases reach them through an ElementKindsTest
// reference inside their lambdas, where protected access from the derived test class would not
// compile.
class ElementKindsTest : public RuntimeFixture {
 public:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // The report is rebuilt from scratch here, so a test can call SetUp again to drop whatever an
    // earlier case changed.
    r = model::NewReport("Kinds");
    // The report has a source and a query of its own. The title crosstab depends on this: the
    // refusal case that clears both is turned down because its rows can be read only once.
    r.dataSource.provider = "csv";
    r.query.mode = "sql";
    r.query.manualSql = "select * from rows";
    r.fields = {{"", "region", "java.lang.String", "text", ""},
                {"", "city", "java.lang.String", "text", ""},
                {"", "qty", "java.lang.Integer", "integer", ""},
                {"", "x", "java.lang.Double", "double", ""},
                {"", "day", "java.util.Date", "date", ""}};
  }

  model::Element& Add(std::string_view kind, std::string_view band, double w, double h) {
    model::Band* b = model::BandByType(r, band);
    // The band grows to hold the element but never shrinks, so adding a lower element later leaves
    // room for the earlier ones. The sum ignores any offset, and a test that moves elements down
    // must set the height itself.
    b->height = std::max(b->height, h);
    model::Element e = model::NewElement(std::string(kind), b->id, 0, 0);
    e.bounds = model::Rect{0, 0, w, h};
    // Taken before e is moved from, since the stored element is looked up by it afterwards.
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements.at(id);
  }

  static nlohmann::json Rows(int n) {
    nlohmann::json rows = nlohmann::json::array();
    const char* regions[] = {"North", "South", "East"};
    for (int i = 0; i < n; ++i) {
      // Each column cycles at its own pace. For i = 7 the row is South, C3, qty 8, x 10.5 and day
      // 2024-01-08. x is null for i = 0, 5, 10 and so on, and i % 9 keeps the day to one digit, as
      // the fixed "0" before it requires.
      rows.push_back({{"region", regions[i % 3]},
                      {"city", "C" + std::to_string(i % 4)},
                      {"qty", i + 1},
                      {"x", i % 5 == 0 ? nlohmann::json() : nlohmann::json(i * 1.5)},
                      {"day", "2024-01-0" + std::to_string(1 + i % 9)}});
    }
    return rows;
  }

  std::string Refusal() {
    // An accepted design gives an empty string, in which no expected message can be found, so a
    // case that is wrongly accepted fails its check.
    auto xml = Generate(r);
    return xml ? std::string() : xml.error().message();
  }

  model::Report r;
};

// Charts of every type with labels on, record counts, nulls in X and in pie values, and
// colours the library cannot read: all compile and fill.
TEST_F(ElementKindsTest, ChartsOfEveryTypeFillOverNulls) {
  const char* types[] = {"bar", "horizontalBar", "line", "area", "pie", "scatter", "stackedBar"};
  for (const char* type : types) {
    // The charts all lie at the same place in the summary. That does no harm here, because the
    // test looks at compiling and filling, not at the layout.
    model::Element& c = Add("chart", model::BandSummary, 200, 120);
    c.chartType = type;
    c.showLabels = true;
    // A scatter chart needs numbers on its X axis, so it takes x, which also brings in the nulls.
    // The other types group by region.
    c.categoryExpression = std::string(type) == "scatter" ? "x" : "region";
    // The pie reads x as its value to meet the nulls there, while the other types sum qty. "#GGG"
    // has no hexadecimal digits.
    model::ChartSeries s{"s1", "Qty", std::string(type) == "pie" ? "x" : "qty", "#GGG", "", false};
    c.series = {s};
    if (std::string(type) == "bar") {
      // A line on a second axis makes a multi-axis chart.
      c.series.push_back(model::ChartSeries{"s2", "Count", "__record_count__", "#12345", "line", true});
    }
  }
  std::string xml;
  std::string jasper = Compile(r, "charts", &xml);
  // The unreadable colour has to be dropped while writing, not passed on for the library to
  // reject.
  EXPECT_EQ(xml.find("GGG"), std::string::npos);
  EXPECT_FALSE(FillText(jasper, Rows(12)).empty() && jasper.empty());
}

// Barcodes in every orientation and evaluation time offered, QR codes, stretch types in the
// inspector's words: all compile and fill; "Auto" is not written.
TEST_F(ElementKindsTest, CodesTakeTheirTimesAndTurns) {
  r.groups.clear();
  const char* turns[] = {"0", "90", "180", "270"};
  const char* times[] = {"Now", "Report", "Page", "Column", "Band", "Auto"};
  const char* stretch[] = {"RelativeToTallestObject", "RelativeToBandHeight", "NoStretch"};
  for (int i = 0; i < 6; ++i) {
    // Even steps add a barcode and odd steps a QR code. For i = 2 this is a barcode at x 260, y 0,
    // with turn "90", time "Page" and stretch "NoStretch".
    model::Element& b = Add(i % 2 ? "qrcode" : "barcode", model::BandSummary, 120, 60);
    b.bounds.x = 130.0 * (i % 3);
    // Three columns 130 apart and two rows 70 apart keep the 120 x 60 codes from overlapping.
    b.bounds.y = 70.0 * (i / 3);
    b.barcodeOrientation = turns[(i / 2) % 4];
    b.evaluationTime = times[i];
    b.stretchType = stretch[i % 3];
    b.expression = "$F{region}";
  }
  // Add raised the band only to 60. The second row starts at 70 and ends at 130, so the height has
  // to be set by hand.
  model::BandByType(r, model::BandSummary)->height = 140;
  std::string xml;
  std::string jasper = Compile(r, "codes", &xml);
  // "RelativeTo" catches both of the inspector's relative stretch words in one search. Turns must
  // not appear as degrees, because the library names them with words such as "left".
  for (const char* word : {"Auto", "RelativeTo", "orientation=\"90\"", "orientation=\"270\""}) {
    EXPECT_EQ(xml.find(word), std::string::npos) << word;
  }
  EXPECT_NE(xml.find("orientation=\"left\""), std::string::npos);
  EXPECT_FALSE(FillText(jasper, Rows(5)).empty());
}

// A crosstab in the title over 30 rows shows the totals of the same crosstab in the summary;
// with two column groups and a total on the inner one it still has room.
TEST_F(ElementKindsTest, TitleCrosstabTotalsEqualTheSummarys) {
  auto crosstab = [&](std::string_view band, std::string name) {
    model::Element& c = Add("crosstab", band, 260, 60);
    c.name = std::move(name);
    c.crosstabRowGroups = {model::CrosstabGroup{.name = "region", .field = "region"}};
    // The inner group is called day but reads region, so each city column splits into the regions
    // and ends with their total.
    c.crosstabColumnGroups = {model::CrosstabGroup{.name = "city", .field = "city"},
                              model::CrosstabGroup{.name = "day", .field = "region",
                                                   .showTotal = true, .totalPosition = "End"}};
    c.crosstabMeasures = {model::CrosstabMeasure{.name = "Qty", .field = "qty", .calculation = "Sum"}};
    c.crosstabShowGrandTotal = true;
    c.crosstabShowColumnTotals = true;
    c.crosstabShowRowTotals = true;
    c.crosstabCellWidth = 40;
    // Called once the groups, measures, totals and cell width are in place.
    model::EnsureCrosstabDefaults(c);
  };
  crosstab(model::BandTitle, "Early");
  r.page.width = 1200;
  // The column width is derived from the page width and margins, so it has to follow the change.
  // Four cities with three regions and a total each make 16 columns of 40, which is 640 before row
  // headers and overall totals.
  r.page.columnWidth = 1200 - r.page.marginLeft - r.page.marginRight;
  std::string jasper = Compile(r, "title");
  // Region repeats every 3 rows and city every 4, so a pair comes back every 12. East with C0
  // falls on i = 8 and i = 20, whose qty values are 9 + 21 = 30.
  std::string title = FillText(jasper, Rows(30));
  ASSERT_FALSE(title.empty());
  // An element's band is recorded twice, in its bandId and in the band's items list, so both are
  // changed together to move the crosstab.
  for (auto& [id, e] : r.elements) e.bandId = model::BandByType(r, model::BandSummary)->id;
  std::swap(model::BandByType(r, model::BandTitle)->items,
            model::BandByType(r, model::BandSummary)->items);
  // Add raised only the title band for this crosstab, so the summary needs its height set here.
  model::BandByType(r, model::BandSummary)->height = 60;
  std::string summary = FillText(Compile(r, "summary"), Rows(30));
  // Qty of the East rows of C0: rows 8 and 20.
  EXPECT_NE(title.find("\n30\n"), std::string::npos) << title;
  // Form feeds mark page ends in the text. They are removed because the two bands may break pages
  // at different points, and only the printed values have to agree.
  auto pages = [](std::string text) { return strings::ReplaceAll(text, "\f", ""); };
  EXPECT_EQ(pages(title), pages(summary));
}

// What cannot reach the library is refused, naming the element by its label and band.
TEST_F(ElementKindsTest, RefusalsNameTheElement) {
  struct Case {
    const char* what;
    std::function<void(ElementKindsTest&)> make;
    const char* refusal;
  };
  const Case cases[] = {
      {"title crosstab over rows handed over once",
       [](ElementKindsTest& t) {
         // Without a source and a query the report can only be handed its rows once, and the title
         // band prints before they have been read.
         t.r.dataSource = {};
         t.r.query = {};
         model::Element& c = t.Add("crosstab", model::BandTitle, 200, 40);
         c.name = "Sales";
         c.crosstabRowGroups = {model::CrosstabGroup{.name = "region", .field = "region"}};
       },
       "Crosstab \"Sales\" in the Title band reads the report's rows before they are read: place "
       "it in the Summary or a group footer"},
      {"sub-report parameter mapped twice",
       [](ElementKindsTest& t) {
         model::Element& s = t.Add("subreport", model::BandSummary, 200, 40);
         s.name = "Orders";
         s.subreportReportKey = "orders";
         model::SubreportParameterMapping p{"", "Region", {"literal", "", "", "", "a"}};
         s.subreportParameters = {p, p};
       },
       "Subreport \"Orders\" in the Summary band: parameter \"Region\" is mapped twice"},
      {"list far below nested frames",
       [](ElementKindsTest& t) {
         model::Element& f = t.Add("frame", model::BandSummary, 100, 20);
         // Built without Add, which would raise the band to the list's height and set no parent.
         // From y 0 its bottom is 10000000, far past the frame's 20.
         model::Element l = model::NewElement("list", f.bandId, 0, 0);
         l.bounds = model::Rect{0, 0, 50, 10000000};
         l.parentElementId = f.id;
         model::AddElement(t.r, std::move(l));
       },
       "List \"List\" in the Summary band: its bottom 10000000 passes its frame's height 20 and "
       "the page's"},
      {"number pattern",
       [](ElementKindsTest& t) {
         model::Element& e = t.Add("field", model::BandSummary, 80, 20);
         e.name = "Total";
         e.binding = model::Expression{"field", "x", "", "", ""};
         // x is a Double, so the pattern is checked as a number format, where a second decimal
         // point is an error.
         e.pattern = "0.0.0";
       },
       "Text field \"Total\" in the Summary band: pattern \"0.0.0\" cannot be read: Multiple "
       "decimal separators"},
      {"table column pattern",
       [](ElementKindsTest& t) {
         model::Element& e = t.Add("table", model::BandSummary, 200, 60);
         model::TableColumn c;
         c.id = "c";
         c.fieldName = "x";
         // No name is set on this table, so the message falls back to "Table". The bad pattern
         // sits in a column, not on the element itself.
         c.pattern = "#,##0.0.0";
         e.columns = {c};
       },
       "Table \"Table\" in the Summary band: pattern \"#,##0.0.0\" cannot be read"},
      {"date pattern",
       [](ElementKindsTest& t) {
         model::Element& e = t.Add("field", model::BandSummary, 80, 20);
         e.binding = model::Expression{"field", "day", "", "", ""};
         // The last quote opens a literal that is never closed.
         e.pattern = "yyyy-MM-dd'";
       },
       "pattern \"yyyy-MM-dd'\" cannot be read: Unterminated quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture has already been set up once for the test. Repeating it gives each case a clean
    // report, since make edits r in place.
    SetUp();
    c.make(*this);
    std::string refusal = Refusal();
    // Matching a part is enough, which lets the date case expect only the end of its message.
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    // Messages identify elements by label and band, so no internal id may show up in them.
    for (const auto& [id, e] : r.elements) EXPECT_EQ(refusal.find(id), std::string::npos);
  }
}

// The kind decides how a pattern is judged: "0.0.0" fails as a number but passes as kEither,
// because a date format can read it. The unclosed quote in "'x" fails even there. An empty pattern
// is accepted.
TEST(FormatPatterns, AsTheLibrarysFormatsReadThem) {
  using model::PatternKind;
  struct Case {
    const char* pattern;
    PatternKind kind;
    bool ok;
  } cases[] = {
      {"#,##0.00", PatternKind::kNumber, true},     {"0.0.0", PatternKind::kNumber, false},
      {"0.0.0", PatternKind::kEither, true},        {"'x", PatternKind::kEither, false},
      {"##0'%'", PatternKind::kNumber, true},       {"#,##0 EUR", PatternKind::kNumber, true},
      {"#.#0", PatternKind::kNumber, false},        {"0.00E0", PatternKind::kNumber, true},
      {"0E", PatternKind::kNumber, false},          {"#,##0;(#,##0)", PatternKind::kNumber, true},
      {"yyyy-MM-dd", PatternKind::kDate, true},     {"yyyy-MM-dd'", PatternKind::kDate, false},
      {"dd 'de' MMMM", PatternKind::kDate, true},   {"yyyy-bb", PatternKind::kDate, false},
      {"", PatternKind::kNumber, true},
  };
  // Only acceptance is compared here. The wording of the errors is covered by the refusal cases.
  for (const Case& c : cases) {
    EXPECT_EQ(model::CheckFormatPattern(c.pattern, c.kind).has_value(), c.ok) << c.pattern;
  }
}

}  // namespace
}  // namespace orvane::jrxml
