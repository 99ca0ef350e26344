/*
 * Turns a report model into the sub-dataset records and dataset runs that let a list, table or
 * analysis element read rows apart from the main report. Both collectors go through
 * buildSubDataset, so sub-datasets share one rule for parameters, fields and query text. On the
 * element side, namedDatasetRun joins a dataset name, the parameter map, a connection expression
 * and, for a current-group analysis, the group value. The two sides meet by name: a run's
 * subDataset and its group parameter must match what the sub-dataset declares. Nothing is kept
 * between calls, and the report is only read.
 */
#include "jrxml/datasets.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "base/uuid.h"
#include "jrxml/components.h"
#include "jrxml/design_check.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/bindings.h"
#include "model/calculated_fields.h"
#include "model/constants.h"
#include "model/element_connection.h"
#include "model/lists.h"
#include "model/names.h"
#include "model/parameters.h"
#include "model/scope.h"

namespace orvane::jrxml {

Dataset buildSubDataset(const model::Report& report, std::string_view name,
                        std::string_view query, std::string_view language,
                        const std::vector<model::Field>& fields) {
  Dataset d;
  d.name = std::string(name);
  d.uuid = uuid::NewString();
  // Every report parameter is declared so that a run can hand over the whole parameter map.
  // What the report's own declarations refuse or leave out is left out here too.
  std::unordered_set<std::string> names;
  // The insert comes last in the test, so blank and built-in names never enter the set. Names are
  // compared untrimmed, and the first of two equal ones wins. A name stays taken even when
  // parameterXML yields no record for it.
  for (const auto& p : report.parameters) {
    if (strings::TrimSpace(p.name).empty() || model::IsBuiltinParameterName(p.name) ||
        !names.insert(p.name).second) {
      continue;
    }
    if (auto rec = parameterXML(p, false, nullptr)) d.parameters.push_back(std::move(*rec));
  }
  orderByDefaults(d.parameters);
  // Parameters and fields are separate namespaces, so a field may share a parameter's name;
  // without the clear it would be dropped as a duplicate.
  names.clear();
  for (const auto& f : fields.empty() ? report.fields : fields) {
    if (strings::TrimSpace(f.name).empty() || !names.insert(f.name).second) continue;
    if (auto rec = fieldXML(f)) d.fields.push_back(std::move(*rec));
  }
  // The collection executers ignore the text, so a collection query runs even when it is empty.
  if (!language.empty() && (!query.empty() || language != "SQL")) {
    // With language "SQL" and empty text no query is set, while another non-empty language with
    // empty text still gets one. An empty language leaves the query out whatever the text says.
    d.query = Query{std::string(language), std::string(query)};
  }
  return d;
}

Dataset buildAnalysisSubDataset(const model::Report& report, const model::Dataset& dataset) {
  // A dataset of a document source inside an SQL report must not send its text to the database.
  std::string provider = strings::TrimSpace(dataset.provider);
  // A dataset without a provider of its own inherits the report's, so the language choice below
  // follows the source that applies to it.
  if (provider.empty()) provider = report.dataSource.provider;
  std::string language = isCollectionProviderID(provider) ? "" : "SQL";
  Dataset d = buildSubDataset(report, dataset.name, dataset.query, language, dataset.fields);
  if (model::IsCurrentGroupAnalysis(dataset.analysis)) {
    // Added after the report's parameters are ordered, so it stands last. The class is Object
    // because the group key can have any type, and it is not for prompting since the dataset run
    // supplies it.
    Parameter p;
    p.name = std::string(kAnalysisGroupValueParam);
    p.class_ = "java.lang.Object";
    p.forPrompting = false;
    d.parameters.push_back(std::move(p));
  }
  return d;
}

std::vector<Dataset> collectAnalysisDatasets(const model::Report& report) {
  std::vector<Dataset> out;
  std::unordered_set<std::string> emitted;
  for (const auto& ds : report.datasets) {
    std::string name = strings::TrimSpace(ds.name);
    if (name.empty() || emitted.contains(name) || strings::TrimSpace(ds.query).empty()) continue;
    out.push_back(buildAnalysisSubDataset(report, ds));
    // The name is recorded only once a dataset is emitted, so one without a query does not block a
    // later one of the same name that has a query.
    emitted.insert(std::move(name));
  }
  return out;
}

std::vector<Dataset> collectListDatasets(const model::Report& report) {
  std::vector<const model::Element*> lists;
  for (const auto& [id, e] : report.elements) {
    if (e.type == model::ElementList && !e.columns.empty()) lists.push_back(&e);
  }
  return collectListDatasets(report, lists);
}

std::vector<Dataset> collectListDatasets(const model::Report& report,
                                         const std::vector<const model::Element*>& lists) {
  std::vector<Dataset> out;
  // Report datasets without a query get no sub-dataset of their own.
  std::unordered_set<std::string> emitted;
  // Holds pointers into the report, valid for this call. For a repeated name emplace keeps the
  // first dataset, and a name that is also in emitted never gets looked up here.
  std::unordered_map<std::string, const model::Dataset*> queryless;
  for (const auto& ds : report.datasets) {
    std::string name = strings::TrimSpace(ds.name);
    if (name.empty()) continue;
    if (!strings::TrimSpace(ds.query).empty()) {
      emitted.insert(name);
    } else {
      queryless.emplace(std::move(name), &ds);
    }
  }
  std::unordered_set<std::string> handled;
  std::string sql;
  bool sqlKnown = false;
  for (const model::Element* list : lists) {
    std::string name = model::ListDatasetName(*list);
    // Several lists over one name share a single sub-dataset. A name in emitted is skipped because
    // collectAnalysisDatasets already provides it, and a second declaration would clash.
    if (name.empty() || !handled.insert(name).second || emitted.contains(name)) continue;
    if (auto it = queryless.find(name); it != queryless.end()) {
      // The run must name a declared dataset; without a query it prints no rows.
      out.push_back(buildSubDataset(report, name, "", "", it->second->fields));
      continue;
    }
    // The flag, not an empty string, marks the text as computed, since the report's SQL may itself
    // be empty. It is worked out at most once, and not at all when no list needs it.
    if (!sqlKnown) {
      sql = model::AuthoritativeSQL(report);
      sqlKnown = true;
    }
    // Collection rows reach a sub-dataset only through its own query: the run passes the
    // parameter map, and the collection executer hands over the report's rows again.
    out.push_back(buildSubDataset(report, name, sql,
                                  queryLanguageFor(report.dataSource.provider), report.fields));
  }
  return out;
}

std::vector<SubreportParameter> analysisDatasetRunParams(const model::Report& report,
                                                         const model::Element& element) {
  std::string name = strings::TrimSpace(element.datasetName);
  if (name.empty()) return {};
  const model::Dataset* dataset = nullptr;
  for (const auto& ds : report.datasets) {
    if (ds.name == name) {
      dataset = &ds;
      break;
    }
  }
  if (dataset == nullptr || !model::IsCurrentGroupAnalysis(dataset->analysis)) return {};
  std::string field;
  // The enclosing group's key wins over the field stored in the analysis, so the run follows the
  // group the element sits in. A key of region gives the expression $F{region}, evaluated against
  // the record of the report that starts the run.
  if (const model::Group* g = model::EnclosingGroup(report, element)) field = model::GroupKey(*g);
  if (field.empty()) field = strings::TrimSpace(model::AnalysisGroupField(dataset->analysis));
  if (field.empty()) return {};
  return {SubreportParameter{std::string(kAnalysisGroupValueParam), "$F{" + field + "}"}};
}

// The runtime's lookup class and the parameter prefix under which a caller hands it a connection.
constexpr std::string_view kConnectionParameterPrefix = "orvane.connection.";

std::string elementConnectionExpression(const model::Report& report, const model::Element& element) {
  auto other = model::ForeignConnection(report, element);
  if (!other) return "$P{REPORT_CONNECTION}";
  // The parameter map goes along so that the lookup can reach a connection the caller passed in.
  // The id, owner and name are quoted because the result is Java source.
  return "com.orvane.map.Connections.get(" + model::quoteJavaString(other->id) + ", " +
         model::quoteJavaString(other->owner) + ", " + model::quoteJavaString(other->name) +
         ", $P{REPORT_PARAMETERS_MAP})";
}

std::vector<Property> connectionKeyProperties(const model::Report& report) {
  // The ordered map writes one property per connection id, sorted by id, so the output order does
  // not depend on the elements. When several elements share an id, the first name met is kept. An
  // id of 7 becomes orvane.connection.7.
  std::map<std::string, std::string> keys;
  for (const auto& [_, e] : report.elements) {
    if (auto other = model::ForeignConnection(report, e)) keys.emplace(other->id, other->name);
  }
  std::vector<Property> out;
  for (auto& [id, name] : keys) {
    out.push_back(Property{std::string(kConnectionParameterPrefix) + id, std::move(name), {}});
  }
  return out;
}

std::optional<DatasetRun> namedDatasetRun(const model::Report& report, const model::Element& e) {
  const model::Dataset* ds = model::RunnableDataset(report, e.datasetName);
  if (ds == nullptr) return std::nullopt;
  DatasetRun run;
  run.subDataset = ds->name;
  run.uuid = uuid::NewString();
  // Handing over the whole map works because buildSubDataset declares the report's parameters in
  // the sub-dataset; the group value is not among them and is added separately below.
  run.parametersMapExpression = "$P{REPORT_PARAMETERS_MAP}";
  run.connectionExpression = elementConnectionExpression(report, e);
  applyAnalysisGroupDatasetRun(report, &run, e);
  return run;
}

std::optional<std::string> ownRowsFault(const model::Report& report, const model::Element& e) {
  // Rows handed over as a data source can be read only once.
  if (queryLanguageFor(report.dataSource.provider) == "SQL" &&
      model::AuthoritativeSQL(report).empty()) {
    // An empty string is still a fault, unlike nullopt; tableListsOwnRows replaces it with its own
    // wording.
    return std::string();
  }
  if (e.datasetScope == "currentPage") return std::string(" (it counts the current page)");
  if (const model::Group* group = model::EnclosingGroup(report, e);
      group != nullptr && e.datasetScope != "entireReport") {
    for (const auto& g : report.groups) {
      // Groups inside the enclosing one do not matter, but the outer ones do, because an inner key
      // value can recur under another outer value. With the enclosing group at order 2, groups of
      // order 1 and 2 need a usable key and one of order 3 is skipped.
      if (g.order > group->order) continue;
      const std::string key = model::GroupKey(g);
      if (key.empty() || !model::IsReferenceName(key)) {
        return std::string(" (its group has no field to match)");
      }
    }
  }
  return std::nullopt;
}

bool bandPrintsPerPage(std::string_view t) {
  return t == model::BandPageHeader || t == model::BandPageFooter ||
         t == model::BandColumnHeader || t == model::BandColumnFooter;
}

bool tableListsOwnRows(const model::Report& report, const model::Element& table,
                       std::string* fault) {
  auto fails = [&](std::string why) {
    if (fault != nullptr) *fault = std::move(why);
    return false;
  };
  // Cleared first, so the early return below leaves an empty fault: a caller can tell a table to
  // which the question does not apply from one that was refused.
  if (fault != nullptr) fault->clear();
  const model::Band* band = model::BandByID(report, table.bandId);
  if (table.type != model::ElementTable || table.columns.empty() || band == nullptr ||
      band->type == model::BandDetail) {
    return false;
  }
  const model::Dataset* own = model::RunnableDataset(report, table.datasetName);
  // Only a table without a runnable dataset falls back on the report's rows, so a named dataset is
  // never held to the limits in ownRowsFault.
  if (own == nullptr) {
    if (auto why = ownRowsFault(report, table)) {
      return fails(why->empty() ? " (the report's rows come without a query, so they are read only once)"
                                : *why);
    }
  }
  // The run declares the rows' fields and, over the report's rows, its calculated fields; a
  // total or other report variable is known only to the band's record.
  for (const auto& column : table.columns) {
    for (const auto& name : model::VariablesRead(columnExpression(&report, column))) {
      const bool builtin = std::find(std::begin(kDatasetBuiltinVariables),
                                     std::end(kDatasetBuiltinVariables),
                                     name) != std::end(kDatasetBuiltinVariables);
      // Calculated fields pass only for a run over the report's rows. A column that reads one is
      // refused when the table has its own dataset, and the first such name found ends the check.
      if (builtin || (own == nullptr && model::CalculatedFieldByName(report, name) != nullptr)) {
        continue;
      }
      return fails(" (it shows the report's variable " + strings::Quote(name) + ")");
    }
  }
  return true;
}

void applyAnalysisGroupDatasetRun(const model::Report& report, DatasetRun* run,
                                  const model::Element& element) {
  if (run == nullptr) return;
  // Parameters are appended without a check for ones already there, so call this once per run;
  // namedDatasetRun already does so for the runs it returns.
  for (auto& p : analysisDatasetRunParams(report, element)) run->parameters.push_back(std::move(p));
}

}  // namespace orvane::jrxml
