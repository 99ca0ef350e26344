// Tables list every row of their data in every band, and the catalogue's templates print each
// table row, chart and map as often as they mean to: filled on the real runtime over rows of a
// document source, read back from the preview PDF.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/strings.h"
#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "templatex/templatex.h"

namespace orvane::jrxml {
namespace {

size_t Count(std::string_view text, std::string_view word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Lines of the text that are the word alone.
size_t CountLines(std::string_view text, std::string_view word) {
  size_t n = 0;
  for (const auto& line : strings::Split(text, "\n")) n += strings::TrimSpace(line) == word;
  return n;
}

// The report reads its rows from a document source, whose rows a run can read again.
void ReadRows(model::Report& r) {
  r.dataSource = {};
  r.dataSource.provider = "csv";
  r.query.mode = "sql";
  r.query.manualSql = "select * from rows";
}

// Row i of the report's fields: a text field f holds f + i ("metric3"), a number i.
nlohmann::json Rows(const model::Report& r, int n) {
  nlohmann::json rows = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    nlohmann::json row = nlohmann::json::object();
    for (const auto& f : r.fields) {
      if (f.class_ == "java.lang.String") {
        row[f.name] = f.name + std::to_string(i);
      } else {
        row[f.name] = i + 1;
      }
    }
    // A UPC-A takes 11 digits.
    if (row.contains("upc")) row["upc"] = "0360002914" + std::to_string(i % 10);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Groups the report on its region field and answers the id of the band of that type: the
// group's header or footer, else the report's own band.
std::string RegionGroupBand(model::Report& r, std::string_view type) {
  model::GroupOptions o;
  o.name = "Region";
  o.fieldName = "region";
  const model::Group& g = model::AddGroupWithOptions(r, o);
  if (type == model::BandGroupHeader) return g.headerBandId;
  if (type == model::BandGroupFooter) return g.footerBandId;
  return model::BandByType(r, type)->id;
}

class TableRowsTest : public RuntimeFixture {};

// A table in each kind of band over six rows in three regions: every row is printed, once; in a
// group's bands only the group's rows. Eighty rows in the title or summary go on over the pages.
TEST_F(TableRowsTest, TablesListEveryRowInEveryBand) {
  struct Case {
    std::string_view band;
    int rows;
    // The rows the table's box holds in a page or column band, which prints on every page and
    // cannot run onto the next (Validate says so); 0 where the band grows with the rows.
    int held = 0;
  };
  const Case cases[] = {
      {model::BandTitle, 6},           {model::BandGroupHeader, 6},
      {model::BandDetail, 6},          {model::BandGroupFooter, 6},
      {model::BandSummary, 6},         {model::BandSummary, 80},
      {model::BandTitle, 80},          {model::BandPageHeader, 80, 4},
      {model::BandColumnHeader, 6, 4}, {model::BandColumnFooter, 6, 4},
      {model::BandPageFooter, 80, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.band) + " over " + std::to_string(c.rows));
    model::Report r = model::NewReport("Bands");
    ReadRows(r);
    r.fields = {{"", "region", "java.lang.String", "text", ""},
                {"", "city", "java.lang.String", "text", ""},
                {"", "qty", "java.lang.Integer", "integer", ""}};
    const std::string bandId = RegionGroupBand(r, c.band);
    for (auto& b : r.bands) {
      b.height = b.id == bandId ? 110 : 0;
    }
    model::Element t = model::NewElement(model::ElementTable, bandId, 0, 0);
    t.name = "Cities";
    // A header, four rows and the footer.
    t.bounds = model::Rect{0, 0, 300, 110};
    t.alternatingRows = true;
    t.showFooter = true;
    t.columns = {model::TableColumn{.id = "a", .header = "City", .fieldName = "city", .width = 150},
                 model::TableColumn{.id = "b", .header = "Qty", .fieldName = "qty", .width = 100,
                                    .total = true}};
    model::AddElement(r, std::move(t));

    nlohmann::json rows = nlohmann::json::array();
    const char* regions[] = {"North", "South", "East"};
    for (int i = 0; i < c.rows; ++i) {
      char city[16];
      std::snprintf(city, sizeof city, "city%03d", i);
      rows.push_back({{"region", regions[i % 3]}, {"city", city}, {"qty", i + 1}});
    }
    const std::string text = FillText(Compile(r), rows);
    ASSERT_FALSE(text.empty());
    for (int i = 0; i < c.rows; ++i) {
      char city[16];
      std::snprintf(city, sizeof city, "city%03d", i);
      const size_t count = Count(text, city);
      // On each of the pages, in a page band.
      const size_t pages = c.held == 0 ? 1 : Count(text, "\f");
      EXPECT_EQ(count, c.held == 0 || i < c.held ? pages : 0) << city << "\n" << text;
    }
  }
}

// In a group footer a table over the report's rows keeps its group's; one that reads the entire
// report lists them all in each group.
TEST_F(TableRowsTest, AGroupsTableKeepsItsGroupsRows) {
  model::Report r = model::NewReport("Groups");
  ReadRows(r);
  r.fields = {{"", "region", "java.lang.String", "text", ""},
              {"", "city", "java.lang.String", "text", ""}};
  model::GroupOptions o;
  o.name = "Region";
  o.fieldName = "region";
  const std::string footer = model::AddGroupWithOptions(r, o).footerBandId;
  for (auto& b : r.bands) b.height = b.id == footer ? 40 : 0;
  model::Element t = model::NewElement(model::ElementTable, footer, 0, 0);
  t.bounds = model::Rect{0, 0, 200, 40};
  t.datasetScope = "entireReport";
  t.columns = {model::TableColumn{.id = "a", .header = "City", .fieldName = "city", .width = 150}};
  // A row style whose condition reads the run's own rows.
  model::ConditionalFormatCondition oslo;
  oslo.field = "city";
  oslo.operator_ = "=";
  oslo.value = json::Value(std::string("Oslo"));
  model::ConditionalFormatRule bold;
  bold.id = "r1";
  bold.scope = "row";
  bold.conditions = {oslo};
  bold.bold = true;
  t.conditionalFormatting = {bold};
  model::AddElement(r, std::move(t));
  const nlohmann::json rows = {{{"region", "North"}, {"city", "Oslo"}},
                               {{"region", "South"}, {"city", "Lima"}}};
  std::string fonts;
  const std::string text = FillText(Compile(r), rows, nlohmann::json::object(), &fonts);
  EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
  EXPECT_EQ(Count(text, "Oslo"), 2u) << text;
  EXPECT_EQ(Count(text, "Lima"), 2u) << text;
}

// The lines of the layout text that hold only figures, each as its words joined by a space:
// a table's footer of totals.
std::vector<std::string> TotalLines(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& line : strings::Split(text, "\n")) {
    const std::vector<std::string> words = strings::Fields(line);
    bool figures = !words.empty();
    for (const auto& w : words) {
      figures = figures && w.find_first_not_of("0123456789,.") == std::string::npos;
    }
    if (figures) out.push_back(strings::Join(words, " "));
  }
  return out;
}

// The figures of each line without trailing zeros after a decimal point: 0.30 is 0.3.
std::vector<std::string> Figures(std::vector<std::string> lines) {
  for (auto& line : lines) {
    std::vector<std::string> words = strings::Fields(line);
    for (auto& w : words) {
      if (w.find('.') == std::string::npos) continue;
      while (w.back() == '0') w.pop_back();
      if (w.back() == '.') w.pop_back();
    }
    line = strings::Join(words, " ");
  }
  return lines;
}

// The texts a query answers, one per row.
std::vector<std::string> Answers(platform::sqldb::DB& db, const std::string& sql) {
  // The query gives each row as one text.
  using namespace std::chrono_literals;
  std::vector<std::string> out;
  auto ctx = platform::sqldb::Context::Background().WithTimeout(30s);
  auto rows = db.Query(ctx, sql);
  EXPECT_TRUE(rows) << sql << ": " << (rows ? std::string() : rows.error().message());
  if (!rows) return out;
  for (auto more = (*rows).Next(); more && *more; more = (*rows).Next()) {
    const auto* cell = std::get_if<std::string>(&(*rows).Values().at(0));
    out.push_back(cell != nullptr ? *cell : "null");
  }
  return out;
}

// A table's footer totals are its own rows': the group's in a group header or footer (3 and 30
// for North and South), the whole report's in the summary or where the table reads the entire
// report; a table over a named dataset totals that dataset's fields, a field of the same name
// in the report's rows included. Filled from PostgreSQL, read from the PDF, against SQL.
TEST_F(TableRowsTest, FooterTotalsAreTheTablesOwnRows) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  using namespace std::chrono_literals;
  auto ctx = platform::sqldb::Context::Background().WithTimeout(30s);
  auto db = platform::sqldb::DB::Open("postgres", platform::sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(db) << db.error().message();
  auto made = (*db)->Exec(ctx,
                          "DROP TABLE IF EXISTS table_totals; "
                          "CREATE TABLE table_totals (region text, qty integer, price numeric(10,2)); "
                          "INSERT INTO table_totals VALUES ('South', 10, 0.10), ('North', 1, 0.10), "
                          "('South', 20, 0.20), ('North', 2, 0.20);");
  ASSERT_TRUE(made) << made.error().message();
  const std::string groups =
      "SELECT sum(qty) || ' ' || sum(price) FROM table_totals GROUP BY region ORDER BY region";
  const std::string all = "SELECT sum(qty) || ' ' || sum(price) FROM table_totals";
  const std::string named = "SELECT sum(qty * 7) || ' ' || sum(qty * 100) FROM table_totals";
  const std::vector<std::string> perGroup = Answers(**db, groups);
  ASSERT_EQ(perGroup, (std::vector<std::string>{"3 0.30", "30 0.30"}));
  const std::vector<std::string> whole = Answers(**db, all);
  const std::vector<std::string> dataset = Answers(**db, named);
  const auto twice = [](std::vector<std::string> v) {
    v.push_back(v.front());
    return v;
  };

  struct Case {
    std::string_view band;
    const char* scope;
    bool named;
    std::vector<std::string> totals;
  };
  const Case cases[] = {
      {model::BandGroupHeader, "", false, perGroup},
      {model::BandGroupFooter, "", false, perGroup},
      {model::BandGroupFooter, "entireReport", false, twice(whole)},
      {model::BandGroupHeader, "entireReport", false, twice(whole)},
      {model::BandSummary, "", false, whole},
      {model::BandTitle, "", false, whole},
      {model::BandSummary, "", true, dataset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.band) + " " + c.scope + (c.named ? " over a dataset" : ""));
    model::Report r = model::NewReport("Totals");
    r.dataSource.provider = "postgis";
    r.query.mode = "sql";
    r.queryString = "select region, qty, price from table_totals";
    r.fields = {{"", "region", "java.lang.String", "text", ""},
                {"", "qty", "java.lang.Integer", "integer", ""},
                {"", "price", "java.math.BigDecimal", "decimal", ""}};
    if (c.named) {
      model::Dataset d;
      d.id = "extra";
      d.name = "Extra";
      d.query = "select region, qty * 7 as qty, qty * 100 as bonus from table_totals";
      d.fields = {{"", "region", "java.lang.String", "text", ""},
                  {"", "qty", "java.lang.Integer", "integer", ""},
                  {"", "bonus", "java.lang.Integer", "integer", ""}};
      r.datasets.push_back(std::move(d));
    }
    const std::string bandId = RegionGroupBand(r, c.band);
    for (auto& b : r.bands) b.height = b.id == bandId ? 80 : 0;
    model::Element t = model::NewElement(model::ElementTable, bandId, 0, 0);
    t.bounds = model::Rect{0, 0, 300, 74};
    t.showFooter = true;
    t.datasetScope = c.scope;
    t.datasetName = c.named ? "Extra" : "";
    const char* second = c.named ? "bonus" : "price";
    t.columns = {
        model::TableColumn{.id = "a", .header = "Region", .fieldName = "region", .width = 100},
        model::TableColumn{.id = "b", .header = "Qty", .fieldName = "qty", .width = 100, .total = true},
        model::TableColumn{.id = "c", .header = "More", .fieldName = second, .width = 100,
                           .total = true}};
    model::AddElement(r, std::move(t));
    const std::string text = FillWith(Compile(r), PostgresRequest(pg), nullptr, true);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(Figures(TotalLines(text)), Figures(c.totals)) << text;
  }
}

// Every template of the catalogue over six rows: each table row prints once, with every text
// column; each chart and map prints as often as the template means.
TEST_F(TableRowsTest, EveryTemplatePrintsEachRowAndChartAsMeant) {
  struct Shape {
    const char* text;
    size_t count;
    bool line = false;  // the text is a line of its own
  };
  struct Expect {
    const char* id;
    std::vector<Shape> shapes;
  };
  const int n = 6;
  const std::vector<Expect> expects = {
      {"dashboard", {{"Chart A", 1}, {"Chart B", 1}, {"Chart C", 1}, {"Chart D", 1}}},
      {"statistics", {{"Distribution", 1}}},
      {"executive-summary", {{"Key Metrics", 1}}},
      {"gis-report",
       {{"MAP · REPORT DATASET", 1}, {"LEGEND", 1}, {"SCALE", 1}}},
      {"atlas", {{"MAP · REPORT DATASET", n}, {"LEGEND", n}}},
  };
  auto catalogue = templatex::NewManager("");
  for (const auto& info : catalogue->List()) {
    if (info.id == "blank") continue;
    SCOPED_TRACE(info.id);
    auto made = catalogue->Instantiate(info.id, "");
    ASSERT_TRUE(made) << made.error().message();
    model::Report r = std::move(*made);
    ReadRows(r);
    std::string xml;
    const std::string text = FillText(Compile(r, info.id, &xml), Rows(r, n));
    ASSERT_FALSE(text.empty());
    // Every text column of every table, row by row.
    for (const auto& [id, e] : r.elements) {
      if (e.type != model::ElementTable) continue;
      for (const auto& column : e.columns) {
        const model::Field* f = nullptr;
        for (const auto& field : r.fields) {
          if (field.name == column.fieldName) f = &field;
        }
        ASSERT_NE(f, nullptr) << column.fieldName;
        if (f->class_ != "java.lang.String") continue;
        for (int i = 0; i < n; ++i) {
          const std::string value = f->name + std::to_string(i);
          EXPECT_EQ(Count(text, value), 1u) << e.name << ": " << value << "\n" << text;
        }
      }
    }
    for (const Expect& x : expects) {
      if (info.id != x.id) continue;
      // Chart texts are drawn as text for this count.
      const std::string shown = FillText(CompileText(WithChartText(xml), "charts"), Rows(r, n));
      for (const Shape& s : x.shapes) {
        EXPECT_EQ(s.line ? CountLines(shown, s.text) : Count(shown, s.text), s.count)
            << s.text << "\n" << shown;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::jrxml
