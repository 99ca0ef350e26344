#include "provider/duckdb/compile.h"

#include "base/strings.h"
#include "provider/duckdb/files.h"

namespace orvane::provider::duckdb {

model::QueryDefinition EnrichExternalTables(model::QueryDefinition query,
                                            const ConnectionConfig& config) {
  if (ConnectionMode(config) != ModeFiles) return query;
  for (auto& t : query.tables) {
    auto entry = FindFileEntry(t.name, config);
    if (!entry) entry = FindFileEntry(t.alias, config);
    if (!entry) continue;
    t.objectType = "EXTERNAL_FILE";
    t.source = entry->RemoteSource();
    if (t.format.empty()) t.format = entry->ResolvedFormat();
    if (t.alias.empty()) t.alias = entry->alias;
  }
  return query;
}

model::QueryDefinition CompileManualSQL(model::QueryDefinition query) {
  query.mode = "sql";
  if (strings::TrimSpace(query.manualSql).empty() && !query.tables.empty()) {
    std::vector<std::string> columns;
    for (const auto& s : query.select) {
      if (s.selected) columns.push_back(quoteIdent(s.column));
    }
    const auto& first = query.tables.front();
    std::string from = quoteIdent(first.name);
    if (strings::EqualFold(first.objectType, "EXTERNAL_FILE") &&
        !strings::TrimSpace(first.source).empty()) {
      if (auto rel = TableFunctionSQL(first.alias.empty() ? first.name : first.alias,
                                      first.source, first.format)) {
        from = *rel;
      }
    }
    query.manualSql =
        "SELECT " + (columns.empty() ? std::string("*") : strings::Join(columns, ", ")) +
        "\nFROM " + from;
  }
  query.generatedSql = query.manualSql;
  return query;
}

}  // namespace orvane::provider::duckdb
