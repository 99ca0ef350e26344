/*
 * Reads the record collection's path from a connection's options, without surrounding blanks.
 */
#include "provider/xml/options.h"

#include "base/strings.h"

namespace orvane::provider::xml {

std::string CollectionPath(const ConnectionConfig& config) {
  return strings::TrimSpace(Option(config, "collection"));
}

}  // namespace orvane::provider::xml
