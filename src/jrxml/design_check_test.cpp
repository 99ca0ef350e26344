// Hostile designs that a look at the design refuses before the report engine sees them, each
// refusal naming the element by its label and band; and plausible ones it lets through.
#include "jrxml/design_check.h"

#include <functional>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/calculated_fields.h"
#include "model/element_label.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "model/summary_expr.h"
#include "model/totals.h"

namespace orvane::jrxml {
namespace {

// Builds a report in which nothing is wrong yet, so a refusal can only come from what a case adds
// to it. Tests change their own copy freely, since it is returned by value.
model::Report Base() {
  model::Report r = model::NewReport("Hostile");
  // One field of each class the cases need: text, decimal, integer, flag, date and bytes ("[B" is
  // the Java runtime's name for a byte array). The rows reuse the first two for the dataset, so
  // their order matters.
  r.fields = {model::Field{"", "city", "java.lang.String", "text", ""},
              model::Field{"", "amount", "java.math.BigDecimal", "double", ""},
              model::Field{"", "qty", "java.lang.Integer", "integer", ""},
              model::Field{"", "active", "java.lang.Boolean", "boolean", ""},
              model::Field{"", "day", "java.util.Date", "date", ""},
              model::Field{"", "photo", "[B", "binary", ""}};
  r.dataSource.provider = "postgis";
  r.dataSource.connectionId = "main";
  r.query.mode = "sql";
  r.query.manualSql = "select * from orders";
  // Summary gets 200 right after this loop because Place makes elements 100 high there; every
  // other band keeps 60, which is why the Detail table further down is cut to 40.
  for (auto& b : r.bands) b.height = 60;
  model::BandByType(r, model::BandSummary)->height = 200;
  model::Dataset orders;
  orders.id = "d1";
  orders.name = "Orders";
  orders.connectionId = "main";
  orders.query = "select city, amount from orders";
  // Only city and amount are declared here. A chart on "Orders" that reads "qty" must therefore be
  // refused although the report itself declares qty, which shows that names are looked up per
  // scope.
  orders.fields = {r.fields[0], r.fields[1]};
  r.datasets.push_back(orders);
  return r;
}

// Puts a new element of the given kind at the top left of the Summary band, 200 by 100, and
// returns the stored element so that the caller can finish it in place.
model::Element& Place(model::Report& r, std::string_view kind, std::string name) {
  model::Element e = model::NewElement(kind, model::BandByType(r, model::BandSummary)->id, 0, 0);
  e.bounds = model::Rect{0, 0, 200, 100};
  e.name = std::move(name);
  // The id is copied first because the element is moved away on the next line and could no longer
  // be asked for it.
  const std::string id = e.id;
  model::AddElement(r, std::move(e));
  // The reference points into the report. DeclaredNamesPass keeps several of them while placing
  // more elements, so the container must not move its entries when it grows.
  return r.elements.at(id);
}

// An empty dataset name makes the chart read the report's own fields and variables; "Orders" makes
// it read that dataset's.
model::Element& Chart(model::Report& r, std::string dataset, std::string value) {
  model::Element& c = Place(r, model::ElementChart, "Sales");
  c.chartType = "bar";
  c.datasetName = std::move(dataset);
  // Both the report and "Orders" declare city, so the category is sound in either scope and only
  // the series value can be at fault.
  c.categoryExpression = "city";
  c.series = {model::ChartSeries{.id = "s1", .name = "Amount", .valueExpression = std::move(value)}};
  return c;
}

// The expression is Java source, not raw data: a literal code has to arrive with its own double
// quotes, as in "\"1234\"", while $F{qty} is read from the row.
model::Element& Barcode(model::Report& r, std::string symbology, std::string expression) {
  model::Element& b = Place(r, model::ElementBarcode, "Code");
  b.bounds.height = 50;
  b.barcodeSymbology = std::move(symbology);
  b.expression = std::move(expression);
  return b;
}

// One refusal to provoke: a label for the test trace, the change to a fresh Base report, and the
// words the refusal must contain.
struct Case {
  const char* what;
  // Makes the hostile element and gives its id.
  std::function<std::string(model::Report&)> make;
  // Searched for as a substring, so a case may give just the telling part of the message, as the
  // pattern cases do with the bare pattern.
  const char* reason;
};

// Goes through Generate rather than CheckDesign, so it also proves that the writer runs the check
// and hands its message on unchanged enough to be recognised.
TEST(DesignCheck, HostileDesignsAreRefusedNamingTheElement) {
  const Case cases[] = {
      {"a field the report does not declare",
       [](model::Report& r) {
         model::Element& e = Place(r, model::ElementField, "Total");
         e.expression = "$F{nofield}";
         return e.id;
       },
       "its expression reads field \"nofield\", which the report does not declare"},
      {"a parameter the report does not declare",
       [](model::Report& r) {
         // The text is filled in so that the print-when condition is the only thing left to object
         // to.
         model::Element& e = Place(r, model::ElementStaticText, "Note");
         e.text = "x";
         e.printWhenExpression = "$P{nope} != null";
         return e.id;
       },
       "its print-when condition reads parameter \"nope\", which the report does not declare"},
      {"a variable the report does not declare",
       [](model::Report& r) {
         model::Element& e = Place(r, model::ElementField, "Gone");
         e.expression = "$V{Sum_gone} + 1";
         return e.id;
       },
       "reads variable \"Sum_gone\", which the report does not declare"},
      {"a chart value its dataset does not declare",
       [](model::Report& r) { return Chart(r, "Orders", "qty").id; },
       "reads field \"qty\", which dataset \"Orders\" does not declare"},
      {"a flag as a chart value",
       [](model::Report& r) { return Chart(r, "", "active").id; },
       "the series \"Amount\" plots \"active\" of class java.lang.Boolean, which is no number"},
      {"a text formula as a chart value",
       [](model::Report& r) {
         // The formula is kept as a variable of class java.lang.String, so the refusal speaks of
         // $V{Tag} and not of a field.
         model::CalculatedField tag{"", "Tag", "upper(city)", "Text", "calc"};
         EXPECT_TRUE(model::UpsertCalculatedField(r, tag));
         return Chart(r, "", "Tag").id;
       },
       "the series value $V{Tag} is of class java.lang.String, not a number"},
      {"a flag as a crosstab sum",
       [](model::Report& r) {
         // The row group on "day" is valid; the measure alone is wrong, since a sum cannot add
         // Boolean values.
         model::Element& c = Place(r, model::ElementCrosstab, "Pivot");
         c.crosstabRowGroups = {model::CrosstabGroup{.name = "Day", .field = "day"}};
         c.crosstabMeasures = {
             model::CrosstabMeasure{.name = "Active", .field = "active", .calculation = "sum"}};
         return c.id;
       },
       "of class java.lang.Boolean, where it needs a number"},
      {"letters in an EAN-13",
       [](model::Report& r) { return Barcode(r, "EAN13", "\"12345abc9012\"").id; },
       "EAN-13 values should contain only digits"},
      {"a short UPC-A",
       [](model::Report& r) { return Barcode(r, "UPC-A", "\"1234\"").id; },
       "UPC-A values should be 11 or 12 digits"},
      {"a wrong EAN-13 check digit",
       [](model::Report& r) { return Barcode(r, "EAN13", "\"4006381333932\"").id; },
       "the check digit of EAN-13 value \"4006381333932\" should be 1"},
      {"a Code 128 beyond ASCII",
       [](model::Report& r) { return Barcode(r, "Code128", "\"Grüße\"").id; },
       "Code 128 cannot encode \"ü\": it takes ASCII characters only"},
      {"a flag as barcode data",
       [](model::Report& r) { return Barcode(r, "EAN-13", "$F{active}").id; },
       "its data $F{active} is of class java.lang.Boolean, where the symbology takes digits"},
      {"a text as a print-when condition",
       [](model::Report& r) {
         model::Element& e = Place(r, model::ElementStaticText, "Note");
         e.text = "x";
         // The blanks and brackets are deliberate. The refusal must see through them to the text
         // literal, yet quote the condition trimmed, as (\"x\").
         e.printWhenExpression = " (\"x\") ";
         return e.id;
       },
       "its print-when condition (\"x\") is a text, where it needs true or false"},
      {"a number as a print-when condition",
       [](model::Report& r) {
         model::Element& e = Place(r, model::ElementField, "City");
         e.expression = "$F{city}";
         e.printWhenExpression = "1";
         return e.id;
       },
       "its print-when condition 1 is a number, where it needs true or false"},
      {"a crosstab sum of a comparison",
       [](model::Report& r) {
         model::Element& c = Place(r, model::ElementCrosstab, "Pivot");
         c.crosstabRowGroups = {model::CrosstabGroup{.name = "City", .field = "city"}};
         // No field class helps here: the result type has to be read from the expression itself.
         // The comparison with 100 makes it true or false even though doubleValue() is a number.
         c.crosstabMeasures = {model::CrosstabMeasure{
             .name = "Big", .expression = "$F{amount}.doubleValue() > 100", .calculation = "sum"}};
         return c.id;
       },
       "measure \"Big\" takes $F{amount}.doubleValue() > 100, which is true or false, where a Sum "
       "needs a number"},
      {"a total that adds up a comparison",
       [](model::Report& r) {
         // The declared class is Double, so the fault shows only in the expression: the leading !
         // turns the bracketed condition into another true or false, which a Sum cannot add.
         r.variables.push_back(model::Variable{.name = "Bigs", .class_ = "java.lang.Double",
                                               .expression = "!($F{qty} >= 3 && $F{active})",
                                               .calculation = "Sum", .resetType = "Report"});
         model::Element& e = Place(r, model::ElementField, "Bigs");
         // The fault sits in the variable, but the user sees an element. Binding the field to
         // "Bigs" gives the refusal an element to name.
         e.binding = model::Expression{"variable", "", "", "Bigs", ""};
         return e.id;
       },
       "its total \"Bigs\": its expression !($F{qty} >= 3 && $F{active}) is true or false, where a "
       "Sum needs a number"},
      {"a PDF417 message beyond its rows",
       [](model::Report& r) {
         // Text packs two values into a codeword. One value switches to small letters and 400
         // letters follow, so 401 values round up to 201 codewords, more than the 177 that fit in
         // 2 columns of 90 rows.
         return Barcode(r, "PDF417", "\"" + std::string(400, 'q') + "\"").id;
       },
       "a PDF417 code of 2 columns and at most 90 rows holds 177 codewords; this message needs "
       "201"},
      {"a PDF417 message too short for its rows",
       [](model::Report& r) { return Barcode(r, "PDF417", "\"7\"").id; },
       "a PDF417 code of 2 columns needs a message of at least 2 codewords (3 rows); this one "
       "fills 1"},
      {"a PDF417 message beyond code page 437",
       [](model::Report& r) { return Barcode(r, "PDF417", "\"Price 5 \u20ac\"").id; },
       "PDF417 cannot encode \"\u20ac\": it takes the characters of code page 437 only"},
      {"pictures printed as text",
       [](model::Report& r) {
         // A text field is the wrong home for bytes; the same binding on an image element passes
         // in DeclaredNamesPass.
         model::Element& e = Place(r, model::ElementField, "Photo");
         e.binding = model::Expression{"field", "photo", "", "", ""};
         return e.id;
       },
       "its text $F{photo} holds pictures (the bytes of a binary column), which print no text"},
      {"a sum of pictures",
       [](model::Report& r) {
         // The variable is built by hand to get a Sum over bytes into the report, with the byte
         // array class carried over from the field.
         r.variables.push_back(model::Variable{.name = "Sum_photo_Report", .class_ = "[B",
                                               .expression = "$F{photo}", .calculation = "Sum",
                                               .resetType = "Report"});
         model::Element& e = Place(r, model::ElementField, "Sum_photo_Report");
         e.binding = model::Expression{"variable", "", "", "Sum_photo_Report", ""};
         return e.id;
       },
       "its Sum totals field \"photo\", which holds pictures (the bytes of a binary column); a "
       "picture can only be counted"},
      {"a crosstab's highest picture",
       [](model::Report& r) {
         model::Element& c = Place(r, model::ElementCrosstab, "Pivot");
         c.crosstabRowGroups = {model::CrosstabGroup{.name = "City", .field = "city"}};
         // A maximum needs values that can be ordered, which pictures are not; the count of the
         // same field passes in DeclaredNamesPass.
         c.crosstabMeasures = {
             model::CrosstabMeasure{.name = "Best", .field = "photo", .calculation = "max"}};
         return c.id;
       },
       "measure \"Best\" takes $F{photo}, which holds pictures"},
      {"a number pattern on a total",
       [](model::Report& r) {
         model::TotalOptions o;
         o.fieldName = "amount";
         // A number pattern may hold one decimal point, so the second one makes it unreadable for
         // Java's number formatter.
         o.pattern = "0.0.0";
         // AddTotal makes both the variable and the field that prints it; the field's id is
         // returned because the refusal must name that element.
         return model::AddTotal(r, o).value().field.id;
       },
       "0.0.0"},
      {"a date pattern on a field",
       [](model::Report& r) {
         model::Element& e = Place(r, model::ElementField, "Day");
         e.binding = model::Expression{"field", "day", "", "", ""};
         // In Java date patterns a single quote opens literal text, and this one is never closed.
         e.pattern = "yyyy-MM-dd'";
         return e.id;
       },
       "yyyy-MM-dd'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new report for each case keeps one case's fault from hiding or causing another's.
    model::Report r = Base();
    const std::string id = c.make(r);
    auto xml = Generate(r);
    // Must stop the test here, since error() is read next and a successful result has none. It
    // also ends the remaining cases.
    ASSERT_FALSE(xml) << "not refused";
    const std::string message = xml.error().message();
    // The expected label is worked out from the finished report, after the case has set the
    // element's name and kind, so the wording is not repeated in the table.
    const std::string label = model::Capitalized(model::ElementLabel(r, r.elements.at(id)));
    EXPECT_TRUE(message.starts_with(label)) << message << "\nwanted: " << label;
    // Holds because every case puts its element in the Summary band. A case that uses another band
    // would fail here and not at the message.
    EXPECT_NE(label.find(" in the Summary band"), std::string::npos) << label;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // The generated id means nothing to a reader of the message, so it must not leak into it.
    EXPECT_EQ(message.find(id), std::string::npos) << message;
  }
}

// What the engine declares itself, what the report declares and what each scope declares pass.
TEST(DesignCheck, DeclaredNamesPass) {
  model::Report r = Base();
  model::GroupOptions o;
  // The group's name matters: its row counter is read below as $V{ByCity_COUNT}, a variable that
  // nobody adds to the report by hand.
  o.name = "ByCity";
  o.fieldName = "city";
  model::AddGroupWithOptions(r, o);
  r.parameters.push_back(model::Parameter{.name = "from", .type = "Date"});
  model::Element& page = Place(r, model::ElementField, "Page");
  page.bounds.height = 20;
  // Mixes names from every source in one expression: the engine's variable and parameter, the
  // group's counter, the report's parameter and its field. A refusal of any one of them fails the
  // test.
  page.expression =
      "$V{PAGE_NUMBER} + \" \" + $V{ByCity_COUNT} + $P{REPORT_LOCALE} + $P{from} + $F{city}";
  // The mirror of the refused chart on "qty": the same dataset does declare amount. Offset by 20,
  // it fills the band from 20 to 120, between the page field and the crosstab.
  Chart(r, "Orders", "amount").bounds.y = 20;
  model::Element& pivot = Place(r, model::ElementCrosstab, "Pivot");
  pivot.bounds.y = 120;
  pivot.bounds.height = 60;
  pivot.crosstabRowGroups = {model::CrosstabGroup{.name = "City", .field = "city"}};
  // City is text, yet it may be a measure because counting needs no number; only the sum over
  // amount does.
  pivot.crosstabMeasures = {
      model::CrosstabMeasure{.name = "Amount", .field = "amount", .calculation = "sum"},
      model::CrosstabMeasure{.name = "Cities", .field = "city", .calculation = "count"}};
  pivot.crosstabShowRowTotals = true;
  pivot.crosstabShowGrandTotal = true;
  ASSERT_TRUE(model::AddTotal(r, model::TotalOptions{.fieldName = "amount"}));
  // Creating the expression also brings in the totals it reads, such as Sum_amount_Report, so
  // those names have to count as declared.
  ASSERT_TRUE(model::AddSummaryExpression(
      r, model::SummaryExpression{.name = "Per row", .expression = "SUM(amount) / COUNT(*)",
                                  .type = "Decimal", .scope = "Report"}));
  // The weighted sum of the first twelve digits is 20 + 3 * 23 = 89, and 1 brings it to 90, so the
  // last digit is right. The refused case has the same digits ending in 2.
  model::Element& ean = Barcode(r, "EAN13", "\"4006381333931\"");
  ean.bounds.x = 300;
  // An Integer field serves as barcode data, unlike the Boolean one refused for EAN-13.
  model::Element& code = Barcode(r, "Code128", "$F{qty}");
  code.bounds.x = 300;
  code.bounds.y = 60;
  // Conditions that are true or false, numbers that come of one, and PDF417 messages it holds.
  page.printWhenExpression = "$F{qty} > 1 && !$F{city}.isEmpty()";
  // The comparison that is refused as a sum passes once ?: turns it into 1 or 0, so the check must
  // judge the whole expression and not stop at the > sign.
  pivot.crosstabMeasures.push_back(model::CrosstabMeasure{
      .name = "Bigs",
      .expression = "$F{amount}.doubleValue() > 100 ? 1 : 0",
      .calculation = "sum"});
  // The << is a shift and yields a number; a check that took any < for a comparison would wrongly
  // refuse this Sum.
  r.variables.push_back(model::Variable{.name = "Shift", .class_ = "java.lang.Long",
                                        .expression = "(long) $F{qty} << 2", .calculation = "Sum",
                                        .resetType = "Report"});
  // "12" is just long enough: a switch to digits plus two digits is three values, hence two
  // codewords, where "7" fills one. The "ä" is in code page 437, unlike the euro sign.
  for (const char* message : {"12", "Orvane Report Studio 2025", "ä"}) {
    model::Element& pdf = Barcode(r, "PDF417", std::string("\"") + message + "\"");
    // All of these share one spot, on top of each other, which the check must not mind.
    pdf.bounds.x = 420;
  }
  // 353 small letters fill the 177 codewords the code holds (one more is refused).
  model::Element& longest = Barcode(r, "PDF417", "\"" + std::string(353, 'a') + "\"");
  // One value for the switch to small letters plus 353 letters makes 354, exactly 177 codewords; a
  // 354th letter would need 178.
  longest.bounds.x = 420;
  // Pictures print in an image and can be counted, in a total and in a crosstab.
  model::Element& photo = Place(r, model::ElementImage, "Photo");
  photo.bounds = model::Rect{420, 100, 60, 60};
  photo.binding = model::Expression{"field", "photo", "", "", ""};
  // Count is given explicitly, since pictures cannot be summed.
  ASSERT_TRUE(
      model::AddTotal(r, model::TotalOptions{.fieldName = "photo", .calculation = "Count"}));
  pivot.crosstabMeasures.push_back(
      model::CrosstabMeasure{.name = "Photos", .field = "photo", .calculation = "count"});
  auto xml = Generate(r);
  ASSERT_TRUE(xml) << xml.error().message();
  // A binary column's field, saved as "[B", is declared as the engine's expressions name it.
  EXPECT_NE(xml->find(R"(<field name="photo" class="byte[]")"), std::string::npos);
}

TEST(DesignCheck, ASummaryExpressionReadingAGoneTotalIsNamed) {
  // Covers a fault that belongs to no element, so the refusal has to name the summary expression
  // instead.
  model::Report r = Base();
  ASSERT_TRUE(model::AddSummaryExpression(
      r, model::SummaryExpression{.name = "Per row", .expression = "SUM(amount) / COUNT(*)",
                                  .type = "Decimal", .scope = "Report"}));
  // An old file: the total went without its summary expression.
  std::erase_if(r.variables, [](const model::Variable& v) { return v.name == "Sum_amount_Report"; });
  auto xml = Generate(r);
  ASSERT_FALSE(xml);
  // Compared in full, because there is no element label or band to look for and the wording itself
  // is what is being fixed.
  EXPECT_EQ(xml.error().message(),
            "Summary expression \"Per row\": its expression reads variable \"Sum_amount_Report\", "
            "which the report does not declare");
}


// Texts that cannot compile as Java whatever they read, typed where each kind of element takes
// an expression: every one is refused naming the element, before the engine sees it.
TEST(DesignCheck, ExpressionsThatCannotCompileAreRefusedInEveryKind) {
  // Raw expression texts, one broken in a different way each; the one with \n holds a real line
  // break inside a Java text.
  const char* forms[] = {"\"unterminated",     "'x",          "'ab'",      "''",
                         "($F{city}",          "$F{city})",   "$F{city]",  "upper(\"a)",
                         "$F{city",            "\"a\" + $F{", "\"a\nb\"",  "/* note",
                         "$F{city} // note"};
  using Make = std::function<std::string(model::Report&, const std::string&)>;
  // Each maker puts the broken text where its kind of element takes an expression and keeps the
  // rest valid, so all forms can be tried in all places.
  const std::pair<const char*, Make> kinds[] = {
      {"text field",
       [](model::Report& r, const std::string& x) {
         model::Element& e = Place(r, model::ElementField, "Total");
         e.expression = x;
         return e.id;
       }},
      {"print-when condition",
       [](model::Report& r, const std::string& x) {
         model::Element& e = Place(r, model::ElementStaticText, "Note");
         e.text = "x";
         e.printWhenExpression = x;
         return e.id;
       }},
      {"table cell",
       [](model::Report& r, const std::string& x) {
         model::Element& e = Place(r, model::ElementTable, "Stats");
         // The first column is sound, so the refusal must come from a cell that is not the first.
         e.columns = {model::TableColumn{.id = "c1", .header = "City", .fieldName = "city"},
                      model::TableColumn{.id = "c2", .header = "Odd", .expression = x}};
         return e.id;
       }},
      {"table cell in the Detail band",
       [](model::Report& r, const std::string& x) {
         model::Element& e = Place(r, model::ElementTable, "Rows");
         e.bandId = model::BandByType(r, model::BandDetail)->id;
         e.bounds.height = 40;
         // Place has already listed the table under Summary. Its id must leave that list, enter
         // Detail's, and match bandId, or the element would belong to two bands at once.
         std::erase(model::BandByType(r, model::BandSummary)->items, e.id);
         model::BandByType(r, model::BandDetail)->items.push_back(e.id);
         e.columns = {model::TableColumn{.id = "c2", .header = "Odd", .expression = x}};
         return e.id;
       }},
      {"list cell",
       [](model::Report& r, const std::string& x) {
         model::Element& e = Place(r, model::ElementList, "Lines");
         e.columns = {model::TableColumn{.id = "c1", .header = "Odd", .expression = x}};
         return e.id;
       }},
      {"crosstab measure",
       [](model::Report& r, const std::string& x) {
         model::Element& c = Place(r, model::ElementCrosstab, "Pivot");
         c.crosstabRowGroups = {model::CrosstabGroup{.name = "City", .field = "city"}};
         c.crosstabMeasures = {
             model::CrosstabMeasure{.name = "Odd", .expression = x, .calculation = "count"}};
         return c.id;
       }},
      {"crosstab group",
       [](model::Report& r, const std::string& x) {
         model::Element& c = Place(r, model::ElementCrosstab, "Pivot");
         // Here the group is the broken part and the measure is valid, the reverse of the kind
         // above.
         c.crosstabRowGroups = {model::CrosstabGroup{.name = "Odd", .expression = x}};
         c.crosstabMeasures = {
             model::CrosstabMeasure{.name = "N", .field = "qty", .calculation = "sum"}};
         return c.id;
       }},
      {"chart series value",
       [](model::Report& r, const std::string& x) { return Chart(r, "", x).id; }},
      {"chart category",
       [](model::Report& r, const std::string& x) {
         model::Element& c = Chart(r, "", "qty");
         // Replaces the valid category only after Chart has set up a numeric series, so the value
         // is not what gets refused.
         c.categoryExpression = x;
         return c.id;
       }},
      {"barcode",
       [](model::Report& r, const std::string& x) { return Barcode(r, "Code128", x).id; }},
      {"image",
       [](model::Report& r, const std::string& x) {
         model::Element& e = Place(r, model::ElementImage, "Logo");
         // Makes the image take its picture from the expression; without it the broken text might
         // not be read at all.
         e.imageSource = "expression";
         e.expression = x;
         return e.id;
       }},
  };
  // Every kind meets every form, 11 by 13, each on a fresh report.
  for (const auto& [kind, make] : kinds) {
    for (const char* form : forms) {
      SCOPED_TRACE(std::string(kind) + ": " + form);
      model::Report r = Base();
      const std::string id = make(r, form);
      auto xml = Generate(r);
      // Success is allowed too: some places take a broken text as plain text or as a name and
      // quote it. In that case each expression written to the design must itself be free of text
      // faults.
      if (xml) {
        // Taken as a text or a name, the form reaches the design as Java that compiles.
        static const RE2 kExpression(R"(<(\w*[eE]xpression)><!\[CDATA\[((?s:.*?))\]\]></\w+>)");
        // A view into the generated text, moved past each match by FindAndConsume, so xml has to
        // stay alive and unchanged during the loop.
        re2::StringPiece rest(*xml);
        std::string tag, body;
        while (RE2::FindAndConsume(&rest, kExpression, &tag, &body)) {
          // The same rule that refuses user input is turned on the writer's own output; a quote
          // left unescaped on the way would show up here.
          EXPECT_EQ(ExpressionTextFault(body), "") << tag << ": " << body;
        }
        continue;
      }
      const std::string message = xml.error().message();
      const std::string label = model::Capitalized(model::ElementLabel(r, r.elements.at(id)));
      // The band is not checked as in the first test, because one of the kinds sits in Detail.
      EXPECT_TRUE(message.starts_with(label)) << message << "\nwanted: " << label;
      EXPECT_EQ(message.find(id), std::string::npos) << message;
    }
  }
}

// Calls the text check directly, without a report, so that the exact wording of each fault and the
// harmless lookalikes can be pinned down.
TEST(DesignCheck, ExpressionTextFaults) {
  // An empty second value means the text must pass. The pairs sit close together on purpose: "//
  // note" at the very end is refused, while the same comment followed by a line break passes
  // because the break ends it.
  const std::pair<const char*, const char*> cases[] = {
      {"\"unterminated", "a text in double quotes is not closed on its line"},
      {"'x", "a character in single quotes is not closed on its line"},
      {"'ab'", "a character literal in single quotes holds more than one character (a text takes "
       "double quotes)"},
      {"($F{city}", "an opening \"(\" is not closed"},
      {"$F{city})", "a closing \")\" has no opening bracket"},
      {"f(a]", "a closing \"]\" meets an open \"(\""},
      {"\"a\" + $F{city", "the reference $F{ is not closed by a }"},
      {"$F{city} // note", "a // comment runs to the end of the expression"},
      {"\"\"\"\nopen", "a text block in triple quotes is not closed"},
      // What compiles passes: brackets, quotes and slashes inside literals, escapes, comments
      // that end, references inside quotes.
      {"\"a(b]\" + $F{city}", ""},
      {"'(' + '\\'' + '\\\\' + '\\u0041' + '\\101' + 'é'", ""},
      {"\"it's \\\"x\\\" /* // \" + \"}\"", ""},
      {"\"$F{city}\" + $F{city}.substring(0, 1) /* c */", ""},
      {"$F{city} // note\n", ""},
      {"new int[] {1, 2}[0]", ""},
      {"\"\"\"\n  block\n  \"\"\"", ""},
  };
  for (const auto& [text, fault] : cases) {
    // Equality rather than a search, so an expression that should pass also fails the test if any
    // fault is reported.
    EXPECT_EQ(ExpressionTextFault(text), fault) << text;
  }
}

}  // namespace
}  // namespace orvane::jrxml
