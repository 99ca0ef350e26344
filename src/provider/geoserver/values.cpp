/*
 * Turns schema type names into short type words, then uses those words to convert decoded GeoJSON
 * properties into typed values and render them as preview text or JSON. MapXSDType produces the
 * FieldType that steers CoerceProperty; TypedProperties applies it to the wanted names of one
 * feature, and RowsToPreview lays finished rows out as a grid. Text that cannot be converted stays
 * text instead of raising an error. The only state kept between calls is constant: a word table
 * and an empty fallback type.
 */
#include "provider/geoserver/values.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/strings.h"

namespace orvane::provider::geoserver {
namespace {

bool ContainsAnyOf(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (auto p : parts) {
    if (s.find(p) != std::string_view::npos) return true;
  }
  return false;
}

// The whole text must be consumed, so "3.0" and "42 " give nullopt, as does a value beyond
// int64_t. from_chars does not accept a leading plus, hence the strip.
std::optional<int64_t> ParseInt(std::string_view s) {
  int64_t v = 0;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<double> ParseFloat(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string t(s);
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return std::nullopt;
  // strtod returns infinity on overflow, so "1e999" is rejected here, while a text that spells out
  // "inf" keeps its infinity.
  if (std::isinf(d) && !strings::Contains(strings::ToLower(t), "inf")) return std::nullopt;
  return d;
}

// Digits at s[at, at+n).
bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Reads only the first ten characters and ignores what follows; callers that need a bare date must
// check the length themselves. The result is midnight UTC in seconds.
std::optional<int64_t> DateAt(std::string_view s) {
  int y, m, d;
  if (s.size() < 10 || !Digits(s, 0, 4, y) || s[4] != '-' || !Digits(s, 5, 2, m) || s[7] != '-' ||
      !Digits(s, 8, 2, d)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(unsigned(m)),
                                        std::chrono::day(unsigned(d))};
  // The digit checks let 2024-02-30 through; ok() rejects days that the calendar does not have.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd).time_since_epoch().count() * 86400;
}

// "YYYY-MM-DDTHH:MM:SS[.f]" then the rest (zone) in *rest; the seconds of it in UTC.
std::optional<int64_t> DateTimeAt(std::string_view s, std::string_view* rest) {
  auto day = DateAt(s);
  int h, mi, se;
  if (!day || s.size() < 19 || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, h) || s[13] != ':' ||
      !Digits(s, 14, 2, mi) || s[16] != ':' || !Digits(s, 17, 2, se) || h > 23 || mi > 59 || se > 60) {
    return std::nullopt;
  }
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    size_t j = i + 1;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    // A point needs one to nine digits after it. They are checked and skipped, so the fraction
    // never reaches the result.
    if (j == i + 1 || j - i - 1 > 9) return std::nullopt;
    i = j;
  }
  *rest = s.substr(i);
  // Second 60 is accepted and simply added, so 23:59:60 becomes midnight of the next day.
  return *day + h * 3600 + mi * 60 + se;
}

// Fixed notation without an exponent, with just enough digits to read back the same double. The
// largest double has 309 digits and the smallest need under 340 characters, so the buffer holds
// them.
std::string ShortestPlain(double v) {
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, p) : std::string();
}

}  // namespace

// With a gml marker one shape word, or just "propertytype", is enough. Without it the name must
// both end in "propertytype" and contain a shape word, so a plain "Polygon" is not a geometry.
bool IsGeometryXSD(std::string_view xsdType) {
  const std::string t = strings::ToLower(xsdType);
  if (strings::Contains(t, "gml:") || strings::HasPrefix(t, "gml")) {
    return ContainsAnyOf(t, {"geom", "point", "line", "curve", "polygon", "surface", "propertytype"});
  }
  return strings::HasSuffix(t, "propertytype") &&
         ContainsAnyOf(t, {"point", "line", "polygon", "curve", "surface", "geom"});
}

// Expects lower case. Each multi form is tested before its single form because it contains it:
// "multipointpropertytype" also matches "point".
std::string GeometryTypeFromXSD(std::string_view l) {
  if (ContainsAnyOf(l, {"multipoint"})) return "MultiPoint";
  if (ContainsAnyOf(l, {"point"})) return "Point";
  if (ContainsAnyOf(l, {"multilinestring", "multicurve"})) return "MultiLineString";
  if (ContainsAnyOf(l, {"linestring", "curve"})) return "LineString";
  if (ContainsAnyOf(l, {"multipolygon", "multisurface"})) return "MultiPolygon";
  if (ContainsAnyOf(l, {"polygon", "surface"})) return "Polygon";
  return "Geometry";
}

// The prefix is dropped for the word lookup but kept in udt, because IsGeometryXSD looks for
// "gml:" there. "gml:PointPropertyType" misses the table as "pointpropertytype" and becomes a
// geometry of type Point. Names found in neither place, and the empty name, become text.
FieldType MapXSDType(std::string_view xsdType) {
  FieldType f;
  f.udt = strings::TrimSpace(xsdType);
  const size_t colon = f.udt.rfind(':');
  const std::string local = strings::ToLower(colon == std::string::npos ? f.udt : f.udt.substr(colon + 1));
  static const std::map<std::string, std::string, std::less<>> kWords = {
      {"int", "integer"}, {"long", "integer"}, {"short", "integer"}, {"byte", "integer"},
      {"integer", "integer"}, {"negativeinteger", "integer"}, {"positiveinteger", "integer"},
      {"nonnegativeinteger", "integer"}, {"nonpositiveinteger", "integer"}, {"float", "double"},
      {"double", "double"}, {"decimal", "decimal"}, {"boolean", "boolean"}, {"date", "date"},
      {"datetime", "timestamp"}, {"time", "timestamp"}};
  if (auto it = kWords.find(local); it != kWords.end()) {
    f.dataType = it->second;
  } else if (!f.udt.empty() && IsGeometryXSD(f.udt)) {
    f.dataType = "geometry";
    f.geometry = true;
    f.geomType = GeometryTypeFromXSD(local);
  } else {
    f.dataType = "text";
  }
  return f;
}

ColumnInfo ColumnFromElement(std::string name, std::string_view xsdType, bool nullable, int64_t srid) {
  const FieldType f = MapXSDType(xsdType);
  ColumnInfo c;
  c.name = std::move(name);
  c.dataType = f.dataType;
  c.udtName = f.udt;
  c.isNullable = nullable;
  c.isGeometry = f.geometry;
  c.geometryType = f.geomType;
  // A spatial reference only means something for a geometry, so other columns get 0 whatever the
  // caller passes.
  c.srid = f.geometry ? srid : 0;
  return c;
}

FieldType FieldTypeOf(const ColumnInfo& c) {
  // Positional initialisation: the order must follow the members of FieldType. The two
  // neighbouring bools would swap without a compile error.
  return {c.name, c.dataType, c.udtName, c.isNullable, c.isGeometry, c.geometryType};
}

// With dateFirst, a date-time without a zone is refused; otherwise it is read as UTC. Surrounding
// blanks are ignored in both modes.
std::optional<int64_t> ParseWFSTime(std::string_view raw, bool dateFirst) {
  const std::string t = strings::TrimSpace(raw);
  if (t.empty()) return std::nullopt;
  auto rfc3339 = [&]() -> std::optional<int64_t> {
    std::string_view rest;
    auto at = DateTimeAt(t, &rest);
    if (!at) return std::nullopt;
    if (rest == "Z" || rest == "z") return at;
    int oh, om;
    if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && Digits(rest, 1, 2, oh) &&
        rest[3] == ':' && Digits(rest, 4, 2, om)) {
      // Local time is ahead of UTC by a positive offset, so the offset is subtracted:
      // 10:00:00+02:00 becomes 08:00:00 UTC.
      const int64_t offset = (oh * 3600 + om * 60) * (rest[0] == '+' ? 1 : -1);
      return *at - offset;
    }
    return std::nullopt;
  };
  auto local = [&]() -> std::optional<int64_t> {
    std::string_view rest;
    auto at = DateTimeAt(t, &rest);
    return at && rest.empty() ? at : std::nullopt;
  };
  // The length check is what keeps a longer text from passing as a date, since DateAt ignores the
  // tail.
  auto date = [&]() -> std::optional<int64_t> { return t.size() == 10 ? DateAt(t) : std::nullopt; };
  if (dateFirst) {
    if (auto d = date()) return d;
    return rfc3339();
  }
  if (auto a = rfc3339()) return a;
  if (auto b = local()) return b;
  return date();
}

// An empty type word means the type is unknown and is treated like integer, so the literal itself
// decides: "1e3" gives the integer 1000 and "2.5" the double 2.5. For text the literal is returned
// unchanged, so "3.0" keeps its decimals.
RowValue CoerceNumber(const std::string& literal, const FieldType& type) {
  const std::string& w = type.dataType;
  if (w == "double" || w == "decimal") {
    if (auto d = ParseFloat(literal)) return *d;
    return literal;
  }
  if (w == "integer" || w.empty()) {
    if (auto i = ParseInt(literal)) return *i;
    if (auto d = ParseFloat(literal)) {
      // Casting a double outside the int64_t range is undefined. The upper bound is exclusive
      // because 2^63 is exactly representable as a double but does not fit; such a whole number is
      // returned as a double.
      if (std::isfinite(*d) && *d == std::trunc(*d) && *d >= -9223372036854775808.0 &&
          *d < 9223372036854775808.0) {
        return static_cast<int64_t>(*d);
      }
      return *d;
    }
    return literal;
  }
  if (w == "boolean") {
    if (literal == "1") return true;
    if (literal == "0") return false;
  }
  return literal;
}

// On failure the original text is returned with its blanks, not the trimmed copy. Unlike
// CoerceNumber, an integer column has no detour through double, so the string "3.0" stays text.
RowValue CoerceString(const std::string& text, const FieldType& type) {
  const std::string& w = type.dataType;
  if (w == "date" || w == "timestamp") {
    if (auto s = ParseWFSTime(text, w == "date")) return Instant{*s, w == "date"};
    return text;
  }
  const std::string t = strings::TrimSpace(text);
  if (w == "double" || w == "decimal") {
    if (auto d = ParseFloat(t)) return *d;
  } else if (w == "integer") {
    if (auto i = ParseInt(t)) return *i;
  } else if (w == "boolean") {
    const std::string l = strings::ToLower(t);
    if (l == "1" || l == "t" || l == "true") return true;
    if (l == "0" || l == "f" || l == "false") return false;
  }
  return text;
}

// A JSON boolean is passed through whatever the column type says; only numbers and strings are
// steered by it.
RowValue CoerceProperty(const Property& v, const FieldType& type) {
  switch (v.kind) {
    case Property::kBool:
      return v.boolean;
    case Property::kNumber:
      return CoerceNumber(v.text, type);
    case Property::kString: {
      const std::string& w = type.dataType;
      // An empty string cannot be a number or a time, so it becomes null. For text, boolean and
      // unknown types it stays an empty string.
      if (v.text.empty() && (w == "integer" || w == "double" || w == "decimal" || w == "date" ||
                             w == "timestamp")) {
        return std::monostate{};
      }
      return CoerceString(v.text, type);
    }
    case Property::kNested:
      return Nested{v.nested};
    case Property::kNull:
      break;
  }
  return std::monostate{};
}

// An empty names list selects the properties present, minus those typed as geometry; a geometry
// named explicitly is kept. Each wanted name gets an entry, and a missing property is null just
// like an explicit null.
Row TypedProperties(const std::map<std::string, Property>& properties,
                    const std::vector<std::string>& names,
                    const std::map<std::string, FieldType>& types) {
  std::vector<std::string> wanted = names;
  if (wanted.empty()) {
    for (const auto& [name, _] : properties) {
      auto t = types.find(name);
      if (t == types.end() || !t->second.geometry) wanted.push_back(name);
    }
  }
  Row row;
  static const FieldType kNone;
  for (const auto& name : wanted) {
    auto p = properties.find(name);
    auto t = types.find(name);
    row[name] = p == properties.end() || p->second.kind == Property::kNull
                    ? RowValue{}
                    : CoerceProperty(p->second, t == types.end() ? kNone : t->second);
  }
  return row;
}

std::string RFC3339(int64_t seconds) {
  // floor rather than truncation keeps the time of day non-negative before 1970: -1 falls on day
  // -1 with rest 86399, giving 1969-12-31T23:59:59Z.
  const auto days = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds{std::chrono::seconds(seconds)});
  const std::chrono::year_month_day ymd{days};
  const int64_t rest = seconds - days.time_since_epoch().count() * 86400;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return buf;
}

std::string ToString(const RowValue& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  json::Value j;
  if (auto* n = std::get_if<Nested>(&v)) j = n->value;
  else if (auto* b = std::get_if<bool>(&v)) j = *b;
  else if (auto* i = std::get_if<int64_t>(&v)) j = *i;
  else if (auto* d = std::get_if<double>(&v)) j = *d;
  else if (auto* in = std::get_if<Instant>(&v)) j = RFC3339(in->seconds);
  // An instant is written as a JSON string, and the loops below take its quotes off. Objects and
  // arrays begin and end with brackets, so they pass unchanged.
  json::Writer w;
  w.Any(j);
  std::string out = w.Take();
  while (!out.empty() && out.front() == '"') out.erase(out.begin());
  while (!out.empty() && out.back() == '"') out.pop_back();
  return out;
}

std::string FormatPreviewCell(const RowValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return "";
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return ShortestPlain(*d);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  // dateOnly is not consulted here, so a date shows its midnight time; RunnerValue cuts it
  // instead.
  if (auto* in = std::get_if<Instant>(&v)) return RFC3339(in->seconds);
  if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  // Only nested values get this far. Line breaks become blanks so that a cell stays on one line.
  std::string t = ToString(v);
  for (char& c : t) {
    if (c == '\n') c = ' ';
  }
  return strings::TrimSpace(t);
}

json::Value RunnerValue(const RowValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return nullptr;
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* in = std::get_if<Instant>(&v)) {
    const std::string text = RFC3339(in->seconds);
    // The first ten characters are the YYYY-MM-DD part.
    return in->dateOnly ? text.substr(0, 10) : text;
  }
  return ToString(v);
}

PreviewResult RowsToPreview(const std::vector<Row>& rows, const std::vector<std::string>& columns) {
  PreviewResult out;
  out.columns = columns;
  // Without given columns the first row's keys are used, in the map's sorted order. Keys that
  // appear only in later rows are then not shown.
  if (out.columns.empty() && !rows.empty()) {
    for (const auto& [k, _] : rows.front()) out.columns.push_back(k);
  }
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const auto& c : out.columns) {
      auto it = row.find(c);
      // A missing key still adds an empty cell, so each row is as wide as the column list.
      cells.push_back(it == row.end() ? std::string() : FormatPreviewCell(it->second));
    }
    out.rows.push_back(std::move(cells));
  }
  return out;
}

}  // namespace orvane::provider::geoserver
