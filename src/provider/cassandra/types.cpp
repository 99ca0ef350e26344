/*
 * Reduces a CQL type text to its bare name and looks that name up to choose the Java class of a
 * report field.
 */
#include "provider/cassandra/types.h"

#include <map>

#include "base/strings.h"

namespace orvane::provider::cassandra {

std::string normalizeTypeName(std::string_view type) {
  std::string t = strings::TrimSpace(strings::ToLower(type));
  // frozen<...>, repeatedly; the loop keeps deeply nested names off the call stack.
  while (t.size() >= 8 && t.compare(0, 7, "frozen<") == 0 && t.back() == '>') {
    // Eight characters are the prefix plus the closing bracket, so the length cannot go below
    // zero.
    t = strings::TrimSpace(std::string_view(t).substr(7, t.size() - 8));
  }
  size_t lt = t.find('<');
  if (lt != std::string::npos && lt > 0) {
    std::string head = t.substr(0, lt);
    // Collections keep their parameters, match no table entry and so become String.
    if (head == "map" || head == "set" || head == "list" || head == "tuple") return t;
  }
  // Searching from position 1 never cuts a text down to nothing: "decimal(10,2)" gives "decimal".
  size_t cut = t.find_first_of(" \t(", 1);
  if (cut != std::string::npos) return t.substr(0, cut);
  return t;
}

std::string MapJavaClass(std::string_view type) {
  static const std::map<std::string, std::string, std::less<>> kClasses = {
      {"int", "java.lang.Integer"},       {"bigint", "java.lang.Long"},
      {"counter", "java.lang.Long"},      {"time", "java.lang.Long"},
      {"smallint", "java.lang.Short"},    {"tinyint", "java.lang.Byte"},
      {"varint", "java.math.BigInteger"}, {"decimal", "java.math.BigDecimal"},
      {"float", "java.lang.Float"},       {"double", "java.lang.Double"},
      {"boolean", "java.lang.Boolean"},   {"uuid", "java.util.UUID"},
      {"timeuuid", "java.util.UUID"},     {"timestamp", "java.sql.Timestamp"},
      {"date", "java.time.LocalDate"},    {"blob", "[B"},
  };
  auto it = kClasses.find(normalizeTypeName(type));
  // Covers text types, collections, user types and empty input.
  return it == kClasses.end() ? "java.lang.String" : it->second;
}

}  // namespace orvane::provider::cassandra
