// Barcodes and QR codes: component elements around the runtime's barcode4j components.
#include "base/numfmt.h"
#include "base/strings.h"
#include "jrxml/components.h"
#include "jrxml/emitter.h"
#include "model/barcode.h"
#include "model/scope.h"

namespace orvane::jrxml {

void applyComponentLayout(Element& record, const model::Element& e) {
  if (!e.styleName.empty()) record.style = e.styleName;
  record.stretchType = jasperStretchType(e.stretchType);
}

std::string barcodeEvaluationTime(std::string_view stored) {
  // The barcode components refuse "Auto"; it and unknown words print when the band does.
  std::string time = libraryWord(stored, {"Now", "Report", "Page", "Column", "Group", "Band"});
  return time == "Now" ? std::string() : time;
}

std::string codeExpressionOrEmpty(const model::Element& e) {
  std::string expr = model::EffectiveCodeExpression(e);
  if (!strings::TrimSpace(expr).empty()) return expr;
  // barcode4j refuses an empty message when the report fills; a null one draws nothing.
  return "(String) null";
}

namespace {

// Data known only when the report fills goes to the library only when the symbology can encode
// it: any other value prints no code for that record, where the library would stop the report.
// A literal is checked when the design is written.
std::string guardedCode(std::string expr, std::string_view test) {
  if (expr == "(String) null" || model::unwrapJRXMLStringLiteral(expr).second) return expr;
  return "java.util.Optional.ofNullable((java.lang.Object) (" + expr +
         ")).map(v -> v.toString()).filter(s -> " + std::string(test) + ").orElse(null)";
}

}  // namespace

std::string barcode4jOrientation(std::string_view stored) {
  // Stored in degrees; barcode4j names the turn (counter-clockwise, as the designer draws it).
  std::string degrees = model::NormalizeBarcodeOrientation(stored);
  if (degrees == "90") return "left";
  if (degrees == "180") return "down";
  if (degrees == "270") return "right";
  return {};
}

Element ReportEmitter::barcodeXML(const model::Element& element) {
  model::Element e = element;
  model::EnsureBarcodeDefaults(e);
  Component c;
  c.kind = model::JasperBarcode4jKind(e.barcodeSymbology);
  if (e.barcodeModuleWidth > 0) c.moduleWidth = numfmt::Shortest(e.barcodeModuleWidth);
  c.orientation = barcode4jOrientation(e.barcodeOrientation);
  c.textPosition = model::BarcodeShowsText(e) ? "bottom" : "none";
  if (e.barcodeQuietZone > 0) c.quietZone = numfmt::Shortest(e.barcodeQuietZone);
  return codeComponentXML(e, std::move(c));
}

Element ReportEmitter::qrCodeXML(const model::Element& element) {
  model::Element e = element;
  model::EnsureQRCodeDefaults(e);
  Component c;
  c.kind = "barcode4j:QRCode";
  c.margin = numfmt::Int(e.qrMargin < 0 ? 2 : e.qrMargin);
  c.errorCorrectionLevel = model::NormalizeQRErrorCorrection(e.qrErrorCorrection);
  return codeComponentXML(e, std::move(c));
}

Element ReportEmitter::codeComponentXML(const model::Element& e, Component component) {
  Element r = baseElement("component", e);
  applyComponentLayout(r, e);
  // The evaluation time belongs to the component; a group time needs the element's group.
  component.evaluationTime = barcodeEvaluationTime(e.evaluationTime);
  if (component.evaluationTime == "Group") {
    if (const model::Group* g = model::EnclosingGroup(report_, e)) {
      component.evaluationGroup = groupName(*g);
    } else {
      component.evaluationTime = "Report";
    }
  }
  component.codeExpression =
      guardedCode(codeExpressionOrEmpty(e), e.type == model::ElementQRCode
                                                ? model::QRCodeJavaTest(e.qrErrorCorrection)
                                                : model::BarcodeJavaTest(e.barcodeSymbology));
  r.component = std::move(component);
  return r;
}

}  // namespace orvane::jrxml
