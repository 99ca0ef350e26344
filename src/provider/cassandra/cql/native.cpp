// The native way: sessions on our CQL client, the catalogue, previews, typed rows and fields.
#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "jaspersql/family.h"
#include "model/bands.h"
#include "provider/cassandra/astra.h"
#include "provider/cassandra/compile.h"
#include "provider/cassandra/cql/astra_ops.h"
#include "provider/cassandra/cql/provider.h"
#include "provider/cassandra/types.h"

namespace orvane::provider::cassandra {

namespace {

using Session = std::unique_ptr<cql::Session>;
using Clock = std::chrono::steady_clock;

// Whole milliseconds, the rest cut off, so 1.9 ms counts as 1. Start must come from the same
// steady clock, which a change of the system time does not move.
std::string Elapsed(Clock::time_point start) {
  return process::FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
}

// Case and outer blanks do not matter: " Verify-CA " gives kVerifyCA. Text outside the three
// names, the empty one included, gives kNone.
cql::TLSMode TLSModeOf(const ConnectionConfig& config) {
  std::string m = strings::ToLower(strings::TrimSpace(config.sslMode));
  if (m == "require") return cql::TLSMode::kRequire;
  if (m == "verify-ca") return cql::TLSMode::kVerifyCA;
  if (m == "verify-full") return cql::TLSMode::kVerifyFull;
  return cql::TLSMode::kNone;
}

// Each native entry point opens a session of its own here and owns it until it returns. Cursors
// only refer to the session, so the caller has to keep it alive while it reads rows.
Result<Session> openSession(const ConnectionConfig& config) {
  cql::Options o;
  o.hosts = ContactPoints(config);
  if (o.hosts.empty()) return Fail("unable to contact Cassandra host: hosts are required");
  // Zero or a negative port means "not set" and becomes 9042, Cassandra's usual port for the
  // native protocol.
  o.port = config.port > 0 ? int(config.port) : 9042;
  o.keyspace = strings::TrimSpace(config.database);
  o.username = strings::TrimSpace(config.username);
  // A password counts only together with a user name; without one it stays unset, even if the
  // config holds one.
  if (!o.username.empty()) o.password = config.password;
  o.localDatacenter = strings::TrimSpace(Option(config, "localDatacenter"));
  o.tls = TLSModeOf(config);
  o.caFile = strings::TrimSpace(Option(config, "sslRootCert"));
  // Names the user but leaves the password out; keep it so when adding to this line.
  log::Printf("[orvane-cassandra] connecting hosts={} port={} keyspace=\"{}\" datacenter=\"{}\" user=\"{}\"",
              strings::Join(o.hosts, ","), o.port, config.database, o.localDatacenter, config.username);
  auto s = cql::Session::Open(o);
  // Failures to connect are worded by friendlyErr, failures of a statement by friendlyQueryErr;
  // the callers pass both on unchanged.
  if (!s) return Fail(friendlyErr(s.error().message()));
  return std::move(*s);
}

// A statement's rows page by page.
class Cursor {
 public:
  // Sends nothing yet. Until Start has run the page is empty and has no paging state, so Next
  // would report the end and columns() would be empty.
  Cursor(cql::Session& s, cql::Prepared p, std::vector<std::optional<std::string>> values, int32_t pageSize)
      : s_(s), p_(std::move(p)), values_(std::move(values)), pageSize_(pageSize) {}

  Status Start() { return Fetch(std::nullopt); }
  const std::vector<cql::Column>& columns() const { return page_.columns; }
  bool morePages() const { return idx_ >= page_.rows.size() && page_.pagingState.has_value(); }

  // The next row, or null at the end; a failed later page is an error.
  Result<const std::vector<std::optional<std::string>>*> Next() {
    // A loop and not a single check, because Cassandra may send a page without rows that still has
    // a paging state. Only a used-up page without that state is the end.
    while (idx_ >= page_.rows.size()) {
      if (!page_.pagingState) return nullptr;
      // Copied out first, since Fetch replaces page_, which holds the state.
      auto state = page_.pagingState;
      ORVANE_TRY(Fetch(state));
    }
    // Points into page_, so the row is good only until a later Next loads another page. Callers
    // convert its values before they ask again.
    return &page_.rows[idx_++];
  }

 private:
  // Runs the same statement with the same values from the given state on; nullopt asks for the
  // first page. On an error page_ and idx_ stay as they were.
  Status Fetch(const std::optional<std::string>& state) {
    // Kept in case the new page comes without column data: line by line decoding needs the types
    // on later pages too. On the first page this copy is empty, so a statement without a result
    // set still shows no columns.
    auto cols = page_.columns;
    auto r = s_.Execute(p_, values_, pageSize_, state);
    if (!r) return Fail(friendlyQueryErr(r.error().message()));
    page_ = std::move(*r);
    if (page_.columns.empty()) page_.columns = cols;
    idx_ = 0;
    return Ok();
  }

  // Not owned: the session has to outlive the cursor.
  cql::Session& s_;
  cql::Prepared p_;
  // Held for the whole read, since each further page executes the statement again with them.
  std::vector<std::optional<std::string>> values_;
  int32_t pageSize_;
  cql::Rows page_;
  // The next row to hand out from page_; equal to the row count once the page is used up.
  size_t idx_ = 0;
};

// Splits a leading "USE ks;" off: one request holds one statement.
std::pair<std::string, std::string> SplitUse(std::string_view query) {
  // Comments go first, so a USE behind a leading comment is still seen and a semicolon inside a
  // comment does not split. "USE ks; SELECT id FROM t" gives {"USE ks", "SELECT id FROM t"}.
  // Without a split the query comes back as written, comments included.
  std::string stripped = jaspersql::StripComments(jaspersql::CassandraMember(), query);
  std::string t = strings::TrimSpace(stripped);
  if (strings::ToUpper(jaspersql::FirstWord(t)) != "USE") return {"", std::string(query)};
  auto semi = t.find(';');
  // A USE without a semicolon has nothing after it to split off, so it stays one statement.
  if (semi == std::string::npos) return {"", std::string(query)};
  return {strings::TrimSpace(std::string_view(t).substr(0, semi)), strings::TrimSpace(std::string_view(t).substr(semi + 1))};
}

// Prepares the bound statement and writes the values by the types the node asks for.
Result<Cursor> Run(cql::Session& s, std::string_view query, const ParamValues& params, int32_t pageSize,
                   bool previewLimit, int64_t limit) {
  // The USE has to run before Prepare, on the same session: the node resolves unqualified table
  // names against the session's keyspace when it prepares.
  auto [use, rest] = SplitUse(query);
  if (!use.empty()) {
    auto r = s.Query(use);
    if (!r) return Fail(friendlyQueryErr(r.error().message()));
  }
  // The limit goes into the text before parameters are bound, so the markers are counted on the
  // final statement. Without previewLimit the limit argument is ignored and the caller counts rows
  // itself.
  std::string text = previewLimit ? jaspersql::WrapLimitForPreview(jaspersql::CassandraMember(), rest, limit) : rest;
  ORVANE_ASSIGN(auto bound, jaspersql::BindParameters(jaspersql::CassandraMember(), text, params));
  auto prepared = s.Prepare(bound.sql);
  if (!prepared) return Fail(friendlyQueryErr(prepared.error().message()));
  // The loop below pairs marker i with value i, so both counts must agree first. With 1 marker and
  // 2 values it would read past the end of binds.
  if (prepared->binds.size() != bound.values.size()) {
    return Failf("the query has {} markers but {} values are bound", prepared->binds.size(), bound.values.size());
  }
  std::vector<std::optional<std::string>> values;
  for (size_t i = 0; i < bound.values.size(); ++i) {
    // The marker's type decides the encoding, not the type of the parameter: the text "5" for an
    // int column is sent as an int. The marker's name is handed over too. The first value that
    // does not fit ends the run before anything is executed.
    ORVANE_ASSIGN(auto b, cql::Encode(prepared->binds[i].type, bound.values[i].ToJSON(), prepared->binds[i].name));
    values.push_back(std::move(b));
  }
  // The prepared statement is moved away only here, after the loop has read its bind types.
  Cursor c(s, std::move(*prepared), std::move(values), pageSize);
  // The first page is fetched here, so an execution error comes out of Run and the callers can
  // rely on columns() at once, even for a result without rows.
  ORVANE_TRY(c.Start());
  return c;
}

// Reads the first column of every row, with null as "". Neither the binds nor the results go
// through Encode or Decode: a text value travels as its plain bytes, so use this for text columns
// only.
Result<std::vector<std::string>> Texts(cql::Session& s, std::string_view query,
                                       const std::vector<std::string>& binds = {}) {
  auto p = s.Prepare(query);
  if (!p) return Fail(friendlyQueryErr(p.error().message()));
  std::vector<std::optional<std::string>> values(binds.begin(), binds.end());
  // 5000 is the size of a page, not a cap: the loop goes on through all pages.
  Cursor c(s, std::move(*p), std::move(values), 5000);
  ORVANE_TRY(c.Start());
  std::vector<std::string> out;
  for (;;) {
    ORVANE_ASSIGN(auto row, c.Next());
    // A null row is the regular end; an error has already left the function in the line above.
    if (!row) break;
    out.push_back(row->empty() ? "" : (*row)[0].value_or(""));
  }
  return out;
}

// System keyspaces are left out here and not in the CQL, so one query serves both the filtered
// list and the full one that TestConnection needs.
Result<std::vector<SchemaInfo>> listKeyspaces(cql::Session& s, bool showSystem) {
  ORVANE_ASSIGN(auto names, Texts(s, "SELECT keyspace_name FROM system_schema.keyspaces"));
  std::vector<SchemaInfo> out;
  for (auto& n : names) {
    if (!showSystem && isSystemKeyspace(n)) continue;
    out.push_back({std::move(n)});
  }
  // Sorted without regard to case: "app" comes before "Sales", while byte order would put the
  // capital S first.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return strings::ToLower(a.name) < strings::ToLower(b.name); });
  log::Printf("[orvane-cassandra] listed {} keyspaces (showSystem={})", out.size(), showSystem);
  return out;
}

// Tables and materialized views end up in one list, told apart by their type. A keyspace that does
// not exist gives an empty list, not an error.
Result<std::vector<TableInfo>> listTables(cql::Session& s, std::string_view keyspace) {
  const std::string ks = strings::TrimSpace(keyspace);
  if (ks.empty()) return Fail("keyspace is required");
  // The name is bound as a value, so it needs no quotes but has to match the stored case exactly.
  ORVANE_ASSIGN(auto tables, Texts(s, "SELECT table_name FROM system_schema.tables WHERE keyspace_name = ?", {ks}));
  std::vector<TableInfo> out;
  for (auto& t : tables) out.push_back({ks, std::move(t), "table", "", ""});
  // Views are optional: if this query fails, the tables are still listed.
  if (auto views = Texts(s, "SELECT view_name FROM system_schema.views WHERE keyspace_name = ?", {ks})) {
    for (auto& v : *views) out.push_back({ks, std::move(v), "view", "", ""});
  }
  // Sorted after both are in, so views stand among the tables by name.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return strings::ToLower(a.name) < strings::ToLower(b.name); });
  log::Printf("[orvane-cassandra] keyspace={} tables={}", ks, out.size());
  return out;
}

// Gives the columns in the order of the key, then the others. A table that is not found gives an
// empty list.
Result<std::vector<columnMeta>> listColumnMeta(cql::Session& s, std::string_view keyspace, std::string_view table) {
  const std::string ks = strings::TrimSpace(keyspace), t = strings::TrimSpace(table);
  if (ks.empty() || t.empty()) return Fail("keyspace and table are required");
  auto p = s.Prepare(
      "SELECT column_name, type, kind, position FROM system_schema.columns WHERE keyspace_name = ? AND table_name = ?");
  if (!p) return Fail(friendlyQueryErr(p.error().message()));
  Cursor c(s, std::move(*p), {ks, t}, 5000);
  ORVANE_TRY(c.Start());
  std::vector<columnMeta> out;
  for (;;) {
    ORVANE_ASSIGN(auto row, c.Next());
    if (!row) break;
    columnMeta m;
    // The indexes follow the SELECT list above; change both together.
    m.name = (*row)[0].value_or("");
    m.type = (*row)[1].value_or("");
    // Brought to lower case here, since the sort below and ListPrimaryKeys compare it exactly.
    m.kind = strings::ToLower(strings::TrimSpace((*row)[2].value_or("")));
    // Position is a number in binary form, unlike the three texts before it, so it has to be
    // decoded by the type the node reports.
    m.position = cql::Decode(c.columns()[3].type, (*row)[3]).integer;
    m.isPrimaryKey = m.kind == "partition_key" || m.kind == "clustering";
    out.push_back(std::move(m));
  }
  // The kind has to be compared before the position, because partition and clustering columns are
  // both counted from 0. For PRIMARY KEY ((id, bucket), ts) id and ts both have position 0, and
  // the rank keeps id, bucket, ts in order. Columns outside the key share one position and so fall
  // through to the name.
  auto rank = [](const std::string& k) { return k == "partition_key" ? 0 : k == "clustering" ? 1 : k == "static" ? 2 : 3; };
  std::stable_sort(out.begin(), out.end(), [&](const columnMeta& a, const columnMeta& b) {
    if (rank(a.kind) != rank(b.kind)) return rank(a.kind) < rank(b.kind);
    if (a.position != b.position) return a.position < b.position;
    return strings::ToLower(a.name) < strings::ToLower(b.name);
  });
  return out;
}

// Any failure gives "", so a missing version does not fail the connection test; the message then
// leaves it out.
std::string releaseVersion(cql::Session& s) {
  auto r = s.Query("SELECT release_version FROM system.local");
  if (!r || r->rows.empty() || r->rows[0].empty()) return "";
  return r->rows[0][0].value_or("");
}

Result<PreviewResult> executePreview(cql::Session& s, const std::string& query, const ParamValues& params,
                                     int64_t limit) {
  // Checked before Run, which already sends statements to the node.
  ORVANE_TRY(jaspersql::EnsureReadOnly(jaspersql::CassandraMember(), query));
  const auto start = Clock::now();
  log::Printf("[orvane-cassandra] query start limit={}", limit);
  // The page is as large as the limit, so 100 rows are asked for at once. The cap of 1 << 30 keeps
  // the cast to int32_t in range for a larger limit.
  ORVANE_ASSIGN(auto c, Run(s, query, params, int32_t(std::min<int64_t>(limit, 1 << 30)), true, limit));
  PreviewResult out;
  if (c.columns().empty()) {
    log::Printf("[orvane-cassandra] query done duration={} rows=0", Elapsed(start));
    return out;
  }
  for (const auto& col : c.columns()) out.columns.push_back(col.name);
  for (;;) {
    // Checked before the next row is asked for, so truncated means the limit was reached, not that
    // more rows are known to exist: with limit 100, exactly 100 rows set it and 99 do not.
    if (limit > 0 && int64_t(out.rows.size()) >= limit) {
      out.truncated = true;
      break;
    }
    ORVANE_ASSIGN(auto row, c.Next());
    if (!row) break;
    std::vector<std::string> cells;
    cells.reserve(row->size());
    for (size_t i = 0; i < row->size(); ++i) cells.push_back(formatCell(cql::Decode(c.columns()[i].type, (*row)[i])));
    out.rows.push_back(std::move(cells));
  }
  log::Printf("[orvane-cassandra] query done duration={} rows={} truncated={}", Elapsed(start), out.rows.size(),
              out.truncated);
  return out;
}

// Unlike the preview, the query text gets no limit: the loop stops at the limit and asks for no
// further page. The result does not say whether rows were left over.
Result<std::vector<TypedRow>> executeTypedRows(cql::Session& s, const std::string& query, const ParamValues& params,
                                               int64_t limit) {
  ORVANE_TRY(jaspersql::EnsureReadOnly(jaspersql::CassandraMember(), query));
  const auto start = Clock::now();
  log::Printf("[orvane-cassandra] fill query start limit={}", limit);
  ORVANE_ASSIGN(auto c, Run(s, query, params, limit > 0 ? int32_t(std::min<int64_t>(limit, 1 << 30)) : 5000, false, 0));
  std::vector<TypedRow> out;
  if (c.columns().empty()) return out;
  // The reference survives a change of page, because Fetch assigns to the same page_ member.
  const auto& cols = c.columns();
  while (limit <= 0 || int64_t(out.size()) < limit) {
    ORVANE_ASSIGN(auto row, c.Next());
    if (!row) break;
    TypedRow r;
    // Rows are keyed by column name, so of two columns with the same name the later value stays.
    for (size_t i = 0; i < row->size(); ++i) r[cols[i].name] = jasperValue(cql::Decode(cols[i].type, (*row)[i]));
    out.push_back(std::move(r));
  }
  log::Printf("[orvane-cassandra] fill query done duration={} rows={}", Elapsed(start), out.size());
  return out;
}

// Only the column data of the first page is used and no row is read, so it works on an empty table
// too. Page size and limit of 1 keep the query small.
Result<std::vector<ColumnInfo>> discoverColumnsFromCQL(cql::Session& s, const std::string& query,
                                                       const ParamValues& params) {
  ORVANE_TRY(jaspersql::EnsureReadOnly(jaspersql::CassandraMember(), query));
  ORVANE_ASSIGN(auto c, Run(s, query, params, 1, true, 1));
  if (c.columns().empty()) return Fail("CQL returned no columns");
  std::vector<ColumnInfo> out;
  for (const auto& col : c.columns()) {
    ColumnInfo i;
    i.name = col.name;
    i.dataType = col.type.Name();
    i.udtName = i.dataType;
    // The result describes names and types but not whether a column can be null, so each one is
    // taken as nullable.
    i.isNullable = true;
    out.push_back(std::move(i));
  }
  return out;
}

}  // namespace

// Needs no connection. The filter goes in as written, without the word WHERE: " id = 5 " becomes
// "WHERE id = 5" on a line of its own.
Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  std::string q = BuildSelectCQL(spec.schema, spec.table, spec.fields);
  std::string filter = strings::TrimSpace(spec.filter);
  if (!filter.empty()) q += "\nWHERE " + filter;
  return q;
}

// Only a failed connection or a keyspace that is not found fails the test. The version and the
// counts are extras: when their queries fail, they stay empty or 0.
Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  if (IsAstra(config)) return astraTestConnection(config);
  ORVANE_ASSIGN(auto s, openSession(config));
  ConnectionTestResult r;
  r.connected = true;
  r.database = config.database;
  r.driver = "Orvane CQL native protocol v4";
  r.currentUser = config.username;
  r.message = "Connected";
  r.serverVersion = releaseVersion(*s);
  const std::string k = strings::TrimSpace(config.database);
  r.currentSchema = k;
  std::vector<SchemaInfo> listed;
  if (auto ks = listKeyspaces(*s, ShowSystemKeyspaces(config))) listed = std::move(*ks);
  r.schemaCount = int64_t(listed.size());
  if (!k.empty()) {
    if (auto t = listTables(*s, k)) r.tableCount = int64_t(t->size());
    // Listed again with the system keyspaces, since the configured one may be among those the
    // first list hides.
    auto all = listKeyspaces(*s, true);
    bool found = false;
    if (all) {
      for (const auto& ks : *all) found = found || strings::EqualFold(ks.name, k);
    }
    if (!found) return Failf("keyspace does not exist: {}", k);
  } else {
    // Without a keyspace the tables of each listed one are added up, with at least one round of
    // queries per keyspace. System tables count only if those keyspaces are shown.
    for (const auto& ks : listed) {
      if (auto t = listTables(*s, ks.name)) r.tableCount += int64_t(t->size());
    }
  }
  r.message = "Connected · " + hostPortLabel(config);
  if (!r.serverVersion.empty()) r.message += " · Cassandra " + r.serverVersion;
  log::Printf("[orvane-cassandra] test ok hosts={} keyspace=\"{}\" schemas={} tables={}", hostPortLabel(config),
              config.database, r.schemaCount, r.tableCount);
  return r;
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  if (IsAstra(config)) return astraListSchemas(config);
  ORVANE_ASSIGN(auto s, openSession(config));
  return listKeyspaces(*s, ShowSystemKeyspaces(config));
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config, const std::string& schema) const {
  if (IsAstra(config)) return astraListTables(config, schema);
  ORVANE_ASSIGN(auto s, openSession(config));
  return listTables(*s, schema);
}

Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config, const std::string& schema,
                                                      const std::string& table) const {
  if (IsAstra(config)) return astraListColumns(config, schema, table);
  ORVANE_ASSIGN(auto s, openSession(config));
  ORVANE_ASSIGN(auto cols, listColumnMeta(*s, schema, table));
  log::Printf("[orvane-cassandra] columns keyspace={} table={} count={}", schema, table, cols.size());
  return toColumnInfos(cols);
}

// The order matters and comes from listColumnMeta: partition columns first, then clustering
// columns, each by position.
Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config, const std::string& schema,
                                                           const std::string& table) const {
  if (IsAstra(config)) return astraListPrimaryKeys(config, schema, table);
  ORVANE_ASSIGN(auto s, openSession(config));
  ORVANE_ASSIGN(auto cols, listColumnMeta(*s, schema, table));
  std::vector<std::string> out;
  for (const auto& c : cols) {
    if (c.kind == "partition_key" || c.kind == "clustering") out.push_back(c.name);
  }
  return out;
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config, const std::string& query,
                                                            const ParamValues& params, int64_t limit) const {
  if (IsAstra(config)) {
    ORVANE_ASSIGN(auto r, astraPreview(config, query, params, limit));
    return std::optional(std::move(r));
  }
  ORVANE_ASSIGN(auto s, openSession(config));
  // Zero or less becomes 100, so executePreview gets a positive limit. The Astra branch above
  // passes the limit on as it came.
  ORVANE_ASSIGN(auto r, executePreview(*s, query, params, limit <= 0 ? 100 : limit));
  return std::optional(std::move(r));
}

Result<std::vector<TypedRow>> FetchTypedRows(const std::string& query, const ParamValues& params, int64_t limit,
                                             const ConnectionConfig& config) {
  if (IsAstra(config)) return astraFetchTypedRows(config, query, params, limit);
  ORVANE_ASSIGN(auto s, openSession(config));
  // Zero or less becomes 5000 rows in all, which is then also the page size.
  return executeTypedRows(*s, query, params, limit <= 0 ? 5000 : limit);
}

Result<std::vector<model::Field>> FieldsFromCQL(const std::string& query, const ParamValues& params,
                                                const ConnectionConfig& config) {
  if (IsAstra(config)) return astraFieldsFromCQL(config, query, params);
  ORVANE_ASSIGN(auto s, openSession(config));
  ORVANE_ASSIGN(auto cols, discoverColumnsFromCQL(*s, query, params));
  std::vector<model::Field> out;
  for (const auto& c : cols) {
    model::Field f;
    // Ids are new on each call, so reading the same query twice gives fields with different ids.
    f.id = uuid::NewString();
    f.name = c.name;
    // Maps the CQL type name, such as uuid to java.util.UUID. The data type below is derived from
    // this class, so the class has to be set first.
    f.class_ = MapJavaClass(c.dataType);
    f.dataType = model::DataTypeFromJavaClass(f.class_);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace orvane::provider::cassandra
