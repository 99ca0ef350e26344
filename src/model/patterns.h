// Number and date patterns as the report library's formats read them (java.text.DecimalFormat
// and java.text.SimpleDateFormat): a pattern they refuse stops the fill.
#pragma once

#include <string_view>

#include "base/error.h"

namespace orvane::model {

enum class PatternKind { kNumber, kDate, kEither };

// Ok for an empty pattern and for one the format of that kind reads (kEither: one of them);
// otherwise the reason, with the pattern quoted.
Status CheckFormatPattern(std::string_view pattern, PatternKind kind);

// The kind of pattern a value of this Java class is printed with.
PatternKind PatternKindForClass(std::string_view javaClass);

}  // namespace orvane::model
