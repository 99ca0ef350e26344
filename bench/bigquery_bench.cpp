// BigQuery over the loopback HTTPS stand-in: listing a dataset of 500 tables when each request
// takes 50 ms and a page holds 100 tables (goal under 1 s; one metadata request per table would
// take about 25 s), and 5,000 REST rows of 50 cells decoded into typed rows (goal under 200 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/bigquery/standin/standin.h"
#include "platform/bigquery/values.h"
#include "provider/bigquery/rest/provider.h"
#include "provider/bigquery/rest/values.h"

namespace {

namespace bq = orvane::platform::bigquery;
namespace json = orvane::json;
using orvane::provider::ConnectionConfig;

// Times two separate paths: listing tables through the provider against a local server that
// answers slowly, and turning REST rows already in memory into maps of typed values. Each
// benchmark builds its input before the timed loop, so only the listing or the conversion is
// measured.
void BM_BigQueryListTables500(benchmark::State& state) {
  bq::standin::Server server;
  server.Install();
  server.datasets = {"big"};
  // Multiples of 7 are views, so 72 of the 500 entries are not plain tables.
  for (int i = 0; i < 500; ++i) server.tables["big"].push_back({"t" + std::to_string(i), i % 7 ? "TABLE" : "VIEW"});
  server.tablesPerPage = 100;
  // Five pages at 50 ms each cost 250 ms when read one after another.
  server.latency = std::chrono::milliseconds(50);
  ConnectionConfig c;
  c.provider = "bigquery";
  c.database = "p";
  c.password = server.KeyJSON();
  orvane::provider::bigquery::Provider p;
  for (auto _ : state) {
    auto t = p.ListTables(c, "big");
    if (!t || t->size() != 500) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(t);
  }
}
// Wall-clock time counts here, because waiting on the server's latency uses almost no CPU.
BENCHMARK(BM_BigQueryListTables500)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BigQueryDecode5000x50(benchmark::State& state) {
  static const char* kTypes[] = {"STRING", "INTEGER", "FLOAT", "NUMERIC", "TIMESTAMP", "DATE", "BOOLEAN"};
  // Each text pairs with the type at the same index above; both are picked with the same i % 7.
  static const char* kValues[] = {"north", "12345", "1234.5", "12.340000000", "1714564800120000", "2024-05-01", "true"};
  json::Value schema = {{"fields", json::Value::array()}};
  for (int i = 0; i < 50; ++i) schema["fields"].push_back({{"name", "c" + std::to_string(i)}, {"type", kTypes[i % 7]}});
  const bq::Schema parsed = bq::ParseSchema(schema);
  std::vector<json::Value> rows;
  for (int r = 0; r < 5000; ++r) {
    json::Value f = json::Value::array();
    for (int i = 0; i < 50; ++i) f.push_back({{"v", kValues[i % 7]}});
    rows.push_back({{"f", std::move(f)}});
  }
  for (auto _ : state) {
    orvane::provider::bigquery::TypedRows out;
    out.reserve(rows.size());
    // Declared outside the row loop so that one vector serves all rows.
    std::vector<bq::Value> cells;
    for (const auto& row : rows) {
      if (!bq::DecodeRow(parsed, row, cells)) state.SkipWithError("decode failed");
      std::map<std::string, json::Value> m;
      // Cells are matched to column names by position in the schema.
      for (size_t i = 0; i < cells.size(); ++i) m[parsed[i].name] = orvane::provider::bigquery::convertValue(cells[i]);
      out.push_back(std::move(m));
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BigQueryDecode5000x50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
