/*
 * Answers catalogue, preview, field and spatial requests for Oracle over a JDBC driver. A call
 * that needs the server sets one deadline, opens a pinged read-only pool and runs dictionary
 * queries on it through the helpers in the unnamed namespace. Schema, table and column listings
 * are kept per connection in a cache guarded by mu_; keys, layers and extents are read afresh each
 * time. Queries an answer depends on report their failure in fixed words, while those that only
 * add detail drop it and let the next source be tried.
 */
#include "provider/oracle/oracle.h"

#include <chrono>
#include <regex>
#include <set>

#include "base/numfmt.h"
#include "base/strings.h"
#include "platform/jdbc/jdbc.h"
#include "provider/relational/errtext.h"
#include "provider/relational/preview.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::oracle {
namespace {

using platform::sqldb::DB;
using platform::sqldb::Value;
using Row = std::vector<Value>;
using namespace std::chrono_literals;

// The clock starts here, so one context covers opening the pool and the queries run under it
// together, not each of them separately.
Context Limit(std::chrono::seconds s) { return Context::Background().WithTimeout(s); }

const sqldialect::Dialect& Dialect() { return sqldialect::ForProvider("oracle"); }

// String and byte cells are taken as they are, so a dictionary name comes out the same whichever
// of the two the driver delivers; other kinds are formatted by CellText.
std::string Text(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<platform::sqldb::Bytes>(&v)) return b->data;
  return relational::CellText(v, relational::DateCells::kDateAtMidnight);
}

// Oracle stores unquoted identifiers in upper case and the dictionary views are compared by exact
// text, so a schema given as " hr " has to be looked up as HR.
std::string Upper(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }

// Quoting makes Oracle match the case exactly, so a caller that wants the stored name of an
// unquoted identifier applies Upper first. An inner quote is doubled: a"b becomes "a""b".
std::string Quoted(std::string_view s) { return "\"" + strings::ReplaceAll(s, "\"", "\"\"") + "\""; }

// Built once and shared by previews and field discovery. It keeps a pointer to the dialect, which
// must therefore live as long as the process. The two functions are the row-limit forms, one
// shaped by the dialect and one using ROWNUM.
const relational::PreviewOptions& PreviewOptions() {
  static const relational::PreviewOptions options{
      &Dialect(),
      jaspersql::PlaceholderStyle::kQuestion,
      relational::DateCells::kDateAtMidnight,
      relational::BlobCells::kBinaryUnlessText,
      [](std::string_view sql, int64_t n) { return sqldialect::WrapLimitDialect(&Dialect(), sql, n); },
      [](std::string_view sql, int64_t n) { return sqldialect::WrapLimitRownum(sql, n); }};
  return options;
}

// A pinged read-only pool for one call.
Result<std::shared_ptr<DB>> Open(const Context& ctx, const ConnectionConfig& config) {
  // Comes first because DB::Open asks for the driver by name. It runs for each pool, so repeating
  // it has to be harmless.
  platform::jdbc::RegisterDrivers();
  platform::sqldb::Options options;
  options.readOnly = true;
  options.maxOpenConns = 4;
  options.maxIdleConns = 2;
  options.connMaxLifetime = 60000ms;
  // connectionParams writes this value as a positive decimal number, with 30 as the fallback, so
  // stoll has digits to read.
  options.connectTimeout = std::chrono::seconds(std::stoll(connectionParams(config)["loginTimeout"]));
  auto db = DB::Open("oracle", connectionParams(config), options);
  if (!db) return std::unexpected(friendlyErr(db.error()));
  // Makes a bad address or password show up here, worded as a connection failure, and not in the
  // first catalogue query. The caller never receives the pool on this path, so it is closed here.
  if (auto ok = (*db)->Ping(ctx); !ok) {
    (*db)->Close();
    return std::unexpected(friendlyErr(ok.error()));
  }
  return db;
}

// Every row of a statement; a refused statement in fixed words, a failed read as it is.
Result<std::vector<Row>> All(const Context& ctx, DB& db, std::string_view sql,
                             const std::vector<Value>& args = {}) {
  auto rows = db.Query(ctx, sql, args);
  if (!rows) return std::unexpected(friendlyErr(rows.error()));
  return relational::ReadAll(std::move(*rows));
}

// The rows of a statement whose failure only means "nothing": the failure is dropped, rows
// read before it stay.
std::vector<Row> Quiet(const Context& ctx, DB& db, std::string_view sql,
                       const std::vector<Value>& args = {}) {
  std::vector<Row> out;
  auto rows = db.Query(ctx, sql, args);
  // A refused statement and one without rows look the same to the caller, which tests only for
  // missing data and then turns to its next source.
  if (!rows) return out;
  while (true) {
    auto more = rows->Next();
    if (!more || !*more) break;
    out.push_back(rows->Values());
  }
  return out;
}

// An Oracle schema belongs to a user, so the users are listed. The current user's own schema
// stands in twice: when the listing is refused, and when filtering out system schemas leaves
// nothing.
Result<std::vector<SchemaInfo>> listSchemasDB(const Context& ctx, DB& db,
                                              const ConnectionConfig& config) {
  auto currentUser = [&]() -> Result<std::vector<SchemaInfo>> {
    auto rows = db.Query(ctx, "SELECT USER FROM DUAL");
    if (!rows) return std::unexpected(rows.error());
    ORVANE_ASSIGN(auto all, relational::ReadAll(std::move(*rows)));
    if (all.empty()) return Fail("no current user");
    return std::vector<SchemaInfo>{{Text(all[0][0])}};
  };
  auto rows = db.Query(ctx, "SELECT USERNAME FROM ALL_USERS ORDER BY USERNAME");
  if (!rows) {
    auto user = currentUser();
    // If the fallback fails too, the first failure is the one reported, since it concerns the
    // listing that was asked for.
    if (!user) return std::unexpected(friendlyErr(rows.error()));
    return user;
  }
  ORVANE_ASSIGN(auto all, relational::ReadAll(std::move(*rows)));
  bool showSystem = sqldialect::OracleShowSystemSchemas(config);
  std::vector<SchemaInfo> out;
  for (const auto& r : all) {
    std::string name = Text(r[0]);
    if (!showSystem && sqldialect::IsOracleSystemSchema(name)) continue;
    out.push_back({name});
  }
  // Reached when the listing had only system schemas or no rows. A failure to name the current
  // user gives an empty list, not an error.
  if (out.empty()) return currentUser().value_or(std::vector<SchemaInfo>{});
  return out;
}

// Runs the four listings one after the other, so the result is grouped by kind and sorted by name
// only within a kind. Names are not merged between kinds.
Result<std::vector<TableInfo>> listTablesDB(const Context& ctx, DB& db, const std::string& schema) {
  static const std::pair<const char*, const char*> kKinds[] = {
      {"SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = :1 ORDER BY TABLE_NAME", "table"},
      {"SELECT VIEW_NAME FROM ALL_VIEWS WHERE OWNER = :1 ORDER BY VIEW_NAME", "view"},
      {"SELECT MVIEW_NAME FROM ALL_MVIEWS WHERE OWNER = :1 ORDER BY MVIEW_NAME",
       "materialized_view"},
      {"SELECT SYNONYM_NAME FROM ALL_SYNONYMS WHERE OWNER = :1 ORDER BY SYNONYM_NAME", "synonym"},
  };
  std::string owner = Upper(schema);
  std::vector<TableInfo> out;
  // Stays true until the table listing has been read to its end. While it is true a failure ends
  // the call; after that a refused listing is skipped, and one that breaks off keeps the rows
  // already read.
  bool first = true;
  for (const auto& [sql, type] : kKinds) {
    auto rows = db.Query(ctx, sql, {owner});
    if (!rows) {
      if (first) return std::unexpected(friendlyErr(rows.error()));
      continue;
    }
    while (true) {
      auto more = rows->Next();
      // Only the tables' own listing must read to its end; views, materialized views and
      // synonyms are extras.
      if (!more && first) return std::unexpected(more.error());
      if (!more) break;
      if (!*more) break;
      TableInfo t;
      // The caller's spelling of the schema is kept in the result; the upper-case owner serves
      // only the lookup.
      t.schema = schema;
      t.name = Text(rows->Values()[0]);
      t.type = type;
      out.push_back(std::move(t));
    }
    first = false;
  }
  return out;
}

// owner and table must already be in the dictionary's spelling, as they are compared exactly.
// Constraint names are unique only within a schema, hence the join on OWNER as well. POSITION
// gives the order of the columns in the key, which can differ from their order in the table.
Result<std::vector<std::string>> listPrimaryKeysDB(const Context& ctx, DB& db,
                                                   const std::string& owner,
                                                   const std::string& table) {
  ORVANE_ASSIGN(auto rows,
                All(ctx, db,
                    "SELECT acc.COLUMN_NAME FROM ALL_CONSTRAINTS ac JOIN ALL_CONS_COLUMNS acc "
                    "ON ac.OWNER = acc.OWNER AND ac.CONSTRAINT_NAME = acc.CONSTRAINT_NAME "
                    "WHERE ac.CONSTRAINT_TYPE = 'P' AND ac.OWNER = :1 AND ac.TABLE_NAME = :2 "
                    "ORDER BY acc.POSITION",
                    {owner, table}));
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(Text(r[0]));
  return out;
}

// Rebuilds a readable type from the dictionary's parts: VARCHAR2 with length 50 gives
// VARCHAR2(50), NUMBER with 10 and 2 gives NUMBER(10,2), and with a null scale NUMBER(10). Without
// a precision a NUMBER stays bare even if a scale is present. Other types are returned unchanged,
// although the dictionary has a length for them too.
std::string DataType(const std::string& type, const Value& precision, const Value& scale,
                     const Value& length) {
  std::string upper = strings::ToUpper(type);
  if ((upper == "CHAR" || upper == "NCHAR" || upper == "VARCHAR2" || upper == "NVARCHAR2" ||
       upper == "RAW") &&
      !IsNull(length)) {
    return type + "(" + numfmt::Int(relational::CellInt(length)) + ")";
  }
  if (upper == "NUMBER" && !IsNull(precision)) {
    if (!IsNull(scale)) {
      return "NUMBER(" + numfmt::Int(relational::CellInt(precision)) + "," +
             numfmt::Int(relational::CellInt(scale)) + ")";
    }
    return "NUMBER(" + numfmt::Int(relational::CellInt(precision)) + ")";
  }
  return type;
}

// ---------------------------------------------------------------------------------------------
// Spatial

Result<std::string> sampleGeometryType(const Context& ctx, DB& db, const std::string& schema,
                                       const std::string& table, const std::string& column) {
  // The column is quoted exactly as given, unlike the schema and table, so callers pass the
  // spelling the dictionary returned.
  std::string col = Quoted(column);
  std::string from = Quoted(Upper(schema)) + "." + Quoted(Upper(table));
  // SDO_GTYPE is an attribute of the object, read through a table alias.
  std::string base = "SELECT t." + col + ".SDO_GTYPE FROM " + from + " t WHERE t." + col +
                     " IS NOT NULL";
  // FETCH FIRST needs Oracle 12c or later, whereas ROWNUM also works on older servers. Without an
  // ORDER BY, a column of mixed shapes is named after whichever row the server returns first.
  for (const std::string& sql :
       {base + " FETCH FIRST 1 ROWS ONLY", base + " AND ROWNUM = 1"}) {
    auto rows = db.Query(ctx, sql);
    if (!rows) continue;
    auto all = relational::ReadAll(std::move(*rows));
    if (!all || all->empty()) continue;
    const Value& v = (*all)[0][0];
    // An empty name means a geometry was found but its type is null. Callers test for this as well
    // as for failure, and leave the type blank in both cases.
    if (IsNull(v)) return std::string();
    return gtypeToName(relational::CellInt(v));
  }
  return Fail("no geometry to sample");
}

Result<int64_t> lookupMetadataSRID(const Context& ctx, DB& db, const std::string& schema,
                                   const std::string& table, const std::string& column) {
  std::string owner = Upper(schema), name = Upper(table), col = Upper(column);
  // Tries the view of all accessible layers, then the user's own. A missing row in both is a
  // failure, while a row with a null SRID gives 0, so callers can tell "not registered" from
  // "registered without one".
  auto first = Quiet(ctx, db,
                     "SELECT SRID FROM ALL_SDO_GEOM_METADATA WHERE OWNER = :1 AND TABLE_NAME = :2 "
                     "AND COLUMN_NAME = :3",
                     {owner, name, col});
  if (first.empty()) {
    first = Quiet(ctx, db,
                  "SELECT SRID FROM USER_SDO_GEOM_METADATA WHERE TABLE_NAME = :1 AND COLUMN_NAME = :2",
                  {name, col});
  }
  if (first.empty()) return Fail("no SRID registered");
  return IsNull(first[0][0]) ? 0 : relational::CellInt(first[0][0]);
}

// Takes the bounds registered for the layer, not those of its rows. MAX over CASE folds one row
// per dimension into a single row: x from -180 to 180 and y from -90 to 90 become -180, -90, 180,
// 90, the order SetExtent is given. owner and table must arrive in upper case; only the column is
// converted here.
bool extentFromMetadata(const Context& ctx, DB& db, const std::string& owner,
                        const std::string& table, const std::string& column,
                        GeometryLayerInfo& info) {
  // DIMINFO is a varray of SDO_DIM_ELEMENT: the first element is x, the second y.
  const std::string select =
      "SELECT MAX(CASE WHEN d.rn = 1 THEN d.SDO_LB END), MAX(CASE WHEN d.rn = 2 THEN d.SDO_LB END), "
      "MAX(CASE WHEN d.rn = 1 THEN d.SDO_UB END), MAX(CASE WHEN d.rn = 2 THEN d.SDO_UB END) "
      "FROM (SELECT e.SDO_LB, e.SDO_UB, ROWNUM AS rn FROM ";
  std::string col = strings::ToUpper(column);
  auto rows = Quiet(ctx, db,
                    select +
                        "ALL_SDO_GEOM_METADATA m, TABLE(m.DIMINFO) e WHERE m.OWNER = :1 AND "
                        "m.TABLE_NAME = :2 AND m.COLUMN_NAME = :3) d",
                    {owner, table, col});
  // An aggregate without GROUP BY returns one row even when nothing matched, with nulls in it, so
  // an empty result is not the only sign of a missing layer.
  if (rows.empty() || IsNull(rows[0][0])) {
    rows = Quiet(ctx, db,
                 select +
                     "USER_SDO_GEOM_METADATA m, TABLE(m.DIMINFO) e WHERE m.TABLE_NAME = :1 AND "
                     "m.COLUMN_NAME = :2) d",
                 {table, col});
  }
  if (rows.empty()) return false;
  relational::SetExtent(info, rows[0]);
  // The second query can also yield a row of nulls, so having a row proves nothing; the flag on
  // info decides.
  return info.hasExtent;
}

// Completes columns already read from the catalogue. It reports no failure: whatever cannot be
// found out leaves the fields as they were.
void enrichGeometryColumns(const Context& ctx, DB& db, const std::string& owner,
                           const std::string& table, std::vector<ColumnInfo>& columns) {
  std::map<std::string, int64_t> srids;
  auto read = [&](platform::sqldb::Rows rows) {
    while (true) {
      auto more = rows.Next();
      if (!more || !*more) break;
      const auto& r = rows.Values();
      // Keys are upper-cased here and again at the lookup, so the two views need not agree on
      // case. A null SRID is stored as 0.
      srids[strings::ToUpper(Text(r[0]))] = IsNull(r[1]) ? 0 : relational::CellInt(r[1]);
    }
  };
  if (auto rows = db.Query(ctx,
                           "SELECT COLUMN_NAME, SRID FROM ALL_SDO_GEOM_METADATA WHERE OWNER = :1 AND "
                           "TABLE_NAME = :2",
                           {owner, table})) {
    read(std::move(*rows));
  } else if (auto user = db.Query(ctx,
                                  "SELECT COLUMN_NAME, SRID FROM USER_SDO_GEOM_METADATA WHERE "
                                  "TABLE_NAME = :1",
                                  {table})) {
    read(std::move(*user));
  }
  for (auto& c : columns) {
    std::string udt = Upper(c.udtName), type = Upper(c.dataType);
    if (udt != "SDO_GEOMETRY" && !strings::Contains(type, "SDO_GEOMETRY")) continue;
    c.isGeometry = true;
    c.udtName = "SDO_GEOMETRY";
    if (auto it = srids.find(strings::ToUpper(c.name)); it != srids.end()) c.srid = it->second;
  }
  for (auto& c : columns) {
    // Sampling costs up to two statements per column, so it is limited to geometry columns whose
    // type is still blank.
    if (!c.isGeometry || !c.geometryType.empty()) continue;
    if (auto type = sampleGeometryType(ctx, db, owner, table, c.name); type && !type->empty()) {
      c.geometryType = *type;
    }
  }
}

}  // namespace

// The last digit of an SDO_GTYPE selects the shape and the leading one is the number of
// dimensions: 2003 gives 3, a POLYGON, and 3001 gives 1, a POINT. A last digit of 0, 8 or 9 has no
// name here, so 2008 becomes GTYPE_2008. The remainder of a negative code is not positive either,
// so it takes the same way out and never indexes the table.
std::string gtypeToName(int64_t code) {
  static const char* kNames[] = {"",
                                 "POINT",
                                 "LINESTRING",
                                 "POLYGON",
                                 "GEOMETRYCOLLECTION",
                                 "MULTIPOINT",
                                 "MULTILINESTRING",
                                 "MULTIPOLYGON"};
  int64_t last = code % 10;
  if (last >= 1 && last <= 7) return kNames[last];
  return "GTYPE_" + numfmt::Int(code);
}

platform::sqldb::Params connectionParams(const ConnectionConfig& config) {
  // Zero or a negative timeout is replaced by 30 below, and Open reads the resulting text back as
  // its own connect timeout.
  int64_t login = sqldialect::OracleConnectTimeout(config);
  return {{"url", Dialect().JDBCURL(config)},
          {"driverClass", Dialect().JDBCDriverClass(config)},
          {"user", config.username},
          {"password", config.password},
          {"loginTimeout", numfmt::Int(login > 0 ? login : 30)}};
}

// Identifies the connection whose listings are shared, for example 7|db|1521|ORCL|app.
// Configurations that agree on these five fields use the same cache entry.
std::string cacheKey(const ConnectionConfig& config) {
  return config.id + "|" + config.host + "|" + numfmt::Int(config.port) + "|" + config.database +
         "|" + config.username;
}

std::string extractORA(std::string_view text) {
  // Matches the first code and the rest of its line: from "x ORA-00942: no table\nat y" it takes
  // "ORA-00942: no table". The text after the colon is optional, case is ignored, and being static
  // the pattern is compiled once.
  static const std::regex kORA("ORA-[0-9]{5}[^:\\n]*(:[^\\n]*)?", std::regex::icase);
  std::string s(text);
  std::smatch m;
  if (!std::regex_search(s, m, kORA)) return "";
  return strings::TrimSpace(m.str());
}

// The server's own line says more than the driver's wrapping around it, so it is returned whole
// when there is one. Only a text without such a code is cut.
std::string preferORA(const Error& err) {
  std::string ora = extractORA(err.message());
  if (!ora.empty()) return ora;
  return relational::CutErrorText(err.message());
}

Error friendlyErr(const Error& err) {
  std::string lower = strings::ToLower(err.message());
  auto has = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words) {
      if (strings::Contains(lower, w)) return true;
    }
    return false;
  };
  std::string detail = preferORA(err);
  auto with = [&](std::string_view hint) {
    std::string m = "Unable to connect.\n" + detail;
    if (!hint.empty()) m += "\n" + std::string(hint);
    // The SQL error attached to the original is carried over, so rewording the message does not
    // lose it for the caller.
    return err.sql() ? Error(m, *err.sql()) : Error(m);
  };
  constexpr std::string_view kAuth = "authentication failed: check username and password";
  constexpr std::string_view kService = "could not reach service/SID — check listener and service name";
  constexpr std::string_view kListener = "could not reach Oracle listener";
  // The server's codes decide before the words: ORA-12541 names the listener too.
  if (has({"ora-01017"})) return with(kAuth);
  if (has({"ora-12154", "ora-12514", "ora-12505"})) return with(kService);
  if (has({"ora-12541"})) return with(kListener);
  // From here on only words are left to go by, and the first match wins. "listener" is tested
  // before the network words, so a text with both "listener" and "connection refused" gets the
  // service hint.
  if (has({"invalid username/password"})) return with(kAuth);
  if (has({"listener"})) return with(kService);
  if (has({"connection refused", "i/o timeout", "no such host", "dial tcp"})) return with(kListener);
  return with("");
}

std::string friendlyPreviewErr(const Error& err) { return "Query error: " + preferORA(err); }

// Finds or creates the entry under the lock and returns shared ownership, so the entry stays valid
// after the lock is released. Its contents are still guarded by mu_, which callers take again for
// each read or write.
std::shared_ptr<Provider::MetaCache> Provider::sessionCache(const ConnectionConfig& config) const {
  std::lock_guard lock(mu_);
  auto& entry = cache_[cacheKey(config)];
  if (!entry) entry = std::make_shared<MetaCache>();
  return entry;
}

// Names are quoted as they stand, without upper-casing, so the spec must carry the stored
// spelling: HR and EMP give "HR"."EMP".
Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  return relational::TableSelect(
      spec, [](const std::string& n) { return Quoted(n); },
      [](const std::string& schema, const std::string& table) {
        return Quoted(schema) + "." + Quoted(table);
      });
}

// Only a failure to open the connection fails the test. Version and counts are extras that stay
// empty or zero when their queries are refused.
Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  Context ctx = Limit(20s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  ConnectionTestResult result;
  result.connected = true;
  result.database = config.database;
  result.driver = Dialect().JDBCDriverClass(config);
  result.message = "Connection successful.";
  auto banner = Quiet(ctx, *db,
                      "SELECT BANNER FROM V$VERSION WHERE BANNER LIKE 'Oracle%' AND ROWNUM = 1");
  if (!banner.empty()) {
    result.serverVersion = Text(banner[0][0]);
  } else {
    // Second source for the version, used when V$VERSION cannot be read or has no matching banner.
    auto product = Quiet(ctx, *db,
                         "SELECT PRODUCT, VERSION FROM PRODUCT_COMPONENT_VERSION WHERE PRODUCT "
                         "LIKE 'Oracle%' AND ROWNUM = 1");
    if (!product.empty() && product[0].size() >= 2) {
      result.serverVersion = strings::TrimSpace(Text(product[0][0]) + " " + Text(product[0][1]));
    }
  }
  auto schemas = listSchemasDB(ctx, *db, config);
  if (schemas) {
    result.schemaCount = static_cast<int64_t>(schemas->size());
    // Each schema costs up to four listings, so counting stops after five schemas, or 20
    // statements. tableCount is then a partial figure, while schemaCount covers the whole list.
    for (size_t i = 0; i < schemas->size() && i < 5; ++i) {
      if (auto tables = listTablesDB(ctx, *db, (*schemas)[i].name)) {
        result.tableCount += static_cast<int64_t>(tables->size());
      }
    }
  }
  db->Close();
  return result;
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  auto cache = sessionCache(config);
  {
    // The lock is held only to look, never while the server is queried. Two callers can thus miss
    // together and both run the query, and the later one overwrites the entry.
    std::lock_guard lock(mu_);
    if (cache->schemas) return *cache->schemas;
  }
  Context ctx = Limit(20s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  ORVANE_ASSIGN(auto schemas, listSchemasDB(ctx, *db, config));
  db->Close();
  // An empty list is not stored, so the next call asks the server again.
  if (!schemas.empty()) {
    std::lock_guard lock(mu_);
    cache->schemas = schemas;
  }
  return schemas;
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const {
  auto cache = sessionCache(config);
  {
    std::lock_guard lock(mu_);
    if (auto it = cache->tables.find(schema); it != cache->tables.end()) return it->second;
  }
  Context ctx = Limit(30s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  ORVANE_ASSIGN(auto tables, listTablesDB(ctx, *db, schema));
  db->Close();
  std::lock_guard lock(mu_);
  // The key is the schema as the caller spelled it, because the stored tables carry that spelling
  // as well; hr and HR get separate entries. Unlike schemas, an empty list is kept.
  cache->tables[schema] = tables;
  return tables;
}

Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const {
  auto cache = sessionCache(config);
  std::string key = schema + "." + table;
  {
    std::lock_guard lock(mu_);
    if (auto it = cache->columns.find(key); it != cache->columns.end()) return it->second;
  }
  Context ctx = Limit(25s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  std::string owner = Upper(schema), name = Upper(table);
  ORVANE_ASSIGN(auto rows, All(ctx, *db,
                               "SELECT COLUMN_NAME, DATA_TYPE, NULLABLE, DATA_PRECISION, DATA_SCALE, "
                               "DATA_LENGTH FROM ALL_TAB_COLUMNS WHERE OWNER = :1 AND TABLE_NAME = :2 "
                               "ORDER BY COLUMN_ID",
                               {owner, name}));
  std::set<std::string> keys;
  // The key columns only add a mark, so a failure here leaves isPrimaryKey false and does not lose
  // the column listing.
  if (auto pk = listPrimaryKeysDB(ctx, *db, owner, name)) keys.insert(pk->begin(), pk->end());
  std::vector<ColumnInfo> out;
  for (const auto& r : rows) {
    ColumnInfo c;
    c.name = Text(r[0]);
    c.udtName = Text(r[1]);
    c.isNullable = strings::EqualFold(Text(r[2]), "Y");
    // Both names come from the dictionary in their stored spelling, so an exact comparison is
    // enough.
    c.isPrimaryKey = keys.contains(c.name);
    c.dataType = DataType(c.udtName, r[3], r[4], r[5]);
    out.push_back(std::move(c));
  }
  // Must run while the pool is open and before the result is cached, as it sends further queries
  // and the cached copy has to include the spatial details.
  enrichGeometryColumns(ctx, *db, owner, name, out);
  db->Close();
  std::lock_guard lock(mu_);
  cache->columns[key] = out;
  return out;
}

Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string& schema,
                                                           const std::string& table) const {
  Context ctx = Limit(20s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  // The result is held unchecked until the pool is closed, so a failed query closes it as well.
  auto keys = listPrimaryKeysDB(ctx, *db, strings::ToUpper(schema), strings::ToUpper(table));
  db->Close();
  return keys;
}

Result<std::vector<ForeignKeyInfo>> Provider::ListForeignKeys(const ConnectionConfig& config,
                                                              const std::string& schema,
                                                              const std::string& table) const {
  Context ctx = Limit(25s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  ORVANE_ASSIGN(
      auto rows,
      All(ctx, *db,
          "SELECT ac.CONSTRAINT_NAME, acc.COLUMN_NAME, rac.OWNER, rac.TABLE_NAME, racc.COLUMN_NAME "
          "FROM ALL_CONSTRAINTS ac JOIN ALL_CONS_COLUMNS acc ON ac.OWNER = acc.OWNER AND "
          "ac.CONSTRAINT_NAME = acc.CONSTRAINT_NAME JOIN ALL_CONSTRAINTS rac ON ac.R_OWNER = "
          "rac.OWNER AND ac.R_CONSTRAINT_NAME = rac.CONSTRAINT_NAME JOIN ALL_CONS_COLUMNS racc ON "
          "rac.OWNER = racc.OWNER AND rac.CONSTRAINT_NAME = racc.CONSTRAINT_NAME AND acc.POSITION = "
          "racc.POSITION WHERE ac.CONSTRAINT_TYPE = 'R' AND ac.OWNER = :1 AND ac.TABLE_NAME = :2 "
          "ORDER BY ac.CONSTRAINT_NAME, acc.POSITION",
          {Upper(schema), Upper(table)}));
  db->Close();
  std::vector<ForeignKeyInfo> out;
  for (const auto& r : rows) {
    // Filled by position, so the order must follow ForeignKeyInfo: the constraint, the source side
    // in the caller's spelling, then the target side as the dictionary has it.
    out.push_back({Text(r[0]), schema, table, Text(r[1]), Text(r[2]), Text(r[3]), Text(r[4])});
  }
  return out;
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params,
                                                            int64_t limit) const {
  // A blank query is an empty preview and not an error, and no connection is opened for it.
  if (strings::TrimSpace(query).empty()) return std::optional<PreviewResult>(PreviewResult{});
  // Runs before Open is handed on, so a statement refused here never reaches the server.
  if (auto ok = relational::RefuseUnlessQuery(query, &Dialect()); !ok) {
    return Fail("Query error: " + ok.error().message());
  }
  return relational::PreviewSource(Limit(45s), config, query, params, limit, PreviewOptions(),
                                   Open, friendlyPreviewErr);
}

Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config) {
  // A blank text skips the check and is left to FieldsFromSource. A refusal is passed on without
  // the "Query error: " prefix that a preview adds.
  if (!strings::TrimSpace(sql).empty()) {
    ORVANE_TRY(relational::RefuseUnlessQuery(sql, &Dialect()));
  }
  return relational::FieldsFromSource(sql, params, config, PreviewOptions(), Open);
}

Result<std::vector<GeometryLayerInfo>> Provider::ListGeometryLayers(
    const ConnectionConfig& config) const {
  Context ctx = Limit(45s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  std::vector<GeometryLayerInfo> out;
  std::set<std::string> seen;
  // The three sources below return the same four cells, so one function serves them all. Schema,
  // table and column together identify a layer, and a repeated one is dropped.
  auto add = [&](const Row& r) {
    GeometryLayerInfo l;
    l.schema = Text(r[0]);
    l.table = Text(r[1]);
    l.geometryColumn = Text(r[2]);
    l.srid = IsNull(r[3]) ? 0 : relational::CellInt(r[3]);
    if (seen.insert(l.schema + "." + l.table + "." + l.geometryColumn).second) out.push_back(l);
  };
  for (const auto& r : Quiet(ctx, *db,
                             "SELECT OWNER, TABLE_NAME, COLUMN_NAME, SRID FROM ALL_SDO_GEOM_METADATA "
                             "ORDER BY OWNER, TABLE_NAME, COLUMN_NAME")) {
    add(r);
  }
  // Each further source is asked only while nothing has been found. This view has no owner column,
  // so the current user is selected in its place to keep the row's shape.
  if (out.empty()) {
    for (const auto& r : Quiet(ctx, *db,
                               "SELECT USER AS OWNER, TABLE_NAME, COLUMN_NAME, SRID FROM "
                               "USER_SDO_GEOM_METADATA ORDER BY TABLE_NAME, COLUMN_NAME")) {
      add(r);
    }
  }
  if (out.empty()) {
    // The last resort finds columns by type, with 0 standing for an unknown SRID. A refused query
    // leaves the list empty, but a failure while reading the rows is returned.
    if (auto rows = db->Query(ctx,
                              "SELECT OWNER, TABLE_NAME, COLUMN_NAME, 0 FROM ALL_TAB_COLUMNS WHERE "
                              "DATA_TYPE = 'SDO_GEOMETRY' ORDER BY OWNER, TABLE_NAME, COLUMN_NAME")) {
      ORVANE_ASSIGN(auto all, relational::ReadAll(std::move(*rows)));
      for (const auto& r : all) add(r);
    }
  }
  for (auto& l : out) {
    if (auto type = sampleGeometryType(ctx, *db, l.schema, l.table, l.geometryColumn);
        type && !type->empty()) {
      l.geometryType = *type;
    }
    // 0 covers both a null SRID and a layer found by type alone. A lookup that fails or gives 0
    // changes nothing.
    if (l.srid == 0) {
      if (auto srid = lookupMetadataSRID(ctx, *db, l.schema, l.table, l.geometryColumn);
          srid && *srid > 0) {
        l.srid = *srid;
      }
    }
  }
  db->Close();
  return out;
}

Result<GeometryLayerInfo> Provider::LayerExtent(const ConnectionConfig& config,
                                                const std::string& schema,
                                                const std::string& table,
                                                const std::string& column) const {
  // Comes before the pool is opened, so a target it refuses costs no connection.
  ORVANE_ASSIGN(GeometryLayerInfo info, relational::ExtentTarget(schema, table, column));
  Context ctx = Limit(60s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  std::string col = Quoted(column);
  std::string from = Quoted(Upper(schema)) + "." + Quoted(Upper(table));
  // The inner query merges the geometries into one bounding rectangle and the outer one reads its
  // corners: ordinate 1 is x and 2 is y, in the order min x, min y, max x, max y. A failure is
  // dropped, because the registered bounds can still answer.
  auto rows = Quiet(ctx, *db,
                    "SELECT SDO_GEOM.SDO_MIN_MBR_ORDINATE(mbr, 1), SDO_GEOM.SDO_MIN_MBR_ORDINATE(mbr, "
                    "2), SDO_GEOM.SDO_MAX_MBR_ORDINATE(mbr, 1), SDO_GEOM.SDO_MAX_MBR_ORDINATE(mbr, 2) "
                    "FROM ( SELECT SDO_AGGR_MBR(" +
                        col + ") AS mbr FROM " + from + " WHERE " + col + " IS NOT NULL )");
  if (!rows.empty()) relational::SetExtent(info, rows[0]);
  // Also reached for a table without geometries, where the rectangle is null. The extent is then
  // the registered one, which does not depend on any rows.
  if (!info.hasExtent) extentFromMetadata(ctx, *db, Upper(schema), Upper(table), column, info);
  if (info.hasExtent) {
    // Looked up only once there is an extent; if no SRID is registered, the field keeps its value.
    if (auto srid = lookupMetadataSRID(ctx, *db, schema, table, column)) info.srid = *srid;
  }
  db->Close();
  return info;
}

}  // namespace orvane::provider::oracle
