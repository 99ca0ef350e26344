// XML connection options.
#pragma once

#include <string>

#include "provider/provider.h"

namespace orvane::provider::xml {

// The option collection, trimmed; empty means the first record collection.
std::string CollectionPath(const ConnectionConfig& config);

}  // namespace orvane::provider::xml
