/*
 * Gives the spatial lookups of several database engines one interface, chosen by provider
 * identifier. ForConnection returns an instantiation of Forward, whose methods pass their
 * arguments on to the engine's own provider and return its answer unchanged. SupportsProvider
 * answers from a separate list of identifiers without creating an adapter.
 */
#include "provider/geometry/geometry.h"

#include "base/strings.h"
#include "provider/db2/db2.h"
#include "provider/mysql/mysql.h"
#include "provider/oracle/oracle.h"
#include "provider/postgis/postgis.h"
#include "provider/snowflake/snowflake.h"
#include "provider/sqlite/sqlite.h"
#include "provider/sqlserver/sqlserver.h"

namespace orvane::provider::geometry {
namespace {

// Engine needs a default constructor, LayerExtent and ListGeometryLayers; it need not derive from
// this namespace's Provider, because the calls are bound at compile time.
template <class Engine>
class Forward final : public Provider {
 public:
  Result<GeometryLayerInfo> LayerExtent(const ConnectionConfig& c, const std::string& schema,
                                        const std::string& table,
                                        const std::string& column) const override {
    return Engine().LayerExtent(c, schema, table, column);
  }
  Result<std::vector<GeometryLayerInfo>> ListGeometryLayers(
      const ConnectionConfig& c) const override {
    return Engine().ListGeometryLayers(c);
  }
  Result<std::vector<GeometryLayerInfo>> LayerExtents(
      const ConnectionConfig& c, std::vector<GeometryLayerInfo> layers) const override {
    // An engine without LayerExtents still compiles and takes the other branch. The test uses a
    // const Engine, so a LayerExtents not marked const counts as absent and the layers come back
    // unchanged, with no error.
    if constexpr (requires(const Engine& e, std::vector<GeometryLayerInfo> l) { e.LayerExtents(c, std::move(l)); }) {
      return Engine().LayerExtents(c, std::move(layers));
    } else {
      return layers;
    }
  }
};

using PostGIS = Forward<postgis::Provider>;
using MySQLSpatial = Forward<mysql::Provider>;
using SQLiteSpatial = Forward<sqlite::Provider>;
using SQLServerSpatial = Forward<sqlserver::Provider>;
// A fresh provider per call: its metadata cache starts empty and is dropped.
using OracleSpatial = Forward<oracle::Provider>;
using Db2Spatial = Forward<db2::Provider>;
using SnowflakeSpatial = Forward<snowflake::Provider>;

}  // namespace

Result<std::shared_ptr<const Provider>> ForConnection(std::string_view id) {
  // An empty identifier stands for PostGIS.
  if (id.empty() || id == "postgis") return std::make_shared<PostGIS>();
  if (id == "mysql") return std::make_shared<MySQLSpatial>();
  if (id == "oracle") return std::make_shared<OracleSpatial>();
  if (id == "db2") return std::make_shared<Db2Spatial>();
  if (id == "sqlite") return std::make_shared<SQLiteSpatial>();
  if (id == "sqlserver") return std::make_shared<SQLServerSpatial>();
  if (id == "snowflake") return std::make_shared<SnowflakeSpatial>();
  return Failf("no geometry provider for {}", strings::Quote(id));
}

bool SupportsProvider(std::string_view id) {
  // Kept in step with ForConnection by hand: a new engine needs an entry here and a branch there.
  for (std::string_view known :
       {"", "postgis", "mysql", "oracle", "db2", "sqlite", "sqlserver", "snowflake"}) {
    if (id == known) return true;
  }
  return false;
}

}  // namespace orvane::provider::geometry
