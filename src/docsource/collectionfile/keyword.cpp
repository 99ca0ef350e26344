/*
 * Finds a keyword in query text in one left-to-right pass that follows single-quoted literals,
 * jumps over double-quoted names and tries the word at the positions left, checking the bytes on
 * both sides so that LIMIT is not found inside limit_id.
 */
#include "docsource/collectionfile/keyword.h"

namespace orvane::docsource::collectionfile {
namespace {

bool WordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ContainsKeyword(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  bool literal = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      if (literal && i + 1 < text.size() && text[i + 1] == '\'') {
        i += 2;
      } else {
        literal = !literal;
        ++i;
      }
      continue;
    }
    if (literal) {
      ++i;
      continue;
    }
    if (c == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      continue;
    }
    // The length test comes first, so the reads of text at i + k and just past the word stay in
    // range.
    if (i + word.size() <= text.size() && (i == 0 || !WordByte(text[i - 1])) &&
        (i + word.size() == text.size() || !WordByte(text[i + word.size()]))) {
      bool same = true;
      for (size_t k = 0; k < word.size() && same; ++k) same = Lower(text[i + k]) == Lower(word[k]);
      if (same) return true;
    }
    ++i;
  }
  return false;
}

}  // namespace orvane::docsource::collectionfile
