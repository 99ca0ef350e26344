#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "base/test_files.h"
#include "data/service.h"
#include "platform/keyring/fake.h"
#include "storage/file_locations.h"

namespace orvane::data {
namespace {

struct Docs {
  Docs() {
    store = std::make_shared<storage::ConnectionStore>(cfg / "connections.json");
    service = NewService(store, std::make_shared<credentials::Store>(
                                    std::make_shared<platform::keyring::FakeKeyring>()));
  }
  Result<ConnectionConfig> Save(std::string provider, std::string database,
                                std::map<std::string, std::string> options = {}) {
    ConnectionConfig c;
    c.provider = std::move(provider);
    c.database = std::move(database);
    c.options = std::move(options);
    return service->SaveConnection(c);
  }
  model::Report BoundTo(const ConnectionConfig& c) {
    model::Report r;
    r.dataSource.provider = c.provider;
    r.dataSource.connectionId = c.id;
    return r;
  }

  testfiles::TempDir cfg, in;
  std::shared_ptr<storage::ConnectionStore> store;
  std::unique_ptr<Service> service;
};

TEST(Documents, SavingChecksAndPlacesTheFile) {
  Docs d;
  testfiles::WriteFile(d.in / "sales.CSV", "a,b\n1,2\n");
  testfiles::WriteFile(d.in / "sales.json", "[]");
  auto ok = d.Save("csv", d.in / "sales.CSV", {{"resourceFile", "data/old.csv"}});
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->database, d.in / "sales.CSV");
  EXPECT_FALSE(ok->options.contains("resourceFile"));
  EXPECT_EQ(ok->name, "sales.CSV");

  struct Case {
    std::string provider, path, want;
  } cases[] = {
      {"csv", d.in / "sales.json", "CSV files use a .csv, .tsv, or .txt file"},
      {"csv", "", "CSV file is required"},
      {"excel", d.in / "book.xlsx", "Resource unavailable: book.xlsx"},
      {"xml", "notes.xml", "invalid resource path"},
  };
  for (const auto& c : cases) {
    auto got = d.Save(c.provider, c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().message(), c.want);
  }

  // Links are refused: a linked file and a linked data folder.
  ASSERT_EQ(::symlink((d.in / "sales.CSV").c_str(), (d.in / "link.csv").c_str()), 0);
  EXPECT_EQ(d.Save("csv", d.in / "link.csv").error().message(), "invalid resource path");
  testfiles::TempDir project;
  std::filesystem::create_directories(d.in / "elsewhere");
  testfiles::WriteFile(d.in / "elsewhere/sales.csv", "a\n1\n");
  ASSERT_EQ(::symlink((d.in / "elsewhere").c_str(), (project / "data").c_str()), 0);
  d.service->SetFileRoot(project.path());
  auto linked = d.Save("csv", "data/sales.csv");
  ASSERT_TRUE(linked);  // stored relative: the project does not hold the file
  EXPECT_EQ(d.service->GetConnection(linked->id).error().message(), "invalid resource path");

  EXPECT_EQ(d.store->ListMeta()->size(), 2u);

  // On load an unlisted extension is an invalid path, not the save-time hint.
  storage::ConnectionMeta odd;
  odd.id = "odd";
  odd.provider = "csv";
  odd.database = d.in / "sales.json";
  ASSERT_TRUE(d.store->Upsert(odd));
  EXPECT_EQ(d.service->GetConnection("odd").error().message(), "invalid resource path");
}

TEST(Documents, StagedUploadIsAdopted) {
  Docs d;
  auto staged = storage::StageDatasourceUpload(d.store->DatasourceRoot(), "a.csv", "x\n1\n");
  ASSERT_TRUE(staged);
  ConnectionConfig c;
  c.id = "conn-1";
  c.provider = "csv";
  c.database = *staged;
  auto saved = d.service->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->database, "datasources/conn-1/a.csv");
  EXPECT_EQ(saved->options.at("resourceFile"), "datasources/conn-1/a.csv");
  EXPECT_EQ(testfiles::ModeOf(d.cfg / "datasources/conn-1/a.csv"), 0600u);
  EXPECT_FALSE(std::filesystem::exists(d.cfg / *staged));
  auto loaded = d.service->GetConnection("conn-1");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(testfiles::ReadFile(loaded->database), "x\n1\n");
}

TEST(Documents, ProjectFilesFollowTheOpenProject) {
  Docs d;
  testfiles::TempDir a, b;
  testfiles::WriteFile(a / "data/sales.csv", "from A\n");
  testfiles::WriteFile(b / "data/sales.csv", "from B\n");
  // Saved with no project open: kept project-relative.
  auto saved = d.Save("csv", "data\\sales.csv");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->database, "data/sales.csv");
  EXPECT_EQ(saved->options.at("resourceFile"), "data/sales.csv");
  EXPECT_EQ(d.service->GetConnection(saved->id).error().message(),
            "Resource unavailable: data/sales.csv");

  const std::string catalogue = testfiles::ReadFile(d.store->path());
  d.service->SetFileRoot(a.path());
  auto inA = d.service->GetConnection(saved->id);
  ASSERT_TRUE(inA);
  EXPECT_EQ(testfiles::ReadFile(inA->database), "from A\n");
  EXPECT_EQ(inA->options.at("resourceFile"), "data/sales.csv");
  EXPECT_EQ(testfiles::ReadFile(d.store->path()),
            catalogue);  // loading never rewrites the catalogue

  // Project B bound to the same connection packages its own file, untouched.
  d.service->SetFileRoot(b.path());
  model::Report report = d.BoundTo(*saved);
  ASSERT_TRUE(InstallDocumentPackage(d.service.get(), report, b.path()));
  EXPECT_EQ(testfiles::ReadFile(b / "data/sales.csv"), "from B\n");
  EXPECT_EQ(report.dataSource.resourceFile, "data/sales.csv");
  EXPECT_EQ(report.dataSource.delimiter, "comma");
}

TEST(Documents, PackagesCopyTheConnectionsFile) {
  Docs d;
  testfiles::TempDir project, other;
  testfiles::WriteFile(d.in / "q1.tsv", "a\tb\n1\t2\n");
  auto tsv = d.Save("csv", d.in / "q1.tsv");
  ASSERT_TRUE(tsv);
  model::Report report = d.BoundTo(*tsv);
  report.dataSource.connectionId.clear();
  report.query.connectionId = " " + tsv->id + " ";
  // A link planted at a fixed temporary name is neither followed nor touched.
  std::filesystem::create_directories(project / "data");
  ASSERT_EQ(::symlink((other / "victim").c_str(), (project / "data/q1.tsv.tmp").c_str()), 0);
  ASSERT_TRUE(InstallDocumentPackage(d.service.get(), report, project.path()));
  EXPECT_TRUE(std::filesystem::is_symlink(project / "data/q1.tsv.tmp"));
  EXPECT_FALSE(std::filesystem::exists(other / "victim"));
  EXPECT_EQ(testfiles::ReadFile(project / "data/q1.tsv"), "a\tb\n1\t2\n");
  EXPECT_EQ(testfiles::ModeOf(project / "data/q1.tsv"), 0644u);
  EXPECT_EQ(report.dataSource.resourceFile, "data/q1.tsv");
  EXPECT_EQ(report.dataSource.delimiter, "tab");
  // The same bytes again: nothing to do.
  ASSERT_TRUE(InstallDocumentPackage(d.service.get(), report, project.path()));
  // The user edits the outside file: every later save replaces the copy with the new rows.
  for (const char* rows : {"a\tb\n1\t2\n3\t4\n", "a\tb\n5\t6\n"}) {
    testfiles::WriteFile(d.in / "q1.tsv", rows);
    auto again = InstallDocumentPackage(d.service.get(), report, project.path());
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(testfiles::ReadFile(project / "data/q1.tsv"), rows);
  }
  // A folder merely named data/ is not another project.
  testfiles::WriteFile(other / "data/q1.tsv", "a\tb\n7\t8\n");
  auto plain = d.Save("csv", other / "data/q1.tsv");
  ASSERT_TRUE(plain);
  model::Report plainReport = d.BoundTo(*plain);
  ASSERT_TRUE(InstallDocumentPackage(d.service.get(), plainReport, project.path()));
  EXPECT_EQ(testfiles::ReadFile(project / "data/q1.tsv"), "a\tb\n7\t8\n");

  // Saved while another project was open, the connection names that project's file by its
  // absolute path; it must not replace different data this project already holds.
  testfiles::WriteFile(other / "project.json", "{}");
  testfiles::WriteFile(other / "data/sales.csv", "other project\n");
  testfiles::WriteFile(project / "data/sales.csv", "this project\n");
  d.service->SetFileRoot(other.path());
  auto foreign = d.Save("csv", "data/sales.csv");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->database,
            std::filesystem::canonical(other.path()).string() + "/data/sales.csv");
  d.service->SetFileRoot(project.path());
  model::Report bound = d.BoundTo(*foreign);
  auto refused = InstallDocumentPackage(d.service.get(), bound, project.path());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("data/sales.csv in the project differs"));
  EXPECT_EQ(testfiles::ReadFile(project / "data/sales.csv"), "this project\n");

  // URL sources and lost connections package nothing.
  auto web = d.Save("json", "",
                    {{"source", "URL"},
                     {"jsonUrl", " https://example.com/api/orders.json?page=2 "},
                     {"collection", " items "}});
  ASSERT_TRUE(web) << web.error().message();
  EXPECT_EQ(web->name, "orders");
  model::Report webReport = d.BoundTo(*web);
  webReport.dataSource.resourceFile = "data/old.json";
  ASSERT_TRUE(InstallDocumentPackage(d.service.get(), webReport, project.path()));
  EXPECT_EQ(webReport.dataSource.jsonSource, "url");
  EXPECT_EQ(webReport.dataSource.jsonUrl, "https://example.com/api/orders.json?page=2");
  EXPECT_EQ(webReport.dataSource.jsonCollection, "items");
  EXPECT_EQ(webReport.dataSource.resourceFile, "");
  ASSERT_TRUE(d.service->DeleteConnection(tsv->id));
  model::Report lost = d.BoundTo(*tsv);
  EXPECT_TRUE(InstallDocumentPackage(d.service.get(), lost, project.path()));
  EXPECT_EQ(lost.dataSource.resourceFile, "");
}

TEST(Documents, FailedPackageWriteKeepsTheOldFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Docs d;
  testfiles::TempDir project;
  // A source inside the project may replace the copy in data/.
  testfiles::WriteFile(project / "incoming/big.csv", std::string(64 * 1024, 'y'));
  testfiles::WriteFile(project / "data/big.csv", "old copy\n");
  auto saved = d.Save("csv", project / "incoming/big.csv");
  ASSERT_TRUE(saved);
  auto failingWrite = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    model::Report report = d.BoundTo(*saved);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::_Exit(InstallDocumentPackage(d.service.get(), report, project.path()) ? 1 : 0);
  };
  EXPECT_EXIT(failingWrite(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testfiles::ReadFile(project / "data/big.csv"), "old copy\n");
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(project / "data")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace orvane::data

namespace orvane::data {
namespace {

// A file-backed connection named "People <provider>" over path.
Result<ConnectionConfig> SavePeople(Docs& d, const std::string& provider, const std::string& path,
                                    const std::map<std::string, std::string>& options) {
  ConnectionConfig config;
  config.provider = provider;
  config.name = "People " + provider;
  config.database = path;
  config.options = options;
  return d.service->SaveConnection(config);
}

// Every use of the saved connection fails with want: the data preview, the catalogue, field
// discovery and (when the connection does not load) the report's run.
void ExpectNamedEverywhere(Docs& d, const ConnectionConfig& saved, const std::string& want,
                           bool loads = false) {
  auto preview = d.service->PreviewQuery(saved.id, "SELECT * FROM people", {});
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().message(), want);
  EXPECT_TRUE(IsDataFileFault(preview.error()));
  auto tables = d.service->ListTables(saved.id, "");
  ASSERT_FALSE(tables);
  EXPECT_EQ(tables.error().message(), want);
  model::QueryDefinition query;
  query.mode = "sql";
  query.manualSql = "SELECT * FROM people";
  auto fields = d.service->FieldsFromQueryWithParams(saved.id, {}, query);
  ASSERT_FALSE(fields);
  EXPECT_EQ(fields.error().message(), want);
  // The report's run names the file too, not only the connection.
  if (!loads) {
    auto resolved =
        ResolveSavedConnection(d.service.get(), saved.id, saved.name, saved.provider, "");
    EXPECT_EQ(resolved.failure, want);
  }
}

// A file-backed connection whose file was deleted is named with its file wherever it is used:
// the data preview, the catalogue and field discovery.
TEST(Documents, ADeletedDataFileIsNamedWithItsConnection) {
  struct Case {
    std::string provider, file, content;
    std::map<std::string, std::string> options;
  };
  const std::vector<Case> cases = {
      {"csv", "people.csv", "name,age\nAda,36\n", {}},
      {"excel", "people.xlsx", "not read before the preview", {}},
      {"json", "people.json", "[{\"name\":\"Ada\"}]", {}},
      {"xml", "people.xml", "<people><p name=\"Ada\"/></people>", {}},
      {"sqlite", "people.db", "", {}},
      {"geopackage", "people.gpkg", "", {}},
      {"duckdb", "people.duckdb", "", {{"mode", "database"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    Docs d;
    const std::string path = d.in / c.file;
    testfiles::WriteFile(path, c.content);
    auto saved = SavePeople(d, c.provider, path, c.options);
    ASSERT_TRUE(saved) << saved.error().message();
    ASSERT_EQ(::unlink(path.c_str()), 0);

    const std::string want =
        "The file " + path + " of connection \"People " + c.provider + "\" is missing";
    EXPECT_EQ(MissingDataFileMessage(path, saved->name), want);
    ExpectNamedEverywhere(d, *saved, want);
    // With a project open (that holds no copy) too; a DuckDB file outside the project is
    // refused for that alone.
    testfiles::TempDir project;
    d.service->SetFileRoot(project.path());
    EXPECT_EQ(d.service->PreviewQuery(saved->id, "SELECT * FROM people", {}).error().message(),
              c.provider == "duckdb" ? "database file is not in the report" : want);
  }
}

}  // namespace
}  // namespace orvane::data

#include "docsource/excelfile/test_workbook.h"

namespace orvane::data {
namespace {

// A data file replaced by another kind of file is named with its file and connection wherever
// it is used, as a deleted one is; a pipe or a device in its place is never read.
TEST(Documents, ADataFileOfAnotherKindIsNamedWithItsConnection) {
  struct Kind {
    std::string provider, file, phrase;
    std::map<std::string, std::string> options;
  };
  const std::vector<Kind> kinds = {
      {"csv", "people.csv", "a CSV file", {}},
      {"json", "people.json", "a JSON file", {}},
      {"excel", "people.xlsx", "an Excel workbook", {}},
      {"xml", "people.xml", "an XML file", {}},
      {"sqlite", "people.db", "an SQLite database", {}},
      {"geopackage", "people.gpkg", "a GeoPackage", {}},
      {"duckdb", "people.duckdb", "a DuckDB database", {{"mode", "database"}}},
  };
  std::string noise;
  for (uint32_t x = 7, i = 0; i < 600; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 16));
  }
  noise[100] = '\0';
  namespace tb = docsource::excelfile::testbook;
  const std::string book = tb::workbook({{"People", "<row r=\"1\">" + tb::inl("A1", "name") + "</row>"}});
  const std::string binary = "it holds binary data, not text", text = "it is a text file";
  const std::string sqliteNone = "it holds no SQLite database", duckNone = "it holds no DuckDB database";
  const std::string device = "it links to /dev/zero, which is a device, not a regular file";
  // What replaced the file, and what each kind says of it ("" where it is no other kind).
  struct Replacement {
    std::string what, bytes;  // "" bytes: a link to /dev/zero
    std::map<std::string, std::string> reasons;
    bool readerOnly = false;  // found when the file is read, not when the connection loads
  };
  const std::vector<Replacement> replacements = {
      {"binary noise", noise,
       {{"csv", binary}, {"json", binary}, {"xml", binary}, {"excel", "it is no .xlsx package"},
        {"sqlite", sqliteNone}, {"geopackage", sqliteNone}, {"duckdb", duckNone}}},
      {"a text file", "name,age\nAda,36\n",
       {{"json", "it holds no JSON"}, {"xml", "it holds no XML"}, {"excel", text},
        {"sqlite", text}, {"geopackage", text}, {"duckdb", text}}},
      {"a truncated workbook", book.substr(0, book.size() / 2),
       {{"csv", binary}, {"excel", "it is cut short"}, {"sqlite", sqliteNone}}},
      {"a package that is no workbook", tb::zipOf({{"word/document.xml", "<w:document/>"}}),
       {{"excel", "it is no workbook or a damaged one"}}, true},
      {"a link to /dev/zero", "",
       {{"csv", device}, {"json", device}, {"excel", device}, {"xml", device},
        {"sqlite", device}, {"geopackage", device}, {"duckdb", device}}},
  };
  for (const Replacement& r : replacements) {
    for (const Kind& k : kinds) {
      auto reason = r.reasons.find(k.provider);
      if (reason == r.reasons.end()) continue;
      SCOPED_TRACE(r.what + " as " + k.provider);
      Docs d;
      const std::string path = d.in / k.file;
      testfiles::WriteFile(path, "");
      auto saved = SavePeople(d, k.provider, path, k.options);
      ASSERT_TRUE(saved) << saved.error().message();
      ASSERT_EQ(::unlink(path.c_str()), 0);
      if (r.bytes.empty()) {
        ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
      } else {
        testfiles::WriteFile(path, r.bytes);
      }
      ExpectNamedEverywhere(d, *saved,
                            "The file " + path + " of connection \"People " + k.provider +
                                "\" is not " + k.phrase + " (" + reason->second + ")",
                            r.readerOnly);
    }
  }
}

// Two programs on one catalogue: an edit saved after the other deleted the connection is
// refused and named; saved without its identifier it is a new connection, and the catalogue
// never got the old one back unasked.
TEST(Documents, AConnectionDeletedElsewhereIsNotSavedBackUnasked) {
  Docs here;
  auto otherStore = std::make_shared<storage::ConnectionStore>(here.cfg / "connections.json");
  auto other = NewService(otherStore, std::make_shared<credentials::Store>(
                                          std::make_shared<platform::keyring::FakeKeyring>()));
  testfiles::WriteFile(here.in / "people.csv", "name\nAda\n");
  ConnectionConfig config;
  config.provider = "csv";
  config.name = "People CSV";
  config.database = here.in / "people.csv";
  auto saved = here.service->SaveConnection(config);
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_EQ(other->ListConnections()->size(), 1u);

  // Deleted here, edited there.
  ASSERT_TRUE(here.service->DeleteConnection(saved->id));
  ConnectionConfig edit = *saved;
  edit.name = "People (edited)";
  auto refused = other->SaveConnection(edit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "The connection \"People (edited)\" was deleted in another window. Save it as a new "
            "connection, or drop this edit.");
  EXPECT_TRUE(IsDeletedElsewhere(refused.error()));
  EXPECT_TRUE(here.service->ListConnections()->empty());

  edit.id.clear();
  auto kept = other->SaveConnection(edit);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_NE(kept->id, saved->id);
  auto listed = here.service->ListConnections();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "People (edited)");

  // An edit of a connection that is still there saves as before; a new one with the page's own
  // identifier too.
  edit = *kept;
  edit.name = "People again";
  ASSERT_TRUE(here.service->SaveConnection(edit));
  ConnectionConfig fresh = config;
  fresh.id = "0f0e2a34-page-made";
  ASSERT_TRUE(here.service->SaveConnection(fresh));
  EXPECT_EQ(other->ListConnections()->size(), 2u);
}

}  // namespace
}  // namespace orvane::data
