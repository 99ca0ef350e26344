// BigQuery cells as report values and as preview texts.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "platform/bigquery/values.h"

namespace orvane::provider::bigquery {

using platform::bigquery::Value;

// The report value of a cell: null, boolean, 64-bit integer, 64-bit float or text (decimals,
// dates, times, bytes and nested values as text).
json::Value convertValue(const Value& v);
// The preview text of a report value; "" for null.
std::string formatCell(const json::Value& v);
// "1023 B", "1.50 KB", "1.00 MB", …
std::string formatBytes(int64_t count);

// Exact decimal texts: NUMERIC rounded to nine places (halves away from zero); BIGNUMERIC with
// at least nine places and never rounded. "" when the text is not a decimal.
std::string NumericText(std::string_view decimal, bool big);
// RFC 3339 in UTC with the fraction's trailing zeros removed; "" for the zero instant.
std::string TimestampText(int64_t micros);

}  // namespace orvane::provider::bigquery
