// Analysis statements run through the PostGIS source's preview, as the builder's preview runs
// them. Goals (median): every statistics, distribution and relationship analysis, the geometry
// summary, the point distribution and planar area statistics over 1,000,000 rows under 1.5 s;
// area on the spheroid (SRID 4326) over 100,000 polygons under 2 s; nearest neighbour over
// 2,000 points under 3 s (printed for 5,000 too: its search runs over a CTE without index and
// grows with the square of the points). A child's peak resident size is the same (within
// 1 MiB) over 10,000 and 1,000,000 rows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "analysis/analysis.h"
#include "bench_tables.h"
#include "provider/postgis/postgis.h"

namespace {

using namespace orvane::bench;
namespace analysis = orvane::analysis;
namespace provider = orvane::provider;

// Runs generated analysis SQL through the source's preview and holds each statement to a time goal
// or a memory bound. Tables() makes the data on first use and hands back an engine with a null db
// when that fails, which Timed and Memory turn into a skip. Both take a Make function, so one
// small wrapper per analysis fixes its columns and options while the benchmark supplies the source
// query. Timed measures in this process; Memory measures in forked children, so that each
// statement gets a peak of its own.
constexpr long kToleranceKB = 1024;

// bench_analysis: 1,000,000 rows of numbers, ten regions, fifty categories, a point and a
// 1 x 1 square in 3857; bench_analysis_geo: 100,000 small squares in 4326. Made once.
const Engine& Tables() {
  // The lambda runs once per process and its result is kept, a failure too: after one failed
  // statement, every later benchmark here is skipped with the same message.
  static const Engine e = [] {
    const Engine& pg = Postgres();
    if (!pg.db) return pg;
    // Any failure, a missing table included, gives -1, which matches no expected count and so
    // leads to a rebuild.
    auto count = [&](const char* table) -> int64_t {
      auto rows = pg.db->Query(Ctx(), std::string("SELECT count(*) FROM ") + table);
      if (!rows) return -1;
      auto more = rows->Next();
      if (!more || !*more) return -1;
      auto* n = std::get_if<int64_t>(&rows->Values()[0]);
      return n ? *n : -1;
    };
    // Only row counts are compared, and one mismatch rebuilds both tables. After changing a column
    // expression below without changing the number of rows, drop the tables by hand, or the old
    // data stays in use. The counts here must match the generate_series bounds, or each run would
    // build the tables again.
    if (count("bench_analysis") == kRows && count("bench_analysis_geo") == 100000) return pg;
    // Order matters: the extension comes before the geometry columns, and the drops before the
    // creates. Integer division lays the points on a grid: g = 123456 gives the point (456, 123)
    // and a square from there to (457, 124). y is 2x plus 0 to 12, so x and y correlate strongly.
    // In the second table g = 400 gives a 0.01 degree square at longitude -140, latitude -84.
    for (const char* sql : {
             "CREATE EXTENSION IF NOT EXISTS postgis",
             "DROP TABLE IF EXISTS bench_analysis",
             "DROP TABLE IF EXISTS bench_analysis_geo",
             "CREATE TABLE bench_analysis AS SELECT g AS id, (g % 1000)::float8 AS v, "
             "(g % 997)::float8 AS x, ((g % 997) * 2 + g % 13)::float8 AS y, "
             "'region ' || (g % 10) AS region, 'cat ' || (g % 50) AS cat, "
             "ST_SetSRID(ST_MakePoint(g % 1000, g / 1000), 3857)::geometry(Point, 3857) AS pt, "
             "ST_MakeEnvelope(g % 1000, g / 1000, g % 1000 + 1, g / 1000 + 1, 3857)"
             "::geometry(Polygon, 3857) AS sq FROM generate_series(1, 1000000) g",
             "CREATE TABLE bench_analysis_geo AS SELECT g AS id, "
             "ST_MakeEnvelope((g % 360) - 180, (g / 360) % 170 - 85, (g % 360) - 179.99, "
             "(g / 360) % 170 - 84.99, 4326)::geometry(Polygon, 4326) AS geom "
             "FROM generate_series(1, 100000) g",
             "ANALYZE bench_analysis",
             "ANALYZE bench_analysis_geo",
         }) {
      auto done = pg.db->Exec(Ctx(), sql);
      if (!done) return Engine{nullptr, std::string(sql) + ": " + done.error().message()};
    }
    return pg;
  }();
  return e;
}

const provider::postgis::Provider& Source() {
  static const provider::postgis::Provider p;
  return p;
}

// Holds the same server settings that Tables() connects with, so the preview sees the tables made
// there.
const provider::ConnectionConfig& Conn() {
  static const provider::ConnectionConfig c = Config("ORVANE_TEST_PG", "postgis");
  return c;
}

using Make = analysis::Generated (*)(const std::string& source);

// Times each run of the statement through the preview; the median goes against the goal.
void Timed(benchmark::State& state, const char* source, Make make, double goalMs) {
  // Called ahead of the measuring loop, so building the tables never counts towards a statement's
  // time.
  const Engine& e = Tables();
  if (!e.db) {
    state.SkipWithError(e.error.c_str());
    return;
  }
  auto generated = make(source);
  if (!generated) {
    state.SkipWithError(generated.error().message().c_str());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = Source().PreviewQuery(Conn(), generated->sql, {}, 100);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    // An error, a null result and an empty result all end the benchmark, since the time of a
    // statement that returned nothing would say nothing about the goal.
    if (!r || !*r || (*r)->rows.empty()) {
      state.SkipWithError(r ? "the analysis gave no row" : r.error().message().c_str());
      return;
    }
  }
  std::sort(ms.begin(), ms.end());
  // With five runs this is ms[2], the third fastest. An even count would take the upper of the two
  // middle values.
  const double median = ms[ms.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["goal_ms"] = goalMs;
  // A goal of 0 turns the check off. Otherwise a missed goal is reported as an error of the
  // benchmark, not just as a counter.
  if (goalMs > 0 && median > goalMs) state.SkipWithError("median over the goal");
}

// The peak resident size in KiB of a child that previews the statement three times.
long ChildPeakKB(const std::string& sql) {
  // The child goes on from a copy of this process without an exec, so its peak includes what it
  // inherits. The number is therefore only useful in comparison with another child's.
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    for (int i = 0; i < 3; ++i) {
      auto r = Source().PreviewQuery(Conn(), sql, {}, 100);
      // _exit skips static destructors and the flushing of stdio buffers, both of which belong to
      // the parent: the child holds copies of its open database connection and unwritten output.
      if (!r || !*r || (*r)->rows.empty()) ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
  // largest of all children so far, and a small run after a big one would show the big one's peak.
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

void Memory(benchmark::State& state, Make make) {
  // The engine itself is not queried here; the call makes sure the tables exist before any child
  // is forked.
  const Engine& e = Tables();
  if (!e.db) {
    state.SkipWithError(e.error.c_str());
    return;
  }
  // Both statements come from the same generator and differ only in how many rows they read, so a
  // difference in peak comes down to the rows.
  auto small = make("SELECT * FROM bench_analysis WHERE id <= 10000");
  auto big = make("SELECT * FROM bench_analysis");
  if (!small || !big) {
    state.SkipWithError("the analysis could not be made");
    return;
  }
  long peakSmall = 0, peakBig = 0;
  for (auto _ : state) {
    const long s = ChildPeakKB(small->sql);
    const long b = ChildPeakKB(big->sql);
    if (s < 0 || b < 0) {
      state.SkipWithError("a preview failed");
      return;
    }
    // Keeps the highest peak of each size over the iterations, so the comparison below is between
    // worst cases.
    peakSmall = std::max(peakSmall, s);
    peakBig = std::max(peakBig, b);
  }
  state.counters["peak_kb_10k"] = static_cast<double>(peakSmall);
  state.counters["peak_kb_1m"] = static_cast<double>(peakBig);
  state.counters["growth_kb"] = static_cast<double>(peakBig - peakSmall);
  // The difference counts in both directions: peaks of 50,000 and 50,900 KiB pass, 50,000 and
  // 51,100 do not.
  if (std::abs(peakBig - peakSmall) > kToleranceKB) {
    state.SkipWithError("peak memory depends on the rows");
  }
}

const char* kAll = "SELECT * FROM bench_analysis";

analysis::Generated Summary(const std::string& s) {
  return analysis::GenerateSummaryStatistics(
      s, "v", "", {"count", "sum", "mean", "median", "stddev", "variance", "min", "max"});
}
analysis::Generated SummaryByRegion(const std::string& s) {
  return analysis::GenerateSummaryStatistics(s, "v", "region", {});
}
analysis::Generated Percentiles(const std::string& s) {
  return analysis::GeneratePercentiles(s, "v", "", {10, 25, 50, 75, 90});
}
analysis::Generated Frequency(const std::string& s) {
  return analysis::GenerateFrequency(s, "cat", "");
}
analysis::Generated Distribution(const std::string& s) {
  return analysis::GenerateNumericDistribution(s, "v", 20);
}
analysis::Generated Correlation(const std::string& s) {
  return analysis::GenerateCorrelation(s, "x", "y");
}
analysis::Generated Regression(const std::string& s) {
  return analysis::GenerateRegression(s, "x", "y");
}
analysis::Generated GeometrySummary(const std::string& s) {
  return analysis::GenerateGeometrySummary(s, "pt", "POINT", 0);
}
analysis::Generated PointDistribution(const std::string& s) {
  return analysis::GeneratePointDistribution(s, "pt", "POINT");
}
// Each square has sides of one unit in a planar system, so every area is 1.
analysis::Generated PlanarArea(const std::string& s) {
  return analysis::GenerateAreaStatistics(s, "sq", "POLYGON", 3857);
}
analysis::Generated SpheroidArea(const std::string& s) {
  return analysis::GenerateAreaStatistics(s, "geom", "POLYGON", 4326);
}
analysis::Generated Nearest(const std::string& s) {
  return analysis::GenerateNearestNeighbor(s, "pt", "POINT");
}

// The iteration count is fixed so that the library doesn't repeat slow statements to settle on
// one, and so that the median is always taken over five runs.
#define ANALYSIS_BENCH(name, source, make, goal)                     \
  BENCHMARK_CAPTURE(Timed, name, source, make, goal)                 \
      ->Iterations(5)                                                \
      ->Unit(benchmark::kMillisecond)

ANALYSIS_BENCH(SummaryStatistics1M, kAll, Summary, 1500);
ANALYSIS_BENCH(SummaryByRegion1M, kAll, SummaryByRegion, 1500);
ANALYSIS_BENCH(Percentiles1M, kAll, Percentiles, 1500);
ANALYSIS_BENCH(Frequency1M, kAll, Frequency, 1500);
ANALYSIS_BENCH(NumericDistribution1M, kAll, Distribution, 1500);
ANALYSIS_BENCH(Correlation1M, kAll, Correlation, 1500);
ANALYSIS_BENCH(Regression1M, kAll, Regression, 1500);
ANALYSIS_BENCH(GeometrySummary1M, kAll, GeometrySummary, 1500);
ANALYSIS_BENCH(PointDistribution1M, kAll, PointDistribution, 1500);
ANALYSIS_BENCH(PlanarArea1M, kAll, PlanarArea, 1500);
ANALYSIS_BENCH(SpheroidArea100k, "SELECT * FROM bench_analysis_geo", SpheroidArea, 2000);
// 2,000 points make 4 million pairs and 5,000 make 25 million, about six times the work, which is
// why only the smaller size has a goal.
ANALYSIS_BENCH(NearestNeighbor2k, "SELECT * FROM bench_analysis WHERE id <= 2000", Nearest, 3000);
// No goal: printed to show the growth.
BENCHMARK_CAPTURE(Timed, NearestNeighbor5k, "SELECT * FROM bench_analysis WHERE id <= 5000",
                  Nearest, 0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Each iteration forks two children of three previews each, so two iterations run the statement
// twelve times.
BENCHMARK_CAPTURE(Memory, SummaryStatistics, Summary)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memory, Frequency, Frequency)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memory, NumericDistribution, Distribution)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
