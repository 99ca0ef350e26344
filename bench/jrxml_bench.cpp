// Writing the design of a report: the writer runs on every save and every compile.
#include <benchmark/benchmark.h>

#include <string>

#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/new_report.h"

namespace {

using namespace orvane;

const char* const kKinds[] = {"staticText", "field",   "rectangle", "line",
                              "ellipse",    "image",   "roundedRectangle"};

// `count` elements over the bands; the first `frames` of them are frames nested in one another,
// and every other element sits in one of those frames when there are any.
model::Report WriterReport(int count, int frames) {
  model::Report r = model::NewReport("Bench");
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 400;
  std::string parent;
  std::vector<std::string> frameIds;
  for (int i = 0; i < frames; ++i) {
    model::Element f = model::NewElement(model::ElementFrame, detail.id, 1, 1);
    f.bounds = model::Rect{1, 1, 500, 390};
    f.parentElementId = parent;
    parent = f.id;
    frameIds.push_back(f.id);
    model::AddElement(r, std::move(f));
  }
  for (int i = frames; i < count; ++i) {
    const model::Band& band = r.bands[static_cast<size_t>(i) % r.bands.size()];
    std::string bandId = frameIds.empty() ? band.id : detail.id;
    model::Element e = model::NewElement(kKinds[i % 7], bandId, i % 400, i % 10);
    e.bounds.height = 10;
    if (std::string(kKinds[i % 7]) == "field") {
      e.binding.type = "field";
      e.binding.field = "f" + std::to_string(i % 20);
    }
    if (!frameIds.empty()) e.parentElementId = frameIds[static_cast<size_t>(i) % frameIds.size()];
    model::AddElement(r, std::move(e));
  }
  return r;
}

void BM_Generate200(benchmark::State& state) {
  model::Report r = WriterReport(200, 0);
  for (auto _ : state) benchmark::DoNotOptimize(jrxml::Generate(r));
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

}  // namespace
