// Editing through the bound table on a large report: one UpdateElement round trip (JSON in,
// JSON out), GetReport and Undo, and what the undo history holds after 100 edits.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef ORVANE_BENCH_ZLIB
#include <zlib.h>
#endif

#include "app/app.h"
#include "app/bindings.h"
#include "base/json.h"
#include "big_report.h"

namespace {

using namespace orvane;
using bench::BigReport;

// Drives the app through its binding table, with JSON arguments and JSON answers, on a report
// built with this many elements. Each benchmark makes its own Session, so edits and undo history
// don't carry over from one to another. The latency benchmarks collect their samples through
// TimedCall and publish them as percentiles; the history benchmark reads sizes from the design
// after its edits instead.
constexpr int kElements = 2000;

struct Session {
  app::App app;
  std::vector<model::Element> elements;
  Session() {
    model::Report r = BigReport(kElements);
    // The copies have to be taken before the report is moved into the design on the next line.
    for (const auto& [id, e] : r.elements) elements.push_back(e);
    app.Design().SetReport(std::move(r), "");
  }
  // The arguments of an UpdateElement that moves element i.
  std::string MoveArgs(size_t i, double x) {
    // Works on a copy, so earlier moves are not remembered: each call sends the element as first
    // built, with only x changed. The index wraps round, so any i is valid.
    model::Element e = elements[i % elements.size()];
    e.bounds.x = x;
    // The bound call takes its arguments as a JSON array, here with one entry.
    return "[" + json::Marshal(e) + "]";
  }
};

void SetPercentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  // Sorted samples are picked by index: 60 samples give ms[30] and ms[57], 40 give ms[20] and
  // ms[38].
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// One bound call, in milliseconds.
double TimedCall(app::App& a, std::string_view name, const std::string& args) {
  const auto& table = app::Bindings();
  // The lookup by name is done before the clock starts, so only the call itself is timed.
  uint32_t id = app::BindingID(name);
  auto start = std::chrono::steady_clock::now();
  auto answer = table.Call(a, id, args);
  benchmark::DoNotOptimize(answer);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void BM_UpdateElementRoundTrip(benchmark::State& state) {
  Session s;
  std::vector<double> ms;
  size_t n = 0;
  for (auto _ : state) {
    // Building the arguments falls outside TimedCall's clock but inside the library's own timing,
    // so the percentile counters are the figures to read for the call.
    std::string args = s.MoveArgs(n, double(n % 300));
    ++n;
    ms.push_back(TimedCall(s.app, "UpdateElement", args));
  }
  SetPercentiles(state, ms);
}
BENCHMARK(BM_UpdateElementRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_GetReport(benchmark::State& state) {
  Session s;
  std::vector<double> ms;
  for (auto _ : state) ms.push_back(TimedCall(s.app, "GetReport", "[]"));
  SetPercentiles(state, ms);
}
BENCHMARK(BM_GetReport)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_Undo(benchmark::State& state) {
  Session s;
  std::vector<double> ms;
  size_t n = 0;
  for (auto _ : state) {
    // Each undo needs a step to take back, so an edit is made first with the library's timer
    // stopped.
    state.PauseTiming();
    ++n;
    TimedCall(s.app, "UpdateElement", s.MoveArgs(n, double(n)));
    state.ResumeTiming();
    ms.push_back(TimedCall(s.app, "Undo", "[]"));
  }
  SetPercentiles(state, ms);
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond)->Iterations(40);

// What the history holds after 100 edits, against 100 whole compact snapshots.
void BM_HistoryAfter100Edits(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Session s;
    state.ResumeTiming();
    const auto& table = app::Bindings();
    const uint32_t update = app::BindingID("UpdateElement");
    // Stepping by 7 reaches index 693 at most, so with 2,000 elements each of the 100 edits moves
    // a different one.
    for (size_t i = 0; i < 100; ++i) (void)table.Call(s.app, update, s.MoveArgs(i * 7, 1));
    state.PauseTiming();
    const auto& history = s.app.Design().History();
    double held = double(history.HeldBytes());
    double compact = double(s.app.Design().Encoded().Size());
    state.counters["history_MB"] = held / 1e6;
    // Divides by the steps the history really holds, not by the 100 edits made.
    state.counters["bytes_per_step"] = held / double(history.UndoCount());
    state.counters["compact_bytes_per_step"] = compact;
    state.counters["compact_history_MB"] = compact * 100 / 1e6;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HistoryAfter100Edits)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef ORVANE_BENCH_ZLIB
// The other snapshot form considered: each step's compact JSON compressed with zlib.
void BM_CompressedSnapshot(benchmark::State& state) {
  std::string text = json::Marshal(BigReport(kElements));
  std::vector<unsigned char> out(compressBound(uLong(text.size())));
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 reads size as the buffer's capacity and overwrites it with the compressed length,
    // so it must be reset each time or the next pass would see too small a buffer.
    size = uLongf(out.size());
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
              int(state.range(0)));
  }
  state.counters["bytes_per_step"] = double(size);
  state.counters["history_MB"] = double(size) * 100 / 1e6;
}
BENCHMARK(BM_CompressedSnapshot)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
