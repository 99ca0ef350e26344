// Barcodes and QR codes: component elements around the runtime's barcode4j components.
#include "base/numfmt.h"
#include "base/strings.h"
#include "jrxml/components.h"
#include "jrxml/emitter.h"
#include "model/barcode.h"

namespace orvane::jrxml {

void applyComponentLayout(Element& record, const model::Element& e) {
  if (!e.styleName.empty()) record.style = e.styleName;
  std::string time = strings::TrimSpace(e.evaluationTime);
  if (!time.empty() && !strings::EqualFold(time, "Now")) record.evaluationTime = std::move(time);
  std::string stretch = strings::TrimSpace(e.stretchType);
  if (!stretch.empty() && !strings::EqualFold(stretch, "NoStretch")) {
    record.stretchType = std::move(stretch);
  }
}

std::string codeExpressionOrEmpty(const model::Element& e) {
  std::string expr = model::EffectiveCodeExpression(e);
  if (!strings::TrimSpace(expr).empty()) return expr;
  // barcode4j refuses an empty message when the report fills; a null one draws nothing.
  return "(String) null";
}

Element ReportEmitter::barcodeXML(const model::Element& element) {
  model::Element e = element;
  model::EnsureBarcodeDefaults(e);
  Component c;
  c.kind = model::JasperBarcode4jKind(e.barcodeSymbology);
  if (e.barcodeModuleWidth > 0) c.moduleWidth = numfmt::Shortest(e.barcodeModuleWidth);
  std::string orientation = model::NormalizeBarcodeOrientation(e.barcodeOrientation);
  if (orientation != "0") c.orientation = std::move(orientation);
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
  component.codeExpression = codeExpressionOrEmpty(e);
  r.component = std::move(component);
  return r;
}

}  // namespace orvane::jrxml
