// Shared by the data service's own files.
#pragma once

#include "provider/provider.h"

namespace orvane::data {

// The two configurations name the same provider, host, port (defaults applied) and user.
bool SameEndpoint(const provider::ConnectionConfig& a, const provider::ConnectionConfig& b);

}  // namespace orvane::data
