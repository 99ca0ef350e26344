// The analysis builder's and custom datasets' commands.
#include "app/app.h"
#include "app/bindings.h"
#include "base/strings.h"
#include "data/service.h"
#include "model/bands.h"

namespace orvane::app {

// A request whose SQL is blank, even if it holds only spaces, analyses the report's own query. The
// mutex is held just while that SQL is read; the generation then works on the request alone.
Result<analysis::Result> App::GenerateAnalysisSQL(AnalysisRequest request) {
  if (strings::TrimSpace(request.sourceSql).empty()) {
    Lock lock(design_.Mutex());
    request.sourceSql = model::AuthoritativeSQL(design_.Report());
  }
  return analysis::Generate(request.sourceSql, request.spec);
}

Result<ReportCopy> App::UpsertDataset(model::Dataset dataset) {
  auto service = dataService();
  if (!service) return Fail("data service is not ready");
  syncProjectRoot();
  model::Report bound;
  {
    Lock lock(design_.Mutex());
    bound = design_.Report();
  }
  // Discovery may take a while on a slow server: it runs on the copy, without the lock.
  const bool bind = dataset.analysis.has_value();
  if (bind) service->BindReportConnection(&bound, ReportConnectionID(&bound));
  ORVANE_ASSIGN(model::Dataset prepared, service->PrepareDataset(&bound, std::move(dataset)));

  Lock lock(design_.Mutex());
  // The report is read again because other commands may have changed it during discovery. Storing
  // the earlier copy would lose those edits, so only the connection fields are taken from it.
  model::Report next = design_.Report();
  if (bind) {
    next.dataSource = bound.dataSource;
    next.query.connectionId = bound.query.connectionId;
  }
  // next is a local copy: a refusal here, such as a missing name, returns before UpdateReport and
  // leaves the design as it was.
  ORVANE_TRY(model::UpsertDataset(next, std::move(prepared)));
  design_.UpdateReport(std::move(next));
  return copy();
}

Result<analysis::GeometryColumn> App::ResolveGeometryMeta(std::string_view connection,
                                                          std::string_view schema,
                                                          std::string_view table,
                                                          std::string_view column) {
  // A blank column is answered with an empty result before the service and the connection are
  // looked at.
  if (strings::TrimSpace(column).empty()) return analysis::GeometryColumn{};
  auto service = dataService();
  if (!service) return Fail("data service is not ready");
  syncProjectRoot();
  ORVANE_ASSIGN(auto columns, service->ListColumns(std::string(connection), std::string(schema),
                                                   std::string(table)));
  return analysis::ResolveGeometryColumn(columns, column);
}

namespace {
void BindAnalysisCommands(BindingTable& t) {
  t.Bind("GenerateAnalysisSQL", &App::GenerateAnalysisSQL, {"request"});
  t.Bind("UpsertDataset", &App::UpsertDataset, {"dataset"});
  t.Bind("ResolveGeometryMeta", &App::ResolveGeometryMeta,
         {"connectionId", "schema", "table", "column"});
}
// Constructing this object at program start hands the binder over, so no explicit call is needed.
const Registrar analysisCommands(BindAnalysisCommands);
}  // namespace

}  // namespace orvane::app
