/*
 * Turns a dataset's SQL and an analysis spec into a PostgreSQL statement, together with the report
 * fields and default name that describe its result. Generate narrows the source to the current
 * group when the scope asks for it, then hands it to the generator for the spec's type. The
 * generators defined here check the field name, wrap the source as the CTE source_data and append
 * their own SELECT to it. Nothing is run here: errors cover only missing or unusable input, and
 * each field list has to stay in step with the columns its SQL returns.
 */
#include "analysis/analysis.h"

#include "base/numfmt.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "model/scope.h"
#include "sqldialect/dialect.h"

namespace orvane::analysis {
namespace {

const sqldialect::Dialect& Postgres() { return sqldialect::ForProvider("postgis"); }

model::Field makeField(std::string_view name, std::string_view cls, std::string_view dataType) {
  model::Field f;
  // Each call makes a new id, so generating the same analysis twice gives fields with equal names
  // but different ids.
  f.id = uuid::NewString();
  f.name = std::string(name);
  f.class_ = std::string(cls);
  f.dataType = std::string(dataType);
  return f;
}

// The source with its trailing semicolons (and what only follows them) dropped, trimmed.
std::string cleanSource(std::string_view source) {
  std::string trimmed = strings::TrimSpace(source);
  if (trimmed.empty()) return "";
  // Trimmed a second time because dropping the semicolon can leave the space before it: "SELECT 1
  // ;" becomes "SELECT 1".
  return strings::TrimSpace(sqldialect::TrimTrailingSemicolon(trimmed, &Postgres()));
}

}  // namespace

std::string quoteIdent(std::string_view name) { return Postgres().QuoteIdent(name); }

model::Field textField(std::string_view name) {
  return makeField(name, "java.lang.String", "text");
}
// Pairs with the ::bigint casts in the generated SQL, as decimalField does with ::double
// precision. A cast and its field class have to change together.
model::Field wholeField(std::string_view name) {
  return makeField(name, "java.lang.Long", "integer");
}
model::Field decimalField(std::string_view name) {
  return makeField(name, "java.lang.Double", "double");
}
model::Field geometryField(std::string_view name) {
  return makeField(name, "java.lang.Object", "geometry");
}

bool IsPostGISProvider(std::string_view providerID) {
  std::string p = strings::ToLower(strings::TrimSpace(providerID));
  // A blank provider counts as PostGIS. Case and outer spaces do not matter, so " Postgres "
  // matches too.
  return p.empty() || p == "postgis" || p == "postgresql" || p == "postgres";
}

std::string WrapSource(std::string_view source) {
  std::string s = cleanSource(source);
  if (s.empty()) return "";
  // The line break before the closing parenthesis matters: if the source ends in a "--" comment,
  // the parenthesis would otherwise become part of it. The text ends right after the CTE, so a
  // caller can go on with a SELECT or with a comma and another CTE.
  return "WITH source_data AS (\n" + s + "\n)";
}

std::string ApplyCurrentGroupFilter(std::string_view source, std::string_view groupField) {
  std::string s = cleanSource(source);
  if (s.empty()) return "";
  std::string group = strings::TrimSpace(groupField);
  // Without a group field the source comes back cleaned but unfiltered. Generate refuses a blank
  // group before it gets here, so there a missing field is an error and not a silent whole-dataset
  // analysis.
  if (group.empty()) return s;
  return "SELECT * FROM (\n" + s + "\n) AS _analysis_src WHERE " + quoteIdent(group) + " = $P{" +
         std::string(kGroupValueParam) + "}";
}

Status requireField(std::string_view value, std::string_view label) {
  if (strings::TrimSpace(value).empty()) return Failf("{} is required", label);
  return Ok();
}

::orvane::Result<std::string> requireSource(std::string_view source) {
  std::string wrapped = WrapSource(source);
  if (wrapped.empty()) return Fail("current dataset has no SQL query");
  return wrapped;
}

// Joins the parts that are not blank, each trimmed: " age " and "Frequency" give "age Frequency".
std::string defaultName(std::initializer_list<std::string_view> parts) {
  std::vector<std::string> kept;
  for (std::string_view p : parts) {
    std::string t = strings::TrimSpace(p);
    if (!t.empty()) kept.push_back(std::move(t));
  }
  if (kept.empty()) return "Analysis";
  return strings::Join(kept, " ");
}

// Quoting a name as an SQL identifier is not enough here, since JasperReports looks for its
// parameter markers in the query text without regard to SQL quotes. A column named with "$P{"
// would be read as a parameter. PostgreSQL cannot take a NUL character in a statement at all.
Status checkStatementName(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    return Failf("{} {} holds a NUL character", what, strings::Quote(text));
  }
  for (std::string_view marker : {"$P{", "$P!{", "$X{"}) {
    if (text.find(marker) != std::string_view::npos) {
      return Failf("{} {} holds a report parameter marker", what, strings::Quote(text));
    }
  }
  return Ok();
}

Generated Generate(std::string_view sourceSQL, const model::AnalysisSpec& spec) {
  std::string source(sourceSQL);
  // The filter goes on before the type is looked at, so it works the same for every analysis: the
  // generator just receives a narrower source.
  if (model::ResolveAnalysisScope(spec) == "currentGroup") {
    std::string group = strings::TrimSpace(spec.groupField);
    if (group.empty()) return Fail("group field is required for Current Group analysis scope");
    ORVANE_TRY(checkStatementName(group));
    source = ApplyCurrentGroupFilter(source, group);
  }
  const std::string& t = spec.type;
  if (t == "frequency") return GenerateFrequency(source, spec.field, spec.frequencySort);
  if (t == "numericDistribution") {
    // Zero stands for "not set" and becomes 10 bins. Other values pass through unchanged, so the
    // generator's range check still refuses 1 or -5.
    return GenerateNumericDistribution(source, spec.field, spec.bins == 0 ? 10 : spec.bins);
  }
  if (t == "summaryStats") {
    return GenerateSummaryStatistics(source, spec.field, spec.groupBy, spec.stats);
  }
  if (t == "percentiles") {
    return GeneratePercentiles(source, spec.field, spec.groupBy, spec.percentiles);
  }
  if (t == "correlation") return GenerateCorrelation(source, spec.xField, spec.yField);
  if (t == "regression") return GenerateRegression(source, spec.xField, spec.yField);
  if (t == "geometrySummary") {
    return GenerateGeometrySummary(source, spec.geometryColumn, spec.geometryType, spec.srid);
  }
  if (t == "pointDistribution") {
    return GeneratePointDistribution(source, spec.geometryColumn, spec.geometryType);
  }
  if (t == "nearestNeighbor") {
    return GenerateNearestNeighbor(source, spec.geometryColumn, spec.geometryType);
  }
  if (t == "areaStats") {
    return GenerateAreaStatistics(source, spec.geometryColumn, spec.geometryType, spec.srid);
  }
  if (t == "lengthStats") {
    return GenerateLengthStatistics(source, spec.geometryColumn, spec.geometryType, spec.srid);
  }
  // Types are compared exactly, case included, so "Frequency" ends up here as unsupported. A blank
  // type gets a message of its own.
  if (strings::TrimSpace(t).empty()) return Fail("analysis type is required");
  return Failf("unsupported analysis type {}", strings::Quote(t));
}

// Sorting by count breaks ties by value, which keeps the order of equally frequent values stable
// between runs. A blank or unknown sort falls through to the highest count first.
std::string frequencyOrder(std::string_view sort, std::string_view value) {
  const std::string s = strings::ToLower(strings::TrimSpace(sort));
  const std::string count = quoteIdent("count");
  // The rows without a value come last whichever way the values run.
  const std::string v(value);
  if (s == "count_asc") return count + " ASC, " + v + " ASC NULLS LAST";
  if (s == "value_asc") return v + " ASC NULLS LAST";
  if (s == "value_desc") return v + " DESC NULLS LAST";
  return count + " DESC, " + v + " ASC NULLS LAST";
}

// The sort column is written as source_data.<field> because PostgreSQL resolves a bare name in
// ORDER BY to an output column first. For a source column called "value" that would be the printed
// text, which puts "10" before "9".
Generated GenerateFrequency(std::string_view sourceSQL, std::string_view field,
                            std::string_view sort) {
  ORVANE_TRY(requireField(field, "Field"));
  ORVANE_TRY(checkStatementName(field));
  ORVANE_ASSIGN(std::string s, requireSource(sourceSQL));
  const std::string f = quoteIdent(field);
  // The window sum over the grouped counts is the total number of rows, so groups of 3 and 1 rows
  // get 75 and 25 percent.
  Result r;
  // The rows without a value are counted in a row of their own, so that the shares add up to
  // every row; the values keep their own order (a number's, a date's), read from the source's
  // column rather than from the text printed.
  r.sql = s + "\nSELECT\n  COALESCE((" + f + ")::text, '(no value)') AS " + quoteIdent("value") +
          ",\n  COUNT(*)::bigint AS " + quoteIdent("count") +
          ",\n  (COUNT(*) * 100.0 / NULLIF(SUM(COUNT(*)) OVER (), 0))::double precision AS " +
          quoteIdent("percent") + "\nFROM source_data\nGROUP BY " + f + "\nORDER BY " +
          frequencyOrder(sort, "source_data." + f);
  r.fields = {textField("value"), wholeField("count"), decimalField("percent")};
  r.defaultName = defaultName({field, "Frequency"});
  return r;
}

// The SQL works in stages: bounds finds the range, hist gives each value a bucket, and
// generate_series supplies the bins, so an empty bin still appears with count 0. For values from 0
// to 100 in 10 bins, bin 3 runs from 20 to 30, and 100 itself falls in bin 10. If all values are
// equal there is one bin that starts and ends at that value; with no values there are no rows.
// Nulls are not counted.
Generated GenerateNumericDistribution(std::string_view sourceSQL, std::string_view field,
                                      int64_t bins) {
  ORVANE_TRY(requireField(field, "Field"));
  ORVANE_TRY(checkStatementName(field));
  // Both limits are allowed. The default of 10 is filled in by Generate alone, so a direct call
  // with 0 fails here.
  if (bins < 2 || bins > 100) return Failf("bins must be between {} and {}", 2, 100);
  ORVANE_ASSIGN(std::string s, requireSource(sourceSQL));
  const std::string f = quoteIdent(field);
  const std::string b = numfmt::Int(bins);
  Result r;
  // width_bucket puts the maximum itself into bucket B + 1, which the series stops short of;
  // LEAST keeps it in the last bucket.
  r.sql = s + "\n, bounds AS (\n  SELECT\n    MIN(" + f + ")::double precision AS vmin,\n    MAX(" +
          f + ")::double precision AS vmax,\n    COUNT(" + f +
          ")::bigint AS n\n  FROM source_data\n  WHERE " + f +
          " IS NOT NULL\n)\n, hist AS (\n  SELECT\n    CASE\n      WHEN b.n = 0 THEN NULL\n"
          "      WHEN b.vmin = b.vmax THEN 1\n      ELSE LEAST(width_bucket(s." +
          f + "::double precision, b.vmin, b.vmax + CASE WHEN b.vmin = b.vmax THEN 1 ELSE 0 END, " +
          b + "), " + b +
          ")\n    END AS bucket,\n    b.vmin,\n    b.vmax,\n    b.n,\n    CASE\n"
          "      WHEN b.n = 0 OR b.vmin = b.vmax THEN 0::double precision\n"
          "      ELSE (b.vmax - b.vmin) / " +
          b + "::double precision\n    END AS width\n  FROM source_data s\n  CROSS JOIN bounds b\n"
          "  WHERE s." +
          f +
          " IS NOT NULL AND b.n > 0\n)\nSELECT\n  CASE\n"
          "    WHEN (SELECT n FROM bounds) = 0 THEN NULL::double precision\n"
          "    WHEN (SELECT vmin FROM bounds) = (SELECT vmax FROM bounds) THEN (SELECT vmin FROM "
          "bounds)\n"
          "    ELSE (SELECT vmin FROM bounds) + (gs.bucket - 1) * ((SELECT vmax FROM bounds) - "
          "(SELECT vmin FROM bounds)) / " +
          b + "::double precision\n  END AS " + quoteIdent("bin_start") +
          ",\n  CASE\n    WHEN (SELECT n FROM bounds) = 0 THEN NULL::double precision\n"
          "    WHEN (SELECT vmin FROM bounds) = (SELECT vmax FROM bounds) THEN (SELECT vmax FROM "
          "bounds)\n"
          "    ELSE (SELECT vmin FROM bounds) + gs.bucket * ((SELECT vmax FROM bounds) - (SELECT "
          "vmin FROM bounds)) / " +
          b + "::double precision\n  END AS " + quoteIdent("bin_end") +
          ",\n  COALESCE(h.cnt, 0)::bigint AS " + quoteIdent("count") +
          "\nFROM generate_series(1, CASE WHEN (SELECT n FROM bounds) = 0 THEN 0 WHEN (SELECT "
          "vmin FROM bounds) = (SELECT vmax FROM bounds) THEN 1 ELSE " +
          b +
          " END) AS gs(bucket)\nLEFT JOIN (\n  SELECT bucket, COUNT(*)::bigint AS cnt\n"
          "  FROM hist\n  WHERE bucket IS NOT NULL\n  GROUP BY bucket\n) h ON h.bucket = "
          "gs.bucket\nORDER BY gs.bucket";
  // Same names and order as the final SELECT, whose two edges are double precision and whose count
  // is bigint.
  r.fields = {decimalField("bin_start"), decimalField("bin_end"), wholeField("count")};
  r.defaultName = defaultName({field, "Distribution"});
  return r;
}

}  // namespace orvane::analysis
