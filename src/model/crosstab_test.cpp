/*
 * Pins the crosstab helpers down by exact results. The vocabulary and expression tests run tables
 * of cases and compare the returned text character by character, the generated Java included. The
 * naming and default tests build an element, let EnsureCrosstabDefaults complete it in place and
 * read the members back. The last test goes through NormalizeElement instead and also covers other
 * element kinds. Each test builds its own data, so none depends on another having run.
 */
#include "model/crosstab.h"

#include <gtest/gtest.h>

#include "model/new_report.h"
#include "model/normalize.h"

namespace orvane::model {
namespace {

// The vocabulary functions share one signature, so a plain function pointer lets a single table
// cover them all. A function with another result type, such as CrosstabCalculationRequiresNumeric,
// does not fit and is checked separately.
struct WordCase {
  std::string (*fn)(std::string_view);
  std::string in;
  std::string want;
};

TEST(Crosstab, Vocabularies) {
  const WordCase cases[] = {
      {NormalizeCrosstabSortOrder, "DESC", "Descending"},
      {NormalizeCrosstabSortOrder, " descending ", "Descending"},
      {NormalizeCrosstabSortOrder, "Desc", "Descending"},
      {NormalizeCrosstabSortOrder, "down", "Ascending"},
      {NormalizeCrosstabTotalPosition, "START", "Start"},
      {NormalizeCrosstabTotalPosition, "top", "End"},
      {NormalizeCrosstabTotalPosition, " ", "None"},
      {NormalizeCrosstabBucketType, "MONTH", "None"},
      {NormalizeCrosstabBucketType, "Months", "None"},
      {NormalizeCrosstabBucketType, "quarter", "DateQuarter"},
      {NormalizeCrosstabBucketType, " Week ", "DateWeek"},
      // Only the listed spellings map; the lower-case long forms of min and max are sums.
      {NormalizeCrosstabCalculation, "max", "Maximum"},
      {JasperCrosstabCalculation, "max", "Highest"},
      {NormalizeCrosstabCalculation, "Highest", "Maximum"},
      {NormalizeCrosstabCalculation, "maximum", "Sum"},
      {NormalizeCrosstabCalculation, "minimum", "Sum"},
      {NormalizeCrosstabCalculation, "Lowest", "Minimum"},
      {JasperCrosstabCalculation, "Lowest", "Lowest"},
      {NormalizeCrosstabCalculation, "", "Sum"},
      {NormalizeCrosstabCalculation, "Distinct Count", "DistinctCount"},
      {NormalizeCrosstabCalculation, "stddev", "StandardDeviation"},
      {NormalizeMeasureAggregation, " Mean ", "Average"},
      {NormalizeMeasureAggregation, "Median", "Median"},
      {NormalizeMeasureAggregation, "", "Count"},
      {NormalizeMeasureAggregation, "Count Distinct", "DistinctCount"},
      {CrosstabCalcFromMeasure, "Median", "Count"},
      {CrosstabCalcFromMeasure, "highest", "Maximum"},
      {CrosstabCalcFromMeasure, "sum", "Sum"},
  };
  // A failure prints the input but not the function. "max" and "Median" each occur in two rows,
  // which are told apart by the wanted word: "Maximum" against "Highest", "Median" against
  // "Count".
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << c.in;
  // The question is asked with the short spelling "avg", so the function has to understand input
  // that was never normalised by its caller.
  EXPECT_TRUE(CrosstabCalculationRequiresNumeric("avg"));
  EXPECT_FALSE(CrosstabCalculationRequiresNumeric("count"));
}

TEST(Crosstab, SafeAndUniqueNames) {
  // The space and the hyphen each turn into "_", giving 2024_sales_total, and the leading digit
  // then brings the "C_" prefix.
  EXPECT_EQ(SanitizeCrosstabName("2024 sales-total"), "C_2024_sales_total");
  // The euro sign takes three bytes in UTF-8 yet leaves a single underscore, while the letter ß in
  // the next check leaves nothing. Replacing byte by byte would fail both checks.
  EXPECT_EQ(SanitizeCrosstabName("€uro"), "_uro");
  EXPECT_EQ(SanitizeCrosstabName("Straße"), "Strae");
  EXPECT_EQ(SanitizeCrosstabName("  "), "Group");

  Element e = NewElement(ElementCrosstab, "", 0, 0);
  // Four ways to get a name: a free one is kept, a repeated one is numbered, a missing one comes
  // from the field, and with neither the position counts, so the fourth row group becomes Row4.
  e.crosstabRowGroups = {CrosstabGroup{.name = "Region"}, CrosstabGroup{.name = "Region"},
                         CrosstabGroup{.field = "Country"}, CrosstabGroup{}};
  e.crosstabMeasures = {CrosstabMeasure{.name = "Region"},
                        CrosstabMeasure{.field = "Amount", .calculation = "avg"}};
  EnsureCrosstabDefaults(e);
  EXPECT_EQ(e.crosstabRowGroups[0].name, "Region");
  EXPECT_EQ(e.crosstabRowGroups[1].name, "Region_2");
  EXPECT_EQ(e.crosstabRowGroups[2].name, "Country");
  EXPECT_EQ(e.crosstabRowGroups[3].name, "Row4");
  // Groups and measures draw on one set of used names. The row groups hold Region and Region_2 by
  // now, so the measure of the same name gets Region_3.
  EXPECT_EQ(e.crosstabMeasures[0].name, "Region_3");
  EXPECT_EQ(e.crosstabMeasures[1].name, "Amount");
  EXPECT_EQ(e.crosstabMeasures[1].calculation, "Average");
  // The label is built from the canonical word, not from the "avg" that was stored, so the
  // calculation has to be normalised before the label is made.
  EXPECT_EQ(e.crosstabMeasures[1].displayLabel, "Average of Amount");
  EXPECT_FALSE(e.crosstabRowGroups[3].id.empty());
}

TEST(Crosstab, DefaultsOfGroupsAndStyles) {
  // A bare Element, not one from NewElement, so the sizes, words and styles checked below can only
  // come from EnsureCrosstabDefaults.
  Element e;
  e.type = "crosstab";
  // The flag wins over the position: with showTotal off, "Start" ends up as "None". The next group
  // has the total on and no position, which gives "End".
  CrosstabGroup off{.name = "A", .showTotal = false, .totalPosition = "Start"};
  CrosstabGroup on{.name = "Region", .showTotal = true};
  CrosstabGroup lower{.name = "B", .showTotal = true, .totalPosition = "none"};
  e.crosstabRowGroups = {off, on, lower};
  e.crosstabColumnGroups = {CrosstabGroup{.name = "Q"}};
  e.crosstabRowHeaderStyle.backgroundColor = "#123456";
  // This border has a width, so the 1 must survive and the style stay empty. The row header's
  // border is left untouched and takes 0.5 and its colour from the default.
  e.crosstabTotalStyle.border = Border{1, "", ""};
  EnsureCrosstabDefaults(e);
  EXPECT_EQ(e.crosstabRowGroups[0].totalPosition, "None");
  EXPECT_EQ(e.crosstabRowGroups[1].totalPosition, "End");
  EXPECT_EQ(e.crosstabRowGroups[1].totalLabel, "Region Total");
  // A lower-case "none" is not the exact word, so it is normalised although the total is on.
  EXPECT_EQ(e.crosstabRowGroups[2].totalPosition, "None");
  EXPECT_EQ(e.crosstabRowGroups[0].headerWidth, 90);
  EXPECT_EQ(e.crosstabColumnGroups[0].headerHeight, 24);
  EXPECT_EQ(e.crosstabCellWidth, 80);
  EXPECT_EQ(e.crosstabCellHeight, 20);
  EXPECT_EQ(e.crosstabMeasuresLayout, "columns");
  EXPECT_EQ(e.crosstabDatasetMode, "report");
  EXPECT_EQ(e.crosstabGrandTotalLabel, "Grand Total");

  const auto& rh = e.crosstabRowHeaderStyle;
  EXPECT_EQ(rh.backgroundColor, "#123456");
  EXPECT_EQ(rh.foregroundColor, "#0F172A");
  EXPECT_EQ(rh.horizontalAlign, "Left");
  EXPECT_EQ(rh.verticalAlign, "Middle");
  // ASSERT stops the test here when the font is absent; the next line dereferences the optional.
  ASSERT_TRUE(rh.font);
  EXPECT_TRUE(rh.font->bold);
  EXPECT_EQ(rh.border.width, 0.5);
  EXPECT_EQ(rh.border.color, "#C5CCD3");
  EXPECT_EQ(e.crosstabTotalStyle.border.width, 1);
  EXPECT_EQ(e.crosstabTotalStyle.border.style, "");
  EXPECT_EQ(e.crosstabGrandTotalStyle.border.color, "#1F4E9A");
  EXPECT_FALSE(e.crosstabMeasureStyle.font->bold);

  Element other;
  other.type = "table";
  EnsureCrosstabDefaults(other);
  // The cell width stays 0 where a crosstab would have got 80, which shows that the kind is tested
  // before anything is filled in.
  EXPECT_EQ(other.crosstabCellWidth, 0);
}

TEST(Crosstab, NewElementHasTheSixStyles) {
  Element e = NewElement(ElementCrosstab, "", 0, 0);
  EXPECT_EQ(e.crosstabCornerStyle.backgroundColor, "#1F4E9A");
  EXPECT_EQ(e.crosstabGrandTotalStyle.horizontalAlign, "Right");
  EXPECT_EQ(e.crosstabMeasureStyle.border.color, "#E5E7EB");
}

TEST(Crosstab, BucketExpressions) {
  Report r;
  // One field for each path: java.sql.Date can be formatted as it is, LocalDate needs a conversion
  // first, and the text must not be formatted as a date at all.
  r.fields = {Field{"", "OrderDate", "java.sql.Date", "date", ""},
              Field{"", "Day", "java.time.LocalDate", "date", ""},
              Field{"", "Name", "java.lang.String", "text", ""}};
  struct Case {
    CrosstabGroup group;
    std::string expression;
    std::string cls;
  };
  const std::string fmt = "new java.text.SimpleDateFormat(";
  // The quarter is (month + 2) / 3 in whole numbers: March gives 5 / 3 = 1, April 6 / 3 = 2,
  // December 14 / 3 = 4. The week pattern uses "YYYY", Java's week year, since a day in late
  // December can already belong to week 01 of the next year.
  const Case cases[] = {
      {{.field = "OrderDate", .bucketType = "Day"},
       "(($F{OrderDate}) == null ? null : " + fmt + "\"yyyy-MM-dd\").format(($F{OrderDate})))",
       "java.lang.String"},
      {{.field = "OrderDate", .bucketType = "week"},
       "(($F{OrderDate}) == null ? null : " + fmt + "\"YYYY-'W'ww\").format(($F{OrderDate})))",
       "java.lang.String"},
      {{.field = "Day", .bucketType = "Month"},
       "(($F{Day}) == null ? null : " + fmt +
           "\"yyyy-MM\").format(java.sql.Date.valueOf(($F{Day}))))",
       "java.lang.String"},
      {{.field = "OrderDate", .bucketType = "DateQuarter"},
       "(($F{OrderDate}) == null ? null : " + fmt + "\"yyyy\").format(($F{OrderDate})) + \"Q\" + "
           "String.valueOf((Integer.parseInt(" + fmt +
           "\"MM\").format(($F{OrderDate}))) + 2) / 3))",
       "java.lang.String"},
      // A day bucket over a text keeps the plain field.
      {{.field = "Name", .bucketType = "Day"}, "$F{Name}", "java.lang.String"},
      {{.field = "Unknown"}, "$F{Unknown}", "java.lang.Double"},
      {{.expression = " $F{a} + 1 ", .valueClass = "java.lang.Integer"}, "$F{a} + 1",
       "java.lang.Integer"},
      {{}, "\"\"", "java.lang.String"},
  };
  for (const auto& c : cases) {
    auto got = CrosstabBucketExpression(&r, c.group);
    EXPECT_EQ(got.expression, c.expression) << c.group.field;
    EXPECT_EQ(got.javaClass, c.cls) << c.group.field;
  }
  // Without a report there is no field list to search, so the group's own valueClass decides the
  // conversion. SimpleDateFormat cannot format a ZonedDateTime, hence the detour through an
  // Instant to java.util.Date.
  auto instant = CrosstabBucketExpression(
      nullptr, CrosstabGroup{.field = "t", .valueClass = "java.time.ZonedDateTime",
                             .bucketType = "Year"});
  EXPECT_EQ(instant.expression, "(($F{t}) == null ? null : " + fmt +
                                    "\"yyyy\").format(java.util.Date.from(($F{t}).toInstant())))");
}

TEST(Crosstab, MeasureExpressions) {
  Report r;
  r.fields = {Field{"", "Amount", "java.math.BigDecimal", "double", ""},
              Field{"", "Qty", "java.lang.Long", "integer", ""}};
  struct Case {
    CrosstabMeasure m;
    std::string expression;
    std::string cls;
  };
  // The declared class follows the calculation as well as the field: both counts are Integer over
  // a BigDecimal field, and the average of a Long is a Double so that its fraction is kept. A
  // field the report does not know is taken as Double.
  const Case cases[] = {
      // A row count is a number; declared Boolean it would print "true".
      {{.field = "Amount", .calculation = "Count", .countRows = true}, "Boolean.TRUE",
       "java.lang.Integer"},
      {{.field = "Amount", .calculation = "Sum"}, "$F{Amount}", "java.math.BigDecimal"},
      {{.field = "Qty", .calculation = "Average"}, "$F{Qty}", "java.lang.Double"},
      {{.field = "Amount", .calculation = "DistinctCount"}, "$F{Amount}", "java.lang.Integer"},
      {{.field = "Nope", .calculation = "First"}, "$F{Nope}", "java.lang.Double"},
      {{.calculation = "Maximum"}, "Boolean.TRUE", "java.lang.String"},
  };
  for (const auto& c : cases) {
    auto got = CrosstabMeasureExpression(&r, c.m);
    EXPECT_EQ(got.expression, c.expression) << c.m.field << " " << c.m.calculation;
    EXPECT_EQ(got.javaClass, c.cls) << c.m.field << " " << c.m.calculation;
  }
}

TEST(Crosstab, EstimatedWidth) {
  Element e;
  e.type = "crosstab";
  e.crosstabRowGroups = {CrosstabGroup{.headerWidth = 100}, CrosstabGroup{}};
  e.crosstabColumnGroups = {CrosstabGroup{.showTotal = true}};
  e.crosstabMeasures.resize(3);
  e.crosstabCellWidth = 80;
  e.crosstabMeasuresLayout = "columns";
  // The headers take 100 plus 90, the default standing in for the width left at 0, so 190. The
  // other 960 is four times the 240 points that three measures of 80 need side by side.
  EXPECT_EQ(EstimatedCrosstabWidth(e), 1150);
  Element other;
  other.bounds.width = 33;
  EXPECT_EQ(EstimatedCrosstabWidth(other), 33);
}

// Loading a report completes every kind's settings.
TEST(Crosstab, NormalizationCompletesTheKinds) {
  Element crosstab;
  crosstab.type = std::string(ElementCrosstab);
  crosstab.crosstabMeasures = {CrosstabMeasure{.calculation = "avg"}};
  Element freq;
  freq.type = std::string(ElementFrequencyTable);
  Element barcode;
  barcode.type = std::string(ElementBarcode);
  barcode.barcodeSymbology = "ean 8";
  Element qr;
  qr.type = std::string(ElementQRCode);
  // A negative margin is replaced by 2, not clamped to 0.
  qr.qrMargin = -1;
  EXPECT_EQ(NormalizeElement(crosstab).crosstabMeasures[0].calculation, "Average");
  EXPECT_EQ(NormalizeElement(freq).frequencySort, "countDesc");
  EXPECT_EQ(NormalizeElement(barcode).barcodeSymbology, "EAN8");
  EXPECT_EQ(NormalizeElement(qr).qrMargin, 2);
}

}  // namespace
}  // namespace orvane::model
