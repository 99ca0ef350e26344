// Frames and the elements nested in them. A child names its frame in parentElementId, lies in
// the frame's band and is positioned relative to the frame's top-left corner.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"

namespace orvane::model {

// Walks up the parent links stop after this many steps.
inline constexpr int kMaxFrameDepth = 64;

// Opacity in effect: zero, negative or above 1 counts as 1.
double EffectiveOpacity(const Element& element);
// fillEnabled when present, else a background that is set and does not end in "00".
bool IsFillEnabled(const Element& element);
// clipContents when present, else true for a frame only.
bool IsClipContents(const Element& element);
bool HasParent(const Element& element);

// Direct children of the frame, in the drawing order of its band.
std::vector<std::string> ChildElementIDs(const Report& report, std::string_view frameId);
// The band's items that exist and have no parent.
std::vector<std::string> TopLevelBandItems(const Report& report, const Band& band);
// The element's rectangle relative to its band.
Rect AbsoluteBounds(const Report& report, const Element& element);
// Everything nested in the frame at any depth, depth first in pre-order.
std::vector<std::string> DescendantElementIDs(const Report& report, std::string_view frameId);
// The ids, each followed by everything nested in it, without repeats and without empty ids.
std::vector<std::string> ExpandWithDescendants(const Report& report,
                                               const std::vector<std::string>& ids);
// Whether the frame is on the element's chain of parents.
bool IsAncestorFrame(const Report& report, std::string_view elementId, std::string_view frameId);
// Whether the element may move into the frame; an empty frame id means out of any frame.
bool CanReparent(const Report& report, std::string_view elementId, std::string_view frameId);
// Moves the element into (or out of) the frame keeping its place on the page.
bool ReparentElement(Report& report, std::string_view elementId, std::string_view frameId);
// The topmost visible frame of the band whose rectangle holds the point (edges included),
// skipping the given ids; empty when none.
std::string FindFrameAt(const Report& report, std::string_view bandId,
                        const std::set<std::string>& skip, double x, double y);

}  // namespace orvane::model
