// The Microsoft SQL Server source: catalogue browsing, keys, previews, field discovery and the
// spatial layers of geometry and geography columns. Every call opens its own small pool over
// the sqldb "sqlserver" driver and closes it before it returns; report parameters travel as
// bound @p1, @p2, ... parameters, never inside the SQL text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/datasource.h"
#include "platform/sqldb/sqldb.h"
#include "provider/provider.h"

namespace orvane::provider::sqlserver {

class Provider final : public DataProvider {
 public:
  std::string ID() const override { return "sqlserver"; }
  std::string Name() const override { return "Microsoft SQL Server"; }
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

  // The geometry and geography columns of user tables, with the SRID and instance type of
  // their first non-null value; no extents.
  Result<std::vector<GeometryLayerInfo>> ListGeometryLayers(const ConnectionConfig& config) const;
  // The bounds of one column (geography read as longitude/latitude); failed attempts leave the
  // extent unset without an error.
  Result<GeometryLayerInfo> LayerExtent(const ConnectionConfig& config, const std::string& schema,
                                        const std::string& table,
                                        const std::string& column) const;
  // The bounds of each layer without an extent, on one connection: EnvelopeAggregate for many
  // tables in one statement, the per-row envelopes for a table where it fails.
  Result<std::vector<GeometryLayerInfo>> LayerExtents(const ConnectionConfig& config,
                                                      std::vector<GeometryLayerInfo> layers) const;
};

Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config);

// The driver settings of a connection: port 1433 for 0, the database only when not blank,
// encryption and certificate trust as the report runtime's JDBC address has them, 10 seconds
// to connect and 10 to log in.
platform::sqldb::Params connectionParams(const ConnectionConfig& config);

// A connection failure in fixed words; the password and any connection address are kept out.
Error friendlyErr(const Error& err, const ConnectionConfig& config);
// "Invalid SQL: " or "Query error: " and the server's text, cut.
std::string friendlyPreviewErr(const Error& err);

// The fallback row-limit form: TOP n after SELECT [DISTINCT | ALL]; a statement that already
// has TOP, or begins with WITH, stays as it is (the reader stops after n rows); anything else
// is wrapped. Fails for a text that is not one query.
Result<std::string> injectTop(std::string_view sql, int64_t n);

// A preview cell: the date alone at midnight, blobs above 64 bytes as "<blob N bytes>", texts
// with invalid UTF-8 replaced.
std::string formatCell(const platform::sqldb::Value& value);

bool isSQLServerSpatialType(std::string_view text);
std::string normalizeSQLServerSpatialType(std::string_view text);
std::string normalizeSQLServerInstanceType(std::string_view text);

// The bounds over envelope corner rows (x1, y1, x2, y2 each); rows with a missing or unreadable
// value are skipped; false when no row was folded.
bool foldEnvelopes(const std::vector<std::vector<platform::sqldb::Value>>& rows,
                   GeometryLayerInfo& info);

}  // namespace orvane::provider::sqlserver
