// The Oracle source: the connection test, catalogue browsing with a per-connection cache, keys,
// previews, field discovery and Oracle Spatial layers, through Oracle's JDBC driver (the "oracle"
// driver of the generic SQL interface). Every call opens its own small pool and closes it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/datasource.h"
#include "platform/sqldb/sqldb.h"
#include "provider/provider.h"

namespace orvane::provider::oracle {

class Provider final : public DataProvider {
 public:
  std::string ID() const override { return "oracle"; }
  std::string Name() const override { return "Oracle"; }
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
  // The record comes back with the error too.
  Result<GeometryLayerInfo> LayerExtent(const ConnectionConfig& config, const std::string& schema,
                                        const std::string& table,
                                        const std::string& column) const;

 private:
  struct MetaCache {
    std::optional<std::vector<SchemaInfo>> schemas;
    std::map<std::string, std::vector<TableInfo>> tables;
    std::map<std::string, std::vector<ColumnInfo>> columns;
  };
  std::shared_ptr<MetaCache> sessionCache(const ConnectionConfig& config) const;

  mutable std::mutex mu_;
  mutable std::map<std::string, std::shared_ptr<MetaCache>> cache_;
};

// Field discovery of dataset SQL on a provider of its own.
Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config);

// The driver settings of a connection: the JDBC address, the driver class, the login apart and
// the login limit (oracleConnectTimeout, else 30 s).
platform::sqldb::Params connectionParams(const ConnectionConfig& config);
// ID, host, port, database and user joined by "|".
std::string cacheKey(const ConnectionConfig& config);

// The first "ORA-nnnnn…" line of a text, trimmed; empty when there is none.
std::string extractORA(std::string_view text);
// The ORA line, else the text cut to 240 bytes.
std::string preferORA(const Error& err);
// Connection failures in fixed words: "Unable to connect.\n<detail>[\n<hint>]".
Error friendlyErr(const Error& err);
// "Query error: " and the detail.
std::string friendlyPreviewErr(const Error& err);
// The geometry type name of an SDO_GTYPE code.
std::string gtypeToName(int64_t code);

}  // namespace orvane::provider::oracle
