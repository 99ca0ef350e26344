// Summary statistics, percentiles, correlation and regression.
#include <set>

#include "analysis/analysis.h"
#include "base/numfmt.h"
#include "base/strings.h"

namespace orvane::analysis {
namespace {

// Ties the key a caller asks for to the output name; the two differ only for min and max, which
// appear as minimum and maximum. The whole flag selects an integer field and is set for count
// alone.
struct Statistic {
  std::string_view key;
  std::string_view name;  // column and field
  bool whole;
};

// Column expression by key; F is the quoted field.
std::string statisticColumn(const Statistic& s, const std::string& f) {
  const std::string alias = quoteIdent(s.name);
  // Counting the field, not the rows, leaves nulls out, in line with the other aggregates here.
  if (s.key == "count") return "COUNT(" + f + ") AS " + alias;
  if (s.key == "sum") return "SUM(" + f + ") AS " + alias;
  // PostgreSQL averages integers as numeric; the cast makes the result double precision whatever
  // the field's type.
  if (s.key == "mean") return "CAST(AVG(" + f + ") AS double precision) AS " + alias;
  if (s.key == "median") {
    return "PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY " + f + ") AS " + alias;
  }
  // The sample forms divide by n - 1: values 2, 4, 6 give variance 4 and deviation 2, and a single
  // value gives NULL.
  if (s.key == "stddev") return "STDDEV_SAMP(" + f + ") AS " + alias;
  if (s.key == "variance") return "VAR_SAMP(" + f + ") AS " + alias;
  if (s.key == "min") return "MIN(" + f + ") AS " + alias;
  // Reached for max, since findStatistic admits no other remaining key. A statistic added to that
  // table needs its own branch above, or it would be emitted as MAX.
  return "MAX(" + f + ") AS " + alias;
}

const Statistic* findStatistic(std::string_view key) {
  // Static storage keeps the returned pointer valid after the call.
  static constexpr Statistic known[] = {
      {"count", "count", true},     {"sum", "sum", false},
      {"mean", "mean", false},      {"median", "median", false},
      {"stddev", "stddev", false},  {"variance", "variance", false},
      {"min", "minimum", false},    {"max", "maximum", false},
  };
  for (const Statistic& s : known) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

const std::vector<std::string>& defaultStatistics() {
  static const std::vector<std::string> keys = {"count", "mean",   "median",
                                                "stddev", "min", "max"};
  return keys;
}

// The statement over grouped columns: the grouping column first when there is one, and the
// GROUP BY / ORDER BY tail.
std::string groupedStatement(const std::string& source, std::string_view groupBy,
                             const std::vector<std::string>& columns) {
  // Needs at least one column to form valid SQL. Both callers refuse an empty selection first.
  std::string sql =
      source + "\nSELECT\n  " + strings::Join(columns, ",\n  ") + "\nFROM source_data";
  if (!groupBy.empty()) {
    const std::string g = quoteIdent(groupBy);
    sql += "\nGROUP BY " + g + "\nORDER BY " + g;
  }
  return sql;
}

void startGrouping(std::string_view groupBy, std::vector<std::string>& columns,
                   std::vector<model::Field>& fields) {
  // Call this before adding other columns, so the group comes first in both the SELECT list and
  // the fields.
  if (groupBy.empty()) return;
  const std::string g = quoteIdent(groupBy);
  columns.push_back(g + " AS " + g);
  fields.push_back(textField(groupBy));
}

}  // namespace

Generated GenerateSummaryStatistics(std::string_view sourceSQL, std::string_view field,
                                    std::string_view groupBy,
                                    const std::vector<std::string>& stats) {
  ORVANE_TRY(requireField(field, "Field"));
  ORVANE_TRY(checkStatementName(field));
  // The grouping field is optional, so it gets the name check but no requireField.
  ORVANE_TRY(checkStatementName(groupBy));
  const std::vector<std::string>& keys = stats.empty() ? defaultStatistics() : stats;
  ORVANE_ASSIGN(std::string s, requireSource(sourceSQL));
  const std::string f = quoteIdent(field);
  std::vector<std::string> columns;
  Result r;
  startGrouping(groupBy, columns, r.fields);
  std::set<std::string, std::less<>> seen;
  // Tracked apart from columns, which already holds the grouping column when there is one and so
  // cannot show whether a statistic was chosen.
  bool any = false;
  for (const std::string& raw : keys) {
    std::string key = strings::ToLower(strings::TrimSpace(raw));
    // Blanks and repeats are skipped after normalising, so " Mean " and "mean" yield one column
    // and no output name occurs twice.
    if (key.empty() || !seen.insert(key).second) continue;
    const Statistic* stat = findStatistic(key);
    if (!stat) return Failf("unknown statistic {}", strings::Quote(key));
    columns.push_back(statisticColumn(*stat, f));
    r.fields.push_back(stat->whole ? wholeField(stat->name) : decimalField(stat->name));
    any = true;
  }
  // Reached when the list holds only blank entries; a list with no entries took the defaults
  // above.
  if (!any) return Fail("select at least one statistic");
  r.sql = groupedStatement(s, groupBy, columns);
  r.defaultName = defaultName({field, "Statistics"});
  return r;
}

Generated GeneratePercentiles(std::string_view sourceSQL, std::string_view field,
                              std::string_view groupBy, const std::vector<int64_t>& percentiles) {
  ORVANE_TRY(requireField(field, "Field"));
  ORVANE_TRY(checkStatementName(field));
  ORVANE_TRY(checkStatementName(groupBy));
  // Unlike the summary statistics, there is no default set to fall back on.
  if (percentiles.empty()) return Fail("select at least one percentile");
  ORVANE_ASSIGN(std::string s, requireSource(sourceSQL));
  const std::string f = quoteIdent(field);
  std::vector<std::string> columns;
  Result r;
  startGrouping(groupBy, columns, r.fields);
  std::set<int64_t> seen;
  for (int64_t p : percentiles) {
    if (p < 0 || p > 100) return Failf("percentile {} out of range (0\u2013100)", p);
    // A repeated percentile would produce two columns with the same name, so only the first is
    // kept, in the caller's order.
    if (!seen.insert(p).second) continue;
    const std::string name = "p" + numfmt::Int(p);
    // PERCENTILE_CONT takes a fraction, so 25 becomes 0.25 under the name p25. It interpolates
    // between neighbours: for 10, 20, 30, 40 that gives 17.5.
    columns.push_back("PERCENTILE_CONT(" + numfmt::Shortest(static_cast<double>(p) / 100.0) +
                      ") WITHIN GROUP (ORDER BY " + f + ") AS " + quoteIdent(name));
    r.fields.push_back(decimalField(name));
  }
  r.sql = groupedStatement(s, groupBy, columns);
  r.defaultName = defaultName({field, "Percentiles"});
  return r;
}

Generated GenerateCorrelation(std::string_view sourceSQL, std::string_view xField,
                              std::string_view yField) {
  ORVANE_TRY(requireField(xField, "X Field"));
  ORVANE_TRY(requireField(yField, "Y Field"));
  ORVANE_TRY(checkStatementName(xField));
  ORVANE_TRY(checkStatementName(yField));
  ORVANE_ASSIGN(std::string s, requireSource(sourceSQL));
  const std::string x = quoteIdent(xField), y = quoteIdent(yField);
  Result r;
  // CORR ignores a row where either value is null, and the filter counts by the same rule, so
  // observation_count is the number of pairs used. The correlation is NULL when one side does not
  // vary, which includes a single pair.
  r.sql = s + "\nSELECT\n  CORR(" + y + ", " + x + ") AS " + quoteIdent("correlation") +
          ",\n  COUNT(*) FILTER (WHERE " + x + " IS NOT NULL AND " + y +
          " IS NOT NULL)::bigint AS " + quoteIdent("observation_count") + "\nFROM source_data";
  r.fields = {decimalField("correlation"), wholeField("observation_count")};
  r.defaultName = defaultName({xField, "vs", yField, "Correlation"});
  return r;
}

Generated GenerateRegression(std::string_view sourceSQL, std::string_view xField,
                             std::string_view yField) {
  ORVANE_TRY(requireField(xField, "X Field"));
  ORVANE_TRY(requireField(yField, "Y Field"));
  ORVANE_TRY(checkStatementName(xField));
  ORVANE_TRY(checkStatementName(yField));
  ORVANE_ASSIGN(std::string s, requireSource(sourceSQL));
  // The REGR functions take the dependent variable first, so y must precede x; swapped, they would
  // fit x from y. The points (1,3), (2,5), (3,7) give slope 2, intercept 1, r_squared 1, average_x
  // 2 and average_y 5.
  const std::string args = quoteIdent(yField) + ", " + quoteIdent(xField);
  Result r;
  r.sql = s + "\nSELECT\n  REGR_SLOPE(" + args + ") AS " + quoteIdent("slope") +
          ",\n  REGR_INTERCEPT(" + args + ") AS " + quoteIdent("intercept") + ",\n  REGR_R2(" +
          args + ") AS " + quoteIdent("r_squared") + ",\n  REGR_COUNT(" + args +
          ")::bigint AS " + quoteIdent("observation_count") + ",\n  REGR_AVGX(" + args +
          ") AS " + quoteIdent("average_x") + ",\n  REGR_AVGY(" + args + ") AS " +
          quoteIdent("average_y") + "\nFROM source_data";
  // Listed in the order of the SELECT above; a column added or moved there must be changed here as
  // well.
  r.fields = {decimalField("slope"),           decimalField("intercept"),
              decimalField("r_squared"),       wholeField("observation_count"),
              decimalField("average_x"),       decimalField("average_y")};
  r.defaultName = defaultName({yField, "vs", xField, "Regression"});
  return r;
}

}  // namespace orvane::analysis
