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

namespace orvane::provider::duckdb {

// Every http:// or https:// address in the text (the scheme in any case) through RedactURL.
std::string redactURLsInText(std::string_view text);
// Each secret of 4 bytes or more (trimmed) replaced by "********", then redactURLsInText.
std::string SanitizeErrorMessage(std::string_view message, const std::vector<std::string>& secrets);
// The connection's password field, and each header value it holds, replaced by "***".
std::string redactSecrets(std::string_view message, const ConnectionConfig& config);
// The message as the user sees it: sanitised, and in files mode an HTTP failure the runner
// marked with its status (httpStatus 401, 403, 404) as the fixed sentence of that status.
Error FormatHTTPAuthError(std::string_view message, const std::vector<std::string>& secrets,
                          bool filesMode, int httpStatus);
// Header names must be HTTP tokens and values hold no CR, LF or NUL: "invalid HTTP header %q".
Status ValidateHTTPHeaders(const ConnectionConfig& config);
// Credentials travel only to https sources: "credentials require an HTTPS URL: %s".
Status RequireHTTPSForCredentials(const ConnectionConfig& config);

}  // namespace orvane::provider::duckdb
