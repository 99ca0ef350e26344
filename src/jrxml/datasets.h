// Sub-datasets of the report's own datasets and of list elements, and the group value a dataset
// run hands to an analysis dataset that keeps only the current group's rows.
#pragma once

#include <string_view>
#include <vector>

#include "jrxml/records.h"
#include "model/report.h"

namespace orvane::jrxml {

// The report parameter through which a dataset run passes the current group's value.
inline constexpr std::string_view kAnalysisGroupValueParam = "_ANALYSIS_GROUP_VALUE_";

// A sub-dataset declaring every report parameter, the given fields (the report's when empty) and
// the query in the given language (none without a language, nor for an empty SQL text).
Dataset buildSubDataset(const model::Report& report, std::string_view name,
                        std::string_view query, std::string_view language,
                        const std::vector<model::Field>& fields);
// The sub-dataset of one report dataset; its query goes in only for a provider that runs SQL
// (the dataset's own provider, else the report's).
Dataset buildAnalysisSubDataset(const model::Report& report, const model::Dataset& dataset);
// One sub-dataset per report dataset with a name (first of each trimmed name) and a query.
std::vector<Dataset> collectAnalysisDatasets(const model::Report& report);
// The sub-datasets lists run over that no report dataset provides: the report's query, in the
// report's own query language, over the report's fields.
std::vector<Dataset> collectListDatasets(const model::Report& report);
// The same for the given lists with columns, in the order of their ids.
std::vector<Dataset> collectListDatasets(const model::Report& report,
                                         const std::vector<const model::Element*>& lists);

// The "_ANALYSIS_GROUP_VALUE_" parameter for a run of the element's current-group analysis
// dataset: the enclosing group's key field, else the analysis's group field; empty otherwise.
std::vector<SubreportParameter> analysisDatasetRunParams(const model::Report& report,
                                                         const model::Element& element);
// The connection expression of an element that reads a database: "$P{REPORT_CONNECTION}" for the
// report's own, else the runtime's lookup of the element's saved connection by its key, which
// fails naming the element and the connection when the run does not supply it.
std::string elementConnectionExpression(const model::Report& report, const model::Element& element);
// One report property per connection key the design's elements look up: its name is the
// parameter under which a caller supplies the connection, its value the connection's name.
std::vector<Property> connectionKeyProperties(const model::Report& report);

// Appends those parameters to the run; nothing for an absent run.
void applyAnalysisGroupDatasetRun(const model::Report& report, DatasetRun* run,
                                  const model::Element& element);

}  // namespace orvane::jrxml
