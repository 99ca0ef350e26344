// Barcode and QR code elements: symbology, orientation and error-correction words, the
// runtime's component names, the code expression, defaults and the check of literal values.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "model/element.h"

namespace orvane::model {

// Canonical symbology ("Code128" for anything unknown).
std::string NormalizeBarcodeSymbology(std::string_view s);
// "0", "90", "180" or "270".
std::string NormalizeBarcodeOrientation(std::string_view s);
// "L", "M", "Q" or "H" ("M" for anything else).
std::string NormalizeQRErrorCorrection(std::string_view s);
// The barcode4j component of a symbology, e.g. "barcode4j:UPCA".
std::string JasperBarcode4jKind(std::string_view symbology);

// The code's expression for barcodes and QR codes (the binding, else the expression text);
// empty for other kinds.
std::string EffectiveCodeExpression(const Element& element);
bool BarcodeShowsText(const Element& element);

void EnsureBarcodeDefaults(Element& element);
void EnsureQRCodeDefaults(Element& element);

// Why the symbology cannot encode the value (the text itself), or empty: its length, its
// characters and its check digit, as the runtime's barcode library checks them.
std::string BarcodeValueFault(std::string_view symbology, std::string_view value);
// Why a QR code at the error-correction level cannot hold the value, or empty: it must fit the
// largest symbol in the mode the encoder picks (digits, capitals and a few signs, or UTF-8 bytes).
std::string QRCodeValueFault(std::string_view errorCorrection, std::string_view value);
// The same rules as a Java condition on the value's text `s`, for data known only at fill time.
std::string BarcodeJavaTest(std::string_view symbology);
std::string QRCodeJavaTest(std::string_view errorCorrection);
// A warning about a literal value the symbology cannot encode, or empty.
std::string ValidateBarcodeSymbologyValue(std::string_view symbology, std::string_view expression);
// The value of a plain string literal ("..." without "+" or inner quotes) and whether it was one.
std::pair<std::string, bool> unwrapJRXMLStringLiteral(std::string_view text);
// Undoes \\, \", \n, \r and \t; other backslashes stay.
std::string unescapeJRXMLString(std::string_view text);

}  // namespace orvane::model
