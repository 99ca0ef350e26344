#include "provider/cassandra/compile.h"

#include "base/strings.h"
#include "provider/provider.h"

namespace orvane::provider::cassandra {

std::string quoteIdent(std::string_view raw) {
  std::string name = strings::TrimSpace(raw);
  if (name.empty() || IsPlainIdentifier(name)) return name;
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

model::QueryDefinition CompileManualCQL(model::QueryDefinition query) {
  return CompileManualQuery(std::move(query), [](const auto& first, const auto& columns) {
    return BuildSelectCQL(first.schema, first.name, columns);
  });
}

}  // namespace orvane::provider::cassandra
