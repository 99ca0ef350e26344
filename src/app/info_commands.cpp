/*
 * Returns fixed name, version and vendor strings, and registers that method by name through a
 * namespace-scope object.
 */
#include "app/app.h"
#include "app/bindings.h"

namespace orvane::app {

std::map<std::string, std::string> App::AppInfo() {
  return {{"name", "Orvane Report Designer"}, {"version", "0.2.2"}, {"vendor", "Orvane"}};
}

namespace {
void BindInfo(BindingTable& t) { t.Bind("AppInfo", &App::AppInfo, {}); }
const Registrar info(BindInfo);
}  // namespace

}  // namespace orvane::app
