#include "querybuilder/inject.h"

#include <array>

#include "base/strings.h"
#include "base/uuid.h"
#include "querybuilder/builder.h"
#include "querybuilder/generate.h"
#include "querybuilder/params.h"
#include "sqldialect/scan.h"

namespace orvane::querybuilder {
namespace {

constexpr std::array<std::string_view, 12> kTailKeywords = {
    "GROUP BY", "HAVING", "WINDOW", "ORDER BY",  "LIMIT",      "OFFSET",
    "FETCH",    "UNION",  "EXCEPT", "INTERSECT", "FOR UPDATE", "FOR SHARE"};

bool isBoundary(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == ',';
}

bool matchesAt(std::string_view s, size_t i, std::string_view keyword) {
  if (i + keyword.size() > s.size()) return false;
  for (size_t k = 0; k < keyword.size(); ++k) {
    char c = s[i + k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    char w = keyword[k];
    if (w >= 'a' && w <= 'z') w = static_cast<char>(w - 'a' + 'A');
    if (c != w) return false;
  }
  return true;
}

std::string lineBreakBefore(std::string_view rest) {
  if (rest.empty() || rest.front() == '\n' || rest.front() == '\r') return std::string(rest);
  return "\n" + std::string(rest);
}

}  // namespace

int64_t findSQLKeyword(std::string_view sql, std::string_view keyword, int64_t from) {
  if (keyword.empty()) return -1;
  size_t start = from < 0 ? 0 : static_cast<size_t>(from);
  int depth = 0;
  for (const sqldialect::Span& span : sqldialect::ScanSQL(sql)) {
    if (span.kind != sqldialect::SpanKind::kCode) continue;
    for (size_t i = span.begin; i < span.end; ++i) {
      char c = sql[i];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth > 0) --depth;
      } else if (depth == 0 && i >= start && i + keyword.size() <= span.end &&
                 matchesAt(sql, i, keyword) && (i == 0 || isBoundary(sql[i - 1])) &&
                 (i + keyword.size() == sql.size() || isBoundary(sql[i + keyword.size()]))) {
        return static_cast<int64_t>(i);
      }
    }
  }
  return -1;
}

int64_t findSQLTailClause(std::string_view sql, int64_t from) {
  int64_t best = static_cast<int64_t>(sql.size());
  for (std::string_view k : kTailKeywords) {
    int64_t at = findSQLKeyword(sql, k, from);
    if (at >= 0 && at < best) best = at;
  }
  return best;
}

std::string InjectParamPredicateIntoSQL(std::string_view sql, std::string_view predicate) {
  std::string text = strings::TrimRightSpace(sql);
  std::string pred = strings::TrimSpace(predicate);
  if (text.empty() || pred.empty()) return text;
  // A WHERE after the statement's semicolon would start a second statement.
  std::string s = strings::TrimRightSpace(sqldialect::TrimTrailingSemicolon(text));
  if (s.empty()) return text;
  const auto len = static_cast<int64_t>(s.size());

  int64_t w = findSQLKeyword(s, "WHERE", 0);
  if (w < 0) {
    int64_t t = findSQLTailClause(s, 0);
    if (t == len) return s + "\nWHERE " + pred;
    return strings::TrimRightSpace(s.substr(0, t)) + "\nWHERE " + pred +
           lineBreakBefore(std::string_view(s).substr(t));
  }
  int64_t t = std::min(findSQLTailClause(s, w + 5), len);
  std::string head = s.substr(0, w + 5);
  std::string condition = strings::TrimSpace(std::string_view(s).substr(w + 5, t - w - 5));
  std::string tail = t == len ? "" : lineBreakBefore(std::string_view(s).substr(t));
  if (condition.empty()) return head + " " + pred + tail;
  // Parenthesised, so an OR in the existing condition cannot bypass the new one.
  std::string close = sqldialect::EndsInLineComment(condition) ? "\n)" : ")";
  return head + " (" + condition + close + "\nAND " + pred + tail;
}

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

std::string ParamFilterPredicate(std::string_view column, std::string_view name, bool multi) {
  std::string c = strings::TrimSpace(column);
  std::string n = strings::TrimSpace(name);
  if (!IsParamName(n) || HasReportExpression(c)) return "";
  if (multi) {
    if (c.find_first_of("},$") != std::string::npos) return "";
    return "$X{IN, " + c + ", " + n + "}";
  }
  return c + " = $P{" + n + "}";
}

std::string QualifiedColumnRef(std::string_view tableID, std::string_view column,
                               const sqldialect::Dialect* dialect,
                               const model::QueryDefinition& definition) {
  std::string c = strings::TrimSpace(column);
  if (c.empty()) return "";
  TableIndex tables = indexTables(definition.tables);
  std::string table(tableID);
  if (table.empty() && !definition.tables.empty()) table = definition.tables.front().id;
  sqlBuilder b(dialect);
  std::string ref = b.columnRef(table, c, tables);
  return b.err() ? "" : ref;
}

RefreshResult RefreshSQLDialect(const model::QueryDefinition& definition,
                                const std::vector<model::Parameter>& parameters,
                                const sqldialect::Dialect* dialect) {
  if (definition.mode == "sql") return {definition, Ok()};
  RefreshResult r{definition, Ok()};
  r.definition.filters = NormalizeFiltersForParams(definition.filters, parameters);
  auto sql = GenerateSQLDialect(r.definition, parameters, dialect);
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

model::QueryDefinition InjectParamFilter(std::string_view tableID, std::string_view column,
                                         std::string_view paramName, bool multi,
                                         const sqldialect::Dialect* dialect,
                                         const model::QueryDefinition& definition) {
  std::string name = strings::TrimSpace(paramName);
  std::string c = strings::TrimSpace(column);
  if (definition.mode != "sql" || name.empty() || c.empty()) return definition;
  std::string s = strings::TrimSpace(definition.manualSql);
  if (s.empty() || SQLContainsParam(s, name)) return definition;
  std::string ref = QualifiedColumnRef(tableID, c, dialect, definition);
  if (ref.empty()) return definition;
  std::string predicate = ParamFilterPredicate(ref, name, multi);
  if (predicate.empty()) return definition;
  model::QueryDefinition out = definition;
  out.manualSql = InjectParamPredicateIntoSQL(s, predicate);
  return out;
}

}  // namespace orvane::querybuilder
