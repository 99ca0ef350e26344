/*
 * Reads the JSON source's options from a connection record and rewrites the record when a web
 * connection is saved. The trimmed address from DocumentURL feeds both the display name and the
 * saved form.
 */
#include "provider/json/options.h"

#include "base/paths.h"
#include "base/strings.h"
#include "docsource/jsonurl/validate.h"

namespace orvane::provider::json {

bool IsURL(const ConnectionConfig& config) {
  return strings::EqualFold(Option(config, "source"), "url");
}

std::string SourceMode(const ConnectionConfig& config) { return IsURL(config) ? "url" : "file"; }

std::string DocumentURL(const ConnectionConfig& config) {
  return strings::TrimSpace(Option(config, "jsonUrl"));
}

std::string CollectionPath(const ConnectionConfig& config) {
  return strings::TrimSpace(Option(config, "collection"));
}

std::string DefaultName(const ConnectionConfig& config) {
  if (IsURL(config)) {
    std::string u = DocumentURL(config);
    const size_t q = u.find('?');
    // The query goes first, since it may hold slashes or dots that would mislead the steps below.
    if (q != std::string::npos) u.resize(q);
    std::string name = paths::Base(u);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    if (!name.empty() && name != "." && name != "/") return name;
  }
  // Backslashes become slashes first, so C:\in\sales.json gives sales.json. A web address without
  // a usable name lands here too.
  const std::string base = paths::Base(paths::ToSlash(config.database));
  if (!config.database.empty() && base != ".") return base;
  return "JSON";
}

Status NormalizeURL(ConnectionConfig* config) {
  if (config == nullptr) return Fail(std::string(docsource::jsonurl::kNotValid));
  const std::string u = DocumentURL(*config);
  if (u.empty()) return Fail("JSON URL is required");
  ORVANE_TRY(docsource::jsonurl::Validate(u));
  // The checks above come before the first write, so a refused record stays unchanged.
  config->options["source"] = "url";
  config->options["jsonUrl"] = u;
  config->options.erase("resourceFile");
  config->host.clear();
  config->port = 0;
  config->database.clear();
  config->username.clear();
  config->password.clear();
  return Ok();
}

}  // namespace orvane::provider::json
