// The MySQL / MariaDB source: catalogue browsing, keys, previews, field discovery and spatial
// columns. Every call opens its own small pool and closes it before it returns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/datasource.h"
#include "platform/sqldb/sqldb.h"
#include "provider/provider.h"

namespace orvane::provider::mysql {

class Provider final : public DataProvider {
 public:
  std::string ID() const override { return "mysql"; }
  std::string Name() const override { return "MySQL"; }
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
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const override;
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                    const std::string& query,
                                                    const ParamValues& params,
                                                    int64_t limit) const override;

  Result<std::vector<GeometryLayerInfo>> ListGeometryLayers(const ConnectionConfig& config) const;
  // From the corner points of each geometry's envelope; an empty table has no extent.
  Result<GeometryLayerInfo> LayerExtent(const ConnectionConfig& config, const std::string& schema,
                                        const std::string& table,
                                        const std::string& column) const;
  // The same for each layer without an extent, on one connection.
  Result<std::vector<GeometryLayerInfo>> LayerExtents(const ConnectionConfig& config,
                                                      std::vector<GeometryLayerInfo> layers) const;
};

Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config);

// The driver settings of a connection: port 3306 by default, TLS through MapMySQLGoTLS
// ("preferred" for an empty SSL mode), cleartext passwords only where that allows them.
platform::sqldb::Params connectionParams(const ConnectionConfig& config);

// A connection failure in fixed words, by the client's text or error number.
Error friendlyErr(const Error& err);
// "Query error: " and the server's text from "Error " on, cut.
std::string friendlyPreviewErr(const Error& err);

bool isMySQLGeometryType(std::string_view name);

}  // namespace orvane::provider::mysql
