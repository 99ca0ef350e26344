// What a font can print: the code points its character map gives a glyph.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvane::fonts {

// A set of Unicode code points, kept as sorted ranges that neither overlap nor touch.
class Coverage {
 public:
  bool Contains(char32_t c) const;
  bool empty() const { return ranges_.empty(); }
  // Adds first..last (inclusive).
  void Add(char32_t first, char32_t last);
  void Merge(const Coverage& other);
  const std::vector<std::pair<char32_t, char32_t>>& Ranges() const { return ranges_; }

 private:
  std::vector<std::pair<char32_t, char32_t>> ranges_;
};

// The code points a TrueType or OpenType font maps to a glyph other than the missing one,
// from its Unicode character map (format 4 or 12), glyph numbers past the font's count left
// out as Java leaves them out.
Result<Coverage> ReadCmap(std::string_view font);

// How much of the font file's start ReadCmap needs, judged from the part of it given: more once
// its table directory is there, the end of the character map then (its glyph count, which
// lies further on in some fonts, then goes unchecked).
size_t CmapPrefix(std::string_view head);

// Windows-1252, what the PDF's standard fonts print a text in.
const Coverage& WinAnsi();

}  // namespace orvane::fonts
