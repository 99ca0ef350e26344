// Which of its two services a Cassandra connection uses.
#pragma once

#include <string>

#include "provider/provider.h"

namespace orvane::provider::cassandra {

// The option connectionMethod, trimmed and lower-cased, is "astra", "datastax",
// "datastax_astra" or "astra_db": the connection goes through the Astra Data API.
bool IsAstra(const ConnectionConfig& config);
// Host trimmed, without trailing "/".
std::string AstraEndpoint(const ConnectionConfig& config);

}  // namespace orvane::provider::cassandra
