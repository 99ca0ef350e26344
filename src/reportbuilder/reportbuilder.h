// The report wizard's builder: a wizard spec becomes a complete report in one of six
// layouts. Stateless; every call works on the report it makes or is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/report.h"
#include "reportbuilder/spec.h"

namespace orvane::reportbuilder {

// "select at least one field", "choose a group-by field" or "choose parent and child tables".
Status ValidateSpec(const Spec& spec);

// A new report from the spec; loose input falls back to defaults and never fails.
model::Report Build(const Spec& spec);

// The class a field of the data type gets when it names none ("java.lang.String" for anything
// unknown).
std::string DefaultClassForDataType(std::string_view dataType);

// "ROAD__SEGMENT_id" -> "Road Segment Id".
std::string prettyName(std::string_view name);
// The trimmed name, else the table's display name, else "Report".
std::string ensureTitle(const Spec& spec);

// The column width, else the page width less the side margins, else 572.
double contentWidth(const model::Report& report);

// ---- the steps of Build and the element helpers the layouts share

void applyPage(model::Report& report, std::string_view size, std::string_view orientation,
               double top, double bottom, double left, double right);
std::vector<FieldSpec> resolveFields(const Spec& spec);
std::vector<FieldSpec> resolveFieldsFromQuery(const Spec& spec);
std::vector<model::Field> fieldsToModel(const std::vector<FieldSpec>& fields);
model::QueryDefinition buildVisualQuery(const std::vector<FieldSpec>& fields, const Spec& spec);

// A text field bound to the field; nullptr (nothing added) for a name that cannot enter a report
// expression.
model::Element* addBoundField(model::Report& report, const std::string& bandId,
                              std::string_view fieldName, std::string_view style,
                              std::string_view pattern, double x, double y, double w, double h);
void addTitle(model::Report& report, std::string_view title);
void addPageNumbers(model::Report& report);

// ---- layouts

void buildTabular(model::Report& report, const std::vector<FieldSpec>& fields, const Spec& spec);
void buildGrouped(model::Report& report, const std::vector<FieldSpec>& fields, const Spec& spec);
void buildMasterDetail(model::Report& report, const std::vector<FieldSpec>& fields,
                       const Spec& spec);
void buildLabels(model::Report& report, const std::vector<FieldSpec>& fields, const Spec& spec);
void buildSummary(model::Report& report, const std::vector<FieldSpec>& fields, const Spec& spec);
void buildMapReport(model::Report& report, const std::vector<FieldSpec>& fields,
                    const Spec& spec);

// A map in the band (showing the report's own rows) at the bounds; answers a copy of it.
model::Element addMapToBand(model::Report& report, const std::string& bandId, double x, double y,
                            double w, double h, const Spec& spec);
// A full-width map 200 high under what the band holds; the band grows to hold it.
void addMapBlock(model::Report& report, const std::string& bandId, const Spec& spec);
// Replaces the page with the label sheet of the format.
void applyLabelPage(model::Report& report, std::string_view format, int64_t rows,
                    int64_t columns, double width, double height, double hSpacing,
                    double vSpacing);

}  // namespace orvane::reportbuilder
