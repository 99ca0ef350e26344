/*
 * Builds small reports in memory, upsets some part of them and checks which findings come out and
 * how they are worded. Tests usually start from Fixture, whose Add puts an element into a band,
 * then change the report directly and pass it to Report or ReportWithProject. The issues returned
 * go through All and Codes, which check severities and cut each issue down to a Found, so findings
 * are compared as multisets, whatever the order of the checks. The design generator's refusal is
 * left out of those sets, and the tests about it walk the issues themselves. Many messages are
 * compared word for word, so rewording a finding means changing it here as well.
 */
#include "validate/validate.h"

#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fonts/catalog.h"
#include "jrxml/writer.h"
#include "model/element_label.h"
#include "model/bands.h"
#include "model/crosstab.h"
#include "model/new_report.h"
#include "templatex/templatex.h"

namespace orvane::validate {
namespace {

using model::Element;

// An issue without its severity, which All has checked by then. The multisets sort with operator<
// and compare element by element with operator==, so both must look at the same three members: a
// member added to one and not to the other would let unequal findings pass as the same, or the
// reverse.
struct Found {
  std::string code, message, elementId;
  bool operator<(const Found& o) const {
    return std::tie(code, message, elementId) < std::tie(o.code, o.message, o.elementId);
  }
  bool operator==(const Found& o) const = default;
};

// The warnings; the generator's refusal, an error, is checked on its own.
std::multiset<Found> All(const std::vector<Issue>& issues) {
  // A multiset keeps repeats, so a check that reports the same finding twice fails a test that
  // expects it once; a plain set would hide that.
  std::multiset<Found> out;
  for (const auto& i : issues) {
    // Many test reports are too bare for the generator to accept, and its refusal would then turn
    // up among the warnings under test. It is skipped after its severity is checked.
    if (i.code == "design_refused") {
      EXPECT_EQ(i.severity, "error");
      continue;
    }
    // EXPECT and not ASSERT, because googletest's ASSERT macros return from the function without a
    // value and so do not compile in one that returns a multiset.
    EXPECT_EQ(i.severity, "warning");
    out.insert(Found{i.code, i.message, i.elementId});
  }
  return out;
}

// Narrows the result of All to one code. As All runs over the whole list first, the severities of
// issues with other codes are checked on each call too. All drops "design_refused", so asking for
// that code here gives an empty set whatever the report holds.
std::multiset<Found> Codes(const std::vector<Issue>& issues, std::string_view code) {
  std::multiset<Found> out;
  for (const auto& f : All(issues)) {
    if (f.code == code) out.insert(f);
  }
  return out;
}

// A new report with a known geometry: 595 wide less two margins of 20 leaves W = 555 for elements,
// and the detail band is 100 high. The tests' coordinates are worked out from these numbers, so
// changing them shifts what counts as outside or overlapping. BandByType's result is used without
// a null check, so NewReport has to supply a detail band.
class Fixture {
 public:
  Fixture() : r(model::NewReport("R")) {
    r.page.width = 595;
    r.page.marginLeft = r.page.marginRight = 20;  // W = 555
    detail = model::BandByType(r, model::BandDetail)->id;
    model::BandByType(r, model::BandDetail)->height = 100;
  }
  // Adds an element to the given band, or to the detail band when none is named, and returns the
  // stored element so that a test can go on changing it. Several tests hold such references across
  // later Add calls, which relies on r.elements leaving its elements in place as it grows.
  Element& Add(std::string_view kind, std::string name, model::Rect bounds = {0, 0, 10, 10},
               std::string band = "") {
    // The position 0, 0 is a placeholder; the bounds given by the caller replace it two lines
    // down.
    Element e = model::NewElement(kind, band.empty() ? detail : band, 0, 0);
    e.name = std::move(name);
    e.bounds = bounds;
    // The id is copied before e is moved into the report, since a moved-from element can no longer
    // be relied on to hold it for the lookup below.
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements.at(id);
  }
  model::Report r;
  std::string detail;
};

TEST(Validate, EmptyReportAndMissingReport) {
  Fixture f;
  // The detail band is empty and 100 high, yet nothing is reported: the report has no fields and
  // reads no records, so the blank band is not repeated.
  EXPECT_TRUE(Report(&f.r).empty());
  EXPECT_TRUE(Report(nullptr).empty());
  // A missing report still gives a full object: the zeros and empty strings are written out and
  // not left away, in the order in which Summary::Describe names them.
  EXPECT_EQ(json::Marshal(Summarize(nullptr)),
            R"({"reportName":"","pageWidth":0,"pageHeight":0,"orientation":"","bandCount":0,"objectCount":0,"fieldCount":0,"parameterCount":0,"imageCount":0})");
}

TEST(Validate, IdentifiersAndEmbedIds) {
  Fixture f;
  Element& a = f.Add(model::ElementStaticText, "A");
  std::string aid = a.id;
  model::BandByType(f.r, model::BandDetail)->items.push_back(aid);  // listed twice in one band
  Element& b = f.Add(model::ElementStaticText, "B");
  std::string bid = b.id;
  model::BandByType(f.r, model::BandTitle)->items.push_back(bid);  // once in each of two bands
  f.r.elements.at(aid).embedId = "abc";
  f.r.elements.at(bid).embedId = "abc";
  Element& c = f.Add(model::ElementStaticText, "");
  c.embedId = "Abc";
  std::string cid = c.id;
  auto issues = Report(&f.r);
  // Both elements are listed twice in all, but only the one repeated within a single band is a
  // duplicate, and it is reported once. The element listed in two bands is not reported under this
  // code.
  EXPECT_EQ(Codes(issues, "duplicate_id"),
            (std::multiset<Found>{{"duplicate_id", "Duplicate object ID: " + aid, aid}}));
  // Each holder of a shared embed ID gets a finding of its own, so two elements with "abc" give
  // two.
  EXPECT_EQ(Codes(issues, "duplicate_embed_id").size(), 2u);
  // The capital letter is what sets "Abc" apart from the accepted "abc". This element has no name,
  // so the message falls back to its id.
  EXPECT_EQ(Codes(issues, "embed_id_format"),
            (std::multiset<Found>{{"embed_id_format",
                                   "Embed ID \"Abc\" on \"" + cid + "\" is not a valid public id",
                                   cid}}));
}

TEST(Validate, PageAndBandBounds) {
  // The two findings are separate. A box from 565 to 575 lies wholly past W = 555: it is outside
  // but crosses no edge, so there is no overlap. A box from -5 to 95 crosses the left edge and
  // gives both. A right edge at 455.5 + 100 = 555.5 is within the tolerance, and a box from 95 to
  // 105 crosses the bottom of the 100-high band.
  struct Case {
    model::Rect bounds;
    bool outside, overlap;
  } cases[] = {
      {{-5, 0, 100, 10}, true, true},
      {{565, 0, 10, 10}, true, false},     // X = W + 10
      {{455.5, 0, 100, 10}, false, false}, // right edge at W + 0.5
      {{0, 95, 10, 10}, true, true},       // through the band's bottom
      {{0, 0, 10, 10}, false, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::string id = f.Add(model::ElementRectangle, "box", c.bounds).id;
    auto issues = Report(&f.r);
    EXPECT_EQ(Codes(issues, "outside_page").size(), c.outside ? 1u : 0u) << c.bounds.x;
    EXPECT_EQ(Codes(issues, "boundary_overlap").size(), c.overlap ? 1u : 0u) << c.bounds.x;
  }
  // A frame's child is measured where it prints: inside the frame at (500, 0).
  Fixture f;
  Element& frame = f.Add(model::ElementFrame, "frame", {500, 0, 50, 50});
  std::string frameId = frame.id;
  Element child = model::NewElement(model::ElementStaticText, f.detail, 0, 0);
  child.name = "child";
  // Relative to its frame the child runs from 5 to 105, which would fit the page. Printed, it runs
  // from 500 + 5 = 505 to 605, past W = 555. The frame itself ends at 550 and is not reported.
  child.bounds = {5, 5, 100, 10};
  child.parentElementId = frameId;
  model::AddElement(f.r, child);
  auto issues = Report(&f.r);
  EXPECT_EQ(Codes(issues, "outside_page"),
            (std::multiset<Found>{{"outside_page", "Object \"child\" is outside the page/band bounds",
                                   child.id}}));
}

TEST(Validate, TablesThatPrintOnlyTheBandsRecord) {
  Fixture f;
  auto band = [&](std::string_view type) { return model::BandByType(f.r, type)->id; };
  // A 30-high table with a single column that reads field x, placed in the band of the given type.
  // The three tables below differ in their band alone, so a difference in findings comes from the
  // band.
  auto table = [&](std::string name, std::string_view type) -> Element& {
    Element& t = f.Add(model::ElementTable, std::move(name), {0, 0, 100, 30}, band(type));
    t.columns = {model::TableColumn{.id = "c", .header = "X", .fieldName = "x"}};
    return t;
  };
  // Builds the expected finding from the table, the band's display name and the reason, the last
  // being the part that changes between the cases below.
  auto oneRecord = [](std::string_view name, std::string_view band, std::string_view why,
                      const std::string& id) {
    return Found{"table_outside_detail",
                 fmt::format("Table \"{}\" in the {} band prints only the band's record ({}); "
                             "put it in the detail band to list every row",
                             name, band, why),
                 id};
  };
  // The detail table's id is not kept, because no finding is expected for it: being printed once
  // per record is how it lists every row.
  table("rows", model::BandDetail);
  const std::string summary = table("totals", model::BandSummary).id;
  const std::string footer = table("foot", model::BandPageFooter).id;
  // Without a query the rows are read once, by the report itself.
  f.r.dataSource.provider = "postgis";
  f.r.query = {};
  const char* once = "the report's rows come without a query, so they are read only once";
  EXPECT_EQ(Codes(Report(&f.r), "table_outside_detail"),
            (std::multiset<Found>{oneRecord("totals", "Summary", once, summary),
                                  oneRecord("foot", "Page Footer", once, footer)}));
  // With one, each lists its own rows; a total of the report is known to the band alone.
  f.r.query.mode = "sql";
  f.r.query.manualSql = "select x from t";
  EXPECT_TRUE(Codes(Report(&f.r), "table_outside_detail").empty());
  // With a query the summary table is no longer reported, while the page footer table trades one
  // finding for another: it has its own rows now, but its band cannot continue on a next page.
  EXPECT_EQ(Codes(Report(&f.r), "table_in_fixed_band"),
            (std::multiset<Found>{
                {"table_in_fixed_band",
                 "Table \"foot\" in the Page Footer band shows only the rows its height holds: "
                 "the band prints on every page and cannot run onto the next; put it in the "
                 "title, the summary or a group band to list every row",
                 footer}}));
  // A cell that reads $V{Sum_x} ties the table to a variable of the report, which a separate run
  // over the table's own rows would not know. The summary table is therefore back to one record
  // although the query is still there, and the reason in the message names the variable.
  f.r.elements.at(summary).columns[0].fieldName = "";
  f.r.elements.at(summary).columns[0].expression = "$V{Sum_x}";
  EXPECT_EQ(Codes(Report(&f.r), "table_outside_detail"),
            (std::multiset<Found>{oneRecord("totals", "Summary",
                                            "it shows the report's variable \"Sum_x\"", summary)}));
  // A cell whose text cannot compile is refused before the engine, as Save and Preview refuse
  // it, naming the table.
  f.r.fields.push_back(model::Field{"", "x", "java.lang.String", "text", ""});
  model::BandByType(f.r, model::BandPageFooter)->height = 40;
  f.r.elements.at(summary).columns[0].expression = "\"unterminated";
  std::vector<Issue> refused;
  // Walks the raw issues, as Codes would have dropped the refusal.
  for (auto& i : Report(&f.r)) {
    if (i.code == "design_refused") refused.push_back(i);
  }
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].elementId, summary);
  EXPECT_EQ(refused[0].message,
            "Table \"totals\" in the Summary band: its expression \"unterminated cannot compile: a "
            "text in double quotes is not closed on its line");
}

TEST(Validate, FieldBindings) {
  Fixture f;
  Element& e = f.Add(model::ElementField, "F");
  // The element is bound to field "x". With no fields at all, the check has nothing to compare
  // with and stays silent; once "y" is declared, the same binding counts as unknown.
  e.binding = model::Expression{"field", "x", "", "", ""};
  std::string id = e.id;
  EXPECT_TRUE(Codes(Report(&f.r), "missing_binding").empty());  // no dataset fields
  f.r.fields.push_back(model::Field{"", "y", "java.lang.String", "text", ""});
  EXPECT_EQ(Codes(Report(&f.r), "missing_binding"),
            (std::multiset<Found>{{"missing_binding",
                                   "Text Field \"F\" references unknown field \"x\"", id}}));
}

// A SQLite field of a 32-bit class cannot hold every 64-bit integer; elsewhere the class is the
// column's own.
TEST(Validate, NarrowIntegerFieldsOfSQLite) {
  // " GPKG " shows that the provider is matched without regard to case or surrounding spaces, and
  // that it follows the SQLite rule. With "postgis" the same two fields must give nothing.
  for (const char* provider : {"sqlite", " GPKG ", "postgis"}) {
    Fixture f;
    f.r.dataSource.provider = provider;
    // An Integer holds up to 2147483647, so a stored 3000000000 would not fit n. The Long field m
    // has the full 64 bits and must stay out of the result.
    f.r.fields = {{"", "n", "java.lang.Integer", "integer", ""},
                  {"", "m", "java.lang.Long", "integer", ""}};
    const auto found = Codes(Report(&f.r), "narrow_integer_field");
    // The string_view makes this a comparison of text; two const char pointers would be compared
    // by address.
    if (std::string_view(provider) == "postgis") {
      EXPECT_TRUE(found.empty());
      continue;
    }
    EXPECT_EQ(found, (std::multiset<Found>{
                         {"narrow_integer_field",
                          "Field \"n\" is read as java.lang.Integer, but SQLite integers are "
                          "64-bit: a value beyond its range stops the fill; make it "
                          "java.lang.Long",
                          ""}}))
        << provider;
  }
}

// What reads a field the program re-typed is named with both classes: expressions beyond a
// plain reference, a sub-report parameter fed the field, a pattern of another kind of value.
// Plain references, totals and fields never re-typed say nothing.
TEST(Validate, ReadersOfRetypedFields) {
  Fixture f;
  f.r.fields = {{"", "n", "java.lang.Long", "integer", ""},
                {"", "at", "java.lang.String", "text", ""},
                {"", "m", "java.lang.Long", "integer", ""}};
  // A field counts as re-typed when formerClass differs from its present class. Field m is given
  // its present class as the former one, so its reader, the print-when expression "$F{m} > 0",
  // must not be reported although it goes beyond a plain reference.
  f.r.fields[0].formerClass = "java.lang.Integer";
  f.r.fields[1].formerClass = "java.sql.Time";
  f.r.fields[2].formerClass = "java.lang.Long";
  Element& odd = f.Add(model::ElementField, "Odd");
  // In Java a Long never equals an Integer, so $F{n}.equals(1) still compiles after the change but
  // gives false even when n is 1. Nothing else would show this to the user, hence a finding for
  // any such expression.
  odd.expression = "$F{n}.equals(1) ? \"one\" : \"many\"";
  const std::string oddId = odd.id;
  Element& plain = f.Add(model::ElementField, "Plain");
  plain.expression = "$F{n}";
  plain.printWhenExpression = "$F{m} > 0";
  Element& clock = f.Add(model::ElementField, "Clock");
  // The binding itself is a plain reference; the trouble is the time pattern, which has nothing to
  // format now that "at" is a String. The element Counted below is the counterpart: "#,##0" suits
  // a Long as well as an Integer.
  clock.binding = model::Expression{"field", "at", "", "", ""};
  clock.pattern = "HH:mm";
  const std::string clockId = clock.id;
  Element& counted = f.Add(model::ElementField, "Counted");
  counted.binding = model::Expression{"field", "n", "", "", ""};
  counted.pattern = "#,##0";
  Element& sub = f.Add(model::ElementSubreport, "Lines");
  // Here even a plain binding is reported, because the value leaves this report: the sub-report
  // receives a Long where it was given an Integer before.
  sub.subreportParameters = {{"p1", "OrderId", model::Expression{"field", "n", "", "", ""}}};
  const std::string subId = sub.id;
  // Sum_n adds up a plain reference and is left alone, while the cast in Cast depends on the old
  // class. Variables are not elements, so the finding for Cast has an empty element id.
  f.r.variables = {{"", "Sum_n", "java.lang.Long", "$F{n}", "Sum", "Report"},
                   {"", "Cast", "java.lang.Integer", "(Integer) $F{n}", "Nothing", "None"}};
  const std::string tail = ", which is now java.lang.Long (it was java.lang.Integer): check it "
                           "for the new class";
  auto of = [&](const std::string& id) { return model::ElementLabelByID(f.r, id); };
  EXPECT_EQ(Codes(Report(&f.r), "retyped_field"),
            (std::multiset<Found>{
                {"retyped_field", "The expression of " + of(oddId) + " reads field \"n\"" + tail,
                 oddId},
                {"retyped_field",
                 "The parameter \"OrderId\" of " + of(subId) + " reads field \"n\"" + tail, subId},
                {"retyped_field", "Variable \"Cast\" reads field \"n\"" + tail, ""},
                {"retyped_field",
                 "The pattern \"HH:mm\" of " + of(clockId) + " reads field \"at\", which is now "
                 "java.lang.String (it was java.sql.Time): check it for the new class",
                 clockId}}));
  // The expected messages above take their labels from the same helper, so they would follow a
  // change in its wording. This line fixes that wording once.
  EXPECT_EQ(of(oddId), "text field \"Odd\" in the Detail band");
}

TEST(Validate, QueryParameters) {
  struct Case {
    // One parameter, p, is declared with the given selection or not at all. In the first case p is
    // missing but used twice, and is still reported once. The next two take the same query and
    // differ in selection, which decides whether the $P or the $X use is wrong. "$X{IN, col}" has
    // no parameter part and so refers to nothing.
    std::string sql, selection;  // selection "" means no parameter p
    std::vector<std::string> messages;
  } cases[] = {
      {"select * from t where a = $P{p} and $X{IN, b, p}", "",
       {"Query references missing parameter \"p\""}},
      {"select * from t where a = $P{p} and $X{IN, b, p}", "multiple",
       {"Multiple-value parameter \"p\" cannot be used as $P{p}; use $X{IN, column, p}"}},
      {"select * from t where a = $P{p} and $X{IN, b, p}", "single",
       {"Single-value parameter \"p\" cannot be used in $X{IN,...}; use $P{p}"}},
      {"select * from t where $X{IN, col}", "", {}},
      // Single-value clauses take single parameters; both names of a BETWEEN are references.
      {"select * from t where $X{EQUAL, c, p} and $X{BETWEEN, d, p, q}", "single",
       {"Query references missing parameter \"q\""}},
      {"select * from t where $X{[BETWEEN), d, p, p} and $X{notin, e, p}", "single",
       {"Single-value parameter \"p\" cannot be used in $X{IN,...}; use $P{p}"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.r.query.mode = "sql";
    f.r.query.manualSql = c.sql;
    f.r.queryString = c.sql;
    // The query gives the report records, and the detail band is empty. At a height above 0 it
    // would add its own warning to the messages, which are compared in full below.
    model::BandByType(f.r, model::BandDetail)->height = 0;
    if (!c.selection.empty()) {
      model::Parameter p;
      p.name = "p";
      p.type = "Text";
      p.selection = c.selection;
      f.r.parameters.push_back(p);
    }
    std::vector<std::string> got;
    for (const auto& i : Report(&f.r)) {
      // A finding about the query belongs to no element, so the id must be empty in each issue,
      // the refusal included.
      EXPECT_TRUE(i.elementId.empty());
      if (i.code != "design_refused") got.push_back(i.message);
    }
    EXPECT_EQ(got, c.messages) << c.sql;
  }
  // Names are trimmed, so "$P{ a }" gives a, and the later $P{a} does not list it again. $P!{raw}
  // is not counted, $X{IN, c, b} gives its parameter b and not its column c, BETWEEN gives both e
  // and f, and the unclosed "$P{x" at the end is ignored.
  EXPECT_EQ(extractParamRefs("$P{ a } $P!{raw} $X{IN, c, b} $P{a} $X{BETWEEN, d, e, f} $P{x"),
            (std::vector<std::string>{"a", "b", "e", "f"}));
}

// Charts and lists over a dataset on another saved connection read that connection; only one
// that is no longer saved is reported, by label and band, with the connection named.
TEST(Validate, DatasetsOnAnotherConnection) {
  Fixture f;
  f.r.dataSource.connectionId = "main";
  // Three cases: a dataset on the report's own connection, one on another connection that still
  // exists, and one whose connection is gone. The last also carries connectionName, which the
  // message shows in place of the bare identifier "deleted".
  model::Dataset own{.id = "d1", .name = "Own", .connectionId = "main", .query = "select 1"};
  model::Dataset other{.id = "d2", .name = "Other", .connectionId = "other", .query = "select 2"};
  model::Dataset gone{.id = "d3", .name = "Gone", .connectionId = "deleted",
                      .connectionName = "Sales PostGIS", .query = "select 3"};
  f.r.datasets = {own, other, gone};
  const std::string summary = model::BandByType(f.r, model::BandSummary)->id;
  f.Add(model::ElementChart, "Mine", {0, 0, 80, 40}, summary).datasetName = "Own";
  f.Add(model::ElementChart, "Theirs", {0, 0, 80, 40}, summary).datasetName = " Other ";
  Element& list = f.Add(model::ElementList, "Rows", {0, 0, 80, 40}, summary);
  list.datasetName = "Gone";
  list.columns = {model::TableColumn{.fieldName = "x"}};
  const std::string listId = list.id;
  // Stands in for the list of saved connections: "main" and "other" exist, so "deleted" is the one
  // lookup that fails.
  ConnectionExists saved = [](const std::string& id) { return id == "main" || id == "other"; };
  EXPECT_EQ(Codes(ReportWithProject(&f.r, "", saved), "connection_missing"), (std::multiset<Found>{
                       {"connection_missing",
                        "List \"Rows\" in the Summary band reads connection \"Sales PostGIS\", "
                        "which is no longer among the saved connections",
                        listId}}));
  // Without a way to look connections up nothing is said.
  EXPECT_TRUE(Codes(ReportWithProject(&f.r, ""), "connection_missing").empty());
}

TEST(Validate, CrosstabsFrequencyBarcodesListsCharts) {
  Fixture f;
  f.r.fields = {model::Field{"", "region", "java.lang.String", "text", ""},
                model::Field{"", "amount", "java.math.BigDecimal", "double", ""}};
  std::string summary = model::BandByType(f.r, model::BandSummary)->id;

  Element& ct = f.Add(model::ElementCrosstab, "CT", {0, 0, 100, 40}, summary);
  ct.crosstabRowGroups = {model::CrosstabGroup{.name = "Region", .field = "region"},
                          model::CrosstabGroup{.name = "Region", .field = "region"}};
  ct.crosstabColumnGroups.clear();
  // Both measures sum the text field region, and they differ in name and value class. One finding
  // is expected, not two. Its message calls the measure "Sum of region", after the calculation and
  // the field, and not by its name.
  ct.crosstabMeasures = {model::CrosstabMeasure{.name = "M", .field = "region", .calculation = "Sum"},
                         model::CrosstabMeasure{.name = "N", .field = "region", .valueClass = "java.math.BigDecimal", .calculation = "Sum"}};
  // A cell width of 0 must not lead to crosstab_bad_size, which is checked below.
  ct.crosstabCellWidth = 0;
  std::string ctId = ct.id;

  Element& qr = f.Add(model::ElementQRCode, "Q", {0, 0, 40, 40}, summary);
  // The expression is not empty as text: it holds two quote characters, an empty string literal.
  // It has to count as empty all the same, and text is cleared so that the element has no other
  // content.
  qr.expression = "\"\"";
  qr.text = "";
  std::string qrId = qr.id;
  Element& bc = f.Add(model::ElementBarcode, "B", {0, 0, 80, 40}, summary);
  bc.barcodeSymbology = "EAN13";
  // The value is a plain literal, so its length can be judged without running the report: 5
  // digits, where EAN-13 takes 12 or 13.
  bc.expression = "\"12345\"";
  std::string bcId = bc.id;
  Element& list = f.Add(model::ElementList, "", {0, 0, 80, 40}, summary);
  // The message shows "nope" without its spaces, so names are trimmed before the lookup. Field
  // region is known and adds nothing. The list has no name, so the message calls it "List".
  list.columns = {model::TableColumn{.fieldName = " nope "}, model::TableColumn{.fieldName = "region"}};
  std::string listId = list.id;
  Element& chart = f.Add(model::ElementChart, "C", {0, 0, 80, 40}, summary);
  chart.datasetName = " Sales ";
  std::string chartId = chart.id;
  model::Dataset sales;
  sales.name = "Sales";
  f.r.datasets.push_back(sales);

  auto issues = Report(&f.r);
  EXPECT_EQ(Codes(issues, "crosstab_measure_type"),
            (std::multiset<Found>{{"crosstab_measure_type",
                                   "Measure \"Sum of region\" uses calculation \"Sum\", but field "
                                   "\"region\" is java.lang.String. Select a numeric field or use Count.",
                                   ctId}}));
  EXPECT_TRUE(Codes(issues, "crosstab_unknown_field").empty());
  EXPECT_TRUE(Codes(issues, "crosstab_bad_size").empty());
  EXPECT_EQ(Codes(issues, "qrcode_empty_expression").size(), 1u);
  EXPECT_EQ(Codes(issues, "barcode_symbology_rule"),
            (std::multiset<Found>{{"barcode_symbology_rule",
                                   "Barcode \"B\": EAN-13 values should be 12 or 13 digits", bcId}}));
  EXPECT_EQ(Codes(issues, "list_unknown_field"),
            (std::multiset<Found>{{"list_unknown_field", "List \"List\" references unknown field \"nope\"",
                                   listId}}));
  EXPECT_EQ(Codes(issues, "chart_missing_dataset"),
            (std::multiset<Found>{{"chart_missing_dataset",
                                   "Chart \"C\" uses dataset \"Sales\", which is not in this report",
                                   chartId}}));

  Fixture g;
  Element& empty = g.Add(model::ElementList, "L");
  // Takes away whatever columns a new list starts with, so that the check for a list without
  // columns is the one that applies.
  empty.columns.clear();
  Element& ft = g.Add(model::ElementFrequencyTable, "");
  ft.frequencyAggregation = "Maximum";
  auto more = Report(&g.r);
  EXPECT_EQ(Codes(more, "list_no_columns").size(), 1u);
  EXPECT_EQ(Codes(more, "list_no_columns").begin()->message,
            "List \"L\" has no columns \u2014 add fields in Properties");
  EXPECT_EQ(Codes(more, "frequency_no_category").size(), 1u);
  // The element has no name, so its kind stands in for it and appears twice in the message. The
  // band's name is read from the model, which keeps the test independent of how that band is
  // titled.
  EXPECT_EQ(Codes(more, "frequency_band_placement").begin()->message,
            "Frequency Table \"Frequency Table\" is in the " +
                model::BandByType(g.r, model::BandDetail)->name +
                " band. Prefer Summary or Group Footer when using the current report dataset.");
}

TEST(Validate, CrosstabWidthOverflow) {
  for (double extra : {1.0, 1.7}) {
    Fixture f;
    std::string summary = model::BandByType(f.r, model::BandSummary)->id;
    Element& ct = f.Add(model::ElementCrosstab, "CT", {0, 0, 100, 40}, summary);
    // EnsureCrosstabDefaults changes the element it is given, so it runs on a copy. The estimate
    // then includes the defaults while the element in the report stays as it was added.
    double estimate = model::EstimatedCrosstabWidth([&] {
      Element copy = ct;
      model::EnsureCrosstabDefaults(copy);
      return copy;
    }());
    // Page width chosen so the estimate is W + extra.
    f.r.page.width = estimate - extra + f.r.page.marginLeft + f.r.page.marginRight;
    auto found = Codes(Report(&f.r), "crosstab_width_overflow");
    EXPECT_EQ(found.size(), extra > 1 ? 1u : 0u) << extra;
    if (!found.empty()) {
      EXPECT_NE(found.begin()->message.find("by 1 px"), std::string::npos);
    }
  }
}

TEST(Validate, BrokenSubreportsAgainstTheProject) {
  // mkdtemp writes the final name over the X characters, so the template must be a writable array
  // and not a string literal.
  char tmpl[] = "/tmp/orvane-validate-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::filesystem::create_directories(dir + "/reports");
  std::ofstream(dir + "/reports/present.jrxml") << "<jasperReport/>";
  Fixture f;
  std::string summary = model::BandByType(f.r, model::BandSummary)->id;
  Element& missing = f.Add(model::ElementSubreport, "S1", {0, 0, 50, 20}, summary);
  missing.subreportReportKey = "sales-summary";
  std::string missingId = missing.id;
  Element& byPath = f.Add(model::ElementSubreport, "S2", {0, 0, 50, 20}, summary);
  byPath.subreportReportKey = "";
  // The path differs from the file on disk in its backslash and its capital P, and must still be
  // found. The folder holds the .jrxml and no .jasper, so the source alone is enough for the
  // reference to count as intact.
  byPath.subreportPath = "reports\\Present.jrxml";
  Element& none = f.Add(model::ElementSubreport, "S3", {0, 0, 50, 20}, summary);
  none.subreportReportKey = "";
  none.subreportPath = "";
  std::string noneId = none.id;

  // A path of spaces is empty once trimmed, so the project checks are skipped, although S1 and S3
  // would both fail them. Issue defines no comparison, so the lists are compared as JSON, which
  // covers order and severity too.
  EXPECT_EQ(json::Marshal(ReportWithProject(&f.r, "  ")), json::Marshal(Report(&f.r)));
  auto issues = ReportWithProject(&f.r, dir);
  EXPECT_EQ(Codes(issues, "subreport_broken_ref"),
            (std::multiset<Found>{{"subreport_broken_ref",
                                   "Subreport \"Sales Summary\" is missing (expected "
                                   "reports/sales-summary.jasper)",
                                   missingId}}));
  EXPECT_EQ(Codes(issues, "subreport_missing_report"),
            (std::multiset<Found>{{"subreport_missing_report",
                                   "Subreport \"S3\" has no report selected", noneId}}));
  // Reached even when a check above fails, because EXPECT carries on. An ASSERT added above would
  // return early and leave the folder behind.
  std::filesystem::remove_all(dir);
}

// A legend or scale bar that cannot be drawn from its map prints as its labelled frame, and
// validation says why; one that can, and every north arrow, says nothing.
TEST(Validate, MapDecorationsThatPrintAsFrames) {
  Fixture f;
  Element& sqlMap = f.Add(model::ElementMap, "Roads", {0, 0, 100, 60});
  sqlMap.source = "postgis";
  const std::string sqlId = sqlMap.id;
  Element& wms = f.Add(model::ElementMap, "Imagery", {0, 0, 100, 60});
  wms.source = "wms";
  const std::string wmsId = wms.id;
  Element& xyz = f.Add(model::ElementMap, "Tiles", {0, 0, 100, 60});
  xyz.source = "xyz";
  const std::string xyzId = xyz.id;
  struct Case {
    std::string_view kind;
    std::string name, map, message;
  };
  // An empty message means that nothing is expected. A north arrow needs no map, and the WMS map
  // serves both a legend and a scale bar. The three failures differ: no map chosen, an id that is
  // not in the report, and a map whose source is not drawn.
  const Case cases[] = {
      {model::ElementLegend, "L1", sqlId, ""},
      {model::ElementScaleBar, "S1", sqlId, ""},
      {model::ElementScaleBar, "S2", wmsId, ""},
      {model::ElementNorthArrow, "N1", "", ""},
      {model::ElementLegend, "L2", "",
       "Legend \"L2\" is linked to no map, so it prints as a labelled frame; choose its map"},
      {model::ElementScaleBar, "S3", "gone",
       "Scale bar \"S3\" is linked to a map that is not in the report, so it prints as a labelled "
       "frame"},
      {model::ElementLegend, "L3", wmsId, ""},
      {model::ElementScaleBar, "S4", xyzId,
       "Scale bar \"S4\" belongs to a map (source \"xyz\") that no renderer draws, so it prints "
       "as a labelled frame"},
  };
  // The expected set is filled while the elements are added, as their ids are not known before
  // that.
  std::multiset<Found> want;
  for (const Case& c : cases) {
    Element& d = f.Add(c.kind, c.name);
    d.mapElementId = c.map;
    if (!c.message.empty()) want.insert(Found{"map_decoration_frame", c.message, d.id});
  }
  EXPECT_EQ(Codes(Report(&f.r), "map_decoration_frame"), want);
}

// A stored rule the report cannot compile is named with its element; the element's other
// rules are not reported.
TEST(Validate, RefusedConditionalFormatRules) {
  Fixture f;
  f.r.fields = {{"", "amount", "java.lang.Double", "double", ""},
                {"", "city", "java.lang.String", "text", ""}};
  Element& e = f.Add(model::ElementField, "Amount", {0, 0, 100, 16});
  auto rule = [](const char* field, const char* op, const char* value) {
    return model::ConditionalFormatRule{
        .id = field, .conditions = {{field, op, json::Value(value), ""}}, .visible = false};
  };
  // The first rule compiles and the second does not, since "abc" is no number. The message says
  // "rule 2": rules are counted from 1 over all the element's rules, not over the failing ones.
  e.conditionalFormatting = {rule("city", "=", "Oslo"), rule("amount", ">", "abc")};
  Element& t = f.Add(model::ElementTable, "Orders", {0, 20, 200, 40});
  // Rules on table columns are checked as well. "<" needs an order that a text field does not
  // offer, and the message names the column by its header and then the table.
  t.columns = {model::TableColumn{.id = "c", .header = "City", .fieldName = "city", .width = 100,
                                  .conditionalFormatting = {rule("city", "<", "M")}}};
  auto found = Codes(Report(&f.r), "conditional_format");
  ASSERT_EQ(found.size(), 2u);
  std::set<std::string> messages;
  for (const auto& x : found) messages.insert(x.message);
  EXPECT_EQ(messages,
            (std::set<std::string>{
                "Conditional format rule 1 of column \"City\" of table \"Orders\" in the Detail band is "
                "ignored: operator \"<\" needs a numeric or date field",
                "Conditional format rule 2 of text field \"Amount\" in the Detail band is ignored: "
                "invalid numeric value \"abc\""}));
}

// An element that starts beside a growing element's bottom edge is printed over; one below it
// floats with it and is not reported.
TEST(Validate, ElementsOverprintedByAGrowingElement) {
  Fixture f;
  Element& c = f.Add(model::ElementCrosstab, "Sales", {0, 0, 300, 40});
  // The crosstab covers 0 to 300 across and 0 to 40 down. Note starts at y = 30, inside that
  // height and width, so growth runs over it. Below starts at 50, under the bottom edge, and Aside
  // at x = 320, past the right edge; neither may be reported.
  Element& beside = f.Add(model::ElementStaticText, "Note", {100, 30, 100, 16});
  f.Add(model::ElementStaticText, "Below", {0, 50, 100, 16});
  f.Add(model::ElementStaticText, "Aside", {320, 10, 100, 16});
  auto found = Codes(Report(&f.r), "overprinted_by_growth");
  EXPECT_EQ(found, (std::multiset<Found>{
                       {"overprinted_by_growth",
                        "Static text \"Note\" in the Detail band starts inside crosstab \"Sales\" in "
                        "the Detail band, which grows with its rows and prints over it; move it below",
                        beside.id}}));
  (void)c;
}

// What Save, Compile and Preview refuse is an error of its own, in the generator's words and
// tied to the element it names.
TEST(Validate, TheGeneratorsRefusalIsAnError) {
  Fixture f;
  f.r.fields = {{"", "town", "java.lang.String", "text", ""}};
  Element& town = f.Add(model::ElementField, "town", {0, 0, 100, 20});
  town.binding = model::Expression{"field", "town", "", "", ""};
  EXPECT_TRUE(Codes(Report(&f.r), "design_refused").empty());
  EXPECT_TRUE(ReportWithProject(&f.r, "").empty());

  // The binding is cleared so that the expression is what the element prints. It reads a field
  // that the report does not declare, and the generator refuses it.
  town.binding = {};
  town.expression = "$F{nope}";
  // The generator is run directly, and its own error text is compared below, so the test holds
  // however that text is worded.
  auto refused = jrxml::Generate(f.r);
  ASSERT_FALSE(refused);
  // Both entry points must give exactly one error. ReportWithProject builds on the findings of
  // Report, so this also shows that the refusal is not added a second time.
  for (const auto& issues : {Report(&f.r), ReportWithProject(&f.r, ::testing::TempDir())}) {
    std::vector<Issue> errors;
    for (const auto& i : issues) {
      if (i.severity == "error") errors.push_back(i);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, "design_refused");
    EXPECT_EQ(errors[0].message, refused.error().message());
    EXPECT_EQ(errors[0].elementId, town.id);
  }
}

// Formulas that read each other cannot be worked out in any order: the refusal names them.
TEST(Validate, VariablesThatReadEachOtherAreRefusedByName) {
  Fixture f;
  f.r.fields = {{"", "a", "java.lang.Double", "double", ""}};
  // net needs gross and gross needs net, a circle with no starting point. Field a is read by both
  // but comes from the records, so it plays no part. The message names the two in the order they
  // are stored.
  f.r.calculatedFields = {{"1", "net", "gross - a", "Decimal", "calc"},
                          {"2", "gross", "net + a", "Decimal", "calc"}};
  std::vector<Issue> errors;
  for (const auto& i : Report(&f.r)) {
    if (i.severity == "error") errors.push_back(i);
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, "design_refused");
  EXPECT_EQ(errors[0].message,
            "Calculated fields \"net\" and \"gross\" read each other: neither can be worked "
            "out first; take the reference out of one of them");
}

// A text box lower than a line of its font prints empty: named, with the height it needs.
TEST(Validate, TextsTooShortForTheirFont) {
  Fixture f;
  Element& title = f.Add(model::ElementStaticText, "Title", {0, 0, 300, 28});
  title.text = "Ventes";
  // At 36 points a line needs 42, more than the box of 28. At 24 points the same height is enough
  // for Latin text.
  title.font = model::Font{"SansSerif", 36, true, false, false};
  Element& fits = f.Add(model::ElementStaticText, "Fits", {0, 40, 300, 28});
  fits.font = model::Font{"SansSerif", 24, true, false, false};
  Element& thai = f.Add(model::ElementStaticText, "Thai", {0, 70, 300, 28});
  thai.text = "ภาษาไทย";
  // Same font, size and box as Fits, but the Thai text needs 33 points. The height required
  // depends on the characters in the text and not on the font size alone.
  thai.font = fits.font;
  Element& hidden = f.Add(model::ElementField, "Hidden", {0, 0, 100, 4});
  // At 4 points high this would fail, but an element that is not visible prints nothing and is
  // passed over.
  hidden.visible = false;
  EXPECT_EQ(Codes(Report(&f.r), "text_too_short"),
            (std::multiset<Found>{
                {"text_too_short",
                 "Static text \"Title\" in the Detail band: its font of 36 points needs a box 42 "
                 "points high, and at 28 it prints empty; make it taller or its font smaller",
                 title.id},
                {"text_too_short",
                 "Static text \"Thai\" in the Detail band: its font of 24 points needs a box 33 "
                 "points high, and at 28 it prints empty; make it taller or its font smaller",
                 thai.id}}));
}

// Columns that pass their table's width are reported (they print narrowed); a table whose rows
// are taller than its box prints past it, over a neighbour in the part outside the box (not one
// inside the box, not one below the printed rows).
TEST(Validate, TableColumnsPastItsWidthAndWhatItPrintsOver) {
  Fixture f;
  Element& t = f.Add(model::ElementTable, "Orders", {0, 0, 270, 20});  // its rows print 38 high
  t.columns = {model::TableColumn{.id = "a", .header = "A", .width = 100},
               model::TableColumn{.id = "b", .header = "B", .width = 100},
               model::TableColumn{.id = "c", .header = "C", .width = 0}};  // counts 80
  const std::string table = t.id;
  // The table's box ends at 20 and its rows at 38, so the strip from 20 to 38 is printed outside
  // the box. Under starts at 24, in that strip. Inside ends at 18 and stays within the box, Below
  // starts at 40, and Beside starts at x = 280, right of the table's 270.
  Element& under = f.Add(model::ElementStaticText, "Under", {100, 24, 100, 16});
  f.Add(model::ElementStaticText, "Inside", {10, 2, 50, 16});
  f.Add(model::ElementStaticText, "Below", {0, 40, 100, 16});
  f.Add(model::ElementStaticText, "Beside", {280, 0, 100, 38});
  Element& fits = f.Add(model::ElementTable, "Fits", {0, 60, 200.4, 38});
  // The columns add up to 200.8 against a width of 200.4. An excess of 0.4 is tolerated, so this
  // table must not be reported.
  fits.columns = {model::TableColumn{.id = "x", .header = "X", .width = 100},
                  model::TableColumn{.id = "y", .header = "Y", .width = 100.8}};
  EXPECT_EQ(Codes(Report(&f.r), "table_columns_overflow"),
            (std::multiset<Found>{
                {"table_columns_overflow",
                 "Table \"Orders\" in the Detail band: its columns are 280 points wide and print "
                 "narrowed to its width of 270; narrow the columns or widen the table",
                 table}}));
  EXPECT_EQ(Codes(Report(&f.r), "overlaps_printed_area"),
            (std::multiset<Found>{
                {"overlaps_printed_area",
                 "Static text \"Under\" in the Detail band lies under table \"Orders\" in the "
                 "Detail band, whose rows print past its box; move it or make the table as tall as "
                 "its rows",
                 under.id}}));

  // With columns that fit and a box as tall as its rows, nothing is reported.
  Element& fixed = f.r.elements.at(table);
  // 3 × 90 = 270, exactly the table's width, so a sum equal to the width counts as fitting.
  for (auto& c : fixed.columns) c.width = 90;
  fixed.bounds.height = 38;
  EXPECT_TRUE(Codes(Report(&f.r), "table_columns_overflow").empty());
  EXPECT_TRUE(Codes(Report(&f.r), "overlaps_printed_area").empty());
}

// Latin faces (ASCII, "é" and the replacement mark; bold without "é") and one CJK face, joined
// as the font set SansSerif.
fonts::Catalog Fonts() {
  fonts::Catalog c;
  fonts::Catalog::Family latin;
  latin.faces[0].Add(0x20, 0x7E);
  latin.faces[0].Add(0xE9, 0xE9);
  latin.faces[0].Add(0xFFFD, 0xFFFD);
  latin.faces[1].Add(0x20, 0x7E);
  latin.present = {true, true, false, false};
  fonts::Catalog::Family han;
  han.faces[0].Add(0x4E00, 0x9FFF);
  han.present = {true, false, false, false};
  c.AddFamily("Latin", latin);
  c.AddFamily("Han", han);
  // A character counts as printable when one of the set's families has it, so "é" comes from Latin
  // and "日" from Han.
  c.AddSet("Orvane Sans", {"Latin", "Han"});
  return c;
}

TEST(Validate, LiteralsTheirFontCannotPrint) {
  Fixture f;
  const fonts::Catalog fonts = Fonts();
  Element& title = f.Add(model::ElementStaticText, "Title");
  // "ไ" occurs twice but is listed once, in order of first appearance. "é" and the two Han
  // characters are covered by the set.
  title.text = "Café 日本 ไทย ไ";
  Element& plain = f.Add(model::ElementStaticText, "Plain");
  plain.text = "Łódź";
  // This family is not in the catalogue. "ó" is accepted while "Ł" and "ź" are reported, with "?"
  // as the mark.
  plain.font->family = "Calibri";
  Element& bold = f.Add(model::ElementStaticText, "Bold");
  bold.text = "Café";
  bold.font->family = "Latin";
  // The same "é" prints in the regular Latin face. The check has to look at the face that the
  // style selects, and the bold face lacks it.
  bold.font->bold = true;
  Element& unset = f.Add(model::ElementStaticText, "Unset");
  unset.text = "ไ";
  // Without a font of its own the element is judged by the default, which the message names as
  // "SansSerif".
  unset.font.reset();
  Element& total = f.Add(model::ElementField, "Total");
  total.expression = R"("Total " + $F{a} + " \u0E44\u0E17" + '"' + " \uD83E\uDD80" // "ж")";
  Element& bound = f.Add(model::ElementField, "Bound");
  bound.binding = model::Expression{"field", "a", "", "", ""};
  // The bound value is unknown until the report runs, but the text shown for null is a literal and
  // is checked. Its dash is in neither family.
  bound.nullText = "日本 — none";
  Element& many = f.Add(model::ElementStaticText, "Many");
  // Eight characters are missing; the message lists the first five and sums up the rest as "3
  // more".
  many.text = "αβγδεζηθ";
  Element& hidden = f.Add(model::ElementStaticText, "Hidden");
  hidden.text = "ไ";
  hidden.visible = false;
  Element& fine = f.Add(model::ElementField, "Fine");
  fine.expression = "\"日本 Café\" + $F{a}";

  auto label = [&](const Element& e) { return model::Capitalized(model::ElementLabel(f.r, e)); };
  EXPECT_EQ(Codes(ReportWithProject(&f.r, "", nullptr, &fonts), "font_missing_glyphs"),
            (std::multiset<Found>{
                {"font_missing_glyphs",
                 label(title) + ": its font \"SansSerif\" cannot print \"ไ\", \"ท\", \"ย\"; they print as \"\uFFFD\"",
                 title.id},
                {"font_missing_glyphs",
                 label(plain) + ": its font \"Calibri\" cannot print \"Ł\", \"ź\"; they print as \"?\"", plain.id},
                // The bold face lacks the mark too.
                {"font_missing_glyphs", label(bold) + ": its font \"Latin\" cannot print \"é\"; it prints as \"?\"",
                 bold.id},
                {"font_missing_glyphs",
                 label(unset) + ": its font \"SansSerif\" cannot print \"ไ\"; it prints as \"\uFFFD\"", unset.id},
                {"font_missing_glyphs",
                 label(total) + ": its font \"SansSerif\" cannot print \"ไ\", \"ท\", \"\U0001F980\"; they print as \"\uFFFD\"",
                 total.id},
                {"font_missing_glyphs",
                 label(bound) + ": its font \"SansSerif\" cannot print \"—\"; it prints as \"\uFFFD\"", bound.id},
                {"font_missing_glyphs",
                 label(many) +
                     ": its font \"SansSerif\" cannot print \"α\", \"β\", \"γ\", \"δ\", \"ε\" and 3 more; they print as "
                     "\"\uFFFD\"",
                 many.id}}));
  // Without the report fonts nothing is known of them.
  EXPECT_TRUE(Codes(ReportWithProject(&f.r, "", nullptr, nullptr), "font_missing_glyphs").empty());
}

TEST(Validate, Summary) {
  Fixture f;
  f.Add(model::ElementImage, "i");
  f.Add(model::ElementStaticText, "t");
  f.r.fields = {model::Field{"", "a", "java.lang.String", "text", ""}};
  // The calculated field is not counted: fieldCount is expected to be 1 with one dataset field and
  // one calculated field present.
  f.r.calculatedFields = {model::CalculatedField{"", "c", "a", "Text", "calc"}};
  f.r.parameters.resize(2);
  Summary s = Summarize(&f.r);
  EXPECT_EQ(s.reportName, "R");
  EXPECT_EQ(s.objectCount, 2);
  EXPECT_EQ(s.imageCount, 1);
  EXPECT_EQ(s.fieldCount, 1);
  EXPECT_EQ(s.parameterCount, 2);
  EXPECT_EQ(s.bandCount, static_cast<int64_t>(f.r.bands.size()));
}

// An empty detail band prints blank space once for every record the report reads.
TEST(Validate, EmptyDetailBandOfAReportWithRecords) {
  Fixture f;
  // No records to print: nothing to say.
  EXPECT_TRUE(Codes(Report(&f.r), "empty_band_per_record").empty());
  f.r.fields = {{"", "cases", "java.lang.Long", "integer", ""}};
  model::BandByType(f.r, model::BandDetail)->height = 40;
  EXPECT_EQ(Codes(Report(&f.r), "empty_band_per_record"),
            (std::multiset<Found>{{"empty_band_per_record",
                                   "the Detail band is empty and prints once for every record, 40 "
                                   "points each time; set its height to 0 or put the fields of a "
                                   "record on it",
                                   ""}}));
  // A band of no height, one with something visible on it, and one that draws a rule under
  // each record are fine; a hidden element prints nothing, and a colour only fills the blank
  // strips (a new report's white band among them).
  Element& hidden = f.Add(model::ElementStaticText, "Hidden");
  hidden.visible = false;
  EXPECT_EQ(Codes(Report(&f.r), "empty_band_per_record").size(), 1u);
  hidden.visible = true;
  EXPECT_TRUE(Codes(Report(&f.r), "empty_band_per_record").empty());
  hidden.visible = false;
  // A reference to the band in the report itself, so each change below acts on the next call of
  // Report. The hidden element stays in the band throughout, which leaves colour, border and
  // height as the things that vary.
  model::Band& detail = *model::BandByType(f.r, model::BandDetail);
  for (const char* colour : {"#EEEEEE", "#FFFFFF"}) {
    detail.backgroundColor = colour;
    EXPECT_EQ(Codes(Report(&f.r), "empty_band_per_record").size(), 1u) << colour;
  }
  detail.borderWidth = 1;
  detail.borderColor = "#000000";
  EXPECT_TRUE(Codes(Report(&f.r), "empty_band_per_record").empty());
  // The border is taken off again before the height is set to 0; otherwise the border alone would
  // explain why nothing is reported.
  detail.borderWidth = 0;
  detail.height = 0;
  EXPECT_TRUE(Codes(Report(&f.r), "empty_band_per_record").empty());
}

// The Blank Report's Detail band, white and empty, is warned of once the report reads rows.
TEST(Validate, TheBlankReportWithRows) {
  auto catalogue = templatex::NewManager("");
  auto made = catalogue->Instantiate("blank", "");
  ASSERT_TRUE(made) << made.error().message();
  model::Report r = std::move(*made);
  const model::Band& detail = *model::BandByType(r, model::BandDetail);
  // A condition of the test: a detail band of height 0 would raise no warning, and the failure
  // below would then point at the check instead of the template.
  ASSERT_GT(detail.height, 0);
  r.fields = {{"", "district", "java.lang.String", "text", ""}};
  r.query.mode = "sql";
  r.queryString = "select district from districts";
  const auto found = Codes(Report(&r), "empty_band_per_record");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found.begin()->message.find("prints once for every record"), std::string::npos);
}

// A list or table over an analysis dataset knows that dataset's fields: those it holds and
// those its analysis gives; a table's total of a field its rows lack is warned of.
TEST(Validate, FieldsOfAnalysisDatasets) {
  Fixture f;
  f.r.fields = {{"", "name", "java.lang.String", "text", ""},
                {"", "geom", "java.lang.Object", "geometry", ""},
                {"", "qty", "java.lang.Integer", "integer", ""}};
  f.r.queryString = "select name, geom, qty from districts";
  const std::string summary = model::BandByType(f.r, model::BandSummary)->id;
  model::AnalysisSpec geometry;
  geometry.type = "geometrySummary";
  geometry.geometryColumn = "geom";
  geometry.srid = 2180;
  // The names the geometry summary gives. The lists below use all of them, so a name the check
  // does not know would show up as an unknown field.
  const std::vector<std::string> columns = {"feature_count", "geometry_type", "srid", "min_x",
                                            "min_y",         "max_x",         "max_y"};
  // One dataset holds the fields its analysis gave; one was saved without them.
  for (const char* name : {"Geometry Statistics", "Older Statistics"}) {
    model::Dataset d;
    d.name = name;
    d.query = "select 1";
    d.analysis = geometry;
    // The second dataset is left without stored fields, so its columns can be known only from its
    // analysis settings.
    if (std::string_view(name) == "Geometry Statistics") {
      for (const auto& c : columns) d.fields.push_back({"", c, "java.lang.Double", "double", ""});
    }
    f.r.datasets.push_back(d);
    for (const char* kind : {"table", "summary"}) {
      Element& list = f.Add(model::ElementList, std::string(name) + " " + kind, {0, 0, 500, 60},
                            summary);
      list.datasetName = name;
      for (const auto& c : columns) list.columns.push_back(model::TableColumn{.fieldName = c});
    }
  }
  EXPECT_TRUE(Codes(Report(&f.r), "list_unknown_field").empty());
  // A name the dataset lacks is still unknown there, even when the report's rows hold it.
  Element& list = f.Add(model::ElementList, "Mixed", {0, 0, 500, 60}, summary);
  list.datasetName = "Geometry Statistics";
  list.columns = {model::TableColumn{.fieldName = "qty"}};
  EXPECT_EQ(Codes(Report(&f.r), "list_unknown_field"),
            (std::multiset<Found>{{"list_unknown_field",
                                   "List \"Mixed\" references unknown field \"qty\"", list.id}}));

  // Tables that list their own rows total their rows' fields.
  Element& over = f.Add(model::ElementTable, "Over", {0, 0, 300, 60}, summary);
  // The two tables have the same columns in mirrored roles. Over reads the dataset, which has srid
  // and lacks qty; Own reads the report's rows, which have qty and lack srid. Each must be warned
  // of just the one total its own rows cannot supply, and the message for Over names the dataset.
  over.datasetName = "Geometry Statistics";
  over.showFooter = true;
  over.columns = {model::TableColumn{.id = "a", .fieldName = "srid", .width = 100, .total = true},
                  model::TableColumn{.id = "b", .fieldName = "qty", .width = 100, .total = true}};
  Element& own = f.Add(model::ElementTable, "Own", {0, 0, 300, 60}, summary);
  own.showFooter = true;
  own.columns = {model::TableColumn{.id = "a", .fieldName = "qty", .width = 100, .total = true},
                 model::TableColumn{.id = "b", .fieldName = "srid", .width = 100, .total = true}};
  EXPECT_EQ(Codes(Report(&f.r), "table_total_unknown_field"),
            (std::multiset<Found>{
                {"table_total_unknown_field",
                 "Table \"Over\" totals \"qty\", which is not a field of the rows of dataset "
                 "\"Geometry Statistics\"; its footer prints no total there",
                 over.id},
                {"table_total_unknown_field",
                 "Table \"Own\" totals \"srid\", which is not a field of its rows; its footer "
                 "prints no total there",
                 own.id}}));
}

}  // namespace
}  // namespace orvane::validate
