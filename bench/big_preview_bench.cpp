// The report wizard's grouped report (20 regions; Sum and Count of the amount per region and for
// the report) over 10^5 and 10^6 PostgreSQL rows: the preview call (compile, fill, PDF and the
// bridge's answer, through the warm runner as the program runs it) beside JasperReports alone
// (bench/BareFill.java on the runtime's jars with the JVM's defaults: the same JRXML compiled,
// filled over JDBC and exported). The preview keeps its PDF as a file, as the program does, and
// its answer is the bridge's. Three pairs side by side at each size; goal: the median ratio at
// most 1.2 with the same page count. At 10^6 rows also the runner's peak resident memory against
// the bare run with JasperReports' swap-file virtualizer (goal: at most that) and the program's own
// growth while the PDF passes (goal: at most a quarter of it).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "base/json.h"
#include "base/process.h"
#include "bench_figures.h"
#include "bench_tables.h"
#include "jasper/companion.h"
#include "jasper/runtime.h"
#include "model/totals.h"
#include "preview/engine.h"
#include "reportbuilder/reportbuilder.h"
#include "source_runtime.h"
#include "sqldialect/dialect.h"

extern char** environ;

namespace {

using namespace orvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A line "Key:   123 kB" of /proc/<pid>/status, in KiB; 0 when missing.
long StatusKB(const std::string& pid, std::string_view key) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':') {
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

// Samples, while it lives, the peak resident size of every runner process the program has
// running and the program's own resident size.
class Sampler {
 public:
  Sampler() : selfStart_(StatusKB("self", "VmRSS")), thread_([this] { Loop(); }) {}
  ~Sampler() {
    done_ = true;
    thread_.join();
  }
  long runnerPeakKB() const { return runnerPeak_; }
  long selfGrowthKB() const { return std::max(0L, selfPeak_ - selfStart_); }

 private:
  void Loop() {
    while (!done_) {
      for (int pid : process::RunningGroups()) {
        runnerPeak_ = std::max(runnerPeak_.load(), StatusKB(std::to_string(pid), "VmHWM"));
      }
      selfPeak_ = std::max(selfPeak_.load(), StatusKB("self", "VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  long selfStart_;
  std::atomic<long> runnerPeak_{0};
  std::atomic<long> selfPeak_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Measured {
  bool ok = false;
  double seconds = 0;
  long peakKB = 0;
  int64_t pages = 0;
  std::string error;
};

// Runs a command with its standard output into a file; wall time, peak resident size and the
// last output line read as {"pages": n}.
Measured RunMeasured(const std::vector<std::string>& argv, const std::string& outFile) {
  Measured m;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  auto t0 = Clock::now();
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    m.error = "spawn " + argv[0];
    return m;
  }
  int status = 0;
  struct rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) {
    m.error = "wait";
    return m;
  }
  m.seconds = SecondsSince(t0);
  m.peakKB = usage.ru_maxrss;
  std::ifstream in(outFile);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '{') last = line;
  }
  auto parsed = json::Parse(last);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !parsed || !parsed->is_object()) {
    m.error = fmt::format("{} failed (status {}): {}", argv[0], status, last);
    return m;
  }
  m.pages = parsed->value("pages", int64_t{0});
  m.ok = true;
  return m;
}

// orders_<rows>: id, one of 20 regions, a city, qty and amount, made once and kept.
bool EnsureOrders(const bench::Engine& engine, int64_t rows, std::string& table) {
  table = fmt::format("bench_orders_{}", rows);
  auto n = engine.db->Query(bench::Ctx(), "SELECT count(*) FROM " + table);
  if (n) {
    auto more = n->Next();
    if (more && *more) {
      auto* count = std::get_if<int64_t>(&n->Values()[0]);
      if (count && *count == rows) return true;
    }
  }
  return engine.db->Exec(bench::Ctx(), "DROP TABLE IF EXISTS " + table) &&
         engine.db->Exec(bench::Ctx(),
                         fmt::format("CREATE TABLE {} AS SELECT g AS id, 'Region ' || lpad((g % 20)::text, 2, '0') "
                                     "AS region, 'City ' || (g % 500) AS city, (g % 97) + 1 AS qty, "
                                     "((g % 100000) / 100.0)::numeric(12,2) AS amount "
                                     "FROM generate_series(1, {}) g",
                                     table, rows)) &&
         engine.db->Exec(bench::Ctx(), "ANALYZE " + table);
}

reportbuilder::FieldSpec Known(std::string name, std::string cls, std::string dataType) {
  reportbuilder::FieldSpec f;
  f.name = name;
  f.column = std::move(name);
  f.class_ = std::move(cls);
  f.dataType = std::move(dataType);
  return f;
}

// The wizard's grouped layout on region with its group sums, plus the Count per region and the
// Sum and Count of the report.
model::Report GroupedReport(const std::string& table) {
  reportbuilder::Spec s;
  s.name = "Orders by region";
  s.provider = "postgis";
  s.schema = "public";
  s.table = table;
  s.layout = std::string(reportbuilder::LayoutGrouped);
  s.allFields = {Known("id", "java.lang.Integer", "integer"), Known("region", "java.lang.String", "text"),
                 Known("city", "java.lang.String", "text"), Known("qty", "java.lang.Integer", "integer"),
                 Known("amount", "java.math.BigDecimal", "numeric")};
  s.selectedFields = {"id", "region", "city", "qty", "amount"};
  s.groupBy = "region";
  s.groupTotals = true;
  s.formatNumbers = true;
  model::Report r = reportbuilder::Build(s);
  const std::string group = r.groups.empty() ? "" : r.groups.front().id;
  (void)model::AddTotal(r, {.fieldName = "amount", .calculation = "Count",
                            .scope = std::string(model::TotalScopeGroup), .groupId = group,
                            .label = "Orders"});
  (void)model::AddTotal(r, {.fieldName = "amount", .calculation = "Sum",
                            .scope = std::string(model::TotalScopeReport), .label = "Total Amount"});
  (void)model::AddTotal(r, {.fieldName = "amount", .calculation = "Count",
                            .scope = std::string(model::TotalScopeReport), .label = "All Orders"});
  return r;
}

std::string Rows(int64_t rows) { return rows == 1000000 ? "10^6" : rows == 100000 ? "10^5" : std::to_string(rows); }

void BM_GroupedPreviewBesideBare(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bench::Engine& pg = bench::Postgres();
  if (!pg.db) {
    state.SkipWithError(pg.error.c_str());
    return;
  }
  std::string table;
  if (!EnsureOrders(pg, rows, table)) {
    state.SkipWithError("could not make the orders table");
    return;
  }
  auto rt = bench::SourceTreeRuntime(state);
  if (!rt) return;
  const std::string dir = (fs::temp_directory_path() / fmt::format("orvane-big-preview-bench-{}", ::getpid())).string();
  fs::create_directories(dir);
  struct Cleanup {
    std::string dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  const std::string classpath = jasper::Classpath(*rt);
  const std::string javac = (fs::path(rt->JavaBin).parent_path() / "javac").string();
  auto built = process::Run({.path = javac,
                             .args = {"-cp", classpath, "-d", dir, std::string(ORVANE_SOURCE_DIR) + "/bench/BareFill.java"}});
  if (!built || !built->Success()) {
    state.SkipWithError(("javac BareFill: " + (built ? built->err : built.error().message())).c_str());
    return;
  }

  auto engine = preview::Engine::Make(*rt, "");
  if (!engine) {
    state.SkipWithError(engine.error().message().c_str());
    return;
  }
  if (auto companion = jasper::FindCompanion(*rt); companion) companion->WaitReady(std::chrono::seconds(60));
  provider::ConnectionConfig connection = bench::Config("ORVANE_TEST_PG", "postgis");
  const std::string url = sqldialect::ForProvider("postgis").JDBCURL(connection);
  model::Report report = GroupedReport(table);
  // As the program previews: the PDF stays a file that the window host sends from the disk.
  preview::Options options{.connection = connection, .keepPdfFile = true};

  std::vector<double> previewSeconds, bareSeconds;
  int64_t previewPages = -1, barePages = -1;
  long runnerPeak = 0, selfGrowth = 0;
  std::string jrxml = dir + "/report.jrxml";
  auto preview = [&]() -> bool {
    Sampler sampler;
    auto t0 = Clock::now();
    preview::Result r = (*engine)->Render(&report, options);
    // The answer as the bridge sends it to the page.
    std::string answer = r.JSON();
    double s = SecondsSince(t0);
    if (!r.ok) {
      state.SkipWithError(("preview: " + (r.error ? r.error->Text() : std::string("failed"))).c_str());
      return false;
    }
    benchmark::DoNotOptimize(answer);
    previewSeconds.push_back(s);
    previewPages = r.pageCount;
    runnerPeak = std::max(runnerPeak, sampler.runnerPeakKB());
    selfGrowth = std::max(selfGrowth, sampler.selfGrowthKB());
    // The JRXML this preview compiled, for the bare runs.
    std::error_code ec;
    fs::copy_file(fs::path(r.jasperPath).replace_extension(".jrxml"), jrxml, fs::copy_options::overwrite_existing, ec);
    return !ec;
  };
  auto bare = [&](bool swap) -> Measured {
    std::vector<std::string> argv = {rt->JavaBin, "-cp", classpath + ":" + dir, "BareFill", jrxml, url,
                                     connection.username, connection.password, dir + "/bare.pdf"};
    if (swap) argv.push_back("swap");
    Measured m = RunMeasured(argv, dir + "/bare.out");
    if (!m.ok) state.SkipWithError(("bare JasperReports: " + m.error).c_str());
    return m;
  };
  Measured swapped;
  for (auto _ : state) {
    for (int pair = 0; pair < 3; ++pair) {
      if (!preview()) return;
      Measured b = bare(false);
      if (!b.ok) return;
      bareSeconds.push_back(b.seconds);
      barePages = b.pages;
    }
    swapped = bare(true);
    if (!swapped.ok) return;
  }
  (void)(*engine)->Close();

  const double p = bench::Median(previewSeconds), b = bench::Median(bareSeconds);
  const double ratio = p / b;
  const bool samePages = previewPages == barePages;
  bench::Figure(fmt::format("grouped report, {} PostgreSQL rows, preview against bare JasperReports", Rows(rows)),
                "ratio \u2264 1.2, same pages",
                fmt::format("{:.2f} ({:.1f} vs {:.1f} s, median of 3 pairs; {} vs {} pages)", ratio, p, b, previewPages,
                            barePages),
                ratio <= 1.2 && samePages);
  state.counters["preview_s"] = p;
  state.counters["bare_s"] = b;
  state.counters["pages"] = static_cast<double>(previewPages);
  state.counters["runner_peak_mb"] = static_cast<double>(runnerPeak) / 1024;
  state.counters["bare_swap_peak_mb"] = static_cast<double>(swapped.peakKB) / 1024;
  state.counters["bare_swap_s"] = swapped.seconds;
  state.counters["program_growth_mb"] = static_cast<double>(selfGrowth) / 1024;
  if (rows >= 1000000) {
    bench::Figure("grouped report, 10^6 rows, runner peak memory against bare JasperReports with the swap-file virtualizer",
                  "ratio \u2264 1.0",
                  fmt::format("{:.2f} ({:.0f} vs {:.0f} MB)", double(runnerPeak) / double(swapped.peakKB),
                              double(runnerPeak) / 1024, double(swapped.peakKB) / 1024),
                  runnerPeak > 0 && runnerPeak <= swapped.peakKB);
    bench::Figure("grouped report, 10^6 rows, the program's own growth while the PDF passes, against that bare run",
                  "ratio \u2264 0.25",
                  fmt::format("{:.2f} ({:.0f} vs {:.0f} MB)", double(selfGrowth) / double(swapped.peakKB),
                              double(selfGrowth) / 1024, double(swapped.peakKB) / 1024),
                  double(selfGrowth) <= 0.25 * double(swapped.peakKB));
  }
}

BENCHMARK(BM_GroupedPreviewBesideBare)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
