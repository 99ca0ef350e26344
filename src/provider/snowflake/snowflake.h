// The Snowflake source over Snowflake's JDBC driver (the "snowflake" driver of the generic SQL
// interface): connection test, browsing of databases, schemas, tables, columns and keys, bound
// previews, field discovery and GEOGRAPHY/GEOMETRY layers with their extents. Every operation
// opens its own small pool and closes it; the provider keeps nothing between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/datasource.h"
#include "platform/sqldb/sqldb.h"
#include "provider/envelope.h"
#include "provider/provider.h"

namespace orvane::provider::snowflake {

class Provider final : public DataProvider {
 public:
  std::string ID() const override { return "snowflake"; }
  std::string Name() const override { return "Snowflake"; }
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
  Result<GeometryLayerInfo> LayerExtent(const ConnectionConfig& config, const std::string& schema,
                                        const std::string& table,
                                        const std::string& column) const;
};

Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config);

// The driver settings of a connection: address, login (password, or the loaded key as PKCS#8),
// application name, no login-time validation, session parameters.
Result<platform::sqldb::Params> buildConfig(const ConnectionConfig& config);

// Tests: the server the driver reaches in place of <account>.snowflakecomputing.com (plain
// HTTP); an empty host restores the real address.
void UseAddressForTesting(std::string host, int port);

bool isSnowflakeSystemDatabase(std::string_view name);
// "DB.SCHEMA" into its two parts; a plain schema takes the connection's database.
std::pair<std::string, std::string> splitSnowflakeSchema(std::string_view schema,
                                                         const ConnectionConfig& config);
std::string qualifyTable(std::string_view database, std::string_view schema, std::string_view table);
std::string classifySnowflakeTableType(std::string_view type);

Error friendlyErr(const Error& err);
// The missing-warehouse message when the connection names none and the error is about one.
Error friendlyWarehouseErr(const Error& err, const ConnectionConfig& config);
// Trimmed, everything from "password=" masked, cut to 400 bytes at a character boundary.
std::string shortErr(std::string_view text);
std::string friendlyPreviewErr(const Error& err, const ConnectionConfig& config);

inline constexpr std::string_view kMissingWarehouse =
    "no active Snowflake warehouse is configured for this connection.\nSelect a warehouse in the "
    "connection settings";

std::string geometryTypeFromWKT(std::string_view wkt);

}  // namespace orvane::provider::snowflake
