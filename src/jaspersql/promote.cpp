/*
 * Finds comparisons of a column with a parameter by regular expression and replaces those whose
 * parameter holds a list with a $X{IN, …} clause. Three patterns run one after another, each over
 * the text the previous one produced. The public functions differ only in where the answer "is
 * this a list" comes from: a caller's test, a JSON map or the preview values.
 */
#include "jaspersql/promote.h"

#include <re2/re2.h>

#include <array>
#include <variant>

#include "base/strings.h"

namespace orvane::jaspersql {
namespace {

#define ORVANE_NAME "[A-Za-z_][A-Za-z0-9_]*"
// A quoted part must hold a plain name too, so "a b" with a space does not match. All inner groups
// are non-capturing, which leaves one capture for the column and one for the name.
#define ORVANE_PART \
  "(?:" ORVANE_NAME "|\"" ORVANE_NAME "\"|`" ORVANE_NAME "`|\\[" ORVANE_NAME "\\])"
// At most three parts: of a.b.c.d the match takes b.c.d and leaves "a." standing before the
// clause.
#define ORVANE_COLUMN "(" ORVANE_PART "(?:\\." ORVANE_PART "){0,2})"
#define ORVANE_PARAM "\\$P\\{(" ORVANE_NAME ")\\}"

struct Pattern {
  const RE2* re;
  int columnGroup;  // 1-based capture indexes
  int nameGroup;
};

const std::array<Pattern, 3>& Patterns() {
  // Built on the first call and never deleted, so the expressions stay valid until the process
  // ends.
  static const std::array<Pattern, 3> patterns = [] {
    RE2::Options options;
    // Latin-1 treats every byte as one character, so text that is not valid UTF-8 can still be
    // searched.
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_case_sensitive(false);
    auto make = [&](const char* text) { return new RE2(text, options); };
    return std::array<Pattern, 3>{
        Pattern{make(ORVANE_COLUMN "\\s*=\\s*" ORVANE_PARAM), 1, 2},
        Pattern{make(ORVANE_PARAM "\\s*=\\s*" ORVANE_COLUMN), 2, 1},
        Pattern{make(ORVANE_COLUMN "\\s+IN\\s*\\(\\s*" ORVANE_PARAM "\\s*\\)"), 1, 2},
    };
  }();
  return patterns;
}

#undef ORVANE_PARAM
#undef ORVANE_COLUMN
#undef ORVANE_PART
#undef ORVANE_NAME

// Copies the text between matches and replaces or repeats each match. In "WHERE a = $P{p}" the
// match starts at 6 and is 9 long, so "WHERE " is copied, the clause follows and the search
// resumes at 15.
std::string Rewrite(const std::string& text, const Pattern& p, const MultiTest& test) {
  std::string out;
  re2::StringPiece input(text);
  std::array<re2::StringPiece, 3> m;
  size_t pos = 0;
  // No pattern can match an empty string, so pos grows with each match and the loop ends.
  while (pos < text.size() && p.re->Match(input, pos, text.size(), RE2::UNANCHORED, m.data(), 3)) {
    // The captures point into text itself, which is why text must not change during the loop.
    size_t start = static_cast<size_t>(m[0].data() - text.data());
    out.append(text, pos, start - pos);
    std::string column(m[p.columnGroup].data(), m[p.columnGroup].size());
    std::string name(m[p.nameGroup].data(), m[p.nameGroup].size());
    if (test(name)) {
      out += "$X{IN, " + column + ", " + name + "}";
    } else {
      out.append(m[0].data(), m[0].size());
    }
    pos = start + m[0].size();
  }
  out.append(text, pos);
  return out;
}

}  // namespace

std::string PromoteCollectionEqualityToXin(std::string_view sql, const MultiTest& test) {
  std::string text(sql);
  // Calling an empty std::function would throw, so it is caught here.
  if (strings::TrimSpace(text).empty() || !test) return text;
  for (const Pattern& p : Patterns()) text = Rewrite(text, p, test);
  return text;
}

std::string PromoteFromParamValues(std::string_view sql,
                                   const std::map<std::string, json::Value>* values) {
  return PromoteCollectionEqualityToXin(sql, [values](std::string_view name) {
    if (!values) return false;
    auto it = values->find(std::string(name));
    return it != values->end() && IsMultiParamValue(it->second);
  });
}

std::string PromoteFromParamValues(std::string_view sql, const model::PreviewValues* values) {
  return PromoteCollectionEqualityToXin(sql, [values](std::string_view name) {
    if (!values) return false;
    auto it = values->find(std::string(name));
    return it != values->end() && IsMultiParamValue(it->second);
  });
}

bool IsMultiParamValue(const json::Value& value) { return value.is_array(); }

// A list can arrive in two forms: as a vector of strings, or as an array inside the JSON of the
// other alternative.
bool IsMultiParamValue(const model::PreviewValue& value) {
  if (std::holds_alternative<std::vector<std::string>>(value)) return true;
  if (const auto* other = std::get_if<model::OtherPreviewValue>(&value)) {
    return other->value.is_array();
  }
  return false;
}

}  // namespace orvane::jaspersql
