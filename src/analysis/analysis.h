// Analysis datasets: one PostgreSQL/PostGIS statement that summarises the report's own query,
// and the fields it returns. Pure text work: nothing here connects to a database.
//
// Every statement starts with the report's query as the common table expression source_data
// (WrapSource), optionally restricted to the rows of the group being printed
// (ApplyCurrentGroupFilter), and then selects its aggregates from it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/datasource.h"
#include "provider/provider.h"

namespace orvane::analysis {

// What every generator gives: the statement, its result fields in column order and a proposed
// dataset name.
struct Result {
  std::string sql;
  std::vector<model::Field> fields;
  std::string defaultName;

  template <class V>
  void Describe(V& v) {
    v("sql", sql);
    v("fields", fields);
    v("defaultName", defaultName);
  }
};
using Generated = ::orvane::Result<Result>;

// The parameter through which a dataset run hands over the current group's value.
inline constexpr std::string_view kGroupValueParam = "_ANALYSIS_GROUP_VALUE_";

// Applies the spec's scope, then runs the generator of its type (compared exactly).
Generated Generate(std::string_view sourceSQL, const model::AnalysisSpec& spec);

// Empty, "postgis", "postgresql" or "postgres" (trimmed, any case).
bool IsPostGISProvider(std::string_view providerID);

// "WITH source_data AS (\n<source>\n)", the source's trailing semicolons dropped; "" for a
// blank source.
std::string WrapSource(std::string_view source);
// The source restricted to the rows whose group field equals the group value parameter.
std::string ApplyCurrentGroupFilter(std::string_view source, std::string_view groupField);

// "<label> is required" for a blank value.
Status requireField(std::string_view value, std::string_view label);
// The wrapped source, or "current dataset has no SQL query".
::orvane::Result<std::string> requireSource(std::string_view source);
// The non-blank parts, trimmed, joined by one space; "Analysis" when there are none.
std::string defaultName(std::initializer_list<std::string_view> parts);

// A column or type name that goes into the statement. At fill time the report engine expands
// $P{, $P!{ and $X{ even inside quoted names and literals, so such a text (or a NUL) is refused
// before any SQL is written.
Status checkStatementName(std::string_view text, std::string_view what = "field");

// Distributions.
Generated GenerateFrequency(std::string_view sourceSQL, std::string_view field,
                            std::string_view sort);
// The order of the frequency rows; value is the expression the values sort by.
std::string frequencyOrder(std::string_view sort, std::string_view value = "\"value\"");
Generated GenerateNumericDistribution(std::string_view sourceSQL, std::string_view field,
                                      int64_t bins);

// Statistics and relationships.
Generated GenerateSummaryStatistics(std::string_view sourceSQL, std::string_view field,
                                    std::string_view groupBy,
                                    const std::vector<std::string>& stats);
Generated GeneratePercentiles(std::string_view sourceSQL, std::string_view field,
                              std::string_view groupBy, const std::vector<int64_t>& percentiles);
Generated GenerateCorrelation(std::string_view sourceSQL, std::string_view xField,
                              std::string_view yField);
Generated GenerateRegression(std::string_view sourceSQL, std::string_view xField,
                             std::string_view yField);

// Geometry analyses.
Generated GenerateGeometrySummary(std::string_view sourceSQL, std::string_view geometryColumn,
                                  std::string_view geometryType, int64_t srid);
Generated GeneratePointDistribution(std::string_view sourceSQL, std::string_view geometryColumn,
                                    std::string_view geometryType);
Generated GenerateNearestNeighbor(std::string_view sourceSQL, std::string_view geometryColumn,
                                  std::string_view geometryType);
Generated GenerateAreaStatistics(std::string_view sourceSQL, std::string_view geometryColumn,
                                 std::string_view geometryType, int64_t srid);
Generated GenerateLengthStatistics(std::string_view sourceSQL, std::string_view geometryColumn,
                                   std::string_view geometryType, int64_t srid);

std::string normalizeGeomType(std::string_view type);
std::string geomColExpr(std::string_view column);
// The measure expression and its unit word ("meters" on the spheroid, else "crs_units").
::orvane::Result<std::pair<std::string, std::string>> areaOrLengthExpr(
    std::string_view function, std::string_view geometry, int64_t srid);
// True for the SRIDs measured as geography.
bool isGeographicSRID(int64_t srid);

// The geometry column the analysis builder fills into a spec.
struct GeometryColumn {
  std::string column;
  std::string geometryType;
  int64_t srid = 0;

  template <class V>
  void Describe(V& v) {
    v("column", column);
    v("geometryType", geometryType);
    v("srid", srid);
  }
};
// The named geometry column (any case), else the first geometry column, else the name alone.
GeometryColumn ResolveGeometryColumn(const std::vector<provider::ColumnInfo>& columns,
                                     std::string_view name);

// Shared by the generators.
std::string quoteIdent(std::string_view name);
model::Field textField(std::string_view name);
model::Field wholeField(std::string_view name);
model::Field decimalField(std::string_view name);
model::Field geometryField(std::string_view name);

}  // namespace orvane::analysis
