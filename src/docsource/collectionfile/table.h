// The collection table every document source is read into: named columns of one of six kinds
// and typed rows, with the typing rules the readers and the query engine share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"

namespace orvane::docsource::collectionfile {

inline constexpr std::string_view kString = "string";
inline constexpr std::string_view kInteger = "integer";
inline constexpr std::string_view kDecimal = "decimal";
inline constexpr std::string_view kBoolean = "boolean";
inline constexpr std::string_view kDate = "date";
inline constexpr std::string_view kDateTime = "datetime";

// A calendar day, held as midnight UTC.
struct Date {
  int64_t sec = 0;  // seconds since 1970-01-01T00:00:00Z
  int32_t nsec = 0;  // only a query's date-time literal compared with a date sets it
  friend bool operator==(const Date&, const Date&) = default;
};

// An instant in UTC at nanosecond precision. A date-time written without a zone is a wall clock:
// its fields are the clock the text reads, counted as if in UTC, so it compares and sorts as the
// text reads and prints that clock in any zone.
struct DateTime {
  int64_t sec = 0;
  int32_t nsec = 0;
  bool wall = false;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// null, text, integer, decimal, boolean, Date or DateTime.
using Value = std::variant<std::monostate, std::string, int64_t, double, bool, Date, DateTime>;

struct Column {
  std::string name;
  std::string kind;
  // For a decimal column, the most decimals its cells hold as written, where the reader counts
  // them on the texts (a CSV file); others leave it to the values.
  std::optional<int64_t> scale;
};

class Table;

// One row of a table: its cells by column index, each made on demand.
class RowView {
 public:
  RowView(const Table* t, size_t r) : t_(t), r_(r) {}
  size_t size() const;
  Value operator[](size_t c) const;

 private:
  const Table* t_;
  size_t r_;
};

// One column's cells, typed: a column whose values are all of one type (or null) keeps them in
// a vector of that type, texts in one buffer; any other column keeps one Value per cell.
struct ColumnStore {
  // The Value alternative the column holds; kAll when its values differ in type.
  enum Type : uint8_t { kNulls = 0, kText = 1, kInt = 2, kDec = 3, kBool = 4, kDay = 5, kInstant = 6, kAll = 7 };
  Type type = kNulls;
  size_t size = 0;
  std::vector<uint64_t> nulls;  // bit per cell
  std::vector<int64_t> nums;    // integers, booleans, seconds, a float's bits
  std::vector<int32_t> nsecs;   // dates and date-times
  std::string text;
  std::vector<uint64_t> ends;   // text cells: where each ends in text
  std::vector<Value> all;

  bool IsNull(size_t r) const { return (nulls[r >> 6] >> (r & 63)) & 1; }
  std::string_view Text(size_t r) const {
    const size_t start = r == 0 ? 0 : ends[r - 1];
    return std::string_view(text).substr(start, ends[r] - start);
  }
  double Dec(size_t r) const;
  Value At(size_t r) const;
  void Push(Value&& v);
  // Push of a text, or of an integer or a float's bits (t kInt or kDec), without making a Value.
  void PushText(std::string_view s);
  void PushNumber(Type t, int64_t bits);
  void Reserve(size_t rows);
  void Truncate(size_t rows);
  void ShrinkToFit();

 private:
  void pushTyped(Value&& v);
  void widen();
};

// The table every reader fills: cells are pushed row by row (or column by column), and kept as
// typed columns, so a million-row file costs a few bytes per cell.
class Table {
 public:
  std::vector<Column> columns;
  int32_t delimiter = 0;  // the CSV delimiter the table was read with; 0 for other sources

  size_t Width() const { return columns.size(); }
  size_t RowCount() const { return columns.empty() ? rows_ : (stores_.empty() ? 0 : stores_[0].size); }
  RowView Row(size_t r) const { return {this, r}; }
  Value At(size_t r, size_t c) const { return stores_[c].At(r); }
  const ColumnStore& Store(size_t c) const { return stores_[c]; }

  // The next cell, row by row: Width() pushes make a row.
  void Push(Value&& v) {
    if (columns.empty()) return;
    PushTo(next_ % columns.size(), std::move(v));
    ++next_;
  }
  // Push of the next cell as a text, or as an integer or a float's bits (t kInt or kDec).
  void PushText(std::string_view s) {
    if (columns.empty()) return;
    if (stores_.size() < columns.size()) ensureStores();
    stores_[next_ % columns.size()].PushText(s);
    ++next_;
  }
  void PushNumber(ColumnStore::Type t, int64_t bits) {
    if (columns.empty()) return;
    if (stores_.size() < columns.size()) ensureStores();
    stores_[next_ % columns.size()].PushNumber(t, bits);
    ++next_;
  }
  // The next cell of column c, for readers that fill a table column by column.
  void PushTo(size_t c, Value&& v) {
    if (stores_.size() < columns.size()) ensureStores();
    stores_[c].Push(std::move(v));
  }
  // Appends one row of exactly Width() values.
  void AppendRow(std::vector<Value>&& row);
  void Reserve(size_t rows);
  // Room for bytes of text in column c.
  void ReserveText(size_t c, size_t bytes);
  // Keeps the first rows.
  void Truncate(size_t rows);
  void SetRowCount(size_t rows) { rows_ = rows; }
  void ShrinkToFit();
  // The rows of the source the table was read from: more than RowCount() when a reader kept only
  // the first ones.
  size_t SourceRows() const { return std::max(sourceRows_, RowCount()); }
  void SetSourceRows(size_t rows) { sourceRows_ = rows; }

  // The index of the named column (the later of two with one name), or -1.
  int IndexOf(std::string_view name) const;
  // One row as column name to value; of two columns with one name the later value counts.
  std::map<std::string, Value> RowMap(size_t r) const;

 private:
  void ensureStores();
  std::vector<ColumnStore> stores_;
  size_t next_ = 0;  // cells pushed by Push
  size_t rows_ = 0;  // only used for a table without columns
  size_t sourceRows_ = 0;
};

inline size_t RowView::size() const { return t_->Width(); }
inline Value RowView::operator[](size_t c) const { return t_->At(r_, c); }

std::string MarshalJSON(const Date& d);      // "\"2024-01-05\""
std::string MarshalJSON(const DateTime& d);  // "\"2024-01-05T08:00:00Z\""
std::string DateText(const Date& d);         // 2024-01-05
// 2024-01-05T08:00:00Z; a wall clock as it reads, with its fraction: 2024-01-05T10:00:00.5
std::string DateTimeText(const DateTime& d);
// A value as JSON: numbers, booleans, texts, null; dates as their JSON texts.
json::Value ToJSON(const Value& v);
// A table as {"columns": [{name, kind}], "rows": [{name: value}]}.
json::Value ToJSON(const Table& t);

// One raw cell of a reader outside this package.
struct Sample {
  std::string raw;
  bool null = false;  // the source had no value at all
  bool text = false;  // the value is text whatever it looks like
};

std::string ColumnKind(const std::vector<Sample>& samples);
Value Finalize(std::string_view kind, const Sample& sample);
std::string JavaClass(std::string_view kind);

// ---- token rules shared with the CSV reader and the query engine

struct Typed {
  std::string_view kind;  // empty when the text was not typed
  Value value;
};
Typed typedToken(std::string_view text);
// A date or date-time text (seven layouts) as an instant in UTC; a text without a zone gives a
// wall clock.
bool parseDateTime(std::string_view text, DateTime& out);
bool isDateOnly(std::string_view text);
bool isIntegerToken(std::string_view text);
bool isDecimalToken(std::string_view text);
// The float of a decimal token, or of an integer token; false when the text reads as neither.
bool readFloat(std::string_view text, double& out);

// The working record of one raw cell while its column is typed.
struct cell {
  std::string raw;
  bool quoted = false;
  std::string_view kind;  // empty for a null
  Value value;
  bool skip = false;
};
cell classifyCell(std::string_view raw, bool quoted);
cell sampleCell(const Sample& s);
std::string_view inferColumnKind(const std::vector<cell>& cells, int limit);
std::string_view widenKind(std::string_view kind, const std::vector<cell>& cells);
std::string_view mergeKind(std::string_view a, std::string_view b);
Value finalizeCell(std::string_view kind, const cell& c);

// The plain text form of a value: texts unchanged, integers in decimal, floats shortest with an
// exponent from 1e6 and below 1e-4, booleans true/false, dates as their JSON texts.
std::string PlainText(const Value& v);

}  // namespace orvane::docsource::collectionfile
