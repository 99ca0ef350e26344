/*
 * Turns the JSON of BigQuery REST answers into typed values. ParseSchema builds the column tree,
 * and DecodeRow walks a row's cells beside it by position. DecodeCell deals with repetition and
 * Scalar with the type itself; for a record Scalar calls DecodeCell again on the members, so the
 * recursion follows the nesting of the schema. Small parsers report bad text as false, which
 * Scalar turns into an error naming type and column.
 */
#include "platform/bigquery/values.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace orvane::platform::bigquery {
namespace {

// Allows no sign or space, and leaves out unset on failure. Callers ask for four digits at most,
// so v cannot overflow.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool ParseDate(std::string_view s, Civil& c) {
  return s.size() == 10 && s[4] == '-' && s[7] == '-' && Digits(s, 0, 4, c.year) &&
         Digits(s, 5, 2, c.month) && Digits(s, 8, 2, c.day);
}

// Takes HH:MM:SS with an optional fraction of one to nine digits, hence a length of 8 or of 10 to
// 18. Parts of c may be set before a later part fails, so c is only usable after true.
bool ParseTime(std::string_view s, Civil& c) {
  if (s.size() < 8 || s[2] != ':' || s[5] != ':' || !Digits(s, 0, 2, c.hour) ||
      !Digits(s, 3, 2, c.minute) || !Digits(s, 6, 2, c.second))
    return false;
  c.nanos = 0;
  if (s.size() == 8) return true;
  if (s[8] != '.' || s.size() == 9 || s.size() > 18) return false;
  int32_t n = 0;
  // Runs over nine places whatever the length, padding with zeros, so n is in nanoseconds: ".5"
  // gives 500000000.
  for (size_t i = 9; i < 18; ++i) {
    int d = 0;
    if (i < s.size()) {
      if (s[i] < '0' || s[i] > '9') return false;
      d = s[i] - '0';
    }
    n = n * 10 + d;
  }
  c.nanos = n;
  return true;
}

int B64(char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+' || ch == '-') return 62;
  if (ch == '/' || ch == '_') return 63;
  return -1;
}

// Gathers six bits per character in acc and emits a byte once eight are there. In "QQ==" the
// padding goes, Q is 16, and 010000 010000 yields 0x41 with four bits left over.
bool DecodeBase64(std::string_view s, std::string& out) {
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  out.clear();
  out.reserve(s.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : s) {
    int v = B64(ch);
    if (v < 0) return false;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Two or four leftover bits are normal for a short last group; six mean a lone character that
  // cannot make a byte.
  return bits < 6;
}

// The "v" of a {"v": …} cell, without copying it; null when absent.
const json::Value& CellValue(const json::Value& cell) {
  // Static because a reference to it is returned. The other result points into cell, which must
  // outlive its use.
  static const json::Value kNull;
  if (!cell.is_object()) return kNull;
  auto it = cell.find("v");
  return it == cell.end() ? kNull : *it;
}

std::unexpected<Error> Bad(const FieldSchema& f, std::string_view what) {
  return Failf("bigquery: cannot read {} value of column {}{}", f.type, f.name,
               what.empty() ? "" : fmt::format(": {}", what));
}

// Decodes one element, ignoring f.repeated. JSON null gives a kNull value whatever the type, even
// for a required field.
Result<Value> Scalar(const FieldSchema& f, const json::Value& v) {
  Value out;
  if (v.is_null()) return out;
  const std::string& t = f.type;
  if (t == "RECORD") {
    auto fit = v.is_object() ? v.find("f") : v.end();
    if (!v.is_object() || fit == v.end() || !fit->is_array()) return Bad(f, "not a record");
    const json::Value* cells = &*fit;
    out.kind = Value::Kind::kList;
    out.list.reserve(f.fields.size());
    // Members are matched by position up to the shorter side, so the list can be shorter than
    // f.fields.
    for (size_t i = 0; i < f.fields.size() && i < cells->size(); ++i) {
      const json::Value& cell = (*cells)[i];
      ORVANE_ASSIGN(Value member, DecodeCell(f.fields[i], CellValue(cell)));
      out.list.push_back(std::move(member));
    }
    return out;
  }
  // Scalars are expected as JSON strings. Other forms, save a real boolean, are kept as kOther,
  // even in an INTEGER column. Past this block v is a string, as get_ref requires.
  if (!v.is_string()) {
    if (t == "BOOLEAN" && v.is_boolean()) {
      out.kind = Value::Kind::kBool;
      out.boolean = v.get<bool>();
      return out;
    }
    out.kind = Value::Kind::kOther;
    out.other = v;
    return out;
  }
  const std::string& s = v.get_ref<const std::string&>();
  if (t == "STRING" || t == "JSON" || t == "GEOGRAPHY") {
    out.kind = Value::Kind::kText;
    out.text = s;
  } else if (t == "INTEGER") {
    out.kind = Value::Kind::kInt;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out.integer);
    // from_chars stops at the first character it cannot use; without the test of p, "12x" would
    // read as 12.
    if (ec != std::errc() || p != s.data() + s.size()) return Bad(f, s);
  } else if (t == "FLOAT") {
    out.kind = Value::Kind::kFloat;
    if (s == "NaN") out.number = std::numeric_limits<double>::quiet_NaN();
    else if (s == "Infinity") out.number = std::numeric_limits<double>::infinity();
    else if (s == "-Infinity") out.number = -std::numeric_limits<double>::infinity();
    else {
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out.number);
      if (ec != std::errc() || p != s.data() + s.size()) return Bad(f, s);
    }
  } else if (t == "BOOLEAN") {
    out.kind = Value::Kind::kBool;
    if (s == "true") out.boolean = true;
    else if (s != "false") return Bad(f, s);
  } else if (t == "BYTES") {
    out.kind = Value::Kind::kBytes;
    if (!DecodeBase64(s, out.text)) return Bad(f, "not Base64");
  } else if (t == "NUMERIC" || t == "BIGNUMERIC") {
    // Kept as text because a double could not hold all the digits.
    out.kind = t == "NUMERIC" ? Value::Kind::kNumeric : Value::Kind::kBigNumeric;
    out.text = s;
  } else if (t == "TIMESTAMP") {
    // Asked as whole microseconds, so no floating seconds are ever rounded.
    out.kind = Value::Kind::kTimestamp;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out.integer);
    if (ec != std::errc() || p != s.data() + s.size()) return Bad(f, s);
  } else if (t == "DATE") {
    out.kind = Value::Kind::kDate;
    if (!ParseDate(s, out.civil)) return Bad(f, s);
  } else if (t == "TIME") {
    out.kind = Value::Kind::kTime;
    if (!ParseTime(s, out.civil)) return Bad(f, s);
  } else if (t == "DATETIME") {
    out.kind = Value::Kind::kDateTime;
    size_t sep = s.find_first_of("T ");
    // The separator must stand right after the date. This also guarantees that substr(11) is
    // within the string.
    if (sep != 10 || !ParseDate(std::string_view(s).substr(0, 10), out.civil) ||
        !ParseTime(std::string_view(s).substr(11), out.civil))
      return Bad(f, s);
  } else {
    out.kind = Value::Kind::kOther;
    out.other = v;
  }
  return out;
}

}  // namespace

// Scalar knows only the names returned here, so an INT64 that skipped this step would end up as
// kOther.
std::string CanonicalType(std::string type) {
  if (type == "INT64") return "INTEGER";
  if (type == "FLOAT64") return "FLOAT";
  if (type == "BOOL") return "BOOLEAN";
  if (type == "STRUCT") return "RECORD";
  return type;
}

// A missing "fields" yields an empty schema, not an error, which also ends the recursion at leaf
// columns.
Schema ParseSchema(const json::Value& schema) {
  Schema out;
  if (!schema.is_object()) return out;
  auto it = schema.find("fields");
  if (it == schema.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    FieldSchema fs;
    fs.name = f.value("name", "");
    fs.type = CanonicalType(f.value("type", ""));
    const std::string mode = f.value("mode", "");
    fs.repeated = mode == "REPEATED";
    fs.required = mode == "REQUIRED";
    fs.fields = ParseSchema(f);
    out.push_back(std::move(fs));
  }
  return out;
}

// A null repeated value stays kNull and does not become an empty list.
Result<Value> DecodeCell(const FieldSchema& field, const json::Value& v) {
  if (!field.repeated) return Scalar(field, v);
  Value out;
  if (v.is_null()) return out;
  if (!v.is_array()) return Bad(field, "not a list");
  out.kind = Value::Kind::kList;
  out.list.reserve(v.size());
  for (const auto& cell : v) {
    // Goes to Scalar, not back to DecodeCell: field is still marked repeated, so DecodeCell would
    // look for a list inside the element.
    ORVANE_ASSIGN(Value e, Scalar(field, CellValue(cell)));
    out.list.push_back(std::move(e));
  }
  return out;
}

// Clears out first, so one vector can serve many rows. A row with fewer cells than columns gives a
// shorter result without an error.
Status DecodeRow(const Schema& schema, const json::Value& row, std::vector<Value>& out) {
  out.clear();
  auto fit = row.is_object() ? row.find("f") : row.end();
  if (!row.is_object() || fit == row.end() || !fit->is_array()) return Fail("bigquery: malformed row");
  const json::Value* cells = &*fit;
  out.reserve(cells->size());
  for (size_t i = 0; i < schema.size() && i < cells->size(); ++i) {
    const json::Value& cell = (*cells)[i];
    ORVANE_ASSIGN(Value v, DecodeCell(schema[i], CellValue(cell)));
    out.push_back(std::move(v));
  }
  return Ok();
}

}  // namespace orvane::platform::bigquery
