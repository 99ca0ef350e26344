// Typed rows from the Cassandra node of scripts/testenv: 5,000 rows of 50 text columns of 200
// bytes each (about 50 MB) read over our CQL client and converted (goal p50 under 1 s), and in a
// fresh child the peak resident growth of one fetch (goal under 3 times the data's size).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cql/cql.h"
#include "provider/cassandra/cql/provider.h"

namespace {

namespace provider = orvane::provider;
namespace cql = orvane::cql;

// Fills a table on a live Cassandra node once, then measures reading it back. The first benchmark
// to ask for the node waits for it, creates the table and writes the rows; later calls get the
// same config. The first benchmark times whole fetches in this process. The second forks, so that
// the peak belongs to a child that does a single fetch.
constexpr int kRows = 5000, kColumns = 50, kWidth = 200;
// 5,000 x 50 x 200 gives 50,000,000 bytes of text; the id column is not counted.
constexpr double kDataBytes = double(kRows) * kColumns * kWidth;

// An unset variable reads as an empty string, which callers treat as missing.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The node, once filled; an empty config when there is none.
const provider::ConnectionConfig& Node() {
  // A function-local static runs this setup once, on the first call, and keeps its result even
  // when it failed. Both benchmarks call it before their timed loops.
  static const provider::ConnectionConfig config = [] {
    provider::ConnectionConfig c;
    const std::string dir = Env("ORVANE_TEST_CASSANDRA_DIR");
    if (dir.empty()) return c;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!std::filesystem::exists(dir + "/ready")) {
      // Either a failed marker or 180 seconds without a ready marker gives up with the empty
      // config.
      if (std::filesystem::exists(dir + "/failed") || std::chrono::steady_clock::now() > deadline) return c;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    cql::Options o;
    o.hosts = {Env("ORVANE_TEST_CASSANDRA_HOST")};
    // A node that could not bind its first port was started again on the one its folder names.
    int port = 0;
    // A missing or unreadable file leaves the port at 0, and the environment's port is used.
    std::ifstream(dir + "/port") >> port;
    o.port = port > 0 ? port : std::atoi(Env("ORVANE_TEST_CASSANDRA_PORT").c_str());
    o.username = Env("ORVANE_TEST_CASSANDRA_USER");
    o.password = Env("ORVANE_TEST_CASSANDRA_PASSWORD");
    o.requestTimeout = std::chrono::seconds(60);
    auto s = cql::Session::Open(o);
    if (!s) return c;
    std::string cols, marks, names;
    // Each fragment starts with a comma because it follows the id column in the statements below.
    for (int i = 0; i < kColumns; ++i) {
      cols += ", c" + std::to_string(i) + " text";
      names += ", c" + std::to_string(i);
      marks += ", ?";
    }
    if (!(*s)->Query("CREATE KEYSPACE IF NOT EXISTS bench_ks WITH replication = {'class': 'SimpleStrategy', "
                     "'replication_factor': 1}") ||
        !(*s)->Query("CREATE TABLE IF NOT EXISTS bench_ks.wide (id int PRIMARY KEY" + cols + ")")) {
      return c;
    }
    auto insert = (*s)->Prepare("INSERT INTO bench_ks.wide (id" + names + ") VALUES (?" + marks + ")");
    if (!insert) return c;
    const std::string text(kWidth, 'x');
    for (int r = 0; r < kRows; ++r) {
      std::vector<std::optional<std::string>> values;
      // The int key is bound as four bytes, highest first: row 258 becomes 0, 0, 1, 2. Inserting
      // an existing key overwrites that row, so a repeated run still leaves 5,000.
      values.push_back(std::string{char(r >> 24), char(r >> 16), char(r >> 8), char(r)});
      for (int i = 0; i < kColumns; ++i) values.push_back(text);
      if (!(*s)->Execute(*insert, values, 0)) return c;
    }
    c.provider = "cassandra";
    // The host is set only after all inserts succeeded, which lets callers take an empty host as
    // no node.
    c.host = o.hosts[0];
    c.port = o.port;
    c.username = o.username;
    c.password = o.password;
    c.database = "bench_ks";
    return c;
  }();
  return config;
}

bool FetchAll(const provider::ConnectionConfig& c) {
  auto rows = provider::cassandra::FetchTypedRows("SELECT * FROM wide", {}, kRows, c);
  // A full result has 51 columns: the id and the 50 texts.
  return rows && rows->size() == size_t(kRows) && (*rows)[0].size() == size_t(kColumns + 1);
}

void CassandraTypedRows(benchmark::State& state) {
  const auto& c = Node();
  if (c.host.empty()) {
    state.SkipWithError("no Cassandra node (run under scripts/testenv)");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The rows are freed inside the call, so the measured time includes their release.
    if (!FetchAll(c)) {
      state.SkipWithError("the fetch failed");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // With five sorted samples this is index 2, the median.
  const double p50 = ms[ms.size() / 2];
  state.counters["p50_ms"] = p50;
  state.counters["data_mb"] = kDataBytes / 1e6;
  if (p50 > 1000) state.SkipWithError("slower than the goal");
}

long SelfRSSKB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The value follows the six characters of the label and is in kB; without such a line the
    // result is 0.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

void CassandraTypedRowsMemory(benchmark::State& state) {
  const auto& c = Node();
  if (c.host.empty()) {
    state.SkipWithError("no Cassandra node (run under scripts/testenv)");
    return;
  }
  long growthKB = 0;
  for (auto _ : state) {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Taken in the child after the fork, so that memory inherited from the benchmark process can
      // be subtracted from the peak.
      const long before = SelfRSSKB();
      if (::write(pipe[1], &before, sizeof before) != sizeof before) ::_exit(2);
      ::_exit(FetchAll(c) ? 0 : 1);
    }
    long before = 0;
    int status = 0;
    struct rusage usage {};
    const bool read = ::read(pipe[0], &before, sizeof before) == sizeof before;
    ::close(pipe[0]);
    ::close(pipe[1]);
    // Waits for this one child and collects its own resource usage along with its exit status.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read) {
      state.SkipWithError("the fetch failed");
      return;
    }
    // Linux gives the peak in KiB, the same unit as the starting figure.
    growthKB = usage.ru_maxrss - before;
  }
  state.counters["peak_growth_kb"] = double(growthKB);
  state.counters["peak_per_data_size"] = double(growthKB) * 1024 / kDataBytes;
  // The limit is 150,000,000 bytes, about 146,484 KiB of growth.
  if (double(growthKB) * 1024 > 3 * kDataBytes) state.SkipWithError("peak over 3 times the data");
}

BENCHMARK(CassandraTypedRows)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(CassandraTypedRowsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
