// Band sections, the detail section and the JRXML groups of each designer group.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "base/strings.h"
#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/charts.h"
#include "model/frames.h"
#include "model/groups.h"
#include "model/render.h"

namespace orvane::jrxml {
namespace {

using model::Report;

// An empty id means the group has no such band, so it gives null before the model is asked.
// Callers test the result before they use it.
const model::Band* BandOrNull(const Report& report, std::string_view id) {
  if (id.empty()) return nullptr;
  return model::BandByID(report, id);
}

// Detail bands that carry a group id are passed over, and the first one without a group id wins.
// The pointer aims into the report, so it holds only while the report's bands stay put. Null means
// the report has no main detail band.
const model::Band* MainDetailBand(const Report& report) {
  for (const auto& b : report.bands) {
    if (b.type == model::BandDetail && b.groupId.empty()) return &b;
  }
  return nullptr;
}

// The band's items outside any frame, in drawing order, each with its element: the model's
// TopLevelBandItems by the emitter's index of ids.
std::vector<ReportEmitter::BandItem> TopLevelItems(const ReportEmitter& em,
                                                   const model::Band& band) {
  // The pairs hold pointers, not copies, so the band and the report must outlive the list.
  std::vector<ReportEmitter::BandItem> out;
  out.reserve(band.items.size());
  // The index may list an id with no element behind it. Those entries are dropped here, which lets
  // callers use the element without a null test.
  if (const auto* items = em.BandItems(band)) {
    for (const auto& item : *items) {
      if (item.second != nullptr && !model::HasParent(*item.second)) out.push_back(item);
    }
    return out;
  }
  // Without indexed items for the band, each id is looked up on its own. The same two conditions
  // apply, so both ways give the same list.
  for (const auto& id : band.items) {
    const model::Element* e = em.ElementByID(id);
    if (e != nullptr && !model::HasParent(*e)) out.emplace_back(&id, e);
  }
  return out;
}

// The pen width of 0.0 keeps the rectangle from drawing an outline of its own, which would add to
// its size on paper. Callers check first that jrColor can read the colour.
Element OpaqueRect(int64_t y, int64_t width, int64_t height, std::string_view color) {
  Element r;
  r.kind = "rectangle";
  r.y = y;
  r.width = width;
  r.height = height;
  r.mode = "Opaque";
  r.backcolor = jrColor(color);
  r.pen = Pen{"0.0", {}, {}};
  return r;
}

}  // namespace

// Gives up to two rectangles that span the column: the fill first, then the rule at the band's
// foot, so that the rule is drawn over the fill. Without a column width the page width less its
// margins is used, as in 612 - 40 = 572. A band with no height or no usable width gets neither.
std::vector<Element> bandBackgroundElement(const Report& report, const model::Band& band) {
  std::vector<Element> out;
  const auto& page = report.page;
  int64_t width = WholePoints(page.columnWidth);
  if (width <= 0) width = WholePoints(page.width - page.marginLeft - page.marginRight);
  if (width <= 0 || !(band.height > 0)) return out;
  int64_t bandHeight = WholePoints(band.height);
  if (!model::IsTransparentColor(band.backgroundColor) && !jrColor(band.backgroundColor).empty()) {
    // Text set in the band's colours stays on them: the fill grows with the band when its text
    // grows, and starts again on the next page where the band runs over.
    Element fill = OpaqueRect(0, width, bandHeight, band.backgroundColor);
    fill.stretchType = "ContainerHeight";
    fill.printWhenDetailOverflows = true;
    out.push_back(std::move(fill));
  }
  if (band.borderWidth > 0 && !jrColor(band.borderColor).empty()) {
    // The rule stays inside the band whatever its width: the library refuses an element whose
    // bottom passes the band's.
    double b = std::max(band.borderWidth, 0.5);
    // Adding a half before the fraction is cut rounds to the nearest point, and the 0.5 minimum
    // above makes the thinnest rule one point: 0.2 becomes 0.5, then 1.0, so 1. In a band 30 high
    // that rule starts at 29. A border of 3 in a band 1 high is cut back to 1 and starts at 0. A
    // band less than a point high ends up with h = 0 and no rule.
    int64_t h = std::max<int64_t>(1, WholePoints(b + 0.5));
    h = std::min(h, bandHeight);
    if (h > 0) {
      int64_t y = std::max<int64_t>(0, bandHeight - h);
      Element rule = OpaqueRect(y, width, h, band.borderColor);
      rule.positionType = "FixRelativeToBottom";
      out.push_back(std::move(rule));
    }
  }
  return out;
}

// The innermost group is the one with the highest order among those that show a column header in
// the tabular continuation mode. On equal orders the later one in the list wins, because of the
// >=. Gives null when no group qualifies.
const model::Group* innermostTabularContinuationGroup(const Report& report) {
  const model::Group* best = nullptr;
  for (const auto& g : report.groups) {
    if (!model::ShouldEmitGroupColumnHeader(report, g)) continue;
    if (model::NormalizeGroupColumnHeaderRepeat(g.groupColumnHeaderRepeat) !=
        model::GroupColumnHeaderTabularContinuation) {
      continue;
    }
    if (best == nullptr || g.order >= best->order) best = &g;
  }
  return best;
}

// Gives each designer group a JRXML name that is free together with its __gch partner, the name
// appendDesignerGroup uses for the inner group. Names go out in list order, so a second group
// called city becomes city_2. The map is keyed by the group's address, so the report's group list
// must not be rebuilt while this emitter is in use.
void ReportEmitter::nameGroups() {
  // Every group declares <name>_COUNT; the engine's own counts and the report's variables and
  // calculated fields hold names a group must not take that way.
  std::unordered_set<std::string> variables = {"PAGE_NUMBER", "MASTER_CURRENT_PAGE",
                                               "MASTER_TOTAL_PAGES", "COLUMN_NUMBER",
                                               "REPORT_COUNT", "PAGE_COUNT", "COLUMN_COUNT"};
  for (const auto& v : report_.variables) variables.insert(v.name);
  for (const auto& c : report_.calculatedFields) variables.insert(c.name);
  std::unordered_set<std::string> taken;
  auto free = [&](const std::string& name) {
    // Both names are tested because both may be declared. A base name of PAGE is refused, since it
    // would declare PAGE_COUNT, which the engine already holds, and the loop below then tries
    // PAGE_2.
    for (const std::string& n : {name, name + "__gch"}) {
      if (taken.count(n) != 0 || variables.count(n + "_COUNT") != 0) return false;
    }
    return true;
  };
  for (const auto& g : report_.groups) {
    std::string base = sanitizeName(g.name);
    std::string name = base;
    for (int n = 2; !free(name); ++n) name = base + "_" + std::to_string(n);
    taken.insert(name);
    // The partner name is reserved even when the group ends up written as one JRXML group, so a
    // later group that is itself called city__gch cannot collide with it.
    taken.insert(name + "__gch");
    groupNames_.emplace(&g, std::move(name));
  }
}

// Looks the group up by address, so it must be the report's own object. A copy with the same
// content gives the empty name.
const std::string& ReportEmitter::groupName(const model::Group& group) const {
  static const std::string kNone;
  auto it = groupNames_.find(&group);
  return it == groupNames_.end() ? kNone : it->second;
}

// Translates a name as stored in the model to the one written in the design. Where two groups
// share a stored name the first one answers; an unknown name gives an empty string.
std::string ReportEmitter::groupNameOf(std::string_view storedName) const {
  for (const auto& g : report_.groups) {
    if (g.name == storedName) return groupName(g);
  }
  return {};
}

// Asked again for the detail and for each group's footers, so the answer is kept. The separate
// flag lets a null answer be kept too. Changes to the report after the first call are not seen.
const model::Group* ReportEmitter::innermostTabularContinuationGroup() {
  if (!innermostKnown_) {
    innermost_ = jrxml::innermostTabularContinuationGroup(report_);
    innermostKnown_ = true;
  }
  return innermost_;
}

// Tells whether a record may print taller than its design height. A frame counts as soon as one
// record inside it does, at whatever depth.
bool recordStretches(const Element& r) {
  // Compared as views, so that the length rules out most kinds before any byte is compared:
  // nested frames ask this of every record below them.
  using namespace std::string_view_literals;
  const std::string_view kind = r.kind;
  if (kind == "crosstab"sv || kind == "subreport"sv) return true;
  if (kind == "textField"sv) return r.textAdjust == "StretchHeight"sv;
  // A picture printed at its own height grows its box as a stretching text does.
  if (kind == "image"sv) return r.scaleImage == "RealHeight"sv || r.scaleImage == "RealSize"sv;
  if (kind == "component"sv) {
    return r.component && (r.component->kind == "list" || r.component->kind == "table");
  }
  if (kind == "frame"sv) {
    return std::any_of(r.elements.begin(), r.elements.end(),
                       [](const Element& c) { return recordStretches(c); });
  }
  return false;
}

// Makes records move down when a stretching record above them grows. It looks only at records from
// first on. A record floats when it starts at or below the design bottom of a growing one and
// shares some width with it: below a text at x 0 to 100 and y 0 to 20, a record at y 20 and x 50
// floats, while one at y 19 or at x 100 does not.
void floatBelowStretching(std::vector<Element>& records, size_t first) {
  std::vector<size_t> growing;
  for (size_t i = first; i < records.size(); ++i) {
    if (recordStretches(records[i])) growing.push_back(i);
  }
  if (growing.empty()) return;
  for (size_t i = first; i < records.size(); ++i) {
    Element& r = records[i];
    // A position type already set is kept. That is what holds the band's bottom rule at the foot
    // instead of letting it float.
    if (!r.positionType.empty()) continue;
    for (size_t g : growing) {
      const Element& above = records[g];
      if (g == i || r.y < above.y + above.height) continue;
      if (r.x < above.x + above.width && above.x < r.x + r.width) {
        r.positionType = "Float";
        break;
      }
    }
  }
}

BandSection ReportEmitter::bandSectionXML(const model::Band& band) {
  BandSection s;
  s.height = WholePoints(band.height);
  // The background goes in first, as later records are drawn over earlier ones.
  s.elements = bandBackgroundElement(report_, band);
  auto items = TopLevelItems(*this, band);
  s.elements.reserve(s.elements.size() + items.size());
  for (const auto& [id, e] : items) {
    if (e->visible) appendElementRecords(s.elements, *e);
  }
  // Must come after all records are in, since each one is compared with the others in the band.
  floatBelowStretching(s.elements);
  return s;
}

// Writes a band without the items in excluded. With a null or empty set the band keeps its full
// height and background. Otherwise it loses the background and shrinks to the lowest kept item: a
// 200 point band whose only remaining text ends at 20 becomes 20 high. If no item is kept, the
// height stays the band's.
Band ReportEmitter::bandXMLExcluding(const model::Band& band, const IDSet* excluded) {
  Band out;
  bool excluding = excluded != nullptr && !excluded->empty();
  // The fill and rule are sized for the full band. In a shrunken one they would pass its bottom,
  // which the library refuses.
  if (!excluding) out.elements = bandBackgroundElement(report_, band);
  double bottom = 0;
  bool any = false;
  auto items = TopLevelItems(*this, band);
  out.elements.reserve(out.elements.size() + items.size());
  for (const auto& [id, e] : items) {
    if (excluding && excluded->count(*id) != 0) continue;
    if (!e->visible) continue;
    const size_t first = out.elements.size();
    appendElementRecords(out.elements, *e);
    double b = e->bounds.y + e->bounds.height;
    // A line's record is a point high where its element is none.
    for (size_t i = first; i < out.elements.size(); ++i) {
      b = std::max(b, static_cast<double>(out.elements[i].y + out.elements[i].height));
    }
    if (!any || b > bottom) bottom = b;
    any = true;
  }
  floatBelowStretching(out.elements);
  out.height = WholePoints(band.height);
  if (excluding && any && bottom > 0 && bottom < band.height) {
    out.height = std::max<int64_t>(1, WholePoints(bottom + 0.5));
  }
  return out;
}

// Builds a compact band from the given elements, moved up so that the highest one starts at 0. Ids
// that are unknown or hidden are skipped; if none is left, the result is an empty band one point
// high.
Band ReportEmitter::bandXMLFromElementIDs(const std::vector<std::string>& ids) {
  std::vector<const model::Element*> picked;
  for (const auto& id : ids) {
    const model::Element* e = ElementByID(id);
    if (e != nullptr && e->visible) picked.push_back(e);
  }
  Band out;
  if (picked.empty()) {
    out.height = 1;
    return out;
  }
  double top = picked.front()->bounds.y;
  double bottom = picked.front()->bounds.y + picked.front()->bounds.height;
  for (const auto* e : picked) {
    top = std::min(top, e->bounds.y);
    bottom = std::max(bottom, e->bounds.y + e->bounds.height);
  }
  for (const auto* e : picked) {
    // Written in place and then moved up, so that no element is copied.
    size_t first = out.elements.size();
    appendElementRecords(out.elements, *e);
    // The shift is the difference of two whole numbers, and all records of one element move by the
    // same amount. With top at 30.4, an element at 45.6 shifts by 45 - 15 = 30, so its record at
    // 45 lands on 15.
    int64_t shift = WholePoints(e->bounds.y) - WholePoints(std::max(0.0, e->bounds.y - top));
    for (size_t i = first; i < out.elements.size(); ++i) {
      out.elements[i].y = std::max<int64_t>(0, out.elements[i].y - shift);
    }
  }
  floatBelowStretching(out.elements);
  // The added half rounds to the nearest point and also absorbs floating point error: an element
  // from 25.6 to 105.6 gives 80 even if the subtraction falls a hair short.
  out.height = std::max<int64_t>(1, WholePoints(bottom - top + 0.5));
  return out;
}

// The detail section leaves these ids out and the innermost group's outer footer prints them. Both
// ask here, so that no visual is lost or printed twice. Without a tabular continuation group there
// is no footer to take them, and the list stays empty.
std::vector<std::string> ReportEmitter::trailingVisualIDs() {
  if (innermostTabularContinuationGroup() == nullptr) return {};
  const model::Band* detail = MainDetailBand(report_);
  if (detail == nullptr) return {};
  return model::TrailingVisualElementIDs(report_, *detail);
}

std::optional<BandList> ReportEmitter::detailSectionXML() {
  const model::Band* detail = MainDetailBand(report_);
  if (detail == nullptr) return std::nullopt;
  std::vector<std::string> trailing = trailingVisualIDs();
  IDSet excluded(trailing.begin(), trailing.end());
  BandList section;
  section.bands.push_back(bandXMLExcluding(*detail, excluded.empty() ? nullptr : &excluded));
  return section;
}

// Writes one designer group as one or two JRXML groups. Without a column header to show, it is one
// plain group. In the every page mode it is one group whose header holds both bands. Otherwise an
// outer group carries the header and an inner one the column header.
void ReportEmitter::appendDesignerGroup(Design& design, const model::Group& group) {
  std::string mode = model::NormalizeGroupColumnHeaderRepeat(group.groupColumnHeaderRepeat);
  const model::Band* header = BandOrNull(report_, group.headerBandId);
  const model::Band* footer = BandOrNull(report_, group.footerBandId);
  const model::Band* columnHeader = BandOrNull(report_, group.columnHeaderBandId);
  const std::string& name = groupName(group);

  auto bandsOf = [&](const model::Band* band) {
    BandList list;
    list.bands.push_back(bandXMLExcluding(*band, nullptr));
    return list;
  };

  // The null test also covers the branches below, which dereference columnHeader freely.
  if (!model::ShouldEmitGroupColumnHeader(report_, group) || columnHeader == nullptr) {
    Group g;
    g.name = name;
    g.startNewPage = group.startNewPage;
    g.reprintHeaderOnEachPage = group.reprintHeaderOnEachPage;
    g.keepTogether = group.keepTogether;
    g.expression = exprCDATA(group.expression);
    if (header != nullptr) g.groupHeader = bandsOf(header);
    if (footer != nullptr) g.groupFooter = bandsOf(footer);
    design.groups.push_back(std::move(g));
    return;
  }

  if (mode == model::GroupColumnHeaderEveryPage) {
    Group g;
    g.name = name;
    g.startNewPage = group.startNewPage;
    // The column header sits in the group header here, so the header must be reprinted whatever
    // the group's own setting says.
    g.reprintHeaderOnEachPage = true;
    g.keepTogether = group.keepTogether;
    g.expression = exprCDATA(group.expression);
    BandList head;
    if (header != nullptr) head.bands.push_back(bandXMLExcluding(*header, nullptr));
    head.bands.push_back(bandXMLExcluding(*columnHeader, nullptr));
    g.groupHeader = std::move(head);
    if (footer != nullptr) g.groupFooter = bandsOf(footer);
    design.groups.push_back(std::move(g));
    return;
  }

  Group outer;
  outer.name = name;
  outer.startNewPage = group.startNewPage;
  outer.reprintHeaderOnEachPage = group.reprintHeaderOnEachPage;
  outer.keepTogether = group.keepTogether;
  outer.expression = exprCDATA(group.expression);
  if (header != nullptr) outer.groupHeader = bandsOf(header);

  Group inner;
  inner.name = name + "__gch";
  // Only the tabular continuation mode repeats the column header on later pages. The inner group
  // sets no startNewPage, as the outer group already breaks the page.
  inner.reprintHeaderOnEachPage = mode == model::GroupColumnHeaderTabularContinuation;
  inner.keepTogether = group.keepTogether;
  // Both groups share the expression, so they break on the same row.
  inner.expression = exprCDATA(group.expression);
  inner.groupHeader = bandsOf(columnHeader);

  if (mode == model::GroupColumnHeaderNever) {
    if (footer != nullptr) outer.groupFooter = bandsOf(footer);
  } else {
    assignTabularContinuationFooters(outer, inner, footer, group);
  }
  // The order matters: in JRXML a group declared earlier encloses the later ones. The outer header
  // therefore prints before the column header, and the inner footer before the outer one.
  design.groups.push_back(std::move(outer));
  design.groups.push_back(std::move(inner));
}

// Splits the footer so that its leading part closes the inner group and its trailing visuals go to
// the outer one. The outer footer may also receive the detail's trailing visuals, which come
// before the designer's own footer content.
void ReportEmitter::assignTabularContinuationFooters(Group& outer, Group& inner,
                                                     const model::Band* footer,
                                                     const model::Group& group) {
  BandList outerBands;
  // Compared by address, so group must be the report's own object. Without this test each tabular
  // continuation group would print the detail's visuals again.
  if (innermostTabularContinuationGroup() == &group) {
    std::vector<std::string> trailing = trailingVisualIDs();
    if (!trailing.empty()) outerBands.bands.push_back(bandXMLFromElementIDs(trailing));
  }
  if (footer != nullptr) {
    // A footer that begins with a visual goes whole to the outer group, including any text below
    // that visual, so its layout and height stay as designed.
    if (model::FirstPrintableCategory(report_, *footer) == model::RenderVisual) {
      outerBands.bands.push_back(bandXMLExcluding(*footer, nullptr));
    } else {
      std::vector<std::string> trailing = model::TrailingVisualElementIDs(report_, *footer);
      IDSet excluded(trailing.begin(), trailing.end());
      Band rest = bandXMLExcluding(*footer, excluded.empty() ? nullptr : &excluded);
      if (trailing.empty()) {
        // With nothing to split off, rest is the complete footer. An empty band is still written
        // when it has a height, since it then serves as spacing.
        if (!rest.elements.empty() || footer->height > 0) {
          BandList list;
          list.bands.push_back(std::move(rest));
          inner.groupFooter = std::move(list);
        }
      } else {
        // For a footer with a field at 0 to 20 and an image at 25.6 to 105.6, the inner footer
        // becomes 20 high and the outer band 80. If only the visuals would print, the inner group
        // gets no footer.
        if (!rest.elements.empty()) {
          BandList list;
          list.bands.push_back(std::move(rest));
          inner.groupFooter = std::move(list);
        }
        outerBands.bands.push_back(bandXMLFromElementIDs(trailing));
      }
    }
  }
  if (!outerBands.bands.empty()) outer.groupFooter = std::move(outerBands);
}

}  // namespace orvane::jrxml
