// What a report preview needs from the DuckDB source: its query limited to the preview's rows,
// and the session object the preview runner opens the database or the data files from.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "jasper/runtime.h"
#include "provider/provider.h"

namespace orvane::provider::duckdb {

// How a user gets the extension, which the runtime does not bundle.
inline constexpr std::string_view kHttpfsHint =
    "put DuckDB's signed httpfs extension there (scripts/build-runtime keeps it)";

// The HTTP file-system extension the runner loads in files mode:
// <runtime folder>/extensions/duckdb/httpfs.duckdb_extension.
std::string HttpfsExtensionPath(const jasper::Runtime& runtime);

// Fills the session object: "mode", then "databasePath" (database mode) or "files", "authType",
// "username", "password", "httpHeaderKeys" (header login only) and "httpfsExtensionPath" (files
// mode; the extension must exist).
Status EnrichPreviewSession(const jasper::Runtime& runtime, json::Value* session,
                            const ConnectionConfig& config);

}  // namespace orvane::provider::duckdb
