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
  // A server keeps t from an earlier run, since nothing here drops it at the end; without this the
  // CREATE would fail.
  ASSERT_TRUE(db.Exec(ctx, "DROP TABLE IF EXISTS t"));
  ASSERT_TRUE(db.Exec(ctx, "CREATE TABLE t (id INTEGER, name VARCHAR(20))"));
  for (int64_t i = 1; i <= 10; ++i) {
    std::string sql =
        dialect.ID() == "postgis" ? "INSERT INTO t VALUES ($1, $2)" : "INSERT INTO t VALUES (?, ?)";
    ASSERT_TRUE(db.Exec(ctx, sql, {i, std::string("n") + std::to_string(i)}));
  }
  // A limit or closing parenthesis added on the comment's own line would become part of the
  // comment. The query would then fail or return all 10 rows instead of 5.
  for (const char* sql : {"SELECT * FROM t; -- done", "SELECT * FROM t -- done"}) {
    std::string wrapped = *WrapLimitDialect(&dialect, sql, 5);
    auto rows = db.Query(ctx, wrapped);
    ASSERT_TRUE(rows) << wrapped << ": " << rows.error().message();
    int n = 0;
    while (true) {
      // An error while reading and the end of the rows come back differently, so a query that
      // breaks off part way fails here rather than as a low count.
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
    // Among these engines only MySQL and MariaDB start a comment with #. Being accepted is the
    // whole check: a parenthesis swallowed by the comment would be a syntax error.
    auto rows = db.Query(ctx, *WrapLimitDialect(&dialect, "SELECT * FROM t # done", 5));
    EXPECT_TRUE(rows) << rows.error().message();
  }
  // What is not one query gets no limit form, so nothing of it runs; the table keeps its rows.
  for (const char* sql : {"DELETE FROM t", "SELECT * FROM t; DELETE FROM t", "SELECT * FROM t /*",
                          "WITH x AS (SELECT 1) DELETE FROM t"}) {
    for (const auto& form : {WrapLimitDialect(&dialect, sql, 3), AppendLimit(sql, 3, &dialect),
                             WrapLimit(sql, 3, &dialect)}) {
      // The message reads *form only when the check fails, that is when form has a value.
      EXPECT_FALSE(form) << sql << " -> " << *form;
      // A form that should have been refused is run on purpose, so the row count at the end shows
      // whether it also deleted anything.
      if (form) (void)db.Exec(ctx, *form);
    }
  }
  EXPECT_FALSE(WrapLimitDialect(&dialect, "SELECT * FROM t", -1));
  auto count = db.Query(ctx, "SELECT count(*) FROM t");
  ASSERT_TRUE(count && count->Next().value_or(false));
  EXPECT_EQ(count->Values()[0], sqldb::Value(int64_t{10}));
}

TEST(WrapLimitEnginesTest, SQLite) {
  // The process id keeps runs side by side in separate directories, and the inner block destroys
  // the database handle before the directory is removed.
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

namespace orvane::sqldialect {
namespace {

namespace sqldb = platform::sqldb;
using namespace std::chrono_literals;

sqldb::Context Ctx() { return sqldb::Context::Background().WithTimeout(30s); }

// Values that end a literal early under one setting or another.
const std::vector<std::string> kHostile = {
    "\\' OR 1=1 --",  "' OR '1'='1", "中\\' OR 1=1 -- ", "\\",       "a\\",   "\\\\'",
    "'; DROP TABLE lit_canary; --", "$$ x $$",  "\"",    "%_",     "line\nfeed", "\\n",
    "O'Brien",        "🙂\\'",
};

struct LiteralServer {
  std::string id;      // dialect
  bool dollar;         // $1 placeholders
  // Goes into CREATE TABLE as written. MariaDB needs utf8mb4 here, because one value holds an
  // emoji, four bytes in UTF-8.
  std::string textType;
};

// Stores each value as a bound parameter under its index in kHostile, so what is in the table does
// not depend on the literals being tested. lit_canary gets three rows, which Canary counts after
// the checks: one of the values tries to drop that table.
void MakeTables(sqldb::DB& db, const LiteralServer& s) {
  ASSERT_TRUE(db.Exec(Ctx(), "DROP TABLE IF EXISTS lit"));
  ASSERT_TRUE(db.Exec(Ctx(), "DROP TABLE IF EXISTS lit_canary"));
  ASSERT_TRUE(db.Exec(Ctx(), "CREATE TABLE lit (id INTEGER, v " + s.textType + ")"));
  ASSERT_TRUE(db.Exec(Ctx(), "CREATE TABLE lit_canary (id INTEGER)"));
  ASSERT_TRUE(db.Exec(Ctx(), "INSERT INTO lit_canary VALUES (1), (2), (3)"));
  std::string insert =
      s.dollar ? "INSERT INTO lit VALUES ($1, $2)" : "INSERT INTO lit VALUES (?, ?)";
  for (size_t i = 0; i < kHostile.size(); ++i) {
    ASSERT_TRUE(db.Exec(Ctx(), insert, {static_cast<int64_t>(i), kHostile[i]}));
  }
}

// Each value, written as a literal under the given reading of backslashes, matches exactly its
// own row.
void CheckLiterals(sqldb::DB& db, const LiteralServer& s, std::optional<bool> backslashes,
                   const std::string& setting) {
  // Exactly one id must come back. Unescaped, value 1 would read v = '' OR '1'='1' and return all
  // 14 rows; a wrongly escaped one could match none. Values added to kHostile must differ under
  // the column's own comparison, or two ids would match.
  for (size_t i = 0; i < kHostile.size(); ++i) {
    auto literal = TextLiteral(&ForProvider(s.id), kHostile[i], backslashes);
    ASSERT_TRUE(literal) << literal.error().message();
    std::string sql = "SELECT id FROM lit WHERE v = " + *literal + " ORDER BY id";
    auto rows = db.Query(Ctx(), sql);
    ASSERT_TRUE(rows) << setting << ": " << sql << ": " << rows.error().message();
    std::vector<int64_t> ids;
    while (true) {
      auto more = rows->Next();
      ASSERT_TRUE(more) << more.error().message();
      if (!*more) break;
      ids.push_back(std::get<int64_t>(rows->Values()[0]));
    }
    EXPECT_EQ(ids, std::vector<int64_t>{static_cast<int64_t>(i)}) << setting << ": " << sql;
  }
}

// -1 covers a failed query, as after a dropped table, and can never be mistaken for a count.
int64_t Canary(sqldb::DB& db) {
  auto rows = db.Query(Ctx(), "SELECT count(*) FROM lit_canary");
  if (!rows || !rows->Next().value_or(false)) return -1;
  return std::get<int64_t>(rows->Values()[0]);
}

// A failed query, no row or a value that is not text gives "?", which no caller expects.
std::string One(sqldb::DB& db, const std::string& sql) {
  auto rows = db.Query(Ctx(), sql);
  if (!rows || !rows->Next().value_or(false)) return "?";
  const auto& v = rows->Values()[0];
  if (auto* t = std::get_if<std::string>(&v)) return *t;
  return "?";
}

TEST(HostileLiterals, PostgreSQL) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  LiteralServer s{"postgis", true, "TEXT"};
  auto params = sqldb::testenv::PostgresParams(pg);
  auto admin = sqldb::DB::Open("postgres", params);
  ASSERT_TRUE(admin);
  MakeTables(**admin, s);

  // A role default of off does not reach our connections (briefly set: the server is shared).
  ASSERT_TRUE(
      (*admin)->Exec(Ctx(), "ALTER ROLE CURRENT_USER SET standard_conforming_strings = off"));
  // Nothing is asserted between the ALTER and the RESET: a failed ASSERT leaves the test at once
  // and would leave the role changed. The results are kept and checked after the RESET. A role
  // default applies when a session starts, so this connection has to be made in between.
  auto fresh = sqldb::DB::Open("postgres", params);
  std::string scs = fresh ? One(**fresh, "SHOW standard_conforming_strings") : "?";
  auto info = fresh ? (*fresh)->Session(Ctx()) : Result<sqldb::SessionInfo>(sqldb::SessionInfo{});
  ASSERT_TRUE((*admin)->Exec(Ctx(), "ALTER ROLE CURRENT_USER RESET standard_conforming_strings"));
  EXPECT_EQ(scs, "on");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->backslashEscapes, std::optional<bool>(false));
  CheckLiterals(**fresh, s, info->backslashEscapes, "standard_conforming_strings on");
  CheckLiterals(**fresh, s, std::nullopt, "on, setting unknown");

  // A session that turned it off still reads the literals written for an unknown setting.
  const sqldb::Options one{.maxOpenConns = 1, .maxIdleConns = 1};
  // SET changes one session only. With a pool of one connection, Session and the literal queries
  // run in that same session.
  auto pinned = sqldb::DB::Open("postgres", params, one);
  ASSERT_TRUE(pinned);
  ASSERT_TRUE((*pinned)->Exec(Ctx(), "SET standard_conforming_strings = off"));
  auto off = (*pinned)->Session(Ctx());
  ASSERT_TRUE(off);
  EXPECT_EQ(off->backslashEscapes, std::optional<bool>(true));
  // With the setting unknown, a literal must mean the same under both readings; here backslashes
  // are escapes, in the checks above they were plain characters.
  CheckLiterals(**pinned, s, std::nullopt, "off, setting unknown");
  CheckLiterals(**pinned, s, off->backslashEscapes, "off");

  // NUL: a bound text would be cut at it, a literal cannot carry it.
  auto nul = (*admin)->Query(Ctx(), "SELECT id FROM lit WHERE v = $1",
                             {std::string("O'Brien\0zzz", 11)});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message(),
            "sql: text value \"O'Brien\\x00zzz\" holds a NUL character, which PostgreSQL cannot "
            "store");
  // The length is given because the string would otherwise end at the NUL and be plain "a".
  EXPECT_FALSE(TextLiteral(&ForProvider("postgis"), std::string("a\0b", 3)));
  EXPECT_EQ(Canary(**admin), 3);
}

TEST(HostileLiterals, MariaDB) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  LiteralServer s{"mysql", false, "VARCHAR(100) CHARACTER SET utf8mb4"};
  auto params = sqldb::testenv::MySQLParams(my);
  // A multi-byte client character set (where a lead byte swallows a backslash) is never used.
  params["charset"] = "gbk";
  auto db = sqldb::DB::Open("mysql", params);
  ASSERT_TRUE(db);
  MakeTables(**db, s);
  EXPECT_EQ(One(**db, "SELECT @@character_set_client"), "utf8mb4");
  auto info = (*db)->Session(Ctx());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->backslashEscapes, std::optional<bool>(true));
  CheckLiterals(**db, s, info->backslashEscapes, "backslash escapes");
  CheckLiterals(**db, s, std::nullopt, "backslash escapes, mode unknown");

  const sqldb::Options one{.maxOpenConns = 1, .maxIdleConns = 1};
  auto pinned = sqldb::DB::Open("mysql", params, one);
  ASSERT_TRUE(pinned);
  // Appending keeps the modes already set; assigning the bare name would clear them.
  ASSERT_TRUE((*pinned)->Exec(
      Ctx(), "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));
  auto mode = (*pinned)->Session(Ctx());
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->backslashEscapes, std::optional<bool>(false));
  // In this mode a backslash is an ordinary character, so a literal that doubled its backslashes
  // would be compared as a different text.
  CheckLiterals(**pinned, s, mode->backslashEscapes, "NO_BACKSLASH_ESCAPES");
  CheckLiterals(**pinned, s, std::nullopt, "NO_BACKSLASH_ESCAPES, mode unknown");
  EXPECT_EQ(Canary(**db), 3);
}

TEST(HostileLiterals, SQLite) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-lit-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    auto db = sqldb::DB::Open("sqlite", {{"path", (dir / "t.db").string()}, {"mode", "rwc"}});
    ASSERT_TRUE(db);
    LiteralServer s{"sqlite", false, "TEXT"};
    MakeTables(**db, s);
    // SQLite has no setting for backslashes: they are plain characters in its literals, so only
    // the unknown reading is tried.
    CheckLiterals(**db, s, std::nullopt, "sqlite");
    // A double-quoted name that is no column is an error, not the text 'zzz'.
    auto dqs = (*db)->Query(Ctx(), "SELECT id FROM lit WHERE \"zzz\" = 'zzz'");
    // If SQLite took the unknown name as text, the condition would be 'zzz' = 'zzz' and all 14
    // rows would come back.
    ASSERT_FALSE(dqs);
    EXPECT_EQ(dqs.error().message(), "no such column: zzz");
    EXPECT_EQ(Canary(**db), 3);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::sqldialect
