// The first 100 rows of a 1,000,000-row table, previewed through the PostGIS and MySQL sources
// in the wrapped form, the fallback form and with a trailing line comment. Goal: each under
// 300 ms; the server stops after limit + 1 rows, so the table's size does not matter.
#include <benchmark/benchmark.h>

#include "bench_tables.h"
#include "provider/mysql/mysql.h"
#include "provider/postgis/postgis.h"

namespace {

using namespace orvane::bench;
namespace provider = orvane::provider;

void Run(benchmark::State& state, const Engine& engine, const provider::DataProvider& p,
         const provider::ConnectionConfig& config, const char* sql) {
  if (!engine.db) {
    state.SkipWithError(engine.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto r = p.PreviewQuery(config, sql, {}, 100);
    if (!r || !*r || (*r)->rows.size() != 100 || !(*r)->truncated) {
      state.SkipWithError(r ? "wrong preview" : r.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void PG(benchmark::State& state, const char* sql) {
  static const provider::postgis::Provider p;
  Run(state, Postgres(), p, Config("ORVANE_TEST_PG", "postgis"), sql);
}
void My(benchmark::State& state, const char* sql) {
  static const provider::mysql::Provider p;
  Run(state, MariaDB(), p, Config("ORVANE_TEST_MYSQL", "mysql"), sql);
}

BENCHMARK_CAPTURE(PG, Wrapped, "SELECT * FROM bench_big")->Unit(benchmark::kMillisecond);
// TABLE takes no wrapper nor appended limit: it runs as it stands and is cancelled.
BENCHMARK_CAPTURE(PG, Fallback, "TABLE bench_big")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PG, TrailingComment, "SELECT * FROM bench_big -- done")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(My, Wrapped, "SELECT * FROM bench_big")->Unit(benchmark::kMillisecond);
// Two columns of one name fail the wrapper; the appended limit answers.
BENCHMARK_CAPTURE(My, Fallback, "SELECT id, id FROM bench_big")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(My, TrailingComment, "SELECT * FROM bench_big -- done")
    ->Unit(benchmark::kMillisecond);

}  // namespace
