/*
 * Finds the group and dataset an element relates to, and derives from them its default row scope
 * and whether a current-group analysis may sit in its band. Lookups scan the report's lists in
 * order, return the first match and share one template between const and mutable callers. Scope
 * and placement both start at the element's bandId and go on to the band's type and groupId. An
 * element's scope falls back to its band, whereas an analysis scope falls back to the entire
 * dataset.
 */
#include "model/scope.h"

#include "base/strings.h"
#include "model/bands.h"
#include "model/element_label.h"
#include "model/lists.h"

namespace orvane::model {
namespace {

bool IsGroupBand(std::string_view type) {
  return type == BandGroupHeader || type == BandGroupFooter || type == BandGroupColumnHeader;
}

// A null band counts as an ordinary one, so ResolveDatasetScope still has an answer for an element
// whose band is gone.
std::string DefaultScope(const Band* band) {
  if (band != nullptr && IsGroupBand(band->type)) return std::string(DatasetScopeCurrentGroup);
  return std::string(DatasetScopeEntireReport);
}

bool IsScopedKind(std::string_view type) {
  return type == ElementList || type == ElementChart || type == ElementTable ||
         type == ElementCrosstab || type == ElementFrequencyTable;
}

// R is Report or const Report, and the pointer's constness follows it. The decltype operand is not
// evaluated, so an empty list is fine.
template <class R>
auto* FindGroupByID(R& report, std::string_view id) {
  decltype(&report.groups[0]) found = nullptr;
  // Without this guard an empty id would match a group whose own id is empty.
  if (id.empty()) return found;
  for (auto& g : report.groups) {
    if (g.id == id) return &g;
  }
  return found;
}

template <class R>
auto* FindGroupByFieldName(R& report, std::string_view fieldName) {
  decltype(&report.groups[0]) found = nullptr;
  std::string name = strings::TrimSpace(fieldName);
  if (name.empty()) return found;
  // Compared as text, so "city" finds "$F{city}" but not "$F{ city }": blanks are trimmed outside
  // the braces only.
  std::string ref = "$F{" + name + "}";
  for (auto& g : report.groups) {
    // Either side may match. A group with fieldName "region" and expression "$F{city}" is found
    // under both names, although GroupKey gives "region" for it.
    if (strings::TrimSpace(g.fieldName) == name || strings::TrimSpace(g.expression) == ref) {
      return &g;
    }
  }
  return found;
}

// Compares the key exactly; a caller that accepts padded names has to trim first, as
// RunnableDataset does.
template <class R>
auto* FindDataset(R& report, std::string_view key, bool byName) {
  decltype(&report.datasets[0]) found = nullptr;
  if (key.empty()) return found;
  for (auto& d : report.datasets) {
    if ((byName ? d.name : d.id) == key) return &d;
  }
  return found;
}

}  // namespace

Group* GroupByID(Report& report, std::string_view id) { return FindGroupByID(report, id); }
const Group* GroupByID(const Report& report, std::string_view id) {
  return FindGroupByID(report, id);
}
Group* GroupByFieldName(Report& report, std::string_view fieldName) {
  return FindGroupByFieldName(report, fieldName);
}
const Group* GroupByFieldName(const Report& report, std::string_view fieldName) {
  return FindGroupByFieldName(report, fieldName);
}
Dataset* DatasetByName(Report& report, std::string_view name) {
  return FindDataset(report, name, true);
}
const Dataset* DatasetByName(const Report& report, std::string_view name) {
  return FindDataset(report, name, true);
}
Dataset* DatasetByID(Report& report, std::string_view id) { return FindDataset(report, id, false); }
const Dataset* DatasetByID(const Report& report, std::string_view id) {
  return FindDataset(report, id, false);
}

const Dataset* RunnableDataset(const Report& report, std::string_view name) {
  const Dataset* d = DatasetByName(report, strings::TrimSpace(name));
  if (d == nullptr || strings::TrimSpace(d->query).empty()) return nullptr;
  return d;
}

// ignoreId lets a dataset keep its own name while being checked against the others.
bool DatasetNameExists(const Report& report, std::string_view name, std::string_view ignoreId) {
  if (name.empty()) return false;
  for (const auto& d : report.datasets) {
    if (d.name == name && d.id != ignoreId) return true;
  }
  return false;
}

const Group* EnclosingGroup(const Report& report, const Element& element) {
  const Band* band = BandByID(report, element.bandId);
  if (band == nullptr || band->groupId.empty()) return nullptr;
  return GroupByID(report, band->groupId);
}

// Leaves the element unchanged and returns a non-empty scope as it stands, whatever its value.
std::string ResolveDatasetScope(const Report& report, const Element& element) {
  if (!element.datasetScope.empty()) return element.datasetScope;
  return DefaultScope(BandByID(report, element.bandId));
}

void ApplyBandContextDefaults(const Report& report, Element& element) {
  const Band* band = BandByID(report, element.bandId);
  if (band == nullptr) return;
  bool isMap = element.type == ElementMap;
  if (!isMap && !IsScopedKind(element.type)) return;
  if (element.datasetScope.empty()) element.datasetScope = DefaultScope(band);
  // An entire-dataset extent is treated like an empty one and narrowed to the group, while other
  // modes are kept. This depends on the band alone, so it also applies to a map whose scope was
  // already set.
  if (isMap && IsGroupBand(band->type) &&
      (element.extentMode.empty() || element.extentMode == MapExtentEntireDataset)) {
    element.extentMode = std::string(MapExtentCurrentGroup);
  }
}

std::string ResolveAnalysisScope(const AnalysisSpec& analysis) {
  if (analysis.scope == AnalysisScopeCurrentGroup) return std::string(AnalysisScopeCurrentGroup);
  return std::string(AnalysisScopeEntireDataset);
}

std::string ResolveAnalysisScope(const std::optional<AnalysisSpec>& analysis) {
  if (!analysis) return std::string(AnalysisScopeEntireDataset);
  return ResolveAnalysisScope(*analysis);
}

bool IsCurrentGroupAnalysis(const std::optional<AnalysisSpec>& analysis) {
  return analysis && ResolveAnalysisScope(*analysis) == AnalysisScopeCurrentGroup;
}

std::string AnalysisGroupField(const AnalysisSpec& analysis) {
  return strings::TrimSpace(analysis.groupField);
}

std::string AnalysisGroupField(const std::optional<AnalysisSpec>& analysis) {
  return analysis ? AnalysisGroupField(*analysis) : std::string();
}

std::string GroupKey(const Group& group) {
  std::string field = strings::TrimSpace(group.fieldName);
  if (!field.empty()) return field;
  std::string expr = strings::TrimSpace(group.expression);
  // Prefix and suffix cannot overlap, so expr has at least 4 characters and the subtraction below
  // cannot wrap. "$F{city}" has 8, and substr(3, 4) gives "city".
  if (!strings::HasPrefix(expr, "$F{") || !strings::HasSuffix(expr, "}")) return "";
  std::string name = expr.substr(3, expr.size() - 4);
  // "$F{a} + $F{b}" passes both tests above and leaves "a} + $F{b"; the inner brace shows it is
  // not a single field.
  if (name.find('}') != std::string::npos) return "";
  return name;
}

// Elements without a dataset, with an unknown one or with an entire-dataset analysis pass at once.
// After that the order of checks decides which message is reported.
Status ValidateAnalysisElementPlacement(const Report& report, const Element& element) {
  std::string datasetName = strings::TrimSpace(element.datasetName);
  if (datasetName.empty()) return Ok();
  const Dataset* dataset = DatasetByName(report, datasetName);
  if (dataset == nullptr || !IsCurrentGroupAnalysis(dataset->analysis)) return Ok();

  const Band* band = BandByID(report, element.bandId);
  if (band == nullptr) return Fail("Current Group analysis requires a group Header or Footer band");
  if (band->type == BandDetail) {
    return Fail(
        "Current Group analysis cannot be placed in the Detail band; use the group's Header or "
        "Footer");
  }
  if (!IsGroupBand(band->type)) {
    return Fail("Current Group analysis must be placed in the group's Header or Footer");
  }
  std::string groupField = AnalysisGroupField(dataset->analysis);
  // Comes before the group lookup, so a missing group field is reported even when the band belongs
  // to another group.
  if (groupField.empty()) return Fail("Current Group analysis is missing a group field");
  const Group* group = band->groupId.empty() ? nullptr : GroupByID(report, band->groupId);
  if (group == nullptr) return Fail("Current Group analysis must be placed in a Jasper group band");
  std::string key = GroupKey(*group);
  // A group with no single-field key cannot be compared, so it is accepted.
  if (!key.empty() && key != groupField) {
    std::string quoted = strings::Quote(groupField);
    return Failf("Current Group analysis for {} must be placed in the {} group Header or Footer",
                 quoted, quoted);
  }
  return Ok();
}

}  // namespace orvane::model
