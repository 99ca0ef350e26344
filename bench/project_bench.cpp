// Saving a project: project.json and the JRXML, each written and flushed to disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "big_report.h"
#include "model/report.h"
#include "storage/project_store.h"

namespace {

void BM_ProjectSave(benchmark::State& state) {
  orvane::model::Report r = orvane::bench::BigReport(int(state.range(0)));
  // A landscape A4 page the detail band and the widest elements fit on, as a saved report has.
  r.page = orvane::model::Page{842, 595, "Landscape", 20, 20, 20, 20, 1, 802, 0};
  for (int i = 1; i < state.range(0); i += 2) {
    r.fields.push_back(orvane::model::Field{"", "amount_" + std::to_string(i), "java.lang.Double",
                                            "double", ""});
  }
  std::string dir = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  orvane::storage::ProjectStore store;
  for (auto _ : state) {
    auto st = store.Save(dir, &r);
    if (!st) {
      state.SkipWithError(st.error().message().c_str());
      break;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ProjectSave)->Arg(200)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
