// Report parameters of a preview or field-discovery SQL bound as the engine's placeholders.
//
// One scan of the text finds, in code only (never inside string literals, comments, quoted names
// or dollar bodies), the markers $P{name}, $X{IN, column, name}, $X{NOTIN, column, name} and
// :name ("::" is a cast, never a marker), and replaces each by placeholders whose values travel
// beside the text, so no value is ever written into the SQL or read again as SQL. A list gives
// one placeholder per item; a missing value, or an empty list, gives NULL. $P!{name} and
// lower-case $X{in, ...} stay as they are.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/sqldb/driver.h"
#include "sqldialect/scan.h"

namespace orvane::jaspersql {

enum class PlaceholderStyle {
  kDollar,    // $1, $2, ... (PostgreSQL)
  kQuestion,  // ? (MySQL, MariaDB, SQLite drivers)
  kAtP,       // @p1, @p2, ... (SQL Server)
};

struct BoundSQL {
  std::string sql;
  std::vector<platform::sqldb::Value> args;
};

// Promotes "col = $P{list}" to $X{IN, ...} for list values first (PromoteFromParamValues), then
// binds. params may be null (no values at all). Without colonMarkers ":name" stays text
// (Snowflake's VARIANT paths).
BoundSQL BindPreviewParams(std::string_view sql, const std::map<std::string, json::Value>* params,
                           const sqldialect::Lexis& lexis, PlaceholderStyle style,
                           bool colonMarkers = true);

// The driver value of one parameter value; lists and objects have none (NULL).
platform::sqldb::Value ToSQLValue(const json::Value& value);

// The items of a collection value: a list's elements, a text split at commas (pieces trimmed,
// empty pieces dropped), any other non-null value as itself.
std::vector<json::Value> CollectionItems(const json::Value& value);

}  // namespace orvane::jaspersql
