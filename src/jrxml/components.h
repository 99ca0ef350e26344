// Pieces shared by the writers of tables, lists, crosstabs, frequency tables, barcodes and QR
// codes.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "jrxml/records.h"
#include "model/report.h"

namespace orvane::jrxml {

// The detail expression of a table or list column: its field's value reference, else its
// expression ($F/$P/$V references as they stand, a bare name as a field). report may be null.
std::string columnExpression(const model::Report* report, const model::TableColumn& column);
// The engine refuses a frame whose children reach past it: the frame grows to hold them.
void growToHoldChildren(Element& frame);
// The height of a list's header row; 0 when no column has a header or field name.
int64_t listHeaderHeight(const model::Element& list);

// Style and stretch type (unless "NoStretch") of a component element.
void applyComponentLayout(Element& record, const model::Element& element);
// The evaluation time of a barcode or QR component: empty for "Now" and for the words the
// components refuse ("Auto" among them).
std::string barcodeEvaluationTime(std::string_view stored);
// barcode4j's orientation word for a stored orientation in degrees; empty for none.
std::string barcode4jOrientation(std::string_view stored);
// The code expression of a barcode or QR code, or the empty literal when it has none.
std::string codeExpressionOrEmpty(const model::Element& element);

class ReportEmitter;

// The reset type and group (its design name) of a crosstab-like element's dataset.
std::pair<std::string, std::string> crosstabDatasetReset(const ReportEmitter& em,
                                                         const model::Element& element);
// A text element of a crosstab cell with a fresh uuid.
Element cellText(std::string_view kind, int64_t x, int64_t y, int64_t w, int64_t h);
// Every second row shaded: a rectangle in the element's alternate colour, without a pen, printed
// when `parity` (an expression) holds.
Element stripeRectangle(const model::Element& element, int64_t y, int64_t w, int64_t h,
                        std::string parity);
// The crosstab element of a crosstab-like element: uuid, bounds, print-when expression and the
// dataset with its reset.
Element crosstabElement(ReportEmitter& em, const model::Element& element);
// Whether a band of this type prints before the report's rows are read.
bool printsBeforeRows(std::string_view bandType);
// A group whose one bucket holds every row: the empty text.
template <class G>
G constantCrosstabGroup(std::string name) {
  G g;
  g.name = std::move(name);
  g.totalPosition = "None";
  CrosstabBucket& b = g.bucket.emplace();
  b.class_ = "java.lang.String";
  b.expression = "\"\"";
  return g;
}
// A crosstab cell's box: the border's pen, or a thin grey pen when the border shows none.
Box crosstabBox(std::string_view color, std::string_view style, double width);

// x, or 10 when x is below 11: the smallest text a crosstab cell holds.
inline int64_t max10(int64_t x) { return x < 11 ? 10 : x; }

}  // namespace orvane::jrxml
