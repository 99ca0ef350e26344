// Schema browsing, spatial lookups, join suggestions, previews and report connection lookup.
#include <set>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/column_types.h"
#include "model/names.h"
#include "data/internal.h"
#include "data/service.h"
#include "provider/cassandra/cql/provider.h"
#include "provider/bigquery/rest/provider.h"
#include "provider/duckdb/jdbc/provider.h"
#include "provider/csv/csv.h"
#include "provider/arcgis/arcgis.h"
#include "provider/geoserver/geoserver.h"
#include "provider/excel/excel.h"
#include "provider/xml/xml.h"
#include "provider/geometry/geometry.h"
// Last: its namespace provider::json would hide orvane::json in the headers above.
#include "provider/json/json.h"

namespace orvane::data {

namespace {

// Loads the configuration, finds its provider and hands both to f. A failure of either step is
// returned in f's own result type, which is why the return type is deduced from f. The provider is
// held until f returns, so f may use the reference but must not keep it.
template <class F>
auto WithProvider(const Service& s, const std::string& id, F&& f)
    -> decltype(f(std::declval<const provider::DataProvider&>(), std::declval<const ConnectionConfig&>())) {
  ORVANE_ASSIGN(ConnectionConfig config, s.loadConfigFor(id));
  ORVANE_ASSIGN(auto p, s.providerOrErr(config.provider));
  return f(*p, config);
}

// Pairs the loaded configuration with its spatial adapter, because each adapter call needs both.
// Support is checked before the adapter is requested, so an unsupported provider gets a message
// that names it.
Result<std::pair<ConnectionConfig, std::shared_ptr<const provider::geometry::Provider>>> Spatial(
    const Service& s, const std::string& id) {
  ORVANE_ASSIGN(ConnectionConfig config, s.loadConfigFor(id));
  if (!provider::geometry::SupportsProvider(config.provider)) {
    return Failf("spatial reporting for {} is not supported", config.provider);
  }
  ORVANE_ASSIGN(auto adapter, provider::geometry::ForConnection(config.provider));
  return std::pair{std::move(config), std::move(adapter)};
}

// Lower-cased so that foreign keys and query tables meet whatever their case: "Public" and "Towns"
// give "public.towns".
std::string Key(std::string_view schema, std::string_view table) {
  return strings::ToLower(std::string(schema) + "." + std::string(table));
}

}  // namespace

Result<std::vector<provider::SchemaInfo>> Service::ListSchemas(const std::string& id) const {
  return WithProvider(*this, id, [](const auto& p, const auto& c) { return p.ListSchemas(c); });
}

Result<std::vector<provider::TableInfo>> Service::ListTables(const std::string& id,
                                                             const std::string& schema) const {
  return WithProvider(*this, id,
                      [&](const auto& p, const auto& c) { return p.ListTables(c, schema); });
}

Result<std::vector<provider::ColumnInfo>> Service::ListColumns(const std::string& id,
                                                               const std::string& schema,
                                                               const std::string& table) const {
  return WithProvider(
      *this, id, [&](const auto& p, const auto& c) { return p.ListColumns(c, schema, table); });
}

Result<std::vector<provider::ForeignKeyInfo>> Service::ListForeignKeys(
    const std::string& id, const std::string& schema, const std::string& table) const {
  return WithProvider(*this, id, [&](const auto& p, const auto& c) {
    return p.ListForeignKeys(c, schema, table);
  });
}

Result<std::vector<provider::GeometryLayerInfo>> Service::ListGeometryLayers(
    const std::string& id) const {
  ORVANE_ASSIGN(auto spatial, Spatial(*this, id));
  return spatial.second->ListGeometryLayers(spatial.first);
}

Result<provider::GeometryLayerInfo> Service::LayerExtent(const std::string& id,
                                                         const std::string& schema,
                                                         const std::string& table,
                                                         const std::string& column) const {
  ORVANE_ASSIGN(auto spatial, Spatial(*this, id));
  return spatial.second->LayerExtent(spatial.first, schema, table, column);
}

Result<std::vector<provider::GeometryLayerInfo>> Service::LayerExtents(
    const std::string& id, std::vector<provider::GeometryLayerInfo> layers) const {
  ORVANE_ASSIGN(auto spatial, Spatial(*this, id));
  return spatial.second->LayerExtents(spatial.first, std::move(layers));
}

// Proposes joins between the added table and those already in the query, from foreign keys in
// either direction. The added table's keys must be readable, or the call fails; a listing failure
// for another table only loses that table's suggestions.
Result<std::vector<model::QueryJoin>> Service::SuggestJoins(
    const std::string& id, const std::vector<model::QueryTable>& tables,
    const model::QueryTable& added) const {
  ORVANE_ASSIGN(std::vector<provider::ForeignKeyInfo> candidates,
                ListForeignKeys(id, added.schema, added.name));
  for (const auto& t : tables) {
    if (auto more = ListForeignKeys(id, t.schema, t.name)) {
      candidates.insert(candidates.end(), more->begin(), more->end());
    }
  }
  std::map<std::string, const model::QueryTable*> indexed;
  // When two query tables share a schema and name, the later one takes the entry and is the one
  // joined.
  for (const auto& t : tables) indexed[Key(t.schema, t.name)] = &t;
  std::string addedKey = Key(added.schema, added.name);

  std::vector<model::QueryJoin> out;
  std::set<std::string> seen;
  for (const auto& fk : candidates) {
    std::string source = Key(fk.sourceSchema, fk.sourceTable);
    std::string target = Key(fk.targetSchema, fk.targetTable);
    std::string partnerKey, partnerColumn, addedColumn;
    // The existing table always becomes the left side, whichever side holds the key. With orders
    // (id t1) in the query and customers (id t2) added, the key orders.customer_id to customers.id
    // takes the second branch: partner column "customer_id", added column "id".
    if (source == addedKey) {
      partnerKey = target;
      partnerColumn = fk.targetColumn;
      addedColumn = fk.sourceColumn;
    } else if (target == addedKey) {
      partnerKey = source;
      partnerColumn = fk.sourceColumn;
      addedColumn = fk.targetColumn;
    } else {
      continue;
    }
    auto it = indexed.find(partnerKey);
    // Keys to tables outside the query are dropped. Joins refer to tables by identifier, so a
    // table without one cannot take part.
    if (it == indexed.end() || it->second->id.empty() || added.id.empty()) continue;
    // The same key can be listed from both of its tables. The example above gives
    // "t1:customer_id->t2:id" each time, and the second insert fails, so one join results.
    std::string identity = it->second->id + ":" + partnerColumn + "->" + added.id + ":" + addedColumn;
    if (!seen.insert(identity).second) continue;
    model::QueryJoin j;
    j.id = uuid::NewString();
    j.type = "INNER";
    j.leftTableId = it->second->id;
    j.leftColumn = partnerColumn;
    j.rightTableId = added.id;
    j.rightColumn = addedColumn;
    j.autoDetected = true;
    out.push_back(std::move(j));
  }
  return out;
}

// Takes a configuration rather than an identifier, so the values passed in are browsed, not
// whatever is stored under an identifier.
Result<provider::arcgis::ServiceInfo> Service::BrowseArcGISLayers(ConnectionConfig config) const {
  // A saved connection's secret is taken only where resolve found the same endpoint.
  ORVANE_ASSIGN(config, resolve(std::move(config)));
  return provider::arcgis::Browse(config);
}

// Uses a background context and a limit of 100 rows; a caller with its own context or limit uses
// PreviewQueryLimitContext.
Result<provider::PreviewResult> Service::PreviewQuery(const std::string& id, const std::string& sql,
                                                      const provider::ParamValues& values) const {
  return PreviewQueryLimitContext(provider::Context::Background(), id, sql, values, 100);
}

Result<provider::PreviewResult> Service::PreviewQueryLimitContext(
    const provider::Context& ctx, const std::string& id, const std::string& sql,
    const provider::ParamValues& values, int64_t limit) const {
  ORVANE_ASSIGN(ConnectionConfig config, loadConfigFor(id));
  ORVANE_ASSIGN(auto p, providerOrErr(config.provider));
  if (limit <= 0) limit = 100;
  Result<std::optional<provider::PreviewResult>> r;
  // The context reaches only providers that implement ContextPreviewer. For the others the plain
  // preview runs and ctx has no effect.
  if (auto* cp = dynamic_cast<const provider::ContextPreviewer*>(p.get())) {
    r = cp->PreviewQueryContext(ctx, config, sql, values, limit);
  } else {
    r = p->PreviewQuery(config, sql, values, limit);
  }
  if (!r) return std::unexpected(r.error());
  // A provider may succeed without a result; the caller then gets an empty preview instead of
  // having to test for one.
  return r->value_or(provider::PreviewResult{});
}

// Reads rows with typed values through the provider's own reader where there is one, otherwise
// through a preview. sourceRows is passed on only for Excel, CSV, JSON and XML; for other
// providers it is left untouched, so the caller must set it beforehand if it reads it afterwards.
Result<std::vector<std::map<std::string, json::Value>>> Service::FetchCollectionRows(
    const std::string& id, const std::string& query, const provider::ParamValues& values,
    int64_t limit, int64_t* sourceRows) const {
  ORVANE_ASSIGN(ConnectionConfig config, loadConfigFor(id));
  // Zero or a negative limit means 5000 here, not the 100 of the previews.
  if (limit <= 0) limit = 5000;
  if (config.provider == "cassandra") return provider::cassandra::FetchTypedRows(query, values, limit, config);
  if (config.provider == "excel") {
    return provider::excel::FetchTypedRows(config, query, &values, limit, sourceRows);
  }
  if (config.provider == "csv") {
    return provider::csv::FetchTypedRows(config, query, &values, limit, sourceRows);
  }
  if (config.provider == "json") {
    return provider::json::FetchTypedRows(config, query, &values, limit, sourceRows);
  }
  if (config.provider == "xml") {
    return provider::xml::FetchTypedRows(config, query, &values, limit, sourceRows);
  }
  if (config.provider == "bigquery") return provider::bigquery::FetchTypedRows(query, values, limit, config);
  if (config.provider == "arcgis") {
    return provider::arcgis::FetchTypedRows(config, query, values, limit);
  }
  if (config.provider == "geoserver") {
    return provider::geoserver::FetchTypedRows(config, query, values, limit);
  }
  ORVANE_ASSIGN(auto p, providerOrErr(config.provider));
  ORVANE_ASSIGN(auto preview, p->PreviewQuery(config, query, values, limit));
  // A preview without a result is passed on as a null pointer, which the conversion has to accept.
  return provider::arcgis::PreviewResultToMaps(preview ? &*preview : nullptr);
}

namespace {

bool namesEqual(std::string_view a, std::string_view b) {
  return strings::EqualFold(strings::TrimSpace(a), strings::TrimSpace(b));
}
// Provider words compare as the loader reads them ("postgres" is "postgis").
bool providerCompatible(std::string_view wanted, std::string_view saved) {
  // A reference that names no provider matches any saved one.
  if (strings::TrimSpace(wanted).empty()) return true;
  return sqldialect::NormalizeProviderID(wanted) == sqldialect::NormalizeProviderID(saved);
}
// A blank on either side matches, so only two different methods conflict: "astra" against
// "standard" fails, "" against "astra" passes. This is needed because a bound report stores "" for
// most providers, while savedConnectionMethod still returns their option.
bool methodCompatible(std::string_view wanted, std::string_view saved) {
  std::string w = strings::ToLower(strings::TrimSpace(wanted));
  std::string s = strings::ToLower(strings::TrimSpace(saved));
  return w.empty() || s.empty() || w == s;
}

}  // namespace

// Looks for the saved connection by identifier first and by name second, and says in the result
// which way succeeded or why neither did. The provider limits both lookups; the method only
// narrows the lookup by name.
ResolvedConnection ResolveSavedConnection(const Service* service, std::string_view rawID,
                                          std::string_view rawName, std::string_view provider,
                                          std::string_view method) {
  if (!service) return {{}, ResolveUnavailable};
  std::string id = strings::TrimSpace(rawID), name = strings::TrimSpace(rawName);
  if (!id.empty()) {
    auto loaded = service->loadConfigFor(id);
    // An identifier whose connection now has another provider is not accepted; the search goes on
    // by name.
    if (loaded && providerCompatible(provider, loaded->provider)) {
      return {std::move(*loaded), ResolveByID};
    }
    // A fault in the data file ends the search with its message. Any other load failure, such as
    // an unknown identifier, still leaves the name to try.
    if (!loaded && IsDataFileFault(loaded.error())) {
      return {{}, ResolveUnavailable, loaded.error().message()};
    }
  }
  // With neither identifier nor name the report refers to no connection, which is reported apart
  // from one that cannot be found.
  if (name.empty() && id.empty()) return {{}, ResolveNone};
  // A catalogue that cannot be read (a damaged file) is named, not the connection.
  auto entries = service->ListConnections();
  if (!entries) return {{}, ResolveUnavailable, entries.error().message()};
  // Tested after the catalogue is read, so that a failed identifier without a name still reports a
  // catalogue that cannot be read.
  if (name.empty()) return {{}, ResolveUnavailable};
  std::vector<std::string> ids;
  for (const auto& e : *entries) {
    if (namesEqual(e.name, name) && providerCompatible(provider, e.provider) &&
        methodCompatible(method, savedConnectionMethod(e))) {
      ids.push_back(e.id);
    }
  }
  // Two matching connections are never chosen between: running the report on the wrong one would
  // give wrong data without an error.
  if (ids.size() > 1) return {{}, ResolveAmbiguous};
  if (ids.empty()) return {{}, ResolveUnavailable};
  // The match is loaded through loadConfigFor, as in the lookup by identifier, so both ways return
  // the same kind of configuration.
  auto loaded = service->loadConfigFor(ids[0]);
  if (!loaded) {
    return {{}, ResolveUnavailable,
            IsDataFileFault(loaded.error()) ? loaded.error().message() : std::string()};
  }
  return {std::move(*loaded), ResolveByName};
}

std::string ConnectionLabel(std::string_view name, std::string_view id) {
  std::string n = strings::TrimSpace(name);
  return n.empty() ? strings::TrimSpace(id) : n;
}

// The name "Sales" gives "Connection unavailable: Sales"; with a blank name the identifier stands
// in, and with both blank no label is added, even for an ambiguous result.
std::string UnavailableConnectionMessage(std::string_view name, std::string_view id,
                                         bool ambiguous) {
  std::string label = ConnectionLabel(name, id);
  if (label.empty()) return "Connection unavailable";
  if (ambiguous) return "Connection unavailable: " + label + " (more than one saved connection has this name)";
  return "Connection unavailable: " + label;
}

}  // namespace orvane::data

namespace orvane::data {

bool sqliteFamily(std::string_view provider) {
  std::string p = strings::ToLower(strings::TrimSpace(provider));
  return p == "sqlite" || p == "gpkg" || p == "geopackage";
}

// Compares the statements the two definitions produce, without outer blanks, so a change that
// leaves the SQL the same keeps the present fields. An empty field list is always discovered
// again.
bool ShouldRediscoverFields(const std::vector<model::Field>& fields,
                            const model::QueryDefinition& previous,
                            const model::QueryDefinition& next) {
  if (fields.empty()) return true;
  return strings::TrimSpace(model::ActiveSQL(previous)) != strings::TrimSpace(model::ActiveSQL(next));
}

// Geometry returns early and has no scale or temporal kind from the listing. For other columns the
// order matters: the mapped class is set first, TypeFieldFromListing then works on that field, and
// the data type is derived last from the class it leaves.
FieldType FieldTypeOfColumn(const provider::ColumnInfo& c, const sqldialect::Dialect& dialect) {
  if (c.isGeometry) return {"java.lang.Object", "geometry"};
  model::Field typed;
  typed.class_ = dialect.MapJavaClass(c.udtName, c.dataType);
  // SQL Server's money holds four decimals, PostgreSQL's two.
  model::TypeFieldFromListing(typed, c.dataType, c.udtName, c.scale,
                              dialect.ID() == "sqlserver" ? 4 : 2);
  std::string type = model::DataTypeFromJavaClass(typed.class_);
  return {std::move(typed.class_), std::move(type), typed.scale, std::move(typed.temporal)};
}

namespace {

void typeFromColumn(model::Field& f, const provider::ColumnInfo& c, const sqldialect::Dialect& dialect) {
  FieldType t = FieldTypeOfColumn(c, dialect);
  f.class_ = std::move(t.class_);
  f.dataType = std::move(t.dataType);
  f.scale = t.scale;
  f.temporal = std::move(t.temporal);
}

// Text is the starting type; a field whose column is not found in a listing keeps it.
model::Field textField(std::string name) {
  model::Field f;
  f.id = uuid::NewString();
  f.name = std::move(name);
  f.class_ = "java.lang.String";
  f.dataType = "text";
  return f;
}

// ArcGIS and GeoServer read one layer: the fields are the columns the statement names (all of
// the layer's for "*"), typed from the layer's column listing.
template <class Parsed>
Result<std::vector<model::Field>> layerFields(const Service& service, const std::string& id,
                                              const Result<Parsed>& parsed) {
  if (!parsed) return std::unexpected(parsed.error());
  ORVANE_ASSIGN(auto columns, service.ListColumns(id, parsed->schema, parsed->table));
  const sqldialect::Dialect& dialect = service.DialectForConnection(id);
  std::vector<model::Field> fields;
  // No named fields stands for "*", so the listing supplies both the names and their order.
  if (parsed->fields.empty()) {
    for (const auto& c : columns) {
      model::Field f = textField(c.name);
      typeFromColumn(f, c, dialect);
      if (model::IsReferenceName(f.name)) fields.push_back(std::move(f));
    }
    return fields;
  }
  for (const auto& name : parsed->fields) {
    model::Field f = textField(name);
    const provider::ColumnInfo* match = nullptr;
    for (const auto& c : columns) {
      // An exact name wins over one that differs in case, wherever it stands. For "name" with
      // columns "Name" and "name", the first fills match and the second replaces it; in the
      // reverse order the exact match is kept because match is already set.
      if (c.name == name) match = &c;
      if (!match && strings::EqualFold(c.name, name)) match = &c;
    }
    if (match) typeFromColumn(f, *match, dialect);
    if (model::IsReferenceName(f.name)) fields.push_back(std::move(f));
  }
  return fields;
}

// The result fields of a statement, by the connection's own discovery; none for a source that
// runs no statements.
Result<std::vector<model::Field>> fieldsOfStatement(const Service& service, const std::string& id,
                                                    const std::string& provider,
                                                    const std::vector<model::Parameter>& params,
                                                    const std::string& sql) {
  // These two branches come first because their statements are parsed for a layer and its columns
  // instead of being passed to a discovery call.
  if (provider == "arcgis") {
    return layerFields(service, id, provider::arcgis::ParseGeneratedSQL(sql));
  }
  if (provider == "geoserver") {
    return layerFields(service, id, provider::geoserver::ParseGeneratedSQL(sql));
  }
  const bool documents =
      provider == "csv" || provider == "json" || provider == "xml" || provider == "excel";
  // Only document sources, Cassandra, BigQuery and providers that allow custom datasets go on; the
  // rest get an empty list, not an error. The check precedes GetConnection, so no configuration is
  // loaded for them.
  if (!documents && provider != "cassandra" && provider != "bigquery" &&
      !allowsCustomDataset(provider)) {
    return std::vector<model::Field>{};
  }
  ORVANE_ASSIGN(ConnectionConfig config, service.GetConnection(id));
  if (provider == "cassandra") {
    // Discovery runs the statement with LIMIT 1, so the report's defaults bind.
    provider::ParamValues values;
    for (const auto& p : params) {
      // A list of defaults takes precedence over the single one: with defaultValue "5" and
      // defaultValues "1" and "2", the list is bound.
      values[p.name] = p.defaultValues.empty() ? json::Value(p.defaultValue) : json::Value(p.defaultValues);
    }
    return provider::cassandra::FieldsFromCQL(sql, values, config);
  }
  if (provider == "bigquery") return provider::bigquery::FieldsFromSQL(sql, {}, config);
  if (provider == "json") return provider::json::FieldsFromSQL(config, sql, nullptr);
  if (provider == "xml") return provider::xml::FieldsFromSQL(config, sql, nullptr);
  if (provider == "excel") return provider::excel::FieldsFromSQL(config, sql, nullptr);
  if (provider == "csv") return provider::csv::FieldsFromSQL(config, sql, nullptr);
  // What remains here are the providers that allowsCustomDataset accepted.
  return service.fieldsFromDatasetSQL(sql, params, config);
}

}  // namespace

// Finds a report's fields from one of three sources in turn: the hand-written statement, the
// selected columns of the visual query, or the statement that query produces. A query in SQL mode
// without any statement goes on to the selected columns.
Result<std::vector<model::Field>> Service::FieldsFromQueryWithParams(
    const std::string& id, const std::vector<model::Parameter>& params,
    const model::QueryDefinition& query) const {
  std::string provider = ProviderForConnection(id);
  // Hand-written SQL decides the fields; a select list left from the visual query does not.
  if (query.mode == "sql") {
    std::string sql = strings::TrimSpace(query.manualSql);
    if (sql.empty()) sql = strings::TrimSpace(model::ActiveSQL(query));
    if (!sql.empty()) return fieldsOfStatement(*this, id, provider, params, sql);
  }
  const sqldialect::Dialect& dialect = DialectForConnection(id);
  // One listing per table, however many of its columns are selected.
  std::map<std::string, std::optional<std::vector<provider::ColumnInfo>>> listed;
  std::vector<model::Field> fields;
  for (const auto& sel : query.select) {
    if (!sel.selected) continue;
    // The alias names the field because it is the name the result column carries; the type is
    // still looked up by the column's own name.
    model::Field f = textField(sel.alias.empty() ? sel.column : sel.alias);
    const model::QueryTable* table = nullptr;
    for (const auto& t : query.tables) {
      if (t.id == sel.tableId) {
        table = &t;
        break;
      }
    }
    if (table) {
      // An entry is made before the listing is tried, so a failure stays recorded as empty and is
      // not repeated for the table's other columns. Those fields remain text instead of failing
      // the whole call.
      auto [it, fresh] = listed.try_emplace(table->id);
      if (fresh) {
        if (auto cols = ListColumns(id, table->schema, table->name)) it->second = std::move(*cols);
      }
      if (it->second) {
        for (const auto& c : *it->second) {
          if (c.name == sel.column) typeFromColumn(f, c, dialect);
        }
      }
    }
    // A name a report expression cannot hold stays out of the report's fields.
    if (!model::IsReferenceName(f.name)) continue;
    fields.push_back(std::move(f));
  }
  // Nothing selected: the statement's own columns (a visual query with no column ticked reads
  // every column).
  if (fields.empty()) {
    std::string sql = strings::TrimSpace(model::ActiveSQL(query));
    if (!sql.empty()) return fieldsOfStatement(*this, id, provider, params, sql);
  }
  return fields;
}

}  // namespace orvane::data
