/*
 * Finds the fields of a dataset query by asking the database for its result columns. Discover
 * cleans and checks the text, gets the columns from a prepared description or, where the driver
 * has none, from the query wrapped in a row limit, and then maps each database type to a Java
 * class and a field type. Columns whose names cannot be referenced are left out, with a note if
 * the caller wants notes. The order of the remaining fields is that of the result.
 */
#include "provider/queryfields/discover.h"

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/column_types.h"
#include "model/names.h"

namespace orvane::provider::queryfields {

using platform::sqldb::ColumnType;
using platform::sqldb::Rows;

Result<Rows> openFieldRows(const platform::sqldb::Context& ctx, platform::sqldb::DB& db,
                           const sqldialect::Dialect& dialect, std::string_view query,
                           const std::vector<platform::sqldb::Value>& args) {
  ORVANE_ASSIGN_WRAP(std::string zero, sqldialect::WrapLimitDialect(&dialect, query, 0),
                     "dataset query failed");
  // Tried in order until one is accepted: no rows at all first, then, for Oracle, one row by
  // ROWNUM, and last one row in the dialect's own form.
  std::vector<std::string> attempts = {zero};
  if (dialect.ID() == "oracle") attempts.push_back(*sqldialect::WrapLimitRownum(query, 1));
  attempts.push_back(*sqldialect::WrapLimitDialect(&dialect, query, 1));

  std::optional<Error> first;
  for (const auto& sql : attempts) {
    auto rows = db.Query(ctx, sql, args);
    if (rows) return rows;
    // Only the first error is kept, so the user reads about the preferred form and not about a
    // fallback.
    if (!first) first = rows.error();
  }
  return Fail("dataset query failed: " + first->message());
}

// Call it only for a name that CheckReferenceName refuses, because the error is read without a
// test; Discover makes sure of this with IsReferenceName.
std::string LeftOutNote(std::string_view column) {
  return "column " + strings::Quote(column) + " left out: " +
         model::CheckReferenceName(column).error().message();
}

namespace {

// Prepared and described, so nothing runs and result names stay as written (a wrapper would
// fail on two columns of one name); drivers that cannot describe get the wrapped forms.
Result<std::vector<ColumnType>> resultColumns(const platform::sqldb::Context& ctx,
                                              platform::sqldb::DB& db,
                                              const sqldialect::Dialect& dialect,
                                              std::string_view query,
                                              const std::vector<platform::sqldb::Value>& args) {
  auto described = db.Describe(ctx, query);
  if (described) return described;
  // Only a driver that cannot describe leads on to the wrapped forms. Another error, such as one
  // in the query itself, is returned at once and the query is not tried again.
  if (described.error().message() != platform::sqldb::kDescribeUnsupported) {
    return Fail("dataset query failed: " + described.error().message());
  }
  ORVANE_ASSIGN(Rows rows, openFieldRows(ctx, db, dialect, query, args));
  // The column types are taken while the rows are still open.
  std::vector<ColumnType> columns = rows.ColumnTypes();
  (void)rows.Close();
  return columns;
}

}  // namespace

Result<std::vector<model::Field>> Discover(const platform::sqldb::Context& ctx,
                                           platform::sqldb::DB* db,
                                           const sqldialect::Dialect* dialect,
                                           std::string_view query,
                                           const std::vector<platform::sqldb::Value>& args,
                                           std::vector<std::string>* notes) {
  if (!db) return Fail("dataset connection is required");
  // A closing semicolon would end the statement inside the limit wrapper, so it goes before
  // anything else uses the text.
  std::string sql = strings::TrimSpace(sqldialect::TrimTrailingSemicolon(query, dialect));
  if (sql.empty()) return Fail("dataset query is required");
  const sqldialect::Dialect& d = dialect ? *dialect : sqldialect::ForProvider("postgis");
  // Checked before the database is used, so a statement that returns no rows is never sent.
  if (!sqldialect::ReturnsRows(sql, &d)) return Fail(std::string(kNotARowQuery));

  ORVANE_ASSIGN(std::vector<ColumnType> columns, resultColumns(ctx, *db, d, sql, args));
  std::vector<model::Field> fields;
  fields.reserve(columns.size());
  for (const ColumnType& column : columns) {
    std::string type = strings::TrimSpace(column.databaseTypeName);
    std::string cls = d.MapJavaClass(type, type);
    // A type the dialect has no class for is treated as text, so the column still becomes a field.
    if (strings::TrimSpace(cls).empty()) cls = "java.lang.String";
    if (!model::IsReferenceName(column.name)) {
      if (notes) notes->push_back(LeftOutNote(column.name));
      continue;
    }
    model::Field f;
    f.id = uuid::NewString();
    f.name = column.name;
    // Spatial columns are geometry fields, as a table's column listing types them.
    const std::string lower = strings::ToLower(type);
    // Both conditions must hold: a "geometry" column mapped to java.lang.Object becomes a geometry
    // field, while one mapped to another class takes its type from that class.
    f.dataType = cls == "java.lang.Object" && (lower == "geometry" || lower == "geography")
                     ? "geometry"
                     : model::DataTypeFromJavaClass(cls);
    // Moved only now, because the data type above is still worked out from cls.
    f.class_ = std::move(cls);
    model::TypeFieldFromColumn(f, type, column.scale);
    fields.push_back(std::move(f));
  }
  return fields;
}

}  // namespace orvane::provider::queryfields
