// Frequency tables: a one-group crosstab with a constant column group whose cells hold the
// count, percent, running and bar columns and a grand-total row.
#include <algorithm>

#include "base/strings.h"
#include "jrxml/components.h"
#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/calculated_fields.h"
#include "model/crosstab.h"
#include "model/frequency_table.h"
#include "model/report_fonts.h"

namespace orvane::jrxml {
namespace {

// A share prints as a whole percent, with its decimals where it is below one percent (0.46 %
// would print as 0 %) or would round to a whole percent it is not.
std::string SharePattern(const std::string& share) {
  return "com.orvane.print.Figures.percentPattern(" + share + ")";
}

enum class Column { kCount, kPercent, kRunning, kRunningPercent, kBar };

struct ValueColumn {
  Column kind;
  std::string_view label;
};

// The shown value columns; the running count has its share beside it where shares are shown.
std::vector<ValueColumn> ValueColumns(const model::Element& e) {
  std::vector<ValueColumn> out;
  if (model::FrequencyShowsCount(e)) out.push_back({Column::kCount, "Count"});
  if (model::FrequencyShowsPercent(e)) out.push_back({Column::kPercent, "%"});
  if (model::FrequencyShowsRunningTotal(e)) {
    out.push_back({Column::kRunning, "Running"});
    if (model::FrequencyShowsPercent(e)) out.push_back({Column::kRunningPercent, "Running %"});
  }
  if (model::FrequencyShowsBar(e)) out.push_back({Column::kBar, "Bar"});
  if (out.empty()) out.push_back({Column::kCount, "Count"});
  return out;
}

// A crosstab cell sees only its own row's values, so the running count is carried in two
// parameters of the crosstab, made afresh each time it fills: the count of the rows printed
// so far, and each row's running count once it is known. A row the runtime evaluates again
// (one moved to the next page) reads its own value back instead of counting twice, so the
// column follows the order the rows print in. (put answers the value it replaced, none here;
// the value just put is then read back.)
constexpr std::string_view kRunningSoFar = "FreqRunningSoFar";
constexpr std::string_view kRunningRows = "FreqRunningRows";
constexpr std::string_view kRunningFormat =
    "(Integer) ($P{FreqRunningRows}.containsKey($V{Category}) ? $P{FreqRunningRows}.get($V{Category}) "
    ": java.util.Objects.requireNonNullElse($P{FreqRunningRows}.put($V{Category}, "
    "Integer.valueOf($P{FreqRunningSoFar}.addAndGet($V{FreqCount} == null ? 0 : "
    "$V{FreqCount}.intValue()))), $P{FreqRunningRows}.get($V{Category})))";

std::vector<SubreportParameter> RunningParameters() {
  std::vector<SubreportParameter> out(2);
  out[0].name = std::string(kRunningSoFar);
  out[0].class_ = "java.util.concurrent.atomic.AtomicInteger";
  out[0].expression = "new java.util.concurrent.atomic.AtomicInteger()";
  out[1].name = std::string(kRunningRows);
  out[1].class_ = "java.util.HashMap";
  out[1].expression = "new java.util.HashMap()";
  return out;
}

struct Look {
  std::string_view background;
  std::string_view foreground;
  std::string_view hAlign;
};

constexpr Look kCorner{"#1F4E9A", "#FFFFFF", "Left"};
constexpr Look kCategory{"#EEF1F5", "#0F172A", "Left"};
constexpr Look kGrandTotal{"#1F4E9A", "#FFFFFF", "Left"};
constexpr Look kValueHeader{"#D6E3F5", "#0F172A", "Center"};
constexpr Look kData{"#FFFFFF", "#0F172A", "Right"};
constexpr Look kTotal{"#1F4E9A", "#FFFFFF", "Right"};

constexpr std::string_view kBarFont = "DejaVu Sans";

constexpr std::string_view kPercentFormat =
    "(($V{%1} == null || $V{%2} == null || ((Number)$V{%2}).intValue() == 0) ? null : new "
    "Double(((Number)$V{%1}).doubleValue() * 100.0 / ((Number)$V{%2}).doubleValue()))";
constexpr std::string_view kBarFormat =
    "(($V{%1} == null || $V{%2} == null || ((Number)$V{%2}).intValue() == 0) ? \"\" : new "
    "String(new char[(int)Math.max(0, Math.min(16, Math.round(((Number)$V{%1}).doubleValue() * "
    "16.0 / ((Number)$V{%2}).doubleValue())))]).replace('\\0', '\\u2588'))";

std::string Fill(std::string_view format, std::string_view count, std::string_view total) {
  return strings::ReplaceAll(strings::ReplaceAll(format, "%1", count), "%2", total);
}

// The running count's share of the total, in percent.
std::string RunningPercent() {
  return "($V{FreqCount_Category_ALL} == null || $V{FreqCount_Category_ALL}.intValue() == 0) ? "
         "null : new Double((" + std::string(kRunningFormat) +
         ").doubleValue() * 100.0 / $V{FreqCount_Category_ALL}.doubleValue())";
}

Box FrequencyBox(const model::Element& e) {
  Box box;
  Pen pen;
  pen.lineStyle = "Solid";
  pen.lineWidth = e.showGrid ? "0.5" : "0";
  pen.lineColor = e.showGrid ? "#C5CCD3" : "#FFFFFF";
  box.pen = std::move(pen);
  return box;
}

Element Text(std::string_view kind, const Look& look, int64_t x, int64_t w, int64_t h) {
  Element t = cellText(kind, x, 0, w, h);
  t.forecolor = std::string(look.foreground);
  t.hTextAlign = std::string(look.hAlign);
  t.vTextAlign = "Middle";
  return t;
}

CrosstabCellContents Contents(const model::Element& e, const Look& look,
                              std::vector<Element> elements) {
  CrosstabCellContents c;
  c.mode = "Opaque";
  c.backcolor = std::string(look.background);
  c.elements = std::move(elements);
  c.box = FrequencyBox(e);
  return c;
}

// Every second row shaded, behind the row's texts, on the even rows of the crosstab.
Element Stripe(const model::Element& e, int64_t width, int64_t height) {
  return stripeRectangle(e, 0, width, height, "$V{ROW_COUNT} % 2 == 0");
}

void Bold(Element& t, const std::optional<model::Font>& font) {
  applyFont(t, font);
  t.bold = true;
}

}  // namespace

Element ReportEmitter::frequencyTableXML(const model::Element& element) {
  model::Element e = element;
  model::EnsureFrequencyTableDefaults(e);
  const std::string F = model::FrequencyCategoryField(e);
  const auto columns = ValueColumns(e);
  const int64_t n = static_cast<int64_t>(columns.size());

  int64_t B = WholePoints(e.bounds.width);
  if (B < 1) B = 360;
  // Room for the value columns that print.
  const int64_t a = 70 * n + (model::FrequencyShowsBar(e) ? 40 : 0);
  const int64_t m = std::max<int64_t>(100, B - a);
  const int64_t Wc = m <= B - 40 ? m : B / 2;
  const int64_t Wv = std::max(40 * n, B - Wc) / n;
  int64_t Hh = WholePoints(e.headerHeight);
  if (Hh < 1) Hh = 20;
  int64_t Hr = WholePoints(e.rowHeight);
  if (Hr < 1) Hr = 18;

  Element r = crosstabElement(*this, e);
  if (model::FrequencyShowsRunningTotal(e)) r.parameters = RunningParameters();
  r.repeatColumnHeaders = true;
  r.repeatRowHeaders = true;
  // The runtime refuses to fill a crosstab whose first column does not fit its width; a narrow
  // table may grow past its box instead.
  if (Wc + n * Wv > r.width) r.ignoreWidth = true;

  std::string title = strings::TrimSpace(e.title);
  if (title.empty()) title = F;
  if (title.empty()) title = "Category";
  Element corner = Text("staticText", kCorner, 2, max10(Wc - 4), max10(Hh));
  Bold(corner, e.headerFont);
  corner.text = std::move(title);
  // The title prints whole, in a smaller font where the corner is narrow for it.
  shrinkToFit(corner);
  std::vector<Element> cornerElements;
  cornerElements.push_back(std::move(corner));
  r.headerCell = Contents(e, kCorner, std::move(cornerElements));

  // Category row group.
  model::CrosstabGroup category;
  category.name = "Category";
  category.field = F;
  if (!F.empty()) category.valueClass = model::FieldOrCalcClass(report_, F);
  auto bucket = model::CrosstabBucketExpression(&report_, category);
  CrosstabRowGroup rg;
  rg.name = "Category";
  rg.width = Wc;
  CrosstabBucket b;
  if (model::FrequencySortDescending(e)) b.order = "Descending";
  b.class_ = bucket.javaClass;
  b.expression = bucket.expression;
  if (model::FrequencySortIsByCount(e)) {
    b.orderByExpression = "$V{FreqCount}";
  } else {
    b.comparatorExpression = textBucketComparator(b.class_);
  }
  rg.bucket = std::move(b);
  Element header = Text("textField", kCategory, 2, max10(Wc - 4), max10(Hr));
  applyFont(header, e.detailFont);
  // The rows without a value are a category of their own, named as such.
  header.expression =
      "java.util.Objects.requireNonNullElse((java.lang.Object) $V{Category}, \"(no value)\")";
  header.blankWhenNull = true;
  // A row grows to hold its category's whole name.
  header.textAdjust = "StretchHeight";
  std::vector<Element> headerElements;
  if (e.alternatingRows) headerElements.push_back(Stripe(e, Wc, max10(Hr)));
  headerElements.push_back(std::move(header));
  rg.header = Contents(e, kCategory, std::move(headerElements));
  const bool grandTotal = model::FrequencyShowsGrandTotal(e);
  if (grandTotal) {
    rg.totalPosition = "End";
    Element label = Text("staticText", kGrandTotal, 2, max10(Wc - 4), max10(Hr));
    Bold(label, e.headerFont);
    std::string text = strings::TrimSpace(e.frequencyGrandTotalLabel);
    label.text = text.empty() ? "Total" : text;
    std::vector<Element> totalElements;
    totalElements.push_back(std::move(label));
    rg.totalHeader = Contents(e, kGrandTotal, std::move(totalElements));
  } else {
    rg.totalPosition = "None";
  }
  r.rowGroups.push_back(std::move(rg));

  // One constant column whose header names the value columns.
  auto cg = constantCrosstabGroup<CrosstabColumnGroup>("Values");
  cg.height = Hh;
  std::vector<Element> labels;
  for (int64_t j = 0; j < n; ++j) {
    Element t = Text("staticText", kValueHeader, Wv * j, max10(Wv), max10(Hh));
    Bold(t, e.headerFont);
    t.text = std::string(columns[j].label);
    labels.push_back(std::move(t));
  }
  cg.header = Contents(e, kValueHeader, std::move(labels));
  r.columnGroups.push_back(std::move(cg));

  CrosstabMeasure measure;
  measure.name = "FreqCount";
  measure.class_ = "java.lang.Integer";
  measure.calculation = model::CrosstabCalcFromMeasure(e.frequencyAggregation);
  if (measure.calculation == "DistinctCount") {
    measure.expression = F.empty() ? "Boolean.TRUE" : model::JasperValueRef(report_, F);
  } else {
    measure.expression = "Integer.valueOf(1)";
  }
  r.measures.push_back(std::move(measure));

  auto contents = [&](bool total) {
    const Look& look = total ? kTotal : kData;
    std::vector<Element> texts;
    if (!total && e.alternatingRows) texts.push_back(Stripe(e, n * Wv, max10(Hr)));
    for (int64_t j = 0; j < n; ++j) {
      Element t = Text("textField", look, Wv * j, max10(Wv), max10(Hr));
      t.blankWhenNull = true;
      applyFont(t, e.detailFont);
      if (total) Bold(t, e.headerFont);
      switch (columns[j].kind) {
        case Column::kCount:
          t.expression = "$V{FreqCount}";
          t.pattern = "#,##0";
          break;
        case Column::kPercent:
          if (total) {
            t.expression = "\"100%\"";
          } else {
            t.expression = Fill(kPercentFormat, "FreqCount", "FreqCount_Category_ALL");
            t.patternExpression = SharePattern(*t.expression);
          }
          break;
        case Column::kRunning:
          // At the total row every row has been counted: the running count is the total.
          t.expression = total ? std::string("$V{FreqCount}") : std::string(kRunningFormat);
          t.pattern = "#,##0";
          break;
        case Column::kRunningPercent:
          if (total) {
            t.expression = "\"100%\"";
          } else {
            t.expression = RunningPercent();
            t.patternExpression = SharePattern(*t.expression);
          }
          break;
        case Column::kBar:
          t.hTextAlign = "Left";
          // The PDF's standard fonts have no block character; the bundled DejaVu Sans has.
          t.fontName = model::ReportFontName(kBarFont);
          t.expression =
              total ? std::string("\"\"") : Fill(kBarFormat, "FreqCount", "FreqCount_Category_ALL");
          break;
      }
      texts.push_back(std::move(t));
    }
    return Contents(e, look, std::move(texts));
  };
  CrosstabCell data;
  data.width = n * Wv;
  data.height = Hr;
  data.contents = contents(false);
  r.cells.push_back(std::move(data));
  if (grandTotal) {
    CrosstabCell total;
    total.width = n * Wv;
    total.height = Hr;
    total.rowTotalGroup = "Category";
    total.contents = contents(true);
    r.cells.push_back(std::move(total));
  }
  return r;
}

}  // namespace orvane::jrxml
