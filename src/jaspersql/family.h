// Report queries of the sources that bind their parameters themselves (BigQuery, Cassandra and
// DuckDB): the read-only guard, the preview row limit and the binding of $P{} and $X{} markers to
// the driver's placeholders. One algorithm; each source is a Member record that holds where the
// three differ.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "sqldialect/scan.h"

namespace orvane::jaspersql {

struct Member {
  std::string_view provider;      // the dialect's provider identifier
  std::string_view name;          // "BigQuery", for messages of our own
  std::string_view emptyMessage;  // "DuckDB query is empty"
  bool namedPlaceholders = false;  // @name (BigQuery) instead of ?
  bool unnest = false;             // IN UNNEST([…]) (BigQuery)
  bool lowerTruth = false;         // "false"/"true" for an empty $X{} list (CQL)
  bool uuidValues = false;         // texts in UUID form bind as UUIDs (CQL)
  bool leadingUse = false;         // one leading USE statement is skipped by the guard (CQL)
  bool limitOnNewLine = false;     // the appended LIMIT goes on a line of its own (BigQuery)
  bool pragmaList = false;         // only the reading PRAGMAs pass (DuckDB)
  std::vector<std::string_view> accepted;
  std::vector<std::string_view> refused;
  sqldialect::Lexis lexis;
};

const Member& BigQueryMember();
const Member& CassandraMember();
const Member& DuckDBMember();

// One value to bind, in the kinds the drivers tell apart.
struct BindValue {
  enum class Kind { kNull, kText, kBool, kInt, kDouble, kDateTime, kUUID, kOther };
  Kind kind = Kind::kNull;
  std::string text;  // kText; kDateTime: RFC 3339 text; kUUID: the 16 bytes
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  json::Value other;  // kOther: passed on unchanged (lists, objects)

  // Numbers, booleans, strings or null; date-times as their RFC 3339 text, UUIDs in hyphenated
  // form.
  json::Value ToJSON() const;
  bool operator==(const BindValue&) const = default;
};

struct NamedValue {
  std::string name;  // the placeholder without "@"
  BindValue value;
  bool operator==(const NamedValue&) const = default;
};

struct BoundQuery {
  std::string sql;
  std::vector<BindValue> values;  // positional members, in marker order
  std::vector<NamedValue> named;  // BigQuery
};

// Replaces $X{IN|NOTIN, column, name} and $P{name} (outside literals, comments and quoted names)
// with placeholders and collects the values. Fails only for an empty query.
Result<BoundQuery> BindParameters(const Member& member, std::string_view sql,
                                  const std::map<std::string, json::Value>& params);

// Refuses what is not one read statement, before anything reaches the database: "report
// datasets require a single statement", "report datasets are read-only; %s is not allowed" or
// "report datasets require a SELECT query".
Status EnsureReadOnly(const Member& member, std::string_view sql);

// The query with " LIMIT n" appended (trailing ";" dropped) unless it already has a LIMIT of its
// own at the top level; after a trailing line comment the limit goes on a new line. A limit of 0
// or less leaves the text unchanged.
std::string WrapLimitForPreview(const Member& member, std::string_view sql, int64_t limit);

// The text without its comments, read by the member's rules.
std::string StripComments(const Member& member, std::string_view sql);

std::vector<json::Value> CoerceSlice(const json::Value& value);
bool LooksLikeCollection(const json::Value& value);
BindValue CoerceBindValue(const Member& member, const json::Value& value);
std::vector<std::string> SplitCSV(std::string_view text);
std::string FirstWord(std::string_view text);

}  // namespace orvane::jaspersql
