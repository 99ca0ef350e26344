// How much room a message takes in a PDF417 code as the runtime's barcode library (barcode4j
// 2.1) encodes it, and whether it fits the symbol the library draws for the element.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::model {

struct PDF417Encoding {
  size_t codewords = 0;  // the source codewords of the message, mode switches included
  std::string unencodable;  // a character the library refuses, when there is one
  bool outsideCodePage = false;  // it refuses it as no character of code page 437
};

// The library's high-level encoding of the text (text, byte and numeric compaction).
PDF417Encoding EncodePDF417(std::string_view text);

// The symbol the element gets: barcode4j's own default of two data columns, 3 to 90 rows and
// error-correction level 0.
inline constexpr int kPDF417Columns = 2;
inline constexpr int kPDF417MinRows = 3;
inline constexpr int kPDF417MaxRows = 90;

// Why the value cannot be printed as a PDF417 code of that symbol, or empty.
std::string PDF417ValueFault(std::string_view value);

}  // namespace orvane::model
