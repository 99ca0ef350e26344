// Field discovery on a 1,000,000-row table must read no rows: the statement is only described.
// PostgreSQL and MariaDB come from scripts/testenv (make bench runs under it); SQLite uses a file
// in the temporary folder. Each table is built once per run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_tables.h"
#include "platform/sqldb/sqldb.h"
#include "provider/queryfields/discover.h"
#include "sqldialect/dialect.h"

namespace {

using namespace orvane::bench;
namespace sqldb = orvane::platform::sqldb;

// A subquery that would count the whole table, and a join with two columns of one name.
constexpr const char* kQuery =
    "SELECT (SELECT count(DISTINCT v) FROM bench_big) AS n, a.id, b.id, a.v "
    "FROM bench_big a JOIN bench_big b ON a.id = b.id";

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
