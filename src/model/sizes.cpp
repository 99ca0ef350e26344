/*
 * Checks or corrects the numeric sizes of elements, bands, styles and pages. For each record type
 * one visitor template passes each measure, with its limits and a reference to the value, to a
 * callback. The check functions run the visitors over a copy and keep the first failure, while the
 * clamp functions run them over the real record and collect a note per change. Both decide through
 * Holds, so a size added to a visitor is covered by both.
 */
#include "model/sizes.h"

#include <algorithm>
#include <cmath>

#include "base/numfmt.h"
#include "base/strings.h"

namespace orvane::model {
namespace {

// Carries the lower limit and the name used in messages; the upper limit, kLargestSize, is common
// to all measures.
struct Measure {
  const char* name;
  double least;
  // The least itself is refused (a page of no width).
  bool aboveLeast = false;
};

bool Holds(double v, const Measure& m) {
  return std::isfinite(v) && (m.aboveLeast ? v > m.least : v >= m.least) && v <= kLargestSize;
}

// Handles NaN and the infinities first, since JSON has no number form for them.
std::string Text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return numfmt::JSONFloat(v);
}

// For a page of width 0 the message reads "page: width 0 must be a number above 0 up to
// 2147483647".
Status Check(const std::string& owner, const Measure& m, double v) {
  if (Holds(v, m)) return Ok();
  return Failf("{}: {} {} must be a number {} {} up to {}", owner, m.name, Text(v),
               m.aboveLeast ? "above" : "from", Text(m.least), Text(kLargestSize));
}

// A blank name would not identify anything in a message, so an element falls back to its id and a
// band to its type.
std::string ElementOwner(const Element& e) {
  return "element " + strings::Quote(strings::TrimSpace(e.name).empty() ? e.id : e.name);
}
std::string BandOwner(const Band& b) {
  return "band " + strings::Quote(strings::TrimSpace(b.name).empty() ? b.type : b.name);
}

std::string StyleOwner(const ReportStyle& s) {
  return "style " + strings::Quote(s.name);
}

// An absent font is skipped and not created, so clamping cannot add one.
template <class F>
void FontMeasure(const char* name, std::optional<Font>& font, F&& f) {
  if (font) f(Measure{name, 0}, font->size);
}

template <class F>
void EachCellStyleMeasure(const char* border, const char* font, CrosstabCellStyle& s, F&& f) {
  f(Measure{border, 0}, s.border.width);
  FontMeasure(font, s.font, f);
}

// Visits the same measures whatever the element's type, crosstab styles included. f is handed on
// as an lvalue because it is called many times; forwarding it could move it away after the first
// use.
template <class F>
void EachElementMeasure(Element& e, F&& f) {
  f(Measure{"x", kSmallestPlace}, e.bounds.x);
  f(Measure{"y", kSmallestPlace}, e.bounds.y);
  f(Measure{"width", 0}, e.bounds.width);
  f(Measure{"height", 0}, e.bounds.height);
  // Pen widths and font sizes are sizes to the runtime too.
  f(Measure{"border width", 0}, e.border.width);
  FontMeasure("font size", e.font, f);
  FontMeasure("header font size", e.headerFont, f);
  FontMeasure("detail font size", e.detailFont, f);
  f(Measure{"header height", 0}, e.headerHeight);
  f(Measure{"row height", 0}, e.rowHeight);
  f(Measure{"padding", 0}, e.padding);
  f(Measure{"radius", 0}, e.radius);
  f(Measure{"barcode module width", 0}, e.barcodeModuleWidth);
  f(Measure{"barcode quiet zone", 0}, e.barcodeQuietZone);
  for (TableColumn& c : e.columns) f(Measure{"column width", 0}, c.width);
  EachCellStyleMeasure("crosstab corner border width", "crosstab corner font size",
                       e.crosstabCornerStyle, f);
  EachCellStyleMeasure("crosstab row header border width", "crosstab row header font size",
                       e.crosstabRowHeaderStyle, f);
  EachCellStyleMeasure("crosstab column header border width", "crosstab column header font size",
                       e.crosstabColumnHeaderStyle, f);
  EachCellStyleMeasure("crosstab measure border width", "crosstab measure font size",
                       e.crosstabMeasureStyle, f);
  EachCellStyleMeasure("crosstab total border width", "crosstab total font size",
                       e.crosstabTotalStyle, f);
  EachCellStyleMeasure("crosstab grand total border width", "crosstab grand total font size",
                       e.crosstabGrandTotalStyle, f);
}
template <class F>
void EachBandMeasure(Band& b, F&& f) {
  f(Measure{"height", 0}, b.height);
  f(Measure{"border width", 0}, b.borderWidth);
}
template <class F>
void EachStyleMeasure(ReportStyle& s, F&& f) {
  f(Measure{"font size", 0}, s.font.size);
  f(Measure{"border width", 0}, s.border.width);
  f(Measure{"padding", 0}, s.padding);
  f(Measure{"radius", 0}, s.radius);
}
template <class F>
void EachPageMeasure(Page& p, F&& f) {
  // Only these two refuse their lower limit; margins, column width and spacing may be 0.
  f(Measure{"width", 0, true}, p.width);
  f(Measure{"height", 0, true}, p.height);
  f(Measure{"top margin", 0}, p.marginTop);
  f(Measure{"bottom margin", 0}, p.marginBottom);
  f(Measure{"left margin", 0}, p.marginLeft);
  f(Measure{"right margin", 0}, p.marginRight);
  f(Measure{"column width", 0}, p.columnWidth);
  f(Measure{"column spacing", 0}, p.columnSpacing);
}

template <class T, class Each>
Status CheckAll(const std::string& owner, const T& record, Each each) {
  // The visitors take a mutable record so that clamping can write through them, hence a copy here
  // for a const input.
  T copy = record;
  Status status = Ok();
  each(copy, [&](const Measure& m, double v) {
    // The visitor cannot stop early, so later measures are passed over once one has failed, and
    // the first in visiting order is reported.
    if (status) status = Check(owner, m, v);
  });
  return status;
}

}  // namespace

Status CheckElementSizes(const Element& e) {
  // A function template cannot be passed as an argument without fixing its types, so a lambda
  // wraps the call.
  return CheckAll(ElementOwner(e), e, [](Element& x, auto f) { EachElementMeasure(x, f); });
}

Status CheckBandSizes(const Band& b) {
  return CheckAll(BandOwner(b), b, [](Band& x, auto f) { EachBandMeasure(x, f); });
}

Status CheckStyleSizes(const ReportStyle& s) {
  return CheckAll(StyleOwner(s), s, [](ReportStyle& x, auto f) { EachStyleMeasure(x, f); });
}

Status CheckPageSizes(const Page& p) {
  return CheckAll("page", p, [](Page& x, auto f) { EachPageMeasure(x, f); });
}

namespace {

// The callback keeps a reference to notes, which must outlive it, but owns its owner text.
auto Clamper(std::vector<std::string>& notes, std::string owner) {
  return [&notes, owner = std::move(owner)](const Measure& m, double& v) {
    if (Holds(v, m)) return;
    double was = v;
    // A page needs some size: one point at least.
    double least = m.aboveLeast ? 1 : m.least;
    // NaN needs its own branch, as its comparisons are all false and std::clamp would return it
    // unchanged. Otherwise a width of -5 becomes 0, +Inf becomes kLargestSize, and a page width of
    // 0 becomes 1. A page width of 0.5 is within range and never gets here.
    v = std::isnan(v) ? least : std::clamp(v, least, kLargestSize);
    notes.push_back(owner + ": " + m.name + " " + Text(was) + " set to " + Text(v));
  };
}

}  // namespace

std::vector<std::string> ClampElementSizes(Element& e) {
  std::vector<std::string> notes;
  EachElementMeasure(e, Clamper(notes, ElementOwner(e)));
  return notes;
}

// Each record gets its own callback with its own label, all appending to one list, so notes come
// in the order page, bands, styles, elements.
std::vector<std::string> ClampSizes(Report& report) {
  std::vector<std::string> notes;
  EachPageMeasure(report.page, Clamper(notes, "page"));
  for (Band& b : report.bands) EachBandMeasure(b, Clamper(notes, BandOwner(b)));
  for (ReportStyle& s : report.styles) EachStyleMeasure(s, Clamper(notes, StyleOwner(s)));
  for (auto& [id, e] : report.elements) EachElementMeasure(e, Clamper(notes, ElementOwner(e)));
  return notes;
}

}  // namespace orvane::model
