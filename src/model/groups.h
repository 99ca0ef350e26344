// Report groups and their bands, kept in output order: title, page header, column header, each
// group's header (and column header) from the outermost, detail, each group's footer from the
// innermost, column footer, page footer, summary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/report.h"

namespace orvane::model {

// A new innermost group: sort ascending, kept together, header reprinted.
Group& AddGroup(Report& report, std::string_view name, std::string_view expression,
                std::string_view parentId);
// Appends the group with its header and footer bands around the detail band; returns it.
Group& AddGroupWithOptions(Report& report, const GroupOptions& options);
// What removing a group changed beyond the group itself.
struct RemovedGroup {
  // Variables (totals among them) and summary expressions that reset on the group and now
  // reset per report, by name.
  std::vector<std::string> movedToReport;
};
// Removes the group, its bands and their elements, moves what reset on it to report scope, and
// renumbers the rest.
RemovedGroup RemoveGroup(Report& report, std::string_view id);
// Orders the groups by the ids, outermost first; groups not named follow.
void ReorderGroups(Report& report, const std::vector<std::string>& ids);
// Replaces the stored group of the same id; band ids, a negative order and an empty repeat mode
// keep the stored values.
void UpdateGroup(Report& report, Group group);
bool ShouldEmitGroupColumnHeader(const Report& report, const Group& group);

// The group's column header band id, creating the band when needed, for moving elements there.
Result<std::string> EnsureGroupColumnHeaderForMove(Report& report, std::string_view groupId);

// "never" and "everyPage" stay, "firstPage" is "never", anything else "tabularContinuation".
std::string NormalizeGroupColumnHeaderRepeat(std::string_view mode);
// The canonical total calculation ("Sum", "Average", "Count", "Lowest", "Highest") of a name or
// alias; other texts come back unchanged.
std::string NormalizeAggregate(std::string_view calculation);
// A part of a variable name: ASCII letters and digits stay, anything else is "_".
std::string sanitizeVarName(std::string_view text);

// Shows the group's column header band, creating it after the group header when missing.
// `group` is a member of report.groups.
void ensureGroupColumnHeader(Report& report, Group& group);
// Puts the bands back in output order by the groups' order.
void rebuildGroupBands(Report& report);

}  // namespace orvane::model
