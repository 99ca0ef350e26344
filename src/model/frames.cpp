/*
 * Answers questions about frame nesting and moves elements between frames. Nesting is stored only
 * as a parent id on each child, so upward walks follow those links while downward ones scan the
 * items of the frame's band. Loaded documents may hold links that dangle or form a cycle, hence
 * the step limit on the way up and the visited sets on the way down. ReparentElement is the one
 * function here that changes the report, and it does so only after CanReparent agrees.
 */
#include "model/frames.h"

#include <functional>

#include "base/strings.h"
#include "model/bands.h"
#include "model/charts.h"

namespace orvane::model {
namespace {

// The pointer refers into report.elements and is good only while that entry exists; null means the
// id is unknown.
const Element* Lookup(const Report& report, std::string_view id) {
  auto it = report.elements.find(std::string(id));
  return it == report.elements.end() ? nullptr : &it->second;
}

struct Point {
  double x = 0;
  double y = 0;
};

// Sums the element's offset and those of its parents. A child at (10, 10) in a frame at (100, 50)
// gives (110, 60).
Point AbsoluteOrigin(const Report& report, const Element& element) {
  Point p{element.bounds.x, element.bounds.y};
  std::string parent = element.parentElementId;
  for (int steps = 0; !parent.empty() && steps < kMaxFrameDepth; ++steps) {
    const Element* up = Lookup(report, parent);
    // A parent id that names no element ends the walk, and the offsets summed so far count as
    // relative to the band.
    if (up == nullptr) break;
    p.x += up->bounds.x;
    p.y += up->bounds.y;
    parent = up->parentElementId;
  }
  return p;
}

// The visited set stops at a parent cycle of a loaded document.
void AppendDescendants(const Report& report, const std::string& frameId,
                       std::set<std::string>& visited, std::vector<std::string>& out) {
  for (const auto& child : ChildElementIDs(report, frameId)) {
    // Marking the child before descending is what ends the recursion when a cycle leads back to
    // it.
    if (!visited.insert(child).second) continue;
    out.push_back(child);
    const Element* e = Lookup(report, child);
    if (e != nullptr && e->type == ElementFrame) AppendDescendants(report, child, visited, out);
  }
}

}  // namespace

double EffectiveOpacity(const Element& element) {
  if (element.opacity <= 0 || element.opacity > 1) return 1;
  return element.opacity;
}

bool IsFillEnabled(const Element& element) {
  if (element.fillEnabled) return *element.fillEnabled;
  // Only an alpha pair of 00 is transparent: #FF0000 is red.
  return !IsTransparentColor(element.backgroundColor);
}

bool IsClipContents(const Element& element) {
  if (element.clipContents) return *element.clipContents;
  return element.type == ElementFrame;
}

bool HasParent(const Element& element) {
  return !strings::TrimSpace(element.parentElementId).empty();
}

std::vector<std::string> ChildElementIDs(const Report& report, std::string_view frameId) {
  std::vector<std::string> out;
  if (frameId.empty()) return out;
  const Element* frame = Lookup(report, frameId);
  if (frame == nullptr) return out;
  const Band* band = BandByID(report, frame->bandId);
  if (band == nullptr) return out;
  for (const auto& id : band->items) {
    const Element* e = Lookup(report, id);
    // The link is compared exactly, and only within the frame's own band, so a child placed in
    // another band is not listed.
    if (e != nullptr && e->parentElementId == frameId) out.push_back(id);
  }
  return out;
}

std::vector<std::string> TopLevelBandItems(const Report& report, const Band& band) {
  std::vector<std::string> out;
  for (const auto& id : band.items) {
    const Element* e = Lookup(report, id);
    // HasParent looks at the link alone, so an element whose parent id names nothing is left out
    // here too.
    if (e != nullptr && !HasParent(*e)) out.push_back(id);
  }
  return out;
}

Rect AbsoluteBounds(const Report& report, const Element& element) {
  Point p = AbsoluteOrigin(report, element);
  return Rect{p.x, p.y, element.bounds.width, element.bounds.height};
}

std::vector<std::string> DescendantElementIDs(const Report& report, std::string_view frameId) {
  std::vector<std::string> out;
  if (frameId.empty()) return out;
  std::set<std::string> visited{std::string(frameId)};
  AppendDescendants(report, std::string(frameId), visited, out);
  return out;
}

std::vector<std::string> ExpandWithDescendants(const Report& report,
                                               const std::vector<std::string>& ids) {
  if (ids.empty()) return ids;
  std::vector<std::string> out;
  std::set<std::string> taken;
  // One taken set serves all the starting ids, so an id already listed under an earlier frame is
  // not repeated. An id without an element is still kept, as it is added before the lookup. The
  // std::function type lets the lambda call itself.
  std::function<void(const std::string&)> visit = [&](const std::string& id) {
    if (id.empty() || !taken.insert(id).second) return;
    out.push_back(id);
    const Element* e = Lookup(report, id);
    if (e == nullptr || e->type != ElementFrame) return;
    for (const auto& child : ChildElementIDs(report, id)) visit(child);
  };
  for (const auto& id : ids) visit(id);
  return out;
}

bool IsAncestorFrame(const Report& report, std::string_view elementId, std::string_view frameId) {
  if (elementId.empty() || frameId.empty()) return false;
  std::string current(elementId);
  for (int steps = 0; steps < kMaxFrameDepth; ++steps) {
    const Element* e = Lookup(report, current);
    if (e == nullptr) return false;
    // The link is tested before stepping up, so an element is not its own ancestor unless its
    // links form a cycle. Past the top level the current id is empty, and the lookup above ends
    // the walk.
    if (e->parentElementId == frameId) return true;
    current = e->parentElementId;
  }
  return false;
}

bool CanReparent(const Report& report, std::string_view elementId, std::string_view frameId) {
  if (elementId.empty()) return false;
  const Element* element = Lookup(report, elementId);
  if (element == nullptr) return false;
  // Moving out of a frame needs nothing more than an existing element.
  if (frameId.empty()) return true;
  if (frameId == elementId) return false;
  const Element* frame = Lookup(report, frameId);
  if (frame == nullptr || frame->type != ElementFrame) return false;
  // ChildElementIDs searches only the frame's band, so a child from another band would never be
  // found.
  if (frame->bandId != element->bandId) return false;
  if (element->type != ElementFrame) return true;
  // A frame may not move into one of its own descendants.
  return !IsAncestorFrame(report, frameId, elementId);
}

bool ReparentElement(Report& report, std::string_view elementIdView, std::string_view frameIdView) {
  // Copies: the caller may pass the element's own parent link.
  const std::string elementId(elementIdView);
  const std::string frameId(frameIdView);
  if (!CanReparent(report, elementId, frameId)) return false;
  // CanReparent has confirmed both ids, so neither at() call below can throw.
  Element& element = report.elements.at(elementId);
  // The position must be taken before the parent link changes, since the walk follows that link.
  Point abs = AbsoluteOrigin(report, element);
  if (frameId.empty()) {
    element.parentElementId.clear();
    element.bounds.x = abs.x;
    element.bounds.y = abs.y;
  } else {
    Point frame = AbsoluteOrigin(report, report.elements.at(frameId));
    element.parentElementId = frameId;
    // Subtracting the frame's origin turns the band position back into a relative one: 110 in a
    // frame at 100 becomes 10.
    element.bounds.x = abs.x - frame.x;
    element.bounds.y = abs.y - frame.y;
  }
  return true;
}

std::string FindFrameAt(const Report& report, std::string_view bandId,
                        const std::set<std::string>& skip, double x, double y) {
  const Band* band = BandByID(report, bandId);
  if (band == nullptr) return "";
  // Items are held in drawing order, so going backwards meets the topmost frame first. A nested
  // frame that comes after its parent in the list therefore wins over it.
  for (auto it = band->items.rbegin(); it != band->items.rend(); ++it) {
    if (skip.count(*it)) continue;
    const Element* e = Lookup(report, *it);
    if (e == nullptr || e->type != ElementFrame || !e->visible) continue;
    Rect r = AbsoluteBounds(report, *e);
    if (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height) return *it;
  }
  return "";
}

}  // namespace orvane::model
