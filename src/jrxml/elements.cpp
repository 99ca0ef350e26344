// Report elements: the shared attributes, fonts and pens, and the writers of texts, images,
// shapes, lines and frames.
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "base/log.h"
#include "base/numfmt.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "jrxml/emitter.h"
#include "jrxml/styles.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/bindings.h"
#include "model/charts.h"
#include "model/element_label.h"
#include "model/frames.h"
#include "model/images.h"
#include "model/new_report.h"
#include "model/normalize.h"
#include "model/print_patterns.h"
#include "model/report_fonts.h"
#include "model/scope.h"
#include "model/totals.h"
#include "model/calculated_fields.h"

namespace orvane::jrxml {
namespace {

// Deeper frame nesting is not written: the recursion has to end on any document.
constexpr int kMaxWrittenFrameDepth = 256;

std::string HTextAlign(std::string_view v) {
  return libraryWord(v, {"Left", "Center", "Right", "Justified"});
}
std::string VTextAlign(std::string_view v) {
  return libraryWord(v, {"Top", "Middle", "Bottom", "Justified"});
}
std::string HImageAlign(std::string_view v) { return libraryWord(v, {"Left", "Center", "Right"}); }
std::string VImageAlign(std::string_view v) { return libraryWord(v, {"Top", "Middle", "Bottom"}); }

// Evaluation times the library knows. "Group" needs an evaluation group, which a text field
// does not have, so it is printed "Now" like any unknown word.
std::string TextFieldEvaluationTime(std::string_view stored) {
  std::string canonical = model::CanonicalTextFieldEvaluationTime(stored);
  return libraryWord(canonical, {"Report", "Page", "Column", "Band", "Auto", "Master"});
}

// The format a text field's value is printed with, by what it shows.
model::PatternKind TextFieldPatternKind(const model::Report& report,
                                        const model::Expression& binding) {
  std::string name;
  if (binding.type == "field") name = binding.field;
  if (binding.type == "variable") name = binding.variable;
  return valuePatternKind(report, name);
}

// A number printed by itself: a numeric field, calculated field or variable.
bool IsFigure(const model::Report& report, const model::Expression& binding) {
  if (binding.type == model::ExprField ||
      (binding.type == model::ExprVariable &&
       model::CalculatedFieldByName(report, binding.variable) != nullptr)) {
    return TextFieldPatternKind(report, binding) == model::PatternKind::kNumber;
  }
  if (binding.type != model::ExprVariable) return false;
  const model::Variable* v = model::VariableByName(report, binding.variable);
  if (v == nullptr) return false;
  return model::PatternKindForClass(model::DesignJavaClass(v->class_)) ==
         model::PatternKind::kNumber;
}

}  // namespace

std::string dataPattern(const model::Report& report, const model::Expression& binding) {
  const bool jdbc = queryLanguageFor(report.dataSource.provider) == "SQL";
  if (binding.type == model::ExprField) {
    for (const auto& f : report.fields) {
      if (f.name == binding.field) return model::FieldPrintPattern(f, jdbc);
    }
    return {};
  }
  if (binding.type != model::ExprVariable) return {};
  if (const model::CalculatedField* c = model::CalculatedFieldByName(report, binding.variable)) {
    return model::FieldPrintPattern(model::AsFieldView(*c), jdbc);
  }
  const model::Variable* v = model::VariableByName(report, binding.variable);
  if (v == nullptr) return {};
  if (model::IsTotalVariable(*v)) return model::TotalPrintPattern(report, *v, jdbc);
  if (model::PatternKindForClass(v->class_) != model::PatternKind::kNumber) return {};
  model::Field view;
  view.class_ = v->class_;
  return model::FieldPrintPattern(view, jdbc);
}

std::string cellValuePattern(const model::Report& report, std::string_view fieldName,
                             const std::vector<model::Field>* fields) {
  const std::string name = strings::TrimSpace(fieldName);
  if (name.empty()) return {};
  for (const auto& f : fields != nullptr ? *fields : report.fields) {
    if (f.name == name) return model::ColumnValuePattern(f);
  }
  if (fields != nullptr) return {};
  const model::CalculatedField* c = model::CalculatedFieldByName(report, name);
  return c != nullptr ? model::ColumnValuePattern(model::AsFieldView(*c)) : std::string();
}

model::PatternKind valuePatternKind(const model::Report& report, std::string_view name) {
  if (strings::TrimSpace(name).empty()) return model::PatternKind::kEither;
  const bool known = model::CalculatedFieldByName(report, name) != nullptr ||
                     std::any_of(report.fields.begin(), report.fields.end(),
                                 [&](const model::Field& f) { return f.name == name; });
  if (!known) return model::PatternKind::kEither;
  return model::PatternKindForClass(model::FieldOrCalcClass(report, name));
}

namespace {

int64_t PrintableHeight(const model::Report& report) {
  return WholePoints(report.page.height - report.page.marginTop - report.page.marginBottom);
}

bool FilledBackground(const model::Element& e) {
  return model::IsFillEnabled(e) && !jrColor(e.backgroundColor).empty() &&
         !model::IsTransparentColor(e.backgroundColor);
}

void applyBorder(Element& record, const model::Border& border) {
  if (border.style == "none" || !(border.width > 0)) return;
  record.pen = makePen(border.color, border.style, border.width);
}

void attachShapeMeta(Element& record, const model::Element& e) {
  if (e.opacity > 0 && e.opacity < 1) {
    record.properties.push_back(Property{"orvane.opacity", numfmt::Shortest(e.opacity), {}});
  }
  if (e.fillEnabled) {
    record.properties.push_back(
        Property{"orvane.fillEnabled", *e.fillEnabled ? "true" : "false", {}});
  }
}

}  // namespace

std::string libraryWord(std::string_view value, std::initializer_list<std::string_view> words) {
  std::string v = strings::TrimSpace(value);
  if (v.empty()) return {};
  for (auto w : words) {
    if (strings::EqualFold(v, w)) return std::string(w);
  }
  return {};
}

std::string jasperStretchType(std::string_view stored) {
  if (stored.empty()) return {};
  std::string word = libraryWord(stored, {"NoStretch", "ContainerHeight", "ContainerBottom",
                                          "ElementGroupHeight", "ElementGroupBottom",
                                          "RelativeToTallestObject", "RelativeToBandHeight"});
  // The inspector still offers the older words; the library reads only the new ones.
  if (word == "RelativeToTallestObject") return "ElementGroupHeight";
  if (word == "RelativeToBandHeight") return "ContainerHeight";
  if (word == "NoStretch") return {};
  return word;
}

void fitLineBox(Element& r, bool vertical, int64_t containerWidth, int64_t containerHeight) {
  int64_t& pos = vertical ? r.x : r.y;
  int64_t& size = vertical ? r.width : r.height;
  const int64_t limit = vertical ? containerWidth : containerHeight;
  if (size > 1) pos += (size - 1) / 2;
  size = 1;
  // A line on the container's far edge is drawn just inside it: the library refuses an element
  // that passes its band's or frame's edge.
  if (limit > 0 && pos + 1 > limit) pos = limit - 1;
  if (limit <= 0) {
    pos = 0;
    size = 0;
  }
}

std::string conditionalStyleName(std::string_view prefix, std::string_view id) {
  std::string name(prefix);
  name.push_back('_');
  name.append(id);
  return sanitizeName(name);
}

Pen makePen(std::string_view color, std::string_view style, double width) {
  Pen pen;
  pen.lineWidth = numfmt::OneDecimal(width);
  if (!color.empty()) pen.lineColor = jrColor(color);
  pen.lineStyle = jasperLineStyle(style);
  return pen;
}

void applyFont(Element& record, const std::optional<model::Font>& font) {
  if (!font) return;
  if (!font->family.empty()) record.fontName = model::ReportFontName(font->family);
  if (font->size > 0) record.fontSize = numfmt::OneDecimal(font->size);
  if (font->bold) record.bold = true;
  if (font->italic) record.italic = true;
  if (font->underline) record.underline = true;
}

ReportEmitter::ReportEmitter(const model::Report& report) : report_(report) {
  nameGroups();
  // One walk over the elements: elements are large, and each further walk would read them all
  // from memory again.
  byID_.reserve(report.elements.size());
  for (const auto& [id, e] : report.elements) {
    byID_.emplace(id, &e);
    if (e.type == model::ElementList && !e.columns.empty()) lists_.push_back(&e);
    if (!pieOnReportRows_ && e.type == model::ElementChart && e.chartType == "pie" &&
        model::RunnableDataset(report, e.datasetName) == nullptr) {
      pieOnReportRows_ = true;
    }
    if (!e.styleName.empty()) {
      std::string name = strings::TrimSpace(e.styleName);
      if (!name.empty()) usedStyles_.insert(std::move(name));
    }
  }
  // One walk over the bands gives every band's elements and every frame's children in drawing
  // order; the frame's own band (the first with its id) is the one searched, as for
  // ChildElementIDs.
  IDSet seenBands;
  std::unordered_set<std::string_view> seenCharts;
  bandItems_.resize(report.bands.size());
  for (size_t b = 0; b < report.bands.size(); ++b) {
    const model::Band& band = report.bands[b];
    const bool first = seenBands.insert(band.id).second;
    std::vector<BandItem>& items = bandItems_[b];
    items.reserve(band.items.size());
    for (const auto& id : band.items) {
      const model::Element* e = ElementByID(id);
      items.emplace_back(&id, e);
      if (e == nullptr) continue;
      if (e->type == model::ElementChart && seenCharts.insert(e->id).second) {
        bandCharts_.push_back(e);
      }
      if (first && !e->parentElementId.empty()) {
        children_[{band.id, e->parentElementId}].push_back(e);
      }
    }
  }
}

const model::Element* ReportEmitter::ElementByID(std::string_view id) const {
  auto it = byID_.find(id);
  return it == byID_.end() ? nullptr : it->second;
}

const model::Band* ReportEmitter::BandOf(const model::Element& e) const {
  if (lastBand_ != nullptr && lastBand_->id == e.bandId) return lastBand_;
  const model::Band* band = model::BandByID(report_, e.bandId);
  if (band != nullptr) lastBand_ = band;
  return band;
}

const std::vector<const model::Element*>& ReportEmitter::Children(
    const model::Element& frame) const {
  static const std::vector<const model::Element*> kNone;
  if (frame.id.empty()) return kNone;
  auto it = children_.find({frame.bandId, frame.id});
  return it == children_.end() ? kNone : it->second;
}

const std::vector<ReportEmitter::BandItem>* ReportEmitter::BandItems(
    const model::Band& band) const {
  const model::Band* first = report_.bands.data();
  if (&band < first || &band >= first + report_.bands.size()) return nullptr;
  return &bandItems_[static_cast<size_t>(&band - first)];
}

std::vector<Element> ReportEmitter::elementXML(const model::Element& e) {
  std::vector<Element> out;
  appendElementRecords(out, e);
  return out;
}

void ReportEmitter::checkBounds(const model::Element& e, const Element& r) {
  if (!refusal_.empty()) return;
  auto refuse = [&](std::string why) { refuseElement(e, why); };
  if (r.width < 0 || r.height < 0) {
    return refuse(fmt::format("negative size {} x {}", r.width, r.height));
  }
  if (r.x < 0 || r.y < 0) return refuse(fmt::format("negative position {}, {}", r.x, r.y));
  if (const model::Element* frame = ElementByID(e.parentElementId);
      frame != nullptr && frame->type == model::ElementFrame) {
    const int64_t width = WholePoints(frame->bounds.width);
    const int64_t height = WholePoints(frame->bounds.height);
    if (r.x + r.width > width) {
      refuse(fmt::format("its right edge {} passes its frame's width {}", r.x + r.width, width));
    } else if (r.y + r.height > height && r.y + r.height > PrintableHeight(report_)) {
      // The library grows a frame to hold its children, so a child past its frame's bottom
      // is taken; one that no page could hold would fill until memory runs out.
      refuse(fmt::format("its bottom {} passes its frame's height {} and the page's", r.y + r.height,
                         height));
    }
    return;
  }
  if (const model::Band* band = BandOf(e)) {
    const int64_t height = WholePoints(band->height);
    if (r.y + r.height > height) {
      refuse(fmt::format("its bottom {} passes its band's height {}", r.y + r.height, height));
    }
  }
}

void ReportEmitter::checkPattern(const model::Element& e, std::string_view pattern,
                                 model::PatternKind kind) {
  if (auto st = model::CheckFormatPattern(pattern, kind); !st) refuseElement(e, st.error().message());
}

void ReportEmitter::refuseElement(const model::Element& e, std::string_view why) {
  if (!refusal_.empty()) return;
  const std::string label = model::ElementLabel(report_, e);
  log::Printf("design of {}: {} (element {}) refused: {}", strings::Quote(report_.name), label,
              strings::Quote(e.id), why);
  refusal_ = model::Capitalized(label) + ": " + std::string(why);
}

void ReportEmitter::appendElementRecords(std::vector<Element>& out, const model::Element& e) {
  const size_t first = out.size();
  appendElementKind(out, e);
  const std::string stretch = jasperStretchType(e.stretchType);
  for (size_t i = first; i < out.size(); ++i) {
    if (out[i].stretchType.empty() && !stretch.empty()) out[i].stretchType = stretch;
    checkBounds(e, out[i]);
  }
}

void ReportEmitter::appendElementKind(std::vector<Element>& out, const model::Element& e) {
  const std::string& t = e.type;
  // The common kinds are written in place: a record is large to move.
  if (t == model::ElementStaticText) {
    staticTextInto(out.emplace_back(), e);
  } else if (t == model::ElementField) {
    textFieldInto(out.emplace_back(), e);
  } else if (t == model::ElementImage) {
    imageInto(out.emplace_back(), e);
  } else if (t == model::ElementRectangle) {
    rectangleInto(out.emplace_back(), e);
  } else if (t == model::ElementRoundedRectangle) {
    roundedRectangleInto(out.emplace_back(), e);
  } else if (t == model::ElementEllipse) {
    ellipseInto(out.emplace_back(), e);
  } else if (t == model::ElementLine) {
    lineInto(out.emplace_back(), e);
  } else if (t == model::ElementFrame) {
    frameInto(out.emplace_back(), e);
  } else if (t == model::ElementTable) {
    for (auto& r : tableXML(e)) out.push_back(std::move(r));
  } else if (t == model::ElementList) {
    out.push_back(listXML(e));
  } else if (t == model::ElementCrosstab) {
    out.push_back(crosstabXML(e));
  } else if (t == model::ElementFrequencyTable) {
    out.push_back(frequencyTableXML(e));
  } else if (t == model::ElementBarcode) {
    out.push_back(barcodeXML(e));
  } else if (t == model::ElementQRCode) {
    out.push_back(qrCodeXML(e));
  } else if (t == model::ElementChart) {
    out.push_back(chartXML(e));
  } else if (t == model::ElementSubreport) {
    if (auto r = subreportXML(e)) out.push_back(std::move(*r));
  } else if (t == model::ElementMap) {
    out.push_back(mapXML(e));
    const Element& map = out.back();
    if (map.kind == "image" && map.expression && map.expression->starts_with("com.orvane.map.")) {
      out.push_back(mapMessageXML(map));
    }
  } else if (t == model::ElementLegend || t == model::ElementScaleBar ||
             t == model::ElementNorthArrow) {
    out.push_back(mapDecorationXML(e));
  }
  // Unknown kinds give nothing.
}

// What a map that could not be drawn prints inside its frame: the library's message, as text
// (its server's address and the reason can be read and copied), wrapped and made smaller until
// all of it fits. Nothing when the map was drawn.
Element mapMessageXML(const Element& map) {
  Element r;
  r.kind = "textField";
  const int64_t inset = map.width > 40 && map.height > 24 ? 6 : 0;
  r.x = map.x + inset;
  r.y = map.y + inset;
  r.width = map.width - 2 * inset;
  r.height = map.height - 2 * inset;
  r.evaluationTime = map.evaluationTime;
  r.evaluationGroup = map.evaluationGroup;
  r.printWhenExpression = map.printWhenExpression;
  r.forecolor = "#555555";
  r.fontName = std::string(model::kReportSans);
  r.fontSize = "10.0";
  r.hTextAlign = "Center";
  r.vTextAlign = "Middle";
  r.textAdjust = "ScaleFont";
  r.blankWhenNull = true;
  r.expression = std::string("com.orvane.map.MapRenderer.message()");
  return r;
}

Element elementBox(std::string_view kind, const model::Element& e) {
  Element r;
  boxInto(r, kind, e);
  return r;
}

void boxInto(Element& r, std::string_view kind, const model::Element& e) {
  r.kind = std::string(kind);
  // The library refuses the whole design over an element uuid that is not one.
  if (uuid::Valid(e.id)) r.uuid = e.id;
  r.x = WholePoints(e.bounds.x);
  r.y = WholePoints(e.bounds.y);
  r.width = WholePoints(e.bounds.width);
  r.height = WholePoints(e.bounds.height);
}

Element ReportEmitter::baseElement(std::string_view kind, const model::Element& e) {
  Element r;
  baseInto(r, kind, e);
  return r;
}

void ReportEmitter::baseInto(Element& r, std::string_view kind, const model::Element& e) {
  boxInto(r, kind, e);
  if (!e.foregroundColor.empty()) r.forecolor = jrColor(e.foregroundColor);
  // The canvas's grey behind an image that shows no picture yet never prints.
  if (FilledBackground(e) && !(kind == "image" && model::IsPlaceholderFill(e))) {
    r.backcolor = jrColor(e.backgroundColor);
    r.mode = "Opaque";
  }
  r.printWhenExpression = exprCDATA(e.printWhenExpression);
  if (kind == "line" || kind == "rectangle" || kind == "ellipse") {
    applyBorder(r, e.border);
  } else if (kind == "image") {
    // Only the element's own border prints, never the canvas's placeholder outline.
    if (!model::IsPlaceholderOutline(e.border)) applyBorder(r, e.border);
    r.hImageAlign = HImageAlign(e.horizontalAlign);
    r.vImageAlign = VImageAlign(e.verticalAlign);
  } else if (kind == "textField" || kind == "staticText") {
    applyFont(r, e.font);
    r.hTextAlign = HTextAlign(e.horizontalAlign);
    r.vTextAlign = VTextAlign(e.verticalAlign);
  }
}

Element ReportEmitter::frameElement(const model::Element& e) { return baseElement("frame", e); }

Element ReportEmitter::staticTextXML(const model::Element& e) {
  Element r;
  staticTextInto(r, e);
  return r;
}

void ReportEmitter::staticTextInto(Element& r, const model::Element& e) {
  if (e.stretchWithOverflow) {
    // A caption that would be cut wraps and grows its band: the engine stretches only text
    // fields, so it is written as one whose value is its text.
    baseInto(r, "textField", e);
    r.expression = model::quoteJavaStringBreaksAsNewline(e.text);
    r.textAdjust = "StretchHeight";
  } else {
    baseInto(r, "staticText", e);
    r.text = e.text;
  }
  // Most elements have no rules: their style name is not worked out.
  if (!e.conditionalFormatting.empty()) {
    applyRulesToElement(r, e, conditionalStyleName("cf", e.id));
  }
}

Element ReportEmitter::textFieldXML(const model::Element& e) {
  Element r;
  textFieldInto(r, e);
  return r;
}

void ReportEmitter::textFieldInto(Element& r, const model::Element& e) {
  std::string expr;
  model::Expression binding = model::EffectiveBinding(e);
  if (!binding.type.empty()) {
    expr = model::CompileJRXML(binding);
  } else {
    expr = strings::TrimSpace(e.expression);
  }
  if (expr.empty()) expr = "\"\"";
  // The default text prints for a null value; the value is worked out once.
  if (!strings::TrimSpace(e.nullText).empty()) {
    expr = "java.util.Objects.requireNonNullElse((java.lang.Object) (" + expr + "), " +
           model::quoteJavaStringBreaksAsNewline(e.nullText) + ")";
  }
  baseInto(r, "textField", e);
  r.evaluationTime = TextFieldEvaluationTime(e.evaluationTime);
  r.expression = std::move(expr);
  r.pattern = e.pattern;
  checkPattern(e, e.pattern, TextFieldPatternKind(report_, binding));
  if (strings::TrimSpace(r.pattern).empty()) r.pattern = dataPattern(report_, binding);
  if (e.stretchWithOverflow) {
    // A figure has no place to wrap (the engine would split its digits over two lines): it is
    // fitted to its box on one line instead. Any other text wraps and grows its band.
    const bool figure = strings::TrimSpace(e.nullText).empty() && IsFigure(report_, binding);
    if (figure) {
      shrinkToFit(r);
    } else {
      r.textAdjust = "StretchHeight";
    }
  }
  if (e.blankWhenNull && strings::TrimSpace(e.nullText).empty()) r.blankWhenNull = true;
  if (!e.conditionalFormatting.empty()) {
    applyRulesToElement(r, e, conditionalStyleName("cf", e.id));
  }
  if (!e.embedId.empty()) {
    r.key = e.embedId;
    r.properties.push_back(Property{"net.sf.jasperreports.export.html.id", e.embedId, {}});
  }
}

void shrinkToFit(Element& r) {
  if (r.kind == "staticText") {
    // Only a text field fits its text to its box.
    r.kind = "textField";
    r.expression = model::quoteJavaStringBreaksAsNewline(r.text.value_or(""));
    r.text.reset();
  }
  r.textAdjust = "ScaleFont";
  // A text too long for one line even when smaller goes on the lines the fill measured: the
  // PDF would break a figure only after its "-" and lose the last line of
  // "-170,141,183,460,469,231,731,687,…".
  r.properties.push_back(Property{"net.sf.jasperreports.text.save.line.breaks", "true", {}});
  r.properties.push_back(
      Property{"net.sf.jasperreports.export.pdf.use.saved.line.breaks", "true", {}});
}

Element ReportEmitter::imageXML(const model::Element& e) {
  Element r;
  imageInto(r, e);
  return r;
}

void ReportEmitter::imageInto(Element& r, const model::Element& e) {
  std::string scale = model::NormalizeScaleImage(e.scaleImage);
  std::string onError = model::NormalizeOnErrorType(e.onErrorType);
  std::string expr = model::EffectiveImageExpression(e);
  baseInto(r, "image", e);
  r.scaleImage = libraryWord(scale, {"Clip", "FillFrame", "RetainShape", "RealHeight", "RealSize"});
  r.onErrorType = libraryWord(onError, {"Error", "Blank", "Icon"});
  r.expression = std::move(expr);
  applyConditionalVisibility(r, e);
}

Element ReportEmitter::rectangleXML(const model::Element& e) {
  Element r;
  rectangleInto(r, e);
  return r;
}

void ReportEmitter::rectangleInto(Element& r, const model::Element& e) {
  baseInto(r, "rectangle", e);
  if (e.radius > 0) r.radius = WholePoints(e.radius);
  attachShapeMeta(r, e);
}

void ReportEmitter::roundedRectangleInto(Element& r, const model::Element& e) {
  baseInto(r, "rectangle", e);
  double radius = e.radius > 0 ? e.radius : 8;
  r.radius = WholePoints(radius);
  r.properties.push_back(
      Property{"orvane.roundedRectangle.radius", numfmt::Shortest(radius), {}});
  attachShapeMeta(r, e);
}

void ReportEmitter::ellipseInto(Element& r, const model::Element& e) {
  baseInto(r, "ellipse", e);
  attachShapeMeta(r, e);
}

void ReportEmitter::lineInto(Element& r, const model::Element& e) {
  baseInto(r, "line", e);
  if (!r.pen) {
    double width = e.border.width > 0 ? e.border.width : 1;
    r.pen = makePen(e.border.color, e.border.style, width);
  }
  // The library draws a line from corner to corner of its box; a box one point high (or wide)
  // draws the straight line the designer shows, through the middle of the element.
  std::string direction = strings::ToLower(strings::TrimSpace(e.direction));
  bool vertical = direction == "vertical" ||
                  (direction != "horizontal" && e.bounds.height > e.bounds.width);
  int64_t width = std::numeric_limits<int32_t>::max();
  int64_t height = std::numeric_limits<int32_t>::max();
  if (const model::Element* frame = ElementByID(e.parentElementId);
      frame != nullptr && frame->type == model::ElementFrame) {
    width = WholePoints(frame->bounds.width);
    height = WholePoints(frame->bounds.height);
  } else if (const model::Band* band = BandOf(e)) {
    height = WholePoints(band->height);
  }
  fitLineBox(r, vertical, width, height);
}

void ReportEmitter::frameInto(Element& r, const model::Element& e) {
  baseInto(r, "frame", e);
  if (e.border.style != "none" && e.border.width > 0) {
    Box box;
    box.pen = makePen(e.border.color, e.border.style, e.border.width);
    r.box = std::move(box);
  }
  applyConditionalVisibility(r, e);
  if (e.padding > 0) {
    r.properties.push_back(Property{"orvane.frame.padding", numfmt::Shortest(e.padding), {}});
  }
  if (e.clipContents) {
    r.properties.push_back(
        Property{"orvane.frame.clipContents", *e.clipContents ? "true" : "false", {}});
  }
  if (frameDepth_ >= kMaxWrittenFrameDepth) return;
  ++frameDepth_;
  const auto& children = Children(e);
  r.elements.reserve(children.size());
  for (const model::Element* child : children) {
    if (child->visible) appendElementRecords(r.elements, *child);
  }
  floatBelowStretching(r.elements);
  --frameDepth_;
}

void ReportEmitter::applyRulesToElement(Element& record, const model::Element& element,
                                        std::string_view styleName) {
  if (element.conditionalFormatting.empty()) return;
  jrxml::applyRulesToElement(record, model::ElementRules(element.conditionalFormatting), styleName,
                             report_, conditionalStyles_);
}

void ReportEmitter::applyConditionalVisibility(Element& record, const model::Element& element) {
  if (element.conditionalFormatting.empty()) return;
  jrxml::applyConditionalVisibility(record, model::ElementRules(element.conditionalFormatting),
                                    report_);
}

}  // namespace orvane::jrxml
