/*
 * Reads Db2 metadata and runs previews by two routes. The metadata calls first start a Java runner
 * through runJDBCMeta, which takes one JSON request and gives one JSON answer; when that fails
 * they open a pool with ping and query the SYSCAT catalogue. Geometry columns get their type and
 * SRS id from the DB2GSE catalogue and from sample rows. Schemas, tables and columns are kept per
 * connection in a cache guarded by mu_, which is not held while the runner or the database is
 * working. Previews and field lists skip the runner and hand ping to the shared relational code.
 */
#include "provider/db2/db2.h"

#include <fstream>
#include <iterator>
#include <set>

#include "base/log.h"
#include "base/numfmt.h"
#include "base/process.h"
#include "base/strings.h"
#include "jasper/launch.h"
#include "platform/jdbc/jdbc.h"
#include "provider/relational/errtext.h"
#include "provider/relational/preview.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::db2 {
namespace {

using platform::sqldb::DB;
using platform::sqldb::Value;
using Row = std::vector<Value>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const sqldialect::Dialect& Dialect() { return sqldialect::ForProvider("db2"); }

// The text is built before log::Output sees it, so the arguments are evaluated and formatted on
// each call, whether or not the line is kept.
template <class... Args>
void db2Debug(fmt::format_string<Args...> format, Args&&... args) {
  log::Output("[db2-meta] ", fmt::format(format, std::forward<Args>(args)...));
}

// Guards TestRuntime. As a static inside a function it is built on first use, so no start-up order
// between files matters.
std::mutex& RuntimeMu() {
  static std::mutex mu;
  return mu;
}
// Holds a value only while a test has put its own runtime in place. Take RuntimeMu before reading
// or changing it.
std::optional<jasper::Runtime>& TestRuntime() {
  static std::optional<jasper::Runtime> rt;
  return rt;
}

// The text of a catalogue cell without outer blanks, as Db2 pads CHAR values to their full width.
// Null gives empty text, so callers cannot tell a null from a blank.
std::string scanIdent(const Value& v) {
  if (IsNull(v)) return "";
  if (auto* s = std::get_if<std::string>(&v)) return strings::TrimSpace(*s);
  if (auto* b = std::get_if<platform::sqldb::Bytes>(&v)) return strings::TrimSpace(b->data);
  return strings::TrimSpace(relational::CellText(v, relational::DateCells::kDateTime));
}

// Doubles inner quotes: a"b becomes "a""b". Db2 does not fold a quoted name to upper case, so the
// name must already have the case the catalogue stores.
std::string Quoted(std::string_view s) { return "\"" + strings::ReplaceAll(s, "\"", "\"\"") + "\""; }

// Keeps null apart from 0, for cells where a missing value has its own meaning.
std::optional<int64_t> NullableInt(const Value& v) {
  if (IsNull(v)) return std::nullopt;
  return relational::CellInt(v);
}

// Built once and shared by previews and field lists. It keeps the dialect's address, so
// ForProvider must return an object that outlives it.
const relational::PreviewOptions& PreviewOptions() {
  static const relational::PreviewOptions options{
      &Dialect(),
      jaspersql::PlaceholderStyle::kQuestion,
      relational::DateCells::kDateAtMidnight,
      relational::BlobCells::kText,
      [](std::string_view sql, int64_t n) { return sqldialect::WrapLimitDialect(&Dialect(), sql, n); },
      [](std::string_view sql, int64_t n) -> Result<std::string> {
        // The semicolon must go first, or the clause would stand outside the statement: "SELECT A
        // FROM T;" with 100 becomes "SELECT A FROM T FETCH FIRST 100 ROWS ONLY".
        return sqldialect::TrimTrailingSemicolon(sql, &Dialect()) + " FETCH FIRST " +
               numfmt::Int(n) + " ROWS ONLY";
      }};
  return options;
}

// Opens a small read-only pool and proves it with a round trip to the server. On success the
// caller owns the pool and closes it; after a failed Ping it is closed here. Both failures come
// back in the words of connectErr.
Result<std::shared_ptr<DB>> ping(const Context& ctx, const ConnectionConfig& config) {
  platform::jdbc::RegisterDrivers();
  platform::sqldb::Options options;
  options.readOnly = true;
  options.maxOpenConns = 4;
  options.maxIdleConns = 2;
  options.connMaxLifetime = 60000ms;
  auto params = connectionParams(config);
  // Read before params is moved into Open below. The same number thus bounds the driver's login
  // and the pool's connect; text that is no number counts as 30 seconds.
  options.connectTimeout = std::chrono::seconds(strings::ParseInt(params["loginTimeout"]).value_or(30));
  auto db = DB::Open("db2", std::move(params), options);
  if (!db) return std::unexpected(connectErr(db.error()));
  if (auto ok = (*db)->Ping(ctx); !ok) {
    (*db)->Close();
    return std::unexpected(connectErr(ok.error()));
  }
  return db;
}

// For facts the caller can do without, such as the current user: a refused query, a failed read,
// no row and a null all give empty text, and the first two are logged.
std::string queryScalar(const Context& ctx, DB& db, std::string_view sql) {
  auto rows = db.Query(ctx, sql);
  if (!rows) {
    db2Debug("scalar query failed ({}): {}", sql, rows.error().message());
    return "";
  }
  auto all = relational::ReadAll(std::move(*rows));
  if (!all) {
    db2Debug("scalar query failed ({}): {}", sql, all.error().message());
    return "";
  }
  if (all->empty() || (*all)[0].empty()) return "";
  return scanIdent((*all)[0][0]);
}

// A statement's rows; a refused statement in catalogue words, a failed read as it is.
Result<std::vector<Row>> Catalogue(const Context& ctx, DB& db, std::string_view sql,
                                   const std::vector<Value>& args) {
  auto rows = db.Query(ctx, sql, args);
  if (!rows) return std::unexpected(friendlyErr(rows.error()));
  return relational::ReadAll(std::move(*rows));
}

// Time left of a limit that runs from the start of the call.
std::chrono::milliseconds Left(Clock::time_point end) {
  // A deadline already passed gives 1 ms rather than zero or a negative span, so the runner is
  // still handed a positive limit.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left < 1ms ? 1ms : left;
}

// For the calls that give the runner a limit of its own. Their SQL fallback starts a fresh one, so
// ListSchemas may spend 30 seconds here and up to 30 more on the catalogue.
constexpr auto kRunnerLimit = 30s;

// Merges four sources in order: schemas that hold tables, all schemas of the catalogue, the
// current schema and the user's name. A name keeps the place where it first turned up.
Result<std::vector<SchemaInfo>> listSchemasDB(const Context& ctx, DB& db,
                                              const std::string& currentSchema,
                                              const ConnectionConfig& config) {
  bool showSystem = sqldialect::Db2ShowSystemSchemas(config);
  std::vector<SchemaInfo> out;
  std::set<std::string> taken;
  // The one gate into the list. Names are normalised before the duplicate check, so two spellings
  // that normalise alike count once. System schemas stay out unless the connection asks for them
  // or one of them is the current schema.
  auto add = [&](std::string_view raw) {
    std::string name = sqldialect::NormalizeDb2Identifier(raw);
    if (name.empty() || taken.contains(name)) return;
    if (!showSystem && sqldialect::IsDb2SystemSchema(name) &&
        !strings::EqualFold(name, currentSchema)) {
      return;
    }
    taken.insert(name);
    out.push_back({name});
  };
  // Names are added as the rows arrive, so those read before a failure stay in the list.
  auto read = [&](std::string_view sql) -> Status {
    auto rows = db.Query(ctx, sql);
    if (!rows) return std::unexpected(rows.error());
    while (true) {
      ORVANE_ASSIGN(bool more, rows->Next());
      if (!more) break;
      std::string name = scanIdent(rows->Values()[0]);
      db2Debug("catalog schema row: {}", strings::Quote(name));
      add(name);
    }
    return Ok();
  };
  auto tables = read("SELECT DISTINCT RTRIM(TABSCHEMA) AS SCHEMANAME\n\tFROM SYSCAT.TABLES\n\tORDER BY 1");
  if (!tables) db2Debug("SYSCAT.TABLES schema discovery failed: {}", tables.error().message());
  auto schemata = read("SELECT RTRIM(SCHEMANAME) AS SCHEMANAME\n\tFROM SYSCAT.SCHEMATA\n\tORDER BY 1");
  if (!schemata) {
    db2Debug("SYSCAT.SCHEMATA discovery failed: {}", schemata.error().message());
    // Gives up only when both catalogue reads failed and no name was found, and then reports the
    // first failure. If one of them worked, its names are enough.
    if (!tables && taken.empty()) return std::unexpected(friendlyErr(tables.error()));
  }
  if (!currentSchema.empty()) add(currentSchema);
  // By default Db2 takes the user's name as the schema of unqualified names, so it is offered even
  // when the catalogue does not list it. It still passes the system filter in add.
  if (std::string user = queryScalar(ctx, db, "SELECT CURRENT USER FROM SYSIBM.SYSDUMMY1");
      !user.empty()) {
    add(user);
  }
  db2Debug("listSchemas total={} showSystem={} currentSchema={}", out.size(), showSystem,
           strings::Quote(currentSchema));
  return out;
}

// Lists one schema's tables from SYSCAT.TABLES. The statement runs with a bound schema first and,
// if it is refused, once more with the schema written into the text.
Result<std::vector<TableInfo>> listTablesDB(const Context& ctx, DB& db, std::string_view rawSchema) {
  std::string schema = sqldialect::NormalizeDb2Identifier(rawSchema);
  if (schema.empty()) return Fail("schema is required");
  db2Debug("getTables schemaArg={} catalogArg=<nil> (database name is not passed as catalog)",
           strings::Quote(schema));
  const std::string head = "SELECT RTRIM(TABSCHEMA), RTRIM(TABNAME), TYPE\n\tFROM SYSCAT.TABLES\n\t";
  // The listed letters are the ones mapDb2TableType is given; T and H have no case of their own
  // there and come out as plain tables.
  const std::string tail = "\n\tAND TYPE IN ('T','V','W','S','A','N','H')\n\tORDER BY TABNAME";
  auto rows = db.Query(ctx, head + "WHERE RTRIM(TABSCHEMA) = ?" + tail, {schema});
  if (!rows) {
    db2Debug("listTables prepared query failed: {} — trying literal fallback", rows.error().message());
    // A quote in the schema is doubled so that it stays inside the literal: O'X becomes 'O''X'.
    // The first error is only logged; if this try fails too, its error is the one returned.
    rows = db.Query(ctx,
                    head + "WHERE RTRIM(TABSCHEMA) = RTRIM('" + strings::ReplaceAll(schema, "'", "''") +
                        "')" + tail,
                    {});
    if (!rows) return std::unexpected(friendlyErr(rows.error()));
  }
  std::vector<TableInfo> out;
  while (true) {
    ORVANE_ASSIGN(bool more, rows->Next());
    if (!more) break;
    const auto& r = rows->Values();
    TableInfo t;
    t.schema = sqldialect::NormalizeDb2Identifier(scanIdent(r[0]));
    t.name = scanIdent(r[1]);
    // mapDb2TableType compares with single upper-case letters, so the cell is trimmed and raised
    // first.
    std::string type = strings::ToUpper(scanIdent(r[2]));
    t.type = mapDb2TableType(type);
    db2Debug("table row schema={} name={} type={} -> {}", strings::Quote(t.schema),
             strings::Quote(t.name), strings::Quote(type), t.type);
    out.push_back(std::move(t));
  }
  db2Debug("listTables({}) count={}", strings::Quote(schema), out.size());
  return out;
}

// Types shown without a length although the catalogue stores one: an INTEGER has the length 4
// there, and INTEGER(4) would be no valid type. Spatial types belong here as well.
bool isDb2FixedType(std::string_view type) {
  static const std::set<std::string, std::less<>> kFixed = {
      "INT",  "INTEGER", "SMALLINT",  "BIGINT", "REAL", "FLOAT", "DOUBLE", "BOOLEAN",
      "DATE", "TIME",    "TIMESTAMP", "BLOB",   "CLOB", "DBCLOB", "XML"};
  std::string upper = strings::ToUpper(type);
  return kFixed.contains(upper) || isDb2GeometryType(upper);
}

// ---------------------------------------------------------------------------------------------
// Spatial lookups on an open pool

std::string QuotedTable(const std::string& schema, const std::string& table) {
  return Quoted(schema) + "." + Quoted(table);
}

// A failed query, a failed read and an empty result all give nullopt, without a log line. That
// keeps the spatial lookups optional: a server without the DB2GSE functions simply answers
// nothing.
std::optional<Row> OneRow(const Context& ctx, DB& db, std::string_view sql,
                          const std::vector<Value>& args = {}) {
  auto rows = db.Query(ctx, sql, args);
  if (!rows) return std::nullopt;
  auto all = relational::ReadAll(std::move(*rows));
  if (!all || all->empty()) return std::nullopt;
  return (*all)[0];
}

// nullopt means no answer, while 0 means that the catalogue has the column with a null SRS_ID.
// Callers take only a positive id as known.
std::optional<int64_t> lookupColumnSRID(const Context& ctx, DB& db, const std::string& schema,
                                        const std::string& table, const std::string& column) {
  auto r = OneRow(ctx, db,
                  "SELECT SRS_ID FROM DB2GSE.ST_GEOMETRY_COLUMNS\n\tWHERE RTRIM(TABLE_SCHEMA) = ? AND "
                  "RTRIM(TABLE_NAME) = ? AND RTRIM(COLUMN_NAME) = ?",
                  {schema, table, column});
  if (!r) return std::nullopt;
  return IsNull((*r)[0]) ? 0 : relational::CellInt((*r)[0]);
}

// Asks one stored value for its type. An empty table or a refused function gives nullopt. Names
// cannot be bound as parameters, so they go into the text quoted.
std::optional<std::string> sampleGeometryType(const Context& ctx, DB& db, const std::string& schema,
                                              const std::string& table, const std::string& column) {
  std::string col = Quoted(column);
  auto r = OneRow(ctx, db,
                  "SELECT db2gse.ST_GeometryType(" + col + ")\n\tFROM " + QuotedTable(schema, table) +
                      "\n\tWHERE " + col + " IS NOT NULL\n\tFETCH FIRST 1 ROWS ONLY");
  if (!r) return std::nullopt;
  if (IsNull((*r)[0])) return std::string();
  return normalizeDb2GeometryType(scanIdent((*r)[0]));
}

// The SRS id of one stored value, for layers where the spatial catalogue gives no positive id.
std::optional<int64_t> sampleSRID(const Context& ctx, DB& db, const std::string& schema,
                                  const std::string& table, const std::string& column) {
  std::string col = Quoted(column);
  auto r = OneRow(ctx, db,
                  "SELECT db2gse.ST_SrsId(" + col + ")\n\tFROM " + QuotedTable(schema, table) +
                      "\n\tWHERE " + col + " IS NOT NULL\n\tFETCH FIRST 1 ROWS ONLY");
  if (!r) return std::nullopt;
  return IsNull((*r)[0]) ? 0 : relational::CellInt((*r)[0]);
}

// The fallback for columns when no connection can be had: it judges by the type names alone and
// leaves the SRS id as it is.
void markDb2GeometryByType(std::vector<ColumnInfo>& columns) {
  for (auto& c : columns) {
    std::string udt = strings::ToUpper(strings::TrimSpace(c.udtName));
    std::string type = strings::ToUpper(strings::TrimSpace(c.dataType));
    if (!isDb2GeometryType(udt) && !isDb2GeometryType(type)) continue;
    c.isGeometry = true;
    if (c.geometryType.empty()) {
      c.geometryType = normalizeDb2GeometryType(udt);
      // An empty or general udtName normalises to GEOMETRY, so the data type gets its turn: an
      // empty udtName with ST_POINT gives POINT.
      if (c.geometryType == "GEOMETRY") c.geometryType = normalizeDb2GeometryType(type);
    }
  }
}

// Works in two passes. The first marks columns as spatial by type name or by an entry in the
// DB2GSE catalogue; the second spends extra queries only on marked columns whose type is still
// general or whose SRS id is still 0.
void enrichGeometryColumns(const Context& ctx, DB& db, const std::string& schema,
                           const std::string& table, std::vector<ColumnInfo>& columns) {
  struct Entry {
    std::string type;
    int64_t srid = 0;
  };
  std::map<std::string, Entry> catalogue;
  auto rows = db.Query(ctx,
                       "SELECT RTRIM(COLUMN_NAME), RTRIM(TYPE_NAME), SRS_ID\n\tFROM "
                       "DB2GSE.ST_GEOMETRY_COLUMNS\n\tWHERE RTRIM(TABLE_SCHEMA) = ? AND "
                       "RTRIM(TABLE_NAME) = ?",
                       {schema, table});
  if (!rows) {
    // Tried again with the names compared untrimmed. If this fails as well, the map stays empty
    // and the type names alone decide.
    rows = db.Query(ctx,
                    "SELECT RTRIM(COLUMN_NAME), RTRIM(TYPE_NAME), SRS_ID\n\tFROM "
                    "DB2GSE.ST_GEOMETRY_COLUMNS\n\tWHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                    {schema, table});
  }
  if (rows) {
    while (true) {
      auto more = rows->Next();
      // A failed read ends the loop just as the last row does; the entries read so far are used.
      if (!more || !*more) break;
      const auto& r = rows->Values();
      // Keyed in upper case, as the lookup below is, so a difference in letter case does not lose
      // the entry.
      catalogue[strings::ToUpper(scanIdent(r[0]))] = {normalizeDb2GeometryType(scanIdent(r[1])),
                                                      IsNull(r[2]) ? 0 : relational::CellInt(r[2])};
    }
  }
  for (auto& c : columns) {
    std::string udt = strings::ToUpper(strings::TrimSpace(c.udtName));
    std::string type = strings::ToUpper(strings::TrimSpace(c.dataType));
    if (size_t p = type.find('('); p != std::string::npos) type = type.substr(0, p);
    auto it = catalogue.find(strings::ToUpper(c.name));
    bool spatial = isDb2GeometryType(udt) || isDb2GeometryType(type) || it != catalogue.end();
    if (!spatial) continue;
    if (it != catalogue.end()) {
      // The catalogue's type replaces an earlier one. Its SRS id does so only when positive, so a
      // null or 0 there does not wipe out a known id.
      c.geometryType = it->second.type;
      if (it->second.srid > 0) c.srid = it->second.srid;
    }
    c.isGeometry = true;
    if (c.geometryType.empty()) c.geometryType = normalizeDb2GeometryType(udt);
  }
  for (auto& c : columns) {
    if (!c.isGeometry) continue;
    // GEOMETRY is the general type, so a stored value may name a closer one. One row decides for
    // the whole column.
    if (c.geometryType.empty() || c.geometryType == "GEOMETRY") {
      if (auto t = sampleGeometryType(ctx, db, schema, table, c.name); t && !t->empty()) {
        c.geometryType = *t;
      }
    }
    if (c.srid == 0) {
      if (auto s = lookupColumnSRID(ctx, db, schema, table, c.name); s && *s > 0) c.srid = *s;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The metadata runner

Result<jasper::Runtime> RunnerRuntime() {
  {
    // The block ends the lock before FindRuntime runs, so a search for an installed runtime does
    // not hold up other callers.
    std::lock_guard lock(RuntimeMu());
    if (TestRuntime()) return *TestRuntime();
  }
  return jasper::FindRuntime();
}

// Looks for the runner as a loose class file first, then inside the jar. Knowing this before the
// start lets runJDBCMeta name the missing class instead of passing on a Java launch failure.
bool HasRunnerClass(const jasper::Runtime& rt) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(rt.ClassDir + "/com/orvane/studio/Db2MetadataRunner.class", ec)) {
    return true;
  }
  // A jar keeps its entries' names in the clear in its central directory.
  std::ifstream jar(rt.LibDir + "/" + std::string(jasper::kRunnerJar), std::ios::binary);
  if (!jar) return false;
  std::string data((std::istreambuf_iterator<char>(jar)), std::istreambuf_iterator<char>());
  return data.find("com/orvane/studio/Db2MetadataRunner.class") != std::string::npos;
}

// Cuts to at most 400 bytes without splitting a UTF-8 character. If a two-byte letter fills bytes
// 399 and 400, byte 400 is a continuation byte, so the cut moves back to 399 and drops the whole
// letter.
std::string Cut400(std::string_view text) {
  std::string t = strings::TrimSpace(text);
  if (t.size() <= 400) return t;
  size_t end = 400;
  while (end > 0 && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) --end;
  return t.substr(0, end) + "…";
}

}  // namespace

// Passing nullopt returns to the installed runtime.
void UseRuntimeForTesting(std::optional<jasper::Runtime> runtime) {
  std::lock_guard lock(RuntimeMu());
  TestRuntime() = std::move(runtime);
}

// Runs one metadata operation in a child Java process and decodes its answer. A missing runtime, a
// failed start, a timeout, unreadable output and a refusal by the runner all come back as an
// error, which is what sends callers to their SQL fallback. Operations that need no schema or
// table get empty text for them.
Result<JdbcMetaResponse> runJDBCMeta(std::string_view op, const std::string& schema,
                                     const std::string& table, const ConnectionConfig& config,
                                     std::chrono::milliseconds limit) {
  auto rt = RunnerRuntime();
  if (!rt) return Fail("Db2 JDBC metadata runtime unavailable: " + rt.error().message());
  if (!HasRunnerClass(*rt)) {
    return Fail("Db2MetadataRunner.class missing — run scripts/build-runtime");
  }
  json::Value request = {{"op", std::string(op)},
                         {"jdbcUrl", Dialect().JDBCURL(config)},
                         {"jdbcDriver", Dialect().JDBCDriverClass(config)},
                         {"username", config.username},
                         {"password", config.password},
                         {"schema", schema},
                         {"table", table},
                         {"showSystemSchemas", sqldialect::Db2ShowSystemSchemas(config)}};
  db2Debug("jdbc-meta op={} schema={} table={} url={}", op, strings::Quote(schema),
           strings::Quote(table), Dialect().JDBCURL(config));
  jasper::RunnerStart start;
  start.className = std::string(kMetadataRunnerClass);
  start.input = request.dump();
  start.timeout = limit;
  start.useArchive = false;
  auto outcome = process::Run(jasper::RunnerCommand(*rt, start));
  std::string masked = config.password;
  // Hides the password in text that comes back from the child: with the password abc, "pwd=abc"
  // turns into "pwd=***". An empty password leaves nothing to replace, so the text passes
  // unchanged.
  auto mask = [&](std::string text) {
    return masked.empty() ? text : strings::ReplaceAll(text, masked, "***");
  };
  if (!outcome) return Fail("Db2 JDBC metadata failed: " + mask(outcome.error().message()));
  if (!outcome->Success()) {
    std::string err = strings::TrimSpace(outcome->err);
    // With no error output the process's own failure text stands alone. After a timeout that text
    // goes in front of the output, which by itself would not say that time ran out. Otherwise the
    // output alone is the message.
    if (err.empty() || outcome->timedOut) {
      err = err.empty() ? outcome->FailureText() : outcome->FailureText() + ": " + err;
    }
    return Fail("Db2 JDBC metadata failed: " + mask(err));
  }
  // After a successful run the error stream holds only diagnostics, so it goes to the log line by
  // line.
  for (const auto& line : strings::Split(outcome->err, "\n")) {
    std::string t = strings::TrimSpace(line);
    if (!t.empty()) db2Debug("{}", mask(t));
  }
  JdbcMetaResponse answer;
  std::string out = strings::TrimSpace(outcome->out);
  // The whole standard output has to be one JSON document; a stray line printed there by the
  // runner would end as a parse error.
  if (auto ok = json::Unmarshal(out, answer); !ok) {
    return Fail("Db2 JDBC metadata parse error: " + ok.error().message() + " (out=" +
                mask(Cut400(out)) + ")");
  }
  // The process may exit well and still report a failure in its answer, for instance a refused
  // login. That counts as an error like a failed start.
  if (!answer.ok) {
    return Fail(answer.error.empty() ? std::string("unknown JDBC metadata error") : mask(answer.error));
  }
  for (const auto& d : answer.debug) db2Debug("jdbc: {}", mask(d));
  db2Debug("jdbc-meta op={} source={} schemas={} tables={} columns={}", op, answer.source,
           answer.schemas.size(), answer.tables.size(), answer.columns.size());
  return answer;
}

// Trims the names and drops blank ones, but does not apply the system filter of listSchemasDB; the
// runner was told showSystemSchemas in its request instead.
std::vector<SchemaInfo> schemasFromJDBC(const JdbcMetaResponse& answer) {
  std::vector<SchemaInfo> out;
  for (const auto& s : answer.schemas) {
    std::string name = strings::TrimSpace(s.name);
    if (!name.empty()) out.push_back({name});
  }
  return out;
}

// The type is taken in the runner's words; mapDb2TableType serves only the SYSCAT route.
std::vector<TableInfo> tablesFromJDBC(const JdbcMetaResponse& answer) {
  std::vector<TableInfo> out;
  for (const auto& t : answer.tables) {
    TableInfo info;
    info.schema = strings::TrimSpace(t.schema);
    info.name = strings::TrimSpace(t.name);
    info.type = strings::TrimSpace(t.type);
    out.push_back(std::move(info));
  }
  return out;
}

// A column is spatial when the runner says so or when either of its type names does, so a flag the
// runner left out does not hide a geometry.
std::vector<ColumnInfo> columnsFromJDBC(const JdbcMetaResponse& answer) {
  std::vector<ColumnInfo> out;
  for (const auto& c : answer.columns) {
    ColumnInfo info;
    info.name = strings::TrimSpace(c.name);
    info.dataType = strings::TrimSpace(c.dataType);
    info.udtName = strings::TrimSpace(c.udtName);
    info.isNullable = c.isNullable;
    info.isPrimaryKey = c.isPrimaryKey;
    info.isGeometry = c.isGeometry || isDb2GeometryType(info.udtName) || isDb2GeometryType(c.dataType);
    if (info.isGeometry) {
      info.geometryType = normalizeDb2GeometryType(info.udtName);
      // The general GEOMETRY is also what an empty udtName gives, so the data type may still
      // supply a closer word.
      if (info.geometryType == "GEOMETRY") info.geometryType = normalizeDb2GeometryType(c.dataType);
    }
    out.push_back(std::move(info));
  }
  return out;
}

// Brings the spellings of a type name to one form: upper case, no quotes, dots between parts and
// no length. "db2gse"::"st_point"(1) becomes DB2GSE.ST_POINT.
std::string normalizeDb2TypeName(std::string_view name) {
  std::string s = strings::ToUpper(strings::TrimSpace(name));
  s = strings::ReplaceAll(s, "\"", "");
  s = strings::ReplaceAll(s, "'", "");
  s = strings::ReplaceAll(s, "::", ".");
  if (size_t p = s.find('('); p != std::string::npos) s = s.substr(0, p);
  return strings::TrimSpace(s);
}

namespace {
// Drops the schema in front: DB2GSE.ST_POINT gives ST_POINT.
std::string LastPart(std::string_view name) {
  std::string s = normalizeDb2TypeName(name);
  if (size_t dot = s.rfind('.'); dot != std::string::npos) s = s.substr(dot + 1);
  return s;
}
}  // namespace

// Accepts the known spatial types, with or without a schema, and then other ST_ names that contain
// a telling word, such as ST_POINTZ. A bare POINT has no ST_ and is not accepted.
bool isDb2GeometryType(std::string_view name) {
  std::string s = LastPart(name);
  if (s.empty()) return false;
  static const std::set<std::string, std::less<>> kTypes = {
      "ST_GEOMETRY",        "ST_POINT",        "ST_LINESTRING",     "ST_POLYGON",
      "ST_MULTIPOINT",      "ST_MULTILINESTRING", "ST_MULTIPOLYGON", "ST_GEOMCOLLECTION",
      "ST_GEOMETRYCOLLECTION"};
  if (kTypes.contains(s)) return true;
  if (!strings::HasPrefix(s, "ST_")) return false;
  for (std::string_view w : {"GEOM", "POINT", "LINE", "POLY"}) {
    if (strings::Contains(s, w)) return true;
  }
  return false;
}

// The plain word for a spatial type: DB2GSE.ST_POINT gives POINT, and ST_POINTZ, which is not in
// the map, just loses its prefix. Empty text gives GEOMETRY, which callers read as "not known more
// closely". A name without ST_ comes back in upper case and otherwise whole, so it does not prove
// that the type is spatial.
std::string normalizeDb2GeometryType(std::string_view name) {
  std::string s = LastPart(name);
  static const std::map<std::string, std::string, std::less<>> kWords = {
      {"ST_POINT", "POINT"},
      {"ST_LINESTRING", "LINESTRING"},
      {"ST_POLYGON", "POLYGON"},
      {"ST_MULTIPOINT", "MULTIPOINT"},
      {"ST_MULTILINESTRING", "MULTILINESTRING"},
      {"ST_MULTIPOLYGON", "MULTIPOLYGON"},
      {"ST_GEOMCOLLECTION", "GEOMETRYCOLLECTION"},
      {"ST_GEOMETRYCOLLECTION", "GEOMETRYCOLLECTION"},
      {"ST_GEOMETRY", "GEOMETRY"},
      {"", "GEOMETRY"}};
  if (auto it = kWords.find(s); it != kWords.end()) return it->second;
  if (strings::HasPrefix(s, "ST_")) return s.substr(3).empty() ? "GEOMETRY" : s.substr(3);
  return s;
}

// Expects one trimmed upper-case letter of SYSCAT.TABLES.TYPE; a letter without a case of its own
// counts as a table.
std::string mapDb2TableType(std::string_view type) {
  if (type == "S") return "materialized_view";
  if (type == "V" || type == "W") return "view";
  if (type == "A") return "alias";
  if (type == "N") return "nickname";
  return "table";
}

// The settings the JDBC driver is opened with. A login timeout of 0 or less becomes 30 seconds,
// and ping reads it back from here for the pool.
platform::sqldb::Params connectionParams(const ConnectionConfig& config) {
  int64_t login = sqldialect::Db2ConnectTimeout(config);
  return {{"url", Dialect().JDBCURL(config)},
          {"driverClass", Dialect().JDBCDriverClass(config)},
          {"user", config.username},
          {"password", config.password},
          {"loginTimeout", numfmt::Int(login > 0 ? login : 30)}};
}

// Connections that agree in these five settings share one cache entry. The bars keep neighbouring
// parts apart: without them host a1 with port 2 and host a with port 12 would both read a12.
std::string cacheKey(const ConnectionConfig& config) {
  return config.id + "|" + config.host + "|" + numfmt::Int(config.port) + "|" + config.database +
         "|" + config.username;
}

// For the log only: the password is a fixed mark whatever its length, and port 0 is shown as
// 50000, the usual Db2 port.
std::string dsnForLog(const ConnectionConfig& config) {
  std::string s = "hostname=" + config.host + ";port=" + numfmt::Int(config.port == 0 ? 50000 : config.port) +
                  ";database=" + config.database + ";uid=" + config.username + ";pwd=***";
  if (sqldialect::Db2UseSSL(config)) s += ";ssl=true";
  return s;
}

// Prefers the code and state the driver reported. Without them it judges by words in the message,
// and the first group that matches wins, so the order of the checks matters.
std::string formatDb2Err(const Error& err) {
  // A record with code 0 and no state says nothing, so the message's words are used instead.
  if (const auto& rec = err.sql(); rec && (rec->code != 0 || !rec->state.empty())) {
    return fmt::format("DB2 SQL Error: SQLCODE={}, SQLSTATE={}, MESSAGE={}", rec->code, rec->state,
                       rec->message);
  }
  std::string lower = strings::ToLower(err.message());
  auto has = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words) {
      if (strings::Contains(lower, w)) return true;
    }
    return false;
  };
  std::string cut = relational::CutErrorText(err.message());
  // Text that already carries the codes is returned before the word checks, which could otherwise
  // take a mention of a password in it for a failed login.
  if (has({"sqlcode", "sqlstate"})) return cut;
  if (has({"authentication", "password", "userid", "security"})) {
    return "authentication failed: check username and password";
  }
  if (has({"no such host", "connection refused", "i/o timeout", "dial tcp"})) {
    return "could not reach Db2 server: " + cut;
  }
  if (has({"ssl", "tls", "certificate"})) return "SSL failure: " + cut;
  return cut;
}

Error connectErr(const Error& err) { return Error("Unable to connect.\n" + formatDb2Err(err)); }
Error friendlyErr(const Error& err) { return Error(formatDb2Err(err)); }

// Without a code or state the text is only cut, not judged by its words: a query error that
// mentions a column PASSWORD must not read as a failed login.
std::string friendlyPreviewErr(const Error& err) {
  if (const auto& rec = err.sql(); rec && (rec->code != 0 || !rec->state.empty())) {
    return "Query error: " + formatDb2Err(err);
  }
  return "Query error: " + relational::CutErrorText(err.message());
}

// Finds or creates the connection's entry. The shared pointer keeps the entry alive after the lock
// ends, but its contents are guarded by the same mu_, so callers lock again to read or fill them.
std::shared_ptr<Provider::MetaCache> Provider::sessionCache(const ConnectionConfig& config) const {
  std::lock_guard lock(mu_);
  auto& entry = cache_[cacheKey(config)];
  if (!entry) entry = std::make_shared<MetaCache>();
  return entry;
}

// Schema and table are normalised before quoting, because quoting fixes their case; the column
// names are quoted as the dataset gives them.
Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  return relational::TableSelect(
      spec, [](const std::string& n) { return Quoted(n); },
      [](const std::string& schema, const std::string& table) {
        return Quoted(sqldialect::NormalizeDb2Identifier(schema)) + "." +
               Quoted(sqldialect::NormalizeDb2Identifier(table));
      });
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  // One deadline covers the connection check, the runner and the fallback, so a slow step leaves
  // less time for those after it.
  auto end = Clock::now() + 45s;
  Context ctx = Context::Background().WithDeadline(end);
  {
    // This pool serves only to prove the login. A refused one ends the call here, before a Java
    // process is started.
    ORVANE_ASSIGN(auto db, ping(ctx, config));
    db->Close();
  }
  db2Debug("dsn={} jdbcDriver={} jdbcURL={}", dsnForLog(config), Dialect().JDBCDriverClass(config),
           Dialect().JDBCURL(config));
  ConnectionTestResult result;
  result.connected = true;
  result.database = strings::TrimSpace(config.database);
  result.driver = Dialect().JDBCDriverClass(config);
  result.message = "Connection successful.";
  auto answer = runJDBCMeta("diagnose", "", "", config, Left(end));
  if (answer) {
    result.currentUser = answer->currentUser;
    result.currentSchema = answer->currentSchema;
    result.serverVersion = answer->databaseProductVersion;
    // A runner that gives no count but lists the schemas is still counted, by the length of its
    // list.
    result.schemaCount = answer->schemaCount != 0 ? answer->schemaCount
                                                  : static_cast<int64_t>(answer->schemas.size());
    result.tableCount = answer->tableCount;
    db2Debug("jdbc diagnose user={} schema={} schemas={} tables={} source={}",
             strings::Quote(result.currentUser), strings::Quote(result.currentSchema),
             result.schemaCount, result.tableCount, answer->source);
    // An empty list is not stored, since ListSchemas would then go on answering with it.
    // sessionCache takes mu_ itself and so must run before the lock here.
    if (!answer->schemas.empty()) {
      auto cache = sessionCache(config);
      std::lock_guard lock(mu_);
      cache->schemas = schemasFromJDBC(*answer);
    }
  } else {
    db2Debug("jdbc diagnose failed ({}) — falling back to the SYSCAT catalogue",
             answer.error().message());
    // Now the connection has to hold for the fallback too, so a failure to open it fails the test.
    // Past that point the details are optional.
    ORVANE_ASSIGN(auto db, ping(ctx, config));
    result.currentUser = queryScalar(ctx, *db, "SELECT CURRENT USER FROM SYSIBM.SYSDUMMY1");
    result.currentSchema = sqldialect::NormalizeDb2Identifier(
        queryScalar(ctx, *db, "SELECT CURRENT SCHEMA FROM SYSIBM.SYSDUMMY1"));
    if (auto schemas = listSchemasDB(ctx, *db, result.currentSchema, config)) {
      result.schemaCount = static_cast<int64_t>(schemas->size());
      // One query runs for each schema. A schema whose tables cannot be read adds nothing to the
      // count and does not fail the test.
      for (const auto& s : *schemas) {
        if (auto tables = listTablesDB(ctx, *db, s.name)) {
          result.tableCount += static_cast<int64_t>(tables->size());
        }
      }
    }
    db->Close();
  }
  // The login worked, so connected stays true; only the message changes, to point at missing
  // privileges.
  if (result.schemaCount == 0 || result.tableCount == 0) {
    result.message =
        "Connection successful.\nConnection succeeded, but no accessible user tables or views were "
        "found.";
    if (!result.currentSchema.empty()) result.message += "\nCurrent schema: " + result.currentSchema;
    result.message += "\nCheck that the connected user has privileges on the target schema.";
  }
  return result;
}

// Answers from the cache, else from the runner, else from the catalogue. The lock is dropped
// during the slow work, so two first calls at once may both ask, and the later answer replaces the
// other.
Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  auto cache = sessionCache(config);
  {
    std::lock_guard lock(mu_);
    if (cache->schemas) return *cache->schemas;
  }
  auto answer = runJDBCMeta("schemas", "", "", config, kRunnerLimit);
  if (answer) {
    auto schemas = schemasFromJDBC(*answer);
    std::lock_guard lock(mu_);
    cache->schemas = schemas;
    return schemas;
  }
  db2Debug("jdbc ListSchemas failed ({}) — falling back to the SYSCAT catalogue",
           answer.error().message());
  Context ctx = Context::Background().WithTimeout(30s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  // Needed before the listing, which lets the current schema through even when it is a system one.
  std::string current = sqldialect::NormalizeDb2Identifier(
      queryScalar(ctx, *db, "SELECT CURRENT SCHEMA FROM SYSIBM.SYSDUMMY1"));
  auto schemas = listSchemasDB(ctx, *db, current, config);
  // Closed before the result is checked, so the pool does not stay open on a failure.
  db->Close();
  if (!schemas) return schemas;
  // An empty catalogue answer is asked again next time.
  if (!schemas->empty()) {
    std::lock_guard lock(mu_);
    cache->schemas = *schemas;
  }
  return schemas;
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& rawSchema) const {
  std::string schema = sqldialect::NormalizeDb2Identifier(rawSchema);
  auto cache = sessionCache(config);
  {
    std::lock_guard lock(mu_);
    // The normalised name is the key here and at the store below, so spellings that normalise
    // alike share one entry.
    if (auto it = cache->tables.find(schema); it != cache->tables.end()) return it->second;
  }
  if (schema.empty()) return Fail("schema is required");
  auto answer = runJDBCMeta("tables", schema, "", config, kRunnerLimit);
  std::vector<TableInfo> tables;
  if (answer) {
    tables = tablesFromJDBC(*answer);
  } else {
    db2Debug("jdbc ListTables({}) failed ({}) — falling back to the SYSCAT catalogue",
             strings::Quote(schema), answer.error().message());
    Context ctx = Context::Background().WithTimeout(30s);
    ORVANE_ASSIGN(auto db, ping(ctx, config));
    auto listed = listTablesDB(ctx, *db, schema);
    db->Close();
    if (!listed) return listed;
    tables = std::move(*listed);
  }
  // Locked again only now, after the runner and the database are done. The list is stored
  // whichever route it came from.
  std::lock_guard lock(mu_);
  cache->tables[schema] = tables;
  return tables;
}

// Columns come from the runner or from SYSCAT.COLUMNS, and both routes then try to fill in the
// spatial details. The 20 seconds cover the runner, the connection and the lookups together.
Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config,
                                                      const std::string& rawSchema,
                                                      const std::string& rawTable) const {
  std::string schema = sqldialect::NormalizeDb2Identifier(rawSchema);
  std::string table = sqldialect::NormalizeDb2Identifier(rawTable);
  std::string key = schema + "." + table;
  auto cache = sessionCache(config);
  {
    std::lock_guard lock(mu_);
    if (auto it = cache->columns.find(key); it != cache->columns.end()) return it->second;
  }
  auto end = Clock::now() + 20s;
  Context ctx = Context::Background().WithDeadline(end);
  std::vector<ColumnInfo> columns;
  auto answer = runJDBCMeta("columns", schema, table, config, Left(end));
  if (answer) {
    columns = columnsFromJDBC(*answer);
    // The runner's columns are already a usable answer, so a failed connection costs only the
    // spatial details, and the type names must do.
    if (auto db = ping(ctx, config); !db) {
      markDb2GeometryByType(columns);
      db2Debug("geometry enrich skipped for {}.{}: {}", schema, table, db.error().message());
    } else {
      enrichGeometryColumns(ctx, **db, schema, table, columns);
      (*db)->Close();
    }
  } else {
    db2Debug("jdbc ListColumns({}.{}) failed ({}) — falling back to the SYSCAT catalogue", schema,
             table, answer.error().message());
    ORVANE_ASSIGN(auto db, ping(ctx, config));
    ORVANE_ASSIGN(auto rows, Catalogue(ctx, *db,
                                       "SELECT RTRIM(COLNAME), RTRIM(TYPENAME), LENGTH, SCALE, NULLS, "
                                       "KEYSEQ\n\tFROM SYSCAT.COLUMNS\n\tWHERE RTRIM(TABSCHEMA) = ? "
                                       "AND RTRIM(TABNAME) = ?\n\tORDER BY COLNO",
                                       {schema, table}));
    for (const auto& r : rows) {
      ColumnInfo c;
      c.name = scanIdent(r[0]);
      c.udtName = scanIdent(r[1]);
      auto length = NullableInt(r[2]), scale = NullableInt(r[3]), keyseq = NullableInt(r[5]);
      // Builds the type as it would be written: DECIMAL with length 10 and scale 2 gives
      // DECIMAL(10,2), VARCHAR with length 20 gives VARCHAR(20), and INTEGER with length 4 stays
      // INTEGER.
      if (!length || *length <= 0) {
        c.dataType = c.udtName;
      } else if (scale && *scale > 0) {
        c.dataType = fmt::format("{}({},{})", c.udtName, *length, *scale);
      } else if (isDb2FixedType(c.udtName)) {
        c.dataType = c.udtName;
      } else {
        c.dataType = fmt::format("{}({})", c.udtName, *length);
      }
      c.isNullable = strings::EqualFold(scanIdent(r[4]), "Y");
      // KEYSEQ is the column's place in the primary key, counted from 1, and null for a column
      // outside it.
      c.isPrimaryKey = keyseq && *keyseq > 0;
      columns.push_back(std::move(c));
    }
    enrichGeometryColumns(ctx, *db, schema, table, columns);
    db->Close();
  }
  std::lock_guard lock(mu_);
  cache->columns[key] = columns;
  return columns;
}

Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string& rawSchema,
                                                           const std::string& rawTable) const {
  std::string schema = sqldialect::NormalizeDb2Identifier(rawSchema);
  std::string table = sqldialect::NormalizeDb2Identifier(rawTable);
  auto answer = runJDBCMeta("primaryKeys", schema, table, config, kRunnerLimit);
  // An empty list from the runner is a full answer, a table without a primary key, and does not
  // lead to the fallback. Nothing is cached here, so each call asks again.
  if (answer) return answer->primaryKeys;
  db2Debug("jdbc ListPrimaryKeys failed ({})", answer.error().message());
  Context ctx = Context::Background().WithTimeout(15s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  // The type P picks the primary key among the table's constraints, and COLSEQ keeps the columns
  // of a composite key in their declared order.
  ORVANE_ASSIGN(auto rows, Catalogue(ctx, *db,
                                     "SELECT RTRIM(k.COLNAME)\n\tFROM SYSCAT.KEYCOLUSE k\n\tJOIN "
                                     "SYSCAT.TABCONST t\n\tON k.TABSCHEMA = t.TABSCHEMA\n\tAND "
                                     "k.TABNAME = t.TABNAME\n\tAND k.CONSTNAME = t.CONSTNAME\n\tWHERE "
                                     "t.TYPE = 'P'\n\tAND RTRIM(k.TABSCHEMA) = ?\n\tAND "
                                     "RTRIM(k.TABNAME) = ?\n\tORDER BY k.COLSEQ",
                                     {schema, table}));
  db->Close();
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(scanIdent(r[0]));
  return out;
}

Result<std::vector<ForeignKeyInfo>> Provider::ListForeignKeys(const ConnectionConfig& config,
                                                              const std::string& rawSchema,
                                                              const std::string& rawTable) const {
  std::string schema = sqldialect::NormalizeDb2Identifier(rawSchema);
  std::string table = sqldialect::NormalizeDb2Identifier(rawTable);
  auto answer = runJDBCMeta("foreignKeys", schema, table, config, kRunnerLimit);
  if (answer) return answer->foreignKeys;
  db2Debug("jdbc ListForeignKeys failed ({})", answer.error().message());
  Context ctx = Context::Background().WithTimeout(15s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  // Each row is one pair of columns. Matching the COLSEQ of both sides joins first with first and
  // second with second, so a two-column key gives two rows and not four.
  ORVANE_ASSIGN(
      auto rows,
      Catalogue(ctx, *db,
                "SELECT\n\tRTRIM(r.CONSTNAME),\n\tRTRIM(r.TABSCHEMA),\n\tRTRIM(r.TABNAME),\n\t"
                "RTRIM(fk.COLNAME),\n\tRTRIM(r.REFTABSCHEMA),\n\tRTRIM(r.REFTABNAME),\n\t"
                "RTRIM(pk.COLNAME)\n\tFROM SYSCAT.REFERENCES r\n\tJOIN SYSCAT.KEYCOLUSE fk\n\tON "
                "r.TABSCHEMA = fk.TABSCHEMA\n\tAND r.TABNAME = fk.TABNAME\n\tAND r.CONSTNAME = "
                "fk.CONSTNAME\n\tJOIN SYSCAT.KEYCOLUSE pk\n\tON r.REFTABSCHEMA = pk.TABSCHEMA\n\tAND "
                "r.REFTABNAME = pk.TABNAME\n\tAND r.REFKEYNAME = pk.CONSTNAME\n\tAND fk.COLSEQ = "
                "pk.COLSEQ\n\tWHERE RTRIM(r.TABSCHEMA) = ?\n\tAND RTRIM(r.TABNAME) = ?\n\tORDER BY "
                "r.CONSTNAME, fk.COLSEQ",
                {schema, table}));
  db->Close();
  std::vector<ForeignKeyInfo> out;
  for (const auto& r : rows) {
    // The cells go in by position, so the SELECT list above and the fields of ForeignKeyInfo must
    // keep the same order: constraint, the table's schema, name and column, then the same three of
    // the referenced table.
    out.push_back({scanIdent(r[0]), scanIdent(r[1]), scanIdent(r[2]), scanIdent(r[3]),
                   scanIdent(r[4]), scanIdent(r[5]), scanIdent(r[6])});
  }
  return out;
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params,
                                                            int64_t limit) const {
  // A blank query gives an empty preview without opening a connection.
  if (strings::TrimSpace(query).empty()) return std::optional<PreviewResult>(PreviewResult{});
  // A statement that RefuseUnlessQuery turns down fails here, before a connection is opened for
  // it.
  if (auto ok = relational::RefuseUnlessQuery(query, &Dialect(), true); !ok) {
    return Fail("Query error: " + ok.error().message());
  }
  return relational::PreviewSource(Context::Background().WithTimeout(30s), config, query, params,
                                   limit, PreviewOptions(), ping, friendlyPreviewErr);
}

// The same refusal as in PreviewQuery, but without its "Query error" prefix. Blank text skips the
// check and is left to FieldsFromSource.
Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config) {
  if (!strings::TrimSpace(sql).empty()) {
    ORVANE_TRY(relational::RefuseUnlessQuery(sql, &Dialect(), true));
  }
  return relational::FieldsFromSource(sql, params, config, PreviewOptions(), ping);
}

// Collects layers first and completes them afterwards. The runner's layers come first, the DB2GSE
// catalogue adds those it lacks, and only if both give none are the column types searched. Then
// the missing types and SRS ids are looked up layer by layer, all within the same 90 seconds.
Result<std::vector<GeometryLayerInfo>> Provider::ListGeometryLayers(
    const ConnectionConfig& config) const {
  auto end = Clock::now() + 90s;
  Context ctx = Context::Background().WithDeadline(end);
  std::vector<GeometryLayerInfo> out;
  std::set<std::string> taken;
  // One key for both the duplicate check and the catalogue map. The upper case lets a layer from
  // the runner find its catalogue entry when the two differ only in letter case.
  auto keyOf = [](const GeometryLayerInfo& l) {
    return strings::ToUpper(l.schema + "." + l.table + "." + l.geometryColumn);
  };
  // The names are cleaned before the key is made, else a stray blank would hide a duplicate. A
  // layer without schema, table or column is dropped, and of two equal ones the first stays.
  auto add = [&](GeometryLayerInfo l) {
    l.schema = sqldialect::NormalizeDb2Identifier(l.schema);
    l.table = strings::TrimSpace(l.table);
    l.geometryColumn = strings::TrimSpace(l.geometryColumn);
    if (l.schema.empty() || l.table.empty() || l.geometryColumn.empty()) return;
    if (!taken.insert(keyOf(l)).second) return;
    if (l.geometryType.empty()) l.geometryType = "GEOMETRY";
    out.push_back(std::move(l));
  };
  auto answer = runJDBCMeta("geometryLayers", "", "", config, Left(end));
  if (answer) {
    for (const auto& j : answer->layers) {
      GeometryLayerInfo l;
      l.schema = j.schema;
      l.table = j.table;
      l.geometryColumn = j.geometryColumn;
      // A blank geometry type from the runner is replaced by the column's type name.
      l.geometryType = normalizeDb2GeometryType(
          strings::TrimSpace(j.geometryType).empty() ? j.udtName : j.geometryType);
      add(std::move(l));
    }
    db2Debug("ListGeometryLayers jdbc source={} count={}", answer->source, out.size());
  } else {
    db2Debug("ListGeometryLayers jdbc failed ({}) — catalog fallbacks", answer.error().message());
  }
  auto db = ping(ctx, config);
  if (!db) {
    // Layers the runner already found are returned as they stand; the connection would only have
    // completed them.
    if (!out.empty()) return out;
    return std::unexpected(db.error());
  }
  std::map<std::string, std::pair<std::string, int64_t>> catalogue;
  if (auto rows = (*db)->Query(ctx,
                               "SELECT RTRIM(TABLE_SCHEMA), RTRIM(TABLE_NAME), RTRIM(COLUMN_NAME),\n\t"
                               "RTRIM(TYPE_NAME), SRS_ID\n\tFROM DB2GSE.ST_GEOMETRY_COLUMNS\n\tORDER "
                               "BY TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME")) {
    while (true) {
      auto more = rows->Next();
      if (!more || !*more) break;
      const auto& r = rows->Values();
      GeometryLayerInfo l;
      l.schema = sqldialect::NormalizeDb2Identifier(scanIdent(r[0]));
      l.table = scanIdent(r[1]);
      l.geometryColumn = scanIdent(r[2]);
      l.geometryType = normalizeDb2GeometryType(scanIdent(r[3]));
      l.srid = IsNull(r[4]) ? 0 : relational::CellInt(r[4]);
      // Noted even when add drops the layer as a duplicate: the loop below takes the SRS id from
      // here for a layer the runner had already given. It must come before the move.
      catalogue[keyOf(l)] = {l.geometryType, l.srid};
      add(std::move(l));
    }
  } else {
    db2Debug("ST_GEOMETRY_COLUMNS unavailable: {}", rows.error().message());
  }
  if (out.empty()) {
    if (auto rows = (*db)->Query(ctx,
                                 "SELECT RTRIM(TABSCHEMA), RTRIM(TABNAME), RTRIM(COLNAME), "
                                 "RTRIM(TYPENAME)\n\tFROM SYSCAT.COLUMNS\n\tWHERE "
                                 "UPPER(RTRIM(TYPENAME)) LIKE '%ST_%'\n\tORDER BY TABSCHEMA, "
                                 "TABNAME, COLNO")) {
      while (true) {
        auto more = rows->Next();
        if (!more || !*more) break;
        const auto& r = rows->Values();
        std::string type = scanIdent(r[3]);
        // In LIKE the underscore stands for any one character, so '%ST_%' also lets through a name
        // such as TESTX. This check makes the real decision.
        if (!isDb2GeometryType(type)) continue;
        GeometryLayerInfo l;
        l.schema = scanIdent(r[0]);
        l.table = scanIdent(r[1]);
        l.geometryColumn = scanIdent(r[2]);
        l.geometryType = normalizeDb2GeometryType(type);
        add(std::move(l));
      }
    } else {
      db2Debug("SYSCAT geometry fallback failed: {}", rows.error().message());
    }
  }
  // Sources are tried from cheap to dear: the catalogue rows already in memory, then a query for
  // the layer, then a look at a stored value.
  for (auto& l : out) {
    if (auto it = catalogue.find(keyOf(l)); it != catalogue.end()) {
      if (l.srid == 0 && it->second.second > 0) l.srid = it->second.second;
      if ((l.geometryType.empty() || l.geometryType == "GEOMETRY") && !it->second.first.empty()) {
        l.geometryType = it->second.first;
      }
    }
    if (l.geometryType.empty() || l.geometryType == "GEOMETRY") {
      if (auto t = sampleGeometryType(ctx, **db, l.schema, l.table, l.geometryColumn);
          t && !t->empty()) {
        l.geometryType = *t;
      }
    }
    if (l.srid == 0) {
      auto s = lookupColumnSRID(ctx, **db, l.schema, l.table, l.geometryColumn);
      // An id below 1 counts as unknown, whether it came from a null or from a stored 0, and then
      // one row of the table is asked. If that gives none either, srid stays 0.
      if (!s || *s < 1) s = sampleSRID(ctx, **db, l.schema, l.table, l.geometryColumn);
      if (s && *s >= 1) l.srid = *s;
    }
  }
  (*db)->Close();
  return out;
}

// Computes the extent by plain aggregates and, when that gives none, by the spatial aggregate.
// Failures of either query are not returned: the caller gets the layer with hasExtent false and
// should test that flag.
Result<GeometryLayerInfo> Provider::LayerExtent(const ConnectionConfig& config,
                                                const std::string& schema,
                                                const std::string& table,
                                                const std::string& column) const {
  ORVANE_ASSIGN(GeometryLayerInfo info, relational::ExtentTarget(schema, table, column));
  Context ctx = Context::Background().WithTimeout(60s);
  ORVANE_ASSIGN(auto db, ping(ctx, config));
  std::string col = Quoted(column), from = QuotedTable(schema, table);
  std::string firstErr = "<nil>", secondErr = "<nil>";
  // The smallest minima and the largest maxima over all rows: points at 1,5 and 4,2 give 1, 2, 4,
  // 5. SetExtent gets the bare row, so both queries must keep the order least x, least y, greatest
  // x, greatest y.
  auto rows = db->Query(ctx, "SELECT\n\tMIN(db2gse.ST_MinX(" + col + ")),\n\tMIN(db2gse.ST_MinY(" +
                                 col + ")),\n\tMAX(db2gse.ST_MaxX(" + col +
                                 ")),\n\tMAX(db2gse.ST_MaxY(" + col + "))\n\tFROM " + from +
                                 "\n\tWHERE " + col + " IS NOT NULL");
  if (rows) {
    if (auto all = relational::ReadAll(std::move(*rows)); all && !all->empty()) {
      relational::SetExtent(info, (*all)[0]);
    } else if (!all) {
      firstErr = all.error().message();
    }
  } else {
    firstErr = rows.error().message();
  }
  // Also reached when the first query ran but gave no extent. Here the database builds one
  // bounding shape over all rows, and the outer SELECT reads its corners.
  if (!info.hasExtent) {
    auto second = db->Query(
        ctx, "SELECT\n\tdb2gse.ST_MinX(mbr),\n\tdb2gse.ST_MinY(mbr),\n\tdb2gse.ST_MaxX(mbr),\n\t"
             "db2gse.ST_MaxY(mbr)\n\tFROM (\n\tSELECT db2gse.ST_GetAggrResult(MAX(db2gse.ST_BuildMBRAggr(" +
                 col + "))) AS mbr\n\tFROM " + from + "\n\tWHERE " + col + " IS NOT NULL\n\t)");
    if (second) {
      if (auto all = relational::ReadAll(std::move(*second)); all && !all->empty()) {
        relational::SetExtent(info, (*all)[0]);
      } else if (!all) {
        secondErr = all.error().message();
      }
    } else {
      secondErr = second.error().message();
    }
    if (!info.hasExtent) {
      db2Debug("LayerExtent aggregates failed for {}.{}.{}: {} / {}", schema, table, column,
               firstErr, secondErr);
    }
  }
  // The SRS id and the type are extras: when a lookup gives nothing, info keeps what it had. The
  // type comes from one stored row.
  if (auto s = lookupColumnSRID(ctx, *db, schema, table, column); s && *s > 0) info.srid = *s;
  if (auto t = sampleGeometryType(ctx, *db, schema, table, column); t && !t->empty()) {
    info.geometryType = *t;
  }
  db->Close();
  return info;
}

}  // namespace orvane::provider::db2
