// ListTables of the Snowflake source through the JDBC helper against fakesnow (scripts/testenv),
// cold: every call logs in anew. Goal p50 under 1.5 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/jdbc/jdbc.h"
#include "platform/sqldb/sqldb.h"
#include "provider/snowflake/snowflake.h"

namespace {

namespace sf = orvane::provider::snowflake;

// Needs a running fakesnow, whose host and port come from two environment variables, and creates
// its own tables there before the timed loop. The median of the ListTables calls then decides
// whether the run passes.
void SnowflakeListTablesCold(benchmark::State& state) {
  const char* host = std::getenv("ORVANE_TEST_SNOWFLAKE_HOST");
  const char* port = std::getenv("ORVANE_TEST_SNOWFLAKE_PORT");
  if (!host || !port) return state.SkipWithError("fakesnow not set up (run under scripts/testenv)");
  sf::UseAddressForTesting(host, std::atoi(port));
  orvane::provider::ConnectionConfig c;
  c.provider = "snowflake";
  c.host = "bench";
  c.username = "bench";
  c.password = "pw";
  c.database = "BENCH";
  c.options = {{"warehouse", "WH"}};
  {
    orvane::platform::jdbc::RegisterDrivers();
    orvane::provider::ConnectionConfig setup = c;
    // The setup connection names no database, because BENCH may not exist until the CREATE
    // DATABASE below has run.
    setup.database = "";
    auto db = orvane::platform::sqldb::DB::Open("snowflake", *sf::buildConfig(setup));
    if (db) {
      auto ctx = orvane::platform::sqldb::Context::Background().WithTimeout(std::chrono::seconds(60));
      (void)(*db)->Exec(ctx, "CREATE DATABASE IF NOT EXISTS BENCH");
      (void)(*db)->Exec(ctx, "CREATE SCHEMA IF NOT EXISTS BENCH.PUBLIC");
      // Creates T0 to T19, the 20 tables that the timed loop expects to be listed. The results of
      // these statements are dropped, so a table that could not be made shows up only as a failed
      // listing.
      for (int i = 0; i < 20; ++i) {
        (void)(*db)->Exec(ctx, "CREATE TABLE IF NOT EXISTS BENCH.PUBLIC.T" + std::to_string(i) + " (ID INT)");
      }
    }
  }
  const sf::Provider p;
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto tables = p.ListTables(c, "PUBLIC");
    if (!tables || tables->size() != 20) return state.SkipWithError("the listing failed");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  sf::UseAddressForTesting("", 0);
  std::sort(ms.begin(), ms.end());
  // With five sorted timings the index is 5 / 2 = 2, the third value and so the median.
  state.counters["p50_ms"] = ms[ms.size() / 2];
  if (ms[ms.size() / 2] > 1500) state.SkipWithError("slower than the goal");
}

BENCHMARK(SnowflakeListTablesCold)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
