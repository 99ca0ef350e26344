// Report SQL on a GeoServer feature type turned into one WFS query: type name, attributes, CQL
// filter and sortBy. Parameter values go in only as CQL literals and only outside literals and
// quoted names; anything WFS cannot do is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "provider/provider.h"

namespace orvane::provider::geoserver {

struct WFSQuery {
  std::string typeName;
  std::vector<std::string> fields;  // empty: all attributes
  std::string cql;
  std::string sortBy;  // ready to append, already escaped
};

struct ParsedSQL {
  std::vector<std::string> fields;
  std::string schema, table, alias, where, orderBy;
};

Result<WFSQuery> TranslateQuery(std::string_view sql, const ParamValues* values);
Result<ParsedSQL> ParseGeneratedSQL(std::string_view sql);
Status RejectUnsupportedSQL(std::string_view sql);
Result<std::string> TranslateWhere(std::string_view where, const ParamValues* values);
Result<std::string> TranslateOrderBy(std::string_view orderBy);
Status ValidateFilter(std::string_view cql);

std::string QualifiedTypeName(std::string_view workspace, std::string_view name);
std::string ColumnNameFromExpr(std::string_view expr);
std::string CQLLiteral(const json::Value& value);
std::string CQLStringLiteral(std::string_view text);
bool IsUnquotedNumeric(std::string_view text);
std::string CQLIdent(std::string_view name);

}  // namespace orvane::provider::geoserver
