// Crosstabs: row and column groups over the report's main dataset, measures, and the matrix of
// data and total cells.
#include <unordered_set>

#include "base/log.h"
#include "base/numfmt.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "jrxml/charts.h"
#include "jrxml/components.h"
#include "jrxml/datasets.h"
#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/crosstab.h"
#include "model/element_label.h"
#include "model/names.h"
#include "model/print_patterns.h"
#include "model/text_width.h"
#include "model/calculated_fields.h"
#include "model/scope.h"

namespace orvane::jrxml {
namespace {

bool IsGroupBand(std::string_view t) {
  return t == model::BandGroupHeader || t == model::BandGroupFooter ||
         t == model::BandGroupColumnHeader;
}

struct Sizes {
  int64_t W = 80;   // one measure's width
  int64_t H0 = 20;  // one measure's height
  int64_t k = 1;    // measures side by side
  int64_t H = 20;   // a cell's height
};

Sizes CrosstabSizes(const model::Element& e) {
  Sizes s;
  s.W = e.crosstabCellWidth < 1 ? 80 : e.crosstabCellWidth;
  s.H0 = e.crosstabCellHeight < 1 ? 20 : e.crosstabCellHeight;
  const int64_t m = e.crosstabMeasures.empty() ? 1 : static_cast<int64_t>(e.crosstabMeasures.size());
  const bool columns = e.crosstabMeasuresLayout == "columns";
  s.k = columns && m > 1 ? m : 1;
  s.H = columns ? s.H0 : s.H0 * m;
  return s;
}

int64_t HeaderWidth(const model::CrosstabGroup& g) { return g.headerWidth < 1 ? 90 : g.headerWidth; }
int64_t HeaderHeight(const model::CrosstabGroup& g) {
  return g.headerHeight < 1 ? 24 : g.headerHeight;
}

// A text of a crosstab cell in a cell style.
Element StyledText(std::string_view kind, const model::CrosstabCellStyle& style, int64_t x,
                   int64_t y, int64_t w, int64_t h) {
  Element t = cellText(kind, x, y, w, h);
  if (!style.foregroundColor.empty()) t.forecolor = jrColor(style.foregroundColor);
  applyFont(t, style.font);
  const std::string& ha = style.horizontalAlign;
  t.hTextAlign = ha == "Right" || ha == "Center" ? ha : "Left";
  const std::string& va = style.verticalAlign;
  t.vTextAlign = va == "Bottom" || va == "Middle" ? va : "Top";
  return t;
}

Element StaticText(const model::CrosstabCellStyle& style, int64_t x, int64_t y, int64_t w,
                   int64_t h, std::string text) {
  Element t = StyledText("staticText", style, x, y, w, h);
  t.text = std::move(text);
  return t;
}

Element TextField(const model::CrosstabCellStyle& style, int64_t x, int64_t y, int64_t w,
                  int64_t h, std::string expression) {
  Element t = StyledText("textField", style, x, y, w, h);
  t.expression = std::move(expression);
  t.blankWhenNull = true;
  return t;
}

CrosstabCellContents Contents(const model::CrosstabCellStyle& style,
                              std::vector<Element> elements) {
  CrosstabCellContents c;
  c.mode = "Opaque";
  if (!style.backgroundColor.empty()) c.backcolor = jrColor(style.backgroundColor);
  c.elements = std::move(elements);
  c.box = crosstabBox(style.border.color, style.border.style, style.border.width);
  return c;
}

bool GroupShowsTotal(bool axisTotals, bool grandTotal, bool first, const model::CrosstabGroup& g) {
  if (!g.showTotal) return false;
  return axisTotals || (grandTotal && first);
}

std::vector<std::string> TotalGroupNames(const std::vector<model::CrosstabGroup>& groups,
                                         bool axisTotals, bool grandTotal) {
  std::vector<std::string> out;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (GroupShowsTotal(axisTotals, grandTotal, i == 0, groups[i])) {
      out.push_back(model::SanitizeCrosstabName(groups[i].name));
    }
  }
  return out;
}

// The measures a crosstab declares: a crosstab without any counts its rows as "Measure".
std::vector<model::CrosstabMeasure> EffectiveMeasures(const model::Element& e) {
  if (!e.crosstabMeasures.empty()) return e.crosstabMeasures;
  // Groups and measures share the crosstab's variable names.
  std::unordered_set<std::string> used;
  for (const auto* groups : {&e.crosstabRowGroups, &e.crosstabColumnGroups}) {
    for (const auto& g : *groups) used.insert(model::SanitizeCrosstabName(g.name));
  }
  model::CrosstabMeasure m;
  m.name = model::uniqueCrosstabName("Measure", used);
  m.calculation = "Count";
  return {m};
}

// Calculations that add values up and so need numbers.
bool AddsUp(std::string_view calculation) {
  return calculation == "Sum" || calculation == "Average" || calculation == "Variance" ||
         calculation == "StandardDeviation";
}

// A measure that reads a text field as it is (no expression of its own).
bool IsTextColumn(const model::Report& report, const model::CrosstabMeasure& m) {
  const std::string field = strings::TrimSpace(m.field);
  if (field.empty() || !strings::TrimSpace(m.expression).empty()) return false;
  const std::string cls = model::FieldOrCalcClass(report, field);
  return cls == "java.lang.String" || cls == "java.lang.CharSequence";
}

// A measure that sums or averages one field of exact decimals: the total it would be as a
// report variable (model::ExactTotalOf), and how its cells print.
struct ExactMeasure {
  model::ExactTotal exact;
  std::string pattern;
};

std::optional<ExactMeasure> ExactMeasureOf(const model::Report& report,
                                           const model::CrosstabMeasure& m,
                                           const std::string& calculation) {
  const std::string field = strings::TrimSpace(m.field);
  if (field.empty() || !strings::TrimSpace(m.expression).empty()) return std::nullopt;
  if (!strings::TrimSpace(m.valueClass).empty() &&
      strings::TrimSpace(m.valueClass) != model::FieldOrCalcClass(report, field)) {
    return std::nullopt;
  }
  model::Variable view;
  view.class_ = "java.math.BigDecimal";
  view.calculation = calculation;
  view.expression = "$F{" + field + "}";
  auto exact = model::ExactTotalOf(report, view);
  if (!exact) return std::nullopt;
  const bool jdbc = queryLanguageFor(report.dataSource.provider) == "SQL";
  return ExactMeasure{*exact, model::TotalPrintPattern(report, view, jdbc)};
}

CrosstabMeasure MeasureRecord(std::string name, std::string cls, std::string calculation,
                              std::string expression) {
  CrosstabMeasure r;
  r.name = std::move(name);
  r.class_ = std::move(cls);
  r.calculation = std::move(calculation);
  r.expression = std::move(expression);
  return r;
}

// The words the designer fills a total label with when none is typed.
constexpr std::string_view kGrandTotal = "Grand Total";

bool TypedGrandTotalLabel(std::string_view label) {
  return !label.empty() && label != kGrandTotal;
}

// A group's total label the user typed, not one the designer or its wizard made of the
// group's name or field.
bool TypedTotalLabel(const model::CrosstabGroup& g, std::string_view label) {
  if (label.empty() || label == "Total" || label == kGrandTotal) return false;
  for (const std::string& base : {strings::TrimSpace(g.name), strings::TrimSpace(g.field),
                                  model::SanitizeCrosstabName(g.name)}) {
    if (!base.empty() && label == base + " Total") return false;
  }
  return true;
}

// Whether a text printed at this size fits a box, its words wrapped onto lines as the runtime
// wraps them; a word wider than the box never fits.
bool FitsBox(std::string_view text, double size, bool bold, int64_t width, int64_t height) {
  const double space = model::TextWidth(" ", size, bold);
  const int64_t lines = static_cast<int64_t>(height / (size * 1.2));
  if (lines < 1) return false;
  int64_t used = 1;
  double line = -1;
  for (const auto& word : strings::Fields(text)) {
    const double w = model::TextWidth(word, size, bold);
    if (w > width) return false;
    if (line < 0) {
      line = w;
    } else if (line + space + w <= width) {
      line += space + w;
    } else {
      ++used;
      line = w;
    }
  }
  return used <= lines;
}

// The corner's header: the crosstab's name where the corner holds it, else its row groups'
// names, else nothing (a cut name reads as something else).
std::string CornerTitle(const model::Element& e, int64_t width, int64_t height) {
  const model::CrosstabCellStyle& style = e.crosstabCornerStyle;
  const double size = style.font && style.font->size > 0 ? style.font->size : 10;
  const bool bold = !style.font || style.font->bold;
  std::string name = strings::TrimSpace(e.name);
  if (name.empty()) name = "Crosstab";
  if (FitsBox(name, size, bold, width, height)) return name;
  std::vector<std::string> groups;
  for (const auto& g : e.crosstabRowGroups) {
    std::string n = strings::TrimSpace(g.field);
    if (n.empty()) n = strings::TrimSpace(g.name);
    if (!n.empty()) groups.push_back(std::move(n));
  }
  std::string joined = strings::Join(groups, " / ");
  if (!joined.empty() && FitsBox(joined, size, bold, width, height)) return joined;
  return {};
}

template <class GroupRecord>
void FillGroup(GroupRecord& r, const model::Report& report, const model::Element& e,
               const model::CrosstabGroup& g, bool axisTotals, const std::string& firstName,
               const model::CrosstabCellStyle& headerStyle, int64_t tx, int64_t tw,
               int64_t th) {
  const int64_t ty = 0;
  const std::string name = model::SanitizeCrosstabName(g.name);
  const bool first = name == firstName;
  const bool shows = GroupShowsTotal(axisTotals, e.crosstabShowGrandTotal, first, g);
  Element headerText = TextField(headerStyle, tx, ty, tw, th, "");
  // A header row grows to hold its longest value.
  headerText.textAdjust = "StretchHeight";
  r.name = name;
  auto bucket = model::CrosstabBucketExpression(&report, g);
  CrosstabBucket b;
  b.class_ = bucket.javaClass;
  if (model::NormalizeCrosstabSortOrder(g.sortOrder) == "Descending") b.order = "Descending";
  b.expression = bucket.expression;
  b.comparatorExpression = textBucketComparator(b.class_);
  r.bucket = std::move(b);
  headerText.expression = "$V{" + name + "}";
  std::vector<Element> header;
  header.push_back(std::move(headerText));
  r.header = Contents(headerStyle, std::move(header));
  if (!shows) {
    r.totalPosition = "None";
    return;
  }
  std::string position = model::NormalizeCrosstabTotalPosition(g.totalPosition);
  r.totalPosition = position == "None" ? "End" : position;
  std::string label = strings::TrimSpace(g.totalLabel);
  if (label.empty()) label = name + " Total";
  const model::CrosstabCellStyle* style = &e.crosstabTotalStyle;
  if (e.crosstabShowGrandTotal && first) {
    // The outermost group's total is the grand total: the label the user typed for either
    // prints, the grand total's first; the designer's own words only when neither was typed.
    style = &e.crosstabGrandTotalStyle;
    std::string grand = strings::TrimSpace(e.crosstabGrandTotalLabel);
    if (TypedGrandTotalLabel(grand) || (!grand.empty() && !TypedTotalLabel(g, label))) {
      label = std::move(grand);
    }
  }
  std::vector<Element> total;
  total.push_back(StaticText(*style, tx, ty, tw, th, std::move(label)));
  r.totalHeader = Contents(*style, std::move(total));
}

}  // namespace

std::pair<std::string, std::string> crosstabDatasetReset(const ReportEmitter& em,
                                                         const model::Element& e) {
  const model::Report& report = em.report();
  const model::Band* band = model::BandByID(report, e.bandId);
  std::string scope = e.datasetScope;
  if (scope.empty()) {
    scope = band != nullptr && IsGroupBand(band->type) ? "currentGroup" : "entireReport";
  }
  if (scope == "currentPage") return {"Page", ""};
  const model::Group* group = model::EnclosingGroup(report, e);
  if (scope == "currentGroup" && group != nullptr) return {"Group", em.groupName(*group)};
  if (band == nullptr) return {"Report", ""};
  const std::string& t = band->type;
  if (t == model::BandDetail || t == model::BandPageHeader || t == model::BandPageFooter ||
      t == model::BandColumnHeader || t == model::BandColumnFooter) {
    return {"None", ""};
  }
  if (IsGroupBand(t) && group != nullptr) return {"Group", em.groupName(*group)};
  return {"Report", ""};
}

Element cellText(std::string_view kind, int64_t x, int64_t y, int64_t w, int64_t h) {
  Element t;
  t.kind = std::string(kind);
  t.uuid = uuid::NewString();
  t.x = x;
  t.y = y;
  t.width = w;
  t.height = h;
  return t;
}

Element stripeRectangle(const model::Element& element, int64_t y, int64_t w, int64_t h,
                        std::string parity) {
  Element r = cellText("rectangle", 0, y, w, h);
  std::string color = jrColor(element.alternateColor);
  r.backcolor = color.empty() ? "#F5F7FA" : color;
  r.mode = "Opaque";
  Pen none;
  none.lineWidth = "0";
  r.pen = std::move(none);
  r.printWhenExpression = std::move(parity);
  return r;
}

bool printsBeforeRows(std::string_view bandType) {
  // Only the summary and group footers print once their rows have all been read; the others
  // print first, or again while rows are still read.
  return bandType != model::BandSummary && bandType != model::BandGroupFooter;
}

std::optional<DatasetRun> ReportEmitter::earlyCrosstabRun(const model::Element& e) {
  const model::Band* band = model::BandByID(report_, e.bandId);
  if (band == nullptr || !printsBeforeRows(band->type)) return std::nullopt;
  // The band prints before the report's rows are read, so the element reads them again
  // through a run of its own over the report's query.
  if (auto why = ownRowsFault(report_, e)) {
    if (refusal_.empty()) {
      log::Printf("design of {}: element {} refused: {}", strings::Quote(report_.name),
                  strings::Quote(e.id), *why);
      refusal_ = model::Capitalized(model::ElementLabel(report_, e)) +
                 " reads the report's rows before they are read" + *why +
                 ": place it in the Summary or a group footer";
    }
    return std::nullopt;
  }
  return ownRowsRun(e);
}

std::optional<DatasetRun> ReportEmitter::ownRowsRun(const model::Element& e) {
  if (ownRowsFault(report_, e)) return std::nullopt;
  const std::string sql = model::AuthoritativeSQL(report_);
  const std::string language = queryLanguageFor(report_.dataSource.provider);

  // In a group band the run keeps the rows of the current group and the groups around it.
  std::vector<std::string> keys;
  if (const model::Group* group = model::EnclosingGroup(report_, e);
      group != nullptr && e.datasetScope != "entireReport") {
    for (const auto& g : report_.groups) {
      if (g.order <= group->order) keys.push_back(model::GroupKey(g));
    }
  }

  std::string name = sanitizeName("Rows_" + e.id);
  Dataset d = buildSubDataset(report_, name, sql, language, report_.fields);
  for (const auto& v : model::CompiledCalculatedVariables(report_)) {
    if (auto rec = variableXML(v, *this, false)) d.variables.push_back(std::move(*rec));
  }
  DatasetRun run;
  run.subDataset = name;
  run.uuid = uuid::NewString();
  run.parametersMapExpression = "$P{REPORT_PARAMETERS_MAP}";
  if (language == "SQL") run.connectionExpression = "$P{REPORT_CONNECTION}";
  std::vector<std::string> matches;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string param = "ORVANE_GROUP_VALUE_" + std::to_string(i);
    Parameter p;
    p.name = param;
    p.class_ = "java.lang.Object";
    p.forPrompting = false;
    d.parameters.push_back(std::move(p));
    run.parameters.push_back(SubreportParameter{param, model::JasperValueRef(report_, keys[i])});
    matches.push_back("java.util.Objects.equals(" + model::JasperValueRef(report_, keys[i]) +
                      ", $P{" + param + "})");
  }
  if (!matches.empty()) d.filterExpression = strings::Join(matches, " && ");
  extraDatasets_.push_back(std::move(d));
  return run;
}

Element crosstabElement(ReportEmitter& em, const model::Element& e) {
  Element r;
  r.kind = "crosstab";
  if (uuid::Valid(e.id)) r.uuid = e.id;
  r.x = WholePoints(e.bounds.x);
  r.y = WholePoints(e.bounds.y);
  r.width = WholePoints(e.bounds.width);
  r.height = WholePoints(e.bounds.height);
  r.printWhenExpression = exprCDATA(e.printWhenExpression);
  auto [resetType, resetGroup] = crosstabDatasetReset(em, e);
  // A page or column header or footer cannot run onto the next page, so its crosstab prints
  // its columns side by side, never in chunks one below the other.
  if (const model::Band* band = model::BandByID(em.report(), e.bandId);
      band != nullptr &&
      (band->type == model::BandPageHeader || band->type == model::BandPageFooter ||
       band->type == model::BandColumnHeader || band->type == model::BandColumnFooter)) {
    r.ignoreWidth = true;
  }
  ChartDataset& dataset = r.dataset.emplace();
  if (auto run = em.earlyCrosstabRun(e)) {
    // A run of its own is read whole each time the band prints.
    dataset.datasetRun = std::move(run);
    return r;
  }
  dataset.resetType = std::move(resetType);
  dataset.resetGroup = std::move(resetGroup);
  return r;
}

Box crosstabBox(std::string_view color, std::string_view style, double width) {
  Box box;
  Pen pen;
  if (style.empty() || style == "none" || !(width > 0)) {
    pen.lineWidth = "0.5";
    pen.lineColor = "#C5CCD3";
    pen.lineStyle = "Solid";
  } else {
    pen.lineWidth = numfmt::OneDecimal(width);
    if (!color.empty()) pen.lineColor = jrColor(color);
    pen.lineStyle = jasperLineStyle(style);
  }
  box.pen = std::move(pen);
  return box;
}

Element ReportEmitter::crosstabXML(const model::Element& element) {
  model::Element e = element;
  model::EnsureCrosstabDefaults(e);
  const Sizes s = CrosstabSizes(e);

  Element r = crosstabElement(*this, e);
  r.columnBreakOffset = e.crosstabColumnBreakOffset;
  if (e.removeLineWhenBlank) r.removeLineWhenBlank = true;
  r.repeatColumnHeaders = e.crosstabRepeatColumnHeaders;
  r.repeatRowHeaders = e.crosstabRepeatRowHeaders;
  // The runtime refuses to fill a crosstab whose row headers and first cell do not fit its
  // width; such a crosstab may grow past its box instead.
  // The library breaks the columns only where no outer column header is cut short; the
  // outermost header spans the inner group's cell and the totals of the groups inside it.
  int64_t needed = s.W * s.k;
  for (size_t i = 1; i < e.crosstabColumnGroups.size(); ++i) {
    if (GroupShowsTotal(e.crosstabShowColumnTotals, e.crosstabShowGrandTotal, false,
                        e.crosstabColumnGroups[i])) {
      needed += s.W * s.k;
    }
  }
  for (const auto& g : e.crosstabRowGroups) needed += HeaderWidth(g);
  if (e.crosstabRowGroups.empty()) needed += 90;
  if (e.crosstabIgnoreWidth || needed > r.width) r.ignoreWidth = true;

  // Corner.
  int64_t cornerW = 0;
  for (const auto& g : e.crosstabRowGroups) cornerW += HeaderWidth(g);
  if (e.crosstabRowGroups.empty()) cornerW = 90;
  int64_t cornerH = 0;
  for (const auto& g : e.crosstabColumnGroups) cornerH += HeaderHeight(g);
  if (e.crosstabColumnGroups.empty()) cornerH = s.H;
  std::vector<Element> cornerElements;
  if (std::string title = CornerTitle(e, max10(cornerW - 4), max10(cornerH)); !title.empty()) {
    Element corner = StaticText(e.crosstabCornerStyle, 2, 0, max10(cornerW - 4), max10(cornerH),
                                std::move(title));
    if (!e.crosstabCornerStyle.font) corner.bold = true;
    cornerElements.push_back(std::move(corner));
  }
  r.headerCell = Contents(e.crosstabCornerStyle, std::move(cornerElements));

  const std::string firstRow =
      e.crosstabRowGroups.empty() ? "" : model::SanitizeCrosstabName(e.crosstabRowGroups[0].name);
  const std::string firstCol = e.crosstabColumnGroups.empty()
                                   ? ""
                                   : model::SanitizeCrosstabName(e.crosstabColumnGroups[0].name);

  for (const auto& g : e.crosstabRowGroups) {
    CrosstabRowGroup& rg = r.rowGroups.emplace_back();
    rg.width = HeaderWidth(g);
    FillGroup(rg, report_, e, g, e.crosstabShowRowTotals, firstRow, e.crosstabRowHeaderStyle, 2,
              max10(rg.width - 4), max10(s.H));
  }
  for (const auto& g : e.crosstabColumnGroups) {
    CrosstabColumnGroup& cg = r.columnGroups.emplace_back();
    cg.height = HeaderHeight(g);
    FillGroup(cg, report_, e, g, e.crosstabShowColumnTotals, firstCol,
              e.crosstabColumnHeaderStyle, 0, max10(s.W * s.k), max10(cg.height));
  }

  // The runtime refuses a crosstab without a row or a column group; one constant group holds
  // every row there.
  if (r.rowGroups.empty()) {
    auto& rg = r.rowGroups.emplace_back(constantCrosstabGroup<CrosstabRowGroup>("_AllRows"));
    rg.width = cornerW;
    rg.header = Contents(e.crosstabRowHeaderStyle, {});
  }
  if (r.columnGroups.empty()) {
    auto& cg =
        r.columnGroups.emplace_back(constantCrosstabGroup<CrosstabColumnGroup>("_AllColumns"));
    cg.height = cornerH;
    cg.header = Contents(e.crosstabColumnHeaderStyle, {});
  }

  const auto measures = EffectiveMeasures(e);
  // The crosstab's variable names: its groups' and its measures'.
  std::unordered_set<std::string> measureNames;
  for (const auto* groups : {&e.crosstabRowGroups, &e.crosstabColumnGroups}) {
    for (const auto& g : *groups) measureNames.insert(model::SanitizeCrosstabName(g.name));
  }
  for (const auto& m : measures) measureNames.insert(model::SanitizeCrosstabName(m.name));
  // Declared after the measures, whose places the cells follow.
  std::vector<CrosstabMeasure> valueCounts;
  // How each measure's cells print: the values they show and their pattern.
  std::vector<std::string> cellValues;
  std::vector<std::string> cellPatterns;
  for (const auto& m : measures) {
    const std::string ref = "$V{" + model::SanitizeCrosstabName(m.name) + "}";
    cellValues.push_back(ref);
    cellPatterns.push_back(strings::TrimSpace(m.formatPattern));
    if (e.crosstabMeasures.empty()) {
      // The default measure counts rows.
      r.measures.push_back(
          MeasureRecord(m.name, "java.lang.Integer", "Count", "Integer.valueOf(1)"));
      continue;
    }
    auto expr = model::CrosstabMeasureExpression(&report_, m);
    const std::string calculation = model::JasperCrosstabCalculation(m.calculation);
    if (AddsUp(calculation) && IsTextColumn(report_, m)) {
      // CSV and JSON numbers arrive as text; a cell that holds no number adds nothing.
      expr.expression = textAsNumberExpr(expr.expression);
      expr.javaClass = "java.lang.Double";
    } else if (auto exact = ExactMeasureOf(report_, m, calculation)) {
      // Decimals are added up as decimals, and an average is rounded half up where it prints.
      const model::ExactTotal& x = exact->exact;
      if (expr.javaClass != "java.math.BigDecimal") {
        const std::string& v = expr.expression;
        expr.expression = "(" + v + " == null ? null : java.math.BigDecimal.valueOf(((" +
                          "java.lang.Number) " + v + ")." + (x.whole ? "longValue" : "doubleValue") +
                          "()))";
        expr.javaClass = "java.math.BigDecimal";
      }
      if (calculation == "Average" && x.averagePlaces) {
        const std::string& ref = cellValues.back();
        cellValues.back() = "(" + ref + " == null ? null : " + ref + ".setScale(" +
                            std::to_string(*x.averagePlaces) + ", java.math.RoundingMode.HALF_UP))";
      }
      if (cellPatterns.back().empty()) cellPatterns.back() = exact->pattern;
    }
    r.measures.push_back(MeasureRecord(model::SanitizeCrosstabName(m.name), expr.javaClass,
                                       calculation, expr.expression));
    if (AddsUp(calculation)) {
      // The runtime starts a sum (and an average) at 0 and passes over missing values: a cell
      // whose rows hold no value would print 0, as if they held zeros. The values a cell holds
      // are counted beside it, and a cell of none prints empty.
      const std::string counted = model::uniqueCrosstabName(
          model::SanitizeCrosstabName(m.name) + "_values", measureNames);
      valueCounts.push_back(
          MeasureRecord(counted, "java.lang.Integer", "Count", expr.expression));
      cellValues.back() = "($V{" + counted + "} == null || $V{" + counted +
                          "}.intValue() == 0 ? null : " + cellValues.back() + ")";
    }
  }

  for (auto& m : valueCounts) r.measures.push_back(std::move(m));

  auto contents = [&](const model::CrosstabCellStyle& style) {
    std::vector<Element> texts;
    const bool columns = e.crosstabMeasuresLayout == "columns";
    for (size_t j = 0; j < measures.size(); ++j) {
      const int64_t jj = static_cast<int64_t>(j);
      Element t = TextField(style, columns ? s.W * jj : 0, columns ? 0 : s.H0 * jj, max10(s.W),
                            max10(s.H0), cellValues[j]);
      t.pattern = strings::TrimSpace(measures[j].formatPattern);
      checkPattern(e, t.pattern, model::PatternKindForClass(r.measures[j].class_));
      t.pattern = cellPatterns[j];
      texts.push_back(std::move(t));
    }
    return Contents(style, std::move(texts));
  };
  auto cell = [&](std::string row, std::string column, const model::CrosstabCellStyle& style) {
    CrosstabCell c;
    c.width = s.W * s.k;
    c.height = s.H;
    c.rowTotalGroup = std::move(row);
    c.columnTotalGroup = std::move(column);
    c.contents = contents(style);
    r.cells.push_back(std::move(c));
  };
  const auto R = TotalGroupNames(e.crosstabRowGroups, e.crosstabShowRowTotals,
                                 e.crosstabShowGrandTotal);
  const auto C = TotalGroupNames(e.crosstabColumnGroups, e.crosstabShowColumnTotals,
                                 e.crosstabShowGrandTotal);
  const bool grand = e.crosstabShowGrandTotal;
  auto totalStyle = [&](bool isGrand) -> const model::CrosstabCellStyle& {
    return isGrand ? e.crosstabGrandTotalStyle : e.crosstabTotalStyle;
  };
  cell("", "", e.crosstabMeasureStyle);
  for (const auto& rn : R) cell(rn, "", totalStyle(grand && rn == firstRow));
  for (const auto& cn : C) cell("", cn, totalStyle(grand && cn == firstCol));
  for (const auto& rn : R) {
    for (const auto& cn : C) cell(rn, cn, totalStyle(grand && rn == firstRow && cn == firstCol));
  }
  return r;
}

std::string textCollatorExpression() {
  // ICU knows every language's letters and their root order, which the JVM's own rules lack
  // (they put Ł after Ż); a locale without a language gets the root order.
  return "com.ibm.icu.text.Collator.getInstance(com.ibm.icu.util.ULocale.forLocale("
         "$P{REPORT_LOCALE} != null ? $P{REPORT_LOCALE} : java.util.Locale.getDefault()))";
}

CData textBucketComparator(std::string_view bucketClass) {
  if (bucketClass != "java.lang.String") return std::nullopt;
  // Evaluated once, in the report's context, when the crosstab fills.
  return textCollatorExpression();
}

}  // namespace orvane::jrxml
