/*
 * Turns a DuckDB type's text into a Java class name. MapJavaClass first normalises the text, then
 * tries the exact table, then the decimal, date, time and binary rules, and falls back to String.
 */
#include "provider/duckdb/types.h"

#include <map>

#include "base/strings.h"

namespace orvane::provider::duckdb {

std::string normalizeTypeName(std::string_view type) {
  std::string t = strings::TrimSpace(strings::ToLower(type));
  size_t paren = t.find('(');
  // A text that opens with a bracket has no name before it and is kept whole.
  if (paren != std::string::npos && paren > 0) {
    std::string head = strings::TrimSpace(std::string_view(t).substr(0, paren));
    if (head == "decimal" || head == "numeric" || head == "varchar" || head == "char") return head;
  }
  return t;
}

std::string MapJavaClass(std::string_view type) {
  // hugeint and uhugeint hold 128 bits, more than a Long can, hence BigDecimal.
  static const std::map<std::string, std::string, std::less<>> kExact = {
      {"boolean", "java.lang.Boolean"},    {"bool", "java.lang.Boolean"},
      {"tinyint", "java.lang.Byte"},       {"smallint", "java.lang.Short"},
      {"integer", "java.lang.Integer"},    {"int", "java.lang.Integer"},
      {"int4", "java.lang.Integer"},       {"bigint", "java.lang.Long"},
      {"int8", "java.lang.Long"},          {"long", "java.lang.Long"},
      {"hugeint", "java.math.BigDecimal"}, {"uhugeint", "java.math.BigDecimal"},
      {"float", "java.lang.Float"},        {"float4", "java.lang.Float"},
      {"real", "java.lang.Float"},         {"double", "java.lang.Double"},
      {"float8", "java.lang.Double"},
  };
  std::string t = normalizeTypeName(type);
  if (auto it = kExact.find(t); it != kExact.end()) return it->second;
  if (strings::HasPrefix(t, "decimal") || strings::HasPrefix(t, "numeric")) {
    return "java.math.BigDecimal";
  }
  // The class every SQL source gives: the report engine applies date patterns to it alone.
  if (t == "date") return "java.util.Date";
  // A time of day too, read as one (java.sql.Time): the driver's text of 08:30:00 is "08:30".
  if (t == "time") return "java.util.Date";
  // Parameters on a timestamp are not stripped, so "timestamp(3)" matches nothing here and ends as
  // String.
  if (t == "timestamp" || t == "datetime" || t == "timestamptz" ||
      strings::HasPrefix(t, "timestamp with time zone")) {
    return "java.sql.Timestamp";
  }
  if (t == "uuid") return "java.util.UUID";
  // "[B" is the JVM's own name for the class of byte[].
  if (t == "blob" || t == "bytea" || t == "varbinary" || t == "binary") return "[B";
  // Arrays, structs, intervals, unsigned types such as ubigint and an empty text all end here.
  return "java.lang.String";
}

}  // namespace orvane::provider::duckdb
