#include "provider/relational/errtext.h"

#include "base/strings.h"

namespace orvane::provider::relational {

std::string CutErrorText(std::string_view text, size_t limit) {
  std::string s = strings::TrimSpace(strings::ToValidUTF8(text));
  if (s.size() <= limit) return s;
  size_t cut = limit;
  // Back to the first byte of a character (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
  s += "…";
  return s;
}

}  // namespace orvane::provider::relational
