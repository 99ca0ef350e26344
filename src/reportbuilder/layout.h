// The pieces the six layouts share. Module-internal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"
#include "reportbuilder/spec.h"

namespace orvane::reportbuilder {

bool isGeometryField(const FieldSpec& field);
bool anyGeometryField(const std::vector<FieldSpec>& fields);
// The fields that become columns: not geometries, and named so that an expression can hold them.
std::vector<FieldSpec> tableFields(const std::vector<FieldSpec>& fields);
bool isNumericField(const FieldSpec& field);
// A binary column: its values are pictures.
bool isPictureField(const FieldSpec& field);
// An image bound to the field, drawn at the cell's width and its own height (the band grows),
// nothing for a NULL or unreadable picture.
model::Element* addPictureCell(model::Report& report, const std::string& bandId,
                               std::string_view fieldName, double x, double y, double w, double h);
// "#,##0", "#,##0.##" or "yyyy-MM-dd" as the options ask, else empty.
std::string valuePattern(const FieldSpec& field, const Spec& spec);

struct Column {
  double x = 0;
  double width = 0;
};
// n equal columns over the width.
std::vector<Column> columnWidths(double width, size_t n);

// Sets the column header to 24 and the detail band to 22 and places one caption and one value
// per field. blankWhenNull, when given, goes on every value.
void placeColumnBlock(model::Report& report, const std::vector<FieldSpec>& fields,
                      const std::vector<Column>& columns, const Spec& spec,
                      std::optional<bool> blankWhenNull);

// The report field to group on for the key: the field the key resolves to, or a known column of
// the query's first table that is selected (aliased on a clash) and declared for it. Empty when
// the key cannot be printed, which gives a group without a key.
std::string ensureKeyField(model::Report& report, const std::vector<FieldSpec>& fields,
                           const Spec& spec, std::string_view key);

// The band's identifier, or empty when the report has no such band outside the groups.
std::string bandIdOf(model::Report& report, std::string_view type);
void setBandHeight(model::Report& report, std::string_view type, double height);

}  // namespace orvane::reportbuilder
