// Where totals and summary expressions go: the default band of a scope, the next free place in
// a band for a label and field pair, and laying the pairs of a band out again in rows.
// Coordinates are points relative to the band's top-left corner.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "model/report.h"

namespace orvane::model {

// The column width when set, else the printable page width, else 572.
double TotalLayoutWidth(const Report& report);

// Maps, lists, charts, images, tables, crosstabs, frequency tables, legends and sub-reports:
// pushed below the totals.
bool isLargeBandElement(const Element& element);
// Fields and static texts: what the next free place is measured against.
bool isTotalLayoutPeer(const Element& element);

// The first summary band outside any group, appended (height 40) when there is none.
Band& ensureSummaryBand(Report& report);
// The group's footer band, created (height 30) and put in band order when missing; nullptr for
// no group.
Band* ensureGroupFooter(Report& report, const Group* group);
// The summary band for any scope but exactly "Group"; the group's footer for "Group"; empty for
// "Group" without a group.
std::string defaultPlaceBandForScope(Report& report, std::string_view scope, const Group* group);

struct TotalPlace {
  double x = 0;
  double y = 0;
};
// Right of the top row when the pair still fits the layout width, else a new row below all.
// labelWidth: the width of the pair's label (100 unless its text needs more).
TotalPlace nextTotalPlacement(const Report& report, const Band& band, double labelWidth = 100);
// Moves the band's large elements down to minY and grows the band around them.
void ensureLargeElementsBelow(Report& report, Band& band, double minY);

// Adds a bold label and a field bound to the variable at the next free place of the band and
// returns the field. Fails with "placement band missing" for an unknown band.
Result<Element> placeTotalPair(Report& report, std::string_view bandId,
                               std::string_view variableName, std::string_view labelText,
                               std::string_view pattern);

// Lays the band's total pairs out in rows of the layout width, in the order of their x.
void ReflowBandTotals(Report& report, std::string_view bandId);
// ReflowBandTotals for every group footer and summary band.
void ReflowAllTotals(Report& report);
// Reflows the group footer and summary bands that hold a total field past the layout width.
void ReflowMisplacedTotals(Report& report);

}  // namespace orvane::model
