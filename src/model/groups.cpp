/*
 * Adds, removes, reorders and updates the groups of a report while keeping its flat band list in
 * step. A group holds the ids of its header, footer and column header bands, and each of those
 * bands holds the group's id. Adding a group inserts its bands around the detail band, while
 * reordering and updating end in rebuildGroupBands, which lays out the whole list again from the
 * groups' order values. Groups and bands are stored in vectors, so references and indexes into
 * them can go stale once a vector grows or is replaced.
 */
#include "model/groups.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/calculated_fields.h"
#include "model/new_report.h"
#include "model/scope.h"
#include "model/text_width.h"

namespace orvane::model {
namespace {

// The band is not in the report yet: the caller stores the same id in the group and picks the
// place to insert it.
Band NewGroupBand(std::string_view type, std::string name, double height,
                  const std::string& groupId, std::string id) {
  Band b;
  b.id = std::move(id);
  b.type = std::string(type);
  b.name = std::move(name);
  b.height = height;
  b.groupId = groupId;
  return b;
}

std::optional<size_t> BandIndex(const Report& report, std::string_view id) {
  // An empty id means that no band is assigned, so it must not match a band whose own id is empty.
  if (id.empty()) return std::nullopt;
  for (size_t i = 0; i < report.bands.size(); ++i) {
    if (report.bands[i].id == id) return i;
  }
  return std::nullopt;
}

std::optional<size_t> FirstDetailIndex(const Report& report) {
  for (size_t i = 0; i < report.bands.size(); ++i) {
    if (report.bands[i].type == BandDetail) return i;
  }
  return std::nullopt;
}

// Removes the band's elements (frames take their children) and then the band.
void DropBandWithElements(Report& report, std::string_view bandId) {
  if (bandId.empty()) return;
  const Band* band = BandByID(report, bandId);
  if (band == nullptr) return;
  // A copy, so that the loop does not depend on the band's list staying unchanged while elements
  // are removed.
  std::vector<std::string> items = band->items;
  for (const auto& id : items) RemoveElement(report, id);
  std::erase_if(report.bands, [&](const Band& b) { return b.id == bandId; });
}

// Puts a label and the value beside it into the header band. The label is measured first because
// the value starts 4 past its right edge.
void seedGroupHeader(Report& report, const std::string& field, const std::string& headerBandId) {
  Element label = NewElement(ElementStaticText, headerBandId, 0, 4);
  label.text = field + ":";
  label.name = field + " Label";
  label.font = HeaderFont();
  // As wide as its text prints, so that a long field name is not cut.
  label.bounds.width =
      std::max(80.0, std::ceil(TextWidth(label.text, label.font->size, true)) + 4);
  label.bounds.height = 20;
  // "region:" fits the minimum width of 80, so its value starts at 84.
  const double valueX = label.bounds.width + 4;
  AddElement(report, std::move(label));

  Element value = NewElement(ElementField, headerBandId, valueX, 4);
  value.name = field;
  // A calculated field is bound as a variable and any other name as a field; only the matching
  // member of the binding is filled.
  if (IsCalculatedField(report, field)) {
    value.binding.type = std::string(ExprVariable);
    value.binding.variable = field;
  } else {
    value.binding.type = std::string(ExprField);
    value.binding.field = field;
  }
  value.text = "<" + field + ">";
  value.blankWhenNull = true;
  value.bounds.width = 160;
  value.bounds.height = 20;
  // A value longer than the box wraps, and the header grows to hold it.
  value.stretchWithOverflow = true;
  AddElement(report, std::move(value));
}

void removeGroupColumnHeader(Report& report, Group& group) {
  // Copied before the member is cleared, since dropping the band comes last and still needs the
  // id.
  std::string bandId = group.columnHeaderBandId;
  group.showGroupColumnHeader = false;
  group.columnHeaderBandId.clear();
  DropBandWithElements(report, bandId);
}

// Makes each order equal to the list position, so that the group count is again the next free
// order, as AddGroupWithOptions expects.
void RenumberGroups(Report& report) {
  for (size_t i = 0; i < report.groups.size(); ++i) {
    report.groups[i].order = static_cast<int64_t>(i);
  }
}

}  // namespace

// No field name is passed on, so nothing is seeded in the header although autoPopulate is on, and
// the group's expression is the given one, trimmed.
Group& AddGroup(Report& report, std::string_view name, std::string_view expression,
                std::string_view parentId) {
  GroupOptions o;
  o.name = std::string(name);
  o.expression = std::string(expression);
  o.parentId = std::string(parentId);
  o.sortOrder = std::string(GroupSortAscending);
  o.keepTogether = true;
  o.startNewPage = false;
  o.reprintHeader = true;
  o.autoPopulate = true;
  return AddGroupWithOptions(report, o);
}

Group& AddGroupWithOptions(Report& report, const GroupOptions& options) {
  std::string field = strings::TrimSpace(options.fieldName);
  std::string name = strings::TrimSpace(options.name);
  // The name falls back to the field and then to a number: with two groups present and both texts
  // blank, it becomes "Group3".
  if (name.empty()) name = field;
  if (name.empty()) name = fmt::format("Group{}", report.groups.size() + 1);
  std::string expression = strings::TrimSpace(options.expression);
  if (expression.empty() && !field.empty()) {
    // An explicit expression wins over the field. Otherwise the reference depends on what the
    // field is: "region" gives $F{region}, a calculated "margin" gives $V{margin}.
    expression = JasperValueRef(report, field);
  }

  // The band ids are made before the group and the bands, so that both sides can be given the link
  // when they are built.
  std::string headerId = uuid::NewString();
  std::string footerId = uuid::NewString();
  Group g;
  g.id = uuid::NewString();
  g.name = name;
  g.expression = expression;
  g.parentId = options.parentId;
  g.order = static_cast<int64_t>(report.groups.size());
  g.headerBandId = headerId;
  g.footerBandId = footerId;
  g.sortOrder = options.sortOrder.empty() ? std::string(GroupSortAscending) : options.sortOrder;
  g.keepTogether = options.keepTogether;
  g.startNewPage = options.startNewPage;
  g.reprintHeaderOnEachPage = options.reprintHeader;
  g.fieldName = field;
  report.groups.push_back(g);

  Band header = NewGroupBand(BandGroupHeader, name + " Header", 30, g.id, headerId);
  Band footer = NewGroupBand(BandGroupFooter, name + " Footer", 30, g.id, footerId);
  // The new group is the innermost: right around the detail band.
  if (auto detail = FirstDetailIndex(report)) {
    auto at = report.bands.begin() + static_cast<std::ptrdiff_t>(*detail);
    // With detail at index 3, the header takes 3 and detail moves to 4, so the footer goes in at
    // header + 2, which is 5. The iterator is reassigned because an insertion can invalidate the
    // old one.
    at = report.bands.insert(at, std::move(header));
    report.bands.insert(at + 2, std::move(footer));
  } else {
    report.bands.push_back(std::move(header));
    report.bands.push_back(std::move(footer));
  }

  // The header band has to be in the report by now, since the new elements are attached to it by
  // id.
  if (options.autoPopulate && !field.empty()) seedGroupHeader(report, field, headerId);
  // The reference points into report.groups and holds only until that vector grows or is replaced.
  return report.groups.back();
}

RemovedGroup RemoveGroup(Report& report, std::string_view groupId) {
  const std::string id(groupId);  // the caller's text may live in the group being removed
  std::vector<std::string> bandIds;
  std::vector<std::string> names;
  // Band ids and names are collected during the erase because they are gone with the group
  // afterwards.
  std::erase_if(report.groups, [&](const Group& g) {
    if (g.id != id) return false;
    bandIds.push_back(g.headerBandId);
    bandIds.push_back(g.footerBandId);
    bandIds.push_back(g.columnHeaderBandId);
    names.push_back(g.name);
    return true;
  });
  RemovedGroup out;
  // There is one name per erased group, so an empty list means an unknown id, and the report is
  // left as it was.
  if (names.empty()) return out;
  for (const auto& bandId : bandIds) DropBandWithElements(report, bandId);
  // A group of the same name that stays still serves the variables that name it.
  std::erase_if(names, [&](const std::string& name) {
    return std::any_of(report.groups.begin(), report.groups.end(),
                       [&](const Group& g) { return g.name == name; });
  });
  // Variables refer to a group by its name and summary expressions by its id, so the two loops
  // test different things.
  for (auto& v : report.variables) {
    if (!strings::EqualFold(strings::TrimSpace(v.resetType), "Group")) continue;
    if (std::find(names.begin(), names.end(), v.resetGroup) == names.end()) continue;
    v.resetType = "Report";
    v.resetGroup.clear();
    out.movedToReport.push_back(v.name);
  }
  for (auto& s : report.summaryExpressions) {
    if (s.groupId != id) continue;
    s.scope = std::string(TotalScopeReport);
    s.groupId.clear();
    out.movedToReport.push_back(s.name);
  }
  // When the outer of two groups goes, the inner one moves from order 1 to 0.
  RenumberGroups(report);
  return out;
}

// Collects the groups named by the ids first, then the others in their former sequence. An unknown
// id is skipped but uses up its position: {"unknown", b, a} gives b order 1 and a order 2.
void ReorderGroups(Report& report, const std::vector<std::string>& ids) {
  std::vector<Group> ordered;
  std::vector<bool> taken(report.groups.size(), false);
  for (size_t pos = 0; pos < ids.size(); ++pos) {
    for (size_t i = 0; i < report.groups.size(); ++i) {
      // A group is used once, even when its id is listed twice; groups that share an id are taken
      // in list order.
      if (taken[i] || report.groups[i].id != ids[pos]) continue;
      taken[i] = true;
      ordered.push_back(report.groups[i]);
      ordered.back().order = static_cast<int64_t>(pos);
      break;
    }
  }
  for (size_t i = 0; i < report.groups.size(); ++i) {
    if (taken[i]) continue;
    ordered.push_back(report.groups[i]);
    ordered.back().order = static_cast<int64_t>(ordered.size() - 1);
  }
  report.groups = std::move(ordered);
  // Comes after the new list is stored, because the rebuild reads the order values from
  // report.groups.
  rebuildGroupBands(report);
}

void UpdateGroup(Report& report, Group group) {
  Group* stored = GroupByID(report, group.id);
  if (stored == nullptr) return;
  // A copy, because the assignment to the stored group overwrites the values that the column
  // header cases below still need.
  const Group old = *stored;
  // An empty band id means "keep": storing it would cut the group off from its existing band.
  if (group.headerBandId.empty()) group.headerBandId = old.headerBandId;
  if (group.footerBandId.empty()) group.footerBandId = old.footerBandId;
  if (group.columnHeaderBandId.empty()) group.columnHeaderBandId = old.columnHeaderBandId;
  if (group.order < 0) group.order = old.order;
  if (group.groupColumnHeaderRepeat.empty())
    group.groupColumnHeaderRepeat = old.groupColumnHeaderRepeat;
  // Runs after the fallback, so a stored mode that was kept is normalized as well.
  group.groupColumnHeaderRepeat = NormalizeGroupColumnHeaderRepeat(group.groupColumnHeaderRepeat);
  *stored = std::move(group);
  Group& g = *stored;

  // Band names are derived from the group's name, so renaming it to "Customer" gives "Customer
  // Header".
  if (auto i = BandIndex(report, g.headerBandId)) {
    report.bands[*i].name = g.name + " Header";
    report.bands[*i].groupId = g.id;
  }
  if (auto i = BandIndex(report, g.footerBandId)) {
    report.bands[*i].name = g.name + " Footer";
    report.bands[*i].groupId = g.id;
  }
  // A shown header is created or refreshed. One that is switched off loses its band and elements,
  // so switching it on again starts with a new, empty band. The last case relabels a band that the
  // caller named for a group that had none.
  if (g.showGroupColumnHeader) {
    ensureGroupColumnHeader(report, g);
  } else if (old.showGroupColumnHeader || !old.columnHeaderBandId.empty()) {
    removeGroupColumnHeader(report, g);
  } else if (auto i = BandIndex(report, g.columnHeaderBandId)) {
    report.bands[*i].name = g.name + " Column Header";
    report.bands[*i].groupId = g.id;
  }
  rebuildGroupBands(report);
}

// The flag and the id are not enough: the id must also lead to a band in the report.
// hideColumnHeaderIfNoDetail plays no part in this answer.
bool ShouldEmitGroupColumnHeader(const Report& report, const Group& group) {
  if (!group.showGroupColumnHeader || group.columnHeaderBandId.empty()) return false;
  if (BandByID(report, group.columnHeaderBandId) == nullptr) return false;
  if (group.hideColumnHeaderForMapOnly && DetailIsMapOnly(report)) return false;
  if (group.hideColumnHeaderForChartOnly && DetailIsChartOnly(report)) return false;
  return true;
}

Result<std::string> EnsureGroupColumnHeaderForMove(Report& report, std::string_view groupId) {
  Group* group = GroupByID(report, groupId);
  if (group == nullptr) return Failf("group {} not found", strings::Quote(groupId));
  // The hide settings are switched on only for a header that was hidden, so a later move keeps the
  // choices made since. The test must precede ensureGroupColumnHeader, which sets the flag.
  if (!group->showGroupColumnHeader) {
    group->hideColumnHeaderIfNoDetail = true;
    group->hideColumnHeaderForMapOnly = true;
    group->hideColumnHeaderForChartOnly = true;
  }
  ensureGroupColumnHeader(report, *group);
  rebuildGroupBands(report);
  // The pointer still holds, because the rebuild replaces the bands and leaves report.groups
  // alone.
  return group->columnHeaderBandId;
}

// Compares exactly, without trimming or folding case, so "EveryPage" ends as
// "tabularContinuation".
std::string NormalizeGroupColumnHeaderRepeat(std::string_view mode) {
  if (mode == GroupColumnHeaderNever || mode == GroupColumnHeaderEveryPage)
    return std::string(mode);
  if (mode == "firstPage") return std::string(GroupColumnHeaderNever);
  return std::string(GroupColumnHeaderTabularContinuation);
}

std::string NormalizeAggregate(std::string_view calculation) {
  std::string s = strings::ToUpper(strings::TrimSpace(calculation));
  if (s == "SUM") return "Sum";
  if (s == "AVG" || s == "AVERAGE") return "Average";
  if (s == "COUNT") return "Count";
  if (s == "MIN" || s == "MINIMUM" || s == "LOWEST") return "Lowest";
  if (s == "MAX" || s == "MAXIMUM" || s == "HIGHEST") return "Highest";
  // The original text is returned, not the trimmed one: " median " keeps its blanks.
  return std::string(calculation);
}

// Works by code point, so a letter of two bytes gives one underscore. Different texts can give the
// same name: "a b" and "a_b" both become "a_b".
std::string sanitizeVarName(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    char32_t r = strings::DecodeRune(text, pos);
    bool keep = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
    out += keep ? static_cast<char>(r) : '_';
  }
  // Only empty input gets here, since each code point adds one character.
  if (out.empty()) return "agg";
  if (out[0] >= '0' && out[0] <= '9') return "V_" + out;
  return out;
}

// Repeated calls keep an existing band in its place and only refresh its labels. An id that is
// empty or leads to no band is replaced by a new one.
void ensureGroupColumnHeader(Report& report, Group& group) {
  group.showGroupColumnHeader = true;
  if (group.groupColumnHeaderRepeat.empty()) {
    group.groupColumnHeaderRepeat = std::string(GroupColumnHeaderTabularContinuation);
  }
  group.groupColumnHeaderRepeat = NormalizeGroupColumnHeaderRepeat(group.groupColumnHeaderRepeat);
  if (auto i = BandIndex(report, group.columnHeaderBandId)) {
    Band& band = report.bands[*i];
    band.name = group.name + " Column Header";
    band.type = std::string(BandGroupColumnHeader);
    band.groupId = group.id;
    return;
  }
  group.columnHeaderBandId = uuid::NewString();
  Band band = NewGroupBand(BandGroupColumnHeader, group.name + " Column Header", 25, group.id,
                           group.columnHeaderBandId);
  size_t at = report.bands.size();
  if (auto header = BandIndex(report, group.headerBandId)) {
    at = *header + 1;
  } else if (auto detail = FirstDetailIndex(report)) {
    at = *detail;
  }
  report.bands.insert(report.bands.begin() + static_cast<std::ptrdiff_t>(at), std::move(band));
}

// Sorts the bands by kind into maps and lists, then puts them together again. Bands are moved out
// of the report, so once the loop has begun the function must reach the assignment at its end.
void rebuildGroupBands(Report& report) {
  if (report.groups.empty()) return;
  // Without a detail band there is nothing to nest around, and the list stays as it is.
  if (!FirstDetailIndex(report)) return;

  std::map<std::string, Band> headers, columnHeaders, footers;
  std::optional<Band> detail;
  std::vector<Band> others;
  for (auto& band : report.bands) {
    if (band.type == BandGroupHeader) {
      // Keyed by the band's own group id; a later band with the same key replaces the earlier one,
      // and the last detail band wins likewise.
      headers[band.groupId] = std::move(band);
    } else if (band.type == BandGroupColumnHeader) {
      columnHeaders[band.groupId] = std::move(band);
    } else if (band.type == BandGroupFooter) {
      footers[band.groupId] = std::move(band);
    } else if (band.type == BandDetail) {
      detail = std::move(band);
    } else {
      others.push_back(std::move(band));
    }
  }

  // Sorting pointers by ascending order, outermost first, leaves the sequence in report.groups
  // untouched.
  std::vector<const Group*> sorted;
  for (const auto& g : report.groups) sorted.push_back(&g);
  for (size_t i = 0; i < sorted.size(); ++i) {
    for (size_t j = i + 1; j < sorted.size(); ++j) {
      if (sorted[j]->order < sorted[i]->order) std::swap(sorted[i], sorted[j]);
    }
  }

  // Bands before the first column footer, page footer or summary go above the groups; that band
  // and those after it go below. Without such a band, all of them go above.
  size_t split = others.size();
  for (size_t i = 0; i < others.size(); ++i) {
    const auto& t = others[i].type;
    if (t == BandColumnFooter || t == BandPageFooter || t == BandSummary) {
      split = i;
      break;
    }
  }

  std::vector<Band> bands;
  for (size_t i = 0; i < split; ++i) bands.push_back(std::move(others[i]));
  // Each band is taken once, even when two groups share an id.
  auto take = [&](std::map<std::string, Band>& from, const std::string& groupId) {
    auto node = from.extract(groupId);
    if (!node.empty()) bands.push_back(std::move(node.mapped()));
  };
  for (const Group* g : sorted) {
    take(headers, g->id);
    // A hidden column header is not taken from its map and so leaves the report, as do bands of
    // unknown groups.
    if (g->showGroupColumnHeader) take(columnHeaders, g->id);
  }
  bands.push_back(std::move(*detail));
  // Footers run backwards to mirror the headers: headers A, B need footers B, A.
  for (auto g = sorted.rbegin(); g != sorted.rend(); ++g) take(footers, (*g)->id);
  for (size_t i = split; i < others.size(); ++i) bands.push_back(std::move(others[i]));
  report.bands = std::move(bands);
}

}  // namespace orvane::model
