// A statement cut into code and the parts where SQL words mean nothing: comments, string
// literals, quoted identifiers and dollar-quoted bodies. One scanner, given a dialect's lexical
// rules, serves the trailing-semicolon trimmer, the row-limit wrappers and the query builder's
// marker and keyword searches.
#pragma once

#include <string_view>
#include <vector>

namespace orvane::sqldialect {

class Dialect;

// What a dialect's SQL text treats as a comment or a quoted part.
struct Lexis {
  bool hashComments = false;    // "#" opens a line comment (MySQL, BigQuery)
  bool slashComments = false;   // "//" opens a line comment (Snowflake)
  bool dashNeedsBlank = false;  // "--" opens a comment only before a blank or control byte (MySQL)
  bool nestedComments = false;  // "/* /* */ */" is one comment
  bool execComments = false;    // "/*!…*/" and "/*M!…*/" hold code (MySQL)
  // A backslash escapes the next byte inside '…' and "…" (MySQL's default mode, Snowflake,
  // BigQuery).
  bool backslashEscapes = false;
  bool escapeStrings = false;  // E'…' strings with backslash escapes (PostgreSQL, DuckDB)
  bool dollarQuotes = true;    // $$…$$
  bool dollarTags = true;      // $tag$…$tag$
  // A "$" inside a word is part of it and opens no body (PostgreSQL, DuckDB).
  bool dollarInWords = false;
  bool backticks = true;  // `name`
  bool brackets = true;   // [name]
  bool qQuotes = false;   // q'[…]' (Oracle)
};

// The rules of a dialect; null (and the document and service dialects) gives the generic rules
// of the trailing-semicolon trimmer: "--" and non-nesting "/* */" comments, '…', "…", `…`,
// [name] and dollar quotes.
Lexis LexisOf(const Dialect* dialect);

enum class SpanKind { kCode, kLineComment, kBlockComment, kQuoted };

// [begin, end) of the text; the spans of a text follow each other and cover it. closed is false
// for a block comment or quoted part that runs to the end of the text without its end mark.
struct Span {
  SpanKind kind;
  size_t begin;
  size_t end;
  bool closed = true;
};

std::vector<Span> ScanSQL(std::string_view sql, const Lexis& lexis);
std::vector<Span> ScanSQL(std::string_view sql, const Dialect* dialect = nullptr);

// The text ends inside a line comment, so anything appended to it on the same line is lost.
bool EndsInLineComment(std::string_view sql, const Lexis& lexis);
// Some block comment or quoted part of the text is not closed.
bool HasUnclosedPart(std::string_view sql, const Lexis& lexis);

// One word or punctuation mark of the code, outside comments; a quoted part is one token.
struct Token {
  enum Kind { kWord, kQuoted, kPunct } kind;
  size_t begin;
  size_t end;
  int depth;  // parentheses open around it (an opening parenthesis counts itself as outside)
};

// The tokens of the text. Words are runs of ASCII letters, digits, "_", "$" and non-ASCII bytes.
std::vector<Token> TokenizeSQL(std::string_view sql, const Lexis& lexis);

// The token is the word, compared without regard to ASCII letter case.
bool IsWord(std::string_view sql, const Token& token, std::string_view word);

}  // namespace orvane::sqldialect
