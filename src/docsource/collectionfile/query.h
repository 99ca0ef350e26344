// The SQL subset that runs over a collection table in the program: one SELECT over one table,
// an optional filter and sort, and the report parameters $P{name} and $X{IN|NOTIN, col, name}.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <re2/re2.h>

#include "base/error.h"
#include "base/json.h"
#include "docsource/collectionfile/table.h"

namespace orvane::docsource::collectionfile {

// Report parameter values by name.
using Params = std::map<std::string, json::Value>;

// Whether word occurs in text as a whole word (ASCII letters in any case) outside string
// literals and double-quoted identifiers.
bool containsKeyword(std::string_view text, std::string_view word);

// Runs sql over table with the parameter values; a limit of 1 or more caps the rows. table and
// params may be null. The result has the selected columns and rows; the input is not changed.
// matched, when given, gets the rows of the table's source the query matches, cap or not.
Result<Table> Query(const Table* table, std::string_view sql, const Params* params, int64_t limit,
                    size_t* matched = nullptr);

// How many of a table's first rows Query reads for sql with the limit: the limit for a query
// with neither filter nor sort, -1 (every row) otherwise, and for a query that does not parse.
int64_t RowsRead(std::string_view sql, int64_t limit);

// The values in which every multi-valued parameter of the query holds a list of texts.
Params NormalizeParams(std::string_view sql, const Params* params);

// The three patterns of the package, compiled once.
namespace patterns {
// The table of the first FROM: its qualifier, group 1 quoted (with "" for ") or group 2 bare,
// when there is one; its name, group 3 quoted or group 4 bare.
const re2::RE2& FromTable();
}  // namespace patterns

// ---- parsed form (exposed for the tests and the other readers)

struct valueExpr {
  std::string param;  // the parameter of $P{} or $X{}; empty for a literal
  Value lit;
  bool isLit = false;
};

struct pred;
using predPtr = std::unique_ptr<pred>;
struct predAnd {
  predPtr left, right;
};
struct predOr {
  predPtr left, right;
};
struct predNull {
  std::string col;
  bool not_ = false;
};
struct predCmp {
  std::string col;
  std::string op;
  valueExpr val;
};
struct predIn {
  std::string col;
  bool not_ = false;
  std::vector<valueExpr> vals;
};
struct pred {
  std::variant<predAnd, predOr, predNull, predCmp, predIn> node;

  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, pred>)
  explicit pred(T&& n) : node(std::forward<T>(n)) {}
  pred(const pred&) = delete;
  pred& operator=(const pred&) = delete;
  // Frees a chain of any length without recursing once per node.
  ~pred();
};

struct selectField {
  std::string source;
  std::string name;
};
struct orderField {
  std::string name;
  bool desc = false;
};
struct statement {
  bool star = false;
  std::vector<selectField> fields;
  predPtr where;
  std::vector<orderField> order;
};

// The deepest nesting of parentheses a query, and of lists a parameter value, may have.
inline constexpr int kMaxNesting = 256;

Result<statement> parseQuery(std::string_view text);
Status rejectUnsupported(std::string_view text);

// Parameter list texts: "north, south ,,east" gives three items.
std::vector<std::string> coerceMultiStrings(const json::Value* v);
std::vector<std::string> splitMultiString(std::string_view text);

}  // namespace orvane::docsource::collectionfile
