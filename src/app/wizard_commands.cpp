// The report wizard's operations: a spec becomes the open report, and one table is
// described for the data step.
#include <future>
#include <map>
#include <set>

#include "app/app.h"
#include "app/bindings.h"
#include "app/wizard.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "data/service.h"
#include "model/bands.h"
#include "model/calculated_fields.h"
#include "model/totals.h"
#include "provider/duckdb/files.h"
#include "reportbuilder/reportbuilder.h"
#include "theme/theme.h"

namespace orvane::app {

using reportbuilder::FieldSpec;
using reportbuilder::Spec;

namespace {

// The NUL keeps the two parts apart, so "ab" with "c" and "a" with "bc" give different keys. The
// same form serves two maps: schema and table in ColumnListings, table id and column in the index
// of enrichWizardSpecMulti. Readers and writers must both go through here.
std::string ColumnKey(std::string_view tableId, std::string_view column) {
  std::string k(tableId);
  k.push_back('\0');
  k.append(column);
  return k;
}

// The tableId and column of the result stay empty. A single-table spec then finds the column by
// the field's name, while enrichWizardSpecMulti sets both itself.
FieldSpec ColumnField(const provider::ColumnInfo& c, const sqldialect::Dialect& dialect) {
  FieldSpec f;
  f.name = c.name;
  data::FieldType t = data::FieldTypeOfColumn(c, dialect);
  f.class_ = std::move(t.class_);
  f.dataType = std::move(t.dataType);
  f.scale = t.scale;
  f.temporal = std::move(t.temporal);
  f.isGeometry = c.isGeometry;
  f.geometryType = c.geometryType;
  f.isPrimaryKey = c.isPrimaryKey;
  return f;
}

// A known field takes what the database says of its column; a field the database lacks gets the
// class of its data type when it names none.
void TakeColumn(FieldSpec& known, const FieldSpec* column) {
  // The database wins even over a class the field already names. The name, column and tableId are
  // left alone, so a field "Owner" of class "x" over a text column "owner" becomes
  // java.lang.String and is still called "Owner".
  if (column != nullptr) {
    known.class_ = column->class_;
    known.dataType = column->dataType;
    known.scale = column->scale;
    known.temporal = column->temporal;
    known.isGeometry = column->isGeometry;
    known.geometryType = column->geometryType;
    known.isPrimaryKey = column->isPrimaryKey;
  } else if (strings::TrimSpace(known.class_).empty()) {
    // The data type itself is kept: "integer" without a class gives java.lang.Integer and stays
    // "integer".
    known.class_ = reportbuilder::DefaultClassForDataType(known.dataType);
  }
}

// Either sign is enough: a java.lang.Object field typed "geometry" counts, and so does a JTS class
// whose data type is "unknown".
bool IsGeometryClass(const model::Field& f) {
  return f.dataType == "geometry" || f.class_ == "org.locationtech.jts.geom.Geometry" ||
         f.class_ == "com.vividsolutions.jts.geom.Geometry";
}

}  // namespace

namespace {

// The name as it stands, each double quote doubled, between double quotes.
std::string DoubleQuoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Doubling keeps a quote inside the name from ending the identifier: we"ird becomes "we""ird".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

std::string quoteIdentSQL(std::string_view name) { return DoubleQuoted(strings::TrimSpace(name)); }

Spec enrichWizardSpec(const data::Service& service, Spec spec, ColumnListings* read) {
  auto columns = service.ListColumns(spec.connectionId, spec.schema, spec.table);
  // A failed listing is not an error here; the caller goes on with the spec it gave.
  if (!columns) return spec;
  if (read != nullptr) (*read)[ColumnKey(spec.schema, spec.table)] = *columns;
  const sqldialect::Dialect& dialect = service.DialectForConnection(spec.connectionId);
  std::map<std::string, FieldSpec> byColumn;
  std::vector<FieldSpec> all;
  for (const auto& c : *columns) {
    FieldSpec f = ColumnField(c, dialect);
    // Copied into the map before the move below empties f.
    byColumn[c.name] = f;
    all.push_back(std::move(f));
  }
  // Without known fields the spec takes each column, in the order of the listing.
  if (spec.allFields.empty()) {
    spec.allFields = all;
  } else {
    for (auto& known : spec.allFields) {
      // The column goes before the name because a field may be shown under another name. The match
      // is exact, letter case included.
      auto it = byColumn.find(known.column.empty() ? known.name : known.column);
      TakeColumn(known, it == byColumn.end() ? nullptr : &it->second);
    }
  }
  // The first geometry and the first key column win, since each is taken only while the spec's own
  // value is empty. Of a key over two columns only the first is kept.
  for (const auto& f : all) {
    if (spec.geometryColumn.empty() && f.isGeometry) spec.geometryColumn = f.name;
    if (spec.primaryKey.empty() && f.isPrimaryKey) spec.primaryKey = f.name;
  }
  if (spec.provider.empty()) spec.provider = service.ProviderForConnection(spec.connectionId);
  return spec;
}

// Known fields are matched by table id and column, so tables that share a column name do not mix.
// Without known fields the query's select list decides which fields there are.
Spec enrichWizardSpecMulti(const data::Service& service, Spec spec, ColumnListings* read) {
  if (!spec.query || spec.query->tables.empty()) {
    return enrichWizardSpec(service, std::move(spec), read);
  }
  // A reference into the spec, so changes to q reach the spec that is returned.
  model::QueryDefinition& q = *spec.query;
  const model::QueryTable first = q.tables.front();
  if (spec.schema.empty()) spec.schema = first.schema;
  if (spec.table.empty()) spec.table = first.name;
  const sqldialect::Dialect& dialect = service.DialectForConnection(spec.connectionId);
  // The tables are listed side by side: each listing opens its own connection, and a wide
  // query would otherwise wait for them one after another.
  std::vector<std::future<Result<std::vector<provider::ColumnInfo>>>> listings;
  for (const auto& t : q.tables) {
    // The id and the table are copied into the task; the service is only referred to. That holds
    // because a future from std::async waits for its task, at get or when destroyed, so no task
    // outlives this call.
    listings.push_back(std::async(std::launch::async, [&service, id = spec.connectionId, t] {
      return service.ListColumns(id, t.schema, t.name);
    }));
  }
  std::map<std::string, FieldSpec> index;
  // Results are taken in the query's order, not in the order they finish, so the geometry column
  // chosen below does not depend on timing.
  for (size_t i = 0; i < q.tables.size(); ++i) {
    const model::QueryTable& t = q.tables[i];
    auto columns = listings[i].get();
    // A table that cannot be listed is passed over, and the others still add their columns.
    if (!columns) continue;
    if (read != nullptr) (*read)[ColumnKey(t.schema, t.name)] = *columns;
    for (const auto& c : *columns) {
      FieldSpec f = ColumnField(c, dialect);
      f.tableId = t.id;
      f.column = c.name;
      // Keyed by the table's id and not its name, so one table joined twice under two ids keeps
      // two sets of columns.
      index[ColumnKey(t.id, c.name)] = f;
      // The geometry may come from any listed table, and the query's own geometry column is filled
      // only along with the spec's.
      if (c.isGeometry && spec.geometryColumn.empty()) {
        spec.geometryColumn = c.name;
        if (q.geometryColumn.empty()) q.geometryColumn = c.name;
      }
      // Only the first table can give the primary key; a joined table's key does not identify a
      // row of the result.
      if (c.isPrimaryKey && t.id == first.id && spec.primaryKey.empty()) spec.primaryKey = c.name;
    }
  }
  if (!spec.allFields.empty()) {
    for (auto& known : spec.allFields) {
      auto it = index.find(ColumnKey(known.tableId, known.column.empty() ? known.name : known.column));
      // A field found by its name gets that name as its column, which ties it to the database
      // column from here on.
      if (it != index.end() && known.column.empty()) known.column = known.name;
      TakeColumn(known, it == index.end() ? nullptr : &it->second);
    }
  } else {
    for (const auto& s : q.select) {
      if (!s.selected) continue;
      auto it = index.find(ColumnKey(s.tableId, s.column));
      // A selected entry whose column was not listed yields no field.
      if (it == index.end()) continue;
      // Copied, not moved, because two entries may select the same column. Column "id" with alias
      // "town_id" gives a field named "town_id" whose column is still "id".
      FieldSpec f = it->second;
      const std::string alias = strings::TrimSpace(s.alias);
      f.name = alias.empty() ? s.column : alias;
      spec.allFields.push_back(std::move(f));
    }
  }
  if (spec.provider.empty()) spec.provider = service.ProviderForConnection(spec.connectionId);
  return spec;
}

std::optional<std::vector<model::Field>> fieldsFromListings(const model::QueryDefinition& query,
                                                            const ColumnListings& listings,
                                                            const sqldialect::Dialect& dialect) {
  std::map<std::string, const model::QueryTable*> tables;
  // The pointers lead into the caller's query, which outlives this map.
  for (const auto& t : query.tables) tables[t.id] = &t;
  std::vector<model::Field> out;
  for (const auto& s : query.select) {
    if (!s.selected) continue;
    auto t = tables.find(s.tableId);
    if (t == tables.end()) return std::nullopt;
    auto listed = listings.find(ColumnKey(t->second->schema, t->second->name));
    if (listed == listings.end()) return std::nullopt;
    model::Field f;
    f.id = uuid::NewString();
    const std::string alias = strings::TrimSpace(s.alias);
    f.name = alias.empty() ? s.column : alias;
    // A selected column that its table's listing lacks is kept as text, where
    // enrichWizardSpecMulti would leave it out.
    f.class_ = "java.lang.String";
    f.dataType = "text";
    for (const auto& c : listed->second) {
      if (c.name != s.column) continue;
      const FieldSpec typed = ColumnField(c, dialect);
      f.class_ = typed.class_;
      f.dataType = typed.dataType;
      f.scale = typed.scale;
      f.temporal = typed.temporal;
      break;
    }
    out.push_back(std::move(f));
  }
  // An empty result also counts as unknown, so BuildReportFromWizard asks the service instead.
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<model::Field> mergeWizardFields(const std::vector<model::Field>& reportFields,
                                            const std::vector<model::Field>& discovered) {
  if (reportFields.empty()) return discovered;
  std::map<std::string, const model::Field*> byName;
  // When two discovered fields share a name, the later one is used.
  for (const auto& d : discovered) byName[d.name] = &d;
  std::vector<model::Field> out = reportFields;
  std::set<std::string> names;
  for (auto& f : out) {
    names.insert(f.name);
    auto it = byName.find(f.name);
    if (it == byName.end()) continue;
    // The discovered type replaces the report's, but an id already given stays.
    f.class_ = it->second->class_;
    f.dataType = it->second->dataType;
    f.scale = it->second->scale;
    f.temporal = it->second->temporal;
    if (f.id.empty()) f.id = it->second->id;
  }
  for (const auto& d : discovered) {
    // Other discovered fields the report lacks are dropped; only geometries are added.
    if (!names.contains(d.name) && IsGeometryClass(d)) out.push_back(d);
  }
  return out;
}

std::string wizardSampleSQL(const data::Service& service, const std::string& connectionId,
                            const std::string& schema, const std::string& table) {
  const std::string provider = strings::ToLower(service.ProviderForConnection(connectionId));
  if (provider == "postgis" || provider == "postgresql") {
    return schema.empty() ? "SELECT * FROM " + DoubleQuoted(table)
                          : "SELECT * FROM " + DoubleQuoted(schema) + "." + DoubleQuoted(table);
  }
  if (provider == "duckdb") {
    // The file entries are asked first, whatever the schema, so a file listed in the connection is
    // read from its source. If the connection cannot be read, the dialect's quoting below is used.
    if (auto config = service.GetConnection(connectionId)) {
      if (auto entry = provider::duckdb::FindFileEntry(table, *config)) {
        auto relation = provider::duckdb::ExternalFromRelation(*entry);
        return "SELECT * FROM " + (relation ? *relation : quoteIdentSQL(table));
      }
      // "files" stands for the listed files and is no schema of the database, so it is left out of
      // the statement.
      if (schema.empty() || schema == "files") return "SELECT * FROM " + quoteIdentSQL(table);
      return "SELECT * FROM " + quoteIdentSQL(schema) + "." + quoteIdentSQL(table);
    }
  }
  // Names from the page are quoted by the connection's own rules, so they name a table and
  // nothing more.
  const sqldialect::Dialect& d = service.DialectForConnection(connectionId);
  // A schema may have several parts: for Snowflake, SALES.PUBLIC becomes "SALES"."PUBLIC", not one
  // quoted name.
  return schema.empty()
             ? "SELECT * FROM " + d.QuoteIdent(table)
             : "SELECT * FROM " + sqldialect::QuoteSchema(d, schema) + "." + d.QuoteIdent(table);
}

// Every step that can refuse comes before the swap, so a failed call leaves the open report and
// its undo steps as they were.
Result<ReportCopy> App::BuildReportFromWizard(Spec spec) {
  // The database is asked without the session's lock; only the swap below takes it.
  std::shared_ptr<data::Service> service = dataService();
  ColumnListings listed;
  if (service && !spec.connectionId.empty()) {
    syncProjectRoot();
    if (spec.query && !spec.query->tables.empty()) {
      spec = enrichWizardSpecMulti(*service, std::move(spec), &listed);
    } else if (!spec.schema.empty() && !spec.table.empty()) {
      spec = enrichWizardSpec(*service, std::move(spec), &listed);
    }
  }
  // Checked once the table's columns are known: a table alone reports all of them.
  ORVANE_TRY(reportbuilder::ValidateSpec(spec));
  model::Report report = reportbuilder::Build(spec);
  model::FollowFieldClasses(report, report.fields);

  if (service && !report.query.connectionId.empty() && !report.query.tables.empty()) {
    // A query that does not compile is no failure of the wizard: the report opens as it was built,
    // with its fields unmerged.
    if (auto compiled = service->CompileQuery(report.query, report.parameters)) {
      report.query = std::move(compiled->query);
      report.parameters = std::move(compiled->params);
      const model::QueryDefinition& q = report.query;
      report.queryString = q.mode == "sql" && !q.manualSql.empty() ? q.manualSql : q.generatedSql;
      // A visual query over tables listed above is typed from those listings, as the data
      // service would type it from listing them again.
      std::optional<std::vector<model::Field>> known;
      // The listings belong to the spec's connection and say nothing about SQL written by hand, so
      // either difference sends the typing to the service.
      if (q.mode != "sql" && q.connectionId == spec.connectionId) {
        known = fieldsFromListings(q, listed, service->DialectForConnection(q.connectionId));
      }
      auto fields = known ? Result<std::vector<model::Field>>(std::move(*known))
                          : service->FieldsFromQueryWithParams(q.connectionId, report.parameters, q);
      if (fields && !fields->empty()) {
        report.fields = mergeWizardFields(report.fields, *fields);
        // A new report: nothing was written yet for the classes its columns were first given.
        model::FollowFieldClasses(report, report.fields);
        // Again with the fields, which tell the columns read in another form.
        if (auto again = service->CompileQuery(report.query, report.parameters, report.fields)) {
          report.query = std::move(again->query);
          report.parameters = std::move(again->params);
          report.queryString = model::ActiveSQL(report.query);
        }
      }
      service->BindReportConnection(&report, report.query.connectionId);
    }
  }
  applyReportTheme(themeCatalog().get(), report);

  endPreviews("another report was opened");
  Lock lock(design_.Mutex());
  // The empty path makes it a report not yet saved, with nothing to undo.
  design_.SetReport(std::move(report), "");
  if (hooks_.syncProjectRoot) hooks_.syncProjectRoot("");
  return copy();
}

Result<DatasetPreviewInfo> App::PreviewWizardDataset(std::string_view connectionId,
                                                     std::string_view schema,
                                                     std::string_view table) {
  std::shared_ptr<data::Service> service = dataService();
  if (!service) return Fail("data service not ready");
  if (connectionId.empty() || table.empty()) return Fail("connection and table are required");
  syncProjectRoot();
  const std::string id(connectionId), s(schema), t(table);
  // Without columns there is nothing to describe, so a failed listing ends the call. A failed
  // sample below does not, and the columns are still returned.
  ORVANE_ASSIGN(auto columns, service->ListColumns(id, s, t));
  DatasetPreviewInfo info;
  info.columnCount = static_cast<int64_t>(columns.size());
  for (const auto& c : columns) {
    info.columns.push_back(c.name);
    // The type is taken together with the name, so both describe the first geometry column.
    if (c.isGeometry && info.geometryColumn.empty()) {
      info.geometryColumn = c.name;
      info.geometryType = c.geometryType;
    }
    if (c.isPrimaryKey) info.primaryKeys.push_back(c.name);
  }
  auto preview = service->PreviewQuery(id, wizardSampleSQL(*service, id, s, t), {});
  if (preview) {
    for (size_t i = 0; i < preview->rows.size() && i < 5; ++i) {
      info.sampleRows.push_back(preview->rows[i]);
    }
    // A cut-off preview cannot tell the table's size, so -1 marks it as unknown. A table of 3 rows
    // gives 3; one of 150 gives -1 with 5 sample rows.
    info.rowCount = preview->truncated ? -1 : static_cast<int64_t>(preview->rows.size());
  }
  return info;
}

namespace {
void BindWizardCommands(BindingTable& t) {
  // The names are those of the arguments, in the order of the method's parameters.
  t.Bind("BuildReportFromWizard", &App::BuildReportFromWizard, {"spec"});
  t.Bind("PreviewWizardDataset", &App::PreviewWizardDataset, {"connectionId", "schema", "table"});
}
const Registrar wizardCommands(BindWizardCommands);
}  // namespace

}  // namespace orvane::app
