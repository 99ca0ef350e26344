/*
 * Finds room in a band for a label and its field, and lays such pairs out again when they no
 * longer fit the width. A band lists element ids only; the elements and their bounds sit in the
 * report, which is changed in place. placeTotalPair takes a spot from nextTotalPlacement, adds
 * both elements, then grows the band and pushes large elements down. ReflowBandTotals instead
 * rebuilds the rows from the top, matching labels to fields by name or position, and the two
 * functions after it choose the bands it runs on.
 */
#include "model/placement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "model/text_width.h"
#include "model/totals.h"

namespace orvane::model {
namespace {

constexpr double kLabelWidth = 100;
constexpr double kPairHeight = 20;
constexpr double kLabelGap = 4;       // between a label and its field
constexpr double kPairRest = 108;     // the field and the gaps a pair needs beside its label
constexpr double kPlaceGap = 8;
// After a reflow, pairs with 100-point labels start 216 apart; placed one by one they start 212
// apart, which is 100 + 4 + 100 + kPlaceGap.
constexpr double kReflowRest = 116;   // the field and the gaps to the next pair, in a reflow
constexpr double kRowStep = 24;
constexpr double kSameRow = 4;

bool IsTotalsBand(const Band& band) {
  return band.type == BandGroupFooter || band.type == BandSummary;
}

// A field bound to an existing total variable; other bound fields stay where they are.
bool IsTotalField(const Report& report, const Element& e) {
  if (e.type != ElementField || e.binding.type != ExprVariable) return false;
  if (strings::TrimSpace(e.binding.variable).empty()) return false;
  // The first variable of that name decides. The name is trimmed only for the blank test above,
  // not for this comparison.
  for (const auto& v : report.variables) {
    if (v.name == e.binding.variable) return IsTotalVariable(v);
  }
  return false;
}

const Element* Find(const Report& report, const std::string& id) {
  auto it = report.elements.find(id);
  return it == report.elements.end() ? nullptr : &it->second;
}

// A label is at least the usual width, and as wide as its text prints in its font.
double LabelWidth(std::string_view text, const std::optional<Font>& font) {
  // Without a font the text is measured as bold at size 10. A text 120.3 wide gives 121 + 4 = 125;
  // one 90 wide gives 94 and so gets the usual 100.
  const double size = font && font->size > 0 ? font->size : 10;
  const bool bold = font ? font->bold : true;
  return std::max(kLabelWidth, std::ceil(TextWidth(text, size, bold)) + 4);
}

}  // namespace

double TotalLayoutWidth(const Report& report) {
  const Page& p = report.page;
  if (p.columnWidth > 0) return p.columnWidth;
  if (p.width > 0) return p.width - p.marginLeft - p.marginRight;
  return 572;
}

bool isLargeBandElement(const Element& e) {
  const std::string_view t = e.type;
  return t == ElementMap || t == ElementList || t == ElementChart || t == ElementImage ||
         t == ElementTable || t == ElementLegend || t == ElementSubreport ||
         t == ElementCrosstab || t == ElementFrequencyTable;
}

bool isTotalLayoutPeer(const Element& e) {
  return e.type == ElementField || e.type == ElementStaticText;
}

Band& ensureSummaryBand(Report& report) {
  if (Band* band = BandByType(report, BandSummary)) return *band;
  Band band;
  band.id = uuid::NewString();
  band.type = std::string(BandSummary);
  band.name = "Summary";
  band.height = 40;
  report.bands.push_back(std::move(band));
  return report.bands.back();
}

Band* ensureGroupFooter(Report& report, const Group* group) {
  if (group == nullptr) return nullptr;
  // The group's footer id may name a band that is gone, so the lookup decides and not the id
  // alone. The second test keeps an empty id from matching a band that has none.
  if (Band* band = BandByID(report, group->footerBandId); band != nullptr &&
                                                           !group->footerBandId.empty()) {
    return band;
  }
  Group* stored = nullptr;
  for (auto& g : report.groups) {
    if (g.id == group->id) stored = &g;
  }
  Band band;
  band.id = uuid::NewString();
  band.type = std::string(BandGroupFooter);
  band.name = group->name + " Footer";
  band.height = 30;
  band.groupId = group->id;
  // The id is copied before the band is moved away. The band is looked up by it again at the end,
  // because adding and reordering bands can change where it is stored.
  const std::string id = band.id;
  report.bands.push_back(std::move(band));
  if (stored != nullptr) stored->footerBandId = id;
  rebuildGroupBands(report);
  return BandByID(report, id);
}

std::string defaultPlaceBandForScope(Report& report, std::string_view scope, const Group* group) {
  if (scope != TotalScopeGroup) return ensureSummaryBand(report).id;
  if (group == nullptr) return {};
  Band* band = ensureGroupFooter(report, group);
  return band == nullptr ? std::string() : band->id;
}

TotalPlace nextTotalPlacement(const Report& report, const Band& band, double labelWidth) {
  struct Peer {
    double x, y, right, bottom;
  };
  std::vector<Peer> peers;
  for (const auto& id : band.items) {
    const Element* e = Find(report, id);
    if (e == nullptr || !isTotalLayoutPeer(*e)) continue;
    const Rect& b = e->bounds;
    peers.push_back({b.x, b.y, b.x + b.width, b.y + b.height});
  }
  if (peers.empty()) return {0, 4};
  double top = peers.front().y;
  for (const auto& p : peers) top = std::min(top, p.y);
  // The top row is each peer within 4 points of the highest one. With tops at 10 and 14 and right
  // edges at 100 and 180, the next pair would start at 188.
  double right = 0;
  for (const auto& p : peers) {
    if (std::abs(p.y - top) <= kSameRow) right = std::max(right, p.right);
  }
  right = right > 0 ? right + kPlaceGap : 0;
  // With right at 212 and a 100-point label the pair needs 100 + 108 + 212 = 420, so a width of
  // 419.5 just passes with the half-point allowance and 419 does not.
  if (TotalLayoutWidth(report) + 0.5 >= labelWidth + kPairRest + right) return {right, top};
  // The new row clears the lowest peer of the whole band, not just of the top row, so it cannot
  // overlap a tall one further down.
  double bottom = 4;
  for (const auto& p : peers) bottom = std::max(bottom, p.bottom);
  return {0, bottom + kPlaceGap};
}

void ensureLargeElementsBelow(Report& report, Band& band, double minY) {
  // Large elements that stay in place count towards the height too, and the band never shrinks
  // here. A chart 180 high moved to 28 ends at 208, so a band of 100 becomes 212.
  double height = band.height;
  for (const auto& id : band.items) {
    auto it = report.elements.find(id);
    if (it == report.elements.end() || !isLargeBandElement(it->second)) continue;
    Rect& b = it->second.bounds;
    if (b.y < minY) b.y = minY;
    height = std::max(height, b.y + b.height);
  }
  if (height > band.height) band.height = height + 4;
}

Result<Element> placeTotalPair(Report& report, std::string_view bandId,
                               std::string_view variableName, std::string_view labelText,
                               std::string_view pattern) {
  Band* band = BandByID(report, bandId);
  if (band == nullptr || bandId.empty()) return Fail("placement band missing");
  // The label is measured first, as its width decides whether the pair still fits the top row.
  const double labelWidth = LabelWidth(labelText, HeaderFont());
  const TotalPlace at = nextTotalPlacement(report, *band, labelWidth);
  const std::string name(variableName);

  Element label = NewElement(ElementStaticText, band->id, at.x, at.y);
  // ReflowBandTotals looks for the label by this exact name.
  label.name = name + " Label";
  label.bounds = Rect{at.x, at.y, labelWidth, kPairHeight};
  label.text = std::string(labelText);
  label.font = HeaderFont();

  const double fieldX = at.x + labelWidth + kLabelGap;
  Element field = NewElement(ElementField, band->id, fieldX, at.y);
  field.name = name;
  field.bounds = Rect{fieldX, at.y, kLabelWidth, kPairHeight};
  field.binding = Expression{};
  field.binding.type = std::string(ExprVariable);
  field.binding.variable = name;
  field.text = "<" + name + ">";
  field.blankWhenNull = true;
  field.pattern = std::string(pattern);
  // A figure wider than its box is never cut (the design fits it to the box on one line).
  field.stretchWithOverflow = true;

  // The label goes in first, so it precedes its field in the band's items. band is used again
  // below, so AddElement must not move the bands in memory.
  AddElement(report, std::move(label));
  Element placed = field;
  AddElement(report, std::move(field));
  if (band->height < at.y + kRowStep) band->height = at.y + kRowStep;
  ensureLargeElementsBelow(report, *band, at.y + kRowStep);
  return placed;
}

void ReflowBandTotals(Report& report, std::string_view bandId) {
  Band* band = BandByID(report, bandId);
  if (band == nullptr) return;
  struct Pair {
    std::string labelID;
    std::string fieldID;
    double orderX;
  };
  std::vector<Pair> pairs;
  for (const auto& id : band->items) {
    const Element* field = Find(report, id);
    if (field == nullptr || !IsTotalField(report, *field)) continue;
    // A static text with this name wins wherever it stands in the band. Failing that, the first
    // one in item order on the field's row and to its left is taken; label may hold that fallback
    // until a later name match replaces it.
    const std::string named = field->binding.variable + " Label";
    std::string label;
    for (const auto& candidate : band->items) {
      const Element* e = Find(report, candidate);
      if (e == nullptr || e->type != ElementStaticText) continue;
      if (e->name == named) {
        label = candidate;
        break;
      }
      if (label.empty() && std::abs(e->bounds.y - field->bounds.y) <= kSameRow &&
          e->bounds.x < field->bounds.x) {
        label = candidate;
      }
    }
    pairs.push_back({label, id, field->bounds.x});
  }
  if (pairs.empty()) return;

  // Sorts by x alone, so fields of different rows mix: one at 104 in the second row comes before
  // one at 320 in the first.
  for (size_t k = 0; k < pairs.size(); ++k) {
    for (size_t j = k + 1; j < pairs.size(); ++j) {
      if (pairs[j].orderX < pairs[k].orderX) std::swap(pairs[k], pairs[j]);
    }
  }

  const double width = TotalLayoutWidth(report);
  double x = 0;
  double y = 4;
  double bottom = 24;
  for (const auto& p : pairs) {
    // The end iterator stands for a missing label; the field still leaves the room of a 100-point
    // one to its left.
    auto label = p.labelID.empty() ? report.elements.end() : report.elements.find(p.labelID);
    const double labelWidth = label == report.elements.end()
                                  ? kLabelWidth
                                  : LabelWidth(label->second.text, label->second.font);
    // A pair wider than the page still starts the first row.
    if (x > 0 && labelWidth + kPairRest + x > width + 0.5) {
      // At width 572 with 100-point labels, pairs start at 0 and 216. A third at 432 would need
      // 208 more, 640 in all, so it opens the row at y 28.
      y += kRowStep;
      x = 0;
    }
    if (label != report.elements.end()) label->second.bounds = Rect{x, y, labelWidth, kPairHeight};
    auto it = report.elements.find(p.fieldID);
    if (it != report.elements.end()) {
      it->second.bounds = Rect{x + labelWidth + kLabelGap, y, kLabelWidth, kPairHeight};
    }
    bottom = std::max(bottom, y + kPairHeight);
    x += labelWidth + kReflowRest;
  }
  if (band->height < bottom + 4) band->height = bottom + 4;
  ensureLargeElementsBelow(report, *band, bottom + 4);
}

void ReflowAllTotals(Report& report) {
  // The ids are gathered first, so no loop over the bands is running while the reflow changes
  // them.
  std::vector<std::string> ids;
  for (const auto& band : report.bands) {
    if (IsTotalsBand(band)) ids.push_back(band.id);
  }
  for (const auto& id : ids) ReflowBandTotals(report, id);
}

void ReflowMisplacedTotals(Report& report) {
  const double width = TotalLayoutWidth(report);
  std::vector<std::string> misplaced;
  for (const auto& band : report.bands) {
    if (!IsTotalsBand(band)) continue;
    for (const auto& id : band.items) {
      const Element* e = Find(report, id);
      if (e == nullptr || !IsTotalField(report, *e)) continue;
      // At width 572 a field is out of place when it starts past 522 or ends past 580. One such
      // field sends the whole band to the reflow, and the break keeps the band from being listed
      // twice.
      if (e->bounds.x > width - 50 || e->bounds.x + e->bounds.width > width + 8) {
        misplaced.push_back(band.id);
        break;
      }
    }
  }
  for (const auto& id : misplaced) ReflowBandTotals(report, id);
}

}  // namespace orvane::model
