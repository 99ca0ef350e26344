// The row-limit wrappers against the real engines, through the generic SQL interface.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "sqldialect/dialect.h"

namespace orvane::sqldialect {
namespace {

namespace sqldb = platform::sqldb;
using namespace std::chrono_literals;

// Creates a 10-row table t, then checks that both trailing-comment forms return 5 rows.
void CheckWrappers(sqldb::DB& db, const Dialect& dialect) {
  auto ctx = sqldb::Context::Background().WithTimeout(30s);
  ASSERT_TRUE(db.Exec(ctx, "DROP TABLE IF EXISTS t"));
  ASSERT_TRUE(db.Exec(ctx, "CREATE TABLE t (id INTEGER, name VARCHAR(20))"));
  for (int64_t i = 1; i <= 10; ++i) {
    std::string sql =
        dialect.ID() == "postgis" ? "INSERT INTO t VALUES ($1, $2)" : "INSERT INTO t VALUES (?, ?)";
    ASSERT_TRUE(db.Exec(ctx, sql, {i, std::string("n") + std::to_string(i)}));
  }
  for (const char* sql : {"SELECT * FROM t; -- done", "SELECT * FROM t -- done"}) {
    std::string wrapped = *WrapLimitDialect(&dialect, sql, 5);
    auto rows = db.Query(ctx, wrapped);
    ASSERT_TRUE(rows) << wrapped << ": " << rows.error().message();
    int n = 0;
    while (true) {
      auto more = rows->Next();
      ASSERT_TRUE(more) << more.error().message();
      if (!*more) break;
      ++n;
    }
    EXPECT_EQ(n, 5) << dialect.ID() << ": " << wrapped;
    // The fallback form must limit as well.
    std::string appended = *AppendLimit(sql, 5, &dialect);
    auto fallback = db.Query(ctx, appended);
    ASSERT_TRUE(fallback) << appended << ": " << fallback.error().message();
    n = 0;
    while (true) {
      auto more = fallback->Next();
      ASSERT_TRUE(more) << more.error().message();
      if (!*more) break;
      ++n;
    }
    EXPECT_EQ(n, 5) << dialect.ID() << ": " << appended;
  }
  if (dialect.ID() == "mysql") {
    auto rows = db.Query(ctx, *WrapLimitDialect(&dialect, "SELECT * FROM t # done", 5));
    EXPECT_TRUE(rows) << rows.error().message();
  }
}

TEST(WrapLimitEnginesTest, SQLite) {
  auto dir =
      std::filesystem::temp_directory_path() / ("orvane-sqldialect-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    auto db = sqldb::DB::Open("sqlite", {{"path", (dir / "t.db").string()}, {"mode", "rwc"}});
    ASSERT_TRUE(db);
    CheckWrappers(**db, ForProvider("sqlite"));
  }
  std::filesystem::remove_all(dir);
}

TEST(WrapLimitEnginesTest, PostgreSQL) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(db);
  CheckWrappers(**db, ForProvider("postgis"));
}

TEST(WrapLimitEnginesTest, MariaDB) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  auto db = sqldb::DB::Open("mysql", sqldb::testenv::MySQLParams(my));
  ASSERT_TRUE(db);
  CheckWrappers(**db, ForProvider("mariadb"));
}

}  // namespace
}  // namespace orvane::sqldialect
