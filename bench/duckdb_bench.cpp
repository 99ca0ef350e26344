// The DuckDB source through its real runner: column listings of a 20-table file, and a 100-row
// preview of a table of a million rows, with the runner's peak memory against a 10,000-row one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/fs.h"
#include "base/process.h"
#include "jasper/runtime.h"
#include "provider/duckdb/jdbc/provider.h"

namespace {

using namespace orvane;
namespace sfs = std::filesystem;

// A small Java program, run once under the Jasper runtime's JVM, writes two database files, and
// the benchmarks read them through the DuckDB provider. BenchFiles makes the files on first use
// and keeps the outcome for the whole process, so each benchmark asks it first and skips when they
// could not be made. Listing and preview are timed in this process, while the memory benchmark
// forks a child for each pass and gets its figure back over a pipe.
constexpr const char* kMaker = R"JAVA(import java.sql.*;
public class MakeBench {
  public static void main(String[] a) throws Exception {
    try (Connection c = DriverManager.getConnection("jdbc:duckdb:" + a[0] + "/tables.duckdb");
         Statement s = c.createStatement()) {
      for (int t = 1; t <= 20; t++) {
        StringBuilder cols = new StringBuilder("id INTEGER");
        for (int i = 1; i < 10; i++) cols.append(", c").append(i).append(" VARCHAR");
        s.execute("CREATE TABLE t" + t + " (" + cols + ")");
      }
    }
    try (Connection c = DriverManager.getConnection("jdbc:duckdb:" + a[0] + "/rows.duckdb");
         Statement s = c.createStatement()) {
      for (String[] t : new String[][] {{"rows_10k", "10000"}, {"rows_1m", "1000000"}}) {
        s.execute("CREATE TABLE " + t[0] + " AS SELECT i AS id, 'name ' || i AS name,"
            + " i * 1.5 AS amount, DATE '2024-01-01' + CAST(i % 365 AS INTEGER) AS day"
            + " FROM range(" + t[1] + ") r(i)");
      }
    }
  }
}
)JAVA";

struct Files {
  std::string dir;
  bool ok = false;
};

// The static local runs the lambda once, so later calls get the same directory. Each early return
// leaves ok false, and a failure is kept rather than tried again.
const Files& BenchFiles() {
  static const Files files = [] {
    Files f;
    std::string home = std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
    ::setenv("ORVANE_JASPER_HOME", home.c_str(), 0);
    auto rt = jasper::FindRuntime();
    if (!rt) return f;
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/orvane-duckdb-bench.XXXXXX";
    if (!::mkdtemp(tmpl)) return f;
    f.dir = tmpl;
    if (!fs::WriteFileAtomic(f.dir + "/MakeBench.java", kMaker)) return f;
    // Given a .java file, java compiles and runs it in one step; the last argument reaches main as
    // a[0], the directory for both databases.
    auto made = process::Run(process::Command{
        .path = rt->JavaBin,
        .args = {"-cp", jasper::Classpath(*rt), f.dir + "/MakeBench.java", f.dir},
        .timeout = std::chrono::seconds(300)});
    f.ok = made && made->Success();
    std::atexit([] { std::error_code ec; sfs::remove_all(BenchFiles().dir, ec); });
    return f;
  }();
  return files;
}

provider::ConnectionConfig Conn(const std::string& file) {
  return provider::ConnectionConfig{.provider = "duckdb", .database = BenchFiles().dir + "/" + file};
}

void ListColumns(benchmark::State& state) {
  if (!BenchFiles().ok) return state.SkipWithError("the benchmark's DuckDB files could not be made");
  provider::duckdb::Provider p;
  int t = 0;
  for (auto _ : state) {
    auto cols = p.ListColumns(Conn("tables.duckdb"), "main", "t" + std::to_string(1 + t++ % 20));
    // Ten columns are id plus c1 to c9.
    if (!cols || cols->size() != 10) return state.SkipWithError("ListColumns failed");
  }
}
// Real time, because the CPU time counted for this process leaves out what the runner spends in
// its own.
BENCHMARK(ListColumns)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void Preview(benchmark::State& state, const char* table) {
  if (!BenchFiles().ok) return state.SkipWithError("the benchmark's DuckDB files could not be made");
  provider::duckdb::Provider p;
  for (auto _ : state) {
    auto r = p.PreviewQuery(Conn("rows.duckdb"), std::string("SELECT * FROM ") + table, {}, 100);
    if (!r || !*r || (*r)->rows.size() != 100) return state.SkipWithError("preview failed");
  }
}
BENCHMARK_CAPTURE(Preview, Rows1M, "rows_1m")->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

// The runner's peak resident size for a 100-row preview, read in a fresh child: the runner is
// that child's only child, so its maximum is the runner's.
void PreviewMemory(benchmark::State& state, const char* table) {
  // The files must exist before the fork: made inside the child, the Java process that writes them
  // would count among its children and could set the maximum.
  if (!BenchFiles().ok) return state.SkipWithError("the benchmark's DuckDB files could not be made");
  long peakKiB = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) return state.SkipWithError("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      provider::duckdb::Provider p;
      auto r = p.PreviewQuery(Conn("rows.duckdb"), std::string("SELECT * FROM ") + table, {}, 100);
      // RUSAGE_CHILDREN covers only children that have ended and been waited for, and its peak is
      // the largest one's, not a sum.
      struct rusage usage {};
      ::getrusage(RUSAGE_CHILDREN, &usage);
      long v = r && *r ? usage.ru_maxrss : -1;
      (void)!::write(fds[1], &v, sizeof v);
      ::_exit(0);
    }
    ::close(fds[1]);
    // Stays -1 when the child ends without writing, since the read then meets end of file.
    long v = -1;
    (void)!::read(fds[0], &v, sizeof v);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (v < 0) return state.SkipWithError("preview failed");
    peakKiB = std::max(peakKiB, v);
  }
  // ru_maxrss is in KiB on Linux, so 524288 shows as 512 MiB.
  state.counters["runner_peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}
BENCHMARK_CAPTURE(PreviewMemory, Rows10K, "rows_10k")->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewMemory, Rows1M, "rows_1m")->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
