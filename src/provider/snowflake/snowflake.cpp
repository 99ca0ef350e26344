/*
 * Connects a report designer to Snowflake over JDBC: it tests connections, lists schemas, tables,
 * columns, keys and geometry layers, previews queries and discovers their fields. A call that
 * needs the server makes a context with a deadline, has ping turn the ConnectionConfig into driver
 * parameters through buildConfig and open a read-only DB, then runs helpers on that DB. Schemas
 * travel as one string, either bare or "DATABASE.SCHEMA", and splitSnowflakeSchema takes it apart
 * again wherever a query needs the two names. Driver errors are mostly reworded by friendlyErr and
 * its warehouse and preview variants. The only state shared between calls here is the test
 * address, which is guarded by a mutex.
 */
#include "provider/snowflake/snowflake.h"

#include <chrono>
#include <mutex>
#include <set>

#include "base/log.h"
#include "base/numfmt.h"
#include "base/process.h"
#include "base/strings.h"
#include "jaspersql/bind.h"
#include "platform/jdbc/jdbc.h"
#include "provider/queryfields/discover.h"
#include "provider/relational/preview.h"
#include "provider/snowflake/keypair.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::snowflake {
namespace {

using platform::sqldb::DB;
using platform::sqldb::Value;
using Row = std::vector<Value>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const sqldialect::Dialect& Dialect() { return sqldialect::ForProvider("snowflake"); }

// Writes one line to the log under a fixed prefix. The format string is checked against its
// arguments at compile time, so a mismatch fails the build rather than the call.
template <class... Args>
void debugLog(fmt::format_string<Args...> format, Args&&... args) {
  log::Output("[orvane-snowflake] ", fmt::format(format, std::forward<Args>(args)...));
}

// Guards TestAddress. As a function-local static it is built on first use, so it does not depend
// on the initialization order of other globals.
std::mutex& AddressMu() {
  static std::mutex mu;
  return mu;
}
// Host and port that replace the real server address in buildConfig. An empty host, the initial
// state, means no replacement. Hold AddressMu for every access, because this returns a reference
// to the shared pair.
std::pair<std::string, int>& TestAddress() {
  static std::pair<std::string, int> a;
  return a;
}

// Turns a cell into text for names and types. Strings and byte values come back unchanged; other
// kinds go through the shared cell formatter.
std::string Text(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<platform::sqldb::Bytes>(&v)) return b->data;
  return relational::CellText(v, relational::DateCells::kDateAtMidnight);
}

std::string Quoted(std::string_view s) { return Dialect().QuoteIdent(s); }

std::string Elapsed(Clock::time_point start) {
  return process::FormatDuration(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
}

// Opens the database and proves it reachable before handing it over; callers then own the handle
// and close it when done. Errors from buildConfig go back as they are, since they already name the
// bad setting, while driver errors pass through friendlyErr.
Result<std::shared_ptr<DB>> ping(const Context& ctx, const ConnectionConfig& config) {
  ORVANE_ASSIGN(auto params, buildConfig(config));
  // The drivers have to be registered before Open looks up the "snowflake" one.
  platform::jdbc::RegisterDrivers();
  platform::sqldb::Options options;
  options.readOnly = true;
  options.maxOpenConns = 4;
  options.maxIdleConns = 2;
  options.connMaxLifetime = 60000ms;
  auto db = DB::Open("snowflake", std::move(params), options);
  if (!db) return std::unexpected(friendlyErr(db.error()));
  // The handle is closed here on a failed ping because the caller never receives it.
  if (auto ok = (*db)->Ping(ctx); !ok) {
    (*db)->Close();
    return std::unexpected(friendlyErr(ok.error()));
  }
  return db;
}

// Runs a query and collects its rows. The word callback rewrites only an error from starting the
// query; one raised while the rows are being read comes back unaltered. A null callback behaves
// like Same.
Result<std::vector<Row>> Read(const Context& ctx, DB& db, std::string_view sql,
                              const std::vector<Value>& args, Error (*word)(const Error&)) {
  auto rows = db.Query(ctx, sql, args);
  if (!rows) return std::unexpected(word ? word(rows.error()) : rows.error());
  return relational::ReadAll(std::move(*rows));
}

Error Same(const Error& e) { return e; }

// The "name" column of a SHOW result, else the second.
size_t NameColumn(const std::vector<std::string>& columns) {
  // The name is looked up by heading, ignoring case, because its position is not taken for
  // granted. The fallback of 1 is a zero-based index, and ShowNames checks it against the row
  // width.
  for (size_t i = 0; i < columns.size(); ++i) {
    if (strings::EqualFold(columns[i], "name")) return i;
  }
  return 1;
}

// Runs a SHOW command and returns its name column in server order. Errors stay raw so that the
// callers can choose the wording.
Result<std::vector<std::string>> ShowNames(const Context& ctx, DB& db, const std::string& sql) {
  auto rows = db.Query(ctx, sql);
  if (!rows) return std::unexpected(rows.error());
  size_t col = NameColumn(rows->Columns());
  std::vector<std::string> out;
  while (true) {
    ORVANE_ASSIGN(bool more, rows->Next());
    if (!more) break;
    // A row too short to hold the chosen column is skipped instead of being read out of bounds.
    if (col < rows->Values().size()) out.push_back(Text(rows->Values()[col]));
  }
  return out;
}

// Fallback for listDatabasesDB. System databases are dropped unless showSystem is set.
Result<std::vector<std::string>> showDatabases(const Context& ctx, DB& db, bool showSystem) {
  auto names = ShowNames(ctx, db, "SHOW DATABASES");
  if (!names) return std::unexpected(friendlyErr(names.error()));
  std::vector<std::string> out;
  for (auto& n : *names) {
    if (showSystem || !isSnowflakeSystemDatabase(n)) out.push_back(n);
  }
  return out;
}

// Asks INFORMATION_SCHEMA first and falls back to SHOW DATABASES when that query fails or leaves
// nothing to show. An error in the middle of reading the rows is returned and does not trigger the
// fallback.
Result<std::vector<std::string>> listDatabasesDB(const Context& ctx, DB& db, bool showSystem) {
  auto rows = db.Query(ctx, "SELECT DATABASE_NAME FROM INFORMATION_SCHEMA.DATABASES ORDER BY DATABASE_NAME");
  if (!rows) {
    debugLog("INFORMATION_SCHEMA.DATABASES failed ({}); trying SHOW DATABASES", rows.error().message());
    return showDatabases(ctx, db, showSystem);
  }
  std::vector<std::string> out;
  while (true) {
    ORVANE_ASSIGN(bool more, rows->Next());
    if (!more) break;
    std::string name = Text(rows->Values()[0]);
    if (showSystem || !isSnowflakeSystemDatabase(name)) out.push_back(name);
  }
  // Empty is tested after filtering, so a result holding just SNOWFLAKE with showSystem off also
  // leads to the SHOW attempt.
  if (out.empty()) return showDatabases(ctx, db, showSystem);
  return out;
}

// Tries SHOW SCHEMAS first and reads INFORMATION_SCHEMA.SCHEMATA only if that fails. Both results
// pass through the same keep filter, so system schemas are hidden alike on either path. The
// database name is quoted into the text because an identifier cannot be bound as a value.
Result<std::vector<std::string>> listSchemasInDatabase(const Context& ctx, DB& db,
                                                       const std::string& database, bool showSystem) {
  auto keep = [&](std::vector<std::string> names) {
    std::vector<std::string> out;
    for (auto& n : names) {
      if (showSystem || !sqldialect::IsSnowflakeSystemSchema(n)) out.push_back(std::move(n));
    }
    return out;
  };
  auto shown = ShowNames(ctx, db, "SHOW SCHEMAS IN DATABASE " + Quoted(database));
  if (shown) return keep(std::move(*shown));
  auto rows = db.Query(ctx, "SELECT SCHEMA_NAME FROM " + Quoted(database) +
                                ".INFORMATION_SCHEMA.SCHEMATA ORDER BY SCHEMA_NAME");
  // When both attempts fail, the error of the first one is reported, not that of the fallback.
  if (!rows) return std::unexpected(friendlyErr(shown.error()));
  ORVANE_ASSIGN(auto all, relational::ReadAll(std::move(*rows)));
  std::vector<std::string> names;
  for (const auto& r : all) names.push_back(Text(r[0]));
  return keep(std::move(names));
}

// With a configured database the names are bare, such as "PUBLIC". Without one, every visible
// database is walked and the names become "SALES.PUBLIC", the form that splitSnowflakeSchema
// undoes when a name is passed back in.
Result<std::vector<SchemaInfo>> listSchemasDB(const Context& ctx, DB& db, const ConnectionConfig& config) {
  bool showSystem = sqldialect::SnowflakeShowSystemSchemas(config);
  std::string database = strings::TrimSpace(config.database);
  std::vector<SchemaInfo> out;
  if (!database.empty()) {
    ORVANE_ASSIGN(auto names, listSchemasInDatabase(ctx, db, database, showSystem));
    for (auto& n : names) out.push_back({n});
    return out;
  }
  ORVANE_ASSIGN(auto databases, listDatabasesDB(ctx, db, showSystem));
  for (const auto& d : databases) {
    auto names = listSchemasInDatabase(ctx, db, d, showSystem);
    // One unreadable database is logged and skipped so that the others still show. With a single
    // configured database the same failure is returned to the caller, as there is nothing else to
    // list.
    if (!names) {
      debugLog("list schemas in {} failed: {}", d, names.error().message());
      continue;
    }
    for (auto& n : *names) out.push_back({d + "." + n});
  }
  return out;
}

// "%s." with the quoted database, or nothing for the session's own.
std::string In(const std::string& database) { return database.empty() ? "" : Quoted(database) + "."; }

// Lists the tables and views of one schema. The schema is a bound value, whereas the database
// becomes a quoted prefix of INFORMATION_SCHEMA.
Result<std::vector<TableInfo>> listTablesDB(const Context& ctx, DB& db, const std::string& schemaArg,
                                            const ConnectionConfig& config) {
  auto [database, schema] = splitSnowflakeSchema(schemaArg, config);
  // Catches a blank argument and also one like "SALES.", which splits into database "SALES" and an
  // empty schema.
  if (schema.empty()) return Fail("schema is required");
  auto rows = db.Query(ctx,
                       "SELECT TABLE_NAME, TABLE_TYPE FROM " + In(database) +
                           "INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME",
                       {schema});
  if (!rows) return std::unexpected(friendlyWarehouseErr(rows.error(), config));
  ORVANE_ASSIGN(auto all, relational::ReadAll(std::move(*rows)));
  std::vector<TableInfo> out;
  for (const auto& r : all) {
    TableInfo t;
    // The caller's own spelling is kept, database part included, so that the value can be handed
    // straight back to ListColumns and the other methods.
    t.schema = schemaArg;
    t.name = Text(r[0]);
    t.type = classifySnowflakeTableType(Text(r[1]));
    out.push_back(std::move(t));
  }
  return out;
}

// Returns the key columns in key order. A table without a primary key gives an empty list.
Result<std::vector<std::string>> listPrimaryKeysDB(const Context& ctx, DB& db,
                                                   const std::string& schemaArg,
                                                   const std::string& table,
                                                   const ConnectionConfig& config) {
  auto [database, schema] = splitSnowflakeSchema(schemaArg, config);
  std::string in = In(database);
  std::string sql = "SELECT COLUMN_NAME FROM " + in + "INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc JOIN " +
                    in + "INFORMATION_SCHEMA.KEY_COLUMN_USAGE kcu ON " +
                    (database.empty() ? "" : "tc.CONSTRAINT_CATALOG = kcu.CONSTRAINT_CATALOG AND ") +
                    "tc.CONSTRAINT_SCHEMA = kcu.CONSTRAINT_SCHEMA AND tc.CONSTRAINT_NAME = "
                    "kcu.CONSTRAINT_NAME WHERE tc.CONSTRAINT_TYPE = 'PRIMARY KEY' AND "
                    "tc.TABLE_SCHEMA = ? AND tc.TABLE_NAME = ? ORDER BY kcu.ORDINAL_POSITION";
  auto rows = db.Query(ctx, sql, {schema, table});
  // A query that fails to start counts as "no known key", so missing metadata does not stop a
  // column listing. An error while reading the rows is still returned.
  if (!rows) return std::vector<std::string>{};
  ORVANE_ASSIGN(auto all, relational::ReadAll(std::move(*rows)));
  std::vector<std::string> out;
  for (const auto& r : all) out.push_back(Text(r[0]));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Spatial

std::string columnSpatialKind(const Context& ctx, DB& db, const std::string& schemaArg,
                              const std::string& table, const std::string& column,
                              const ConnectionConfig& config) {
  auto [database, schema] = splitSnowflakeSchema(schemaArg, config);
  auto rows = Read(ctx, db,
                   "SELECT DATA_TYPE\nFROM " + In(database) +
                       "INFORMATION_SCHEMA.COLUMNS\nWHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND "
                       "COLUMN_NAME = ?",
                   {schema, table, column}, Same);
  // Falls back to GEOMETRY when the lookup fails or finds no such column. That choice makes
  // sampleSRID query the data rather than assume a fixed SRID.
  if (!rows || rows->empty()) return "GEOMETRY";
  return Text((*rows)[0][0]);
}

// Reads the SRID from one non-null value of the column. An error means the query failed or there
// was no row to sample; 0 means the SRID is unknown. Callers accept only values above 0 and
// otherwise keep what they had.
Result<int64_t> sampleSRID(const Context& ctx, DB& db, const std::string& schemaArg,
                           const std::string& table, const std::string& column,
                           const std::string& type, const ConnectionConfig& config) {
  // GEOGRAPHY data is always WGS 84, so 4326 is returned without touching the table. This relies
  // on type still being the column type and not a sampled shape such as "POINT".
  if (strings::EqualFold(type, "GEOGRAPHY")) return 4326;
  auto [database, schema] = splitSnowflakeSchema(schemaArg, config);
  std::string col = Quoted(column);
  ORVANE_ASSIGN(auto rows, Read(ctx, db,
                                "SELECT ST_SRID(" + col + ") AS \"__orvane_srid\"\nFROM " +
                                    qualifyTable(database, schema, table) + "\nWHERE " + col +
                                    " IS NOT NULL\nLIMIT 1",
                                {}, Same));
  if (rows.empty()) return Fail("no geometry to sample");
  if (IsNull(rows[0][0])) return 0;
  int64_t srid = relational::CellInt(rows[0][0]);
  if (srid <= 0) return 0;
  debugLog("detected SRID={} for {}.{}.{}", srid, schemaArg, table, column);
  return srid;
}

// Names the shape of one non-null value, for example "POINT" from "POINT(1 2)". A column holding
// mixed shapes is therefore described by whichever row the server returns first. An empty string
// means that the WKT came back null.
Result<std::string> sampleGeometryType(const Context& ctx, DB& db, const std::string& schemaArg,
                                       const std::string& table, const std::string& column,
                                       const ConnectionConfig& config) {
  auto [database, schema] = splitSnowflakeSchema(schemaArg, config);
  std::string col = Quoted(column);
  ORVANE_ASSIGN(auto rows, Read(ctx, db,
                                "SELECT ST_ASWKT(" + col + ")\nFROM " +
                                    qualifyTable(database, schema, table) + "\nWHERE " + col +
                                    " IS NOT NULL\nLIMIT 1",
                                {}, Same));
  if (rows.empty()) return Fail("no geometry to sample");
  if (IsNull(rows[0][0])) return std::string();
  return geometryTypeFromWKT(Text(rows[0][0]));
}

// Works in two passes: the first marks spatial columns from their declared type alone, the second
// queries the table for SRID and shape. A failed sample leaves the column marked as geometry with
// its declared type, so this function has no error to return.
void enrichGeometryColumns(const Context& ctx, DB& db, const std::string& schema,
                           const std::string& table, const ConnectionConfig& config,
                           std::vector<ColumnInfo>& columns) {
  for (auto& c : columns) {
    // udtName wins over dataType because ListColumns stores the bare type there, while dataType
    // may carry a precision.
    std::string type = c.udtName.empty() ? c.dataType : c.udtName;
    if (!sqldialect::IsSnowflakeSpatialType(type)) continue;
    c.isGeometry = true;
    c.geometryType = c.udtName = sqldialect::NormalizeSnowflakeSpatialType(type);
    debugLog("column spatial name={} jdbcTypeName={}", c.name, type);
  }
  for (auto& c : columns) {
    if (!c.isGeometry) continue;
    // The SRID is sampled while geometryType still holds GEOMETRY or GEOGRAPHY. Sampling the shape
    // first would overwrite it with something like "POINT", and the GEOGRAPHY shortcut in
    // sampleSRID would no longer match.
    if (auto srid = sampleSRID(ctx, db, schema, table, c.name, c.geometryType, config); srid && *srid > 0) {
      c.srid = *srid;
    } else if (strings::EqualFold(c.geometryType, "GEOGRAPHY")) {
      c.srid = 4326;
    }
    if (auto t = sampleGeometryType(ctx, db, schema, table, c.name, config); t && !t->empty()) {
      c.geometryType = *t;
    }
  }
}


}  // namespace

// Redirects later connections to the given host and port; an empty host makes buildConfig use the
// account address again. The dialect layer gets its copy first, because host is moved from
// afterwards.
void UseAddressForTesting(std::string host, int port) {
  sqldialect::UseSnowflakeAddressForTesting(host, port);
  std::lock_guard lock(AddressMu());
  TestAddress() = {std::move(host), port};
}

// Checks the connection settings and turns them into driver parameters. Keys beginning with
// "property." carry connection properties, while url, driverClass, user, password and privateKey
// stand on their own. Account and username are required; database, schema, warehouse and role are
// left out when empty. No connection is made here.
Result<platform::sqldb::Params> buildConfig(const ConnectionConfig& config) {
  std::string account = sqldialect::SnowflakeAccountIdentifier(config);
  if (account.empty()) return Fail("account identifier is required");
  std::string user = strings::TrimSpace(config.username);
  if (user.empty()) return Fail("username is required");
  std::string mode = sqldialect::SnowflakeAuthenticatorMode(config);
  std::string database = strings::TrimSpace(config.database);
  std::string schema = sqldialect::SnowflakeSchema(config);
  std::string warehouse = sqldialect::SnowflakeWarehouse(config);
  std::string role = sqldialect::SnowflakeRole(config);
  platform::sqldb::Params p;
  // These two modes are refused before any key is loaded or address built, so the user sees a
  // clear message instead of a driver failure.
  if (mode == sqldialect::SnowflakeAuthOAuth || mode == sqldialect::SnowflakeAuthExternalBrowser) {
    return Failf("authenticator {} is not enabled in this release; use password or key-pair "
                 "authentication",
                 strings::Quote(mode));
  }
  // A pasted PEM takes precedence over a key file. In this mode config.password goes to the key
  // loader and is not set as the login password.
  if (mode == sqldialect::SnowflakeAuthKeyPair) {
    std::string pem = strings::TrimSpace(sqldialect::option(config, "privateKeyPem"));
    // Starts out as an error and is overwritten by one of the two loaders before it is examined;
    // the path with neither PEM nor file returns earlier.
    Result<RSAKey> key = Fail("");
    if (!pem.empty()) {
      key = loadPrivateKeyPEM(pem, config.password);
    } else {
      std::string file = sqldialect::SnowflakePrivateKeyFile(config);
      if (file.empty()) return Fail("private key file is required for key-pair authentication");
      key = loadPrivateKeyFile(file, config.password);
    }
    if (!key) return std::unexpected(key.error());
    p["privateKey"] = key->pkcs8;
    p["property.authenticator"] = "SNOWFLAKE_JWT";
  } else {
    p["password"] = config.password;
  }
  std::string address;
  {
    // The reference into the shared pair is used only inside this block, while the lock is held.
    // The address is copied out for use afterwards.
    std::lock_guard lock(AddressMu());
    const auto& [host, port] = TestAddress();
    if (!host.empty()) {
      address = "jdbc:snowflake://" + host + ":" + numfmt::Int(port) + "/";
      p["property.ssl"] = "off";
    }
  }
  if (address.empty()) address = "jdbc:snowflake://" + account + ".snowflakecomputing.com/";
  p["url"] = address;
  p["driverClass"] = Dialect().JDBCDriverClass(config);
  p["user"] = user;
  p["property.account"] = account;
  p["property.application"] = "OrvaneReportDesigner";
  p["property.validateDefaultParameters"] = "false";
  if (!database.empty()) p["property.db"] = database;
  if (!schema.empty()) p["property.schema"] = schema;
  if (!warehouse.empty()) p["property.warehouse"] = warehouse;
  if (!role.empty()) p["property.role"] = role;
  // Extra properties fill gaps but cannot replace a key already set above. An extra "role" is
  // ignored when a role is configured and used when none is, so this loop has to stay after the
  // assignments.
  for (const auto& [k, v] : sqldialect::SnowflakeAdditionalProperties(config)) {
    if (!p.contains("property." + k)) p["property." + k] = v;
  }
  // The password is not among the logged values, and the private key file appears only as true or
  // false for whether one is set.
  debugLog("connect account={} database={} schema={} warehouse={} role={} authenticator={} "
           "privateKeyFile={}",
           account, database, schema, warehouse, role, mode,
           !sqldialect::SnowflakePrivateKeyFile(config).empty());
  return p;
}

// Matches the two databases that Snowflake itself provides, ignoring case and surrounding blanks.
bool isSnowflakeSystemDatabase(std::string_view name) {
  std::string n = strings::ToUpper(strings::TrimSpace(name));
  return n == "SNOWFLAKE" || n == "SNOWFLAKE_SAMPLE_DATA";
}

// Returns database and schema, both trimmed. "SALES.PUBLIC" gives {"SALES", "PUBLIC"}; plain
// "PUBLIC" takes the database from the config, which may be empty. The cut is at the first dot, so
// "A.B.C" gives {"A", "B.C"}.
std::pair<std::string, std::string> splitSnowflakeSchema(std::string_view schema,
                                                         const ConnectionConfig& config) {
  std::string s = strings::TrimSpace(schema);
  size_t dot = s.find('.');
  if (dot == std::string::npos) return {strings::TrimSpace(config.database), s};
  return {strings::TrimSpace(std::string_view(s).substr(0, dot)),
          strings::TrimSpace(std::string_view(s).substr(dot + 1))};
}

// Builds a quoted table name of up to three parts. A dotted schema brings its own database and
// overrides the argument: ("X", "A.B", "T") names T in A.B and ignores X. Empty parts are left
// out, so ("", "", "T") is just the quoted table.
std::string qualifyTable(std::string_view database, std::string_view schema, std::string_view table) {
  std::vector<std::string> parts;
  if (size_t dot = schema.find('.'); dot != std::string_view::npos) {
    parts = {Quoted(schema.substr(0, dot)), Quoted(schema.substr(dot + 1))};
  } else {
    if (!database.empty()) parts.push_back(Quoted(database));
    if (!schema.empty()) parts.push_back(Quoted(schema));
  }
  parts.push_back(Quoted(table));
  return strings::Join(parts, ".");
}

// Maps the server's table type to the designer's own word. Exact matches are tried first, then
// keywords in order, so a type containing both EXTERNAL and ICEBERG becomes "external_table".
// Anything else is lowercased with underscores: "EVENT TABLE" gives "event_table". An empty type
// counts as a plain table.
std::string classifySnowflakeTableType(std::string_view type) {
  std::string t = strings::ToUpper(strings::TrimSpace(type));
  if (t.empty() || t == "BASE TABLE" || t == "TABLE") return "table";
  if (t == "VIEW") return "view";
  if (strings::Contains(t, "MATERIALIZED")) return "materialized_view";
  if (strings::Contains(t, "EXTERNAL")) return "external_table";
  if (strings::Contains(t, "DYNAMIC")) return "dynamic_table";
  if (strings::Contains(t, "ICEBERG")) return "iceberg_table";
  return strings::ReplaceAll(strings::ToLower(t), " ", "_");
}

// Prepares driver text for display. Everything from "password=" onwards, in any case, is replaced
// by a mask, so whatever follows the password is lost too. The masking runs before the cut to 400
// bytes.
std::string shortErr(std::string_view text) {
  std::string s = strings::TrimSpace(text);
  std::string lower = strings::ToLower(s);
  if (size_t at = lower.find("password="); at != std::string::npos) s = s.substr(0, at) + "password=***";
  if (s.size() <= 400) return s;
  // Steps back over UTF-8 continuation bytes so that the cut does not split a character. If a
  // three-byte character starts at byte 399, byte 400 is a continuation byte, end drops to 399 and
  // the whole character is left out.
  size_t end = 400;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end) + "…";
}

// Chooses a heading by searching the lowercased message for known words, then appends the
// shortened original text. The first match wins, so the specific tests must stay ahead of the
// general ones.
Error friendlyErr(const Error& err) {
  std::string lower = strings::ToLower(err.message());
  // The server's own code counts as much as its words.
  if (const auto& rec = err.sql(); rec && rec->code != 0) lower += " " + numfmt::Int(rec->code);
  auto has = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words) {
      if (strings::Contains(lower, w)) return true;
    }
    return false;
  };
  std::string details = shortErr(err.message());
  auto heading = [&](std::string_view h) {
    return Error(std::string(h) + "\n\nTechnical details: " + details);
  };
  // Tested before the login group, since a key-pair failure can also contain words such as
  // "authentication failed" and would then send the user to check the wrong credential.
  if (has({"private key", "jwt", "260010"})) {
    return heading("key-pair authentication failed: check private key file and passphrase");
  }
  if (has({"incorrect username", "login failed", "authentication failed", "invalid password", "250001",
           "390100"})) {
    return heading("login failed: check username and password");
  }
  // The object tests need two hits, the kind of object and the complaint. They come before the
  // plain "not authorized" test, which would otherwise claim a message like "role X is not
  // authorized".
  if (has({"warehouse"}) && has({"does not exist"})) return heading("warehouse does not exist or is not authorized");
  if (has({"warehouse"}) && has({"suspend", "unavailable"})) return heading("warehouse is suspended or unavailable");
  if (has({"database"}) && has({"does not exist", "not found"})) return heading("database not found");
  if (has({"schema"}) && has({"does not exist", "not found"})) return heading("schema not found");
  if (has({"role"}) && has({"not authorized", "does not exist"})) return heading("role not authorized");
  if (has({"not authorized", "insufficient privileges"})) return heading("user not authorized");
  if (has({"no such host", "dns", "lookup", "dial tcp"})) {
    return heading("invalid account identifier or network/DNS failure");
  }
  if (has({"certificate", "tls", "x509"})) return heading("TLS certificate failure");
  if (has({"driver", "snowflake:"})) return heading("Snowflake driver error");
  return Error("connection failed: " + details);
}

// Replaces a warehouse error with the missing-warehouse message when no warehouse is configured.
// If one is configured, or the error concerns something else, friendlyErr words it as usual.
Error friendlyWarehouseErr(const Error& err, const ConnectionConfig& config) {
  std::string lower = strings::ToLower(err.message());
  bool aboutWarehouse = strings::Contains(lower, "warehouse") || strings::Contains(lower, "090105") ||
                        strings::Contains(lower, "000606");
  // The driver's code is a number without leading zeros, so 90105 here corresponds to "090105" in
  // the message text, and 606 to "000606".
  if (const auto& rec = err.sql(); rec && (rec->code == 90105 || rec->code == 606)) aboutWarehouse = true;
  if (!strings::TrimSpace(sqldialect::option(config, "warehouse")).empty() || !aboutWarehouse) {
    return friendlyErr(err);
  }
  return Error(std::string(kMissingWarehouse));
}

// Words an error for the preview pane. A text that mentions a warehouse is kept as
// friendlyWarehouseErr wrote it. Otherwise the original message decides: "syntax error" or
// "invalid identifier" gives "Invalid SQL: ...", and anything unrecognized gives "Query error:
// ...".
std::string friendlyPreviewErr(const Error& err, const ConnectionConfig& config) {
  Error w = friendlyWarehouseErr(err, config);
  if (strings::Contains(w.message(), "warehouse")) return w.message();
  std::string lower = strings::ToLower(err.message());
  for (std::string_view s : {"syntax error", "invalid identifier", "does not exist", "ambiguous"}) {
    if (strings::Contains(lower, s)) return "Invalid SQL: " + shortErr(err.message());
  }
  return "Query error: " + shortErr(err.message());
}

// Generates the SELECT for a dataset through the shared builder, supplying Snowflake quoting. The
// database is passed as empty, so it appears in the SQL only when the schema is dotted; a bare
// schema is resolved against the session's database.
Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  return relational::TableSelect(
      spec, [](const std::string& n) { return Quoted(n); },
      [](const std::string& schema, const std::string& table) {
        return qualifyTable("", schema, table);
      });
}

// Goes beyond logging in: it reads the session facts and lists schemas, and a failure in either
// makes the test fail. All of its queries share one 30-second deadline.
Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  Context ctx = Context::Background().WithTimeout(30s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  ConnectionTestResult result;
  result.connected = true;
  result.database = config.database;
  result.driver = Dialect().JDBCDriverClass(config);
  result.message = "Connected";
  auto facts = Read(ctx, *db,
                    "SELECT CURRENT_VERSION(), CURRENT_ACCOUNT(), CURRENT_DATABASE(), "
                    "CURRENT_SCHEMA(), CURRENT_WAREHOUSE(), CURRENT_ROLE(), CURRENT_USER()",
                    {}, friendlyErr);
  if (!facts) return std::unexpected(facts.error());
  // The code below reads indexes 0 to 6 without further checks, so a row with fewer than seven
  // columns is rejected here.
  if (facts->empty() || (*facts)[0].size() < 7) return std::unexpected(friendlyErr(Error("no session facts")));
  const Row& f = (*facts)[0];
  auto fact = [&](size_t i) { return IsNull(f[i]) ? std::string() : Text(f[i]); };
  result.serverVersion = fact(0);
  if (!fact(1).empty()) result.message = "Connected to Snowflake account " + fact(1);
  // The session's actual database replaces the configured one; the configured value stays when the
  // server reports none.
  if (!fact(2).empty()) result.database = fact(2);
  result.currentSchema = fact(3);
  result.currentUser = fact(6);
  std::vector<std::string> extra;
  if (!fact(4).empty()) extra.push_back("Warehouse: " + fact(4));
  if (!fact(5).empty()) extra.push_back("Role: " + fact(5));
  if (!extra.empty()) result.message += "\n" + strings::Join(extra, "\n");
  auto schemas = listSchemasDB(ctx, *db, config);
  if (!schemas) return Fail("connected but metadata unavailable: " + schemas.error().message());
  result.schemaCount = static_cast<int64_t>(schemas->size());
  for (const auto& s : *schemas) {
    // Keeps the test short on large accounts. The limit is checked before each schema, so the
    // total can pass it: counts of 150 and then 120 give 270, and the next schema is not read.
    // Schemas whose tables cannot be listed add nothing.
    if (result.tableCount > 200) break;
    if (auto tables = listTablesDB(ctx, *db, s.name, config)) {
      result.tableCount += static_cast<int64_t>(tables->size());
    }
  }
  db->Close();
  return result;
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  Context ctx = Context::Background().WithTimeout(30s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  auto out = listSchemasDB(ctx, *db, config);
  db->Close();
  return out;
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const {
  Context ctx = Context::Background().WithTimeout(30s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  auto out = listTablesDB(ctx, *db, schema, config);
  db->Close();
  return out;
}

// Combines three sources: the column metadata, the primary key list, and samples from the table
// for spatial columns. Only the column query is essential; failures in the other two leave the key
// flags or spatial details unset.
Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config,
                                                      const std::string& schemaArg,
                                                      const std::string& table) const {
  Context ctx = Context::Background().WithTimeout(30s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  auto [database, schema] = splitSnowflakeSchema(schemaArg, config);
  auto rows = db->Query(ctx,
                        "SELECT COLUMN_NAME, DATA_TYPE, IS_NULLABLE, NUMERIC_PRECISION, NUMERIC_SCALE "
                        "FROM " + In(database) +
                            "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
                            "ORDER BY ORDINAL_POSITION",
                        {schema, table});
  if (!rows) return std::unexpected(friendlyWarehouseErr(rows.error(), config));
  ORVANE_ASSIGN(auto all, relational::ReadAll(std::move(*rows)));
  std::set<std::string> keys;
  // Key and column names are both uppercased before they are compared, so a difference in case
  // between the two views does not lose the key flag.
  if (auto pk = listPrimaryKeysDB(ctx, *db, schemaArg, table, config)) {
    for (const auto& k : *pk) keys.insert(strings::ToUpper(k));
  }
  std::vector<ColumnInfo> out;
  for (const auto& r : all) {
    ColumnInfo c;
    c.name = Text(r[0]);
    std::string type = Text(r[1]);
    c.dataType = type;
    // Restores the precision that DATA_TYPE leaves out: 10 and 2 give "NUMBER(10,2)", and a null
    // scale gives "NUMBER(10)". With a null precision the plain "NUMBER" stays.
    if (strings::EqualFold(type, "NUMBER") && !IsNull(r[3])) {
      c.dataType = IsNull(r[4]) ? fmt::format("NUMBER({})", relational::CellInt(r[3]))
                                : fmt::format("NUMBER({},{})", relational::CellInt(r[3]),
                                              relational::CellInt(r[4]));
    }
    c.udtName = type;
    c.isNullable = strings::EqualFold(Text(r[2]), "YES");
    c.isPrimaryKey = keys.contains(strings::ToUpper(c.name));
    if (sqldialect::IsSnowflakeSpatialType(type)) {
      c.isGeometry = true;
      c.geometryType = c.udtName = sqldialect::NormalizeSnowflakeSpatialType(type);
    }
    out.push_back(std::move(c));
  }
  // Passes schemaArg and not the split schema, because the sampling helpers split it again and
  // would otherwise lose a database given in the argument.
  enrichGeometryColumns(ctx, *db, schemaArg, table, config, out);
  db->Close();
  return out;
}

Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string& schema,
                                                           const std::string& table) const {
  Context ctx = Context::Background().WithTimeout(20s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  auto out = listPrimaryKeysDB(ctx, *db, schema, table, config);
  db->Close();
  return out;
}

// Returns one entry per column pair, so a two-column foreign key yields two entries with the same
// constraint name. If the query cannot be started, the result is an empty list rather than an
// error.
Result<std::vector<ForeignKeyInfo>> Provider::ListForeignKeys(const ConnectionConfig& config,
                                                              const std::string& schemaArg,
                                                              const std::string& table) const {
  Context ctx = Context::Background().WithTimeout(20s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  auto [database, schema] = splitSnowflakeSchema(schemaArg, config);
  std::string in = In(database);
  std::string sql =
      "SELECT rc.CONSTRAINT_NAME, fk.TABLE_SCHEMA, fk.TABLE_NAME, kcu.COLUMN_NAME, pk.TABLE_SCHEMA, "
      "pk.TABLE_NAME, kcu2.COLUMN_NAME FROM " + in + "INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS rc JOIN " +
      in + "INFORMATION_SCHEMA.TABLE_CONSTRAINTS fk ON rc.CONSTRAINT_SCHEMA = fk.CONSTRAINT_SCHEMA AND "
      "rc.CONSTRAINT_NAME = fk.CONSTRAINT_NAME JOIN " + in +
      "INFORMATION_SCHEMA.TABLE_CONSTRAINTS pk ON rc.UNIQUE_CONSTRAINT_SCHEMA = pk.CONSTRAINT_SCHEMA AND "
      "rc.UNIQUE_CONSTRAINT_NAME = pk.CONSTRAINT_NAME JOIN " + in +
      "INFORMATION_SCHEMA.KEY_COLUMN_USAGE kcu ON fk.CONSTRAINT_SCHEMA = kcu.CONSTRAINT_SCHEMA AND "
      "fk.CONSTRAINT_NAME = kcu.CONSTRAINT_NAME JOIN " + in +
      "INFORMATION_SCHEMA.KEY_COLUMN_USAGE kcu2 ON pk.CONSTRAINT_SCHEMA = kcu2.CONSTRAINT_SCHEMA AND "
      "pk.CONSTRAINT_NAME = kcu2.CONSTRAINT_NAME AND kcu.ORDINAL_POSITION = kcu2.ORDINAL_POSITION WHERE "
      "fk.TABLE_SCHEMA = ? AND fk.TABLE_NAME = ? ORDER BY rc.CONSTRAINT_NAME, kcu.ORDINAL_POSITION";
  auto rows = db->Query(ctx, sql, {schema, table});
  std::vector<ForeignKeyInfo> out;
  if (!rows) return out;
  ORVANE_ASSIGN(auto all, relational::ReadAll(std::move(*rows)));
  for (const auto& r : all) {
    // Filled by position, so the SELECT list has to stay in the same order as the fields of
    // ForeignKeyInfo.
    out.push_back({Text(r[0]), Text(r[1]), Text(r[2]), Text(r[3]), Text(r[4]), Text(r[5]), Text(r[6])});
  }
  db->Close();
  return out;
}

// Runs the query with its parameters bound and returns at most limit rows as text. A blank query
// gives an empty result without connecting, and a missing warehouse is refused before connecting.
Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params,
                                                            int64_t limit) const {
  if (strings::TrimSpace(query).empty()) return std::optional<PreviewResult>(PreviewResult{});
  if (strings::TrimSpace(sqldialect::option(config, "warehouse")).empty()) {
    return Fail(std::string(kMissingWarehouse));
  }
  auto start = Clock::now();
  Context ctx = Context::Background().WithTimeout(60s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  if (limit <= 0) limit = 100;
  // Values are bound, never written into the text: Snowflake reads backslash escapes in strings.
  jaspersql::BoundSQL bound = jaspersql::BindPreviewParams(
      query, &params, sqldialect::LexisOf(&Dialect()), jaspersql::PlaceholderStyle::kQuestion,
      false);
  // Asks for one row more than will be shown, which reveals whether the result was cut. With a
  // limit of 100 the server may send 101 rows, and the last one serves only as the signal.
  auto wrapped = sqldialect::WrapLimitDialect(&Dialect(), bound.sql, limit + 1);
  if (!wrapped) return Fail(friendlyPreviewErr(wrapped.error(), config));
  debugLog("preview sql (redacted) elapsed pending; limit={}", limit);
  // A context of its own lets the loop stop this query early once enough rows have arrived, while
  // still inheriting the deadline of ctx.
  Context run = ctx.WithCancel();
  auto rows = db->QueryReadOnly(run, *wrapped, bound.args);
  if (!rows) return Fail(friendlyPreviewErr(rows.error(), config));
  PreviewResult result;
  result.columns = rows->Columns();
  while (true) {
    ORVANE_ASSIGN(bool more, rows->Next());
    if (!more) break;
    // Checked before the row is stored, so the extra row sets truncated but does not reach the
    // result. A result of exactly limit rows ends at the test above and is not marked as cut.
    if (static_cast<int64_t>(result.rows.size()) == limit) {
      result.truncated = true;
      run.Cancel();
      (void)rows->Close();
      break;
    }
    std::vector<std::string> cells;
    for (const Value& v : rows->Values()) {
      cells.push_back(relational::CellText(v, relational::DateCells::kDateAtMidnight));
    }
    result.rows.push_back(std::move(cells));
  }
  debugLog("preview done rows={} truncated={} elapsed={}", result.rows.size(), result.truncated,
           Elapsed(start));
  db->Close();
  return std::optional<PreviewResult>(std::move(result));
}

// Finds the fields a dataset query returns. Parameters are bound just as in PreviewQuery, so both
// see the same statement, but no row limit is added here and a blank query is an error. Discovery
// borrows the connection, which is closed once it returns.
Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config) {
  std::string trimmed = strings::TrimSpace(sql);
  if (trimmed.empty()) return Fail("dataset query is required");
  Context ctx = Context::Background().WithTimeout(30s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  jaspersql::BoundSQL bound = jaspersql::BindPreviewParams(
      trimmed, &params, sqldialect::LexisOf(&Dialect()), jaspersql::PlaceholderStyle::kQuestion,
      false);
  auto out = queryfields::Discover(ctx, db.get(), &Dialect(), bound.sql, bound.args);
  db->Close();
  return out;
}

// Finds every spatial column the catalogue shows, then samples each for SRID and shape. The
// sampling waits until the catalogue rows have been read to the end. A layer whose samples fail
// stays in the list with its declared type, and one 90-second deadline covers the lot.
Result<std::vector<GeometryLayerInfo>> Provider::ListGeometryLayers(
    const ConnectionConfig& config) const {
  Context ctx = Context::Background().WithTimeout(90s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  bool showSystem = sqldialect::SnowflakeShowSystemSchemas(config);
  std::string database = strings::TrimSpace(config.database);
  std::string head = "SELECT TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, DATA_TYPE\nFROM ";
  std::string where = "INFORMATION_SCHEMA.COLUMNS\nWHERE UPPER(DATA_TYPE) IN ('GEOGRAPHY', 'GEOMETRY')\n";
  // With no configured database the unprefixed view of the session is read. With one, the view is
  // prefixed by the quoted name, and sorting by catalog is unnecessary.
  auto rows = database.empty()
                  ? db->Query(ctx, head + where + "ORDER BY TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION")
                  : db->Query(ctx, head + Quoted(database) + "." + where +
                                       "ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION");
  // Both forms fail alike: an unreadable catalogue is an error, not an empty map.
  if (!rows) {
    debugLog("ListGeometryLayers INFORMATION_SCHEMA failed: {}", rows.error().message());
    return std::unexpected(friendlyWarehouseErr(rows.error(), config));
  }
  std::vector<GeometryLayerInfo> out;
  std::set<std::string> seen;
  while (true) {
    ORVANE_ASSIGN(bool more, rows->Next());
    if (!more) break;
    const auto& r = rows->Values();
    if (r.size() < 5) continue;
    std::string catalog = Text(r[0]), schema = Text(r[1]), table = Text(r[2]), column = Text(r[3]),
                type = Text(r[4]);
    if (!sqldialect::IsSnowflakeSpatialType(type)) continue;
    if (!showSystem && (sqldialect::IsSnowflakeSystemSchema(schema) || isSnowflakeSystemDatabase(catalog))) {
      continue;
    }
    GeometryLayerInfo l;
    // The catalog is added when no database is configured, because sampleSRID and
    // sampleGeometryType split this string again to find the table.
    l.schema = database.empty() && !catalog.empty() ? catalog + "." + schema : schema;
    l.table = table;
    l.geometryColumn = column;
    l.geometryType = sqldialect::NormalizeSnowflakeSpatialType(type);
    // The first occurrence wins. The key ignores case, so names that differ only in case count as
    // one layer.
    if (!seen.insert(strings::ToUpper(l.schema + "." + l.table + "." + l.geometryColumn)).second) continue;
    out.push_back(std::move(l));
  }
  for (auto& l : out) {
    if (auto srid = sampleSRID(ctx, *db, l.schema, l.table, l.geometryColumn, l.geometryType, config);
        srid && *srid > 0) {
      l.srid = *srid;
    }
    if (auto t = sampleGeometryType(ctx, *db, l.schema, l.table, l.geometryColumn, config); t && !t->empty()) {
      l.geometryType = *t;
    }
  }
  debugLog("ListGeometryLayers count={}", out.size());
  db->Close();
  return out;
}

// Computes the bounding box of a layer, by server aggregates if possible and otherwise from WKB
// read on the client. SRID and shape are then added as far as sampling can find them. A layer
// without usable geometry returns normally with hasExtent left false.
Result<GeometryLayerInfo> Provider::LayerExtent(const ConnectionConfig& config,
                                                const std::string& schemaArg,
                                                const std::string& table,
                                                const std::string& column) const {
  ORVANE_ASSIGN(GeometryLayerInfo info, relational::ExtentTarget(schemaArg, table, column));
  if (strings::TrimSpace(sqldialect::option(config, "warehouse")).empty()) {
    return Fail(std::string(kMissingWarehouse));
  }
  Context ctx = Context::Background().WithTimeout(90s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  auto start = Clock::now();
  auto [database, schema] = splitSnowflakeSchema(schemaArg, config);
  std::string from = qualifyTable(database, schema, table);
  std::string col = Quoted(column);
  // Holds the column type, not the shape, until the SRID has been sampled further down; sampleSRID
  // depends on that to recognize GEOGRAPHY.
  info.geometryType = sqldialect::NormalizeSnowflakeSpatialType(
      columnSpatialKind(ctx, *db, schemaArg, table, column, config));
  // A failure of this aggregate is not returned: it leaves hasExtent false, which starts the WKB
  // fallback.
  auto agg = Read(ctx, *db,
                  "SELECT MIN(ST_XMIN(" + col + ")), MIN(ST_YMIN(" + col + ")), MAX(ST_XMAX(" + col +
                      ")), MAX(ST_YMAX(" + col + "))\nFROM " + from + "\nWHERE " + col + " IS NOT NULL",
                  {}, Same);
  if (agg && !agg->empty()) relational::SetExtent(info, (*agg)[0]);
  if (!info.hasExtent) {
    // The fallback reads at most 10000 rows, so on a larger table the box covers those rows and
    // not necessarily the whole layer.
    auto rows = db->Query(ctx, "SELECT ST_ASWKB(" + col + ") AS \"__orvane_geometry_wkb\"\nFROM " + from +
                                   "\nWHERE " + col + " IS NOT NULL\nLIMIT 10000");
    if (!rows) return std::unexpected(friendlyWarehouseErr(rows.error(), config));
    int features = 0, nulls = 0, invalid = 0;
    Envelope total;
    while (true) {
      ORVANE_ASSIGN(bool more, rows->Next());
      if (!more) break;
      const Value& v = rows->Values()[0];
      std::string_view bytes;
      // Drivers may deliver WKB as bytes or as a string, and both are accepted. A null leaves
      // bytes empty and is counted as null below, while any other kind of value counts as invalid.
      if (auto* b = std::get_if<platform::sqldb::Bytes>(&v)) {
        bytes = b->data;
      } else if (auto* s = std::get_if<std::string>(&v)) {
        bytes = *s;
      } else if (!IsNull(v)) {
        ++invalid;
        continue;
      }
      if (bytes.empty()) {
        ++nulls;
        continue;
      }
      auto env = EnvelopeFromWKB(bytes);
      if (!env) {
        ++invalid;
        continue;
      }
      // The first envelope is copied rather than merged, so the initial values of total cannot
      // stretch the box.
      if (features++ == 0) total = *env;
      else total.Extend(*env);
    }
    if (features > 0) {
      info.minX = total.minX;
      info.minY = total.minY;
      info.maxX = total.maxX;
      info.maxY = total.maxY;
      info.hasExtent = true;
    }
    debugLog("LayerExtent wkb-fallback features={} null={} invalid={}", features, nulls, invalid);
  }
  if (auto srid = sampleSRID(ctx, *db, schemaArg, table, column, info.geometryType, config); srid && *srid > 0) {
    info.srid = *srid;
  } else if (strings::EqualFold(info.geometryType, "GEOGRAPHY")) {
    info.srid = 4326;
  }
  if (auto t = sampleGeometryType(ctx, *db, schemaArg, table, column, config); t && !t->empty()) {
    info.geometryType = *t;
  }
  debugLog("LayerExtent hasExtent={} srid={} elapsed={}", info.hasExtent, info.srid, Elapsed(start));
  db->Close();
  return info;
}

// Extracts the uppercase shape name from WKT. "SRID=4326;POINT(1 2)" is cut at the parenthesis to
// "SRID=4326;POINT", then after the semicolon to "POINT". A dimension suffix survives, so "POINT Z
// (1 2 3)" gives "POINT Z". Blank input gives "GEOMETRY".
std::string geometryTypeFromWKT(std::string_view wkt) {
  std::string s = strings::ToUpper(strings::TrimSpace(wkt));
  auto beforeParen = [](std::string t) {
    if (size_t p = t.find('('); p != std::string::npos) t = t.substr(0, p);
    return strings::TrimSpace(t);
  };
  s = beforeParen(s);
  if (strings::HasPrefix(s, "SRID=")) {
    if (size_t semi = s.find(';'); semi != std::string::npos) {
      s = beforeParen(strings::TrimSpace(std::string_view(s).substr(semi + 1)));
    }
  }
  return s.empty() ? "GEOMETRY" : s;
}

}  // namespace orvane::provider::snowflake
