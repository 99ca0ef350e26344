/*
 * Checks the chain from a database column's type text to the pattern its values print with, and on
 * to the pattern of totals made from them. The first tests pass tables of type names, fields and
 * patterns straight to the functions. The last builds a report and adds totals to it through one
 * shared Totalled. Order matters there: the table of totals runs before a column with its own
 * pattern is added, because that column changes what later qty totals print.
 */
#include "model/print_patterns.h"

#include <gtest/gtest.h>

#include "model/bands.h"
#include "model/column_types.h"
#include "model/new_report.h"
#include "model/totals.h"

namespace orvane::model {
namespace {

// The five positional values leave scale and temporal to be set by assignment. Left out, they mean
// that the column type gave no decimals and no kind of date.
Field Typed(std::string cls, std::optional<int64_t> scale = std::nullopt,
            std::string temporal = "") {
  Field f{"", "v", std::move(cls), "", ""};
  f.scale = scale;
  f.temporal = std::move(temporal);
  return f;
}

TEST(ColumnTypes, ScaleAndTemporalKindFromTheTypeText) {
  struct Case {
    const char* type;
    std::optional<int64_t> scale;
    const char* temporal;
  } cases[] = {
      {"numeric(10,2)", 2, ""},
      {"DECIMAL(10, 2) unsigned", 2, ""},
      {"NUMBER(12)", 0, ""},
      // Oracle's negative scale rounds to hundreds: still no decimals.
      {"NUMBER(10,-2)", 0, ""},
      {"money", 2, ""},
      // Without arguments the column keeps whatever decimals each value has.
      {"numeric", std::nullopt, ""},
      {"NUMBER", std::nullopt, ""},
      {"decfloat", std::nullopt, ""},
      {"double precision", std::nullopt, ""},
      {"date", std::nullopt, "date"},
      {"year(4)", std::nullopt, "year"},
      {"YEAR", std::nullopt, "year"},
      {"timestamptz", std::nullopt, "datetime"},
      {"DATETIME2(7)", std::nullopt, "datetime"},
      {"timestamp with time zone", std::nullopt, "datetime"},
      {"time with time zone", std::nullopt, "time"},
      {"interval", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Both functions see each type, so a row also proves what must not be found: the 4 of year(4)
    // and the 7 of DATETIME2(7) are not decimal scales.
    EXPECT_EQ(DecimalScaleOfType(c.type), c.scale) << c.type;
    EXPECT_EQ(TemporalOfType(c.type), c.temporal) << c.type;
  }
  // A scale goes only on numbers that hold fractions, a temporal kind only on dates.
  Field whole = Typed("java.lang.Long");
  // The type text states a scale of 0, but the field's class is a whole number, so the scale stays
  // unset.
  TypeFieldFromColumn(whole, "numeric(10,0)");
  EXPECT_FALSE(whole.scale);
  Field text = Typed("java.lang.String");
  // The field's class decides here too: a date column read as a String gets no temporal kind.
  TypeFieldFromColumn(text, "date");
  EXPECT_EQ(text.temporal, "");
  Field money = Typed("java.lang.Double");
  // NUMERIC without arguments names no scale, so the 3 passed separately is the one that reaches
  // the field.
  TypeFieldFromColumn(money, "NUMERIC", 3);
  EXPECT_EQ(money.scale, 3);
}

TEST(PrintPatterns, FieldsPrintAsTheirDataReads) {
  struct Case {
    Field field;
    // Decides the case of a java.util.Date without a temporal kind: true expects "yyyy-MM-dd",
    // false an empty pattern.
    bool jdbc;
    const char* want;
  } cases[] = {
      {Typed("java.lang.Double", 2), true, "0.00"},
      {Typed("java.lang.Double", 0), true, "0"},
      {Typed("java.lang.Double"), true, "0.###############"},
      {Typed("java.math.BigDecimal", 3), true, "0.000"},
      {Typed("java.math.BigDecimal"), true, ""},
      {Typed("java.lang.Long"), true, ""},
      {Typed("java.util.Date", std::nullopt, "date"), false, "yyyy-MM-dd"},
      {Typed("java.util.Date", std::nullopt, "datetime"), true, "yyyy-MM-dd HH:mm:ss"},
      {Typed("java.util.Date", std::nullopt, "time"), true, "HH:mm:ss"},
      // The engine reads a database's java.util.Date as a day.
      {Typed("java.util.Date"), true, "yyyy-MM-dd"},
      {Typed("java.util.Date"), false, ""},
      {Typed("java.sql.Timestamp"), false, "yyyy-MM-dd HH:mm:ss"},
      {Typed("java.lang.String"), true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldPrintPattern(c.field, c.jdbc), c.want)
        << c.field.class_ << " " << c.field.temporal;
  }
  // The temporal kind refines a java.util.Date: a datetime needs a class that holds day and time,
  // a time one without the day, and a plain date keeps its class.
  EXPECT_EQ(ReadClass(Typed("java.util.Date", std::nullopt, "datetime")), "java.sql.Timestamp");
  EXPECT_EQ(ReadClass(Typed("java.util.Date", std::nullopt, "time")), "java.sql.Time");
  EXPECT_EQ(ReadClass(Typed("java.util.Date", std::nullopt, "date")), "java.util.Date");
}

TEST(PrintPatterns, WithDecimalsAddsOptionalPlacesToPlainNumberPatterns) {
  // Two places are already required, so 4 - 2 = 2 optional ones follow: 1.5 prints as 1.50 and
  // 1.2345 in full.
  EXPECT_EQ(WithDecimals("0.00", 4), "0.00##");
  // With no decimal point in the pattern, the point is added along with both optional places.
  EXPECT_EQ(WithDecimals("#,##0", 2), "#,##0.##");
  EXPECT_EQ(WithDecimals("0.0000", 4), "0.0000");
  // Patterns that are empty or hold a currency sign, a negative part after a semicolon, an
  // exponent or a percent sign come back unchanged.
  for (const char* kept : {"", "\u00a4#,##0.00", "#,##0.00;(#,##0.00)", "0.0E0", "#0%"}) {
    EXPECT_EQ(WithDecimals(kept, 4), kept);
  }
}

// A report with one field of each kind, totalled as the Total dialog adds totals.
struct Totalled {
  Totalled() {
    r = NewReport("r");
    r.fields = {Field{"", "price", "java.lang.Double", "double", ""},
                Field{"", "ratio", "java.lang.Double", "double", ""},
                Field{"", "amount", "java.math.BigDecimal", "double", ""},
                Field{"", "qty", "java.lang.Long", "integer", ""},
                Field{"", "city", "java.lang.String", "text", ""}};
    // Only price gets a scale. That is the one difference between it and ratio, and it makes the
    // price sum exact while the ratio sum is not.
    r.fields[0].scale = 2;
  }
  // The variable is looked up in r because placed ends with this call. Use the reference before
  // adding another total, which may move the entries of the variables vector.
  const Variable& Total(std::string field, std::string calc) {
    auto placed = AddTotal(r, TotalOptions{field, calc, "", "", "", "", ""});
    EXPECT_TRUE(placed) << field << " " << calc;
    return *VariableByName(r, placed->variable.name);
  }
  Report r;
};

TEST(PrintPatterns, TotalsOfExactValuesAreReworkedAndPrintLikeTheirField) {
  Totalled t;
  struct Case {
    std::string field, calc;
    bool exact;
    // Compared only when an exact total exists. Price has a scale of 2 and expects 4 places; qty
    // holds whole numbers and expects 2.
    std::optional<int64_t> places;
    const char* pattern;
  } cases[] = {
      {"price", "Sum", true, 4, "0.00"},
      {"price", "Average", true, 4, "0.00##"},
      {"price", "Highest", false, std::nullopt, "0.00"},
      {"price", "Count", false, std::nullopt, ""},
      // Binary fractions stay as the database adds them.
      {"ratio", "Sum", false, std::nullopt, "0.###############"},
      // Decimals and whole numbers sum exactly already; only their average is reworked.
      {"amount", "Sum", false, std::nullopt, ""},
      {"amount", "Average", true, std::nullopt, ""},
      {"qty", "Sum", false, std::nullopt, ""},
      {"qty", "Average", true, 2, "0.##"},
  };
  for (const auto& c : cases) {
    const Variable& v = t.Total(c.field, c.calc);
    const auto exact = ExactTotalOf(t.r, v);
    EXPECT_EQ(exact.has_value(), c.exact) << c.field << " " << c.calc;
    if (exact) {
      EXPECT_EQ(exact->averagePlaces, c.places) << c.field << " " << c.calc;
    }
    EXPECT_EQ(TotalPrintPattern(t.r, v, true), c.pattern) << c.field << " " << c.calc;
  }

  // A column that prints with a pattern of its own gives its totals that pattern.
  Element column = NewElement(ElementField, BandByType(t.r, BandDetail)->id, 0, 0);
  // The binding ties this detail element to qty, which is how its pattern can be found for the
  // totals of that field.
  column.binding.type = "field";
  column.binding.field = "qty";
  column.pattern = "#,##0";
  AddElement(t.r, column);
  // The average takes the column's pattern plus its two optional places, where the table above
  // expected "0.##". The sum of whole numbers needs no decimals and takes the pattern as it
  // stands.
  EXPECT_EQ(TotalPrintPattern(t.r, t.Total("qty", "Average"), true), "#,##0.##");
  EXPECT_EQ(TotalPrintPattern(t.r, t.Total("qty", "Sum"), true), "#,##0");
}

}  // namespace
}  // namespace orvane::model
