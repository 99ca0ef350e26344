// The provider registry. A provider module, once built, replaces its stand-in in the table
// below; until then every operation of that source fails with one message.
#include "data/service.h"
#include "provider/cassandra/cql/provider.h"
#include "provider/duckdb/jdbc/provider.h"
#include "provider/csv/csv.h"
#include "provider/arcgis/arcgis.h"
#include "provider/geoserver/geoserver.h"
#include "provider/qgis/qgis.h"
#include "provider/wms/wms.h"
#include "provider/mysql/mysql.h"
#include "provider/postgis/postgis.h"
#include "provider/sqlite/sqlite.h"
#include "provider/sqlserver/sqlserver.h"

namespace orvane::data {
namespace {

class PendingProvider final : public provider::DataProvider {
 public:
  PendingProvider(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}

  Result<std::string> BuildQuery(const provider::DatasetSpec&) const override {
    return Unsupported();
  }
  std::string ID() const override { return id_; }
  Result<std::vector<provider::ColumnInfo>> ListColumns(const ConnectionConfig&, const std::string&,
                                                        const std::string&) const override {
    return Unsupported();
  }
  Result<std::vector<provider::ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig&,
                                                                const std::string&,
                                                                const std::string&) const override {
    return Unsupported();
  }
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig&, const std::string&,
                                                   const std::string&) const override {
    return Unsupported();
  }
  Result<std::vector<provider::SchemaInfo>> ListSchemas(const ConnectionConfig&) const override {
    return Unsupported();
  }
  Result<std::vector<provider::TableInfo>> ListTables(const ConnectionConfig&,
                                                      const std::string&) const override {
    return Unsupported();
  }
  std::string Name() const override { return name_; }
  Result<std::optional<provider::PreviewResult>> PreviewQuery(const ConnectionConfig&,
                                                              const std::string&,
                                                              const provider::ParamValues&,
                                                              int64_t) const override {
    return Unsupported();
  }
  Result<provider::ConnectionTestResult> TestConnection(const ConnectionConfig&) const override {
    return Unsupported();
  }

 private:
  std::unexpected<Error> Unsupported() const { return Failf("{} is not supported yet", name_); }

  std::string id_;
  std::string name_;
};

}  // namespace

provider::Registry DefaultRegistry() {
  static const std::pair<const char*, const char*> kProviders[] = {
      {"oracle", "Oracle"},
      {"db2", "IBM Db2"},
      {"snowflake", "Snowflake"},
      {"bigquery", "Google BigQuery"},
      {"json", "JSON"},
      {"excel", "Excel"},
      {"xml", "XML"},
  };
  provider::Registry registry;
  registry.Register(std::make_shared<provider::postgis::Provider>());
  registry.Register(std::make_shared<provider::mysql::Provider>());
  registry.Register(std::make_shared<provider::sqlite::Provider>());
  registry.Register(std::make_shared<provider::sqlserver::Provider>());
  registry.Register(std::make_shared<provider::duckdb::Provider>());
  registry.Register(std::make_shared<provider::cassandra::Provider>());
  registry.Register(std::make_shared<provider::arcgis::Provider>());
  registry.Register(std::make_shared<provider::geoserver::Provider>());
  registry.Register(std::make_shared<provider::qgis::Provider>());
  registry.Register(std::make_shared<provider::wms::Provider>());
  for (const auto& [id, name] : kProviders) {
    registry.Register(std::make_shared<PendingProvider>(id, name));
  }
  registry.Register(std::make_shared<provider::csv::Provider>());
  return registry;
}

}  // namespace orvane::data
