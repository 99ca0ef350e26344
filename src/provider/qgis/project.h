// QGIS Server connections: the base address and the project file a connection names.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "provider/provider.h"

namespace orvane::provider::qgis {

// The host, trimmed, without its trailing "/".
std::string BaseURL(const ConnectionConfig& config);

// A project reference reduced to a bare file name (folders dropped, "\" read as "/"); empty input
// gives empty output. Names with "..", NUL or : * ? < > |, or outside letters, digits, ".", "_"
// and "-" (up to 200, an optional .qgs/.qgz ending) are refused.
Result<std::string> SanitizeProject(std::string_view project);

// SanitizeProject of the option defaultProject; empty when absent or refused.
std::string DefaultProject(const ConnectionConfig& config);

}  // namespace orvane::provider::qgis
