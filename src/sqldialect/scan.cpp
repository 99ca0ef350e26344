/*
 * Splits SQL text into code and non-code spans in one left-to-right pass, then derives tokens and
 * two yes/no checks from those spans. LexisOf turns a dialect into flags; ScanSQL reads them at
 * each position and hands an opening mark to a helper, which reports where the part ends and
 * whether its end mark was found. The other functions see only spans, so a new quoting or comment
 * rule belongs in ScanSQL. Results are offsets, so later calls such as IsWord need the same text.
 */
#include "sqldialect/scan.h"

#include <optional>

#include "sqldialect/dialect.h"

namespace orvane::sqldialect {
namespace {

bool identStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool identCont(char c) { return identStart(c) || (c >= '0' && c <= '9'); }
// The cast matters where char is signed: UTF-8 bytes would be negative there and never reach 0x80.
bool wordByte(char c) { return identCont(c) || c == '$' || static_cast<unsigned char>(c) >= 0x80; }

// When closed is false, at is the length of the text, so the scan stops there.
struct End {
  size_t at;
  bool closed;
};

// From an opening quote: the position after the closing one (a doubled quote stays inside, and
// with backslash escapes a backslash hides the next byte).
End afterQuoted(std::string_view s, size_t start, char quote, bool backslash) {
  // For 'a''b' with start 0, the quotes at 2 and 3 are skipped as a pair and the one at 5 closes,
  // giving 6.
  for (size_t i = start + 1; i < s.size(); ++i) {
    if (backslash && s[i] == '\\') {
      // A backslash as the last byte moves i past the end, and the part counts as unclosed.
      ++i;
      continue;
    }
    if (s[i] != quote) continue;
    if (i + 1 < s.size() && s[i + 1] == quote) {
      ++i;
      continue;
    }
    return {i + 1, true};
  }
  return {s.size(), false};
}

// At a "$": the end of the dollar-quoted body it opens, or nothing when it opens none.
std::optional<End> afterDollarQuote(std::string_view s, size_t start, bool tags) {
  size_t i = start + 1;
  if (i >= s.size()) return std::nullopt;
  if (s[i] != '$') {
    // A tag cannot start with a digit, so a parameter such as $1 opens no body.
    if (!tags || !identStart(s[i])) return std::nullopt;
    while (i < s.size() && identCont(s[i])) ++i;
    if (i >= s.size() || s[i] != '$') return std::nullopt;
  }
  // The delimiter includes both dollar signs: "$fn$" is four bytes. The search starts after it, so
  // the opening mark cannot match itself.
  std::string_view delim = s.substr(start, i - start + 1);
  size_t close = s.find(delim, start + delim.size());
  if (close == std::string_view::npos) return End{s.size(), false};
  return End{close + delim.size(), true};
}

End afterBlockComment(std::string_view s, size_t start, bool nested) {
  int depth = 1;
  size_t i = start + 2;
  while (i + 1 < s.size()) {
    if (s[i] == '*' && s[i + 1] == '/') {
      i += 2;
      if (--depth == 0 || !nested) return {i, true};
    } else if (nested && s[i] == '/' && s[i + 1] == '*') {
      ++depth;
      i += 2;
    } else {
      ++i;
    }
  }
  return {s.size(), false};
}

// Oracle's q'<delimiter>…<closing delimiter>' at position start (the "q").
std::optional<End> afterQQuote(std::string_view s, size_t start) {
  size_t open = start + 2;
  if (open >= s.size()) return std::nullopt;
  char d = s[open];
  // With no usable delimiter the caller steps over the "q", and the quote after it is scanned as
  // an ordinary string.
  if (d == ' ' || d == '\t' || d == '\n' || d == '\r' || d == '\'') return std::nullopt;
  char close = d == '[' ? ']' : d == '{' ? '}' : d == '(' ? ')' : d == '<' ? '>' : d;
  // Only the closing delimiter directly followed by a quote ends the literal, so the apostrophe in
  // q'[it's]' is plain text.
  for (size_t i = open + 1; i + 1 < s.size(); ++i) {
    if (s[i] == close && s[i + 1] == '\'') return End{i + 2, true};
  }
  return End{s.size(), false};
}

bool blankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// Each branch sets only what differs from the defaults in Lexis. Dollar quotes, tags, backticks
// and brackets default to on, so a new dialect without them must switch them off here.
Lexis LexisOf(const Dialect* dialect) {
  Lexis x;
  if (!dialect) return x;
  std::string id = dialect->ID();
  if (id == "postgis" || id == "duckdb") {
    x.nestedComments = true;
    x.escapeStrings = true;
    x.dollarInWords = true;
    x.backticks = false;
    x.brackets = false;
  } else if (id == "mysql") {
    x.hashComments = true;
    x.dashNeedsBlank = true;
    x.execComments = true;
    x.backslashEscapes = true;
    x.dollarQuotes = x.dollarTags = false;
    x.brackets = false;
  } else if (id == "sqlite") {
    x.dollarQuotes = x.dollarTags = false;  // "$name" is a parameter
  } else if (id == "sqlserver") {
    x.nestedComments = true;
    x.dollarQuotes = x.dollarTags = false;
    x.backticks = false;
  } else if (id == "oracle") {
    x.qQuotes = true;
    x.dollarQuotes = x.dollarTags = false;
    x.backticks = false;
    x.brackets = false;
  } else if (id == "db2") {
    x.nestedComments = true;
    x.dollarQuotes = x.dollarTags = false;
    x.backticks = false;
    x.brackets = false;
  } else if (id == "snowflake") {
    x.slashComments = true;
    x.nestedComments = true;
    x.backslashEscapes = true;
    // Dollar quotes stay on, so only the bare "$$" opens a body.
    x.dollarTags = false;
    x.dollarInWords = true;
    x.backticks = false;
    x.brackets = false;
  } else if (id == "bigquery") {
    x.hashComments = true;
    x.backslashEscapes = true;
    x.dollarQuotes = x.dollarTags = false;
    x.brackets = false;
  }
  return x;
}

// Text before the code offset is already in spans, and add first flushes pending code, so spans
// stay in order without gaps. "a 'b' c" gives code 0-2, quoted 2-5 and code 5-7.
std::vector<Span> ScanSQL(std::string_view s, const Lexis& x) {
  std::vector<Span> spans;
  size_t code = 0;  // start of the pending code run
  auto add = [&](SpanKind kind, size_t begin, End end) {
    if (code < begin) spans.push_back({SpanKind::kCode, code, begin});
    spans.push_back({kind, begin, end.at, end.closed});
    code = end.at;
    return end.at;
  };
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    char next = i + 1 < s.size() ? s[i + 1] : '\0';
    // True when the previous byte is a word byte of the pending code. It keeps the last letter of
    // a word like "type" from being read as an E prefix; after a quoted part a new word starts.
    bool inWord = i > code && wordByte(s[i - 1]);
    bool dash = c == '-' && next == '-' &&
                (!x.dashNeedsBlank || i + 2 >= s.size() || blankOrControl(s[i + 2]));
    if (dash || (x.hashComments && c == '#') || (x.slashComments && c == '/' && next == '/')) {
      size_t nl = s.find('\n', i);
      // The newline belongs to the comment. closed is true even at the end of the text, so
      // HasUnclosedPart does not report a line comment.
      i = add(SpanKind::kLineComment, i, {nl == std::string_view::npos ? s.size() : nl + 1, true});
    } else if (c == '/' && next == '*') {
      std::string_view rest = s.substr(i);
      if (x.execComments && (rest.starts_with("/*!") || rest.starts_with("/*M!"))) {
        i += 2;  // the body is code the server runs
        continue;
      }
      i = add(SpanKind::kBlockComment, i, afterBlockComment(s, i, x.nestedComments));
    } else if (x.escapeStrings && (c == 'E' || c == 'e') && next == '\'' && !inWord) {
      // The span starts at the prefix letter, so no stray one-letter word is left in the code.
      i = add(SpanKind::kQuoted, i, afterQuoted(s, i + 1, '\'', true));
    } else if (x.qQuotes && (c == 'q' || c == 'Q') && next == '\'' && !inWord) {
      auto end = afterQQuote(s, i);
      if (!end) {
        ++i;
        continue;
      }
      i = add(SpanKind::kQuoted, i, *end);
    } else if (c == '\'' || c == '"' || (c == '`' && x.backticks)) {
      // A backslash never escapes inside backticks, whatever the dialect's string rule.
      i = add(SpanKind::kQuoted, i, afterQuoted(s, i, c, x.backslashEscapes && c != '`'));
    } else if (c == '$' && x.dollarQuotes && !(x.dollarInWords && inWord)) {
      auto end = afterDollarQuote(s, i, x.dollarTags);
      if (!end) {
        ++i;
        continue;
      }
      // Without a closing bracket the "[" stays code instead of swallowing the rest of the text.
      i = add(SpanKind::kQuoted, i, *end);
    } else if (size_t close = c == '[' && x.brackets ? s.find(']', i + 1) : std::string_view::npos;
               close != std::string_view::npos) {
      i = add(SpanKind::kQuoted, i, {close + 1, true});
    } else {
      ++i;
    }
  }
  if (code < s.size()) spans.push_back({SpanKind::kCode, code, s.size()});
  return spans;
}

std::vector<Span> ScanSQL(std::string_view sql, const Dialect* dialect) {
  return ScanSQL(sql, LexisOf(dialect));
}

bool EndsInLineComment(std::string_view sql, const Lexis& lexis) {
  auto spans = ScanSQL(sql, lexis);
  return !spans.empty() && spans.back().kind == SpanKind::kLineComment &&
         sql[spans.back().end - 1] != '\n';
}

bool HasUnclosedPart(std::string_view sql, const Lexis& lexis) {
  for (const Span& span : ScanSQL(sql, lexis)) {
    if (!span.closed) return true;
  }
  return false;
}

std::vector<Token> TokenizeSQL(std::string_view s, const Lexis& lexis) {
  std::vector<Token> tokens;
  int depth = 0;
  for (const Span& span : ScanSQL(s, lexis)) {
    if (span.kind == SpanKind::kQuoted) {
      tokens.push_back({Token::kQuoted, span.begin, span.end, depth});
      continue;
    }
    if (span.kind != SpanKind::kCode) continue;
    size_t i = span.begin;
    while (i < span.end) {
      char c = s[i];
      if (blankOrControl(c)) {
        ++i;
      } else if (wordByte(c)) {
        size_t j = i;
        while (j < span.end && wordByte(s[j])) ++j;
        tokens.push_back({Token::kWord, i, j, depth});
        i = j;
      } else {
        // Lowering before the push and raising after it gives both parentheses the outer depth: in
        // "f(a)" only "a" has depth 1. A surplus ")" leaves depth at 0.
        if (c == ')' && depth > 0) --depth;
        tokens.push_back({Token::kPunct, i, i + 1, depth});
        if (c == '(') ++depth;
        ++i;
      }
    }
  }
  return tokens;
}

bool IsWord(std::string_view sql, const Token& token, std::string_view word) {
  // Quoted tokens never match, so a quoted name spelled like a keyword is not taken for one. Equal
  // lengths keep both indexes in range.
  if (token.kind != Token::kWord || token.end - token.begin != word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    char a = sql[token.begin + k];
    char b = word[k];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace orvane::sqldialect
