/*
 * Makes a query definition runnable on DuckDB in two steps: data-file tables get their source, and
 * a blank manual text becomes a SELECT that reads that source through a reader function. The
 * second step looks only at the table's own objectType and source, not at the connection, so
 * enrichment has to come first.
 */
#include "provider/duckdb/compile.h"

#include "base/strings.h"
#include "provider/duckdb/files.h"

namespace orvane::provider::duckdb {

model::QueryDefinition EnrichExternalTables(model::QueryDefinition query,
                                            const ConnectionConfig& config) {
  if (ConnectionMode(config) != ModeFiles) return query;
  for (auto& t : query.tables) {
    // The name is tried before the alias. FindFileEntry parses the files option again on both
    // calls.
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
  return CompileManualQuery(std::move(query), [](const model::QueryTable& first,
                                                 const std::vector<std::string>& selected) {
    std::vector<std::string> columns;
    for (const auto& c : selected) columns.push_back(quoteIdent(c));
    std::string from = quoteIdent(first.name);
    if (strings::EqualFold(first.objectType, "EXTERNAL_FILE") &&
        !strings::TrimSpace(first.source).empty()) {
      // A source or format that has no reader leaves the quoted table name in place, with no error
      // raised here.
      if (auto rel = TableFunctionSQL(first.alias.empty() ? first.name : first.alias,
                                      first.source, first.format)) {
        from = *rel;
      }
    }
    return "SELECT " + (columns.empty() ? std::string("*") : strings::Join(columns, ", ")) +
           "\nFROM " + from;
  });
}

}  // namespace orvane::provider::duckdb
