#include "provider/bigquery/rest/provider.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/log.h"
#include "base/numfmt.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "jaspersql/family.h"
#include "model/bands.h"
#include "provider/bigquery/compile.h"
#include "provider/bigquery/options.h"
#include "provider/bigquery/rest/values.h"
#include "provider/bigquery/types.h"

namespace orvane::provider::bigquery {
namespace {

namespace bq = platform::bigquery;
using Clock = std::chrono::steady_clock;

constexpr auto kTestLimit = std::chrono::seconds(30);
constexpr auto kListLimit = std::chrono::seconds(45);
constexpr auto kColumnLimit = std::chrono::seconds(30);
constexpr auto kPreviewLimit = std::chrono::seconds(120);
constexpr auto kFillLimit = std::chrono::seconds(180);
constexpr auto kFieldsLimit = std::chrono::seconds(60);
constexpr auto kCountBudget = std::chrono::seconds(8);
constexpr const char* kDriver = "Orvane BigQuery REST v2 client";

Result<bq::Client> openClient(const ConnectionConfig& config, bq::Deadline deadline) {
  bq::OpenOptions o;
  o.project = ProjectID(config);
  if (o.project.empty()) return Fail("BigQuery project ID is required");
  o.keyFile = CredentialsFile(config);
  if (!o.keyFile.empty()) {
    struct stat st {};
    if (::stat(o.keyFile.c_str(), &st) != 0) {
      if (errno == ENOENT) return Failf("service account JSON file not found: {}", o.keyFile);
      return Failf("cannot read service account JSON: stat {}: {}", o.keyFile, std::strerror(errno));
    }
  } else {
    std::string key(strings::TrimSpace(config.password));
    if (key.empty() || !looksLikeServiceAccountJSON(key))
      return Fail("service account JSON credentials are required");
    o.keyJSON = std::move(key);
  }
  o.location = Location(config);
  o.deadline = deadline;
  auto c = bq::Client::Open(o);
  if (!c) return Failf("BigQuery authentication failed: {}", c.error().message());
  return c;
}

Result<std::vector<SchemaInfo>> listDatasets(const bq::Client& c, const ConnectionConfig& config) {
  auto ids = c.ListDatasets();
  if (!ids) return Failf("list BigQuery datasets: {}", ids.error().message());
  std::vector<SchemaInfo> out;
  for (auto& id : *ids) {
    if (!id.empty()) out.push_back({std::move(id)});
  }
  const std::string def = DefaultDataset(config);
  if (!def.empty()) {
    for (size_t i = 0; i < out.size(); ++i) {
      if (strings::EqualFold(out[i].name, def)) {
        if (i != 0) std::swap(out[0], out[i]);
        break;
      }
    }
  }
  log::Printf("[orvane-bigquery] listed {} datasets project={}", out.size(), c.project());
  return out;
}

Result<std::vector<TableInfo>> listTables(const bq::Client& c, const std::string& datasetArg) {
  const std::string dataset(strings::TrimSpace(datasetArg));
  if (dataset.empty()) return Fail("dataset is required");
  auto entries = c.ListTables(dataset);
  if (!entries) return Failf("list BigQuery tables: {}", entries.error().message());
  std::vector<TableInfo> out;
  for (const auto& e : *entries) {
    if (e.id.empty()) continue;
    // The listing names each kind; only an entry without one costs a metadata request.
    std::string kind = e.type;
    if (kind.empty()) {
      if (auto meta = c.GetTable(dataset, e.id)) kind = meta->type;
    }
    TableInfo t;
    t.schema = dataset;
    t.name = e.id;
    t.type = kind == "VIEW" || kind == "MATERIALIZED_VIEW" ? "view" : "table";
    out.push_back(std::move(t));
  }
  log::Printf("[orvane-bigquery] dataset={} tables={}", dataset, out.size());
  return out;
}

int64_t countTables(const bq::Client& c, const std::vector<SchemaInfo>& schemas) {
  const auto end = Clock::now() + kCountBudget;
  int64_t n = 0;
  for (const auto& s : schemas) {
    if (Clock::now() > end) break;
    if (auto t = listTables(c, s.name)) n += static_cast<int64_t>(t->size());
  }
  return n;
}

bq::QueryParameter ToParameter(const jaspersql::NamedValue& nv) {
  using K = jaspersql::BindValue::Kind;
  const auto& v = nv.value;
  auto typed = [&](const char* type, json::Value value) {
    return bq::QueryParameter{nv.name, {{"type", type}}, {{"value", std::move(value)}}};
  };
  switch (v.kind) {
    case K::kNull: return {nv.name, {{"type", "STRING"}}, nullptr};
    case K::kBool: return typed("BOOL", v.boolean ? "true" : "false");
    case K::kInt: return typed("INT64", std::to_string(v.integer));
    case K::kDouble: return typed("FLOAT64", numfmt::JSONFloat(v.number));
    case K::kDateTime: return typed("TIMESTAMP", v.text);
    case K::kText: return typed("STRING", v.text);
    default: {
      json::Value j = v.ToJSON();
      return typed("STRING", j.is_string() ? j.get<std::string>() : j.dump());
    }
  }
}

// The guard, the optional preview limit and the binding, then a dry run that must find one
// SELECT: the first-word guard alone would let a script such as "SELECT 1; DELETE …" through.
Result<bq::QueryJob> prepare(const std::string& sql, const ParamValues& params,
                             int64_t limit, bool appendLimit, const ConnectionConfig& config) {
  const auto& member = jaspersql::BigQueryMember();
  ORVANE_TRY(jaspersql::EnsureReadOnly(member, sql));
  std::string text = appendLimit ? jaspersql::WrapLimitForPreview(member, sql, limit) : sql;
  ORVANE_ASSIGN(auto bound, jaspersql::BindParameters(member, text, params));
  bq::QueryJob job;
  job.sql = std::move(bound.sql);
  for (const auto& nv : bound.named) job.params.push_back(ToParameter(nv));
  job.defaultDataset = DefaultDataset(config);
  return job;
}

Status ensureSelect(const bq::Client& c, const bq::QueryJob& job) {
  auto dry = c.DryRun(job);
  if (!dry) return Failf("BigQuery query failed: {}", dry.error().message());
  if (dry->statementType != "SELECT") return Fail("report datasets require a SELECT query");
  return Ok();
}

Result<PreviewResult> executePreview(const bq::Client& c, const std::string& sql, const ParamValues& params,
                                     int64_t limit, bool appendLimit, const ConnectionConfig& config) {
  ORVANE_ASSIGN(bq::QueryJob job, prepare(sql, params, limit, appendLimit, config));
  ORVANE_TRY(ensureSelect(c, job));
  log::Printf("[orvane-bigquery] query start project={} limit={}", c.project(), limit);
  const auto start = Clock::now();
  job.pageSize = limit;
  auto rows = c.Query(job);
  if (!rows) return Failf("BigQuery query failed: {}", rows.error().message());
  PreviewResult out;
  out.bytesProcessed = rows->bytesProcessed();
  std::vector<bq::Value> row;
  while (true) {
    if (limit > 0 && static_cast<int64_t>(out.rows.size()) >= limit) {
      out.truncated = true;
      break;
    }
    auto more = rows->Next(row);
    if (!more) return Failf("BigQuery read failed: {}", more.error().message());
    if (!*more) break;
    if (out.rows.empty()) {
      for (const auto& f : rows->schema()) out.columns.push_back(f.name);
    }
    std::vector<std::string> cells;
    cells.reserve(row.size());
    for (const auto& v : row) cells.push_back(formatCell(convertValue(v)));
    out.rows.push_back(std::move(cells));
  }
  if (out.bytesProcessed > 0) out.message = "Bytes processed: " + formatBytes(out.bytesProcessed);
  log::Printf("[orvane-bigquery] query done duration={} rows={} bytes={} truncated={}",
              process::FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)),
              out.rows.size(), out.bytesProcessed, out.truncated ? "true" : "false");
  return out;
}

ColumnInfo columnOf(const std::string& name, const bq::FieldSchema& f) {
  ColumnInfo c;
  c.name = name;
  c.dataType = typeNameFromField(f);
  c.udtName = c.dataType;
  c.isNullable = !f.required;
  return c;
}

Result<std::vector<ColumnInfo>> discoverColumnsFromSQL(const bq::Client& c, const std::string& sql,
                                                       const ParamValues& params,
                                                       const ConnectionConfig& config) {
  ORVANE_ASSIGN(bq::QueryJob job, prepare(sql, params, 0, false, config));
  if (auto dry = c.DryRun(job); dry && dry->schema) {
    if (dry->statementType != "SELECT") return Fail("report datasets require a SELECT query");
    std::vector<ColumnInfo> out;
    for (const auto& f : *dry->schema) out.push_back(columnOf(f.name, f));
    return out;
  }
  ORVANE_ASSIGN(PreviewResult preview, executePreview(c, sql, params, 1, true, config));
  std::vector<ColumnInfo> out;
  for (const auto& name : preview.columns) {
    ColumnInfo col;
    col.name = name;
    col.dataType = col.udtName = "STRING";
    col.isNullable = true;
    out.push_back(std::move(col));
  }
  return out;
}

}  // namespace

std::string typeNameFromField(const bq::FieldSchema& f) {
  if (f.repeated) return "ARRAY<" + f.type + ">";
  if (f.type == "RECORD" && !f.fields.empty()) return "STRUCT";
  return f.type;
}

std::vector<ColumnInfo> flattenSchema(const std::string& prefix, const bq::Schema& schema) {
  std::vector<ColumnInfo> out;
  for (const auto& f : schema) {
    const std::string name = prefix.empty() ? f.name : prefix + "." + f.name;
    out.push_back(columnOf(name, f));
    if (f.type == "RECORD" && !f.fields.empty() && !f.repeated) {
      auto inner = flattenSchema(name, f.fields);
      out.insert(out.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
    }
  }
  return out;
}

Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  std::string sql = BuildSelectSQL("", spec.schema, spec.table, spec.fields);
  std::string filter(strings::TrimSpace(spec.filter));
  if (!filter.empty()) sql += "\nWHERE " + filter;
  return sql;
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  ORVANE_ASSIGN(bq::Client c, openClient(config, Clock::now() + kTestLimit));
  ConnectionTestResult r;
  r.connected = true;
  r.database = c.project();
  r.driver = kDriver;
  const std::string def = DefaultDataset(config), loc = Location(config);
  r.currentSchema = !def.empty() ? def : loc;
  ORVANE_ASSIGN(auto schemas, listDatasets(c, config));
  r.schemaCount = static_cast<int64_t>(schemas.size());
  if (!def.empty()) {
    const SchemaInfo* found = nullptr;
    for (const auto& s : schemas) {
      if (strings::EqualFold(s.name, def)) {
        found = &s;
        break;
      }
    }
    if (!found) return Failf("default dataset not found in project {}: {}", c.project(), def);
    if (auto t = listTables(c, found->name)) r.tableCount = static_cast<int64_t>(t->size());
  } else {
    r.tableCount = countTables(c, schemas);
  }
  r.message = "Connected \u00b7 project " + c.project();
  if (!def.empty()) r.message += " \u00b7 dataset " + def;
  log::Printf("[orvane-bigquery] test ok project={} datasets={} tables={}", c.project(), r.schemaCount,
              r.tableCount);
  return r;
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  ORVANE_ASSIGN(bq::Client c, openClient(config, Clock::now() + kListLimit));
  return listDatasets(c, config);
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const {
  ORVANE_ASSIGN(bq::Client c, openClient(config, Clock::now() + kListLimit));
  return listTables(c, strings::TrimSpace(schema).empty() ? DefaultDataset(config) : schema);
}

Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config, const std::string& schema,
                                                      const std::string& table) const {
  ORVANE_ASSIGN(bq::Client c, openClient(config, Clock::now() + kColumnLimit));
  const std::string dataset(strings::TrimSpace(strings::TrimSpace(schema).empty() ? DefaultDataset(config) : schema));
  const std::string name(strings::TrimSpace(table));
  if (dataset.empty() || name.empty()) return Fail("dataset and table are required");
  auto meta = c.GetTable(dataset, name);
  if (!meta) return Failf("BigQuery table metadata: {}", meta.error().message());
  auto cols = flattenSchema("", meta->schema);
  log::Printf("[orvane-bigquery] columns dataset={} table={} count={}", dataset, name, cols.size());
  return cols;
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params, int64_t limit) const {
  if (limit < 1) limit = 100;
  ORVANE_ASSIGN(bq::Client c, openClient(config, Clock::now() + kPreviewLimit));
  ORVANE_ASSIGN(PreviewResult r, executePreview(c, query, params, limit, true, config));
  return r;
}

Result<TypedRows> FetchTypedRows(const std::string& sql, const ParamValues& params, int64_t limit,
                                 const ConnectionConfig& config) {
  if (limit < 1) limit = 5000;
  ORVANE_ASSIGN(bq::Client c, openClient(config, Clock::now() + kFillLimit));
  ORVANE_ASSIGN(bq::QueryJob job, prepare(sql, params, limit, false, config));
  ORVANE_TRY(ensureSelect(c, job));
  log::Printf("[orvane-bigquery] fill query start project={} limit={}", c.project(), limit);
  const auto start = Clock::now();
  job.pageSize = std::min<int64_t>(limit, 10000);
  auto rows = c.Query(job);
  if (!rows) return Failf("BigQuery query failed: {}", rows.error().message());
  TypedRows out;
  std::vector<bq::Value> row;
  while (static_cast<int64_t>(out.size()) < limit) {
    auto more = rows->Next(row);
    if (!more) return Failf("BigQuery read failed: {}", more.error().message());
    if (!*more) break;
    std::map<std::string, json::Value> m;
    const auto& schema = rows->schema();
    for (size_t i = 0; i < schema.size() && i < row.size(); ++i) m[schema[i].name] = convertValue(row[i]);
    out.push_back(std::move(m));
  }
  log::Printf("[orvane-bigquery] fill query done duration={} rows={} bytes={}",
              process::FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)),
              out.size(), rows->bytesProcessed());
  return out;
}

Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config) {
  ORVANE_ASSIGN(bq::Client c, openClient(config, Clock::now() + kFieldsLimit));
  ORVANE_ASSIGN(auto cols, discoverColumnsFromSQL(c, sql, params, config));
  std::vector<model::Field> out;
  for (const auto& col : cols) {
    model::Field f;
    f.id = uuid::NewString();
    f.name = col.name;
    f.class_ = MapJavaClass(col.dataType);
    f.dataType = model::DataTypeFromJavaClass(f.class_);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace orvane::provider::bigquery
