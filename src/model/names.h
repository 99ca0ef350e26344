// Names that reach a report expression as $F{name}, $P{name} or $V{name}.
#pragma once

#include <string_view>

#include "base/error.h"

namespace orvane::model {

// CheckReferenceName fails with "field name %q cannot be used in a report expression: names hold
// no braces, line breaks or other control characters" when the name could end or open a
// reference inside Java: a brace, a control character (line breaks and NUL among them), or a
// $P{, $P!{, $F{, $V{, $R{ or $X{ marker. The library ends a reference at
// the first "}", so such a name would write its own code into the design.
Status CheckReferenceName(std::string_view name);

// IsReferenceName is CheckReferenceName as a test.
bool IsReferenceName(std::string_view name);

}  // namespace orvane::model
