#include "provider/bigquery/compile.h"

#include "base/strings.h"
#include "provider/provider.h"

namespace orvane::provider::bigquery {
namespace {

// A backslash is escaped too: left alone, one before a backtick would undo that backtick's escape.
std::string Backticked(std::string_view text) {
  return "`" + strings::ReplaceAll(strings::ReplaceAll(text, "\\", "\\\\"), "`", "\\`") + "`";
}

}  // namespace

std::string quoteIdent(std::string_view raw) {
  std::string name = strings::TrimSpace(raw);
  if (name.empty()) return name;
  if (name.find('.') != std::string::npos) {
    std::vector<std::string> pieces = strings::Split(name, ".");
    for (auto& p : pieces) p = quoteIdent(p);
    return strings::Join(pieces, ".");
  }
  if (IsPlainIdentifier(name)) return name;
  return Backticked(name);
}

std::string quoteTableRef(std::string_view project, std::string_view dataset,
                          std::string_view table) {
  std::vector<std::string> parts;
  for (std::string_view p : {project, dataset, table}) {
    std::string t = strings::TrimSpace(p);
    if (!t.empty()) parts.push_back(std::move(t));
  }
  if (parts.empty()) return "`table`";
  return Backticked(strings::Join(parts, "."));
}

std::string BuildSelectSQL(std::string_view project, std::string_view dataset,
                           std::string_view table, const std::vector<std::string>& fields) {
  std::vector<std::string> names;
  for (const auto& f : fields) {
    std::string n = strings::TrimSpace(f);
    if (n.empty()) continue;
    names.push_back(n == "*" ? n : quoteIdent(n));
  }
  const std::string list = names.empty() ? "*" : strings::Join(names, ", ");
  return "SELECT " + list + "\nFROM " + quoteTableRef(project, dataset, table);
}

model::QueryDefinition CompileManualSQL(model::QueryDefinition query) {
  return CompileManualQuery(std::move(query), [](const auto& first, const auto& columns) {
    return BuildSelectSQL("", first.schema, first.name, columns);
  });
}

}  // namespace orvane::provider::bigquery
