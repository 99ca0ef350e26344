#include "provider/bigquery/options.h"

#include "base/json.h"
#include "base/strings.h"

namespace orvane::provider::bigquery {

std::string ProjectID(const ConnectionConfig& config) {
  std::string id = strings::TrimSpace(Option(config, "projectId"));
  if (!id.empty()) return id;
  return strings::TrimSpace(config.database);
}

std::string CredentialsFile(const ConnectionConfig& config) {
  return strings::TrimSpace(Option(config, "credentialsFile"));
}

std::string Location(const ConnectionConfig& config) {
  return strings::TrimSpace(Option(config, "location"));
}

std::string DefaultDataset(const ConnectionConfig& config) {
  return strings::TrimSpace(Option(config, "defaultDataset"));
}

bool looksLikeServiceAccountJSON(std::string_view text) {
  const std::string t = strings::TrimSpace(text);
  return strings::HasPrefix(t, "{") && strings::Contains(t, "private_key") &&
         (strings::Contains(t, "client_email") || strings::Contains(t, "type"));
}

Status ValidateServiceAccountJSON(std::string_view text) {
  auto required = [] { return Fail("service account JSON credentials are required"); };
  const std::string t = strings::TrimSpace(text);
  if (t.empty() || !looksLikeServiceAccountJSON(t)) return required();
  auto doc = json::Parse(t);
  if (!doc || !doc->is_object()) return required();
  for (const char* key : {"private_key", "client_email"}) {
    auto it = doc->find(key);
    if (it == doc->end() || !it->is_string() ||
        strings::TrimSpace(it->get_ref<const std::string&>()).empty())
      return required();
  }
  if (!strings::Contains((*doc)["private_key"].get_ref<const std::string&>(), "PRIVATE KEY"))
    return required();
  return Ok();
}

}  // namespace orvane::provider::bigquery
