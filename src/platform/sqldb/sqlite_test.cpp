/*
 * Exercises the database layer through its SQLite driver, using a real database file, then checks
 * driver lookup and the context rules by themselves. Each fixture test starts from a new two-row
 * table, so the row counts it expects are 2 plus or minus its own changes. Queries hand back rows
 * that hold a pooled connection until they are closed, and the pool, deadline and transaction
 * tests depend on that lifetime. Failures are mostly compared by exact message, so rewording an
 * error in the library breaks tests here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::platform::sqldb {
namespace {

using testenv::All;

using namespace std::chrono_literals;

class SQLiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests that run in parallel processes out of each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() /
           ("orvane-sqldb-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run with the same process id may have left a folder behind, and CREATE TABLE would
    // fail on its old database.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "t.db").string();
    auto db = DB::Open("sqlite", {{"path", path_}, {"mode", "rwc"}});
    ASSERT_TRUE(db) << db.error().message();
    db_ = *db;
    // One Exec runs both statements. The ids are assigned as 1 and 2, and data and geom stay NULL
    // in both rows.
    auto made = db_->Exec(ctx_,
                          "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, "
                          "data BLOB, geom POINT);"
                          "INSERT INTO t (name, score) VALUES ('a', 1.5), ('b', NULL);");
    ASSERT_TRUE(made) << made.error().message();
  }
  void TearDown() override {
    // The database handle is let go before its folder is deleted.
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::string path_;
  std::shared_ptr<DB> db_;
  // The 30 seconds start when the fixture is built and cover the whole test, not each call.
  Context ctx_ = Context::Background().WithTimeout(30s);
};

TEST_F(SQLiteTest, ColumnsTypesAndValues) {
  auto rows =
      db_->Query(ctx_, "SELECT id, name, score, data, geom, 1 + 1 AS two FROM t ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(rows->Columns(),
            (std::vector<std::string>{"id", "name", "score", "data", "geom", "two"}));
  std::vector<std::string> types;
  // Type names are the declared ones, even POINT, which SQLite has no storage class for; an
  // expression such as 1 + 1 has no declaration and gives "". They are read here because rows is
  // moved from below.
  for (const auto& c : rows->ColumnTypes()) types.push_back(c.databaseTypeName);
  EXPECT_EQ(types, (std::vector<std::string>{"INTEGER", "TEXT", "REAL", "BLOB", "POINT", ""}));
  auto all = All(std::move(rows));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0][0], Value(int64_t{1}));
  EXPECT_EQ(all[0][1], Value(std::string("a")));
  EXPECT_EQ(all[0][2], Value(1.5));
  EXPECT_TRUE(IsNull(all[1][2]));
  EXPECT_EQ(all[0][5], Value(int64_t{2}));
}

TEST_F(SQLiteTest, BoundValuesNeverBecomeSQL) {
  const std::string evil = "'; DROP TABLE t; --";
  // The explicit length 2 keeps the leading NUL byte, which would otherwise end the string at
  // length 0.
  auto n = db_->Exec(ctx_, "INSERT INTO t (name, data) VALUES (?, ?)",
                     {evil, Bytes{std::string("\0\1", 2)}});
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);
  auto all = All(db_->Query(ctx_, "SELECT name, data FROM t WHERE name = ?", {evil}));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0][0], Value(evil));
  EXPECT_EQ(all[0][1], Value(Bytes{std::string("\0\1", 2)}));
  EXPECT_EQ(All(db_->Query(ctx_, "SELECT count(*) FROM t")).at(0).at(0), Value(int64_t{3}));

  auto wrongCount = db_->Query(ctx_, "SELECT ? + ?", {int64_t{1}});
  ASSERT_FALSE(wrongCount);
  EXPECT_EQ(wrongCount.error().message(), "sql: expected 2 arguments, got 1");
  // SQLite has no boolean storage class, so true comes back as the integer 1.
  auto typed = All(db_->Query(ctx_, "SELECT ?, ?, ?, ?", {true, int64_t{-7}, 2.5, Value{}}));
  EXPECT_EQ(typed.at(0), (std::vector<Value>{int64_t{1}, int64_t{-7}, 2.5, Value{}}));
}

TEST_F(SQLiteTest, QueryRunsOneStatementOnly) {
  auto two = db_->Query(ctx_, "SELECT 1; DELETE FROM t");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(), "sqlite: only one statement is allowed");
  // A trailing comment and an empty statement do not count as a second statement.
  EXPECT_TRUE(db_->Query(ctx_, "SELECT 1; -- done\n;"));
  EXPECT_EQ(All(db_->Query(ctx_, "SELECT count(*) FROM t")).at(0).at(0), Value(int64_t{2}));
  auto bad = db_->Query(ctx_, "SELECT * FROM missing");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "no such table: missing");
}

TEST_F(SQLiteTest, ReadOnlyConnectionsAndTransactions) {
  auto ro = DB::Open("sqlite", {{"path", path_}}, Options{.readOnly = true});
  ASSERT_TRUE(ro);
  auto del = (*ro)->Exec(ctx_, "DELETE FROM t");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().message(), "sql: the database is open read-only");
  // RETURNING makes a write produce rows, so it can arrive through Query; here the refusal comes
  // from the driver, while Exec above is refused with the general "sql:" message.
  auto returning = (*ro)->Query(ctx_, "DELETE FROM t RETURNING id");
  ASSERT_FALSE(returning);
  EXPECT_EQ(returning.error().message(), "sqlite: statement is not read-only");
  EXPECT_EQ(All((*ro)->Query(ctx_, "SELECT count(*) FROM t")).at(0).at(0), Value(int64_t{2}));

  auto tx = db_->Begin(ctx_, TxOptions{.readOnly = true});
  ASSERT_TRUE(tx) << tx.error().message();
  auto upd = tx->Query(ctx_, "UPDATE t SET name = 'x' RETURNING id");
  ASSERT_FALSE(upd);
  // The refused update leaves the transaction usable for further reads.
  EXPECT_EQ(All(tx->Query(ctx_, "SELECT count(*) FROM t")).at(0).at(0), Value(int64_t{2}));
  EXPECT_TRUE(tx->Rollback(ctx_));
  EXPECT_FALSE(tx->Rollback(ctx_));

  // Open succeeds although the file is absent; the failure appears only when Ping needs a
  // connection.
  auto missing = DB::Open("sqlite", {{"path", (dir_ / "none.db").string()}, {"mode", "ro"}});
  ASSERT_TRUE(missing);
  EXPECT_FALSE((*missing)->Ping(ctx_));
}

TEST_F(SQLiteTest, TransactionsCommitAndRollBack) {
  {
    auto tx = db_->Begin(ctx_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec(ctx_, "DELETE FROM t"));
  }  // dropped: rolled back
  EXPECT_EQ(All(db_->Query(ctx_, "SELECT count(*) FROM t")).at(0).at(0), Value(int64_t{2}));
  auto tx = db_->Begin(ctx_);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->Exec(ctx_, "DELETE FROM t WHERE id = ?", {int64_t{1}}));
  ASSERT_TRUE(tx->Commit(ctx_));
  EXPECT_EQ(All(db_->Query(ctx_, "SELECT count(*) FROM t")).at(0).at(0), Value(int64_t{1}));
}

TEST_F(SQLiteTest, DeadlineAndCancelInterruptAQuery) {
  // The recursion has no end condition, so max(x) never yields a row and only an interrupt can end
  // the query.
  const char* forever =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c";
  // Query succeeds and the work happens in Next, so the deadline must still apply after Query has
  // returned.
  auto rows = db_->Query(Context::Background().WithTimeout(200ms), forever);
  ASSERT_TRUE(rows);
  auto next = rows->Next();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message(), "context deadline exceeded");

  Context cancellable = Context::Background().WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancellable.Cancel();
  });
  auto n = db_->Exec(cancellable, std::string("SELECT count(*) FROM (") + forever + ")");
  // Joined before the assertion, because a failed ASSERT returns at once and destroying a joinable
  // thread terminates the program.
  canceller.join();
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "context canceled");
  EXPECT_TRUE(db_->Query(ctx_, "SELECT 1"));
}

TEST_F(SQLiteTest, PoolLimitsWaitUnderTheContext) {
  auto db = DB::Open("sqlite", {{"path", path_}}, Options{.maxOpenConns = 1, .maxIdleConns = 1});
  ASSERT_TRUE(db);
  auto held = (*db)->Query(ctx_, "SELECT id FROM t");
  ASSERT_TRUE(held);
  // The unread rows in held occupy the single connection, so this call waits 100 ms and fails
  // without opening a second one.
  auto blocked = (*db)->Query(Context::Background().WithTimeout(100ms), "SELECT 1");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "context deadline exceeded");
  EXPECT_EQ((*db)->Stats().open, 1);
  ASSERT_TRUE(held->Close());
  EXPECT_EQ((*db)->Stats().idle, 1);
  EXPECT_TRUE((*db)->Query(ctx_, "SELECT 1"));
  (*db)->Close();
  auto closed = (*db)->Query(ctx_, "SELECT 1");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "sql: database is closed");
}

TEST(SQLDBOpenTest, UnknownDriver) {
  auto db = DB::Open("nope", {});
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "sql: unknown driver \"nope\" (forgotten import?)");
}

TEST(ContextTest, DeadlinesAndCancellation) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  // Cancelling the background context has no effect, so code sharing it cannot stop others.
  bg.Cancel();
  EXPECT_FALSE(bg.Done());
  Context parent = bg.WithCancel();
  Context child = parent.WithTimeout(std::chrono::hours(1));
  Context sibling = parent.WithCancel();
  // Cancellation travels from parent to child only: the child's cancel leaves the parent live,
  // while the parent's cancel ends the sibling.
  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  parent.Cancel();
  EXPECT_EQ(sibling.Err().error().message(), "context canceled");
  EXPECT_EQ(bg.WithTimeout(-1s).Err().error().message(), "context deadline exceeded");
  auto early = bg.WithTimeout(1s);
  // A derived timeout can shorten the deadline but not extend it: 1h under a 1s parent keeps the
  // parent's deadline.
  EXPECT_EQ(early.WithTimeout(1h).Deadline(), early.Deadline());
}

}  // namespace
}  // namespace orvane::platform::sqldb
