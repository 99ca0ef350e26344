// Writing the design of a report: the writer runs on every save and every compile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/new_report.h"

namespace {

using namespace orvane;

const char* const kKinds[] = {"staticText", "field",   "rectangle", "line",
                              "ellipse",    "image",   "roundedRectangle"};

// `count` elements over the bands; the first `frames` of them are frames nested in one another,
// and every other element sits in one of those frames when there are any. Everything fits where
// it sits, so that the writer is timed writing the design rather than refusing it.
model::Report WriterReport(int count, int frames) {
  model::Report r = model::NewReport("Bench");
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 400;
  // The fields the text fields read, declared as a real report does.
  for (int i = 0; i < 20; ++i) {
    model::Field f;
    f.name = "f" + std::to_string(i);
    f.class_ = "java.lang.String";
    r.fields.push_back(std::move(f));
  }
  std::string parent;
  std::vector<std::string> frameIds;
  for (int i = 0; i < frames; ++i) {
    model::Element f = model::NewElement(model::ElementFrame, detail.id, 1, 1);
    f.bounds = model::Rect{0, 0, 500, 390};
    f.parentElementId = parent;
    parent = f.id;
    frameIds.push_back(f.id);
    model::AddElement(r, std::move(f));
  }
  for (int i = frames; i < count; ++i) {
    const model::Band& band = r.bands[static_cast<size_t>(i) % r.bands.size()];
    std::string bandId = frameIds.empty() ? band.id : detail.id;
    model::Element e = model::NewElement(kKinds[i % 7], bandId, i % 380, i % 10);
    e.bounds.height = 10;
    e.bounds.width = std::min(e.bounds.width, 500.0 - e.bounds.x);
    if (std::string(kKinds[i % 7]) == "field") {
      e.binding.type = "field";
      e.binding.field = "f" + std::to_string(i % 20);
    }
    if (!frameIds.empty()) e.parentElementId = frameIds[static_cast<size_t>(i) % frameIds.size()];
    model::AddElement(r, std::move(e));
  }
  return r;
}

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One write of r in milliseconds; NAN when the design is refused.
double TimedGenerate(const model::Report& r) {
  auto start = Clock::now();
  auto out = jrxml::Generate(r);
  double ms = Millis(Clock::now() - start);
  benchmark::DoNotOptimize(out);
  return out ? ms : NAN;
}

// The median write: a few slow writes while the machine is busy elsewhere do not move it.
void BM_Generate200(benchmark::State& state) {
  model::Report r = WriterReport(200, 0);
  if (auto g = jrxml::Generate(r); !g) return state.SkipWithError(g.error().message().c_str());
  std::vector<double> ms;
  for (auto _ : state) ms.push_back(TimedGenerate(r));
  double median = bench::Median(ms);
  state.counters["median_us"] = median * 1000;
  bench::AtMost("Generate, 200 elements", median, 0.25, 2, "ms");
}
BENCHMARK(BM_Generate200)->Unit(benchmark::kMicrosecond);

void BM_Generate3000With200NestedFrames(benchmark::State& state) {
  model::Report r = WriterReport(3000, 200);
  for (auto _ : state) benchmark::DoNotOptimize(jrxml::Generate(r));
}
BENCHMARK(BM_Generate3000With200NestedFrames)->Unit(benchmark::kMillisecond);

// Linear growth: twice the elements, about twice the time.
void BM_GenerateScaling(benchmark::State& state) {
  model::Report r = WriterReport(static_cast<int>(state.range(0)), 50);
  for (auto _ : state) benchmark::DoNotOptimize(jrxml::Generate(r));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GenerateScaling)->RangeMultiplier(2)->Range(500, 8000)->Complexity()->Unit(
    benchmark::kMillisecond);

// The same reports at 2,048, 4,096 and 8,000 elements. The sizes take turns, round after round,
// so that a busy spell on the machine falls on all three alike, and each size's time is its
// median write. The growth exponent log(t8000 / t2048) / log(8000 / 2048) is 1 for linear and
// 1.12 for N log N.
void BM_GenerateGrowth(benchmark::State& state) {
  constexpr int kSizes[] = {2048, 4096, 8000};
  constexpr int kRounds = 9;
  std::vector<model::Report> reports;
  for (int n : kSizes) reports.push_back(WriterReport(n, 50));
  double ms[3] = {};
  for (auto _ : state) {
    std::vector<double> runs[3];
    for (int i = 0; i < 3; ++i) TimedGenerate(reports[i]);  // warm-up
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < 3; ++i) runs[i].push_back(TimedGenerate(reports[i]));
    }
    for (int i = 0; i < 3; ++i) ms[i] = bench::Median(runs[i]);
  }
  if (!std::isfinite(ms[0]) || !std::isfinite(ms[1]) || !std::isfinite(ms[2])) {
    return state.SkipWithError("the design is refused");
  }
  double exponent = std::log(ms[2] / ms[0]) / std::log(8000.0 / 2048.0);
  state.counters["exponent"] = exponent;
  std::string perElement;
  for (int i = 0; i < 3; ++i) {
    const double us = ms[i] * 1000 / kSizes[i];
    state.counters["us_per_element_" + std::to_string(kSizes[i])] = us;
    perElement += (i > 0 ? " → " : "") + bench::Number(us, 2);
  }
  bench::Figure("Generate scaling, 2,048 → 4,096 → 8,000 elements",
                "linear (N log N): growth exponent ≤ 1.2",
                bench::Number(ms[0], 1) + " → " + bench::Number(ms[1], 1) + " → " +
                    bench::Number(ms[2], 1) + " ms (" + perElement + " µs an element): N^" +
                    bench::Number(exponent, 2),
                exponent <= 1.2);
}
BENCHMARK(BM_GenerateGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
