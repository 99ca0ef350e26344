// Connections that only draw maps (QGIS Server, WMS): every browsing and query operation is
// refused with the source's one message, which points to a source that can answer it.
#pragma once

#include <string>

#include "base/error.h"
#include "provider/provider.h"

namespace orvane::provider {

class MapOnlyProvider : public DataProvider {
 public:
  Result<std::string> BuildQuery(const DatasetSpec&) const override {
    return Refuse("SQL query building");
  }
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig&, const std::string&,
                                              const std::string&) const override {
    return Refuse("column browsing");
  }
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig&, const std::string&,
                                                      const std::string&) const override {
    return Refuse("foreign key browsing");
  }
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig&, const std::string&,
                                                   const std::string&) const override {
    return Refuse("primary key browsing");
  }
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig&) const override {
    return Refuse("schema browsing");
  }
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig&,
                                            const std::string&) const override {
    return Refuse("table browsing");
  }
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig&, const std::string&,
                                                    const ParamValues&, int64_t) const override {
    return Refuse("SQL preview");
  }

 protected:
  // The refusal for one operation's phrase ("schema browsing").
  virtual std::string Unsupported(const std::string& phrase) const = 0;

 private:
  std::unexpected<Error> Refuse(const std::string& phrase) const { return Fail(Unsupported(phrase)); }
};

}  // namespace orvane::provider
