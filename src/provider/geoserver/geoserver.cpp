/*
 * Serves GeoServer through the data provider interface: browsing lists workspaces, feature types
 * and attributes, and queries turn report SQL into WFS requests. Preview and report filling both
 * go through RunQuery, which translates the SQL, resolves its type against the server's list and
 * fetches rows; they differ in row limit and value form. Types without a workspace appear under
 * the schema "default", and BuildQuery writes that same name, so its output can be translated
 * back. The connection test goes by WMS capabilities rather than WFS.
 */
#include "provider/geoserver/geoserver.h"

#include <algorithm>
#include <set>

#include "base/strings.h"
#include "base/url.h"
#include "provider/wms/wms.h"

namespace orvane::provider::geoserver {
namespace {

constexpr auto kListTimeout = std::chrono::seconds(45);
// One deadline covers the whole run: discovery, attribute description and all pages share the same
// context, so this is not a limit per request.
constexpr auto kQueryTimeout = std::chrono::seconds(90);

// Quotes an SQL identifier, doubling inner quotes: b"c becomes "b""c".
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

std::string WorkspaceOf(const FeatureTypeRef& t) { return t.schema.empty() ? "default" : t.schema; }

// Columns holds the selected fields in SELECT order and is empty for SELECT *.
struct QueryRun {
  std::vector<Row> rows;
  std::vector<std::string> columns;
};

// Translation comes first, so SQL that cannot be expressed in WFS is refused before a request is
// made.
Result<QueryRun> RunQuery(const std::string& sql, const ParamValues& values, int64_t limit,
                          const ConnectionConfig& config) {
  ORVANE_ASSIGN(WFSQuery q, TranslateQuery(sql, &values));
  const Context ctx = Context::Background().WithTimeout(kQueryTimeout);
  ORVANE_ASSIGN(auto types, DiscoverFeatureTypes(ctx, config));
  auto [ws, name] = SplitTypeName(q.typeName);
  // The name in the SQL is replaced by the server's own entry, which is what the attributes are
  // then described from.
  ORVANE_ASSIGN(FeatureTypeRef type, FindFeatureType(types, ws, name));
  std::vector<FieldType> fields;
  // A failed description does not fail the query: the field types just stay empty and the rows are
  // fetched without them.
  if (auto columns = DescribeFields(ctx, config, type)) {
    for (const auto& c : *columns) fields.push_back(FieldTypeOf(c));
  }
  ORVANE_ASSIGN(auto rows, FetchRows(ctx, q, fields, limit, config));
  return QueryRun{std::move(rows), q.fields};
}

}  // namespace

Result<std::string> CapabilitiesURL(std::string_view baseURL, std::string_view workspace) {
  std::string base(baseURL);
  const std::string ws = strings::TrimSpace(workspace);
  std::string address;
  if (!ws.empty()) {
    // A workspace's virtual service hangs off the service root, not off a /wms or /ows path.
    address = ServiceRoot(base) + "/" + url::PathEscape(ws) + "/wms";
  } else {
    // Lowercased only for the comparison; the address itself keeps its case, since paths may be
    // case-sensitive.
    const std::string lower = strings::ToLower(base);
    address = strings::HasSuffix(lower, "/wms") || strings::Contains(lower, "/wms?") ? base : base + "/wms";
  }
  auto u = url::ParseURL(address);
  if (!u) return Fail("invalid GeoServer URL: parse error");
  url::QueryValues q = url::ParseQuery(u->rawQuery);
  q["SERVICE"] = {"WMS"};
  q["REQUEST"] = {"GetCapabilities"};
  if (auto v = q.find("VERSION"); v == q.end() || v->second.empty() || v->second[0].empty()) {
    q["VERSION"] = {"1.3.0"};
  }
  u->rawQuery = url::EncodeQuery(q);
  u->forceQuery = false;
  return u->String();
}

std::string BasicAuthHeader(const ConnectionConfig& config) { return wms::BasicAuthHeader(config); }
void ApplyBasicAuth(netsafe::Request& request, const ConnectionConfig& config) {
  wms::ApplyBasicAuth(request, config);
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  const std::string base = BaseURL(config);
  if (Status ok = netsafe::ValidateServiceURL(base); !ok) {
    // An empty base fails validation as well, and gets a message that names the missing setting.
    return Fail(base.empty() ? "GeoServer base URL is required" : ok.error().message());
  }
  ORVANE_ASSIGN(std::string address, CapabilitiesURL(base, strings::TrimSpace(Option(config, "defaultWorkspace"))));
  // An unknown workspace or a disabled service answers an exception report at 200.
  ORVANE_TRY(wms::ReadCapabilities(address, config, "GeoServer"));
  ConnectionTestResult t;
  t.connected = true;
  t.database = base;
  t.driver = "GeoServer WMS";
  t.message = "Connected";
  return t;
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  const Context ctx = Context::Background().WithTimeout(kListTimeout);
  ORVANE_ASSIGN(auto types, DiscoverFeatureTypes(ctx, config));
  // The set removes repeats, as many types share a workspace, and leaves the names sorted.
  std::set<std::string> names;
  for (const auto& t : types) names.insert(WorkspaceOf(t));
  std::vector<SchemaInfo> out;
  for (const auto& n : names) out.push_back({n});
  return out;
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& rawSchema) const {
  const Context ctx = Context::Background().WithTimeout(kListTimeout);
  ORVANE_ASSIGN(auto types, DiscoverFeatureTypes(ctx, config));
  const std::string schema = strings::TrimSpace(rawSchema);
  std::vector<TableInfo> out;
  for (const auto& t : types) {
    // An empty schema lists the types of every workspace; otherwise the match ignores case.
    if (schema.empty() || strings::EqualFold(WorkspaceOf(t), schema)) {
      out.push_back({WorkspaceOf(t), t.name, "table", "", ""});
    }
  }
  std::sort(out.begin(), out.end(), [](const TableInfo& a, const TableInfo& b) {
    return std::tie(a.schema, a.name) < std::tie(b.schema, b.name);
  });
  return out;
}

Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config, const std::string& schema,
                                                      const std::string& table) const {
  const Context ctx = Context::Background().WithTimeout(kListTimeout);
  ORVANE_ASSIGN(auto types, DiscoverFeatureTypes(ctx, config));
  ORVANE_ASSIGN(FeatureTypeRef type, FindFeatureType(types, schema, table));
  return DescribeFields(ctx, config, type);
}

// Builds SQL in the shape TranslateQuery reads. Names are quoted, but the filter is appended as
// written, so its parameters are still placeholders until the query runs. No fields gives SELECT
// *.
Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  if (strings::TrimSpace(spec.table).empty()) return Fail("feature type name is required");
  std::vector<std::string> select;
  for (const auto& f : spec.fields) select.push_back(Quoted(f));
  std::string schema = strings::TrimSpace(spec.schema);
  if (schema.empty()) schema = "default";
  std::string sql = "SELECT " + (select.empty() ? std::string("*") : strings::Join(select, ", ")) + " FROM " +
                    Quoted(schema) + "." + Quoted(spec.table);
  if (!strings::TrimSpace(spec.filter).empty()) sql += " WHERE " + spec.filter;
  return sql;
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config, const std::string& sql,
                                                            const ParamValues& values, int64_t limit) const {
  if (limit <= 0) limit = 100;
  // One row more than asked for shows whether others exist: with the default of 100, 101 are
  // requested and the last is cut off again.
  ORVANE_ASSIGN(QueryRun run, RunQuery(sql, values, limit + 1, config));
  const bool more = static_cast<int64_t>(run.rows.size()) > limit;
  if (more) run.rows.resize(static_cast<size_t>(limit));
  PreviewResult out = RowsToPreview(run.rows, run.columns);
  out.truncated = more;
  return out;
}

Result<std::vector<std::map<std::string, json::Value>>> FetchTypedRows(const ConnectionConfig& config,
                                                                      const std::string& sql,
                                                                      const ParamValues& values,
                                                                      int64_t limit) {
  // A limit of zero or less means 5000 rows here, not unlimited, unlike the 100 of a preview.
  if (limit < 1) limit = 5000;
  ORVANE_ASSIGN(QueryRun run, RunQuery(sql, values, limit, config));
  std::vector<std::map<std::string, json::Value>> out;
  for (const auto& row : run.rows) {
    std::map<std::string, json::Value> m;
    for (const auto& [k, v] : row) m[k] = RunnerValue(v);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace orvane::provider::geoserver
