/*
 * Runs the JDBC helper calls against a shell script in place of java, so a test can choose what a
 * run prints and see the request, arguments and environment it was given. The process tests build
 * a StandIn, pass its options to testViaJDBC, schemasViaJDBC or previewViaJDBC, then check the
 * result or the files the script kept. A later run overwrites those files, so a request has to be
 * read before the next call. The last two tests start no process: they check redaction, HTTP error
 * sentences, query building and row limits by direct calls.
 */
#include "provider/duckdb/jdbc/runner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "provider/duckdb/auth.h"
#include "provider/duckdb/jdbc/provider.h"
#include "jasper/launch.h"
#include "provider/duckdb/preview.h"

namespace orvane::provider::duckdb {
namespace {

namespace sfs = std::filesystem;
using testfiles::ReadFile;
using testfiles::TempDir;
using testfiles::WriteFile;
using namespace std::chrono_literals;

// A runtime whose java is a shell script: it keeps the request in req.json, its arguments and
// environment in argv.txt and env.txt, then runs the given body.
struct StandIn {
  // Root of the fake runtime: java, lib, classes, extensions and the kept files all sit here, and
  // the paths in options point into it.
  TempDir dir;
  RunnerOptions options;

  explicit StandIn(const std::string& body) {
    std::string root = dir.path();
    // cat reads standard input to its end before the body starts, so req.json holds the whole
    // request whatever the body prints and however it exits.
    WriteFile(root + "/java",
              "#!/bin/sh\ncat > " + root + "/req.json\necho \"$@\" > " + root + "/argv.txt\nenv > " +
                  root + "/env.txt\n" + body + "\n",
              true);
    sfs::create_directories(root + "/lib");
    sfs::create_directories(root + "/classes/com/orvane/studio");
    // Both files can stay empty, since the script stands in for the JVM and loads neither.
    WriteFile(root + "/lib/duckdb_jdbc-1.1.3.jar", "");
    WriteFile(root + "/classes/com/orvane/studio/DuckDBRunner.class", "");
    options.runtime = jasper::Runtime{root + "/java", root + "/lib", root + "/classes"};
  }
  json::Value Request() const { return json::Value::parse(ReadFile(dir.path() + "/req.json")); }
  // Stays true after the first run until req.json is removed, so a test that wants to see a later
  // refusal must delete the file first.
  bool Ran() const { return sfs::exists(dir.path() + "/req.json"); }
  // Puts the file where HttpfsExtensionPath looks: LibDir is root/lib, so its parent gives
  // root/extensions/duckdb.
  void AddExtension() const {
    sfs::create_directories(dir.path() + "/extensions/duckdb");
    WriteFile(dir.path() + "/extensions/duckdb/httpfs.duckdb_extension", "x");
  }
};

ConnectionConfig Database() { return ConnectionConfig{.provider = "duckdb", .database = "/d/sales.duckdb"}; }

// The password is the text that the redaction cases expect to see as ***. The source is pasted
// into JSON as it stands, so it must need no escaping.
ConnectionConfig Files(const std::string& auth, const std::string& source = "https://h/s.csv") {
  ConnectionConfig c{.provider = "duckdb", .username = "bob", .password = "s3cret-pw"};
  c.options = {{"mode", "files"},
               {"files", R"([{"alias":"s","source":")" + source + R"("}])"},
               {"authType", auth}};
  return c;
}

TEST(DuckDBRunner, RequestsHoldTheirKeysOnly) {
  StandIn java(R"(echo '{"ok":true,"schemas":[{"name":"main"},{"name":" "}]}')");
  auto schemas = schemasViaJDBC(Database(), java.options);
  ASSERT_TRUE(schemas) << schemas.error().message();
  ASSERT_EQ(schemas->size(), 1u);  // a blank name is dropped
  // The whole object is compared, so an extra key, such as a username in database mode, fails the
  // test as surely as a missing one.
  EXPECT_EQ(java.Request(), json::Value::parse(
                                R"({"databasePath":"/d/sales.duckdb","mode":"database","op":"schemas"})"));
  // The quick-start flags, the run's own temporary folder (gone after the run), then -cp, the
  // class path and the class: nothing of the connection.
  std::string argv = strings::TrimSpace(ReadFile(java.dir.path() + "/argv.txt"));
  std::string prefix = strings::Join(jasper::kRunnerJvmFlags, " ") + " -Djava.io.tmpdir=";
  ASSERT_TRUE(strings::HasPrefix(argv, prefix)) << argv;
  // Cuts out the text between the prefix and the next space, which is the folder's path.
  std::string tmp = argv.substr(prefix.size(), argv.find(' ', prefix.size()) - prefix.size());
  EXPECT_FALSE(sfs::exists(tmp)) << tmp;
  EXPECT_TRUE(strings::HasSuffix(argv, " -cp " + jasper::Classpath(*java.options.runtime) +
                                           " com.orvane.studio.DuckDBRunner"))
      << argv;

  // Without the extension, files mode is refused before the script starts and there would be no
  // request to read.
  java.AddExtension();
  ASSERT_TRUE(testViaJDBC(Files("none"), java.options));
  json::Value req = java.Request();
  EXPECT_EQ(req["authType"], "none");
  EXPECT_EQ(req["username"], "bob");
  // The key must be absent here, not null: null is what a header login without names sends, as
  // checked below.
  EXPECT_FALSE(req.contains("httpHeaderKeys"));
  EXPECT_EQ(req["httpfsExtensionPath"], java.dir.path() + "/extensions/duckdb/httpfs.duckdb_extension");
  ConnectionConfig headers = Files("headers");
  // For a header login the password is a JSON object of header names and values; abc is the value
  // searched for at the end.
  headers.password = R"({"X-Key":"abc"})";
  ASSERT_TRUE(testViaJDBC(headers, java.options));
  EXPECT_TRUE(java.Request()["httpHeaderKeys"].is_null());

  // No secret on the command line, in the environment or in a file of ours.
  for (const char* file : {"/argv.txt", "/env.txt"}) {
    // Both files come from the last run, the header login, so this looks for the secret that run
    // was given.
    EXPECT_FALSE(strings::Contains(ReadFile(java.dir.path() + file), "abc")) << file;
  }
}

TEST(DuckDBRunner, PreviewRequestAndCells) {
  // The cells are picked to show that text survives: reading 2.50 or the 30-digit number through a
  // double would change its digits. The null must come back as an empty string.
  StandIn java(
      R"(echo '{"ok":true,"columns":["a","b","c","d","e","f"],"rows":[[12.5,true,null,"x",{"k":[1, 2.50]},123456789012345678901234567890]],"truncated":true}')");
  auto r = previewViaJDBC("SELECT * FROM t", {}, 0, Database(), java.options);
  ASSERT_TRUE(r) << r.error().message();
  json::Value req = java.Request();
  // The call passed a limit of 0, which is sent as the default of 100 rows.
  EXPECT_EQ(req["limit"], 100);
  EXPECT_TRUE(req["paramValues"].is_null());
  EXPECT_TRUE(r->truncated);
  ASSERT_EQ(r->rows.size(), 1u);
  EXPECT_EQ(r->rows[0], (std::vector<std::string>{"12.5", "true", "", "x", R"({"k":[1, 2.50]})",
                                                  "123456789012345678901234567890"}));

  auto bound = previewViaJDBC("SELECT * FROM t WHERE a = $P{x} AND $X{IN, b, ids}",
                              {{"x", "1"}, {"ids", json::Value::array({7, 8})}}, 10, Database(),
                              java.options);
  ASSERT_TRUE(bound);
  req = java.Request();
  // $P{x} becomes one placeholder, and $X{IN, b, ids} one for each element of ids, so [7, 8] gives
  // IN (?, ?). The values follow in placeholder order: x, then the two ids.
  EXPECT_EQ(req["sql"], "SELECT * FROM t WHERE a = ? AND b IN (?, ?)");
  EXPECT_EQ(req["paramValues"], json::Value::parse("[1,7,8]"));
}

TEST(DuckDBRunner, FailuresAndTheirTexts) {
  struct Case {
    const char* name;
    std::string body;
    ConnectionConfig config;
    // Compared as a prefix, so a case may stop where the parser's own words begin, as the parse
    // error does.
    std::string want;  // empty: success
  };
  ConnectionConfig files = Files("basic");
  // The answer on standard output decides the outcome, so ok true succeeds even with exit status
  // 1. With no answer there, the text of standard error becomes the message, and with neither a
  // fixed sentence does. The files cases carry the password that must be masked and allow an HTTP
  // status to be put into words.
  const Case cases[] = {
      {"ok with exit status 1", "echo '{\"ok\":true}'; exit 1", Database(), ""},
      {"stack trace only", "echo 'java.lang.Error: boom s3cret-pw' >&2; exit 1", files,
       "java.lang.Error: boom ***"},
      {"nothing at all", "exit 0", Database(), "DuckDB JDBC helper returned no output"},
      {"a log line first", "echo 'INFO starting'; echo '{\"ok\":true}'", Database(),
       "DuckDB JDBC parse error: "},
      {"ok false", "echo '{\"ok\":false}'", Database(), "DuckDB JDBC operation failed"},
      {"password in the error", "echo '{\"ok\":false,\"error\":\"login s3cret-pw refused\"}'", files,
       "login *** refused"},
      {"HTTP status in files mode",
       "echo '{\"ok\":false,\"error\":\"HTTP GET error (HTTP 401)\",\"httpStatus\":401}'", files,
       "Remote source returned HTTP 401 Unauthorized"},
      {"not found is the engine's own words",
       "echo '{\"ok\":false,\"error\":\"Binder Error: Referenced column \\\"x\\\" not found\"}'",
       files, "Binder Error: Referenced column \"x\" not found"},
      {"a URL's login and query are hidden",
       "echo '{\"ok\":false,\"error\":\"cannot read https://u:p@h/f.csv?sig=1\"}'", Database(),
       "cannot read https://h/f.csv?\u2026"},
  };
  for (const auto& c : cases) {
    StandIn java(c.body);
    // Added for each case, because the files ones would otherwise fail on the missing extension
    // and not on what the body prints.
    java.AddExtension();
    auto r = testViaJDBC(c.config, java.options);
    if (c.want.empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // success.
      EXPECT_TRUE(r) << c.name << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(strings::HasPrefix(r.error().message(), c.want))
          << c.name << ": " << r.error().message();
    }
  }
}

TEST(DuckDBRunner, RefusedBeforeAnyProcessStarts) {
  StandIn java("echo '{\"ok\":true}'");
  // Files mode needs the extension; database mode never looks for it.
  auto missing = testViaJDBC(Files("none"), java.options);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(strings::HasPrefix(missing.error().message(), "httpfs extension missing at "))
      << missing.error().message();
  EXPECT_FALSE(java.Ran());
  EXPECT_TRUE(testViaJDBC(Database(), java.options));
  // The database run above left its request behind; with it removed, the later Ran() check speaks
  // for the refusals that follow.
  sfs::remove(java.dir.path() + "/req.json");

  java.AddExtension();
  // Credentials never go to a plain http source.
  auto plain = testViaJDBC(Files("basic", "http://h/s.csv"), java.options);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(), "credentials require an HTTPS URL: http://h/s.csv");
  // A header value with a line break would add headers of its own.
  ConnectionConfig headers = Files("headers");
  headers.options["httpHeaderKeys"] = R"(["X-Key"])";
  // The literal holds the escapes \r\n, not the characters, so the line break appears once the
  // password is parsed as JSON.
  headers.password = "{\"X-Key\":\"a\\r\\nX-Evil: 1\"}";
  auto injected = testViaJDBC(headers, java.options);
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().message(), "invalid HTTP header \"X-Key\"");
  // Now the name is at fault: it contains a space. The check is called directly, without a run.
  headers.options["httpHeaderKeys"] = R"(["X Key"])";
  EXPECT_EQ(ValidateHTTPHeaders(headers).error().message(), "invalid HTTP header \"X Key\"");
  // The guard runs first.
  auto write = previewViaJDBC("COPY sales TO 'x.csv'", {}, 10, Database(), java.options);
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().message(), "report datasets are read-only; COPY is not allowed");
  // Covers the three calls since req.json was removed: the plain http source, the line break and
  // the COPY.
  EXPECT_FALSE(java.Ran());

  // The driver jar is looked for by its name.
  sfs::remove(java.dir.path() + "/lib/duckdb_jdbc-1.1.3.jar");
  auto noJar = testViaJDBC(Database(), java.options);
  ASSERT_FALSE(noJar);
  EXPECT_EQ(noJar.error().message(),
            "DuckDB JDBC driver missing in " + java.dir.path() + "/lib — run scripts/build-runtime");
}

TEST(DuckDBRunner, AKilledRunnerLeavesNothingBehind) {
  TempDir marks;
  // The shell starts sleep in the background, records its process id and waits, so both are alive
  // when the time runs out. Killing the shell alone would leave sleep running for the rest of its
  // 30 seconds.
  StandIn java("sleep 30 & echo $! > " + marks.path() + "/child.pid; wait");
  RunnerOptions o = java.options;
  // Long enough for the script to write child.pid, which is read below, and far shorter than the
  // sleep.
  o.timeout = 500ms;
  auto r = testViaJDBC(Database(), o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(strings::Contains(r.error().message(), "killed")) << r.error().message();
  std::string pid = strings::TrimSpace(ReadFile(marks.path() + "/child.pid"));
  ASSERT_FALSE(pid.empty());
  // The child counts as gone when it has no /proc entry or is a zombie, killed but not yet reaped
  // by its parent. In stat the state letter follows the name in brackets, hence the search for ")
  // Z ".
  EXPECT_FALSE(sfs::exists("/proc/" + pid + "/stat") &&
               !strings::Contains(ReadFile("/proc/" + pid + "/stat"), ") Z "))
      << "the runner's child " << pid << " outlived it";
}

TEST(DuckDBRedaction, Table) {
  // The scheme is matched in either case and written in lower case, the login is dropped and the
  // query becomes an ellipsis. The closing quote ends the URL and is kept.
  EXPECT_EQ(redactURLsInText("read \"HTTPS://u:p@h/x.csv?s=1\", then"),
            "read \"https://h/x.csv?\u2026\", then");
  // The three-letter secret is left in place, while the seven letters of secret1 become eight
  // stars.
  EXPECT_EQ(SanitizeErrorMessage("pw abc and secret1", {"abc", "secret1"}), "pw abc and ********");
  ConnectionConfig c{.password = R"({"X-Key":"v1"})"};
  // With a JSON password the header's value is hidden, even at two letters, and its name stays
  // readable.
  EXPECT_EQ(redactSecrets("sent v1 in X-Key", c), "sent *** in X-Key");
  // Database mode never turns a message into an HTTP sentence.
  EXPECT_EQ(FormatHTTPAuthError("table x not found", {}, false, 404).message(), "table x not found");
  EXPECT_EQ(FormatHTTPAuthError("forbidden", {}, true, 403).message(),
            "Remote source returned HTTP 403 Forbidden");
}

TEST(DuckDBProvider, BuildQueryAndLimit) {
  Provider p;
  // The blank field is dropped, * stays unquoted and the filter is trimmed. The schema "files" is
  // left out of FROM, whereas "main" below is written as a qualifier.
  DatasetSpec spec{.schema = "files", .table = "Sales 2024", .fields = {"id", " ", "*", "First Name"},
                   .filter = "  amount > 0 "};
  EXPECT_EQ(*p.BuildQuery(spec), "SELECT \"id\", *, \"First Name\"\nFROM \"Sales 2024\"\nWHERE amount > 0");
  spec.schema = "main";
  spec.filter.clear();
  EXPECT_EQ(*p.BuildQuery(spec), "SELECT \"id\", *, \"First Name\"\nFROM \"main\".\"Sales 2024\"");
  EXPECT_TRUE(p.ListPrimaryKeys({}, "", "")->empty());

  struct Case {
    std::string sql;
    int limit;
    std::string want;
  };
  // Closing semicolons must go before LIMIT is added. A LIMIT already in the query is kept, but
  // one inside a comment does not count. After a closing line comment the new LIMIT needs its own
  // line, or the comment would swallow it. A limit of 0 adds nothing.
  const Case cases[] = {
      {"SELECT * FROM t;;", 5000, "SELECT * FROM t LIMIT 5000"},
      {"  SELECT * FROM t ; ", 10, "SELECT * FROM t LIMIT 10"},
      {"SELECT * FROM t limit 3", 5000, "SELECT * FROM t limit 3"},
      {"SELECT 1 -- LIMIT 2", 7, "SELECT 1 -- LIMIT 2\nLIMIT 7"},
      {"SELECT /* LIMIT 2 */ 1", 7, "SELECT /* LIMIT 2 */ 1 LIMIT 7"},
      {"SELECT 1", 0, "SELECT 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapSQLLimit(c.sql, c.limit), c.want) << c.sql;
}

}  // namespace
}  // namespace orvane::provider::duckdb
