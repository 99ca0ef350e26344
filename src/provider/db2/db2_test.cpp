/*
 * Checks the Db2 provider from both ends: a shell script stands in for the runner's JVM and a
 * scripted fake driver for the database, so a test decides which source answers and then inspects
 * what was asked of it. Making the script exit with 1 pushes a call on to the catalogue queries.
 * The runtime override, the driver registered as "db2" and the log sink are shared by the process,
 * so the helper objects must stay alive during the calls they serve. The last two tests register
 * the JDBC drivers, one against a closed port and one against a server named in the environment.
 */
#include "provider/db2/db2.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/strings.h"
#include "platform/jdbc/jdbc.h"
#include "platform/sqldb/fake_driver.h"

namespace orvane::provider::db2 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::sqldb::Value;
using platform::sqldb::fake::FakeDriver;
using platform::sqldb::fake::Recorded;

// The semicolon and "pwd=" inside the password would break up a key=value text that took it
// unmasked. The tests search for "S3cret", the part before the semicolon, so even a password cut
// at the separator is noticed.
constexpr const char* kPassword = "S3cret;pwd=x";

// The host keeps blanks at both ends and no port is set: the JDBC address must come out trimmed
// and with port 50000, while the log form shows the host as typed.
ConnectionConfig Config() {
  ConnectionConfig c;
  c.id = "db2a";
  c.provider = "db2";
  c.host = " db2.example.com ";
  c.database = "SAMPLE";
  c.username = "db2inst1";
  c.password = kPassword;
  return c;
}

// The third member is the error text: empty here for a statement that succeeds, filled in
// Failing() for one that does not.
Recorded Rows(std::vector<std::vector<Value>> rows) { return Recorded{{}, std::move(rows), ""}; }
Recorded Failing(std::string text) { return Recorded{{}, {}, std::move(text)}; }
Value S(const char* s) { return Value(std::string(s)); }

// Registers a new driver under the same name, so calling it again in the middle of a test starts
// with no scripted answers and no recorded statements.
std::shared_ptr<FakeDriver> Fake() {
  auto fake = std::make_shared<FakeDriver>();
  platform::sqldb::RegisterDriver("db2", fake);
  return fake;
}

// A file that cannot be opened reads as an empty string. Runs() then counts 0, and the wait on
// /proc takes the empty text to mean that the process is gone.
std::string Read(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A runtime folder whose "java" is a shell script: it records its arguments, environment and
// input, counts its runs and answers as the file "mode" says.
class StandIn {
 public:
  // The process id keeps parallel test processes apart, and clearing the folder first stops an old
  // "runs" file from adding to the count.
  StandIn() {
    dir_ = fs::temp_directory_path() / ("orvane-db2-standin-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "lib");
    fs::create_directories(dir_ / "classes");
    // Plain text, not a real archive; the script that plays java never opens it.
    std::ofstream(dir_ / "lib" / "orvane-report-runtime.jar") << "PK com/orvane/studio/Db2MetadataRunner.class";
    std::ofstream script(dir_ / "java");
    // "args", "env" and "input" are overwritten and describe the last run only, while "runs" grows
    // by one line per run. That line is written before "mode" is sourced, so failing runs are
    // counted too. Since "mode" is read at each start, a test can change the answer without
    // rebuilding the script.
    script << "#!/bin/sh\n"
              "d='" << dir_.string() << "'\n"
              "echo \"$@\" > \"$d/args\"\n"
              "env > \"$d/env\"\n"
              "cat > \"$d/input\"\n"
              "echo run >> \"$d/runs\"\n"
              ". \"$d/mode\"\n";
    // Closing flushes the script and gives up the write handle; Linux refuses to execute a file
    // that is still open for writing.
    script.close();
    fs::permissions(dir_ / "java", fs::perms::owner_all);
    UseRuntimeForTesting(jasper::Runtime{(dir_ / "java").string(), (dir_ / "lib").string(),
                                         (dir_ / "classes").string(), false});
  }
  // The override is lifted before the folder goes, so the provider is never left with a runtime
  // whose files are deleted.
  ~StandIn() {
    UseRuntimeForTesting(std::nullopt);
    fs::remove_all(dir_);
  }
  // The shell text that answers.
  void Mode(const std::string& sh) { std::ofstream(dir_ / "mode") << sh << "\n"; }
  // The quoted EOF stops the shell from expanding dollar signs, backquotes and backslashes, so the
  // JSON is printed exactly as given.
  void Answer(const std::string& json) { Mode("cat <<'EOF'\n" + json + "\nEOF"); }
  int Runs() const {
    std::string runs = Read(dir_ / "runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// The debug lines written while it lives.
class Lines {
 public:
  // The sink holds a pointer to this object, so the destructor must replace it before the text and
  // mutex go away. The lock covers lines logged from another thread.
  Lines() {
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      text_ += line;
    });
  }
  ~Lines() { log::SetSink({}); }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

// The runner fails here, so each call reaches the fake driver and the settings it was opened with
// can be read back.
TEST(Db2Provider, AddressesAndTheLogForm) {
  StandIn java;
  java.Mode("exit 1");
  auto fake = Fake();
  Lines lines;
  auto c = Config();
  auto test = Provider().TestConnection(c);
  ASSERT_TRUE(test) << test.error().message();
  auto p = fake->LastParams();
  EXPECT_EQ(p["url"], "jdbc:db2://db2.example.com:50000/SAMPLE");
  EXPECT_EQ(p["driverClass"], "com.ibm.db2.jcc.DB2Driver");
  EXPECT_EQ(p["user"], "db2inst1");
  EXPECT_EQ(p["password"], kPassword);
  EXPECT_EQ(p["loginTimeout"], "30");
  EXPECT_NE(lines.Text().find("[db2-meta] "), std::string::npos);
  // Here the host still has its blanks, while the address later in the same line is trimmed.
  EXPECT_NE(lines.Text().find("dsn=hostname= db2.example.com ;port=50000;database=SAMPLE;"
                              "uid=db2inst1;pwd=*** jdbcDriver=com.ibm.db2.jcc.DB2Driver "
                              "jdbcURL=jdbc:db2://db2.example.com:50000/SAMPLE"),
            std::string::npos)
      << lines.Text();
  EXPECT_EQ(lines.Text().find("S3cret"), std::string::npos);
  // With a timeout option and TLS set, the address gains a colon and a list of properties, each
  // closed by a semicolon. The first call had neither, so its address ended at the database name
  // although loginTimeout was still passed as 30.
  c.options = {{"db2ConnectTimeout", "12"}};
  c.sslMode = "require";
  ASSERT_TRUE(Provider().ListPrimaryKeys(c, "s", "t"));
  EXPECT_EQ(fake->LastParams()["loginTimeout"], "12");
  EXPECT_EQ(fake->LastParams()["url"],
            "jdbc:db2://db2.example.com:50000/SAMPLE:sslConnection=true;loginTimeout=12;");
  EXPECT_EQ(dsnForLog(c), "hostname= db2.example.com ;port=50000;database=SAMPLE;uid=db2inst1;pwd=***;ssl=true");
  // The runner's request travels on standard input only.
  EXPECT_NE(Read(java.dir() / "input").find("S3cret"), std::string::npos);
  EXPECT_EQ(Read(java.dir() / "args").find("S3cret"), std::string::npos);
  EXPECT_EQ(Read(java.dir() / "env").find("S3cret"), std::string::npos);
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
    EXPECT_FALSE(strings::HasPrefix(e.path().filename().string(), "orvane-db2-meta-"));
  }
}

// Calls runJDBCMeta directly, because through the provider a catalogue fallback would hide these
// runner errors.
TEST(Db2Provider, RunnerAnswersAndFailures) {
  StandIn java;
  auto c = Config();
  struct Case {
    const char* name;
    std::string mode;
    std::string want;
  };
  const std::string junk(1000, 'z');
  // Standard output must hold the JSON and nothing else: one log line before a good answer is a
  // parse error even with exit code 0, and so is empty output. An answer with ok false passes on
  // its own error text, or a fixed one if it has none. A non-zero exit reports what was written to
  // standard error. Only the start of each message is compared.
  const std::vector<Case> cases = {
      {"a log line before the JSON", "echo 'INFO starting'; echo '{\"ok\":true}'",
       "Db2 JDBC metadata parse error: "},
      {"nothing printed", "true", "Db2 JDBC metadata parse error: "},
      {"ok false without error", "echo '{\"ok\":false}'", "unknown JDBC metadata error"},
      {"ok false with error", "echo '{\"ok\":false,\"error\":\"no route\"}'", "no route"},
      {"exit 1", "echo 'driver exploded' >&2; exit 1", "Db2 JDBC metadata failed: driver exploded"},
  };
  for (const auto& k : cases) {
    java.Mode(k.mode);
    auto r = runJDBCMeta("schemas", "", "", c, 10s);
    ASSERT_FALSE(r) << k.name;
    EXPECT_TRUE(strings::HasPrefix(r.error().message(), k.want)) << k.name << ": " << r.error().message();
  }
  java.Mode("echo 'INFO starting'; echo '{\"ok\":true}'");
  // The parse error quotes the raw output, without the newline that echo put at its end.
  EXPECT_NE(runJDBCMeta("schemas", "", "", c, 10s).error().message().find("(out=INFO starting\n{\"ok\":true})"),
            std::string::npos);
  // Long output is quoted only in part: of 1000 letters the first 400 remain, followed by an
  // ellipsis.
  java.Mode("printf '" + junk + "'");
  auto cut = runJDBCMeta("schemas", "", "", c, 10s).error().message();
  EXPECT_NE(cut.find("(out=" + std::string(400, 'z') + "…)"), std::string::npos) << cut;

  // A sleeper is killed at its limit, with what it started.
  java.Mode("sleep 30 & echo $! > \"$d/pid\"; wait");
  auto start = std::chrono::steady_clock::now();
  auto slept = runJDBCMeta("schemas", "", "", c, 500ms);
  ASSERT_FALSE(slept);
  // Five seconds leaves room for a slow machine above the 500 ms limit, yet stays far below the 30
  // s sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(strings::HasPrefix(slept.error().message(), "Db2 JDBC metadata failed: killed after"))
      << slept.error().message();
  // A missing pid file converts to 0, which must be stopped here before the number is used to
  // build a /proc path.
  int pid = std::atoi(Read(java.dir() / "pid").c_str());
  ASSERT_GT(pid, 0);
  bool gone = false;
  for (int i = 0; i < 1500 && !gone; ++i) {
    std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the command name's closing parenthesis. Z marks a process that has
    // ended but is not yet reaped by its parent, which counts as gone.
    gone = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << "the runner's child still runs";

  // Answers converted.
  java.Answer(R"({"ok":true,"schemas":[{"name":"  "},{"name":" SALES "}],
    "columns":[{"name":"A","udtName":"ST_POINT"},{"name":"B","udtName":" ","dataType":"ST_POLYGON"}],
    "tables":[{"schema":"S","name":"T","type":"MATERIALIZED QUERY TABLE"}]})");
  auto ok = runJDBCMeta("schemas", "", "", c, 10s);
  ASSERT_TRUE(ok) << ok.error().message();
  // The blank name is dropped and " SALES " is trimmed, so two entries give one schema.
  auto schemas = schemasFromJDBC(*ok);
  ASSERT_EQ(schemas.size(), 1u);
  EXPECT_EQ(schemas[0].name, "SALES");
  // The answer carries no isGeometry, so the flag comes from the type name. Column B has a blank
  // udtName and falls back to its dataType, ST_POLYGON.
  auto cols = columnsFromJDBC(*ok);
  EXPECT_TRUE(cols[0].isGeometry);
  EXPECT_EQ(cols[0].geometryType, "POINT");
  EXPECT_TRUE(cols[1].isGeometry);
  EXPECT_EQ(cols[1].geometryType, "POLYGON");
  EXPECT_EQ(tablesFromJDBC(*ok)[0].type, "MATERIALIZED QUERY TABLE");
}

// The script gives the same answer to each operation, and each list method takes its own array
// from it. The run counter therefore shows directly which calls were served from the cache.
TEST(Db2Provider, CachesAndFallbacks) {
  StandIn java;
  auto fake = Fake();
  // An empty runner answer is cached.
  java.Answer(R"({"ok":true,"schemas":[],"tables":[{"schema":"SALES","name":"ORDERS","type":"TABLE"}],
    "columns":[{"name":"ID","dataType":"INTEGER","udtName":"INTEGER"}]})");
  Provider p;
  auto c = Config();
  ASSERT_TRUE(p.ListSchemas(c));
  ASSERT_TRUE(p.ListSchemas(c));
  EXPECT_EQ(java.Runs(), 1);
  // Both spellings share one cache entry, so the two table calls add a single run, taking the
  // count from 1 to 2.
  ASSERT_TRUE(p.ListTables(c, "sales"));
  ASSERT_TRUE(p.ListTables(c, "SALES"));
  EXPECT_EQ(java.Runs(), 2);
  ASSERT_TRUE(p.ListColumns(c, "sales", "orders"));
  ASSERT_TRUE(p.ListColumns(c, "SALES", "ORDERS"));
  EXPECT_EQ(java.Runs(), 3);
  // A user name of its own is another connection.
  auto other = c;
  // The connection id stays "db2a", so the id alone cannot be the cache key.
  other.username = "app";
  ASSERT_TRUE(p.ListTables(other, "SALES"));
  EXPECT_EQ(java.Runs(), 4);

  // The fallback: an empty answer is not cached, a failing one stores nothing.
  java.Mode("exit 1");
  // A new provider is needed, since p already holds the schemas and would not ask again.
  Provider q;
  fake->On("FROM SYSCAT.TABLES\n\tORDER BY 1", Failing("SQLCODE=-551"));
  fake->On("FROM SYSCAT.SCHEMATA", Failing("SQLCODE=-551"));
  auto none = q.ListSchemas(c);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "SQLCODE=-551");
  // The same provider now meets a driver with no scripted rows. Two calls lead to two catalogue
  // queries: the earlier failure was not remembered, and neither was the first empty list.
  auto fake2 = Fake();
  ASSERT_TRUE(q.ListSchemas(c));
  ASSERT_TRUE(q.ListSchemas(c));
  EXPECT_EQ(fake2->Matching("FROM SYSCAT.SCHEMATA").size(), 2u);
}

// Follows rows from the SYSCAT views through the fallback of three list methods, with the runner
// failing throughout.
TEST(Db2Provider, CatalogueFallbackRows) {
  StandIn java;
  java.Mode("exit 1");
  auto fake = Fake();
  fake->On("SELECT CURRENT SCHEMA", Rows({{S("SYSTOOLS")}}));
  fake->On("SELECT CURRENT USER", Rows({{S("DB2INST1 ")}}));
  fake->On("FROM SYSCAT.TABLES\n\tORDER BY 1", Rows({{S("SALES")}, {S("SYSCAT")}, {S("SYSTOOLS")}}));
  fake->On("FROM SYSCAT.SCHEMATA", Rows({{S("HR")}, {S("SALES")}}));
  // Each row holds name, type, length, scale, a Y or N, and a key position that is null outside
  // the primary key. Length and scale go into the type only where they belong: DECIMAL 10 and 2
  // gives DECIMAL(10,2), VARCHAR 40 with scale 0 gives VARCHAR(40), and INTEGER drops its length
  // of 4.
  fake->On("FROM SYSCAT.COLUMNS",
           Rows({{S("AMOUNT"), S("DECIMAL"), int64_t{10}, int64_t{2}, S("Y"), Value{}},
                 {S("NAME"), S("VARCHAR"), int64_t{40}, int64_t{0}, S("N"), Value{}},
                 {S("ID"), S("INTEGER"), int64_t{4}, int64_t{0}, S("N"), int64_t{1}},
                 {S("AT"), S("TIMESTAMP"), int64_t{10}, int64_t{6}, S("Y"), Value{}},
                 {S("X"), S("XML"), int64_t{0}, int64_t{0}, S("Y"), Value{}},
                 {S("LOC"), S("ST_POINT"), int64_t{0}, int64_t{0}, S("Y"), Value{}}}));
  // The form with a parameter marker is refused, so the provider must repeat the query with the
  // schema written as a literal, where the quote in O'X is doubled.
  fake->On("WHERE RTRIM(TABSCHEMA) = ?", Failing("SQLCODE=-104"));
  fake->On("WHERE RTRIM(TABSCHEMA) = RTRIM('O''X')",
           Rows({{S("O'X "), S("T1"), S("H")}, {S("O'X"), S("T2"), S("T")}, {S("O'X"), S("V1"), S("W")}}));
  fake->On("DB2GSE.ST_GEOMETRY_COLUMNS", Failing("SQL0204N DB2GSE.ST_GEOMETRY_COLUMNS is an undefined name"));
  fake->On("ST_GeometryType", Failing("SQL0440N"));
  Provider p;
  auto schemas = p.ListSchemas(Config());
  ASSERT_TRUE(schemas) << schemas.error().message();
  std::vector<std::string> names;
  for (const auto& s : *schemas) names.push_back(s.name);
  // Schemas that own tables come first, then HR, which only SCHEMATA adds, then the current user
  // with its trailing blank removed. SALES appears in two sources but is listed once. SYSCAT is
  // left out, while SYSTOOLS, here also the current schema, stays.
  EXPECT_EQ(names, (std::vector<std::string>{"SALES", "SYSTOOLS", "HR", "DB2INST1"}));

  // The double quotes around the name are removed before it is bound. Types H and T both become
  // "table" and W becomes "view".
  auto tables = p.ListTables(Config(), "\"O'X\"");
  ASSERT_TRUE(tables) << tables.error().message();
  ASSERT_EQ(tables->size(), 3u);
  EXPECT_EQ((*tables)[0].type, "table");
  EXPECT_EQ((*tables)[1].type, "table");
  EXPECT_EQ((*tables)[2].type, "view");
  EXPECT_EQ((*tables)[0].schema, "O'X");
  auto prepared = fake->Matching("WHERE RTRIM(TABSCHEMA) = ?");
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(prepared[0].args, std::vector<Value>{S("O'X")});
  EXPECT_EQ(fake->Matching("RTRIM('O''X')")[0].args, std::vector<Value>{});

  auto cols = p.ListColumns(Config(), "sales", "orders");
  ASSERT_TRUE(cols) << cols.error().message();
  std::vector<std::string> types;
  for (const auto& col : *cols) types.push_back(col.dataType);
  EXPECT_EQ(types, (std::vector<std::string>{"DECIMAL(10,2)", "VARCHAR(40)", "INTEGER",
                                             "TIMESTAMP(10,6)", "XML", "ST_POINT"}));
  EXPECT_TRUE((*cols)[2].isPrimaryKey);
  EXPECT_TRUE((*cols)[5].isGeometry);
  EXPECT_EQ((*cols)[5].geometryType, "POINT");
  // The spatial catalogue cannot be read here, so the reference system stays 0 while the geometry
  // type still comes from the column's type name.
  EXPECT_EQ((*cols)[5].srid, 0);
  // Names given without quotes are raised to upper case before they are bound, as Db2 stores them.
  EXPECT_EQ(fake->Matching("FROM SYSCAT.COLUMNS")[0].args, (std::vector<Value>{S("SALES"), S("ORDERS")}));
}

TEST(Db2Provider, Layers) {
  StandIn java;
  // The runner's layer and the catalogue's, in other letters: one layer, completed.
  java.Answer(R"({"ok":true,"source":"test","layers":[
    {"schema":"sales","table":"roads","geometryColumn":"geom","geometryType":"","udtName":"DB2GSE.ST_MULTIPOLYGON","srid":4326},
    {"schema":"sales","table":"pts","geometryColumn":"g","geometryType":" ","udtName":""}]})");
  auto fake = Fake();
  // The catalogue's 3857 replaces the runner's 4326 for the same column, while the layer keeps the
  // runner's lower-case names.
  fake->On("FROM DB2GSE.ST_GEOMETRY_COLUMNS\n\tORDER BY",
           Rows({{S("SALES"), S("ROADS"), S("GEOM"), S("ST_MULTIPOLYGON"), int64_t{3857}}}));
  // The second layer has neither type nor reference system. With the catalogue lookup failing,
  // 4269 comes from ST_SrsId, and the quoted, qualified type name from ST_GeometryType is reduced
  // to POINT.
  fake->On("SELECT SRS_ID FROM DB2GSE", Failing("no row"));
  fake->On("ST_SrsId", Rows({{int64_t{4269}}}));
  fake->On("ST_GeometryType", Rows({{S("\"DB2GSE\".\"ST_POINT\"")}}));
  auto layers = Provider().ListGeometryLayers(Config());
  ASSERT_TRUE(layers) << layers.error().message();
  ASSERT_EQ(layers->size(), 2u);
  EXPECT_EQ((*layers)[0].table, "roads");
  EXPECT_EQ((*layers)[0].geometryType, "MULTIPOLYGON");
  EXPECT_EQ((*layers)[0].srid, 3857);
  EXPECT_EQ((*layers)[1].geometryType, "POINT");
  EXPECT_EQ((*layers)[1].srid, 4269);

  // No runner, no DB2GSE: SYSCAT's spatial columns.
  java.Mode("exit 1");
  auto bare = Fake();
  bare->On("DB2GSE.ST_GEOMETRY_COLUMNS", Failing("SQL0204N"));
  // Two rows give one layer, because ST_CIRCULARSTRING is not accepted by isDb2GeometryType. The
  // null reference system of the other becomes 0.
  bare->On("FROM SYSCAT.COLUMNS",
           Rows({{S("S"), S("T"), S("LOC"), S("ST_POINT")}, {S("S"), S("T"), S("C"), S("ST_CIRCULARSTRING")}}));
  bare->On("ST_SrsId", Rows({{Value{}}}));
  auto syscat = Provider().ListGeometryLayers(Config());
  ASSERT_TRUE(syscat) << syscat.error().message();
  ASSERT_EQ(syscat->size(), 1u);
  EXPECT_EQ((*syscat)[0].geometryType, "POINT");
  EXPECT_EQ((*syscat)[0].srid, 0);

  // An empty table: both aggregates give nulls, no extent, no error.
  auto ext = Fake();
  ext->On("MIN(db2gse.ST_MinX", Rows({{Value{}, Value{}, Value{}, Value{}}}));
  ext->On("ST_BuildMBRAggr", Rows({{Value{}, Value{}, Value{}, Value{}}}));
  auto info = Provider().LayerExtent(Config(), "sales", "roads", "geom");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_FALSE(info->hasExtent);
  // The extent query quotes the names in the letters given, unlike BuildQuery, which turns an
  // unquoted hr into "HR".
  EXPECT_NE(ext->Matching("MIN(db2gse.ST_MinX")[0].sql.find("FROM \"sales\".\"roads\""), std::string::npos);
  EXPECT_EQ(Provider().LayerExtent(Config(), "s", "t", "").error().message(),
            "schema, table, and geometry column are required");
}

TEST(Db2Provider, TypeNamesQueriesAndTexts) {
  struct Type {
    const char* name;
    bool spatial;
    const char* word;
  };
  // The flag and the word are independent: ST_CIRCULARSTRING is not spatial yet still gets its
  // word, and an empty name gives GEOMETRY without being spatial. A schema prefix, the ST_ prefix
  // and a length in parentheses are removed.
  for (auto [name, spatial, word] : std::vector<Type>{{"ST_POINT", true, "POINT"},
                                                      {"db2gse.st_multipolygon", true, "MULTIPOLYGON"},
                                                      {"ST_GEOMCOLLECTION", true, "GEOMETRYCOLLECTION"},
                                                      {"ST_CIRCULARSTRING", false, "CIRCULARSTRING"},
                                                      {"ST_FOO_LINE", true, "FOO_LINE"},
                                                      {"", false, "GEOMETRY"},
                                                      {"VARCHAR(20)", false, "VARCHAR"}}) {
    EXPECT_EQ(isDb2GeometryType(name), spatial) << name;
    EXPECT_EQ(normalizeDb2GeometryType(name), word) << name;
  }
  Provider p;
  DatasetSpec spec;
  // An unquoted schema is upper-cased, while a quoted table keeps its letters. In a field name the
  // inner quote is doubled and the case kept; the star is passed through without quotes.
  spec.schema = "hr";
  spec.table = "\"Emp\"";
  spec.fields = {"a\"b", "*"};
  EXPECT_EQ(*p.BuildQuery(spec), "SELECT \"a\"\"b\", * FROM \"HR\".\"Emp\"");

  struct Err {
    Error err;
    std::string want;
  };
  // A server record outranks the message text, so "x" is ignored in the first case. The second is
  // cut to 240 characters, 9 of "SQLSTATE " and 231 letters, plus an ellipsis. In the third both
  // password and connection words occur, and the password wins.
  const std::vector<Err> errs = {
      {Error("x", SQLRecord{"08001", -4499, "[jcc] refused"}),
       "DB2 SQL Error: SQLCODE=-4499, SQLSTATE=08001, MESSAGE=[jcc] refused"},
      {Error("SQLSTATE " + std::string(300, 'q')), "SQLSTATE " + std::string(231, 'q') + "…"},
      {Error("bad password; connection refused"), "authentication failed: check username and password"},
      {Error("dial tcp: connection refused"), "could not reach Db2 server: dial tcp: connection refused"},
      {Error("certificate unknown"), "SSL failure: certificate unknown"},
  };
  for (const auto& e : errs) EXPECT_EQ(formatDb2Err(e.err), e.want) << e.err.message();

  // A previewed write reaches nothing.
  auto fake = Fake();
  // The refusal must come before the driver is used, which the empty statement list proves.
  EXPECT_FALSE(p.PreviewQuery(Config(), "DELETE FROM t", {}, 10));
  EXPECT_TRUE(fake->Statements().empty());
  // VALUES is a query on Db2; a failed fallback reports the server's record.
  fake->On("FETCH FIRST", Recorded{{}, {}, "x"});
  auto failed = p.PreviewQuery(Config(), "VALUES (1)", {}, 5);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(strings::HasPrefix(failed.error().message(), "Query error: ")) << failed.error().message();
  EXPECT_EQ(failed.error().message(), "Query error: x");
  auto forms = fake->Matching("VALUES (1)");
  ASSERT_EQ(forms.size(), 1u);
  // One row more than the limit of 5 is requested; a sixth row would show that the result was cut.
  EXPECT_EQ(forms[0].sql, "VALUES (1) FETCH FIRST 6 ROWS ONLY");
}

// Binding to port 0 makes the system choose a free port, which is read back and then released.
// Nothing listens on it afterwards, so a connection attempt is refused at once instead of timing
// out.
int ClosedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// No StandIn exists here, so the runner is looked up by normal runtime discovery.
TEST(Db2Provider, TheRealDriverAtAClosedPort) {
  // Earlier tests leave their fake registered, so the entry is set to null before the JDBC drivers
  // are registered.
  platform::sqldb::RegisterDriver("db2", nullptr);
  platform::jdbc::RegisterDrivers();
  auto c = Config();
  c.host = "127.0.0.1";
  c.port = ClosedPort();
  auto test = Provider().TestConnection(c);
  ASSERT_FALSE(test);
  const std::string& m = test.error().message();
  EXPECT_TRUE(strings::HasPrefix(m, "Unable to connect.\nDB2 SQL Error: SQLCODE=-4499, SQLSTATE=08001, MESSAGE=[jcc]"))
      << m;
  EXPECT_NE(m.find("Connection refused. ERRORCODE=-4499, SQLSTATE=08001"), std::string::npos) << m;

  Lines lines;
  auto schemas = Provider().ListSchemas(c);
  ASSERT_FALSE(schemas);
  // Both the runner and the fallback fail. The caller gets the fallback's error, the same text as
  // from the connection test, and the runner's failure appears only in the log.
  EXPECT_EQ(schemas.error().message(), m);
  EXPECT_NE(lines.Text().find("jdbc ListSchemas failed ("), std::string::npos) << lines.Text();
  EXPECT_EQ(lines.Text().find("S3cret"), std::string::npos);
}

}  // namespace
}  // namespace orvane::provider::db2

namespace orvane::provider::db2 {
namespace {

// Against a real server, only when ORVANE_TEST_DB2_* name one.
TEST(Db2Live, BrowsePreviewDiscoverAndMap) {
  // An unset variable gives a null pointer, from which a string must not be built, so it is turned
  // into empty text.
  auto env = [](const char* k) {
    const char* v = std::getenv((std::string("ORVANE_TEST_DB2_") + k).c_str());
    return std::string(v ? v : "");
  };
  if (env("HOST").empty()) GTEST_SKIP() << "ORVANE_TEST_DB2_HOST is not set";
  platform::sqldb::RegisterDriver("db2", nullptr);
  platform::jdbc::RegisterDrivers();
  ConnectionConfig c;
  c.id = "live";
  c.provider = "db2";
  c.host = env("HOST");
  c.port = std::atoi(env("PORT").c_str());
  c.database = env("DATABASE");
  c.username = env("USER");
  c.password = env("PASSWORD");
  // The test table is created without a schema, so it lands in the user's default one, whose name
  // Db2 keeps in upper case.
  std::string schema = strings::ToUpper(c.username);
  {
    auto db = platform::sqldb::DB::Open("db2", connectionParams(c));
    ASSERT_TRUE(db);
    // One deadline of 60 seconds covers all three setup statements. The result of the DROP is
    // ignored because on a first run there is no table to remove.
    auto ctx = Context::Background().WithTimeout(std::chrono::seconds(60));
    (void)(*db)->Exec(ctx, "DROP TABLE ORVANE_LIVE");
    ASSERT_TRUE((*db)->Exec(ctx, "CREATE TABLE ORVANE_LIVE (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(10), AMOUNT DECIMAL(10,2))"));
    ASSERT_TRUE((*db)->Exec(ctx, "INSERT INTO ORVANE_LIVE VALUES (1, 'a', 1.50), (2, 'b', 2.50), (3, 'c', 3.50)"));
  }
  Provider p;
  auto test = p.TestConnection(c);
  ASSERT_TRUE(test) << test.error().message();
  auto tables = p.ListTables(c, schema);
  ASSERT_TRUE(tables) << tables.error().message();
  EXPECT_TRUE(std::any_of(tables->begin(), tables->end(), [](auto& t) { return t.name == "ORVANE_LIVE"; }));
  auto cols = p.ListColumns(c, schema, "ORVANE_LIVE");
  ASSERT_TRUE(cols) << cols.error().message();
  ASSERT_EQ(cols->size(), 3u);
  EXPECT_TRUE((*cols)[0].isPrimaryKey);
  // All three codes match, so three rows qualify against a limit of 2: two are returned and the
  // result is marked as truncated.
  auto preview = p.PreviewQuery(c, "SELECT ID, CODE FROM ORVANE_LIVE WHERE $X{IN, CODE, codes} ORDER BY ID",
                                {{"codes", json::Value::array({"a", "b", "c"})}}, 2);
  ASSERT_TRUE(preview) << preview.error().message();
  ASSERT_TRUE(*preview);
  EXPECT_EQ((*preview)->rows.size(), 2u);
  EXPECT_TRUE((*preview)->truncated);
  auto fields = FieldsFromSQL("SELECT ID, AMOUNT FROM ORVANE_LIVE", {}, c);
  ASSERT_TRUE(fields) << fields.error().message();
  EXPECT_EQ(fields->size(), 2u);
  // Only success is required, since a server without spatial columns may return an empty list.
  EXPECT_TRUE(p.ListGeometryLayers(c)) << "layers";
  EXPECT_FALSE(p.PreviewQuery(c, "DELETE FROM ORVANE_LIVE", {}, 10));
  // Counting again shows that the refused DELETE left all three rows in place.
  auto again = p.PreviewQuery(c, "SELECT COUNT(*) FROM ORVANE_LIVE", {}, 10);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->rows[0][0], "3");
}

}  // namespace
}  // namespace orvane::provider::db2
