#include "querybuilder/builder.h"

#include <array>

#include "base/strings.h"
#include "model/constants.h"
#include "model/parameters.h"
#include "provider/duckdb/files.h"

namespace orvane::querybuilder {
namespace {

// Fixed lists: a stored word is written only when it is one of these, so no text of the
// document reaches the SQL as a keyword.
constexpr std::array<std::string_view, 17> kOperators = {
    "=",   "<>",      ">",     ">=",       "<",      "<=",          "LIKE",
    "ILIKE", "BETWEEN", "IN",  "IS NULL",  "IS NOT NULL", "NOT LIKE", "NOT ILIKE",
    "NOT IN", "NOT BETWEEN", "!="};
// The last two are spellings of the same thing, and renderSelect writes both as COUNT(DISTINCT
// ...).
constexpr std::array<std::string_view, 7> kAggregates = {
    "COUNT", "SUM", "AVG", "MIN", "MAX", "COUNT(DISTINCT", "COUNT DISTINCT"};
constexpr std::array<std::string_view, 8> kJoinTypes = {
    "INNER", "LEFT", "RIGHT", "FULL", "LEFT OUTER", "RIGHT OUTER", "FULL OUTER", "CROSS"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The underscore counts as a letter, so parameter names such as _END are valid.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Only ASCII letters change: a folded non-ASCII letter must never turn into a keyword.
std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Returns the list's own entry and not the word passed in, so the result stays valid after a
// temporary word is gone.
template <size_t N>
std::optional<std::string_view> lookup(const std::array<std::string_view, N>& list,
                                       std::string_view word) {
  for (std::string_view w : list) {
    if (w == word) return w;
  }
  return std::nullopt;
}

// Items of a typed IN list: split at commas outside single-quoted texts, trimmed, blanks dropped.
std::vector<std::string> splitInList(std::string_view value) {
  // For example 'a,b', 3,, c gives three items: 'a,b' with its quotes and its comma, then 3, then
  // c.
  std::vector<std::string> items;
  std::string current;
  bool quoted = false;
  for (char c : value) {
    if (c == '\'') quoted = !quoted;  // a doubled quote toggles twice
    if (c == ',' && !quoted) {
      items.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // No comma follows the last item, so it is added here; for an empty value this is one blank
  // item, which the next loop drops.
  items.push_back(current);
  std::vector<std::string> out;
  for (auto& item : items) {
    std::string t = strings::TrimSpace(item);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// The text of an item that is exactly one single-quoted literal.
std::optional<std::string> unquoteLiteral(std::string_view item) {
  // For example 'O''Brien' gives O'Brien, while 'a' 'b' gives nothing, because the quote after a
  // stands alone inside the item.
  if (item.size() < 2 || item.front() != '\'' || item.back() != '\'') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < item.size(); ++i) {
    if (item[i] == '\'') {
      // The bound keeps the closing quote from counting as the second half of a pair: in 'a'' the
      // inner quote has no partner, so the item is refused.
      if (i + 2 < item.size() && item[i + 1] == '\'') {
        out += '\'';
        ++i;
        continue;
      }
      return std::nullopt;
    }
    out += item[i];
  }
  return out;
}

}  // namespace

// The index points into the given vector, so it must not be used after the vector is changed or
// gone. When two tables share an id, the later one wins.
TableIndex indexTables(const std::vector<model::QueryTable>& tables) {
  TableIndex index;
  for (const auto& t : tables) index[t.id] = &t;
  return index;
}

// Holds normalized parameters under their original names; of two with the same name the later one
// stays.
ParamIndex indexParams(const std::vector<model::Parameter>& params) {
  ParamIndex index;
  for (const auto& p : params) index[p.name] = model::NormalizeParameter(p);
  return index;
}

// Accepts ASCII letters, digits and underscores, not starting with a digit: p_1 passes, 1p does
// not. This also keeps out "}" and ",", which would end or split a report marker.
bool IsParamName(std::string_view name) {
  if (name.empty() || !isLetter(name[0])) return false;
  for (char c : name) {
    if (!isLetter(c) && !isDigit(c)) return false;
  }
  return true;
}

// Finds the openings the report engine acts on, wherever they stand in the text. A lone "$", as in
// "$5", is no match, and the search goes on behind it.
bool HasReportExpression(std::string_view text) {
  for (size_t i = text.find('$'); i != std::string_view::npos; i = text.find('$', i + 1)) {
    std::string_view rest = text.substr(i + 1);
    if (rest.starts_with("P{") || rest.starts_with("P!{") || rest.starts_with("X{")) return true;
  }
  return false;
}

// Decides what may be written to the SQL without quotes, so the whole trimmed text must fit the
// number form. "-1.5e3", ".5" and "5." pass; ".", "1e" and "0x10" do not.
bool isNumeric(std::string_view text) {
  std::string s = strings::TrimSpace(text);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// A text of blanks counts as empty. One leading colon is removed from the chosen text, but blanks
// around it stay.
std::string firstNonEmpty(std::string_view a, std::string_view b) {
  if (!strings::TrimSpace(a).empty()) return strings::TrimPrefix(a, ":");
  return strings::TrimPrefix(b, ":");
}

// The explicit name comes first; without one the value serves, so ":city" gives city.
std::string resolveParamName(const model::FilterClause& filter) {
  return firstNonEmpty(filter.paramName, strings::TrimPrefix(filter.value, ":"));
}

// Without a dialect the PostGIS one is used. Only a pointer is kept, so a dialect passed in must
// outlive the builder.
sqlBuilder::sqlBuilder(const sqldialect::Dialect* dialect)
    : dialect_(dialect ? dialect : &sqldialect::ForProvider("postgis")) {}

// Keeps the first error, and it stays for the builder's lifetime, so later calls cannot hide it.
void sqlBuilder::fail(orvane::Error error) {
  if (!error_) error_ = std::move(error);
}

std::string sqlBuilder::q(std::string_view ident) {
  std::string quoted = dialect_->QuoteIdent(ident);
  // Quoting does not stop the report engine from replacing a marker, so the quoted name is checked
  // as it would be written.
  if (HasReportExpression(quoted)) {
    fail(Error("report parameter expression not allowed in name " + strings::Quote(ident)));
  }
  return quoted;
}

std::string sqlBuilder::literal(std::string_view text) {
  if (HasReportExpression(text)) {
    fail(Error("report parameter expression not allowed in value " + strings::Quote(text)));
  }
  auto quoted = sqldialect::TextLiteral(dialect_, text);
  if (!quoted) {
    fail(quoted.error());
    // An empty literal lets the caller finish its text; the recorded error marks that text as
    // unusable.
    return "''";
  }
  return *quoted;
}

std::string sqlBuilder::aliasOf(const model::QueryTable& table) {
  return q(table.alias.empty() ? table.name : table.alias);
}

std::string sqlBuilder::tableRef(const model::QueryTable& table) {
  // A file is read through a DuckDB table function. With a blank source, or when no function can
  // be made for the file, the table is written as schema and name below.
  if (strings::EqualFold(strings::TrimSpace(table.objectType), "EXTERNAL_FILE") &&
      !strings::TrimSpace(table.source).empty()) {
    std::string alias = strings::TrimSpace(table.alias);
    if (alias.empty()) alias = table.name;
    auto relation = provider::duckdb::TableFunctionSQL(alias, table.source, table.format);
    if (relation) {
      if (HasReportExpression(*relation)) {
        fail(Error("report parameter expression not allowed in file " +
                   strings::Quote(table.source)));
      }
      // No alias is added here, since it was already handed to TableFunctionSQL.
      return *relation;
    }
  }
  std::string schema = sqldialect::QuoteSchema(*dialect_, table.schema);
  if (HasReportExpression(schema)) q(table.schema);  // refused as any other name
  return schema + "." + q(table.name) + " " + aliasOf(table);
}

std::string sqlBuilder::columnRef(std::string_view tableID, std::string_view column,
                                  const TableIndex& tables) {
  auto it = tables.find(tableID);
  // A column whose table id is unknown is written without a table in front.
  if (it == tables.end()) return q(column);
  return aliasOf(*it->second) + "." + q(column);
}

std::string sqlBuilder::renderSelect(const model::SelectField& field, const TableIndex& tables,
                                     bool asNumeric) {
  std::string item = columnRef(field.tableId, field.column, tables);
  // The cast keeps the column's name as the result's.
  if (asNumeric) item += "::numeric";
  if (!field.aggregate.empty()) {
    // Letter case and runs of blanks are evened out before the lookup. "count( distinct" keeps its
    // inner blank and becomes "COUNT( DISTINCT", which is why the next line maps that spelling to
    // the listed one.
    const std::string folded = strings::Join(
        strings::Fields(asciiUpper(strings::TrimSpace(field.aggregate))), " ");
    auto aggregate = lookup(kAggregates, folded == "COUNT( DISTINCT" ? "COUNT(DISTINCT" : folded);
    if (!aggregate) fail(Error("unsupported aggregate " + strings::Quote(field.aggregate)));
    // Plain COUNT has exactly five characters, so a longer entry is one of the two distinct forms.
    if (aggregate && aggregate->starts_with("COUNT") && aggregate->size() > 5) {
      item = "COUNT(DISTINCT " + item + ")";
    } else {
      item = std::string(aggregate.value_or("")) + "(" + item + ")";
    }
  }
  if (!field.alias.empty()) item += " AS " + q(field.alias);
  return item;
}

std::string sqlBuilder::renderJoin(const model::QueryJoin& join, const model::QueryTable& left,
                                   const model::QueryTable& right) {
  std::string_view type = "INNER";
  if (!join.type.empty()) {
    auto known = lookup(kJoinTypes,
                        strings::Join(strings::Fields(asciiUpper(strings::TrimSpace(join.type))), " "));
    if (!known) fail(Error("unsupported join type " + strings::Quote(join.type)));
    type = known.value_or("INNER");
  }
  // A cross join pairs every row: it takes no join condition.
  if (type == "CROSS") return "\nCROSS JOIN " + tableRef(right);
  // Only the right table is introduced here. The left one appears just by its alias, so it must
  // already stand earlier in the FROM clause.
  return "\n" + std::string(type) + " JOIN " + tableRef(right) + " ON " + aliasOf(left) + "." +
         q(join.leftColumn) + " = " + aliasOf(right) + "." + q(join.rightColumn);
}

std::string sqlBuilder::paramRef(std::string_view name) {
  if (!IsParamName(name)) fail(Error("invalid parameter name " + strings::Quote(name)));
  return "$P{" + std::string(name) + "}";
}

// Builds a clause the report engine expands itself, such as $X{IN, o.city, cities}. The column is
// passed as already rendered, quotes included, so the check covers the table alias too.
std::string sqlBuilder::collectionRef(std::string_view column, std::string_view name, bool notIn) {
  // The report engine ends the clause at "}", splits it at "," and restarts at "$".
  if (column.find_first_of("},$") != std::string_view::npos) {
    fail(Error("column " + strings::Quote(column) + " cannot be used in a collection clause"));
  }
  if (!IsParamName(name)) fail(Error("invalid parameter name " + strings::Quote(name)));
  return std::string(notIn ? "$X{NOTIN, " : "$X{IN, ") + std::string(column) + ", " +
         std::string(name) + "}";
}

// The order of the tests decides the form: a declared parameter, a colon with a valid name, a
// number, a boolean, and otherwise a quoted text. So ":city" becomes $P{city}, while ":30" is no
// valid name and no number and ends up as a text.
std::string sqlBuilder::filterValue(std::string_view value, bool isParam,
                                    std::string_view paramName) {
  if (isParam) {
    std::string name = paramName.empty() ? strings::TrimPrefix(value, ":") : std::string(paramName);
    if (name.empty()) name = "PARAM";
    return paramRef(strings::TrimPrefix(name, ":"));
  }
  if (value.starts_with(':')) {
    std::string_view rest = value.substr(1);
    if (rest.starts_with(':')) rest.remove_prefix(1);
    // Anything else after the colon is a text, not a parameter.
    if (IsParamName(rest)) return paramRef(rest);
  }
  if (isNumeric(value)) return strings::TrimSpace(value);
  std::string upper = asciiUpper(value);
  if (upper == "TRUE") return "true";
  if (upper == "FALSE") return "false";
  return literal(value);
}

std::string sqlBuilder::inList(std::string_view value) {
  std::string out;
  for (const auto& item : splitInList(value)) {
    if (!out.empty()) out += ", ";
    // Quotes keep an item a text even if it looks like a number: '007', 7, true is written as a
    // literal, a number and a boolean.
    if (auto text = unquoteLiteral(item)) {
      out += literal(*text);
    } else {
      out += filterValue(item, false, "");
    }
  }
  return out;
}

Result<std::string> sqlBuilder::renderFilter(const model::FilterClause& filter,
                                             const TableIndex& tables, const ParamIndex& params,
                                             bool asNumeric) {
  std::string c = columnRef(filter.tableId, filter.column, tables);
  if (asNumeric) c += "::numeric";
  std::string n = resolveParamName(filter);
  // A collection clause needs some name, so PARAM stands in when the filter gives none.
  std::string nStar = n.empty() ? "PARAM" : n;
  // Operators are matched in any case and blank spacing but always written as listed, so a
  // lower-case "in" cannot leave the list unparenthesised.
  std::string op;
  if (!strings::TrimSpace(filter.operator_).empty()) {
    std::string folded = strings::Join(strings::Fields(asciiUpper(filter.operator_)), " ");
    auto known = lookup(kOperators, folded);
    if (!known) return Fail("unsupported filter operator " + strings::Quote(filter.operator_));
    op = std::string(*known);
  }
  if (op == "!=") op = "<>";
  // The negated forms are their positive form under NOT.
  const bool negated = op.starts_with("NOT ");
  // From here each branch sees only the positive operator and must put the negation back itself.
  // IS NOT NULL does not start with NOT and stays whole.
  if (negated) op = op.substr(4);
  std::string text;
  auto param = filter.isParam ? params.find(n) : params.end();
  // A parameter with several values overrides the chosen operator: even "=" becomes an IN clause,
  // and a negated operator a NOTIN clause.
  if (param != params.end() && param->second.selection == model::ParamSelectionMultiple) {
    text = collectionRef(c, nStar, negated);
    op.clear();
  } else if (op == "IN") {
    text = filter.isParam ? collectionRef(c, nStar, negated)
                          : c + (negated ? " NOT IN (" : " IN (") + inList(filter.value) + ")";
    op.clear();
  } else if (op == "ILIKE") {
    std::string v = filter.isParam ? filterValue(filter.value, true, filter.paramName)
                                   : filterValue(filter.value, false, "");
    text = dialect_->RewriteILike(c, v);
  } else if (op == "BETWEEN") {
    std::string low, high;
    if (!filter.isParam) {
      low = filterValue(filter.value, false, "");
      high = filterValue(filter.value2, false, "");
    } else if (!filter.paramName.empty()) {
      // The bounds may name their own parameters. With paramName D and both values blank, the
      // result is $P{D} AND $P{D_END}.
      low = paramRef(firstNonEmpty(filter.value, filter.paramName));
      high = paramRef(firstNonEmpty(filter.value2, filter.paramName + "_END"));
    } else {
      low = filterValue(filter.value, true, "");
      high = paramRef(firstNonEmpty(filter.value2, "_END"));
    }
    text = c + (negated ? " NOT BETWEEN " : " BETWEEN ") + low + " AND " + high;
    op.clear();
  } else if (op == "IS NULL" || op == "IS NOT NULL") {
    text = c + " " + op;
  } else if (op == "LIKE" && negated) {
    text = c + " NOT LIKE " + filterValue(filter.value, filter.isParam, filter.paramName);
    op.clear();
  } else {
    // A filter without an operator compares with "=".
    text = c + " " + (op.empty() ? std::string("=") : op) + " " +
           filterValue(filter.value, filter.isParam, filter.paramName);
  }
  // The dialect returns a complete ILIKE expression, so the negation is put around it; the other
  // negated branches have written theirs and cleared op.
  if (negated && op == "ILIKE") text = "NOT (" + text + ")";
  // Also reports an error recorded by an earlier call on the same builder.
  if (error_) return Fail(*error_);
  return text;
}

}  // namespace orvane::querybuilder
