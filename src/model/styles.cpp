/*
 * Brings report styles to a normal form, stores them by name and copies their values into
 * elements. ApplyStyleToLinkedElements ties the steps together: it finds the style, writes it into
 * the elements linked by styleName, gives tables a second rule of their own, and then enlarges
 * text boxes too low for the new font. That growth works on the report's shared elements and
 * bands, moving neighbours down and passing the added height from a box to its frames and on to
 * its band. The height needed is the font size times a factor chosen by text, family and weight.
 */
#include "model/styles.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/frames.h"

namespace orvane::model {
namespace {

constexpr std::string_view kTableHeader = "TableHeader";
constexpr std::string_view kTableCell = "TableCell";
// A line at one point (ascent and descent) of the runtime's DejaVu faces, of its bold serif
// faces and of the faces it falls back to for other scripts.
constexpr double kLineHeightPerPoint = 1.1641;
constexpr double kBoldSerifLineHeightPerPoint = 1.1749;
constexpr double kTallLineHeightPerPoint = 1.3621;

// The families whose faces all have the shorter line; any other may be a bold serif.
bool ShortLineFamily(std::string_view family) {
  // An empty family counts as short because Normalize would turn it into SansSerif.
  const std::string f = strings::ToLower(strings::TrimSpace(family));
  return f.empty() || f == "sansserif" || f == "monospaced" || f == "dejavu sans" ||
         f == "dejavu sans mono";
}

bool NeedsTallLine(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    // DecodeRune moves pos on by one character, and a single tall one decides for the whole text.
    // For example 中 (U+4E2D) falls in the second range, while è (U+00E8) lies below the first and
    // keeps the normal line.
    const char32_t c = strings::DecodeRune(text, pos);
    if ((c >= 0x0590 && c < 0x1E00) || (c >= 0x2E80 && c < 0xFB00) || c >= 0x10000) return true;
  }
  return false;
}

ReportStyle NormalForm(const ReportStyle& style) {
  ReportStyle s = style;
  Normalize(s);
  return s;
}

// Empty, the word transparent, or a #RRGGBBAA colour with alpha 00.
bool TransparentColor(std::string_view color) {
  const std::string c = strings::TrimSpace(color);
  if (c.empty() || strings::EqualFold(c, "transparent")) return true;
  // The length check keeps shorter values that merely end in 00 opaque: #AABBCC00 is transparent,
  // #ABC00 is not.
  return c.size() == 9 && c[0] == '#' && c.ends_with("00");
}

}  // namespace

void Normalize(ReportStyle& style) {
  // Only a truly empty family is replaced; one made of spaces stays as it is.
  if (style.font.family.empty()) style.font.family = "SansSerif";
  if (style.font.size <= 0) style.font.size = 10;
  if (style.foreground.empty()) style.foreground = "#000000";
  if (style.background.empty()) style.background = "#FFFFFF00";
  if (style.border.style.empty()) style.border.style = "none";
  if (style.horizontalAlign.empty()) style.horizontalAlign = std::string(AlignLeft);
  if (style.verticalAlign.empty()) style.verticalAlign = std::string(VAlignTop);
  // A flag set on either side wins and is written to both, so switching bold off means clearing it
  // in the style and in its font. Running Normalize again changes nothing.
  style.bold = style.font.bold = style.bold || style.font.bold;
  style.italic = style.font.italic = style.italic || style.font.italic;
  style.underline = style.font.underline = style.underline || style.font.underline;
}

void ApplyToElement(const ReportStyle& style, Element& element) {
  const ReportStyle s = NormalForm(style);
  element.foregroundColor = s.foreground;
  element.backgroundColor = s.background;
  element.border = s.border;
  element.horizontalAlign = s.horizontalAlign;
  element.verticalAlign = s.verticalAlign;
  // A radius of 0 leaves the element's own radius alone instead of squaring its corners.
  if (s.radius > 0) element.radius = s.radius;

  const std::string_view type = element.type;
  if (type == ElementStaticText || type == ElementField || type == ElementLegend ||
      type == ElementScaleBar) {
    element.font = s.font;
  } else if (type == ElementTable) {
    if (element.styleName.empty()) {
      // A table with no style name gets both fonts from one style, and its header is made bold to
      // stand apart from the detail rows. A linked table takes only the font its styleName stands
      // for, with the style's own weight.
      Font header = s.font;
      header.bold = true;
      element.headerFont = header;
      element.detailFont = s.font;
    } else if (element.styleName == kTableHeader) {
      element.headerFont = s.font;
    } else if (element.styleName == kTableCell) {
      element.detailFont = s.font;
    }
  } else if (element.font) {
    element.font = s.font;
  }
}

const std::vector<std::string>& StyleNames() {
  static const std::vector<std::string> names = {"Heading1", "Heading2",    "Body",
                                                 "Caption",  "TableHeader", "TableCell",
                                                 "Footer",   "MapTitle",    "LegendTitle"};
  return names;
}

// The result points into report.styles itself: writes through it change the report, and it must
// not be held while that list is changed.
ReportStyle* StyleByName(Report& report, std::string_view name) {
  if (name.empty()) return nullptr;
  for (auto& s : report.styles) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const ReportStyle* StyleByName(const Report& report, std::string_view name) {
  // The cast only lets both overloads share one search, which modifies nothing; the result is
  // const again.
  return StyleByName(const_cast<Report&>(report), name);
}

void UpsertStyle(Report& report, const ReportStyle& style) {
  ReportStyle s = NormalForm(style);
  for (auto& existing : report.styles) {
    if (existing.name == s.name) {
      existing = std::move(s);
      return;
    }
  }
  report.styles.push_back(std::move(s));
}

void ApplyStyleToLinkedElements(Report& report, std::string_view name) {
  const ReportStyle* found = StyleByName(report, name);
  if (!found) return;
  const ReportStyle style = *found;
  std::vector<std::string> texts;
  for (auto& [id, element] : report.elements) {
    if (element.styleName != name) continue;
    ApplyToElement(style, element);
    // This runs after the general copy, so a TableHeader style with a transparent background has
    // already put that background into the table by the time the table rule declines to copy it.
    if (element.type == ElementTable) applyTableStyle(element, style);
    // Growth waits until the loop is done, so each box is measured and moved when all linked
    // elements already have their new fonts.
    if (TooShortForItsFont(element)) texts.push_back(id);
  }
  // A larger font never leaves an empty box: the elements grow to hold a line of it.
  for (const auto& id : texts) GrowToHoldOneLine(report, id);
}

double LeastLineHeight(const Font& font, std::string_view text) {
  const double size = font.size > 0 ? font.size : 10;
  double perPoint = kLineHeightPerPoint;
  if (NeedsTallLine(text)) {
    perPoint = kTallLineHeightPerPoint;
  } else if (font.bold && !ShortLineFamily(font.family)) {
    perPoint = kBoldSerifLineHeightPerPoint;
  }
  // Rounding up keeps the box from falling short by a fraction: 24 points need 24 * 1.1641 =
  // 27.94, so 28, and in bold serif 24 * 1.1749 = 28.2, so 29.
  return std::ceil(size * perPoint);
}

double OneLineHeight(const Font& font, std::string_view text) {
  return LeastLineHeight(font, text) + 1;
}

namespace {
// What a text element prints that the design knows: a static text's text; a field's value is
// read only when the report prints.
std::string_view KnownText(const Element& e) {
  return e.type == ElementStaticText ? std::string_view(e.text) : std::string_view();
}
}  // namespace

double LeastLineHeight(const Element& e) {
  // An element without a font is measured with an empty Font, whose size 0 counts as 10, giving
  // 12.
  return LeastLineHeight(e.font.value_or(Font{}), KnownText(e));
}

bool TooShortForItsFont(const Element& e) {
  if (e.type != ElementStaticText && e.type != ElementField) return false;
  // The hundredth of a point absorbs rounding, so a height of 11.995 still passes for 12.
  return e.bounds.height + 0.01 < LeastLineHeight(e);
}

bool GrowToHoldOneLine(Report& report, std::string_view elementId) {
  auto it = report.elements.find(std::string(elementId));
  if (it == report.elements.end() || !TooShortForItsFont(it->second)) return false;
  Element* grown = &it->second;
  // The height to add: a 28 high box with bold SansSerif 36 needs 43, so delta is 15.
  double delta = OneLineHeight(grown->font.value_or(Font{}), KnownText(*grown)) -
                 grown->bounds.height;
  // Each round grows one element in its container, and then the container in its own.
  for (int depth = 0; grown != nullptr && delta > 0 && depth <= kMaxFrameDepth; ++depth) {
    // Copied because grown moves on to the frame at the end of a round. The depth limit ends the
    // climb even if parent links form a loop.
    const std::string bandId = grown->bandId, parent = grown->parentElementId;
    auto inside = [&](const Element& e) {
      return e.bandId == bandId && e.parentElementId == parent;
    };
    auto lowest = [&] {
      double bottom = 0;
      for (const auto& [id, e] : report.elements) {
        if (inside(e)) bottom = std::max(bottom, e.bounds.y + e.bounds.height);
      }
      return bottom;
    };
    const double before = lowest();
    // The box as it was before growing; what counts as below is judged against this old bottom
    // edge.
    const Rect box = grown->bounds;
    for (auto& [id, e] : report.elements) {
      // An element may start up to half a point above the old bottom and still be pushed; one that
      // overlaps further stays put.
      if (&e == grown || !inside(e) || e.bounds.y < box.y + box.height - 0.5) continue;
      // Only elements sharing some horizontal extent move; touching edges do not count. Under a
      // box from x 0 to 300, one at 20 moves and one at 530 stays.
      if (e.bounds.x >= box.x + box.width || box.x >= e.bounds.x + e.bounds.width) continue;
      e.bounds.y += delta;
    }
    grown->bounds.height += delta;
    const double after = lowest();
    // The lowest bottom did not change, so the growth fitted beside something lower and the
    // container needs no more height.
    if (after <= before) break;
    if (!parent.empty()) {
      auto frame = report.elements.find(parent);
      if (frame == report.elements.end()) break;
      // With a frame 34 high and contents ending at 30, room is 4. If the contents now end at 45,
      // delta becomes 45 + 4 - 34 = 15, and the next round grows the frame among its own
      // neighbours.
      const double room = std::max(0.0, frame->second.bounds.height - before);
      delta = after + room - frame->second.bounds.height;
      grown = &frame->second;
      continue;
    }
    if (Band* band = BandByID(report, bandId)) {
      const double room = std::max(0.0, band->height - before);
      // The band never shrinks. If its contents already stuck out, room is 0 and it grows just to
      // their bottom.
      band->height = std::max(band->height, after + room);
    }
    break;
  }
  return true;
}

void applyTableStyle(Element& element, const ReportStyle& style) {
  const ReportStyle s = NormalForm(style);
  // This goes by the style's name, whereas ApplyToElement goes by the element's styleName.
  if (s.name == kTableCell) {
    element.detailFont = s.font;
    element.foregroundColor = s.foreground;
  } else if (s.name == kTableHeader) {
    element.headerFont = s.font;
    if (!TransparentColor(s.background)) element.backgroundColor = s.background;
  } else {
    ApplyToElement(s, element);
  }
  if (!s.border.style.empty() && s.border.style != "none") {
    // The grid is only ever switched on here; a style without a border leaves showGrid as it was.
    element.showGrid = true;
    element.border = s.border;
  }
}

}  // namespace orvane::model
