/*
 * Runs the database layer against a live PostgreSQL server and pins down what callers see: cell
 * types, error texts, refused writes, early closing, deadlines and login failures. Each test opens
 * its own handles from the same server parameters, changing only what it is about, and collects
 * rows with All. Tests whose calls must share one session limit the pool to a single connection.
 * Tables and types made here are dropped at the start of the next run, not at the end, so they
 * stay behind in the database.
 */
#include <gtest/gtest.h>

#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::platform::sqldb {
namespace {

using namespace std::chrono_literals;

using testenv::All;

TEST(PostgresTest, BoundParametersTypesAndReadOnly) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto ctx = Context::Background().WithTimeout(30s);
  auto db = DB::Open("postgres", testenv::PostgresParams(pg));
  ASSERT_TRUE(db);
  ASSERT_TRUE((*db)->Ping(ctx)) << (*db)->Ping(ctx).error().message();
  ASSERT_TRUE((*db)->Exec(ctx,
                          "DROP TABLE IF EXISTS sqldb_t; "
                          "CREATE TABLE sqldb_t (id serial PRIMARY KEY, name text, n numeric, "
                          "b bytea, ok bool, f float8, g geometry(Point, 4326));"));

  // Spliced into the SQL text, this would end the literal and drop the table. Bound as $1 it is
  // stored and compared as plain text, so the SELECT below finds its row by it.
  const std::string evil = "'; DROP TABLE sqldb_t; --";
  // The explicit length 2 keeps both bytes; a string built from the bare literal would stop at the
  // zero byte.
  auto n = (*db)->Exec(ctx, "INSERT INTO sqldb_t (name, n, b, ok, f) VALUES ($1, $2, $3, $4, $5)",
                       {evil, int64_t{12}, Bytes{std::string("\0\xff", 2)}, true, 0.25});
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);

  auto rows =
      (*db)->Query(ctx, "SELECT id, name, n, b, ok, f, g FROM sqldb_t WHERE name = $1", {evil});
  ASSERT_TRUE(rows) << rows.error().message();
  std::vector<std::string> types;
  for (const auto& c : rows->ColumnTypes()) types.push_back(c.databaseTypeName);
  // Through Query a PostGIS column has an empty type name, while Describe, tested further down,
  // reports GEOMETRY for it.
  EXPECT_EQ(types,
            (std::vector<std::string>{"INT4", "TEXT", "NUMERIC", "BYTEA", "BOOL", "FLOAT8", ""}));
  auto all = All(std::move(rows));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0][1], Value(evil));
  // A numeric comes back as text even though an integer was bound.
  EXPECT_EQ(all[0][2], Value(std::string("12")));
  EXPECT_EQ(all[0][3], Value(Bytes{std::string("\0\xff", 2)}));
  EXPECT_EQ(all[0][4], Value(true));
  EXPECT_EQ(all[0][5], Value(0.25));
  EXPECT_TRUE(IsNull(all[0][6]));

  // One statement per query: the extended protocol refuses a second one.
  auto two = (*db)->Query(ctx, "SELECT 1; DROP TABLE sqldb_t");
  EXPECT_FALSE(two);
  // The count of 1 shows that the DROP behind the first statement did not run.
  EXPECT_EQ(All((*db)->Query(ctx, "SELECT count(*) FROM sqldb_t")).at(0).at(0), Value(int64_t{1}));

  auto bad = (*db)->Query(ctx, "SELECT * FROM sqldb_missing");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "ERROR: relation \"sqldb_missing\" does not exist (SQLSTATE 42P01)");

  // The handle is writable here, so the refusal can come only from the transaction option.
  auto tx = (*db)->Begin(ctx, TxOptions{.readOnly = true});
  ASSERT_TRUE(tx);
  auto del = tx->Exec(ctx, "DELETE FROM sqldb_t");
  ASSERT_FALSE(del);
  EXPECT_NE(del.error().message().find("read-only transaction"), std::string::npos);
  ASSERT_TRUE(tx->Rollback(ctx));

  // Now the whole handle is read-only, and DB::Exec refuses before it takes a connection. The
  // count is read through the writable handle.
  auto ro = DB::Open("postgres", testenv::PostgresParams(pg), Options{.readOnly = true});
  ASSERT_TRUE(ro);
  EXPECT_FALSE((*ro)->Exec(ctx, "DELETE FROM sqldb_t"));
  EXPECT_EQ(All((*db)->Query(ctx, "SELECT count(*) FROM sqldb_t")).at(0).at(0), Value(int64_t{1}));
}

// The built-in date and time types come back as date-time values; an instant as the server
// writes it, in the session's zone with its offset.
TEST(PostgresTest, DateAndTimeCells) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto ctx = Context::Background().WithTimeout(30s);
  auto db = DB::Open("postgres", testenv::PostgresParams(pg));
  ASSERT_TRUE(db);
  auto rows = All((*db)->Query(
      ctx,
      "SELECT DATE '2024-02-29', TIMESTAMP '2024-01-05 10:20:30.123456', "
      "TIMESTAMPTZ '2024-01-01 00:30:00+05:30', TIMESTAMP '1999-12-31 23:59:59', "
      "'infinity'::timestamp, TIME '10:20:30', DATE '0044-03-15 BC', $1::timestamp",
      {DateTime{2020, 6, 7, 8, 9, 10, 500000000}}));
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  EXPECT_EQ(r[0], Value(DateTime{2024, 2, 29, 0, 0, 0, 0}));
  EXPECT_EQ(r[1], Value(DateTime{2024, 1, 5, 10, 20, 30, 123456000}));
  // Only the kind is checked, because the text depends on the session's time zone; the exact text
  // is checked below with the zone set.
  EXPECT_TRUE(std::holds_alternative<std::string>(r[2]));
  EXPECT_EQ(r[3], Value(DateTime{1999, 12, 31, 23, 59, 59, 0}));
  // Infinity, a time without a date and a BC year stay as the server's text instead of becoming a
  // DateTime.
  EXPECT_EQ(r[4], Value(std::string("infinity")));
  EXPECT_EQ(r[5], Value(std::string("10:20:30")));
  EXPECT_EQ(r[6], Value(std::string("0044-03-15 BC")));
  EXPECT_EQ(r[7], Value(DateTime{2020, 6, 7, 8, 9, 10, 500000000}));

  // With one connection, the SET and the SELECT after it run in the same session.
  auto one = DB::Open("postgres", testenv::PostgresParams(pg), Options{.maxOpenConns = 1});
  ASSERT_TRUE(one);
  ASSERT_TRUE((*one)->Exec(ctx, "SET TimeZone = 'America/New_York'"));
  // New York is at -04 on this date, so 00:30 UTC is 20:30 on the day before.
  EXPECT_EQ(All((*one)->Query(ctx, "SELECT TIMESTAMPTZ '2024-03-31 00:30:00.25+00'")).at(0).at(0),
            Value(std::string("2024-03-30 20:30:00.25-04")));
}

TEST(PostgresTest, StreamsRowsAndStopsEarly) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto ctx = Context::Background().WithTimeout(30s);
  // If closing the rows did not give back the only connection, the next query would wait until the
  // 30 s context ends.
  auto db = DB::Open("postgres", testenv::PostgresParams(pg), Options{.maxOpenConns = 1});
  ASSERT_TRUE(db);
  {
    auto rows = (*db)->Query(ctx, "SELECT g FROM generate_series(1, 100000) g");
    ASSERT_TRUE(rows);
    auto more = rows->Next();
    ASSERT_TRUE(more && *more);
    EXPECT_EQ(rows->Values().at(0), Value(int64_t{1}));
  }  // closed early; the one connection must be usable again
  EXPECT_EQ(All((*db)->Query(ctx, "SELECT $1::int + 1", {int64_t{41}})).at(0).at(0),
            Value(int64_t{42}));
  // The names have to be read before All runs, as Rows has no column list once its end is reached.
  auto none = (*db)->Query(ctx, "SELECT 1 AS a, 'x' AS b LIMIT 0");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Columns(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(All(std::move(none)).size(), 0u);
}

// PostGIS types have ids of their own in each database; describing names them from pg_type,
// and a user type whose name holds "int" stays unnamed rather than passing for an integer.
TEST(PostgresTest, DescribeNamesSpatialTypes) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto ctx = Context::Background().WithTimeout(30s);
  auto db = DB::Open("postgres", testenv::PostgresParams(pg), Options{.maxOpenConns = 1});
  ASSERT_TRUE(db);
  // PostgreSQL has no IF NOT EXISTS for CREATE TYPE, so the type is dropped first to let the test
  // run again.
  ASSERT_TRUE((*db)->Exec(ctx,
                          "CREATE EXTENSION IF NOT EXISTS postgis; "
                          "DROP TYPE IF EXISTS sqldb_point_kind; "
                          "CREATE TYPE sqldb_point_kind AS ENUM ('a', 'b');"));
  const char* sql =
      "SELECT 'POINT(1 2)'::geometry AS g, 'POINT(1 2)'::geography AS gg, "
      "'a'::sqldb_point_kind AS k, 1 AS n";
  for (int round = 0; round < 2; ++round) {  // the second answer comes from the cache
    auto cols = (*db)->Describe(ctx, sql);
    ASSERT_TRUE(cols) << cols.error().message();
    std::vector<std::string> types;
    for (const auto& c : *cols) types.push_back(c.name + ":" + c.databaseTypeName);
    EXPECT_EQ(types, (std::vector<std::string>{"g:GEOMETRY", "gg:GEOGRAPHY", "k:", "n:INT4"}));
  }
  // The connection still runs statements afterwards.
  EXPECT_EQ(All((*db)->Query(ctx, "SELECT 2")).at(0).at(0), Value(int64_t{2}));
}

TEST(PostgresTest, DeadlineCancelsTheStatement) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = DB::Open("postgres", testenv::PostgresParams(pg));
  ASSERT_TRUE(db);
  // The error must be the context's own text, not the server's message about a cancelled
  // statement.
  auto rows = (*db)->Query(Context::Background().WithTimeout(300ms), "SELECT pg_sleep(20)");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message(), "context deadline exceeded");
  // The follow-up needs a new context, as the first one has expired.
  auto ctx = Context::Background().WithTimeout(30s);
  EXPECT_EQ(All((*db)->Query(ctx, "SELECT 1")).size(), 1u);
}

TEST(PostgresTest, ConnectionFailures) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto ctx = Context::Background().WithTimeout(30s);
  auto params = testenv::PostgresParams(pg);
  params["password"] = "wrong";
  auto db = DB::Open("postgres", params);
  // Open only builds the pool, so a wrong password cannot show before Ping makes the first
  // connection.
  ASSERT_TRUE(db);
  auto ping = (*db)->Ping(ctx);
  ASSERT_FALSE(ping);
  EXPECT_NE(ping.error().message().find("password authentication failed"), std::string::npos);
  // A database name is never read as a connection string.
  params = testenv::PostgresParams(pg);
  // Parsed as a connection string, this would fail to reach the host. The message "does not exist"
  // shows that the server got the whole text as a database name.
  params["dbname"] = "dbname=postgres host=/nonexistent";
  ping = (*DB::Open("postgres", params))->Ping(ctx);
  ASSERT_FALSE(ping);
  EXPECT_NE(ping.error().message().find("does not exist"), std::string::npos);
}

}  // namespace
}  // namespace orvane::platform::sqldb
