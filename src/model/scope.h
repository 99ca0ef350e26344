// Which rows a data-bound element evaluates over, the group around an element, dataset lookups
// and where a current-group analysis may be placed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/report.h"

namespace orvane::model {

// Lookups return a pointer into the report's lists, or nullptr (also for an empty key).
Group* GroupByID(Report& report, std::string_view id);
const Group* GroupByID(const Report& report, std::string_view id);
// The group on the trimmed field name, by its fieldName or an expression "$F{name}".
Group* GroupByFieldName(Report& report, std::string_view fieldName);
const Group* GroupByFieldName(const Report& report, std::string_view fieldName);
Dataset* DatasetByName(Report& report, std::string_view name);
const Dataset* DatasetByName(const Report& report, std::string_view name);
Dataset* DatasetByID(Report& report, std::string_view id);
const Dataset* DatasetByID(const Report& report, std::string_view id);
// The dataset of the trimmed name, when its query is not blank.
const Dataset* RunnableDataset(const Report& report, std::string_view name);
// Whether a dataset other than the one with ignoreId has exactly that name.
bool DatasetNameExists(const Report& report, std::string_view name, std::string_view ignoreId);

// The group that owns the element's band, or nullptr.
const Group* EnclosingGroup(const Report& report, const Element& element);
// The element's own scope, else its band's default ("currentGroup" in group bands).
std::string ResolveDatasetScope(const Report& report, const Element& element);
// Fills the empty scope (and a map's extent mode) of a data-bound element from its band.
void ApplyBandContextDefaults(const Report& report, Element& element);

// "currentGroup" only for exactly that scope, else "entireDataset"; absent is entire dataset.
std::string ResolveAnalysisScope(const AnalysisSpec& analysis);
std::string ResolveAnalysisScope(const std::optional<AnalysisSpec>& analysis);
bool IsCurrentGroupAnalysis(const std::optional<AnalysisSpec>& analysis);
std::string AnalysisGroupField(const AnalysisSpec& analysis);
std::string AnalysisGroupField(const std::optional<AnalysisSpec>& analysis);

// The field a group groups on: its trimmed fieldName, else the name in an expression "$F{name}";
// empty when it has none.
std::string GroupKey(const Group& group);

// A current-group analysis element must sit in a band of the group its analysis groups by.
Status ValidateAnalysisElementPlacement(const Report& report, const Element& element);

}  // namespace orvane::model
