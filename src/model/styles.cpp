#include "model/styles.h"

#include "base/strings.h"
#include "model/constants.h"

namespace orvane::model {
namespace {

constexpr std::string_view kTableHeader = "TableHeader";
constexpr std::string_view kTableCell = "TableCell";

ReportStyle NormalForm(const ReportStyle& style) {
  ReportStyle s = style;
  Normalize(s);
  return s;
}

// Empty, the word transparent, or a #RRGGBBAA colour with alpha 00.
bool TransparentColor(std::string_view color) {
  const std::string c = strings::TrimSpace(color);
  if (c.empty() || strings::EqualFold(c, "transparent")) return true;
  return c.size() == 9 && c[0] == '#' && c.ends_with("00");
}

}  // namespace

void Normalize(ReportStyle& style) {
  if (style.font.family.empty()) style.font.family = "SansSerif";
  if (style.font.size <= 0) style.font.size = 10;
  if (style.foreground.empty()) style.foreground = "#000000";
  if (style.background.empty()) style.background = "#FFFFFF00";
  if (style.border.style.empty()) style.border.style = "none";
  if (style.horizontalAlign.empty()) style.horizontalAlign = std::string(AlignLeft);
  if (style.verticalAlign.empty()) style.verticalAlign = std::string(VAlignTop);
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
  if (s.radius > 0) element.radius = s.radius;

  const std::string_view type = element.type;
  if (type == ElementStaticText || type == ElementField || type == ElementLegend ||
      type == ElementScaleBar) {
    element.font = s.font;
  } else if (type == ElementTable) {
    if (element.styleName.empty()) {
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

ReportStyle* StyleByName(Report& report, std::string_view name) {
  if (name.empty()) return nullptr;
  for (auto& s : report.styles) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const ReportStyle* StyleByName(const Report& report, std::string_view name) {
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
  for (auto& [id, element] : report.elements) {
    if (element.styleName != name) continue;
    ApplyToElement(style, element);
    if (element.type == ElementTable) applyTableStyle(element, style);
  }
}

void applyTableStyle(Element& element, const ReportStyle& style) {
  const ReportStyle s = NormalForm(style);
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
    element.showGrid = true;
    element.border = s.border;
  }
}

}  // namespace orvane::model
