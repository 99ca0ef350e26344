// Field discovery on a 1,000,000-row table must read no rows: the statement is only described.
// PostgreSQL and MariaDB come from scripts/testenv (make bench runs under it); SQLite uses a file
// in the temporary folder. Each table is built once per run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/sqldb/sqldb.h"
#include "provider/queryfields/discover.h"
#include "sqldialect/dialect.h"

namespace {

namespace sqldb = orvane::platform::sqldb;
using namespace std::chrono_literals;

constexpr int64_t kRows = 1000000;

// A subquery that would count the whole table, and a join with two columns of one name.
constexpr const char* kQuery =
    "SELECT (SELECT count(DISTINCT v) FROM bench_big) AS n, a.id, b.id, a.v "
    "FROM bench_big a JOIN bench_big b ON a.id = b.id";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct Engine {
  std::shared_ptr<sqldb::DB> db;
  std::string error;
};

sqldb::Context Ctx() { return sqldb::Context::Background().WithTimeout(10min); }

int64_t RowCount(sqldb::DB& db) {
  auto rows = db.Query(Ctx(), "SELECT count(*) FROM bench_big");
  if (!rows) return -1;
  auto more = rows->Next();
  if (!more || !*more) return -1;
  auto* n = std::get_if<int64_t>(&rows->Values()[0]);
  return n ? *n : -1;
}

// Opens the engine and fills bench_big unless it already holds its rows.
Engine Prepare(const std::string& driver, const sqldb::Params& params,
               const std::vector<std::string>& fill) {
  Engine e;
  auto db = sqldb::DB::Open(driver, params);
  if (!db) return {nullptr, db.error().message()};
  if (RowCount(**db) != kRows) {
    for (const auto& sql : fill) {
      auto done = (*db)->Exec(Ctx(), sql);
      if (!done) return {nullptr, sql + ": " + done.error().message()};
    }
  }
  e.db = *db;
  return e;
}

const Engine& Postgres() {
  static const Engine e = [] {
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

const Engine& MariaDB() {
  static const Engine e = [] {
    if (Env("ORVANE_TEST_MYSQL_HOST").empty()) return Engine{nullptr, "run under scripts/testenv"};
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

const Engine& SQLite() {
  static const Engine e = [] {
    auto path = std::filesystem::temp_directory_path() / "orvane-bench-discover.db";
    return Prepare("sqlite", {{"path", path.string()}, {"mode", "rwc"}},
                   {"DROP TABLE IF EXISTS bench_big",
                    "CREATE TABLE bench_big (id INTEGER PRIMARY KEY, v INTEGER)",
                    "INSERT INTO bench_big WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL "
                    "SELECT i + 1 FROM g WHERE i < 1000000) SELECT i, i % 1000 FROM g"});
  }();
  return e;
}

void Run(benchmark::State& state, const Engine& engine, const char* provider) {
  if (!engine.db) {
    state.SkipWithError(engine.error.c_str());
    return;
  }
  const auto* dialect = &orvane::sqldialect::ForProvider(provider);
  for (auto _ : state) {
    auto fields = orvane::provider::queryfields::Discover(Ctx(), engine.db.get(), dialect, kQuery);
    if (!fields || fields->size() != 4) {
      state.SkipWithError(fields ? "wrong field count" : fields.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(fields);
  }
}

void BM_DiscoverPostgreSQL(benchmark::State& state) { Run(state, Postgres(), "postgis"); }
void BM_DiscoverMariaDB(benchmark::State& state) { Run(state, MariaDB(), "mysql"); }
void BM_DiscoverSQLite(benchmark::State& state) { Run(state, SQLite(), "sqlite"); }

// Goal: each under 20 ms.
BENCHMARK(BM_DiscoverPostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscoverMariaDB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscoverSQLite)->Unit(benchmark::kMillisecond);

}  // namespace
