// What a value prints as when its element names no pattern: what the data holds. Exact
// decimals print at their scale, a whole binary fraction without ".0", a day without a time and
// a date and time with it; a total prints like its field, an average with two more decimals.
// And which totals are summed as exact decimals rather than as binary fractions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/report.h"

namespace orvane::model {

// "0.00" for two decimals, "0" for none; with grouping "#,##0.00".
std::string ScalePattern(int64_t scale, bool grouping = false);

// The number pattern with room for at least `places` decimals, the added ones optional
// ("0.00" and 4 give "0.00##"). A pattern with quoted text, an exponent, a percent or a second
// part comes back unchanged.
std::string WithDecimals(std::string_view pattern, int64_t places);

// The pattern a value of the field prints with when its element names none; empty where the
// report engine's own text is the data's (whole numbers, texts, decimals of no known scale).
// readByJdbc: the rows come from a database, whose dates of class java.util.Date the engine
// reads as days.
std::string FieldPrintPattern(const Field& field, bool readByJdbc);

// The pattern a table or list column prints a number of the field with when it names none: a
// decimal at its scale when known, as a text field of it prints ("0.00"); a binary fraction of
// no known scale as the layouts print a double ("#,##0.##"), not with the noise of its last
// bits; empty for whole numbers, decimals of no known scale and fields that hold no number,
// whose own text is the data's.
std::string ColumnValuePattern(const Field& field);

// The class the report engine reads the field's values as: a date and time column as
// java.sql.Timestamp and a time of day as java.sql.Time (as java.util.Date it would read a
// day only); any other field as its class.
std::string ReadClass(const Field& field);

// A total summed or averaged over exact values: the field it reads and the decimals its
// average is rounded to, half up.
struct ExactTotal {
  const Field* field = nullptr;
  // The field's values are whole numbers; exact already, only their average is reworked.
  bool whole = false;
  // None: the sum's own scale plus two, known only as the values arrive.
  std::optional<int64_t> averagePlaces;
};
// For a Sum or Average total of one field whose values are exact decimals (a decimal column
// read as java.lang.Double, a java.math.BigDecimal, whole numbers for an average); none for
// any other variable and for binary fractions.
std::optional<ExactTotal> ExactTotalOf(const Report& report, const Variable& total);

// The pattern a total prints with when its element names none: a count none; any other total
// its field's pattern (the one an element bound to the field prints it with, else the
// field's own), with two more decimals for the average of exact values.
std::string TotalPrintPattern(const Report& report, const Variable& total, bool readByJdbc);

}  // namespace orvane::model
