// GeoServer as a data source: workspaces as schemas, WFS feature types as tables, attributes as
// columns, report SQL run as CQL-filtered GetFeature pages.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "netsafe/netsafe.h"
#include "provider/geoserver/bridge.h"
#include "provider/geoserver/values.h"
#include "provider/geoserver/wfs.h"
#include "provider/provider.h"

namespace orvane::provider::geoserver {

class Provider final : public DataProvider {
 public:
  Result<std::string> BuildQuery(const DatasetSpec& spec) const override;
  std::string ID() const override { return "geoserver"; }
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config, const std::string& schema,
                                              const std::string& table) const override;
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig&, const std::string&,
                                                      const std::string&) const override {
    return std::vector<ForeignKeyInfo>{};
  }
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig&, const std::string&,
                                                   const std::string&) const override {
    return std::vector<std::string>{};
  }
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override;
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override;
  std::string Name() const override { return "GeoServer"; }
  // Fetches limit + 1 rows so that Truncated tells whether more exist.
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config, const std::string& sql,
                                                    const ParamValues& values, int64_t limit) const override;
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;
};

// Rows for report filling, values in the runner's form (RunnerValue).
Result<std::vector<std::map<std::string, json::Value>>> FetchTypedRows(const ConnectionConfig& config,
                                                                      const std::string& sql,
                                                                      const ParamValues& values,
                                                                      int64_t limit);
// The WMS GetCapabilities address of the server or of one workspace's virtual service.
Result<std::string> CapabilitiesURL(std::string_view baseURL, std::string_view workspace);
std::string BasicAuthHeader(const ConnectionConfig& config);
void ApplyBasicAuth(netsafe::Request& request, const ConnectionConfig& config);

}  // namespace orvane::provider::geoserver
