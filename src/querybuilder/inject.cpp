/*
 * Adds a condition to SQL text by finding clause keywords among its tokens and splicing at their
 * byte offsets; no syntax tree is built. injectInto checks the whole text, injectStatement cuts it
 * at top-level set operators, and injectBranch places the condition in one SELECT, going back to
 * injectStatement for a parenthesised query. The condition comes from a callback, so the same
 * splicing serves a fixed predicate and one chosen per SELECT. Token offsets belong to the exact
 * text that was tokenised, which is why a part cut out of a statement is tokenised again. Visual
 * queries take another path: their filter list is edited and their SQL regenerated.
 */
#include "querybuilder/inject.h"

#include <functional>
#include <optional>

#include "base/strings.h"
#include "base/uuid.h"
#include "querybuilder/builder.h"
#include "querybuilder/generate.h"
#include "querybuilder/params.h"
#include "sqldialect/scan.h"

namespace orvane::querybuilder {
namespace {

using sqldialect::Lexis;
using sqldialect::Token;
using Words = std::vector<std::string_view>;

// The clauses before which a WHERE condition must stand, as word sequences (any white space or
// comment between the words).
const std::vector<Words>& tailClauses() {
  // Built on the first call and shared from then on; branchTables and findSQLTailClause copy it
  // before adding words of their own.
  static const std::vector<Words> k = {
      {"GROUP", "BY"},
      {"HAVING"},
      {"WINDOW"},
      {"QUALIFY"},
      {"ORDER", "BY"},
      {"LIMIT"},
      {"OFFSET"},
      {"FETCH"},
      {"FOR", "UPDATE"},
      {"FOR", "SHARE"},
      {"FOR", "NO", "KEY", "UPDATE"},
      {"FOR", "KEY", "SHARE"},
      {"FOR", "READ", "ONLY"},
      {"FOR", "FETCH", "ONLY"},
      {"FOR", "XML"},
      {"FOR", "JSON"},
      {"FOR", "BROWSE"},
      {"LOCK", "IN", "SHARE", "MODE"},
      {"START", "WITH"},
      {"CONNECT", "BY"},
      {"OPTION"},
  };
  return k;
}

// For other dialects, and with no dialect, MINUS stays an ordinary word and does not split a
// statement.
bool hasMinus(const sqldialect::Dialect* dialect) {
  if (!dialect) return false;
  std::string id = dialect->ID();
  return id == "oracle" || id == "snowflake" || id == "db2";
}

// s must be the text the tokens were made from, since the token holds offsets and not characters.
bool isPunct(std::string_view s, const Token& t, char c) {
  return t.kind == Token::kPunct && s[t.begin] == c;
}

// The words start at token i, at the top level, as keywords: not a qualified name's part
// ("t.limit") and not an alias ("AS offset").
bool keywordAt(std::string_view s, const std::vector<Token>& tokens, size_t i, const Words& words) {
  // Too few tokens left for the whole sequence; the loop below relies on this check to index
  // without one of its own.
  if (i + words.size() > tokens.size()) return false;
  for (size_t k = 0; k < words.size(); ++k) {
    const Token& t = tokens[i + k];
    if (t.depth != 0 || !sqldialect::IsWord(s, t, words[k])) return false;
  }
  // The token before i counts even when the search began at i, so a start position just after AS
  // or a point still finds a name there.
  if (i > 0 && (isPunct(s, tokens[i - 1], '.') || sqldialect::IsWord(s, tokens[i - 1], "AS"))) {
    return false;
  }
  // A point after the words makes the last one a qualifier, as in "offset.id", so it is a name
  // too.
  size_t after = i + words.size();
  return after >= tokens.size() || !isPunct(s, tokens[after], '.');
}

// The first token from `from` where one of the word sequences stands; the token count if none.
size_t findWords(std::string_view s, const std::vector<Token>& tokens, size_t from,
                 const std::vector<Words>& any) {
  for (size_t i = from; i < tokens.size(); ++i) {
    for (const Words& words : any) {
      if (keywordAt(s, tokens, i, words)) return i;
    }
  }
  return tokens.size();
}

// Returns how many tokens the set operator at i takes up, 0 when there is none. "UNION SELECT"
// gives 1 and "UNION ALL SELECT" gives 2, so i plus the result is the first token of the next
// branch.
size_t setOperatorWords(std::string_view s, const std::vector<Token>& tokens, size_t i,
                        bool minus) {
  if (tokens[i].depth != 0) return 0;
  if (!sqldialect::IsWord(s, tokens[i], "UNION") && !sqldialect::IsWord(s, tokens[i], "EXCEPT") &&
      !sqldialect::IsWord(s, tokens[i], "INTERSECT") &&
      !(minus && sqldialect::IsWord(s, tokens[i], "MINUS"))) {
    return 0;
  }
  if (i + 1 < tokens.size() && (sqldialect::IsWord(s, tokens[i + 1], "ALL") ||
                                sqldialect::IsWord(s, tokens[i + 1], "DISTINCT"))) {
    return 2;
  }
  return 1;
}

// Starts the tail on a line of its own, so a predicate that ends in a line comment cannot swallow
// it. Text that already begins with a line break gets no second one.
std::string lineBreakBefore(std::string_view rest) {
  if (rest.empty() || rest.front() == '\n' || rest.front() == '\r') return std::string(rest);
  return "\n" + std::string(rest);
}

// The condition for one SELECT of the statement; compound: the statement has set operators.
using PredicateFn = std::function<Result<std::string>(
    std::string_view branch, const std::vector<Token>& tokens, bool compound)>;

// Declared ahead because injectBranch and injectStatement call each other for nested parentheses.
Result<std::string> injectStatement(std::string_view s, const PredicateFn& pred,
                                    const Lexis& lexis, bool minus, bool compound);

// One SELECT of a statement (the whole statement when it has no set operators).
Result<std::string> injectBranch(std::string_view s, const PredicateFn& predFor,
                                 const Lexis& lexis, bool minus, bool compound) {
  std::vector<Token> tokens = sqldialect::TokenizeSQL(s, lexis);
  // Reached for instance by "SELECT a FROM t UNION", where nothing follows the operator and the
  // last branch is blank.
  if (tokens.empty()) return Fail("cannot add the filter to an empty part of the statement");
  if (isPunct(s, tokens[0], '(')) {
    // A parenthesised query: the filter goes inside.
    size_t close = 1;
    // A parenthesis carries the depth outside it, so the first closing one at depth 0 is the
    // partner of tokens[0]; inner pairs lie deeper.
    while (close < tokens.size() && !(tokens[close].depth == 0 && isPunct(s, tokens[close], ')'))) {
      ++close;
    }
    if (close == tokens.size()) return Fail("cannot add the filter: unbalanced parentheses");
    // The inner text is tokenised afresh, so its depth starts at 0 again. compound is passed down
    // because "(SELECT a FROM u)" has no set operator of its own but may still be a branch of a
    // larger statement.
    ORVANE_ASSIGN(std::string inner,
                  injectStatement(s.substr(tokens[0].end, tokens[close].begin - tokens[0].end),
                                  predFor, lexis, minus, compound));
    // What follows the closing parenthesis is copied as it stands, so in "(SELECT a FROM t) ORDER
    // BY a" the ORDER BY stays outside.
    return std::string(s.substr(0, tokens[0].end)) + inner +
           std::string(s.substr(tokens[close].begin));
  }
  // The callback sees this branch and its tokens, and its failure ends the whole injection before
  // any text is put together.
  ORVANE_ASSIGN(std::string pred, predFor(s, tokens, compound));
  const size_t n = tokens.size();
  size_t where = findWords(s, tokens, 0, {{"WHERE"}});
  // Tail words in the select list are names ("a AS offset", or MySQL's bare "a offset").
  size_t from = where;
  // Without a WHERE the search for the tail starts at FROM, and without a FROM at the first token.
  if (from == n) {
    from = findWords(s, tokens, 0, {{"FROM"}});
    if (from == n) from = 0;
  }
  // In "SELECT a offset FROM t" FROM is token 3, so the search begins at token 4 and the alias at
  // token 2 is not taken for an OFFSET clause.
  size_t tail = findWords(s, tokens, from + (from < n ? 1 : 0), tailClauses());
  // From here on positions are bytes: t is where the tail begins, or the end of the text when
  // there is none.
  size_t t = tail == n ? s.size() : tokens[tail].begin;
  std::string rest = t == s.size() ? "" : lineBreakBefore(s.substr(t));
  if (where == n) {
    // The line break before WHERE also ends a line comment that closes the kept text.
    return strings::TrimRightSpace(s.substr(0, t)) + "\nWHERE " + pred + rest;
  }
  size_t w = tokens[where].end;
  std::string head(s.substr(0, w));
  std::string condition = strings::TrimSpace(s.substr(w, t - w));
  // "WHERE ORDER BY a" has nothing between the two clauses, so the predicate stands alone, without
  // AND or an empty pair of parentheses.
  if (condition.empty()) return head + " " + pred + rest;
  // Parenthesised, so an OR in the existing condition cannot bypass the new one.
  std::string close = sqldialect::EndsInLineComment(condition, lexis) ? "\n)" : ")";
  return head + " (" + condition + close + "\nAND " + pred + rest;
}

// Every branch of a compound statement gets the filter, or none does.
Result<std::string> injectStatement(std::string_view s, const PredicateFn& pred,
                                    const Lexis& lexis, bool minus, bool compound) {
  std::vector<Token> tokens = sqldialect::TokenizeSQL(s, lexis);
  // compound must be settled before the first branch is handled, because that branch's predicate
  // depends on it. A value of true from the caller is kept.
  for (size_t i = 0; i < tokens.size() && !compound; ++i) {
    compound = setOperatorWords(s, tokens, i, minus) > 0;
  }
  std::string out;
  size_t branch = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    size_t words = setOperatorWords(s, tokens, i, minus);
    if (words == 0) continue;
    ORVANE_ASSIGN(std::string done, injectBranch(s.substr(branch, tokens[i].begin - branch), pred,
                                                 lexis, minus, compound));
    // For "SELECT a FROM t UNION ALL SELECT a FROM u" the operator is token 4 and takes 2 tokens,
    // so next is the start of token 6, the second SELECT.
    size_t next = i + words < tokens.size() ? tokens[i + words].begin : s.size();
    // The operator is copied with the spacing and comments up to the next branch, as written.
    out += strings::TrimRightSpace(done) + "\n" + std::string(s.substr(tokens[i].begin,
                                                                       next - tokens[i].begin));
    branch = next;
    // The loop adds the remaining 1, so i lands on the first token of the next branch.
    i += words - 1;
  }
  // The text after the last operator, or the whole statement when there was none. A closing ORDER
  // BY belongs to this part and ends up behind its condition.
  ORVANE_ASSIGN(std::string last, injectBranch(s.substr(branch), pred, lexis, minus, compound));
  return out + last;
}

// Words that end a table reference instead of naming its alias.
bool notAnAlias(std::string_view s, const Token& t) {
  // Without this list "orders LEFT JOIN c" would read LEFT as the alias of orders. IsWord ignores
  // case, so the lower-case spelling here matches LEFT as well.
  static constexpr std::string_view kWords[] = {
      "where",  "join",  "inner",  "left",    "right",   "full",   "cross",    "outer",
      "on",     "group", "order",  "limit",   "offset",  "union",  "except",   "intersect",
      "having", "window", "qualify", "using", "pivot",   "unpivot", "natural", "lateral",
      "fetch",  "for",   "with",   "minus",   "start",   "connect", "option",  "tablesample"};
  for (std::string_view w : kWords) {
    if (sqldialect::IsWord(s, t, w)) return true;
  }
  return false;
}

// The form used to compare table names: outer quotes removed and lower case, so a quoted "Orders"
// equals orders. The caller must lower-case the name it compares with.
std::string namePart(std::string_view s, const Token& t) {
  std::string text(s.substr(t.begin, t.end - t.begin));
  if (t.kind == Token::kQuoted && text.size() >= 2) text = text.substr(1, text.size() - 2);
  return strings::ToLower(text);
}

// What InjectParamFilter needs to know to write the column for one SELECT: the qualifier if the
// table is read there, else whether there is exactly one source, so that an unqualified column has
// one place to come from.
struct BranchTables {
  size_t sources = 0;  // tables, subqueries and table functions in FROM
  // The qualifier of the first table of that name (its alias, else its name as written).
  std::optional<std::string> qualifier;
};

// What the branch's FROM clause reads, at its top level.
BranchTables branchTables(std::string_view s, const std::vector<Token>& tokens,
                          std::string_view table) {
  BranchTables out;
  const size_t n = tokens.size();
  size_t i = findWords(s, tokens, 0, {{"FROM"}});
  // A SELECT without FROM reports 0 sources and no qualifier, which the caller turns into a
  // failure for a compound statement.
  if (i == n) return out;
  std::vector<Words> ends = tailClauses();
  ends.push_back({"WHERE"});
  const size_t end = findWords(s, tokens, i + 1, ends);
  // True while the next token may begin a table reference: after FROM, a comma or JOIN. It is
  // cleared once a source is read, so the words of an ON condition are not counted as tables.
  bool expect = true;
  for (++i; i < end; ++i) {
    const Token& t = tokens[i];
    // The contents of a subquery are skipped; its opening parenthesis alone, at depth 0, counts as
    // the source.
    if (t.depth != 0) continue;
    if (isPunct(s, t, ',') || sqldialect::IsWord(s, t, "JOIN")) {
      expect = true;
      continue;
    }
    if (!expect) continue;
    if (isPunct(s, t, '(')) {
      ++out.sources;
      expect = false;
      continue;
    }
    // These leave expect set, so in "LATERAL f" or "ONLY t" the name that follows is still read as
    // the source.
    if (t.kind == Token::kPunct || sqldialect::IsWord(s, t, "LATERAL") || sqldialect::IsWord(s, t, "ONLY")) continue;
    // Moves j to the last part of a qualified name, two tokens at a time: for "archive.orders"
    // from archive past the point to orders.
    size_t j = i;
    while (j + 2 < end && isPunct(s, tokens[j + 1], '.') && tokens[j + 2].kind != Token::kPunct) {
      j += 2;
    }
    ++out.sources;
    expect = false;
    // Only the last part is compared, so "archive.orders" matches the table orders whatever stands
    // before it.
    const bool named = namePart(s, tokens[j]) == table;
    // Taken as written, quotes and prefix included, because it goes back into the SQL; an alias
    // replaces it below.
    std::string qualifier(s.substr(t.begin, tokens[j].end - t.begin));
    size_t k = j + 1;
    if (k < end && sqldialect::IsWord(s, tokens[k], "AS")) ++k;
    if (k < end && tokens[k].depth == 0 && tokens[k].kind != Token::kPunct &&
        !notAnAlias(s, tokens[k])) {
      qualifier = std::string(s.substr(tokens[k].begin, tokens[k].end - tokens[k].begin));
      j = k;
    }
    // The first match wins: "FROM orders a JOIN orders b" gives a.
    if (named && !out.qualifier) out.qualifier = std::move(qualifier);
    i = j;
  }
  return out;
}

// Returns tokens of every depth; keywordAt does the top-level check.
std::vector<Token> topTokens(std::string_view sql, const sqldialect::Dialect* dialect) {
  return sqldialect::TokenizeSQL(sql, sqldialect::LexisOf(dialect));
}

}  // namespace

int64_t findSQLKeyword(std::string_view sql, std::string_view keyword, int64_t from,
                       const sqldialect::Dialect* dialect) {
  std::vector<std::string> parts = strings::Fields(keyword);
  if (parts.empty()) return -1;
  // The words are views into parts, which must therefore stay alive and unchanged through the
  // search.
  Words words(parts.begin(), parts.end());
  std::vector<Token> tokens = topTokens(sql, dialect);
  // A token that begins before from is passed over, and a negative from starts at the first token.
  // In "WHERE a WHERE" a start of 1 skips the first WHERE and finds the one at byte 8.
  size_t start = 0;
  while (start < tokens.size() && static_cast<int64_t>(tokens[start].begin) < from) ++start;
  size_t at = findWords(sql, tokens, start, {words});
  return at == tokens.size() ? -1 : static_cast<int64_t>(tokens[at].begin);
}

int64_t findSQLTailClause(std::string_view sql, int64_t from, const sqldialect::Dialect* dialect) {
  // Set operators are added because they end a SELECT just as a tail clause does.
  std::vector<Words> any = tailClauses();
  any.push_back({"UNION"});
  any.push_back({"EXCEPT"});
  any.push_back({"INTERSECT"});
  if (hasMinus(dialect)) any.push_back({"MINUS"});
  std::vector<Token> tokens = topTokens(sql, dialect);
  size_t start = 0;
  while (start < tokens.size() && static_cast<int64_t>(tokens[start].begin) < from) ++start;
  size_t at = findWords(sql, tokens, start, any);
  // Returning the text's length lets a caller cut or insert at the result without a special case
  // for a missing clause.
  return at == tokens.size() ? static_cast<int64_t>(sql.size())
                             : static_cast<int64_t>(tokens[at].begin);
}

namespace {

// InjectParamPredicateIntoSQL with the condition chosen per SELECT.
Result<std::string> injectInto(std::string_view sql, const PredicateFn& pred,
                               const sqldialect::Dialect* dialect) {
  std::string text = strings::TrimRightSpace(sql);
  if (text.empty()) return text;
  // A WHERE after the statement's semicolon would start a second statement.
  std::string s = strings::TrimRightSpace(sqldialect::TrimTrailingSemicolon(text, dialect));
  // A text with nothing but semicolons comes back with them, not as an error.
  if (s.empty()) return text;
  Lexis lexis = sqldialect::LexisOf(dialect);
  // An open quote or comment hides the clauses behind it, so keyword positions would mean nothing;
  // this check comes before the tokens are used.
  if (sqldialect::HasUnclosedPart(s, lexis)) {
    return Fail("cannot add the filter: the SQL has an unclosed comment, literal or quoted name");
  }
  // Trailing semicolons are gone by now, so one left over separates statements. Those in literals
  // and comments are not punctuation tokens and do not count.
  for (const Token& t : sqldialect::TokenizeSQL(s, lexis)) {
    if (isPunct(s, t, ';')) return Fail("cannot add the filter to several statements");
  }
  return injectStatement(s, pred, lexis, hasMinus(dialect), false);
}

}  // namespace

Result<std::string> InjectParamPredicateIntoSQL(std::string_view sql, std::string_view predicate,
                                                const sqldialect::Dialect* dialect) {
  std::string pred = strings::TrimSpace(predicate);
  // A blank predicate returns before the semicolon is removed, so "SELECT 1;" keeps it.
  if (pred.empty()) return strings::TrimRightSpace(sql);
  return injectInto(
      sql,
      [&](std::string_view, const std::vector<Token>&, bool) -> Result<std::string> {
        return pred;
      },
      dialect);
}

// Compares whole names, case included: a reference to pp does not count as one to p, nor does the
// ":p" form.
bool SQLContainsParam(std::string_view sql, std::string_view name) {
  std::string n = strings::TrimSpace(name);
  if (n.empty() || strings::TrimSpace(sql).empty()) return false;
  for (const auto& found : valueParameters(sql)) {
    if (found == n) return true;
  }
  for (const auto& found : collectionClauses(sql)) {
    if (found == n) return true;
  }
  return false;
}

Result<std::string> ParamFilterPredicate(std::string_view column, std::string_view name,
                                         bool multi) {
  std::string c = strings::TrimSpace(column);
  std::string n = strings::TrimSpace(name);
  // The name is written between braces without escaping, so its form is checked before either
  // expression is built.
  if (!IsParamName(n)) return Fail("invalid parameter name " + strings::Quote(n));
  if (HasReportExpression(c)) {
    return Fail("report parameter expression not allowed in name " + strings::Quote(c));
  }
  if (multi) {
    sqlBuilder b(nullptr);
    std::string clause = b.collectionRef(c, n);
    // collectionRef returns a plain string and reports a refusal through err(), so the clause must
    // not be used before this check.
    if (b.err()) return Fail(*b.err());
    return clause;
  }
  return c + " = $P{" + n + "}";
}

Result<std::string> QualifiedColumnRef(std::string_view tableID, std::string_view column,
                                       const sqldialect::Dialect* dialect,
                                       const model::QueryDefinition& definition) {
  std::string c = strings::TrimSpace(column);
  if (c.empty()) return std::string();
  TableIndex tables = indexTables(definition.tables);
  std::string table(tableID);
  // With no tables either, the identifier stays empty and the column comes out quoted but
  // unqualified.
  if (table.empty() && !definition.tables.empty()) table = definition.tables.front().id;
  sqlBuilder b(dialect);
  std::string ref = b.columnRef(table, c, tables);
  if (b.err()) return Fail(*b.err());
  return ref;
}

RefreshResult RefreshSQLDialect(const model::QueryDefinition& definition,
                                const std::vector<model::Parameter>& parameters,
                                const sqldialect::Dialect* dialect,
                                const std::vector<model::Field>& fields) {
  // The comparison is exact: a mode of "SQL" is treated as a visual query and regenerated.
  if (definition.mode == "sql") return {definition, Ok()};
  RefreshResult r{definition, Ok()};
  // Normalised before generation, since the generator reads the operators from these filters. They
  // stay normalised in the result even when generation fails.
  r.definition.filters = NormalizeFiltersForParams(definition.filters, parameters);
  auto sql = GenerateSQLDialect(r.definition, parameters, dialect, fields);
  if (!sql) {
    r.status = Fail(sql.error());
    return r;
  }
  r.definition.generatedSql = std::move(*sql);
  return r;
}

model::QueryDefinition EnsureParamFilter(std::string_view tableID, std::string_view column,
                                         std::string_view paramName, bool multi,
                                         const model::QueryDefinition& definition) {
  std::string c = strings::TrimSpace(column);
  std::string name = strings::TrimSpace(paramName);
  if (c.empty() || !IsParamName(name) || definition.tables.empty()) return definition;
  std::string table = tableID.empty() ? definition.tables.front().id : std::string(tableID);

  model::QueryDefinition out = definition;
  std::string op = multi ? "IN" : "=";
  for (auto& f : out.filters) {
    // Matches a filter that already names the parameter, or a parameter filter on the same column
    // and table, which is then rebound to this parameter. The first match is updated and keeps its
    // id, logic and other fields, so no second filter is added.
    if (f.paramName == name || (f.isParam && f.column == c && f.tableId == table)) {
      f.isParam = true;
      f.paramName = name;
      f.value = ":" + name;
      f.column = c;
      f.tableId = table;
      f.operator_ = op;
      return out;
    }
  }
  model::FilterClause f;
  f.id = uuid::NewString();
  f.logic = "AND";
  f.tableId = table;
  f.column = c;
  f.operator_ = op;
  f.value = ":" + name;
  f.isParam = true;
  f.paramName = name;
  out.filters.push_back(std::move(f));
  return out;
}

Result<model::QueryDefinition> InjectParamFilter(std::string_view tableID, std::string_view column,
                                                 std::string_view paramName, bool multi,
                                                 const sqldialect::Dialect* dialect,
                                                 const model::QueryDefinition& definition) {
  std::string name = strings::TrimSpace(paramName);
  std::string c = strings::TrimSpace(column);
  if (definition.mode != "sql" || name.empty() || c.empty()) return definition;
  std::string s = strings::TrimSpace(definition.manualSql);
  // Makes a repeated call harmless: once the condition is in, its own reference to the parameter
  // stops a second one.
  if (s.empty() || SQLContainsParam(s, name)) return definition;
  ORVANE_ASSIGN(std::string ref, QualifiedColumnRef(tableID, c, dialect, definition));
  // An empty definition has no tables to qualify by, so this gives the quoted column alone.
  ORVANE_ASSIGN(std::string bare, QualifiedColumnRef("", c, dialect, model::QueryDefinition{}));
  // Points into definition, which outlives predFor. It stays null for an unknown identifier or a
  // query without tables, and each SELECT then gets ref.
  const model::QueryTable* table = nullptr;
  if (!definition.tables.empty()) {
    const std::string wanted = tableID.empty() ? definition.tables.front().id : std::string(tableID);
    for (const auto& t : definition.tables) {
      if (t.id == wanted && table == nullptr) table = &t;
    }
  }
  // In a compound statement each SELECT qualifies the column by the name its own FROM gives the
  // table; a SELECT that reads another single source takes the column unqualified.
  auto predFor = [&](std::string_view branch, const std::vector<Token>& tokens,
                     bool compound) -> Result<std::string> {
    // A single SELECT is not examined: it gets the alias from the definition, whatever its FROM
    // says.
    if (table == nullptr || !compound) return ParamFilterPredicate(ref, name, multi);
    BranchTables found = branchTables(branch, tokens, strings::ToLower(table->name));
    if (found.qualifier) return ParamFilterPredicate(*found.qualifier + "." + bare, name, multi);
    // With two or more other sources an unqualified column could be ambiguous or belong to the
    // wrong one, so that case fails below.
    if (found.sources == 1) return ParamFilterPredicate(bare, name, multi);
    return Failf(
        "cannot add the filter on {}: a part of the combined query does not read {}; add the "
        "condition to that part by hand",
        c, table->name);
  };
  ORVANE_ASSIGN(std::string sql, injectInto(s, predFor, dialect));
  model::QueryDefinition out = definition;
  out.manualSql = std::move(sql);
  return out;
}

}  // namespace orvane::querybuilder
