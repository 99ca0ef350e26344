/*
 * Reads connection options, checks identifiers, settles the text of manual queries and keeps the
 * providers by identifier. CompileManualQuery works on its own copy of the query and leaves the
 * wording of the SQL to the caller's select. The registry shares ownership: Get and All hand out
 * further pointers to the object that Register stored.
 */
#include "provider/provider.h"

#include <utility>

#include "base/strings.h"

namespace orvane::provider {

std::string Option(const ConnectionConfig& config, std::string_view key) {
  auto it = config.options.find(std::string(key));
  return it == config.options.end() ? std::string() : it->second;
}

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name.front())) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

model::QueryDefinition CompileManualQuery(
    model::QueryDefinition query,
    const std::function<std::string(const model::QueryTable& table,
                                    const std::vector<std::string>& columns)>& select) {
  query.mode = "sql";
  // A text of nothing but blanks counts as empty. Without a table to build from it stays as it is,
  // and generatedSql takes it over unchanged.
  if (strings::TrimSpace(query.manualSql).empty() && !query.tables.empty()) {
    std::vector<std::string> columns;
    for (const auto& s : query.select) {
      if (s.selected) columns.push_back(s.column);
    }
    query.manualSql = select(query.tables.front(), columns);
  }
  query.generatedSql = query.manualSql;
  return query;
}

void Registry::Register(std::shared_ptr<DataProvider> p) {
  // Null is dropped here, so a null from Get means that nothing is registered under that id.
  if (!p) return;
  std::string id = p->ID();
  providers_[std::move(id)] = std::move(p);
}

std::shared_ptr<DataProvider> Registry::Get(std::string_view id) const {
  auto it = providers_.find(id);
  if (it == providers_.end()) return nullptr;
  return it->second;
}

std::vector<std::shared_ptr<DataProvider>> Registry::All() const {
  std::vector<std::shared_ptr<DataProvider>> out;
  out.reserve(providers_.size());
  for (const auto& [id, p] : providers_) out.push_back(p);
  return out;
}

}  // namespace orvane::provider
