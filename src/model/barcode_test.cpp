/*
 * Checks the barcode helpers from loose symbology names through to the faults reported for values
 * that cannot be encoded. The cases sit in tables of input and wanted result, and a mismatch
 * prints the input or level concerned. Faults are compared as whole messages, with an empty string
 * for an accepted value, so rewording a message in the model means changing it here too. PDF417 is
 * checked twice over, first as a codeword count and then as a fault once that count passes the
 * symbol's room.
 */
#include "model/barcode.h"

#include <gtest/gtest.h>

#include "model/constants.h"
#include "model/new_report.h"
#include "model/pdf417.h"

namespace orvane::model {
namespace {

// Spelling is matched loosely: case, spaces, underscores, hyphens and slashes do not matter in
// these inputs. A word outside the known set falls back rather than failing, so "QR" gives Code128
// and an angle of 45 gives 0.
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
  // Zero width and a reset flag stand for settings never made, which gives the defaults something
  // to fill.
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
  // One binding cannot hold a concatenation, so the type stays empty and the expression text
  // itself remains the source of the code.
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
  // Zero is a valid margin and must survive a second call; only the negative one above was
  // replaced by 2.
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
  // The second column is expression source, so a literal carries its own quotes. A reference or a
  // concatenation is accepted because its value is not known here. Check digits follow the 1-3
  // weighting: 400638133393 sums to 89, so the thirteenth digit must be 1 to reach 90. For UPC-E,
  // six digits pass the length test but still fail for want of a number system.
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
      {"EAN13", "\"4006381333931\"", ""},
      {"EAN13", "\"4006381333932\"", "the check digit of EAN-13 value \"4006381333932\" should be 1"},
      {"EAN8", "\"96385074\"", ""},
      {"UPC-A", "\"036000291453\"", "the check digit of UPC-A value \"036000291453\" should be 2"},
      {"Code39", "\"AB-12. $/+%\"", ""},
      {"Code39", "\"ABc\"", "Code 39 cannot encode \"c\": it takes digits, capital letters, spaces "
                             "and - . $ / + % only"},
      {"Codabar", "\"12:34\"", ""},
      {"Codabar", "\"12F34\"", "Codabar cannot encode \"F\": it takes digits, - $ : / . + and the "
                                "start and stop characters A B C D E N T * only"},
      {"Interleaved2Of5", "\"12-3\"", "Interleaved 2 of 5 cannot encode \"-\": it takes digits only"},
      {"Code128", "\"Grüße\"", "Code 128 cannot encode \"ü\": it takes ASCII characters only"},
      {"Code128", "\"\"", "Code 128 values cannot be empty"},
      {"UPC-E", "\"0123456\"", ""},
      {"UPC-E", "\"01234565\"", ""},
      {"UPC-E", "\"01234566\"", "the check digit of UPC-E value \"01234566\" should be 5"},
      {"UPC-E", "\"123456\"", "UPC-E values need the number system 0 or 1 before their six digits"},
      {"UPC-E", "\"2123456\"", "UPC-E values start with the number system 0 or 1"},
      {"Codabar", "\"A12-34B\"", ""},
      {"POSTNET", "\"12345-6789\"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidateBarcodeSymbologyValue(c.symbology, c.expression), c.want) << c.expression;
  }
  // The largest symbol at each level: digits, capitals and signs, and UTF-8 bytes fill it
  // differently.
  const struct {
    // Lowercase letters are outside QR's alphanumeric set and force byte mode, so the unit named
    // in the message changes with the value: digits, characters or bytes.
    const char* level;
    std::string value;
    std::string want;
  } qr[] = {
      {"L", std::string(7089, '7'), ""},
      {"L", std::string(7090, '7'), "a QR code at error-correction level L holds at most 7089 digits, not 7090"},
      {"M", std::string(3391, 'A'), ""},
      {"M", std::string(3392, 'A'), "a QR code at error-correction level M holds at most 3391 characters, not 3392"},
      {"Q", std::string(1662, 'a'), ""},
      {"H", std::string(1273, 'a'), "a QR code at error-correction level H holds at most 1272 bytes, not 1273"},
  };
  for (const auto& c : qr) EXPECT_EQ(QRCodeValueFault(c.level, c.value), c.want) << c.level;
  // Codewords as barcode4j 2.1 counts them (each figure read off the library itself): text
  // pairs, sub-mode switches, shifted and latched bytes, numeric runs of 13 digits or more.
  const struct {
    std::string value;
    size_t codewords;
  } encoded[] = {
      {"A", 2},   {"7", 1},   {"12", 2},  {"ABC", 4},  {"a;b", 4},   {"Hello, World!", 9},
      {"1234567890123", 6}, {std::string(45, '1'), 16}, {"Grüße aus Köln", 15},
      {"tab\there", 6},     {std::string(353, 'a'), 177}, {std::string(400, 'q'), 201},
  };
  for (const auto& c : encoded) EXPECT_EQ(EncodePDF417(c.value).codewords, c.codewords) << c.value;
  // The switch to lowercase takes one value and each letter another, packed two to a codeword: 1 +
  // 353 = 354 values fill 177 codewords, while one more letter needs 178.
  EXPECT_EQ(PDF417ValueFault(std::string(353, 'a')), "");
  EXPECT_EQ(PDF417ValueFault(std::string(354, 'a')),
            "a PDF417 code of 2 columns and at most 90 rows holds 177 codewords; this message "
            "needs 178");
  EXPECT_EQ(PDF417ValueFault("12"), "");
  EXPECT_EQ(PDF417ValueFault("a\U0001F600"),
            "PDF417 cannot encode \"\U0001F600\": it takes the characters of code page 437 only");
  // At run time the text is a quoted literal between spaces. The spaces are dropped, the double
  // backslash becomes one, \t becomes a tab, and the unknown \q keeps its backslash.
  auto [value, ok] = unwrapJRXMLStringLiteral(" \"a\\\\b\\tc\\q\" ");
  EXPECT_TRUE(ok);
  EXPECT_EQ(value, "a\\b\tc\\q");
  // A lone quote is both first and last character, yet it must not count as an opening and closing
  // pair.
  EXPECT_FALSE(unwrapJRXMLStringLiteral("\"").second);
}

}  // namespace
}  // namespace orvane::model
