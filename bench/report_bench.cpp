// Serialising, parsing and copying a large report: every editing call returns a copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_figures.h"
#include "big_report.h"
#include "model/report.h"

namespace {

using namespace orvane::model;
using orvane::bench::BigReport;

// Measures copying, serialising and parsing a generated report in memory. Three benchmarks time
// one operation each and leave the statistics to the library, while the last one takes its own
// medians of all three and reports them as a single figure with a pass or fail. The report and its
// serialised text are prepared before the timed loops, so only the operation itself is measured.
void BM_CloneReport(benchmark::State& state) {
  Report r = BigReport(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CloneReport(r));
}
BENCHMARK(BM_CloneReport)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_MarshalReport(benchmark::State& state) {
  Report r = BigReport(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(MarshalReport(r));
}
BENCHMARK(BM_MarshalReport)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_UnmarshalReport(benchmark::State& state) {
  std::string data = MarshalReport(BigReport(int(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(UnmarshalReport(data));
  // Adds a throughput to the output, from the size of the text and the number of times it was
  // parsed.
  state.SetBytesProcessed(int64_t(data.size()) * state.iterations());
}
BENCHMARK(BM_UnmarshalReport)->Arg(3000)->Unit(benchmark::kMillisecond);

// The document's JSON figure: the medians of CloneReport, MarshalReport and UnmarshalReport of
// 3,000 elements; each, and marshal and unmarshal together, within 15 ms.
void BM_ReportJSONFigure(benchmark::State& state) {
  Report r = BigReport(3000);
  std::string data = MarshalReport(r);
  // Runs the work nine times and returns the median in milliseconds, so a few slow runs do not
  // decide the figure.
  auto median = [](auto&& work) {
    std::vector<double> ms;
    for (int i = 0; i < 9; ++i) {
      auto start = std::chrono::steady_clock::now();
      work();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return orvane::bench::Median(ms);
  };
  double clone = 0, marshal = 0, unmarshal = 0;
  for (auto _ : state) {
    clone = median([&] { benchmark::DoNotOptimize(CloneReport(r)); });
    marshal = median([&] { benchmark::DoNotOptimize(MarshalReport(r)); });
    unmarshal = median([&] { benchmark::DoNotOptimize(UnmarshalReport(data)); });
  }
  using orvane::bench::Number;
  // Marshal and unmarshal are judged by their sum, which also bounds each of them: 8 + 6 ms
  // passes, 8 + 8 ms fails although both are under 15.
  orvane::bench::Figure("CloneReport, 3,000 elements (marshal + unmarshal)", "≤ 15 ms each",
                        "CloneReport " + Number(clone, 1) + " ms; MarshalReport " + Number(marshal, 1) +
                            " + UnmarshalReport " + Number(unmarshal, 1) + " = " +
                            Number(marshal + unmarshal, 1, "ms"),
                        clone <= 15 && marshal + unmarshal <= 15);
}
// One iteration is enough, as it already holds 27 timed calls.
BENCHMARK(BM_ReportJSONFigure)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
