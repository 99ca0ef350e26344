#include "provider/queryfields/discover.h"

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"

namespace orvane::provider::queryfields {

using platform::sqldb::Rows;

Result<Rows> openFieldRows(const platform::sqldb::Context& ctx, platform::sqldb::DB& db,
                           const sqldialect::Dialect& dialect, std::string_view query) {
  std::vector<std::string> attempts = {sqldialect::WrapLimitDialect(&dialect, query, 0)};
  if (dialect.ID() == "oracle") attempts.push_back(sqldialect::WrapLimitRownum(query, 1));
  attempts.push_back(sqldialect::WrapLimitDialect(&dialect, query, 1));

  std::optional<Error> first;
  for (const auto& sql : attempts) {
    auto rows = db.Query(ctx, sql);
    if (rows) return rows;
    if (!first) first = rows.error();
  }
  return Fail("dataset query failed: " + first->message());
}

Result<std::vector<model::Field>> Discover(const platform::sqldb::Context& ctx,
                                           platform::sqldb::DB* db,
                                           const sqldialect::Dialect* dialect,
                                           std::string_view query) {
  if (!db) return Fail("dataset connection is required");
  std::string sql = strings::TrimSpace(sqldialect::TrimTrailingSemicolon(query));
  if (sql.empty()) return Fail("dataset query is required");
  const sqldialect::Dialect& d = dialect ? *dialect : sqldialect::ForProvider("postgis");

  ORVANE_ASSIGN(Rows rows, openFieldRows(ctx, *db, d, sql));
  std::vector<std::string> names = rows.Columns();
  const auto& types = rows.ColumnTypes();

  std::vector<model::Field> fields;
  fields.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string type = i < types.size() ? strings::TrimSpace(types[i].databaseTypeName) : "";
    std::string cls = d.MapJavaClass(type, type);
    if (strings::TrimSpace(cls).empty()) cls = "java.lang.String";
    model::Field f;
    f.id = uuid::NewString();
    f.name = names[i];
    f.dataType = model::DataTypeFromJavaClass(cls);
    f.class_ = std::move(cls);
    fields.push_back(std::move(f));
  }
  (void)rows.Close();
  return fields;
}

}  // namespace orvane::provider::queryfields
