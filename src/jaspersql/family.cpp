/*
 * Prepares report SQL for BigQuery, Cassandra and DuckDB: it checks that a statement only reads,
 * strips comments, adds a preview LIMIT and swaps parameter markers for placeholders with typed
 * values. What differs between the engines sits in a Member record, which the statement functions
 * take as an argument, so they share one code path. Its lexis drives each scan, which keeps
 * literals and comments apart from code. When binding, markers are collected first, then each
 * value is split into items, and each item is given a type from its JSON kind or the look of its
 * text.
 */
#include "jaspersql/family.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include <re2/re2.h>

#include "base/numfmt.h"
#include "base/strings.h"
#include "sqldialect/dialect.h"

namespace orvane::jaspersql {
namespace {

using sqldialect::Span;
using sqldialect::SpanKind;
using sqldialect::Token;

// Case is ignored, so $X{in, ...} matches as well. The column may not contain a comma; a marker
// whose column has one does not match and stays in the text. Blanks after the column are captured
// with it, so the caller trims them.
const RE2& MembershipRE() {
  static const RE2 re(R"((?i)\$X\{\s*(IN|NOTIN)\s*,\s*([^,]+)\s*,\s*([A-Za-z_][A-Za-z0-9_]*)\s*\})");
  return re;
}
// The brace must follow the P directly, so $P!{name} does not match and is left as text.
const RE2& SingleRE() {
  static const RE2 re(R"((?i)\$P\{\s*([A-Za-z_][A-Za-z0-9_]*)\s*\})");
  return re;
}

std::string Upper(std::string_view s) { return strings::ToUpper(s); }

// Takes the lexis from the provider's dialect. Flags that a member function does not set
// afterwards keep the defaults of Member.
Member MakeMember(std::string_view provider) {
  Member m;
  m.provider = provider;
  m.lexis = sqldialect::LexisOf(&sqldialect::ForProvider(provider));
  return m;
}

// ---- values ------------------------------------------------------------------------------

bool ParseInt64(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Tested before the multiplication, since unsigned arithmetic would wrap silently: v * 10 + d
    // fits exactly when v <= (UINT64_MAX - d) / 10.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  if (neg) {
    // The negative range reaches one further than the positive. The magnitude 2^63 has no int64_t
    // form to negate, so it is mapped to INT64_MIN directly.
    if (v > uint64_t{1} << 63) return false;
    out = v == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(v);
  } else {
    if (v > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(v);
  }
  return true;
}

bool ParseDouble(std::string_view s, double& out) {
  std::string_view body = s;
  // std::from_chars takes a leading minus but no plus.
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  if (body.empty()) return false;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), out,
                                   std::chars_format::general);
  // The whole text must be used up, and the finite test turns away "inf" and "nan", which
  // from_chars accepts. For a text such as "1.5x" out has been written although the result is
  // false, so callers must not read it then.
  return ec == std::errc() && ptr == body.data() + body.size() && std::isfinite(out);
}

// Checks the length before reading, so callers may probe positions past the end of a short text.
bool Digits(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return false;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Does no checks of its own: the range must have passed Digits first. Callers read at most four
// digits, so the int cannot overflow.
int Num(std::string_view s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// Gregorian leap years: 2000 and 2024 have a 29 February, 1900 has none. The month is tested
// before it indexes kDays.
bool ValidDate(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int max = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= max;
}

// An RFC 3339 date-time (fraction of up to nine digits), or a plain YYYY-MM-DD date taken as
// midnight UTC; the text to bind.
std::optional<std::string> ParseDateTime(std::string_view s) {
  // The order matters: the length test stands before the first direct index, s[4], so a short text
  // fails without being read past its end.
  if (!Digits(s, 0, 4) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2) || s[7] != '-' ||
      !Digits(s, 8, 2)) {
    return std::nullopt;
  }
  if (!ValidDate(Num(s, 0, 4), Num(s, 5, 2), Num(s, 8, 2))) return std::nullopt;
  if (s.size() == 10) return std::string(s) + "T00:00:00Z";
  if ((s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2) || s.size() < 19 || s[13] != ':' ||
      !Digits(s, 14, 2) || s[16] != ':' || !Digits(s, 17, 2)) {
    return std::nullopt;
  }
  // Second 60 is refused, so a leap second does not count as a date-time.
  if (Num(s, 11, 2) > 23 || Num(s, 14, 2) > 59 || Num(s, 17, 2) > 59) return std::nullopt;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start || i - start > 9) return std::nullopt;
  }
  // A time without a zone is not accepted: "2024-01-05T10:00:00" ends here and CoerceBindValue
  // binds it as plain text.
  if (i == s.size()) return std::nullopt;
  if (s[i] == 'Z' || s[i] == 'z') {
    if (i + 1 != s.size()) return std::nullopt;
  } else if (s[i] == '+' || s[i] == '-') {
    // An offset has exactly six characters, such as +02:00, and must end the text.
    if (i + 6 != s.size() || !Digits(s, i + 1, 2) || s[i + 3] != ':' || !Digits(s, i + 4, 2)) {
      return std::nullopt;
    }
    if (Num(s, i + 1, 2) > 23 || Num(s, i + 4, 2) > 59) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // The accepted text is returned as written; its offset is not converted to UTC.
  return std::string(s);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hyphenated 8-4-4-4-12 form, the 32 digits alone, in braces, or behind "urn:uuid:".
std::optional<std::string> ParseUUID(std::string_view s) {
  // The prefix goes first and the braces second, so a braced id behind "urn:uuid:" is accepted
  // too.
  if (s.size() > 9 && strings::EqualFold(s.substr(0, 9), "urn:uuid:")) s.remove_prefix(9);
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
  std::string hex;
  if (s.size() == 36) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        if (s[i] != '-') return std::nullopt;
      } else {
        hex += s[i];
      }
    }
  } else if (s.size() == 32) {
    hex = std::string(s);
  } else {
    return std::nullopt;
  }
  // Either form leaves 32 characters here: 36 less four hyphens, or 32 as given. Pairs of them
  // become 16 raw bytes, which are not printable text; FormatUUID turns them back.
  std::string bytes;
  for (size_t i = 0; i < 32; i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

// Expects the 16 raw bytes from ParseUUID. Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12
// grouping, in lower case.
std::string FormatUUID(std::string_view bytes) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    // A plain char may be negative, and would then index outside kHex.
    auto b = static_cast<unsigned char>(bytes[i]);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Blanks are trimmed outside the quotes and kept inside them, and a quote in the middle stays. The
// view p points into trimmed, so the result is copied out before that string ends.
std::string CleanPiece(std::string_view piece) {
  std::string trimmed = strings::TrimSpace(piece);
  std::string_view p = trimmed;
  while (!p.empty() && (p.front() == '\'' || p.front() == '"')) p.remove_prefix(1);
  while (!p.empty() && (p.back() == '\'' || p.back() == '"')) p.remove_suffix(1);
  return std::string(p);
}

// Pieces that are empty once cleaned are dropped: "a,,'',b" adds just a and b.
void AppendPieces(std::string_view text, std::vector<json::Value>& out) {
  for (const auto& piece : SplitCSV(text)) {
    std::string clean = CleanPiece(piece);
    if (!clean.empty()) out.emplace_back(clean);
  }
}

// ---- statements --------------------------------------------------------------------------

bool IsPunct(std::string_view s, const Token& t, char c) {
  return t.kind == Token::kPunct && t.end == t.begin + 1 && s[t.begin] == c;
}

std::string TokenText(std::string_view s, const Token& t) {
  return std::string(s.substr(t.begin, t.end - t.begin));
}

// The comparison is exact, so the word must already be in upper case, as the lists are.
bool InList(const std::vector<std::string_view>& list, std::string_view upperWord) {
  return std::find(list.begin(), list.end(), upperWord) != list.end();
}

// The statements of the text, as ranges of its tokens; empty statements are dropped.
std::vector<std::pair<size_t, size_t>> Statements(std::string_view s,
                                                  const std::vector<Token>& tokens) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t start = 0;
  // Runs one step past the last token so that a final statement without a semicolon is closed too.
  // Ranges are half-open and leave the semicolon out: "SELECT 1;;" gives the single range 0 to 2.
  for (size_t i = 0; i <= tokens.size(); ++i) {
    if (i == tokens.size() || IsPunct(s, tokens[i], ';')) {
      if (i > start) out.emplace_back(start, i);
      start = i + 1;
    }
  }
  return out;
}

// The PRAGMAs that only read.
constexpr std::string_view kReadingPragmas[] = {
    "TABLE_INFO", "SHOW", "SHOW_TABLES", "DATABASE_LIST", "DATABASE_SIZE", "STORAGE_INFO",
    "VERSION", "PLATFORM"};

// Words that make a WITH statement change data.
constexpr std::string_view kChangingWords[] = {"INSERT", "UPDATE", "DELETE", "MERGE",
                                               "TRUNCATE", "COPY", "CREATE", "DROP", "ALTER"};

std::unexpected<Error> ReadOnlyRefusal(std::string_view what) {
  return Failf("report datasets are read-only; {} is not allowed", what);
}

}  // namespace

// Built once on first use and shared by reference afterwards, as are the other two members. Named
// placeholders make BindParameters fill BoundQuery's named list instead of its values list.
const Member& BigQueryMember() {
  static const Member m = [] {
    Member x = MakeMember("bigquery");
    x.name = "BigQuery";
    x.emptyMessage = "BigQuery query is empty";
    x.namedPlaceholders = true;
    x.unnest = true;
    x.limitOnNewLine = true;
    x.accepted = {"SELECT", "WITH"};
    x.refused = {"ALTER", "CREATE", "DELETE", "DROP", "GRANT",
                 "INSERT", "MERGE", "REVOKE", "TRUNCATE", "UPDATE"};
    return x;
  }();
  return m;
}

// WITH is not among the accepted words here. leadingUse lets EnsureReadOnly pass over a USE before
// the query, and uuidValues makes CoerceBindValue try texts as ids.
const Member& CassandraMember() {
  static const Member m = [] {
    Member x = MakeMember("cassandra");
    x.name = "Cassandra";
    x.emptyMessage = "CQL query is empty";
    x.lowerTruth = true;
    x.uuidValues = true;
    x.leadingUse = true;
    x.accepted = {"SELECT"};
    x.refused = {"ALTER", "BATCH", "CREATE", "DELETE", "DROP",
                 "GRANT", "INSERT", "REVOKE", "TRUNCATE", "UPDATE"};
    return x;
  }();
  return m;
}

const Member& DuckDBMember() {
  static const Member m = [] {
    Member x = MakeMember("duckdb");
    x.name = "DuckDB";
    x.emptyMessage = "DuckDB query is empty";
    x.pragmaList = true;
    x.accepted = {"SELECT", "WITH", "DESCRIBE", "SHOW", "SUMMARIZE", "PRAGMA"};
    x.refused = {"ALTER", "ATTACH", "COPY", "CREATE", "DELETE", "DETACH",
                 "DROP", "INSERT", "TRUNCATE", "UPDATE"};
    return x;
  }();
  return m;
}

json::Value BindValue::ToJSON() const {
  switch (kind) {
    case Kind::kNull:
      return nullptr;
    case Kind::kText:
    case Kind::kDateTime:
      return text;
    case Kind::kBool:
      return boolean;
    case Kind::kInt:
      return integer;
    case Kind::kDouble:
      return number;
    case Kind::kUUID:
      // For this kind text holds raw bytes, so it must be formatted before it can go into JSON.
      return FormatUUID(text);
    case Kind::kOther:
      return other;
  }
  return nullptr;
}

// Quote marks stay in the pieces for CleanPiece to remove: 'a,b',c gives 'a,b' and c. An empty
// text gives one empty piece, not an empty list.
std::vector<std::string> SplitCSV(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : text) {
    if (c == '\'' || c == '"') {
      quoted = !quoted;
      cur += c;
    } else if (c == ',' && !quoted) {
      out.push_back(std::move(cur));
      // A moved-from string has no specified content, so it is cleared before reuse.
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(std::move(cur));
  return out;
}

// Does not trim: a text that starts with a blank gives an empty word.
std::string FirstWord(std::string_view text) {
  size_t end = text.find_first_of(" \t\n\r");
  return std::string(end == std::string_view::npos ? text : text.substr(0, end));
}

// The elements of a JSON list are kept as they are, nulls included, while a text is split into
// text items. "[a, b]" and "a, b" both give a and b; "[]" and a blank text give no items.
std::vector<json::Value> CoerceSlice(const json::Value& value) {
  std::vector<json::Value> out;
  if (value.is_null()) return out;
  if (value.is_array()) {
    for (const auto& item : value) out.push_back(item);
    return out;
  }
  if (!value.is_string()) {
    out.push_back(value);
    return out;
  }
  std::string trimmed = strings::TrimSpace(value.get_ref<const std::string&>());
  std::string_view t = trimmed;
  if (t.empty()) return out;
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
    std::string inner = strings::TrimSpace(t.substr(1, t.size() - 2));
    if (!inner.empty()) AppendPieces(inner, out);
    return out;
  }
  if (t.find(',') == std::string_view::npos) {
    // Without a comma or brackets the text is one item and does not pass through CleanPiece, so
    // its quotes stay.
    out.emplace_back(std::string(t));
    return out;
  }
  AppendPieces(t, out);
  return out;
}

// Tells a list of one from a single value, which the item count of CoerceSlice cannot: "[x]" and
// "x" both give one item.
bool LooksLikeCollection(const json::Value& value) {
  if (value.is_array()) return true;
  if (!value.is_string()) return false;
  std::string trimmed = strings::TrimSpace(value.get_ref<const std::string&>());
  std::string_view t = trimmed;
  return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// JSON types decide first; a text is then tried against narrower forms before it is left as text.
// The order of these tests is part of the result, because some texts fit several forms.
BindValue CoerceBindValue(const Member& member, const json::Value& value) {
  BindValue b;
  if (value.is_null()) return b;
  if (value.is_boolean()) {
    b.kind = BindValue::Kind::kBool;
    b.boolean = value.get<bool>();
    return b;
  }
  if (value.is_number_integer()) {
    b.kind = BindValue::Kind::kInt;
    b.integer = value.get<int64_t>();
    return b;
  }
  if (value.is_number()) {
    b.kind = BindValue::Kind::kDouble;
    b.number = value.get<double>();
    return b;
  }
  if (!value.is_string()) {
    b.kind = BindValue::Kind::kOther;
    b.other = value;
    return b;
  }
  std::string t(strings::TrimSpace(value.get_ref<const std::string&>()));
  // A blank text binds as an empty text, not as null.
  if (t.empty()) {
    b.kind = BindValue::Kind::kText;
    return b;
  }
  // Must come before the number tests: 32 characters made of digits and a single e can be both an
  // id and a number in exponent form.
  if (member.uuidValues) {
    if (auto uuid = ParseUUID(t)) {
      b.kind = BindValue::Kind::kUUID;
      b.text = *uuid;
      return b;
    }
  }
  // Two spellings of each word count; "True" stays text.
  if (t == "true" || t == "TRUE" || t == "false" || t == "FALSE") {
    b.kind = BindValue::Kind::kBool;
    b.boolean = t == "true" || t == "TRUE";
    return b;
  }
  if (ParseInt64(t, b.integer)) {
    b.kind = BindValue::Kind::kInt;
    return b;
  }
  // The search for a point or exponent keeps whole numbers beyond int64_t out of floating point.
  // "9223372036854775808" fails ParseInt64, has neither, and ends as text with its digits intact,
  // whereas "1e3" becomes the double 1000.
  if (t.find_first_of(".eE") != std::string::npos && ParseDouble(t, b.number)) {
    b.kind = BindValue::Kind::kDouble;
    return b;
  }
  if (auto when = ParseDateTime(t)) {
    b.kind = BindValue::Kind::kDateTime;
    b.text = *when;
    return b;
  }
  b.kind = BindValue::Kind::kText;
  b.text = std::move(t);
  return b;
}

std::string StripComments(const Member& member, std::string_view sql) {
  std::string out;
  for (const Span& span : sqldialect::ScanSQL(sql, member.lexis)) {
    if (span.kind == SpanKind::kLineComment) {
      // Keep the line break that ends the comment, so words on either side stay apart.
      if (span.end <= sql.size() && span.end > span.begin && sql[span.end - 1] == '\n') out += '\n';
      continue;
    }
    if (span.kind == SpanKind::kBlockComment) {
      out += ' ';
      continue;
    }
    out.append(sql.substr(span.begin, span.end - span.begin));
  }
  return out;
}

Status EnsureReadOnly(const Member& member, std::string_view sql) {
  std::vector<Token> tokens = sqldialect::TokenizeSQL(sql, member.lexis);
  if (tokens.empty()) return Fail(std::string(member.emptyMessage));
  auto statements = Statements(sql, tokens);
  if (statements.empty()) return Fail(std::string(member.emptyMessage));
  size_t first = 0;
  if (member.leadingUse && sqldialect::IsWord(sql, tokens[statements[0].first], "USE")) {
    // The USE statement must be ended by ";" or a line break, as the session runs it apart.
    if (statements.size() == 1) {
      const Token& useTok = tokens[statements[0].first];
      // No semicolon split the text, so the end of USE is looked for in the raw text. For "USE ks"
      // followed by SELECT on a second line, the line break ends USE and the rest is checked by
      // itself.
      size_t endOfUse = sql.find_first_of(";\n", useTok.end);
      if (endOfUse == std::string_view::npos) {
        return Fail("report datasets require a SELECT query");
      }
      // "USE ks\nSELECT …" is two statements on two lines.
      std::string_view rest = sql.substr(endOfUse + 1);
      std::vector<Token> restTokens = sqldialect::TokenizeSQL(rest, member.lexis);
      if (restTokens.empty()) return Fail("report datasets require a SELECT query");
      Member inner = member;
      // Cleared on a copy, so a second USE is refused and the recursion goes one level deep.
      inner.leadingUse = false;
      return EnsureReadOnly(inner, rest);
    }
    first = 1;
  }
  // The difference is at least one: first is 1 only when there are two or more statements.
  if (statements.size() - first > 1) return Fail("report datasets require a single statement");
  auto [begin, end] = statements[first];
  const Token& head = tokens[begin];
  if (head.kind != Token::kWord) return Fail("report datasets require a SELECT query");
  std::string word = Upper(TokenText(sql, head));
  if (InList(member.accepted, word)) {
    if (word == "WITH") {
      // Each word token of the statement is compared, at whatever depth, because a changing word
      // can stand inside a common table expression or after it.
      for (size_t i = begin + 1; i < end; ++i) {
        if (tokens[i].kind != Token::kWord) continue;
        std::string w = Upper(TokenText(sql, tokens[i]));
        if (std::find(std::begin(kChangingWords), std::end(kChangingWords), w) !=
            std::end(kChangingWords)) {
          return ReadOnlyRefusal(w);
        }
      }
    }
    if (word == "PRAGMA" && member.pragmaList) {
      std::string name = begin + 1 < end ? Upper(TokenText(sql, tokens[begin + 1])) : "";
      bool assigns = false;
      // An equals sign anywhere refuses the statement, even for a listed name, since that form
      // sets a value.
      for (size_t i = begin + 1; i < end; ++i) assigns = assigns || IsPunct(sql, tokens[i], '=');
      if (name.empty() || assigns ||
          std::find(std::begin(kReadingPragmas), std::end(kReadingPragmas), name) ==
              std::end(kReadingPragmas)) {
        return ReadOnlyRefusal(name.empty() ? std::string("PRAGMA") : "PRAGMA " + name);
      }
    }
    return Ok();
  }
  // This list just gives a clearer message that names the word; words in neither list fail on the
  // next line as well.
  if (InList(member.refused, word)) return ReadOnlyRefusal(word);
  return Fail("report datasets require a SELECT query");
}

std::string WrapLimitForPreview(const Member& member, std::string_view sql, int64_t limit) {
  if (limit <= 0) return std::string(sql);
  // Depth 0 means outside parentheses. A LIMIT in a subquery does not count, so the outer query
  // still gets one, while an outer LIMIT is kept whatever its size.
  for (const Token& t : sqldialect::TokenizeSQL(sql, member.lexis)) {
    if (t.depth == 0 && sqldialect::IsWord(sql, t, "LIMIT")) return std::string(sql);
  }
  std::string body = sqldialect::TrimTrailingSemicolon(strings::TrimSpace(sql),
                                                       &sqldialect::ForProvider(member.provider));
  // The member's own lexis decides where a trailing comment starts.
  std::string_view sep = member.limitOnNewLine || sqldialect::EndsInLineComment(body, member.lexis) ? "\n" : " ";
  return body + std::string(sep) + "LIMIT " + numfmt::Int(limit);
}

// Works in three steps: collect the markers, choose names if the member uses them, then copy the
// text with each marker replaced. Values go to the result's lists, not into the SQL.
Result<BoundQuery> BindParameters(const Member& member, std::string_view sql,
                                  const std::map<std::string, json::Value>& params) {
  std::string trimmedSQL = strings::TrimSpace(sql);
  std::string_view text = trimmedSQL;
  if (text.empty()) return Fail(std::string(member.emptyMessage));

  // Where a marker may start: "$" in code, never inside a literal, comment or quoted name.
  std::vector<bool> code(text.size(), false);
  for (const Span& span : sqldialect::ScanSQL(text, member.lexis)) {
    if (span.kind != SpanKind::kCode) continue;
    // Just the "$" has to be code; the marker may run on through a quoted column, which is a
    // different span.
    for (size_t i = span.begin; i < span.end && i < text.size(); ++i) code[i] = true;
  }

  // Offsets are half-open and refer to the trimmed text. A single marker leaves keyword and column
  // empty.
  struct Match {
    size_t begin, end;
    bool membership;
    std::string keyword, column, name;
  };
  std::vector<Match> matches;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$' || !code[i]) continue;
    std::string_view rest = text.substr(i);
    re2::StringPiece input(rest.data(), rest.size());
    std::string keyword, column, name;
    if (RE2::Consume(&input, MembershipRE(), &keyword, &column, &name)) {
      matches.push_back({i, i + (rest.size() - input.size()), true, Upper(keyword),
                         std::string(strings::TrimSpace(column)), name});
      // Consume moves input past the match, so the difference in size is its length. One is taken
      // off because the loop adds it again.
      i += rest.size() - input.size() - 1;
      continue;
    }
    input = re2::StringPiece(rest.data(), rest.size());
    if (RE2::Consume(&input, SingleRE(), &name)) {
      matches.push_back({i, i + (rest.size() - input.size()), false, "", "", name});
      i += rest.size() - input.size() - 1;
    }
  }

  // BigQuery's names count the membership markers first, as they are swept first.
  std::map<std::string, int> counter;
  // The first use keeps the name and later ones get a suffix: ids, ids_1, ids_2.
  auto uniqueName = [&](const std::string& name) {
    int n = counter[name]++;
    return n == 0 ? name : name + "_" + std::to_string(n);
  };
  std::vector<std::vector<std::string>> names(matches.size());
  auto valueOf = [&](const std::string& name) -> const json::Value* {
    auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
  };
  auto itemsOf = [&](const Match& m) {
    const json::Value* v = valueOf(m.name);
    return v ? CoerceSlice(*v) : std::vector<json::Value>{};
  };
  // Must reach the same count as the replacing loop below, which takes names[k] by index without a
  // bounds check.
  auto singleCount = [&](const Match& m) -> size_t {
    const json::Value* v = valueOf(m.name);
    if (!v) return 1;
    auto items = CoerceSlice(*v);
    bool collection = items.size() >= 2 || (items.size() == 1 && LooksLikeCollection(*v));
    return collection ? items.size() : 1;
  };
  if (member.namedPlaceholders) {
    // Names are handed out in this order but written in text order. With one value for a, "x =
    // $P{a} AND $X{IN, c, a}" becomes "x = @a_1 AND c IN UNNEST([@a])".
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t k = 0; k < matches.size(); ++k) {
        if (matches[k].membership != (pass == 0)) continue;
        size_t n = pass == 0 ? itemsOf(matches[k]).size() : singleCount(matches[k]);
        for (size_t j = 0; j < n; ++j) names[k].push_back(uniqueName(matches[k].name));
      }
    }
  }

  BoundQuery out;
  size_t pos = 0;
  for (size_t k = 0; k < matches.size(); ++k) {
    const Match& m = matches[k];
    out.sql.append(text.substr(pos, m.begin - pos));
    pos = m.end;
    size_t used = 0;
    auto placeholder = [&](BindValue v) {
      if (member.namedPlaceholders) {
        const std::string& nm = names[k][used++];
        out.sql += "@" + nm;
        out.named.push_back({nm, std::move(v)});
      } else {
        out.sql += '?';
        out.values.push_back(std::move(v));
      }
    };
    auto joined = [&](const std::vector<json::Value>& items) {
      for (size_t j = 0; j < items.size(); ++j) {
        if (j) out.sql += ", ";
        placeholder(CoerceBindValue(member, items[j]));
      }
    };
    if (m.membership) {
      auto items = itemsOf(m);
      bool notIn = m.keyword == "NOTIN";
      // A missing, null or empty list leaves no placeholder to write, so the whole condition,
      // column included, becomes a constant: nothing is in an empty list, and everything is
      // outside it.
      if (items.empty()) {
        out.sql += notIn ? (member.lowerTruth ? "true" : "TRUE")
                         : (member.lowerTruth ? "false" : "FALSE");
        continue;
      }
      out.sql += m.column + (notIn ? " NOT IN " : " IN ") + (member.unnest ? "UNNEST([" : "(");
      joined(items);
      out.sql += member.unnest ? "])" : ")";
      continue;
    }
    const json::Value* v = valueOf(m.name);
    if (!v) {
      // A missing parameter still takes a placeholder, bound to the same default value that
      // CoerceBindValue gives for null.
      placeholder(BindValue{});
      continue;
    }
    auto items = CoerceSlice(*v);
    // The text "a," gives one item but has no brackets, so it is bound whole as "a,"; "[a]" is
    // bound as its item a.
    bool collection = items.size() >= 2 || (items.size() == 1 && LooksLikeCollection(*v));
    if (collection) {
      // No parentheses are added, so the SQL must have its own: IN ($P{ids}) with "a,b" becomes IN
      // (?, ?).
      joined(items);
    } else {
      placeholder(CoerceBindValue(member, *v));
    }
  }
  out.sql.append(text.substr(pos));
  return out;
}

}  // namespace orvane::jaspersql
