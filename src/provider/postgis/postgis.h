// The PostgreSQL / PostGIS source: catalogue browsing, keys, previews, field discovery and the
// spatial layer catalogue. Every call opens its own connection and closes it before it returns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/datasource.h"
#include "platform/sqldb/sqldb.h"
#include "provider/provider.h"

namespace orvane::provider::postgis {

class Provider final : public DataProvider, public ContextPreviewer {
 public:
  std::string ID() const override { return "postgis"; }
  std::string Name() const override { return "PostGIS"; }
  Result<std::string> BuildQuery(const DatasetSpec& spec) const override;
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override;
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override;
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config,
                                              const std::string& schema,
                                              const std::string& table) const override;
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig& config,
                                                   const std::string& schema,
                                                   const std::string& table) const override;
  // One record per column pair, paired by position; keys to other schemas are kept.
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const override;
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                    const std::string& query,
                                                    const ParamValues& params,
                                                    int64_t limit) const override;
  // The caller's deadline bounds the call; 30 s when it has none.
  Result<std::optional<PreviewResult>> PreviewQueryContext(const Context& ctx,
                                                           const ConnectionConfig& config,
                                                           const std::string& query,
                                                           const ParamValues& params,
                                                           int64_t limit) const override;

  // geometry_columns and geography_columns (each layer once), else the geometry and geography
  // columns of information_schema with SRID 0.
  Result<std::vector<GeometryLayerInfo>> ListGeometryLayers(const ConnectionConfig& config) const;
  // ST_Extent over the whole table; geography columns are measured as geometry.
  Result<GeometryLayerInfo> LayerExtent(const ConnectionConfig& config, const std::string& schema,
                                        const std::string& table,
                                        const std::string& column) const;
  // Each layer without an extent takes ST_EstimatedExtent where the table was analysed, else
  // ST_Extent; all on one connection.
  Result<std::vector<GeometryLayerInfo>> LayerExtents(const ConnectionConfig& config,
                                                      std::vector<GeometryLayerInfo> layers) const;
};

// The result fields of a dataset SQL, its parameters bound; read-only, nothing is read.
Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config);

// A read-only handle on the configured server (port 5432 and SSL mode prefer by default).
Result<std::shared_ptr<platform::sqldb::DB>> connect(const ConnectionConfig& config);

// The SQL constant of one value, and the comma-separated constants of a collection value,
// kept for callers that must write a value into a statement text.
std::string literalSQL(const json::Value& value);
std::string literalListSQL(const json::Value& value);

}  // namespace orvane::provider::postgis
