// Parameter values for query previews and dataset sampling: defaults filled in, and for the
// providers that bind typed values, each single value converted to its parameter's type.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "model/report.h"

namespace orvane::model {

// A value of a kind the conversions do not know; passed on unchanged.
struct OtherPreviewValue {
  json::Value value;
  bool operator==(const OtherPreviewValue&) const = default;
};

// One parameter value as the user interface or a caller hands it over. The monostate is null,
// which counts as absent. int64_t also stands for the machine-size integer.
using PreviewValue = std::variant<std::monostate, std::string, int64_t, int32_t, double, float,
                                  bool, std::vector<std::string>, OtherPreviewValue>;
using PreviewValues = std::map<std::string, PreviewValue>;

// The supplied values under trimmed keys, completed with each parameter's defaults, as the
// run-time prompt starts them: a default of the current moment is today (or now); any other
// expression gets no entry.
PreviewValues MergePreviewDefaults(const std::vector<Parameter>& params,
                                   const PreviewValues& supplied);

// For sqlite and PostgreSQL/PostGIS ("postgis", "postgres", "postgresql"; trimmed, any case) the
// values with every single-selection value converted to its parameter's type (for sqlite a Date
// value becomes "yyyy-mm-dd" and a Date & Time one "yyyy-mm-dd hh:mm:ss[.mmm]", the texts SQLite
// compares its dates as); for every other provider the values unchanged.
PreviewValues CoercePreviewParams(std::string_view provider, const std::vector<Parameter>& params,
                                  PreviewValues values);

// The value as JSON for a source's parameter values: unset is null, an other value as it came.
json::Value PreviewValueJSON(const PreviewValue& value);

bool previewLiteralTypes(std::string_view provider);
PreviewValue coercePreviewScalar(const PreviewValue& value, const Parameter& param);
std::optional<int64_t> integerValue(const PreviewValue& value);
std::optional<double> decimalValue(const PreviewValue& value);
std::optional<bool> boolValue(const PreviewValue& value);
// Strips one level of Java string-literal quoting; the text trimmed when it is not one literal.
std::string unwrapJavaLiteral(std::string_view text);

}  // namespace orvane::model
