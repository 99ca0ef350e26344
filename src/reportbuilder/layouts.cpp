/*
 * Fills a report with the content of one layout: grouped, master-detail, labels, summary or map
 * sheet. Each builder edits the Report it is given in place, finding bands by id or type and
 * adding elements to them, so the bands have to be there before a builder runs. What is shown in
 * columns and cells comes from the resolved fields narrowed by tableFields, while geometry is
 * looked for in the resolved list itself. The title goes in first and the page numbers last,
 * except on labels, which have neither. Positions depend on the page, so the label page is set
 * before anything is measured.
 */
#include <algorithm>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/charts.h"
#include "model/constants.h"
#include "model/groups.h"
#include "model/names.h"
#include "model/new_report.h"
#include "model/totals.h"
#include "reportbuilder/layout.h"
#include "reportbuilder/reportbuilder.h"
#include "templatex/templatex.h"

namespace orvane::reportbuilder {

using model::Element;
using model::Report;

namespace {

bool Blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

std::string FirstNonBlank(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    if (!Blank(v)) return std::string(v);
  }
  return {};
}

model::TableColumn MakeColumn(const FieldSpec& f, double width) {
  model::TableColumn c;
  c.id = uuid::NewString();
  c.header = prettyName(f.name);
  c.fieldName = f.name;
  c.width = width;
  return c;
}

// The first columns of a list or table, whose cells print text: pictures are left out.
std::vector<model::TableColumn> FirstColumns(const std::vector<FieldSpec>& all, size_t most,
                                             double width) {
  std::vector<FieldSpec> fields;
  for (const auto& f : all) {
    if (!isPictureField(f)) fields.push_back(f);
  }
  const size_t n = std::min(fields.size(), most);
  std::vector<model::TableColumn> out;
  // The columns kept share the whole width: eight fields with a limit of 6 and a width of 572 give
  // six columns of 95.33. With no fields left n is 0 and the loop does not run, so nothing is
  // divided by it.
  for (size_t i = 0; i < n; ++i) out.push_back(MakeColumn(fields[i], width / n));
  return out;
}

// The lowest edge of what the band holds, or 0 when it is empty.
double ContentBottom(const Report& report, const std::string& bandId) {
  const model::Band* band = model::BandByID(report, bandId);
  double bottom = 0;
  if (band == nullptr) return bottom;
  for (const auto& id : band->items) {
    auto it = report.elements.find(id);
    if (it != report.elements.end()) {
      bottom = std::max(bottom, it->second.bounds.y + it->second.bounds.height);
    }
  }
  return bottom;
}

Element& AddKind(Report& report, std::string_view kind, const std::string& bandId,
                 std::string_view name, double x, double y, double w, double h) {
  Element e = model::NewElement(kind, bandId, x, y);
  e.name = std::string(name);
  e.bounds = model::Rect{x, y, w, h};
  // The id is copied before the element is moved away, since it is needed to find the stored
  // element. The reference returned is to that one, so a caller's changes land in the report.
  const std::string id = e.id;
  model::AddElement(report, std::move(e));
  return report.elements.at(id);
}

// A label keeps its size: its picture is fitted into the cell.
void LabelPicture(Element* e) {
  if (e != nullptr) e->scaleImage = "RetainShape";
}

}  // namespace

void buildGrouped(Report& report, const std::vector<FieldSpec>& resolved, const Spec& spec) {
  const std::vector<FieldSpec> fields = tableFields(resolved);
  addTitle(report, ensureTitle(spec));

  const std::string groupBy = strings::TrimSpace(spec.groupBy);
  model::GroupOptions options;
  options.fieldName = ensureKeyField(report, resolved, spec, groupBy);
  // A key the report cannot print gives a group without one, never a broken reference.
  options.name = model::IsReferenceName(groupBy) ? groupBy : std::string();
  options.sortOrder = "Ascending";
  options.keepTogether = true;
  options.startNewPage = spec.pageBreakPerGroup;
  options.reprintHeader = spec.repeatHeaders;
  options.autoPopulate = true;
  const model::Group group = model::AddGroupWithOptions(report, options);

  const double width = contentWidth(report);
  const std::vector<Column> columns = columnWidths(width, fields.size());
  // Without a geometry field the header keeps its height. The 200 is made of 28 for the seeded
  // key, 160 for the map and 12 below it.
  if (spec.mapPerGroup && anyGeometryField(resolved)) {
    if (model::Band* header = model::BandByID(report, group.headerBandId)) {
      header->height = 200;
      addMapToBand(report, group.headerBandId, 0, 28, width, 160, spec);
    }
  }
  placeColumnBlock(report, fields, columns, spec, !spec.showNullValues);

  if (spec.groupTotals) {
    // Each numeric field gets a Sum that belongs to the group. A total that cannot be added is
    // passed over, and the remaining fields still get theirs.
    for (const auto& f : fields) {
      if (!isNumericField(f)) continue;
      model::TotalOptions o;
      o.fieldName = f.name;
      o.calculation = "Sum";
      o.scope = std::string(model::TotalScopeGroup);
      o.groupId = group.id;
      o.label = "Total " + prettyName(f.name);
      o.pattern = valuePattern(f, spec);
      (void)model::AddTotal(report, o);
    }
  }
  // The summary map is the alternative to the map per group: when mapPerGroup is set, includeMap
  // adds nothing.
  if (spec.includeMap && !spec.mapPerGroup && anyGeometryField(resolved)) {
    addMapBlock(report, bandIdOf(report, model::BandSummary), spec);
  }
  addPageNumbers(report);
}

// Groups on the parent's key, then captions the group header with the parent and the summary band
// with the child. The key is parentKey, else primaryKey, else the first field that is not a
// geometry: fields name and id with both keys blank group on name.
void buildMasterDetail(Report& report, const std::vector<FieldSpec>& resolved,
                       const Spec& spec) {
  addTitle(report, ensureTitle(spec));

  std::string key = FirstNonBlank({spec.masterDetail.parentKey, spec.primaryKey});
  if (key.empty()) {
    // A geometry orders nothing; the first plain field stands in for a missing key.
    for (const auto& f : resolved) {
      if (!isGeometryField(f)) {
        key = f.name;
        break;
      }
    }
  }
  model::GroupOptions options;
  options.name = "Master";
  // The returned name is used rather than key itself, because a key that has to be selected first
  // may get another name, as c_id does when id is already taken.
  options.fieldName = ensureKeyField(report, resolved, spec, key);
  options.sortOrder = "Ascending";
  options.keepTogether = true;
  options.startNewPage = false;
  options.reprintHeader = true;
  options.autoPopulate = true;
  const model::Group group = model::AddGroupWithOptions(report, options);

  const double width = contentWidth(report);
  const std::string parent = FirstNonBlank({spec.masterDetail.parentTable, spec.table});
  if (model::Band* header = model::BandByID(report, group.headerBandId)) {
    header->height = 36;
    // Right of the seeded key value (84 to 244), or under it when the page is too narrow.
    double x = 252, y = 8, w = std::min(200.0, width - 252);
    // At a content width of 572 the caption is min(200, 320) = 200 wide and stays on the right. At
    // 288 only 36 would be left, so it moves to y 28 over the full width, and the header grows to
    // 48.
    if (w < 60) {
      x = 0;
      y = 28;
      w = width;
      header->height = 48;
    }
    templatex::addStatic(report, group.headerBandId, "Parent: " + prettyName(parent), "Caption",
                         x, y, w, 16);
  }

  const std::vector<FieldSpec> fields = tableFields(resolved);
  placeColumnBlock(report, fields, columnWidths(width, fields.size()), spec, std::nullopt);

  const std::string summary = bandIdOf(report, model::BandSummary);
  if (!Blank(spec.masterDetail.childTable) && !summary.empty()) {
    templatex::addStatic(report, summary,
                         "Detail source: " + prettyName(spec.masterDetail.childTable), "Caption",
                         0, 4, width, 16);
  }
  addPageNumbers(report);
}

// Replaces the whole page, so a size or margins set earlier do not survive. The format is compared
// exactly: Custom with a capital is neither of the two named formats and gets the three-column
// sheet.
void applyLabelPage(Report& report, std::string_view format, int64_t rows, int64_t columns,
                    double width, double height, double hSpacing, double vSpacing) {
  (void)rows;
  (void)vSpacing;
  model::Page p;
  p.orientation = "Portrait";
  if (format == "avery5163") {
    p.width = 612;
    p.height = 792;
    p.marginTop = p.marginBottom = 36;
    p.marginLeft = p.marginRight = 18;
    p.columnCount = 2;
    p.columnWidth = 288;
    p.columnSpacing = 0;
  } else if (format == "custom") {
    const double w = width > 0 ? width : 288;
    // A label lower than one line and its padding prints nothing; such a label is 72 high.
    const double h = height >= 40 ? height : 72;
    // At least one column and no negative gap. Gaps lie only between labels: four columns of 144
    // with a gap of 6 make 4 x 144 + 3 x 6 = 594.
    const int64_t n = columns < 1 ? 1 : columns;
    const double gap = hSpacing > 0 ? hSpacing : 0;
    p.width = static_cast<double>(n) * w + static_cast<double>(n - 1) * gap;
    p.height = h;
    p.columnCount = n;
    p.columnWidth = w;
    p.columnSpacing = gap;
  } else {
    // Margins, labels and gaps fill the width exactly: 2 x 13.5 + 3 x 189 + 2 x 9 = 612.
    p.width = 612;
    p.height = 792;
    p.marginTop = p.marginBottom = 36;
    p.marginLeft = p.marginRight = 13.5;
    p.columnCount = 3;
    p.columnWidth = 189;
    p.columnSpacing = 9;
  }
  report.page = p;
}

void buildLabels(Report& report, const std::vector<FieldSpec>& resolved, const Spec& spec) {
  const LabelSpec& l = spec.labels;
  applyLabelPage(report, l.format, l.rows, l.columns, l.width, l.height, l.hSpacing, l.vSpacing);
  const std::vector<FieldSpec> fields = tableFields(resolved);
  const std::string detail = bandIdOf(report, model::BandDetail);
  if (detail.empty()) return;

  // The detail band is one label: a tenth of the 3 x 10 sheet, a fifth of the 2 x 5 sheet.
  const double printable = report.page.height - report.page.marginTop - report.page.marginBottom;
  // A custom page is one label high, so its label takes the whole printable height. On the sheets
  // 792 - 2 x 36 = 720 gives 144 or 72.
  double labelHeight = printable;
  if (l.format == "avery5163") {
    labelHeight = printable / 5;
  } else if (l.format != "custom") {
    labelHeight = printable / 10;
  }
  setBandHeight(report, model::BandDetail, labelHeight);
  // The labels use up the printable height of a sheet, so a title or footer with any height would
  // push the last row off the page.
  for (std::string_view type : {model::BandTitle, model::BandPageHeader, model::BandColumnHeader,
                                model::BandColumnFooter, model::BandSummary,
                                model::BandPageFooter}) {
    setBandHeight(report, type, 0);
  }

  const double d = report.page.columnWidth;
  double y = 8;
  for (size_t i = 0; i < fields.size(); ++i) {
    // A row starts only while at least 20 is left, except the first, which is placed in any case.
    // On a label 72 high the limit is 52: rows start at 8, 26 and 44, the next would start at 62,
    // and the remaining fields are dropped.
    if (i > 0 && y > labelHeight - 20) break;
    const FieldSpec& f = fields[i];
    const std::string pattern = valuePattern(f, spec);
    if (spec.autoCreateLabels) {
      // At a column width of 189 the caption is 66.15 wide and the value starts at 70.15 with
      // min(113.4, 118.85) = 113.4. Below a width of 80 the second term decides.
      const double captionWidth = 0.35 * d;
      templatex::addStatic(report, detail, prettyName(f.name) + ":", "Caption", 4, y,
                           captionWidth, 14);
      // On a narrow label the value gives up width rather than reach past the label.
      const double valueWidth = std::min(0.6 * d, d - 4 - captionWidth);
      if (isPictureField(f)) {
        LabelPicture(addPictureCell(report, detail, f.name, 4 + captionWidth, y, valueWidth, 14));
      } else {
        addBoundField(report, detail, f.name, "Body", pattern, 4 + captionWidth, y, valueWidth,
                      14);
      }
    } else if (isPictureField(f)) {
      LabelPicture(addPictureCell(report, detail, f.name, 4, y, std::max(d - 8, 1.0), 16));
    } else {
      addBoundField(report, detail, f.name, "Body", pattern, 4, y, std::max(d - 8, 1.0), 16);
    }
    y += 18;
  }
}

void buildSummary(Report& report, const std::vector<FieldSpec>& resolved, const Spec& spec) {
  const std::string title = ensureTitle(spec);
  addTitle(report, title);
  const std::vector<FieldSpec> fields = tableFields(resolved);
  std::vector<FieldSpec> numeric, category;
  for (const auto& f : fields) {
    if (isNumericField(f)) numeric.push_back(f);
    // A field of unknown or missing type can still serve as the chart's category; dates and
    // booleans cannot.
    if (f.dataType == "text" || f.dataType == "unknown" || f.dataType.empty()) {
      category.push_back(f);
    }
  }
  const std::string summary = bandIdOf(report, model::BandSummary);
  if (summary.empty()) return;
  const double width = contentWidth(report);

  // The totals' caption and value rows stand at the top; the chart and the list follow them, the
  // list last so that its rows can grow the band.
  // AddTotal opens a row of its own for each pair once the top row is full; the pairs are laid
  // out again in rows of the content width, in field order.
  double x = 0, y = 4;
  for (const auto& f : numeric) {
    model::TotalOptions o;
    o.fieldName = f.name;
    o.calculation = "Sum";
    o.scope = std::string(model::TotalScopeReport);
    o.label = "Total " + prettyName(f.name);
    o.pattern = valuePattern(f, spec);
    o.placeBandId = summary;
    auto total = model::AddTotal(report, o);
    if (!total) continue;
    const model::Band* band = model::BandByID(report, summary);
    const std::string label = total->variable.name + " Label";
    // The label keeps the width its text needs.
    double labelWidth = 100;
    for (const auto& id : band->items) {
      const Element& e = report.elements.at(id);
      if (e.type == model::ElementStaticText && e.name == label) labelWidth = e.bounds.width;
    }
    // A pair takes labelWidth + 104, and the next starts 12 further on. With labels 100 wide and a
    // width of 572, pairs start at 0 and 216; a third at 432 would need 640, so it opens a row 24
    // lower. The x > 0 test keeps an overwide pair from leaving an empty row above it.
    if (x > 0 && x + labelWidth + 108 > width + 0.5) {
      x = 0;
      y += 24;
    }
    for (const auto& id : band->items) {
      Element& e = report.elements.at(id);
      if (id == total->field.id) {
        e.bounds = model::Rect{x + labelWidth + 4, y, 100, 20};
      } else if (e.type == model::ElementStaticText && e.name == label) {
        e.bounds = model::Rect{x, y, labelWidth, 20};
      }
    }
    x += labelWidth + 116;
  }
  const double totalsBottom = ContentBottom(report, summary);
  // One row of totals ends at 4 + 20 = 24 and puts the chart at 32; without totals it starts at 8.
  const double chartY = totalsBottom > 0 ? totalsBottom + 8 : 8;

  Element& chart =
      templatex::addChart(report, summary, "Summary Chart", title, 0, chartY, width, 180);
  chart.chartType = "bar";
  chart.showLegend = true;
  chart.showGrid = true;
  if (!category.empty()) chart.categoryExpression = category.front().name;
  model::ChartSeries series;
  series.id = uuid::NewString();
  // Only the first numeric field is charted. Without one the chart counts records per category,
  // and with neither it gets no series.
  if (!numeric.empty()) {
    chart.valueExpression = numeric.front().name;
    series.name = series.valueExpression = numeric.front().name;
    chart.series = {series};
  } else if (!category.empty()) {
    chart.valueExpression = std::string(model::ChartRecordCountValue);
    series.name = "Count";
    series.valueExpression = std::string(model::ChartRecordCountValue);
    chart.series = {series};
  }

  // A list runs over the report's query, so it prints every record; a table element would
  // print only the record the band is filled with.
  const double listY = chartY + 190;
  Element& list = AddKind(report, model::ElementList, summary, "Summary Table", 0, listY, width, 100);
  // This table is not added to the report; it only lends its default fonts, heights, colours and
  // border to the list.
  const Element table = model::NewElement(model::ElementTable, summary, 0, listY);
  list.styleName = "TableHeader";
  list.columns = FirstColumns(fields, 6, width);
  list.headerFont = table.headerFont;
  list.detailFont = table.detailFont;
  list.headerHeight = table.headerHeight;
  list.rowHeight = table.rowHeight;
  list.showGrid = table.showGrid;
  list.alternatingRows = table.alternatingRows;
  list.alternateColor = table.alternateColor;
  list.border = table.border;
  list.backgroundColor = table.backgroundColor;
  list.foregroundColor = table.foregroundColor;

  // The list's height and a margin of 16 close the band: without totals 8 + 190 + 100 + 16 = 314.
  if (model::Band* band = model::BandByID(report, summary)) band->height = listY + 100 + 16;
  setBandHeight(report, model::BandColumnHeader, 0);
  setBandHeight(report, model::BandDetail, 0);
  setBandHeight(report, model::BandColumnFooter, 0);
  addPageNumbers(report);
}

void buildMapReport(Report& report, const std::vector<FieldSpec>& resolved, const Spec& spec) {
  addTitle(report, ensureTitle(spec));
  const std::string detail = bandIdOf(report, model::BandDetail);
  if (detail.empty()) return;
  setBandHeight(report, model::BandDetail, 400);
  const double W = contentWidth(report);
  // The map takes 68 percent of the width, and its companions stand 12 to its right: at 572 the
  // map is 388.96 wide and the legend 171.04 from x 400.96. Map and table fill the band from 8 to
  // 386 of its 400.
  const double M = 0.68 * W;
  const Element map = addMapToBand(report, detail, 0, 8, M, 280, spec);

  Element& legend = AddKind(report, model::ElementLegend, detail, "Legend", M + 12, 8, W - M - 12, 140);
  legend.title = "Legend";
  legend.styleName = "LegendTitle";
  legend.mapElementId = map.id;
  Element& arrow = AddKind(report, model::ElementNorthArrow, detail, "North Arrow", M + 12, 160, 40, 40);
  arrow.mapElementId.clear();
  Element& scale = AddKind(report, model::ElementScaleBar, detail, "Scale Bar", M + 56, 168, W - M - 56, 28);
  scale.mapElementId = map.id;

  const std::vector<FieldSpec> fields = tableFields(resolved);
  templatex::addTable(report, detail, "Feature Table", 0, 296, W, 90, FirstColumns(fields, 5, W));
  setBandHeight(report, model::BandColumnHeader, 0);
  addPageNumbers(report);
}

}  // namespace orvane::reportbuilder
