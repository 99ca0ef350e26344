// The SQLite step before a preview: the refresh of a report's field classes from a fresh
// discovery.
#include "base/strings.h"
#include "data/internal.h"
#include "data/service.h"
#include "model/bands.h"
#include "provider/sqlite/sqlite.h"

namespace orvane::data {

// Edits the caller's report in place and signals no failure: an early return leaves each field as
// it was, whether the SQL is blank or the discovery failed.
void Service::SyncSQLiteExpressionFields(model::Report& report, const ConnectionConfig& config,
                                         const model::PreviewValues& values) const {
  if (report.fields.empty() || !sqliteFamily(config.provider) || report.query.mode != "sql") {
    return;
  }
  std::string sql = strings::TrimSpace(model::ActiveSQL(report.query));
  if (sql.empty()) return;
  auto discovered = provider::sqlite::DiscoverSQLFields(
      sql, provider::sqlite::ExpressionSampleParams(report.parameters, values), config);
  if (!discovered || discovered->size() != report.fields.size()) return;
  // All names are compared before the first write. The copy below goes by position, so swapped
  // columns would otherwise take each other's classes.
  for (size_t i = 0; i < discovered->size(); ++i) {
    if ((*discovered)[i].field.name != report.fields[i].name) return;
  }
  for (size_t i = 0; i < discovered->size(); ++i) {
    const auto& found = (*discovered)[i];
    // A column without a conclusive class, such as one that yields only NULL, keeps what the
    // report already says.
    if (!found.Conclusive()) continue;
    report.fields[i].class_ = found.field.class_;
    report.fields[i].dataType = found.field.dataType;
    report.fields[i].scale = found.field.scale;
    report.fields[i].temporal = found.field.temporal;
  }
}

}  // namespace orvane::data
