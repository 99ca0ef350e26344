/*
 * Sorts the elements of a band into tabular, visual and decoration, and answers which content
 * comes first and which visuals follow the tabular part. The band queries all start from
 * Candidates, so they agree on which elements count. The first category is chosen by position,
 * while the id lists keep the order of the band's items.
 */
#include "model/render.h"

#include <algorithm>
#include <array>

#include "model/frames.h"

namespace orvane::model {
namespace {

// Keep the count equal to the entries: a spare slot would be an empty name and would match an
// element without a type.
constexpr std::array<std::string_view, 6> kTabular = {ElementStaticText, ElementField,
                                                      ElementTable,      ElementList,
                                                      ElementCrosstab,   ElementFrequencyTable};
constexpr std::array<std::string_view, 9> kVisual = {
    ElementImage,      ElementChart,   ElementMap,    ElementLegend,   ElementScaleBar,
    ElementNorthArrow, ElementBarcode, ElementQRCode, ElementSubreport};

template <size_t N>
bool In(const std::array<std::string_view, N>& kinds, std::string_view kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Points into the band's items and the report's elements, so it is valid only while both stay
// unchanged.
struct Candidate {
  const std::string* id;
  const Element* element;
};

std::vector<Candidate> Candidates(const Report& report, const Band& band) {
  std::vector<Candidate> out;
  for (const auto& id : band.items) {
    auto it = report.elements.find(id);
    if (it == report.elements.end()) continue;
    const Element& e = it->second;
    if (e.visible && !HasParent(e)) out.push_back({&id, &e});
  }
  return out;
}

}  // namespace

std::string_view RenderCategory(const Element& element) {
  if (In(kTabular, element.type)) return RenderTabular;
  if (In(kVisual, element.type)) return RenderVisual;
  return RenderDecoration;
}

std::string FirstPrintableCategory(const Report& report, const Band& band) {
  std::vector<const Element*> printable;
  for (const Candidate& c : Candidates(report, band)) {
    if (RenderCategory(*c.element) != RenderDecoration) printable.push_back(c.element);
  }
  // Needed before the search: min_element on an empty range returns its end, which must not be
  // dereferenced.
  if (printable.empty()) return "";
  // Equal positions keep item order.
  auto first =
      std::min_element(printable.begin(), printable.end(), [](const Element* a, const Element* b) {
        if (a->bounds.y != b->bounds.y) return a->bounds.y < b->bounds.y;
        return a->bounds.x < b->bounds.x;
      });
  return std::string(RenderCategory(**first));
}

bool StartsWithVisualContent(const Report& report, const Band& band) {
  return FirstPrintableCategory(report, band) == RenderVisual;
}

BandCategoryIDs BandElementIDsByCategory(const Report& report, const Band& band) {
  BandCategoryIDs out;
  for (const Candidate& c : Candidates(report, band)) {
    std::string_view category = RenderCategory(*c.element);
    if (category == RenderTabular) {
      out.tabular.push_back(*c.id);
    } else if (category == RenderVisual) {
      out.visual.push_back(*c.id);
    } else {
      out.decoration.push_back(*c.id);
    }
  }
  return out;
}

std::vector<std::string> TrailingVisualElementIDs(const Report& report, const Band& band) {
  BandCategoryIDs ids = BandElementIDsByCategory(report, band);
  if (ids.visual.empty() || ids.tabular.empty()) return ids.visual;
  // Starting at 0 means that tabular content ending above the band's top edge cannot pull the
  // limit below zero.
  double bottom = 0;
  for (const auto& id : ids.tabular) {
    // The lookup cannot throw, since Candidates has already found these ids in the report.
    const Rect& r = report.elements.at(id).bounds;
    bottom = std::max(bottom, r.y + r.height);
  }
  std::vector<std::string> out;
  for (const auto& id : ids.visual) {
    // Half a unit of overlap is tolerated: with a bottom of 100, a visual at 99.5 still counts as
    // trailing.
    if (report.elements.at(id).bounds.y >= bottom - 0.5) out.push_back(id);
  }
  return out;
}

}  // namespace orvane::model
