#include "preview/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"
#include "platform/sqldb/sqldb.h"

namespace orvane::preview {
namespace {

namespace sfs = std::filesystem;
namespace sqldb = platform::sqldb;
using testfiles::TempDir;

// Rows of a SQLite query, as the data service's fetch gives them.
RowFetcher SQLiteFetcher(std::string path, std::vector<int>* limits) {
  return [path, limits](const std::string&, const std::string& sql,
                        const std::map<std::string, std::string>&,
                        int limit) -> orvane::Result<std::vector<CollectionRow>> {
    limits->push_back(limit);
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
}

TEST(PreviewParameters, JDBCUse) {
  ConnectionConfig pg{.provider = "postgis", .host = " ", .database = "db"};
  EXPECT_FALSE(UsableOverJDBC(pg));
  pg.host = "localhost";
  EXPECT_TRUE(UsableOverJDBC(pg));
  EXPECT_FALSE(UsableOverJDBC(ConnectionConfig{.provider = "csv", .host = "h", .database = "d"}));
  EXPECT_TRUE(UsableOverJDBC(ConnectionConfig{.provider = "SQLite", .database = "/tmp/x.db"}));
  EXPECT_FALSE(UsableOverJDBC(ConnectionConfig{.provider = "sqlite"}));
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
                                          .options = {{"defaultProject", "../etc/passwd"}}};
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

TEST(PreviewData, Preparation) {
  model::Report r = ItemsReport();
  ConnectionConfig excel{.id = "x", .provider = "Excel"};
  auto none = PreparePreviewData(&r, &excel, {}, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Excel failed: collection fetch is not available");
  std::map<std::string, std::string> seen;
  int seenLimit = 0;
  RowFetcher failing = [&](const std::string&, const std::string&,
                           const std::map<std::string, std::string>& values,
                           int limit) -> orvane::Result<std::vector<CollectionRow>> {
    seen = values;
    seenLimit = limit;
    return Fail("sheet missing");
  };
  auto failed = PreparePreviewData(&r, &excel, {{"Region", {"Text", "West"}}}, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Excel failed: sheet missing");
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"Region", "West"}}));
  EXPECT_EQ(seenLimit, 5000);

  ConnectionConfig duck{.provider = "duckdb"};
  r.query.manualSql = "SELECT * FROM t;;";
  auto d = PreparePreviewData(&r, &duck, {}, nullptr);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->isolatedCompile);
  EXPECT_EQ(d->report->query.manualSql, "SELECT * FROM t LIMIT 5000");
  r.query.manualSql = "SELECT * FROM t LIMIT 10";
  EXPECT_EQ(ReportWithDuckDBRowLimit(r, 5000).query.manualSql, "SELECT * FROM t LIMIT 10");

  ConnectionConfig pg{.provider = "postgis", .host = "h", .database = "d"};
  auto p = PreparePreviewData(&r, &pg, {}, nullptr);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->rows);
  EXPECT_FALSE(p->isolatedCompile);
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
  {
    auto db = sqldb::DB::Open("sqlite", {{"path", dbPath}, {"mode", "rwc"}});
    ASSERT_TRUE(db) << db.error().message();
    auto ctx = sqldb::Context::Background();
    ASSERT_TRUE((*db)->Exec(ctx, "CREATE TABLE items (name TEXT, qty INTEGER)"));
    ASSERT_TRUE((*db)->Exec(ctx, "INSERT INTO items VALUES ('Apple', 3), ('Banana', 5)"));
    (*db)->Close();
  }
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
  EXPECT_EQ(limits, std::vector<int>{5000});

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
  EXPECT_EQ(req["parameters"]["Regions"]["value"], "North,South");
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

}  // namespace
}  // namespace orvane::preview
