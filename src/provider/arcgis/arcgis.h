// An ArcGIS FeatureServer or MapServer as a small database: one schema "layers", each layer a
// table, each field a column; report SQL runs as paged feature queries.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "provider/arcgis/bridge.h"
#include "provider/arcgis/client.h"
#include "provider/arcgis/service_url.h"
#include "provider/provider.h"

namespace orvane::provider::arcgis {

// Rows as records, column name to value (null, text, integer, float or boolean).
using TypedRows = std::vector<std::map<std::string, json::Value>>;

class Provider final : public DataProvider {
 public:
  Result<std::string> BuildQuery(const DatasetSpec& spec) const override;
  std::string ID() const override { return "arcgis"; }
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config,
                                              const std::string& schema,
                                              const std::string& table) const override;
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const override;
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig& config,
                                                   const std::string& schema,
                                                   const std::string& table) const override;
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override;
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override;
  std::string Name() const override { return "ArcGIS Feature Server"; }
  // Asks for limit + 1 rows so that Truncated tells whether more exist.
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                    const std::string& sql,
                                                    const ParamValues& values,
                                                    int64_t limit) const override;
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;
};

// The query's rows as typed records (an empty list when there are none).
Result<TypedRows> FetchTypedRows(const ConnectionConfig& config, const std::string& sql,
                                 const ParamValues& values, int64_t limit);
// The service's layers, for the connection editor.
Result<ServiceInfo> Browse(const ConnectionConfig& config);
// Text rows as records: each column name to the row's text at its position ("" past the row's end).
TypedRows PreviewResultToMaps(const PreviewResult* result);

std::string ServiceURL(const ConnectionConfig& config);
std::string SelectedLayerID(const ConnectionConfig& config);
std::string SelectedLayerName(const ConnectionConfig& config);

// Attribute texts and values as the rows carry them.
std::string FormatJSONNumber(double v);
std::string FormatAttribute(const JSON& value);
json::Value CollectionValue(const JSON& value);

// One paged feature query. Pages are the smallest of the limit, 1000 and the layer's record
// limit; the query goes on while a page came back full or the service says more exist.
struct FeatureQuery {
  std::string layerUrl;
  std::vector<std::string> fields;
  std::string where;
  std::string orderBy;
  bool returnGeometry = false;
  int64_t limit = 0;
  int64_t maxRecordCount = 1000;
};
struct QueryResult {
  PreviewResult preview;
  TypedRows rows;
};
Result<QueryResult> QueryFeatures(const Context& ctx, std::string_view serviceURL,
                                  std::string_view username, std::string_view password,
                                  TokenCell* cell, const FeatureQuery& query);

}  // namespace orvane::provider::arcgis
