// Validation of the 2,000-element report, as the validation panel asks for it after each change.
#include <benchmark/benchmark.h>

#include "big_report.h"
#include "validate/validate.h"

namespace orvane {
namespace {

void BM_ValidateReportWithProject(benchmark::State& state) {
  model::Report report = bench::BigReport(2000);
  for (auto _ : state) {
    auto issues = validate::ReportWithProject(&report, "/tmp/orvane-validate-bench-missing");
    benchmark::DoNotOptimize(issues);
  }
}
BENCHMARK(BM_ValidateReportWithProject)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
