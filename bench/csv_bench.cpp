// A CSV source over a generated file of 1,000,000 rows and 4 columns (about 31 MB, under the
// 32 MiB cap): the first 100 rows of a preview (goal p50 under 1.5 s), a filtered and sorted
// fetch of 5000 typed rows (goal p50 under 2 s), and in fresh children the peak resident size
// of a preview (goal under 10 times the file's size; three previews within 5 % of one).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "provider/csv/csv.h"

namespace {

namespace provider = orvane::provider;

// The generated file, removed when the benchmarks end.
struct SalesFile {
  std::string dir, path;
  size_t bytes = 0;
  SalesFile() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-csv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    path = dir + "/sales.csv";
    std::string text = "id,region,amount,day\n";
    text.reserve(32'000'000);
    static const char* kRegions[] = {"north", "south", "east", "west"};
    char line[96];
    uint32_t x = 12345;
    for (int i = 1; i <= 1'000'000; ++i) {
      x = x * 1103515245u + 12345u;
      const unsigned cents = (x >> 8) % 100000;
      const int n = std::snprintf(line, sizeof line, "%d,%s,%u.%02u,2024-%02u-%02u\n", i,
                                  kRegions[(x >> 4) % 4], cents / 100, cents % 100,
                                  1 + (x >> 12) % 12, 1 + (x >> 16) % 28);
      text.append(line, static_cast<size_t>(n));
    }
    bytes = text.size();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~SalesFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  provider::ConnectionConfig Config() const {
    provider::ConnectionConfig c;
    c.provider = "csv";
    c.database = path;
    return c;
  }
};

const SalesFile& File() {
  static const SalesFile f;
  return f;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
void Timed(benchmark::State& state, double goalMs, F&& once) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!once()) {
      state.SkipWithError("the query failed");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  const double p50 = Median(ms);
  state.counters["p50_ms"] = p50;
  state.counters["file_mb"] = static_cast<double>(File().bytes) / 1e6;
  if (p50 > goalMs) state.SkipWithError("slower than the goal");
}

void CSVPreviewFirst100(benchmark::State& state) {
  const auto config = File().Config();
  const provider::csv::Provider p;
  Timed(state, 1500, [&] {
    auto r = p.PreviewQuery(config, "SELECT * FROM sales", {}, 100);
    return r && *r && (*r)->rows.size() == 100 && (*r)->truncated;
  });
}

void CSVFetchFilteredSorted(benchmark::State& state) {
  const auto config = File().Config();
  Timed(state, 2000, [&] {
    auto r = provider::csv::FetchTypedRows(
        config, "SELECT * FROM sales WHERE region = 'north' AND amount > 500 ORDER BY amount DESC",
        nullptr, 5000);
    return r && r->size() == 5000;
  });
}

// The peak resident size in KiB of a child that previews the file n times; -1 on failure.
long ChildPeakKB(int n) {
  const auto config = File().Config();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const provider::csv::Provider p;
    for (int i = 0; i < n; ++i) {
      auto r = p.PreviewQuery(config, "SELECT * FROM sales", {}, 100);
      if (!r || !*r || (*r)->rows.size() != 100) ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

void CSVPreviewMemory(benchmark::State& state) {
  (void)File();  // made before forking, so the children do not write it
  long one = 0, three = 0;
  for (auto _ : state) {
    one = ChildPeakKB(1);
    three = ChildPeakKB(3);
    if (one < 0 || three < 0) {
      state.SkipWithError("a preview failed");
      return;
    }
  }
  const double fileKB = static_cast<double>(File().bytes) / 1024;
  state.counters["peak_kb_one"] = static_cast<double>(one);
  state.counters["peak_kb_three"] = static_cast<double>(three);
  state.counters["peak_per_file_size"] = static_cast<double>(one) / fileKB;
  if (static_cast<double>(one) > 10 * fileKB) state.SkipWithError("peak over 10 times the file");
  if (std::abs(three - one) > one / 20) state.SkipWithError("three previews differ from one by over 5 %");
}

BENCHMARK(CSVPreviewFirst100)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(CSVFetchFilteredSorted)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(CSVPreviewMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
