// Excel workbooks as a data source: one table per visible worksheet that holds data.
#pragma once

#include <string>
#include <vector>

#include "docsource/excelfile/excel.h"
#include "provider/document/frame.h"
#include "provider/excel/options.h"

namespace orvane::provider::excel {

// The class declares no fields: the config given to each call names the workbook, so one object
// can serve several connections in turn.
class Provider final : public DataProvider {
 public:
  // Works from spec alone, so a field or sheet that does not exist shows only when the query is
  // run.
  Result<std::string> BuildQuery(const DatasetSpec& spec) const override;
  std::string ID() const override { return "excel"; }
  // The schema is ignored. The table is matched without regard to letter case, so DATA finds the
  // sheet Data.
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config, const std::string& schema,
                                              const std::string& table) const override;
  // The list is empty on success, yet a table that cannot be loaded is an error.
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const override;
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig& config,
                                                   const std::string& schema,
                                                   const std::string& table) const override;
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override;
  // An empty schema or "data" in any letter case is accepted; another name is an error.
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override;
  std::string Name() const override { return "Excel"; }
  // On success the optional holds a value; failures come through the Result.
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                    const std::string& query,
                                                    const ParamValues& params,
                                                    int64_t limit) const override;
  // A failure comes back as the Result's error, not as a result with connected set to false.
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;
};

// matched, when given, gets the rows of the document the query matches, cap or not.
Result<std::vector<document::TypedRow>> FetchTypedRows(const ConnectionConfig& config,
                                                       const std::string& sql,
                                                       const ParamValues* params, int64_t limit,
                                                       int64_t* matched = nullptr);
// Runs the query to learn its fields, so sql must be valid for the workbook; params may be null.
Result<std::vector<model::Field>> FieldsFromSQL(const ConnectionConfig& config,
                                                const std::string& sql, const ParamValues* params);

}  // namespace orvane::provider::excel
