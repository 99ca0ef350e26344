// Data commands that the data service and the editing session can answer.
#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "app/app.h"
#include "model/element_connection.h"

#include "model/names.h"
#include "app/bindings.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "data/service.h"
#include "jaspersql/promote.h"
#include "querybuilder/builder.h"
#include "querybuilder/inject.h"
#include "validate/validate.h"
#include "model/names.h"
#include "model/parameters.h"
#include "model/preview_params.h"
#include "model/totals.h"

namespace orvane::app {
namespace {

// Answers the page's commands on connections, schemas, queries and parameters. Commands that need
// a database obtain the data service through Need, which turns a missing service into an error,
// and those that touch the open report hold the design mutex while they do. A changed query is
// compiled, then StoreCompiled puts the query, its parameters and the SQL to run into the report
// together, and the fields may be read again from the result columns. Undoable edits take a
// snapshot before changing the report. The binding function at the end gives the commands the
// names the page calls.
Result<std::shared_ptr<data::Service>> Need(std::shared_ptr<data::Service> service) {
  if (!service) return Fail("data service not initialized");
  return service;
}

// A value from the page in the form the preview conversions take; nullopt for an absent one.
std::optional<model::PreviewValue> FromPage(const json::Value& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return model::PreviewValue(v.get<std::string>());
  if (v.is_boolean()) return model::PreviewValue(v.get<bool>());
  // Integers are tested before numbers in general, because is_number() is also true for them.
  // Taken as a double, 9007199254740993 would lose its last digit.
  if (v.is_number_integer()) return model::PreviewValue(v.get<int64_t>());
  if (v.is_number()) return model::PreviewValue(v.get<double>());
  if (v.is_array()) {
    // Members as text, trimmed; empty ones and absent ones dropped.
    std::vector<std::string> items;
    for (const json::Value& m : v) {
      if (m.is_null()) continue;
      // Members that are not strings use their JSON text, so [" a ", null, 3, ""] becomes the list
      // "a", "3".
      std::string text = strings::TrimSpace(m.is_string() ? m.get<std::string>() : m.dump());
      if (!text.empty() && text != "<nil>") items.push_back(std::move(text));
    }
    return model::PreviewValue(std::move(items));
  }
  return model::PreviewValue(model::OtherPreviewValue{v});
}

// The parameter list with the parameter stored: by identifier, else in place of the one of the
// same name, else appended. A name held by another parameter is refused: replacing that one
// would leave two entries with the renamed parameter's identifier.
Result<std::vector<model::Parameter>> WithParameter(std::vector<model::Parameter> params,
                                                    model::Parameter p) {
  // Normalized before the searches, so that names are compared in the form in which they are
  // stored.
  p = model::NormalizeParameter(std::move(p));
  auto byId = std::find_if(params.begin(), params.end(),
                           [&](const model::Parameter& q) { return !p.id.empty() && q.id == p.id; });
  auto byName = std::find_if(params.begin(), params.end(),
                             [&](const model::Parameter& q) { return q.name == p.name; });
  // Assigned after the search by identifier. A parameter that replaces another by name brings its
  // own identifier, or this new one, and the replaced identifier is gone.
  if (p.id.empty()) p.id = uuid::NewString();
  if (byId != params.end()) {
    // With a (id 1) and b (id 2) in the list, saving id 1 as "b" is refused. Saving it as "a"
    // finds the same entry twice, and saving it as "c" finds no name, so both pass and overwrite
    // entry 1.
    if (byName != params.end() && byName != byId) {
      return Failf("a parameter named {} already exists", strings::Quote(p.name));
    }
    *byId = p;
  } else if (byName != params.end()) {
    *byName = p;
  } else {
    params.push_back(p);
  }
  // A default that is neither a literal of the parameter's class nor an expression over the
  // report's parameters is refused here, with its reason, rather than left out of the design.
  ORVANE_TRY(model::ValidateParameter(p, &params));
  // The list is this function's own copy, so a refusal above leaves the report's parameters as
  // they were.
  return model::EnsureLookupParents(params);
}

// After every compile the report runs the manual SQL of a SQL-mode query, else the generated SQL.
void StoreCompiled(model::Report& report, data::CompiledQuery compiled) {
  report.query = std::move(compiled.query);
  report.parameters = std::move(compiled.params);
  const model::QueryDefinition& q = report.query;
  // Depends on the query having been stored above. SQL mode with empty manual SQL falls back to
  // the generated SQL.
  report.queryString = q.mode == "sql" && !q.manualSql.empty() ? q.manualSql : q.generatedSql;
}

// The report's fields from the query's result columns, when that finds any.
void RediscoverFields(const data::Service& service, model::Report& report) {
  auto fields =
      service.FieldsFromQueryWithParams(report.query.connectionId, report.parameters, report.query);
  // A failed read and an empty result both keep the present fields, so an unreachable database
  // does not strip the report. AppliedFields below returns the failure instead.
  if (!fields || fields->empty()) return;
  std::vector<model::Field> previous = std::exchange(report.fields, std::move(*fields));
  model::FollowFieldClasses(report, previous);
}

// The fields an applied query gives the report; nullopt when it holds no SQL yet. A failure is
// the database's own words after the lead-in.
Result<std::optional<std::vector<model::Field>>> AppliedFields(const data::Service& service,
                                                               const data::CompiledQuery& compiled) {
  // Callers must tell three outcomes apart: an error, nullopt when there is nothing to run, and a
  // list. Only nullopt tells them to keep the report's fields.
  if (strings::TrimSpace(model::ActiveSQL(compiled.query)).empty()) return std::nullopt;
  auto fields =
      service.FieldsFromQueryWithParams(compiled.query.connectionId, compiled.params, compiled.query);
  if (!fields) {
    std::string_view why = fields.error().message();
    constexpr std::string_view kWrapped = "dataset query failed: ";
    // Drops the service's own lead-in so that the message has just one: "dataset query failed: no
    // such table" becomes "Could not read the fields of this query: no such table".
    if (why.starts_with(kWrapped)) why.remove_prefix(kWrapped.size());
    return Fail("Could not read the fields of this query: " + std::string(why));
  }
  return std::move(*fields);
}

}  // namespace

// Best effort: without a service, or when the query does not compile, the report keeps the query
// and SQL it had. It writes to the report it is given, so a caller passing the open one must hold
// the design mutex.
void App::recompileQuery(model::Report& report) {
  auto service = dataService();
  if (!service) return;
  if (auto compiled = service->CompileQuery(report.query, report.parameters, report.fields)) {
    StoreCompiled(report, std::move(*compiled));
  }
}

Result<ReportCopy> App::applyQuery(model::QueryDefinition query, bool undoable) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  // Held from the first compile to the returned copy, the field read included, so the parameters,
  // fields and query all come from one state of the report.
  Lock lock(design_.Mutex());
  // The query is passed without a move because the undoable path compiles it a second time.
  ORVANE_ASSIGN(data::CompiledQuery compiled,
                service->CompileQuery(query, design_.Report().parameters, design_.Report().fields));
  // Read before anything changes: a query whose fields cannot be read leaves the report as it was.
  std::optional<std::vector<model::Field>> fields;
  // Only the undoable path reads fields. A sync leaves this nullopt, and with it the report's
  // field list.
  if (undoable) {
    ORVANE_ASSIGN(fields, AppliedFields(*service, compiled));
    // The new fields tell which columns the SQL reads in another form.
    if (fields) {
      ORVANE_ASSIGN(compiled,
                    service->CompileQuery(std::move(query), design_.Report().parameters, *fields));
    }
    // Taken after the last step that can refuse, so a rejected query adds no undo step, and before
    // the first change, so that undo returns to the earlier report.
    design_.Snapshot();
  }
  model::Report& report = design_.MutableReport();
  // What a query sync can change; a sync that changes none of it (the page sending the query it
  // was given) leaves a saved report unmodified.
  auto touched = [](const model::Report& r) {
    return json::Marshal(r.query) + json::Marshal(r.parameters) + json::Marshal(r.dataSource) +
           r.queryString;
  };
  // Must be taken before StoreCompiled. The undoable path marks the report modified in any case
  // and needs no comparison.
  const std::string before = undoable ? std::string() : touched(report);
  StoreCompiled(report, std::move(compiled));
  // Follows StoreCompiled, because the identifier is read from the query just stored.
  service->BindReportConnection(&report, report.query.connectionId);
  if (fields) {
    std::vector<model::Field> previous = std::exchange(report.fields, std::move(*fields));
    model::FollowFieldClasses(report, previous);
  }
  if (undoable || touched(report) != before) design_.MarkDirty();
  return copy();
}

// Refuses a query whose fields cannot be read, and adds an undo step when it succeeds.
Result<ReportCopy> App::UpdateQuery(model::QueryDefinition query) {
  return applyQuery(std::move(query), true);
}

// Skips the field read and the undo step, so a query that compiles is stored even if the database
// could not run it yet.
Result<ReportCopy> App::SyncQuery(model::QueryDefinition query) {
  return applyQuery(std::move(query), false);
}

namespace {

// A visual query's tables and columns found on another connection, by name (any letter case):
// a table in the schema of the same name, else the one table of that name in any schema; a
// selected column the table lacks is dropped. A table the connection lacks refuses the change.
Result<model::QueryDefinition> RebindVisualQuery(const data::Service& service,
                                                 const std::string& id,
                                                 model::QueryDefinition query) {
  // Filled at the first table that needs it and reused for the rest. A query over external files
  // alone asks the connection for nothing.
  std::optional<std::vector<provider::SchemaInfo>> schemas;
  std::map<std::string, std::vector<provider::ColumnInfo>> columnsOf;  // by table id
  for (model::QueryTable& t : query.tables) {
    // External files do not live on the connection. They get no entry in columnsOf, which makes
    // the column check below accept their columns as they are.
    if (t.objectType == "EXTERNAL_FILE") continue;
    if (!schemas) {
      ORVANE_ASSIGN(auto listed, service.ListSchemas(id));
      schemas = std::move(listed);
    }
    // The schema of the same name first (a source of one schema lists its tables under any).
    std::vector<provider::SchemaInfo> order = *schemas;
    // The partition is stable, so the other schemas keep their listed order and the first one
    // holding the table wins. For a table of schema PUBLIC, the list archive, public, sales is
    // searched as public, archive, sales.
    std::stable_partition(order.begin(), order.end(), [&](const provider::SchemaInfo& sc) {
      return strings::EqualFold(sc.name, t.schema);
    });
    std::optional<std::string> name;
    for (const provider::SchemaInfo& sc : order) {
      auto tables = service.ListTables(id, sc.name);
      // A schema whose tables cannot be listed is passed over; it causes a refusal only if the
      // table is found in no other schema.
      if (!tables) continue;
      for (const provider::TableInfo& found : *tables) {
        if (!strings::EqualFold(found.name, t.name)) continue;
        name = found.name;
        t.schema = sc.name;
        break;
      }
      // The break above leaves only the loop over tables; this one ends the search through the
      // schemas.
      if (name) break;
    }
    if (!name) return Failf("this connection has no table {}", strings::Quote(t.name));
    t.name = *name;
    // Asked with the connection's own spelling of schema and table, both settled by now. A failure
    // here refuses the change.
    ORVANE_ASSIGN(columnsOf[t.id], service.ListColumns(id, t.schema, t.name));
  }
  // Tells whether the table has the column and, when it does, rewrites the name to the
  // connection's spelling: qty becomes QTY where the database lists QTY. A table identifier
  // without an entry counts as found.
  auto column = [&](const std::string& tableId, std::string& name) {
    auto it = columnsOf.find(tableId);
    if (it == columnsOf.end()) return true;
    for (const provider::ColumnInfo& c : it->second) {
      if (strings::EqualFold(c.name, name)) {
        name = c.name;
        return true;
      }
    }
    return false;
  };
  std::erase_if(query.select, [&](model::SelectField& f) { return !column(f.tableId, f.column); });
  // Joins and filters decide which rows come back, so a missing column refuses the change here,
  // where a missing selected column is simply dropped.
  for (model::QueryJoin& j : query.joins) {
    if (!column(j.leftTableId, j.leftColumn) || !column(j.rightTableId, j.rightColumn))
      return Failf("this connection has no column {} to join on", strings::Quote(j.leftColumn));
  }
  for (model::FilterClause& f : query.filters) {
    if (!column(f.tableId, f.column))
      return Failf("this connection has no column {} to filter on", strings::Quote(f.column));
  }
  // Sorting and grouping entries are dropped like selected columns when their column is missing.
  std::erase_if(query.orderBy, [&](model::OrderByField& o) { return !column(o.tableId, o.column); });
  std::erase_if(query.groupBy, [&](model::GroupByField& g) { return !column(g.tableId, g.column); });
  // Dropping columns can leave only unselected entries, or none at all. none_of is true for an
  // empty list too, so both cases are refused.
  if (std::none_of(query.select.begin(), query.select.end(),
                   [](const model::SelectField& f) { return f.selected; }))
    return Fail("none of the query's columns is on this connection");
  return query;
}

// The discovered fields, each keeping the identifier and description of the report's field of
// the same name.
std::vector<model::Field> KeepFieldIdentity(const std::vector<model::Field>& old,
                                            std::vector<model::Field> fresh) {
  // Order and classes stay those of the new list, and old fields without a counterpart disappear.
  // Names must match exactly, unlike the column names in RebindVisualQuery: QTY does not take over
  // the identifier of qty.
  for (model::Field& f : fresh) {
    auto same = std::find_if(old.begin(), old.end(),
                             [&](const model::Field& o) { return o.name == f.name; });
    if (same == old.end()) continue;
    if (!same->id.empty()) f.id = same->id;
    if (f.description.empty()) f.description = same->description;
  }
  return fresh;
}

// How a database file outside the project becomes the project's; its folder is not shown.
std::string NotInReportHint(const data::Service& service, const std::string& id) {
  std::string file;
  if (auto all = service.ListConnections()) {
    for (const auto& c : *all) {
      if (c.id != id) continue;
      std::string path = paths::ToSlash(strings::TrimSpace(sqldialect::SQLiteFilePath(c)));
      // For DuckDB the file is taken from the database setting instead of the SQLite path.
      if (strings::ToLower(strings::TrimSpace(c.provider)) == "duckdb") {
        path = paths::ToSlash(strings::TrimSpace(c.database));
      }
      // Keeps what follows the last slash: C:/work/sales.db gives sales.db. Without a slash rfind
      // returns npos, and adding 1 wraps to 0, which keeps the whole name.
      file = path.substr(path.rfind('/') + 1);
    }
  }
  // Reached when the connection is not listed, the listing fails, or the path is empty or ends in
  // a slash. The hint then shows a placeholder instead of a name.
  if (file.empty()) file = "<file>";
  return fmt::format(" (copy {} into the project's data folder and name it relatively, as data/{})",
                     file, file);
}

}  // namespace

Result<ReportCopy> App::ChangeReportConnection(std::string_view rawId) {
  const std::string id = strings::TrimSpace(rawId);
  if (id.empty()) return Fail("choose a connection");
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  model::QueryDefinition query;
  std::vector<model::Parameter> params;
  {
    // The query and parameters are copied and the lock is let go, so the schema and field reads
    // below do not block other calls on the report. It is taken again for the change itself.
    Lock lock(design_.Mutex());
    const model::Report& report = design_.Report();
    // Both the report and its query must already be on this connection. If only one of them is,
    // the method goes on and brings them together; if both are, no undo step is added.
    if (model::ReportConnectionID(report) == id && report.query.connectionId == id) return copy();
    query = report.query;
    params = report.parameters;
  }
  auto config = service->GetConnection(id);
  if (!config) {
    std::string why = config.error().message();
    // Matched against the service's exact message, so rewording that message would silently drop
    // the hint.
    if (why == "database file is not in the report") why += NotInReportHint(*service, id);
    return Failf("The report stays on its connection: {}", why);
  }
  const std::string label = config->name.empty() ? id : config->name;
  auto refuse = [&](const Error& e) {
    return Failf("The report stays on its connection: {} cannot run its query ({})", label,
                 e.message());
  };
  // Set before compiling, since the compiled SQL depends on the connection the query names.
  query.connectionId = id;
  // Only a visual query can have its tables looked up by name. Manual SQL goes on unchanged and is
  // tried by reading its fields on the new connection.
  const bool visual = query.mode != "sql" && !query.tables.empty();
  if (visual) {
    auto rebound = RebindVisualQuery(*service, id, std::move(query));
    if (!rebound) return refuse(rebound.error());
    query = std::move(*rebound);
  }
  // The query as a new report on that connection would hold it: its SQL in the connection's
  // dialect and its fields with the classes that database gives them.
  auto compiled = service->CompileQuery(query, params, {});
  if (!compiled) return refuse(compiled.error());
  auto fields = AppliedFields(*service, *compiled);
  if (!fields) return refuse(fields.error());
  // Nullopt means the query has no SQL to run: the first compile stands and the report keeps its
  // fields.
  if (*fields) {
    compiled = service->CompileQuery(std::move(query), params, **fields);
    if (!compiled) return refuse(compiled.error());
  }
  Lock lock(design_.Mutex());
  // All refusals lie above, so a connection that cannot run the query leaves neither a change nor
  // an undo step.
  design_.Snapshot();
  model::Report& report = design_.MutableReport();
  StoreCompiled(report, std::move(*compiled));
  service->BindReportConnection(&report, id);
  if (*fields) {
    // The old list is needed twice after it is replaced: for the identifiers and descriptions the
    // new fields keep, and by FollowFieldClasses.
    const std::vector<model::Field> previous = report.fields;
    report.fields = KeepFieldIdentity(previous, std::move(**fields));
    model::FollowFieldClasses(report, previous);
  }
  design_.MarkDirty();
  return copy();
}

Result<model::QueryDefinition> App::CompileQuery(model::QueryDefinition query) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  std::vector<model::Parameter> params;
  std::vector<model::Field> fields;
  {
    // The lock covers only the copying. The compile works on the copies and its result goes back
    // to the page, so the report is not changed.
    Lock lock(design_.Mutex());
    params = design_.Report().parameters;
    fields = design_.Report().fields;
  }
  ORVANE_ASSIGN(data::CompiledQuery compiled,
                service->CompileQuery(std::move(query), params, fields));
  return std::move(compiled.query);
}

Result<ReportCopy> App::SaveParameter(model::Parameter parameter, model::QueryDefinition query,
                                      std::string_view column, std::string_view table) {
  ORVANE_TRY(model::CheckReferenceName(parameter.name));
  // WithParameter stores the normalized name, so the check below and the later search must use
  // that form too.
  const std::string name = model::NormalizeParameter(parameter).name;
  const bool filtered = !strings::TrimSpace(column).empty();
  // The filter names the parameter in the query, in either mode: a name the query cannot hold
  // is refused, rather than saved without its filter.
  if (filtered && !querybuilder::IsParamName(name))
    return Fail("invalid parameter name " + strings::Quote(name));
  ORVANE_ASSIGN(auto service, Need(dataService()));
  Lock lock(design_.Mutex());
  // A copy, because the report's query is overwritten below while this one is still compared with
  // its replacement.
  const model::QueryDefinition previous = design_.Report().query;
  ORVANE_ASSIGN(std::vector<model::Parameter> params,
                WithParameter(design_.Report().parameters, std::move(parameter)));
  design_.Snapshot();
  // Relies on WithParameter having stored the parameter under this same name, as the search result
  // is used without a check. The reference points into params, so that list must not change while
  // it is in use.
  const model::Parameter& saved =
      *std::find_if(params.begin(), params.end(), [&](const model::Parameter& p) {
        return p.name == name;
      });
  const bool multi = saved.selection == "multiple";
  if (filtered) query = querybuilder::EnsureParamFilter(table, column, saved.name, multi, query);
  // A query sent without a connection stays on the report's present one. This comes before the SQL
  // step, which needs the connection to choose the dialect.
  if (query.connectionId.empty()) query.connectionId = previous.connectionId;
  if (query.mode.empty()) query.mode = "visual";
  // In SQL mode StoreCompiled runs the manual text, so the filter has to be written into that text
  // as well.
  if (filtered && query.mode == "sql") {
    ORVANE_ASSIGN(query, querybuilder::InjectParamFilter(
                             table, column, saved.name, multi,
                             &service->DialectForConnection(query.connectionId), query));
  }
  ORVANE_ASSIGN(data::CompiledQuery compiled,
                service->CompileQuery(std::move(query), params, design_.Report().fields));
  model::Report& report = design_.MutableReport();
  StoreCompiled(report, std::move(compiled));
  service->BindReportConnection(&report, report.query.connectionId);
  // Compares the earlier query with the stored one, so it must follow StoreCompiled.
  // RediscoverFields ignores a failed read, so an unreachable database does not stop the parameter
  // from being saved.
  if (data::ShouldRediscoverFields(report.fields, previous, report.query)) {
    RediscoverFields(*service, report);
  }
  design_.MarkDirty();
  return copy();
}

PreparedQuery PreparePreviewQuery(const std::vector<model::Parameter>& params,
                                  std::string_view providerId, std::string_view sql,
                                  const std::map<std::string, json::Value>& values) {
  model::PreviewValues supplied;
  // Names are trimmed, so two keys can meet. The map visits " p " before "p", and the later one
  // wins. A null value is left out, which lets the parameter's default take its place.
  for (const auto& [rawName, raw] : values) {
    std::string name = strings::TrimSpace(rawName);
    if (name.empty()) continue;
    if (auto v = FromPage(raw)) supplied[name] = std::move(*v);
  }
  model::PreviewValues merged = model::MergePreviewDefaults(params, supplied);
  std::set<std::string, std::less<>> multi;
  for (const model::Parameter& raw : params) {
    const model::Parameter p = model::NormalizeParameter(raw);
    if (p.selection != "multiple") continue;
    // Recorded before the value is looked up, so a multiple-choice parameter counts as a
    // collection even when it has no value.
    multi.insert(p.name);
    auto it = merged.find(p.name);
    if (it == merged.end()) continue;
    // Runs after the defaults are merged, so a default written as text is split as well: "a, b,,c"
    // becomes a, b and c. A value that already is a list is left alone.
    if (const auto* text = std::get_if<std::string>(&it->second)) {
      std::vector<std::string> parts;
      for (const std::string& part : strings::Split(*text, ",")) {
        if (std::string t = strings::TrimSpace(part); !t.empty()) parts.push_back(std::move(t));
      }
      it->second = std::move(parts);
    }
  }
  model::PreviewValues coerced = model::CoercePreviewParams(providerId, params, std::move(merged));
  PreparedQuery out;
  // The callback decides which parameters hold collections: those with multiple selection, and
  // those whose converted value is a list or a JSON array. It needs the converted values, so it
  // comes after CoercePreviewParams.
  out.sql = jaspersql::PromoteCollectionEqualityToXin(sql, [&](std::string_view name) {
    if (multi.contains(name)) return true;
    auto it = coerced.find(std::string(name));
    if (it == coerced.end()) return false;
    if (std::holds_alternative<std::vector<std::string>>(it->second)) return true;
    const auto* other = std::get_if<model::OtherPreviewValue>(&it->second);
    return other != nullptr && other->value.is_array();
  });
  for (const auto& [name, v] : coerced) out.values[name] = model::PreviewValueJSON(v);
  return out;
}

// Tells the service which folder the open project has. Commands call it just before the service
// may need a project file, so a project opened or moved in the meantime is taken into account.
// Without a service it does nothing.
void App::syncProjectRoot() {
  auto service = dataService();
  if (!service) return;
  service->SetFileRoot(GetProjectPath());
}

Result<std::vector<provider::ConnectionConfig>> App::ListConnections() {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  return service->ListConnections();
}

Result<provider::ConnectionConfig> App::SaveConnection(provider::ConnectionConfig config) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  return service->SaveConnection(std::move(config));
}

Status App::DeleteConnection(std::string_view id) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  return service->DeleteConnection(std::string(id));
}

Result<provider::ConnectionConfig> App::DuplicateConnection(std::string_view id) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  return service->DuplicateConnection(std::string(id));
}

Result<provider::ConnectionTestResult> App::TestConnection(provider::ConnectionConfig config) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  return service->TestConnection(std::move(config));
}

Result<provider::arcgis::ServiceInfo> App::BrowseArcGISLayers(provider::ConnectionConfig config) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  return service->BrowseArcGISLayers(std::move(config));
}

Result<mapcatalog::Catalog> App::DiscoverMapCatalog(mapcatalog::Request request) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  // Discover gets a plain pointer; the shared pointer held here keeps the service alive during the
  // call.
  return mapcatalog::Discover(service.get(), request);
}

Result<ReportCopy> App::UpsertParameter(model::Parameter parameter) {
  ORVANE_TRY(model::CheckReferenceName(parameter.name));
  Lock lock(design_.Mutex());
  ORVANE_ASSIGN(std::vector<model::Parameter> params,
                WithParameter(design_.Report().parameters, std::move(parameter)));
  // Comes after WithParameter, so a refused parameter adds no undo step.
  design_.Snapshot();
  model::Report& report = design_.MutableReport();
  report.parameters = std::move(params);
  // Manual SQL does not depend on the compile, so only other modes are compiled again. A missing
  // service or a failed compile still leaves the parameter saved.
  if (report.query.mode != "sql") recompileQuery(report);
  design_.MarkDirty();
  return copy();
}

Result<std::vector<provider::SchemaInfo>> App::ListSchemas(std::string_view connection) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  return service->ListSchemas(std::string(connection));
}

Result<std::vector<provider::TableInfo>> App::ListTables(std::string_view connection,
                                                         std::string_view schema) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  return service->ListTables(std::string(connection), std::string(schema));
}

Result<std::vector<provider::ColumnInfo>> App::ListColumns(std::string_view connection,
                                                           std::string_view schema,
                                                           std::string_view table) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  return service->ListColumns(std::string(connection), std::string(schema), std::string(table));
}

Result<std::vector<provider::ForeignKeyInfo>> App::ListForeignKeys(std::string_view connection,
                                                                   std::string_view schema,
                                                                   std::string_view table) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  return service->ListForeignKeys(std::string(connection), std::string(schema),
                                  std::string(table));
}

Result<std::vector<model::QueryJoin>> App::SuggestJoins(std::string_view connection,
                                                       std::vector<model::QueryTable> tables,
                                                       model::QueryTable added) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  return service->SuggestJoins(std::string(connection), tables, added);
}

Result<provider::PreviewResult> App::PreviewQuery(std::string_view connection, std::string_view sql,
                                                  std::map<std::string, json::Value> values) {
  ORVANE_ASSIGN(auto service, Need(dataService()));
  syncProjectRoot();
  std::vector<model::Parameter> params;
  {
    // Only the parameters are copied under the lock; the database is queried without it.
    Lock lock(design_.Mutex());
    params = design_.Report().parameters;
  }
  const std::string conn(connection);
  PreparedQuery q = PreparePreviewQuery(params, service->ProviderForConnection(conn), sql, values);
  ORVANE_ASSIGN(provider::PreviewResult result, service->PreviewQuery(conn, q.sql, q.values));
  // A parameter the query reads without a value compares with NULL: say so beside the rows.
  std::vector<std::string> missing;
  // Reads the references from the SQL as the page sent it, because q.sql may hold them in
  // rewritten form. A parameter counts as missing when it has no entry or a JSON null.
  for (const std::string& name : validate::extractParamRefs(sql)) {
    auto it = q.values.find(name);
    if (it == q.values.end() || it->second.is_null()) missing.push_back(strings::Quote(name));
  }
  if (!missing.empty()) {
    std::string note =
        missing.size() == 1
            ? "No value for parameter " + missing[0] + ": the preview reads it as NULL"
            : "No value for parameters " + strings::Join(missing, ", ") +
                  ": the preview reads them as NULL";
    // The note goes in front of the message the result already has, and stands alone when there is
    // none.
    result.message = result.message.empty() ? note : note + " · " + result.message;
  }
  return result;
}

Result<ReportCopy> App::DeleteParameter(std::string_view id) {
  Lock lock(design_.Mutex());
  design_.Snapshot();
  model::Report& report = design_.MutableReport();
  // Only the parameter list changes here; the query and its SQL are left as they are.
  std::erase_if(report.parameters, [&](const model::Parameter& p) { return p.id == id; });
  design_.MarkDirty();
  return copy();
}

Result<ReportCopy> App::DeleteDataset(std::string_view id) {
  Lock lock(design_.Mutex());
  // The removal is left to the editing session, and its refusal is returned instead of a report.
  ORVANE_TRY(design_.DeleteDataset(id));
  return copy();
}

namespace {
// The names in braces label the method's arguments in order, so each list must match its
// signature. They can differ from the C++ names: table is "tableId" in SaveParameter, added is
// "newTable" in SuggestJoins, and values is "params" in PreviewQuery.
void BindDataCommands(BindingTable& t) {
  t.Bind("ListConnections", &App::ListConnections, {});
  t.Bind("SaveConnection", &App::SaveConnection, {"connection"});
  t.Bind("DeleteConnection", &App::DeleteConnection, {"id"});
  t.Bind("DuplicateConnection", &App::DuplicateConnection, {"id"});
  t.Bind("TestConnection", &App::TestConnection, {"connection"});
  t.Bind("BrowseArcGISLayers", &App::BrowseArcGISLayers, {"connection"});
  t.Bind("DiscoverMapCatalog", &App::DiscoverMapCatalog, {"request"});
  t.Bind("DeleteParameter", &App::DeleteParameter, {"id"});
  t.Bind("UpsertParameter", &App::UpsertParameter, {"parameter"});
  t.Bind("SaveParameter", &App::SaveParameter, {"parameter", "query", "column", "tableId"});
  t.Bind("UpdateQuery", &App::UpdateQuery, {"query"});
  t.Bind("SyncQuery", &App::SyncQuery, {"query"});
  t.Bind("ChangeReportConnection", &App::ChangeReportConnection, {"connectionId"});
  t.Bind("CompileQuery", &App::CompileQuery, {"query"});
  t.Bind("ListSchemas", &App::ListSchemas, {"connectionId"});
  t.Bind("ListTables", &App::ListTables, {"connectionId", "schema"});
  t.Bind("ListColumns", &App::ListColumns, {"connectionId", "schema", "table"});
  t.Bind("ListForeignKeys", &App::ListForeignKeys, {"connectionId", "schema", "table"});
  t.Bind("SuggestJoins", &App::SuggestJoins, {"connectionId", "tables", "newTable"});
  t.Bind("PreviewQuery", &App::PreviewQuery, {"connectionId", "sql", "params"});
  t.Bind("DeleteDataset", &App::DeleteDataset, {"id"});
}
// Constructed during static initialization, this object hands the function over; nothing else here
// calls it, so without this line the commands would stay unbound.
const Registrar dataCommands(BindDataCommands);
}  // namespace

}  // namespace orvane::app
