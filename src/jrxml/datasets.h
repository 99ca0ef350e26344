// Sub-datasets of the report's own datasets and of list elements, and the group value a dataset
// run hands to an analysis dataset that keeps only the current group's rows.
#pragma once

#include <optional>
#include <string>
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

// The run of the report dataset the element names, when the report can run it: the report's
// parameters and the element's connection.
std::optional<DatasetRun> namedDatasetRun(const model::Report& report, const model::Element& element);

// Why the report's rows cannot be read again for the element through a run of its own (empty
// when they are handed over once, without a query; else the reason in parentheses after a
// space); nothing when they can. In a group band the run keeps the current group's rows unless
// the element reads the entire report.
std::optional<std::string> ownRowsFault(const model::Report& report, const model::Element& element);

// Whether a band of this type prints on every page without room to run onto the next one: the
// page and column headers and footers.
bool bandPrintsPerPage(std::string_view bandType);

// Whether a table outside the Detail band lists the rows itself, through a run of its own over
// the dataset it names or the report's rows. When it cannot, it prints only its band's record,
// and *fault (when given) says why, beginning with a space. A table in the Detail band prints a
// row per record and has no fault.
bool tableListsOwnRows(const model::Report& report, const model::Element& table,
                       std::string* fault = nullptr);

// Appends those parameters to the run; nothing for an absent run.
void applyAnalysisGroupDatasetRun(const model::Report& report, DatasetRun* run,
                                  const model::Element& element);

}  // namespace orvane::jrxml
