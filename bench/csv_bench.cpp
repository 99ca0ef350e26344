// A CSV source over a generated file of 1,000,000 rows and 4 columns (about 31 MB, under the
// 32 MiB cap), each figure beside DuckDB's on one thread in the same run: the first 100 rows of
// a preview (goal at most 3 times DuckDB), a filtered and sorted fetch of 5000 typed rows (at
// most 2 times), and in fresh children the peak resident size of a preview (at most 3 times the
// file; three previews within 5 % of one). The collection query's IN list of 20,000 values over
// 20,000 rows, literal and as $X{IN}, beside SQLite (at most 2 times).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "document_peers.h"
#include "docsource/collectionfile/query.h"
#include "provider/csv/csv.h"

namespace {

namespace provider = orvane::provider;
namespace cf = orvane::docsource::collectionfile;
namespace json = orvane::json;
using orvane::bench::RunPeer;
using orvane::bench::Median;
using orvane::bench::PeakFigure;
using orvane::bench::SideBySide;

// The generated file, removed when the benchmarks end.
struct SalesFile {
  std::string dir, path;
  size_t bytes = 0;
  SalesFile() {
    // The template must be a writable string, since mkdtemp replaces the X characters in place.
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-csv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    path = dir + "/sales.csv";
    std::string text = "id,region,amount,day\n";
    text.reserve(32'000'000);
    static const char* kRegions[] = {"north", "south", "east", "west"};
    char line[96];
    // The fixed start value makes the generator produce the same rows on every run.
    uint32_t x = 12345;
    for (int i = 1; i <= 1'000'000; ++i) {
      // Unsigned arithmetic wraps at 32 bits, which this generator relies on.
      x = x * 1103515245u + 12345u;
      // Amounts are whole cents from 0 to 99,999, so 1234 is written as 12.34 and the largest is
      // 999.99.
      const unsigned cents = (x >> 8) % 100000;
      const int n = std::snprintf(line, sizeof line, "%d,%s,%u.%02u,2024-%02u-%02u\n", i,
                                  kRegions[(x >> 4) % 4], cents / 100, cents % 100,
                                  1 + (x >> 12) % 12, 1 + (x >> 16) % 28);
      text.append(line, static_cast<size_t>(n));
    }
    // Taken from the text in memory; the memory benchmark uses it as the file's size.
    bytes = text.size();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~SalesFile() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  provider::ConnectionConfig Config() const {
    provider::ConnectionConfig c;
    c.provider = "csv";
    // For this provider the database setting holds the file's path.
    c.database = path;
    return c;
  }
};

const SalesFile& File() {
  // The file is written on the first call, shared by the benchmarks that read it, and removed when
  // the static is destroyed at exit.
  static const SalesFile f;
  return f;
}

// About a quarter of the rows are north and half of those exceed 500, some 125,000 matches, so a
// fetch of 5,000 still has to choose the largest from many.
constexpr const char* kFiltered =
    "SELECT * FROM sales WHERE region = 'north' AND amount > 500 ORDER BY amount DESC";

// DuckDB on one thread: the median of five runs of the query over read_csv of the file.
constexpr const char* kDuckDB = R"py(
import duckdb
path, sql, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
con = duckdb.connect()
con.execute("SET threads = 1")
ts = []
for _ in range(runs):
    t0 = time.perf_counter()
    rows = con.execute(sql.replace("FROM sales", f"FROM read_csv('{path}')")).fetchall()
    ts.append((time.perf_counter() - t0) * 1000)
report(statistics.median(ts))
)py";

// Runs the callable once per iteration and returns the median in milliseconds, or -1 after marking
// the benchmark as failed. The callable checks its own result and frees it before the clock is
// read, so both are part of the time.
template <class F>
double P50(benchmark::State& state, F&& once) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!once()) {
      state.SkipWithError("the query failed");
      return -1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return Median(ms);
}

void CSVPreviewFirst100(benchmark::State& state) {
  const auto config = File().Config();
  const provider::csv::Provider p;
  const double program = P50(state, [&] {
    auto r = p.PreviewQuery(config, "SELECT * FROM sales", {}, 100);
    // Besides the 100 rows, the truncated flag must be set, because the file holds far more.
    return r && *r && (*r)->rows.size() == 100 && (*r)->truncated;
  });
  // The failure is already recorded in the state, so the peer is not started.
  if (program < 0) return;
  // The limit is part of the SQL here because the script fetches all rows of its query; our
  // provider takes it as an argument.
  const auto peer = RunPeer(kDuckDB, {File().path, "SELECT * FROM sales LIMIT 100", "5"});
  if (!peer.error.empty()) return state.SkipWithError(peer.error.c_str());
  SideBySide(state, "CSV preview, first 100 rows", "ms", program, "DuckDB (1 thread)", peer.ms, 3);
}

void CSVFetchFilteredSorted(benchmark::State& state) {
  const auto config = File().Config();
  const double program = P50(state, [&] {
    // The row limit is passed as a number, and the peer's SQL gets the matching LIMIT below.
    auto r = provider::csv::FetchTypedRows(config, kFiltered, nullptr, 5000);
    return r && r->size() == 5000;
  });
  if (program < 0) return;
  const auto peer = RunPeer(kDuckDB, {File().path, std::string(kFiltered) + " LIMIT 5000", "5"});
  if (!peer.error.empty()) return state.SkipWithError(peer.error.c_str());
  SideBySide(state, "CSV filtered, sorted fetch of 5000 rows", "ms", program, "DuckDB (1 thread)", peer.ms, 2);
}

void CSVPreviewMemory(benchmark::State& state) {
  using orvane::bench::RunProgram;
  orvane::bench::PeerFigures one, three;
  for (auto _ : state) {
    // One and three previews run in separate processes, so neither peak includes the other's
    // pages. Comparing them shows whether repeated previews keep adding memory.
    one = RunProgram({"csv-preview", File().path, "1"});
    three = RunProgram({"csv-preview", File().path, "3"});
  }
  if (!one.error.empty()) return state.SkipWithError(one.error.c_str());
  if (!three.error.empty()) return state.SkipWithError(three.error.c_str());
  // Converted to KiB to match the unit of the peaks.
  const double fileKB = static_cast<double>(File().bytes) / 1024;
  const auto peer = RunPeer(kDuckDB, {File().path, "SELECT * FROM sales LIMIT 100", "1"});
  if (!peer.error.empty()) return state.SkipWithError(peer.error.c_str());
  state.counters["peak_kb_three"] = three.peakKB;
  std::fprintf(stderr, "  CSV preview peak: program %.0f KiB in a fresh process, %.2f x the file (goal at most 3)\n",
               one.peakKB, one.peakKB / fileKB);
  SideBySide(state, "CSV preview peak resident size", "KiB", one.peakKB, "DuckDB in Python", peer.peakKB, 0);
  if (!PeakFigure("CSV preview", one.peakKB, fileKB, "the file", 3)) state.SkipWithError("peak over 3 times the file");
  // A twentieth is 5 %: with a single-preview peak of 40,000 KiB, a difference above 2,000 KiB in
  // either direction fails.
  if (std::abs(three.peakKB - one.peakKB) > one.peakKB / 20) {
    state.SkipWithError("three previews differ from one by over 5 %");
  }
}

// SQLite's time for the same query over the same rows, in memory.
constexpr const char* kSQLite = R"py(
import sqlite3
n, runs, sql = int(sys.argv[1]), int(sys.argv[2]), sys.stdin.read()
con = sqlite3.connect(":memory:")
con.execute("CREATE TABLE t (id INTEGER, name TEXT)")
con.executemany("INSERT INTO t VALUES (?, ?)", ((i, f"name {i}") for i in range(1, n + 1)))
ts = []
for _ in range(runs):
    t0 = time.perf_counter()
    rows = con.execute(sql).fetchall()
    ts.append((time.perf_counter() - t0) * 1000)
report(statistics.median(ts))
)py";

void CollectionQueryIn20000(benchmark::State& state) {
  constexpr int kN = 20000;
  cf::Table table;
  table.columns = {{"id", "integer"}, {"name", "string"}};
  std::string list;
  cf::Params params;
  json::Value ids = json::Value::array();
  for (int i = 1; i <= kN; ++i) {
    table.AppendRow({cf::Value(int64_t{i}), cf::Value("name " + std::to_string(i))});
    // Every other row matches: half the values are out of the table.
    const int v = i % 2 == 0 ? i : kN + i;
    list += (list.empty() ? "" : ", ") + std::to_string(v);
    // The parameter holds the numbers as strings, although the id column is an integer; the $X{IN}
    // query has to match them all the same.
    ids.push_back(std::to_string(v));
  }
  params.emplace("ids", std::move(ids));
  const std::string literal = "SELECT * FROM t WHERE id IN (" + list + ")";
  const std::string notIn = "SELECT * FROM t WHERE id NOT IN (" + list + ")";
  std::vector<double> ms, xms, nms;
  for (auto _ : state) {
    // Appends the time of one query to the given list and tells whether the result had the right
    // size.
    auto timed = [&](const std::string& sql, std::vector<double>& into) {
      const auto t0 = std::chrono::steady_clock::now();
      auto r = cf::Query(&table, sql, &params, 0);
      into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      // One count fits all three queries: IN finds the 10,000 even ids and NOT IN the 10,000 odd
      // ones.
      return r && r->RowCount() == kN / 2;
    };
    // The queries alternate within each iteration, and the first failure stops the rest.
    if (!timed(literal, ms) || !timed("SELECT * FROM t WHERE $X{IN, id, ids}", xms) || !timed(notIn, nms)) {
      return state.SkipWithError("the query failed");
    }
  }
  // The statement goes in through standard input, where the script reads it. The list alone is
  // about 134,000 characters, more than the 128 KiB Linux usually allows for one argument.
  const auto peer = RunPeer(kSQLite, {std::to_string(kN), "5"}, literal);
  const auto peerNot = RunPeer(kSQLite, {std::to_string(kN), "5"}, notIn);
  if (!peer.error.empty()) return state.SkipWithError(peer.error.c_str());
  if (!peerNot.error.empty()) return state.SkipWithError(peerNot.error.c_str());
  SideBySide(state, "id IN (20,000 values) over 20,000 rows", "ms", Median(ms), "SQLite", peer.ms, 2);
  // The parameter form is held against SQLite's time for the literal list, as both select the same
  // rows.
  SideBySide(state, "$X{IN, id, ids} with 20,000 values", "ms", Median(xms), "SQLite IN", peer.ms, 2);
  SideBySide(state, "id NOT IN (20,000 values)", "ms", Median(nms), "SQLite", peerNot.ms, 2);
}

BENCHMARK(CSVPreviewFirst100)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(CSVFetchFilteredSorted)->Iterations(5)->Unit(benchmark::kMillisecond);
// One iteration is enough, since the result is the children's peak size and not a time.
BENCHMARK(CSVPreviewMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CollectionQueryIn20000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
