#include "jrxml/charts.h"

#include <map>
#include <set>

#include "base/strings.h"
#include "base/uuid.h"
#include "jrxml/datasets.h"
#include "jrxml/styles.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/bindings.h"
#include "model/calculated_fields.h"
#include "model/charts.h"
#include "model/conditional_formats.h"
#include "model/constants.h"
#include "model/groups.h"
#include "model/parameters.h"
#include "model/scope.h"
#include "model/totals.h"
#include "querybuilder/inject.h"

namespace orvane::jrxml {
namespace {

constexpr std::string_view kEmptyLiteral = "\"\"";
// What the frequency table and the analyses call a category without a value.
constexpr std::string_view kNoValue = "(no value)";
// The chart property that has the category labels' customizer sort the categories.
constexpr std::string_view kCategoryOrder = "orvane.chart.category.order";
constexpr std::string_view kPieIgnoreDuplicatedKey =
    "net.sf.jasperreports.chart.pie.ignore.duplicated.key";

struct TypeInfo {
  std::string chartType;
  std::string datasetKind;
};

TypeInfo ChartTypeInfo(std::string_view type) {
  if (type == "pie") return {"pie", "pie"};
  if (type == "line" || type == "area" || type == "stackedBar") {
    return {std::string(type), "category"};
  }
  if (type == "scatter") return {"scatter", "xy"};
  return {"bar", "category"};
}

bool Blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

std::string Literal(std::string_view text) { return model::quoteJavaStringBreaksAsNewline(text); }

// The null-safe text of an expression, or a fallback for a missing or blank value.
std::string NullSafe(const std::string& x, std::string_view whenBlank, std::string_view otherwise) {
  return "(((" + x + ") == null || (" + x + ").toString().trim().length() == 0) ? " +
         std::string(whenBlank) + " : " + std::string(otherwise) + ")";
}

bool NumericField(const model::Field& f) {
  return f.dataType == "integer" || f.dataType == "double" || model::IsNumericJavaClass(f.class_);
}

std::string CountKey(std::string_view elementId, size_t seriesIndex) {
  std::string key(elementId);
  key.push_back('\0');
  key.append(std::to_string(seriesIndex));
  return key;
}

// A category dataset keeps the last value given for a category, so a chart of a row value
// adds it up per category itself: every value but a record count, a blank one and a report
// variable (a total is already added up).
bool SumsValue(const model::Report& report, std::string_view value) {
  if (model::IsChartRecordCount(value)) return false;
  const std::string x = strings::TrimSpace(chartFieldExpr(&report, value));
  if (x.empty() || x == kEmptyLiteral) return false;
  if (strings::HasPrefix(x, "$V{") && strings::HasSuffix(x, "}")) {
    const std::string name = x.substr(3, x.size() - 4);
    return model::VariableByName(report, name) == nullptr;
  }
  return true;
}

std::string ColorOrEmpty(std::string_view color) {
  if (model::IsTransparentColor(color)) return {};
  return jrColor(strings::TrimSpace(color));
}

// The run of the sub-dataset a chart names, when the report can run it.
std::optional<DatasetRun> ChartDatasetRun(const model::Report* report, const model::Element& e) {
  if (report == nullptr) return std::nullopt;
  return namedDatasetRun(*report, e);
}

// Whether the rows a chart reads come in an order the user chose: its dataset's query or the
// report's sorts them (ORDER BY), or a designer group breaks on the chart's category, so its
// categories come sorted already. Otherwise they come as they were met, which changes with the
// rows read.
bool RowsComeOrdered(const model::Report& report, const model::Element& e) {
  const model::Dataset* ds = model::RunnableDataset(report, e.datasetName);
  const std::string sql = ds != nullptr ? ds->query : model::AuthoritativeSQL(report);
  if (querybuilder::findSQLKeyword(sql, "ORDER BY", 0) >= 0) return true;
  if (ds != nullptr) return false;
  const std::string category = chartCategoryFieldName(e.categoryExpression);
  for (const auto& g : report.groups) {
    if (!category.empty() && model::GroupKey(g) == category) return true;
  }
  return false;
}

// Where a chart that reads a sub-dataset is evaluated: on its group for a current-group
// analysis, else at the end of the report.
ChartScope DatasetRunScope(const ReportEmitter& em, const model::Element& e) {
  const model::Report& report = em.report();
  ChartScope scope;
  const model::Dataset* ds = model::RunnableDataset(report, e.datasetName);
  const model::Group* group = model::EnclosingGroup(report, e);
  if (ds != nullptr && model::IsCurrentGroupAnalysis(ds->analysis) && group != nullptr) {
    scope.evaluationTime = "Group";
    scope.evaluationGroup = em.groupName(*group);
  }
  return scope;
}

class ChartWriter {
 public:
  ChartWriter(const ReportEmitter& em, const model::Element& e)
      : em_(em), report_(&em.report()), e_(e) {}

  Element Write() {
    std::vector<model::ChartSeries> series = model::ResolveChartSeries(e_);
    if (series.empty()) {
      model::ChartSeries stand;
      stand.name = "Series";
      series.push_back(std::move(stand));
    }
    return model::NeedsMultiAxis(e_) ? MultiAxis(series) : Single(series);
  }

 private:
  Element Shell(const std::string& type) {
    Element r = elementBox("chart", e_);
    r.chartType = type;
    // Category labels shortened only where they would pass their category's step; categories
    // of rows in no chosen order in their own order (numbers by value, texts in the report
    // locale's collation), not as they were met.
    if (type != "pie" && type != "scatter") {
      r.customizerClass = "com.orvane.map.CategoryLabels";
      if (!RowsComeOrdered(*report_, e_)) {
        r.properties.push_back(Property{std::string(kCategoryOrder), "value", {}});
      }
    }
    r.showLegend = e_.showLegend;
    r.evaluationTime = "Report";
    if (!e_.foregroundColor.empty()) r.forecolor = jrColor(e_.foregroundColor);
    r.backcolor = ColorOrEmpty(e_.backgroundColor);
    r.mode = r.backcolor.empty() ? "Transparent" : "Opaque";
    r.key = e_.embedId;
    // The chart's own print-when, and the rules that hide it, like any other element's.
    r.printWhenExpression = exprCDATA(e_.printWhenExpression);
    applyConditionalVisibility(r, model::ElementRules(e_.conditionalFormatting), *report_);
    if (!Blank(e_.title)) r.titleExpression = chartTextExpression(e_.title);
    if (!Blank(e_.subtitle)) r.subtitleExpression = chartTextExpression(e_.subtitle);
    if (type == "pie") {
      r.properties.push_back(Property{std::string(kPieIgnoreDuplicatedKey), "true", {}});
    }
    if (!e_.embedId.empty()) {
      r.properties.push_back(Property{"net.sf.jasperreports.export.html.id", e_.embedId, {}});
    }
    return r;
  }

  // The scope of the chart and, when it reads a sub-dataset, the run that feeds its datasets.
  ChartScope Scope(std::optional<DatasetRun>& run) {
    run = ChartDatasetRun(report_, e_);
    if (run) return DatasetRunScope(em_, e_);
    return chartScopeAttrs(report_, e_, &em_);
  }

  static void ApplyScope(Element& shell, const ChartScope& scope) {
    shell.evaluationTime = scope.evaluationTime;
    shell.evaluationGroup = scope.evaluationGroup;
  }

  ChartDataset Dataset(const std::string& kind, const ChartScope& scope,
                       const std::optional<DatasetRun>& run) {
    ChartDataset d;
    d.kind = kind;
    if (run) {
      d.datasetRun = *run;
      d.datasetRun->uuid = uuid::NewString();
    } else {
      d.resetType = scope.resetType;
      d.resetGroup = scope.resetGroup;
    }
    return d;
  }

  Element Single(const std::vector<model::ChartSeries>& series) {
    TypeInfo info = ChartTypeInfo(e_.chartType);
    Element shell = Shell(info.chartType);
    std::string category = chartCategoryExpr(report_, e_.categoryExpression);
    std::string override;
    std::string seriesExpr = strings::TrimSpace(e_.seriesExpression);
    if (series.size() == 1 && strings::HasPrefix(seriesExpr, "$")) override = seriesExpr;

    std::optional<DatasetRun> run;
    ChartScope scope = Scope(run);
    ChartDataset d = Dataset(info.datasetKind, scope, run);
    for (size_t i = 0; i < series.size(); ++i) {
      d.series.push_back(Series(info.datasetKind, category, i, i, override, series[i]));
    }
    d.incrementWhenExpression = chartIncrementCondition(info.datasetKind, d.series);
    shell.dataset = std::move(d);
    ApplyScope(shell, scope);
    shell.plot = Plot(info.chartType, series, nullptr);
    return shell;
  }

  Element MultiAxis(const std::vector<model::ChartSeries>& series) {
    Element shell = Shell("multiAxis");
    std::string category = chartCategoryExpr(report_, e_.categoryExpression);
    std::vector<model::ChartAxisGroup> groups = model::GroupSeriesForAxes(e_);
    if (groups.empty()) {
      model::ChartAxisGroup all{e_.chartType, "", series, {}};
      all.indexes.assign(series.size(), 0);
      groups.push_back(std::move(all));
    }
    // Every nested chart reads the same rows as the chart would on its own: the sub-dataset's
    // run when it names one, else the scope of its band.
    std::optional<DatasetRun> run;
    ChartScope scope = Scope(run);
    ApplyScope(shell, scope);

    ChartPlot plot;
    plot.backcolor = ColorOrEmpty(e_.backgroundColor);
    for (const auto& g : groups) {
      TypeInfo info = ChartTypeInfo(g.chartType);
      NestedChart nested;
      nested.chartType = info.chartType;
      nested.uuid = uuid::NewString();
      nested.showLegend = e_.showLegend;
      nested.evaluationTime = scope.evaluationTime;
      nested.evaluationGroup = scope.evaluationGroup;
      nested.backcolor = plot.backcolor;
      ChartDataset d = Dataset(info.datasetKind, scope, run);
      for (size_t k = 0; k < g.series.size(); ++k) {
        d.series.push_back(Series(info.datasetKind, category, k, g.indexes[k], "", g.series[k]));
      }
      d.incrementWhenExpression = chartIncrementCondition(info.datasetKind, d.series);
      nested.dataset = std::move(d);
      nested.plot = Plot(info.chartType, g.series, &g.indexes);
      plot.axes.push_back(ChartAxis{g.position, std::move(nested)});
    }
    shell.plot = std::move(plot);
    return shell;
  }

  // One series record; `index` numbers unnamed series, `fullIndex` is the series' place in the
  // chart's whole list.
  ChartSeries Series(const std::string& kind, const std::string& category, size_t index,
                     size_t fullIndex, const std::string& override, const model::ChartSeries& s) {
    ChartSeries out;
    std::string name = override.empty() ? Literal(model::SeriesDisplayName(index, s)) : override;
    if (kind == "xy") {
      std::string x = XYValue(e_.categoryExpression, "", fullIndex);
      out.seriesExpression = name;
      out.xvalueExpression = x;
      out.yvalueExpression = XYValue(s.valueExpression, x, fullIndex);
      return out;
    }
    std::string value = CountOrField(s.valueExpression, category, fullIndex);
    // A series without a value plots nothing. The datasets take numbers ("" stops the fill),
    // and a pie adds its values up, so it gets zero where the others get null.
    if (value == kEmptyLiteral) value = kind == "pie" ? "java.lang.Integer.valueOf(0)" : "null";
    else if (!Counts(s.valueExpression)) {
      value = AsNumber(s.valueExpression, value, kind == "pie");
      value = Summed(value, override.empty() ? category : "java.util.List.of(String.valueOf(" +
                                                            override + "), " + category + ")",
                     fullIndex);
    }
    if (kind == "pie") {
      out.valueExpression = value;
      out.keyExpression = category;
      return out;
    }
    out.seriesExpression = name;
    out.categoryExpression = category;
    out.valueExpression = value;
    return out;
  }

  bool Counts(std::string_view value) const { return model::IsChartRecordCount(value); }

  // A record-count value adds the row to its category's count and gives the new count.
  std::string CountOrField(std::string_view value, const std::string& key, size_t fullIndex) {
    if (!Counts(value)) return chartFieldExpr(report_, value);
    std::string var = em_.chartCountVariable(e_.id, fullIndex);
    if (var.empty()) return "new java.lang.Integer(1)";
    return "((java.util.Map<Object, Integer>) $V{" + var + "}).merge(" + key +
           ", 1, Integer::sum)";
  }

  // The row's value added to its category's sum, giving the sum so far; a null adds nothing.
  std::string Summed(const std::string& value, const std::string& key, size_t fullIndex) {
    std::string var = em_.chartSumVariable(e_.id, fullIndex);
    if (var.empty()) return value;
    return "java.util.Optional.ofNullable((java.lang.Number) (" + value +
           ")).map(n -> ((java.util.Map<Object, Double>) $V{" + var + "}).merge(" + key +
           ", n.doubleValue(), Double::sum)).orElse(((java.util.Map<Object, Double>) $V{" + var +
           "}).get(" + key + "))";
  }

  bool KnownNumber(std::string_view source, const std::string& x) const {
    return isNumericLiteral(x) || chartValueIsNumeric(report_, source, e_) ||
           chartValueIsNumeric(report_, x, e_) || strings::HasPrefix(strings::TrimSpace(x), "$V{");
  }

  // A value that is not known to be a number (a text column) is read as one: a cell that holds
  // no number is missing (null), zero in a pie, which adds its values up.
  std::string AsNumber(std::string_view source, const std::string& x, bool pie) {
    if (KnownNumber(source, x)) return x;
    std::string converted = textAsNumberExpr(x);
    if (!pie) return converted;
    return "java.util.Objects.requireNonNullElse(" + converted + ", java.lang.Double.valueOf(0))";
  }

  std::string XYValue(std::string_view s, const std::string& countKey, size_t fullIndex) {
    if (Counts(s)) return CountOrField(s, countKey.empty() ? "null" : countKey, fullIndex);
    std::string x = chartFieldExpr(report_, s);
    if (x == kEmptyLiteral) return "null";
    if (KnownNumber(s, x)) return x;
    return textAsNumberExpr(x);
  }

  ChartPlot Plot(const std::string& type, const std::vector<model::ChartSeries>& series,
                 const std::vector<size_t>* indexes) {
    ChartPlot p;
    if (e_.showLabels && chartTypeTakesLabels(type)) p.showLabels = true;
    if (type == "bar" && (e_.chartType == "horizontalBar" ||
                          strings::EqualFold(strings::TrimSpace(e_.orientation), "Horizontal"))) {
      p.orientation = "Horizontal";
    }
    p.backcolor = ColorOrEmpty(e_.backgroundColor);
    if (type == "line") {
      p.showShapes = true;
      p.showLines = true;
    }
    if (type == "bar" || type == "pie" || type == "stackedBar") p.itemLabel.emplace();
    for (size_t k = 0; k < series.size(); ++k) {
      size_t colorIndex = indexes != nullptr ? (*indexes)[k] : k;
      // Series and palette colours follow the colour rule of every other element.
      std::string color = jrColor(model::ResolveSeriesColor(colorIndex, e_, series[k]));
      if (!color.empty()) p.seriesColors.push_back(SeriesColor{static_cast<int64_t>(k), color});
    }
    return p;
  }

  const ReportEmitter& em_;
  const model::Report* report_;
  const model::Element& e_;
};

}  // namespace

bool chartTypeTakesLabels(std::string_view chartType) {
  return chartType == "bar" || chartType == "pie" || chartType == "stackedBar";
}

CData chartIncrementCondition(std::string_view datasetKind,
                              const std::vector<ChartSeries>& series) {
  // The pie and XY datasets refuse a null value or X (category datasets take nulls); a row that
  // has none plots nothing there. The library takes one condition for the whole dataset.
  std::vector<std::string> checks;
  auto check = [&](const CData& x) {
    if (!x || isNumericLiteral(*x) || strings::HasPrefix(strings::TrimSpace(*x), "((java.util.Map")) {
      return;
    }
    std::string c = "(" + *x + ") != null";
    for (const auto& have : checks) {
      if (have == c) return;
    }
    checks.push_back(std::move(c));
  };
  for (const auto& s : series) {
    if (datasetKind == "pie") {
      check(s.valueExpression);
    } else if (datasetKind == "xy") {
      check(s.xvalueExpression);
    }
    // A series named by a field must have a name in every dataset.
    if (s.seriesExpression && !strings::HasPrefix(strings::TrimSpace(*s.seriesExpression), "\"")) {
      check(s.seriesExpression);
    }
  }
  if (checks.empty()) return std::nullopt;
  return strings::Join(checks, " && ");
}

bool looksLikeJavaExpression(std::string_view text) {
  std::string s = strings::TrimSpace(text);
  for (std::string_view p : {"$F{", "$P{", "$V{", "\"", "new "}) {
    if (strings::HasPrefix(s, p)) return true;
  }
  for (std::string_view p : {"$F{", "$P{", "$V{", "+", ".format(", ".toString("}) {
    if (strings::Contains(s, p)) return true;
  }
  return false;
}

bool javaShapeHolds(std::string_view text) {
  // The shape check of parameter defaults refuses the row's values, which a chart may read: a
  // field or variable stands where a parameter would.
  std::string t = strings::ReplaceAll(strings::ReplaceAll(text, "$F{", "$P{"), "$V{", "$P{");
  return static_cast<bool>(model::CheckDefaultExpression(t, nullptr));
}

std::string chartTextExpression(std::string_view text) {
  std::string s = strings::TrimSpace(text);
  if (s.empty()) return std::string(kEmptyLiteral);
  if (looksLikeJavaExpression(s) && javaShapeHolds(s)) return s;
  return Literal(s);
}

std::string textAsNumberExpr(std::string_view x) {
  // The text is trimmed and must be a whole decimal number: "1,5", "12 kg" and "NaN" are none.
  return "java.util.Optional.ofNullable((java.lang.Object) (" + std::string(x) +
         ")).map(v -> v instanceof java.lang.Number ? java.lang.Double.valueOf(((java.lang.Number) "
         "v).doubleValue()) : java.util.Optional.of(v.toString().trim()).filter(t -> "
         "t.matches(\"[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?\")).map(t -> "
         "java.lang.Double.valueOf(t)).orElse(null)).orElse(null)";
}

bool isNumericLiteral(std::string_view text) {
  std::string s = strings::TrimSpace(text);
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || c == '.' || (c == '-' && i == 0)) continue;
    return false;
  }
  return true;
}

std::string chartFieldExpr(const model::Report* report, std::string_view text) {
  std::string s = strings::TrimSpace(text);
  if (s.empty()) return std::string(kEmptyLiteral);
  if (isNumericLiteral(s)) return s;
  bool java = looksLikeJavaExpression(s);
  for (std::string_view p : {"$F{", "$P{", "$V{", "\""}) {
    if (strings::HasPrefix(s, p)) java = true;
  }
  if (java) return javaShapeHolds(s) ? s : Literal(s);
  if (report != nullptr) return model::JasperValueRef(*report, s);
  return "$F{" + s + "}";
}

std::string chartCategoryExpr(const model::Report* report, std::string_view text) {
  std::string x = chartFieldExpr(report, text);
  std::string blank = Literal(kNoValue);
  if (x == kEmptyLiteral) return blank;
  if (strings::HasPrefix(strings::TrimSpace(x), "\"") && !strings::Contains(x, "$")) return x;
  return NullSafe(x, blank, "(" + x + ").toString()");
}

std::string chartCategoryFieldName(std::string_view text) {
  std::string s = strings::TrimSpace(text);
  if (s.empty()) return {};
  std::string inside = model::SourceFieldFromExpression(s);
  if (!inside.empty()) return inside;
  if (s[0] != '$' && !strings::ContainsAny(s, "()\"'")) return s;
  return {};
}

bool chartValueIsNumeric(const model::Report* report, std::string_view text,
                         const model::Element& e) {
  std::string name = chartCategoryFieldName(text);
  if (name.empty() || report == nullptr) return false;
  std::string datasetName = strings::TrimSpace(e.datasetName);
  if (!datasetName.empty()) {
    if (const model::Dataset* ds = model::DatasetByName(*report, datasetName)) {
      for (const auto& f : ds->fields) {
        if (f.name == name) return NumericField(f);
      }
    }
  }
  if (const model::CalculatedField* cf = model::CalculatedFieldByName(*report, name)) {
    std::string dataType = model::DataTypeForCalcType(cf->type);
    return model::IsNumericJavaClass(model::JavaClassForCalcType(cf->type)) ||
           dataType == "integer" || dataType == "double";
  }
  for (const auto& f : report->fields) {
    if (f.name == name) return NumericField(f);
  }
  return false;
}

ChartScope chartScopeAttrs(const model::Report* report, const model::Element& e,
                           const ReportEmitter* em) {
  ChartScope out;
  std::string scope = e.datasetScope;
  if (scope.empty()) {
    const model::Band* band = report ? model::BandByID(*report, e.bandId) : nullptr;
    bool groupBand = band != nullptr && (band->type == model::BandGroupHeader ||
                                         band->type == model::BandGroupFooter ||
                                         band->type == model::BandGroupColumnHeader);
    scope = groupBand ? "currentGroup" : "entireReport";
  }
  if (scope == "currentPage") {
    out.evaluationTime = "Page";
    out.resetType = "Page";
  } else if (scope == "currentGroup" && report != nullptr) {
    if (const model::Group* g = model::EnclosingGroup(*report, e)) {
      out.evaluationTime = "Group";
      out.evaluationGroup = em != nullptr ? em->groupName(*g) : sanitizeName(g->name);
      out.resetType = "Group";
      out.resetGroup = out.evaluationGroup;
    }
  }
  return out;
}

Element ReportEmitter::chartXML(const model::Element& element) {
  return ChartWriter(*this, element).Write();
}

std::string ReportEmitter::chartCountVariable(std::string_view elementId, size_t seriesIndex) const {
  const auto& names = chartCounts().byElementSeries;
  auto it = names.find(CountKey(elementId, seriesIndex));
  return it == names.end() ? std::string() : it->second;
}

std::string ReportEmitter::chartSumVariable(std::string_view elementId, size_t seriesIndex) const {
  const auto& names = chartCounts().sumsByElementSeries;
  auto it = names.find(CountKey(elementId, seriesIndex));
  return it == names.end() ? std::string() : it->second;
}

const ReportEmitter::ChartCounts& ReportEmitter::chartCounts() const {
  if (chartCounts_) return *chartCounts_;
  ChartCounts& out = chartCounts_.emplace();
  // Names in use per dataset: "" is the report's own.
  std::map<std::string, std::set<std::string>> taken;
  for (const auto& v : report_.variables) taken[""].insert(v.name);
  for (const auto& f : report_.calculatedFields) {
    taken[""].insert(f.name);
    taken[""].insert(strings::TrimSpace(f.name));
  }
  // Charts are visited in band order, so the names are the same on every write.
  for (const model::Element* e : bandCharts_) {
    // A chart that runs a sub-dataset counts there, afresh on every run.
    const model::Dataset* ds = model::RunnableDataset(report_, e->datasetName);
    std::string dataset = ds != nullptr ? ds->name : "";
    ChartScope scope;
    if (ds == nullptr) scope = chartScopeAttrs(&report_, *e, this);
    std::vector<model::ChartSeries> series = model::ResolveChartSeries(*e);
    const bool xy = e->chartType == "scatter";
    for (size_t i = 0; i < series.size(); ++i) {
      const bool counts = model::IsChartRecordCount(series[i].valueExpression);
      const bool sums = !counts && !xy && SumsValue(report_, series[i].valueExpression);
      if (!counts && !sums) continue;
      const std::string category = chartCategoryFieldName(e->categoryExpression);
      std::string base =
          counts ? model::ChartCountVariableName(category)
                 : model::sanitizeVarName("ChartSum_" + category + "_" +
                                          chartCategoryFieldName(series[i].valueExpression));
      std::string name = base;
      auto& names = taken[dataset];
      for (int n = 2; names.count(name) != 0; ++n) name = base + "_" + std::to_string(n);
      names.insert(name);
      Variable v;
      v.name = name;
      v.class_ = "java.util.Map";
      v.calculation = "System";
      v.resetType = scope.resetType.empty() ? "Report" : scope.resetType;
      v.resetGroup = scope.resetGroup;
      v.initialValueExpression = "new java.util.HashMap()";
      out.variables[dataset].push_back(std::move(v));
      (counts ? out.byElementSeries : out.sumsByElementSeries)[CountKey(e->id, i)] = name;
    }
  }
  return out;
}

void injectChartCountInfra(Design& design, ReportEmitter& em) {
  // The library reads this setting from the dataset a pie reads, not from the chart, and
  // refuses the fill over a key met twice without it.
  if (em.pieOnReportRows()) {
    design.properties.push_back(Property{std::string(kPieIgnoreDuplicatedKey), "true", {}});
  }
  for (const auto& [dataset, counters] : em.chartCounts().variables) {
    std::vector<Variable>* target = dataset.empty() ? &design.variables : nullptr;
    for (auto& d : design.datasets) {
      if (target == nullptr && d.name == dataset) target = &d.variables;
    }
    if (target == nullptr) continue;
    std::set<std::string> existing;
    for (const auto& v : *target) existing.insert(v.name);
    for (const auto& v : counters) {
      if (existing.insert(v.name).second) target->push_back(v);
    }
  }
}

}  // namespace orvane::jrxml
