/*
 * Fills the gaps in list elements and derives the name of the dataset a list runs over. Both
 * element functions check the type first, so callers may pass any element.
 */
#include "model/lists.h"

#include "base/strings.h"
#include "model/constants.h"
#include "model/new_report.h"

namespace orvane::model {

std::string NormalizeListPrintOrder(std::string_view s) {
  const std::string key = strings::ToLower(strings::TrimSpace(s));
  if (key == "h" || key == "across" || key == "horizontal") return "Horizontal";
  return "Vertical";
}

void EnsureListDefaults(Element& element) {
  if (element.type != ElementList) return;
  element.listPrintOrder = NormalizeListPrintOrder(element.listPrintOrder);
  // Zero and negative heights both count as unset.
  if (element.rowHeight <= 0) element.rowHeight = 18;
  if (element.headerHeight <= 0) element.headerHeight = 20;
  // A font is replaced as a whole or not at all; blank parts of an existing font are not
  // completed.
  if (!element.detailFont) element.detailFont = DefaultFont();
  if (!element.headerFont) element.headerFont = HeaderFont();
  if (element.name.empty()) element.name = "List";
  if (element.alternateColor.empty()) element.alternateColor = "#F5F7FA";
}

std::string ListDatasetName(const Element& element) {
  if (element.type != ElementList) return "";
  std::string name = strings::TrimSpace(element.datasetName);
  if (!name.empty()) return name;
  const std::string id = strings::TrimSpace(element.id);
  if (id.empty()) return "ListDataset";
  std::string out = "list_";
  // DecodeRune moves i past the whole character, so a multi-byte letter becomes one underscore:
  // "é-1" gives "list___1".
  for (size_t i = 0; i < id.size();) {
    const char32_t r = strings::DecodeRune(id, i);
    const bool keep =
        (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '_';
    out.push_back(keep ? static_cast<char>(r) : '_');
  }
  return out;
}

}  // namespace orvane::model
