/*
 * Translates a SELECT statement into the parts of a GeoServer WFS request: type name, CQL filter,
 * sort list and attribute names. TranslateQuery leads the way: ParseGeneratedSQL cuts the
 * statement into clauses, TranslateWhere puts parameter values in and turns SQL forms into CQL,
 * and TranslateOrderBy builds the sort list. ValidateFilter runs at the end of TranslateWhere, so
 * it sees the filter with its values in place. A form that cannot be translated gives an error.
 * The patterns are compiled on first use and shared by later calls.
 */
#include "provider/geoserver/bridge.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <re2/re2.h>

#include "base/strings.h"
#include "base/url.h"
#include "docsource/collectionfile/query.h"
#include "jaspersql/promote.h"
#include "provider/arcgis/bridge.h"

namespace orvane::provider::geoserver {
namespace {

using arcgis::Groups;
using arcgis::MaskLiterals;
using arcgis::ReplaceOutsideLiterals;

// Groups 1 to 4 are the select list, FROM, WHERE and ORDER BY; the last two may be absent. The
// groups are lazy, so each ends at the first keyword that lets the rest match. It is run on masked
// text, or a keyword inside a string literal could split the statement.
const RE2& SelectForm() {
  static const RE2 re(
      R"((?is)^\s*SELECT\s+(.+?)\s+FROM\s+(.+?)(?:\s+WHERE\s+(.+?))?(?:\s+ORDER\s+BY\s+(.+?))?\s*$)");
  return re;
}
// Groups are the operator, the column and the parameter name: $X{IN, city, towns} gives IN, city
// and towns. Other $X operators do not match and meet the marker check in TranslateWhere.
const RE2& MultiClause() {
  static const RE2 re(R"((?i)\$X\{(IN|NOTIN)\s*,\s*([^,]+),\s*([A-Za-z_][A-Za-z0-9_]*)\s*\})");
  return re;
}
const RE2& ScalarParam() {
  static const RE2 re(R"(\$P\{([A-Za-z_][A-Za-z0-9_]*)\})");
  return re;
}
// Group 1 is the character before the colon, which the replacement has to put back. Neither colon
// of a::text matches: the first follows a letter and the second follows a colon.
const RE2& NamedParam() {
  static const RE2 re(R"((^|[^:A-Za-z0-9_]):([A-Za-z_][A-Za-z0-9_]*))");
  return re;
}
// Only the last part is captured, with its quotes if it has them: t.city gives city.
const RE2& Qualified() {
  static const RE2 re(R"re((?:"(?:[^"]|"")*"|[A-Za-z_][A-Za-z0-9_]*)\.("(?:[^"]|"")*"|[A-Za-z_][A-Za-z0-9_]*))re");
  return re;
}
const RE2& NotEqual() {
  static const RE2 re("!=");
  return re;
}
// The closing word boundary keeps a name such as NULLABLE from matching.
const RE2& IsNotNull() {
  static const RE2 re(R"re(("(?:[^"]|"")*"|[A-Za-z_][A-Za-z0-9_]*)\s*(?:<>|!=)\s*(?i:NULL)\b)re");
  return re;
}
// The equals sign must follow the name directly or after blanks, so a <= NULL is left alone.
const RE2& IsNull() {
  static const RE2 re(R"re(("(?:[^"]|"")*"|[A-Za-z_][A-Za-z0-9_]*)\s*=\s*(?i:NULL)\b)re");
  return re;
}
// Group 1 is the inside of a quoted name with its quotes still doubled, group 2 a bare name; a
// match sets one of them.
const RE2& Name() {
  static const RE2 re(R"re("((?:[^"]|"")*)"|([A-Za-z_][A-Za-z0-9_]*))re");
  return re;
}
const RE2& PlainDecimal() {
  static const RE2 re(R"([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)");
  return re;
}

// Changes no byte count, so a position found in the result also holds in the input; the alias
// search in ParseGeneratedSQL relies on this.
std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Undouble(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out.push_back(s[i]);
    // The second quote of a pair is skipped: a""b becomes a"b.
    if (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"') ++i;
  }
  return out;
}

std::string ShortestPlain(double v) {
  char buf[400];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, and
  // the fixed format avoids an exponent: 1e21 is written as 1 and 21 zeros. The longest finite
  // values take under 330 characters, so the buffer holds them.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, p) : std::string();
}

// A null map, a missing name and a JSON null all give nullptr. The pointer leads into values and
// lasts no longer than that entry.
const json::Value* Lookup(const ParamValues* values, std::string_view name) {
  if (values == nullptr) return nullptr;
  auto it = values->find(std::string(name));
  if (it == values->end() || it->second.is_null()) return nullptr;
  return &it->second;
}

// An array gives one literal per element that is not null. A string is split at commas, so "Lima,
// Quito" gives 'Lima' and 'Quito', while a comma inside an array element does not split it. An
// empty result tells TranslateWhere to drop the condition.
std::vector<std::string> ParamLiterals(const ParamValues* values, std::string_view name) {
  std::vector<std::string> out;
  const json::Value* v = Lookup(values, name);
  if (v == nullptr) return out;
  if (v->is_array()) {
    for (const auto& e : *v) {
      if (!e.is_null()) out.push_back(CQLLiteral(e));
    }
  } else if (v->is_string()) {
    for (const auto& piece : strings::Split(v->get<std::string>(), ",")) {
      std::string p = strings::TrimSpace(piece);
      if (!p.empty()) out.push_back(CQLLiteral(json::Value(p)));
    }
  } else {
    out.push_back(CQLLiteral(*v));
  }
  return out;
}

std::string ScalarLiteral(const ParamValues* values, std::string_view name) {
  const json::Value* v = Lookup(values, name);
  if (v == nullptr) return "NULL";
  // A place for one value takes the first element of an array: [3, 4] gives 3.
  if (v->is_array()) return v->empty() ? "NULL" : CQLLiteral((*v)[0]);
  return CQLLiteral(*v);
}

// ASCII only, whatever the locale: a name with other letters is quoted by CQLIdent, and outside
// quotes ValidateFilter refuses it.
bool WordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool WordByte(char c) { return WordStart(c) || (c >= '0' && c <= '9'); }

std::unexpected<Error> Near(std::string_view cql, size_t at) {
  // At most 24 bytes of the filter are shown. The callers pass a position inside cql, as substr
  // needs.
  return Failf("unsupported GeoServer filter near {}", strings::Quote(cql.substr(at, 24)));
}

Status CheckFilterWord(std::string_view cql, size_t after, std::string_view word) {
  const std::string upper = AsciiUpper(word);
  static const char* const kRefused[] = {"CASE", "CAST", "DISTINCT", "EXISTS", "FETCH", "FROM",
                                         "GROUP", "HAVING", "JOIN", "LIMIT", "OFFSET", "ORDER",
                                         "OVER", "SELECT", "UNION", "WINDOW", "WITH"};
  // The whole word is compared, so order_no passes where order is refused. A quoted "order" does
  // not reach this point, because ValidateFilter steps over quoted text.
  for (const char* r : kRefused) {
    if (upper == r) return Failf("GeoServer WFS does not support SQL {} in a filter", upper);
  }
  size_t i = after;
  while (i < cql.size() && (cql[i] == ' ' || (cql[i] >= '\t' && cql[i] <= '\r'))) ++i;
  if (i < cql.size() && cql[i] == '(' && upper != "IN" && upper != "NOT") {
    return Failf("GeoServer WFS does not support SQL function {}", word);
  }
  return Ok();
}

}  // namespace

std::string QualifiedTypeName(std::string_view workspace, std::string_view name) {
  const std::string ws = strings::TrimSpace(workspace);
  const std::string n = strings::TrimSpace(name);
  // The workspace "default", in any letter case, counts as none: topp and roads give topp:roads,
  // Default and roads give roads.
  if (ws.empty() || strings::EqualFold(ws, "default")) return n;
  return ws + ":" + n;
}

// The last name found wins, which drops a qualifier: t."City" gives City, without quotes. Text
// with no name in it gives an empty string, which callers treat as an error.
std::string ColumnNameFromExpr(std::string_view expr) {
  const std::string t = strings::TrimSpace(expr);
  re2::StringPiece input(t), quoted, bare;
  std::string last;
  while (RE2::FindAndConsume(&input, Name(), &quoted, &bare)) {
    // A group that took no part has null data, whereas the quoted empty name has data of length
    // zero; testing the length would confuse the two.
    last = quoted.data() != nullptr ? Undouble(std::string_view(quoted.data(), quoted.size()))
                                    : std::string(bare);
  }
  return last;
}

bool IsUnquotedNumeric(std::string_view t) {
  if (t.empty() || t.find(' ') != std::string_view::npos || t.find('\t') != std::string_view::npos) {
    return false;
  }
  // Digits after a leading zero mean a code rather than a number: 007 and -07 stay texts, since a
  // number would lose the zeros. 0 and 0.5 pass.
  if (t.size() >= 2 && t[0] == '0' && t[1] >= '0' && t[1] <= '9') return false;
  if (t.size() >= 3 && t[0] == '-' && t[1] == '0' && t[2] >= '0' && t[2] <= '9') return false;
  // Only a finite plain decimal: "nan", "inf" and hexadecimal forms are texts.
  if (!RE2::FullMatch(std::string(t), PlainDecimal())) return false;
  // 1e999 fits the pattern but overflows to infinity, so it is treated as text.
  return std::isfinite(std::strtod(std::string(t).c_str(), nullptr));
}

// Chooses the literal by what the text looks like: 12 stays a bare number, null becomes NULL, TRUE
// becomes true, and the rest is quoted. Blanks alone are kept as a quoted text.
std::string CQLStringLiteral(std::string_view text) {
  if (text.empty()) return "''";
  const std::string trimmed = strings::TrimSpace(text);
  if (!trimmed.empty()) {
    // The word tests use the text as given, while the number test uses the trimmed one: " 12 "
    // becomes 12, but " null " stays a quoted text with its blanks.
    if (strings::EqualFold(text, "null")) return "NULL";
    if (IsUnquotedNumeric(trimmed)) return trimmed;
    if (strings::EqualFold(text, "true") || strings::EqualFold(text, "false")) {
      return strings::ToLower(text);
    }
  }
  std::string out = "'";
  for (char c : text) {
    // Doubling keeps the quote inside the literal: O'Brien becomes 'O''Brien'.
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  return out + "'";
}

std::string CQLLiteral(const json::Value& v) {
  if (v.is_null()) return "NULL";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_float()) return ShortestPlain(v.get<double>());
  // Strings are judged by their content, so the JSON string "12" becomes the number 12.
  if (v.is_string()) return CQLStringLiteral(v.get<std::string>());
  // Arrays and objects that get this far are written as the text of their JSON.
  return CQLStringLiteral(v.dump());
}

std::string CQLIdent(std::string_view raw) {
  std::string n = strings::TrimSpace(raw);
  // Existing quotes come off first, so a quoted name is not quoted twice and "city" can become
  // plain city.
  if (n.size() >= 2 && n.front() == '"' && n.back() == '"') n = Undouble(std::string_view(n).substr(1, n.size() - 2));
  if (n.empty()) return "";
  bool simple = WordStart(n[0]);
  for (char c : n) simple = simple && WordByte(c);
  if (simple) return n;
  // A name that is not a plain word, such as road-no, is put in quotes, with inner quotes doubled.
  std::string out = "\"";
  for (char c : n) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

Status RejectUnsupportedSQL(std::string_view sql) {
  static const std::pair<const char*, const char*> kRefused[] = {
      {"JOIN", "GeoServer WFS queries do not support JOINs across feature types"},
      {"UNION", "GeoServer WFS queries do not support UNION"},
      {"EXCEPT", "GeoServer WFS queries do not support EXCEPT"},
      {"INTERSECT", "GeoServer WFS queries do not support INTERSECT"},
      {"GROUP BY", "GeoServer WFS queries do not support GROUP BY"},
      {"HAVING", "GeoServer WFS queries do not support HAVING"},
      {"LIMIT",
       "GeoServer WFS queries do not support LIMIT; the preview and report row cap is applied by the provider"},
      {"OFFSET", "GeoServer WFS queries do not support OFFSET"},
      {"FETCH", "GeoServer WFS queries do not support FETCH"},
  };
  // The table's order, not the statement's, decides the message: with both LIMIT and JOIN present,
  // JOIN is reported.
  for (const auto& [word, message] : kRefused) {
    if (docsource::collectionfile::containsKeyword(sql, word)) return Fail(message);
  }
  return Ok();
}

Result<ParsedSQL> ParseGeneratedSQL(std::string_view sql) {
  std::string text = strings::TrimSpace(sql);
  if (!text.empty() && text.back() == ';') text.pop_back();
  text = strings::TrimSpace(text);
  if (text.empty()) return Fail("GeoServer query is empty");
  // Runs before the pattern match so that a JOIN or GROUP BY gets its own message instead of the
  // general one below.
  ORVANE_TRY(RejectUnsupportedSQL(text));
  const std::string mask = MaskLiterals(text);
  re2::StringPiece g[5];
  // The groups point into mask, which has to stay alive and keep each byte at its place in text.
  if (!SelectForm().Match(mask, 0, mask.size(), RE2::ANCHOR_BOTH, g, 5)) {
    return Fail(
        "unsupported GeoServer query SQL (expected a single-feature-type SELECT). GeoServer WFS "
        "does not accept arbitrary SQL");
  }
  // Takes a group's offset in mask and cuts the same range from text, which brings the real
  // literals back. A clause that is absent has null data and gives an empty string.
  auto piece = [&](const re2::StringPiece& p) {
    return p.data() == nullptr
               ? std::string()
               : strings::TrimSpace(std::string_view(text).substr(static_cast<size_t>(p.data() - mask.data()), p.size()));
  };
  ParsedSQL out;
  const std::string select = piece(g[1]);
  const std::string from = piece(g[2]);
  out.where = piece(g[3]);
  out.orderBy = piece(g[4]);
  // A name of neither one nor two parts leaves the table empty and is refused below.
  auto [parts, alias] = arcgis::ScanQualifiedName(from);
  if (parts.size() == 1) {
    out.table = parts[0];
  } else if (parts.size() == 2) {
    out.schema = parts[0];
    out.table = parts[1];
  }
  out.alias = alias;
  if (out.table.empty()) return Fail("could not parse the GeoServer feature type in FROM");
  // Masked again so that a parenthesis inside a literal is not taken for a function call;
  // COUNT(id) is refused.
  const std::string selectMask = MaskLiterals(select);
  if (selectMask.find('(') != std::string::npos) {
    return Fail("GeoServer WFS queries do not support SQL functions");
  }
  if (strings::HasPrefix(AsciiUpper(select), "DISTINCT")) {
    return Fail("GeoServer WFS queries do not support DISTINCT");
  }
  // Fields stay empty for a star. A list that yields no names fails further down, so empty fields
  // in a successful result mean every attribute.
  if (select == "*") return out;
  for (const auto& raw : arcgis::SplitSelectList(select)) {
    std::string item = strings::TrimSpace(raw);
    if (item.empty()) continue;
    // The alias is cut off before the name is read, because ColumnNameFromExpr takes the last
    // name: city AS town would otherwise give town. The search runs on a masked copy, so the word
    // inside a literal does not count.
    const int64_t as = strings::LastIndex(AsciiUpper(MaskLiterals(item)), " AS ");
    const std::string original = item;
    if (as >= 0) item = strings::TrimSpace(std::string_view(item).substr(0, static_cast<size_t>(as)));
    std::string name = ColumnNameFromExpr(item);
    if (name.empty() || name == "*") {
      return Failf("unsupported GeoServer select item {}", strings::Quote(original));
    }
    out.fields.push_back(std::move(name));
  }
  if (out.fields.empty()) return Fail("GeoServer query has no attribute fields");
  return out;
}

Result<std::string> TranslateWhere(std::string_view where, const ParamValues* values) {
  std::string text = strings::TrimSpace(where);
  if (text.empty()) return std::string();
  text = jaspersql::PromoteFromParamValues(text, values);
  // The callback can only return text, so the first error is kept here and raised after the pass.
  std::optional<Error> failed;
  text = ReplaceOutsideLiterals(text, MultiClause(), [&](const Groups& g) -> std::string {
    // For $X{IN, t.city, towns} with Lima and Quito in towns, the column becomes city and the
    // clause city IN ('Lima', 'Quito').
    const std::string column = CQLIdent(ColumnNameFromExpr(g[2]));
    if (column.empty()) {
      if (!failed) failed = Error("GeoServer IN clause is missing a field");
      return std::string(g[0]);
    }
    const bool notIn = AsciiUpper(strings::TrimSpace(g[1])) == "NOTIN";
    const auto literals = ParamLiterals(values, g[3]);
    // No values: the clause holds for every row, as over a database and on document sources.
    if (literals.empty()) return std::string("1=1");
    return column + (notIn ? " NOT IN (" : " IN (") + strings::Join(literals, ", ") + ")";
  });
  if (failed) return std::unexpected(*failed);
  // Text values go in as quoted literals, so the passes that follow leave their contents alone: a
  // colon inside a value is not read as a parameter.
  text = ReplaceOutsideLiterals(text, ScalarParam(),
                                [&](const Groups& g) { return ScalarLiteral(values, g[1]); });
  text = ReplaceOutsideLiterals(text, NamedParam(), [&](const Groups& g) {
    // Puts back the character that the pattern took along with the colon.
    return std::string(g[1]) + ScalarLiteral(values, g[2]);
  });
  // A query has one feature type, so qualifiers are dropped: t.city = 5 becomes city = 5.
  text = ReplaceOutsideLiterals(text, Qualified(), [](const Groups& g) { return CQLIdent(g[1]); });
  text = ReplaceOutsideLiterals(text, NotEqual(), [](const Groups&) { return std::string("<>"); });
  // The two NULL passes have to follow the parameter passes, since a parameter without a value
  // becomes NULL there: city = $P{c} turns into city = NULL and then into city IS NULL.
  text = ReplaceOutsideLiterals(text, IsNotNull(),
                                [](const Groups& g) { return std::string(g[1]) + " IS NOT NULL"; });
  text = ReplaceOutsideLiterals(text, IsNull(),
                                [](const Groups& g) { return std::string(g[1]) + " IS NULL"; });
  // Markers left anywhere, inside literals too, are not passed on as text.
  if (strings::Contains(text, "$P{") || strings::Contains(text, "$X{")) {
    return Fail("GeoServer query has a parameter clause that could not be translated");
  }
  // Comes last so that the text checked is the text returned, apart from outer blanks.
  ORVANE_TRY(ValidateFilter(text));
  return strings::TrimSpace(text);
}

// Items without a direction sort ascending: city DESC, id becomes city+D,id+A.
Result<std::string> TranslateOrderBy(std::string_view orderBy) {
  const std::string text = strings::TrimSpace(orderBy);
  if (text.empty()) return std::string();
  std::vector<std::string> out;
  for (const auto& raw : arcgis::SplitSelectList(text)) {
    std::string item = strings::TrimSpace(raw);
    if (item.empty()) continue;
    const std::string upper = AsciiUpper(item);
    std::string dir = "A";
    // The leading blank in the suffix keeps a column named desc, standing alone, from being read
    // as a direction.
    if (strings::HasSuffix(upper, " DESC")) {
      item = item.substr(0, item.size() - 5);
      dir = "D";
    } else if (strings::HasSuffix(upper, " ASC")) {
      item = item.substr(0, item.size() - 4);
    }
    const std::string rest = strings::TrimSpace(item);
    const std::string ident = CQLIdent(ColumnNameFromExpr(rest));
    if (ident.empty()) return Failf("could not read ORDER BY item {}", strings::Quote(rest));
    // The plus is added after escaping and so stays a plus. The sort list is therefore already
    // escaped for a URL, while the filter from TranslateWhere is not.
    out.push_back(url::QueryEscape(ident) + "+" + dir);
  }
  return strings::Join(out, ",");
}

// Walks the filter once, token by token: blanks, quoted text, operator signs and words. It checks
// which characters and words occur, not whether they form a correct expression.
Status ValidateFilter(std::string_view cql) {
  size_t i = 0;
  while (i < cql.size()) {
    const char c = cql[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
    } else if (c == '"' || c == '\'') {
      ++i;
      while (i < cql.size()) {
        if (cql[i] == c) {
          // A doubled quote belongs to the text, so 'O''Brien' is passed over as one literal.
          if (i + 1 < cql.size() && cql[i + 1] == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    } else if (std::string_view("()*+,-.<=>").find(c) != std::string_view::npos) {
      ++i;
    } else if (WordByte(c)) {
      const size_t start = i;
      while (i < cql.size() && (WordByte(cql[i]) || cql[i] == ':')) ++i;
      // A word must end at a blank or at one of these signs; a/b is refused, and the message
      // starts at a.
      if (i < cql.size() && !(cql[i] == ' ' || (cql[i] >= '\t' && cql[i] <= '\r')) &&
          std::string_view("(),=<>'+-.").find(cql[i]) == std::string_view::npos) {
        return Near(cql, start);
      }
      // Tokens that begin with a digit, such as 12 or 1e5, are not looked up as words.
      if (WordStart(c)) ORVANE_TRY(CheckFilterWord(cql, i, cql.substr(start, i - start)));
    } else {
      // Reached by characters no branch accepts, such as a semicolon, a slash or a dollar sign.
      return Near(cql, i);
    }
  }
  return Ok();
}

// SELECT city FROM topp.roads WHERE id = $P{n} ORDER BY city DESC, with n as 5, gives the type
// topp:roads, the filter id = 5, the sort list city+D and the field city. Parameter values are
// used in the WHERE clause only.
Result<WFSQuery> TranslateQuery(std::string_view sql, const ParamValues* values) {
  ORVANE_ASSIGN(ParsedSQL parsed, ParseGeneratedSQL(sql));
  WFSQuery q;
  ORVANE_ASSIGN(q.cql, TranslateWhere(parsed.where, values));
  ORVANE_ASSIGN(q.sortBy, TranslateOrderBy(parsed.orderBy));
  q.typeName = QualifiedTypeName(parsed.schema, parsed.table);
  q.fields = parsed.fields;
  return q;
}

}  // namespace orvane::provider::geoserver
