// The report wizard's build over ten joined PostGIS tables of 40 columns with 60 of them chosen,
// tabular: the whole BuildReportFromWizard (column listings, compile, field discovery, binding,
// theme and the swap), in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "bench_tables.h"
#include "reportbuilder/spec.h"

namespace {

using namespace orvane;
using bench::Config;
using bench::Env;

// These sizes drive both the tables made in the database and the spec sent to the wizard: 10 * 40
// = 400 columns on offer, 10 * 6 = 60 of them chosen. The check in the timed loop counts on the
// same product.
constexpr int kTables = 10;
constexpr int kColumns = 40;
constexpr int kChosenPerTable = 6;

std::string Table(int t) { return "bench_wiz_" + std::to_string(t); }

// The tables, made once per run: id, parent_id and 38 plain columns of three types.
std::string MakeTables() {
  auto db = bench::sqldb::DB::Open(
      "postgres", {{"host", Env("ORVANE_TEST_PG_HOST")}, {"port", Env("ORVANE_TEST_PG_PORT")},
                   {"user", Env("ORVANE_TEST_PG_USER")}, {"password", Env("ORVANE_TEST_PG_PASSWORD")},
                   {"dbname", Env("ORVANE_TEST_PG_DATABASE")}, {"sslmode", "disable"}});
  if (!db) return db.error().message();
  for (int t = 0; t < kTables; ++t) {
    std::string create = "CREATE TABLE " + Table(t) + " (id int PRIMARY KEY, parent_id int";
    // Starts at 2 because id and parent_id are already in the statement. The type follows the
    // remainder by 3: c2 is text, c3 int, c4 double precision, then the cycle repeats.
    for (int c = 2; c < kColumns; ++c) {
      create += ", c" + std::to_string(c) + (c % 3 == 0 ? " int" : c % 3 == 1 ? " double precision" : " text");
    }
    // Dropping first lets a table left by an earlier run, perhaps with other columns, be made
    // afresh. No rows are inserted, so the build is measured on empty tables.
    for (const std::string& sql : {"DROP TABLE IF EXISTS " + Table(t), create + ")"}) {
      auto done = (*db)->Exec(bench::Ctx(), sql);
      if (!done) return sql + ": " + done.error().message();
    }
  }
  (*db)->Close();
  return "";
}

reportbuilder::Spec WideSpec(const std::string& connection) {
  reportbuilder::Spec s;
  s.connectionId = connection;
  s.provider = "postgis";
  s.layout = "tabular";
  model::QueryDefinition q;
  q.mode = "visual";
  q.connectionId = connection;
  for (int t = 0; t < kTables; ++t) {
    const std::string id = "t" + std::to_string(t);
    q.tables.push_back({.id = id, .schema = "public", .name = Table(t), .alias = id});
    if (t > 0) {
      // A star rather than a chain: t1 to t9 each join their parent_id to the id of t0, which
      // makes nine joins for ten tables.
      q.joins.push_back({.id = "j" + id, .type = "INNER", .leftTableId = "t0", .leftColumn = "id",
                         .rightTableId = id, .rightColumn = "parent_id"});
    }
    for (int c = 0; c < kColumns; ++c) {
      const std::string column = c == 0 ? "id" : c == 1 ? "parent_id" : "c" + std::to_string(c);
      // Skips the two key columns and takes the next six, c2 to c7.
      const bool chosen = c >= 2 && c < 2 + kChosenPerTable;
      // Every table has the same columns, so each chosen one goes under its table's alias.
      const std::string name = id + "_" + column;
      q.select.push_back({.id = id + "." + column, .tableId = id, .column = column,
                          .alias = chosen ? name : "", .selected = chosen});
      // Lists chosen and unchosen columns alike. An unchosen one keeps its bare column name, which
      // repeats across the tables, so tableId tells them apart. selectedFields refers to fields by
      // name alone and therefore needs the alias, such as t3_c2.
      reportbuilder::FieldSpec f;
      f.name = chosen ? name : column;
      f.column = column;
      f.tableId = id;
      s.allFields.push_back(f);
      if (chosen) s.selectedFields.push_back(name);
    }
  }
  s.query = q;
  return s;
}

void BM_BuildReportFromWizardWide(benchmark::State& state) {
  if (Env("ORVANE_TEST_PG_HOST").empty()) {
    state.SkipWithError("run under scripts/testenv");
    return;
  }
  if (std::string err = MakeTables(); !err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("orvane-wizard-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  // Both variables must be changed before the app is created, so that its settings land in the
  // temporary home instead of the user's own. XDG_CONFIG_HOME would otherwise take precedence over
  // a path below HOME.
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  auto app = app::NewApp();
  app->SetRuntimeLocator([]() -> Result<jasper::Runtime> { return Fail("no runtime for the benchmark"); });
  if (!app->InitWithProgress(nullptr)) {
    state.SkipWithError("start-up failed");
    return;
  }
  provider::ConnectionConfig pg = Config("ORVANE_TEST_PG", "postgis");
  pg.name = "Wide";
  // The spec refers to its connection by id, so the connection has to be saved before WideSpec can
  // be built.
  auto saved = app->SaveConnection(pg);
  if (!saved) {
    state.SkipWithError(saved.error().message().c_str());
    return;
  }
  const reportbuilder::Spec spec = WideSpec(saved->id);
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto built = app->BuildReportFromWizard(spec);
    // The sample is taken before the result is decoded and checked, so p50_ms leaves that work
    // out, while the time the benchmark library reports includes it.
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!built || built->Decode().fields.size() != kTables * kChosenPerTable) {
      state.SkipWithError(built ? "wrong field count" : built.error().message().c_str());
      // Leaves the loop instead of the function, so the temporary home is still removed below.
      break;
    }
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    // With all 15 timings the index is 7, the eighth value and so the median. The goal is only
    // shown beside it; a slower run does not fail.
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["goal_ms"] = 500;
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_BuildReportFromWizardWide)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
