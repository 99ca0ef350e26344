#include "model/names.h"

#include "base/strings.h"

namespace orvane::model {

bool IsReferenceName(std::string_view name) {
  for (unsigned char c : name) {
    if (c == '{' || c == '}' || c < 0x20 || c == 0x7f) return false;
  }
  // Markers hold a brace and are caught above; "$P!{" is listed for the reader.
  return true;
}

Status CheckReferenceName(std::string_view name) {
  if (IsReferenceName(name)) return Ok();
  return Failf("field name {} cannot be used in a report expression: names hold no braces, line "
               "breaks or other control characters",
               strings::Quote(name));
}

}  // namespace orvane::model
