/*
 * Rewrites a loaded report in place into one canonical shape. Elements are first filed under their
 * ids, then passed one by one to a step chosen by their type; groups, fields and parameters
 * follow, and misplaced totals are reflowed last. The steps mostly fill blanks and respell known
 * words, and a stored binding is not replaced by one parsed from the expression.
 */
#include "model/normalize.h"

#include <map>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/bindings.h"
#include "model/barcode.h"
#include "model/charts.h"
#include "model/constants.h"
#include "model/crosstab.h"
#include "model/frequency_table.h"
#include "model/images.h"
#include "model/lists.h"
#include "model/maps.h"
#include "model/parameters.h"
#include "model/placement.h"
#include "model/subreports.h"

namespace orvane::model {
namespace {

bool Blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

// A stored binding wins: the expression is parsed only while the binding has no type and the text
// is not blank. The text shown then follows the binding, whichever way it came about.
void NormalizeTextField(Element& e) {
  e.evaluationTime = CanonicalTextFieldEvaluationTime(e.evaluationTime);
  if (e.binding.type.empty() && !Blank(e.expression)) {
    Expression parsed = ParseJRXMLExpression(e.expression);
    if (!parsed.type.empty()) {
      e.expression = CompileJRXML(parsed);
      // Comes after CompileJRXML, since parsed must not be read once it has been moved.
      e.binding = std::move(parsed);
    }
  }
  if (e.binding.type == ExprField && !e.binding.field.empty()) {
    // A field reference sets the name as well as the text: $F{city} gives city for both. A literal
    // leaves the name alone.
    e.text = e.binding.field;
    e.name = e.binding.field;
  } else if (e.binding.type == ExprLiteral) {
    e.text = e.binding.literal;
  } else if (!e.text.empty() && e.text.front() == '$') {
    e.text = DisplayText(e);
  }
}

void NormalizeImageElement(Element& e) {
  e.scaleImage = NormalizeScaleImage(e.scaleImage);
  e.onErrorType = NormalizeOnErrorType(e.onErrorType);
  e.rotation = NormalizeRotation(e.rotation);
  if (e.scaleImage.empty()) e.scaleImage = "RetainShape";
  if (e.onErrorType.empty()) e.onErrorType = "Blank";
  if (e.rotation.empty()) e.rotation = "None";

  std::string source = NormalizeImageSource(e.imageSource);
  if (source.empty()) source = InferImageSource(e);
  e.imageSource = source;

  const bool expressionSource = source == ImageSourceExpression;
  // An expression source is left out here and at the recompile below, so its text is neither
  // parsed nor respelled.
  if (e.binding.type.empty() && !Blank(e.expression) && !expressionSource) {
    Expression parsed = ParseJRXMLExpression(e.expression);
    if (!IsEmpty(parsed)) e.binding = std::move(parsed);
  }
  if ((source == ImageSourceStatic || source == ImageSourceURL) && e.binding.type == ExprLiteral) {
    // The path is cleaned before the expression is compiled from the binding; the other way round
    // the expression would keep the old path.
    e.binding.literal = NormalizeJRImagePath(e.binding.literal);
  }
  if (!expressionSource && !IsEmpty(e.binding)) e.expression = CompileJRXML(e.binding);
}

// The series list is the authority and valueExpression mirrors its first entry. Without series,
// one is built from the chart's own value expression; if that is blank too, the chart stays
// without series.
void NormalizeChartElement(Element& e) {
  if (e.palette.empty()) e.palette = "default";
  if (e.series.empty()) {
    std::string value = strings::TrimSpace(e.valueExpression);
    if (!value.empty()) {
      ChartSeries series;
      series.id = uuid::NewString();
      series.name = legacySeriesName(e.seriesExpression);
      series.valueExpression = value;
      e.series.push_back(std::move(series));
      // Kept in step with the first series, as every later run would make it.
      e.valueExpression = value;
    }
    return;
  }
  e.valueExpression = e.series.front().valueExpression;
  for (size_t i = 0; i < e.series.size(); ++i) {
    auto& series = e.series[i];
    if (series.id.empty()) series.id = uuid::NewString();
    if (strings::TrimSpace(series.name).empty()) series.name = SeriesDisplayName(i, series);
  }
}

// An element kept under a key other than its id cannot be found by either: it is moved under its
// id, and band items and frame parents that named the old key follow it.
void RekeyElements(Report& report) {
  // Keys are collected first, because extracting a node during the walk would invalidate the
  // loop's iterator.
  std::vector<std::string> stray;
  for (auto& [key, element] : report.elements) {
    if (element.id.empty()) element.id = key;
    if (element.id != key) stray.push_back(key);
  }
  if (stray.empty()) return;
  std::map<std::string, std::string> renamed;
  for (const auto& key : stray) {
    auto node = report.elements.extract(key);
    Element& e = node.mapped();
    // The node is already out of the map, so a hit here is a different element.
    if (report.elements.count(e.id) != 0) {
      // Its id belongs to another element: it keeps the key as its id.
      e.id = key;
    } else {
      renamed[key] = e.id;
      node.key() = e.id;
    }
    report.elements.insert(std::move(node));
  }
  if (renamed.empty()) return;
  auto follow = [&](std::string& id) {
    auto it = renamed.find(id);
    if (it != renamed.end()) id = it->second;
  };
  for (auto& band : report.bands) {
    for (auto& id : band.items) follow(id);
  }
  for (auto& [key, element] : report.elements) follow(element.parentElementId);
}

}  // namespace

// The flag is set to true but never cleared, so a caller that reads it has to start it at false.
std::string NormalizeSortOrder(std::string_view order, bool* unknown) {
  const std::string t = strings::ToLower(strings::TrimSpace(order));
  if (t.empty()) return {};
  if (t == "desc" || t == "descending") return "Descending";
  if (t != "asc" && t != "ascending" && unknown != nullptr) *unknown = true;
  return "Ascending";
}

void NormalizeReport(Report& report) {
  // Runs first, so that band items and parents already name the final keys when the later steps
  // see them.
  RekeyElements(report);
  for (auto& [id, element] : report.elements) element = NormalizeElement(std::move(element));
  for (auto& g : report.groups) {
    bool unknown = false;
    std::string order = NormalizeSortOrder(g.sortOrder, &unknown);
    if (unknown) {
      log::Printf("group {}: sort order {} is not known; sorted ascending", strings::Quote(g.name),
                  strings::Quote(g.sortOrder));
    }
    g.sortOrder = std::move(order);
  }
  for (auto& field : report.fields) {
    if (field.dataType.empty()) field.dataType = DataTypeFromJavaClass(field.class_);
  }
  for (auto& p : report.parameters) p = NormalizeParameter(std::move(p));
  ReflowMisplacedTotals(report);
}

// Types are matched exactly, letter case included; a type without a branch comes back unchanged.
Element NormalizeElement(Element element) {
  // A view into element.type: the comparisons are finished before a helper can change the element.
  const std::string_view kind = element.type;
  if (kind == ElementChart) {
    NormalizeChartElement(element);
  } else if (kind == ElementImage) {
    NormalizeImageElement(element);
  } else if (kind == ElementSubreport) {
    EnsureSubreportDefaults(&element);
  } else if (kind == ElementList) {
    EnsureListDefaults(element);
  } else if (kind == ElementField) {
    NormalizeTextField(element);
  } else if (kind == ElementCrosstab) {
    EnsureCrosstabDefaults(element);
  } else if (kind == ElementFrequencyTable) {
    EnsureFrequencyTableDefaults(element);
  } else if (kind == ElementBarcode) {
    EnsureBarcodeDefaults(element);
  } else if (kind == ElementQRCode) {
    EnsureQRCodeDefaults(element);
  } else if (kind == ElementMap) {
    NormalizeMapElement(element);
  }
  return element;
}

// Lower case serves the comparison only; other words keep their own case, so " Band " gives
// "Band".
std::string CanonicalTextFieldEvaluationTime(std::string_view s) {
  std::string trimmed = strings::TrimSpace(s);
  const std::string key = strings::ToLower(trimmed);
  if (key == "now") return "Now";
  if (key == "report") return "Report";
  return trimmed;
}

}  // namespace orvane::model
