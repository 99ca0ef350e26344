// JSON connection options: a file or a web address, the chosen record collection, and the
// checks made when a web connection is saved.
#pragma once

#include <string>

#include "base/error.h"
#include "provider/provider.h"

namespace orvane::provider::json {

// The option source equals "url" without regard to case (not trimmed).
bool IsURL(const ConnectionConfig& config);
// "url" or "file".
std::string SourceMode(const ConnectionConfig& config);
// The option jsonUrl, trimmed.
std::string DocumentURL(const ConnectionConfig& config);
// The option collection, trimmed.
std::string CollectionPath(const ConnectionConfig& config);
// A display name: the address's last path element without extension, the file's name, or
// "JSON".
std::string DefaultName(const ConnectionConfig& config);
// Screens jsonUrl (no name lookup) and makes the record a web connection: source "url", the
// trimmed address, no resourceFile, host, port, database, user name or password.
Status NormalizeURL(ConnectionConfig* config);

}  // namespace orvane::provider::json
