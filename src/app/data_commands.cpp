// Data commands that the data service and the editing session can answer.
#include "app/app.h"
#include "app/bindings.h"
#include "data/service.h"

namespace orvane::app {
namespace {

Result<std::shared_ptr<data::Service>> Need(std::shared_ptr<data::Service> service) {
  if (!service) return Fail("data service not initialized");
  return service;
}

}  // namespace

void App::syncProjectRoot() {
  auto service = dataService();
  if (!service) return;
  service->SetFileRoot(GetProjectPath());
}

Result<std::vector<provider::ConnectionConfig>> App::ListConnections() {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  return service->ListConnections();
}

Result<provider::ConnectionConfig> App::SaveConnection(provider::ConnectionConfig config) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  return service->SaveConnection(std::move(config));
}

Status App::DeleteConnection(std::string_view id) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  return service->DeleteConnection(std::string(id));
}

Result<provider::ConnectionConfig> App::DuplicateConnection(std::string_view id) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  return service->DuplicateConnection(std::string(id));
}

Result<provider::ConnectionTestResult> App::TestConnection(provider::ConnectionConfig config) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  return service->TestConnection(std::move(config));
}

Result<ReportCopy> App::DeleteParameter(std::string_view id) {
  Lock lock(design_.Mutex());
  design_.Snapshot();
  model::Report& report = design_.MutableReport();
  std::erase_if(report.parameters, [&](const model::Parameter& p) { return p.id == id; });
  design_.MarkDirty();
  return copy();
}

Result<ReportCopy> App::DeleteDataset(std::string_view id) {
  Lock lock(design_.Mutex());
  ORVANE_TRY(design_.DeleteDataset(id));
  return copy();
}

namespace {
void BindDataCommands(BindingTable& t) {
  t.Bind("ListConnections", &App::ListConnections, {});
  t.Bind("SaveConnection", &App::SaveConnection, {"connection"});
  t.Bind("DeleteConnection", &App::DeleteConnection, {"id"});
  t.Bind("DuplicateConnection", &App::DuplicateConnection, {"id"});
  t.Bind("TestConnection", &App::TestConnection, {"connection"});
  t.Bind("DeleteParameter", &App::DeleteParameter, {"id"});
  t.Bind("DeleteDataset", &App::DeleteDataset, {"id"});
}
const Registrar dataCommands(BindDataCommands);
}  // namespace

}  // namespace orvane::app
