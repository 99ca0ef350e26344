// Cold runner starts, each a new JVM: the JVM's defaults ("bare") beside the quick-start flags
// with the class archive ("quick"). The label names the Java that discovery picked. Beside them,
// the same work through the preview engine: compile, fill and PDF of a 100-row collection report
// by Render (goal: p50 at most 2.5 s; each repetition one render, the median is the p50), and the
// same Render through the warm runner process (goal: p50 at most 0.5 s).
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "jasper/companion.h"
#include "jasper/launch.h"
#include "jasper/runner.h"
#include "jasper/runtime.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"
#include "preview/engine.h"

namespace {

using namespace orvane;
namespace fs = std::filesystem;

std::optional<jasper::Runtime> BenchRuntime(benchmark::State& state, bool quick) {
  jasper::Host h = jasper::Host::Current();
  auto base = h.getenv;
  h.getenv = [base](const std::string& name) {
    if (name == "ORVANE_JASPER_HOME") return std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
    return base(name);
  };
  auto rt = jasper::FindRuntime(h);
  if (!rt) {
    state.SkipWithError(("report runtime: " + rt.error().message()).c_str());
    return std::nullopt;
  }
  rt->quickStart = quick;
  std::string archive = jasper::FindArchive(*rt, jasper::kPreviewRunnerClass).value_or("no archive");
  state.SetLabel(rt->JavaBin + (quick ? ", " + fs::path(archive).extension().string() + " archive" : ""));
  return *rt;
}

// Every run a JVM of its own while it lives (cold starts are what these measure).
struct PerCallOnly {
  PerCallOnly() { ::setenv(std::string(jasper::kPerCallVariable).c_str(), "1", 1); }
  ~PerCallOnly() { ::unsetenv(std::string(jasper::kPerCallVariable).c_str()); }
};

struct Work {
  std::string dir;
  std::string jrxml;
  std::string jasper;
  explicit Work(const std::string& name) {
    dir = (fs::temp_directory_path() / ("orvane-runtime-bench-" + name)).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    jrxml = dir + "/report.jrxml";
    jasper = dir + "/report.jasper";
    fs::copy_file(std::string(ORVANE_SOURCE_DIR) + "/runtime/training/report.jrxml", jrxml);
  }
  ~Work() { fs::remove_all(dir); }
};

bool Compile(benchmark::State& state, const jasper::Runtime& rt, const Work& w) {
  jasper::CompileReply c = jasper::CompileJRXML(rt, w.jrxml, w.jasper);
  if (!c.ok) state.SkipWithError(("compile: " + c.message).c_str());
  return c.ok;
}

bool Preview(benchmark::State& state, const jasper::Runtime& rt, const Work& w) {
  jasper::PreviewRun r = jasper::RunPreview(
      rt, jasper::PreviewCall{.request = jasper::TrainingPreviewRequest(w.jasper, w.dir + "/p.pdf", 100),
                              .workDir = w.dir});
  if (!r.reply.ok) state.SkipWithError(("preview: " + r.reply.message).c_str());
  return r.reply.ok;
}

void BM_ColdCompile(benchmark::State& state) {
  PerCallOnly perCall;
  auto rt = BenchRuntime(state, state.range(0) != 0);
  if (!rt) return;
  Work w("compile");
  for (auto _ : state) {
    if (!Compile(state, *rt, w)) return;
  }
}

void BM_ColdPreview100Rows(benchmark::State& state) {
  PerCallOnly perCall;
  auto rt = BenchRuntime(state, state.range(0) != 0);
  if (!rt) return;
  Work w("preview");
  if (!Compile(state, *rt, w)) return;
  for (auto _ : state) {
    if (!Preview(state, *rt, w)) return;
  }
}

void BM_CompileThenPreview(benchmark::State& state) {
  PerCallOnly perCall;
  auto rt = BenchRuntime(state, state.range(0) != 0);
  if (!rt) return;
  Work w("both");
  for (auto _ : state) {
    if (!Compile(state, *rt, w) || !Preview(state, *rt, w)) return;
  }
}

// Arg 0: bare; 1: quick. Each pair runs side by side.
BENCHMARK(BM_ColdCompile)->ArgName("quick")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColdPreview100Rows)->ArgName("quick")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompileThenPreview)->ArgName("quick")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

model::Report ItemsReport() {
  model::Report r = model::NewReport("Items");
  r.fields = {model::Field{"", "name", "java.lang.String", "text", ""},
              model::Field{"", "qty", "java.lang.Integer", "integer", ""}};
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 16;
  double x = 0;
  for (const char* field : {"name", "qty"}) {
    model::Element e = model::NewElement(model::ElementField, "", x, 0);
    e.bounds = model::Rect{x, 0, 120, 16};
    e.binding.type = "field";
    e.binding.field = field;
    e.bandId = detail.id;
    model::AddElement(r, e);
    x += 130;
  }
  r.query.mode = std::string(model::QueryModeSQL);
  r.query.manualSql = "SELECT name, qty FROM items";
  return r;
}

void RenderCollection100Rows(benchmark::State& state, bool warm) {
  auto rt = BenchRuntime(state, true);
  if (!rt) return;
  auto engine = preview::Engine::Make(*rt, "");
  if (!engine) {
    state.SkipWithError(engine.error().message().c_str());
    return;
  }
  model::Report report = ItemsReport();
  std::vector<preview::CollectionRow> rows;
  for (int i = 0; i < 100; ++i) {
    rows.push_back({{"name", "Item " + std::to_string(i)}, {"qty", i}});
  }
  preview::Options options{.collectionRows = rows};
  if (warm) {
    auto companion = jasper::FindCompanion(*rt);
    if (!companion || !companion->WaitReady(std::chrono::seconds(60))) {
      state.SkipWithError("the warm runner did not start");
      return;
    }
    // The first request loads the classes; the measured ones find them loaded.
    if (!(*engine)->Render(&report, options).ok) {
      state.SkipWithError("warm-up render failed");
      return;
    }
  }
  for (auto _ : state) {
    preview::Result r = (*engine)->Render(&report, options);
    if (!r.ok) {
      state.SkipWithError(r.JSON().substr(0, 300).c_str());
      return;
    }
    benchmark::DoNotOptimize(r.pdf);
  }
}

void BM_RenderCollection100Rows(benchmark::State& state) {
  PerCallOnly perCall;
  RenderCollection100Rows(state, false);
}

void BM_RenderCollection100RowsWarm(benchmark::State& state) { RenderCollection100Rows(state, true); }

BENCHMARK(BM_RenderCollection100Rows)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RenderCollection100RowsWarm)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
