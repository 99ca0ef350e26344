/*
 * Serves SQL Server connections: lists schemas, tables, columns, keys and spatial layers, runs
 * row-limited previews, and measures layer extents. A provider method that talks to the server
 * gets a fresh pool from Ping under a single deadline, then passes the same context and pool to
 * its helper queries, so connecting and reading share one time budget. All turns query failures
 * into user-facing errors, while First hides them and is kept for details that may be missing.
 * Table and column names reach SQL either as bound parameters in catalogue queries or through
 * Bracket where they must stand as identifiers. Extents are tried with a server aggregate first
 * and with per-row envelopes after that.
 */
#include "provider/sqlserver/sqlserver.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "base/strings.h"
#include "provider/relational/errtext.h"
#include "provider/relational/preview.h"
#include "sqldialect/dialect.h"
#include "sqldialect/scan.h"

namespace orvane::provider::sqlserver {
namespace {

using platform::sqldb::DB;
using platform::sqldb::Value;
using namespace std::chrono_literals;

// The clock starts here, so a method should call this once and pass the context on. A second call
// would grant a new budget.
Context Limit(std::chrono::seconds s) { return Context::Background().WithTimeout(s); }

const sqldialect::Dialect& Dialect() { return sqldialect::ForProvider("sqlserver"); }

// Strings and byte values come back whole, without the cap that formatCell puts on blobs, which
// suits catalogue names. Other kinds go through the shared cell formatter.
std::string Text(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<platform::sqldb::Bytes>(&v)) return b->data;
  return relational::CellText(v, relational::DateCells::kDateAtMidnight);
}

// Identifiers cannot be bound as parameters, so they are quoted here. A closing bracket inside the
// name is doubled, or it would end the identifier early: a]b becomes [a]]b].
std::string Bracket(std::string_view s) { return "[" + strings::ReplaceAll(s, "]", "]]") + "]"; }

Result<std::string> WrapTop(std::string_view sql, int64_t n) {
  return sqldialect::WrapLimitDialect(&Dialect(), sql, n);
}

// Built on first use and shared by PreviewQuery and FieldsFromSQL, so both treat placeholders,
// dates and blobs alike. The function hides the type of the same name, which is why the type is
// written with its namespace.
const relational::PreviewOptions& PreviewOptions() {
  static const relational::PreviewOptions options = [] {
    relational::PreviewOptions o{&Dialect(), jaspersql::PlaceholderStyle::kAtP,
                                 relational::DateCells::kDateAtMidnight};
    // Two ways to limit rows: wrapping the whole query, and writing TOP into its own select list.
    o.limitForm = WrapTop;
    o.fallbackForm = injectTop;
    o.blobs = relational::BlobCells::kCapped;
    return o;
  }();
  return options;
}

// An open, pinged pool; failures in fixed words.
Result<std::shared_ptr<DB>> Ping(const Context& ctx, const ConnectionConfig& config) {
  platform::sqldb::Options options;
  options.readOnly = true;
  options.maxOpenConns = 4;
  options.maxIdleConns = 2;
  // Both times are in milliseconds: one minute of connection life and ten seconds to connect. The
  // latter matches the ten seconds given in connectionParams.
  options.connMaxLifetime = std::chrono::milliseconds(60000);
  options.connectTimeout = std::chrono::milliseconds(10000);
  auto db = DB::Open("sqlserver", connectionParams(config), options);
  if (!db) return std::unexpected(friendlyErr(db.error(), config));
  // Pinging before the pool is handed out makes login and network failures show up here, under
  // friendlyErr, instead of in a caller's first query. The pool is closed by hand on this path
  // because no caller will receive it.
  if (auto ok = (*db)->Ping(ctx); !ok) {
    (*db)->Close();
    return std::unexpected(friendlyErr(ok.error(), config));
  }
  return db;
}

// Only a failure to start the query is reworded by friendlyErr. An error while the rows are being
// read is returned as ReadAll gives it.
Result<std::vector<std::vector<Value>>> All(const Context& ctx, DB& db,
                                            const ConnectionConfig& config, std::string_view sql,
                                            const std::vector<Value>& args = {}) {
  auto rows = db.Query(ctx, sql, args);
  if (!rows) return std::unexpected(friendlyErr(rows.error(), config));
  return relational::ReadAll(std::move(*rows));
}

// The first cell of the first row, or nothing.
std::optional<Value> First(const Context& ctx, DB& db, std::string_view sql,
                           const std::vector<Value>& args = {}) {
  // A failed query, a failed read and an empty result all give nothing, so a caller cannot tell
  // them apart. A null cell does count as a value, hence the IsNull checks in callers. All rows
  // are read before the first is taken, so the SQL itself should keep the result small.
  auto rows = db.Query(ctx, sql, args);
  if (!rows) return std::nullopt;
  auto all = relational::ReadAll(std::move(*rows));
  if (!all || all->empty() || all->at(0).empty()) return std::nullopt;
  return all->at(0).at(0);
}

// Takes an open pool so that TestConnection can reuse its own. System schemas are dropped here and
// not in the SQL, by the same predicate that ListGeometryLayers applies.
Result<std::vector<SchemaInfo>> listSchemasDB(const Context& ctx, DB& db,
                                              const ConnectionConfig& config) {
  ORVANE_ASSIGN(auto rows, All(ctx, db, config,
                               "SELECT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA "
                               "ORDER BY SCHEMA_NAME"));
  std::vector<SchemaInfo> out;
  for (const auto& r : rows) {
    std::string name = Text(r.at(0));
    if (!sqldialect::IsSQLServerSystemSchema(name)) out.push_back({name});
  }
  return out;
}

Result<std::vector<TableInfo>> listTablesDB(const Context& ctx, DB& db,
                                            const ConnectionConfig& config,
                                            const std::string& schema) {
  ORVANE_ASSIGN(auto rows, All(ctx, db, config,
                               "SELECT TABLE_NAME, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES "
                               "WHERE TABLE_SCHEMA = @p1 ORDER BY TABLE_NAME",
                               {schema}));
  std::vector<TableInfo> out;
  for (const auto& r : rows) {
    TableInfo t;
    t.schema = schema;
    t.name = Text(r.at(0));
    // The catalogue says BASE TABLE or VIEW. Whatever is not a view is reported as a table.
    t.type = strings::EqualFold(Text(r.at(1)), "VIEW") ? "view" : "table";
    out.push_back(std::move(t));
  }
  return out;
}

// Names come in key order, not in table column order. A table without a primary key gives an empty
// list, not an error.
Result<std::vector<std::string>> listPrimaryKeysDB(const Context& ctx, DB& db,
                                                   const ConnectionConfig& config,
                                                   const std::string& schema,
                                                   const std::string& table) {
  ORVANE_ASSIGN(auto rows,
                All(ctx, db, config,
                    "SELECT kcu.COLUMN_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE kcu "
                    "JOIN INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc "
                    "ON kcu.CONSTRAINT_SCHEMA = tc.CONSTRAINT_SCHEMA "
                    "AND kcu.CONSTRAINT_NAME = tc.CONSTRAINT_NAME "
                    "AND kcu.TABLE_SCHEMA = tc.TABLE_SCHEMA AND kcu.TABLE_NAME = tc.TABLE_NAME "
                    "WHERE tc.CONSTRAINT_TYPE = 'PRIMARY KEY' AND kcu.TABLE_SCHEMA = @p1 "
                    "AND kcu.TABLE_NAME = @p2 ORDER BY kcu.ORDINAL_POSITION",
                    {schema, table}));
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(Text(r.at(0)));
  return out;
}

// A driver text with the secrets of the connection taken out.
std::string Scrub(std::string text, const ConnectionConfig& config) {
  // A connection address in URL form carries the user information.
  for (size_t at = text.find("sqlserver://"); at != std::string::npos;
       at = text.find("sqlserver://", at)) {
    // The address runs to the next blank, line break or quote, or to the end of the text if there
    // is none. The replacement does not contain the searched prefix, so each pass leaves one match
    // fewer and the loop ends.
    size_t end = text.find_first_of(" \t\r\n\"'", at);
    text.replace(at, (end == std::string::npos ? text.size() : end) - at, "<address>");
  }
  // Very short passwords are left out because replacing one or two characters would cut up
  // unrelated words. The test also skips an empty password.
  if (config.password.size() >= 3) text = strings::ReplaceAll(text, config.password, "<password>");
  return text;
}

// Reduces a declared type to its bare lower-case name: " sys.Geometry " gives geometry and
// Decimal(10,2) gives decimal. The parenthesis is cut before the last dot is looked for, so a dot
// among the arguments cannot be taken for a schema separator.
std::string CleanType(std::string_view text) {
  std::string t = strings::ToLower(strings::TrimSpace(text));
  if (size_t paren = t.find('('); paren != std::string::npos) {
    t = strings::TrimSpace(std::string_view(t).substr(0, paren));
  }
  if (size_t dot = t.rfind('.'); dot != std::string::npos) t = t.substr(dot + 1);
  return t;
}

// The first non-null value's SRID (when above 0) and instance type (when not empty); failures
// leave both as they were.
void Sample(const Context& ctx, DB& db, const std::string& schema, const std::string& table,
            const std::string& column, int64_t& srid, std::string& geometryType) {
  std::string ref = Bracket(schema) + "." + Bracket(table), col = Bracket(column);
  // TOP 1 has no ORDER BY, so the server may pick any non-null row; in a column of mixed shapes
  // the result describes just that row. The SRID and the type are asked for separately, so that
  // one failing does not lose the other.
  if (auto v = First(ctx, db,
                     fmt::format("SELECT TOP 1 {}.STSrid FROM {} WHERE {} IS NOT NULL", col, ref,
                                 col))) {
    if (int64_t s = relational::CellInt(*v); s > 0) srid = s;
  }
  if (auto v = First(ctx, db,
                     fmt::format("SELECT TOP 1 {}.STGeometryType() FROM {} WHERE {} IS NOT NULL",
                                 col, ref, col));
      v && !IsNull(*v)) {
    geometryType = normalizeSQLServerInstanceType(Text(*v));
  }
}

// Works in place in two passes: the first marks spatial columns from their type names alone, the
// second asks the server about those that were marked. A sampled type replaces the declared one,
// so GEOMETRY may become POLYGON, while an empty table keeps GEOMETRY.
void enrichGeometryColumns(const Context& ctx, DB& db, const std::string& schema,
                           const std::string& table, std::vector<ColumnInfo>& columns) {
  for (auto& c : columns) {
    // The bare type in udtName is preferred; dataType is used when that is blank.
    std::string type = strings::ToLower(
        strings::TrimSpace(strings::TrimSpace(c.udtName).empty() ? c.dataType : c.udtName));
    if (size_t paren = type.find('('); paren != std::string::npos) type = type.substr(0, paren);
    if (!isSQLServerSpatialType(type)) continue;
    c.isGeometry = true;
    c.geometryType = normalizeSQLServerSpatialType(type);
    if (c.udtName.empty()) c.udtName = c.geometryType;
  }
  for (auto& c : columns) {
    if (c.isGeometry) Sample(ctx, db, schema, table, c.name, c.srid, c.geometryType);
  }
}

// Anything but a confirmed geography counts as geometry, including a failed lookup and an unknown
// column. The lower-case words returned are the ones ShapeOf compares against.
std::string columnSpatialKind(const Context& ctx, DB& db, const std::string& schema,
                              const std::string& table, const std::string& column) {
  auto v = First(ctx, db,
                 "SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = @p1 "
                 "AND TABLE_NAME = @p2 AND COLUMN_NAME = @p3",
                 {schema, table, column});
  if (v && strings::ToLower(strings::TrimSpace(Text(*v))) == "geography") return "geography";
  return "geometry";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Settings and messages

platform::sqldb::Params connectionParams(const ConnectionConfig& config) {
  // Port 0 means not set and becomes 1433, the SQL Server default. The two timeouts are texts in
  // seconds.
  platform::sqldb::Params p{
      {"host", config.host},
      {"port", std::to_string(config.port == 0 ? 1433 : config.port)},
      {"user", config.username},
      {"password", config.password},
      {"encrypt", sqldialect::SQLServerEncrypt(config) ? "true" : "false"},
      {"TrustServerCertificate",
       sqldialect::SQLServerTrustServerCertificate(config) ? "true" : "false"},
      {"dial timeout", "10"},
      {"connection timeout", "10"},
  };
  // A blank name is left out, so the server picks the login's default database. TestConnection
  // later asks DB_NAME() which one that was.
  if (!strings::TrimSpace(config.database).empty()) p["database"] = config.database;
  return p;
}

// Sorts a driver error by words found in its lower-cased text. The first matching group wins, so
// the order of the tests matters: "TLS handshake timeout" matches the certificate group and never
// gets to the timeout test. The login and database answers are fixed sentences; the others carry
// the shortened driver text.
Error friendlyErr(const Error& err, const ConnectionConfig& config) {
  std::string text = Scrub(err.message(), config);
  std::string lower = strings::ToLower(text);
  auto has = [&](std::string_view s) { return strings::Contains(lower, s); };
  // Cut from the scrubbed text and not from err.message(), or the replaced parts would come back
  // in the answers below.
  std::string cut = relational::CutErrorText(text);
  if (has("login failed") || has("authentication failed") || has("login error") ||
      has("password")) {
    return Error("login failed: check username and password");
  }
  if (has("cannot open database") || (has("database") && has("does not exist")) ||
      has("invalid database")) {
    return Error("database not found");
  }
  if (has("permission") || has("denied") || has("not authorized") || has("privilege")) {
    return Error("permission denied: " + cut);
  }
  if (has("certificate") || has("ssl") || has("tls") || has("encrypt")) {
    return Error(
        "SSL/TLS failure: try enabling Trust Server Certificate, or check Encrypt settings (" +
        cut + ")");
  }
  if (has("no such host") || has("connection refused") || has("i/o timeout") ||
      has("dial tcp") || has("timeout") || has("network")) {
    return Error("could not reach SQL Server: " + cut);
  }
  if (has("driver") || has("sqlserver:")) return Error("driver error: " + cut);
  return Error("connection failed: " + cut);
}

// Picks a prefix by searching the message for phrases that point to the query text itself.
// "Invalid object name 'x'" is introduced by "Invalid SQL: ", a timeout by "Query error: ". The
// message keeps its own case, as the lower-cased copy serves only the search.
std::string friendlyPreviewErr(const Error& err) {
  std::string lower = strings::ToLower(err.message());
  bool invalid = false;
  for (std::string_view s : {"incorrect syntax", "invalid column", "invalid object",
                             "must declare", "ambiguous column"}) {
    invalid = invalid || strings::Contains(lower, s);
  }
  return (invalid ? "Invalid SQL: " : "Query error: ") + relational::CutErrorText(err.message());
}

// ---------------------------------------------------------------------------------------------
// Row limits and cells

Result<std::string> injectTop(std::string_view sql, int64_t n) {
  const sqldialect::Dialect* d = &Dialect();
  // Text that is not a single query is refused before any rewriting, since the steps below look
  // only at the leading tokens.
  ORVANE_TRY(sqldialect::CheckSingleQuery(sql, d));
  std::string s = sqldialect::TrimTrailingSemicolon(sql, d);
  auto tokens = sqldialect::TokenizeSQL(s, sqldialect::LexisOf(d));
  // A query that opens with WITH is returned without a limit: T-SQL does not allow a common table
  // expression inside a derived table, and the SELECT that would need TOP comes somewhere after
  // the definitions.
  if (!tokens.empty() && sqldialect::IsWord(s, tokens[0], "WITH")) return s;
  if (!tokens.empty() && sqldialect::IsWord(s, tokens[0], "SELECT")) {
    size_t next = 1;
    // T-SQL wants TOP after DISTINCT or ALL, so the insertion point moves past either word. With n
    // = 50, "SELECT DISTINCT name FROM t" has next = 2 and at = 15, the end of DISTINCT, and
    // becomes "SELECT DISTINCT TOP 50 name FROM t".
    if (next < tokens.size() && (sqldialect::IsWord(s, tokens[next], "DISTINCT") ||
                                 sqldialect::IsWord(s, tokens[next], "ALL"))) {
      ++next;
    }
    // A query with its own TOP keeps it, even when that number is larger than n.
    if (next < tokens.size() && sqldialect::IsWord(s, tokens[next], "TOP")) return s;
    size_t at = tokens[next - 1].end;
    std::string rest = s.substr(at);
    // Leading blanks of the remainder are dropped because the inserted text brings its own space
    // on both sides.
    size_t body = rest.find_first_not_of(" \t\r\n");
    return s.substr(0, at) + fmt::format(" TOP {} ", n) +
           (body == std::string::npos ? std::string() : rest.substr(body));
  }
  return WrapTop(s, n);
}

// Unlike Text, this caps binary values, as the preview options do.
std::string formatCell(const Value& v) {
  return relational::CellText(v, relational::DateCells::kDateAtMidnight,
                              relational::BlobCells::kCapped);
}

// ---------------------------------------------------------------------------------------------
// Catalogue

Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  // The first callback quotes a single name, the second a schema and table pair, each part
  // bracketed by itself: dbo and a]b give [dbo].[a]]b]. Quoting the joined name would turn it into
  // one identifier.
  return relational::TableSelect(
      spec, [](const std::string& n) { return Bracket(n); },
      [](const std::string& schema, const std::string& table) {
        return Bracket(schema) + "." + Bracket(table);
      });
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  // These fifteen seconds cover the connection, the version, the session names and the whole
  // catalogue count.
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  ConnectionTestResult result;
  result.connected = true;
  result.database = config.database;
  result.driver = Dialect().JDBCDriverClass(config);
  result.message = "Connected";
  // The version and the session names are extras: when either query fails, its fields stay as they
  // were and the test goes on. @@VERSION spans several lines, of which only the first is kept.
  if (auto v = First(ctx, *db, "SELECT @@VERSION"); v && !IsNull(*v)) {
    std::string version = Text(*v);
    size_t eol = version.find_first_of("\r\n");
    result.serverVersion = eol == std::string::npos
                               ? version
                               : strings::TrimSpace(std::string_view(version).substr(0, eol));
  }
  if (auto v = All(ctx, *db, config, "SELECT SUSER_SNAME(), DB_NAME(), SCHEMA_NAME()");
      v && !v->empty() && v->at(0).size() >= 3) {
    const auto& r = v->at(0);
    result.currentUser = Text(r[0]);
    // The server's answer replaces the configured name, which matters most when the configuration
    // left the database blank.
    if (std::string name = Text(r[1]); !name.empty()) result.database = name;
    result.currentSchema = Text(r[2]);
  }
  // Here a failure does end the test, because a connection whose catalogue cannot be read is of no
  // use for browsing.
  auto schemas = listSchemasDB(ctx, *db, config);
  if (!schemas) return Failf("connected but metadata unavailable: {}", schemas.error().message());
  relational::CountCatalogue(result, schemas, [&](const std::string& schema) {
    return listTablesDB(ctx, *db, config, schema);
  });
  return result;
}

// Opens a pool for this one call and leaves the query to listSchemasDB. ListTables and
// ListPrimaryKeys are split in the same way.
Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  return listSchemasDB(ctx, *db, config);
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  return listTablesDB(ctx, *db, config, schema);
}

Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const {
  Context ctx = Limit(20s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  // The third column builds a display type: nvarchar of length 50 gives nvarchar(50), decimal with
  // precision 10 and scale 2 gives decimal(10,2). The (max) types report a length of -1, fail the
  // > 0 test and keep their plain name. The plain DATA_TYPE is selected as well, since the spatial
  // check needs it.
  ORVANE_ASSIGN(
      auto rows,
      All(ctx, *db, config,
          "SELECT COLUMN_NAME, DATA_TYPE, CASE "
          "WHEN CHARACTER_MAXIMUM_LENGTH > 0 "
          "THEN DATA_TYPE + '(' + CAST(CHARACTER_MAXIMUM_LENGTH AS VARCHAR(20)) + ')' "
          "WHEN DATA_TYPE IN ('decimal', 'numeric') AND NUMERIC_PRECISION IS NOT NULL "
          "THEN DATA_TYPE + '(' + CAST(NUMERIC_PRECISION AS VARCHAR(20)) + ',' + "
          "CAST(COALESCE(NUMERIC_SCALE, 0) AS VARCHAR(20)) + ')' "
          "ELSE DATA_TYPE END, IS_NULLABLE FROM INFORMATION_SCHEMA.COLUMNS "
          "WHERE TABLE_SCHEMA = @p1 AND TABLE_NAME = @p2 ORDER BY ORDINAL_POSITION",
          {schema, table}));
  std::set<std::string> keys;
  // If the key lookup fails, the columns are still returned, just with none marked as primary key.
  // Both sides of the comparison are lower-cased.
  if (auto pk = listPrimaryKeysDB(ctx, *db, config, schema, table)) {
    for (const auto& k : *pk) keys.insert(strings::ToLower(k));
  }
  std::vector<ColumnInfo> out;
  for (const auto& r : rows) {
    ColumnInfo c;
    c.name = Text(r.at(0));
    c.udtName = Text(r.at(1));
    c.dataType = Text(r.at(2));
    c.isNullable = strings::EqualFold(Text(r.at(3)), "YES");
    c.isPrimaryKey = keys.contains(strings::ToLower(c.name));
    out.push_back(std::move(c));
  }
  // Runs last because it edits the finished list and needs udtName and dataType filled in.
  enrichGeometryColumns(ctx, *db, schema, table, out);
  return out;
}

Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string& schema,
                                                           const std::string& table) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  return listPrimaryKeysDB(ctx, *db, config, schema, table);
}

Result<std::vector<ForeignKeyInfo>> Provider::ListForeignKeys(const ConnectionConfig& config,
                                                              const std::string& schema,
                                                              const std::string& table) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  // From each referential constraint the query goes to the referencing table (fk) and to the
  // unique or primary key it points at (pk), then to the columns of both. Matching
  // ORDINAL_POSITION pairs the columns: a two-column key gives two rows, where a join without that
  // condition would give all four combinations.
  ORVANE_ASSIGN(
      auto rows,
      All(ctx, *db, config,
          "SELECT rc.CONSTRAINT_NAME, fk.TABLE_SCHEMA, fk.TABLE_NAME, fkc.COLUMN_NAME, "
          "pk.TABLE_SCHEMA, pk.TABLE_NAME, pkc.COLUMN_NAME "
          "FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS rc "
          "JOIN INFORMATION_SCHEMA.TABLE_CONSTRAINTS fk ON fk.CONSTRAINT_SCHEMA = "
          "rc.CONSTRAINT_SCHEMA AND fk.CONSTRAINT_NAME = rc.CONSTRAINT_NAME "
          "JOIN INFORMATION_SCHEMA.TABLE_CONSTRAINTS pk ON pk.CONSTRAINT_SCHEMA = "
          "rc.UNIQUE_CONSTRAINT_SCHEMA AND pk.CONSTRAINT_NAME = rc.UNIQUE_CONSTRAINT_NAME "
          "JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE fkc ON fkc.CONSTRAINT_SCHEMA = "
          "fk.CONSTRAINT_SCHEMA AND fkc.CONSTRAINT_NAME = fk.CONSTRAINT_NAME "
          "JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE pkc ON pkc.CONSTRAINT_SCHEMA = "
          "pk.CONSTRAINT_SCHEMA AND pkc.CONSTRAINT_NAME = pk.CONSTRAINT_NAME "
          "AND pkc.ORDINAL_POSITION = fkc.ORDINAL_POSITION "
          "WHERE fk.TABLE_SCHEMA = @p1 AND fk.TABLE_NAME = @p2 "
          "ORDER BY rc.CONSTRAINT_NAME, fkc.ORDINAL_POSITION",
          {schema, table}));
  std::vector<ForeignKeyInfo> out;
  for (const auto& r : rows) {
    // The initializer is positional, so the SELECT list must keep the field order of
    // ForeignKeyInfo. A composite key yields several entries with the same constraint name.
    out.push_back({Text(r.at(0)), Text(r.at(1)), Text(r.at(2)), Text(r.at(3)), Text(r.at(4)),
                   Text(r.at(5)), Text(r.at(6))});
  }
  return out;
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params,
                                                            int64_t limit) const {
  // Ping and friendlyPreviewErr are handed over as callbacks, so the shared preview code connects
  // and words its query errors in this provider's way.
  return relational::PreviewSource(Limit(30s), config, query, params, limit, PreviewOptions(),
                                   Ping, friendlyPreviewErr);
}

Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config) {
  return relational::FieldsFromSource(sql, params, config, PreviewOptions(), Ping);
}

// ---------------------------------------------------------------------------------------------
// Spatial

bool isSQLServerSpatialType(std::string_view text) {
  std::string t = CleanType(text);
  return t == "geometry" || t == "geography";
}

// A type name becomes upper case without schema or arguments: sys.geography gives GEOGRAPHY. Blank
// input falls back to GEOMETRY.
std::string normalizeSQLServerSpatialType(std::string_view text) {
  std::string t = CleanType(text);
  return t.empty() ? "GEOMETRY" : strings::ToUpper(t);
}

// Meant for what STGeometryType() returns, such as MultiPolygon, so it only trims and upper-cases;
// there is no schema or argument list to cut.
std::string normalizeSQLServerInstanceType(std::string_view text) {
  std::string t = strings::ToUpper(strings::TrimSpace(text));
  return t.empty() ? "GEOMETRY" : t;
}

// Joins corner pairs, in either corner order, into one box. Rows (3,4,1,2) and (0,5,2,9) give
// 1,2,3,4 after the first and 0,2,3,9 at the end. Without a usable row info stays untouched and
// the result is false.
bool foldEnvelopes(const std::vector<std::vector<Value>>& rows, GeometryLayerInfo& info) {
  bool found = false;
  for (const auto& r : rows) {
    if (r.size() < 4) continue;
    auto x1 = relational::CellNumber(r[0]), y1 = relational::CellNumber(r[1]),
         x2 = relational::CellNumber(r[2]), y2 = relational::CellNumber(r[3]);
    // A row lacking any one of its four numbers is skipped whole, so half a box never widens the
    // extent.
    if (!x1 || !y1 || !x2 || !y2) continue;
    double minX = std::min(*x1, *x2), maxX = std::max(*x1, *x2);
    double minY = std::min(*y1, *y2), maxY = std::max(*y1, *y2);
    // The first usable row sets the box outright. Comparing it with what info held before would
    // let default or old bounds stretch the result.
    if (found) {
      minX = std::min(info.minX, minX);
      minY = std::min(info.minY, minY);
      maxX = std::max(info.maxX, maxX);
      maxY = std::max(info.maxY, maxY);
    }
    info.minX = minX;
    info.minY = minY;
    info.maxX = maxX;
    info.maxY = maxY;
    found = true;
  }
  if (found) info.hasExtent = true;
  return found;
}

Result<std::vector<GeometryLayerInfo>> Provider::ListGeometryLayers(
    const ConnectionConfig& config) const {
  Context ctx = Limit(60s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  std::vector<GeometryLayerInfo> out;
  {
    // The enclosing braces end the cursor's life before Sample sends further queries to the same
    // pool.
    auto rows = db->Query(ctx,
                          "SELECT c.TABLE_SCHEMA, c.TABLE_NAME, c.COLUMN_NAME, c.DATA_TYPE "
                          "FROM INFORMATION_SCHEMA.COLUMNS c INNER JOIN INFORMATION_SCHEMA.TABLES t "
                          "ON t.TABLE_SCHEMA = c.TABLE_SCHEMA AND t.TABLE_NAME = c.TABLE_NAME "
                          "WHERE LOWER(c.DATA_TYPE) IN ('geometry', 'geography') "
                          "ORDER BY c.TABLE_SCHEMA, c.TABLE_NAME, c.ORDINAL_POSITION");
    if (!rows) return std::unexpected(friendlyErr(rows.error(), config));
    std::set<std::string> seen;
    while (true) {
      // A read error in the middle fails the whole call; a partial list is not returned.
      ORVANE_ASSIGN(bool more, rows->Next());
      if (!more) break;
      const auto& r = rows->Values();
      if (r.size() < 4) continue;
      GeometryLayerInfo l;
      l.schema = Text(r[0]);
      l.table = Text(r[1]);
      l.geometryColumn = Text(r[2]);
      std::string type = Text(r[3]);
      if (sqldialect::IsSQLServerSystemSchema(l.schema) || !isSQLServerSpatialType(type)) continue;
      // The lower-cased schema, table and column form the key, and the first entry for a key is
      // the one kept.
      if (!seen.insert(strings::ToLower(l.schema + "." + l.table + "." + l.geometryColumn))
               .second) {
        continue;
      }
      l.geometryType = normalizeSQLServerSpatialType(type);
      out.push_back(std::move(l));
    }
  }
  // Up to two queries per layer, all within the same sixty seconds. Once the time is up the
  // remaining layers keep their declared type and initial SRID. Extents are not measured here;
  // that is left to LayerExtents.
  for (auto& l : out) Sample(ctx, *db, l.schema, l.table, l.geometryColumn, l.srid, l.geometryType);
  return out;
}

namespace {

// geography has no STX, STY or STEnvelope: its values are read as planar shapes, x being the
// longitude.
std::string ShapeOf(const std::string& kind, const std::string& col) {
  // Expects col already bracketed and, for geography, uses it twice: [g] gives
  // geometry::STGeomFromWKB([g].STAsBinary(), [g].STSrid). The SRID is carried over because the
  // conversion requires one.
  return kind == "geography" ? fmt::format("geometry::STGeomFromWKB({0}.STAsBinary(), {0}.STSrid)", col) : col;
}

// The number `key`, then the corners of the envelope of all the layer's rows.
std::string AggregateExtentSQL(size_t key, const GeometryLayerInfo& l, const std::string& kind) {
  const std::string col = Bracket(l.geometryColumn);
  // STPointN counts from 1, and points 1 and 3 of an envelope's ring are opposite corners, so
  // those two describe the whole box. The outer filter makes a table without shapes return no row
  // instead of a row of nulls.
  return fmt::format(
      "SELECT {}, agg.STPointN(1).STX, agg.STPointN(1).STY, agg.STPointN(3).STX, "
      "agg.STPointN(3).STY FROM (SELECT geometry::EnvelopeAggregate({}) AS agg FROM {}.{} "
      "WHERE {} IS NOT NULL) t WHERE agg IS NOT NULL",
      key, ShapeOf(kind, col), Bracket(l.schema), Bracket(l.table), col);
}

// Where EnvelopeAggregate fails: the corners of each row's envelope, folded by the server, else
// here.
void EnvelopeExtent(const Context& ctx, DB& db, GeometryLayerInfo& info, const std::string& kind) {
  const std::string ref = Bracket(info.schema) + "." + Bracket(info.table), col = Bracket(info.geometryColumn);
  const std::string shape = ShapeOf(kind, col);
  // Failures become an empty list, so the first attempt can fall through to the second and the
  // second can simply leave the layer without an extent.
  auto rowsOf = [&](const std::string& sql) -> std::vector<std::vector<Value>> {
    auto rows = db.Query(ctx, sql);
    if (!rows) return {};
    auto all = relational::ReadAll(std::move(*rows));
    return all ? std::move(*all) : std::vector<std::vector<Value>>{};
  };
  auto rows = rowsOf(fmt::format(
      "SELECT MIN(e.STPointN(1).STX), MIN(e.STPointN(1).STY), MAX(e.STPointN(3).STX), "
      "MAX(e.STPointN(3).STY) FROM (SELECT {}.STEnvelope() AS e FROM {} WHERE {} IS NOT NULL) "
      "x WHERE e IS NOT NULL",
      shape, ref, col));
  if (rows.size() == 1) relational::SetExtent(info, rows[0]);
  if (info.hasExtent) return;
  // Last resort: this fetches one row for every non-null shape, so on large tables it costs far
  // more than the single-row query above.
  foldEnvelopes(rowsOf(fmt::format("SELECT e.STPointN(1).STX, e.STPointN(1).STY, e.STPointN(3).STX, "
                                   "e.STPointN(3).STY FROM (SELECT {}.STEnvelope() AS e FROM {} "
                                   "WHERE {} IS NOT NULL) x WHERE e IS NOT NULL",
                                   shape, ref, col)),
                info);
}

}  // namespace

Result<GeometryLayerInfo> Provider::LayerExtent(const ConnectionConfig& config,
                                                const std::string& schema,
                                                const std::string& table,
                                                const std::string& column) const {
  // The names are checked before connecting, so a bad request costs no round trip.
  ORVANE_ASSIGN(GeometryLayerInfo info, relational::ExtentTarget(schema, table, column));
  Context ctx = Limit(60s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  const std::string kind = columnSpatialKind(ctx, *db, schema, table, column);
  // ReadExtents works on a list of layers and the indexes to measure, so the single layer is
  // wrapped in a list with index 0. The indexes it returns are those that still need the fallback.
  std::vector<GeometryLayerInfo> one{info};
  const bool failed = !relational::ReadExtents(ctx, *db, one, {0}, [&](size_t i) {
                         return AggregateExtentSQL(i, one[i], kind);
                       }).empty();
  // Copied back before the fallback runs, because EnvelopeExtent works on info and not on the
  // list.
  info = one[0];
  if (failed) EnvelopeExtent(ctx, *db, info, kind);
  std::string type;
  Sample(ctx, *db, schema, table, column, info.srid, type);
  // An empty type means that sampling found nothing, and then the column's declared kind is
  // reported, such as GEOGRAPHY.
  info.geometryType = type.empty() ? normalizeSQLServerSpatialType(kind) : type;
  return info;
}

// Fills in the missing extents in place, so the layers come back in the order given. If none is
// missing, it returns without connecting.
Result<std::vector<GeometryLayerInfo>> Provider::LayerExtents(const ConnectionConfig& config,
                                                              std::vector<GeometryLayerInfo> layers) const {
  const std::vector<size_t> open = relational::Unmeasured(layers);
  if (open.empty()) return layers;
  Context ctx = Limit(60s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  std::set<std::string> geography;
  // One query collects every geography column, instead of one columnSpatialKind lookup per layer.
  // Should it fail, the set stays empty and all layers are handled as geometry.
  if (auto rows = db->Query(ctx,
                            "SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS "
                            "WHERE LOWER(DATA_TYPE) = 'geography'")) {
    if (auto all = relational::ReadAll(std::move(*rows))) {
      for (const auto& r : *all) {
        if (r.size() >= 3) geography.insert(Text(r[0]) + "." + Text(r[1]) + "." + Text(r[2]));
      }
    }
  }
  auto kindOf = [&](const GeometryLayerInfo& l) {
    return geography.contains(l.schema + "." + l.table + "." + l.geometryColumn) ? "geography" : "geometry";
  };
  // The range expression is evaluated once: the aggregates for all open layers are finished before
  // the first fallback starts. A layer that fails there too is still returned, only without an
  // extent.
  for (size_t i : relational::ReadExtents(ctx, *db, layers, open,
                                          [&](size_t i) { return AggregateExtentSQL(i, layers[i], kindOf(layers[i])); })) {
    EnvelopeExtent(ctx, *db, layers[i], kindOf(layers[i]));
  }
  return layers;
}

}  // namespace orvane::provider::sqlserver
