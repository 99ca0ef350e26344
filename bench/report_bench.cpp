// Serialising, parsing and copying a large report: every editing call returns a copy.
#include <benchmark/benchmark.h>

#include "big_report.h"
#include "model/report.h"

namespace {

using namespace orvane::model;
using orvane::bench::BigReport;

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
  state.SetBytesProcessed(int64_t(data.size()) * state.iterations());
}
BENCHMARK(BM_UnmarshalReport)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
