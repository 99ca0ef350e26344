/*
 * Checks the generators as pure text functions, comparing SQL, result fields and error messages
 * with expectations written out by hand, so no server is needed. The Golden tests compare complete
 * statements, which makes every space and line break count: a change to a generator's layout has
 * to be repeated here. The remaining tests look at fragments and at what is refused, including the
 * order of the checks, since a call with several bad arguments reports only the first. The two
 * helpers Err and Shape turn a result into plain strings, so that one comparison covers success,
 * failure or a whole field list.
 */
#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include <set>

#include "base/uuid.h"

namespace orvane::analysis {
namespace {

// The semicolon has to disappear from every golden statement below.
const char* kSource = "SELECT * FROM t;";

// Success becomes the text "<ok>", so a table of cases can hold accepted and refused inputs in the
// same column.
std::string Err(const Generated& g) { return g ? std::string("<ok>") : g.error().message(); }

// "name:class:dataType" per field, with every id checked to be a fresh UUID.
std::vector<std::string> Shape(const Result& r) {
  // The order is kept, because the fields have to follow the columns of the SELECT list.
  std::vector<std::string> out;
  // Holds the ids seen so far; a repeated one makes insert report false. Only ids within one
  // result are compared.
  std::set<std::string> ids;
  for (const auto& f : r.fields) {
    EXPECT_TRUE(uuid::Valid(f.id)) << f.name;
    EXPECT_TRUE(ids.insert(f.id).second) << f.name;
    EXPECT_TRUE(f.description.empty());
    out.push_back(f.name + ":" + f.class_ + ":" + f.dataType);
  }
  return out;
}

// Sets only the type. The other members keep their defaults, which several tests rely on, such as
// the bin count in BinsAndSorts.
model::AnalysisSpec Spec(std::string type) {
  model::AnalysisSpec s;
  s.type = std::move(type);
  return s;
}

// The statements below are written out by hand, one per generator.

TEST(Golden, Frequency) {
  auto r = GenerateFrequency(kSource, "v", "");
  ASSERT_TRUE(r) << Err(r);
  // Grouping is by the column and not by the displayed text, so a real text "(no value)" and a
  // missing one stay separate groups. The order names source_data."v" for the same reason: numbers
  // sort as numbers, and a source column called "value" is not confused with the output column.
  // The window sum over the group counts gives the total number of rows for the share.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
SELECT
  COALESCE(("v")::text, '(no value)') AS "value",
  COUNT(*)::bigint AS "count",
  (COUNT(*) * 100.0 / NULLIF(SUM(COUNT(*)) OVER (), 0))::double precision AS "percent"
FROM source_data
GROUP BY "v"
ORDER BY "count" DESC, source_data."v" ASC NULLS LAST)sql");
  // The Java class and the data type must agree with the casts in the statement: bigint for the
  // count and double precision for the percentage.
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{"value:java.lang.String:text",
                                                 "count:java.lang.Long:integer",
                                                 "percent:java.lang.Double:double"}));
  EXPECT_EQ(r->defaultName, "v Frequency");
}

TEST(Golden, NumericDistribution) {
  auto r = GenerateNumericDistribution(kSource, "v", 10);
  ASSERT_TRUE(r) << Err(r);
  // width_bucket puts the maximum into bucket 11 of 10, and LEAST brings it back into the last
  // bin. It also rejects equal bounds, so that case is handled before the call. The bins come from
  // generate_series and the counts are joined to them, which keeps empty bins as zero rows. With
  // no values the series runs from 1 to 0 and yields nothing.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
, bounds AS (
  SELECT
    MIN("v")::double precision AS vmin,
    MAX("v")::double precision AS vmax,
    COUNT("v")::bigint AS n
  FROM source_data
  WHERE "v" IS NOT NULL
)
, hist AS (
  SELECT
    CASE
      WHEN b.n = 0 THEN NULL
      WHEN b.vmin = b.vmax THEN 1
      ELSE LEAST(width_bucket(s."v"::double precision, b.vmin, b.vmax + CASE WHEN b.vmin = b.vmax THEN 1 ELSE 0 END, 10), 10)
    END AS bucket,
    b.vmin,
    b.vmax,
    b.n,
    CASE
      WHEN b.n = 0 OR b.vmin = b.vmax THEN 0::double precision
      ELSE (b.vmax - b.vmin) / 10::double precision
    END AS width
  FROM source_data s
  CROSS JOIN bounds b
  WHERE s."v" IS NOT NULL AND b.n > 0
)
SELECT
  CASE
    WHEN (SELECT n FROM bounds) = 0 THEN NULL::double precision
    WHEN (SELECT vmin FROM bounds) = (SELECT vmax FROM bounds) THEN (SELECT vmin FROM bounds)
    ELSE (SELECT vmin FROM bounds) + (gs.bucket - 1) * ((SELECT vmax FROM bounds) - (SELECT vmin FROM bounds)) / 10::double precision
  END AS "bin_start",
  CASE
    WHEN (SELECT n FROM bounds) = 0 THEN NULL::double precision
    WHEN (SELECT vmin FROM bounds) = (SELECT vmax FROM bounds) THEN (SELECT vmax FROM bounds)
    ELSE (SELECT vmin FROM bounds) + gs.bucket * ((SELECT vmax FROM bounds) - (SELECT vmin FROM bounds)) / 10::double precision
  END AS "bin_end",
  COALESCE(h.cnt, 0)::bigint AS "count"
FROM generate_series(1, CASE WHEN (SELECT n FROM bounds) = 0 THEN 0 WHEN (SELECT vmin FROM bounds) = (SELECT vmax FROM bounds) THEN 1 ELSE 10 END) AS gs(bucket)
LEFT JOIN (
  SELECT bucket, COUNT(*)::bigint AS cnt
  FROM hist
  WHERE bucket IS NOT NULL
  GROUP BY bucket
) h ON h.bucket = gs.bucket
ORDER BY gs.bucket)sql");
  // Both bin edges are doubles even for an integer column, because dividing the range rarely gives
  // whole numbers.
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{"bin_start:java.lang.Double:double",
                                                 "bin_end:java.lang.Double:double",
                                                 "count:java.lang.Long:integer"}));
  EXPECT_EQ(r->defaultName, "v Distribution");
}

TEST(Golden, SummaryStatistics) {
  // An empty list means the default statistics, and an empty group name means one row over the
  // whole source.
  auto r = GenerateSummaryStatistics(kSource, "v", "", {});
  ASSERT_TRUE(r) << Err(r);
  // COUNT takes the column and not a star, so rows without a value are left out of the count just
  // as the other aggregates leave them out. The mean is cast because AVG of an integer or numeric
  // column gives numeric.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
SELECT
  COUNT("v") AS "count",
  CAST(AVG("v") AS double precision) AS "mean",
  PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY "v") AS "median",
  STDDEV_SAMP("v") AS "stddev",
  MIN("v") AS "minimum",
  MAX("v") AS "maximum"
FROM source_data)sql");
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{
                           "count:java.lang.Long:integer", "mean:java.lang.Double:double",
                           "median:java.lang.Double:double", "stddev:java.lang.Double:double",
                           "minimum:java.lang.Double:double", "maximum:java.lang.Double:double"}));
  EXPECT_EQ(r->defaultName, "v Statistics");

  // The group column comes first in both the statement and the field list, and the rows are
  // ordered by it so that the output is stable.
  auto grouped = GenerateSummaryStatistics(kSource, "v", "region", {"sum", "variance"});
  ASSERT_TRUE(grouped) << Err(grouped);
  EXPECT_EQ(grouped->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
SELECT
  "region" AS "region",
  SUM("v") AS "sum",
  VAR_SAMP("v") AS "variance"
FROM source_data
GROUP BY "region"
ORDER BY "region")sql");
  // The group column is declared as text whatever its real type, since the generator sees only its
  // name.
  EXPECT_EQ(Shape(*grouped), (std::vector<std::string>{"region:java.lang.String:text",
                                                       "sum:java.lang.Double:double",
                                                       "variance:java.lang.Double:double"}));
}

TEST(Golden, Percentiles) {
  // The repeated 25 must give one column only; two columns named "p25" would be ambiguous for the
  // report.
  auto r = GeneratePercentiles(kSource, "v", "region", {25, 50, 25, 90});
  ASSERT_TRUE(r) << Err(r);
  // The percentages become fractions without trailing zeros, 50 as 0.5, while the column names
  // keep the whole number. The order is that of the first occurrence.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
SELECT
  "region" AS "region",
  PERCENTILE_CONT(0.25) WITHIN GROUP (ORDER BY "v") AS "p25",
  PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY "v") AS "p50",
  PERCENTILE_CONT(0.9) WITHIN GROUP (ORDER BY "v") AS "p90"
FROM source_data
GROUP BY "region"
ORDER BY "region")sql");
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{
                           "region:java.lang.String:text", "p25:java.lang.Double:double",
                           "p50:java.lang.Double:double", "p90:java.lang.Double:double"}));
  EXPECT_EQ(r->defaultName, "v Percentiles");
}

TEST(Golden, Correlation) {
  auto r = GenerateCorrelation(kSource, "price", "area");
  ASSERT_TRUE(r) << Err(r);
  // CORR ignores pairs with a missing half, so the count filters on both columns. A plain COUNT(*)
  // would claim more observations than the coefficient rests on.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
SELECT
  CORR("area", "price") AS "correlation",
  COUNT(*) FILTER (WHERE "price" IS NOT NULL AND "area" IS NOT NULL)::bigint AS "observation_count"
FROM source_data)sql");
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{"correlation:java.lang.Double:double",
                                                 "observation_count:java.lang.Long:integer"}));
  // The correlation is named x first, unlike the regression below, which is named y first.
  EXPECT_EQ(r->defaultName, "price vs area Correlation");
}

TEST(Golden, Regression) {
  auto r = GenerateRegression(kSource, "price", "area");
  ASSERT_TRUE(r) << Err(r);
  // The REGR functions take the dependent variable first, so y, here "area", comes before x.
  // Exchanging them would still run but would give the slope of another line.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
SELECT
  REGR_SLOPE("area", "price") AS "slope",
  REGR_INTERCEPT("area", "price") AS "intercept",
  REGR_R2("area", "price") AS "r_squared",
  REGR_COUNT("area", "price")::bigint AS "observation_count",
  REGR_AVGX("area", "price") AS "average_x",
  REGR_AVGY("area", "price") AS "average_y"
FROM source_data)sql");
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{
                           "slope:java.lang.Double:double", "intercept:java.lang.Double:double",
                           "r_squared:java.lang.Double:double",
                           "observation_count:java.lang.Long:integer",
                           "average_x:java.lang.Double:double",
                           "average_y:java.lang.Double:double"}));
  EXPECT_EQ(r->defaultName, "area vs price Regression");
}

TEST(Golden, GeometrySummary) {
  auto r = GenerateGeometrySummary(kSource, "geom", "point", 0);
  ASSERT_TRUE(r) << Err(r);
  // The lower-case type arrives as 'POINT' and is only a fallback for sources without a geometry.
  // With SRID 0 the number is read from the data, and 0 is left only when no row has one.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
SELECT
  COUNT(*) FILTER (WHERE "geom" IS NOT NULL)::bigint AS "feature_count",
  COALESCE(MAX(GeometryType("geom")), 'POINT'::text) AS "geometry_type",
  (COALESCE(MAX(ST_SRID("geom")), 0))::integer AS "srid",
  ST_XMin(ST_Extent("geom")) AS "min_x",
  ST_YMin(ST_Extent("geom")) AS "min_y",
  ST_XMax(ST_Extent("geom")) AS "max_x",
  ST_YMax(ST_Extent("geom")) AS "max_y"
FROM source_data)sql");
  // The SRID is a Long field although the statement casts it to integer, because whole numbers
  // share one field type.
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{
                           "feature_count:java.lang.Long:integer",
                           "geometry_type:java.lang.String:text", "srid:java.lang.Long:integer",
                           "min_x:java.lang.Double:double", "min_y:java.lang.Double:double",
                           "max_x:java.lang.Double:double", "max_y:java.lang.Double:double"}));
  EXPECT_EQ(r->defaultName, "Geometry Statistics");
}

TEST(Golden, PointDistribution) {
  // An empty type means unknown and is accepted; the test of the type only rejects a declared one
  // that does not fit.
  auto r = GeneratePointDistribution(kSource, "geom", "");
  ASSERT_TRUE(r) << Err(r);
  // ST_X takes a single point, so the centroid is taken first to let multipoints through.
  // ST_MakePoint gives a point without an SRID, so the one from the data is put back, otherwise
  // the centre could not be placed together with its source.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
SELECT
  COUNT(*) FILTER (WHERE "geom" IS NOT NULL)::bigint AS "feature_count",
  AVG(ST_X(ST_Centroid("geom"))) AS "mean_x",
  AVG(ST_Y(ST_Centroid("geom"))) AS "mean_y",
  ST_SetSRID(
    ST_MakePoint(
      AVG(ST_X(ST_Centroid("geom"))),
      AVG(ST_Y(ST_Centroid("geom")))
    ),
    MAX(ST_SRID("geom"))
  ) AS "mean_center"
FROM source_data
WHERE "geom" IS NOT NULL)sql");
  // The centre is the only geometry field in these results; its class is the general Object.
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{
                           "feature_count:java.lang.Long:integer", "mean_x:java.lang.Double:double",
                           "mean_y:java.lang.Double:double",
                           "mean_center:java.lang.Object:geometry"}));
  EXPECT_EQ(r->defaultName, "Point Distribution");
}

TEST(Golden, NearestNeighbor) {
  auto r = GenerateNearestNeighbor(kSource, "geom", "POINT");
  ASSERT_TRUE(r) << Err(r);
  // The row number tells points apart, so two points at the same place are neighbours at distance
  // 0 while no point is its own neighbour. The left join leaves a lone point with a NULL distance,
  // which is then filtered out. The feature count is therefore taken from pts and not from nn: one
  // point gives a count of 1 and NULL distances.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
, pts AS (
  SELECT
    row_number() OVER () AS rid,
    "geom" AS geom
  FROM source_data
  WHERE "geom" IS NOT NULL
)
, nn AS (
  SELECT
    a.rid,
    ST_Distance(a.geom, n.geom) AS nearest_distance
  FROM pts a
  LEFT JOIN LATERAL (
    SELECT b.geom
    FROM pts b
    WHERE b.rid <> a.rid
    ORDER BY a.geom <-> b.geom
    LIMIT 1
  ) n ON TRUE
)
SELECT
  (SELECT COUNT(*)::bigint FROM pts) AS "feature_count",
  AVG(nearest_distance) AS "mean_nearest_distance",
  PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY nearest_distance) AS "median_nearest_distance",
  MIN(nearest_distance) AS "min_nearest_distance",
  MAX(nearest_distance) AS "max_nearest_distance"
FROM nn
WHERE nearest_distance IS NOT NULL)sql");
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{
                           "feature_count:java.lang.Long:integer",
                           "mean_nearest_distance:java.lang.Double:double",
                           "median_nearest_distance:java.lang.Double:double",
                           "min_nearest_distance:java.lang.Double:double",
                           "max_nearest_distance:java.lang.Double:double"}));
  EXPECT_EQ(r->defaultName, "Nearest Neighbor");
}

TEST(Golden, AreaStatistics) {
  // The mixed-case type passes as a polygon type, so the comparison must not depend on case.
  auto r = GenerateAreaStatistics(kSource, "geom", "MultiPolygon", 4326);
  ASSERT_TRUE(r) << Err(r);
  // For 4326 the geometry is cast to geography, which measures in square meters on the spheroid.
  // The unit is then known beforehand and written as a literal, without a lookup in
  // spatial_ref_sys.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
, areas AS (
  SELECT ST_Area(("geom")::geography) AS area
  FROM source_data
  WHERE "geom" IS NOT NULL
)
SELECT
  COUNT(*)::bigint AS "feature_count",
  SUM(area) AS "total_area",
  AVG(area) AS "mean_area",
  PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY area) AS "median_area",
  MIN(area) AS "min_area",
  MAX(area) AS "max_area",
  'meters'::text AS "area_unit"
FROM areas)sql");
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{
                           "feature_count:java.lang.Long:integer",
                           "total_area:java.lang.Double:double",
                           "mean_area:java.lang.Double:double",
                           "median_area:java.lang.Double:double",
                           "min_area:java.lang.Double:double",
                           "max_area:java.lang.Double:double", "area_unit:java.lang.String:text"}));
  EXPECT_EQ(r->defaultName, "Area Statistics");
}

TEST(Golden, LengthStatistics) {
  auto r = GenerateLengthStatistics(kSource, "geom", "", 3857);
  ASSERT_TRUE(r) << Err(r);
  // A system measured in its own plane has its unit looked up on the server. The projection string
  // is tried before the well-known text, and the "( |$)" after a unit keeps "m" from matching a
  // longer word. PROJCS is tested at the start because a projected system also contains a
  // geographic one with degrees. A missing row and a row that matches nothing both give NULL,
  // which becomes 'crs_units'.
  EXPECT_EQ(r->sql, R"sql(WITH source_data AS (
SELECT * FROM t
)
, lengths AS (
  SELECT ST_Length("geom") AS len
  FROM source_data
  WHERE "geom" IS NOT NULL
)
SELECT
  COUNT(*)::bigint AS "feature_count",
  SUM(len) AS "total_length",
  AVG(len) AS "mean_length",
  PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY len) AS "median_length",
  MIN(len) AS "min_length",
  MAX(len) AS "max_length",
  (COALESCE((SELECT CASE
      WHEN s.proj4text ~ '\+units=m( |$)' THEN 'meters'
      WHEN s.proj4text ~ '\+units=us-ft( |$)' THEN 'US survey feet'
      WHEN s.proj4text ~ '\+units=ft( |$)' THEN 'feet'
      WHEN s.proj4text ~ '\+proj=(longlat|latlong)( |$)' THEN 'degrees'
      WHEN s.srtext ~* '^\s*PROJCS' AND s.srtext ~* 'UNIT\["met(re|er)"' THEN 'meters'
      WHEN s.srtext ~* '^\s*PROJCS' AND s.srtext ~* 'UNIT\["US survey foot"' THEN 'US survey feet'
      WHEN s.srtext ~* '^\s*PROJCS' AND s.srtext ~* 'UNIT\["f(oo|ee)t"' THEN 'feet'
      WHEN s.srtext ~* '^\s*GEOGCS' THEN 'degrees'
    END FROM spatial_ref_sys s WHERE s.srid = 3857), 'crs_units'))::text AS "length_unit"
FROM lengths)sql");
  EXPECT_EQ(Shape(*r), (std::vector<std::string>{
                           "feature_count:java.lang.Long:integer",
                           "total_length:java.lang.Double:double",
                           "mean_length:java.lang.Double:double",
                           "median_length:java.lang.Double:double",
                           "min_length:java.lang.Double:double",
                           "max_length:java.lang.Double:double",
                           "length_unit:java.lang.String:text"}));
  EXPECT_EQ(r->defaultName, "Length Statistics");
}

TEST(Frame, SourceWrappingAndScope) {
  // Every trailing semicolon goes, and a comment after the last one with it.
  EXPECT_EQ(WrapSource("  SELECT 1;;  "), "WITH source_data AS (\nSELECT 1\n)");
  // Left in place, the comment would do no harm on its own line, but the semicolon before it would
  // end the statement inside the brackets.
  EXPECT_EQ(WrapSource("SELECT 1; -- done"), "WITH source_data AS (\nSELECT 1\n)");
  // A semicolon inside a literal is data and has to stay, so the source cannot simply be cut at
  // its first or last semicolon.
  EXPECT_EQ(WrapSource("SELECT ';' AS s"), "WITH source_data AS (\nSELECT ';' AS s\n)");
  EXPECT_EQ(WrapSource(" \n "), "");
  // The field is trimmed and quoted, and the source's own semicolon goes before it becomes a
  // subquery. The line break before the closing bracket keeps a line comment at the end of the
  // source from swallowing it.
  EXPECT_EQ(ApplyCurrentGroupFilter("SELECT * FROM t;", " region "),
            "SELECT * FROM (\nSELECT * FROM t\n) AS _analysis_src WHERE \"region\" = "
            "$P{_ANALYSIS_GROUP_VALUE_}");
  // Without a group field there is nothing to filter by, and the source comes back unfiltered but
  // still without its semicolon.
  EXPECT_EQ(ApplyCurrentGroupFilter("SELECT 1;", "  "), "SELECT 1");
  EXPECT_EQ(ApplyCurrentGroupFilter("  ", "region"), "");

  auto spec = Spec("frequency");
  spec.field = "v";
  spec.scope = "currentGroup";
  spec.groupField = " region ";
  auto grouped = Generate("SELECT * FROM t;", spec);
  ASSERT_TRUE(grouped) << Err(grouped);
  // The filter goes inside source_data, so every aggregate selected from it sees the group's rows
  // only and the generators need no knowledge of the scope.
  EXPECT_TRUE(grouped->sql.starts_with(
      "WITH source_data AS (\nSELECT * FROM (\nSELECT * FROM t\n) AS _analysis_src WHERE "
      "\"region\" = $P{_ANALYSIS_GROUP_VALUE_}\n)\nSELECT"))
      << grouped->sql;

  spec.scope = "currentgroup";  // not the scope word: the entire dataset
  auto whole = Generate("SELECT * FROM t", spec);
  ASSERT_TRUE(whole);
  // The subquery alias appears only when the filter was applied, so its absence shows that the
  // whole dataset is used.
  EXPECT_EQ(whole->sql.find("_analysis_src"), std::string::npos);
}

TEST(Frame, GenerateErrors) {
  struct Case {
    std::string type, scope, groupField, source, want;
  };
  // The type is compared exactly, so a capital or a leading space makes it unknown, while a blank
  // one has a message of its own. The source " ; " is not blank, yet nothing is left once its
  // semicolon is dropped, and it must end in the same error as an empty one.
  const std::vector<Case> cases = {
      {"Frequency", "", "", kSource, "unsupported analysis type \"Frequency\""},
      {" frequency", "", "", kSource, "unsupported analysis type \" frequency\""},
      {"   ", "", "", kSource, "analysis type is required"},
      {"", "", "", kSource, "analysis type is required"},
      {"frequency", "currentGroup", "   ", kSource,
       "group field is required for Current Group analysis scope"},
      {"frequency", "", "", "  ", "current dataset has no SQL query"},
      {"frequency", "currentGroup", "region", " ; ", "current dataset has no SQL query"},
      {"frequency", "currentGroup", "x$P!{p}", kSource,
       "field \"x$P!{p}\" holds a report parameter marker"},
  };
  for (const auto& c : cases) {
    // The field is valid in every case, so the message can only come from the part the case
    // varies.
    auto spec = Spec(c.type);
    spec.field = "v";
    spec.scope = c.scope;
    spec.groupField = c.groupField;
    EXPECT_EQ(Err(Generate(c.source, spec)), c.want) << c.type << "/" << c.scope;
  }
}

TEST(Frame, NamesAndProviders) {
  auto quoted = GenerateFrequency(kSource, "a\"b", "");
  ASSERT_TRUE(quoted);
  // A quote inside a name is doubled, so a"b becomes "a""b" and remains one identifier.
  EXPECT_NE(quoted->sql.find("(\"a\"\"b\")::text"), std::string::npos);
  auto spaced = GenerateFrequency(kSource, " v ", "");
  ASSERT_TRUE(spaced);
  // Spaces belong to a quoted identifier, so the statement keeps them; trimming would name another
  // column. Only the proposed dataset name is trimmed.
  EXPECT_NE(spaced->sql.find("GROUP BY \" v \""), std::string::npos);
  EXPECT_EQ(spaced->defaultName, "v Frequency");
  EXPECT_EQ(defaultName({" ", ""}), "Analysis");

  // The empty id counts as PostGIS, and case and surrounding spaces do not matter.
  for (const char* yes : {"", " PostgreSQL ", "postgis", "postgres", "POSTGIS"}) {
    EXPECT_TRUE(IsPostGISProvider(yes)) << yes;
  }
  // "postgis2" shows that the whole word is compared and not just its beginning.
  for (const char* no : {"mysql", "postgis2", "sqlite"}) EXPECT_FALSE(IsPostGISProvider(no)) << no;
}

TEST(Frame, ReportParameterMarkersAreRefused) {
  // The length has to be given, because a string built from the bare literal would stop at the NUL
  // and hold only "a".
  const std::string nul("a\0b", 3);
  struct Case {
    std::string name;
    Generated got;
    std::string want;
  };
  // Each case puts the marker into a different argument, so a generator that checks one of its
  // names and forgets another is caught. Group columns and both axes are reported as "field"; only
  // the type has a label of its own. The NUL is shown escaped, which keeps the message printable.
  const std::vector<Case> cases = {
      {"frequency", GenerateFrequency(kSource, "x$P!{p}", ""),
       "field \"x$P!{p}\" holds a report parameter marker"},
      {"distribution", GenerateNumericDistribution(kSource, "x$P{p}", 10),
       "field \"x$P{p}\" holds a report parameter marker"},
      {"group by", GenerateSummaryStatistics(kSource, "v", "r$X{IN, a, p}", {}),
       "field \"r$X{IN, a, p}\" holds a report parameter marker"},
      {"percentile group", GeneratePercentiles(kSource, "v", "$P{p}", {50}),
       "field \"$P{p}\" holds a report parameter marker"},
      {"x", GenerateCorrelation(kSource, "$P!{p}", "y"),
       "field \"$P!{p}\" holds a report parameter marker"},
      {"y", GenerateRegression(kSource, "x", "y$P{p}"),
       "field \"y$P{p}\" holds a report parameter marker"},
      {"geometry", GenerateGeometrySummary(kSource, "g$P!{p}", "", 0),
       "field \"g$P!{p}\" holds a report parameter marker"},
      {"type", GenerateGeometrySummary(kSource, "geom", "POINT$P!{p}", 0),
       "geometry type \"POINT$P!{p}\" holds a report parameter marker"},
      {"nul", GenerateFrequency(kSource, nul, ""), "field \"a\\x00b\" holds a NUL character"},
  };
  for (const auto& c : cases) EXPECT_EQ(Err(c.got), c.want) << c.name;
  // Other dollar signs are ordinary name characters.
  EXPECT_TRUE(GenerateFrequency(kSource, "cost$", ""));
  // The refusal depends on the openings $P{, $P!{ and $X{ and not on a dollar sign followed by a
  // brace, so this name passes.
  EXPECT_TRUE(GenerateFrequency(kSource, "$F{x}", ""));
}

TEST(Distributions, BinsAndSorts) {
  // No bin count is set here, so the statement shows the one used by default.
  auto spec = Spec("numericDistribution");
  spec.field = "v";
  auto ten = Generate(kSource, spec);
  ASSERT_TRUE(ten) << Err(ten);
  EXPECT_NE(ten->sql.find("THEN 1 ELSE 10 END"), std::string::npos);
  // One below the lower limit, one above the upper limit, and a negative number; the limits
  // themselves are accepted below.
  for (int64_t bad : {1, 101, -5}) {
    EXPECT_EQ(Err(GenerateNumericDistribution(kSource, "v", bad)), "bins must be between 2 and 100")
        << bad;
  }
  EXPECT_TRUE(GenerateNumericDistribution(kSource, "v", 2));
  EXPECT_TRUE(GenerateNumericDistribution(kSource, "v", 100));
  // The bins are checked before the source.
  EXPECT_EQ(Err(GenerateNumericDistribution("", "v", 1)), "bins must be between 2 and 100");
  // The name is checked even before the bins, which fixes the order as field, bins, source.
  EXPECT_EQ(Err(GenerateNumericDistribution("", " ", 1)), "Field is required");

  // Case and outer spaces are ignored, and an unknown word falls back to count_desc instead of
  // failing. The count orders add the value as a tie-breaker, so groups of equal size keep a fixed
  // order.
  const std::vector<std::pair<std::string, std::string>> sorts = {
      {" COUNT_ASC ", "\"count\" ASC, \"value\" ASC NULLS LAST"},
      {"value_asc", "\"value\" ASC NULLS LAST"},
      {"Value_Desc", "\"value\" DESC NULLS LAST"},
      {"count_desc", "\"count\" DESC, \"value\" ASC NULLS LAST"},
      {"by size", "\"count\" DESC, \"value\" ASC NULLS LAST"},
  };
  // Leaves out the second argument, so the default "value" column appears in the expected text;
  // the frequency statement passes the source column instead.
  for (const auto& [sort, order] : sorts) EXPECT_EQ(frequencyOrder(sort), order) << sort;
}

TEST(Statistics, KeysAndPercentiles) {
  // The keys are trimmed and lower-cased before duplicates are dropped, so these three spellings
  // select one column.
  auto once = GenerateSummaryStatistics(kSource, "v", "", {"mean", "Mean", " MEAN "});
  ASSERT_TRUE(once);
  EXPECT_EQ(Shape(*once), (std::vector<std::string>{"mean:java.lang.Double:double"}));
  auto minmax = GenerateSummaryStatistics(kSource, "v", "", {"max", "min"});
  ASSERT_TRUE(minmax);
  // The requested order is kept, and the output names are the longer forms "maximum" and "minimum"
  // instead of the keys.
  EXPECT_EQ(minmax->fields[0].name, "maximum");
  EXPECT_EQ(minmax->fields[1].name, "minimum");

  // One unknown key refuses the whole request although "count" is valid. The message shows the key
  // as it was compared, trimmed and in lower case.
  EXPECT_EQ(Err(GenerateSummaryStatistics(kSource, "v", "", {"count", " AVG "})),
            "unknown statistic \"avg\"");
  // Blank entries are skipped, and a list that holds nothing else is an error. Only a truly empty
  // list selects the default statistics.
  EXPECT_EQ(Err(GenerateSummaryStatistics(kSource, "v", "", {"", "  "})),
            "select at least one statistic");
  // "avg" would be refused too, so this message shows that the field is checked before the keys.
  EXPECT_EQ(Err(GenerateSummaryStatistics(kSource, "", "", {"avg"})), "Field is required");

  // Both ends of the range are allowed, written as the whole numbers 1 and 0, and the given order
  // is kept instead of being sorted.
  auto ends = GeneratePercentiles(kSource, "v", "", {100, 0});
  ASSERT_TRUE(ends);
  EXPECT_NE(ends->sql.find("PERCENTILE_CONT(1) WITHIN GROUP (ORDER BY \"v\") AS \"p100\""),
            std::string::npos);
  EXPECT_NE(ends->sql.find("PERCENTILE_CONT(0) WITHIN GROUP (ORDER BY \"v\") AS \"p0\""),
            std::string::npos);
  // The range in the message is written with an en dash, so the escape has to stay as it is.
  EXPECT_EQ(Err(GeneratePercentiles(kSource, "v", "", {50, 101})),
            "percentile 101 out of range (0\u2013100)");
  EXPECT_EQ(Err(GeneratePercentiles(kSource, "v", "", {-1})),
            "percentile -1 out of range (0\u2013100)");
  // Unlike the statistics, percentiles have no default set, so an empty list is an error, and it
  // is reported before the missing source.
  EXPECT_EQ(Err(GeneratePercentiles("", "v", "", {})), "select at least one percentile");

  // The label tells the two axes apart, which a plain "Field is required" could not.
  EXPECT_EQ(Err(GenerateCorrelation(kSource, " ", "y")), "X Field is required");
  EXPECT_EQ(Err(GenerateRegression(kSource, "x", "")), "Y Field is required");
  EXPECT_EQ(Err(GenerateRegression("", "x", "y")), "current dataset has no SQL query");
}

TEST(Geometry, MeasuresAndTypes) {
  auto metres = GenerateAreaStatistics(kSource, "geom", "", 4326);
  ASSERT_TRUE(metres);
  EXPECT_NE(metres->sql.find("ST_Area((\"geom\")::geography) AS area"), std::string::npos);
  auto planar = GenerateAreaStatistics(kSource, "geom", "", 3857);
  ASSERT_TRUE(planar);
  EXPECT_NE(planar->sql.find("ST_Area(\"geom\") AS area"), std::string::npos);
  // A system other than the geographic ones is named by what spatial_ref_sys says of it.
  EXPECT_NE(planar->sql.find("END FROM spatial_ref_sys s WHERE s.srid = 3857), 'crs_units'))::text "
                             "AS \"area_unit\""),
            std::string::npos)
      << planar->sql;
  // Without an SRID each row is measured in the system its data carries.
  auto fromData = GenerateAreaStatistics(kSource, "geom", "MULTIPOLYGON", 0);
  ASSERT_TRUE(fromData) << Err(fromData);
  // A source may mix systems, so the choice between spheroid and plane is made row by row instead
  // of once for the statement.
  EXPECT_NE(fromData->sql.find("CASE WHEN ST_SRID(\"geom\") IN (4019, 4120, 4121, 4156, 4171, "
                               "4214, 4230, 4240, 4258, 4267, 4269, 4277, 4283, 4284, 4326, "
                               "4617, 4740) THEN ST_Area((\"geom\")::geography) ELSE "
                               "ST_Area(\"geom\") END AS area"),
            std::string::npos)
      << fromData->sql;
  // Each row's SRID is carried along with its area, because the unit is worked out afterwards from
  // the rows that were measured.
  EXPECT_NE(fromData->sql.find("ST_SRID(\"geom\") AS srid"), std::string::npos) << fromData->sql;
  // The unit is "meters" only if every row was measured on the spheroid. Otherwise one shared SRID
  // is needed before a lookup makes sense.
  EXPECT_NE(fromData->sql.find("(CASE WHEN bool_and(geographic) THEN 'meters' WHEN COUNT(DISTINCT "
                               "srid) = 1 THEN COALESCE((SELECT CASE"),
            std::string::npos)
      << fromData->sql;
  // This branch is reached with a single distinct SRID, so MIN just turns the column into the one
  // value the lookup needs.
  EXPECT_NE(fromData->sql.find("WHERE s.srid = MIN(areas.srid)), 'crs_units') ELSE 'crs_units' "
                               "END)::text AS \"area_unit\""),
            std::string::npos)
      << fromData->sql;
  EXPECT_EQ(Err(GenerateAreaStatistics("", "geom", "", 0)), "current dataset has no SQL query");
  // Only 0 means that the SRID is unknown. A negative one counts as given and goes into the
  // lookup, where the fallback covers a number that has no entry.
  auto negative = GenerateLengthStatistics(kSource, "geom", "", -1);
  ASSERT_TRUE(negative);
  EXPECT_NE(negative->sql.find("WHERE s.srid = -1), 'crs_units'))::text"), std::string::npos);
  EXPECT_EQ(Err(GenerateLengthStatistics(kSource, "  ", "", 4326)),
            "Geometry field is required");

  // A given SRID is written out as it is, where 0 would read it from the rows. Without a declared
  // type the fallback becomes NULL::text, so no type is invented for an empty source.
  auto lambert = GenerateGeometrySummary(kSource, "geom", "", 2154);
  ASSERT_TRUE(lambert);
  EXPECT_NE(lambert->sql.find("(2154)::integer AS \"srid\""), std::string::npos);
  EXPECT_NE(lambert->sql.find("NULL::text) AS \"geometry_type\""), std::string::npos);
  auto quote = GenerateGeometrySummary(kSource, "geom", "POINT'); DROP TABLE t; --", 0);
  ASSERT_TRUE(quote);
  // The doubled quote keeps the rest of the text inside the literal, and the upper case shows that
  // the whole type was normalised before quoting.
  EXPECT_NE(quote->sql.find("'POINT''); DROP TABLE T; --'::text"), std::string::npos);

  // Each typed analysis against each type: "" passes, blanks and other types fail.
  using Gen = Generated (*)(std::string_view, std::string_view, std::string_view);
  // The lambdas fix the SRID at 3857 where one is needed, which gives the four generators the same
  // signature. They capture nothing, so they convert to the plain function pointer.
  const std::vector<std::pair<std::string, Gen>> typed = {
      {"point distribution requires point geometry",
       [](std::string_view s, std::string_view g, std::string_view t) {
         return GeneratePointDistribution(s, g, t);
       }},
      {"nearest neighbor requires point geometry",
       [](std::string_view s, std::string_view g, std::string_view t) {
         return GenerateNearestNeighbor(s, g, t);
       }},
      {"area statistics require polygon geometry",
       [](std::string_view s, std::string_view g, std::string_view t) {
         return GenerateAreaStatistics(s, g, t, 3857);
       }},
      {"length statistics require line geometry",
       [](std::string_view s, std::string_view g, std::string_view t) {
         return GenerateLengthStatistics(s, g, t, 3857);
       }},
  };
  // The flags follow the order of the typed list: point distribution, nearest neighbor, area,
  // length. Three blanks are refused although "" passes, so the empty test comes before any
  // trimming, while " multipoint " shows that a real type is trimmed. The general GEOMETRY fits
  // none of them.
  const std::vector<std::pair<std::string, std::vector<bool>>> types = {
      {"", {true, true, true, true}},
      {"   ", {false, false, false, false}},
      {"GEOMETRY", {false, false, false, false}},
      {" multipoint ", {true, true, false, false}},
      {"POLYGON", {false, false, true, false}},
      {"MultiLineString", {false, false, false, true}},
  };
  for (const auto& [type, accepted] : types) {
    for (size_t i = 0; i < typed.size(); ++i) {
      auto got = typed[i].second(kSource, "geom", type);
      // A refused type must give the message of its own analysis, so two generators with exchanged
      // checks would be noticed.
      EXPECT_EQ(Err(got), accepted[i] ? "<ok>" : typed[i].first) << "'" << type << "' " << i;
    }
  }
}

TEST(Geometry, ResolveGeometryColumn) {
  // Two geometry columns with different types and SRIDs follow a plain one, so the result shows
  // which column was picked and that its details came along.
  std::vector<provider::ColumnInfo> cols(3);
  cols[0].name = "id";
  cols[1].name = "GEOM";
  cols[1].isGeometry = true;
  cols[1].geometryType = "POINT";
  cols[1].srid = 4326;
  cols[2].name = "shape";
  cols[2].isGeometry = true;
  cols[2].geometryType = "POLYGON";
  cols[2].srid = 3857;
  struct Case {
    std::string name, column, type;
    int64_t srid;
  };
  // " geom " finds "GEOM" and takes the column's own spelling, which matters because names are
  // quoted in the SQL and so keep their case. The unknown "shape2" falls back to the first
  // geometry column and not to the similar "shape". A blank name gives an empty result instead of
  // that fallback.
  const std::vector<Case> cases = {
      {" geom ", "GEOM", "POINT", 4326}, {"shape", "shape", "POLYGON", 3857},
      {"shape2", "GEOM", "POINT", 4326}, {"  ", "", "", 0},
  };
  for (const auto& c : cases) {
    GeometryColumn g = ResolveGeometryColumn(cols, c.name);
    EXPECT_EQ(g.column, c.column) << c.name;
    EXPECT_EQ(g.geometryType, c.type) << c.name;
    EXPECT_EQ(g.srid, c.srid) << c.name;
  }
  // With no geometry column to fall back on, the trimmed name is returned alone; the empty type
  // and SRID 0 then mean unknown to the generators.
  GeometryColumn none = ResolveGeometryColumn({cols[0]}, " id ");
  EXPECT_EQ(none.column, "id");
  EXPECT_EQ(none.geometryType, "");
  EXPECT_EQ(none.srid, 0);
}

}  // namespace
}  // namespace orvane::analysis
