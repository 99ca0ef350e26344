/*
 * Turns text cells into typed values, settles one kind for a column, and holds values in column
 * stores that can be read back as rows, JSON or plain text. Raw text reaches typedToken through
 * classifyCell or sampleCell; mergeKind folds the kinds found into a column kind, and finalizeCell
 * converts a cell to that kind. A ColumnStore has no type until its first non-null value, and
 * falls back to a vector of Values when a second type arrives. Its null bits, row count and
 * payload vectors must grow and shrink together, because a row number indexes them all.
 */
#include "docsource/collectionfile/table.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>

#include "base/numfmt.h"
#include "base/strings.h"

namespace orvane::docsource::collectionfile {
namespace {

// A wall clock's mark among a date-time column's nanoseconds, which stay below 2^30.
constexpr int32_t kWallBit = int32_t(1) << 30;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits at offset at. Too short a string or a non-digit gives false and leaves
// out untouched, so callers must test the result before using the number.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!digit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must already be within 1..12, as it indexes the table directly.
int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so the leap day falls at the end of the year and month offsets
  // need no leap-year case. 1970-01-01 becomes year 1969 with era 4, yoe 369 and doy 306; doe is
  // then 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil, through the same March-based year. Day 0 gives era 4, doe 135080, yoe
// 369, doy 306 and mp 10, which map back to January 1 of 1969 + 1.
void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The divisions take out the leap days before dividing by 365; the last one keeps day 146096,
  // the final day of an era, in year 399 instead of 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

// Rounds toward negative infinity for a positive b, where C++ division truncates toward zero.
// Second -1 thus belongs to day -1, not day 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Looks at the first ten characters only, so parseDateTime can go on with the rest. Callers that
// need a bare date must check the length themselves.
bool parseDay(std::string_view s, int64_t& days) {
  int y, m, d;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return false;
  // The month test has to come before daysInMonth, which would otherwise index outside its table.
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return false;
  days = daysFromCivil(y, m, d);
  return true;
}

// Maps a kind to its constant, and any unknown spelling to an empty view. The match is
// case-sensitive, and the result does not depend on the lifetime of k.
std::string_view canonical(std::string_view k) {
  if (k == kString) return kString;
  if (k == kInteger) return kInteger;
  if (k == kDecimal) return kDecimal;
  if (k == kBoolean) return kBoolean;
  if (k == kDate) return kDate;
  if (k == kDateTime) return kDateTime;
  return {};
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// ---- column store

double ColumnStore::Dec(size_t r) const { return std::bit_cast<double>(nums[r]); }

Value ColumnStore::At(size_t r) const {
  if (IsNull(r)) return {};
  switch (type) {
    case kText: return std::string(Text(r));
    case kInt: return nums[r];
    case kDec: return Dec(r);
    case kBool: return nums[r] != 0;
    case kDay: return Date{nums[r], nsecs[r]};
    case kInstant: return DateTime{nums[r], nsecs[r] & ~kWallBit, (nsecs[r] & kWallBit) != 0};
    case kAll: return all[r];
    default: return {};
  }
}

void ColumnStore::Reserve(size_t rows) {
  // One null bit per row, rounded up to whole 64-bit words. While the type is still unknown this
  // is all that gets reserved, and Push later derives the row count from it.
  nulls.reserve((rows + 63) / 64);
  switch (type) {
    case kText: ends.reserve(rows); break;
    case kInt:
    case kDec:
    case kBool: nums.reserve(rows); break;
    case kDay:
    case kInstant:
      nums.reserve(rows);
      nsecs.reserve(rows);
      break;
    case kAll: all.reserve(rows); break;
    default: break;
  }
}

// Every cell as a Value, for a column that meets a second type.
void ColumnStore::widen() {
  std::vector<Value> cells;
  // Keeps the room an earlier Reserve made, so that widening halfway through a load does not bring
  // back repeated reallocation.
  cells.reserve(std::max({ends.capacity(), nums.capacity(), size}));
  // At depends on type and the payload vectors, so the cells must be copied out before either is
  // changed. The null bits stay valid as they are.
  for (size_t r = 0; r < size; ++r) cells.push_back(At(r));
  nums = {};
  nsecs = {};
  text = {};
  ends = {};
  all = std::move(cells);
  type = kAll;
}

// Appends the payload only; Push handles the null words and size. The value must hold the
// alternative that type names, or std::get throws, except in a kAll column, which takes anything.
void ColumnStore::pushTyped(Value&& v) {
  switch (type) {
    case kText:
      text += std::get<std::string>(v);
      ends.push_back(text.size());
      break;
    case kInt: nums.push_back(std::get<int64_t>(v)); break;
    case kDec: nums.push_back(std::bit_cast<int64_t>(std::get<double>(v))); break;
    case kBool: nums.push_back(std::get<bool>(v) ? 1 : 0); break;
    case kDay: {
      const Date& d = std::get<Date>(v);
      nums.push_back(d.sec);
      nsecs.push_back(d.nsec);
      break;
    }
    case kInstant: {
      const DateTime& d = std::get<DateTime>(v);
      nums.push_back(d.sec);
      nsecs.push_back(d.wall ? d.nsec | kWallBit : d.nsec);
      break;
    }
    default: all.push_back(std::move(v)); break;
  }
}

void ColumnStore::Push(Value&& v) {
  // Adds a null word when the present ones are full: with one word and size 64, row 64 needs a
  // second.
  if (nulls.size() * 64 <= size) nulls.push_back(0);
  // Relies on the Type enumerators following the order of the alternatives in Value; reordering
  // either one alone would misfile values.
  const auto kind = static_cast<Type>(v.index());
  if (kind == kNulls) {
    // A null still takes a placeholder in the payload vectors below, so that later rows keep their
    // index.
    nulls[size >> 6] |= uint64_t(1) << (size & 63);
    switch (type) {
      case kNulls: break;
      // Repeating the current end makes an empty span, and the next row's text still starts at the
      // right place.
      case kText: ends.push_back(text.size()); break;
      case kDay:
      case kInstant:
        nsecs.push_back(0);
        nums.push_back(0);
        break;
      case kAll: all.emplace_back(); break;
      default: nums.push_back(0); break;
    }
    ++size;
    return;
  }
  if (type == kNulls) {
    // The nulls so far get zero entries of the type the first value brings.
    const size_t reserved = nulls.capacity() * 64;
    type = kind;
    // Reserve could not size the payload while the type was unknown, so it is called again with
    // the row count recovered from the null words' capacity.
    Reserve(reserved);
    switch (type) {
      case kText: ends.assign(size, 0); break;
      case kDay:
      case kInstant:
        nums.assign(size, 0);
        nsecs.assign(size, 0);
        break;
      default: nums.assign(size, 0); break;
    }
  } else if (type != kind && type != kAll) {
    widen();
  }
  pushTyped(std::move(v));
  ++size;
}

// Appends straight to the shared text buffer, without building a string. A column that is not yet
// text, or holds another type, takes the slower route through Push, which sets the type or widens.
void ColumnStore::PushText(std::string_view s) {
  if (type != kText) return Push(Value(std::string(s)));
  if (nulls.size() * 64 <= size) nulls.push_back(0);
  text.append(s);
  ends.push_back(text.size());
  ++size;
}

// bits is the integer itself for kInt and the bit pattern of a double for kDec. A column of
// another type goes through Push, which needs a real Value to work out its kind.
void ColumnStore::PushNumber(Type t, int64_t bits) {
  if (type != t) return Push(t == kInt ? Value(bits) : Value(std::bit_cast<double>(bits)));
  if (nulls.size() * 64 <= size) nulls.push_back(0);
  nums.push_back(bits);
  ++size;
}

// Does nothing when there are no rows to drop. The type survives even a cut to zero rows, so a
// different type pushed afterwards still widens the column.
void ColumnStore::Truncate(size_t rows) {
  if (rows >= size) return;
  size = rows;
  nulls.resize((rows + 63) / 64);
  // Push sets null bits but does not clear them, so leftovers would turn later values into nulls.
  // Cutting to 70 rows keeps the low 6 bits of the second word.
  if (rows % 64 != 0) nulls.back() &= (uint64_t(1) << (rows % 64)) - 1;
  if (type == kText) {
    ends.resize(rows);
    // ends is cut first, so its last entry is where the kept text stops.
    text.resize(rows == 0 ? 0 : ends.back());
  }
  // Vectors the type does not use are empty and must stay so; resizing them would fill them with
  // zeros.
  if (!nums.empty()) nums.resize(rows);
  if (!nsecs.empty()) nsecs.resize(rows);
  if (type == kAll) all.resize(rows);
}

void ColumnStore::ShrinkToFit() {
  nulls.shrink_to_fit();
  nums.shrink_to_fit();
  nsecs.shrink_to_fit();
  text.shrink_to_fit();
  ends.shrink_to_fit();
  all.shrink_to_fit();
}

// ---- table

void Table::ensureStores() {
  if (stores_.size() < columns.size()) stores_.resize(columns.size());
}

void Table::AppendRow(std::vector<Value>&& row) {
  // A table without columns has no store to count rows by, so it keeps a separate count.
  if (columns.empty()) {
    ++rows_;
    return;
  }
  for (auto& v : row) Push(std::move(v));
}

void Table::Reserve(size_t rows) {
  ensureStores();
  for (auto& s : stores_) s.Reserve(rows);
}

// May be called before the column has a type, since the first text value leaves the text buffer's
// capacity alone. c must be a valid column index.
void Table::ReserveText(size_t c, size_t bytes) {
  ensureStores();
  stores_[c].text.reserve(bytes);
}

void Table::Truncate(size_t rows) {
  if (columns.empty()) {
    rows_ = std::min(rows_, rows);
    return;
  }
  for (auto& s : stores_) s.Truncate(rows);
  // next_ counts cells across rows, hence the product: cutting a three-column table to 10 rows
  // caps it at 30.
  next_ = std::min(next_, rows * columns.size());
}

void Table::ShrinkToFit() {
  for (auto& s : stores_) s.ShrinkToFit();
}

// Searches from the end, so the last of several columns with the same name wins. RowMap agrees, as
// later columns overwrite earlier ones there. Gives -1 when no column matches.
int Table::IndexOf(std::string_view name) const {
  for (size_t i = columns.size(); i-- > 0;) {
    if (columns[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

std::map<std::string, Value> Table::RowMap(size_t r) const {
  std::map<std::string, Value> out;
  auto row = Row(r);
  for (size_t i = 0; i < columns.size(); ++i) out[columns[i].name] = row[i];
  return out;
}

std::string DateText(const Date& d) {
  int64_t y;
  int m, day;
  civilFromDays(floorDiv(d.sec, 86400), y, m, day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(y), m, day);
  return buf;
}

std::string DateTimeText(const DateTime& t) {
  const int64_t days = floorDiv(t.sec, 86400);
  // floorDiv keeps this within 0..86399 even before 1970: second -1 gives day -1 and rest 86399,
  // printed as 23:59:59.
  const int64_t rest = t.sec - days * 86400;
  int64_t y;
  int m, d;
  civilFromDays(days, y, m, d);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(y),
                        m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                        static_cast<int>(rest % 60));
  if (!t.wall) return std::string(buf, static_cast<size_t>(n)) + "Z";
  // Zero must not enter the loop below, which would divide it by ten forever.
  if (t.nsec > 0) {
    // Drops trailing zeros but keeps leading ones through the field width: 5000000 ns ends as
    // digits 3 and frac 5, printed as ".005".
    int digits = 9, frac = t.nsec;
    while (frac % 10 == 0) frac /= 10, --digits;
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%0*d", digits, frac);
  }
  return std::string(buf, static_cast<size_t>(n));
}

std::string MarshalJSON(const Date& d) { return "\"" + DateText(d) + "\""; }
std::string MarshalJSON(const DateTime& d) { return "\"" + DateTimeText(d) + "\""; }

json::Value ToJSON(const Value& v) {
  struct V {
    json::Value operator()(std::monostate) const { return nullptr; }
    json::Value operator()(const std::string& s) const { return s; }
    json::Value operator()(int64_t i) const { return i; }
    json::Value operator()(double f) const { return f; }
    json::Value operator()(bool b) const { return b; }
    json::Value operator()(const Date& d) const { return DateText(d); }
    json::Value operator()(const DateTime& d) const { return DateTimeText(d); }
  };
  return std::visit(V{}, v);
}

json::Value ToJSON(const Table& t) {
  json::Value cols = json::Value::array();
  for (const auto& c : t.columns) cols.push_back({{"name", c.name}, {"kind", c.kind}});
  json::Value rows = json::Value::array();
  for (size_t r = 0; r < t.RowCount(); ++r) {
    json::Value row = json::Value::object();
    auto vals = t.Row(r);
    // Rows are keyed by column name, so for duplicate names the last column's value remains,
    // although the columns array lists each of them.
    for (size_t i = 0; i < t.Width(); ++i) row[t.columns[i].name] = ToJSON(vals[i]);
    rows.push_back(std::move(row));
  }
  return {{"columns", std::move(cols)}, {"rows", std::move(rows)}};
}

std::string PlainText(const Value& v) {
  struct V {
    std::string operator()(std::monostate) const { return "<nil>"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t i) const { return numfmt::Int(i); }
    std::string operator()(double f) const { return numfmt::Shortest(f); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const Date& d) const { return DateText(d); }
    std::string operator()(const DateTime& d) const { return DateTimeText(d); }
  };
  return std::visit(V{}, v);
}

// ---- tokens

bool parseDateTime(std::string_view s, DateTime& out) {
  int64_t days;
  if (!parseDay(s, days)) return false;
  if (s.size() == 10) {
    out = {days * 86400, 0, true};
    return true;
  }
  const char sep = s[10];
  if (sep != 'T' && sep != ' ') return false;
  size_t p = 11;
  int hh, mm, ss;
  // One or two hour digits.
  if (p < s.size() && digit(s[p]) && p + 1 < s.size() && digit(s[p + 1])) {
    digits(s, p, 2, hh);
    p += 2;
  } else if (digits(s, p, 1, hh)) {
    p += 1;
  } else {
    return false;
  }
  if (hh > 23 || p >= s.size() || s[p] != ':' || !digits(s, p + 1, 2, mm) || mm > 59) return false;
  p += 3;
  if (p >= s.size() || s[p] != ':' || !digits(s, p + 1, 2, ss) || ss > 59) return false;
  p += 3;
  int32_t nsec = 0;
  if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
    size_t q = p + 1;
    int n = 0;
    while (q < s.size() && digit(s[q])) {
      // Digits past the ninth are read but dropped, so nsec stays below one billion and cannot
      // overflow.
      if (n < 9) {
        nsec = nsec * 10 + (s[q] - '0');
        ++n;
      }
      ++q;
    }
    if (q == p + 1) return false;
    // Scales a short fraction up to nanoseconds: ".5" reads 5 with n = 1, and eight more
    // multiplications make 500000000.
    for (; n < 9; ++n) nsec *= 10;
    p = q;
  }
  int64_t offset = 0;
  const bool wall = p == s.size();
  if (p < s.size()) {
    // A zone is allowed only in the form with 'T'; after a space separator, any trailing text
    // makes the token invalid.
    if (sep != 'T') return false;
    if (s[p] == 'Z' && p + 1 == s.size()) {
      p += 1;
    } else if ((s[p] == '+' || s[p] == '-') && p + 6 == s.size() && s[p + 3] == ':') {
      int oh, om;
      if (!digits(s, p + 1, 2, oh) || !digits(s, p + 4, 2, om) || oh > 23 || om > 59) return false;
      // The offset is subtracted below, so 10:00:00+02:00 is stored as 08:00:00 UTC.
      offset = (oh * 3600 + om * 60) * (s[p] == '-' ? -1 : 1);
    } else {
      return false;
    }
  }
  out = {days * 86400 + hh * 3600 + mm * 60 + ss - offset, nsec, wall};
  return true;
}

bool isDateOnly(std::string_view s) {
  // Checked in place: a column of a million dates is tested once per cell.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  unsigned v[10];
  for (size_t i = 0; i < 10; ++i) {
    // Characters below '0' wrap to large unsigned numbers, so the single test against 9 rejects
    // both sides of the digit range.
    v[i] = static_cast<unsigned char>(s[i]) - unsigned('0');
    if (i != 4 && i != 7 && v[i] > 9) return false;
  }
  const int y = static_cast<int>(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3]);
  const int m = static_cast<int>(v[5] * 10 + v[6]);
  const int d = static_cast<int>(v[8] * 10 + v[9]);
  return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

// Takes no plus sign and no leading zeros, so codes such as "007" remain text, while "0" and "-0"
// pass. Size is not checked here; typedToken finds the overflow.
bool isIntegerToken(std::string_view s) {
  if (s.empty()) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i >= s.size()) return false;
  if (s[i] == '0' && s.size() - i > 1) return false;
  for (; i < s.size(); ++i) {
    if (!digit(s[i])) return false;
  }
  return true;
}

namespace {

// Plain decimal notation: sign, digits, point, digits, exponent; at least one mantissa digit.
bool floatSyntax(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mant = 0;
  while (i < s.size() && digit(s[i])) ++i, ++mant;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++mant;
  }
  if (mant == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t e = 0;
    while (i < s.size() && digit(s[i])) ++i, ++e;
    if (e == 0) return false;
  }
  return i == s.size();
}

// Reads text of floatSyntax; false when it overflows.
bool convertFloat(std::string_view s, double& out) {
  const bool neg = !s.empty() && s[0] == '-';
  // std::from_chars does not accept a leading plus, so the sign is removed here and a minus is put
  // back at the end.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Tiny values round to zero; only an overflow is out of range. The decimal exponent of the
    // first significant digit tells the two apart.
    int64_t lead = 0;
    bool seenPoint = false, seenDigit = false;
    size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
      if (s[i] == '.') {
        seenPoint = true;
      } else if (!seenDigit && s[i] == '0') {
        // Zeros before the first significant digit count only after the point, each lowering the
        // exponent by one.
        if (seenPoint) --lead;
      } else {
        if (!seenDigit && seenPoint) --lead;
        seenDigit = true;
        if (!seenPoint) ++lead;
      }
    }
    int64_t exp = 0;
    if (i < s.size()) {
      std::string_view e = s.substr(i + 1);
      bool eneg = !e.empty() && e[0] == '-';
      if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
      // The cap keeps an absurdly long exponent from overflowing int64 and is still far beyond the
      // range of a double.
      for (char c : e) exp = std::min<int64_t>(exp * 10 + (c - '0'), 1'000'000'000);
      if (eneg) exp = -exp;
    }
    // "123e400" has lead 3 and exponent 400, so it overflows and fails. "0.001e-400" has lead -3,
    // and the negative sum makes it zero.
    if (lead + exp > 0) return false;
    v = 0;
  } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
    return false;
  }
  out = neg ? -v : v;
  return true;
}

}  // namespace

// Needs a point or an exponent, which keeps plain integers out; readFloat has no such condition
// and also takes "12".
bool isDecimalToken(std::string_view s) {
  const size_t mark = s.find_first_of(".eE");
  if (mark == std::string_view::npos) return false;
  if (!floatSyntax(s)) return false;
  // Without an exponent, fewer than 300 digits before the point cannot overflow.
  if (s[mark] == '.' && mark < 300 && s.find_first_of("eE", mark) == std::string_view::npos) return true;
  double v;
  return convertFloat(s, v);
}

bool readFloat(std::string_view s, double& out) {
  if (s.empty() || !floatSyntax(s)) return false;
  return convertFloat(s, out);
}

// Gives an empty kind for text that matches no type, which classifyCell then turns into a string.
Typed typedToken(std::string_view s) {
  if (s.empty()) return {};
  if (equalFoldASCII(s, "true")) return {kBoolean, true};
  if (equalFoldASCII(s, "false")) return {kBoolean, false};
  DateTime t;
  if (parseDateTime(s, t)) {
    // parseDateTime also accepts a bare date, so this second test tells the two kinds apart.
    if (isDateOnly(s)) return {kDate, Date{t.sec}};
    return {kDateTime, t};
  }
  if (isIntegerToken(s)) {
    int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // An integer beyond int64 is left untyped instead of becoming a decimal, so
    // 9223372036854775808 keeps all its digits as text.
    if (res.ec != std::errc()) return {};
    return {kInteger, v};
  }
  if (isDecimalToken(s)) {
    double v = 0;
    // The result needs no check, because isDecimalToken has just made the same conversion
    // successfully.
    convertFloat(s, v);
    return {kDecimal, v};
  }
  return {};
}

// ---- cells and kinds

cell classifyCell(std::string_view raw, bool quoted) {
  cell c;
  c.raw = std::string(raw);
  c.quoted = quoted;
  // A quoted empty cell has no say in the column kind, but it keeps an empty string as its value.
  // finalizeCell uses that to return an empty string in a string column and null in others.
  if (quoted && raw.empty()) {
    c.kind = kString;
    c.value = std::string();
    c.skip = true;
    return c;
  }
  // Null markers count only when unquoted; a quoted "null" is ordinary text. Other quoted text is
  // still typed, so a quoted 12 becomes an integer.
  if (!quoted && (raw.empty() || raw == "\\N" || equalFoldASCII(raw, "null"))) {
    c.skip = true;
    return c;
  }
  Typed t = typedToken(raw);
  if (t.kind.empty()) {
    c.kind = kString;
    c.value = std::string(raw);
  } else {
    c.kind = t.kind;
    c.value = std::move(t.value);
  }
  return c;
}

cell sampleCell(const Sample& s) {
  if (s.null) {
    cell c;
    c.raw = s.raw;
    c.skip = true;
    return c;
  }
  // Text samples skip typing altogether: "12" stays a string here, and even an empty one counts as
  // a string when the column kind is chosen.
  if (s.text) {
    cell c;
    c.raw = s.raw;
    c.quoted = true;
    c.kind = kString;
    c.value = s.raw;
    return c;
  }
  return classifyCell(s.raw, false);
}

// Finds the narrowest kind that holds both. An empty or unknown kind gives way to the other,
// integer with decimal gives decimal, date with date-time gives date-time, and other mixtures give
// string. The order of the arguments does not matter.
std::string_view mergeKind(std::string_view a, std::string_view b) {
  a = canonical(a);
  b = canonical(b);
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a == b) return a;
  if (a == kString || b == kString) return kString;
  if ((a == kInteger && b == kDecimal) || (a == kDecimal && b == kInteger)) return kDecimal;
  if ((a == kDate && b == kDateTime) || (a == kDateTime && b == kDate)) return kDateTime;
  return kString;
}

// Judges by the first limit cells that are not skipped. It stops early at string, since no further
// merge can leave that kind; a column with nothing to judge is a string too.
std::string_view inferColumnKind(const std::vector<cell>& cells, int limit) {
  if (limit < 1) limit = 200;
  std::string_view kind;
  int seen = 0;
  for (const auto& c : cells) {
    if (c.skip) continue;
    if (seen++ >= limit) break;
    kind = mergeKind(kind, c.kind);
    if (kind == kString) return kString;
  }
  return kind.empty() ? kString : kind;
}

std::string_view widenKind(std::string_view kind, const std::vector<cell>& cells) {
  kind = canonical(kind);
  for (const auto& c : cells) {
    if (kind == kString) return kString;
    if (c.skip) continue;
    kind = mergeKind(kind, c.kind);
  }
  return kind.empty() ? kString : kind;
}

// A cell that does not fit the column kind becomes null; only integers in decimal columns and
// dates in date-time columns are converted.
Value finalizeCell(std::string_view kind, const cell& c) {
  if (c.skip) {
    // No value means a true null, whatever the column kind.
    if (std::holds_alternative<std::monostate>(c.value)) return {};
    if (const auto* s = std::get_if<std::string>(&c.value); s && s->empty()) {
      return kind == kString ? Value(std::string()) : Value();
    }
  }
  // Uses the raw text, so the original spelling survives, such as "TRUE" or "1.50".
  if (kind == kString) return c.raw;
  if (kind == kInteger) {
    if (c.kind == kInteger) return c.value;
    return {};
  }
  if (kind == kDecimal) {
    if (c.kind == kDecimal) return c.value;
    if (c.kind == kInteger) return static_cast<double>(std::get<int64_t>(c.value));
    return {};
  }
  if (kind == kBoolean) return c.kind == kBoolean ? c.value : Value();
  if (kind == kDate) return c.kind == kDate ? c.value : Value();
  if (kind == kDateTime) {
    if (c.kind == kDateTime) return c.value;
    // Midnight without a zone, the same result parseDateTime gives for a bare date.
    if (c.kind == kDate) return DateTime{std::get<Date>(c.value).sec, 0, true};
    return {};
  }
  if (std::holds_alternative<std::monostate>(c.value)) return {};
  return c.raw;
}

std::string ColumnKind(const std::vector<Sample>& samples) {
  std::vector<cell> cells;
  cells.reserve(samples.size());
  for (const auto& s : samples) cells.push_back(sampleCell(s));
  // The sampled kind is only a starting point; widenKind then checks it against every cell, so the
  // result covers the whole column.
  return std::string(widenKind(inferColumnKind(cells, 200), cells));
}

Value Finalize(std::string_view kind, const Sample& sample) {
  return finalizeCell(kind, sampleCell(sample));
}

// Unknown kinds fall through to String, as strings do.
std::string JavaClass(std::string_view kind) {
  if (kind == kInteger) return "java.lang.Long";
  if (kind == kDecimal) return "java.lang.Double";
  if (kind == kBoolean) return "java.lang.Boolean";
  if (kind == kDate) return "java.sql.Date";
  if (kind == kDateTime) return "java.sql.Timestamp";
  return "java.lang.String";
}

}  // namespace orvane::docsource::collectionfile
