/*
 * Runs a small SELECT language over a table held in memory. parseQuery refuses words outside the
 * language and turns the text into a statement; viewParams then settles the caller's parameters,
 * and Compiler turns the WHERE tree into flat nodes whose operands are already in their column's
 * kind. Query evaluates those nodes row by row, sorts the numbers of the rows that pass, applies
 * the cap and copies cells out last. The nodes point into the statement and the table, so both
 * must outlive them. Failures travel as Result or Status values from the step that meets them.
 */
#include "docsource/collectionfile/query.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <unordered_set>

#include "base/numfmt.h"
#include "base/strings.h"

namespace orvane::docsource::collectionfile {

namespace patterns {
namespace {
// Groups 1 and 2 hold a quoted or bare qualifier, groups 3 and 4 the quoted or bare table: FROM
// "my s".t fills group 1 with my s and group 4 with t. A doubled quote inside a quoted name is
// captured still doubled.
const re2::RE2 kFromTable(
    R"re((?is)\bfrom\s+(?:(?:"((?:[^"]|"")*)"|([A-Za-z_][A-Za-z0-9_]*))\s*\.\s*)?)re"
    R"re((?:"((?:[^"]|"")*)"|([A-Za-z_][A-Za-z0-9_]*)))re");
// The parser's white space is Unicode's, so \s in these patterns stands for all of it.
std::string unicodeSpace(std::string_view pattern) {
  // The replacement is itself a bracket class, so a pattern given here must not use \s inside
  // brackets of its own. RE2's \s leaves out the vertical tab, which is why \v is listed beside
  // it.
  return strings::ReplaceAll(pattern, "\\s", "[\\s\\v\\x{85}\\p{Z}]");
}
// The one group captures the parameter, not the column: $X{NOTIN, city, names} yields names.
const re2::RE2 kXin(
    unicodeSpace(R"re((?i)\$X\{\s*(?:IN|NOTIN)\s*,\s*[^,]+,\s*([A-Za-z_][A-Za-z0-9_]*)\s*\})re"));
// Matches only when one parameter fills the whole list: IN ($P{a}) yields a, while IN ($P{a},
// $P{b}) does not match and has its parameters expanded in Compiler::inList instead.
const re2::RE2 kInParam(unicodeSpace(
    R"re((?i)\b(?:NOT\s+)?IN\s*\(\s*\$P\{\s*([A-Za-z_][A-Za-z0-9_]*)\s*\}\s*\))re"));
}  // namespace
const re2::RE2& FromTable() { return kFromTable; }
}  // namespace patterns

namespace {

bool wordByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool identStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Answers false when fewer bytes than w holds remain, so callers may try it right up to the end of
// the text.
bool startsFold(std::string_view s, size_t at, std::string_view w) {
  if (at + w.size() > s.size()) return false;
  for (size_t i = 0; i < w.size(); ++i) {
    if (lowerASCII(s[at + i]) != lowerASCII(w[i])) return false;
  }
  return true;
}

// Cuts the remainder at 40 bytes, so an error message stays short however long the query is.
std::string near(std::string_view rest) {
  std::string t = strings::TrimSpace(rest);
  if (t.size() > 40) t.resize(40);
  return strings::Quote(t);
}

}  // namespace

namespace {

// Calls `visit(i)` at each position of `text` outside quoted texts and quoted names, in order,
// and stops when it answers true; `visit` answers the position to go on from.
template <class Visit>
bool scanBare(std::string_view text, Visit&& visit) {
  bool inString = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      // Two quotes in a row inside a literal are one escaped quote: in 'it''s' LIMIT the scan
      // stays inside until the quote after s, so the LIMIT that follows is seen as bare.
      if (inString && i + 1 < text.size() && text[i + 1] == '\'') {
        i += 2;
      } else {
        inString = !inString;
        ++i;
      }
      continue;
    }
    if (inString) {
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
    // visit takes i by reference and must move it forward whenever it answers false, or this loop
    // would not end.
    if (visit(i)) return true;
  }
  return false;
}

}  // namespace

// Tries the word at one bare position after another, a byte at a time; the check of the byte to
// the left is what keeps LIKE from being found inside ILIKE.
bool containsKeyword(std::string_view text, std::string_view word) {
  return scanBare(text, [&](size_t& i) {
    if (startsFold(text, i, word) && (i == 0 || !wordByte(text[i - 1])) &&
        (i + word.size() == text.size() || !wordByte(text[i + word.size()]))) {
      return true;
    }
    ++i;
    return false;
  });
}

Status rejectUnsupported(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kRefused[] = {
      {"JOIN", "JOIN"},         {"UNION", "UNION"},       {"EXCEPT", "EXCEPT"},
      {"INTERSECT", "INTERSECT"}, {"GROUP", "GROUP BY"},  {"HAVING", "HAVING"},
      {"LIMIT", "LIMIT"},       {"OFFSET", "OFFSET"},     {"FETCH", "FETCH"},
      {"DISTINCT", "DISTINCT"}, {"LIKE", "LIKE"},         {"ILIKE", "ILIKE"},
      {"BETWEEN", "BETWEEN"},
  };
  // One pass over the text: each whole bare word is compared with the refused words, and the
  // message names the first of them in the list above that the text holds anywhere.
  constexpr size_t kCount = std::size(kRefused);
  bool found[kCount] = {};
  scanBare(text, [&](size_t& i) {
    if (!wordByte(text[i])) {
      ++i;
      return false;
    }
    size_t end = i;
    while (end < text.size() && wordByte(text[end])) ++end;
    const size_t size = end - i;
    // The bounds are the lengths of the shortest and longest refused words, JOIN and INTERSECT. A
    // refused word of a length outside them would not be found unless they are widened.
    if (size >= 4 && size <= 9) {
      for (size_t k = 0; k < kCount; ++k) {
        if (kRefused[k].first.size() == size && startsFold(text, i, kRefused[k].first)) found[k] = true;
      }
    }
    // Jumping over the whole word means group_id is compared as one word of eight bytes and cannot
    // match GROUP.
    i = end;
    return false;
  });
  // Walking the list rather than the text fixes which word is named: for a query with LIMIT before
  // JOIN the message names JOIN.
  for (size_t k = 0; k < kCount; ++k) {
    if (found[k]) return Failf("CSV queries do not support {}", kRefused[k].second);
  }
  return Ok();
}

// ---- parser

namespace {

// A recursive-descent reader with pos as its one cursor: a method that succeeds leaves pos after
// what it took, and a failed Result ends the whole parse, so callers restore nothing. s is a view,
// so the text must outlive the parser.
struct parser {
  std::string_view s;
  size_t pos = 0;
  int nesting = 0;  // open parentheses around the position

  bool atEnd() const { return pos >= s.size(); }
  // The zero byte given at the end equals none of the characters the callers look for, so they
  // need no end check of their own.
  char peek() const { return atEnd() ? '\0' : s[pos]; }
  std::string_view rest() const { return s.substr(std::min(pos, s.size())); }

  void skip() {
    while (pos < s.size()) {
      size_t p = pos;
      char32_t r = strings::DecodeRune(s, p);
      if (!strings::IsSpaceRune(r)) return;
      pos = p;
    }
  }

  // Moves past white space even when it answers false, but takes the word only as a whole, so
  // alternatives can be tried in turn. The check of the next byte keeps OR from being read out of
  // the ORDER that follows a WHERE clause.
  bool consumeKeyword(std::string_view w) {
    skip();
    if (!startsFold(s, pos, w)) return false;
    if (pos + w.size() < s.size() && wordByte(s[pos + w.size()])) return false;
    pos += w.size();
    return true;
  }

  // Reads a bare or double-quoted name and sets out only on success. In a quoted name a doubled
  // quote gives one, so "a""b" is read as a"b; an unclosed name answers false with pos still on
  // its opening quote.
  bool parseIdent(std::string& out) {
    skip();
    if (atEnd()) return false;
    if (s[pos] == '"') {
      std::string name;
      size_t p = pos + 1;
      for (;;) {
        if (p >= s.size()) return false;
        if (s[p] == '"') {
          if (p + 1 < s.size() && s[p + 1] == '"') {
            name.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        name.push_back(s[p++]);
      }
      pos = p;
      out = std::move(name);
      return true;
    }
    if (!identStart(static_cast<unsigned char>(s[pos]))) return false;
    size_t p = pos + 1;
    while (p < s.size() && wordByte(static_cast<unsigned char>(s[p]))) ++p;
    out = std::string(s.substr(pos, p - pos));
    pos = p;
    return true;
  }

  // Keeps just the last part of a dotted name, since each round overwrites part: t.price gives
  // price.
  Result<std::string> parseColumn() {
    std::string part;
    if (!parseIdent(part)) return Fail("CSV query is missing a field name");
    for (;;) {
      skip();
      if (peek() != '.') return part;
      ++pos;
      if (!parseIdent(part)) return Fail("CSV query has a broken field name");
    }
  }

  // The output name is the source name unless AS gives another. An alias without AS is not taken,
  // so SELECT a b FROM t fails afterwards on the missing FROM.
  Result<selectField> parseSelectItem() {
    ORVANE_ASSIGN(std::string source, parseColumn());
    skip();
    if (peek() == '(') return Fail("CSV queries do not support SQL functions");
    selectField f{source, source};
    if (consumeKeyword("AS")) {
      if (!parseIdent(f.name)) return Fail("CSV query is missing an alias");
    }
    return f;
  }

  // Reads the table name only to step over it: nothing of it reaches the statement, because Query
  // is handed its table by the caller.
  Status parseTableRef() {
    std::string part;
    if (!parseIdent(part)) return Fail("CSV query is missing a table name");
    for (;;) {
      skip();
      if (peek() != '.') break;
      ++pos;
      if (!parseIdent(part)) return Fail("CSV query has a broken table name");
    }
    skip();
    const size_t save = pos;
    const char c = peek();
    if (c == '"' || identStart(static_cast<unsigned char>(c))) {
      std::string alias;
      if (!parseIdent(alias)) {
        pos = save;
        return Ok();
      }
      static const std::string_view kClauses[] = {"JOIN",  "HAVING", "OFFSET", "ORDER",
                                                  "UNION", "WHERE",  "GROUP",  "LIMIT"};
      const std::string up = strings::ToUpper(alias);
      // A word after the table may open the next clause rather than be an alias. In FROM t WHERE
      // the word read is WHERE, so pos goes back and parseStatement finds the clause.
      for (auto w : kClauses) {
        if (up == w) {
          pos = save;
          return Ok();
        }
      }
      if (up == "AS") {
        if (!parseIdent(alias)) return Fail("CSV query is missing a table alias");
      }
    }
    return Ok();
  }

  // Needs pos on the opening quote, which it steps over unchecked. Two quotes in a row add one to
  // the text, so 'it''s' gives it's, and a single one ends it.
  Result<std::string> parseString() {
    ++pos;  // the opening quote
    std::string out;
    for (;;) {
      if (pos >= s.size()) return Fail("CSV query has an unterminated string");
      if (s[pos] == '\'') {
        if (pos + 1 < s.size() && s[pos + 1] == '\'') {
          out.push_back('\'');
          pos += 2;
          continue;
        }
        ++pos;
        return out;
      }
      out.push_back(s[pos++]);
    }
  }

  // Reads an unquoted date such as 2024-01-31. It must run before the number branch of parseValue,
  // whose loop takes digits and minus signs together and would swallow the whole date as one
  // token. When it answers false, pos has not moved.
  bool tryDateLiteral(Value& out) {
    std::string_view r = rest();
    if (r.size() < 10 || r[4] != '-' || r[7] != '-') return false;
    size_t n = 10;
    // With a T after the date the token runs on to white space, a comma or a closing parenthesis,
    // so in 2024-01-31T10:00:00) the time is taken and the parenthesis is left for the caller.
    if (r.size() > 10 && r[10] == 'T') {
      while (n < r.size() && r[n] != ')' && r[n] != ',') {
        size_t next = n;
        if (strings::IsSpaceRune(strings::DecodeRune(r, next))) break;
        n = next;
      }
    }
    // Ten bytes with dashes in the right places are only a candidate; typedToken decides whether
    // they make a date.
    Typed t = typedToken(r.substr(0, n));
    if (t.kind != kDate && t.kind != kDateTime) return false;
    out = std::move(t.value);
    pos += n;
    return true;
  }

  // Yields either a parameter's name, looked up later when the filter is compiled, or a literal
  // with isLit set. A column name is not a value here, so a = b is refused.
  Result<valueExpr> parseValue() {
    skip();
    valueExpr v;
    if (s.substr(pos).starts_with("$P{")) {
      pos += 3;
      if (!parseIdent(v.param)) return Fail("CSV query is missing a parameter name");
      skip();
      if (peek() != '}') return Fail("CSV query has a broken $P clause");
      ++pos;
      return v;
    }
    v.isLit = true;
    if (peek() == '\'') {
      ORVANE_ASSIGN(std::string text, parseString());
      v.lit = std::move(text);
      return v;
    }
    if (tryDateLiteral(v.lit)) return v;
    if (consumeKeyword("NULL")) return v;
    if (consumeKeyword("TRUE")) {
      v.lit = true;
      return v;
    }
    if (consumeKeyword("FALSE")) {
      v.lit = false;
      return v;
    }
    const char c = peek();
    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) {
      size_t e = pos + 1;
      // Signs are taken anywhere in the token so that an exponent such as 1e-5 stays whole; the
      // token tests below decide whether the result is a number.
      while (e < s.size() && ((s[e] >= '0' && s[e] <= '9') || s[e] == '.' || s[e] == 'e' ||
                              s[e] == 'E' || s[e] == '+' || s[e] == '-')) {
        ++e;
      }
      std::string_view tok = s.substr(pos, e - pos);
      pos = e;
      const std::string bad = fmt::format("CSV query has an invalid number {}", strings::Quote(tok));
      if (isIntegerToken(tok)) {
        int64_t n = 0;
        auto res = std::from_chars(tok.data(), tok.data() + tok.size(), n);
        // An integer token outside int64 is refused instead of being rounded to a float;
        // from_chars reports it as out of range.
        if (res.ec != std::errc()) return Fail(bad);
        v.lit = n;
        return v;
      }
      if (isDecimalToken(tok) || (tok[0] == '+' && isIntegerToken(tok.substr(1)))) {
        double f = 0;
        if (!readFloat(tok, f)) return Fail(bad);
        v.lit = f;
        return v;
      }
      return Fail(bad);
    }
    return Failf("CSV query has an unsupported value near {}", near(rest()));
  }

  // Accepts an empty list and a comma before the closing parenthesis: () gives no values and (1,
  // 2,) gives two.
  Result<std::vector<valueExpr>> parseValueList() {
    skip();
    if (peek() != '(') return Fail("CSV query IN clause is missing '('");
    ++pos;
    std::vector<valueExpr> out;
    skip();
    if (peek() == ')') {
      ++pos;
      return out;
    }
    for (;;) {
      ORVANE_ASSIGN(valueExpr v, parseValue());
      out.push_back(std::move(v));
      skip();
      if (peek() == ',') {
        ++pos;
        skip();
        if (peek() == ')') {
          ++pos;
          return out;
        }
        continue;
      }
      if (peek() == ')') {
        ++pos;
        return out;
      }
      return Failf("CSV query IN clause has unsupported syntax near {}", near(rest()));
    }
  }

  Result<std::string> parseCmpOp() {
    skip();
    // Two-character operators come before their own first characters; otherwise <= would be read
    // as < and leave the = for parseValue to refuse.
    static const std::string_view kOps[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
    for (auto op : kOps) {
      if (rest().starts_with(op)) {
        pos += op.size();
        // Both spellings of not-equal leave here as <>, the one that cmpOp knows.
        return std::string(op == "!=" ? "<>" : op);
      }
    }
    return Failf("CSV query has an unsupported comparison near {}", near(rest()));
  }

  // Called with pos on the three bytes of $X{, which parsePrimary has matched. The result is an
  // ordinary predIn whose list holds one parameter, so $X{IN, city, p} and city IN ($P{p}) are
  // evaluated alike.
  Result<predPtr> parseXin() {
    pos += 3;
    predIn in;
    if (consumeKeyword("NOTIN")) {
      in.not_ = true;
    } else if (!consumeKeyword("IN")) {
      return Fail("CSV queries only support $X{IN} and $X{NOTIN}");
    }
    skip();
    if (peek() != ',') return Fail("CSV query has a broken $X clause");
    ++pos;
    ORVANE_ASSIGN(in.col, parseColumn());
    skip();
    if (peek() != ',') return Fail("CSV query has a broken $X clause");
    ++pos;
    valueExpr v;
    if (!parseIdent(v.param)) return Fail("CSV query $X clause is missing a parameter name");
    skip();
    if (peek() != '}') return Fail("CSV query has a broken $X clause");
    ++pos;
    in.vals.push_back(std::move(v));
    return std::make_unique<pred>(std::move(in));
  }

  // Reads one term: a parenthesized condition, a $X clause, or a column followed by IS, IN, NOT IN
  // or a comparison. NOT has no general form, so it is accepted only in front of IN or after IS.
  Result<predPtr> parsePrimary() {
    skip();
    if (peek() == '(') {
      // Each level costs three frames of this parser: the bound keeps it within any stack.
      if (++nesting > kMaxNesting) {
        return Failf("CSV query nests parentheses deeper than {} levels", kMaxNesting);
      }
      ++pos;
      ORVANE_ASSIGN(predPtr inner, parseOr());
      skip();
      if (peek() != ')') return Fail("CSV query is missing a closing parenthesis");
      ++pos;
      // Reached only on success; a failure above leaves the count raised, which has no effect
      // because it ends the parse.
      --nesting;
      return inner;
    }
    if (startsFold(s, pos, "$X{")) return parseXin();
    ORVANE_ASSIGN(std::string col, parseColumn());
    skip();
    if (peek() == '(') return Fail("CSV queries do not support SQL functions");
    if (consumeKeyword("IS")) {
      // consumeKeyword both records NOT and steps over it, so the check below looks for NULL in
      // either form.
      predNull n{col, consumeKeyword("NOT")};
      if (!consumeKeyword("NULL")) return Fail("CSV query has IS without NULL");
      return std::make_unique<pred>(std::move(n));
    }
    bool negated = false;
    if (consumeKeyword("NOT")) {
      if (!consumeKeyword("IN")) {
        return Fail("CSV queries do not support NOT except NOT IN and IS NOT NULL");
      }
      negated = true;
    } else if (!consumeKeyword("IN")) {
      ORVANE_ASSIGN(std::string op, parseCmpOp());
      ORVANE_ASSIGN(valueExpr v, parseValue());
      return std::make_unique<pred>(predCmp{col, std::move(op), std::move(v)});
    }
    ORVANE_ASSIGN(auto vals, parseValueList());
    return std::make_unique<pred>(predIn{col, negated, std::move(vals)});
  }

  // AND binds tighter than OR because parseOr takes its operands from here: a OR b AND c becomes a
  // OR (b AND c). The loop builds a left-leaning tree, so a long chain deepens the tree but not
  // the parser's stack.
  Result<predPtr> parseAnd() {
    ORVANE_ASSIGN(predPtr left, parsePrimary());
    while (consumeKeyword("AND")) {
      ORVANE_ASSIGN(predPtr right, parsePrimary());
      left = std::make_unique<pred>(predAnd{std::move(left), std::move(right)});
    }
    return left;
  }

  Result<predPtr> parseOr() {
    ORVANE_ASSIGN(predPtr left, parseAnd());
    while (consumeKeyword("OR")) {
      ORVANE_ASSIGN(predPtr right, parseAnd());
      left = std::make_unique<pred>(predOr{std::move(left), std::move(right)});
    }
    return left;
  }

  // Reads the clauses in their fixed order: select list, FROM, WHERE, ORDER BY. It stops after the
  // last one it recognises and leaves whatever follows for parseQuery to refuse.
  Result<statement> parseStatement() {
    statement st;
    if (!consumeKeyword("SELECT")) return Fail("CSV query must be a single SELECT");
    skip();
    if (peek() == '*') {
      ++pos;
      st.star = true;
    } else {
      for (;;) {
        ORVANE_ASSIGN(selectField f, parseSelectItem());
        st.fields.push_back(std::move(f));
        skip();
        if (peek() != ',') break;
        ++pos;
      }
    }
    if (!consumeKeyword("FROM")) return Fail("CSV query is missing FROM");
    ORVANE_TRY(parseTableRef());
    if (consumeKeyword("WHERE")) {
      ORVANE_ASSIGN(st.where, parseOr());
    }
    if (consumeKeyword("ORDER")) {
      if (!consumeKeyword("BY")) return Fail("CSV query has ORDER without BY");
      for (;;) {
        orderField o;
        ORVANE_ASSIGN(o.name, parseColumn());
        if (consumeKeyword("DESC")) {
          o.desc = true;
        } else {
          // Ascending is the default, so ASC is stepped over if present and its absence is no
          // error.
          consumeKeyword("ASC");
        }
        st.order.push_back(std::move(o));
        skip();
        if (peek() != ',') break;
        ++pos;
      }
    }
    return st;
  }
};

}  // namespace

// Refused words are looked for before parsing, so a query with LIMIT gets a message naming it
// rather than one about leftover syntax. One closing semicolon is dropped; anything left after the
// statement, a second semicolon included, is an error.
Result<statement> parseQuery(std::string_view text) {
  std::string t = strings::TrimSpace(text);
  if (!t.empty() && t.back() == ';') {
    t.pop_back();
    t = strings::TrimSpace(t);
  }
  if (t.empty()) return Fail("CSV query is empty");
  ORVANE_TRY(rejectUnsupported(t));
  // The parser views t, which lives until this call returns; the statement holds strings of its
  // own and can be handed out.
  parser p{t};
  ORVANE_ASSIGN(statement st, p.parseStatement());
  p.skip();
  if (!p.atEnd()) return Failf("CSV query has unsupported syntax near {}", near(p.rest()));
  return st;
}

// ---- parameters

namespace {

// Levels of lists and maps around the deepest value of v, counted without recursion; the count
// stops once it passes limit.
int jsonDepth(const json::Value& v, int limit) {
  // A plain value counts 0, an empty list 1, and [[1]] counts 2.
  if (!v.is_structured()) return 0;
  std::vector<std::pair<const json::Value*, int>> stack{{&v, 1}};
  int deepest = 1;
  while (!stack.empty()) {
    const auto [x, d] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, d);
    // The first level past limit settles the answer, so the rest of the value is not walked. The
    // result is therefore exact only up to limit.
    if (deepest > limit) break;
    for (const auto& e : *x) {
      if (e.is_structured()) stack.push_back({&e, d + 1});
    }
  }
  return deepest;
}

// Turns 3.0 into the text 3, which coerce can then read for an integer column, while 2.5 keeps its
// fraction.
std::string jsonPlain(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  // Integers stay exact. The page's lists arrive with every number a float, so a float with an
  // integral value in the exact range reads as that integer too.
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return numfmt::Int(v.get<int64_t>());
  if (v.is_number()) {
    const double f = v.get<double>();
    if (std::trunc(f) == f && std::abs(f) < 9007199254740992.0) {
      return numfmt::Int(static_cast<int64_t>(f));
    }
    return numfmt::Shortest(f);
  }
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_null()) return "<nil>";
  return v.dump();  // the query refuses values nested deeper than kMaxNesting first
}

// Blank entries vanish here, so a list made only of blanks counts as no selection at all.
std::vector<std::string> trimMulti(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const auto& s : in) {
    std::string t = strings::TrimSpace(s);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> listTexts(const json::Value& arr) {
  std::vector<std::string> texts;
  for (const auto& e : arr) {
    if (!e.is_null()) texts.push_back(jsonPlain(e));
  }
  return trimMulti(texts);
}

}  // namespace

// Reads one text as a list, trying a JSON array first and commas second: ["a,b", null, 3] gives
// the two texts a,b and 3. Text in brackets that is not JSON, or that nests too deeply, is split
// at its commas like any other.
std::vector<std::string> splitMultiString(std::string_view text) {
  std::string t = strings::TrimSpace(text);
  if (t.empty() || t == "[]") return {};
  if (t.front() == '[' && t.back() == ']') {
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value to be
    // tested below.
    json::Value v = json::Value::parse(t, nullptr, false);
    if (!v.is_discarded() && v.is_array() && jsonDepth(v, kMaxNesting) <= kMaxNesting) {
      return listTexts(v);
    }
  }
  if (t.find(',') == std::string::npos) return {t};
  return trimMulti(strings::Split(t, ","));
}

// Brings the shapes a parameter can arrive in to one list of texts: absent or null gives none, an
// array gives its entries, and a text is split, so "a,b" selects a and b. A single number such as
// 5 becomes one text.
std::vector<std::string> coerceMultiStrings(const json::Value* v) {
  if (v == nullptr || v->is_null()) return {};
  if (v->is_array()) return listTexts(*v);
  if (v->is_string()) return splitMultiString(v->get_ref<const std::string&>());
  return splitMultiString(jsonPlain(*v));
}

namespace {

// The piece is made anew for each pattern, so both search the text from its start. Sorting before
// unique leaves a parameter named once however often it occurs.
std::vector<std::string> multiParamNames(std::string_view sql) {
  std::vector<std::string> names;
  for (const re2::RE2* re : {&patterns::kXin, &patterns::kInParam}) {
    re2::StringPiece in(sql.data(), sql.size());
    std::string name;
    while (re2::RE2::FindAndConsume(&in, *re, &name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

json::Value multiList(const json::Value* cur) {
  json::Value list = json::Value::array();
  for (auto& t : coerceMultiStrings(cur)) list.push_back(std::move(t));
  return list;
}

// The caller's values with the multi-valued parameters of one query as lists of texts, without
// copying the caller's map.
struct ParamView {
  const Params* caller = nullptr;
  std::map<std::string, json::Value, std::less<>> lists;

  // The lists win over the caller's entry of the same name, so a multi-valued parameter reads as
  // its normalized list wherever the query uses it. A null pointer means that neither holds the
  // name.
  const json::Value* find(const std::string& name) const {
    if (auto it = lists.find(name); it != lists.end()) return &it->second;
    if (caller == nullptr) return nullptr;
    auto it = caller->find(name);
    return it == caller->end() ? nullptr : &it->second;
  }
};

// Every parameter the statement or its multi-valued clauses read; one nested past kMaxNesting
// is refused before anything copies, dumps or compares it (each of those recurses per level).
Result<ParamView> viewParams(std::string_view sql, const statement& st, const Params* params) {
  ParamView view{params, {}};
  const std::vector<std::string> multi = multiParamNames(sql);
  std::vector<std::string> names = multi;
  // An explicit stack walks the tree, because a chain of ANDs leans about as deep as it has terms
  // and recursion would follow it all the way down.
  std::vector<const pred*> stack;
  if (st.where) stack.push_back(st.where.get());
  while (!stack.empty()) {
    const pred* p = stack.back();
    stack.pop_back();
    if (const auto* a = std::get_if<predAnd>(&p->node)) {
      stack.push_back(a->left.get());
      stack.push_back(a->right.get());
    } else if (const auto* o = std::get_if<predOr>(&p->node)) {
      stack.push_back(o->left.get());
      stack.push_back(o->right.get());
    } else if (const auto* c = std::get_if<predCmp>(&p->node)) {
      if (!c->val.isLit) names.push_back(c->val.param);
    } else if (const auto* in = std::get_if<predIn>(&p->node)) {
      for (const auto& v : in->vals) {
        if (!v.isLit) names.push_back(v.param);
      }
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (params != nullptr) {
    for (const auto& name : names) {
      auto it = params->find(name);
      if (it != params->end() && jsonDepth(it->second, kMaxNesting) > kMaxNesting) {
        return Failf("CSV query parameter {} nests deeper than {} levels", strings::Quote(name),
                     kMaxNesting);
      }
    }
  }
  for (const auto& name : multi) {
    const json::Value* cur = nullptr;
    if (params != nullptr) {
      auto it = params->find(name);
      if (it != params->end()) cur = &it->second;
    }
    // Set for a parameter the caller left out as well: it becomes an empty list, which
    // resolveValue reads as null and inList as no selection.
    view.lists[name] = multiList(cur);
  }
  return view;
}

}  // namespace

// Returns a copy of the caller's map in which the multi-valued parameters of sql are arrays of
// texts, the form that viewParams keeps beside the map. A missing one is added as an empty array;
// the other parameters stay as they came.
Params NormalizeParams(std::string_view sql, const Params* params) {
  Params out = params ? *params : Params{};
  for (const auto& name : multiParamNames(sql)) {
    auto it = out.find(name);
    out[name] = multiList(it == out.end() ? nullptr : &it->second);
  }
  return out;
}

// ---- evaluation

namespace {

// A list or map given where one value belongs, kept as its JSON text together with the type word
// used in error messages.
struct Other {
  std::string type;
  std::string text;
};
using Operand = std::variant<std::monostate, std::string, int64_t, double, bool, Date, DateTime, Other>;

Operand fromValue(const Value& v) {
  return std::visit([](const auto& x) -> Operand { return x; }, v);
}

Operand fromJSON(const json::Value& v) {
  if (v.is_null()) return std::monostate{};
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    // Up to INT64_MAX an unsigned number stays an exact integer; above it the value becomes a
    // float, which may round it.
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
    return static_cast<double>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return v.get<double>();
  return Other{v.is_array() ? "list" : "map", v.dump()};
}

std::string typeName(const Operand& v) {
  // The case numbers are positions in Operand's list of alternatives, so the two must change
  // together.
  switch (v.index()) {
    case 0: return "nil";
    case 1: return "string";
    case 2: return "int64";
    case 3: return "float64";
    case 4: return "bool";
    case 5: return "Date";
    case 6: return "DateTime";
    default: return std::get<Other>(v).type;
  }
}

bool isNull(const Operand& v) { return std::holds_alternative<std::monostate>(v); }

// The instant of a Date or DateTime held by an operand or a cell.
template <class V>
bool instantOf(const V& v, DateTime& t) {
  if (const auto* d = std::get_if<Date>(&v)) {
    t = {d->sec, d->nsec};
    return true;
  }
  if (const auto* d = std::get_if<DateTime>(&v)) {
    t = *d;
    return true;
  }
  return false;
}

// Brings an operand or a cell to Date or DateTime. An empty text gives the null value and other
// text must parse as a time; numbers, booleans, lists and maps fail with the name of their type.
Result<Value> coerceTime(std::string_view kind, const Operand& v) {
  DateTime t;
  if (instantOf(v, t)) {
    if (kind == kDate) return Value(Date{t.sec, t.nsec});
    return Value(t);
  }
  if (const auto* s = std::get_if<std::string>(&v)) {
    if (s->empty()) return Value();
    if (!parseDateTime(*s, t)) {
      return Failf("CSV query cannot compare a {} field with {}", kind, strings::Quote(*s));
    }
    if (kind == kDate) {
      // A date field takes only the day of a text that carries a time. The remainder is made
      // non-negative first, so instants before second 0 round down too: for sec -1 it is 86399,
      // and the result is -86400, the start of that day, where a bare % would give 0.
      if (s->size() > 10) return Value(Date{t.sec - (((t.sec % 86400) + 86400) % 86400), 0});
      return Value(Date{t.sec, t.nsec});
    }
    return Value(t);
  }
  return Failf("CSV query cannot compare a {} field with {}", kind, typeName(v));
}

std::string operandText(const Operand& v) {
  if (const auto* o = std::get_if<Other>(&v)) return o->text;
  if (isNull(v)) return "<nil>";
  return PlainText(std::visit(
      [](const auto& x) -> Value {
        // Other has already returned above; the branch is here because a visitor must compile for
        // every alternative.
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Other>) {
          return std::string();
        } else {
          return x;
        }
      },
      v));
}

// Brings a value to the column's kind so that cmpValues compares like with like. Null stays null,
// and an empty text becomes null for the integer, decimal, boolean and time kinds. What cannot be
// converted is an error rather than a mismatch.
Result<Value> coerce(std::string_view kind, const Operand& v) {
  if (isNull(v)) return Value();
  if (kind == kString) {
    if (const auto* s = std::get_if<std::string>(&v)) return Value(*s);
    if (const auto* f = std::get_if<double>(&v)) return Value(numfmt::Plain(*f));
    return Value(operandText(v));
  }
  if (kind == kInteger) {
    if (const auto* i = std::get_if<int64_t>(&v)) return Value(*i);
    if (const auto* f = std::get_if<double>(&v)) {
      // A float passes only as a whole number inside int64: 3.0 becomes 3 and 3.5 fails. The upper
      // bound is strict because 9223372036854775808 can be held by a float but is one past the
      // largest int64, and casting it would be undefined.
      if (std::isfinite(*f) && std::trunc(*f) == *f && *f >= -9223372036854775808.0 &&
          *f < 9223372036854775808.0) {
        return Value(static_cast<int64_t>(*f));
      }
      return Failf("CSV query cannot compare an integer field with decimal {}", numfmt::Shortest(*f));
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
      if (s->empty()) return Value();
      int64_t n = 0;
      if (isIntegerToken(*s) &&
          std::from_chars(s->data(), s->data() + s->size(), n).ec == std::errc()) {
        return Value(n);
      }
      return Failf("CSV query cannot compare an integer field with {}", strings::Quote(*s));
    }
    return Failf("CSV query cannot compare an integer field with {}", typeName(v));
  }
  if (kind == kDecimal) {
    if (const auto* i = std::get_if<int64_t>(&v)) return Value(static_cast<double>(*i));
    if (const auto* f = std::get_if<double>(&v)) return Value(*f);
    if (const auto* s = std::get_if<std::string>(&v)) {
      if (s->empty()) return Value();
      double f = 0;
      // Integer tokens are let in beside decimal ones, so the text 5 can be compared with a
      // decimal column.
      if ((isDecimalToken(*s) || isIntegerToken(*s)) && readFloat(*s, f)) return Value(f);
      return Failf("CSV query cannot compare a decimal field with {}", strings::Quote(*s));
    }
    return Failf("CSV query cannot compare a decimal field with {}", typeName(v));
  }
  if (kind == kBoolean) {
    if (const auto* b = std::get_if<bool>(&v)) return Value(*b);
    if (const auto* s = std::get_if<std::string>(&v)) {
      const std::string l = strings::ToLower(*s);
      if (l.empty()) return Value();
      if (l == "true") return Value(true);
      if (l == "false") return Value(false);
      return Failf("CSV query cannot compare a boolean field with {}", strings::Quote(*s));
    }
    return Failf("CSV query cannot compare a boolean field with {}", typeName(v));
  }
  if (kind == kDate || kind == kDateTime) return coerceTime(kind, v);
  // A kind outside the six leaves the value as it is.
  if (const auto* o = std::get_if<Other>(&v)) return Value(o->text);
  return std::visit(
      [](const auto& x) -> Value {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Other>) {
          return x.text;
        } else {
          return x;
        }
      },
      v);
}

// The six kinds as codes, so a row's comparison does not compare kind texts.
enum class K : uint8_t { kStr, kInt, kDec, kBool, kDay, kInstant, kOther };

// kOther stands for an empty or unknown kind, for which cmpValues falls back to comparing texts.
K kindCode(std::string_view kind) {
  if (kind == kString) return K::kStr;
  if (kind == kInteger) return K::kInt;
  if (kind == kDecimal) return K::kDec;
  if (kind == kBoolean) return K::kBool;
  if (kind == kDate) return K::kDay;
  if (kind == kDateTime) return K::kInstant;
  return K::kOther;
}

bool isNullValue(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// Whether a cell already holds its column kind's value type, so it needs no coercion.
bool holdsKind(K kind, const Value& v) {
  // The case numbers are positions in Value's list of alternatives. A null cell and an unknown
  // kind both answer false, which sends the value through coerce.
  switch (v.index()) {
    case 1: return kind == K::kStr;
    case 2: return kind == K::kInt;
    case 3: return kind == K::kDec;
    case 4: return kind == K::kBool;
    case 5: return kind == K::kDay;
    case 6: return kind == K::kInstant;
    default: return false;
  }
}

int cmpInstant(const DateTime& a, const DateTime& b) {
  if (a.sec != b.sec) return a.sec < b.sec ? -1 : 1;
  if (a.nsec != b.nsec) return a.nsec < b.nsec ? -1 : 1;
  return 0;
}

// Orders two values as -1, 0 or 1. The typed branches need both sides to hold the kind's type;
// otherwise two texts are compared byte by byte, and anything else by its plain text. A NaN is
// neither less nor greater, so it gives 0 against any float.
int cmpValues(K kind, const Value& a, const Value& b) {
  switch (kind) {
    case K::kBool: {
      const auto* x = std::get_if<bool>(&a);
      const auto* y = std::get_if<bool>(&b);
      if (x && y) return static_cast<int>(*x) - static_cast<int>(*y);
      break;
    }
    case K::kInt: {
      const auto* x = std::get_if<int64_t>(&a);
      const auto* y = std::get_if<int64_t>(&b);
      if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
      break;
    }
    case K::kDec: {
      const auto* x = std::get_if<double>(&a);
      const auto* y = std::get_if<double>(&b);
      if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
      break;
    }
    case K::kDay:
    case K::kInstant: {
      DateTime x, y;
      if (instantOf(a, x) && instantOf(b, y)) return cmpInstant(x, y);
      break;
    }
    default: break;
  }
  const std::string* x = std::get_if<std::string>(&a);
  const std::string* y = std::get_if<std::string>(&b);
  if (x && y) {
    const int c = x->compare(*y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const std::string sx = PlainText(a), sy = PlainText(b);
  const int c = sx.compare(sy);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A coerced value as a key under which cmpValues finds two values equal exactly when their
// keys are equal (NaN, equal to everything, is kept apart by the caller).
std::string_view keyOf(K kind, const Value& v, std::string& buf) {
  // The key is the value's raw bytes held in buf. The view lasts only until buf changes, so the
  // set has to store its own copy.
  auto raw = [&](const auto& x) {
    buf.assign(reinterpret_cast<const char*>(&x), sizeof x);
    return std::string_view(buf);
  };
  switch (kind) {
    case K::kInt:
      if (const auto* i = std::get_if<int64_t>(&v)) return raw(*i);
      break;
    case K::kDec:
      // Negative and positive zero compare equal but differ in their bytes, so both are keyed as
      // 0.0.
      if (const auto* f = std::get_if<double>(&v)) return raw(*f == 0 ? 0.0 : *f);
      break;
    case K::kBool:
      if (const auto* b = std::get_if<bool>(&v)) return *b ? "1" : "0";
      break;
    case K::kDay:
    case K::kInstant: {
      DateTime t;
      if (instantOf(v, t)) {
        const int64_t parts[2] = {t.sec, t.nsec};
        buf.assign(reinterpret_cast<const char*>(parts), sizeof parts);
        return buf;
      }
      break;
    }
    default: break;
  }
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  buf = PlainText(v);
  return buf;
}

bool isNaN(const Value& v) {
  const auto* f = std::get_if<double>(&v);
  return f && std::isnan(*f);
}

// Together with std::equal_to<> the transparent tag lets the set be searched with a string_view,
// so a row's lookup need not build a string.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// An IN list coerced to its column's kind once per query. Items are compared in list order
// until one matches, so an item that cannot be coerced matters only to a cell no earlier item
// matched: the items before it go into the set, it is kept as the failure, the rest never count.
struct InList {
  bool always = false;  // only parameters, none holding a value: every row passes
  // Whether items remain once NULL literals and blank parameter entries are dropped. With none
  // left and always unset, a cell with a value fails IN and passes NOT IN.
  bool anyItem = false;
  bool anyValue = false;  // an item before the failure that coerced to a value
  // cmpValues finds a NaN equal to any float, so a list with such an item matches whatever value
  // the cell holds.
  bool nanItem = false;
  std::optional<Error> failure;
  std::unordered_set<std::string, KeyHash, std::equal_to<>> keys;
};

enum class CmpOp : uint8_t { kEq, kNe, kLt, kLe, kGt, kGe };

CmpOp cmpOp(std::string_view op) {
  if (op == "=") return CmpOp::kEq;
  if (op == "<>") return CmpOp::kNe;
  if (op == "<") return CmpOp::kLt;
  if (op == "<=") return CmpOp::kLe;
  if (op == ">") return CmpOp::kGt;
  // Only >= is left at this point, because parseCmpOp lets no other operator through.
  return CmpOp::kGe;
}

// The filter as the query runs it: AND and OR chains flattened into lists, so the depth of
// this tree is bounded by the parser's nesting limit however many terms a chain holds.
struct Node {
  enum Op : uint8_t { kAnd, kOr, kNull, kCmp, kIn } op = kAnd;
  std::vector<Node> kids;
  // Stays -1 for a name the table lacks; evalNode reports the name when a row reaches the node.
  int column = -1;
  // Kept for the error message. It points at the string in the statement's tree, as opText does,
  // while kind views the table's own text.
  const std::string* colName = nullptr;
  std::string_view kind;
  K k = K::kStr;
  bool negate = false;
  CmpOp cmp = CmpOp::kEq;
  const std::string* opText = nullptr;
  // Whether the operand was null before coercion, as a missing parameter is; the row test is then
  // false for any cell.
  bool operandNull = true;
  Result<Value> value = Value();  // the comparison operand in the column's kind
  std::unique_ptr<InList> in;
  // A comparison whose column keeps its cells in a vector of the kind's own type, and whose
  // operand coerced to that type: the cell is compared where it is kept.
  ColumnStore::Type direct = ColumnStore::kAll;
};

// The store type a column of kind k keeps when every cell holds k's own value type.
ColumnStore::Type ownType(K k) {
  switch (k) {
    case K::kStr: return ColumnStore::kText;
    case K::kInt: return ColumnStore::kInt;
    case K::kDec: return ColumnStore::kDec;
    // Booleans, dates and unknown kinds have no direct path and are compared as Values.
    default: return ColumnStore::kAll;
  }
}

template <class T>
int cmp3(const T& x, const T& y) {
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Turns the statement's predicate tree into Nodes once per query, so that finding columns, looking
// up parameters and coercing operands are not repeated for each row.
struct Compiler {
  const Table& table;
  const ParamView& params;

  // A list given where one value is wanted counts as its first entry, and an empty list or a
  // missing parameter as null: with p = [7, 8], a = $P{p} compares a with 7.
  Operand resolveValue(const valueExpr& v) const {
    if (v.isLit) return fromValue(v.lit);
    const json::Value* e = params.find(v.param);
    if (e == nullptr) return std::monostate{};
    if (e->is_array()) {
      if (e->empty()) return std::monostate{};
      return fromJSON((*e)[0]);
    }
    return fromJSON(*e);
  }

  void column(Node& n, const std::string& col) const {
    n.colName = &col;
    n.column = table.IndexOf(col);
    if (n.column >= 0) {
      n.kind = table.columns[static_cast<size_t>(n.column)].kind;
      n.k = kindCode(n.kind);
    }
  }

  std::unique_ptr<InList> inList(const predIn& in, const Node& n) const {
    auto out = std::make_unique<InList>();
    std::vector<Operand> items;
    // Starts out false for an empty list, so IN () is not taken for an empty selection: it passes
    // no row, while NOT IN () passes the rows that have a value.
    bool onlyParams = !in.vals.empty();
    for (const auto& v : in.vals) {
      if (v.isLit) {
        onlyParams = false;
        // NULL literals are dropped, so NOT IN (1, NULL) passes a cell holding 2, where SQL's
        // three-valued logic would not.
        if (!std::holds_alternative<std::monostate>(v.lit)) items.push_back(fromValue(v.lit));
        continue;
      }
      for (auto& t : coerceMultiStrings(params.find(v.param))) items.emplace_back(std::move(t));
    }
    // An absent or empty selection filters nothing, IN and NOT IN alike, as the report engine
    // turns $X{IN|NOTIN} over an empty collection into 0 = 0.
    out->always = onlyParams && items.empty();
    out->anyItem = !items.empty();
    if (n.column < 0) return out;
    std::string buf;
    for (const auto& item : items) {
      // For an integer column, IN ('1', 'x', '2') puts 1 into the set and stops at x: a cell of 1
      // matches, and a cell of 2 gets the failure.
      auto v = coerce(n.kind, item);
      if (!v) {
        out->failure = v.error();
        break;
      }
      if (isNullValue(*v)) continue;
      out->anyValue = true;
      if (isNaN(*v)) out->nanItem = true;
      out->keys.emplace(keyOf(n.k, *v, buf));
    }
    return out;
  }

  Node leaf(const pred& p) const {
    Node n;
    if (const auto* x = std::get_if<predNull>(&p.node)) {
      n.op = Node::kNull;
      n.negate = x->not_;
      column(n, x->col);
    } else if (const auto* c = std::get_if<predCmp>(&p.node)) {
      n.op = Node::kCmp;
      column(n, c->col);
      n.cmp = cmpOp(c->op);
      n.opText = &c->op;
      const Operand operand = resolveValue(c->val);
      n.operandNull = isNull(operand);
      if (n.column >= 0 && !n.operandNull) {
        // A failure is stored, not returned: evalNode reports it at the first row that needs the
        // operand, so a term that AND or OR cuts off, or whose cells are all null, does not fail
        // the query.
        n.value = coerce(n.kind, operand);
        const ColumnStore::Type own = ownType(n.k);
        // The last test compares a position in Value's alternatives with a store type, so the type
        // numbers for text, integer and decimal must equal those positions. It also shuts out an
        // operand that coerced to null.
        if (n.value && own != ColumnStore::kAll && table.Store(static_cast<size_t>(n.column)).type == own &&
            n.value->index() == static_cast<size_t>(own)) {
          n.direct = own;
        }
      }
    } else {
      const auto& in = std::get<predIn>(p.node);
      n.op = Node::kIn;
      n.negate = in.not_;
      column(n, in.col);
      n.in = inList(in, n);
    }
    return n;
  }

  // Recurses only where AND and OR alternate, which takes a parenthesis per two levels.
  Node compile(const pred& p) const {
    const bool isAnd = std::holds_alternative<predAnd>(p.node);
    if (!isAnd && !std::holds_alternative<predOr>(p.node)) return leaf(p);
    Node n;
    n.op = isAnd ? Node::kAnd : Node::kOr;
    std::vector<const pred*> stack{&p};
    while (!stack.empty()) {
      const pred* q = stack.back();
      stack.pop_back();
      if (const auto* a = isAnd ? std::get_if<predAnd>(&q->node) : nullptr) {
        // Right goes on the stack first so that left comes off first: a AND b AND c gives its kids
        // in the order written. evalNode stops at the first kid that settles the answer, so this
        // order also decides which errors can show.
        stack.push_back(a->right.get());
        stack.push_back(a->left.get());
      } else if (const auto* o = isAnd ? nullptr : std::get_if<predOr>(&q->node)) {
        stack.push_back(o->right.get());
        stack.push_back(o->left.get());
      } else {
        n.kids.push_back(compile(*q));
      }
    }
    return n;
  }
};

Error unknownField(const std::string& col) {
  return Error(fmt::format("CSV query references unknown field {}", strings::Quote(col)));
}

// Whether a three-way comparison's answer `r` satisfies `op`.
bool holds(CmpOp op, int r) {
  switch (op) {
    case CmpOp::kEq: return r == 0;
    case CmpOp::kNe: return r != 0;
    case CmpOp::kLt: return r < 0;
    case CmpOp::kLe: return r <= 0;
    case CmpOp::kGt: return r > 0;
    case CmpOp::kGe: return r >= 0;
  }
  return false;
}

// Answers whether one row passes. AND stops at its first false term and OR at its first true one,
// and an error in a term that is reached is passed up. A comparison with null is plainly false;
// there is no third truth value.
Result<bool> evalNode(const Node& n, const Table& t, size_t row) {
  switch (n.op) {
    case Node::kAnd:
      for (const auto& k : n.kids) {
        ORVANE_ASSIGN(bool v, evalNode(k, t, row));
        if (!v) return false;
      }
      return true;
    case Node::kOr:
      for (const auto& k : n.kids) {
        ORVANE_ASSIGN(bool v, evalNode(k, t, row));
        if (v) return true;
      }
      return false;
    case Node::kNull: {
      if (n.column < 0) return std::unexpected(unknownField(*n.colName));
      const bool isnull = t.Store(static_cast<size_t>(n.column)).IsNull(row);
      return n.negate ? !isnull : isnull;
    }
    case Node::kCmp: {
      if (n.column < 0) return std::unexpected(unknownField(*n.colName));
      if (n.direct != ColumnStore::kAll) {
        const ColumnStore& s = t.Store(static_cast<size_t>(n.column));
        if (s.IsNull(row)) return false;
        int r = 0;
        if (n.direct == ColumnStore::kText) {
          const std::string_view x = s.Text(row);
          const std::string& y = std::get<std::string>(*n.value);
          // Equality needs no ordering, so texts of different lengths are told apart without
          // looking at their bytes.
          if (n.cmp == CmpOp::kEq || n.cmp == CmpOp::kNe) {
            const bool eq = x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
            return eq == (n.cmp == CmpOp::kEq);
          }
          r = x.compare(y);
          r = r < 0 ? -1 : (r > 0 ? 1 : 0);
        } else if (n.direct == ColumnStore::kDec) {
          r = cmp3(s.Dec(row), std::get<double>(*n.value));
        } else {
          r = cmp3(s.nums[row], std::get<int64_t>(*n.value));
        }
        return holds(n.cmp, r);
      }
      const Value cell = t.At(row, static_cast<size_t>(n.column));
      // Null is settled before any coercion, so a null cell does not bring up the failure stored
      // for the operand.
      if (isNullValue(cell) || n.operandNull) return false;
      Value coerced;
      const Value* c = &cell;
      // A cell can hold another type than its column's kind. It is then coerced for this row, and
      // one that cannot be converted fails the query.
      if (!holdsKind(n.k, cell)) {
        ORVANE_ASSIGN(coerced, coerce(n.kind, fromValue(cell)));
        c = &coerced;
      }
      if (!n.value) return std::unexpected(n.value.error());
      // Coercion can itself give null, as it does for an empty text in a typed column; the
      // comparison is then false, for <> as well.
      if (isNullValue(*c) || isNullValue(*n.value)) return false;
      // Booleans have equality only, so the four ordering operators are refused.
      if (n.k == K::kBool && n.cmp != CmpOp::kEq && n.cmp != CmpOp::kNe) {
        return Failf("CSV queries cannot compare boolean field with {}", *n.opText);
      }
      const int r = cmpValues(n.k, *c, *n.value);
      return holds(n.cmp, r);
    }
    case Node::kIn: {
      if (n.column < 0) return std::unexpected(unknownField(*n.colName));
      const InList& in = *n.in;
      // Comes before the null test, so an absent selection passes rows with a null cell as well.
      if (in.always) return true;
      const Value cell = t.At(row, static_cast<size_t>(n.column));
      // A null cell passes neither IN nor NOT IN.
      if (isNullValue(cell)) return false;
      if (!in.anyItem) return n.negate;
      Value coerced;
      const Value* c = &cell;
      if (!holdsKind(n.k, cell)) {
        ORVANE_ASSIGN(coerced, coerce(n.kind, fromValue(cell)));
        c = &coerced;
      }
      bool matched = false;
      if (!isNullValue(*c)) {
        // A NaN equals any value here and so cannot be looked up by key: a NaN cell matches as
        // soon as the list holds one value, and a NaN item matches any cell.
        if (in.nanItem || isNaN(*c)) {
          matched = in.anyValue;
        } else if (!in.keys.empty()) {
          std::string buf;
          matched = in.keys.contains(keyOf(n.k, *c, buf));
        }
      }
      if (!matched && in.failure) return std::unexpected(*in.failure);
      return n.negate ? !matched : matched;
    }
  }
  return false;
}

}  // namespace

pred::~pred() {
  // Children are moved out before their node dies, so no destructor below this one recurses.
  std::vector<predPtr> pending;
  // Moving the children out leaves null pointers behind, so when a node dies its own destructor
  // finds nothing to descend into. The nulls it queues are skipped by the test of p in its loop.
  auto take = [&](pred& p) {
    if (auto* a = std::get_if<predAnd>(&p.node)) {
      pending.push_back(std::move(a->left));
      pending.push_back(std::move(a->right));
    } else if (auto* o = std::get_if<predOr>(&p.node)) {
      pending.push_back(std::move(o->left));
      pending.push_back(std::move(o->right));
    }
  };
  take(*this);
  while (!pending.empty()) {
    predPtr p = std::move(pending.back());
    pending.pop_back();
    if (p) take(*p);
  }
}

// Select and sort names are resolved before rows are read, sorting moves row numbers only, and the
// cap follows the sort so that it keeps the leading rows. A limit below 1 means no cap. sources
// holds, for each output column, the table column it is filled from.
Result<Table> Query(const Table* table, std::string_view sql, const Params* params, int64_t limit,
                    size_t* matched) {
  if (table == nullptr) return Fail("CSV file has no header row");
  ORVANE_ASSIGN(statement st, parseQuery(sql));
  ORVANE_ASSIGN(ParamView view, viewParams(sql, st, params));
  Table out;
  out.delimiter = table->delimiter;
  std::vector<int> sources;
  if (st.star) {
    out.columns = table->columns;
    for (size_t i = 0; i < table->Width(); ++i) sources.push_back(static_cast<int>(i));
  } else {
    for (const auto& f : st.fields) {
      const int i = table->IndexOf(f.source);
      if (i < 0) return Failf("CSV query references unknown field {}", strings::Quote(f.source));
      out.columns.push_back({f.name, table->columns[i].kind});
      sources.push_back(i);
    }
  }
  std::map<std::string, std::string> alias;
  // ORDER BY tries output names before table columns: with SELECT a AS b, ORDER BY b sorts by a
  // even if the table has a column b. When two fields share an output name, the later one counts.
  for (const auto& f : st.fields) alias[f.name] = f.source;
  struct Key {
    int column;
    bool desc;
    K kind;
  };
  std::vector<Key> keys;
  for (const auto& o : st.order) {
    auto it = alias.find(o.name);
    const std::string& name = it == alias.end() ? o.name : it->second;
    const int i = table->IndexOf(name);
    if (i < 0) return Failf("CSV query references unknown field {}", strings::Quote(o.name));
    const std::string& kind = table->columns[i].kind;
    // A column without a kind sorts as text; kindCode would answer kOther for it, which bars the
    // direct path below.
    keys.push_back({i, o.desc, kind.empty() ? K::kStr : kindCode(kind)});
  }
  std::optional<Node> where;
  if (st.where) where = Compiler{*table, view}.compile(*st.where);
  std::vector<size_t> kept;
  const size_t n = table->RowCount();
  if (!where) {
    // Unsorted and unfiltered, only the rows within the cap are ever looked at.
    const bool capped = keys.empty() && limit >= 1;
    kept.resize(capped ? std::min(n, static_cast<size_t>(limit)) : n);
    std::iota(kept.begin(), kept.end(), size_t{0});
  }
  for (size_t r = 0; where && r < n; ++r) {
    ORVANE_ASSIGN(bool ok, evalNode(*where, *table, r));
    if (ok) kept.push_back(r);
  }
  // Taken before the cap shortens the result. Without a filter the count comes from SourceRows,
  // because kept may already be cut to the limit.
  if (matched != nullptr) *matched = where ? kept.size() : table->SourceRows();
  // Keys whose columns keep their cells in vectors of their kinds' own types are compared where
  // they are kept. Texts and integers order totally, and so do floats without a NaN (equal to
  // everything): then ties broken by row give the stable sort's order, and with a cap only the
  // rows within it need sorting.
  bool direct = !keys.empty();
  for (const auto& key : keys) {
    const ColumnStore& s = table->Store(static_cast<size_t>(key.column));
    if (ownType(key.kind) == ColumnStore::kAll || s.type != ownType(key.kind)) {
      direct = false;
      break;
    }
    if (s.type == ColumnStore::kDec) {
      for (size_t r : kept) {
        if (!s.IsNull(r) && std::isnan(s.Dec(r))) {
          direct = false;
          break;
        }
      }
      if (!direct) break;
    }
  }
  if (direct) {
    std::vector<const ColumnStore*> stores;
    for (const auto& key : keys) stores.push_back(&table->Store(static_cast<size_t>(key.column)));
    auto before = [&](size_t a, size_t b) {
      for (size_t k = 0; k < keys.size(); ++k) {
        const ColumnStore& s = *stores[k];
        const bool xn = s.IsNull(a);
        const bool yn = s.IsNull(b);
        if (xn && yn) continue;
        // Nulls go last in both directions, as they are placed before desc is consulted.
        if (xn) return false;
        if (yn) return true;
        int c = 0;
        if (s.type == ColumnStore::kText) {
          c = s.Text(a).compare(s.Text(b));
        } else if (s.type == ColumnStore::kDec) {
          c = cmp3(s.Dec(a), s.Dec(b));
        } else {
          c = cmp3(s.nums[a], s.nums[b]);
        }
        if (c != 0) return keys[k].desc ? c > 0 : c < 0;
      }
      return a < b;  // kept holds rows in table order
    };
    if (limit >= 1 && kept.size() > static_cast<size_t>(limit)) {
      // Puts the first limit rows in their final order and leaves the rest unordered, which is
      // enough because the rest is cut off next.
      std::partial_sort(kept.begin(), kept.begin() + limit, kept.end(), before);
      kept.resize(static_cast<size_t>(limit));
    } else {
      std::sort(kept.begin(), kept.end(), before);
    }
  } else if (!keys.empty()) {
    // The key cells of the kept rows, taken out once; the sort orders their positions.
    std::vector<std::vector<Value>> cells(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
      cells[k].reserve(kept.size());
      for (size_t r : kept) cells[k].push_back(table->At(r, static_cast<size_t>(keys[k].column)));
    }
    std::vector<size_t> order(kept.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Ties, pairs of nulls included, stay in table order, because the sort is stable and the
    // positions start out ascending. Nulls again go last whatever desc says.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      for (size_t k = 0; k < keys.size(); ++k) {
        const Value& x = cells[k][a];
        const Value& y = cells[k][b];
        const bool xn = isNullValue(x);
        const bool yn = isNullValue(y);
        if (xn && yn) continue;
        if (xn) return false;
        if (yn) return true;
        const int c = cmpValues(keys[k].kind, x, y);
        if (c != 0) return keys[k].desc ? c > 0 : c < 0;
      }
      return false;
    });
    std::vector<size_t> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(kept[i]);
    kept = std::move(sorted);
  }
  // Still needed for a filter without a sort and for the stable sort, both of which leave rows
  // past the limit in place.
  if (limit >= 1 && kept.size() > static_cast<size_t>(limit)) kept.resize(static_cast<size_t>(limit));
  // Without columns there is no cell to push, so the row count has to be set by itself.
  if (out.columns.empty()) {
    out.SetRowCount(kept.size());
    return out;
  }
  out.Reserve(kept.size());
  for (size_t r : kept) {
    for (int i : sources) out.Push(table->At(r, static_cast<size_t>(i)));
  }
  return out;
}

// Gives limit when no row past it can affect the result, and -1 when there is a filter, a sort or
// no limit, or when the query does not parse. The conditions must stay in step with the capped
// case in Query, which looks at only the first limit rows.
int64_t RowsRead(std::string_view sql, int64_t limit) {
  if (limit < 1) return -1;
  auto st = parseQuery(sql);
  if (!st || st->where || !st->order.empty()) return -1;
  return limit;
}

}  // namespace orvane::docsource::collectionfile
