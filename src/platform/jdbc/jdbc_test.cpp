// The JDBC helper against the PostgreSQL of scripts/testenv, through PostgreSQL's JDBC driver.
#include "platform/jdbc/jdbc.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::platform::jdbc {
namespace {

using namespace std::chrono_literals;
using sqldb::Bytes;
using sqldb::Context;
using sqldb::DateTime;
using sqldb::DB;
using sqldb::Params;
using sqldb::Value;
namespace testenv = sqldb::testenv;

// The time runs from each call, so a test that writes Ctx() for every statement gives each one its
// own 60 seconds.
Context Ctx(std::chrono::seconds s = 60s) { return Context::Background().WithTimeout(s); }

// The login goes in as its own parameters and stays out of the address. The "property." prefix
// marks a setting meant for the JDBC driver itself, here sslmode.
Params JdbcParams(const testenv::Server& s) {
  return {{"url", "jdbc:postgresql://" + s.host + ":" + s.port + "/" + s.database},
          {"driverClass", "org.postgresql.Driver"},
          {"user", s.user},
          {"password", s.password},
          {"property.sslmode", "disable"}};
}

// Registers a new driver object on each call, which replaces the one before it under "jdbc-test".
// Returns null after a failure, so callers assert the handle before they use it.
std::shared_ptr<DB> Open(const testenv::Server& s, sqldb::Options options = {}) {
  sqldb::RegisterDriver("jdbc-test", NewDriver());
  auto db = DB::Open("jdbc-test", JdbcParams(s), options);
  EXPECT_TRUE(db) << db.error().message();
  return db ? *db : nullptr;
}

// The count of rows of a statement as PostgreSQL's own client sees it.
int64_t Count(const testenv::Server& s, const std::string& sql, const std::vector<Value>& args = {}) {
  // Goes through the "postgres" driver on a connection of its own, so it sees what the server
  // holds and not what a JDBC session believes. A result without rows gives -1, which no count(*)
  // can return.
  auto pg = DB::Open("postgres", testenv::PostgresParams(s));
  auto rows = testenv::All((*pg)->Query(Ctx(), sql, args));
  return rows.empty() ? -1 : std::get<int64_t>(rows[0][0]);
}

// A failed ASSERT_TRUE returns from this helper only; the calling test goes on.
void Exec(const testenv::Server& s, const std::string& sql) {
  auto pg = DB::Open("postgres", testenv::PostgresParams(s));
  auto done = (*pg)->Exec(Ctx(), sql);
  ASSERT_TRUE(done) << done.error().message();
}

TEST(JdbcHelper, ValuesOfEveryKindComeBackUnchanged) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = Open(pg);
  ASSERT_TRUE(db);
  struct Case {
    const char* name;
    std::string cast;
    Value value;
  };
  // Values that a careless trip through JSON would alter. -9007199254740993 is one past 2^53 in
  // size, so a double would turn it into -9007199254740992. The bytes hold a NUL and a 0xff that
  // is not valid UTF-8, and their length is given because a C string would end at the NUL. The
  // timestamp is a leap day with microseconds, the finest step PostgreSQL stores.
  const std::vector<Case> cases = {
      {"null", "text", Value{}},
      {"true", "boolean", Value(true)},
      {"big integer", "bigint", Value(int64_t{-9007199254740993})},
      {"double", "float8", Value(0.1)},
      {"text with a quote", "text", Value(std::string("'; DROP TABLE t; --"))},
      {"unicode", "text", Value(std::string("Zürich ✓"))},
      {"bytes", "bytea", Value(Bytes{std::string("\0\x01\xff", 3)})},
      {"timestamp", "timestamp", Value(DateTime{2024, 2, 29, 23, 59, 58, 123456000})},
  };
  for (const auto& c : cases) {
    // The cast gives the server a type for the placeholder, which a bare NULL could not supply,
    // and settles the type of the column that comes back.
    auto rows = testenv::All((*db).Query(Ctx(), "SELECT CAST(? AS " + c.cast + ")", {c.value}));
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0][0], c.value) << c.name;
  }
  // Exact numerics keep every digit as decimal text.
  auto dec = testenv::All(db->Query(Ctx(), "SELECT 12345678901234567890.123456789::numeric"));
  ASSERT_EQ(dec.size(), 1u);
  // These are 29 digits, and a double keeps about 17, so equality shows that the number never
  // passed through floating point.
  EXPECT_EQ(dec[0][0], Value(std::string("12345678901234567890.123456789")));
  // A column's server type, upper-cased.
  auto rows = db->Query(Ctx(), "SELECT 1::int4 AS n, 'x'::varchar AS s");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->ColumnTypes()[0].databaseTypeName, "INT4");
  EXPECT_EQ(rows->Columns()[1], "s");
  // An exact decimal's places, as the money totals print them; none for a decimal of no fixed kind.
  auto money = db->Query(Ctx(), "SELECT 1.5::numeric(10,2) AS price, 1.5::numeric AS free, 1.5::float8 AS d");
  ASSERT_TRUE(money);
  EXPECT_EQ(money->ColumnTypes()[0].scale, 2);
  EXPECT_EQ(money->ColumnTypes()[1].scale, std::nullopt);
  EXPECT_EQ(money->ColumnTypes()[2].scale, std::nullopt);
}

TEST(JdbcHelper, PagesThroughALongResult) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = Open(pg);
  ASSERT_TRUE(db);
  auto rows = testenv::All(db->QueryReadOnly(Ctx(), "SELECT g FROM generate_series(1, 2000) g"));
  ASSERT_EQ(rows.size(), 2000u);
  // Together with the row count, the last value shows that no row was lost or repeated on the way.
  // The server's int4 arrives widened to int64_t.
  EXPECT_EQ(rows[1999][0], Value(int64_t{2000}));
}

TEST(JdbcHelper, ReadOnlyRunsChangeNothing) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  // One row is enough to tell the outcomes apart: the count stays 1 when nothing ran, falls to 0
  // after a DELETE and rises to 2 after the INSERT. Dropping the table first lets the test run
  // again on the same server.
  Exec(pg, "DROP TABLE IF EXISTS jdbc_guard; CREATE TABLE jdbc_guard (n int); INSERT INTO jdbc_guard VALUES (1)");
  auto db = Open(pg);
  ASSERT_TRUE(db);
  // Describing prepares only.
  auto described = db->Describe(Ctx(), "DELETE FROM jdbc_guard");
  ASSERT_TRUE(described) << described.error().message();
  // A DELETE without RETURNING has no result columns, so success with an empty list is the right
  // answer.
  EXPECT_TRUE(described->empty());
  // RETURNING makes this write yield rows as a SELECT does, so having a result set cannot be what
  // marks a statement as harmless.
  auto refused = db->QueryReadOnly(Ctx(), "INSERT INTO jdbc_guard VALUES (2) RETURNING n");
  EXPECT_FALSE(refused);
  auto deleted = db->QueryReadOnly(Ctx(), "DELETE FROM jdbc_guard");
  EXPECT_FALSE(deleted);
  EXPECT_EQ(Count(pg, "SELECT count(*) FROM jdbc_guard"), 1);
  // A read-only handle refuses writes of every road.
  sqldb::Options ro;
  ro.readOnly = true;
  // This handle is tried with plain Exec and Query, so the refusal has to come from the option and
  // not from QueryReadOnly.
  auto handle = Open(pg, ro);
  EXPECT_FALSE(handle->Exec(Ctx(), "DELETE FROM jdbc_guard"));
  EXPECT_FALSE(handle->Query(Ctx(), "DELETE FROM jdbc_guard RETURNING n"));
  EXPECT_EQ(Count(pg, "SELECT count(*) FROM jdbc_guard"), 1);
  // The session is usable after a refusal.
  EXPECT_EQ(testenv::All(handle->Query(Ctx(), "SELECT n FROM jdbc_guard")).size(), 1u);
}

TEST(JdbcHelper, ServerErrorsCarryTheirRecord) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = Open(pg);
  ASSERT_TRUE(db);
  auto rows = db->Query(Ctx(), "SELECT * FROM no_such_table_here");
  ASSERT_FALSE(rows);
  ASSERT_TRUE(rows.error().sql());
  // 42P01 is PostgreSQL's SQLSTATE for an undefined table.
  EXPECT_EQ(rows.error().sql()->state, "42P01");
  EXPECT_NE(rows.error().message().find("no_such_table_here"), std::string::npos);
  // A wrong password: the login's text without the password.
  auto params = JdbcParams(pg);
  params["password"] = "wrong-Secret-77";
  // Relies on Open above having registered "jdbc-test". Opening succeeds even with the wrong
  // password; the login is only tried when Ping needs a connection.
  auto bad = DB::Open("jdbc-test", params);
  ASSERT_TRUE(bad);
  auto ping = (*bad)->Ping(Ctx());
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().message().find("wrong-Secret-77"), std::string::npos);
}

TEST(JdbcHelper, ADeadlineCancelsTheStatementOnTheServer) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = Open(pg);
  ASSERT_TRUE(db);
  // Connects beforehand, so that starting the JVM and logging in do not use up the 500 ms given to
  // the statement.
  ASSERT_TRUE(db->Ping(Ctx()));
  auto start = std::chrono::steady_clock::now();
  auto rows = db->Query(Context::Background().WithTimeout(500ms), "SELECT pg_sleep(30)");
  std::string error = rows ? "" : rows.error().message();
  // The deadline may show up in Query or only when the first row is read; either is accepted.
  if (rows) {
    auto more = rows->Next();
    if (!more) error = more.error().message();
  }
  EXPECT_EQ(error, "context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Starts at 1 so that the loop is entered. The 150 pauses of 100 ms make 15 seconds; with the 10
  // allowed above that is 25, less than the 30 the sleep would need to end by itself.
  int64_t running = 1;
  for (int i = 0; i < 150 && running != 0; ++i) {
    // Comparing the whole text keeps this counting query, which contains the same words, from
    // finding itself. The state matters because an idle session still shows its last query.
    running = Count(pg, "SELECT count(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(30)' AND state = 'active'");
    if (running != 0) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(running, 0) << "the statement still runs on the server";
}

// One session's statement waits on the server for a lock while the other session answers.
TEST(JdbcHelper, SessionsOverlap) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto a = Open(pg);
  auto b = Open(pg);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Ping(Ctx()) && b->Ping(Ctx()));
  // An advisory lock of this kind belongs to its session. One connection, kept open while idle,
  // makes the unlock below run in the session that took the lock.
  auto holder = DB::Open("postgres", testenv::PostgresParams(pg), {.maxOpenConns = 1, .maxIdleConns = 1});
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->Exec(Ctx(), "SELECT pg_advisory_lock(7301)"));
  // The xact form of the lock ends with its transaction, so this session needs no unlock.
  std::thread t([&] { EXPECT_EQ(testenv::All(a->Query(Ctx(), "SELECT pg_advisory_xact_lock(7301)")).size(), 1u); });
  int64_t waiting = 0;
  for (int i = 0; i < 600 && waiting == 0; ++i) {
    waiting = Count(pg, "SELECT count(*) FROM pg_stat_activity WHERE query = 'SELECT pg_advisory_xact_lock(7301)' "
                        "AND wait_event_type = 'Lock'");
    if (waiting == 0) std::this_thread::sleep_for(100ms);
  }
  // From here to the join the checks are EXPECT: a fatal one would return while the thread is
  // still joinable, and destroying it then ends the whole program.
  EXPECT_EQ(waiting, 1) << "the first session's statement never reached the lock";
  // Were requests handled one at a time, this would wait behind the blocked statement, whose lock
  // is released only on the next line.
  EXPECT_EQ(testenv::All(b->Query(Ctx(), "SELECT 1")).size(), 1u);
  EXPECT_TRUE((*holder)->Exec(Ctx(), "SELECT pg_advisory_unlock(7301)"));
  t.join();
}

TEST(JdbcHelper, AKilledHelperFailsItsCallAndTheNextStartsAnew) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = Open(pg);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Ping(Ctx()));
  int before = HelperPid();
  ASSERT_GT(before, 0);
  std::thread killer([] {
    std::this_thread::sleep_for(500ms);
    KillHelper();
  });
  auto rows = db->Query(Ctx(), "SELECT pg_sleep(20)");
  // Joined before the first ASSERT that could leave the test.
  killer.join();
  ASSERT_FALSE(rows);
  EXPECT_NE(rows.error().message().find("JDBC helper has ended"), std::string::npos)
      << rows.error().message();
  // The broken connection is dropped; the next one comes from a new helper.
  auto again = testenv::All(db->Query(Ctx(), "SELECT 7"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0][0], Value(int64_t{7}));
  EXPECT_NE(HelperPid(), before);
  // Needed beside the check above, since 0, meaning no helper, would differ from the old id too.
  EXPECT_NE(HelperPid(), 0);
}

}  // namespace
}  // namespace orvane::platform::jdbc
