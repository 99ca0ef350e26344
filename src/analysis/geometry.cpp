// The geometry analyses over a PostGIS column, and the geometry column of a table's listing.
#include <algorithm>

#include "analysis/analysis.h"
#include "base/numfmt.h"
#include "base/strings.h"

namespace orvane::analysis {
namespace {

// The common checks: the column, the names, then the accepted types (an empty type passes).
Status checkGeometryArgs(std::string_view column, std::string_view type,
                         std::initializer_list<std::string_view> accepted,
                         std::string_view typeError) {
  // The missing-field check runs before the name checks, so an empty column is reported as absent.
  // Each ORVANE_TRY leaves on the first failure, which means at most one problem is reported per
  // call.
  ORVANE_TRY(requireField(column, "Geometry field"));
  ORVANE_TRY(checkStatementName(column));
  ORVANE_TRY(checkStatementName(type, "geometry type"));
  // An empty accepted list turns the type test off, which is how GenerateGeometrySummary takes any
  // geometry type. The name checks above have still run by then.
  if (accepted.size() == 0 || type.empty()) return Ok();
  // The accepted entries are spelled in upper case, so " MultiPolygon " has to become
  // "MULTIPOLYGON" before the exact comparison can match.
  const std::string t = normalizeGeomType(type);
  if (std::find(accepted.begin(), accepted.end(), t) == accepted.end()) {
    return Fail(std::string(typeError));
  }
  return Ok();
}

// The wording that tells area from length inside measureStatistics. Both callers fill it by
// position with string literals, so reordering the members means reordering those initialisers
// too; the views stay valid because literals outlive the call.
struct Measure {
  std::string_view function;
  // Starts with a comma to continue the WITH list of the source and ends just after SELECT.
  // measureStatistics appends the measure and the closing parenthesis, and the name opened here
  // must equal table.
  std::string_view opening;
  std::string_view alias;  // the CTE's column
  std::string_view table;  // the CTE
  std::string_view noun;   // field names: total_<noun>, ...
  std::string_view defaultName;
};

// The SRIDs measured as geography, and as an SQL list: "4019, 4120, ...".
constexpr int64_t kGeographic[] = {4019, 4120, 4121, 4156, 4171, 4214, 4230, 4240, 4258,
                                   4267, 4269, 4277, 4283, 4284, 4326, 4617, 4740};

std::string geographicSRIDList() {
  std::string out;
  for (int64_t srid : kGeographic) {
    if (!out.empty()) out += ", ";
    out += numfmt::Int(srid);
  }
  return out;
}

// The unit a system's coordinates are in, as spatial_ref_sys describes it: the PROJ text's
// +units, else the well-known text's; degrees for a longitude/latitude system; "crs_units" when
// the table does not know the system or names no unit.
std::string unitOfSRID(const std::string& srid) {
  // The first matching WHEN wins, so the PROJ text outranks the well-known text. The "( |$)"
  // endings keep "m" from matching a longer unit such as "mi". The PROJCS tests are anchored at
  // the start because a projected system nests a GEOGCS with its own angular unit. No match and no
  // row both yield NULL, which COALESCE turns into 'crs_units'. The srid argument is pasted in as
  // SQL, so it may be a number or an aggregate.
  return "COALESCE((SELECT CASE"
         "\n      WHEN s.proj4text ~ '\\+units=m( |$)' THEN 'meters'"
         "\n      WHEN s.proj4text ~ '\\+units=us-ft( |$)' THEN 'US survey feet'"
         "\n      WHEN s.proj4text ~ '\\+units=ft( |$)' THEN 'feet'"
         "\n      WHEN s.proj4text ~ '\\+proj=(longlat|latlong)( |$)' THEN 'degrees'"
         "\n      WHEN s.srtext ~* '^\\s*PROJCS' AND s.srtext ~* 'UNIT\\[\"met(re|er)\"' THEN 'meters'"
         "\n      WHEN s.srtext ~* '^\\s*PROJCS' AND s.srtext ~* 'UNIT\\[\"US survey foot\"' THEN 'US survey feet'"
         "\n      WHEN s.srtext ~* '^\\s*PROJCS' AND s.srtext ~* 'UNIT\\[\"f(oo|ee)t\"' THEN 'feet'"
         "\n      WHEN s.srtext ~* '^\\s*GEOGCS' THEN 'degrees'"
         "\n    END FROM spatial_ref_sys s WHERE s.srid = " +
         srid + "), 'crs_units')";
}

// Builds a CTE holding one measure per non-null geometry, then aggregates it into a single row of
// count, total, mean, median, min, max and unit. Each SELECT column is paired with an entry in
// r.fields, and the two must stay in the same order.
Generated measureStatistics(std::string_view sourceSQL, std::string_view column,
                            std::string_view type, int64_t srid,
                            std::initializer_list<std::string_view> accepted,
                            std::string_view typeError, const Measure& m) {
  ORVANE_TRY(checkGeometryArgs(column, type, accepted, typeError));
  ORVANE_ASSIGN(std::string s, requireSource(sourceSQL));
  const std::string g = geomColExpr(column);
  const std::string a(m.alias), noun(m.noun);
  std::string measure, unit;
  if (srid == 0) {
    // No SRID given (a query of the user's own, whose column no table listing describes): each
    // row is measured in its own system, as the geometry summary reads it from the data, and
    // the unit follows the rows.
    const std::string geographic = "ST_SRID(" + g + ") IN (" + geographicSRIDList() + ")";
    // The extra columns geographic and srid exist only in this branch, where the unit expression
    // below reads them. The CASE picks geography or planar measurement row by row, so one result
    // can mix both.
    measure = "CASE WHEN " + geographic + " THEN " + std::string(m.function) + "((" + g +
              ")::geography) ELSE " + std::string(m.function) + "(" + g + ") END AS " + a +
              ",\n    " + geographic + " AS geographic,\n    ST_SRID(" + g + ") AS srid";
    // Rows all in listed systems give 'meters', even if they mix 4326 and 4269. One shared other
    // SRID is looked up; 4326 mixed with 3857 gives 'crs_units', as does an empty input, where
    // bool_and is NULL and the distinct count is 0. The table prefix on srid is needed: inside the
    // subquery a bare srid would mean the column of spatial_ref_sys, and MIN would no longer
    // belong to the outer query.
    unit = "(CASE WHEN bool_and(geographic) THEN 'meters' WHEN COUNT(DISTINCT srid) = 1 THEN " +
           unitOfSRID("MIN(" + std::string(m.table) + ".srid)") + " ELSE 'crs_units' END)";
  } else {
    ORVANE_ASSIGN(auto known, areaOrLengthExpr(m.function, g, srid));
    measure = known.first + " AS " + a;
    // For a system outside the list, known.second is only the generic "crs_units", so the unit is
    // looked up in spatial_ref_sys instead, with that same word as its fallback.
    unit = isGeographicSRID(srid) ? "'" + known.second + "'" : "(" + unitOfSRID(numfmt::Int(srid)) + ")";
  }
  Result r;
  // Null geometries are dropped inside the CTE, so COUNT(*) counts just the features measured.
  // With none left the statement still returns one row, with a count of 0 and NULL aggregates.
  r.sql = s + std::string(m.opening) + measure + "\n  FROM source_data\n  WHERE " + g +
          " IS NOT NULL\n)\nSELECT\n  COUNT(*)::bigint AS " + quoteIdent("feature_count");
  r.fields.push_back(wholeField("feature_count"));
  const std::pair<std::string_view, std::string> aggregates[] = {
      {"total", "SUM(" + a + ")"},
      {"mean", "AVG(" + a + ")"},
      {"median", "PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY " + a + ")"},
      {"min", "MIN(" + a + ")"},
      {"max", "MAX(" + a + ")"},
  };
  // Column and field are added in the same pass, which keeps them aligned. With noun "area" the
  // names run total_area, mean_area, median_area, min_area, max_area.
  for (const auto& [prefix, expr] : aggregates) {
    const std::string name = std::string(prefix) + "_" + noun;
    r.sql += ",\n  " + expr + " AS " + quoteIdent(name);
    r.fields.push_back(decimalField(name));
  }
  const std::string unitName = noun + "_unit";
  // There is no GROUP BY, so the unit must be a constant or built from aggregates; both branches
  // above meet that. The cast makes it text in either case.
  r.sql += ",\n  " + unit + "::text AS " + quoteIdent(unitName) + "\nFROM " +
           std::string(m.table);
  r.fields.push_back(textField(unitName));
  r.defaultName = std::string(m.defaultName);
  return r;
}

}  // namespace

std::string normalizeGeomType(std::string_view type) {
  return strings::ToUpper(strings::TrimSpace(type));
}

std::string geomColExpr(std::string_view column) { return quoteIdent(column); }

bool isGeographicSRID(int64_t srid) {
  // Scans the same array that geographicSRIDList prints, so a known SRID and one read per row in
  // SQL are classed alike. A new entry there changes both paths.
  return std::find(std::begin(kGeographic), std::end(kGeographic), srid) != std::end(kGeographic);
}

::orvane::Result<std::pair<std::string, std::string>> areaOrLengthExpr(
    std::string_view function, std::string_view geometry, int64_t srid) {
  // Zero stands for an unknown SRID. measureStatistics handles that case itself and does not get
  // here with it.
  if (srid == 0) return Fail("unable to determine geometry SRID");
  if (isGeographicSRID(srid)) {
    // PostGIS measures geography on the spheroid in metres, whereas planar functions on
    // longitude/latitude would work in degrees. The inner parentheses make the cast cover the
    // whole geometry expression.
    return std::pair{std::string(function) + "((" + std::string(geometry) + ")::geography)",
                     std::string("meters")};
  }
  return std::pair{std::string(function) + "(" + std::string(geometry) + ")",
                   std::string("crs_units")};
}

Generated GenerateGeometrySummary(std::string_view sourceSQL, std::string_view geometryColumn,
                                  std::string_view geometryType, int64_t srid) {
  ORVANE_TRY(checkGeometryArgs(geometryColumn, geometryType, {}, ""));
  ORVANE_ASSIGN(std::string s, requireSource(sourceSQL));
  const std::string g = geomColExpr(geometryColumn);
  // The declared type is only a fallback for when no row yields a type: "polygon" becomes
  // 'POLYGON'::text, matching the upper case GeometryType returns. Quotes are doubled because the
  // text goes into an SQL literal, and a blank type becomes a typed NULL.
  const std::string type =
      strings::TrimSpace(geometryType).empty()
          ? "NULL::text"
          : "'" + strings::ReplaceAll(normalizeGeomType(geometryType), "'", "''") + "'::text";
  // A positive SRID is taken as given; otherwise the largest one found in the data is used, or 0
  // when there are no geometries.
  const std::string sridExpr =
      srid > 0 ? numfmt::Int(srid) : "COALESCE(MAX(ST_SRID(" + g + ")), 0)";
  Result r;
  // With no WHERE clause, the count needs its own null filter. ST_Extent skips nulls, so an empty
  // source gives one row with count 0 and NULL bounds.
  r.sql = s + "\nSELECT\n  COUNT(*) FILTER (WHERE " + g + " IS NOT NULL)::bigint AS " +
          quoteIdent("feature_count") + ",\n  COALESCE(MAX(GeometryType(" + g + ")), " + type +
          ") AS " + quoteIdent("geometry_type") + ",\n  (" + sridExpr + ")::integer AS " +
          quoteIdent("srid") + ",\n  ST_XMin(ST_Extent(" + g + ")) AS " + quoteIdent("min_x") +
          ",\n  ST_YMin(ST_Extent(" + g + ")) AS " + quoteIdent("min_y") +
          ",\n  ST_XMax(ST_Extent(" + g + ")) AS " + quoteIdent("max_x") +
          ",\n  ST_YMax(ST_Extent(" + g + ")) AS " + quoteIdent("max_y") + "\nFROM source_data";
  r.fields = {wholeField("feature_count"), textField("geometry_type"), wholeField("srid"),
              decimalField("min_x"),         decimalField("min_y"),     decimalField("max_x"),
              decimalField("max_y")};
  r.defaultName = "Geometry Statistics";
  return r;
}

Generated GeneratePointDistribution(std::string_view sourceSQL, std::string_view geometryColumn,
                                    std::string_view geometryType) {
  ORVANE_TRY(checkGeometryArgs(geometryColumn, geometryType, {"POINT", "MULTIPOINT"},
                               "point distribution requires point geometry"));
  ORVANE_ASSIGN(std::string s, requireSource(sourceSQL));
  const std::string g = geomColExpr(geometryColumn);
  Result r;
  // ST_X and ST_Y accept only points, so the centroid lets a MULTIPOINT count as one position:
  // (0,0) with (2,0) counts once, at (1,0). ST_MakePoint returns a point without an SRID, hence
  // the ST_SetSRID from the data.
  r.sql = s + "\nSELECT\n  COUNT(*) FILTER (WHERE " + g + " IS NOT NULL)::bigint AS " +
          quoteIdent("feature_count") + ",\n  AVG(ST_X(ST_Centroid(" + g + "))) AS " +
          quoteIdent("mean_x") + ",\n  AVG(ST_Y(ST_Centroid(" + g + "))) AS " +
          quoteIdent("mean_y") +
          ",\n  ST_SetSRID(\n    ST_MakePoint(\n      AVG(ST_X(ST_Centroid(" + g +
          "))),\n      AVG(ST_Y(ST_Centroid(" + g + ")))\n    ),\n    MAX(ST_SRID(" + g +
          "))\n  ) AS " + quoteIdent("mean_center") + "\nFROM source_data\nWHERE " + g +
          " IS NOT NULL";
  r.fields = {wholeField("feature_count"), decimalField("mean_x"), decimalField("mean_y"),
              geometryField("mean_center")};
  r.defaultName = "Point Distribution";
  return r;
}

Generated GenerateNearestNeighbor(std::string_view sourceSQL, std::string_view geometryColumn,
                                  std::string_view geometryType) {
  ORVANE_TRY(checkGeometryArgs(geometryColumn, geometryType, {"POINT", "MULTIPOINT"},
                               "nearest neighbor requires point geometry"));
  ORVANE_ASSIGN(std::string s, requireSource(sourceSQL));
  const std::string g = geomColExpr(geometryColumn);
  Result r;
  // Rows get a number so that a point can exclude itself yet still match a duplicate at distance
  // 0. The lateral join fetches one closest neighbour per point: x = 0, 3, 10 on a line gives 3,
  // 3, 7, so the median is 3 and the maximum 7. A lone point has a NULL distance and is filtered
  // out at the end, which is why feature_count is a subquery over pts: it still reports 1.
  r.sql = s +
          "\n, pts AS (\n  SELECT\n    row_number() OVER () AS rid,\n    " + g +
          " AS geom\n  FROM source_data\n  WHERE " + g +
          " IS NOT NULL\n)\n, nn AS (\n  SELECT\n    a.rid,\n"
          "    ST_Distance(a.geom, n.geom) AS nearest_distance\n  FROM pts a\n"
          "  LEFT JOIN LATERAL (\n    SELECT b.geom\n    FROM pts b\n    WHERE b.rid <> a.rid\n"
          "    ORDER BY a.geom <-> b.geom\n    LIMIT 1\n  ) n ON TRUE\n)\nSELECT\n"
          "  (SELECT COUNT(*)::bigint FROM pts) AS " +
          quoteIdent("feature_count") + ",\n  AVG(nearest_distance) AS " +
          quoteIdent("mean_nearest_distance") +
          ",\n  PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY nearest_distance) AS " +
          quoteIdent("median_nearest_distance") + ",\n  MIN(nearest_distance) AS " +
          quoteIdent("min_nearest_distance") + ",\n  MAX(nearest_distance) AS " +
          quoteIdent("max_nearest_distance") + "\nFROM nn\nWHERE nearest_distance IS NOT NULL";
  r.fields = {wholeField("feature_count"), decimalField("mean_nearest_distance"),
              decimalField("median_nearest_distance"), decimalField("min_nearest_distance"),
              decimalField("max_nearest_distance")};
  r.defaultName = "Nearest Neighbor";
  return r;
}

Generated GenerateAreaStatistics(std::string_view sourceSQL, std::string_view geometryColumn,
                                 std::string_view geometryType, int64_t srid) {
  return measureStatistics(sourceSQL, geometryColumn, geometryType, srid,
                           {"POLYGON", "MULTIPOLYGON"}, "area statistics require polygon geometry",
                           {"ST_Area", "\n, areas AS (\n  SELECT ", "area", "areas", "area",
                            "Area Statistics"});
}

Generated GenerateLengthStatistics(std::string_view sourceSQL, std::string_view geometryColumn,
                                   std::string_view geometryType, int64_t srid) {
  // The CTE column is "len" while the noun is "length", so SUM(len) comes out as total_length.
  return measureStatistics(sourceSQL, geometryColumn, geometryType, srid,
                           {"LINESTRING", "MULTILINESTRING"},
                           "length statistics require line geometry",
                           {"ST_Length", "\n, lengths AS (\n  SELECT ", "len", "lengths", "length",
                            "Length Statistics"});
}

// Tries the named geometry column, then the first geometry column listed, then the bare name. The
// last has an empty type and SRID 0, which the generators take as unknown: the type test passes
// and the SRID is read from the data.
GeometryColumn ResolveGeometryColumn(const std::vector<provider::ColumnInfo>& columns,
                                     std::string_view name) {
  const std::string want = strings::TrimSpace(name);
  if (want.empty()) return {};
  auto pick = [](const provider::ColumnInfo& c) {
    // Returns the listing's own spelling, not the caller's, since a quoted identifier is
    // case-sensitive in PostgreSQL.
    return GeometryColumn{c.name, c.geometryType, c.srid};
  };
  for (const auto& c : columns) {
    if (c.isGeometry && (c.name == want || strings::EqualFold(c.name, want))) return pick(c);
  }
  for (const auto& c : columns) {
    if (c.isGeometry) return pick(c);
  }
  return GeometryColumn{want, "", 0};
}

}  // namespace orvane::analysis
