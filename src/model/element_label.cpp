/*
 * Builds the wording by which messages refer to an element. ElementLabel starts from the kind
 * word, then adds the quoted name and the band when there is something to show. The words are in
 * lower case where possible so that a label fits mid-sentence, and Capitalized adapts it for the
 * start of one.
 */
#include "model/element_label.h"

#include <cctype>

#include "base/strings.h"
#include "model/bands.h"

namespace orvane::model {

std::string ElementKindWord(std::string_view type) {
  struct Word {
    std::string_view type;
    std::string_view word;
  };
  static constexpr Word kWords[] = {
      {"staticText", "static text"},     {"field", "text field"},
      {"image", "image"},                {"table", "table"},
      {"chart", "chart"},                {"map", "map"},
      {"legend", "legend"},              {"northArrow", "north arrow"},
      {"scaleBar", "scale bar"},         {"line", "line"},
      {"rectangle", "rectangle"},        {"roundedRectangle", "rounded rectangle"},
      {"ellipse", "ellipse"},            {"frame", "frame"},
      {"subreport", "subreport"},        {"crosstab", "crosstab"},
      {"frequencyTable", "frequency table"}, {"barcode", "barcode"},
      {"qrcode", "QR code"},             {"list", "list"},
  };
  for (const auto& w : kWords) {
    if (w.type == type) return std::string(w.word);
  }
  // An unlisted type such as "gauge" is returned unchanged, and a missing one becomes "element",
  // so a label never starts blank.
  return type.empty() ? std::string("element") : std::string(type);
}

std::string ElementLabel(const Report& report, const Element& element) {
  std::string out = ElementKindWord(element.type);
  std::string name = strings::TrimSpace(element.name);
  if (!name.empty()) out += " " + strings::Quote(name);
  if (const Band* band = BandByID(report, element.bandId)) {
    // A band with a blank name is called by its type; if that is empty too, the band is left out.
    std::string bandName = strings::TrimSpace(band->name);
    if (bandName.empty()) bandName = band->type;
    if (!bandName.empty()) out += " in the " + bandName + " band";
  }
  return out;
}

std::string ElementLabelByID(const Report& report, std::string_view id) {
  auto it = report.elements.find(std::string(id));
  return it == report.elements.end() ? std::string() : ElementLabel(report, it->second);
}

std::string Capitalized(std::string text) {
  // Only ASCII a to z is changed, so "QR code" and text that opens with a multi-byte UTF-8
  // character pass through intact.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace orvane::model
