// The JDBC addresses built for the local servers are accepted by the real JDBC drivers of the
// report runtime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/process.h"
#include "jasper/runtime.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "sqldialect/dialect.h"

namespace orvane::sqldialect {
namespace {

namespace fs = std::filesystem;
namespace testenv = platform::sqldb::testenv;

class JDBCDriverTest : public ::testing::Test {
 protected:
  // A missing peer skips the test here and fails it under CI (CI=true).
  void Missing(const std::string& why) {
    if (testenv::InCI()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  void SetUp() override {
    classpath_ = testenv::Env("ORVANE_TEST_JDBC_CLASSPATH");
    if (classpath_.empty()) {
      fs::path lib = fs::path(ORVANE_SOURCE_DIR) / "tools" / "jasper-preview" / "lib";
      if (!fs::is_directory(lib)) Missing("report runtime not built: " + lib.string());
      if (IsSkipped() || HasFatalFailure()) return;
      classpath_ = (lib / "*").string();
    }
    // The Java the runners use, and the compiler beside it.
    auto found = jasper::FindJava();
    if (!found) Missing(found.error().message());
    if (IsSkipped() || HasFatalFailure()) return;
    java_ = *found;
    std::string javac = (fs::path(java_).parent_path() / "javac").string();
    if (!fs::exists(javac)) Missing("no Java compiler beside " + java_);
    if (IsSkipped() || HasFatalFailure()) return;
    classes_ = fs::temp_directory_path() / ("orvane-jdbc-probe-" + std::to_string(::getpid()));
    fs::create_directories(classes_);
    process::Command javacCmd{
        javac,
        {"-d", classes_.string(),
         (fs::path(ORVANE_SOURCE_DIR) / "src/sqldialect/testdata/JdbcProbe.java").string()}};
    javacCmd.timeout = std::chrono::minutes(2);
    auto built = process::Run(javacCmd);
    ASSERT_TRUE(built) << built.error().message();
    ASSERT_TRUE(built->Success()) << built->err;
  }
  void TearDown() override {
    if (!classes_.empty()) fs::remove_all(classes_);
  }

  // The address connects and the query's first value is `want`.
  void ExpectAccepted(const ConnectionConfig& config, const std::string& query = "",
                      const std::string& want = "1") {
    const Dialect& d = ForProvider(config.provider);
    std::string url = d.JDBCURL(config);
    process::Command java{java_, {"-cp", classpath_ + ":" + classes_.string(), "JdbcProbe"}};
    java.input = d.JDBCDriverClass(config) + "\n" + url + "\n" + config.username + "\n" +
                 config.password + "\n" + query + "\n";
    java.timeout = std::chrono::minutes(1);
    auto ran = process::Run(java);
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_TRUE(ran->Success()) << url << "\n" << ran->err;
    EXPECT_EQ(ran->out, "ok " + want + "\n") << url;
  }

  std::string classpath_;
  std::string java_;
  fs::path classes_;
};

ConnectionConfig FromServer(const testenv::Server& s, const char* provider) {
  ConnectionConfig c;
  c.provider = provider;
  c.host = s.host;
  c.port = std::atoi(s.port.c_str());
  c.database = s.database;
  c.username = s.user;
  c.password = s.password;
  return c;  // default SSL mode: PostgreSQL "prefer", MySQL "preferred"
}

TEST_F(JDBCDriverTest, PostgreSQL) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  ExpectAccepted(FromServer(pg, "postgis"));
  // Set by the address itself (source "client"), so no server, database or role default of off
  // reaches the report's SQL.
  ExpectAccepted(FromServer(pg, "postgis"),
                 "SELECT setting || ' ' || source FROM pg_settings "
                 "WHERE name = 'standard_conforming_strings'",
                 "on client");
}

TEST_F(JDBCDriverTest, SQLite) {
  fs::path file = classes_ / "probe.db";
  {
    auto db = platform::sqldb::DB::Open("sqlite", {{"path", file.string()}, {"mode", "rwc"}});
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->Exec(platform::sqldb::Context::Background(), "CREATE TABLE t (id INTEGER)"));
  }
  ConnectionConfig c;
  c.provider = "gpkg";
  c.database = " " + file.string() + " ";
  ExpectAccepted(c);
}

TEST_F(JDBCDriverTest, MySQL) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  ExpectAccepted(FromServer(my, "mariadb"));
  ExpectAccepted(FromServer(my, "mariadb"), "SELECT @@character_set_client", "utf8mb4");
}

}  // namespace
}  // namespace orvane::sqldialect
