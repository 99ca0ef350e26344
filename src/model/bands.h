// Bands, element placement, the query text in force, datasets, loaded sub-reports and file stems.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/report.h"

namespace orvane::model {

// Lookups return a pointer into the report's lists (valid until the list changes), or nullptr.
Band* BandByID(Report& report, std::string_view id);
const Band* BandByID(const Report& report, std::string_view id);
// The first band of exactly that type that belongs to no group.
Band* BandByType(Report& report, std::string_view type);
const Band* BandByType(const Report& report, std::string_view type);

// Absent counts as true.
bool UsesThemeBackground(const Band& band);
bool IsGeometry(const Field& field);

// Whether the detail band shows only visible maps (charts), and at least one.
bool DetailIsMapOnly(const Report& report);
bool DetailIsChartOnly(const Report& report);

// Stores the element under its id and lists it last in its band's items (nowhere when the band
// does not exist). An element stored before under the same id is replaced and unlisted first.
void AddElement(Report& report, Element element);
// Removes the element, and for a frame everything nested in it, from the map and the items.
void RemoveElement(Report& report, std::string_view id);
// One step towards the top (forward) or the back (backward) of each band's drawing order.
void BringElementsForward(Report& report, const std::vector<std::string>& ids);
void SendElementsBackward(Report& report, const std::vector<std::string>& ids);
// Moves the elements to the end of the target band's items, all of them or, when one cannot
// stand there, none; positions and parents stay.
Status MoveElementsToBand(Report& report, const std::vector<std::string>& ids,
                          std::string_view targetBandId);

// manualSql in "sql" mode when set, else generatedSql; untrimmed.
std::string ActiveSQL(const QueryDefinition& query);
// The query text in force: ActiveSQL trimmed, else queryString trimmed.
std::string AuthoritativeSQL(const Report& report);
void SyncQueryString(Report& report);

// Inserts or replaces a dataset; returns the stored record.
Result<Dataset*> UpsertDataset(Report& report, Dataset dataset);
Status DeleteDataset(Report& report, std::string_view id);

// The coarse field data type of a Java class ("text", "integer", ... "unknown").
std::string DataTypeFromJavaClass(std::string_view javaClass);

// Replaces the loaded sub-report documents, keyed by canonical stem.
void SetSubreportTargets(Report& report,
                         const std::map<std::string, std::shared_ptr<const Report>>& targets);
// The loaded document for the report key, or nullptr when none is loaded under its stem.
std::shared_ptr<const Report> SubreportTarget(const Report& report, std::string_view key);

// The lower-case file stem of a file or report name: "My Report.jrxml" -> "my-report".
std::string CanonicalArtifactStem(std::string_view name);

}  // namespace orvane::model
