// The DuckDB runner and the real engine, over files made here with the runtime's own driver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "provider/duckdb/jdbc/provider.h"
#include "provider/duckdb/types.h"

namespace orvane::provider::duckdb {
namespace {

namespace sfs = std::filesystem;
using testfiles::ReadFile;
using testfiles::TempDir;

// Only the exact value "true" counts; an unset variable or another value means a local run.
bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// sales (150 rows of every kind the preview shows), with views over a Parquet and a CSV copy of
// it beside the database file.
constexpr const char* kMaker = R"JAVA(import java.sql.*;
public class MakeSales {
  public static void main(String[] a) throws Exception {
    String dir = a[0];
    try (Connection c = DriverManager.getConnection("jdbc:duckdb:" + dir + "/sales.duckdb");
         Statement s = c.createStatement()) {
      s.execute("CREATE TABLE sales AS SELECT CAST(i AS INTEGER) AS id,"
          + " CAST(i * 1.25 AS DECIMAL(10,2)) AS amount,"
          + " DATE '2024-01-01' + CAST(i AS INTEGER) AS day,"
          + " TIMESTAMP '2024-01-01 10:00:00' + INTERVAL (i) HOUR AS ts,"
          + " CASE i % 3 WHEN 0 THEN 'north' WHEN 1 THEN 'south' ELSE 'east' END AS region,"
          + " CASE WHEN i = 2 THEN NULL ELSE 'n' || i END AS note,"
          + " '\\xAA\\xBB'::BLOB AS b, [1, 2, 3] AS tags, {'k': i} AS st,"
          + " CAST(123456789012345678901234567 AS HUGEINT) AS h"
          + " FROM range(1, 151) t(i)");
      s.execute("COPY (SELECT id, amount, region FROM sales) TO '" + dir + "/sales.parquet' (FORMAT parquet)");
      s.execute("COPY (SELECT id, amount, region FROM sales) TO '" + dir + "/sales.csv' (HEADER)");
      s.execute("CREATE VIEW v_parquet AS SELECT * FROM read_parquet('" + dir + "/sales.parquet')");
      s.execute("CREATE VIEW v_csv AS SELECT * FROM read_csv('" + dir + "/sales.csv')");
    }
  }
}
)JAVA";

// The database is made once for the whole suite and shared through static pointers. A null
// runtime_ means that the report runtime was not found, which SetUp turns into a skip or a
// failure. The tests share one file, so they must leave it unchanged.
class DuckDBEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string home = std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
    // An early return leaves runtime_ null and records no failure here; SetUp reports it for each
    // test.
    if (!sfs::exists(home + "/lib/orvane-report-runtime.jar")) return;
    ::setenv("ORVANE_JASPER_HOME", home.c_str(), 1);
    // Needs ORVANE_JASPER_HOME, set on the line above, so that the runtime of this source tree is
    // the one found.
    auto rt = jasper::FindRuntime();
    if (!rt) return;
    runtime_ = new jasper::Runtime(*rt);
    dir_ = new TempDir();
    ASSERT_TRUE(fs::WriteFileAtomic(dir_->path() + "/MakeSales.java", kMaker));
    // Java runs the single source file directly, without a separate compile step. The DuckDB
    // driver comes from the runtime's own classpath, so the file is written by the same engine
    // that later reads it.
    auto made = process::Run(process::Command{
        .path = runtime_->JavaBin,
        .args = {"-cp", jasper::Classpath(*runtime_), dir_->path() + "/MakeSales.java", dir_->path()},
        .timeout = std::chrono::seconds(120)});
    ASSERT_TRUE(made && made->Success()) << (made ? made->err : made.error().message());
  }
  static void TearDownTestSuite() {
    // Both pointers may still be null when setup stopped early, and deleting null does nothing.
    // They are reset so that a repeated run of the suite starts afresh.
    delete dir_;
    delete runtime_;
    dir_ = nullptr;
    runtime_ = nullptr;
  }
  void SetUp() override {
    if (!runtime_) {
      // In CI a missing runtime is a failure, because a skip would let the whole suite pass
      // without having run.
      if (InCI()) FAIL() << "report runtime not built (scripts/build-runtime)";
      GTEST_SKIP() << "report runtime not built (scripts/build-runtime)";
    }
  }
  static std::string DB() { return dir_->path() + "/sales.duckdb"; }
  // No options are set, so with no files listed the connection resolves to database mode.
  static ConnectionConfig Conn() { return ConnectionConfig{.provider = "duckdb", .database = DB()}; }

  static jasper::Runtime* runtime_;
  static TempDir* dir_;
};

jasper::Runtime* DuckDBEngine::runtime_ = nullptr;
TempDir* DuckDBEngine::dir_ = nullptr;

TEST_F(DuckDBEngine, BrowsesTheFile) {
  Provider p;
  auto test = p.TestConnection(Conn());
  // The text after << is evaluated only when the assertion fails, so error() is not called on a
  // good result.
  ASSERT_TRUE(test) << test.error().message();
  EXPECT_TRUE(test->connected);
  // Tied to the 1.4 series: a runtime with another minor version of DuckDB fails here until the
  // prefix is changed.
  EXPECT_TRUE(strings::HasPrefix(test->serverVersion, "DuckDB v1.4")) << test->serverVersion;
  // One table and the two views, v_parquet and v_csv.
  EXPECT_EQ(test->tableCount, 3);

  auto schemas = p.ListSchemas(Conn());
  ASSERT_TRUE(schemas) << schemas.error().message();
  ASSERT_EQ(schemas->size(), 1u);
  EXPECT_EQ((*schemas)[0].name, "main");

  auto tables = p.ListTables(Conn(), "main");
  ASSERT_TRUE(tables) << tables.error().message();
  ASSERT_EQ(tables->size(), 3u);
  // The order counts as well: the table is expected first and a view after it.
  EXPECT_EQ((*tables)[0].name, "sales");
  EXPECT_EQ((*tables)[0].type, "table");
  EXPECT_EQ((*tables)[1].type, "view");

  auto cols = p.ListColumns(Conn(), "main", "sales");
  ASSERT_TRUE(cols) << cols.error().message();
  std::map<std::string, std::string> classes;
  // Maps the type text that the engine itself reports, so a change in how DuckDB spells a type
  // shows up here. The DECIMAL(10,2) column has to give BigDecimal, and the list column falls to
  // String.
  for (const auto& c : *cols) classes[c.name] = MapJavaClass(c.dataType);
  EXPECT_EQ(classes["amount"], "java.math.BigDecimal");
  EXPECT_EQ(classes["day"], "java.util.Date");
  EXPECT_EQ(classes["ts"], "java.sql.Timestamp");
  // "[B" is the JVM's name for a byte array.
  EXPECT_EQ(classes["b"], "[B");
  EXPECT_EQ(classes["tags"], "java.lang.String");

  // These classes come from describing a query, not from the table's column list as above. The
  // parameter is given as text although it is compared with a decimal column.
  auto fields = FieldsFromSQL("SELECT id, amount, day FROM sales WHERE amount > $P{min}", {{"min", "1"}},
                              Conn());
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[0].class_, "java.lang.Integer");
  EXPECT_EQ((*fields)[1].class_, "java.math.BigDecimal");
  EXPECT_EQ((*fields)[2].class_, "java.util.Date");
}

TEST_F(DuckDBEngine, Previews) {
  Provider p;
  // An amount is id * 1.25, so amounts above 180 start at id 145. Regions repeat every three ids,
  // and 145 and 148 are south, which the list leaves out. That leaves 146, 147, 149 and 150.
  auto bound = p.PreviewQuery(
      Conn(), "SELECT id, region FROM sales WHERE amount > $P{min} AND $X{IN, region, regions} ORDER BY id",
      {{"min", "180"}, {"regions", json::Value::array({"north", "east"})}}, 100);
  // The call can succeed and still hold an empty value, so both levels are tested before the rows
  // are read.
  ASSERT_TRUE(bound && *bound) << (bound ? "" : bound.error().message());
  std::vector<std::string> ids;
  for (const auto& row : (*bound)->rows) ids.push_back(row[0] + ":" + row[1]);
  EXPECT_EQ(ids, (std::vector<std::string>{"146:east", "147:north", "149:east", "150:north"}));

  // The optional filter: no value keeps every row, a value filters.
  const std::string optional =
      "SELECT count(*) FROM sales WHERE ($P{r} IS NULL OR region = $P{r}) AND "
      "($P{n} IS NULL OR id <= $P{n})";
  // North is every third id, so 50 of 150 rows, and 10 of them have an id up to 30. With no values
  // both conditions are true through IS NULL and all 150 rows count.
  struct Optional {
    ParamValues values;
    std::string count;
  } optionals[] = {{{{"r", "north"}, {"n", 30}}, "10"}, {{{"r", "north"}}, "50"}, {{}, "150"}};
  for (const auto& o : optionals) {
    auto counted = p.PreviewQuery(Conn(), optional, o.values, 10);
    ASSERT_TRUE(counted && *counted) << (counted ? "" : counted.error().message());
    EXPECT_EQ((*counted)->rows.at(0).at(0), o.count);
    // Describing the same text must also work when r or n has no value, as in the last two cases.
    auto fields = FieldsFromSQL(optional, o.values, Conn());
    ASSERT_TRUE(fields) << fields.error().message();
  }

  auto cells = p.PreviewQuery(Conn(), "SELECT amount, h, tags, note FROM sales WHERE id IN (2, 3) ORDER BY id", {}, 10);
  ASSERT_TRUE(cells && *cells);
  ASSERT_EQ((*cells)->rows.size(), 2u);
  // The row with id 2: the amount keeps its two decimals, the 27-digit number keeps all its
  // digits, the list is written without spaces, and the null note becomes an empty string.
  EXPECT_EQ((*cells)->rows[0], (std::vector<std::string>{"2.50", "123456789012345678901234567", "[1,2,3]", ""}));

  // The views read files beside the database, so this also shows that the engine's file
  // restrictions leave those files readable.
  for (const char* view : {"v_parquet", "v_csv"}) {
    auto v = p.PreviewQuery(Conn(), std::string("SELECT * FROM ") + view + " ORDER BY id", {}, 5);
    ASSERT_TRUE(v && *v) << view << ": " << (v ? "" : v.error().message());
    EXPECT_EQ((*v)->rows.size(), 5u) << view;
    // Five rows are asked for and 150 exist, so the preview must say that it was cut.
    EXPECT_TRUE((*v)->truncated) << view;
  }
  // The trailing comment does not hide the rows' end: 100 rows, and more exist.
  auto noted = p.PreviewQuery(Conn(), "SELECT * FROM sales -- note", {}, 100);
  // If the row limit were added to the end of the text on the same line, the comment would swallow
  // it.
  ASSERT_TRUE(noted && *noted) << (noted ? "" : noted.error().message());
  EXPECT_EQ((*noted)->rows.size(), 100u);
  EXPECT_TRUE((*noted)->truncated);
}

// Nothing that writes reaches the engine, and the file stays as it was.
TEST_F(DuckDBEngine, WritesAreRefused) {
  // Taken before any statement runs, to be compared with the file at the end of the test.
  struct stat before {};
  ASSERT_EQ(::stat(DB().c_str(), &before), 0);
  std::string bytes = ReadFile(DB());
  std::string d = dir_->path();
  struct Case {
    std::string sql;
    std::string error;
  };
  const Case cases[] = {
      {"INSERT INTO sales(id) VALUES (1)", "report datasets are read-only; INSERT is not allowed"},
      {"COPY sales TO '" + d + "/out.csv'", "report datasets are read-only; COPY is not allowed"},
      {"ATTACH '" + d + "/new.duckdb'", "report datasets are read-only; ATTACH is not allowed"},
      {"INSTALL httpfs", "report datasets require a SELECT query"},
      {"LOAD httpfs", "report datasets require a SELECT query"},
      {"PRAGMA enable_profiling", "report datasets are read-only; PRAGMA ENABLE_PROFILING is not allowed"},
      {"SET threads = 1", "report datasets require a SELECT query"},
      {"CALL checkpoint()", "report datasets require a SELECT query"},
      {"SELECT 1; COPY sales TO '" + d + "/out.csv'", "report datasets require a single statement"},
      {"/* /* */ SELECT 1 */ DELETE FROM sales", "report datasets are read-only; DELETE is not allowed"},
  };
  Provider p;
  for (const auto& c : cases) {
    auto preview = p.PreviewQuery(Conn(), c.sql, {}, 10);
    ASSERT_FALSE(preview) << c.sql;
    EXPECT_EQ(preview.error().message(), c.error) << c.sql;
    // Describing a query is a separate way in and must refuse the same text with the same message.
    auto described = FieldsFromSQL(c.sql, {}, Conn());
    ASSERT_FALSE(described) << c.sql;
    EXPECT_EQ(described.error().message(), c.error) << c.sql;
  }
  // What the guard lets through still meets the engine's locks.
  auto outside = p.PreviewQuery(Conn(), "SELECT * FROM read_csv('/etc/passwd')", {}, 10);
  // This is a plain SELECT, so the statement check accepts it and the refusal has to come from the
  // engine, as the wording shows.
  ASSERT_FALSE(outside);
  EXPECT_TRUE(strings::Contains(outside.error().message(), "file system operations are disabled"))
      << outside.error().message();
  for (const char* reading : {"SUMMARIZE sales", "PRAGMA table_info('sales')"}) {
    auto r = p.PreviewQuery(Conn(), reading, {}, 10);
    EXPECT_TRUE(r) << reading << ": " << r.error().message();
  }

  struct stat after {};
  ASSERT_EQ(::stat(DB().c_str(), &after), 0);
  // Content and modification time are both compared, because a rewrite with equal bytes would show
  // only in the time.
  EXPECT_EQ(ReadFile(DB()), bytes);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // The refused COPY and ATTACH statements named these files, so their absence shows that neither
  // took effect.
  EXPECT_FALSE(sfs::exists(d + "/out.csv"));
  EXPECT_FALSE(sfs::exists(d + "/new.duckdb"));
}

// A junk file where the extension belongs: files mode fails with the engine's own reason.
TEST_F(DuckDBEngine, JunkExtensionFailsFilesMode) {
  // A runtime of its own, so that the junk extension does not land in the real one that other
  // tests use.
  TempDir rt;
  sfs::create_directories(rt.path() + "/extensions/duckdb");
  // The jars are copied because the runner needs a complete lib directory beside the extensions
  // directory.
  sfs::copy(runtime_->LibDir, rt.path() + "/lib", sfs::copy_options::recursive);
  // The file exists under the expected name, so a check for presence alone would pass; the failure
  // has to come from loading it.
  ASSERT_TRUE(fs::WriteFileAtomic(rt.path() + "/extensions/duckdb/httpfs.duckdb_extension", "junk"));
  RunnerOptions o;
  o.runtime = jasper::Runtime{runtime_->JavaBin, rt.path() + "/lib", rt.path() + "/classes"};
  ConnectionConfig files{.provider = "duckdb"};
  files.options = {{"mode", "files"}, {"files", R"([{"alias":"s","source":"https://example.com/s.csv"}])"}};
  // Called directly instead of through Provider, because the runner options carry the temporary
  // runtime.
  auto r = testViaJDBC(files, o);
  ASSERT_FALSE(r);
  // The reason must be about the extension, not about the address of the listed file.
  EXPECT_TRUE(strings::Contains(r.error().message(), "is not a DuckDB extension")) << r.error().message();
}

// Files mode lists its data files as external files, the type the page and the visual query
// read them by.
TEST_F(DuckDBEngine, FilesModeListsExternalFiles) {
  TempDir rt;
  sfs::create_directories(rt.path() + "/extensions/duckdb");
  // A link is enough here, since the test adds files only under extensions.
  sfs::create_directory_symlink(runtime_->LibDir, rt.path() + "/lib");
  // Present for the pre-run check; local files never load it.
  ASSERT_TRUE(fs::WriteFileAtomic(rt.path() + "/extensions/duckdb/httpfs.duckdb_extension", "junk"));
  RunnerOptions o;
  // The classes directory is named but not created, so the jars in lib have to be enough to run.
  o.runtime = jasper::Runtime{runtime_->JavaBin, rt.path() + "/lib", rt.path() + "/classes"};
  ConnectionConfig files{.provider = "duckdb"};
  // ExternalFromRelation would refuse a local path like this one, but listing the tables has to
  // work with it, which keeps the test off the network.
  const std::string csv = dir_->path() + "/sales.csv";
  // The path is put into the JSON without escaping, so the temporary directory's name must hold no
  // quote or backslash.
  files.options = {{"mode", "files"},
                   {"files", R"([{"alias":"sales","source":")" + csv + R"(","format":"csv"}])"}};
  // The first argument is the schema asked for, and the listed table has to come back under that
  // same name.
  auto tables = tablesViaJDBC("files", files, o);
  ASSERT_TRUE(tables) << tables.error().message();
  ASSERT_EQ(tables->size(), 1u);
  EXPECT_EQ((*tables)[0].name, "sales");
  // The same word that EnrichExternalTables writes and CompileManualSQL looks for; a different
  // spelling would send the query to a quoted table name instead of the reader function.
  EXPECT_EQ((*tables)[0].type, "EXTERNAL_FILE");
  EXPECT_EQ((*tables)[0].schema, "files");
}

}  // namespace
}  // namespace orvane::provider::duckdb
