#include "model/sizes.h"

#include <algorithm>
#include <cmath>

#include "base/numfmt.h"
#include "base/strings.h"

namespace orvane::model {
namespace {

struct Measure {
  const char* name;
  double least;
  // The least itself is refused (a page of no width).
  bool aboveLeast = false;
};

bool Holds(double v, const Measure& m) {
  return std::isfinite(v) && (m.aboveLeast ? v > m.least : v >= m.least) && v <= kLargestSize;
}

std::string Text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return numfmt::JSONFloat(v);
}

Status Check(const std::string& owner, const Measure& m, double v) {
  if (Holds(v, m)) return Ok();
  return Failf("{}: {} {} must be a number {} {} up to {}", owner, m.name, Text(v),
               m.aboveLeast ? "above" : "from", Text(m.least), Text(kLargestSize));
}

std::string ElementOwner(const Element& e) {
  return "element " + strings::Quote(strings::TrimSpace(e.name).empty() ? e.id : e.name);
}
std::string BandOwner(const Band& b) {
  return "band " + strings::Quote(strings::TrimSpace(b.name).empty() ? b.type : b.name);
}

template <class F>
void EachElementMeasure(Element& e, F&& f) {
  f(Measure{"x", kSmallestPlace}, e.bounds.x);
  f(Measure{"y", kSmallestPlace}, e.bounds.y);
  f(Measure{"width", 0}, e.bounds.width);
  f(Measure{"height", 0}, e.bounds.height);
  // Pen widths are sizes to the runtime too.
  f(Measure{"border width", 0}, e.border.width);
  f(Measure{"crosstab corner border width", 0}, e.crosstabCornerStyle.border.width);
  f(Measure{"crosstab row header border width", 0}, e.crosstabRowHeaderStyle.border.width);
  f(Measure{"crosstab column header border width", 0}, e.crosstabColumnHeaderStyle.border.width);
  f(Measure{"crosstab measure border width", 0}, e.crosstabMeasureStyle.border.width);
  f(Measure{"crosstab total border width", 0}, e.crosstabTotalStyle.border.width);
  f(Measure{"crosstab grand total border width", 0}, e.crosstabGrandTotalStyle.border.width);
}
template <class F>
void EachPageMeasure(Page& p, F&& f) {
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
  T copy = record;
  Status status = Ok();
  each(copy, [&](const Measure& m, double v) {
    if (status) status = Check(owner, m, v);
  });
  return status;
}

}  // namespace

Status CheckElementSizes(const Element& e) {
  return CheckAll(ElementOwner(e), e, [](Element& x, auto f) { EachElementMeasure(x, f); });
}

Status CheckBandSizes(const Band& b) {
  return Check(BandOwner(b), Measure{"height", 0}, b.height);
}

Status CheckPageSizes(const Page& p) {
  return CheckAll("page", p, [](Page& x, auto f) { EachPageMeasure(x, f); });
}

std::vector<std::string> ClampSizes(Report& report) {
  std::vector<std::string> notes;
  auto clamp = [&](const std::string& owner) {
    return [&notes, owner](const Measure& m, double& v) {
      if (Holds(v, m)) return;
      double was = v;
      // A page needs some size: one point at least.
      double least = m.aboveLeast ? 1 : m.least;
      v = std::isnan(v) ? least : std::clamp(v, least, kLargestSize);
      notes.push_back(owner + ": " + m.name + " " + Text(was) + " set to " + Text(v));
    };
  };
  EachPageMeasure(report.page, clamp("page"));
  for (Band& b : report.bands) clamp(BandOwner(b))(Measure{"height", 0}, b.height);
  for (auto& [id, e] : report.elements) EachElementMeasure(e, clamp(ElementOwner(e)));
  return notes;
}

}  // namespace orvane::model
