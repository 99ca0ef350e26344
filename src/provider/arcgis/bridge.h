// Report SQL on an ArcGIS layer turned into the layer query's where clause, out fields and
// order-by list. Clauses, markers and qualifiers are looked for only outside string literals
// and quoted names, so a parameter value or a literal can never add conditions.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "provider/provider.h"

namespace re2 {
class RE2;
}

namespace orvane::provider::arcgis {

// The text with the inside of every string literal and quoted name blanked out (same length, so
// positions carry over) and comments turned into blanks.
std::string MaskLiterals(std::string_view text);
// [0] the whole match, then the groups, as the original text has them.
using Groups = std::vector<std::string_view>;
// Replaces every match of re that lies outside literals and quoted names.
std::string ReplaceOutsideLiterals(std::string_view text, const re2::RE2& re,
                                   const std::function<std::string(const Groups&)>& fn);

struct ParsedSQL {
  std::vector<std::string> fields;  // empty for "*"
  std::string schema;               // "layers" when none is written
  std::string table;
  std::string alias;
  std::string where;
  std::string orderBy;
};

// The single-layer SELECT that BuildQuery and the query designer write. Fails with "empty SQL",
// "unsupported ArcGIS query SQL (expected single-table SELECT)", "ArcGIS Feature Server queries do
// not support JOINs; use a single layer", "... do not support GROUP BY", "... do not support
// aggregate functions" or "could not parse FROM table".
Result<ParsedSQL> ParseGeneratedSQL(std::string_view sql);

struct TableRef {
  std::string schema, table, alias;
};
TableRef SplitTableRef(std::string_view from);
// Name parts joined by "." (double-quoted or bare) and the alias after them (AS optional).
std::pair<std::vector<std::string>, std::string> ScanQualifiedName(std::string_view text);
std::vector<std::string> SplitSelectList(std::string_view list);
std::string ColumnNameFromExpr(std::string_view expr);

// The WHERE text with parameter values put in as literals ($X{IN|NOTIN, col, p}, $P{p}, :p),
// ILIKE rewritten and table qualifiers dropped; "1=1" for an empty text. values may be null.
std::string RewriteWhereForArcGIS(std::string_view where, const ParamValues* values);
std::string RewriteOrderBy(std::string_view orderBy);
std::string RewriteILike(std::string_view text);
std::string StripQualifiedColumns(std::string_view text);
// A value as SQL: NULL, a finite plain decimal bare, anything else in single quotes.
std::string QuoteSQLLiteral(std::string_view text);
std::vector<std::string> ParamValueList(const ParamValues* values, std::string_view name);

}  // namespace orvane::provider::arcgis
