#include "provider/duckdb/auth.h"

#include <set>

#include "base/json.h"
#include "base/strings.h"
#include "provider/duckdb/files.h"

namespace orvane::provider::duckdb {

std::string NormalizeAuthType(std::string_view type) {
  const std::string t = strings::ToLower(strings::TrimSpace(type));
  if (t == "basic" || t == "basicauth" || t == "basic_auth") return "basic";
  if (t == "bearer" || t == "token" || t == "bearer_token") return "bearer";
  if (t == "headers" || t == "header" || t == "custom" || t == "http_headers" ||
      t == "custom_headers")
    return "headers";
  return "none";
}

std::string AuthType(const ConnectionConfig& config) {
  if (config.options.empty()) return "none";
  return NormalizeAuthType(Option(config, "authType"));
}

namespace {

std::vector<std::string> CleanNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& n : names) {
    std::string name = strings::TrimSpace(n);
    if (name.empty()) continue;
    if (!seen.insert(strings::ToLower(name)).second) continue;
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

std::vector<std::string> HTTPHeaderKeys(const ConnectionConfig& config) {
  const std::string text = Option(config, "httpHeaderKeys");
  if (strings::TrimSpace(text).empty()) return {};
  std::vector<std::string> names;
  if (!json::Unmarshal(text, names)) return {};
  return CleanNames(names);
}

std::string EncodeHTTPHeaderKeys(const std::vector<std::string>& names) {
  return json::Marshal(CleanNames(names));
}

std::map<std::string, std::string> ParseHeaderSecretValues(std::string_view text) {
  std::map<std::string, std::string> raw, out;
  if (strings::TrimSpace(text).empty() || !json::Unmarshal(text, raw)) return out;
  for (auto& [name, value] : raw) {
    std::string n = strings::TrimSpace(name);
    if (n.empty()) continue;
    out[n] = value;
  }
  return out;
}

std::string EncodeHeaderSecretValues(const std::map<std::string, std::string>& values) {
  return json::Marshal(values);
}

std::string MergeHeaderSecrets(std::string_view stored, const std::vector<std::string>& names,
                               const std::map<std::string, std::string>& submitted) {
  const auto storedValues = ParseHeaderSecretValues(stored);
  std::map<std::string, std::string> byLower;
  for (const auto& [name, value] : submitted)
    byLower[strings::ToLower(strings::TrimSpace(name))] = value;
  std::map<std::string, std::string> merged;
  for (const auto& n : names) {
    const std::string name = strings::TrimSpace(n);
    if (name.empty()) continue;
    auto sub = byLower.find(strings::ToLower(name));
    if (sub != byLower.end() && !strings::TrimSpace(sub->second).empty()) {
      merged[name] = sub->second;
      continue;
    }
    if (auto it = storedValues.find(name); it != storedValues.end()) {
      merged[name] = it->second;
      continue;
    }
    for (const auto& [storedName, value] : storedValues) {
      if (strings::EqualFold(storedName, name)) {
        merged[name] = value;
        break;
      }
    }
  }
  return EncodeHeaderSecretValues(merged);
}

std::string MergeHeaderSecretJSON(std::string_view stored, std::string_view submitted,
                                  const std::vector<std::string>& names) {
  return MergeHeaderSecrets(stored, names, ParseHeaderSecretValues(submitted));
}

void NormalizeAuthOptions(ConnectionConfig* config) {
  if (config == nullptr) return;
  auto& opts = config->options;
  if (ConnectionMode(*config) == ModeFiles) {
    const std::string type = AuthType(*config);
    opts["sourceType"] = "http";
    opts["authType"] = type;
    if (type == "headers") {
      config->username.clear();
      opts["httpHeaderKeys"] = EncodeHTTPHeaderKeys(HTTPHeaderKeys(*config));
      return;
    }
    if (type != "basic") config->username.clear();
    opts["httpHeaderKeys"] = "[]";
    return;
  }
  opts.erase("authType");
  opts.erase("httpHeaderKeys");
  opts.erase("sourceType");
  config->username.clear();
}

}  // namespace orvane::provider::duckdb
