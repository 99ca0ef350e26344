#include "jrxml/datasets.h"

#include <unordered_set>

#include "base/strings.h"
#include "base/uuid.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/lists.h"
#include "model/scope.h"

namespace orvane::jrxml {

Dataset buildSubDataset(const model::Report& report, std::string_view name,
                        std::string_view query, std::string_view language,
                        const std::vector<model::Field>& fields) {
  Dataset d;
  d.name = std::string(name);
  d.uuid = uuid::NewString();
  // Every report parameter is declared so that a run can hand over the whole parameter map.
  d.parameters.reserve(report.parameters.size());
  for (const auto& p : report.parameters) d.parameters.push_back(parameterXML(p, false));
  const auto& declared = fields.empty() ? report.fields : fields;
  d.fields.reserve(declared.size());
  for (const auto& f : declared) d.fields.push_back(fieldXML(f));
  // The collection executers ignore the text, so a collection query runs even when it is empty.
  if (!language.empty() && (!query.empty() || language != "SQL")) {
    d.query = Query{std::string(language), std::string(query)};
  }
  return d;
}

Dataset buildAnalysisSubDataset(const model::Report& report, const model::Dataset& dataset) {
  // A dataset of a document source inside an SQL report must not send its text to the database.
  std::string provider = strings::TrimSpace(dataset.provider);
  if (provider.empty()) provider = report.dataSource.provider;
  std::string language = isCollectionProviderID(provider) ? "" : "SQL";
  Dataset d = buildSubDataset(report, dataset.name, dataset.query, language, dataset.fields);
  if (model::IsCurrentGroupAnalysis(dataset.analysis)) {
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
    emitted.insert(std::move(name));
  }
  return out;
}

std::vector<Dataset> collectListDatasets(const model::Report& report) {
  std::vector<Dataset> out;
  std::unordered_set<std::string> reportNames;
  for (const auto& ds : report.datasets) {
    std::string name = strings::TrimSpace(ds.name);
    if (!name.empty()) reportNames.insert(std::move(name));
  }
  std::unordered_set<std::string> handled;
  std::string sql;
  bool sqlKnown = false;
  for (const auto& [id, e] : report.elements) {
    if (e.type != model::ElementList || e.columns.empty()) continue;
    std::string name = model::ListDatasetName(e);
    if (name.empty() || !handled.insert(name).second || reportNames.contains(name)) continue;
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
  if (const model::Group* g = model::EnclosingGroup(report, element)) field = model::GroupKey(*g);
  if (field.empty()) field = strings::TrimSpace(model::AnalysisGroupField(dataset->analysis));
  if (field.empty()) return {};
  return {SubreportParameter{std::string(kAnalysisGroupValueParam), "$F{" + field + "}"}};
}

void applyAnalysisGroupDatasetRun(const model::Report& report, DatasetRun* run,
                                  const model::Element& element) {
  if (run == nullptr) return;
  for (auto& p : analysisDatasetRunParams(report, element)) run->parameters.push_back(std::move(p));
}

}  // namespace orvane::jrxml
