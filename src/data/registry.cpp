// The provider registry: every source's provider under its identifier.
#include "data/service.h"
#include "provider/bigquery/rest/provider.h"
#include "provider/cassandra/cql/provider.h"
#include "provider/duckdb/jdbc/provider.h"
#include "provider/csv/csv.h"
#include "provider/db2/db2.h"
#include "provider/oracle/oracle.h"
#include "provider/arcgis/arcgis.h"
#include "provider/geoserver/geoserver.h"
#include "provider/qgis/qgis.h"
#include "provider/wms/wms.h"
#include "provider/excel/excel.h"
#include "provider/xml/xml.h"
#include "provider/mysql/mysql.h"
#include "provider/postgis/postgis.h"
#include "provider/sqlite/sqlite.h"
#include "provider/snowflake/snowflake.h"
#include "provider/sqlserver/sqlserver.h"
// Last: its namespace provider::json would hide orvane::json in the headers above.
#include "provider/json/json.h"

namespace orvane::data {

// Makes a new registry with its own provider objects on each call. NewService passes it to the
// Service constructor, which keeps it in registry_, and providerOrErr looks providers up there. A
// provider word with no entry here ends in "unknown provider: ...", so a new source needs its
// Register line as well as its include.
provider::Registry DefaultRegistry() {
  provider::Registry registry;
  registry.Register(std::make_shared<provider::postgis::Provider>());
  registry.Register(std::make_shared<provider::mysql::Provider>());
  // Takes GeoPackage connections too: placeFileDatabase rewrites the words geopackage and gpkg to
  // sqlite, so they need no entry of their own.
  registry.Register(std::make_shared<provider::sqlite::Provider>());
  registry.Register(std::make_shared<provider::sqlserver::Provider>());
  // One provider for all connection modes; only the database mode has a file for placeFileDatabase
  // to place.
  registry.Register(std::make_shared<provider::duckdb::Provider>());
  registry.Register(std::make_shared<provider::bigquery::Provider>());
  // One provider for Astra and standard connections, which IsAstra tells apart by the
  // configuration.
  registry.Register(std::make_shared<provider::cassandra::Provider>());
  registry.Register(std::make_shared<provider::arcgis::Provider>());
  registry.Register(std::make_shared<provider::oracle::Provider>());
  registry.Register(std::make_shared<provider::db2::Provider>());
  registry.Register(std::make_shared<provider::snowflake::Provider>());
  registry.Register(std::make_shared<provider::geoserver::Provider>());
  registry.Register(std::make_shared<provider::qgis::Provider>());
  registry.Register(std::make_shared<provider::wms::Provider>());
  // The document sources last, in this order.
  registry.Register(std::make_shared<provider::csv::Provider>());
  registry.Register(std::make_shared<provider::json::Provider>());
  registry.Register(std::make_shared<provider::excel::Provider>());
  registry.Register(std::make_shared<provider::xml::Provider>());
  return registry;
}

}  // namespace orvane::data
