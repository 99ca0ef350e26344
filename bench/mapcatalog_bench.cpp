// The map catalogue of a PostGIS database holding 2,000 geometry tables (schema maps of the
// scripts/testenv database, made once and kept between runs), asked through the data service as
// the page asks it. Goal: p50 under 500 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/test_files.h"
#include "bench_tables.h"
#include "data/service.h"
#include "mapcatalog/catalog.h"
#include "platform/keyring/fake.h"

namespace {

using namespace orvane;
using namespace orvane::bench;

constexpr int kTables = 2000;

struct Setup {
  std::unique_ptr<testfiles::TempDir> cfg;
  std::unique_ptr<data::Service> service;
  std::string id;
  std::string error;
};

std::string Scalar(sqldb::DB& db, const std::string& sql) {
  auto rows = db.Query(Ctx(), sql);
  if (!rows) return "";
  auto more = rows->Next();
  if (!more || !*more) return "";
  const auto& v = rows->Values()[0];
  if (auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

const Setup& Maps() {
  static const Setup s = [] {
    Setup out;
    provider::ConnectionConfig c = Config("ORVANE_TEST_PG", "postgis");
    if (c.host.empty()) {
      out.error = "run under scripts/testenv";
      return out;
    }
    sqldb::Params params = {{"host", c.host}, {"port", std::to_string(c.port)}, {"user", c.username},
                            {"password", c.password}, {"dbname", c.database}, {"sslmode", "disable"}};
    auto db = sqldb::DB::Open("postgres", params);
    if (!db) {
      out.error = db.error().message();
      return out;
    }
    (*db)->Exec(Ctx(), "CREATE EXTENSION IF NOT EXISTS postgis");
    if (Scalar(**db, "SELECT count(*) FROM geometry_columns WHERE f_table_schema = 'maps'") !=
        std::to_string(kTables)) {
      auto r = (*db)->Exec(Ctx(), "DROP SCHEMA IF EXISTS maps CASCADE; CREATE SCHEMA maps; DO $$ BEGIN "
                                  "FOR i IN 1.." + std::to_string(kTables) + " LOOP EXECUTE format("
                                  "'CREATE TABLE maps.t%s (id int, geom geometry(Point, 4326))', i); "
                                  "END LOOP; END $$;"
                                  "INSERT INTO maps.t1 VALUES (1, ST_SetSRID(ST_MakePoint(-70, -33), 4326));");
      if (!r) {
        out.error = r.error().message();
        return out;
      }
    }
    out.cfg = std::make_unique<testfiles::TempDir>();
    out.service = std::make_unique<data::Service>(
        std::make_shared<storage::ConnectionStore>(*out.cfg / "connections.json"),
        std::make_shared<credentials::Store>(std::make_shared<platform::keyring::FakeKeyring>()),
        data::DefaultRegistry());
    c.name = "maps";
    auto stored = out.service->SaveConnection(c);
    if (!stored) {
      out.error = stored.error().message();
      return out;
    }
    out.id = stored->id;
    return out;
  }();
  return s;
}

void BM_MapCatalogPostGIS2000Tables(benchmark::State& state) {
  const Setup& s = Maps();
  if (!s.service) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  size_t bytes = 0, layers = 0;
  for (auto _ : state) {
    auto c = mapcatalog::Discover(s.service.get(), {.source = "postgis", .connectionId = s.id});
    if (!c) {
      state.SkipWithError(c.error().message().c_str());
      return;
    }
    layers = c->layers.size();
    bytes = json::Marshal(*c).size();
  }
  state.counters["layers"] = static_cast<double>(layers);
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_MapCatalogPostGIS2000Tables)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) {
      std::vector<double> s = v;
      std::sort(s.begin(), s.end());
      return s[s.size() / 2];
    });

}  // namespace
