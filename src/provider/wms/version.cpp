#include "provider/wms/version.h"

#include "base/strings.h"

namespace orvane::provider::wms {

std::string NormalizeVersion(std::string_view version) {
  const std::string trimmed = strings::TrimSpace(version);
  const std::string v = strings::ToLower(trimmed);
  if (v.empty() || v == "auto") return "auto";
  if (v == "1.1" || v == "1.1.1") return "1.1.1";
  if (v == "1.3" || v == "1.3.0") return "1.3.0";
  return trimmed;
}

}  // namespace orvane::provider::wms
