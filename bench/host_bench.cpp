// Bound calls through the loopback browser host on a 2,000-element report: the page's POST,
// decoding, the operation, encoding and the answer, as the page sees them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/json.h"
#include "bench_figures.h"
#include "browser_page.h"

namespace {

using namespace orvane;
using bench::Hosted;
using bench::PageConnection;

// Both benchmarks post to one host, made on the first call and never deleted, so neither pays for
// a second start. Call sends its requests over a single page connection, times each one and
// returns the median, or NAN when a call failed or none ran.
Hosted& Shared() {
  static Hosted* hosted = new Hosted(2000);
  return *hosted;
}

// Each call's round trip as the page sees it; the median is returned.
double Call(benchmark::State& state, const char* op, const std::function<std::string(size_t)>& args) {
  Hosted& h = Shared();
  PageConnection page(h.host->Port());
  const std::string path = "/__orvane/call/" + std::to_string(app::BindingID(op));
  size_t i = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    // Built before the clock starts, so encoding the arguments is not part of the figure.
    std::string body = args(i++);
    auto start = std::chrono::steady_clock::now();
    const int status = page.Post(path, h.host->Token(), body);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // The status alone is not enough: the answer must also open with a result.
    if (status != 200 || !page.Body().starts_with("{\"result\":")) {
      static std::string failed;
      failed = "call failed with status " + std::to_string(status);
      state.SkipWithError(failed.c_str());
      return NAN;
    }
    benchmark::DoNotOptimize(page.Body().data());
  }
  if (ms.empty()) return NAN;
  std::sort(ms.begin(), ms.end());
  // With an even count this takes the upper middle value, index 2 of four.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["answer_bytes"] = static_cast<double>(page.Body().size());
  state.counters["connections"] = page.Reconnects() + 1;
  return ms[ms.size() / 2];
}

void BM_HostGetReport(benchmark::State& state) {
  (void)Call(state, "GetReport", [](size_t) { return std::string("[]"); });
}
BENCHMARK(BM_HostGetReport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->ComputeStatistics(
    "p50", [](const std::vector<double>& v) {
      std::vector<double> s = v;
      std::sort(s.begin(), s.end());
      return s[s.size() / 2];
    })->Repetitions(5);

void BM_HostUpdateElement(benchmark::State& state) {
  Hosted& h = Shared();
  double median = Call(state, "UpdateElement", [&h](size_t i) {
    // A copy, so the shared list keeps its values. The index wraps: with 2,000 elements, i = 2000
    // returns to the first one with x 200 instead of 0.
    model::Element e = h.elements[i % h.elements.size()];
    e.bounds.x = static_cast<double>(i % 300);
    return "[" + json::Marshal(e) + "]";
  });
  // NAN from a failed run must not be held against the goal as if it were a time.
  if (std::isfinite(median)) bench::AtMost("UpdateElement through the browser host", median, 2, 2, "ms median");
}
BENCHMARK(BM_HostUpdateElement)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);

}  // namespace
