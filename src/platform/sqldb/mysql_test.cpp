/*
 * Runs SQL through the public DB interface against a live MySQL server and compares the cells,
 * column types and error texts that come back. Each test takes its connection parameters from the
 * test environment and opens its own DB, so the tests share no client state. Tables such as
 * sqldb_t and sqldb_ro do stay on the server between runs, so a test drops what must be fresh or
 * accepts rows left by earlier runs. Most calls run under the fixture's context; the tests about
 * deadlines make shorter ones.
 */
#include <gtest/gtest.h>

#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::platform::sqldb {
namespace {

using namespace std::chrono_literals;

using testenv::All;

class MySQLTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the 30 seconds cover one whole test, not one
  // statement.
  Context ctx_ = Context::Background().WithTimeout(30s);
};

TEST_F(MySQLTest, BoundParametersAndTypesInBothProtocols) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  auto db = DB::Open("mysql", testenv::MySQLParams(my));
  ASSERT_TRUE(db);
  ASSERT_TRUE((*db)->Ping(ctx_)) << (*db)->Ping(ctx_).error().message();
  // A table left by an earlier run would make CREATE TABLE fail, and its rows would break the row
  // counts and the expected id of 1.
  ASSERT_TRUE((*db)->Exec(ctx_, "DROP TABLE IF EXISTS sqldb_t"));
  ASSERT_TRUE((*db)->Exec(ctx_,
                          "CREATE TABLE sqldb_t (id INT AUTO_INCREMENT PRIMARY KEY, name TEXT, "
                          "price DECIMAL(10,2), f FLOAT, d DOUBLE, at DATETIME, day DATE, "
                          "raw BLOB, big BIGINT UNSIGNED, g POINT)"));
  // Pasted into the statement, this text would close the literal and drop the table; bound as a
  // value, it must come back unchanged.
  const std::string evil = "'; DROP TABLE sqldb_t; --";
  // The bytes are built with an explicit length of 2, since a plain C string would end at the
  // leading zero. The BIGINT UNSIGNED value is 2^64 - 1, more than int64_t holds, so it travels as
  // text both ways.
  auto n = (*db)->Exec(ctx_,
                       "INSERT INTO sqldb_t (name, price, f, d, at, day, raw, big, g) VALUES "
                       "(?, ?, ?, ?, ?, ?, ?, ?, POINT(1, 2))",
                       {evil, std::string("12.50"), 1.1, 2.5, DateTime{2024, 5, 1, 0, 0, 0, 0},
                        std::string("2024-05-02"), Bytes{std::string("\0\x01", 2)},
                        std::string("18446744073709551615")});
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);

  const char* select = "SELECT name, price, f, d, at, day, raw, big, g, id FROM sqldb_t";
  // Text protocol (no arguments) and prepared statements give the same cells.
  std::vector<std::vector<Value>> text = All((*db)->Query(ctx_, select));
  // The one argument is what moves this query to a prepared statement; the columns are the same as
  // in the text query.
  std::vector<std::vector<Value>> bound =
      All((*db)->Query(ctx_, std::string(select) + " WHERE name = ?", {evil}));
  ASSERT_EQ(text.size(), 1u);
  ASSERT_EQ(bound.size(), 1u);
  for (const auto* rows : {&text, &bound}) {
    const auto& r = (*rows)[0];
    EXPECT_EQ(r[0], Value(evil));
    EXPECT_EQ(r[1], Value(std::string("12.50")));
    // FLOAT has single precision, and widening its stored value would give about 1.10000002; the
    // cell must be the double 1.1 instead.
    EXPECT_EQ(r[2], Value(1.1));
    EXPECT_EQ(r[3], Value(2.5));
    EXPECT_EQ(r[4], Value(DateTime{2024, 5, 1, 0, 0, 0, 0}));
    // The date went in as text and comes back as a DateTime at midnight.
    EXPECT_EQ(r[5], Value(DateTime{2024, 5, 2, 0, 0, 0, 0}));
    EXPECT_EQ(r[6], Value(Bytes{std::string("\0\x01", 2)}));
    EXPECT_EQ(r[7], Value(std::string("18446744073709551615")));
    // Only the kind of the cell is checked for the POINT, not its bytes.
    EXPECT_TRUE(std::holds_alternative<Bytes>(r[8]));
    EXPECT_EQ(r[9], Value(int64_t{1}));
  }
  auto rows = (*db)->Query(ctx_, select);
  ASSERT_TRUE(rows);
  std::vector<std::string> types;
  for (const auto& c : rows->ColumnTypes()) types.push_back(c.databaseTypeName);
  EXPECT_EQ(types,
            (std::vector<std::string>{"TEXT", "DECIMAL", "FLOAT", "DOUBLE", "DATETIME", "DATE",
                                      "BLOB", "UNSIGNED BIGINT", "GEOMETRY", "INT"}));
  ASSERT_TRUE(rows->Close());

  // Two statements in one Query must be refused as a whole; the count below shows that the table
  // and its row are still there.
  EXPECT_FALSE((*db)->Query(ctx_, "SELECT 1; DROP TABLE sqldb_t"));
  EXPECT_EQ(All((*db)->Query(ctx_, "SELECT COUNT(*) FROM sqldb_t")).at(0).at(0), Value(int64_t{1}));
  auto bad = (*db)->Query(ctx_, "SELECT * FROM sqldb_missing");
  ASSERT_FALSE(bad);
  // rfind with position 0 matches only at the start, so this tests for a prefix.
  EXPECT_EQ(bad.error().message().rfind("Error 1146 (42S02): ", 0), 0u) << bad.error().message();
}

TEST_F(MySQLTest, ReadOnlyTransactionsAndConnections) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  auto db = DB::Open("mysql", testenv::MySQLParams(my));
  ASSERT_TRUE(db);
  // The table is kept between runs and gains a row each time, so the check at the end asks for a
  // count other than 0, not for an exact one.
  ASSERT_TRUE((*db)->Exec(ctx_, "CREATE TABLE IF NOT EXISTS sqldb_ro (id INT)"));
  ASSERT_TRUE((*db)->Exec(ctx_, "INSERT INTO sqldb_ro VALUES (1)"));
  auto tx = (*db)->Begin(ctx_, TxOptions{.readOnly = true});
  ASSERT_TRUE(tx);
  EXPECT_FALSE(tx->Exec(ctx_, "DELETE FROM sqldb_ro"));
  ASSERT_TRUE(tx->Rollback(ctx_));
  // DDL commits implicitly: the read-only transaction refuses it before it runs.
  tx = (*db)->Begin(ctx_, TxOptions{.readOnly = true});
  ASSERT_TRUE(tx);
  for (const char* sql : {"DROP TABLE sqldb_ro", "TRUNCATE sqldb_ro", "CREATE TABLE sqldb_x (i INT)",
                          "SET TRANSACTION READ WRITE"}) {
    auto ddl = tx->Exec(ctx_, sql);
    ASSERT_FALSE(ddl) << sql;
    EXPECT_NE(ddl.error().message().find("read-only transaction"), std::string::npos);
    // The same statements must be refused through Query too, not only through Exec.
    EXPECT_FALSE(tx->Query(ctx_, sql)) << sql;
  }
  // The refusals leave the transaction usable: it still answers a SELECT.
  EXPECT_EQ(All(tx->Query(ctx_, "SELECT COUNT(*) FROM sqldb_ro")).size(), 1u);
  ASSERT_TRUE(tx->Rollback(ctx_));
  // Without readOnly the same kind of DDL goes through.
  tx = (*db)->Begin(ctx_);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->Exec(ctx_, "CREATE TABLE IF NOT EXISTS sqldb_rw (i INT)"));
  ASSERT_TRUE(tx->Exec(ctx_, "DROP TABLE sqldb_rw"));
  ASSERT_TRUE(tx->Commit(ctx_));
  // Here readOnly is set for the whole DB, so a statement outside any explicit transaction is
  // refused as well.
  auto ro = DB::Open("mysql", testenv::MySQLParams(my), Options{.readOnly = true});
  ASSERT_TRUE(ro);
  EXPECT_FALSE((*ro)->Exec(ctx_, "DELETE FROM sqldb_ro"));
  EXPECT_FALSE(All((*db)->Query(ctx_, "SELECT COUNT(*) FROM sqldb_ro")).empty());
  EXPECT_NE(All((*db)->Query(ctx_, "SELECT COUNT(*) FROM sqldb_ro")).at(0).at(0),
            Value(int64_t{0}));
}

TEST_F(MySQLTest, TLSSettings) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  // The test server offers no TLS: "preferred" connects in the clear, the stricter ones refuse.
  for (const char* tls : {"false", "preferred"}) {
    auto params = testenv::MySQLParams(my);
    params["tls"] = tls;
    // The TLS mode is judged by Ping; the result of Open is used without a check of its own.
    EXPECT_TRUE((*DB::Open("mysql", params))->Ping(ctx_)) << tls;
  }
  for (const char* tls : {"skip-verify", "true"}) {
    auto params = testenv::MySQLParams(my);
    params["tls"] = tls;
    EXPECT_FALSE((*DB::Open("mysql", params))->Ping(ctx_)) << tls;
  }
}

TEST_F(MySQLTest, DeadlineEndsTheStatement) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  auto db = DB::Open("mysql", testenv::MySQLParams(my));
  ASSERT_TRUE(db);
  // The deadline of 300 ms falls long before the 20 second sleep ends, so Query itself must fail.
  auto rows = (*db)->Query(Context::Background().WithTimeout(300ms), "SELECT SLEEP(20)");
  ASSERT_FALSE(rows);
  // The caller sees the context's error, not the server's message about an interrupted statement.
  EXPECT_EQ(rows.error().message(), "context deadline exceeded");
  EXPECT_EQ(All((*db)->Query(ctx_, "SELECT 1")).size(), 1u);
}

// Statements ended by KILL QUERY or a deadline leave their connection out of the pool: the
// next call gets a working one.
TEST_F(MySQLTest, InterruptedConnectionsAreNotReused) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  auto db = DB::Open("mysql", testenv::MySQLParams(my), Options{.maxIdleConns = 4});
  ASSERT_TRUE(db);
  for (int run = 0; run < 10; ++run) {
    for (int i = 0; i < 400; ++i) {
      // The deadlines cycle through 0 to 3 ms: in run 0, i = 0, 1, 2, 3 gives 0, 3, 2 and 1 ms.
      // Adding run shifts the cycle, so the same i meets another deadline in the next run.
      auto ctx = Context::Background().WithTimeout(std::chrono::microseconds(((i * 7 + run) % 4) * 1000));
      auto rows = (*db)->Query(ctx, i % 2 ? "SELECT SLEEP(0.01)" : "SELECT ?", {int64_t{i}});
      // The deadline may also end the statement while its rows are read; that is expected here.
      if (rows)
        while (true) {
          auto more = rows->Next();
          if (!more || !*more) break;
        }
    }
    // This query has the fixture's long deadline, so a failure here points to a connection the
    // short deadlines left broken.
    auto one = (*db)->Query(ctx_, "SELECT 1");
    ASSERT_TRUE(one) << "run " << run << ": " << one.error().message();
    EXPECT_EQ(All(std::move(one)).size(), 1u);
  }
}

TEST_F(MySQLTest, ConnectionErrors) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  auto params = testenv::MySQLParams(my);
  params["password"] = "wrong";
  auto ping = (*DB::Open("mysql", params))->Ping(ctx_);
  ASSERT_FALSE(ping);
  EXPECT_NE(ping.error().message().find("Access denied"), std::string::npos);
  params = testenv::MySQLParams(my);
  // Nothing is expected to listen on port 1, so the failure comes from dialling and not from the
  // login.
  params["port"] = "1";
  ping = (*DB::Open("mysql", params))->Ping(ctx_);
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().message().rfind("dial tcp ", 0), 0u) << ping.error().message();
}

}  // namespace
}  // namespace orvane::platform::sqldb
