#include "provider/sqlite/sqlite.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "base/strings.h"
#include "provider/relational/errtext.h"
#include "provider/relational/preview.h"
#include "provider/sqlite/dates.h"
#include "provider/sqlite/internal.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::sqlite {

using platform::sqldb::DB;
using platform::sqldb::Value;
using namespace std::chrono_literals;

// An identifier cannot be bound as a parameter, so names put into SQL text here go through this:
// odd"name becomes "odd""name", which the engine reads back as one name.
std::string Quote(std::string_view name) {
  return "\"" + strings::ReplaceAll(name, "\"", "\"\"") + "\"";
}

namespace {

constexpr const char* kNotFound = "SQLite database not found";
constexpr const char* kUnableToOpen = "Unable to open SQLite database";

std::string SchemaOrMain(const std::string& schema) { return schema.empty() ? "main" : schema; }

// Reads the whole answer into memory, which suits catalogue queries and the limited sample. A
// query that does not start is reworded by friendlyErr; a failure while reading comes back as
// ReadAll gives it.
Result<std::vector<std::vector<Value>>> All(const Context& ctx, DB& db, std::string_view sql,
                                            const std::vector<Value>& args = {}) {
  auto rows = db.Query(ctx, sql, args);
  if (!rows) return std::unexpected(friendlyErr(rows.error()));
  return relational::ReadAll(std::move(*rows));
}

// A query that does not start is no error here: the list falls back to main alone. A failure while
// reading is returned. On success there is at least one schema.
Result<std::vector<SchemaInfo>> listSchemasDB(const Context& ctx, DB& db) {
  std::vector<SchemaInfo> out;
  if (auto rows = db.Query(ctx, "SELECT name FROM pragma_database_list ORDER BY seq")) {
    ORVANE_ASSIGN(auto all, relational::ReadAll(std::move(*rows)));
    for (const auto& r : all) {
      std::string name = Text(r[0]);
      if (!name.empty()) out.push_back({std::move(name)});
    }
  }
  if (out.empty()) out.push_back({"main"});
  return out;
}

// sqlite_master without a prefix belongs to the main database, so schema merely labels the
// results. In LIKE a bare underscore matches any character; escaped, it hides sqlite_sequence yet
// keeps a user's table named sqlitestats.
Result<std::vector<TableInfo>> listTablesDB(const Context& ctx, DB& db, const std::string& schema) {
  ORVANE_ASSIGN(auto rows, All(ctx, db,
                               "SELECT name, type FROM sqlite_master WHERE type IN ('table', "
                               "'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
  std::vector<TableInfo> out;
  for (const auto& r : rows) {
    TableInfo t;
    t.schema = SchemaOrMain(schema);
    t.name = Text(r[0]);
    t.type = strings::EqualFold(Text(r[1]), "view") ? "view" : "table";
    out.push_back(std::move(t));
  }
  return out;
}

const relational::PreviewOptions& PreviewOptions() {
  static const relational::PreviewOptions options{
      .dialect = &sqldialect::ForProvider("sqlite"),
      .placeholders = jaspersql::PlaceholderStyle::kQuestion,
      .dates = relational::DateCells::kDateAtMidnight,
      .blobs = relational::BlobCells::kCapped,
      .cell = &DateCell};
  return options;
}

}  // namespace

std::string Text(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<platform::sqldb::Bytes>(&v)) return b->data;
  return relational::CellText(v, relational::DateCells::kDateAtMidnight);
}

Context Limit(std::chrono::seconds s) { return Context::Background().WithTimeout(s); }

// Looks for lower-cased fragments, and the first match decides. Damage is tested before gpkg_, so
// a text with both reads as a file that cannot be opened, while "no such table: gpkg_contents"
// gets the GeoPackage wording. Whatever is left keeps the engine's text, cut.
Error friendlyErr(const Error& err) {
  std::string lower = strings::ToLower(err.message());
  auto has = [&](std::string_view s) { return strings::Contains(lower, s); };
  if (has("no such file") || has("cannot find") || has("the system cannot find")) {
    return Error(std::string(kNotFound));
  }
  if (has("malformed") || has("corrupt") || has("not a database")) {
    return Error(std::string(kUnableToOpen));
  }
  if (has("gpkg_")) return Error(std::string(kGeoPackageInvalid));
  return Error(std::string(kUnableToOpen) + ": " + relational::CutErrorText(err.message()));
}

std::string friendlyPreviewErr(const Error& err) {
  return "Query error: " + relational::CutErrorText(err.message());
}

std::string normalizeGeometryType(std::string_view type) {
  static const std::set<std::string, std::less<>> kKnown = {
      "POINT",        "LINESTRING", "POLYGON",           "MULTIPOINT", "MULTILINESTRING",
      "MULTIPOLYGON", "GEOMETRY",   "GEOMETRYCOLLECTION"};
  std::string t;
  for (char c : strings::ToUpper(strings::TrimSpace(type))) {
    if (c != ' ') t.push_back(c);
  }
  if (t.empty()) return "GEOMETRY";
  for (std::string_view suffix : {"ZM", "Z", "M"}) {
    // A suffix goes only if a known type remains: "point zm" is POINTZM by now and becomes POINT,
    // but CURVEPOLYGONZ stays whole because CURVEPOLYGON is not in the set. The size test keeps a
    // lone Z.
    if (t.size() > suffix.size() && strings::HasSuffix(t, suffix) &&
        kKnown.contains(std::string_view(t).substr(0, t.size() - suffix.size()))) {
      t.resize(t.size() - suffix.size());
      break;
    }
  }
  return t;
}

std::string formatCell(const Value& value) {
  return relational::CellText(value, relational::DateCells::kDateAtMidnight,
                              relational::BlobCells::kCapped);
}

Result<std::shared_ptr<DB>> open(const Context& ctx, const ConnectionConfig& config) {
  std::string path = sqldialect::SQLiteFilePath(config);
  if (path.empty()) return Fail(kNotFound);
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return Fail(kNotFound);
  auto st = std::filesystem::status(abs, ec);
  // A missing file, or a parent that is not a folder, can set ec too; both belong to the not-found
  // answer below. Other errors, such as denied access, are reported from the system's text.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    return std::unexpected(friendlyErr(Error(ec.message())));
  }
  if (ec || !std::filesystem::exists(st)) return Fail(kNotFound);
  // The plain path, never a "file:" address: a name holding '?', '#' or '%' is the file itself.
  // Every open is read-only, so orvane.readOnly asks for nothing more.
  platform::sqldb::Options options;
  options.readOnly = true;
  options.maxOpenConns = 4;
  options.maxIdleConns = 2;
  options.connMaxLifetime = std::chrono::milliseconds(60000);
  auto db = DB::Open("sqlite", {{"path", abs.string()}, {"mode", "ro"}}, options);
  if (!db) return std::unexpected(friendlyErr(db.error()));
  // SQLite can open a file without reading it, so one that is no database may be noticed only at
  // this point. The handle is closed before the error is returned.
  if (auto ok = (*db)->Ping(ctx); !ok) {
    (*db)->Close();
    return std::unexpected(friendlyErr(ok.error()));
  }
  return db;
}

// Names are quoted and a blank schema is left out. The filter is SQL already and is appended as
// written, and a star stays bare because quoted it would name a column.
Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  if (spec.table.empty()) return Fail("table is required");
  std::vector<std::string> fields;
  for (const auto& f : spec.fields) fields.push_back(f == "*" ? f : Quote(f));
  std::string source = Quote(spec.table);
  std::string schema = strings::TrimSpace(spec.schema);
  if (!schema.empty()) source = Quote(schema) + "." + source;
  std::string sql = "SELECT " + (fields.empty() ? std::string("*") : strings::Join(fields, ", ")) +
                    " FROM " + source;
  if (!strings::TrimSpace(spec.filter).empty()) sql += " WHERE " + spec.filter;
  return sql;
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, open(ctx, config));
  ConnectionTestResult result;
  result.connected = true;
  result.database = sqldialect::SQLiteFilePath(config);
  result.driver = sqldialect::ForProvider("sqlite").JDBCDriverClass(config);
  result.message = "Connected";
  // The version is optional: if this query fails, serverVersion stays unset and the test goes on.
  if (auto v = All(ctx, *db, "SELECT sqlite_version()"); v && !v->empty()) {
    result.serverVersion = Text((*v)[0][0]);
  }
  ORVANE_ASSIGN(bool gpkg, detectGeoPackage(ctx, *db));
  result.message = gpkg ? "Connected (GeoPackage)" : "Connected (SQLite)";
  relational::CountCatalogue(result, listSchemasDB(ctx, *db),
                             [&](const std::string& s) { return listTablesDB(ctx, *db, s); });
  return result;
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, open(ctx, config));
  return listSchemasDB(ctx, *db);
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, open(ctx, config));
  return listTablesDB(ctx, *db, schema);
}

Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config,
                                                      const std::string&,
                                                      const std::string& table) const {
  Context ctx = Limit(20s);
  ORVANE_ASSIGN(auto db, open(ctx, config));
  ORVANE_ASSIGN(auto rows, All(ctx, *db, "PRAGMA table_info(" + Quote(table) + ")"));
  std::vector<ColumnInfo> out;
  for (const auto& r : rows) {
    if (r.size() < 6) continue;
    ColumnInfo c;
    c.name = Text(r[1]);
    c.dataType = Text(r[2]);
    c.udtName = c.dataType;
    c.isNullable = relational::CellInt(r[3]) == 0;
    c.isPrimaryKey = relational::CellInt(r[5]) > 0;
    out.push_back(std::move(c));
  }
  // A column without a declared type (an expression of a view, a column declared bare) is
  // typed from the values of its first rows, as field discovery types a query's columns.
  std::vector<size_t> untyped;
  // Holds positions in out. The sample selects these columns in the same order, so its cell k
  // belongs to out[untyped[k]].
  for (size_t i = 0; i < out.size(); ++i) {
    if (strings::TrimSpace(out[i].dataType).empty()) untyped.push_back(i);
  }
  if (!untyped.empty()) {
    std::vector<std::string> names;
    for (size_t i : untyped) names.push_back(Quote(out[i].name));
    ORVANE_ASSIGN(auto sample, All(ctx, *db,
                                   fmt::format("SELECT {} FROM {} LIMIT {}",
                                               strings::Join(names, ", "), Quote(table),
                                               kSampleRows)));
    std::vector<ValueStorage> storage(untyped.size());
    for (const auto& r : sample) {
      for (size_t k = 0; k < r.size() && k < storage.size(); ++k) storage[k].observe(r[k]);
    }
    for (size_t k = 0; k < untyped.size(); ++k) {
      std::string type = TypeNameOfClass(storage[k].javaClass());
      // An empty table or a column of NULLs leaves no evidence, and the column keeps its blank
      // type.
      if (type.empty()) continue;
      out[untyped[k]].dataType = type;
      out[untyped[k]].udtName = type;
    }
  }
  ORVANE_ASSIGN(bool gpkg, detectGeoPackage(ctx, *db));
  if (!gpkg) return out;
  // The table name is a value in this catalogue, not an identifier, so it is bound. The file
  // already counts as a GeoPackage here, so a failing query is put down to its metadata.
  auto geo = db->Query(ctx,
                       "SELECT column_name, geometry_type_name, srs_id FROM gpkg_geometry_columns "
                       "WHERE table_name = ?",
                       {table});
  if (!geo) return Fail(kGeoPackageInvalid);
  while (true) {
    auto more = geo->Next();
    if (!more) return Fail(kGeoPackageInvalid);
    if (!*more) break;
    const auto& r = geo->Values();
    auto* name = std::get_if<std::string>(&r[0]);
    auto* type = std::get_if<std::string>(&r[1]);
    auto* srid = std::get_if<int64_t>(&r[2]);
    // A NULL or a cell of another type drops the row, and its column gets no geometry details.
    if (!name || !type || !srid) continue;
    for (auto& c : out) {
      if (strings::ToUpper(c.name) != strings::ToUpper(*name)) continue;
      c.isGeometry = true;
      c.geometryType = normalizeGeometryType(*type);
      c.srid = *srid;
    }
  }
  return out;
}

std::string TypeNameOfClass(std::string_view javaClass) {
  if (javaClass == "java.lang.Integer" || javaClass == "java.lang.Long") return "INTEGER";
  if (javaClass == "java.lang.Double") return "REAL";
  if (javaClass == "[B") return "BLOB";
  if (javaClass == "java.util.Date") return "DATETIME";
  if (javaClass == "java.lang.Boolean") return "BOOLEAN";
  if (javaClass == "java.lang.String") return "TEXT";
  return {};
}

// Filters ListColumns, so it also samples untyped columns and fails for the same reasons. Names
// come in table order, not key order: PRIMARY KEY (region, id) on a table that starts with id
// gives id, region.
Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string& schema,
                                                           const std::string& table) const {
  ORVANE_ASSIGN(auto columns, ListColumns(config, schema, table));
  std::vector<std::string> out;
  for (const auto& c : columns) {
    if (c.isPrimaryKey) out.push_back(c.name);
  }
  return out;
}

Result<std::vector<ForeignKeyInfo>> Provider::ListForeignKeys(const ConnectionConfig& config,
                                                              const std::string& schema,
                                                              const std::string& table) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, open(ctx, config));
  ORVANE_ASSIGN(auto rows, All(ctx, *db, "PRAGMA foreign_key_list(" + Quote(table) + ")"));
  std::vector<ForeignKeyInfo> out;
  for (const auto& r : rows) {
    if (r.size() < 5) continue;
    int64_t key = relational::CellInt(r[0]);
    // A key on the target's primary key names no target column.
    if (platform::sqldb::IsNull(r[4])) {
      return Failf("foreign key {} of {} names no target column", key, table);
    }
    ForeignKeyInfo fk;
    fk.constraintName = fmt::format("fk_{}_{}", table, key);
    fk.sourceSchema = SchemaOrMain(schema);
    fk.sourceTable = table;
    fk.sourceColumn = Text(r[3]);
    // A foreign key in SQLite cannot reach into another database, so both ends share the schema.
    fk.targetSchema = fk.sourceSchema;
    fk.targetTable = Text(r[2]);
    fk.targetColumn = Text(r[4]);
    out.push_back(std::move(fk));
  }
  return out;
}

// Opening and rewording are handed over as functions, so PreviewSource decides when the file is
// opened and query errors keep the engine's text.
Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params,
                                                            int64_t limit) const {
  return relational::PreviewSource(Limit(30s), config, query, params, limit, PreviewOptions(),
                                   &sqlite::open, &friendlyPreviewErr);
}

}  // namespace orvane::provider::sqlite
