// The report wizard's steps around the builder: the spec completed from the live
// columns, discovered fields merged and total classes kept in step. Module-internal; the
// operations are BuildReportFromWizard and PreviewWizardDataset of App.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"
#include "provider/provider.h"
#include "reportbuilder/spec.h"

namespace orvane::data {
class Service;
}
namespace orvane::theme {
class Manager;
}
namespace orvane::sqldialect {
class Dialect;
}

namespace orvane::app {

// The report's theme applied when the catalogue has it (its name, else "classic"), else the
// report's theme completed; nothing without a catalogue. Shared with new reports from templates.
void applyReportTheme(theme::Manager* catalog, model::Report& report);

// The column listings read while completing a spec, by schema and table joined by NUL.
using ColumnListings = std::map<std::string, std::vector<provider::ColumnInfo>>;

// The known fields completed from the table's live columns (classes, geometry and key flags),
// the geometry column, primary key and provider filled where empty. A listing that fails leaves
// the spec as it is. The listings read are kept in `read` when given.
reportbuilder::Spec enrichWizardSpec(const data::Service& service, reportbuilder::Spec spec,
                                     ColumnListings* read = nullptr);
// The same over every table of the spec's query.
reportbuilder::Spec enrichWizardSpecMulti(const data::Service& service, reportbuilder::Spec spec,
                                          ColumnListings* read = nullptr);
// The fields of a visual query from listings already read: one per selected entry, named by its
// alias or column, classed through the dialect; none when an entry's table was not listed.
std::optional<std::vector<model::Field>> fieldsFromListings(const model::QueryDefinition& query,
                                                            const ColumnListings& listings,
                                                            const sqldialect::Dialect& dialect);

// The report's fields with the classes the query discovered, and the discovered geometries the
// wizard did not select appended; the discovered fields alone when the report has none.
std::vector<model::Field> mergeWizardFields(const std::vector<model::Field>& reportFields,
                                            const std::vector<model::Field>& discovered);

// The name trimmed, each double quote doubled, between double quotes.
std::string quoteIdentSQL(std::string_view name);
// The statement that samples the table for the wizard's data step, by the connection's provider.
std::string wizardSampleSQL(const data::Service& service, const std::string& connectionId,
                            const std::string& schema, const std::string& table);

}  // namespace orvane::app
