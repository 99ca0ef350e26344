// Shared by the data service's own files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/report.h"
#include "provider/provider.h"

namespace orvane::data {

// The two configurations name the same provider, host, port (defaults applied) and user.
bool SameEndpoint(const provider::ConnectionConfig& a, const provider::ConnectionConfig& b);

// SQLite and the four document kinds hold no secret: they never need the secret store, so an
// unreachable one (no Secret Service in the session) leaves them usable. The provider word is
// normalised first.
bool Secretless(std::string_view provider);

// The connection method a saved connection is looked up by: a DuckDB connection's mode, a
// Cassandra connection's "astra" or "standard" (or its option), else its option
// connectionMethod.
std::string savedConnectionMethod(const provider::ConnectionConfig& config);

// The cleaned path ("/" for "\\") when it is a safe relative path below "data/" whose
// lower-cased extension is one of exts; else "".
std::string logicalOwnedData(std::string_view path, const std::vector<std::string_view>& exts);

// Writes the connection's file and document settings into the report's data source.
void bindResourceFile(model::Report& report, const provider::ConnectionConfig& config);

}  // namespace orvane::data
