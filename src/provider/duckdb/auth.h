// HTTP authentication of a DuckDB "files" connection: the type, the custom header names and the
// header secrets kept as one JSON object in the connection's secret.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "provider/provider.h"

namespace orvane::provider::duckdb {

// "none", "basic", "bearer" or "headers" (aliases accepted; unknown words are "none").
std::string NormalizeAuthType(std::string_view type);
// NormalizeAuthType of the option authType; "none" without options.
std::string AuthType(const ConnectionConfig& config);
// The option httpHeaderKeys (a JSON list): trimmed, blanks dropped, first of each name in any
// letter case kept.
std::vector<std::string> HTTPHeaderKeys(const ConnectionConfig& config);
std::string EncodeHTTPHeaderKeys(const std::vector<std::string>& names);
// Names trimmed, empty names dropped; unreadable text gives no values.
std::map<std::string, std::string> ParseHeaderSecretValues(std::string_view text);
// Sorted by name; "{}" when empty.
std::string EncodeHeaderSecretValues(const std::map<std::string, std::string>& values);
// For each listed name: a non-blank submitted value (names matched without case), else the
// stored value of that name (exactly, then without case). Unlisted names are dropped.
std::string MergeHeaderSecrets(std::string_view stored, const std::vector<std::string>& names,
                               const std::map<std::string, std::string>& submitted);
std::string MergeHeaderSecretJSON(std::string_view stored, std::string_view submitted,
                                  const std::vector<std::string>& names);
// Rewrites authType, httpHeaderKeys, sourceType and the user name for saving.
void NormalizeAuthOptions(ConnectionConfig* config);

}  // namespace orvane::provider::duckdb
