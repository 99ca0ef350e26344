// Tables: a frame of header, detail and footer cells, one of each per column. In the Detail band
// the frame prints once per record; in a band that prints once (or once per page or group) its
// detail cells are the contents of a list over a run of the table's own rows. And the
// totals their footers show: the report's in the Detail band, else those of the run's rows.
#include <algorithm>

#include "base/strings.h"
#include "base/uuid.h"
#include "jrxml/components.h"
#include "jrxml/datasets.h"
#include "jrxml/emitter.h"
#include "jrxml/styles.h"
#include "jrxml/writer.h"
#include "model/calculated_fields.h"
#include "model/conditional_formats.h"
#include "model/constants.h"
#include "model/groups.h"
#include "model/tables.h"
#include "model/scope.h"
#include "model/totals.h"

namespace orvane::jrxml {
namespace {

model::Border CellBorder(bool grid) {
  if (grid) return model::Border{0.5, "#B0B7BF", "solid"};
  return model::Border{0, "", "none"};
}

// A synthesised cell handed to the text writers.
model::Element Cell(std::string_view type, double x, double y, double w, double h,
                    std::string_view background, std::string_view hAlign,
                    const std::optional<model::Font>& font, bool grid) {
  model::Element c;
  c.id = uuid::NewString();
  c.type = std::string(type);
  c.bounds = model::Rect{x, y, w, h};
  c.visible = true;
  c.foregroundColor = "#000000";
  c.backgroundColor = std::string(background);
  c.horizontalAlign = std::string(hAlign);
  c.verticalAlign = "Middle";
  c.font = font;
  c.border = CellBorder(grid);
  return c;
}

// The grid the canvas draws: a box with that pen around every cell.
void GridBox(Element& r, bool grid) {
  if (!grid) return;
  const model::Border b = CellBorder(true);
  Box box;
  box.pen = makePen(b.color, b.style, b.width);
  r.box = std::move(box);
}

// Every second detail row shaded, behind the row's cells, on the even records.
Element StripeXML(const model::Element& e, int64_t y, int64_t width, int64_t height) {
  return stripeRectangle(e, y, width, height, "$V{REPORT_COUNT} % 2 == 0");
}

bool StartsWithReference(std::string_view e) {
  return strings::HasPrefix(e, "$F{") || strings::HasPrefix(e, "$P{") ||
         strings::HasPrefix(e, "$V{");
}

std::string ValueRef(const model::Report* report, const std::string& name) {
  return report != nullptr ? model::JasperValueRef(*report, name) : "$F{" + name + "}";
}

// The row style takes over the cell's look.
void UseRowStyle(Element& r, const std::string& style) {
  r.style = style;
  r.forecolor.clear();
  r.backcolor.clear();
  r.mode.clear();
  r.bold.reset();
  r.italic.reset();
  r.underline.reset();
}

}  // namespace

void growToHoldChildren(Element& frame) {
  for (const auto& child : frame.elements) {
    frame.width = std::max(frame.width, child.x + child.width);
    frame.height = std::max(frame.height, child.y + child.height);
  }
}

std::string columnExpression(const model::Report* report, const model::TableColumn& column) {
  std::string field = strings::TrimSpace(column.fieldName);
  if (!field.empty()) return ValueRef(report, field);
  std::string expr = strings::TrimSpace(column.expression);
  if (expr.empty()) return "\"\"";
  // A Java expression such as upper($F{x}) or "a" + $F{b} would not compile inside $F{...}.
  if (StartsWithReference(expr) || strings::ContainsAny(expr, "$\"(")) return expr;
  return ValueRef(report, expr);
}

std::string ReportEmitter::footerTotalName(const model::TableColumn& column) {
  // The total a footer shows is the one EnsureTotalVariable makes for the report scope; it is
  // worked out on a scratch copy of what naming it reads, so the report itself never changes.
  if (!totalsScratch_) {
    totalsScratch_.emplace();
    totalsScratch_->fields = report_.fields;
    totalsScratch_->calculatedFields = report_.calculatedFields;
    totalsScratch_->summaryExpressions = report_.summaryExpressions;
    totalsScratch_->variables = report_.variables;
  }
  std::string calc = strings::TrimSpace(column.totalCalc);
  calc = calc.empty() ? "Sum" : model::NormalizeAggregate(calc);
  auto ensured = model::EnsureTotalVariable(*totalsScratch_, column.fieldName, calc,
                                            model::TotalScopeReport, "");
  if (!ensured) return {};
  const std::string& name = ensured->variable.name;
  if (model::VariableByName(report_, name) == nullptr) {
    bool known = false;
    for (const auto& v : footerTotals_) known = known || v.name == name;
    if (!known) footerTotals_.push_back(ensured->variable);
  }
  return name;
}

std::string ReportEmitter::runTotalName(const model::Element& e, size_t column,
                                        DatasetRun& run) {
  // The run's rows are the named dataset's, or the report's with its calculated fields.
  const model::Dataset* named = model::RunnableDataset(report_, e.datasetName);
  model::Report rows;
  rows.fields = named != nullptr && !named->fields.empty() ? named->fields : report_.fields;
  if (named == nullptr) rows.calculatedFields = report_.calculatedFields;
  const model::TableColumn& col = e.columns[column];
  const std::string field = strings::TrimSpace(col.fieldName);
  const bool known =
      std::any_of(rows.fields.begin(), rows.fields.end(),
                  [&](const model::Field& f) { return f.name == field; }) ||
      model::CalculatedFieldByName(rows, field) != nullptr;
  if (field.empty() || !known) return {};
  std::string calc = strings::TrimSpace(col.totalCalc);
  calc = calc.empty() ? "Sum" : model::NormalizeAggregate(calc);
  auto ensured = model::EnsureTotalVariable(rows, field, calc, model::TotalScopeReport, "");
  if (!ensured) return {};
  model::Variable total = ensured->variable;
  total.name = sanitizeName("Total_" + e.id + "_" + std::to_string(column));
  std::vector<Variable>& into = runTotals_[run.subDataset];
  std::unordered_set<std::string> taken;
  for (const auto& v : into) taken.insert(v.name);
  if (!appendTotalRecords(into, rows, total, *this, taken)) return {};
  Variable back;
  back.name = total.name;
  back.class_ = into.back().class_;
  back.calculation = "System";
  returnedTotals_.push_back(std::move(back));
  run.returnValues.push_back(DatasetReturnValue{total.name, total.name});
  return total.name;
}

std::vector<Element> ReportEmitter::tableXML(const model::Element& e) {
  if (e.columns.empty()) return {rectangleXML(e)};
  const double H = model::TableHeaderHeight(e);
  const double R = model::TableRowHeight(e);
  Element frame = frameElement(e);
  applyConditionalVisibility(frame, e);

  model::Rules rowRules = model::RowRules(e.conditionalFormatting);
  for (const auto& rule : model::ElementRules(e.conditionalFormatting)) {
    if (model::HasStyleOverrides(rule)) rowRules.push_back(rule);
  }
  std::string rowStyle;
  if (!model::StyleRules(rowRules).empty()) {
    auto built = buildConditionalStyle(conditionalStyleName("cf_row", e.id), rowRules, report_);
    if (built && *built) {
      Style style = std::move(**built);
      if (style.forecolor.empty()) style.forecolor = "#000000";
      rowStyle = style.name;
      conditionalStyles_.push_back(std::move(style));
    }
  }

  // Columns that together pass the table's width print narrowed with it, inside its box.
  const std::vector<double> widths = model::TablePrintedColumnWidths(e);
  double width = 0;
  for (double w : widths) width += w;
  // Outside the Detail band the rows come from a run of the table's own; the detail cells are
  // one row of a list, which grows the table or goes on over the next page.
  std::optional<DatasetRun> run = tableRowsRun(e);
  const bool listed = run.has_value();
  std::vector<Element> rowCells;
  std::vector<Element>& detailCells = run ? rowCells : frame.elements;
  const double detailY = run ? 0 : H;
  if (e.alternatingRows) {
    detailCells.push_back(
        StripeXML(e, WholePoints(detailY), WholePoints(width), WholePoints(R)));
  }
  // Without a run each column's cells stand together; with one the footers come after the rows.
  std::vector<Element> footers;
  std::vector<Element>& footerCells = run ? footers : frame.elements;

  double x = 0;
  for (size_t i = 0; i < e.columns.size(); ++i) {
    const model::TableColumn& col = e.columns[i];
    const double W = widths[i];
    model::Element header = Cell(model::ElementStaticText, x, 0, W, H, "#E8ECF0", "Left",
                                 e.headerFont, e.showGrid);
    header.text = col.header;
    Element headerCell = staticTextXML(header);
    GridBox(headerCell, e.showGrid);
    frame.elements.push_back(std::move(headerCell));

    model::Element detail = Cell(model::ElementField, x, detailY, W, R, "#FFFFFF00", "Left",
                                 e.detailFont, e.showGrid);
    // The values lie on the table's own fill, in its text colour: a theme sets the two together.
    if (!jrColor(e.foregroundColor).empty()) detail.foregroundColor = e.foregroundColor;
    detail.blankWhenNull = true;
    detail.pattern = strings::TrimSpace(col.pattern);
    if (detail.pattern.empty()) detail.pattern = cellValuePattern(report_, col.fieldName);
    checkPattern(e, detail.pattern, valuePatternKind(report_, col.fieldName));
    Element cell = textFieldXML(detail);
    GridBox(cell, e.showGrid);
    cell.expression = columnExpression(&report_, col);
    if (!col.conditionalFormatting.empty()) {
      jrxml::applyRulesToElement(cell, col.conditionalFormatting,
                                 conditionalStyleName("cf_col", col.id), report_,
                                 conditionalStyles_);
    } else if (!rowStyle.empty()) {
      UseRowStyle(cell, rowStyle);
      jrxml::applyConditionalVisibility(cell, rowRules, report_);
    } else if (!rowRules.empty()) {
      jrxml::applyConditionalVisibility(cell, rowRules, report_);
    }
    detailCells.push_back(std::move(cell));

    if (e.showFooter) {
      model::Element footer = Cell(model::ElementField, x, H + R, W, R, "#F0F2F5", "Right",
                                   e.headerFont, e.showGrid);
      footer.blankWhenNull = true;
      Element f = textFieldXML(footer);
      GridBox(f, e.showGrid);
      // Over a run of its own the total is the run's, handed back when its last row is read.
      std::string total;
      if (col.total) total = run ? runTotalName(e, i, *run) : footerTotalName(col);
      f.expression = total.empty() ? std::string("\"\"") : "$V{" + total + "}";
      if (!col.conditionalFormatting.empty()) {
        jrxml::applyRulesToElement(f, col.conditionalFormatting,
                                   conditionalStyleName("cf_colf", col.id), report_,
                                   conditionalStyles_);
      }
      if (run && !total.empty()) f.evaluationTime = "Band";
      footerCells.push_back(std::move(f));
    }
    x += W;
  }
  if (run) {
    Component list;
    list.kind = "list";
    list.printOrder = "Vertical";
    list.datasetRun = std::move(run);
    ListContents contents;
    contents.width = WholePoints(width);
    contents.height = WholePoints(R);
    contents.elements = std::move(rowCells);
    list.contents = std::move(contents);
    Element component;
    component.kind = "component";
    component.uuid = uuid::NewString();
    component.y = WholePoints(H);
    component.width = WholePoints(width);
    component.height = WholePoints(R);
    component.component = std::move(list);
    frame.elements.push_back(std::move(component));
  }
  for (auto& f : footers) frame.elements.push_back(std::move(f));
  // The footer moves down with the rows.
  if (listed) floatBelowStretching(frame.elements);
  growToHoldChildren(frame);
  return {std::move(frame)};
}

std::optional<DatasetRun> ReportEmitter::tableRowsRun(const model::Element& e) {
  if (!tableListsOwnRows(report_, e)) return std::nullopt;
  if (!bandPrintsPerPage(BandOf(e)->type)) {
    if (auto run = namedDatasetRun(report_, e)) return run;
    return ownRowsRun(e);
  }
  // A page or column band prints on every page and cannot run onto the next one: the table
  // keeps to the rows its box holds, through a sub-dataset of its own that stops there.
  std::optional<DatasetRun> run;
  if (const model::Dataset* named = model::RunnableDataset(report_, e.datasetName)) {
    model::Dataset copy = *named;
    copy.name = sanitizeName("Rows_" + e.id);
    extraDatasets_.push_back(buildAnalysisSubDataset(report_, copy));
    run = namedDatasetRun(report_, e);
    run->subDataset = copy.name;
  } else {
    run = ownRowsRun(e);
  }
  if (!run) return run;
  const double H = model::TableHeaderHeight(e), R = model::TableRowHeight(e);
  const double room = model::TablePrintedBounds(e).height - H - (e.showFooter ? R : 0);
  const int64_t held = std::max<int64_t>(1, static_cast<int64_t>(room / R));
  // The filter sees the count with this row in it.
  const std::string limit = "$V{REPORT_COUNT} <= " + std::to_string(held);
  CData& filter = extraDatasets_.back().filterExpression;
  filter = filter ? "(" + *filter + ") && " + limit : limit;
  return run;
}

}  // namespace orvane::jrxml
