// Small designs made through the editing session with hostile but typeable input: each is
// either refused before the engine sees it, naming the element by its label and band, or it
// compiles and fills on the real runtime.
#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "design/service.h"
#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/element_label.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

// Holds one editing session and the helpers that build a design in it. Place adds a bare element
// and returns a copy; Chart, Crosstab and Code fill in that copy without writing it back. A test
// may change it further and must then call Store, or the session keeps the bare element.
class AcceptedDesignsTest : public RuntimeFixture {
 public:
  // The base fixture is set up first, then the session gets its report.
  void SetUp() override {
    RuntimeFixture::SetUp();
    Reset();
  }

  // A fresh report of six columns in the session.
  void Reset() {
    model::Report r = model::NewReport("Accepted");
    r.dataSource.provider = "csv";
    r.query.mode = "sql";
    r.query.manualSql = "select * from rows";
    // CSV numbers arrive as text: "amount" is one, with a cell that holds no number.
    r.fields = {{"", "city", "java.lang.String", "text", ""},
                {"", "amount", "java.lang.String", "text", ""},
                {"", "qty", "java.lang.Integer", "integer", ""},
                {"", "active", "java.lang.Boolean", "boolean", ""},
                {"", "day", "java.util.Date", "date", ""},
                {"", "code", "java.lang.String", "text", ""}};
    // A text parameter, there for the case that uses one as a print-when condition.
    r.parameters.push_back(model::Parameter{.name = "Show", .type = "Text"});
    svc.SetReport(std::move(r), "");
  }

  // The keys match the field names set in Reset. The second record carries the awkward values: an
  // amount that is no number and a code in small letters, which Code 39 has no characters for.
  static nlohmann::json Rows() {
    return nlohmann::json::array(
        {{{"city", "Oslo"}, {"amount", "2.5"}, {"qty", 1}, {"active", true}, {"day", "2024-03-05"},
          {"code", "ABC"}},
         {{"city", "Bergen"}, {"amount", "n/a"}, {"qty", 2}, {"active", false},
          {"day", "2024-03-06"}, {"code", "a.b"}},
         {{"city", "Alta"}, {"amount", "4"}, {"qty", 3}, {"active", true}, {"day", "2024-03-07"},
          {"code", "XYZ"}}});
  }

  // An element of the kind in the band, the band grown to hold it, as the session stores it.
  model::Element Place(std::string_view kind, std::string_view bandType, double w, double h) {
    // The lookup is dereferenced unchecked, so bandType must be a band that a new report has.
    model::Band band = *model::BandByType(svc.Report(), bandType);
    // The band only ever grows, so a second element never cuts off one placed earlier. It is
    // resized before the element is added.
    band.height = std::max(band.height, h);
    svc.UpdateBand(band);
    model::Element e = model::NewElement(kind, band.id, 0, 0);
    e.bounds = model::Rect{0, 0, w, h};
    e.name = "Probe";
    // The returned copy is the element as the session stored it, with the id that Store needs
    // later.
    return svc.AddElement(std::move(e));
  }

  model::Element Chart(std::string_view type, std::string category, std::string value) {
    model::Element c = Place(model::ElementChart, model::BandSummary, 400, 200);
    c.chartType = std::string(type);
    // The horizontal chart is described by two fields, the type and the orientation, and both are
    // set here.
    if (c.chartType == "horizontalBar") c.orientation = "Horizontal";
    c.categoryExpression = std::move(category);
    c.series = {model::ChartSeries{.id = "s1", .name = "Amount", .valueExpression = std::move(value)}};
    // Read back from the series, because value has already been moved from.
    c.valueExpression = c.series[0].valueExpression;
    return c;
  }

  // Rows are grouped by city and each city has one record, so a cell's sum is that record's own
  // value: the amount "4" of Alta prints as 4.0, the text the summing case looks for.
  model::Element Crosstab(std::string field, std::string calculation) {
    model::Element x = Place(model::ElementCrosstab, model::BandSummary, 400, 60);
    x.crosstabRowGroups = {model::CrosstabGroup{.name = "City", .field = "city"}};
    x.crosstabMeasures = {model::CrosstabMeasure{.name = "Measure", .field = std::move(field),
                                                 .calculation = std::move(calculation)}};
    x.crosstabShowGrandTotal = true;
    x.crosstabShowRowTotals = true;
    return x;
  }

  // The detail band prints once per record, so a code bound to a column is tried with every row.
  // For a QR code the symbology is left empty.
  model::Element Code(std::string_view kind, std::string symbology, std::string expression) {
    model::Element b = Place(kind, model::BandDetail, 160, 50);
    b.barcodeSymbology = std::move(symbology);
    b.expression = std::move(expression);
    return b;
  }

  // The element as the inspector stores it; answers its id.
  std::string Store(model::Element e) {
    svc.UpdateElement(e);
    return e.id;
  }

  // Public, as the make functions in the table are not members and reach the session through the
  // fixture they are given.
  design::Service svc;
};

// One design and its expected outcome. A non-empty refused is a part of the message, not the whole
// of it, so the label in front can be checked separately.
struct Case {
  const char* what;
  // Makes the design and answers the element a refusal must name (empty for none).
  std::function<std::string(AcceptedDesignsTest&)> make;
  // Empty: the design compiles and fills, printing `prints`.
  const char* refused;
  // Left empty, it is found in any text, and the case then checks just that the design compiles
  // and fills.
  const char* prints = "";
};

// Designs that can be judged before the fill, by a field's class or a literal's content, must be
// refused by Generate. Where the trouble depends on the data, such as a cell a barcode cannot
// encode, the design has to pass and the fill has to cope.
TEST_F(AcceptedDesignsTest, EachDesignIsRefusedNamingItsElementOrFills) {
  using T = AcceptedDesignsTest;
  // The check digit row can be recomputed: EAN-13 weights the digits 1 and 3 in turn, so
  // 400638133393 gives 20 + 3 × 23 = 89, and 1 is needed to reach 90. The value ends in 2.
  const Case cases[] = {
      {"a bar chart of a text column",
       [](T& t) { return t.Store(t.Chart("bar", "city", "amount")); }, ""},
      {"a horizontal bar chart of a text column",
       [](T& t) { return t.Store(t.Chart("horizontalBar", "city", "amount")); }, ""},
      {"a line chart of a text column",
       [](T& t) { return t.Store(t.Chart("line", "city", "amount")); }, ""},
      {"a scatter chart of a text column",
       [](T& t) { return t.Store(t.Chart("scatter", "qty", "amount")); }, ""},
      {"a pie of a text column", [](T& t) { return t.Store(t.Chart("pie", "city", "amount")); },
       ""},
      {"a chart of a flag", [](T& t) { return t.Store(t.Chart("bar", "city", "active")); },
       "plots \"active\" of class java.lang.Boolean, which is no number"},
      {"a chart of a date", [](T& t) { return t.Store(t.Chart("line", "city", "day")); },
       "plots \"day\" of class java.util.Date, which is no number"},
      {"a chart titled by a lone quote",
       [](T& t) {
         model::Element c = t.Chart("bar", "city", "qty");
         // One character, a quote that opens a string and never closes it. The subtitle does the
         // same with text behind the quote. Both must still lead to a report that compiles.
         c.title = "\"";
         c.subtitle = "\"Sales";
         return t.Store(c);
       },
       ""},
      {"a series named by a lone quote",
       [](T& t) {
         model::Element c = t.Chart("bar", "city", "qty");
         // The same lone quote in two further places, the series name and the category expression.
         c.series[0].name = "\"";
         c.categoryExpression = "\"";
         return t.Store(c);
       },
       ""},
      {"a crosstab summing a flag", [](T& t) { return t.Store(t.Crosstab("active", "Sum")); },
       "takes $F{active} of class java.lang.Boolean, where it needs a number"},
      {"a crosstab averaging a date",
       [](T& t) { return t.Store(t.Crosstab("day", "Average")); },
       "takes $F{day} of class java.util.Date, where it needs a number"},
      // The cell that holds no number adds nothing.
      {"a crosstab summing a text column",
       [](T& t) { return t.Store(t.Crosstab("amount", "Sum")); }, "", "4.0"},
      // The session refuses such a total; the writer refuses one a stored document holds.
      {"a stored total summing a flag",
       [](T& t) {
         // Added straight to the report, past the session's own check, as a loaded document would
         // bring it. The empty id returned tells the loop that no element label is expected.
         t.svc.MutableReport().variables.push_back(model::Variable{
             .name = "Actives", .class_ = "java.lang.Integer", .expression = "$F{active}",
             .calculation = "Sum", .resetType = "Report"});
         return std::string();
       },
       "variable \"Actives\": field \"active\" is of class java.lang.Boolean"},
      // Added up in its own width the sum would wrap past it; a first value is printed in the
      // variable's class.
      {"a stored total narrower than its field",
       [](T& t) {
         // A Java Short ends at 32767, while the Integer field can hold far larger values, so even
         // a single record might not fit the total.
         t.svc.MutableReport().variables.push_back(model::Variable{
             .name = "Few", .class_ = "java.lang.Short", .expression = "$F{qty}",
             .calculation = "Sum", .resetType = "Report"});
         return std::string();
       },
       "variable \"Few\": field \"qty\" is of class java.lang.Integer, the variable of class "
       "java.lang.Short"},
      {"a stored first value of another class",
       [](T& t) {
         t.svc.MutableReport().variables.push_back(model::Variable{
             .name = "Opening", .class_ = "java.lang.Long", .expression = "$F{qty}",
             .calculation = "First", .resetType = "Report"});
         return std::string();
       },
       "variable \"Opening\": field \"qty\" is of class java.lang.Integer"},
      {"a text field printed when a text column",
       [](T& t) {
         model::Element e = t.Place(model::ElementField, model::BandDetail, 100, 16);
         e.expression = "$F{city}";
         // The condition names a text column, which has no truth value, although the same
         // expression is fine as the printed content.
         e.printWhenExpression = "$F{city}";
         return t.Store(e);
       },
       "its print-when condition $F{city} is of class java.lang.String, where it needs true or "
       "false"},
      {"a list printed when a text parameter",
       [](T& t) {
         model::Element e = t.Place(model::ElementList, model::BandSummary, 300, 40);
         e.columns = {model::TableColumn{.id = "c1", .header = "City", .fieldName = "city",
                                         .width = 100}};
         e.printWhenExpression = "$P{Show}";
         return t.Store(e);
       },
       "its print-when condition $P{Show} is of class java.lang.String"},
      {"a text field printed when a flag",
       [](T& t) {
         model::Element e = t.Place(model::ElementField, model::BandDetail, 100, 16);
         e.expression = "$F{city}";
         // A Boolean column can serve as a condition directly. It is true for Oslo and Alta, so
         // "Alta" must appear in the output.
         e.printWhenExpression = "$F{active}";
         return t.Store(e);
       },
       "", "Alta"},
      {"a Code 39 literal in small letters",
       [](T& t) { return t.Store(t.Code(model::ElementBarcode, "Code39", "\"ab.c\"")); },
       "Code 39 cannot encode \"a\": it takes digits, capital letters, spaces and - . $ / + % only"},
      {"an EAN-13 literal with a wrong check digit",
       [](T& t) { return t.Store(t.Code(model::ElementBarcode, "EAN13", "\"4006381333932\"")); },
       "the check digit of EAN-13 value \"4006381333932\" should be 1"},
      {"a QR code literal beyond its level's capacity",
       [](T& t) {
         // The 1300 characters lie between the quotes of the literal; the message counts the
         // content without the quotes.
         model::Element q = t.Code(model::ElementQRCode, "", "\"" + std::string(1300, 'x') + "\"");
         q.qrErrorCorrection = "H";
         return t.Store(q);
       },
       "a QR code at error-correction level H holds at most 1272 bytes, not 1300"},
      {"a QR code literal that fits",
       [](T& t) {
         // Exactly the 1272 bytes that level H holds, so the limit itself must still be accepted.
         model::Element q = t.Code(model::ElementQRCode, "", "\"" + std::string(1272, 'x') + "\"");
         q.qrErrorCorrection = "H";
         return t.Store(q);
       },
       ""},
      {"a Code 39 of a column with a cell it cannot encode",
       [](T& t) { return t.Store(t.Code(model::ElementBarcode, "Code39", "$F{code}")); }, ""},
      {"an EAN-8 of a text column", 
       [](T& t) { return t.Store(t.Code(model::ElementBarcode, "EAN8", "$F{amount}")); }, ""},
      {"a QR code of a column longer than it holds",
       [](T& t) {
         // The length is known only when a record is read: 3 characters of code plus 1400 make
         // 1403, over the 1272 that fit. Generate accepts the design and the fill must not fail on
         // it.
         model::Element q = t.Code(model::ElementQRCode, "", "$F{code} + \"" + std::string(1400, 'x') + "\"");
         q.qrErrorCorrection = "H";
         return t.Store(q);
       },
       ""},
      {"an element bound to a stored field name holding a brace",
       [](T& t) {
         // Inside $F{…} the brace in this name would end the reference early: $F{a}b} reads as
         // field "a" followed by "b}". The name is placed in the report directly and reaches the
         // element through its binding.
         t.svc.MutableReport().fields.push_back({"", "a}b", "java.lang.String", "text", ""});
         model::Element e = t.Place(model::ElementField, model::BandDetail, 100, 16);
         e.binding = model::Expression{.type = "field", .field = "a}b"};
         return t.Store(e);
       },
       "field name \"a}b\" cannot be used in a report expression: names hold no braces, line "
       "breaks or other control characters"},
      {"an element bound to a stored name holding a line break",
       [](T& t) {
         model::Element e = t.Place(model::ElementField, model::BandDetail, 100, 16);
         // No field of this name is added; the characters of the name are enough for the refusal.
         // The expected message shows the line break as a backslash and an n, so it stays on one
         // line.
         e.binding = model::Expression{.type = "field", .field = "x\ny"};
         return t.Store(e);
       },
       "field name \"x\\ny\" cannot be used in a report expression"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one session, so every design starts from a new report; otherwise a refused
    // element or variable would make the later cases fail as well.
    Reset();
    const std::string id = c.make(*this);
    const model::Report& r = svc.Report();
    auto xml = Generate(r);
    if (*c.refused == '\0') {
      // A failed ASSERT leaves the test function, so the cases after this one do not run.
      ASSERT_TRUE(xml) << xml.error().message();
      const std::string text = FillText(CompileText(WithChartText(*xml), "case"), Rows());
      EXPECT_NE(text.find(c.prints), std::string::npos) << text;
      continue;
    }
    ASSERT_FALSE(xml) << "not refused";
    const std::string message = xml.error().message();
    EXPECT_NE(message.find(c.refused), std::string::npos) << message;
    // The designs that add a variable end here, as they have no element to name.
    if (id.empty()) continue;
    const std::string label = model::Capitalized(model::ElementLabel(r, r.elements.at(id)));
    // The label has to open the message, hence the capital letter.
    EXPECT_TRUE(message.starts_with(label)) << message << "\nwanted: " << label;
    EXPECT_NE(label.find(" band"), std::string::npos) << label;
    // The internal id means nothing to the person reading the message, so it must not appear in
    // it.
    EXPECT_EQ(message.find(id), std::string::npos) << message;
  }
}

// A bar chart of a text column: the cell that holds no number is missing, the others plot.
TEST_F(AcceptedDesignsTest, AChartOfATextColumnPlotsTheNumbersItHolds) {
  model::Element c = Chart("bar", "city", "amount");
  // Asks for the values to be printed in the chart, so that 2.5 and 4 can be looked for in the
  // text.
  c.showLabels = true;
  Store(c);
  auto xml = Generate(svc.Report());
  ASSERT_TRUE(xml) << xml.error().message();
  const std::string text = FillText(CompileText(WithChartText(*xml), "chart"), Rows());
  for (const char* shown : {"Oslo", "Alta", "2.5", "4"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " in\n" << text;
  }
  // The cell's text must not turn up as a label either.
  EXPECT_EQ(text.find("n/a"), std::string::npos) << text;
}

// The codes on the first page, where nothing else prints: each run of dark rows is one record's.
template <class Page>
int CodesOnFirstPage(const Page& page) {
  // Goes down the page and counts each change from a light row to a dark one. Dark rows 10 to 39
  // and 60 to 89 give 2; without light rows between them they would count as one code.
  int codes = 0;
  bool inCode = false;
  for (int y = 0; y < page.height; ++y) {
    bool dark = false;
    for (int x = 0; x < page.width && !dark; ++x) {
      // Three bytes per pixel, of which the first is compared. The cast comes before the
      // multiplication, so the offset is computed in size_t and not in int.
      dark = page.rgb[(static_cast<size_t>(y) * page.width + x) * 3] < 128;
    }
    if (dark && !inCode) ++codes;
    inCode = dark;
  }
  return codes;
}

// A barcode of a column: the record the symbology cannot encode prints no code, the others do.
TEST_F(AcceptedDesignsTest, ABarcodeOfAColumnSkipsTheValueItCannotEncode) {
  model::Element code = Code(model::ElementBarcode, "Code39", "$F{code}");
  code.bounds.height = 30;  // the detail band stays 50 high: a gap between the codes
  // Text under the bars would add dark rows of its own and upset the count.
  code.barcodeShowText = false;
  Store(code);
  auto xml = Generate(svc.Report());
  ASSERT_TRUE(xml) << xml.error().message();
  // The returned text is not used; the fill is needed because the page rendered next comes from
  // it.
  FillText(CompileText(*xml, "codes"), Rows());
  const PageImage page = RenderFirstPage();
  ASSERT_GT(page.width, 0);
  // Of three records "ABC" and "XYZ" can be encoded and "a.b" cannot.
  EXPECT_EQ(CodesOnFirstPage(page), 2);
}

// A PDF417 code of a column: a message longer than its rows hold, or too short for them, prints
// no code for that record; the others print.
TEST_F(AcceptedDesignsTest, APDF417OfAColumnSkipsTheMessageItCannotHold) {
  model::Element code = Code(model::ElementBarcode, "PDF417", "$F{code}");
  // Lower than the 50 of the detail band, again to leave light rows between the codes.
  code.bounds.height = 30;
  code.barcodeShowText = false;
  Store(code);
  auto xml = Generate(svc.Report());
  ASSERT_TRUE(xml) << xml.error().message();
  nlohmann::json rows = Rows();
  rows[1]["code"] = std::string(400, 'q');
  rows.push_back(rows[0]);
  // Changes the copy just appended; the first record keeps its "ABC".
  rows.back()["code"] = "7";
  FillText(CompileText(*xml, "pdf417"), rows);
  const PageImage page = RenderFirstPage();
  ASSERT_GT(page.width, 0);
  // Four records: "ABC" and "XYZ" print, while the 400 letters are too long and the lone "7" too
  // short.
  EXPECT_EQ(CodesOnFirstPage(page), 2);
}

}  // namespace
}  // namespace orvane::jrxml
