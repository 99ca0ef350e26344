// Excel connection options.
#pragma once

#include <string>

#include "provider/provider.h"

namespace orvane::provider::excel {

// The option sheet, trimmed; empty means the first worksheet.
std::string SheetName(const ConnectionConfig& config);

}  // namespace orvane::provider::excel
