/*
 * Reduces a BigQuery type text to its bare name and looks that name up in a fixed table of Java
 * classes, with java.lang.String for names the table lacks.
 */
#include "provider/bigquery/types.h"

#include <map>

#include "base/strings.h"

namespace orvane::provider::bigquery {

std::string normalizeTypeName(std::string_view type) {
  std::string t = strings::TrimSpace(strings::ToLower(type));
  // The blank is part of the match, so "repeated" alone stays as it is.
  if (t.size() >= 9 && t.compare(0, 9, "repeated ") == 0) t.erase(0, 9);
  // A leading '<' is no cut, since the name would be empty.
  size_t lt = t.find('<');
  if (lt != std::string::npos && lt > 0)
    return strings::TrimSpace(std::string_view(t).substr(0, lt));
  // Searching from index 1 keeps the name from being cut to nothing.
  size_t cut = t.find_first_of(" \t(", 1);
  if (cut != std::string::npos) return t.substr(0, cut);
  return t;
}

std::string MapJavaClass(std::string_view type) {
  static const std::map<std::string, std::string, std::less<>> kClasses = {
      {"bool", "java.lang.Boolean"},
      {"boolean", "java.lang.Boolean"},
      {"int64", "java.lang.Long"},
      {"integer", "java.lang.Long"},
      {"float", "java.lang.Double"},
      {"float64", "java.lang.Double"},
      {"numeric", "java.math.BigDecimal"},
      {"bignumeric", "java.math.BigDecimal"},
      {"date", "java.time.LocalDate"},
      {"time", "java.time.LocalTime"},
      {"datetime", "java.time.LocalDateTime"},
      {"timestamp", "java.sql.Timestamp"},
      // Pictures, as the rows carry them in base64.
      {"bytes", "[B"},
  };
  // "REPEATED INTEGER" finds the element's class, while "ARRAY<INT64>" falls to String.
  auto it = kClasses.find(normalizeTypeName(type));
  return it == kClasses.end() ? "java.lang.String" : it->second;
}

}  // namespace orvane::provider::bigquery
