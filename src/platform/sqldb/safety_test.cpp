// What must hold on the real engines whatever the statement: read-only runs change nothing and
// leave the pooled connection read-only, and a deadline or cancel ends the work on the server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "base/uuid.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::platform::sqldb {
namespace {

using namespace std::chrono_literals;
using testenv::All;
using Clock = std::chrono::steady_clock;

Context Ctx() { return Context::Background().WithTimeout(30s); }

int64_t Count(DB& db, const std::string& sql, const std::vector<Value>& args = {}) {
  auto rows = All(db.Query(Ctx(), sql, args));
  if (rows.empty() || rows[0].empty()) return -1;
  if (auto* n = std::get_if<int64_t>(&rows[0][0])) return *n;
  return -1;
}

std::string Text(DB& db, const std::string& sql) {
  auto rows = All(db.Query(Ctx(), sql));
  if (rows.empty() || rows[0].empty()) return "?";
  if (auto* s = std::get_if<std::string>(&rows[0][0])) return *s;
  if (auto* n = std::get_if<int64_t>(&rows[0][0])) return std::to_string(*n);
  if (auto* b = std::get_if<Bytes>(&rows[0][0])) return b->data;
  return IsNull(rows[0][0]) ? "NULL" : "?";
}

// ---------------------------------------------------------------------------------------------
// Read-only runs

struct Attempt {
  std::string sql;
  // Empty: the statement may run (it can change nothing that outlives the run).
  std::string error;
};

// Every attempt on one pooled connection of a read-only handle; the canary keeps its rows and
// the probes read the session as it was.
void CheckReadOnlyRuns(const std::string& driver, const Params& params,
                       const std::vector<Attempt>& attempts,
                       const std::vector<std::pair<std::string, std::string>>& probes) {
  auto db =
      DB::Open(driver, params, Options{.maxOpenConns = 1, .maxIdleConns = 1, .readOnly = true});
  ASSERT_TRUE(db);
  EXPECT_EQ((*db)->Exec(Ctx(), "DELETE FROM canary").error().message(),
            "sql: the database is open read-only");
  for (const auto& a : attempts) {
    auto rows = (*db)->Query(Ctx(), a.sql);
    if (rows) {
      while (true) {
        auto more = rows->Next();
        if (!more) {
          rows = std::unexpected(more.error());
          break;
        }
        if (!*more) break;
      }
    }
    if (a.error.empty()) {
      EXPECT_TRUE(rows) << a.sql << ": " << rows.error().message();
    } else {
      ASSERT_FALSE(rows) << a.sql;
      EXPECT_NE(rows.error().message().find(a.error), std::string::npos)
          << a.sql << ": " << rows.error().message();
    }
    EXPECT_EQ(Count(**db, "SELECT count(*) FROM canary"), 3) << "after " << a.sql;
    for (const auto& [probe, want] : probes) {
      EXPECT_EQ(Text(**db, probe), want) << probe << " after " << a.sql;
    }
  }
  EXPECT_EQ((*db)->Stats().open, 1);
}

void MakeCanary(DB& db) {
  ASSERT_TRUE(db.Exec(Ctx(), "DROP TABLE IF EXISTS canary"));
  ASSERT_TRUE(db.Exec(Ctx(), "DROP TABLE IF EXISTS ro_made"));
  ASSERT_TRUE(db.Exec(Ctx(), "CREATE TABLE canary (id INTEGER)"));
  ASSERT_TRUE(db.Exec(Ctx(), "INSERT INTO canary VALUES (1), (2), (3)"));
}

const char* kNoRows = "only a statement that returns rows can run read-only";

TEST(ReadOnlyRuns, PostgreSQL) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto admin = DB::Open("postgres", testenv::PostgresParams(pg));
  ASSERT_TRUE(admin);
  MakeCanary(**admin);
  CheckReadOnlyRuns(
      "postgres", testenv::PostgresParams(pg),
      {
          {"CREATE TABLE ro_made (a int)", kNoRows},
          {"DROP TABLE canary", kNoRows},
          {"TRUNCATE canary", kNoRows},
          {"DELETE FROM canary RETURNING id", "read-only transaction"},
          {"INSERT INTO canary VALUES (9) RETURNING id", "read-only transaction"},
          {"SET default_transaction_read_only = off", kNoRows},
          {"SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE", kNoRows},
          {"BEGIN READ WRITE; DELETE FROM canary", "cannot insert multiple commands"},
          {"COMMIT", kNoRows},
          {"SELECT 1; DELETE FROM canary", "cannot insert multiple commands"},
          {"WITH d AS (DELETE FROM canary RETURNING id) SELECT * FROM d", "read-only transaction"},
          // These run, inside a transaction whose rollback takes the settings back.
          {"SELECT set_config('default_transaction_read_only', 'off', false)", ""},
          {"SELECT set_config('standard_conforming_strings', 'off', false)", ""},
      },
      {{"SELECT current_setting('default_transaction_read_only')", "on"},
       {"SELECT current_setting('standard_conforming_strings')", "on"},
       {"SELECT count(*) FROM pg_tables WHERE tablename = 'ro_made'", "0"}});
}

TEST(ReadOnlyRuns, MariaDB) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  auto admin = DB::Open("mysql", testenv::MySQLParams(my));
  ASSERT_TRUE(admin);
  MakeCanary(**admin);
  const char* kKind = "only SELECT, WITH, SHOW, DESCRIBE and EXPLAIN statements can run read-only";
  CheckReadOnlyRuns(
      "mysql", testenv::MySQLParams(my),
      {
          // DDL commits implicitly, so a read-only transaction alone would not stop it.
          {"CREATE TABLE ro_made (a int)", kKind},
          {"DROP TABLE canary", kKind},
          {"TRUNCATE canary", kKind},
          {"DELETE FROM canary", kKind},
          {"SET SESSION TRANSACTION READ WRITE", kKind},
          {"/*!50000 DROP TABLE canary */", kKind},
          {"-- x\nDROP TABLE canary", kKind},
          {"SELECT 1; DROP TABLE canary", "SQL syntax"},
          {"SELECT 1 INTO @x", kNoRows},
          {"(SELECT id FROM canary) FOR UPDATE", "READ ONLY transaction"},
          // These run; the session reset takes the variables back.
          {"SELECT @v := 1", ""},
          {"SELECT GET_LOCK('orvane_ro', 0)", ""},
          {"SHOW TABLES", ""},
      },
      {{"SELECT COALESCE(@v, 'NULL')", "NULL"},
       {"SELECT COALESCE(IS_USED_LOCK('orvane_ro'), 0)", "0"},
       {"SELECT @@session.tx_read_only", "1"},
       {"SELECT @@character_set_client", "utf8mb4"},
       {"SELECT count(*) FROM information_schema.tables WHERE table_name = 'ro_made'", "0"}});
}

TEST(ReadOnlyRuns, SQLite) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-ro-" + uuid::NewString());
  std::filesystem::create_directories(dir);
  Params params = {{"path", (dir / "t.db").string()}, {"mode", "rwc"}};
  {
    auto admin = DB::Open("sqlite", params);
    ASSERT_TRUE(admin);
    MakeCanary(**admin);
  }
  // A read-write handle: only the read-only run itself keeps the data unchanged.
  auto db = DB::Open("sqlite", params, Options{.maxOpenConns = 1, .maxIdleConns = 1});
  ASSERT_TRUE(db);
  for (const char* sql : {"CREATE TABLE ro_made (a)", "DROP TABLE canary",
                          "DELETE FROM canary RETURNING id", "PRAGMA query_only = 0",
                          "ATTACH ':memory:' AS m", "BEGIN", "SELECT 1; DROP TABLE canary"}) {
    auto rows = (*db)->QueryReadOnly(Ctx(), sql);
    EXPECT_FALSE(rows) << sql;
    EXPECT_EQ(Count(**db, "SELECT count(*) FROM canary"), 3) << sql;
  }
  auto rows = (*db)->QueryReadOnly(Ctx(), "SELECT id FROM canary ORDER BY id");
  EXPECT_EQ(All(std::move(rows)).size(), 3u);
  // The run's transaction is over: the same connection writes again.
  EXPECT_TRUE((*db)->Exec(Ctx(), "INSERT INTO canary VALUES (4)"));
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------------------------
// Deadlines and cancellation

// How many copies of the statement the server runs, once none does or the time is up.
int64_t RunningAfter(DB& monitor, const std::string& running, const std::string& sleep,
                     Clock::duration limit) {
  auto end = Clock::now() + limit;
  int64_t left = -1;
  while (Clock::now() < end) {
    left = Count(monitor, running, {sleep});
    if (left == 0) break;
    std::this_thread::sleep_for(20ms);
  }
  return left;
}

// A 30 s statement cut at 0.5 s: the call ends with the context's error and the server has
// stopped running it well before its own end.
void CheckStatementStops(const std::string& driver, const Params& params, const std::string& sleep,
                         const std::string& running) {
  auto db = DB::Open(driver, params);
  auto monitor = DB::Open(driver, params);
  ASSERT_TRUE(db && monitor);
  auto ctx = Context::Background().WithTimeout(500ms);
  auto rows = (*db)->Query(ctx, sleep);
  std::string error;
  if (!rows) {
    error = rows.error().message();
  } else {
    auto more = rows->Next();
    if (!more) error = more.error().message();
  }
  EXPECT_EQ(error, "context deadline exceeded");
  EXPECT_EQ(RunningAfter(**monitor, running, sleep, 15s), 0)
      << "the statement still runs on the server";
}

// Many cancelled statements in a row: none is left running and the server still takes
// connections.
void CheckManyCancels(const std::string& driver, const Params& params, const std::string& sleep,
                      const std::string& running) {
  auto db = DB::Open(driver, params);
  ASSERT_TRUE(db);
  int cancelled = 0;
  for (int i = 0; i < 300; ++i) {
    auto ctx = Context::Background().WithTimeout(10ms);
    auto rows = (*db)->Query(ctx, sleep);
    bool failed = !rows;
    if (rows) failed = !rows->Next();
    if (failed) ++cancelled;
  }
  EXPECT_EQ(cancelled, 300);
  auto fresh = DB::Open(driver, params);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE((*fresh)->Ping(Ctx()));
  EXPECT_EQ(RunningAfter(**fresh, running, sleep, 15s), 0);
}

// A peer that accepts connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string Port() const { return std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// Cancelling while the peer has not answered the login ends the connect at once.
void CheckConnectCancel(const std::string& driver, Params params) {
  SilentServer server;
  params["host"] = "127.0.0.1";
  params["port"] = server.Port();
  auto db = DB::Open(driver, params);
  ASSERT_TRUE(db);
  auto ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    ctx.Cancel();
  });
  auto start = Clock::now();
  auto pinged = (*db)->Ping(ctx);
  auto took = Clock::now() - start;
  canceller.join();
  ASSERT_FALSE(pinged);
  EXPECT_EQ(pinged.error().message(), "context canceled");
  EXPECT_LT(took, 5s) << "the connect waited for its own time limit";
}

const char* kPgSleep = "SELECT pg_sleep(30)";
const char* kPgRunning =
    "SELECT count(*) FROM pg_stat_activity WHERE query = $1 AND state = 'active'";
const char* kMySleep = "SELECT SLEEP(30)";
const char* kMyRunning = "SELECT count(*) FROM information_schema.PROCESSLIST WHERE INFO = ?";

TEST(Cancellation, PostgreSQL) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  CheckStatementStops("postgres", testenv::PostgresParams(pg), kPgSleep, kPgRunning);
  CheckManyCancels("postgres", testenv::PostgresParams(pg), kPgSleep, kPgRunning);
  CheckConnectCancel("postgres", testenv::PostgresParams(pg));
}

TEST(Cancellation, MariaDB) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  CheckStatementStops("mysql", testenv::MySQLParams(my), kMySleep, kMyRunning);
  CheckManyCancels("mysql", testenv::MySQLParams(my), kMySleep, kMyRunning);
  CheckConnectCancel("mysql", testenv::MySQLParams(my));
}

// A statement waiting for another connection's lock returns at its deadline, not after the
// busy timeout.
TEST(Cancellation, SQLiteLockWait) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-lock-" + uuid::NewString());
  std::filesystem::create_directories(dir);
  Params params = {{"path", (dir / "t.db").string()}, {"mode", "rwc"}, {"busy_timeout", "30000"}};
  auto holder = DB::Open("sqlite", params);
  auto waiter = DB::Open("sqlite", params);
  ASSERT_TRUE(holder && waiter);
  ASSERT_TRUE((*holder)->Exec(Ctx(), "CREATE TABLE t (a INTEGER)"));
  auto tx = (*holder)->Begin(Ctx());
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->Exec(Ctx(), "INSERT INTO t VALUES (1)"));
  auto start = Clock::now();
  auto blocked =
      (*waiter)->Exec(Context::Background().WithTimeout(300ms), "INSERT INTO t VALUES (2)");
  auto took = Clock::now() - start;
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "context deadline exceeded");
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(tx->Rollback(Ctx()));
  // Without a lock in the way the same handle writes at once.
  EXPECT_TRUE((*waiter)->Exec(Ctx(), "INSERT INTO t VALUES (3)"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::platform::sqldb
