// Peak memory of a preview does not depend on the table's size: the first 100 rows of a
// 10,000-row and of a 1,000,000-row table are previewed, each in a fresh child process, through
// the PostGIS and MySQL sources (wrapped, fallback and trailing-comment forms), and the
// children's peak resident sizes are compared. Goal: equal (within 1 MiB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "base/strings.h"
#include "bench_tables.h"
#include "provider/mysql/mysql.h"
#include "provider/postgis/postgis.h"

namespace {

using namespace orvane::bench;
namespace provider = orvane::provider;
namespace strings = orvane::strings;

constexpr long kToleranceKB = 1024;

// The first 10,000 rows of bench_big, made once.
bool EnsureMid(const Engine& engine) {
  auto n = engine.db->Query(Ctx(), "SELECT count(*) FROM bench_mid");
  if (n) {
    auto more = n->Next();
    if (more && *more) {
      auto* count = std::get_if<int64_t>(&n->Values()[0]);
      if (count && *count == 10000) return true;
    }
  }
  return engine.db->Exec(Ctx(), "DROP TABLE IF EXISTS bench_mid") &&
         engine.db->Exec(Ctx(), "CREATE TABLE bench_mid AS SELECT * FROM bench_big WHERE id <= 10000");
}

// The peak resident size in KiB of a child that previews sql three times; -1 on failure.
long ChildPeakKB(const provider::DataProvider& p, const provider::ConnectionConfig& config,
                 const std::string& sql) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    for (int i = 0; i < 3; ++i) {
      auto r = p.PreviewQuery(config, sql, {}, 100);
      if (!r || !*r || (*r)->rows.size() != 100 || !(*r)->truncated) ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

void Run(benchmark::State& state, const Engine& engine, const provider::DataProvider& p,
         const provider::ConnectionConfig& config, const char* form) {
  if (!engine.db) {
    state.SkipWithError(engine.error.c_str());
    return;
  }
  if (!EnsureMid(engine)) {
    state.SkipWithError("could not make bench_mid");
    return;
  }
  const std::string small = strings::ReplaceAll(form, "TBL", "bench_mid");
  const std::string big = strings::ReplaceAll(form, "TBL", "bench_big");
  long peakSmall = 0, peakBig = 0;
  for (auto _ : state) {
    const long s = ChildPeakKB(p, config, small);
    const long b = ChildPeakKB(p, config, big);
    if (s < 0 || b < 0) {
      state.SkipWithError("a preview failed");
      return;
    }
    peakSmall = std::max(peakSmall, s);
    peakBig = std::max(peakBig, b);
  }
  state.counters["peak_kb_10k"] = static_cast<double>(peakSmall);
  state.counters["peak_kb_1m"] = static_cast<double>(peakBig);
  state.counters["growth_kb"] = static_cast<double>(peakBig - peakSmall);
  if (peakBig - peakSmall > kToleranceKB) state.SkipWithError("peak memory grows with the table");
}

void PG(benchmark::State& state, const char* form) {
  static const provider::postgis::Provider p;
  Run(state, Postgres(), p, Config("ORVANE_TEST_PG", "postgis"), form);
}
void My(benchmark::State& state, const char* form) {
  static const provider::mysql::Provider p;
  Run(state, MariaDB(), p, Config("ORVANE_TEST_MYSQL", "mysql"), form);
}

BENCHMARK_CAPTURE(PG, MemoryWrapped, "SELECT * FROM TBL")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PG, MemoryFallback, "TABLE TBL")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PG, MemoryTrailingComment, "SELECT * FROM TBL -- done")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(My, MemoryWrapped, "SELECT * FROM TBL")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(My, MemoryFallback, "SELECT id, id FROM TBL")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(My, MemoryTrailingComment, "SELECT * FROM TBL -- done")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
