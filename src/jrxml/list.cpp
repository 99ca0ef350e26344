// Lists: a header row and a list component whose dataset run prints one row of cells per record
// of the list's own sub-dataset.
#include <algorithm>

#include "base/strings.h"
#include "base/uuid.h"
#include "jrxml/components.h"
#include "jrxml/datasets.h"
#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/constants.h"
#include "model/lists.h"
#include "model/patterns.h"
#include "model/scope.h"

namespace orvane::jrxml {
namespace {

// A usable colour for a fill, cut to seven characters; empty for a blank or transparent one.
std::string FillColor(std::string_view color) {
  std::string c = strings::TrimSpace(color);
  if (c.empty() || strings::HasSuffix(c, "00")) return {};
  return jrColor(c);
}

void SetCellBorder(model::Element& cell, bool grid) {
  cell.border = grid ? model::Border{0.5, "#B0B7BF", "solid"} : model::Border{0, "", "none"};
}

// The text writers draw no borders, so the grid's pen goes on the cell's box here.
void ApplyGrid(Element& record, const model::Element& cell) {
  const model::Border& b = cell.border;
  if (b.style == "none" || !(b.width > 0)) return;
  Box box;
  box.pen = makePen(b.color, b.style, b.width);
  record.box = std::move(box);
}

// What ColumnValuePattern gives a binary fraction of no known scale.
constexpr std::string_view kFractionColumnPattern = "#,##0.##";

}  // namespace

int64_t listHeaderHeight(const model::Element& list) {
  bool any = std::any_of(list.columns.begin(), list.columns.end(), [](const auto& c) {
    return !strings::TrimSpace(c.header).empty() || !strings::TrimSpace(c.fieldName).empty();
  });
  if (!any) return 0;
  int64_t h = WholePoints(list.headerHeight);
  return h > 0 ? h : 20;
}

Element ReportEmitter::listXML(const model::Element& element) {
  model::Element e = element;
  model::EnsureListDefaults(e);
  if (e.columns.empty()) return rectangleXML(e);

  const int64_t H = listHeaderHeight(e);
  int64_t R = WholePoints(e.rowHeight);
  if (R <= 0) R = 18;
  int64_t W = WholePoints(e.bounds.width);
  if (W <= 0) W = 360;
  const int64_t C = std::max(WholePoints(e.bounds.height) - H, R);

  Element frame = frameElement(e);
  applyConditionalVisibility(frame, e);

  struct Kept {
    const model::TableColumn* column;
    int64_t x;
    int64_t w;
  };
  std::vector<Kept> kept;
  int64_t x = 0;
  for (const auto& col : e.columns) {
    int64_t w = WholePoints(col.width);
    if (w <= 0) w = 80;
    if (x + w > W) w = W - x;
    if (w < 20) break;
    kept.push_back({&col, x, w});
    x += w;
  }

  auto cell = [&](std::string_view type, const Kept& k, int64_t y, int64_t h) {
    model::Element c;
    c.id = uuid::NewString();
    c.type = std::string(type);
    c.visible = true;
    c.bounds = model::Rect{static_cast<double>(k.x), static_cast<double>(y),
                           static_cast<double>(k.w), static_cast<double>(h)};
    SetCellBorder(c, e.showGrid);
    return c;
  };

  if (H > 0) {
    for (const auto& k : kept) {
      model::Element c = cell(model::ElementStaticText, k, 0, H);
      c.foregroundColor = "#000000";
      c.backgroundColor = "#E8ECF0";
      c.horizontalAlign = "Left";
      c.verticalAlign = "Middle";
      c.font = e.headerFont;
      std::string text = strings::TrimSpace(k.column->header);
      c.text = text.empty() ? strings::TrimSpace(k.column->fieldName) : text;
      Element header = staticTextXML(c);
      // A header names its column whole, in a smaller font where the column is narrow.
      shrinkToFit(header);
      ApplyGrid(header, c);
      frame.elements.push_back(std::move(header));
    }
  }

  DatasetRun run;
  run.subDataset = model::ListDatasetName(e);
  run.uuid = uuid::NewString();
  run.parametersMapExpression = "$P{REPORT_PARAMETERS_MAP}";
  applyAnalysisGroupDatasetRun(report_, &run, e);
  run.connectionExpression = elementConnectionExpression(report_, e);

  Element row;
  row.kind = "frame";
  row.uuid = uuid::NewString();
  row.width = W;
  row.height = R;
  if (std::string bg = FillColor(e.backgroundColor); !bg.empty()) {
    row.backcolor = std::move(bg);
    row.mode = "Opaque";
  }
  if (e.alternatingRows) {
    Element zebra;
    zebra.kind = "rectangle";
    zebra.uuid = uuid::NewString();
    zebra.width = W;
    zebra.height = R;
    zebra.mode = "Opaque";
    // A rectangle without a pen draws the runtime's default one-point black border.
    zebra.pen = Pen{"0", "", ""};
    zebra.backcolor = FillColor(e.alternateColor);
    if (zebra.backcolor.empty()) zebra.backcolor = "#F5F7FA";
    zebra.printWhenExpression = "$V{REPORT_COUNT}.intValue() % 2 == 0";
    row.elements.push_back(std::move(zebra));
  }
  // A list over a dataset of its own reads that dataset's fields.
  const model::Dataset* own = model::DatasetByName(report_, model::ListDatasetName(e));
  const std::vector<model::Field>* fields =
      own != nullptr && !own->fields.empty() ? &own->fields : nullptr;
  for (const auto& k : kept) {
    model::Element c = cell(model::ElementField, k, 0, R);
    c.foregroundColor = e.foregroundColor;
    c.font = e.detailFont;
    c.blankWhenNull = true;
    c.pattern = strings::TrimSpace(k.column->pattern);
    const bool ownPattern = !c.pattern.empty();
    if (!ownPattern) c.pattern = cellValuePattern(report_, k.column->fieldName, fields);
    checkPattern(e, c.pattern, valuePatternKind(report_, k.column->fieldName));
    // An analysis's figures of no known scale keep their significant digits: two decimals
    // would print a correlation of 0.99698 as 1 and a share of 0.004 as 0.
    const bool figure = !ownPattern && own != nullptr && own->analysis &&
                        c.pattern == kFractionColumnPattern;
    if (figure) c.pattern.clear();
    Element t = textFieldXML(c);
    t.expression = columnExpression(&report_, *k.column);
    if (figure) t.patternExpression = "com.orvane.print.Figures.pattern(" + *t.expression + ")";
    // Every value prints whole, in a smaller font where the column is narrow for it: a figure,
    // and a word such as MULTIPOLYGON.
    shrinkToFit(t);
    ApplyGrid(t, c);
    row.elements.push_back(std::move(t));
  }

  Component list;
  list.kind = "list";
  list.printOrder = model::NormalizeListPrintOrder(e.listPrintOrder);
  if (e.listIgnoreWidth) list.ignoreWidth = true;
  list.datasetRun = std::move(run);
  ListContents contents;
  contents.height = R;
  contents.width = W;
  contents.elements.push_back(std::move(row));
  list.contents = std::move(contents);

  Element component;
  component.kind = "component";
  component.uuid = uuid::NewString();
  component.y = H;
  component.width = W;
  component.height = C;
  component.component = std::move(list);
  applyComponentLayout(component, e);
  frame.elements.push_back(std::move(component));
  growToHoldChildren(frame);
  return frame;
}

}  // namespace orvane::jrxml
