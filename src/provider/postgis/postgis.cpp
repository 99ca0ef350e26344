/*
 * Reads PostgreSQL databases with PostGIS: catalogue browsing, keys, previews, field discovery,
 * geometry layers and their extents. A call that needs the server opens a small read-only handle
 * of its own, proves it with a ping and runs its statements under a deadline; no catalogue data is
 * kept between calls. Names looked up in the catalogue are bound as parameters, while names that
 * have to stand in the SQL text are quoted. Failing to open the handle ends a call, but extras
 * such as PostGIS details may fail and only leave their fields unset. The last two functions turn
 * JSON values into SQL literals.
 */
#include "provider/postgis/postgis.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "base/numfmt.h"
#include "base/strings.h"
#include "provider/relational/preview.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::postgis {
namespace {

using platform::sqldb::DB;
using platform::sqldb::Rows;
using platform::sqldb::Value;
using namespace std::chrono_literals;

// The clock starts here, not at the first statement, so the time spent connecting and pinging is
// taken from the same allowance.
Context Limit(std::chrono::seconds s) { return Context::Background().WithTimeout(s); }

// Strings are passed through untouched; other kinds of value go through the shared cell
// formatting. ListColumns relies on NULL coming out as an empty text.
std::string Text(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return relational::CellText(v, relational::DateCells::kDateTime);
}

// Every row of one statement; the first error ends the reading.
Result<std::vector<std::vector<Value>>> All(const Context& ctx, DB& db, std::string_view sql,
                                            const std::vector<Value>& args = {}) {
  ORVANE_ASSIGN(Rows rows, db.Query(ctx, sql, args));
  return relational::ReadAll(std::move(rows));
}

// Table and column names can't be bound as parameters, so they are put in double quotes with inner
// quotes doubled: a"b becomes "a""b". Quoting also keeps capital letters, which Postgres would
// otherwise fold to small ones.
std::string QuoteIdent(std::string_view s) {
  return "\"" + strings::ReplaceAll(s, "\"", "\"\"") + "\"";
}

// Shared by previews and field discovery, so both treat parameters and dates alike. The object is
// built once and lives to the end of the program, which makes it fine to hand out a reference.
// Placeholders are written as $1, $2 and so on, the form Postgres expects.
const relational::PreviewOptions& PreviewOptions() {
  static const relational::PreviewOptions options{&sqldialect::ForProvider("postgis"),
                                                  jaspersql::PlaceholderStyle::kDollar,
                                                  relational::DateCells::kDateTimeFraction};
  return options;
}

// Error text goes through here before it is joined to a message, so that bytes which aren't valid
// UTF-8 don't travel on to the caller.
std::string Valid(std::string_view s) { return strings::ToValidUTF8(s); }

}  // namespace

// Fills in the defaults: port 0 means 5432, and an empty SSL mode means "prefer", which uses TLS
// if the server offers it and goes on without it otherwise. The result isn't yet proven to reach
// the server; Open adds that step.
Result<std::shared_ptr<DB>> connect(const ConnectionConfig& config) {
  platform::sqldb::Params params{
      {"host", config.host},
      {"port", std::to_string(config.port == 0 ? 5432 : config.port)},
      {"dbname", config.database},
      {"user", config.username},
      {"password", config.password},
      {"sslmode", config.sslMode.empty() ? "prefer" : config.sslMode},
  };
  platform::sqldb::Options options;
  // This layer only reads, and preview SQL comes from the user, so the handle is asked for in
  // read-only mode.
  options.readOnly = true;
  options.maxOpenConns = 2;
  options.connectTimeout = std::chrono::milliseconds(10000);
  return DB::Open("postgres", std::move(params), options);
}

namespace {

// A handle with one live connection, so connection failures surface before any statement.
Result<std::shared_ptr<DB>> Open(const Context& ctx, const ConnectionConfig& config) {
  ORVANE_ASSIGN(std::shared_ptr<DB> db, connect(config));
  ORVANE_TRY(db->Ping(ctx));
  return db;
}

// Handed to the shared preview code, which calls it to put its failures into this provider's
// words.
std::string PreviewFailure(const Error& err) {
  return "preview query failed: " + Valid(err.message());
}

}  // namespace

// The shared builder puts the SELECT together and gets two functions for it: one that quotes a
// single name, and one that joins schema and table, each quoted by itself. Quoting "schema.table"
// as a whole would name one table with a dot in it.
Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  return relational::TableSelect(
      spec, [](const std::string& n) { return QuoteIdent(n); },
      [](const std::string& schema, const std::string& table) {
        return QuoteIdent(schema) + "." + QuoteIdent(table);
      });
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  // These 10 seconds cover the connection and the three statements below, but not the catalogue
  // count at the end.
  Context ctx = Limit(10s);
  {
    auto db = Open(ctx, config);
    if (!db) return Fail("connection failed: " + Valid(db.error().message()));
    // This statement decides the outcome. The two version queries after it are extras: if one
    // fails, the test still succeeds and the version text is just shorter or empty.
    auto one = All(ctx, **db, "SELECT 1");
    if (!one) return Fail("query failed: " + Valid(one.error().message()));
    ConnectionTestResult result;
    result.connected = true;
    result.database = config.database;
    result.driver = "org.postgresql.Driver";
    result.message = "Connected";
    if (auto v = All(ctx, **db, "SELECT version()"); v && !v->empty()) {
      result.serverVersion = Text((*v)[0][0]);
    }
    // PostGIS_Version() doesn't exist where the extension isn't installed; the statement then
    // fails and the server version stands alone.
    if (auto v = All(ctx, **db, "SELECT PostGIS_Version()"); v && !v->empty()) {
      std::string pg = Text((*v)[0][0]);
      if (!pg.empty()) {
        result.serverVersion =
            result.serverVersion.empty() ? "PostGIS " + pg : result.serverVersion + " · PostGIS " + pg;
      }
    }
    (*db)->Close();
    // The two listings open handles of their own, each with a fresh limit of 15 seconds, so the
    // test's own handle is closed first and isn't held open meanwhile.
    relational::CountCatalogue(result, ListSchemas(config),
                               [&](const std::string& s) { return ListTables(config, s); });
    return result;
  }
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  // Besides the system schemas this leaves out the numbered ones that Postgres makes for temporary
  // tables, such as pg_temp_3 and pg_toast_temp_3.
  ORVANE_ASSIGN(auto rows, All(ctx, *db,
                               "SELECT schema_name FROM information_schema.schemata "
                               "WHERE schema_name NOT IN ('pg_catalog', 'information_schema', "
                               "'pg_toast') AND schema_name NOT LIKE 'pg_temp_%' "
                               "AND schema_name NOT LIKE 'pg_toast_temp_%' ORDER BY schema_name"));
  std::vector<SchemaInfo> out;
  for (const auto& r : rows) out.push_back({Text(r[0])});
  return out;
}

// A schema that doesn't exist gives an empty list, not an error, because its name is only a value
// compared in the WHERE clause.
Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  ORVANE_ASSIGN(auto rows, All(ctx, *db,
                               "SELECT table_name, table_type FROM information_schema.tables "
                               "WHERE table_schema = $1 ORDER BY table_name",
                               {schema}));
  std::vector<TableInfo> out;
  for (const auto& r : rows) {
    std::string type = Text(r[1]);
    TableInfo t;
    t.schema = schema;
    t.name = Text(r[0]);
    // Kinds other than views, foreign tables for instance, are reported as "table".
    t.type = (type == "VIEW" || type == "MATERIALIZED VIEW") ? "view" : "table";
    out.push_back(std::move(t));
  }
  return out;
}

// Works in three steps: the columns, which must succeed, then the PostGIS details, then the
// primary key. The last two only enrich the list, so their failure leaves the defaults in place.
Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const {
  std::vector<ColumnInfo> out;
  {
    // The inner block gives the handle back before ListPrimaryKeys opens another, so this call
    // doesn't hold two at once.
    Context ctx = Limit(20s);
    ORVANE_ASSIGN(auto db, Open(ctx, config));
    ORVANE_ASSIGN(auto rows,
                  All(ctx, *db,
                      "SELECT c.column_name, c.data_type, c.udt_name, c.is_nullable, "
                      "c.numeric_scale FROM information_schema.columns c "
                      "WHERE c.table_schema = $1 AND c.table_name = $2 ORDER BY c.ordinal_position",
                      {schema, table}));
    for (const auto& r : rows) {
      ColumnInfo c;
      c.name = Text(r[0]);
      c.dataType = Text(r[1]);
      c.udtName = Text(r[2]);
      c.isNullable = Text(r[3]) == "YES";
      // The type name alone marks a column as spatial, so the mark is right even when the details
      // below can't be read.
      c.isGeometry = c.udtName == "geometry" || c.udtName == "geography";
      // numeric(10,2) reports scale 2, but a plain numeric reports NULL, which must stay unset
      // rather than turn into 0.
      if (c.udtName == "numeric" && !Text(r[4]).empty()) c.scale = relational::CellInt(r[4]);
      // The catalogue reports no scale for money, so it is set here.
      if (c.udtName == "money") c.scale = 2;
      out.push_back(std::move(c));
    }
    // Without PostGIS there is no geometry_columns view; the listing stands without details.
    if (auto details = All(ctx, *db,
                           "SELECT f_geometry_column, type, srid FROM geometry_columns "
                           "WHERE f_table_schema = $1 AND f_table_name = $2",
                           {schema, table})) {
      // Details are matched by column name. PostGIS lists geography columns in a view of their
      // own, geography_columns, so they find no entry here and keep only the mark set above.
      std::map<std::string, std::pair<std::string, int64_t>> byName;
      for (const auto& r : *details) byName[Text(r[0])] = {Text(r[1]), relational::CellInt(r[2])};
      for (auto& c : out) {
        auto it = byName.find(c.name);
        if (it == byName.end()) continue;
        c.isGeometry = true;
        c.geometryType = it->second.first;
        c.srid = it->second.second;
      }
    }
  }
  // In a key of several columns each of them is marked; their order within the key is lost here
  // and is available from ListPrimaryKeys.
  if (auto keys = ListPrimaryKeys(config, schema, table)) {
    std::set<std::string> set(keys->begin(), keys->end());
    for (auto& c : out) c.isPrimaryKey = set.contains(c.name);
  }
  return out;
}

Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string& schema,
                                                           const std::string& table) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  // Postgres lets two tables of one schema use the same constraint name, so the join compares
  // schema and table as well as the name. The columns come in key order, which can differ from
  // their order in the table; a table without a key gives an empty list.
  ORVANE_ASSIGN(auto rows, All(ctx, *db,
                               "SELECT kcu.column_name FROM information_schema.table_constraints tc "
                               "JOIN information_schema.key_column_usage kcu "
                               "ON tc.constraint_name = kcu.constraint_name "
                               "AND tc.table_schema = kcu.table_schema "
                               "AND tc.table_name = kcu.table_name "
                               "WHERE tc.constraint_type = 'PRIMARY KEY' AND tc.table_schema = $1 "
                               "AND tc.table_name = $2 ORDER BY kcu.ordinal_position",
                               {schema, table}));
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(Text(r[0]));
  return out;
}

// Returns one entry per column pair, not per key. A key (a, b) that refers to (x, y) gives two
// entries with the same constraint name, a to x and then b to y, so callers have to group by name.
Result<std::vector<ForeignKeyInfo>> Provider::ListForeignKeys(const ConnectionConfig& config,
                                                              const std::string& schema,
                                                              const std::string& table) const {
  Context ctx = Limit(15s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  // conkey and confkey list the key's columns in the same order: pair them by position.
  ORVANE_ASSIGN(auto rows, All(ctx, *db,
                               "SELECT c.conname::text, sn.nspname::text, st.relname::text, "
                               "sa.attname::text, tn.nspname::text, tt.relname::text, "
                               "ta.attname::text "
                               "FROM pg_catalog.pg_constraint c "
                               "JOIN pg_catalog.pg_class st ON st.oid = c.conrelid "
                               "JOIN pg_catalog.pg_namespace sn ON sn.oid = st.relnamespace "
                               "JOIN pg_catalog.pg_class tt ON tt.oid = c.confrelid "
                               "JOIN pg_catalog.pg_namespace tn ON tn.oid = tt.relnamespace "
                               "CROSS JOIN LATERAL unnest(c.conkey, c.confkey) "
                               "WITH ORDINALITY AS k(src, dst, pos) "
                               "JOIN pg_catalog.pg_attribute sa "
                               "ON sa.attrelid = c.conrelid AND sa.attnum = k.src "
                               "JOIN pg_catalog.pg_attribute ta "
                               "ON ta.attrelid = c.confrelid AND ta.attnum = k.dst "
                               "WHERE c.contype = 'f' AND sn.nspname = $1 AND st.relname = $2 "
                               "ORDER BY c.conname, k.pos",
                               {schema, table}));
  std::vector<ForeignKeyInfo> out;
  for (const auto& r : rows) {
    // The entry is filled by position, so the order of the SELECT list matters: constraint, then
    // schema, table and column of the referring side, then the same three of the referred side.
    out.push_back({Text(r[0]), Text(r[1]), Text(r[2]), Text(r[3]), Text(r[4]), Text(r[5]),
                   Text(r[6])});
  }
  return out;
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params,
                                                            int64_t limit) const {
  return PreviewQueryContext(Limit(30s), config, query, params, limit);
}

Result<std::optional<PreviewResult>> Provider::PreviewQueryContext(const Context& given,
                                                                   const ConnectionConfig& config,
                                                                   const std::string& query,
                                                                   const ParamValues& params,
                                                                   int64_t limit) const {
  // A deadline set by the caller is kept, even if it is longer than 30 seconds; only a context
  // without one gets the default. PreviewQuery passes a context that already has its deadline and
  // so takes the first branch.
  Context ctx = given.Deadline() ? given.WithCancel() : given.WithTimeout(30s);
  // The shared code does the work and calls back for what differs here: the options, the way to
  // open a handle and the wording of failures.
  return relational::PreviewSource(ctx, config, query, params, limit, PreviewOptions(), Open,
                                   PreviewFailure);
}

Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config) {
  // Uses the same options and the same way of opening as the preview, so SQL with parameters is
  // understood alike in both. No deadline is set at this level.
  return relational::FieldsFromSource(sql, params, config, PreviewOptions(), Open);
}

// Asks up to three sources: type modifiers, the PostGIS views, and last the plain column
// catalogue. The views are still asked for geography when the modifiers have settled the geometry
// columns.
Result<std::vector<GeometryLayerInfo>> Provider::ListGeometryLayers(
    const ConnectionConfig& config) const {
  Context ctx = Limit(20s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  std::vector<GeometryLayerInfo> out;
  // Holds each column already listed. The sources can overlap, and the first one to name a column
  // wins, so they must run from the most to the least detailed.
  std::set<std::string> seen;
  auto add = [&](const std::vector<Value>& r, bool fromViews) {
    GeometryLayerInfo l;
    l.schema = Text(r[0]);
    l.table = Text(r[1]);
    l.geometryColumn = Text(r[2]);
    l.geometryType = Text(r[3]);
    // Rows of the last fallback have only four cells, so r[4] must not be read for them; their
    // SRID is set to 0.
    l.srid = fromViews ? relational::CellInt(r[4]) : 0;
    if (seen.insert(l.schema + "." + l.table + "." + l.geometryColumn).second) {
      out.push_back(std::move(l));
    }
  };
  // The geometry_columns view reads every table's constraints (over a second for 2,000
  // tables); the type modifiers give the same answer at once. Only a column without one (typed
  // by constraints, the old way) needs the view.
  static const char* const kTypmod =
      "SELECT n.nspname::text, c.relname::text, a.attname::text, "
      "replace(replace(upper(postgis_typmod_type(a.atttypmod)), 'ZM', ''), 'Z', ''), "
      "postgis_typmod_srid(a.atttypmod), a.atttypmod "
      "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "WHERE a.atttypid = 'geometry'::regtype AND a.attnum > 0 AND NOT a.attisdropped "
      "AND c.relkind IN ('r', 'v', 'm', 'f', 'p') AND NOT pg_is_other_temp_schema(c.relnamespace) "
      "AND has_table_privilege(c.oid, 'SELECT') ORDER BY 1, 2, 3";
  // Becomes true once the statement runs, and false again on a column without a modifier. If it
  // stays false, as it does without PostGIS, the geometry_columns view is asked instead.
  bool typmods = false;
  if (auto rows = db->Query(ctx, kTypmod)) {
    typmods = true;
    std::vector<std::vector<Value>> found;
    while (true) {
      auto more = rows->Next();
      if (!more || !*more) break;
      found.push_back(rows->Values());
      // A modifier of -1 says that the column was declared as plain geometry, with no type or SRID
      // to read from it. One such column is enough to drop all rows found here and let the view
      // answer for every table.
      if (relational::CellInt(found.back()[5]) < 0) typmods = false;
    }
    if (typmods) {
      for (const auto& r : found) add(r, true);
    }
  }
  // A failing view (no PostGIS) adds nothing; the rows read before stay.
  for (const char* sql :
       {typmods ? nullptr
                : "SELECT f_table_schema::text, f_table_name::text, f_geometry_column::text, type, srid "
                  "FROM geometry_columns ORDER BY 1, 2, 3",
        "SELECT f_table_schema::text, f_table_name::text, f_geography_column::text, type, srid "
        "FROM geography_columns ORDER BY 1, 2, 3"}) {
    // The null entry stands for the geometry_columns query when the modifiers have already given
    // the answer.
    if (sql == nullptr) continue;
    auto rows = db->Query(ctx, sql);
    if (!rows) continue;
    while (true) {
      auto more = rows->Next();
      if (!more || !*more) break;
      add(rows->Values(), true);
    }
  }
  // Reached only when no source named a layer. The columns are then found by type name alone, so
  // the geometry type reads "geometry" or "geography" and the SRID is 0.
  if (!out.empty()) return out;
  auto rows = db->Query(ctx,
                        "SELECT table_schema::text, table_name::text, column_name::text, "
                        "udt_name::text FROM information_schema.columns "
                        "WHERE udt_name IN ('geometry', 'geography') "
                        "AND table_schema NOT IN ('pg_catalog', 'information_schema') "
                        "ORDER BY 1, 2, 3");
  // A refused statement ends in an empty list, while an error in the middle of reading is returned
  // to the caller.
  if (!rows) return out;
  while (true) {
    ORVANE_ASSIGN(bool more, rows->Next());
    if (!more) break;
    add(rows->Values(), false);
  }
  return out;
}

Result<GeometryLayerInfo> Provider::LayerExtent(const ConnectionConfig& config,
                                                const std::string& schema,
                                                const std::string& table,
                                                const std::string& column) const {
  // The names are checked before a connection is opened, so a bad call costs no round trip.
  ORVANE_ASSIGN(GeometryLayerInfo info, relational::ExtentTarget(schema, table, column));
  Context ctx = Limit(30s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  // ST_Extent has no geography form; the cast is a no-op for geometry.
  std::string sql = fmt::format(
      "SELECT ST_XMin(e), ST_YMin(e), ST_XMax(e), ST_YMax(e) FROM "
      "(SELECT ST_Extent({0}::geometry) AS e FROM {1}.{2}) AS x",
      QuoteIdent(column), QuoteIdent(schema), QuoteIdent(table));
  // ST_Extent reads every row of the table, which is why this call gets 30 seconds. The inner
  // select computes the box once and the outer one takes its four sides. A table without rows
  // still gives one row, with NULL bounds.
  ORVANE_ASSIGN(auto rows, All(ctx, *db, sql));
  if (rows.empty() || rows[0].size() < 4) return info;
  relational::SetExtent(info, rows[0]);
  return info;
}

// Fills in the extents of many layers with few statements. The list keeps its length and order; a
// layer that can't be measured comes back as it was. Only a failure to open the handle is returned
// as an error.
Result<std::vector<GeometryLayerInfo>> Provider::LayerExtents(const ConnectionConfig& config,
                                                              std::vector<GeometryLayerInfo> layers) const {
  const std::vector<size_t> open = relational::Unmeasured(layers);
  if (open.empty()) return layers;
  Context ctx = Limit(20s);
  ORVANE_ASSIGN(auto db, Open(ctx, config));
  // `perLayer` over the VALUES v(k, s, t, c) of up to 500 layers (number, schema, table, column),
  // answering k and the four bounds; false when the statement fails.
  auto inOne = [&](const std::vector<size_t>& which, size_t from, size_t to, std::string_view perLayer) {
    std::string values;
    std::vector<Value> args;
    for (size_t j = from; j < to; ++j) {
      const auto& l = layers[which[j]];
      // Each layer takes four parameters, so numbering goes on from the count so far: the first
      // uses $1 to $4, the second $5 to $8. The casts in the text give the VALUES columns their
      // types, which bare parameters don't have.
      const size_t n = args.size();
      values += fmt::format("{}(${}::int, ${}::text, ${}::text, ${}::text)", j == from ? "" : ", ", n + 1, n + 2,
                            n + 3, n + 4);
      // The first value is the layer's index in the full list, not its place in this batch, so an
      // answer finds its layer whatever order the rows come in.
      args.insert(args.end(), {static_cast<int64_t>(which[j]), l.schema, l.table, l.geometryColumn});
    }
    // The text goes through fmt, so perLayer must hold exactly one pair of braces, for the values,
    // and no others.
    auto rows = All(ctx, *db, fmt::format(fmt::runtime(perLayer), values), args);
    if (!rows) return false;
    for (const auto& r : *rows) {
      const int64_t i = relational::CellInt(r[0]);
      // The index comes back from the server, so it is checked against the list before it is used.
      if (i >= 0 && static_cast<size_t>(i) < layers.size()) {
        relational::SetExtent(layers[static_cast<size_t>(i)], {r[1], r[2], r[3], r[4]});
      }
    }
    return true;
  };
  // At four parameters a layer this makes 2,000 per statement, well below the 65,535 that the
  // Postgres protocol allows.
  constexpr size_t kPerStatement = 500;
  // A table the server has analysed (it counted rows in it), or a partitioned one, takes
  // ST_EstimatedExtent, which reads the statistics without a look at the rows: NULL where there
  // are none, no geography form, and it refuses a name holding a double quote. Every other
  // table's rows are read.
  std::set<std::string> analysed;
  // If this lookup fails the set stays empty, and every layer is then measured from its rows.
  if (auto rows = All(ctx, *db,
                      "SELECT n.nspname::text, c.relname::text, a.attname::text FROM pg_catalog.pg_attribute a "
                      "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                      "WHERE a.atttypid = 'geometry'::regtype AND a.attnum > 0 AND NOT a.attisdropped "
                      "AND (c.reltuples > 0 OR c.relkind = 'p')")) {
    // Postgres names can't contain a zero byte, so joining with one keeps schema "a.b" with table
    // "c" apart from schema "a" with table "b.c". The lookup below has to build its key the same
    // way.
    for (const auto& r : *rows) analysed.insert(Text(r[0]) + '\0' + Text(r[1]) + '\0' + Text(r[2]));
  }
  std::vector<size_t> estimated;
  for (size_t i : open) {
    const auto& l = layers[i];
    if (analysed.contains(l.schema + '\0' + l.table + '\0' + l.geometryColumn) &&
        (l.schema + l.table + l.geometryColumn).find('"') == std::string::npos) {
      estimated.push_back(i);
    }
  }
  // The result of inOne is ignored on purpose: a layer left without an extent, by a failed
  // statement or missing statistics, is picked up by the exact reading below. OFFSET 0 stops the
  // planner from merging the inner select into the outer one, which would run the estimate once
  // for each of the four sides.
  for (size_t from = 0; from < estimated.size(); from += kPerStatement) {
    inOne(estimated, from, std::min(estimated.size(), from + kPerStatement),
          "SELECT k, ST_XMin(e), ST_YMin(e), ST_XMax(e), ST_YMax(e) FROM (SELECT v.k, "
          "ST_EstimatedExtent(v.s, v.t, v.c) AS e FROM (VALUES {}) AS v(k, s, t, c) OFFSET 0) AS x");
  }
  // The others' ST_Extent, run by the server inside one statement (query_to_xml runs the query it
  // is given): a statement's round trips cost more than reading a small table. A statement that
  // fails, on some table that cannot be read, is halved until the table is found alone.
  std::vector<size_t> exact;
  // Has to come after the estimates, since it collects the layers that still have no extent.
  for (size_t i : open) {
    if (!layers[i].hasExtent) exact.push_back(i);
  }
  // Of four layers with the third unreadable, 0 to 4 fails, 0 to 2 succeeds, 2 to 4 fails, then 2
  // to 3 fails alone and is given up, and 3 to 4 succeeds. One bad table thus costs a few more
  // statements and not the results of its neighbours. It is a std::function because it calls
  // itself.
  std::function<void(size_t, size_t)> read = [&](size_t from, size_t to) {
    // Once the deadline has passed each statement would fail, and without this check the halving
    // would go on down to single layers for nothing.
    if (ctx.Done()) return;
    if (inOne(exact, from, to,
              "SELECT k, m[1]::float8, m[2]::float8, m[3]::float8, m[4]::float8 FROM (SELECT v.k, regexp_match("
              "query_to_xml(format('SELECT ST_Extent(%I::geometry)::text AS e FROM %I.%I', v.c, v.s, v.t), false, "
              "true, '')::text, '<e>BOX\\(([^ ]+) ([^,]+),([^ ]+) ([^)]+)\\)</e>') AS m "
              "FROM (VALUES {}) AS v(k, s, t, c) OFFSET 0) AS y") ||
        to - from == 1) {
      return;
    }
    // The halves share no layer and leave none out; with at least two layers both are non-empty,
    // so the recursion ends.
    read(from, from + (to - from) / 2);
    read(from + (to - from) / 2, to);
  };
  for (size_t from = 0; from < exact.size(); from += kPerStatement) read(from, std::min(exact.size(), from + kPerStatement));
  return layers;
}

// For places where a value has to stand in the SQL text itself. Single quotes are doubled, so
// O'Brien becomes 'O''Brien'.
std::string literalSQL(const json::Value& v) {
  if (v.is_null()) return "NULL";
  if (v.is_boolean()) return v.get<bool>() ? "TRUE" : "FALSE";
  if (v.is_string()) return "'" + strings::ReplaceAll(v.get<std::string>(), "'", "''") + "'";
  // Integers are tested before numbers in general, because a double can't hold them all:
  // 9007199254740993 would come out as 9007199254740992.
  if (v.is_number_integer()) return v.dump();
  if (v.is_number()) return numfmt::Shortest(v.get<double>());
  // Arrays and objects end up here and are written as their JSON text in a quoted literal.
  return "'" + strings::ReplaceAll(v.dump(), "'", "''") + "'";
}

// Makes the inside of an IN list: [1, "a"] gives 1, 'a'. A single value that is neither an array
// nor a string is written as one literal.
std::string literalListSQL(const json::Value& v) {
  if (!v.is_array() && !v.is_string()) return literalSQL(v);
  std::vector<std::string> parts;
  for (const auto& item : jaspersql::CollectionItems(v)) parts.push_back(literalSQL(item));
  // An empty list becomes NULL because Postgres rejects IN () as a syntax error; IN (NULL) is
  // valid and matches no row.
  return parts.empty() ? "NULL" : strings::Join(parts, ", ");
}

}  // namespace orvane::provider::postgis
