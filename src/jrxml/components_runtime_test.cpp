// Tables, lists, crosstabs, frequency tables, barcodes and QR codes on the real report runtime:
// one design holding all of them compiles and fills from a PostgreSQL table, and a collection-fed
// design prints its list rows and date buckets.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::jrxml {
namespace {

using namespace std::chrono_literals;
using model::Report;
using ComponentsRuntimeTest = RuntimeFixture;

model::Element& Put(Report& r, std::string_view kind, std::string_view band, double x, double y,
                    double w, double h) {
  model::Element e = model::NewElement(kind, band, x, y);
  e.bounds = model::Rect{x, y, w, h};
  std::string id = e.id;
  model::AddElement(r, std::move(e));
  return r.elements[id];
}

model::TableColumn Column(std::string field, double width, std::string pattern = "") {
  model::TableColumn c;
  c.id = uuid::NewString();
  c.header = field;
  c.fieldName = std::move(field);
  c.width = width;
  c.pattern = std::move(pattern);
  return c;
}

model::ConditionalFormatRule Rule(std::string scope, std::string field, std::string op,
                                  std::string value) {
  model::ConditionalFormatRule rule;
  rule.id = uuid::NewString();
  rule.scope = std::move(scope);
  model::ConditionalFormatCondition c;
  c.field = std::move(field);
  c.operator_ = std::move(op);
  c.value = json::Value::parse(value);
  rule.conditions.push_back(std::move(c));
  return rule;
}

// A report fed collection rows (no query) with these fields.
Report CollectionReport(std::string_view name, std::vector<model::Field> fields) {
  Report r = model::NewReport(name);
  r.dataSource.provider = "csv";
  r.query.mode = "sql";
  r.queryString = "";
  r.fields = std::move(fields);
  return r;
}

size_t Count(const std::string& text, std::string_view what) {
  return static_cast<size_t>(strings::Count(text, what));
}

model::Band& GroupBand(Report& r, std::string_view type) {
  for (auto& b : r.bands) {
    if (b.type == type && !b.groupId.empty()) return b;
  }
  ADD_FAILURE() << "no group band " << type;
  return r.bands.front();
}

TEST_F(ComponentsRuntimeTest, EveryKindFillsFromAPostgreSQLTable) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto ctx = platform::sqldb::Context::Background().WithTimeout(30s);
  auto db = platform::sqldb::DB::Open("postgres", platform::sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(db) << db.error().message();
  auto made = (*db)->Exec(ctx,
                          "DROP TABLE IF EXISTS component_sales; "
                          "CREATE TABLE component_sales (region text, city text, yr int, q text, "
                          "amount numeric(10,2)); "
                          "INSERT INTO component_sales VALUES ('North', 'Oslo', 2023, 'Q1', 10), "
                          "('North', 'Bergen', 2024, 'Q2', 20), ('South', 'Rome', 2023, 'Q1', 30), "
                          "('South', 'Rome', 2024, 'Q2', 40);");
  ASSERT_TRUE(made) << made.error().message();

  Report r = model::NewReport("Components");
  r.dataSource.provider = "postgis";
  r.query.mode = "sql";
  r.queryString = "select * from component_sales order by region, city";
  r.fields = {model::Field{"", "region", "java.lang.String", "text", ""},
              model::Field{"", "city", "java.lang.String", "text", ""},
              model::Field{"", "yr", "java.lang.Integer", "integer", ""},
              model::Field{"", "q", "java.lang.String", "text", ""},
              model::Field{"", "amount", "java.math.BigDecimal", "double", ""}};
  model::Dataset cities;
  cities.name = "Cities";
  cities.query = "select city, amount from component_sales where amount > 15 order by amount";
  cities.fields = {r.fields[1], r.fields[4]};
  model::Dataset perRegion;
  perRegion.name = "PerRegion";
  perRegion.query =
      "select city, yr from component_sales where region = $P{_ANALYSIS_GROUP_VALUE_} order by yr";
  perRegion.fields = {r.fields[1], r.fields[2]};
  perRegion.analysis = model::AnalysisSpec{};
  perRegion.analysis->type = "frequency";
  perRegion.analysis->scope = "currentGroup";
  perRegion.analysis->groupField = "region";
  r.datasets = {cities, perRegion};
  model::GroupOptions group;
  group.name = "Region";
  group.fieldName = "region";
  model::AddGroupWithOptions(r, group);

  const std::string title = model::BandByType(r, model::BandTitle)->id;
  const std::string detail = model::BandByType(r, model::BandDetail)->id;
  const std::string summary = model::BandByType(r, model::BandSummary)->id;
  model::BandByType(r, model::BandTitle)->height = 240;
  model::BandByType(r, model::BandDetail)->height = 60;
  model::BandByType(r, model::BandSummary)->height = 500;
  model::Band& footer = GroupBand(r, model::BandGroupFooter);
  footer.height = 60;
  const std::string footerId = footer.id;

  // A table: a footer total, a column with its own rule, a row rule.
  // Narrower than its columns: the frame grows to hold them.
  model::Element& table = Put(r, model::ElementTable, detail, 0, 0, 200, 56);
  table.showFooter = true;
  table.showGrid = true;
  table.columns = {Column("region", 80), Column("city", 80), Column("amount", 80, "0.00")};
  table.columns[2].total = true;
  table.columns[2].conditionalFormatting = {Rule("", "amount", ">", "25")};
  table.columns[2].conditionalFormatting[0].textColor = "#CC0000";
  table.conditionalFormatting = {Rule("row", "region", "=", "\"South\"")};
  table.conditionalFormatting[0].backgroundColor = "#EEEEEE";

  // Three lists: the report's query, a custom SQL dataset, a current-group analysis.
  model::Element& onReport = Put(r, model::ElementList, title, 0, 0, 300, 100);
  onReport.columns = {Column("city", 100), Column("amount", 100, "'L1='0.00")};
  onReport.alternatingRows = true;
  onReport.showGrid = true;
  model::Element& onCities = Put(r, model::ElementList, summary, 0, 400, 300, 80);
  onCities.datasetName = "Cities";
  onCities.columns = {Column("city", 100), Column("amount", 100, "'L2='0.00")};
  model::Element& inGroup = Put(r, model::ElementList, footerId, 0, 0, 300, 30);
  inGroup.datasetName = "PerRegion";
  inGroup.columns = {Column("city", 100), Column("yr", 100, "'L3='0")};

  // A crosstab with two row and two column groups, every total and the grand total.
  model::Element& crosstab = Put(r, model::ElementCrosstab, summary, 0, 0, 560, 180);
  crosstab.crosstabRowGroups = {
      model::CrosstabGroup{.name = "Region", .field = "region", .showTotal = true},
      model::CrosstabGroup{.name = "City", .field = "city", .showTotal = true}};
  crosstab.crosstabColumnGroups = {
      model::CrosstabGroup{.name = "Year", .field = "yr", .showTotal = true},
      model::CrosstabGroup{.name = "Quarter", .field = "q", .showTotal = true}};
  crosstab.crosstabMeasures = {model::CrosstabMeasure{
      .field = "amount", .calculation = "sum", .formatPattern = "'ct'0"}};
  crosstab.crosstabCellWidth = 60;
  // A crosstab without measures counts rows, here per group.
  model::Element& counts = Put(r, model::ElementCrosstab, footerId, 310, 0, 250, 60);
  counts.name = "Counts";
  // Its total labels typed in Polish, the grand total's left as the designer filled it in.
  counts.crosstabRowGroups = {
      model::CrosstabGroup{.field = "region", .showTotal = true, .totalLabel = "Razem"}};
  counts.crosstabColumnGroups = {
      model::CrosstabGroup{.field = "yr", .showTotal = true, .totalLabel = "Razem"}};
  counts.crosstabCellWidth = 50;  // the total column within the box: one chunk per run
  // A frequency table asking for all four columns (the running count brings its share along),
  // wide enough for half of the bar's blocks.
  model::Element& freq = Put(r, model::ElementFrequencyTable, summary, 0, 300, 480, 90);
  freq.categoryExpression = "$F{region}";
  freq.frequencyShowRunningTotal = true;
  freq.frequencyShowBar = true;

  // The eleven symbologies, a QR code, and a barcode and a QR code without content.
  const std::pair<std::string, std::string> codes[] = {
      {"Code128", "ABC123"},       {"Code39", "ABC123"},         {"EAN13", "123456789012"},
      {"EAN8", "1234567"},         {"UPC-A", "12345678901"},     {"UPC-E", "0123456"},
      {"Codabar", "123456"},       {"Interleaved2Of5", "123456"}, {"POSTNET", "12345"},
      {"PDF417", "Hello"},         {"DataMatrix", "Hello"},
  };
  int slot = 0;
  auto place = [&](std::string_view kind) -> model::Element& {
    double x = 110.0 * (slot % 5);
    double y = 100 + 45.0 * (slot / 5);
    ++slot;
    return Put(r, kind, title, x, y, 100, 40);
  };
  for (const auto& [symbology, value] : codes) {
    model::Element& b = place(model::ElementBarcode);
    b.barcodeSymbology = symbology;
    b.barcodeQuietZone = 0;
    b.expression = "\"" + value + "\"";
  }
  place(model::ElementQRCode).expression = "$F{city}";
  place(model::ElementBarcode);
  place(model::ElementQRCode);

  const std::string before = json::Marshal(r);
  std::string jasper = Compile(r);
  EXPECT_EQ(json::Marshal(r), before);
  std::string text = FillWith(
      jasper, {{"jdbcUrl", "jdbc:postgresql://" + pg.host + ":" + pg.port + "/" + pg.database},
               {"jdbcDriver", "org.postgresql.Driver"},
               {"username", pg.user},
               {"password", pg.password}});
  ASSERT_FALSE(text.empty());

  // The table: its rows, and the report's sum in the last footer.
  EXPECT_NE(text.find("Bergen"), std::string::npos);
  EXPECT_NE(text.find("40.00"), std::string::npos);
  EXPECT_NE(text.find("100.00"), std::string::npos) << text;
  // Each list prints its rows once per run.
  EXPECT_EQ(Count(text, "L1="), 4u) << text;
  EXPECT_EQ(Count(text, "L2="), 3u) << text;
  EXPECT_EQ(Count(text, "L2=20.00"), 1u);
  EXPECT_EQ(Count(text, "L3="), 4u) << text;
  EXPECT_EQ(Count(text, "L3=2023"), 2u);
  // The crosstab's cells and totals.
  for (const char* v : {"ct10", "ct30", "ct70", "ct40", "ct60", "ct100", "Grand Total"}) {
    EXPECT_NE(text.find(v), std::string::npos) << v << "\n" << text;
  }
  EXPECT_EQ(Count(text, "Counts"), 2u) << "the group-footer crosstab restarts per group";
  EXPECT_EQ(Count(text, "Razem"), 4u) << "the row and column totals of both runs, as typed\n"
                                      << text;
  // The frequency table's counts and shares.
  EXPECT_NE(text.find("50%"), std::string::npos) << text;
  EXPECT_NE(text.find("100%"), std::string::npos);
  EXPECT_NE(text.find("Running"), std::string::npos);
  EXPECT_NE(text.find("\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"), std::string::npos)
      << "half of the bar's sixteen blocks";
}

// A list in a collection-fed report prints the collection's rows; date buckets over a
// java.sql.Date field and over a java.time.LocalDate value group by the week-based year.
TEST_F(ComponentsRuntimeTest, CollectionRowsListAndDateBuckets) {
  Report r = model::NewReport("Collection");
  r.dataSource.provider = "csv";
  r.query.mode = "sql";
  // Collection rows reach the list's run through the parameter map even without a query text.
  r.queryString = "";
  r.fields = {model::Field{"", "name", "java.lang.String", "text", ""},
              model::Field{"", "d", "java.sql.Date", "date", ""},
              model::Field{"", "amount", "java.lang.Double", "double", ""}};
  const std::string title = model::BandByType(r, model::BandTitle)->id;
  const std::string summary = model::BandByType(r, model::BandSummary)->id;
  model::BandByType(r, model::BandTitle)->height = 100;
  model::BandByType(r, model::BandSummary)->height = 330;

  model::Element& list = Put(r, model::ElementList, title, 0, 0, 300, 100);
  list.columns = {Column("name", 120, ""), Column("amount", 120, "")};
  list.columns[0].header = "Person";
  // Doubles in table and list cells print as the layouts print them, without their noise.
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 40;
  model::Element& table = Put(r, model::ElementTable, detail.id, 0, 0, 200, 38);
  table.columns = {Column("amount", 200, "")};

  auto dates = [&](double y, model::CrosstabGroup g, std::string name) -> model::Element& {
    model::Element& c = Put(r, model::ElementCrosstab, summary, 0, y, 400, 100);
    c.name = std::move(name);
    c.crosstabRowGroups = {std::move(g)};
    c.crosstabShowGrandTotal = false;
    c.crosstabShowRowTotals = false;
    c.crosstabShowColumnTotals = false;
    return c;
  };
  dates(0, model::CrosstabGroup{.name = "Week", .field = "d", .bucketType = "week"}, "SqlWeeks")
      .crosstabMeasures = {
      model::CrosstabMeasure{.name = "Rows", .calculation = "count", .countRows = true}};
  dates(110,
        model::CrosstabGroup{.name = "LocalWeek",
                             .expression = "$F{d} == null ? null : $F{d}.toLocalDate()",
                             .valueClass = "java.time.LocalDate",
                             .bucketType = "DateWeek"},
        "LocalWeeks");
  dates(220, model::CrosstabGroup{.name = "Quarter", .field = "d", .bucketType = "quarter"},
        "Quarters");

  // Distinct names per category: one each.
  model::Element& distinct = Put(r, model::ElementFrequencyTable, summary, 410, 0, 160, 100);
  distinct.categoryExpression = "$F{name}";
  distinct.frequencyAggregation = "distinct count";
  distinct.title = "Distinct";

  std::string jasper = Compile(r);
  nlohmann::json rows = nlohmann::json::array(
      {{{"name", "Ann"}, {"d", "2024-12-30"}, {"amount", 910.2239999999999}},
       {{"name", "Bob"}, {"d", nullptr}, {"amount", 1234.5}},
       {{"name", "Cid"}, {"d", "2024-03-05"}, {"amount", 3}}});
  std::string text = FillText(jasper, rows);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(Count(text, "910.22"), 2u) << text;
  EXPECT_EQ(Count(text, "1,234.5"), 2u) << text;
  EXPECT_EQ(text.find("910.2239"), std::string::npos) << text;
  for (const char* name : {"Ann", "Bob", "Cid"}) {
    EXPECT_EQ(Count(text, name), 2u) << name << "\n" << text;  // the list and the table
  }
  EXPECT_EQ(Count(text, "33%"), 3u) << text;
  EXPECT_EQ(Count(text, "2025-W01"), 2u) << text;
  EXPECT_EQ(text.find("2024-W01"), std::string::npos);
  EXPECT_NE(text.find("2024Q1"), std::string::npos) << text;
  EXPECT_NE(text.find("2024Q4"), std::string::npos);
  EXPECT_EQ(text.find("true"), std::string::npos) << "a row count prints as a number";
}

// A crosstab's and a frequency table's headers grow to hold a value longer than their cell.
TEST_F(ComponentsRuntimeTest, HeadersLongerThanTheirCellsPrintWhole) {
  Report r =
      CollectionReport("Headers", {model::Field{"", "country", "java.lang.String", "text", ""},
                                   model::Field{"", "media", "java.lang.String", "text", ""}});
  const std::string summary = model::BandByType(r, model::BandSummary)->id;
  model::BandByType(r, model::BandSummary)->height = 250;
  model::Element& crosstab = Put(r, model::ElementCrosstab, summary, 0, 0, 400, 100);
  crosstab.crosstabRowGroups = {model::CrosstabGroup{.name = "Media", .field = "media"}};
  crosstab.crosstabColumnGroups = {model::CrosstabGroup{.name = "Country", .field = "country"}};
  crosstab.crosstabCellWidth = 50;
  // Headers one line high: a second line of their own makes them grow.
  crosstab.crosstabColumnGroups[0].headerHeight = 16;
  model::Element& freq = Put(r, model::ElementFrequencyTable, summary, 0, 120, 200, 100);
  freq.categoryExpression = "$F{media}";

  const std::string jasper = Compile(r);
  nlohmann::json rows = nlohmann::json::array(
      {{{"country", "United Kingdom"}, {"media", "Protected MPEG-4 video file"}},
       {{"country", "Chile"}, {"media", "MPEG audio file"}}});
  // Words broken over two lines print whole; the text reader joins "MPEG-" and "4" as "MPEG4".
  const std::string text = strings::Join(strings::Fields(FillText(jasper, rows)), " ");
  EXPECT_NE(text.find("United Kingdom"), std::string::npos) << text;
  EXPECT_EQ(Count(strings::ReplaceAll(text, "-", ""), "Protected MPEG4 video file"), 2u) << text;
  EXPECT_EQ(text.find("\u2026"), std::string::npos) << text;
}

// A crosstab's cell whose rows hold no value prints empty, not 0 (a real 0 still prints), and
// its text headers come in the order of the report's locale: in Czech "Č" after "C", "Ch"
// after "H", "Š" after "S" and "Ž" after "Z".
TEST_F(ComponentsRuntimeTest, CrosstabCellsWithoutValuesAndCzechOrder) {
  Report r =
      CollectionReport("Okresy", {model::Field{"", "okres", "java.lang.String", "text", ""},
                                  model::Field{"", "tyden", "java.lang.String", "text", ""},
                                  model::Field{"", "pripady", "java.lang.Long", "integer", ""},
                                  model::Field{"", "vek", "java.lang.String", "text", ""}});
  const std::string summary = model::BandByType(r, model::BandSummary)->id;
  model::BandByType(r, model::BandSummary)->height = 300;
  model::Element& crosstab = Put(r, model::ElementCrosstab, summary, 0, 140, 400, 140);
  crosstab.crosstabRowGroups = {model::CrosstabGroup{.name = "Okres", .field = "okres"}};
  crosstab.crosstabColumnGroups = {model::CrosstabGroup{.name = "Tyden", .field = "tyden"}};
  crosstab.crosstabMeasures = {
      model::CrosstabMeasure{.name = "Pripady", .field = "pripady", .calculation = "Sum"}};
  crosstab.crosstabShowGrandTotal = false;
  crosstab.crosstabShowRowTotals = false;
  crosstab.crosstabShowColumnTotals = false;
  // A frequency table counts the rows without an age group in a row of their own.
  model::Element& freq = Put(r, model::ElementFrequencyTable, summary, 0, 0, 300, 120);
  freq.categoryExpression = "$F{vek}";
  freq.title = "Četnost záznamů podle věkové skupiny";
  std::string xml;
  const std::string jasper = Compile(r, "report", &xml);
  EXPECT_NE(xml.find("com.ibm.icu.text.Collator.getInstance("), std::string::npos);

  const nlohmann::json none = nullptr;
  nlohmann::json rows = nlohmann::json::array();
  auto row = [&](const char* okres, const char* tyden, const nlohmann::json& pripady) {
    rows.push_back({{"okres", okres},
                    {"tyden", tyden},
                    {"pripady", pripady},
                    {"vek", rows.size() % 4 == 1 ? none : nlohmann::json("15-64")}});
  };
  row("Žďár", "W1", 5);
  row("Žďár", "W2", none);
  row("Zlín", "W1", 11);
  row("Cheb", "W1", 3);
  row("Čáslav", "W1", none);
  row("Čáslav", "W1", none);
  row("Čáslav", "W2", 7);
  row("Hodonín", "W1", 0);
  row("Šumperk", "W2", 2);
  row("Sokolov", "W2", 4);
  row("Ústí", "W1", 6);
  row("Uherské", "W1", 8);
  // The report's locale is the runtime's own here: Czech for this fill.
  ASSERT_EQ(setenv("JAVA_TOOL_OPTIONS", "-Duser.language=cs -Duser.country=CZ", 1), 0);
  const std::string printed = FillText(jasper, rows);
  unsetenv("JAVA_TOOL_OPTIONS");
  const std::vector<std::string> words = strings::Fields(printed);
  std::vector<std::string> order;
  for (const char* name : {"Čáslav", "Hodonín", "Cheb", "Sokolov", "Šumperk", "Uherské", "Ústí",
                           "Zlín", "Žďár"}) {
    auto at = std::find(words.begin(), words.end(), name);
    EXPECT_NE(at, words.end()) << name << " in " << printed;
    if (at != words.end()) order.push_back(name);
  }
  std::vector<std::string> seen;
  for (const auto& w : words) {
    if (std::find(order.begin(), order.end(), w) != order.end()) seen.push_back(w);
  }
  EXPECT_EQ(seen, order) << printed;
  // Hodonín's 0 is its figure; Čáslav's and Žďár's cells without values print nothing.
  EXPECT_EQ(std::count(words.begin(), words.end(), "0"), 1) << printed;
  for (const char* figure : {"5", "7", "11", "2", "4", "6"}) {
    EXPECT_EQ(std::count(words.begin(), words.end(), figure), 1) << figure << " in " << printed;
  }
  // Of the twelve rows, three have no age group: 9 and 3 of them, whole and titled whole.
  const std::string joined = strings::Join(words, " ");
  EXPECT_NE(joined.find("15-64 9 75%"), std::string::npos) << joined;
  EXPECT_NE(joined.find("(no value) 3 25%"), std::string::npos) << joined;
  EXPECT_NE(joined.find("Četnost záznamů podle věkové skupiny"), std::string::npos) << joined;
}

// Text groups and frequency categories agree on one real collation, whatever the machine's,
// in the preview and in a program of JasperReports alone: under a C locale the root order (Ł
// among the L's, Ż among the Z's, Ć among the C's), under a locale that names a language that
// language's order, Polish (Ć after C, Ł after L, Ź and Ż after Z) or Czech ("Ch" after "H").
TEST_F(ComponentsRuntimeTest, TextGroupsSortInTheReportLocalesCollation) {
  const std::vector<std::string> polish = {"Żagań",  "Lublin", "Zamość", "Ćmielów", "Malbork",
                                           "Cegłów", "Łódź",   "Czersk", "Ździeszowice",
                                           "Ząbkowice"};
  const std::vector<std::string> czech = {"Hodonín", "Cheb", "Cvikov", "Čáslav"};
  struct Case {
    const char* options;
    const std::vector<std::string>* names;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"", &polish,
       {"Cegłów", "Ćmielów", "Czersk", "Łódź", "Lublin", "Malbork", "Ząbkowice", "Żagań",
        "Zamość", "Ździeszowice"}},
      {"-Duser.language=pl -Duser.country=PL", &polish,
       {"Cegłów", "Czersk", "Ćmielów", "Lublin", "Łódź", "Malbork", "Zamość", "Ząbkowice",
        "Ździeszowice", "Żagań"}},
      {"", &czech, {"Čáslav", "Cheb", "Cvikov", "Hodonín"}},
      {"-Duser.language=cs -Duser.country=CZ", &czech, {"Cvikov", "Čáslav", "Hodonín", "Cheb"}},
  };
  // The design reads rows handed to it, as a program of the library's own hands them.
  Report r = model::NewReport("Names");
  r.fields = {model::Field{"", "name", "java.lang.String", "text", ""}};
  model::GroupOptions o;
  o.name = "Name";
  o.fieldName = "name";
  const model::Group& g = model::AddGroupWithOptions(r, o);
  for (auto& b : r.bands) b.height = 0;
  model::Band& header = *model::BandByID(r, g.headerBandId);
  for (const auto& id : std::vector<std::string>(header.items)) model::RemoveElement(r, id);
  header.height = 20;
  model::Element& name = Put(r, model::ElementField, header.id, 0, 0, 200, 20);
  name.binding = model::Expression{.type = "field", .field = "name"};
  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 400;
  model::Element& freq = Put(r, model::ElementFrequencyTable, summary.id, 0, 0, 400, 380);
  freq.categoryExpression = "$F{name}";
  freq.frequencySort = "categoryAsc";
  freq.frequencyShowPercent = false;
  const std::string jasper = Compile(r, "names");

  // JasperReports' jars alone, without the runner's.
  const std::string jars = BareFillClassPath(true);
  ASSERT_FALSE(jars.empty());

  for (const Case& c : cases) {
    SCOPED_TRACE(*c.options == '\0' ? "C locale" : c.options);
    // The groups first, then the frequency table's rows.
    std::vector<std::string> twice = c.order;
    twice.insert(twice.end(), c.order.begin(), c.order.end());
    auto seen = [&](const std::string& printed) {
      std::vector<std::string> out;
      for (const auto& w : strings::Fields(printed)) {
        if (std::find(c.names->begin(), c.names->end(), w) != c.names->end()) out.push_back(w);
      }
      return out;
    };
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& n : *c.names) rows.push_back({{"name", n}});
    std::ofstream(Path("names.txt"), std::ios::binary) << strings::Join(*c.names, "\n") << "\n";

    ASSERT_EQ(setenv("LC_ALL", "C", 1), 0);
    if (*c.options != '\0') {
      ASSERT_EQ(setenv("JAVA_TOOL_OPTIONS", c.options, 1), 0);
    }
    const std::string preview = FillText(jasper, rows);
    process::Command java;
    java.path = runtime_->JavaBin;
    java.args = {"-cp", Path("bare") + ":" + jars, "BareFill", Path("names.jrxml"),
                 Path("bare.pdf"), "name", Path("names.txt")};
    java.timeout = std::chrono::minutes(2);
    auto ran = process::Run(java);
    unsetenv("JAVA_TOOL_OPTIONS");
    unsetenv("LC_ALL");
    EXPECT_EQ(seen(preview), twice) << preview;
    ASSERT_TRUE(ran && ran->Success()) << (ran ? ran->err : ran.error().message());
    const std::string bare = Tool("pdftotext", {Path("bare.pdf"), "-"});
    EXPECT_EQ(seen(bare), twice) << bare;
  }
}

}  // namespace
}  // namespace orvane::jrxml
