// Writing the design of a report: the writer runs on every save and every compile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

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

// The fastest of `runs` writes of r, in milliseconds.
double FastestGenerate(const model::Report& r, int runs) {
  double best = INFINITY;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto out = jrxml::Generate(r);
    double ms = Millis(Clock::now() - start);
    if (!out) return NAN;
    benchmark::DoNotOptimize(out);
    best = std::min(best, ms);
  }
  return best;
}

void BM_Generate200(benchmark::State& state) {
  model::Report r = WriterReport(200, 0);
  if (auto g = jrxml::Generate(r); !g) return state.SkipWithError(g.error().message().c_str());
  auto start = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(jrxml::Generate(r));
  double ms = Millis(Clock::now() - start) / double(state.iterations());
  bench::AtMost("Generate, 200 elements", ms, 0.25, 2, "ms");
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

// The same reports at 2,048, 4,096 and 8,000 elements, each the fastest of a few writes: the
// growth exponent log(t8000 / t2048) / log(8000 / 2048) is 1 for linear and 1.12 for N log N.
void BM_GenerateGrowth(benchmark::State& state) {
  const int sizes[] = {2048, 4096, 8000};
  double ms[3] = {};
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) ms[i] = FastestGenerate(WriterReport(sizes[i], 50), 5);
  }
  if (!std::isfinite(ms[0]) || !std::isfinite(ms[2])) return state.SkipWithError("the design is refused");
  double exponent = std::log(ms[2] / ms[0]) / std::log(8000.0 / 2048.0);
  state.counters["exponent"] = exponent;
  bench::Figure("Generate scaling, 2,048 → 4,096 → 8,000 elements",
                "linear (N log N): growth exponent ≤ 1.2",
                bench::Number(ms[0], 1) + " → " + bench::Number(ms[1], 1) + " → " +
                    bench::Number(ms[2], 1) + " ms: N^" + bench::Number(exponent, 2),
                exponent <= 1.2);
}
BENCHMARK(BM_GenerateGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
