/*
 * Turns table names, column lists and query definitions into the text of a Cassandra SELECT. Names
 * go through quoteIdent, which trims them and asks Bare whether they can stand unquoted;
 * BuildSelectCQL joins the results, and CompileManualCQL hands that builder to the shared
 * CompileManualQuery. CheckVisualCQL is a separate gate that CompileManualCQL does not call, so a
 * caller that wants unsupported definitions refused has to run it too.
 */
#include "provider/cassandra/compile.h"

#include <set>

#include "base/strings.h"
#include "provider/provider.h"

namespace orvane::provider::cassandra {

namespace {

// CQL folds unquoted names to lower case, and its reserved words cannot stand bare.
bool Bare(std::string_view name) {
  // Lower case entries are enough, because a name with an upper case letter is refused before the
  // lookup. std::less<> lets the string_view be looked up without building a string.
  static const std::set<std::string, std::less<>> kReserved = {
      "add", "allow", "alter", "and", "apply", "asc", "authorize", "batch", "begin", "by",
      "columnfamily", "create", "default", "delete", "desc", "describe", "drop", "entries",
      "execute", "from", "full", "grant", "if", "in", "index", "infinity", "insert", "into", "is",
      "keyspace", "limit", "materialized", "mbean", "mbeans", "modify", "nan", "norecursive",
      "not", "null", "of", "on", "or", "order", "primary", "rename", "replace", "revoke",
      "schema", "select", "set", "table", "to", "token", "truncate", "unlogged", "unset",
      "update", "use", "using", "view", "where", "with"};
  if (name.empty() || !(std::islower(uint8_t(name[0])) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(std::islower(uint8_t(c)) || std::isdigit(uint8_t(c)) || c == '_')) return false;
  }
  return !kReserved.contains(name);
}

}  // namespace

std::string quoteIdent(std::string_view raw) {
  std::string name = strings::TrimSpace(raw);
  // An empty name stays empty instead of becoming a pair of quotes.
  if (name.empty() || Bare(name)) return name;
  return "\"" + strings::ReplaceAll(name, "\"", "\"\"") + "\"";
}

std::string BuildSelectCQL(std::string_view keyspace, std::string_view table,
                           const std::vector<std::string>& columns) {
  std::vector<std::string> names;
  for (const auto& c : columns) {
    std::string n = strings::TrimSpace(c);
    if (!n.empty()) names.push_back(quoteIdent(n));
  }
  const std::string list = names.empty() ? "*" : strings::Join(names, ", ");
  std::string from = quoteIdent(table);
  const std::string ks = strings::TrimSpace(keyspace);
  if (!ks.empty()) from = quoteIdent(ks) + "." + from;
  return "SELECT " + list + "\nFROM " + from;
}

Status CheckVisualCQL(const model::QueryDefinition& query) {
  // Text written by hand outranks the visual parts, so leftover filters or joins are ignored once
  // it is not blank.
  if (!strings::TrimSpace(query.manualSql).empty() || query.tables.empty()) return Ok();
  bool aggregate = false;
  // An aggregate on an unselected column does not count.
  for (const auto& s : query.select) aggregate = aggregate || (s.selected && !strings::TrimSpace(s.aggregate).empty());
  if (query.tables.size() > 1 || !query.joins.empty() || !query.filters.empty() || !query.groupBy.empty() ||
      aggregate) {
    return Fail(
        "a Cassandra visual query can only select columns of one table; write the CQL for filters, joins, "
        "grouping or more tables");
  }
  return Ok();
}

model::QueryDefinition CompileManualCQL(model::QueryDefinition query) {
  return CompileManualQuery(std::move(query), [](const auto& first, const auto& columns) {
    return BuildSelectCQL(first.schema, first.name, columns);
  });
}

}  // namespace orvane::provider::cassandra
