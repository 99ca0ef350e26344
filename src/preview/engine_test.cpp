#include "preview/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "storage/project_store.h"

namespace orvane::preview {
namespace {

namespace sfs = std::filesystem;
namespace sqldb = platform::sqldb;
using testfiles::TempDir;

// Rows of a SQLite query, as the data service's fetch gives them; with a source count, as a
// document source tells it.
RowFetcher SQLiteFetcher(std::string path, std::vector<int>* limits, int64_t sourceCount = -1) {
  return [path, limits, sourceCount](const std::string&, const std::string& sql,
                                     const std::map<std::string, json::Value>&, int limit,
                                     int64_t* sourceRows)
             -> orvane::Result<std::vector<CollectionRow>> {
    limits->push_back(limit);
    if (sourceCount >= 0) *sourceRows = sourceCount;
    auto db = sqldb::DB::Open("sqlite", {{"path", path}, {"mode", "ro"}});
    if (!db) return Fail(db.error());
    auto rows = (*db)->Query(sqldb::Context::Background(), sql);
    if (!rows) return Fail(rows.error());
    std::vector<CollectionRow> out;
    auto cols = rows->Columns();
    while (true) {
      auto more = rows->Next();
      if (!more) return Fail(more.error());
      if (!*more || int(out.size()) >= limit) break;
      CollectionRow row;
      for (size_t i = 0; i < cols.size(); ++i) {
        const auto& v = rows->Values()[i];
        if (auto* n = std::get_if<int64_t>(&v)) row[cols[i]] = *n;
        else if (auto* s = std::get_if<std::string>(&v)) row[cols[i]] = *s;
        else row[cols[i]] = nullptr;
      }
      out.push_back(std::move(row));
    }
    return out;
  };
}

model::Element DetailField(std::string_view field, double x) {
  model::Element e = model::NewElement(model::ElementField, "", x, 0);
  e.bounds = model::Rect{x, 0, 120, 16};
  e.binding.type = "field";
  e.binding.field = std::string(field);
  return e;
}

model::Report ItemsReport() {
  model::Report r = model::NewReport("Items");
  r.fields = {model::Field{"", "name", "java.lang.String", "text", ""},
              model::Field{"", "qty", "java.lang.Integer", "integer", ""}};
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 16;
  for (auto e : {DetailField("name", 0), DetailField("qty", 130)}) {
    e.bandId = detail.id;
    model::AddElement(r, e);
  }
  r.query.mode = std::string(model::QueryModeSQL);
  r.query.manualSql = "SELECT name, qty FROM items ORDER BY name";
  return r;
}

model::Parameter Param(std::string name, std::string type, std::string selection,
                       std::string def, std::vector<std::string> defs = {}) {
  model::Parameter p;
  p.name = std::move(name);
  p.type = std::move(type);
  p.selection = std::move(selection);
  p.defaultValue = std::move(def);
  p.defaultValues = std::move(defs);
  return p;
}

std::string PdfText(const std::string& pdf, const TempDir& dir) {
  std::string path = dir / "out.pdf";
  EXPECT_TRUE(fs::WriteFileAtomic(path, pdf).has_value());
  auto text = process::Run(process::Command{.path = "pdftotext", .args = {path, "-"}});
  EXPECT_TRUE(text.has_value());
  return text ? text->out : "";
}

TEST(PreviewParameters, Coercion) {
  std::vector<model::Parameter> params = {
      Param("Regions", "Text", "multiple", "", {" a ", "", "b"}),
      Param("Tags", "Text", "multiple", "x"),
      Param("Count", "Integer", "", "7"),
      Param("Since", "Date", "", "")};
  auto out = CoerceParameters(params, {{"Tags", {"Text", "p, q"}},
                                       {"Since", {"", "2024-01-02"}},
                                       {"Extra", {"", "free"}}});
  struct Want {
    std::string name, type, value;
  } wants[] = {{"Regions", "Collection", "a,b"}, {"Tags", "Collection", "p, q"},
               {"Count", "Integer", "7"},        {"Since", "Date", "2024-01-02"},
               {"Extra", "Text", "free"}};
  ASSERT_EQ(out.size(), std::size(wants));
  for (const auto& w : wants) {
    EXPECT_EQ(out[w.name].type, w.type) << w.name;
    EXPECT_EQ(out[w.name].value, w.value) << w.name;
  }
  // Defaults and supplied items keep their own commas as a list.
  EXPECT_EQ(out["Regions"].values, (std::vector<std::string>{"a", "b"}));
  auto listed = CoerceParameters(params, {{"Tags", {"Text", "", {"Smith, John", "Doe"}}}});
  EXPECT_EQ(listed["Tags"].type, "Collection");
  EXPECT_EQ(listed["Tags"].values, (std::vector<std::string>{"Smith, John", "Doe"}));

  // A default written as an expression is left unset, so the engine works it out; an empty
  // field leaves it so, a typed value replaces it. Literal defaults are sent as before.
  std::vector<model::Parameter> exprs = {
      Param("Today", "Date", "", "new java.util.Date()"), Param("Label", "Text", "", "$P{From}"),
      Param("Ids", "Integer", "multiple", "", {"1", "Integer.valueOf(2)"}),
      Param("Unit", "Text", "", "Sales (EUR)")};
  auto unset = CoerceParameters(exprs, {{"Label", {"Text", " "}}, {"Ids", {"", "", {""}}}});
  ASSERT_EQ(unset.size(), 1u);
  EXPECT_EQ(unset["Unit"].value, "Sales (EUR)");
  auto typed = CoerceParameters(exprs, {{"Today", {"Date", "2024-05-06"}}, {"Label", {"", "x"}}});
  EXPECT_EQ(typed["Today"].value, "2024-05-06");
  EXPECT_EQ(typed["Label"].type, "Text");
  EXPECT_EQ(typed["Label"].value, "x");
}

TEST(PreviewParameters, JDBCUse) {
  ConnectionConfig pg{.provider = "postgis", .host = " ", .database = "db"};
  EXPECT_FALSE(UsableOverJDBC(pg));
  pg.host = "localhost";
  EXPECT_TRUE(UsableOverJDBC(pg));
  EXPECT_FALSE(UsableOverJDBC(ConnectionConfig{.provider = "csv", .host = "h", .database = "d"}));
  EXPECT_TRUE(UsableOverJDBC(ConnectionConfig{.provider = "SQLite", .database = "/tmp/x.db"}));
  EXPECT_FALSE(UsableOverJDBC(ConnectionConfig{.provider = "sqlite"}));
  // DuckDB: a database file, or in files mode at least one data file.
  EXPECT_TRUE(UsableOverJDBC(ConnectionConfig{.provider = " DuckDB ", .database = "/d/a.duckdb"}));
  ConnectionConfig files{.provider = "duckdb"};
  files.options = {{"mode", "files"}};
  EXPECT_FALSE(UsableOverJDBC(files));
  files.options["files"] = R"([{"alias":"s","source":"https://h/s.csv"}])";
  EXPECT_TRUE(UsableOverJDBC(files));
  EXPECT_TRUE(UsableOverJDBC(ConnectionConfig{.provider = "snowflake", .host = "acct"}));
  EXPECT_FALSE(UsableOverJDBC(ConnectionConfig{.provider = "snowflake", .host = " "}));
}

class Lookup : public ConnectionLookup {
 public:
  std::map<std::string, ConnectionConfig> conns;
  orvane::Result<ConnectionConfig> GetConnection(const std::string& id) const override {
    auto it = conns.find(id);
    if (it == conns.end()) return Fail("connection not found");
    return it->second;
  }
};

TEST(PreviewData, MapCredentialsAndCompletion) {
  Lookup lookup;
  lookup.conns["gs"] = ConnectionConfig{.id = "gs", .name = "Geo", .host = " http://geo:8080/geoserver// ",
                                        .username = "u", .password = "s3cret"};
  lookup.conns["qg"] = ConnectionConfig{.id = "qg", .host = "http://qgis",
                                        .options = {{"defaultProject", "maps/city.qgz"}}};
  lookup.conns["qbad"] = ConnectionConfig{.id = "qbad", .host = "http://qgis2",
                                          .options = {{"defaultProject", "C:/maps/my map?.qgs"}}};
  model::Report r = model::NewReport("Maps");
  auto map = [&](std::string source, std::string conn, std::string url = "") {
    model::Element e = model::NewElement(model::ElementMap, r.bands[0].id, 0, 0);
    e.source = std::move(source);
    e.connectionId = std::move(conn);
    e.serviceUrl = std::move(url);
    std::string id = e.id;
    model::AddElement(r, e);
    return id;
  };
  std::string blank = map("geoserver", "gs");
  std::string kept = map("geoserver", "gs", "http://other");
  std::string q = map("qgisServer", "qg");
  std::string qb = map("qgisServer", "qbad");
  std::string w = map("wms", "nowhere");

  Options o;
  o.geoserverAuth = CollectGeoServerAuth(&lookup, &r);
  o.qgisAuth = CollectQGISAuth(&lookup, &r);
  o.wmsAuth = CollectWMSAuth(&lookup, &r);
  EXPECT_TRUE(o.wmsAuth.empty());
  ASSERT_EQ(o.geoserverAuth.size(), 2u);  // by name and by id
  EXPECT_EQ(o.geoserverAuth["Geo"].baseUrl, "http://geo:8080/geoserver");
  EXPECT_EQ(o.geoserverAuth["gs"].password, "s3cret");
  EXPECT_EQ(o.qgisAuth["qg"].project, "city.qgz");
  EXPECT_EQ(o.qgisAuth["qbad"].project, "");

  model::Report done = r;
  CompleteMapServices(done, o);
  EXPECT_EQ(done.elements[blank].serviceUrl, "http://geo:8080/geoserver");
  EXPECT_EQ(done.elements[kept].serviceUrl, "http://other");
  EXPECT_EQ(done.elements[q].qgisProject, "city.qgz");
  EXPECT_EQ(done.elements[qb].qgisProject, "");
  EXPECT_EQ(done.elements[w].serviceUrl, "");
  EXPECT_EQ(r.elements[blank].serviceUrl, "");
}

// The other database connections the design reads, the sibling reports' included, by the key
// the writer names them by, with their secrets; one no longer saved stops the preview.
TEST(PreviewData, OtherDatabaseConnections) {
  TempDir dir;
  Lookup lookup;
  for (const char* id : {"main", "geo", "files", "deep"}) {
    lookup.conns[id] = ConnectionConfig{.id = id, .provider = "sqlite", .database = "/tmp/x.db",
                                        .password = std::string("pw-") + id};
  }
  auto place = [](model::Report& r, std::string_view kind, std::string conn) -> model::Element& {
    model::Element e = model::NewElement(kind, model::BandByType(r, model::BandDetail)->id, 0, 0);
    e.name = "Regions";
    e.bounds = model::Rect{0, 0, 100, 16};
    e.source = "postgis";
    e.connectionId = std::move(conn);
    std::string id = e.id;
    model::AddElement(r, e);
    return r.elements[id];
  };
  model::Report sibling = ItemsReport();
  sibling.name = "Shop";
  sibling.dataSource.connectionId = "files";
  place(sibling, model::ElementMap, "deep");
  place(sibling, model::ElementMap, "files");  // the sibling's own connection
  auto saved = storage::SaveSiblingReport(dir.path(), &sibling);
  ASSERT_TRUE(saved) << saved.error().message();

  model::Report r = ItemsReport();
  r.dataSource.connectionId = "main";
  place(r, model::ElementMap, "main");
  place(r, model::ElementMap, "geo").connectionName = "Tour PostGIS";
  place(r, model::ElementSubreport, "").subreportReportKey = sibling.artifactBase;

  auto got = CollectDataConnections(&lookup, &r, dir.path());
  ASSERT_TRUE(got) << got.error().message();
  std::vector<std::string> keys;
  for (const auto& [key, c] : *got) {
    keys.push_back(key);
    EXPECT_EQ(c.password, "pw-" + key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"deep", "files", "geo"}));
  // Without the project folder no sibling is read.
  EXPECT_EQ(CollectDataConnections(&lookup, &r, "")->size(), 1u);

  lookup.conns.erase("geo");
  auto missing = CollectDataConnections(&lookup, &r, dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Map \"Regions\" in the Detail band reads connection \"Tour PostGIS\", which is no "
            "longer among the saved connections");
}

TEST(PreviewData, Preparation) {
  model::Report r = ItemsReport();
  ConnectionConfig excel{.id = "x", .provider = "Excel"};
  auto none = PreparePreviewData(&r, &excel, {}, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Excel failed: collection fetch is not available");
  std::map<std::string, json::Value> seen;
  int seenLimit = 0;
  RowFetcher failing = [&](const std::string&, const std::string&,
                           const std::map<std::string, json::Value>& values, int limit,
                           int64_t*) -> orvane::Result<std::vector<CollectionRow>> {
    seen = values;
    seenLimit = limit;
    return Fail("sheet missing");
  };
  // A multiple selection travels as its items, so "North, East" stays one item.
  auto failed = PreparePreviewData(
      &r, &excel,
      {{"Region", {"Text", "West"}},
       {"regions", {"Collection", "North, East, south", {"North, East", "south"}}}},
      failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Excel failed: sheet missing");
  EXPECT_EQ(json::Value(seen).dump(), R"({"Region":"West","regions":["North, East","south"]})");
  EXPECT_EQ(seenLimit, 5001);

  ConnectionConfig duck{.provider = "duckdb"};
  r.query.manualSql = "SELECT * FROM t;;";
  auto d = PreparePreviewData(&r, &duck, {}, nullptr);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->isolatedCompile);
  EXPECT_EQ(d->report->query.manualSql, "SELECT * FROM t LIMIT 5001");
  EXPECT_EQ(d->rowLimit, 5000);
  r.query.manualSql = "SELECT * FROM t LIMIT 10";
  EXPECT_EQ(ReportWithDuckDBRowLimit(r, 5000).query.manualSql, "SELECT * FROM t LIMIT 10");

  ConnectionConfig pg{.provider = "postgis", .host = "h", .database = "d"};
  auto p = PreparePreviewData(&r, &pg, {}, nullptr);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->rows);
  EXPECT_FALSE(p->isolatedCompile);
}

// The values a document query reads: defaults of every kind worked out as the report engine
// would, a value handed over first; a form the program cannot work out names the parameter, but
// only when the query reads it.
TEST(PreviewData, DocumentQueryDefaults) {
  auto param = [](std::string name, std::string type, std::string def) {
    model::Parameter p;
    p.name = std::move(name);
    p.type = std::move(type);
    p.defaultValue = std::move(def);
    p.hidden = true;
    return p;
  };
  model::Parameter list = param("Regions", "Text", "");
  list.selection = "multiple";
  list.defaultValues = {"\"No\" + \"rth\"", "South"};
  struct Case {
    std::string what;
    std::vector<model::Parameter> params;
    std::map<std::string, ParamValue> values;
    std::string want;  // the values as JSON, or the failure
  } cases[] = {
      {"plain text and date", {param("A", "Text", "North"), param("D", "Date", "2024-02-01")}, {},
       R"({"A":"North","D":"2024-02-01"})"},
      {"no default is null", {param("A", "Text", "")}, {}, "{}"},
      {"literals joined, another parameter read before it is declared",
       {param("A", "Text", "$P{B} + \"-\" + 7"), param("B", "Text", "\"x\\\"y\"")}, {},
       R"({"A":"x\"y-7","B":"x\"y"})"},
      {"wrapped values", {param("D", "Date", "java.sql.Date.valueOf(\"2024-03-05\")"),
                          param("N", "Integer", "Integer.valueOf(42)"), param("T", "Boolean", "Boolean.valueOf(true)")},
       {}, R"({"D":"2024-03-05","N":"42","T":"true"})"},
      {"a multiple selection", {list}, {}, R"({"Regions":["North","South"]})"},
      {"a value wins, an empty one leaves the default",
       {param("A", "Text", "North"), param("B", "Text", "\"S\" + \"outh\"")},
       {{"A", {"Text", "West"}}, {"B", {"Text", ""}}}, R"({"A":"West","B":"South"})"},
      {"numbers are added by the engine, not joined", {param("N", "Integer", "Integer.valueOf(1 + 2)")}, {},
       "the default of parameter \"N\" is an expression this preview cannot work out for the "
       "document query; give the parameter a value or a plain default"},
      {"a loop", {param("A", "Text", "$P{B}"), param("B", "Text", "$P{A}")}, {},
       "the default of parameter \"A\" is an expression this preview cannot work out for the "
       "document query; give the parameter a value or a plain default"},
      {"a method call the query does not read", {param("U", "Text", "$P{V}.toUpperCase()"), param("V", "Text", "v")},
       {}, R"({"V":"v"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model::Report r = ItemsReport();
    r.parameters = c.params;
    auto got = DocumentQueryValues(r, c.values, "SELECT * FROM t WHERE a = $P{A} AND n = $P{N} AND "
                                                "$X{IN, r, Regions}");
    EXPECT_EQ(got ? json::Value(*got).dump() : got.error().message(), c.want);
  }
}

TEST(PreviewLog, WMSLinesWithoutLogins) {
  TempDir dir;
  AppendWMSLog(dir.path(), "progress\n  WMS GetMap URL: http://bob:pw@maps:8080/wms?x=1  \n");
  AppendWMSLog(dir.path(), "nothing here");
  std::string path = dir / std::string(kWMSLogName);
  auto text = fs::ReadFile(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "WMS GetMap URL: http://maps:8080/wms?x=1\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TempDir other;
  std::string target = other / "target";
  testfiles::WriteFile(target, "");
  sfs::create_symlink(target, other / std::string(kWMSLogName));
  AppendWMSLog(other.path(), "WMS GetMap URL: http://maps/wms");
  EXPECT_EQ(*fs::ReadFile(target), "");
}

// A SQLite file with the table items (name, qty) filled by the statement.
void MakeItemsDB(const std::string& path, const std::string& fill) {
  auto db = sqldb::DB::Open("sqlite", {{"path", path}, {"mode", "rwc"}});
  ASSERT_TRUE(db) << db.error().message();
  auto ctx = sqldb::Context::Background();
  ASSERT_TRUE((*db)->Exec(ctx, "CREATE TABLE items (name TEXT, qty INTEGER)"));
  ASSERT_TRUE((*db)->Exec(ctx, fill));
  (*db)->Close();
}

class PreviewRuntime : public jrxml::RuntimeFixture {
 protected:
  static std::vector<std::string> WorkEntries(const std::string& work) {
    std::vector<std::string> names;
    for (const auto& e : sfs::recursive_directory_iterator(work)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
};

// One JVM per render: a SQLite table through the fetcher, then the same table over JDBC.
TEST_F(PreviewRuntime, RendersFetchedRowsAndJDBCThenCloses) {
  TempDir dir;
  std::string dbPath = dir / "items.db";
  ASSERT_NO_FATAL_FAILURE(MakeItemsDB(dbPath, "INSERT INTO items VALUES ('Apple', 3), ('Banana', 5)"));
  sfs::create_directory(dir / "logs");
  auto made = Engine::Make(*runtime_, dir / "logs");
  ASSERT_TRUE(made) << made.error().message();
  Engine& engine = **made;
  std::vector<std::string> requests;
  engine.SetRequestHook([&](const std::string& req) { requests.push_back(req); });

  model::Report r = ItemsReport();
  r.parameters = {Param("Regions", "Text", "multiple", "", {"North", "South"})};
  std::vector<int> limits;
  ConnectionConfig csv{.id = "c1", .provider = "csv"};
  auto prepared = PreparePreviewData(&r, &csv, {}, SQLiteFetcher(dbPath, &limits));
  ASSERT_TRUE(prepared) << prepared.error().message();
  ASSERT_TRUE(prepared->rows);
  EXPECT_EQ(limits, std::vector<int>{5001});
  EXPECT_FALSE(prepared->rowCap.reached);

  Options o;
  o.collectionRows = prepared->rows;
  o.connection = ConnectionConfig{.provider = "postgis", .host = "h", .database = "d", .password = "pw"};
  o.parameters = {{"Extra", {"", "x"}}};
  Result res = engine.Render(&*prepared->report, o);
  ASSERT_TRUE(res.ok) << res.JSON();
  EXPECT_EQ(res.pageCount, 1);
  EXPECT_TRUE(res.pdf.starts_with("%PDF"));
  std::string text = PdfText(res.pdf, dir);
  for (const char* want : {"Apple", "Banana", "3", "5"}) {
    EXPECT_TRUE(strings::Contains(text, want)) << want << " not in:\n" << text;
  }
  ASSERT_EQ(requests.size(), 1u);
  json::Value req = json::Value::parse(requests[0]);
  EXPECT_EQ(req["collectionData"].size(), 2u);
  EXPECT_EQ(req["collectionData"][0]["name"], "Apple");
  EXPECT_FALSE(req.contains("jdbcUrl"));  // rows win over the connection
  EXPECT_FALSE(req.contains("password"));
  EXPECT_EQ(req["parameters"]["Regions"]["type"], "Collection");
  EXPECT_EQ(req["parameters"]["Regions"]["value"], json::Value::parse(R"(["North","South"])"));
  EXPECT_EQ(req["parameters"]["Extra"]["type"], "Text");
  EXPECT_TRUE(strings::Contains(res.JSON(), "\"pdf\":\"JVBER")) << res.JSON().substr(0, 80);

  // Over JDBC: the runner reads the SQLite file itself.
  Options j;
  j.connection = ConnectionConfig{.provider = "sqlite", .database = dbPath};
  res = engine.Render(&r, j);
  ASSERT_TRUE(res.ok) << res.JSON();
  EXPECT_TRUE(strings::Contains(PdfText(res.pdf, dir), "Banana"));
  req = json::Value::parse(requests.back());
  EXPECT_TRUE(strings::Contains(req["jdbcUrl"].get<std::string>(), "jdbc:sqlite:"));
  EXPECT_FALSE(req.contains("collectionData"));

  // No request, PDF or render folder is left; only the compile folders stay.
  for (const auto& name : WorkEntries(engine.workDir())) {
    EXPECT_FALSE(name.ends_with(".json") || name.ends_with(".pdf") || name.starts_with("render-"))
        << name;
  }

  std::string work = engine.workDir();
  ASSERT_TRUE(engine.Close());
  EXPECT_FALSE(sfs::exists(work));
  ASSERT_TRUE(engine.Close());
  res = engine.Render(&r, j);
  ASSERT_TRUE(res.error);
  EXPECT_EQ(res.error->Text(), "runtime: Preview engine is closed");
  res = engine.Render(nullptr, j);
  EXPECT_EQ(res.error->message, "No report is loaded");
}

// A DuckDB file made here with the runtime's own driver: the query gets the preview's limit, the
// report compiles apart from any project and the runner opens the file read-only.
TEST_F(PreviewRuntime, DuckDBFileWithRowLimit) {
  TempDir dir;
  std::string db = dir / "items.duckdb";
  std::string maker = dir / "MakeItems.java";
  ASSERT_TRUE(fs::WriteFileAtomic(maker, R"JAVA(import java.sql.*;
public class MakeItems {
  public static void main(String[] a) throws Exception {
    try (Connection c = DriverManager.getConnection("jdbc:duckdb:" + a[0]); Statement s = c.createStatement()) {
      s.execute("CREATE TABLE items AS SELECT 'Item ' || lpad(CAST(i AS VARCHAR), 4, '0') AS name,"
          + " CAST(i AS INTEGER) AS qty FROM range(6000) t(i)");
    }
  }
})JAVA"));
  auto made = process::Run(process::Command{
      .path = runtime_->JavaBin, .args = {"-cp", jasper::Classpath(*runtime_), maker, db},
      .timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(made && made->Success()) << (made ? made->err : made.error().message());

  model::Report r = ItemsReport();
  ConnectionConfig duck{.id = "d", .provider = "duckdb", .database = db};
  // A query that would write is refused before the render.
  r.query.manualSql = "/* /* */ SELECT 1 */ DELETE FROM items";
  auto refused = PreparePreviewData(&r, &duck, {}, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "report datasets are read-only; DELETE is not allowed");
  // A trailing line comment does not swallow the preview's limit.
  r.query.manualSql = "SELECT name, qty FROM items ORDER BY name -- note";
  auto prepared = PreparePreviewData(&r, &duck, {}, nullptr);
  ASSERT_TRUE(prepared) << prepared.error().message();
  EXPECT_TRUE(prepared->isolatedCompile);
  // One row past the cap: the runner fills the first 5,000 and tells whether there were more.
  EXPECT_EQ(prepared->report->query.manualSql,
            "SELECT name, qty FROM items ORDER BY name -- note\nLIMIT 5001");

  auto engine = Engine::Make(*runtime_, "");
  ASSERT_TRUE(engine);
  std::string request;
  (*engine)->SetRequestHook([&](const std::string& req) { request = req; });
  Options o{.connection = duck, .rowLimit = prepared->rowLimit};
  Result res = (*engine)->Render(&*prepared->report, o);
  ASSERT_TRUE(res.ok) << res.JSON().substr(0, 2000);
  EXPECT_TRUE(res.jasperPath.starts_with((*engine)->workDir() + "/compile-")) << res.jasperPath;
  json::Value req = json::Value::parse(request);
  EXPECT_EQ(req["duckdbSession"], json::Value({{"mode", "database"}, {"databasePath", db}}));
  EXPECT_EQ(req["rowLimit"], 5000);
  EXPECT_FALSE(req.contains("password"));
  std::string text = PdfText(res.pdf, dir);
  EXPECT_EQ(strings::Count(text, "Item "), 5000);
  EXPECT_TRUE(strings::Contains(text, "Item 4999"));
  EXPECT_FALSE(strings::Contains(text, "Item 5000"));
  EXPECT_EQ(res.notice, "Preview shows the first 5,000 rows; totals cover those rows only");
  EXPECT_EQ(json::Value::parse(res.JSON())["notice"], res.notice);

  // Exactly 5,000 rows: nothing was left out.
  r.query.manualSql = "SELECT name, qty FROM items WHERE qty < 5000";
  auto exact = PreparePreviewData(&r, &duck, {}, nullptr);
  ASSERT_TRUE(exact) << exact.error().message();
  Result all =
      (*engine)->Render(&*exact->report, Options{.connection = duck, .rowLimit = exact->rowLimit});
  ASSERT_TRUE(all.ok) << all.JSON().substr(0, 2000);
  EXPECT_EQ(strings::Count(PdfText(all.pdf, dir), "Item "), 5000);
  EXPECT_EQ(all.notice, "");
  EXPECT_FALSE(json::Value::parse(all.JSON()).contains("notice"));
}

// 6,000 rows in a SQLite table: the fetch stops at the preview's 5,000, all of them print, and
// the answer says the rest were left out.
TEST_F(PreviewRuntime, FetchedRowsStopAtTheLimit) {
  TempDir dir;
  std::string dbPath = dir / "many.db";
  ASSERT_NO_FATAL_FAILURE(MakeItemsDB(
      dbPath, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) "
              "INSERT INTO items SELECT printf('Row %04d', i), i FROM n"));
  model::Report r = ItemsReport();
  std::vector<int> limits;
  ConnectionConfig csv{.id = "c1", .provider = "csv"};
  auto prepared = PreparePreviewData(&r, &csv, {}, SQLiteFetcher(dbPath, &limits, 6000));
  ASSERT_TRUE(prepared) << prepared.error().message();
  ASSERT_EQ(prepared->rows->size(), 5000u);
  EXPECT_TRUE(prepared->rowCap.reached);
  auto engine = Engine::Make(*runtime_, "");
  ASSERT_TRUE(engine);
  Options o{.collectionRows = prepared->rows, .rowCap = prepared->rowCap};
  Result res = (*engine)->Render(&*prepared->report, o);
  ASSERT_TRUE(res.ok) << res.JSON().substr(0, 2000);
  std::string text = PdfText(res.pdf, dir);
  EXPECT_EQ(strings::Count(text, "Row "), 5000);
  EXPECT_TRUE(strings::Contains(text, "Row 4999"));
  EXPECT_EQ(res.notice, "Preview shows the first 5,000 of 6,000 rows; totals cover those rows only");
  // A source that does not know its count is said without it.
  EXPECT_EQ(RowCapNotice(RowCap{true, -1}),
            "Preview shows the first 5,000 rows; totals cover those rows only");
  EXPECT_EQ(RowCapNotice(RowCap{}), "");
}

TEST_F(PreviewRuntime, CompileFailureKeepsItsCategory) {
  TempDir dir;
  auto made = Engine::Make(*runtime_, "");
  ASSERT_TRUE(made);
  model::Report r = ItemsReport();
  model::Element bad = DetailField("name", 260);
  bad.binding = {};
  bad.expression = "$F{name}.noSuchMethod(";
  bad.bandId = model::BandByType(r, model::BandDetail)->id;
  model::AddElement(r, bad);
  Result res = (*made)->Render(&r, Options{.collectionRows = std::vector<CollectionRow>{}});
  ASSERT_FALSE(res.ok);
  ASSERT_TRUE(res.error);
  EXPECT_EQ(res.error->category, "compilation") << res.JSON();
  EXPECT_TRUE(res.jasperPath.empty());
}


// A stand-in for java: the compile runner touches the .jasper it is asked for, the preview runner
// writes a PDF after a pause (so that two renders overlap) and both print their reply.
jasper::Runtime FakeRuntime(const std::string& dir) {
  std::string bin = dir + "/java";
  std::string script = R"SH(#!/bin/sh
req=$(cat)
case "$req" in *'"failRun"'*) echo '{"ok":false,"message":"boom"}'; echo 'trace' >&2; exit 1 ;; esac
field() { printf '%s' "$req" | sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
case "$*" in
  *CompileRunner*) : > "$(field jasper)"; echo '{"ok":true,"bytes":1}' ;;
  *) sleep 1; printf '%%PDF-1.4 fake' > "$(field pdf)"; echo 'WMS GetMap URL: https://u:p@h/wms?token=t&LAYERS=a'; echo '{"ok":true,"pages":2}' ;;
esac
)SH";
  EXPECT_TRUE(fs::WriteFileAtomic(bin, script, 0700));
  sfs::create_directories(dir + "/lib");
  sfs::create_directories(dir + "/classes");
  return jasper::Runtime{.JavaBin = bin, .LibDir = dir + "/lib", .ClassDir = dir + "/classes",
                         .quickStart = false};
}

// Two overlapping Snowflake key-pair renders: each key lies in its own render folder, 0600 in
// a 0700 folder while the runner works, and is gone afterwards.
TEST(PreviewRequest, SnowflakeKeyPerRenderAndDataKeys) {
  TempDir dir;
  auto made = Engine::Make(FakeRuntime(dir.path()), dir.path());
  ASSERT_TRUE(made) << made.error().message();
  Engine& engine = **made;
  std::mutex mu;
  std::vector<json::Value> requests;
  std::vector<std::string> modes;
  engine.SetRequestHook([&](const std::string& text) {
    json::Value req = json::Value::parse(text);
    std::lock_guard lock(mu);
    if (req.contains("jdbcProperties")) {
      std::string key = req["jdbcProperties"]["private_key_file"].get<std::string>();
      struct stat file {}, folder {};
      if (::stat(key.c_str(), &file) == 0 && ::stat(sfs::path(key).parent_path().c_str(), &folder) == 0) {
        modes.push_back(fmt::format("{:o} {:o}", file.st_mode & 0777, folder.st_mode & 0777));
      }
    }
    requests.push_back(std::move(req));
  });
  model::Report r = ItemsReport();
  ConnectionConfig sf{.provider = "snowflake", .host = "acct", .username = "svc", .password = " pass "};
  sf.options = {{"authenticator", "keypair"}, {"privateKeyPem", "-----BEGIN PRIVATE KEY-----\nAA\n-----END PRIVATE KEY-----"}};
  Options o{.connection = sf};
  Result a, b;
  std::thread t([&] { a = engine.Render(&r, o); });
  b = engine.Render(&r, o);
  t.join();
  ASSERT_TRUE(a.ok) << a.JSON();
  ASSERT_TRUE(b.ok) << b.JSON();
  EXPECT_EQ(a.pageCount, 2);
  ASSERT_EQ(requests.size(), 2u);
  const std::string keyA = requests[0]["jdbcProperties"]["private_key_file"];
  std::string keyB = requests[1]["jdbcProperties"]["private_key_file"];
  EXPECT_NE(keyA, keyB);
  EXPECT_TRUE(keyA.starts_with(engine.workDir() + "/render-")) << keyA;
  EXPECT_EQ(modes, (std::vector<std::string>{"600 700", "600 700"}));
  EXPECT_EQ(requests[0]["jdbcProperties"]["authenticator"], "snowflake_jwt");
  EXPECT_EQ(requests[0]["jdbcProperties"]["private_key_file_pwd"], "pass");
  EXPECT_FALSE(sfs::exists(keyA));
  EXPECT_FALSE(sfs::exists(keyB));
  EXPECT_FALSE(strings::Contains(requests[0].dump(), "BEGIN PRIVATE KEY"));
  // A failed run removes its key too, and an empty category reads "runtime".
  Options failing = o;
  failing.parameters = {{"failRun", {"", "1"}}};
  Result failed = engine.Render(&r, failing);
  EXPECT_FALSE(failed.ok);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->Text(), "runtime: boom");
  EXPECT_EQ(failed.error->stackTrace, "trace");
  std::string keyC = requests.back()["jdbcProperties"]["private_key_file"];
  EXPECT_NE(keyC, keyA);
  EXPECT_FALSE(sfs::exists(keyC));
  // The runner's map requests reach the private log without logins or tokens.
  EXPECT_EQ(*fs::ReadFile(dir / std::string(kWMSLogName)),
            "WMS GetMap URL: https://h/wms?LAYERS=a\nWMS GetMap URL: https://h/wms?LAYERS=a\n");

  // A blank PostgreSQL host sends no data keys; zero rows send an empty list.
  requests.clear();
  ASSERT_TRUE(engine.Render(&r, Options{.connection = ConnectionConfig{.provider = "postgis", .host = " ",
                                                                       .database = "d"}}).ok);
  ASSERT_TRUE(engine.Render(&r, Options{.collectionRows = std::vector<CollectionRow>{}}).ok);
  ASSERT_EQ(requests.size(), 2u);
  for (const char* key : {"jdbcUrl", "jdbcDriver", "username", "password", "collectionData"}) {
    EXPECT_FALSE(requests[0].contains(key)) << key;
  }
  EXPECT_EQ(requests[1]["collectionData"], json::Value::array());
  for (const auto& e : sfs::recursive_directory_iterator(engine.workDir())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("render-")) << e.path();
  }

  // A render compiles outside the project, which gets nothing written; the project's pictures
  // are reachable from the render's own folder, and only the latest render's folder stays.
  const std::string project = dir / "project";
  sfs::create_directories(project + "/images");
  ASSERT_TRUE(fs::WriteFileAtomic(project + "/images/pic.png", "png"));
  Options inProject{.projectDir = project, .collectionRows = std::vector<CollectionRow>{}};
  Result first = engine.Render(&r, inProject);
  Result second = engine.Render(&r, inProject);
  ASSERT_TRUE(first.ok && second.ok) << first.JSON() << second.JSON();
  const sfs::path scratch = sfs::path(second.jasperPath).parent_path();
  EXPECT_TRUE(scratch.string().starts_with(engine.workDir() + "/compile-")) << scratch;
  EXPECT_FALSE(sfs::exists(sfs::path(first.jasperPath).parent_path()));
  EXPECT_EQ(*fs::ReadFile((scratch / "images/pic.png").string()), "png");
  std::vector<std::string> written;
  for (const auto& e : sfs::recursive_directory_iterator(project)) written.push_back(e.path().string());
  EXPECT_EQ(written, (std::vector<std::string>{project + "/images", project + "/images/pic.png"}));
}

// The report's own key-pair connection and another one the design reads: each logs in with its
// own key, in a file of its own, whatever key the design names the other by.
TEST(PreviewRequest, SnowflakeKeyPerConnection) {
  TempDir dir;
  auto made = Engine::Make(FakeRuntime(dir.path()), dir.path());
  ASSERT_TRUE(made) << made.error().message();
  std::vector<std::string> files, texts;  // the report's, then the other's, as the runner sees them
  (*made)->SetRequestHook([&](const std::string& text) {
    json::Value request = json::Value::parse(text);
    for (const json::Value* c : {&request, &request["connections"]["../other"]}) {
      files.push_back((*c)["jdbcProperties"]["private_key_file"]);
      texts.push_back(fs::ReadFile(files.back()).value_or(""));
    }
  });
  auto keyPair = [](std::string key) {
    ConnectionConfig c{.provider = "snowflake", .host = "acct", .username = "svc"};
    c.options = {{"authenticator", "keypair"}, {"privateKeyPem", std::move(key)}};
    return c;
  };
  model::Report r = ItemsReport();
  Options o{.connection = keyPair("REPORT KEY"), .connections = {{"../other", keyPair("OTHER KEY")}}};
  Result res = (*made)->Render(&r, o);
  ASSERT_TRUE(res.ok) << res.JSON();
  EXPECT_EQ(texts, (std::vector<std::string>{"REPORT KEY\n", "OTHER KEY\n"}));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0], files[1]);
  for (const std::string& file : files) {
    EXPECT_TRUE(file.starts_with((*made)->workDir() + "/render-")) << file;
    EXPECT_FALSE(sfs::exists(file)) << file;
  }
}

// Reports on one SQLite file that read other databases: their elements read the connection
// they name, and a caller that supplies none gets a failure naming it.
class OtherConnections : public PreviewRuntime {
 protected:
  void SetUp() override {
    PreviewRuntime::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto found = sqldb::testenv::Find("ORVANE_TEST_PG");
    if (!found) {
      if (sqldb::testenv::InCI()) FAIL() << "ORVANE_TEST_PG server not set up";
      GTEST_SKIP() << "ORVANE_TEST_PG server not set up (run under scripts/testenv)";
    }
    pg_ = *found;
    auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg_));
    ASSERT_TRUE(db) << db.error().message();
    for (const char* st : {
             "CREATE EXTENSION IF NOT EXISTS postgis",
             "DROP TABLE IF EXISTS conn_regions, conn_sales",
             "CREATE TABLE conn_regions (name text, geom geometry(Polygon, 4326))",
             "INSERT INTO conn_regions VALUES ('Fjord', ST_MakeEnvelope(10, 50, 12, 52, 4326))",
             "CREATE TABLE conn_sales (region text, amount numeric)",
             "INSERT INTO conn_sales VALUES ('Fjord', 600), ('Fjord', 37), ('Coast', 571)"}) {
      auto done = (*db)->Exec(sqldb::Context::Background(), st);
      ASSERT_TRUE(done) << st << ": " << done.error().message();
    }
    // The report's own file has tables of the same names with other rows.
    main_ = dir_ + "/tours.db";
    auto lite = sqldb::DB::Open("sqlite", {{"path", main_}, {"mode", "rwc"}});
    ASSERT_TRUE(lite) << lite.error().message();
    for (const char* st : {"CREATE TABLE items (name TEXT, qty INTEGER)",
                           "INSERT INTO items VALUES ('Apple', 3)",
                           "CREATE TABLE conn_sales (region TEXT, amount NUMERIC)",
                           "INSERT INTO conn_sales VALUES ('Fjord', 999)"}) {
      ASSERT_TRUE((*lite)->Exec(sqldb::Context::Background(), st)) << st;
    }
    (*lite)->Close();
  }

  ConnectionConfig PG() const {
    return ConnectionConfig{.id = "pg-tour", .name = "Tour PostGIS", .provider = "postgis",
                            .host = pg_.host, .port = std::stoll(pg_.port),
                            .database = pg_.database, .username = pg_.user,
                            .password = pg_.password, .sslMode = "disable"};
  }
  ConnectionConfig Main() const {
    return ConnectionConfig{.id = "tours", .name = "Tours", .provider = "sqlite", .database = main_};
  }

  // A report on the SQLite file whose title band holds what the test adds.
  model::Report ToursReport() const {
    model::Report r = ItemsReport();
    r.dataSource.provider = "sqlite";
    r.dataSource.connectionId = "tours";
    for (auto& b : r.bands) {
      if (b.type != model::BandDetail) b.height = 0;
    }
    model::BandByType(r, model::BandTitle)->height = 240;
    return r;
  }
  model::Element& AddTo(model::Report& r, std::string_view kind, std::string name,
                        model::Rect box) {
    model::Element e = model::NewElement(kind, model::BandByType(r, model::BandTitle)->id, 0, 0);
    e.bounds = box;
    e.name = std::move(name);
    std::string id = e.id;
    model::AddElement(r, e);
    return r.elements[id];
  }

  sqldb::testenv::Server pg_;
  std::string main_;
};

// The map's polygon from PostGIS is drawn in its fill colour, through the whole preview path.
TEST_F(OtherConnections, MapOverPostGIS) {
  model::Report r = ToursReport();
  model::Element& m = AddTo(r, model::ElementMap, "Regions", {100, 20, 200, 200});
  m.source = "postgis";
  m.connectionId = "pg-tour";
  m.connectionName = "Tour PostGIS";
  m.table = "conn_regions";
  m.geometryColumn = "geom";
  m.showLegend = m.showScaleBar = m.showNorthArrow = false;
  m.labels.reset();
  m.symbology->renderer = "single";
  m.symbology->singleSymbol.fillColor = "#d01010";
  m.symbology->singleSymbol.opacity = 1;
  m.border.style = "none";
  m.border.width = 0;

  Lookup lookup;
  lookup.conns = {{"pg-tour", PG()}, {"tours", Main()}};
  auto keyed = CollectDataConnections(&lookup, &r, "");
  ASSERT_TRUE(keyed) << keyed.error().message();
  auto engine = Engine::Make(*runtime_, "");
  ASSERT_TRUE(engine);
  std::string request;
  (*engine)->SetRequestHook([&](const std::string& req) { request = req; });
  Result res = (*engine)->Render(&r, Options{.connection = Main(), .connections = *keyed});
  ASSERT_TRUE(res.ok) << res.JSON().substr(0, 2000);
  json::Value req = json::Value::parse(request);
  EXPECT_EQ(req["connections"]["pg-tour"]["password"], pg_.password);
  EXPECT_TRUE(strings::Contains(req["connections"]["pg-tour"]["jdbcUrl"].get<std::string>(),
                                "jdbc:postgresql:"));

  ASSERT_TRUE(fs::WriteFileAtomic(Path("out.pdf"), res.pdf));
  PageImage page = RenderFirstPage();
  const int x = static_cast<int>(r.page.marginLeft) + 200;
  const int y = static_cast<int>(r.page.marginTop) + 120;
  const unsigned char* p = &page.rgb[(static_cast<size_t>(y) * page.width + x) * 3];
  EXPECT_TRUE(p[0] > 180 && p[1] < 60 && p[2] < 60) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
}

// A chart over a dataset saved on PostGIS prints PostGIS's sums; a bare JasperReports program
// filling the same design without the key fails naming the connection, and with the key
// supplied as a parameter prints the same sums.
TEST_F(OtherConnections, ChartOverAPostGISDatasetAndABareProgram) {
  model::Report r = ToursReport();
  model::Field region{"", "region", "java.lang.String", "text", ""};
  model::Field amount{"", "amount", "java.math.BigDecimal", "double", ""};
  r.datasets = {model::Dataset{
      .id = "d1", .name = "Sales", .provider = "postgis", .connectionId = "pg-tour",
      .query = "SELECT region, SUM(amount) AS amount FROM conn_sales GROUP BY region",
      .fields = {region, amount}}};
  model::Element& c = AddTo(r, model::ElementChart, "Sales", {0, 0, 400, 220});
  c.chartType = "bar";
  c.title = "";
  c.datasetName = "Sales";
  c.categoryExpression = "region";
  c.showLabels = true;
  c.series = {model::ChartSeries{.id = "s1", .name = "Amount", .valueExpression = "amount"}};

  auto xml = jrxml::Generate(r);
  ASSERT_TRUE(xml) << xml.error().message();
  std::string jasper = CompileText(jrxml::WithChartText(*xml), "sales");
  const ConnectionConfig pg = PG();
  nlohmann::json keyed = {
      {"jdbcUrl", "jdbc:postgresql://" + pg_.host + ":" + pg_.port + "/" + pg_.database},
      {"jdbcDriver", "org.postgresql.Driver"},
      {"username", pg_.user},
      {"password", pg_.password}};
  std::string text = FillWith(jasper, {{"jdbcUrl", "jdbc:sqlite:" + main_},
                                       {"jdbcDriver", "org.sqlite.JDBC"},
                                       {"connections", {{"pg-tour", keyed}}}});
  for (const char* want : {"637", "571", "Fjord", "Coast"}) {
    EXPECT_TRUE(strings::Contains(text, want)) << want << "\n" << text;
  }
  EXPECT_FALSE(strings::Contains(text, "999")) << text;

  std::string program = Path("Bare.java");
  ASSERT_TRUE(fs::WriteFileAtomic(program, R"JAVA(import java.sql.*;
import java.util.*;
import net.sf.jasperreports.engine.*;
import net.sf.jasperreports.engine.util.JRLoader;
public class Bare {
  public static void main(String[] a) throws Exception {
    JasperReport report = (JasperReport) JRLoader.loadObjectFromFile(a[0]);
    Map<String, Object> params = new HashMap<>();
    if (a.length > 3) {
      params.put("orvane.connection.pg-tour", DriverManager.getConnection(a[3], a[4], a[5]));
    }
    try (Connection c = DriverManager.getConnection(a[1])) {
      JasperPrint print = JasperFillManager.fillReport(report, params, c);
      JasperExportManager.exportReportToPdfFile(print, a[2]);
      System.out.println("filled");
    } catch (JRException | RuntimeException e) {
      Throwable t = e;
      while (t.getCause() != null && t.getCause() != t) t = t.getCause();
      System.out.println("failed: " + t.getMessage());
    }
  }
})JAVA"));
  auto bare = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"-Djava.awt.headless=true", "-cp", jasper::Classpath(*runtime_),
                                     program, jasper, "jdbc:sqlite:" + main_, Path("bare.pdf")};
    args.insert(args.end(), extra.begin(), extra.end());
    auto run = process::Run(process::Command{.path = runtime_->JavaBin, .args = args,
                                             .timeout = std::chrono::seconds(120)});
    EXPECT_TRUE(run.has_value());
    return run ? run->out + run->err : std::string();
  };
  std::string out = bare({});
  EXPECT_TRUE(strings::Contains(
      out, "failed: Chart \"Sales\": connection \"pg-tour\" is not supplied to this run"))
      << out;
  out = bare({keyed["jdbcUrl"].get<std::string>(), pg_.user, pg_.password});
  ASSERT_TRUE(strings::Contains(out, "filled")) << out;
  std::string printed = Tool("pdftotext", {Path("bare.pdf"), "-"});
  EXPECT_TRUE(strings::Contains(printed, "637")) << printed;
  EXPECT_FALSE(strings::Contains(printed, "999")) << printed;
}

// A sibling sub-report saved against another SQLite file prints that file's rows.
TEST_F(OtherConnections, SiblingOnAnotherFile) {
  std::string shop = dir_ + "/shop.db";
  ASSERT_NO_FATAL_FAILURE(MakeItemsDB(shop, "INSERT INTO items VALUES ('Kiwi', 7)"));
  TempDir project;
  model::Report sibling = ItemsReport();
  sibling.name = "Shop";
  sibling.dataSource.provider = "sqlite";
  sibling.dataSource.connectionId = "shop";
  for (auto& b : sibling.bands) {
    if (b.type != model::BandDetail) b.height = 0;
  }
  auto saved = storage::SaveSiblingReport(project.path(), &sibling);
  ASSERT_TRUE(saved) << saved.error().message();

  model::Report r = ToursReport();
  model::BandByType(r, model::BandTitle)->height = 40;
  AddTo(r, model::ElementSubreport, "Shop rows", {0, 0, 400, 40}).subreportReportKey =
      sibling.artifactBase;
  Lookup lookup;
  lookup.conns = {{"tours", Main()},
                  {"shop", ConnectionConfig{.id = "shop", .provider = "sqlite", .database = shop}}};
  auto keyed = CollectDataConnections(&lookup, &r, project.path());
  ASSERT_TRUE(keyed) << keyed.error().message();
  auto engine = Engine::Make(*runtime_, "");
  ASSERT_TRUE(engine);
  Result res = (*engine)->Render(
      &r, Options{.connection = Main(), .projectDir = project.path(), .connections = *keyed});
  ASSERT_TRUE(res.ok) << res.JSON().substr(0, 2000);
  std::string text = PdfText(res.pdf, project);
  EXPECT_TRUE(strings::Contains(text, "Kiwi")) << text;
  EXPECT_EQ(strings::Count(text, "Apple"), 1) << text;  // the report's own row, once
}

}  // namespace
}  // namespace orvane::preview

namespace orvane::preview {
namespace {

// The runner JVMs whose working folder is the engine's work folder (per-call runs).
std::vector<int> RunnersIn(const std::string& work) {
  std::vector<int> pids;
  for (const auto& e : sfs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code ec;
    if (sfs::read_symlink(e.path() / "cwd", ec) == sfs::path(work)) pids.push_back(std::stoi(name));
  }
  return pids;
}

bool Alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string p, comm, state;
  return (stat >> p >> comm >> state) && state != "Z";
}

// Previews over a PostgreSQL query that sleeps: no time limit ends them, the user does.
class EndedPreviews : public OtherConnections {
 protected:
  void TearDown() override {
    // The server goes on sleeping for a client that is gone; end those sessions.
    if (auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg_))) {
      (void)(*db)->Exec(sqldb::Context::Background(),
                        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE "
                        "'%pg_sleep(6%' AND pid <> pg_backend_pid()");
    }
    OtherConnections::TearDown();
  }
  model::Report Sleeping(int seconds) const {
    model::Report r = ItemsReport();
    r.query.manualSql = fmt::format("SELECT 'slept'::text AS name, 1 AS qty FROM pg_sleep({})", seconds);
    return r;
  }
  // Waits until a runner of the engine runs; its pid (0 when none came).
  static int WaitForRunner(const std::string& work) {
    for (int i = 0; i < 3000; ++i) {
      auto pids = RunnersIn(work);
      if (!pids.empty()) return pids.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  struct PerCall {
    PerCall() { ::setenv("ORVANE_RUNNER_PER_CALL", "1", 1); }
    ~PerCall() { ::unsetenv("ORVANE_RUNNER_PER_CALL"); }
  };
};

// A second preview of the same report ends the first and its JVM; another key's run goes on,
// and closing the engine (the program's shutdown) ends what is left.
TEST_F(EndedPreviews, ANewerPreviewOfTheReportEndsTheOlderAndClosingEndsTheRest) {
  PerCall perCall;
  auto made = Engine::Make(*runtime_, "");
  ASSERT_TRUE(made) << made.error().message();
  Engine& engine = **made;
  const model::Report slow = Sleeping(600);
  Options o{.connection = PG(), .runKey = "report A"};
  Result first;
  std::thread one([&] { first = engine.Render(&slow, o); });
  const int firstJvm = WaitForRunner(engine.workDir());
  ASSERT_GT(firstJvm, 0) << "the first preview never started its runner";

  model::Report quick = ItemsReport();
  quick.query.manualSql = "SELECT 'fresh'::text AS name, 2 AS qty";
  Result second = engine.Render(&quick, o);
  one.join();
  ASSERT_TRUE(first.error);
  EXPECT_EQ(first.error->Text(), "runtime: The preview was ended: a newer preview of this report started");
  EXPECT_FALSE(first.ok);
  EXPECT_FALSE(Alive(firstJvm)) << "the first preview's JVM outlived it";
  ASSERT_TRUE(second.ok) << second.JSON().substr(0, 400);

  Result other;
  Options b{.connection = PG(), .runKey = "report B"};
  std::thread two([&] { other = engine.Render(&slow, b); });
  const int otherJvm = WaitForRunner(engine.workDir());
  ASSERT_GT(otherJvm, 0);
  ASSERT_TRUE(engine.Render(&quick, Options{.connection = PG(), .runKey = "report A"}).ok);
  EXPECT_TRUE(Alive(otherJvm)) << "another report's preview was ended";
  ASSERT_TRUE(engine.Close());
  two.join();
  ASSERT_TRUE(other.error);
  EXPECT_EQ(other.error->message, "The preview was ended: the program is closing");
  EXPECT_FALSE(Alive(otherJvm));
}

// A PDF kept as a file stays in the work folder, outside the result, and only the two latest do.
TEST_F(PreviewRuntime, KeptPdfFilesStayOutsideTheResult) {
  auto made = Engine::Make(*runtime_, "");
  ASSERT_TRUE(made) << made.error().message();
  model::Report r = ItemsReport();
  std::vector<CollectionRow> rows = {{{"name", "Apple"}, {"qty", 3}}};
  std::vector<std::string> kept;
  for (int i = 0; i < 3; ++i) {
    Result res = (*made)->Render(&r, Options{.collectionRows = rows, .keepPdfFile = true});
    ASSERT_TRUE(res.ok) << res.JSON();
    EXPECT_TRUE(res.pdf.empty());
    EXPECT_TRUE(res.pdfFile.starts_with((*made)->workDir() + "/pdf-")) << res.pdfFile;
    EXPECT_EQ(static_cast<int64_t>(sfs::file_size(res.pdfFile)), res.pdfBytes);
    EXPECT_TRUE(res.PdfBytes().starts_with("%PDF"));
    EXPECT_FALSE(strings::Contains(res.JSON(), "JVBER"));
    kept.push_back(res.pdfFile);
  }
  EXPECT_FALSE(sfs::exists(kept[0]));
  EXPECT_TRUE(sfs::exists(kept[1]) && sfs::exists(kept[2]));
}

// No time limit: a query that sleeps past five minutes still previews. Minutes long, so it runs
// only with ORVANE_LONG_TESTS=1.
TEST_F(EndedPreviews, AQueryPastFiveMinutesStillPreviews) {
  const char* longTests = std::getenv("ORVANE_LONG_TESTS");
  if (longTests == nullptr || std::string_view(longTests) != "1") GTEST_SKIP() << "set ORVANE_LONG_TESTS=1";
  auto made = Engine::Make(*runtime_, "");
  ASSERT_TRUE(made) << made.error().message();
  const model::Report slow = Sleeping(330);
  Result r = (*made)->Render(&slow, Options{.connection = PG()});
  ASSERT_TRUE(r.ok) << r.JSON().substr(0, 400);
  EXPECT_GE(r.durationMs, 330000);
  TempDir dir;
  EXPECT_TRUE(strings::Contains(PdfText(r.pdf, dir), "slept"));
}

}  // namespace
}  // namespace orvane::preview
