// The expression builder's catalogue on the real report runtime over PostGIS: every example
// compiles and fills where the builder offers it, and the telling ones print what they say.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/new_report.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::jrxml {
namespace {

namespace sqldb = platform::sqldb;
using namespace std::chrono_literals;

nlohmann::json Catalogue() {
  std::filesystem::path file =
      std::filesystem::path(ORVANE_SOURCE_DIR) / "frontend/src/logic/expressions/catalogue.json";
  std::ifstream in(file);
  EXPECT_TRUE(in.good()) << file;
  return nlohmann::json::parse(in, nullptr, false);
}

// The builder's calc dialect reads references as bare names.
std::string BareNames(std::string text) {
  for (std::string marker : {"$F{", "$P{", "$V{"}) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      size_t close = text.find('}', at);
      if (close == std::string::npos) break;
      text = text.substr(0, at) + text.substr(at + 3, close - at - 3) + text.substr(close + 1);
    }
  }
  return text;
}

std::string CalcType(const std::string& returns) {
  if (returns == "number") return "Decimal";
  if (returns == "boolean") return "Boolean";
  if (returns == "date") return "Date";
  return "Text";
}

// Designs of one printed line per catalogue entry, compiled and filled on the runtime.
class CatalogueFixture : public RuntimeFixture {
 protected:
  // A line of the detail band: a label with the id and a text field holding the expression, or
  // bound to the calculated field.
  void Line(model::Report& r, const std::string& id, const std::string& expression,
            const std::string& variable = "") {
    model::Band& detail = *model::BandByType(r, model::BandDetail);
    const double y = lines_++ * 8;
    detail.height = y + 8;
    model::Element label = model::NewElement(model::ElementStaticText, detail.id, 0, y);
    label.bounds = model::Rect{0, y, 150, 8};
    label.text = "[" + id + "]";
    label.font = model::Font{"", 6, false, false, false};
    model::AddElement(r, std::move(label));
    model::Element e = model::NewElement(model::ElementField, detail.id, 155, y);
    e.bounds = model::Rect{155, y, 400, 8};
    e.name = id;
    e.font = model::Font{"", 6, false, false, false};
    e.blankWhenNull = false;
    if (variable.empty()) {
      e.expression = expression;
    } else {
      e.binding.type = "variable";
      e.binding.variable = variable;
    }
    model::AddElement(r, std::move(e));
  }

  void CalcField(model::Report& r, const std::string& name, const std::string& expression,
                 const std::string& language, const std::string& returns) {
    r.calculatedFields.push_back({"c_" + name, name, expression, CalcType(returns), language});
    Line(r, name, "", name);
  }

  // The cast macros as Java calculated fields, and every calc function (the cast macros among
  // them) as a calc calculated field.
  void AddCalculated(model::Report& r, const nlohmann::json& cat) {
    for (const auto& e : cat["sets"]["cast"]) {
      CalcField(r, "java_" + Tail(e["id"]), e["example"], "java", e["returns"]);
    }
    for (const auto& set : {"calc", "cast"}) {
      for (const auto& e : cat["sets"][set]) {
        CalcField(r, "calc_" + Tail(e["id"]), BareNames(e["example"]), "calc", e["returns"]);
      }
    }
  }

  static std::string Tail(const std::string& id) {
    size_t dot = id.rfind('.');
    return dot == std::string::npos ? id : id.substr(dot + 1);
  }

  // Compiles; a failure names the entries the runtime's messages point at.
  std::string CompileNamed(const model::Report& r, std::string_view stem) {
    auto xml = Generate(r);
    EXPECT_TRUE(xml.has_value()) << (xml ? "" : xml.error().message());
    if (!xml) return {};
    std::string jrxml = Path(std::string(stem) + ".jrxml");
    std::string jasper = Path(std::string(stem) + ".jasper");
    std::ofstream(jrxml, std::ios::binary) << *xml;
    jasper::CompileReply reply = jasper::CompileJRXML(*runtime_, jrxml, jasper);
    if (reply.ok) return jasper;
    std::vector<std::string> lines = strings::Split(*xml, "\n");
    std::string errors;
    for (const auto& e : reply.errors) {
      std::string near;
      // The entry is the label nearest above the failing line ("[id]").
      for (int i = std::min<int>(e.line, static_cast<int>(lines.size())) - 1; i >= 0; --i) {
        size_t at = lines[i].find("CDATA[[");
        if (at != std::string::npos) {
          near = lines[i].substr(at + 7, lines[i].find(']', at + 7) - at - 7);
          break;
        }
      }
      errors += "\n  entry " + near + " (line " + std::to_string(e.line) + "): " + e.message;
    }
    ADD_FAILURE() << reply.category << ": " << reply.message << errors;
    return {};
  }

  // Each id's printed values, row by row, from the PDF's text.
  static std::map<std::string, std::vector<std::string>> Printed(const std::string& text) {
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      size_t open = line.find('[');
      size_t close = line.find(']', open);
      if (open == std::string::npos || close == std::string::npos) continue;
      out[line.substr(open + 1, close - open - 1)].push_back(
          std::string(strings::TrimSpace(line.substr(close + 1))));
    }
    return out;
  }

  int lines_ = 0;
};

class CatalogueRuntime : public CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto found = sqldb::testenv::Find("ORVANE_TEST_PG");
    if (!found) {
      if (InCI()) FAIL() << "ORVANE_TEST_PG server not set up";
      GTEST_SKIP() << "ORVANE_TEST_PG server not set up (run under scripts/testenv)";
    }
    pg_ = *found;
    auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg_));
    ASSERT_TRUE(db) << db.error().message();
    auto ctx = sqldb::Context::Background().WithTimeout(30s);
    for (const char* st : {
             "CREATE EXTENSION IF NOT EXISTS postgis",
             "DROP TABLE IF EXISTS catalogue_rows",
             "CREATE TABLE catalogue_rows (n int, name text, region text, amount float8, "
             "price float8, \"Value\" float8, qty int, population int, born date, stamp timestamp, "
             "geom geometry(Polygon, 4326), other geometry(Point, 4326))",
             "INSERT INTO catalogue_rows VALUES "
             "(1, 'Maipu', 'North', 2.5, 1234.5, 2.345, 7, 5000, '2024-01-01', "
             "'2024-03-01 12:00', ST_MakeEnvelope(-70.8, -33.6, -70.7, -33.5, 4326), "
             "ST_SetSRID(ST_MakePoint(-70.75, -33.55), 4326)), "
             "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"}) {
      auto r = (*db)->Exec(ctx, st);
      ASSERT_TRUE(r) << st << ": " << r.error().message();
    }
    auto area = (*db)->Query(ctx, "SELECT ST_Area(geom::geography)::text FROM catalogue_rows WHERE n = 1");
    ASSERT_TRUE(area) << area.error().message();
    auto next = area->Next();
    ASSERT_TRUE(next && *next);
    serverArea_ = std::stod(std::get<std::string>(area->Values().at(0)));
  }

  // A report over the table with one printed line per entry: its id, then its value.
  model::Report NewReport(std::string where) {
    model::Report r = model::NewReport("Catalogue");
    for (auto& b : r.bands) b.height = 0;
    r.dataSource.provider = "postgis";
    r.query.mode = "sql";
    r.query.manualSql = "SELECT * FROM catalogue_rows " + where + " ORDER BY n";
    r.fields = {{"", "n", "java.lang.Integer", "integer", ""},
                {"", "name", "java.lang.String", "text", ""},
                {"", "region", "java.lang.String", "text", ""},
                {"", "amount", "java.lang.Double", "double", ""},
                {"", "price", "java.lang.Double", "double", ""},
                {"", "Value", "java.lang.Double", "double", ""},
                {"", "qty", "java.lang.Integer", "integer", ""},
                {"", "population", "java.lang.Integer", "integer", ""},
                {"", "born", "java.sql.Date", "date", ""},
                {"", "stamp", "java.sql.Timestamp", "date", ""},
                {"", "geom", "java.lang.Object", "geometry", ""},
                {"", "other", "java.lang.Object", "geometry", ""}};
    model::Parameter p;
    p.id = "p1";
    p.name = "p_geometry";
    p.type = "Text";
    r.parameters.push_back(p);
    return r;
  }

  // Fills over the table; answers each id's printed values, row by row.
  std::map<std::string, std::vector<std::string>> Fill(const std::string& jasper) {
    if (jasper.empty()) return {};
    std::string text = FillWith(
        jasper, {{"jdbcUrl", "jdbc:postgresql://" + pg_.host + ":" + pg_.port + "/" + pg_.database},
                 {"jdbcDriver", "org.postgresql.Driver"},
                 {"username", pg_.user},
                 {"password", pg_.password},
                 {"parameters", {{"p_geometry", {{"type", "string"}, {"value", "POINT(-70.75 -33.55)"}}}}}},
        nullptr, true);
    return Printed(text);
  }

  sqldb::testenv::Server pg_;
  double serverArea_ = 0;
};

// Every "jasper" function and template in a text field (the cast macros only in Java calculated
// fields), every calc function as a calc field: the design compiles and fills one row of values.
TEST_F(CatalogueRuntime, EveryExampleCompilesAndFillsWhereTheBuilderOffersIt) {
  nlohmann::json cat = Catalogue();
  ASSERT_FALSE(cat.is_discarded());
  model::Report r = NewReport("WHERE n = 1");
  for (const auto& set : {"java", "templates"}) {
    for (const auto& e : cat["sets"][set]) Line(r, e["id"], e["example"]);
  }
  AddCalculated(r, cat);
  auto values = Fill(CompileNamed(r, "all"));
  ASSERT_FALSE(values.empty());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text.upper", "MAIPU"},
      {"math.round", "3"},
      {"format.currency", "$1,234.50"},
      {"date.diff", "60"},
      {"java_round", "2.35"},
      {"calc_round", "2.35"},
      {"gis.srid", "4326"},
      {"gis.geometryType", "Polygon"},
      {"calc_Upper", "MAIPU"},
      {"calc_IfNull", "North"},
      {"report.pageCount", "1"},
      // A template that begins and ends with a quote is still an expression.
      {"tpl.switch", "Other"},
  };
  for (const auto& [id, want] : cases) {
    ASSERT_EQ(values[id].size(), 1u) << id;
    EXPECT_EQ(values[id][0], want) << id;
  }
  ASSERT_EQ(values["gis.areaSquareMeters"].size(), 1u);
  std::string area = values["gis.areaSquareMeters"][0];
  area.erase(std::remove(area.begin(), area.end(), ','), area.end());
  EXPECT_NEAR(std::stod(area), serverArea_, 1.0) << area;
}

// Over a row of nulls the null-safe entries (cast macros, calc functions, GIS functions) fill
// too; PAGE_COUNT counts the records of the page.
TEST_F(CatalogueRuntime, NullSafeEntriesFillOverNulls) {
  nlohmann::json cat = Catalogue();
  ASSERT_FALSE(cat.is_discarded());
  model::Report r = NewReport("");
  for (const auto& e : cat["sets"]["java"]) {
    if (e["category"] == "GIS" || e["id"] == "report.pageCount") Line(r, e["id"], e["example"]);
  }
  AddCalculated(r, cat);
  auto values = Fill(CompileNamed(r, "nulls"));
  EXPECT_EQ(values["report.pageCount"], (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(values["calc_IfNull"], (std::vector<std::string>{"North", "none"}));
  EXPECT_EQ(values["calc_Upper"].size(), 2u);
}

// The catalogue's date functions over every class a source gives its dates (java.util.Date from
// the SQL databases and DuckDB, java.sql.Date, java.sql.Timestamp from timestamps, and the
// java.time dates of BigQuery and Cassandra), each from the text its source hands the runtime,
// and over nulls.
TEST_F(CatalogueFixture, DateFunctionsTakeEverySourcesDateClass) {
  nlohmann::json cat = Catalogue();
  ASSERT_FALSE(cat.is_discarded());
  struct Kind {
    std::string name, cls, start, end, endPrinted;
  };
  const std::vector<Kind> kinds = {
      {"util", "java.util.Date", "2024-01-01", "2024-03-01 12:00", "2024-03-01 12:00"},
      {"sql", "java.sql.Date", "2024-01-01", "2024-03-01", "2024-03-01 00:00"},
      {"stamp", "java.sql.Timestamp", "2024-01-01 00:00:00", "2024-03-01 12:00:00", "2024-03-01 12:00"},
      {"local", "java.time.LocalDate", "2024-01-01", "2024-03-01", "2024-03-01 00:00"},
      {"ldt", "java.time.LocalDateTime", "2024-01-01T00:00", "2024-03-01T12:00", "2024-03-01 12:00"},
  };
  // id, the placeholder its value goes in, and what it prints (end: the kind's own text).
  const std::vector<std::tuple<std::string, std::string, std::string>> functions = {
      {"format.date", "start", "01/01/2024"}, {"format.datetime", "end", "end"},
      {"date.year", "start", "2024"},         {"date.month", "start", "01"},
      {"date.day", "start", "01"},            {"date.diff", "", "60"},
      {"tpl.datefmt", "start", "01/01/2024"},
  };
  std::map<std::string, std::string> inserts;
  for (const auto& set : {"java", "templates"}) {
    for (const auto& e : cat["sets"][set]) {
      inserts[e["id"].get<std::string>()] = e["insert"].get<std::string>();
    }
  }
  model::Report r = model::NewReport("Dates");
  for (auto& b : r.bands) b.height = 0;
  nlohmann::json full = nlohmann::json::object(), empty = nlohmann::json::object();
  for (const auto& k : kinds) {
    for (const char* side : {"start", "end"}) {
      std::string name = std::string(side) + "_" + k.name;
      r.fields.push_back({"", name, k.cls, "date", ""});
      full[name] = side == std::string("start") ? k.start : k.end;
      empty[name] = nullptr;
    }
    for (const auto& [id, arg, printed] : functions) {
      ASSERT_TRUE(inserts.contains(id)) << id;
      std::string x = strings::ReplaceAll(inserts[id], "${value}", "$F{" + arg + "_" + k.name + "}");
      x = strings::ReplaceAll(x, "${start}", "$F{start_" + k.name + "}");
      x = strings::ReplaceAll(x, "${end}", "$F{end_" + k.name + "}");
      Line(r, id + "/" + k.name, x);
    }
  }
  auto values = Printed(FillText(CompileNamed(r, "dates"), nlohmann::json::array({full, empty}),
                                 nlohmann::json::object(), nullptr, true));
  for (const auto& k : kinds) {
    for (const auto& [id, arg, printed] : functions) {
      std::string want = printed == "end" ? k.endPrinted : printed;
      EXPECT_EQ(values[id + "/" + k.name], (std::vector<std::string>{want, "null"}))
          << id << " over " << k.cls;
    }
  }
}

}  // namespace
}  // namespace orvane::jrxml
