/*
 * Reads the worksheet choice from a connection's options, without surrounding blanks.
 */
#include "provider/excel/options.h"

#include "base/strings.h"

namespace orvane::provider::excel {

std::string SheetName(const ConnectionConfig& config) {
  return strings::TrimSpace(Option(config, "sheet"));
}

}  // namespace orvane::provider::excel
