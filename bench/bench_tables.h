// The 1,000,000-row table bench_big on the servers of scripts/testenv, built once per run and
// kept between runs.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "platform/sqldb/sqldb.h"
#include "provider/provider.h"

namespace orvane::bench {

namespace sqldb = orvane::platform::sqldb;
namespace provider = orvane::provider;
using namespace std::chrono_literals;

// Opens the test servers from environment settings and makes sure bench_big holds exactly this
// many rows. Postgres() and MariaDB() each do so on first use and keep the outcome for the life of
// the process, passing their own fill statements to Prepare. Callers must check db before using an
// engine: when it is null, error says why. The fill statements spell the row count out, so they
// have to change together with this constant.
constexpr int64_t kRows = 1000000;

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A source configuration for the server whose settings scripts/testenv exports under prefix
// (ORVANE_TEST_PG, ORVANE_TEST_MYSQL).
inline provider::ConnectionConfig Config(const char* prefix, const char* providerID) {
  // Joins prefix and key, so ORVANE_TEST_PG and _HOST read ORVANE_TEST_PG_HOST.
  auto env = [&](const char* key) { return Env((std::string(prefix) + key).c_str()); };
  provider::ConnectionConfig c;
  c.provider = providerID;
  c.host = env("_HOST");
  // An unset or non-numeric port becomes 0.
  c.port = strings::ParseInt(env("_PORT")).value_or(0);
  c.database = env("_DATABASE");
  c.username = env("_USER");
  c.password = env("_PASSWORD");
  c.sslMode = "disable";
  return c;
}

struct Engine {
  std::shared_ptr<sqldb::DB> db;
  std::string error;
};

// Made anew for each call, so every statement gets the full ten minutes instead of sharing one
// deadline.
inline sqldb::Context Ctx() { return sqldb::Context::Background().WithTimeout(10min); }

inline int64_t RowCount(sqldb::DB& db) {
  auto rows = db.Query(Ctx(), "SELECT count(*) FROM bench_big");
  // A missing table ends up here as -1, which never equals kRows, so Prepare fills it.
  if (!rows) return -1;
  auto more = rows->Next();
  if (!more || !*more) return -1;
  auto* n = std::get_if<int64_t>(&rows->Values()[0]);
  return n ? *n : -1;
}

// Opens the engine and fills bench_big unless it already holds its rows.
inline Engine Prepare(const std::string& driver, const sqldb::Params& params,
               const std::vector<std::string>& fill) {
  Engine e;
  auto db = sqldb::DB::Open(driver, params);
  if (!db) return {nullptr, db.error().message()};
  if (RowCount(**db) != kRows) {
    // The statements run in order and stop at the first failure. They start with a drop because a
    // table with the wrong number of rows may already exist.
    for (const auto& sql : fill) {
      auto done = (*db)->Exec(Ctx(), sql);
      if (!done) return {nullptr, sql + ": " + done.error().message()};
    }
  }
  e.db = *db;
  return e;
}

inline const Engine& Postgres() {
  static const Engine e = [] {
    // Without a host no connection is tried, and the message reaches the benchmark's skip text.
    if (Env("ORVANE_TEST_PG_HOST").empty()) return Engine{nullptr, "run under scripts/testenv"};
    return Prepare("postgres",
                   {{"host", Env("ORVANE_TEST_PG_HOST")},
                    {"port", Env("ORVANE_TEST_PG_PORT")},
                    {"user", Env("ORVANE_TEST_PG_USER")},
                    {"password", Env("ORVANE_TEST_PG_PASSWORD")},
                    {"dbname", Env("ORVANE_TEST_PG_DATABASE")},
                    {"sslmode", "disable"}},
                   {"DROP TABLE IF EXISTS bench_big",
                    "CREATE TABLE bench_big (id int PRIMARY KEY, v int)",
                    "INSERT INTO bench_big SELECT g, g % 1000 FROM generate_series(1, 1000000) g",
                    "ANALYZE bench_big"});
  }();
  return e;
}

inline const Engine& MariaDB() {
  static const Engine e = [] {
    if (Env("ORVANE_TEST_MYSQL_HOST").empty()) return Engine{nullptr, "run under scripts/testenv"};
    // The fill reads seq_1_to_1000000, a virtual table of MariaDB's Sequence engine, so it needs
    // MariaDB and not MySQL.
    return Prepare("mysql",
                   {{"host", Env("ORVANE_TEST_MYSQL_HOST")},
                    {"port", Env("ORVANE_TEST_MYSQL_PORT")},
                    {"user", Env("ORVANE_TEST_MYSQL_USER")},
                    {"password", Env("ORVANE_TEST_MYSQL_PASSWORD")},
                    {"database", Env("ORVANE_TEST_MYSQL_DATABASE")}},
                   {"DROP TABLE IF EXISTS bench_big",
                    "CREATE TABLE bench_big (id INT PRIMARY KEY, v INT)",
                    "INSERT INTO bench_big SELECT seq, seq % 1000 FROM seq_1_to_1000000"});
  }();
  return e;
}

}  // namespace orvane::bench
