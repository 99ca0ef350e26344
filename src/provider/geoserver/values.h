// GeoServer attributes: XSD types as columns, GeoJSON properties as typed row values, and the
// texts a preview shows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "provider/provider.h"

namespace orvane::provider::geoserver {

struct FieldType {
  std::string name;
  std::string dataType;  // integer, double, decimal, boolean, date, timestamp, geometry, text
  std::string udt;       // the XSD type as declared, trimmed
  bool nullable = false;
  bool geometry = false;
  std::string geomType;
};

// A moment in UTC; dateOnly for a date column's value (midnight of that day).
struct Instant {
  int64_t seconds = 0;
  bool dateOnly = false;
  bool operator==(const Instant&) const = default;
};

// A nested object or array as decoded.
struct Nested {
  json::Value value;
  bool operator==(const Nested&) const = default;
};

using RowValue = std::variant<std::monostate, bool, int64_t, double, std::string, Instant, Nested>;
using Row = std::map<std::string, RowValue>;

// One GeoJSON property as decoded: numbers keep their literal text.
struct Property {
  enum Kind { kNull, kBool, kNumber, kString, kNested } kind = kNull;
  bool boolean = false;
  std::string text;  // the number's literal or the string
  json::Value nested;
};

FieldType MapXSDType(std::string_view xsdType);
bool IsGeometryXSD(std::string_view xsdType);
std::string GeometryTypeFromXSD(std::string_view lowerLocal);
ColumnInfo ColumnFromElement(std::string name, std::string_view xsdType, bool nullable, int64_t srid);
FieldType FieldTypeOf(const ColumnInfo& column);

Row TypedProperties(const std::map<std::string, Property>& properties,
                    const std::vector<std::string>& names,
                    const std::map<std::string, FieldType>& types);
RowValue CoerceProperty(const Property& value, const FieldType& type);
RowValue CoerceNumber(const std::string& literal, const FieldType& type);
RowValue CoerceString(const std::string& text, const FieldType& type);
// Seconds since the epoch in UTC; nullopt when the text is none of the accepted forms.
std::optional<int64_t> ParseWFSTime(std::string_view text, bool dateFirst);

PreviewResult RowsToPreview(const std::vector<Row>& rows, const std::vector<std::string>& columns);
std::string FormatPreviewCell(const RowValue& value);
std::string ToString(const RowValue& value);
// The value as the report runner receives it: instants as RFC 3339 UTC text (a date column's
// as the plain date, so no time zone moves it to another day), nested values as ToString's JSON.
json::Value RunnerValue(const RowValue& value);

std::string RFC3339(int64_t seconds);

}  // namespace orvane::provider::geoserver
