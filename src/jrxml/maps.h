// Map elements and map decorations: the calls of the report runtime's map library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"
#include "sqldialect/dialect.h"

namespace orvane::jrxml {

// The SQL pieces of a map.
const sqldialect::Dialect& mapSQLDialect(const model::Report* report, const model::Element& e);
std::string resolveMapSQL(const model::Report* report, const sqldialect::Dialect* dialect,
                          const model::Element& e);
std::string quoteSQLIdent(std::string_view name, const sqldialect::Dialect* dialect);
// Adds the field to the top-level select list unless it is there (by name, or through * or q.*).
std::string ensureFieldInSQL(std::string_view sql, std::string_view field,
                             const sqldialect::Dialect& dialect);
// Report parameters become MapSql calls evaluated at fill time; nothing is pasted as text.
std::string sqlToJavaExpression(std::string_view sql);
std::string symbologyJavaExpression(const model::Element& e);
std::string geoServerCqlJavaExpression(const std::vector<model::GeoServerFilterMapping>& mappings);
std::string sanitizeQGISProject(std::string_view text);

// The renderer calls, empty when the element is not of that kind or lacks its settings.
std::string mapRendererExpression(const model::Report& report, const model::Element& e);
std::string wmsMapRendererExpression(const model::Report& report, const model::Element& e);
std::string geoServerMapRendererExpression(const model::Report& report, const model::Element& e);
std::string qgisMapRendererExpression(const model::Report& report, const model::Element& e);
std::string arcgisMapRendererExpression(const model::Report& report, const model::Element& e);
// The call that gives a map's legend classes and scale to the decorations linked to it.
std::string mapLayoutExpression(const model::Report& report, const model::Element& map);
// The picture call of a legend, scale bar or north arrow; empty when it cannot be drawn (then
// it is written as its labelled frame).
std::string mapDecorationExpression(const model::Report& report, const model::Element& e);

}  // namespace orvane::jrxml
