/*
 * Serves MySQL connections: tests them, browses the catalogue, previews SQL and measures the
 * extent of geometry layers. Each provider method that talks to the server takes one deadline from
 * Limit, and the ping and the statements after it share that time. Most catalogue reads go through
 * All, which returns raw values that Text turns into strings. Errors from opening, pinging and
 * starting a catalogue query are reworded by friendlyErr, while previews hand Ping and
 * friendlyPreviewErr to the shared relational code.
 */
#include "provider/mysql/mysql.h"

#include <chrono>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/strings.h"
#include "provider/relational/errtext.h"
#include "provider/relational/preview.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::mysql {
namespace {

using platform::sqldb::DB;
using platform::sqldb::Rows;
using platform::sqldb::Value;
using namespace std::chrono_literals;

// The clock starts at this call, so create the context once per operation; a fresh one for each
// statement would let the total time grow.
Context Limit(std::chrono::seconds s) { return Context::Background().WithTimeout(s); }

// Strings and byte values are taken as they stand; other types go through the shared cell
// formatter, with the same date style as previews.
std::string Text(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<platform::sqldb::Bytes>(&v)) return b->data;
  return relational::CellText(v, relational::DateCells::kDateAtMidnight);
}

int64_t scanInt(const Value& v) { return relational::CellInt(v); }

// Doubling a backtick keeps it inside the quoted name: a`b becomes `a``b`.
std::string Backticks(std::string_view s) { return "`" + strings::ReplaceAll(s, "`", "``") + "`"; }

// Spliced into the SQL straight after NOT IN, so the brackets and quotes belong to the text.
const char* kSystemSchemas = "('information_schema', 'mysql', 'performance_schema', 'sys')";

// The client's error number of "Error 1045 (28000): ...", or 0.
int ErrorNumber(std::string_view text) {
  // The search is case-sensitive, so callers must pass the original text, not a lower-cased copy.
  size_t at = text.find("Error ");
  if (at == std::string_view::npos) return 0;
  int n = 0;
  // Skips the six characters of "Error ". The loop stops at the first character that is not a
  // digit, and the bound on n keeps a long run of digits from overflowing: n never passes 999999.
  size_t i = at + 6;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000) n = n * 10 + (text[i++] - '0');
  return n;
}

// A YEAR as the server writes it (0000, 2024); a BIT(n) as its number, BIT(1) as a flag.
Value YearOrBitCell(const platform::sqldb::ColumnType& column, Value v) {
  const std::string& type = column.databaseTypeName;
  // The server's zero year arrives as the number 0 and would print as "0"; padding to four digits
  // gives "0000". A year that is not an integer passes through unchanged.
  if (type == "YEAR") {
    if (const auto* n = std::get_if<int64_t>(&v)) return Value(fmt::format("{:04}", *n));
  } else if (type == "BIT" || type.starts_with("BIT(")) {
    // Eight bytes fill the 64-bit accumulator exactly; a longer value is left as bytes.
    if (const auto* b = std::get_if<platform::sqldb::Bytes>(&v); b && b->data.size() <= 8) {
      uint64_t n = 0;
      // The first byte is the most significant: 0x01 0x02 gives 1 * 256 + 2 = 258. Reading as
      // unsigned char keeps bytes from 0x80 up from being sign-extended.
      for (unsigned char c : b->data) n = n << 8 | c;
      // The type name without a length stands for the one-bit column, shown as true or false; with
      // a length it is shown as a number.
      if (type == "BIT") return Value(n != 0);
      return Value(static_cast<int64_t>(n));
    }
  }
  return v;
}

const relational::PreviewOptions& PreviewOptions() {
  // Built on first use and then shared by previews and field discovery, so the returned reference
  // stays valid for the rest of the program.
  static const relational::PreviewOptions options = [] {
    relational::PreviewOptions o{&sqldialect::ForProvider("mysql"),
                                 jaspersql::PlaceholderStyle::kQuestion,
                                 relational::DateCells::kDateAtMidnight};
    o.cell = &YearOrBitCell;
    // "... FOR UPDATE LIMIT 6" is a syntax error of its own, which would hide why the wrapped
    // form failed; when that was a syntax error too, the fallback's is nearer the user's text.
    o.keepFirstError = [](const Error& first) { return ErrorNumber(first.message()) != 1064; };
    return o;
  }();
  return options;
}

// An open, pinged pool; failures in fixed words.
Result<std::shared_ptr<DB>> Ping(const Context& ctx, const ConnectionConfig& config) {
  // Ten seconds to connect is less than the shortest deadline given to Limit here, 15 seconds, so
  // a slow connection does not use up the whole operation. The session is asked to be read-only,
  // since nothing here needs to write.
  platform::sqldb::Options options;
  options.readOnly = true;
  options.maxOpenConns = 4;
  options.maxIdleConns = 2;
  options.connMaxLifetime = std::chrono::milliseconds(60000);
  options.connectTimeout = std::chrono::milliseconds(10000);
  auto db = DB::Open("mysql", connectionParams(config), options);
  if (!db) return std::unexpected(friendlyErr(db.error()));
  // A pool that cannot be pinged is closed before the error goes back, since the caller never
  // receives it.
  if (auto ok = (*db)->Ping(ctx); !ok) {
    (*db)->Close();
    return std::unexpected(friendlyErr(ok.error()));
  }
  return db;
}

// Reads the whole result into memory, which suits catalogue queries but not user SQL. The args
// fill the question marks in order. A failure to start the query is reworded here; one from
// ReadAll is returned as it comes.
Result<std::vector<std::vector<Value>>> All(const Context& ctx, DB& db, std::string_view sql,
                                            const std::vector<Value>& args = {}) {
  auto rows = db.Query(ctx, sql, args);
  if (!rows) return std::unexpected(friendlyErr(rows.error()));
  return relational::ReadAll(std::move(*rows));
}

// Works on an open pool, so TestConnection can list schemas on the connection it has just tested.
Result<std::vector<SchemaInfo>> listSchemasDB(const Context& ctx, DB& db) {
  ORVANE_ASSIGN(auto rows, All(ctx, db,
                               std::string("SELECT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA "
                                           "WHERE SCHEMA_NAME NOT IN ") +
                                   kSystemSchemas + " ORDER BY SCHEMA_NAME"));
  std::vector<SchemaInfo> out;
  for (const auto& r : rows) out.push_back({Text(r[0])});
  return out;
}

Result<std::vector<TableInfo>> listTablesDB(const Context& ctx, DB& db, const std::string& schema) {
  ORVANE_ASSIGN(auto rows, All(ctx, db,
                               "SELECT TABLE_NAME, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES "
                               "WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME",
                               {schema}));
  std::vector<TableInfo> out;
  for (const auto& r : rows) {
    std::string type = strings::ToUpper(Text(r[1]));
    TableInfo t;
    // The caller's spelling of the schema is kept, not the server's.
    t.schema = schema;
    t.name = Text(r[0]);
    // Both view kinds become "view"; whatever else the server reports, such as "BASE TABLE",
    // becomes "table".
    t.type = (type == "VIEW" || type == "SYSTEM VIEW") ? "view" : "table";
    out.push_back(std::move(t));
  }
  return out;
}

// An empty name falls back to the general type GEOMETRY.
std::string normalizeMySQLGeometryType(std::string_view name) {
  std::string s = strings::ToUpper(strings::TrimSpace(name));
  return s.empty() ? "GEOMETRY" : s;
}

// Marks geometry columns in place and fills in their type and SRID. The spatial catalogue is
// optional: if its query fails, details stays empty and the columns still get a type from their
// own declaration.
void enrichGeometryColumns(const Context& ctx, DB& db, const std::string& schema,
                           const std::string& table, std::vector<ColumnInfo>& columns) {
  std::map<std::string, std::pair<std::string, int64_t>> details;
  if (auto rows = db.Query(ctx,
                           "SELECT COLUMN_NAME, GEOMETRY_TYPE_NAME, SRS_ID "
                           "FROM INFORMATION_SCHEMA.ST_GEOMETRY_COLUMNS "
                           "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                           {schema, table})) {
    while (true) {
      auto more = rows->Next();
      // An error while reading ends the loop just as the last row does, and the details read so
      // far are used.
      if (!more || !*more) break;
      const auto& r = rows->Values();
      // MySQL compares column names without regard to case, so the keys are upper-cased here and
      // again at the lookup below.
      details[strings::ToUpper(Text(r[0]))] = {strings::ToUpper(strings::TrimSpace(Text(r[1]))),
                                               scanInt(r[2])};
    }
  }
  for (auto& c : columns) {
    // The bare type name in udtName is preferred, because dataType holds the full column type,
    // whose extra text would fail the exact match.
    std::string type = strings::ToUpper(strings::TrimSpace(c.udtName.empty() ? c.dataType : c.udtName));
    if (!isMySQLGeometryType(type)) continue;
    c.isGeometry = true;
    c.geometryType = normalizeMySQLGeometryType(type);
    auto it = details.find(strings::ToUpper(c.name));
    // The type taken from the declaration is already set, so a column absent from the catalogue
    // keeps it.
    if (it == details.end()) continue;
    if (!it->second.first.empty()) c.geometryType = it->second.first;
    // An SRID of 0 means none is assigned, so the field keeps its default.
    if (it->second.second > 0) c.srid = it->second.second;
  }
}

}  // namespace

// Matches whole names after trimming and upper-casing: " point " passes, while a name with
// anything appended does not.
bool isMySQLGeometryType(std::string_view name) {
  static const std::set<std::string, std::less<>> kTypes = {
      "GEOMETRY",   "POINT",           "LINESTRING",   "POLYGON",
      "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};
  return kTypes.contains(strings::ToUpper(strings::TrimSpace(name)));
}

platform::sqldb::Params connectionParams(const ConnectionConfig& config) {
  // An empty mode is treated as "preferred" before the mapping, so the driver gets an explicit TLS
  // setting.
  std::string tls = sqldialect::MapMySQLGoTLS(config.sslMode.empty() ? "preferred" : config.sslMode);
  platform::sqldb::Params p{
      {"host", config.host},
      {"port", std::to_string(config.port == 0 ? 3306 : config.port)},
      {"user", config.username},
      {"password", config.password},
      {"database", config.database},
      {"tls", tls},
  };
  // Decided from the mapped TLS value, not from the user's sslMode. The key is left out altogether
  // when cleartext passwords are not allowed.
  if (sqldialect::MySQLAllowCleartextPasswords(tls)) p["allow-cleartext"] = "true";
  return p;
}

// Sorts an error into one of a few messages, and the first match wins, so the order of the tests
// matters. A denial or a missing database gets a fixed sentence; the other messages append the
// shortened error text.
Error friendlyErr(const Error& err) {
  const std::string& text = err.message();
  std::string lower = strings::ToLower(text);
  // Read from the original text, because ErrorNumber looks for a capital E that the lower-cased
  // copy no longer has.
  int code = ErrorNumber(text);
  // Searches the lower-cased copy, so the words passed in must be lower case.
  auto has = [&](std::string_view s) { return strings::Contains(lower, s); };
  std::string cut = relational::CutErrorText(text);
  // 1044 (access denied to a database) is a denial like 1045: the server gives it for a
  // database that may or may not exist, so it is never worded as a missing one.
  if (has("access denied") || code == 1045 || code == 1044) {
    return Error("authentication failed: check username and password");
  }
  if (has("unknown database") || code == 1049) return Error("database not found");
  // 2002, 2003 and 2005 are the client's own numbers for a failed connection or an unknown host.
  // These tests precede the TLS ones, so a network failure that also mentions TLS is reported as
  // an unreachable server.
  if (has("no such host") || has("connection refused") || has("i/o timeout") || has("dial tcp") ||
      code == 2002 || code == 2003 || code == 2005) {
    return Error("could not reach MySQL server: " + cut);
  }
  if (has("tls") || has("ssl") || has("certificate") || code == 2026) {
    return Error("SSL failure: " + cut);
  }
  // A broad word, tested last so that it cannot hide a more precise cause.
  if (has("driver")) return Error("driver error: " + cut);
  return Error("connection failed: " + cut);
}

// Drops whatever stands before the server's own text: "query: Error 1064 (42000): ..." becomes
// "Query error: Error 1064 (42000): ...". Text without "Error " is kept from its start.
std::string friendlyPreviewErr(const Error& err) {
  std::string_view text = err.message();
  size_t at = text.find("Error ");
  if (at != std::string_view::npos) text = text.substr(at);
  return "Query error: " + relational::CutErrorText(text);
}

Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  // Schema and table are quoted separately, giving `sales`.`q1`; one pair of backticks around both
  // would name a single table called sales.q1.
  return relational::TableSelect(
      spec, [](const std::string& n) { return Backticks(n); },
      [](const std::string& schema, const std::string& table) {
        return Backticks(schema) + "." + Backticks(table);
      });
}

// Opening and pinging decide whether the test succeeds. What follows only adds detail to a result
// already marked as connected.
Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  ConnectionTestResult result;
  result.connected = true;
  result.database = config.database;
  result.driver = sqldialect::ForProvider("mysql").JDBCDriverClass(config);
  result.message = "Connected";
  // If the version cannot be read, serverVersion stays as it was and the test still passes.
  if (auto v = All(ctx, *db, "SELECT VERSION()"); v && !v->empty()) {
    result.serverVersion = Text((*v)[0][0]);
  }
  // The table listing is passed as a callback, to be run for a given schema on the same pool and
  // within the same 15 seconds.
  relational::CountCatalogue(result, listSchemasDB(ctx, *db),
                             [&](const std::string& s) { return listTablesDB(ctx, *db, s); });
  return result;
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  return listSchemasDB(ctx, *db);
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  return listTablesDB(ctx, *db, schema);
}

Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const {
  Context ctx = Limit(20s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  ORVANE_ASSIGN(auto rows, All(ctx, *db,
                               "SELECT COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY "
                               "FROM INFORMATION_SCHEMA.COLUMNS "
                               "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
                               {schema, table}));
  std::vector<ColumnInfo> out;
  for (const auto& r : rows) {
    ColumnInfo c;
    c.name = Text(r[0]);
    // DATA_TYPE is the bare name, such as varchar, and COLUMN_TYPE the full one, such as
    // varchar(40). The geometry check in enrichGeometryColumns relies on the bare name being in
    // udtName.
    c.udtName = Text(r[1]);
    c.dataType = Text(r[2]);
    c.isNullable = strings::EqualFold(Text(r[3]), "YES");
    // The server marks every column of a composite primary key with PRI, so several columns may
    // carry the flag.
    c.isPrimaryKey = strings::EqualFold(Text(r[4]), "PRI");
    out.push_back(std::move(c));
  }
  // Runs on the finished list, because it matches catalogue rows to columns by name. A failure in
  // it costs only the geometry details.
  enrichGeometryColumns(ctx, *db, schema, table, out);
  return out;
}

Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string& schema,
                                                           const std::string& table) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  // MySQL names every primary key constraint PRIMARY, so no join is needed to find it. The order
  // is that of the key, which may differ from the order of the columns in the table.
  ORVANE_ASSIGN(auto rows, All(ctx, *db,
                               "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE "
                               "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
                               "AND CONSTRAINT_NAME = 'PRIMARY' ORDER BY ORDINAL_POSITION",
                               {schema, table}));
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(Text(r[0]));
  return out;
}

Result<std::vector<ForeignKeyInfo>> Provider::ListForeignKeys(const ConnectionConfig& config,
                                                              const std::string& schema,
                                                              const std::string& table) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  // A key over several columns gives one row per column, kept together and in key order by the
  // sort. The join also compares schema and table, because a constraint name alone need not be
  // unique across tables.
  ORVANE_ASSIGN(
      auto rows,
      All(ctx, *db,
          "SELECT kcu.CONSTRAINT_NAME, kcu.TABLE_SCHEMA, kcu.TABLE_NAME, kcu.COLUMN_NAME, "
          "kcu.REFERENCED_TABLE_SCHEMA, kcu.REFERENCED_TABLE_NAME, kcu.REFERENCED_COLUMN_NAME "
          "FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE kcu "
          "JOIN INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc "
          "ON kcu.CONSTRAINT_SCHEMA = tc.CONSTRAINT_SCHEMA "
          "AND kcu.CONSTRAINT_NAME = tc.CONSTRAINT_NAME AND kcu.TABLE_SCHEMA = tc.TABLE_SCHEMA "
          "AND kcu.TABLE_NAME = tc.TABLE_NAME "
          "WHERE tc.CONSTRAINT_TYPE = 'FOREIGN KEY' AND kcu.TABLE_SCHEMA = ? "
          "AND kcu.TABLE_NAME = ? AND kcu.REFERENCED_TABLE_NAME IS NOT NULL "
          "ORDER BY kcu.CONSTRAINT_NAME, kcu.ORDINAL_POSITION",
          {schema, table}));
  std::vector<ForeignKeyInfo> out;
  for (const auto& r : rows) {
    // Filled by position, so the order of the columns in the SELECT must stay in step with the
    // members of ForeignKeyInfo.
    ForeignKeyInfo fk{Text(r[0]), Text(r[1]), Text(r[2]), Text(r[3]),
                      Text(r[4]), Text(r[5]), Text(r[6])};
    if (fk.targetSchema.empty()) fk.targetSchema = schema;
    out.push_back(std::move(fk));
  }
  return out;
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params,
                                                            int64_t limit) const {
  // Ping is passed as a function, leaving it to the shared code to open the connection.
  return relational::PreviewSource(Limit(30s), config, query, params, limit, PreviewOptions(),
                                   Ping, friendlyPreviewErr);
}

Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config) {
  // Uses the same options as the preview, so both treat placeholders and the YEAR and BIT cells
  // alike.
  return relational::FieldsFromSource(sql, params, config, PreviewOptions(), Ping);
}

Result<std::vector<GeometryLayerInfo>> Provider::ListGeometryLayers(
    const ConnectionConfig& config) const {
  Context ctx = Limit(30s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  std::vector<GeometryLayerInfo> out;
  std::set<std::string> seen;
  // Failures are silent here: a query that cannot run adds no layers, which lets the caller try
  // the next catalogue. Both queries must return the same five columns in the same order, as the
  // cells are read by position.
  auto read = [&](const std::string& sql, bool catalogue) {
    auto rows = db->Query(ctx, sql);
    if (!rows) return;
    while (true) {
      auto more = rows->Next();
      if (!more || !*more) break;
      const auto& r = rows->Values();
      std::string type = Text(r[3]);
      // The plain catalogue lists columns of every type and needs this filter; rows of the spatial
      // catalogue are taken as geometry without it.
      if (!catalogue && !isMySQLGeometryType(type)) continue;
      GeometryLayerInfo l;
      l.schema = Text(r[0]);
      l.table = Text(r[1]);
      l.geometryColumn = Text(r[2]);
      l.geometryType = strings::ToUpper(strings::TrimSpace(type));
      l.srid = scanInt(r[4]);
      // A column already listed is skipped, compared without regard to case, and the first entry
      // stays.
      if (!seen.insert(strings::ToLower(l.schema + "." + l.table + "." + l.geometryColumn)).second) {
        continue;
      }
      out.push_back(std::move(l));
    }
  };
  // MariaDB and MySQL 8 have the spatial catalogue; older servers only the plain one.
  read(std::string("SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, GEOMETRY_TYPE_NAME, SRS_ID "
                   "FROM INFORMATION_SCHEMA.ST_GEOMETRY_COLUMNS WHERE TABLE_SCHEMA NOT IN ") +
           kSystemSchemas + " ORDER BY TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME",
       true);
  // Reached when the spatial catalogue is missing and also when it has no rows. The constant 0 in
  // the query takes the place of the SRID, which the plain catalogue does not offer here.
  if (out.empty()) {
    read(std::string("SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, DATA_TYPE, 0 "
                     "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA NOT IN ") +
             kSystemSchemas + " ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION",
         false);
  }
  return out;
}

namespace {

// The number `key`, then the bounds of the layer's rows. MariaDB's envelope of a point or line is
// a polygon, MySQL 8's the point or line itself; the first and third points of the envelope's
// ring (or of the line) are opposite corners.
std::string ExtentSQL(size_t key, const GeometryLayerInfo& l) {
  std::string col = Backticks(l.geometryColumn);
  std::string env = "ST_Envelope(" + col + ")";
  // Builds the expression for one corner. For an envelope from (1, 2) to (5, 8) the ring runs (1
  // 2, 5 2, 5 8, 1 8, 1 2), so point 1 is (1, 2) and point 3 is (5, 8). A point envelope serves as
  // both corners.
  auto corner = [&](bool last) {
    return "(CASE ST_GeometryType(" + env + ") WHEN 'POINT' THEN " + env +
           " WHEN 'LINESTRING' THEN ST_PointN(" + env + ", " +
           (last ? "ST_NumPoints(" + env + ")" : std::string("1")) +
           ") ELSE ST_PointN(ST_ExteriorRing(" + env + "), " + (last ? "3" : "1") + ") END)";
  };
  std::string first = corner(false), far = corner(true);
  // LEAST and GREATEST order the two corners within a row, so the bounds hold whichever corner
  // comes first; MIN and MAX then combine the rows. With no rows left the query still returns one
  // row, with null bounds.
  return "SELECT " + std::to_string(key) + ", MIN(LEAST(ST_X(" + first + "), ST_X(" + far +
         "))), MIN(LEAST(ST_Y(" + first + "), ST_Y(" + far + "))), MAX(GREATEST(ST_X(" + first +
         "), ST_X(" + far + "))), MAX(GREATEST(ST_Y(" + first + "), ST_Y(" + far + "))) FROM " +
         Backticks(l.schema) + "." + Backticks(l.table) + " WHERE " + col + " IS NOT NULL";
}

}  // namespace

Result<GeometryLayerInfo> Provider::LayerExtent(const ConnectionConfig& config,
                                                const std::string& schema,
                                                const std::string& table,
                                                const std::string& column) const {
  // The target is checked before connecting, so a bad one fails without reaching the server.
  ORVANE_ASSIGN(GeometryLayerInfo info, relational::ExtentTarget(schema, table, column));
  Context ctx = Limit(45s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  std::vector<GeometryLayerInfo> one{std::move(info)};
  // The callback's index refers to the one-element vector, so 0 is the only layer to measure.
  relational::ReadExtents(ctx, *db, one, {0}, [&](size_t i) { return ExtentSQL(i, one[i]); });
  return std::move(one[0]);
}

Result<std::vector<GeometryLayerInfo>> Provider::LayerExtents(const ConnectionConfig& config,
                                                              std::vector<GeometryLayerInfo> layers) const {
  // These are positions in layers, and the callback below uses them to index it, so the vector
  // must not be reordered or resized until ReadExtents is done.
  const std::vector<size_t> open = relational::Unmeasured(layers);
  // With nothing left to measure, the list goes back without opening a connection.
  if (open.empty()) return layers;
  Context ctx = Limit(45s);
  ORVANE_ASSIGN(auto db, Ping(ctx, config));
  relational::ReadExtents(ctx, *db, layers, open, [&](size_t i) { return ExtentSQL(i, layers[i]); });
  return layers;
}

}  // namespace orvane::provider::mysql
