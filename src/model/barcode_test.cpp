#include "model/barcode.h"

#include <gtest/gtest.h>

#include "model/constants.h"
#include "model/new_report.h"

namespace orvane::model {
namespace {

TEST(Barcode, Words) {
  const std::pair<std::string, std::string> symbologies[] = {
      {"EAN 13", "EAN13"}, {"upc_a", "UPC-A"},   {"Interleaved 2/5", "Interleaved2Of5"},
      {"QR", "Code128"},   {"", "Code128"},      {"Data-Matrix", "DataMatrix"},
      {"ITF", "Interleaved2Of5"},
  };
  for (const auto& [in, want] : symbologies) EXPECT_EQ(NormalizeBarcodeSymbology(in), want) << in;
  EXPECT_EQ(JasperBarcode4jKind("upc-e"), "barcode4j:UPCE");
  EXPECT_EQ(JasperBarcode4jKind("nonsense"), "barcode4j:Code128");
  const std::pair<std::string, std::string> orientations[] = {
      {"Upside Down", "180"}, {"Left", "90"}, {"45", "0"}, {" right ", "270"}, {"", "0"},
  };
  for (const auto& [in, want] : orientations) {
    EXPECT_EQ(NormalizeBarcodeOrientation(in), want) << in;
  }
  EXPECT_EQ(NormalizeQRErrorCorrection("q"), "Q");
  EXPECT_EQ(NormalizeQRErrorCorrection("medium"), "M");
  EXPECT_EQ(NormalizeQRErrorCorrection(" h "), "H");
}

TEST(Barcode, DefaultsBindPlainExpressions) {
  Element field = NewElement(ElementBarcode, "", 0, 0);
  field.barcodeModuleWidth = 0;
  field.barcodeShowText.reset();
  field.expression = "$F{sku}";
  EnsureBarcodeDefaults(field);
  EXPECT_EQ(field.binding.type, "field");
  EXPECT_EQ(field.binding.field, "sku");
  EXPECT_EQ(field.barcodeModuleWidth, 1);
  EXPECT_TRUE(BarcodeShowsText(field));
  EXPECT_EQ(EffectiveCodeExpression(field), "$F{sku}");

  Element literal = NewElement(ElementBarcode, "", 0, 0);
  literal.expression = "\"ABC\"";
  EnsureBarcodeDefaults(literal);
  EXPECT_EQ(literal.binding.type, "literal");

  Element complex = NewElement(ElementBarcode, "", 0, 0);
  complex.expression = "$F{a} + \"-\" + $F{b}";
  EnsureBarcodeDefaults(complex);
  EXPECT_TRUE(complex.binding.type.empty());
  EXPECT_EQ(EffectiveCodeExpression(complex), "$F{a} + \"-\" + $F{b}");

  Element qr = NewElement(ElementQRCode, "", 0, 0);
  qr.qrMargin = -1;
  qr.qrEncoding = " ";
  EnsureQRCodeDefaults(qr);
  EXPECT_EQ(qr.qrMargin, 2);
  EXPECT_EQ(qr.qrEncoding, "UTF-8");
  qr.qrMargin = 0;
  EnsureQRCodeDefaults(qr);
  EXPECT_EQ(qr.qrMargin, 0);

  Element text = NewElement(ElementStaticText, "", 0, 0);
  text.expression = "$F{sku}";
  EXPECT_EQ(EffectiveCodeExpression(text), "");
}

TEST(Barcode, LiteralChecks) {
  struct Case {
    std::string symbology;
    std::string expression;
    std::string want;
  };
  const Case cases[] = {
      {"EAN13", "\"123456789012\"", ""},
      {"EAN13", "\"12345678901\"", "EAN-13 values should be 12 or 13 digits"},
      {"EAN13", "\"123456789012A\"", "EAN-13 values should contain only digits"},
      {"EAN13", "$F{ean}", ""},
      {"EAN13", "\"123\" + \"4\"", ""},
      {"ean-8", "\"123\"", "EAN-8 values should be 7 or 8 digits"},
      {"UPC-A", "\"1234567890a\"", "UPC-A values should contain only digits"},
      {"UPC-E", "\"12345\"", "UPC-E values should be 6\u20138 digits"},
      {"Code128", "\"x\"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidateBarcodeSymbologyValue(c.symbology, c.expression), c.want) << c.expression;
  }
  auto [value, ok] = unwrapJRXMLStringLiteral(" \"a\\\\b\\tc\\q\" ");
  EXPECT_TRUE(ok);
  EXPECT_EQ(value, "a\\b\tc\\q");
  EXPECT_FALSE(unwrapJRXMLStringLiteral("\"").second);
}

}  // namespace
}  // namespace orvane::model
