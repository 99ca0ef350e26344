#include <optional>

#include "base/numfmt.h"
#include "sqldialect/dialect.h"
#include "sqldialect/scan.h"

namespace orvane::sqldialect {
namespace {

using Pos = std::optional<size_t>;

Pos lastTopLevelSemicolon(std::string_view s, const Lexis& lexis) {
  Pos last;
  for (const Span& span : ScanSQL(s, lexis)) {
    if (span.kind != SpanKind::kCode) continue;
    size_t i = s.substr(span.begin, span.end - span.begin).rfind(';');
    if (i != std::string_view::npos) last = span.begin + i;
  }
  return last;
}

bool onlySpaceAndComments(std::string_view s, const Lexis& lexis) {
  for (const Span& span : ScanSQL(s, lexis)) {
    if (span.kind == SpanKind::kLineComment || span.kind == SpanKind::kBlockComment) continue;
    if (span.kind != SpanKind::kCode) return false;
    for (size_t i = span.begin; i < span.end; ++i) {
      char c = s[i];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
  }
  return true;
}

bool isPunct(std::string_view s, const Token& t, char c) {
  return t.kind == Token::kPunct && s[t.begin] == c;
}

// The index of the parenthesis that closes the one at `open`, or the token count.
size_t closingParen(std::string_view s, const std::vector<Token>& tokens, size_t open) {
  for (size_t j = open + 1; j < tokens.size(); ++j) {
    if (tokens[j].depth == tokens[open].depth && isPunct(s, tokens[j], ')')) return j;
  }
  return tokens.size();
}

size_t skipOpenParens(std::string_view s, const std::vector<Token>& tokens, size_t i) {
  while (i < tokens.size() && isPunct(s, tokens[i], '(')) ++i;
  return i;
}

bool startsQuery(std::string_view s, const std::vector<Token>& tokens, size_t i) {
  return i < tokens.size() &&
         (IsWord(s, tokens[i], "SELECT") || IsWord(s, tokens[i], "VALUES") ||
          IsWord(s, tokens[i], "TABLE") || IsWord(s, tokens[i], "WITH"));
}

const Error& notOneQuery() {
  static const Error e("the SQL must be one SELECT or WITH statement");
  return e;
}

// The word at `i`, then a name: the index after the name, or none.
Pos afterWordAndName(std::string_view s, const std::vector<Token>& tokens, size_t i,
                     std::string_view word) {
  if (i >= tokens.size() || !IsWord(s, tokens[i], word)) return std::nullopt;
  if (i + 1 >= tokens.size() || tokens[i + 1].kind == Token::kPunct) return std::nullopt;
  return i + 2;
}

// Column names from `i`, then SET and a name: name [, name …] SET name; the index after it, or
// none.
Pos afterNamesAndSet(std::string_view s, const std::vector<Token>& tokens, size_t i) {
  while (true) {
    if (i >= tokens.size() || tokens[i].kind == Token::kPunct) return std::nullopt;
    ++i;
    if (i >= tokens.size() || !isPunct(s, tokens[i], ',')) break;
    ++i;
  }
  return afterWordAndName(s, tokens, i, "SET");
}

// A constant from `i` up to the word that follows it (a word, a literal or a signed number):
// the index of that word, or none.
Pos afterConstant(std::string_view s, const std::vector<Token>& tokens, size_t i,
                  std::string_view next) {
  size_t j = i;
  while (j < tokens.size() && !IsWord(s, tokens[j], next) && !isPunct(s, tokens[j], ',') &&
         !isPunct(s, tokens[j], '(')) {
    ++j;
  }
  if (j == i || j >= tokens.size() || !IsWord(s, tokens[j], next)) return std::nullopt;
  return j;
}

// The clauses a recursive query may carry after its body, from `i`:
//   SEARCH { BREADTH | DEPTH } FIRST BY name [, …] SET name
//   CYCLE name [, …] SET name [ TO value DEFAULT value ] USING name
// The index after them (`i` itself when there are none), or none when one is malformed. Their
// column lists hold commas that do not end the WITH part.
Pos afterSearchCycle(std::string_view s, const std::vector<Token>& tokens, size_t i) {
  if (i < tokens.size() && IsWord(s, tokens[i], "SEARCH")) {
    ++i;
    if (i >= tokens.size() ||
        !(IsWord(s, tokens[i], "BREADTH") || IsWord(s, tokens[i], "DEPTH"))) {
      return std::nullopt;
    }
    if (++i >= tokens.size() || !IsWord(s, tokens[i], "FIRST")) return std::nullopt;
    if (++i >= tokens.size() || !IsWord(s, tokens[i], "BY")) return std::nullopt;
    Pos set = afterNamesAndSet(s, tokens, i + 1);
    if (!set) return std::nullopt;
    i = *set;
  }
  if (i < tokens.size() && IsWord(s, tokens[i], "CYCLE")) {
    Pos set = afterNamesAndSet(s, tokens, i + 1);
    if (!set) return std::nullopt;
    i = *set;
    if (i < tokens.size() && IsWord(s, tokens[i], "TO")) {
      Pos mark = afterConstant(s, tokens, i + 1, "DEFAULT");
      if (!mark) return std::nullopt;
      Pos fallback = afterConstant(s, tokens, *mark + 1, "USING");
      if (!fallback) return std::nullopt;
      i = *fallback;
    }
    Pos using_ = afterWordAndName(s, tokens, i, "USING");
    if (!using_) return std::nullopt;
    i = *using_;
  }
  return i;
}

// The WITH list from `i` (the word after WITH): every part must be a query, and so must the
// statement it leads to.
Status checkWith(std::string_view s, const std::vector<Token>& tokens, size_t i) {
  if (i < tokens.size() && IsWord(s, tokens[i], "RECURSIVE")) ++i;
  while (true) {
    // name [(columns)] AS [NOT] [MATERIALIZED] ( query ) [SEARCH …] [CYCLE …]
    if (i >= tokens.size() || tokens[i].kind == Token::kPunct) return Fail(notOneQuery());
    ++i;
    if (i < tokens.size() && isPunct(s, tokens[i], '(')) i = closingParen(s, tokens, i) + 1;
    if (i >= tokens.size() || !IsWord(s, tokens[i], "AS")) return Fail(notOneQuery());
    ++i;
    if (i < tokens.size() && IsWord(s, tokens[i], "NOT")) ++i;
    if (i < tokens.size() && IsWord(s, tokens[i], "MATERIALIZED")) ++i;
    if (i >= tokens.size() || !isPunct(s, tokens[i], '(')) return Fail(notOneQuery());
    size_t close = closingParen(s, tokens, i);
    size_t body = skipOpenParens(s, tokens, i + 1);
    if (body >= close || !startsQuery(s, tokens, body)) return Fail(notOneQuery());
    if (IsWord(s, tokens[body], "WITH")) ORVANE_TRY(checkWith(s, tokens, body + 1));
    Pos clauses = afterSearchCycle(s, tokens, close + 1);
    if (!clauses) return Fail(notOneQuery());
    i = *clauses;
    int depth = close < tokens.size() ? tokens[close].depth : 0;
    while (i < tokens.size() && !(tokens[i].depth == depth && isPunct(s, tokens[i], ',')) &&
           !(tokens[i].depth == depth && isPunct(s, tokens[i], '(')) &&
           !(tokens[i].kind == Token::kWord && tokens[i].depth == depth &&
             (startsQuery(s, tokens, i) || IsWord(s, tokens[i], "INSERT") ||
              IsWord(s, tokens[i], "UPDATE") || IsWord(s, tokens[i], "DELETE") ||
              IsWord(s, tokens[i], "MERGE")))) {
      ++i;
    }
    if (i < tokens.size() && isPunct(s, tokens[i], ',')) {
      ++i;
      continue;
    }
    i = skipOpenParens(s, tokens, i);
    if (i < tokens.size() && IsWord(s, tokens[i], "WITH")) return checkWith(s, tokens, i + 1);
    if (!startsQuery(s, tokens, i)) return Fail(notOneQuery());
    return Ok();
  }
}

// The statement to put inside a wrapper. A statement that ends in a line comment gets a line
// feed, or the comment would swallow the wrapper's tail.
Result<std::string> inner(std::string_view sql, int64_t n, const Dialect* dialect) {
  if (n < 0) return Fail("row limit must not be negative");
  ORVANE_TRY(CheckSingleQuery(sql, dialect));
  std::string s = TrimTrailingSemicolon(sql, dialect);
  if (EndsInLineComment(s, LexisOf(dialect))) s += '\n';
  return s;
}

}  // namespace

std::string TrimTrailingSemicolon(std::string_view sql, const Dialect* dialect) {
  Lexis lexis = LexisOf(dialect);
  size_t end = sql.size();
  while (true) {
    Pos semi = lastTopLevelSemicolon(sql.substr(0, end), lexis);
    if (!semi || !onlySpaceAndComments(sql.substr(*semi + 1, end - *semi - 1), lexis)) break;
    end = *semi;
  }
  while (end > 0) {
    char c = sql[end - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    --end;
  }
  return std::string(sql.substr(0, end));
}

Status CheckSingleQuery(std::string_view sql, const Dialect* dialect) {
  Lexis lexis = LexisOf(dialect);
  std::string s = TrimTrailingSemicolon(sql, dialect);
  if (HasUnclosedPart(s, lexis)) {
    return Fail("the SQL has an unclosed comment, literal or quoted name");
  }
  std::vector<Token> tokens = TokenizeSQL(s, lexis);
  for (const Token& t : tokens) {
    if (isPunct(s, t, ';')) return Fail(notOneQuery());
  }
  size_t i = skipOpenParens(s, tokens, 0);
  if (i < tokens.size() && IsWord(s, tokens[i], "SELECT")) return Ok();
  if (i < tokens.size() && IsWord(s, tokens[i], "WITH")) return checkWith(s, tokens, i + 1);
  return Fail(notOneQuery());
}

bool ReturnsRows(std::string_view sql, const Dialect* dialect) {
  Lexis lexis = LexisOf(dialect);
  std::string s = TrimTrailingSemicolon(sql, dialect);
  std::vector<Token> tokens = TokenizeSQL(s, lexis);
  size_t i = skipOpenParens(s, tokens, 0);
  if (i >= tokens.size()) return false;
  if (IsWord(s, tokens[i], "WITH")) return static_cast<bool>(checkWith(s, tokens, i + 1));
  for (std::string_view word : {"SELECT", "VALUES", "TABLE", "SHOW", "DESCRIBE", "DESC"}) {
    if (IsWord(s, tokens[i], word)) return true;
  }
  return false;
}

Result<std::string> WrapLimit(std::string_view sql, int64_t n, const Dialect* dialect) {
  ORVANE_ASSIGN(std::string s, inner(sql, n, dialect));
  return "SELECT * FROM (" + s + ") AS _orvane_preview LIMIT " + numfmt::Int(n);
}

Result<std::string> AppendLimit(std::string_view sql, int64_t n, const Dialect* dialect) {
  ORVANE_ASSIGN(std::string s, inner(sql, n, dialect));
  return s + " LIMIT " + numfmt::Int(n);
}

Result<std::string> WrapLimitDialect(const Dialect* dialect, std::string_view sql, int64_t n) {
  std::string id = dialect ? dialect->ID() : std::string();
  ORVANE_ASSIGN(std::string s, inner(sql, n, dialect));
  if (id == "oracle") {
    return "SELECT * FROM (" + s + ") orvane_preview FETCH NEXT " + numfmt::Int(n) + " ROWS ONLY";
  }
  if (id == "sqlserver") {
    return "SELECT TOP " + numfmt::Int(n) + " * FROM (" + s + ") AS orvane_preview";
  }
  if (id == "db2") {
    return "SELECT * FROM (" + s + ") AS orvane_preview FETCH FIRST " + numfmt::Int(n) +
           " ROWS ONLY";
  }
  return "SELECT * FROM (" + s + ") AS _orvane_preview LIMIT " + numfmt::Int(n);
}

Result<std::string> WrapLimitRownum(std::string_view sql, int64_t n) {
  ORVANE_ASSIGN(std::string s, inner(sql, n, &ForProvider("oracle")));
  return "SELECT * FROM (" + s + ") orvane_preview WHERE ROWNUM <= " + numfmt::Int(n);
}

}  // namespace orvane::sqldialect
