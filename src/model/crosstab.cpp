/*
 * Completes and normalises the settings of a crosstab element and turns its groups and measures
 * into Java expressions with value classes for JasperReports. EnsureCrosstabDefaults edits the
 * element in place: groups and measures first, then the six cell styles and the grand total label.
 * The normalising functions reduce several spellings to one word and fall back to a fixed word
 * where they can. The expression builders and the width estimate apply their own fallbacks, so
 * they also work on an element that has not been completed. Nothing is kept between calls; the set
 * of used names lives for one pass.
 */
#include "model/crosstab.h"

#include <algorithm>
#include <initializer_list>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/calculated_fields.h"
#include "model/constants.h"

namespace orvane::model {
namespace {

bool In(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

bool IsDateClass(std::string_view c) {
  return In(c, {"java.util.Date", "java.sql.Date", "java.sql.Time", "java.sql.Timestamp",
                "java.time.Instant", "java.time.LocalDate", "java.time.LocalDateTime",
                "java.time.ZonedDateTime"});
}

// The value as a java.util.Date, which is all SimpleDateFormat formats.
std::string AsUtilDate(std::string_view expr, std::string_view cls) {
  // The brackets make a following call such as .toInstant() apply to the whole expression and not
  // just to its last operand. The java.util and java.sql classes need no conversion, since the
  // latter derive from java.util.Date.
  std::string e = "(" + std::string(expr) + ")";
  if (cls == "java.time.LocalDate") return "java.sql.Date.valueOf(" + e + ")";
  if (cls == "java.time.LocalDateTime") return "java.sql.Timestamp.valueOf(" + e + ")";
  if (cls == "java.time.Instant") return "java.util.Date.from(" + e + ")";
  if (cls == "java.time.ZonedDateTime") return "java.util.Date.from(" + e + ".toInstant())";
  return e;
}

// The pattern goes into a Java string literal without escaping, so it must not contain a double
// quote or a backslash. The single quotes around W in the week pattern are fine.
std::string Format(std::string_view pattern, std::string_view date) {
  return "new java.text.SimpleDateFormat(\"" + std::string(pattern) + "\").format(" +
         std::string(date) + ")";
}

// Returns a trimmed copy and not a view, because callers pass temporaries such as "Row1" that are
// gone once the call's statement ends.
std::string FirstNonBlank(std::initializer_list<std::string_view> values) {
  for (auto v : values) {
    std::string t = strings::TrimSpace(v);
    if (!t.empty()) return t;
  }
  return {};
}

// The report's value reference for a field, or $F{...} without a report.
std::string ValueRef(const Report* report, const std::string& field) {
  if (report != nullptr) return JasperValueRef(*report, field);
  // An empty field gives an empty string and not "$F{}", so callers can test for it and put in
  // their own default.
  return field.empty() ? std::string() : "$F{" + field + "}";
}

// A stored class wins over the one looked up from the field. The result can still be empty, and
// each caller then picks its own default class.
std::string StoredOrFieldClass(const Report* report, std::string_view valueClass,
                               const std::string& field) {
  std::string cls = strings::TrimSpace(valueClass);
  if (cls.empty() && report != nullptr && !field.empty()) cls = FieldOrCalcClass(*report, field);
  return cls;
}

CrosstabCellStyle DefaultStyle(std::string_view bg, std::string_view fg, std::string_view h,
                               std::string_view borderColor, bool bold) {
  CrosstabCellStyle s;
  s.backgroundColor = std::string(bg);
  s.foregroundColor = std::string(fg);
  s.font = Font{"SansSerif", 10, bold, false, false};
  s.horizontalAlign = std::string(h);
  s.verticalAlign = "Middle";
  s.border = Border{0.5, std::string(borderColor), "solid"};
  return s;
}

void EnsureGroups(std::vector<CrosstabGroup>& groups, std::string_view fallbackPrefix, bool rows,
                  std::unordered_set<std::string>& used) {
  for (size_t i = 0; i < groups.size(); ++i) {
    CrosstabGroup& g = groups[i];
    if (g.id.empty()) g.id = uuid::NewString();
    std::string base = strings::TrimSpace(g.name);
    // A blank name falls back to the field and then to a one-based name: the first row group
    // without either becomes "Row1".
    if (base.empty()) base = FirstNonBlank({g.field, std::string(fallbackPrefix) + std::to_string(i + 1)});
    g.name = uniqueCrosstabName(SanitizeCrosstabName(base), used);
    g.sortOrder = NormalizeCrosstabSortOrder(g.sortOrder);
    g.bucketType = NormalizeCrosstabBucketType(g.bucketType);
    // showTotal decides and totalPosition follows: without a total any stored position is
    // overwritten, and with one an empty or "None" position becomes "End".
    if (!g.showTotal) {
      g.totalPosition = "None";
    } else if (g.totalPosition.empty() || g.totalPosition == "None") {
      g.totalPosition = "End";
    } else {
      g.totalPosition = NormalizeCrosstabTotalPosition(g.totalPosition);
    }
    if (rows) {
      if (g.headerWidth < 1) g.headerWidth = 90;
    } else {
      if (g.headerHeight < 1) g.headerHeight = 24;
    }
    // Has to come after the name is made unique, since the label is built from the final name, for
    // example "Region_2 Total".
    if (g.showTotal && strings::TrimSpace(g.totalLabel).empty()) g.totalLabel = g.name + " Total";
  }
}

}  // namespace

std::string NormalizeCrosstabSortOrder(std::string_view s) {
  const std::string k = strings::ToLower(strings::TrimSpace(s));
  return k == "desc" || k == "descending" ? "Descending" : "Ascending";
}

std::string NormalizeCrosstabTotalPosition(std::string_view s) {
  const std::string k = strings::ToLower(strings::TrimSpace(s));
  if (k.empty() || k == "none") return "None";
  if (k == "start") return "Start";
  return "End";
}

std::string NormalizeCrosstabBucketType(std::string_view s) {
  const std::string k = strings::TrimSpace(s);
  if (In(k, {"Day", "day", "DateDay"})) return "DateDay";
  if (In(k, {"Week", "week", "DateWeek"})) return "DateWeek";
  if (In(k, {"Month", "month", "DateMonth"})) return "DateMonth";
  if (In(k, {"Quarter", "quarter", "DateQuarter"})) return "DateQuarter";
  if (In(k, {"Year", "year", "DateYear"})) return "DateYear";
  return "None";
}

// Matches the listed spellings exactly, without lower-casing first. Anything else, a blank value
// included, becomes "Sum".
std::string NormalizeCrosstabCalculation(std::string_view s) {
  const std::string k = strings::TrimSpace(s);
  if (In(k, {"Count", "count"})) return "Count";
  if (In(k, {"DistinctCount", "distinctCount", "Distinct Count", "distinct"})) {
    return "DistinctCount";
  }
  if (In(k, {"Average", "average", "Avg", "avg"})) return "Average";
  if (In(k, {"Minimum", "Min", "min", "Lowest", "lowest"})) return "Minimum";
  if (In(k, {"Maximum", "Max", "max", "Highest", "highest"})) return "Maximum";
  if (In(k, {"First", "first"})) return "First";
  if (In(k, {"StandardDeviation", "standardDeviation", "StdDev", "stddev"})) {
    return "StandardDeviation";
  }
  if (In(k, {"Variance", "variance"})) return "Variance";
  if (In(k, {"Nothing", "nothing"})) return "Nothing";
  return "Sum";
}

// JasperReports calls these two calculations Lowest and Highest; the other normalised words pass
// through unchanged.
std::string JasperCrosstabCalculation(std::string_view s) {
  std::string c = NormalizeCrosstabCalculation(s);
  if (c == "Minimum") return "Lowest";
  if (c == "Maximum") return "Highest";
  return c;
}

// Ignores case, and returns an unlisted word trimmed but otherwise as it was.
// CrosstabCalcFromMeasure turns such a word into "Count", whereas NormalizeCrosstabCalculation
// would make it "Sum".
std::string NormalizeMeasureAggregation(std::string_view s) {
  const std::string t = strings::TrimSpace(s);
  const std::string k = strings::ToLower(t);
  if (In(k, {"", "count", "record count", "count of records"})) return "Count";
  if (In(k, {"countdistinct", "distinctcount", "count distinct", "distinct count"})) {
    return "DistinctCount";
  }
  if (k == "sum") return "Sum";
  if (In(k, {"avg", "mean", "average"})) return "Average";
  if (In(k, {"min", "minimum", "lowest"})) return "Minimum";
  if (In(k, {"max", "maximum", "highest"})) return "Maximum";
  return t;
}

std::string CrosstabCalcFromMeasure(std::string_view s) {
  std::string a = NormalizeMeasureAggregation(s);
  if (In(a, {"Sum", "Average", "Minimum", "Maximum", "DistinctCount"})) return a;
  return "Count";
}

bool CrosstabCalculationRequiresNumeric(std::string_view s) {
  return In(NormalizeCrosstabCalculation(s), {"Sum", "Average", "Variance", "StandardDeviation"});
}

// Keeps ASCII letters, digits and underscores, turns spaces and hyphens into underscores and drops
// the rest, except that a dropped first character leaves an underscore. "Sales 2024-Q1" gives
// "Sales_2024_Q1", "Élan" gives "_lan" and "2024" gives "C_2024", as a Java identifier cannot
// start with a digit.
std::string SanitizeCrosstabName(std::string_view s) {
  const std::string t = strings::TrimSpace(s);
  if (t.empty()) return "Group";
  std::string out;
  bool first = true;
  for (size_t i = 0; i < t.size();) {
    // DecodeRune moves i past the character it read; the loop has no other step.
    const char32_t r = strings::DecodeRune(t, i);
    const bool keep =
        (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '_';
    if (keep) {
      out.push_back(static_cast<char>(r));
    } else if (r == ' ' || r == '-' || first) {
      out.push_back('_');
    }
    first = false;
  }
  if (!out.empty() && out[0] >= '0' && out[0] <= '9') out = "C_" + out;
  return out;
}

// Records the name it returns, so the order of calls decides who keeps the plain form: "Region"
// twice gives "Region" and then "Region_2".
std::string uniqueCrosstabName(std::string_view name, std::unordered_set<std::string>& used) {
  std::string n(name);
  if (!used.contains(n)) {
    used.insert(n);
    return n;
  }
  for (int i = 2;; ++i) {
    std::string candidate = n + "_" + std::to_string(i);
    if (!used.contains(candidate)) {
      used.insert(candidate);
      return candidate;
    }
  }
}

CrosstabExpr CrosstabBucketExpression(const Report* report, const CrosstabGroup& group) {
  const std::string f = strings::TrimSpace(group.field);
  std::string expr = ValueRef(report, f);
  std::string custom = strings::TrimSpace(group.expression);
  // A custom expression replaces the field reference, but the class still comes from valueClass or
  // else from the field, never from the custom text.
  if (!custom.empty()) expr = std::move(custom);
  std::string cls = StoredOrFieldClass(report, group.valueClass, f);
  if (expr.empty()) expr = "\"\"";
  if (cls.empty()) cls = "java.lang.String";
  const std::string bucket = NormalizeCrosstabBucketType(group.bucketType);
  // Only date classes are bucketed; otherwise the value keeps its own class. A bucketed date
  // becomes a String.
  if (bucket == "None" || !IsDateClass(cls)) return {expr, cls};

  // The conversion ends up in the branch behind the null check, so it is not reached for a null
  // date. The expression is repeated in the generated text and is evaluated more than once per
  // record.
  const std::string date = AsUtilDate(expr, cls);
  std::string text;
  if (bucket == "DateDay") {
    // Year first and zero-padded, so that sorting the text also sorts by time. The other bucket
    // formats keep to this too.
    text = Format("yyyy-MM-dd", date);
  } else if (bucket == "DateWeek") {
    // The week-based year: 2024-12-30 lies in the first week of 2025.
    text = Format("YYYY-'W'ww", date);
  } else if (bucket == "DateMonth") {
    text = Format("yyyy-MM", date);
  } else if (bucket == "DateYear") {
    text = Format("yyyy", date);
  } else {
    // Integer division maps months to quarters: March gives (3 + 2) / 3 = 1, April gives 2 and
    // December gives 4, as in "2024Q4".
    text = Format("yyyy", date) + " + \"Q\" + String.valueOf((Integer.parseInt(" +
           Format("MM", date) + ") + 2) / 3)";
  }
  // A null date is a null bucket; the formatter would throw on it.
  return {"((" + expr + ") == null ? null : " + text + ")", "java.lang.String"};
}

CrosstabExpr CrosstabMeasureExpression(const Report* report, const CrosstabMeasure& measure) {
  const std::string c = NormalizeCrosstabCalculation(measure.calculation);
  // A constant that is not null makes the count include each record, even where the field is null.
  // The class is that of the count, not of the expression.
  if (c == "Count" && measure.countRows) return {"Boolean.TRUE", "java.lang.Integer"};
  const std::string f = strings::TrimSpace(measure.field);
  std::string expr = strings::TrimSpace(measure.expression);
  if (expr.empty() && !f.empty()) expr = ValueRef(report, f);
  if (expr.empty()) expr = "Boolean.TRUE";
  std::string cls = StoredOrFieldClass(report, measure.valueClass, f);
  if (c == "Count" || c == "DistinctCount") {
    cls = "java.lang.Integer";
  } else if (c == "Sum") {
    if (cls.empty()) cls = "java.lang.Double";
  } else if (c == "Average" || c == "Variance" || c == "StandardDeviation") {
    // An average of 1 and 2 held as an Integer would lose the half, so whole-number classes are
    // widened to Double. Other stored classes are kept.
    if (cls.empty() || cls == "java.lang.Integer" || cls == "java.lang.Long") {
      cls = "java.lang.Double";
    }
  } else if (cls.empty()) {
    cls = "java.lang.String";
  }
  return {expr, cls};
}

// The order must match crosstabCellStyles: corner, row header, column header, measure, total,
// grand total. EnsureCrosstabDefaults pairs the two lists by index.
std::vector<CrosstabCellStyle> DefaultCrosstabStyles() {
  return {DefaultStyle("#1F4E9A", "#FFFFFF", "Center", "#C5CCD3", true),
          DefaultStyle("#EEF1F5", "#0F172A", "Left", "#C5CCD3", true),
          DefaultStyle("#D6E3F5", "#0F172A", "Center", "#C5CCD3", true),
          DefaultStyle("#FFFFFF", "#0F172A", "Right", "#E5E7EB", false),
          DefaultStyle("#E8ECF0", "#0F172A", "Right", "#C5CCD3", true),
          DefaultStyle("#1F4E9A", "#FFFFFF", "Right", "#1F4E9A", true)};
}

// The pointers lead into the given element and are valid only while it exists and stays in place.
std::array<CrosstabCellStyle*, 6> crosstabCellStyles(Element& e) {
  return {&e.crosstabCornerStyle,        &e.crosstabRowHeaderStyle,
          &e.crosstabColumnHeaderStyle,  &e.crosstabMeasureStyle,
          &e.crosstabTotalStyle,         &e.crosstabGrandTotalStyle};
}

CrosstabCellStyle mergeCrosstabStyle(const CrosstabCellStyle& current,
                                     const CrosstabCellStyle& fallback) {
  CrosstabCellStyle s = current;
  if (s.backgroundColor.empty()) s.backgroundColor = fallback.backgroundColor;
  if (s.foregroundColor.empty()) s.foregroundColor = fallback.foregroundColor;
  if (s.horizontalAlign.empty()) s.horizontalAlign = fallback.horizontalAlign;
  if (s.verticalAlign.empty()) s.verticalAlign = fallback.verticalAlign;
  if (!s.font) s.font = fallback.font;
  // The border is taken over as a whole, and only when it has neither style nor width. A zero
  // width with a style such as "solid" counts as set and is kept.
  if (s.border.style.empty() && s.border.width == 0) s.border = fallback.border;
  return s;
}

void EnsureCrosstabDefaults(Element& e) {
  if (e.type != ElementCrosstab) return;
  if (e.crosstabDatasetMode.empty()) e.crosstabDatasetMode = "report";
  if (e.crosstabMeasuresLayout.empty()) e.crosstabMeasuresLayout = "columns";
  if (e.crosstabCellWidth < 1) e.crosstabCellWidth = 80;
  if (e.crosstabCellHeight < 1) e.crosstabCellHeight = 20;
  if (e.crosstabColumnBreakOffset < 0) e.crosstabColumnBreakOffset = 0;

  // One set serves rows, columns and measures, so a name is unique across the whole crosstab.
  // Names given in an earlier pass are kept on a repeated one.
  std::unordered_set<std::string> used;
  EnsureGroups(e.crosstabRowGroups, "Row", true, used);
  EnsureGroups(e.crosstabColumnGroups, "Col", false, used);
  for (size_t k = 0; k < e.crosstabMeasures.size(); ++k) {
    CrosstabMeasure& m = e.crosstabMeasures[k];
    if (m.id.empty()) m.id = uuid::NewString();
    m.calculation = NormalizeCrosstabCalculation(m.calculation);
    std::string base = strings::TrimSpace(m.name);
    if (base.empty()) {
      base = FirstNonBlank({m.displayLabel, m.field, "Measure" + std::to_string(k + 1)});
    }
    m.name = uniqueCrosstabName(SanitizeCrosstabName(base), used);
    if (strings::TrimSpace(m.displayLabel).empty()) {
      // Uses the normalised calculation and the final name, so both must be set before this. A sum
      // over the field amount is labelled "Sum of amount".
      m.displayLabel = m.calculation + " of " + FirstNonBlank({m.field, m.name});
    }
  }

  const auto defaults = DefaultCrosstabStyles();
  auto styles = crosstabCellStyles(e);
  for (size_t i = 0; i < styles.size(); ++i) {
    *styles[i] = mergeCrosstabStyle(*styles[i], defaults[i]);
  }
  if (strings::TrimSpace(e.crosstabGrandTotalLabel).empty()) {
    e.crosstabGrandTotalLabel = "Grand Total";
  }
}

// A rough width, since the number of data columns depends on the data: three are assumed, plus one
// for each column group with a total. One row header of 90, cells of 80, one such group and two
// measures side by side give 90 + 2 * 80 * 4 = 730.
double EstimatedCrosstabWidth(const Element& e) {
  if (e.type != ElementCrosstab) return e.bounds.width;
  double width = 0;
  for (const auto& g : e.crosstabRowGroups) width += g.headerWidth <= 0 ? 90 : g.headerWidth;
  const double w = e.crosstabCellWidth <= 0 ? 80 : static_cast<double>(e.crosstabCellWidth);
  double n = 3;
  for (const auto& g : e.crosstabColumnGroups) {
    if (g.showTotal) n += 1;
  }
  double k = 1;
  if (e.crosstabMeasuresLayout == "columns" && e.crosstabMeasures.size() > 1) {
    k = static_cast<double>(e.crosstabMeasures.size());
  }
  return width + k * w * n;
}

}  // namespace orvane::model
