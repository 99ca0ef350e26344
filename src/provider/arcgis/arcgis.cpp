/*
 * Answers report SQL and catalog calls from an ArcGIS service. RunQuery parses the SQL, finds the
 * layer through ResolveLayer, obtains a token and hands a FeatureQuery to QueryFeatures, which
 * collects pages into text rows and typed rows side by side. The preview path keeps the text and
 * FetchTypedRows keeps the typed values. The catalog methods browse the same service, and the
 * layer labels they list are the table names that ResolveLayer later matches.
 */
#include "provider/arcgis/arcgis.h"

#include <cmath>

#include "base/numfmt.h"
#include "base/strings.h"
#include "base/url.h"

namespace orvane::provider::arcgis {
namespace {

// Each timeout bounds a whole operation: one context is made at the start and passed to every
// service call the operation makes.
constexpr auto kTestTimeout = std::chrono::seconds(45);
constexpr auto kColumnsTimeout = std::chrono::seconds(45);
constexpr auto kTablesTimeout = std::chrono::seconds(60);
constexpr auto kBrowseTimeout = std::chrono::seconds(60);
constexpr auto kQueryTimeout = std::chrono::seconds(90);

constexpr const char* kURLRequired = "ArcGIS FeatureServer / MapServer URL is required";

// Doubles inner quotes so that a name holding one stays a single identifier: a"b becomes "a""b".
std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// ListTables publishes this label and ResolveLayer compares against it, so both must go on using
// this function. A layer with id 3 and a blank name is listed, and found again, as layer_3.
std::string LayerLabel(const LayerInfo& l) {
  std::string name = strings::TrimSpace(l.name);
  return name.empty() ? "layer_" + std::to_string(l.id) : name;
}

struct Resolved {
  LayerInfo layer;
  std::string serviceURL;
};

// Picks the layer by table name if one is given, otherwise by the selected id, otherwise by being
// the only layer. Names match without regard to case, and the first match in service order wins
// when labels repeat.
Result<Resolved> ResolveLayer(const Context& ctx, std::string_view table,
                              const ConnectionConfig& config) {
  ORVANE_ASSIGN(ServiceInfo info,
                BrowseService(ctx, ServiceURL(config), config.username, config.password));
  const std::string wanted = strings::TrimSpace(table);
  const std::string selected = SelectedLayerID(config);
  for (const auto& l : info.layers) {
    if (!wanted.empty() ? strings::EqualFold(LayerLabel(l), wanted)
                        : (!selected.empty() && std::to_string(l.id) == selected)) {
      return Resolved{l, info.serviceUrl};
    }
  }
  // A given name that matches nothing fails here and does not fall through to the single layer,
  // which would return rows from a table the caller did not ask for.
  if (!wanted.empty()) return Failf("layer {} not found on service", strings::Quote(wanted));
  if (info.layers.size() == 1) return Resolved{info.layers[0], info.serviceUrl};
  return Fail("no layer selected");
}

// Runs the report SQL: parse, resolve the layer, token, fields, where and order, paged query.
Result<QueryResult> RunQuery(const ConnectionConfig& config, const std::string& rawSQL,
                             const ParamValues& values, int64_t limit) {
  std::string sql = strings::TrimSpace(rawSQL);
  if (sql.empty()) {
    const std::string name = SelectedLayerName(config);
    // With neither SQL nor a selected layer the result is empty and successful, and the service is
    // not contacted.
    if (name.empty()) return QueryResult{};
    sql = "SELECT * FROM " + Quoted("layers") + "." + Quoted(name);
  }
  ORVANE_ASSIGN(ParsedSQL parsed, ParseGeneratedSQL(sql));
  // The 90 seconds cover the layer lookup, token, field list and all pages together, not each
  // request.
  const Context ctx = Context::Background().WithTimeout(kQueryTimeout);
  ORVANE_ASSIGN(Resolved r, ResolveLayer(ctx, parsed.table, config));
  if (!r.layer.supportsQuery) {
    return Failf("layer {} does not support query", strings::Quote(r.layer.name));
  }
  ORVANE_ASSIGN(std::string token, GetToken(ctx, r.serviceURL, config.username, config.password));
  // The field lookup and the paged query receive the same cell, so they work from one token state.
  TokenCell cell{token};
  FeatureQuery q;
  q.layerUrl = r.layer.layerUrl;
  q.fields = parsed.fields;
  // Without named fields the layer is asked for its own, so that geometry columns can be left out.
  // A failed lookup is not an error: the list stays empty and QueryFeatures then requests "*".
  if (q.fields.empty()) {
    if (auto f = FetchLayerFields(ctx, r.layer.layerUrl, r.serviceURL, config.username, &cell,
                                  config.password)) {
      for (const auto& c : f->columns) {
        if (!c.isGeometry) q.fields.push_back(c.name);
      }
    }
  }
  q.where = RewriteWhereForArcGIS(parsed.where, &values);
  q.orderBy = RewriteOrderBy(parsed.orderBy);
  q.limit = limit;
  q.maxRecordCount = r.layer.maxRecordCount;
  return QueryFeatures(ctx, r.serviceURL, config.username, config.password, &cell, q);
}

// Gives a header when no attribute names have arrived. Blank entries and "*" are dropped because
// they name no column.
std::vector<std::string> RequestedColumns(const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    if (!f.empty() && f != "*") out.push_back(f);
  }
  return out;
}

// The upper bound is exclusive because 2^63 is one past the largest int64_t, and casting it would
// be undefined. NaN fails both comparisons.
bool WithinInt64(double v) { return v >= -9223372036854775808.0 && v < 9223372036854775808.0; }

}  // namespace

std::string ServiceURL(const ConnectionConfig& config) { return CleanServiceURL(config.host); }
std::string SelectedLayerID(const ConnectionConfig& config) {
  return strings::TrimSpace(Option(config, "selectedLayerId"));
}
std::string SelectedLayerName(const ConnectionConfig& config) {
  return strings::TrimSpace(Option(config, "selectedLayerName"));
}

// Whole values take the integer path, so 3.0 prints without a fraction, while 2.5 goes to
// Shortest. So does 1e19, which is whole but does not fit int64_t. Infinities and NaN give empty
// text.
std::string FormatJSONNumber(double v) {
  if (!std::isfinite(v)) return "";
  if (v == std::trunc(v) && WithinInt64(v)) return numfmt::Int(static_cast<int64_t>(v));
  return numfmt::Shortest(v);
}

std::string FormatAttribute(const JSON& v) {
  if (v.is_null()) return "";
  if (v.is_number_float()) return FormatJSONNumber(v.get<double>());
  if (v.is_number_integer()) return numfmt::Int(v.get<int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // Arrays and objects are kept as their JSON text.
  return v.dump();
}

// Typed counterpart of FormatAttribute. A float 2.0 becomes the integer 2 and 2.5 stays a float;
// non-finite floats become null. Arrays and objects end up as text, so a typed cell holds only a
// scalar.
json::Value CollectionValue(const JSON& v) {
  if (v.is_null()) return nullptr;
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return nullptr;
    if (d == std::trunc(d) && WithinInt64(d)) return static_cast<int64_t>(d);
    return d;
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
    return static_cast<double>(u);
  }
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>();
  return FormatAttribute(v);
}

// A null result gives an empty list. Cells beyond the header are dropped, and if a column name
// repeats, the later column's text replaces the earlier one.
TypedRows PreviewResultToMaps(const PreviewResult* result) {
  TypedRows out;
  if (result == nullptr) return out;
  for (const auto& row : result->rows) {
    std::map<std::string, json::Value> m;
    for (size_t i = 0; i < result->columns.size(); ++i) {
      m[result->columns[i]] = i < row.size() ? row[i] : std::string();
    }
    out.push_back(std::move(m));
  }
  return out;
}

Result<QueryResult> QueryFeatures(const Context& ctx, std::string_view serviceURL,
                                  std::string_view username, std::string_view password,
                                  TokenCell* cell, const FeatureQuery& query) {
  std::string layer = strings::TrimSpace(query.layerUrl);
  if (layer.empty()) return Fail("layer URL is required");
  if (layer.back() == '/') layer.pop_back();
  std::string where = strings::TrimSpace(query.where);
  // A blank filter becomes a condition that is true for every record.
  if (where.empty()) where = "1=1";
  const std::string outFields = query.fields.empty() ? "*" : strings::Join(query.fields, ",");
  const int64_t limit = query.limit > 0 ? query.limit : 100;
  // A layer answers at most its own record limit per page; asking for more would look like the
  // last page.
  int64_t pageSize = std::min<int64_t>(limit, 1000);
  if (query.maxRecordCount > 0) pageSize = std::min(pageSize, query.maxRecordCount);
  QueryResult out;
  std::vector<std::string> noted;
  // Remembers the names already noted, so that noted holds each name once, in order of first
  // appearance.
  std::map<std::string, bool, std::less<>> seen;
  int64_t offset = 0;
  while (static_cast<int64_t>(out.rows.size()) < limit) {
    // The last page asks only for what is missing: a limit of 1000 with a layer limit of 400 gives
    // pages of 400, 400 and 200.
    const int64_t count = std::min(pageSize, limit - static_cast<int64_t>(out.rows.size()));
    std::map<std::string, std::string> form = {
        {"f", "pjson"},
        {"where", where},
        {"outFields", outFields},
        {"returnGeometry", query.returnGeometry ? "true" : "false"},
        {"resultOffset", std::to_string(offset)},
        {"resultRecordCount", std::to_string(count)}};
    if (!strings::TrimSpace(query.orderBy).empty()) form["orderByFields"] = query.orderBy;
    auto page = JSONRequest(ctx, layer + "/query?" + url::EncodeQuery(form), serviceURL, cell,
                            username, password);
    // A failure on a later page fails the whole query, and rows from earlier pages are not
    // returned.
    if (!page) return Failf("feature query failed: {}", page.error().message());
    int64_t received = 0;
    if (auto it = page->find("features"); it != page->end() && it->is_array()) {
      received = static_cast<int64_t>(it->size());
      for (const JSON& feature : *it) {
        // Guards the limit when a page holds more features than were asked for.
        if (static_cast<int64_t>(out.rows.size()) >= limit) break;
        if (!feature.is_object()) continue;
        // A feature without attributes still makes a row, with nulls under the known columns. The
        // object is static so that attrs can point to it.
        static const JSON kEmpty = JSON::object();
        const JSON* attrs = &kEmpty;
        if (auto a = feature.find("attributes"); a != feature.end() && a->is_object()) attrs = &*a;
        for (const auto& [name, _] : attrs->items()) {
          if (seen.emplace(name, true).second) noted.push_back(name);
        }
        auto& columns = out.preview.columns;
        // The header is set once, from the attribute names seen so far or else from the requested
        // fields. Names that first turn up in later features do not add columns.
        if (columns.empty() && !noted.empty()) columns = noted;
        if (columns.empty()) columns = RequestedColumns(query.fields);
        std::vector<std::string> text;
        std::map<std::string, json::Value> typed;
        for (const auto& c : columns) {
          auto a = attrs->find(c);
          // A missing attribute is treated like a null one: empty text in the preview, null in the
          // typed row. Both rows are filled in the same pass and so stay parallel.
          if (a == attrs->end() || a->is_null()) {
            text.emplace_back();
            typed[c] = nullptr;
          } else {
            text.push_back(FormatAttribute(*a));
            typed[c] = CollectionValue(*a);
          }
        }
        out.preview.rows.push_back(std::move(text));
        out.rows.push_back(std::move(typed));
      }
    }
    // Advances by entries received, not rows kept, so that skipped entries are not requested
    // again.
    offset += received;
    const auto more = page->find("exceededTransferLimit");
    const bool exceeded = more != page->end() && more->is_boolean() && more->get<bool>();
    // An empty page ends the loop even if the service reports more, since the offset would no
    // longer move. With 400 asked and 250 received, the loop continues from the new offset only if
    // the transfer limit was exceeded.
    if (received == 0 || (received < count && !exceeded)) break;
  }
  // A query without rows still shows the requested fields as its header.
  if (out.preview.columns.empty()) out.preview.columns = RequestedColumns(query.fields);
  return out;
}

// The limit passes through unchanged, so zero or less falls to the default of 100 in
// QueryFeatures.
Result<TypedRows> FetchTypedRows(const ConnectionConfig& config, const std::string& sql,
                                 const ParamValues& values, int64_t limit) {
  ORVANE_ASSIGN(QueryResult r, RunQuery(config, sql, values, limit));
  return std::move(r.rows);
}

Result<ServiceInfo> Browse(const ConnectionConfig& config) {
  const Context ctx = Context::Background().WithTimeout(kBrowseTimeout);
  return BrowseService(ctx, ServiceURL(config), config.username, config.password);
}

// Produces the SQL form that RunQuery parses: table Roads with field NAME gives SELECT "NAME" FROM
// "layers"."Roads". Names are quoted, while the filter is appended as written.
Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  if (spec.table.empty()) return Fail("layer name is required");
  std::vector<std::string> select;
  for (const auto& f : spec.fields) select.push_back(Quoted(f));
  std::string sql = "SELECT " + (select.empty() ? std::string("*") : strings::Join(select, ", ")) +
                    " FROM " + Quoted(spec.schema.empty() ? "layers" : spec.schema) + "." +
                    Quoted(spec.table);
  if (!strings::TrimSpace(spec.filter).empty()) sql += " WHERE " + spec.filter;
  return sql;
}

// The schema argument is ignored. A blank table name resolves to the selected layer, or to the
// only one.
Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config,
                                                      const std::string&,
                                                      const std::string& table) const {
  const Context ctx = Context::Background().WithTimeout(kColumnsTimeout);
  ORVANE_ASSIGN(Resolved r, ResolveLayer(ctx, table, config));
  ORVANE_ASSIGN(std::string token, GetToken(ctx, r.serviceURL, config.username, config.password));
  TokenCell cell{token};
  ORVANE_ASSIGN(LayerFields f, FetchLayerFields(ctx, r.layer.layerUrl, r.serviceURL,
                                                config.username, &cell, config.password));
  return std::move(f.columns);
}

// Returns an empty list without contacting the service.
Result<std::vector<ForeignKeyInfo>> Provider::ListForeignKeys(const ConnectionConfig&,
                                                              const std::string&,
                                                              const std::string&) const {
  return std::vector<ForeignKeyInfo>{};
}

// Fetches the full column list and keeps the names flagged as keys; the result is empty if none
// are flagged.
Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string& schema,
                                                           const std::string& table) const {
  ORVANE_ASSIGN(auto columns, ListColumns(config, schema, table));
  std::vector<std::string> keys;
  for (const auto& c : columns) {
    if (c.isPrimaryKey) keys.push_back(c.name);
  }
  return keys;
}

// Only checks that a URL is configured; the schema name is fixed and needs no request.
Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  if (ServiceURL(config).empty()) return Fail(kURLRequired);
  return std::vector<SchemaInfo>{{"layers"}};
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string&) const {
  const Context ctx = Context::Background().WithTimeout(kTablesTimeout);
  ORVANE_ASSIGN(ServiceInfo info,
                BrowseService(ctx, ServiceURL(config), config.username, config.password));
  std::vector<TableInfo> out;
  for (const auto& l : info.layers) {
    // Layers that cannot be queried are still listed, as views, though RunQuery refuses to read
    // them.
    out.push_back({"layers", LayerLabel(l), l.supportsQuery ? "table" : "view", "", ""});
  }
  return out;
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& sql,
                                                            const ParamValues& values,
                                                            int64_t limit) const {
  // The default must be applied before the extra row is added: a limit of 0 would otherwise become
  // 1, and the default in QueryFeatures would not take effect.
  if (limit <= 0) limit = 100;
  ORVANE_ASSIGN(QueryResult r, RunQuery(config, sql, values, limit + 1));
  PreviewResult out = std::move(r.preview);
  // With a limit of 100, a 101st row proves that more exist; it is cut off and the preview marked
  // truncated.
  if (static_cast<int64_t>(out.rows.size()) > limit) {
    out.rows.resize(static_cast<size_t>(limit));
    out.truncated = true;
  }
  return out;
}

// Success means that the service could be browsed; no features are queried.
Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  const std::string service = ServiceURL(config);
  if (service.empty()) return Fail(kURLRequired);
  const Context ctx = Context::Background().WithTimeout(kTestTimeout);
  ORVANE_ASSIGN(ServiceInfo info, BrowseService(ctx, service, config.username, config.password));
  const auto n = static_cast<int64_t>(info.layers.size());
  int64_t q = 0;
  for (const auto& l : info.layers) q += l.supportsQuery ? 1 : 0;
  ConnectionTestResult t;
  t.connected = true;
  t.serverVersion = info.serviceType;
  t.database = info.serviceUrl;
  t.driver = "ArcGIS REST";
  t.schemaCount = 1;
  t.tableCount = n;
  t.message = "Connected \u00b7 Detected " + info.serviceType + " (" + std::to_string(n) +
              (n == 1 ? " layer)" : " layers)");
  // The queryable count is added only when it tells something: 3 of 5 layers is mentioned, while
  // all or none is not.
  if (q > 0 && q != n) t.message += " \u00b7 " + std::to_string(q) + " queryable";
  return t;
}

}  // namespace orvane::provider::arcgis
