// The JDBC helper over the PostgreSQL of scripts/testenv: the first 101 rows of a 1,000,000-row
// table with a warm helper (goal p50 under 300 ms), and the peak memory of reading them from a
// 10,000-row and a 1,000,000-row table in fresh children with fresh helpers (goal: within 10 %).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/jdbc/jdbc.h"
#include "platform/sqldb/sqldb.h"

namespace {

namespace sqldb = orvane::platform::sqldb;
namespace jdbc = orvane::platform::jdbc;

// Two benchmarks read the first 101 rows of generated PostgreSQL tables through the JDBC driver
// and mark themselves failed when a goal is missed. Both first check that a host is set, then have
// Tables make the data over the plain "postgres" driver, so JDBC is used only for the reads. The
// latency benchmark keeps one open DB and times repeated calls of First101. The memory benchmark
// forks a child per table, and the child opens its own DB, measures its helper and sends the
// number back through a pipe.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// An unset variable reads as empty, so unset and empty hosts both count as no server. Only the
// host is checked; a wrong port or user shows up later as a failed open.
bool HaveServer() { return !Env("ORVANE_TEST_PG_HOST").empty(); }

sqldb::Params PgParams() {
  return {{"host", Env("ORVANE_TEST_PG_HOST")},         {"port", Env("ORVANE_TEST_PG_PORT")},
          {"user", Env("ORVANE_TEST_PG_USER")},         {"password", Env("ORVANE_TEST_PG_PASSWORD")},
          {"dbname", Env("ORVANE_TEST_PG_DATABASE")},   {"sslmode", "disable"}};
}

sqldb::Params JdbcParams() {
  return {{"url", "jdbc:postgresql://" + Env("ORVANE_TEST_PG_HOST") + ":" + Env("ORVANE_TEST_PG_PORT") +
                      "/" + Env("ORVANE_TEST_PG_DATABASE")},
          {"driverClass", "org.postgresql.Driver"},
          {"user", Env("ORVANE_TEST_PG_USER")},
          {"password", Env("ORVANE_TEST_PG_PASSWORD")},
          {"property.sslmode", "disable"}};
}

sqldb::Context Ctx() { return sqldb::Context::Background().WithTimeout(std::chrono::minutes(5)); }

// The two tables, made once per run.
bool Tables() {
  // The static holds the outcome of the first call, failure included, so a second benchmark
  // neither rebuilds the tables nor retries.
  static const bool made = [] {
    auto db = sqldb::DB::Open("postgres", PgParams());
    if (!db) return false;
    for (auto [name, n] : {std::pair{"jdbc_bench_10k", 10'000}, std::pair{"jdbc_bench_1m", 1'000'000}}) {
      std::string sql = std::string("DROP TABLE IF EXISTS ") + name + "; CREATE TABLE " + name +
                        " AS SELECT g AS id, md5(g::text) AS label, g * 0.5 AS amount, "
                        "now()::timestamp AS at FROM generate_series(1, " +
                        std::to_string(n) + ") g";
      if (!(*db)->Exec(Ctx(), sql)) return false;
    }
    return true;
  }();
  return made;
}

std::shared_ptr<sqldb::DB> Open() {
  sqldb::RegisterDriver("jdbc-bench", jdbc::NewDriver());
  auto db = sqldb::DB::Open("jdbc-bench", JdbcParams());
  return db ? *db : nullptr;
}

// False when the query fails or the table has fewer than 101 rows. Closing is part of the result,
// and so part of the time measured by the caller.
bool First101(sqldb::DB& db, const std::string& table) {
  auto rows = db.QueryReadOnly(Ctx(), "SELECT * FROM " + table);
  if (!rows) return false;
  for (int i = 0; i < 101; ++i) {
    auto more = rows->Next();
    if (!more || !*more) return false;
  }
  return static_cast<bool>(rows->Close());
}

void JdbcFirst101Warm(benchmark::State& state) {
  if (!HaveServer()) return state.SkipWithError("PostgreSQL not set up (run under scripts/testenv)");
  if (!Tables()) return state.SkipWithError("tables not made");
  auto db = Open();
  // This untimed read starts whatever the first query needs, so the loop measures a warm helper.
  if (!db || !First101(*db, "jdbc_bench_1m")) return state.SkipWithError("the query failed");
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!First101(*db, "jdbc_bench_1m")) return state.SkipWithError("the query failed");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // With the 10 iterations registered below, this is index 5, the sixth smallest time.
  state.counters["p50_ms"] = ms[ms.size() / 2];
  if (ms[ms.size() / 2] > 300) state.SkipWithError("slower than the goal");
}

// Reads the peak resident size the Linux kernel keeps for a process; -1 when the process is gone
// or has no such line. The 6 skips "VmHWM:", and atol passes over the blanks and stops before the
// unit.
long HighWaterKB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The peak resident size in KiB of a fresh child and of its fresh helper, after the first 101
// rows of the table; -1 on failure.
long ChildPeakKB(const std::string& table) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(fds[0]);
    long helper = -1;
    // The helper is measured after two reads but before KillHelper, because its /proc entry goes
    // away with it.
    if (auto db = Open(); db && First101(*db, table) && First101(*db, table)) {
      helper = HighWaterKB(jdbc::HelperPid());
    }
    (void)!::write(fds[1], &helper, sizeof helper);
    jdbc::KillHelper();
    ::_exit(helper > 0 ? 0 : 1);
  }
  ::close(fds[1]);
  long helper = -1;
  // The parent has closed its own write end, so a child that dies before writing ends this read
  // with 0 bytes instead of blocking it.
  if (::read(fds[0], &helper, sizeof helper) != sizeof helper) helper = -1;
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  // Both terms are in KiB: the helper's own peak, and the child's peak from wait4.
  return helper < 0 ? -1 : helper + usage.ru_maxrss;
}

void JdbcFirst101Memory(benchmark::State& state) {
  if (!HaveServer()) return state.SkipWithError("PostgreSQL not set up (run under scripts/testenv)");
  if (!Tables()) return state.SkipWithError("tables not made");
  long small = 0, large = 0;
  for (auto _ : state) {
    small = ChildPeakKB("jdbc_bench_10k");
    large = ChildPeakKB("jdbc_bench_1m");
    if (small < 0 || large < 0) return state.SkipWithError("a query failed");
  }
  state.counters["peak_kb_10k"] = static_cast<double>(small);
  state.counters["peak_kb_1m"] = static_cast<double>(large);
  // The difference counts in either direction. With small at 200,000 KiB, large may lie between
  // 180,000 and 220,000.
  if (std::abs(large - small) > small / 10) state.SkipWithError("peaks differ by over 10 %");
}

BENCHMARK(JdbcFirst101Warm)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(JdbcFirst101Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
