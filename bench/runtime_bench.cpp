// Cold runner starts, each a new JVM: the JVM's defaults ("bare") beside the quick-start flags
// with the class archive ("quick"). The label names the Java that discovery picked. Beside them,
// the same work through the preview engine: compile, fill and PDF of a 100-row collection report
// by Render (goal: p50 at most 2.5 s; each repetition one render, the median is the p50), and the
// same Render through the warm runner process (goal: p50 at most 0.5 s). Each quick run also
// counts the classes its JVM loads from the class archive, and the table of `make bench` gets the
// quick start's medians and its ratios to bare java from the same run, and the size of the font
// jar whose faces and classes each preview reads.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench_figures.h"
#include "fonts/catalog.h"
#include "jasper/companion.h"
#include "jasper/launch.h"
#include "jasper/runner.h"
#include "jasper/runtime.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"
#include "preview/engine.h"
#include "source_runtime.h"

namespace {

using namespace orvane;
namespace fs = std::filesystem;

std::optional<jasper::Runtime> BenchRuntime(benchmark::State& state, bool quick) {
  auto rt = bench::SourceTreeRuntime(state);
  if (!rt) return std::nullopt;
  rt->quickStart = quick;
  std::string archive = jasper::FindArchive(*rt, jasper::kPreviewRunnerClass).value_or("no archive");
  state.SetLabel(rt->JavaBin + (quick ? ", " + fs::path(archive).extension().string() + " archive" : ""));
  return *rt;
}

using bench::Figure;
using bench::Median;

// The median of each benchmark's repetitions in ms, by name and quick (0 or 1).
std::map<std::pair<std::string, bool>, double>& Medians() {
  static std::map<std::pair<std::string, bool>, double> m;
  return m;
}

// Records the median of a quick:0 or quick:1 run; the quick one, run after the bare one, writes
// the ratio figure.
void Record(const std::string& name, bool quick, const std::vector<double>& ms, const std::string& ratioFigure,
            double ratioGoal) {
  double median = Median(ms);
  Medians()[{name, quick}] = median;
  auto bare = Medians().find({name, false});
  if (!quick || ratioFigure.empty() || bare == Medians().end() || bare->second <= 0) return;
  double ratio = median / bare->second;
  Figure(ratioFigure, fmt::format("ratio \u2264 {:.1f}", ratioGoal),
         fmt::format("{:.2f} ({:.0f} vs {:.0f} ms)", ratio, median, bare->second), ratio <= ratioGoal);
}

// Where the classes of one run come from, for the label and the table.
std::string Coverage(benchmark::State& state, const jasper::Runtime& rt, const jasper::RunnerStart& start,
                     const std::string& figure) {
  auto c = jasper::MeasureArchiveCoverage(rt, start);
  if (!c) {
    state.SkipWithError(("class loading count: " + c.error().message()).c_str());
    return {};
  }
  double share = c->total > 0 ? 100.0 * static_cast<double>(c->shared) / static_cast<double>(c->total) : 0;
  std::string text = fmt::format("{} of {} classes from {} ({:.0f} %)", c->shared, c->total,
                                 rt.quickStart ? "the runner's archive" : "the JDK's archive", share);
  if (rt.quickStart && !figure.empty()) Figure(figure, "\u2265 90 %", text, share >= 90);
  return text;
}

using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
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

jasper::RunnerStart CompileStart(const Work& w) {
  return {.className = std::string(jasper::kCompileRunnerClass), .dir = w.dir,
          .input = jasper::CompileRequestJSON(w.jasper, w.jrxml)};
}

jasper::RunnerStart PreviewStart(const Work& w) {
  return {.className = std::string(jasper::kPreviewRunnerClass), .jvmArgs = jasper::kPreviewJvmArgs, .dir = w.dir,
          .input = jasper::TrainingPreviewRequest(w.jasper, w.dir + "/p.pdf", 100)};
}

void BM_ColdCompile(benchmark::State& state) {
  PerCallOnly perCall;
  const bool quick = state.range(0) != 0;
  auto rt = BenchRuntime(state, quick);
  if (!rt) return;
  Work w("compile");
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!Compile(state, *rt, w)) return;
    ms.push_back(MillisSince(t0));
  }
  Record("compile", quick, ms, "cold compile, quick start against bare java", 0.3);
  std::string coverage = Coverage(state, *rt, CompileStart(w), "cold compile classes from the class archive");
  state.SetLabel(rt->JavaBin + ", " + coverage);
}

void BM_ColdPreview100Rows(benchmark::State& state) {
  PerCallOnly perCall;
  const bool quick = state.range(0) != 0;
  auto rt = BenchRuntime(state, quick);
  if (!rt) return;
  Work w("preview");
  if (!Compile(state, *rt, w)) return;
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!Preview(state, *rt, w)) return;
    ms.push_back(MillisSince(t0));
  }
  Record("preview", quick, ms, "cold preview, quick start against bare java", 0.4);
  if (quick) {
    double median = Median(ms);
    Figure("cold preview of 100 rows, quick start", "\u2264 1.0 s", fmt::format("{:.2f} s", median / 1000),
           median <= 1000);
    // The report extension every preview reads its fonts and classes from (the class path's
    // largest jar of ours).
    std::error_code ec;
    auto bytes = fs::file_size(fs::path(rt->LibDir) / fonts::kFontJar, ec);
    if (!ec) {
      double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
      Figure("report extension jar (orvane-report-extension.jar)", "\u2264 12 MB", fmt::format("{:.1f} MB", mb),
             mb <= 12);
    }
  }
  std::string coverage = Coverage(state, *rt, PreviewStart(w), "cold preview classes from the class archive");
  state.SetLabel(rt->JavaBin + ", " + coverage);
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
