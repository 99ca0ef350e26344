/*
 * Turns the SQL of a report into the parts of an ArcGIS layer query. Patterns are matched against
 * a masked copy that has the same length as the SQL, and what they find is cut from the original
 * by offset, so a keyword inside quotes is not taken for a clause. ParseGeneratedSQL splits a
 * SELECT into fields, table and clauses and refuses what it cannot express. RewriteWhereForArcGIS
 * and RewriteOrderBy then work on the clause texts, putting in parameter values and dropping table
 * qualifiers.
 */
#include "provider/arcgis/bridge.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include <re2/re2.h>

#include "base/numfmt.h"
#include "base/strings.h"
#include "jaspersql/promote.h"
#include "sqldialect/scan.h"

namespace orvane::provider::arcgis {
namespace {

// Neither a word character, a blank, a comma nor a quote, so no keyword or marker is found in
// masked text, while a class such as [^"]+ still runs across it to the closing quote.
constexpr char kMasked = '\x01';

}  // namespace

std::string MaskLiterals(std::string_view text) {
  sqldialect::Lexis lexis;
  lexis.dollarQuotes = false;
  lexis.dollarTags = false;
  lexis.backticks = false;
  lexis.brackets = false;
  std::string out(text);
  for (const auto& span : sqldialect::ScanSQL(text, lexis)) {
    if (span.kind == sqldialect::SpanKind::kQuoted) {
      // The quotes themselves stay, because ILike and Qualified need them to see where a name or
      // literal ends. An unclosed span has no closing quote to keep and is masked to its end.
      const size_t end = span.closed ? span.end - 1 : span.end;
      for (size_t i = span.begin + 1; i < end; ++i) out[i] = kMasked;
    } else if (span.kind != sqldialect::SpanKind::kCode) {
      for (size_t i = span.begin; i < span.end; ++i) out[i] = ' ';
    }
  }
  return out;
}

// Matches on the mask, but hands fn the groups of the original text. What fn returns is not
// scanned again within the same call.
std::string ReplaceOutsideLiterals(std::string_view text, const RE2& re,
                                   const std::function<std::string(const Groups&)>& fn) {
  const std::string mask = MaskLiterals(text);
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> found(static_cast<size_t>(n));
  std::string out;
  size_t pos = 0, copied = 0;
  while (pos <= mask.size() &&
         re.Match(mask, pos, mask.size(), RE2::UNANCHORED, found.data(), n)) {
    const size_t begin = static_cast<size_t>(found[0].data() - mask.data());
    const size_t end = begin + found[0].size();
    Groups g;
    for (const auto& piece : found) {
      // An optional group that took no part in the match has null data, from which no offset can
      // be worked out.
      g.push_back(piece.data() == nullptr
                      ? std::string_view()
                      : text.substr(static_cast<size_t>(piece.data() - mask.data()), piece.size()));
    }
    out.append(text.substr(copied, begin - copied));
    out += fn(g);
    copied = end;
    // After an empty match the search moves on by one character, or it would find the same spot
    // forever. That character is still copied, since copied stays at end.
    pos = end > begin ? end : end + 1;
  }
  out.append(text.substr(copied));
  return out;
}

namespace {

std::string Mask(std::string_view text) { return MaskLiterals(text); }

std::string ReplaceOutside(std::string_view text, const RE2& re,
                           const std::function<std::string(const Groups&)>& fn) {
  return ReplaceOutsideLiterals(text, re, fn);
}

// Groups 1 to 4 are the select list, FROM, WHERE and ORDER BY. GROUP BY is matched without a
// group, as a query that has one is refused anyway.
const RE2& SelectForm() {
  static const RE2 re(
      R"((?is)^\s*SELECT\s+(.+?)\s+FROM\s+(.+?)(?:\s+WHERE\s+(.+?))?(?:\s+GROUP\s+BY\s+.+?)?(?:\s+ORDER\s+BY\s+(.+?))?\s*$)");
  return re;
}
const RE2& ColumnName() {
  static const RE2 re(R"re("([^"]+)"|([A-Za-z_][A-Za-z0-9_]*))re");
  return re;
}
const RE2& ScalarParam() {
  static const RE2 re(R"(\$P\{([A-Za-z_][A-Za-z0-9_]*)\})");
  return re;
}
const RE2& NamedParam() {
  static const RE2 re(R"(:([A-Za-z_][A-Za-z0-9_]*))");
  return re;
}
// The column runs up to the next comma. A comma inside a quoted column name does not end it,
// because the mask has replaced it.
const RE2& MultiClause() {
  static const RE2 re(R"((?i)\$X\{(IN|NOTIN)\s*,\s*([^,]+),\s*([A-Za-z_][A-Za-z0-9_]*)\s*\})");
  return re;
}
// The right side must be a literal, a quoted name or NULL; before any other operand, such as a
// function call, ILIKE stays as written.
const RE2& ILike() {
  static const RE2 re(
      R"re((?i)((?:"[^"]+"|\w+)(?:\.(?:"[^"]+"|\w+))?)\s+ILIKE\s+('[^']*'|"[^"]*"|NULL))re");
  return re;
}
// The part before the dot cannot start with a digit, so 3.14 is not taken for a qualified name.
// Group 1 keeps the quotes of the column.
const RE2& Qualified() {
  static const RE2 re(R"re((?:"[^"]+"|[A-Za-z_]\w*)\.("([^"]+)"|([A-Za-z_]\w*)))re");
  return re;
}
const RE2& Join() {
  static const RE2 re(R"((?i)\bJOIN\b)");
  return re;
}
const RE2& GroupBy() {
  static const RE2 re(R"((?i)\bGROUP\s+BY\b)");
  return re;
}
// The parenthesis belongs to the pattern, so a column merely named count is accepted.
const RE2& Aggregate() {
  static const RE2 re(R"((?i)\b(COUNT|SUM|AVG|MIN|MAX)\s*\()");
  return re;
}
const RE2& PlainDecimal() {
  static const RE2 re(R"([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)");
  return re;
}

// p must point into mask; its offset holds for text too, because masking keeps the length.
std::string_view Piece(std::string_view text, std::string_view mask, const re2::StringPiece& p) {
  if (p.data() == nullptr) return {};
  return text.substr(static_cast<size_t>(p.data() - mask.data()), p.size());
}

// Upper case for ASCII letters only, so positions stay where they were.
std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value as parameter text: texts as they are, numbers in their shortest form.
std::string TextForm(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return numfmt::Int(v.get<int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_float()) return numfmt::Shortest(v.get<double>());
  if (v.is_null()) return "";
  return v.dump();
}

// A null map, an absent name and a stored JSON null all give nullptr. Otherwise the pointer refers
// into the map and lasts only as long as that entry.
const json::Value* Lookup(const ParamValues* values, std::string_view name) {
  if (values == nullptr) return nullptr;
  auto it = values->find(std::string(name));
  if (it == values->end() || it->second.is_null()) return nullptr;
  return &it->second;
}

std::string ScalarLiteral(const ParamValues* values, std::string_view name) {
  const json::Value* v = Lookup(values, name);
  if (v == nullptr) return "NULL";
  // A scalar marker has room for one value, so an array gives its first element: [3, 5] becomes 3.
  if (v->is_array()) {
    if (v->empty() || (*v)[0].is_null()) return "NULL";
    return QuoteSQLLiteral(TextForm((*v)[0]));
  }
  return QuoteSQLLiteral(TextForm(*v));
}

}  // namespace

// Both lambdas move the same position. read takes one name and returns false when none starts
// there; once the dotted parts are done, one more read finds the alias. s.t AS p gives the parts s
// and t and the alias p.
std::pair<std::vector<std::string>, std::string> ScanQualifiedName(std::string_view text) {
  size_t pos = 0;
  auto skip = [&] {
    while (pos < text.size() && IsBlank(static_cast<unsigned char>(text[pos]))) ++pos;
  };
  auto read = [&](std::string& name) -> bool {
    skip();
    if (pos >= text.size()) return false;
    name.clear();
    if (text[pos] == '"') {
      ++pos;
      while (pos < text.size()) {
        if (text[pos] == '"') {
          // A doubled quote stands for one quote character within the name.
          if (pos + 1 < text.size() && text[pos + 1] == '"') {
            name.push_back('"');
            pos += 2;
            continue;
          }
          ++pos;
          return true;
        }
        name.push_back(text[pos++]);
      }
      return true;  // never closed: runs to the end
    }
    auto word = [](char c, bool first) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
             (!first && c >= '0' && c <= '9');
    };
    // A bare name cannot start with a digit, which is why FROM 42 ends up without a table.
    if (!word(text[pos], true)) return false;
    while (pos < text.size() && word(text[pos], name.empty())) name.push_back(text[pos++]);
    return true;
  };
  std::vector<std::string> parts;
  std::string name;
  if (!read(name)) return {};
  if (!name.empty()) parts.push_back(name);
  for (;;) {
    const size_t mark = pos;
    skip();
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      if (!read(name)) {
        pos = mark;
        break;
      }
      if (!name.empty()) parts.push_back(name);
      continue;
    }
    pos = mark;
    break;
  }
  std::string alias;
  if (read(name)) {
    if (strings::EqualFold(name, "AS")) {
      if (!read(alias)) alias.clear();
    } else {
      alias = name;
    }
  }
  return {std::move(parts), std::move(alias)};
}

// A single part is a table in schema layers. Of more parts only the first two count: a.b.c gives
// schema a and table b. Unreadable text leaves table empty, which ParseGeneratedSQL reports as an
// error.
TableRef SplitTableRef(std::string_view from) {
  auto [parts, alias] = ScanQualifiedName(strings::TrimSpace(from));
  TableRef ref;
  ref.alias = alias;
  if (parts.size() == 1) {
    ref.schema = "layers";
    ref.table = parts[0];
  } else if (parts.size() >= 2) {
    ref.schema = parts[0];
    ref.table = parts[1];
  }
  return ref;
}

// Splits at commas outside double quotes and parentheses, so ROUND(a, 2), "b,c" gives two items.
// Items keep their outer blanks and may be empty, so the caller trims and skips.
std::vector<std::string> SplitSelectList(std::string_view list) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  int depth = 0;
  for (char c : list) {
    if (c == '"') {
      quoted = !quoted;
      current.push_back(c);
    } else if (quoted) {
      current.push_back(c);
    } else if (c == '(') {
      ++depth;
      current.push_back(c);
    } else if (c == ')') {
      // Below zero, later commas would no longer count as top level.
      if (depth > 0) --depth;
      current.push_back(c);
    } else if (c == ',' && depth == 0) {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Peels calls off from the outside, then takes the last identifier without its quotes:
// ROUND(p.pop, 2) becomes p.pop, 2 and then pop. COUNT(*) leaves no identifier and gives an empty
// name.
std::string ColumnNameFromExpr(std::string_view expr) {
  const std::string t = strings::TrimSpace(expr);
  const size_t open = t.find('(');
  if (open != std::string::npos && !t.empty() && t.back() == ')') {
    return ColumnNameFromExpr(std::string_view(t).substr(open + 1, t.size() - open - 2));
  }
  re2::StringPiece input(t), quoted, bare;
  std::string last;
  bool any = false;
  while (RE2::FindAndConsume(&input, ColumnName(), &quoted, &bare)) {
    any = true;
    last = !quoted.empty() ? std::string(quoted) : std::string(bare);
  }
  return any ? last : std::string();
}

Result<ParsedSQL> ParseGeneratedSQL(std::string_view sql) {
  std::string text = strings::TrimSpace(sql);
  if (text.empty()) return Fail("empty SQL");
  // A text of just ; becomes empty here and is then refused by the pattern, not as empty SQL.
  if (text.back() == ';') text.pop_back();
  const std::string mask = Mask(text);
  re2::StringPiece g[5];
  if (!SelectForm().Match(mask, 0, mask.size(), RE2::ANCHOR_BOTH, g, 5)) {
    return Fail("unsupported ArcGIS query SQL (expected single-table SELECT)");
  }
  const std::string select = strings::TrimSpace(Piece(text, mask, g[1]));
  const std::string from = strings::TrimSpace(Piece(text, mask, g[2]));
  // Only the FROM text is searched, so a column called join in another clause is accepted.
  if (RE2::PartialMatch(Mask(from), Join())) {
    return Fail("ArcGIS Feature Server queries do not support JOINs; use a single layer");
  }
  // The whole statement is searched, so a GROUP BY inside a subquery is refused as well.
  if (RE2::PartialMatch(mask, GroupBy())) {
    return Fail("ArcGIS Feature Server queries do not support GROUP BY");
  }
  ParsedSQL out;
  out.where = strings::TrimSpace(Piece(text, mask, g[3]));
  out.orderBy = strings::TrimSpace(Piece(text, mask, g[4]));
  TableRef ref = SplitTableRef(from);
  if (ref.table.empty()) return Fail("could not parse FROM table");
  out.schema = ref.schema;
  out.table = ref.table;
  out.alias = ref.alias;
  if (select == "*") return out;
  for (const std::string& raw : SplitSelectList(select)) {
    std::string item = strings::TrimSpace(raw);
    if (item.empty()) continue;
    const std::string itemMask = Mask(item);
    // Totals would come back as the raw rows they add up.
    if (RE2::PartialMatch(itemMask, Aggregate())) {
      return Fail("ArcGIS Feature Server queries do not support aggregate functions");
    }
    // Upper-casing keeps the length, so the offset found in the mask is valid for item. In
    // ROUND(p.pop, 2) AS pp it is 15, which cuts the alias off.
    const int64_t as = strings::LastIndex(AsciiUpper(itemMask), " AS ");
    if (as >= 0) item = strings::TrimSpace(std::string_view(item).substr(0, static_cast<size_t>(as)));
    std::string name = ColumnNameFromExpr(item);
    if (!name.empty() && name != "*") out.fields.push_back(std::move(name));
  }
  return out;
}

// Blanks at both ends are dropped before anything else, for texts too, and the word null in any
// case becomes the SQL NULL.
std::string QuoteSQLLiteral(std::string_view raw) {
  const std::string t = strings::TrimSpace(raw);
  if (strings::EqualFold(t, "null")) return "NULL";
  if (t.empty()) return "''";
  // Only a finite plain decimal goes bare: "nan", "inf" and hexadecimal forms are texts.
  if (RE2::FullMatch(t, PlainDecimal())) {
    // The pattern also accepts numbers too large for a double: strtod turns 1e999 into infinity,
    // so it goes on to be quoted. A finite number is returned as written.
    const double d = std::strtod(t.c_str(), nullptr);
    if (std::isfinite(d)) return t;
  }
  std::string out = "'";
  for (char c : t) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// An array gives one value per element, commas included. A plain string is read as a
// comma-separated list without its blank pieces: a, b,,c gives a, b and c.
std::vector<std::string> ParamValueList(const ParamValues* values, std::string_view name) {
  const json::Value* v = Lookup(values, name);
  std::vector<std::string> out;
  if (v == nullptr) return out;
  if (v->is_array()) {
    for (const auto& e : *v) out.push_back(TextForm(e));
    return out;
  }
  if (v->is_string()) {
    for (const auto& piece : strings::Split(v->get<std::string>(), ",")) {
      std::string p = strings::TrimSpace(piece);
      if (!p.empty()) out.push_back(std::move(p));
    }
    return out;
  }
  std::string t = strings::TrimSpace(TextForm(*v));
  if (!t.empty()) out.push_back(std::move(t));
  return out;
}

// LIKE ignores case once both sides are in upper case.
std::string RewriteILike(std::string_view text) {
  return ReplaceOutside(text, ILike(), [](const Groups& g) {
    return "UPPER(" + std::string(g[1]) + ") LIKE UPPER(" + std::string(g[2]) + ")";
  });
}

// Scanning goes on behind the column of each match, so s.t.c loses only s and becomes t.c.
std::string StripQualifiedColumns(std::string_view text) {
  return ReplaceOutside(text, Qualified(), [](const Groups& g) { return std::string(g[1]); });
}

std::string RewriteWhereForArcGIS(std::string_view where, const ParamValues* values) {
  std::string text = strings::TrimSpace(where);
  if (text.empty()) return "1=1";
  // Has to come before the scalar pass, which would use only the first element of an array. With
  // two names, c = $P{names} ends up as c IN (...).
  text = jaspersql::PromoteFromParamValues(text, values);
  text = ReplaceOutside(text, MultiClause(), [values](const Groups& g) {
    const bool in = strings::EqualFold(g[1], "IN");
    const std::string column = strings::TrimSpace(g[2]);
    const auto list = ParamValueList(values, g[3]);
    // No values: the clause holds for every row, as over a database and on document sources.
    if (list.empty()) return std::string("1=1");
    std::vector<std::string> quoted;
    for (const auto& v : list) quoted.push_back(QuoteSQLLiteral(v));
    return column + (in ? " IN (" : " NOT IN (") + strings::Join(quoted, ", ") + ")";
  });
  // Every pass masks the text anew, so a quoted value put in by an earlier pass is hidden from the
  // later ones: a value of ':n' is not replaced in turn.
  text = ReplaceOutside(text, ScalarParam(),
                        [values](const Groups& g) { return ScalarLiteral(values, g[1]); });
  text = ReplaceOutside(text, NamedParam(),
                        [values](const Groups& g) { return ScalarLiteral(values, g[1]); });
  return StripQualifiedColumns(RewriteILike(text));
}

std::string RewriteOrderBy(std::string_view orderBy) {
  const std::string text = strings::TrimSpace(orderBy);
  if (text.empty()) return "";
  const std::string mask = Mask(text);
  std::vector<std::string> out;
  size_t start = 0;
  // Runs one step past the end so that the last piece is handled like the others; the length test
  // keeps the mask from being read there.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && mask[i] != ',') continue;
    std::string piece = strings::TrimSpace(std::string_view(text).substr(start, i - start));
    start = i + 1;
    const std::string upper = AsciiUpper(piece);
    bool desc = false;
    // The blank in the suffix keeps a column such as nodesc whole.
    if (strings::HasSuffix(upper, " DESC")) {
      piece = strings::TrimSpace(std::string_view(piece).substr(0, piece.size() - 5));
      desc = true;
    } else if (strings::HasSuffix(upper, " ASC")) {
      piece = strings::TrimSpace(std::string_view(piece).substr(0, piece.size() - 4));
    }
    std::string name = ColumnNameFromExpr(piece);
    if (name.empty()) continue;
    out.push_back(desc ? name + " DESC" : name);
  }
  return strings::Join(out, ", ");
}

}  // namespace orvane::provider::arcgis
