/*
 * Works out whether an element reads from a saved connection other than the report's, and keeps
 * stored connection names current. ForeignConnection finds the candidate id by element type and
 * hands it to Other, which drops a blank id or one equal to the report's. RecordConnectionNames
 * refreshes the names kept beside the ids, and MissingConnectionMessage quotes the name an
 * ElementConnection carries.
 */
#include "model/element_connection.h"

#include "base/strings.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/element_label.h"
#include "model/lists.h"
#include "model/scope.h"
#include "model/subreports.h"

namespace orvane::model {
namespace {

std::string Owner(const Element& e) {
  std::string out = Capitalized(ElementKindWord(e.type));
  std::string name = strings::TrimSpace(e.name);
  if (!name.empty()) out += " " + strings::Quote(name);
  return out;
}

// Both sides of the comparison are trimmed, so a stored " c2 " in a report that runs on "c2" gives
// nullopt. In a report without a connection, any non-blank id counts as another one.
std::optional<ElementConnection> Other(const Report& report, const Element& e, std::string id,
                                       std::string name) {
  id = strings::TrimSpace(id);
  if (id.empty() || id == ReportConnectionID(report)) return std::nullopt;
  name = strings::TrimSpace(name);
  return ElementConnection{id, name.empty() ? id : name, Owner(e)};
}

bool IsSQLMapSource(std::string_view source) {
  static constexpr std::string_view kSources[] = {
      MapSourcePostGIS,           MapSourceOracleSpatial,    MapSourceMySQLSpatial,
      MapSourceDb2Spatial,        MapSourceSQLServerSpatial, MapSourceSnowflakeSpatial,
      MapSourceSQLiteSpatial};
  // The match is exact, case included. ForeignConnection and RecordConnectionNames share this
  // test, so a source added to the list is both reported and renamed.
  for (std::string_view s : kSources) {
    if (source == s) return true;
  }
  return false;
}

}  // namespace

std::string ReportConnectionID(const Report& report) {
  std::string id = strings::TrimSpace(report.dataSource.connectionId);
  if (id.empty()) id = strings::TrimSpace(report.query.connectionId);
  return id;
}

std::optional<ElementConnection> ForeignConnection(const Report& report, const Element& e) {
  if (e.type == ElementMap) {
    if (!IsSQLMapSource(e.source)) return std::nullopt;
    return Other(report, e, e.connectionId, e.connectionName);
  }
  std::string dataset;
  // A chart without a dataset name or a list without columns leaves this empty and ends at the
  // sub-report type test below with nullopt.
  if (e.type == ElementChart) {
    dataset = strings::TrimSpace(e.datasetName);
  } else if (e.type == ElementList && !e.columns.empty()) {
    dataset = ListDatasetName(e);
  }
  if (!dataset.empty()) {
    const Dataset* d = RunnableDataset(report, dataset);
    if (d == nullptr) return std::nullopt;
    return Other(report, e, d->connectionId, d->connectionName);
  }
  if (e.type != ElementSubreport) return std::nullopt;
  // EnsureSubreportDefaults writes to its argument, so it gets a copy and the report's own element
  // stays as stored.
  Element s = e;
  EnsureSubreportDefaults(&s);
  std::string mode = NormalizeSubreportDataSourceMode(s.subreportDataSource);
  if (mode != SubreportDSSame && mode != SubreportDSNewQuery) return std::nullopt;
  if (NormalizeSubreportConnectionMode(s.subreportConnection) != SubreportConnMain) return std::nullopt;
  auto target = SubreportTarget(report, s.subreportReportKey);
  if (target == nullptr || AuthoritativeSQL(*target).empty()) return std::nullopt;
  // Going through ReportConnectionID lets a target whose data source has no id fall back to its
  // query's.
  return Other(report, e, ReportConnectionID(*target), target->dataSource.connectionName);
}

void RecordConnectionNames(Report& report, const ConnectionNameLookup& nameOf) {
  // Calling an empty std::function throws, so without a lookup every name stays as it is.
  if (!nameOf) return;
  auto record = [&](const std::string& id, std::string& name) {
    if (strings::TrimSpace(id).empty()) return;
    std::string saved = strings::TrimSpace(nameOf(strings::TrimSpace(id)));
    // An empty answer must not overwrite the stored name, the last readable trace of a connection
    // that is gone.
    if (!saved.empty()) name = std::move(saved);
  };
  for (auto& d : report.datasets) record(d.connectionId, d.connectionName);
  for (auto& [_, e] : report.elements) {
    if (e.type == ElementMap && IsSQLMapSource(e.source)) record(e.connectionId, e.connectionName);
  }
}

std::string MissingConnectionMessage(const Report& report, const Element& element,
                                     const ElementConnection& connection) {
  return Capitalized(ElementLabel(report, element)) + " reads connection " +
         strings::Quote(connection.name) + ", which is no longer among the saved connections";
}

}  // namespace orvane::model
