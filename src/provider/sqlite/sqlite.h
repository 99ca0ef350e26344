// The SQLite / GeoPackage source: a local database file, browsed, previewed and sampled for
// field types, plus the GeoPackage layer catalogue. Every call opens the file read-only by its
// plain path (whatever orvane.readOnly says), refuses statements that could change it, and
// closes it before it returns.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/preview_params.h"
#include "model/report.h"
#include "platform/sqldb/sqldb.h"
#include "provider/provider.h"

namespace orvane::provider::sqlite {

class Provider final : public DataProvider {
 public:
  std::string ID() const override { return "sqlite"; }
  std::string Name() const override { return "SQLite / GeoPackage"; }
  Result<std::string> BuildQuery(const DatasetSpec& spec) const override;
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override;
  // The main database's tables and views, whatever schema is asked for.
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override;
  // With geometry type and SRID from gpkg_geometry_columns in a GeoPackage.
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config,
                                              const std::string& schema,
                                              const std::string& table) const override;
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig& config,
                                                   const std::string& schema,
                                                   const std::string& table) const override;
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const override;
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                    const std::string& query,
                                                    const ParamValues& params,
                                                    int64_t limit) const override;

  // The layers of gpkg_geometry_columns with their gpkg_contents bounds; none for a plain file.
  Result<std::vector<GeometryLayerInfo>> ListGeometryLayers(const ConnectionConfig& config) const;
  // The bounds gpkg_contents records for the table, else those of its rows (its spatial index,
  // else each geometry's); no extent when there are none.
  Result<GeometryLayerInfo> LayerExtent(const ConnectionConfig& config, const std::string& schema,
                                        const std::string& table,
                                        const std::string& column) const;
  // The same for each layer without an extent, on one opening of the file.
  Result<std::vector<GeometryLayerInfo>> LayerExtents(const ConnectionConfig& config,
                                                      std::vector<GeometryLayerInfo> layers) const;
};

// How a discovered field's class was decided.
enum TypeEvidence : int {
  kNoEvidence = 0,      // nothing to go by: java.lang.String
  kDeclaredType = 1,    // the declared type of the result column
  kSampledValues = 2,   // the storage classes of the first rows' values
};

struct SQLField {
  model::Field field;
  TypeEvidence evidence = kNoEvidence;
  bool Conclusive() const { return evidence != kNoEvidence; }
};

// The result columns of the SQL, in order (a statement that answers no rows refused, and a
// column whose name a report expression cannot hold left out with a note): declared types where the engine knows them, else the
// values of the first 256 rows. Parameters are bound from values. A blank SQL gives none
// without opening the file.
Result<std::vector<SQLField>> DiscoverSQLFields(const std::string& sql, const ParamValues& values,
                                                const ConnectionConfig& config,
                                                std::vector<std::string>* notes = nullptr);
// The Field part of DiscoverSQLFields.
Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& values,
                                                const ConnectionConfig& config);
// The values to sample with: the report's defaults merged under the given values, converted to
// the parameters' types; empty when nothing results.
ParamValues ExpressionSampleParams(const std::vector<model::Parameter>& params,
                                   const model::PreviewValues& values);

// Connection failures in fixed words ("SQLite database not found", ...).
Error friendlyErr(const Error& err);
// "Query error: " and the engine's text, cut.
std::string friendlyPreviewErr(const Error& err);
// "MultiPolygon Z" -> "MULTIPOLYGON"; an empty type is "GEOMETRY"; unknown types stay (upper
// case, no blanks).
std::string normalizeGeometryType(std::string_view type);
// A preview cell: byte strings above 64 bytes as "<blob N bytes>", midnight as the date alone.
std::string formatCell(const platform::sqldb::Value& value);

// The file opened read-only and checked; failures in fixed words.
Result<std::shared_ptr<platform::sqldb::DB>> open(const Context& ctx,
                                                  const ConnectionConfig& config);
// Whether the open file carries the GeoPackage catalogue.
Result<bool> detectGeoPackage(const Context& ctx, platform::sqldb::DB& db);

}  // namespace orvane::provider::sqlite
