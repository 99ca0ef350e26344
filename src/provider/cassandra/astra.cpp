/*
 * Decides from the connection options whether Astra is used, and tidies the host into its
 * endpoint.
 */
#include "provider/cassandra/astra.h"

#include "base/strings.h"

namespace orvane::provider::cassandra {

bool IsAstra(const ConnectionConfig& config) {
  if (config.options.empty()) return false;
  const std::string m = strings::ToLower(strings::TrimSpace(Option(config, "connectionMethod")));
  return m == "astra" || m == "datastax" || m == "datastax_astra" || m == "astra_db";
}

std::string AstraEndpoint(const ConnectionConfig& config) {
  // Blanks go first, as they would hide a trailing slash.
  return strings::TrimRight(strings::TrimSpace(config.host), "/");
}

}  // namespace orvane::provider::cassandra
