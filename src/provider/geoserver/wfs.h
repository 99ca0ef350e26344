// The GeoServer WFS conversation: endpoint, guarded requests, exception reports, feature types
// from GetCapabilities, columns from DescribeFeatureType and GeoJSON rows from GetFeature.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/sqldb/context.h"
#include "provider/geoserver/bridge.h"
#include "provider/geoserver/values.h"
#include "provider/provider.h"

namespace orvane::provider::geoserver {

using Context = platform::sqldb::Context;

struct FeatureTypeRef {
  std::string schema;  // workspace, "default" without prefix
  std::string name;
  std::string qualified;
  std::string defaultCRS;
};

struct Feature {
  std::string id;
  std::map<std::string, Property> properties;
};

std::string BaseURL(const ConnectionConfig& config);
std::string ServiceRoot(std::string_view baseURL);
Result<std::string> WFSEndpoint(std::string_view baseURL);
Result<std::string> WFSGet(const Context& ctx, const std::string& address, const ConnectionConfig& config);

Result<std::vector<FeatureTypeRef>> DiscoverFeatureTypes(const Context& ctx, const ConnectionConfig& config);
Result<std::vector<FeatureTypeRef>> ParseFeatureTypes(std::string_view body);
std::pair<std::string, std::string> SplitTypeName(std::string_view name);
Result<FeatureTypeRef> FindFeatureType(const std::vector<FeatureTypeRef>& types, std::string_view workspace,
                                       std::string_view name);
Result<std::vector<ColumnInfo>> DescribeFields(const Context& ctx, const ConnectionConfig& config,
                                               const FeatureTypeRef& type);
// The attributes of typeName's complex type when the schema describes several; every
// sequence element otherwise.
Result<std::vector<ColumnInfo>> ParseDescribeFeatureType(std::string_view body, int64_t srid,
                                                         std::string_view typeName = {});
int64_t EPSGFromCRS(std::string_view crs);

// The rows of the query, at most limit (5000 when below 1), pages of at most 1000.
Result<std::vector<Row>> FetchRows(const Context& ctx, const WFSQuery& query,
                                   const std::vector<FieldType>& types, int64_t limit,
                                   const ConnectionConfig& config);
Result<std::vector<Feature>> ParseFeatureCollection(std::string_view body);

}  // namespace orvane::provider::geoserver
