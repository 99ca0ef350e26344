#include "model/barcode.h"

#include <algorithm>

#include "base/strings.h"
#include "model/bindings.h"
#include "model/constants.h"

namespace orvane::model {
namespace {

struct Symbology {
  std::string_view name;
  std::string_view component;
};

constexpr Symbology kSymbologies[] = {
    {"Code128", "barcode4j:Code128"},
    {"Code39", "barcode4j:Code39"},
    {"EAN13", "barcode4j:EAN13"},
    {"EAN8", "barcode4j:EAN8"},
    {"UPC-A", "barcode4j:UPCA"},
    {"UPC-E", "barcode4j:UPCE"},
    {"Codabar", "barcode4j:Codabar"},
    {"Interleaved2Of5", "barcode4j:Interleaved2Of5"},
    {"POSTNET", "barcode4j:POSTNET"},
    {"PDF417", "barcode4j:PDF417"},
    {"DataMatrix", "barcode4j:DataMatrix"},
};

// Binding from text: a plain field, literal, variable or parameter expression becomes the binding.
void BindFromText(Element& e) {
  if (!e.binding.type.empty()) return;
  const std::string text = strings::TrimSpace(e.expression);
  if (text.empty()) return;
  Expression parsed = ParseJRXMLExpression(text);
  if (IsEmpty(parsed)) return;
  if (parsed.type == ExprField || parsed.type == ExprLiteral || parsed.type == ExprVariable ||
      parsed.type == ExprParameter) {
    e.binding = std::move(parsed);
  }
}

void LayoutDefaults(Element& e) {
  if (e.rotation.empty()) e.rotation = "None";
  if (e.evaluationTime.empty()) e.evaluationTime = "Now";
  if (e.stretchType.empty()) e.stretchType = "NoStretch";
}

bool AllDigits(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string NormalizeBarcodeSymbology(std::string_view s) {
  const std::string k = strings::ToLower(strings::ReplaceAll(strings::TrimSpace(s), " ", ""));
  if (k.empty() || k == "code128" || k == "code-128") return "Code128";
  if (k == "code39" || k == "code-39") return "Code39";
  if (k == "ean13" || k == "ean-13") return "EAN13";
  if (k == "ean8" || k == "ean-8") return "EAN8";
  if (k == "upca" || k == "upc-a" || k == "upc_a") return "UPC-A";
  if (k == "upce" || k == "upc-e" || k == "upc_e") return "UPC-E";
  if (k == "codabar") return "Codabar";
  if (k == "itf" || k == "i2of5" || k == "interleaved2of5" || k == "interleaved2/5") {
    return "Interleaved2Of5";
  }
  if (k == "postnet") return "POSTNET";
  if (k == "pdf417") return "PDF417";
  if (k == "datamatrix" || k == "data-matrix") return "DataMatrix";
  return "Code128";
}

std::string NormalizeBarcodeOrientation(std::string_view s) {
  const std::string k = strings::TrimSpace(strings::ToLower(strings::ReplaceAll(s, " ", "")));
  if (k == "90" || k == "left") return "90";
  if (k == "180" || k == "down" || k == "upsidedown") return "180";
  if (k == "270" || k == "right") return "270";
  return "0";
}

std::string NormalizeQRErrorCorrection(std::string_view s) {
  const std::string k = strings::ToUpper(strings::TrimSpace(s));
  if (k == "L" || k == "Q" || k == "H") return k;
  return "M";
}

std::string JasperBarcode4jKind(std::string_view symbology) {
  const std::string name = NormalizeBarcodeSymbology(symbology);
  for (const auto& s : kSymbologies) {
    if (s.name == name) return std::string(s.component);
  }
  return "barcode4j:Code128";
}

std::string EffectiveCodeExpression(const Element& e) {
  if (e.type != ElementBarcode && e.type != ElementQRCode) return {};
  if (!e.binding.type.empty() && !IsEmpty(e.binding)) return CompileJRXML(e.binding);
  return strings::TrimSpace(e.expression);
}

bool BarcodeShowsText(const Element& e) { return e.barcodeShowText.value_or(true); }

void EnsureBarcodeDefaults(Element& e) {
  if (e.type != ElementBarcode) return;
  e.barcodeSymbology = NormalizeBarcodeSymbology(e.barcodeSymbology);
  e.barcodeOrientation = NormalizeBarcodeOrientation(e.barcodeOrientation);
  LayoutDefaults(e);
  if (e.barcodeModuleWidth <= 0) e.barcodeModuleWidth = 1;
  if (!e.barcodeShowText) e.barcodeShowText = true;
  BindFromText(e);
}

void EnsureQRCodeDefaults(Element& e) {
  if (e.type != ElementQRCode) return;
  e.qrErrorCorrection = NormalizeQRErrorCorrection(e.qrErrorCorrection);
  if (e.qrMargin < 0) e.qrMargin = 2;
  if (strings::TrimSpace(e.qrEncoding).empty()) e.qrEncoding = "UTF-8";
  LayoutDefaults(e);
  BindFromText(e);
}

std::string unescapeJRXMLString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char n = text[i + 1];
      char r = 0;
      if (n == '\\') r = '\\';
      if (n == '"') r = '"';
      if (n == 'n') r = '\n';
      if (n == 'r') r = '\r';
      if (n == 't') r = '\t';
      if (r != 0) {
        out.push_back(r);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::pair<std::string, bool> unwrapJRXMLStringLiteral(std::string_view text) {
  const std::string t = strings::TrimSpace(text);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return {"", false};
  std::string_view inner = std::string_view(t).substr(1, t.size() - 2);
  if (inner.find('"') != std::string_view::npos || inner.find('+') != std::string_view::npos) {
    return {"", false};
  }
  return {unescapeJRXMLString(inner), true};
}

std::string ValidateBarcodeSymbologyValue(std::string_view symbology,
                                          std::string_view expression) {
  auto [value, literal] = unwrapJRXMLStringLiteral(expression);
  if (!literal) return {};
  struct Rule {
    std::string_view symbology;
    std::string_view label;
    size_t minLength;
    size_t maxLength;
    std::string_view lengthText;
  };
  static const Rule kRules[] = {
      {"EAN8", "EAN-8", 7, 8, "7 or 8"},
      {"EAN13", "EAN-13", 12, 13, "12 or 13"},
      {"UPC-A", "UPC-A", 11, 12, "11 or 12"},
      {"UPC-E", "UPC-E", 6, 8, "6\u20138"},
  };
  const std::string name = NormalizeBarcodeSymbology(symbology);
  for (const auto& r : kRules) {
    if (r.symbology != name) continue;
    if (value.size() < r.minLength || value.size() > r.maxLength) {
      return std::string(r.label) + " values should be " + std::string(r.lengthText) + " digits";
    }
    if (!AllDigits(value)) return std::string(r.label) + " values should contain only digits";
    return {};
  }
  return {};
}

}  // namespace orvane::model
