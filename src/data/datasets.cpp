// Report datasets: analysis datasets get their SQL and fields from the analysis generators,
// custom datasets their fields from a discovery run on the connection's database.
#include "analysis/analysis.h"
#include "base/strings.h"
#include "data/service.h"
#include "model/bands.h"
#include "model/preview_params.h"
#include "provider/db2/db2.h"
#include "provider/duckdb/jdbc/provider.h"
#include "provider/mysql/mysql.h"
#include "provider/oracle/oracle.h"
#include "provider/postgis/postgis.h"
#include "provider/sqlite/sqlite.h"
#include "provider/snowflake/snowflake.h"
#include "provider/sqlserver/sqlserver.h"

namespace orvane::data {
namespace {

// " PostgreSQL " becomes "postgresql".
std::string Folded(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }

// The dataset's own connection, else the report data source's, else the report query's.
void fillConnection(const model::Report& report, model::Dataset& dataset) {
  if (!dataset.connectionId.empty()) return;
  // Both ids may be empty. The custom path then refuses the dataset, while the analysis path goes
  // on without a connection.
  dataset.connectionId = !report.dataSource.connectionId.empty() ? report.dataSource.connectionId
                                                                 : report.query.connectionId;
}

}  // namespace

// Aliases are listed one by one, since the id is only folded here and not normalised. A provider
// added to this list also needs a branch in fieldsFromDatasetSQL, or its datasets pass this check
// and fail there.
bool allowsCustomDataset(std::string_view providerID) {
  static constexpr std::string_view kAllowed[] = {
      "db2",     "gpkg",    "mssql",     "mysql",     "duckdb",     "oracle",    "sqlite",
      "mariadb", "postgis", "postgres",  "snowflake", "sqlserver",  "geopackage", "postgresql"};
  const std::string p = Folded(providerID);
  for (std::string_view a : kAllowed) {
    if (p == a) return true;
  }
  return false;
}

std::string customDatasetProviderMessage(std::string_view providerID) {
  // Trimmed but not lowercased, so " Excel " is reported as "Excel", the way the user wrote it.
  std::string p = strings::TrimSpace(providerID);
  if (p.empty()) p = "this data source";
  return "Custom datasets require a JDBC data source such as SQLite, PostgreSQL, MySQL, Oracle, "
         "Db2, SQL Server, Snowflake, or DuckDB (" +
         p + " is not supported)";
}

// Builds sample values from the parameters' defaults alone, with no submitted values. The provider
// decides their form: an Integer default of "1" becomes the number 1 for postgis but stays the
// string "1" for mariadb. No merged values gives nullopt.
std::optional<provider::ParamValues> datasetSampleParams(
    std::string_view providerID, const std::vector<model::Parameter>& params) {
  model::PreviewValues merged = model::MergePreviewDefaults(params, {});
  if (merged.empty()) return std::nullopt;
  provider::ParamValues out;
  for (const auto& [name, value] :
       model::CoercePreviewParams(providerID, params, std::move(merged))) {
    out[name] = model::PreviewValueJSON(value);
  }
  return out;
}

Result<model::Dataset> Service::PrepareDataset(const model::Report* report,
                                               model::Dataset dataset) const {
  // Checked first, since both paths below dereference the report.
  if (report == nullptr) return Fail("report is nil");
  if (dataset.analysis) return prepareAnalysisDataset(*report, std::move(dataset));
  return prepareCustomDataset(*report, std::move(dataset));
}

// The provider written on the report wins. Otherwise it is looked up through the data source's
// connection, then the query's, the same order fillConnection uses. An empty result means the
// report names neither.
std::string Service::reportAnalysisProvider(const model::Report& report) const {
  std::string provider = strings::TrimSpace(report.dataSource.provider);
  if (!provider.empty()) return provider;
  std::string id = strings::TrimSpace(report.dataSource.connectionId);
  if (id.empty()) id = strings::TrimSpace(report.query.connectionId);
  if (id.empty()) return "";
  return ProviderForConnection(id);
}

Result<model::Dataset> Service::prepareAnalysisDataset(const model::Report& report,
                                                       model::Dataset dataset) const {
  // A report without provider or connection yields an empty string here and passes as PostGIS.
  if (!analysis::IsPostGISProvider(reportAnalysisProvider(report))) {
    return Fail("Analysis Builder is currently available for PostgreSQL/PostGIS data sources only");
  }
  fillConnection(report, dataset);
  // The report's provider is copied as written, blanks and case included; "postgis" fills in only
  // when both are empty.
  if (dataset.provider.empty()) {
    dataset.provider = report.dataSource.provider.empty() ? "postgis" : report.dataSource.provider;
  }
  // An analysis without a type has nothing to generate, so the dataset keeps the query and fields
  // it came with.
  if (!dataset.analysis->type.empty()) {
    ORVANE_ASSIGN(analysis::Result generated,
                  analysis::Generate(model::AuthoritativeSQL(report), *dataset.analysis));
    dataset.query = std::move(generated.sql);
    dataset.fields = std::move(generated.fields);
  }
  return dataset;
}

Result<model::Dataset> Service::prepareCustomDataset(const model::Report& report,
                                                     model::Dataset dataset) const {
  if (strings::TrimSpace(dataset.query).empty()) return Fail("dataset query is required");
  // The provider named by the dataset, or else by the report, is checked before any connection is
  // loaded. A "csv" dataset is thus refused for its provider even if its connection id does not
  // exist.
  std::string candidate = strings::TrimSpace(dataset.provider);
  if (candidate.empty()) candidate = strings::TrimSpace(report.dataSource.provider);
  if (!candidate.empty() && !allowsCustomDataset(candidate)) {
    return Fail(customDatasetProviderMessage(candidate));
  }
  fillConnection(report, dataset);
  if (dataset.connectionId.empty()) return Fail("dataset connection is required");
  ORVANE_ASSIGN(ConnectionConfig config, loadConfigFor(dataset.connectionId));
  // The saved connection decides the provider, and the candidate serves only when the connection
  // has none. The second check is needed because the candidate may have been empty or may differ
  // from what was saved.
  std::string effective = strings::TrimSpace(config.provider);
  if (effective.empty()) effective = candidate;
  if (!allowsCustomDataset(effective)) return Fail(customDatasetProviderMessage(effective));
  ORVANE_ASSIGN(std::vector<model::Field> fields,
                fieldsFromDatasetSQL(dataset.query, report.parameters, config));
  if (fields.empty()) return Fail("dataset query did not return any columns");
  // The dataset is changed only after discovery succeeded. A dataset marked "PostgreSQL" on a
  // postgis connection comes back as "postgis".
  dataset.provider = effective;
  dataset.fields = std::move(fields);
  // A connection with a blank name leaves the dataset's connectionName alone.
  if (std::string name = strings::TrimSpace(config.name); !name.empty()) {
    dataset.connectionName = std::move(name);
  }
  return dataset;
}

Result<std::vector<model::Field>> Service::fieldsFromDatasetSQL(
    const std::string& sql, const std::vector<model::Parameter>& params,
    const ConnectionConfig& config) const {
  // Used for choosing the branch only; the last two messages show the provider as configured.
  const std::string p = Folded(config.provider);
  // Runs only in the branches that call it. No samples and an empty set are the same to the
  // providers, so nullopt becomes an empty map.
  auto samples = [&] { return datasetSampleParams(p, params).value_or(provider::ParamValues{}); };
  if (p == "postgis" || p == "postgres" || p == "postgresql") {
    return provider::postgis::FieldsFromSQL(sql, samples(), config);
  }
  if (p == "mysql" || p == "mariadb") return provider::mysql::FieldsFromSQL(sql, samples(), config);
  if (p == "sqlserver" || p == "mssql") {
    return provider::sqlserver::FieldsFromSQL(sql, samples(), config);
  }
  if (sqliteFamily(p)) {
    // This family takes its samples from its own helper instead of datasetSampleParams.
    return provider::sqlite::FieldsFromSQL(
        sql, provider::sqlite::ExpressionSampleParams(params, {}), config);
  }
  if (p == "oracle") return provider::oracle::FieldsFromSQL(sql, samples(), config);
  if (p == "db2") return provider::db2::FieldsFromSQL(sql, samples(), config);
  if (p == "duckdb") return provider::duckdb::FieldsFromSQL(sql, samples(), config);
  if (p == "snowflake") return provider::snowflake::FieldsFromSQL(sql, samples(), config);
  // Catches a JDBC provider that has no branch above, so its message speaks of field discovery
  // rather than calling the data source unsupported.
  if (sqldialect::IsJDBCProvider(config.provider)) {
    return Failf("field discovery is not available for {}", config.provider);
  }
  return Fail(customDatasetProviderMessage(config.provider));
}

}  // namespace orvane::data
