/*
 * Turns map elements, and the legends, scale bars and north arrows that go with them, into report
 * images whose Java expressions call the map library. mapXML tries the renderer functions in turn;
 * each gives an empty string for a source that is not its own or settings it cannot draw, and the
 * first non-empty result is used. Database maps first resolve their SQL, then add missing columns,
 * then filters, and last split the text into Java pieces around its parameters. Legends and scale
 * bars derive their layout call from the map's render call. Without an expression, a labelled
 * frame is drawn.
 */
#include "jrxml/maps.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json.h"
#include "base/numfmt.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "jrxml/datasets.h"
#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/bindings.h"
#include "model/constants.h"
#include "model/maps.h"
#include "model/parameters.h"
#include "model/scope.h"
#include "querybuilder/inject.h"

namespace orvane::jrxml {

namespace {

using sqldialect::Dialect;
using strings::TrimSpace;

// Text that must appear as a string in a generated Java expression goes through here. The result
// carries its own quotes, so the format strings place it bare.
std::string Lit(std::string_view s) { return model::quoteJavaStringBreaksAsNewline(s); }

const Dialect& Postgres() { return sqldialect::ForProvider("postgis"); }

int64_t MapWidth(const model::Element& e) {
  int64_t w = static_cast<int64_t>(e.bounds.width);
  return w <= 0 ? 400 : w;
}
int64_t MapHeight(const model::Element& e) {
  int64_t h = static_cast<int64_t>(e.bounds.height);
  return h <= 0 ? 300 : h;
}

// The default has degrees as its units, which matches the default box of BoundingBox. Changing one
// without the other would make the box and the projection of an unconfigured service map disagree.
std::string ServiceProjection(const model::Element& e) {
  std::string p = TrimSpace(e.projection);
  return p.empty() ? "EPSG:4326" : p;
}

// The order is minX, minY, maxX, maxY. Without an extent the box is the whole world in degrees.
std::string BoundingBox(const model::Element& e) {
  if (!e.extent) return "-180,-90,180,90";
  const model::MapExtent& x = *e.extent;
  return fmt::format("{},{},{},{}", numfmt::Shortest(x.minX), numfmt::Shortest(x.minY),
                     numfmt::Shortest(x.maxX), numfmt::Shortest(x.maxY));
}

// Logins are looked up by the saved connection's identifier alone: a name can be held by more
// than one connection, and a foreign project could otherwise borrow one by naming it.
std::string ConnectionKey(const model::Element& e) { return TrimSpace(e.connectionId); }

// The pointer refers into the element's own layer list, so it holds only while that element lives
// and its list is unchanged. Null means that no layer is enabled.
const model::MapLayer* FirstEnabledLayer(const model::Element& e) {
  for (const auto& l : e.layers) {
    if (l.enabled) return &l;
  }
  return nullptr;
}

// May be empty when a layer has neither name; the callers that build lists leave such a layer out.
std::string LayerServiceName(const model::MapLayer& l) {
  std::string n = TrimSpace(l.nativeName);
  return n.empty() ? TrimSpace(l.name) : n;
}

// The search passes over enabled layers without a style, so the result may belong to a later layer
// than the one FirstEnabledLayer returns.
std::string FirstLayerStyle(const model::Element& e) {
  for (const auto& l : e.layers) {
    if (!l.enabled) continue;
    std::string s = TrimSpace(l.styleName);
    if (!s.empty()) return s;
  }
  return {};
}

// Keeps the order of the element's list, which is the drawing order from bottom to top. The
// pointers refer into the element, as in FirstEnabledLayer.
std::vector<const model::MapLayer*> EnabledLayers(const model::Element& e) {
  std::vector<const model::MapLayer*> out;
  for (const auto& l : e.layers) {
    if (l.enabled) out.push_back(&l);
  }
  return out;
}

// The first name that is not blank wins, from the most readable to the most technical. With title
// " ", name "roads" and table "t_roads" the result is "roads".
std::string LayerTitle(const model::MapLayer& l) {
  for (const std::string* t : {&l.title, &l.name, &l.nativeName, &l.table}) {
    if (std::string s = TrimSpace(*t); !s.empty()) return s;
  }
  return {};
}

// The layers a service map asks for: the element's own list when it has one, else the service
// name of every enabled layer, in order (the first is drawn at the bottom).
std::string ServiceLayerList(const model::Element& e, std::string own) {
  // The element's own list replaces the layers' names entirely; the two are not merged.
  if (!own.empty()) return own;
  std::vector<std::string> names;
  for (const model::MapLayer* l : EnabledLayers(e)) {
    if (std::string n = LayerServiceName(*l); !n.empty()) names.push_back(std::move(n));
  }
  return strings::Join(names, ",");
}

// The style of a service map: the element's own, else for a list of several enabled layers each
// layer's own style in the list's order (empty when none has one), else the first layer style.
std::string ServiceStyle(const model::Element& e, std::string own, std::string_view layerList) {
  if (!own.empty()) return own;
  // A comma is what marks a list of several layers. A single name needs one style, not a list
  // matched by position.
  if (!strings::Contains(layerList, ",")) return FirstLayerStyle(e);
  std::vector<std::string> styles;
  bool any = false;
  for (const model::MapLayer* l : EnabledLayers(e)) {
    // ServiceLayerList leaves out layers without a service name, so they are left out here too.
    // Styles and names are matched by position, and an extra entry would shift each later style
    // onto the wrong layer.
    if (LayerServiceName(*l).empty()) continue;
    // A blank style is kept as an empty place. Layers "roads" with style "red" and "rivers" with
    // none give "red,", so that "rivers" keeps the second position.
    styles.push_back(TrimSpace(l->styleName));
    any = any || !styles.back().empty();
  }
  return any ? strings::Join(styles, ",") : std::string();
}

// The decoration flags of a map, as members of its symbology text.
std::string DecorationMembers(const model::Element& e) {
  // Each member starts with a comma, since the text is meant to follow the members of an object
  // that is already open. A caller that puts it first must drop that comma, as ServiceDecorations
  // does.
  std::string json;
  if (e.showLegend) json += ",\"showLegend\":true";
  if (e.showScaleBar) json += ",\"showScaleBar\":true";
  if (e.showNorthArrow) json += ",\"showNorthArrow\":true";
  if (e.showCopyright) {
    json += ",\"showCopyright\":true";
    if (std::string c = TrimSpace(e.copyrightText); !c.empty()) {
      json += ",\"copyright\":" + json::Marshal(c);
    }
  }
  return json;
}

// One layer as listed in the JSON handed to the map library. The extent flag is written only when
// it is false, so true is the value meant by its absence.
struct LayerEntry {
  std::string title;
  bool extent = true;
};

// Starts with a comma like DecorationMembers. Entries {"Roads"} and {"Rivers", false} give
// ,"layers":[{"title":"Roads"},{"title":"Rivers","extent":false}].
std::string LayersMember(const std::vector<LayerEntry>& layers) {
  std::vector<std::string> items;
  for (const LayerEntry& l : layers) {
    items.push_back("{\"title\":" + json::Marshal(l.title) + (l.extent ? "" : ",\"extent\":false") +
                    "}");
  }
  return ",\"layers\":[" + strings::Join(items, ",") + "]";
}

// JSON allows the characters U+2028 and U+2029 to stand unescaped in a string. They are turned
// into JSON escapes before Lit runs, so that Lit sees no line separator it could rewrite and the
// JSON parser gets the original characters back.
std::string JavaJSON(std::string json) {
  json = strings::ReplaceAll(json, "\u2028", "\\u2028");
  json = strings::ReplaceAll(json, "\u2029", "\\u2029");
  return Lit(json);
}

// What a service map asks the library to draw over the service's picture (legend, scale bar,
// north arrow, copyright) with the titles of its layers, as a Java literal; empty when it asks
// for none.
std::string ServiceDecorations(const model::Element& e, std::string_view layerList) {
  std::string members = DecorationMembers(e);
  if (members.empty()) return {};
  std::vector<LayerEntry> layers;
  // The titles follow the list that is really requested, which may be the element's own list
  // rather than its enabled layers. That is why the search below looks through the whole layer
  // list, disabled entries included, and falls back to the service name.
  for (std::string_view name : strings::Split(layerList, ",")) {
    std::string n = TrimSpace(name);
    LayerEntry entry{n};
    for (const auto& l : e.layers) {
      if (LayerServiceName(l) == n && !LayerTitle(l).empty()) {
        entry.title = LayerTitle(l);
        break;
      }
    }
    layers.push_back(std::move(entry));
  }
  // The first character of the members is their leading comma, which may not follow the opening
  // brace. LayersMember brings its own comma, so the result reads like
  // {"showLegend":true,"layers":[{"title":"Roads"}]}.
  return JavaJSON("{" + members.substr(1) + LayersMember(layers) + "}");
}

// A service call with the decorations argument before its closing parenthesis, when there is one.
std::string WithDecorations(std::string call, const std::string& decorations) {
  // The call must end in its closing parenthesis, because the last character is removed without
  // looking at it. "f(a)" with decorations "d" becomes "f(a, d)".
  if (decorations.empty()) return call;
  call.pop_back();
  return call + ", " + decorations + ")";
}

// Accepts ASCII letters, digits and underscores, with no digit in front: "zone_1" passes, while
// "1zone", "a.b" and the empty string do not. Callers also use the refusal of an empty string as
// their test for "no group field".
bool IsIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool HasEnabledLabels(const model::Element& e) { return e.labels && e.labels->enabled; }

// The field that limits a map to the rows of the current group, or empty.
std::string CurrentGroupFilterField(const model::Report& report, const model::Element& e) {
  // The field found here serves twice: as the column of the condition and as the name in $F{...}
  // that supplies the group's value. An empty result tells callers to add no group condition.
  if (e.extentMode != model::MapExtentCurrentGroup) return {};
  const model::Group* g = model::EnclosingGroup(report, e);
  if (g == nullptr) return {};
  return TrimSpace(groupSortField(*g));
}

// The SQL is about to be put inside parentheses as a derived table, where a semicolon would end
// the statement early. The loop trims after each one, so "SELECT 1; ;" becomes "SELECT 1".
std::string StripTrailingTerminator(std::string_view sql) {
  std::string s = TrimSpace(sql);
  while (!s.empty() && s.back() == ';') s = TrimSpace(std::string_view(s).substr(0, s.size() - 1));
  return s;
}

// The suffix applies only when the geometry column already bears the alias, in any letter case;
// otherwise the converted value and the source column would share one name.
std::string UniqueGeometryAlias(std::string_view column) {
  return strings::EqualFold(TrimSpace(column), "__orvane_geometry_wkb") ? "__orvane_geometry_wkb_1"
                                                                         : "__orvane_geometry_wkb";
}

std::string QueryGeometryColumn(const model::Report* report) {
  return report == nullptr ? std::string() : TrimSpace(report->query.geometryColumn);
}

// Adds a converted geometry column to SQL written by hand for Snowflake. Other dialects, SQL that
// already converts its geometry, and SQL for which no geometry column can be found come back
// unchanged.
std::string WrapSnowflake(std::string sql, const Dialect& d, const model::Report* report,
                          const model::Element& e) {
  if (d.ID() != "snowflake") return sql;
  const std::string up = strings::ToUpper(sql);
  // This is a plain text search, so it must compare upper case with upper case; the alias is
  // therefore spelled in capitals here. A match anywhere in the SQL counts, even inside a
  // subquery.
  if (strings::Contains(up, "ST_ASWKB(") || strings::Contains(up, "ST_ASBINARY(") ||
      strings::Contains(up, "__ORVANE_GEOMETRY_WKB")) {
    return sql;
  }
  // The geometry column comes from the element, then from the first enabled layer that names one,
  // then from the report query.
  std::string geom = TrimSpace(e.geometryColumn);
  if (geom.empty()) {
    for (const auto& l : e.layers) {
      if (l.enabled && !TrimSpace(l.geometryColumn).empty()) {
        geom = TrimSpace(l.geometryColumn);
        break;
      }
    }
  }
  if (geom.empty()) geom = QueryGeometryColumn(report);
  if (geom.empty()) return sql;
  return fmt::format("SELECT source_query.*, ST_ASWKB(source_query.{}) AS {} FROM ({}) source_query",
                     quoteSQLIdent(geom, &d), quoteSQLIdent(UniqueGeometryAlias(geom), &d), sql);
}

// A trailing top-level ORDER BY, which SQL Server refuses in a derived table without TOP.
std::string DropTrailingOrderBy(const std::string& sql, const Dialect& d) {
  const int64_t at = querybuilder::findSQLKeyword(sql, "ORDER BY", 0, &d);
  if (at < 0) return sql;
  // With OFFSET, FETCH or FOR behind it, the sort has to stay: those clauses need or accompany it,
  // and cutting at ORDER BY would remove them too and change which rows come back.
  if (querybuilder::findSQLKeyword(sql, "OFFSET", at, &d) >= 0 ||
      querybuilder::findSQLKeyword(sql, "FETCH", at, &d) >= 0 ||
      querybuilder::findSQLKeyword(sql, "FOR", at, &d) >= 0) {
    return sql;
  }
  return TrimSpace(std::string_view(sql).substr(0, static_cast<size_t>(at)));
}

// Selected columns, each name (in any letter case) once.
struct ColumnList {
  // Lower-case keys used for the comparison. GeometryAndFields fills this list beforehand to keep
  // out columns it has already written, so it can hold more entries than the quoted list.
  std::vector<std::string> seen;
  std::vector<std::string> quoted;
  // The first spelling is the one written: adding "City" and then "CITY" leaves one quoted City. A
  // blank field is ignored, so callers can pass optional fields without testing them.
  void Add(std::string_view field, const Dialect& d) {
    std::string t = TrimSpace(field);
    if (t.empty()) return;
    std::string k = strings::ToLower(t);
    if (std::find(seen.begin(), seen.end(), k) != seen.end()) return;
    seen.push_back(std::move(k));
    quoted.push_back(quoteSQLIdent(t, &d));
  }
};

// Builds the SQL of a map that places rows by latitude and longitude. It wraps the report's own
// query and selects just the columns the map reads: the coordinates, the label and symbology
// fields and the group's field. Without a report, a query or both coordinate fields it returns
// nothing.
std::string ResolveCoordinateMapSQL(const model::Report* report, const Dialect& d,
                                    const model::Element& e) {
  if (report == nullptr) return {};
  const std::string lat = TrimSpace(e.latitudeField);
  const std::string lon = TrimSpace(e.longitudeField);
  if (lat.empty() || lon.empty()) return {};
  std::string base = StripTrailingTerminator(model::AuthoritativeSQL(*report));
  if (base.empty()) return {};
  if (d.ID() == "sqlserver") base = DropTrailingOrderBy(base, d);
  ColumnList cols;
  cols.Add(lat, d);
  cols.Add(lon, d);
  if (HasEnabledLabels(e)) cols.Add(e.labels->field, d);
  if (e.symbology) cols.Add(e.symbology->field, d);
  cols.Add(CurrentGroupFilterField(*report, e), d);
  // Oracle does not accept AS before the alias of a table or derived table.
  const char* alias = d.ID() == "oracle" ? "orvane_report_dataset" : "AS orvane_report_dataset";
  // The line breaks around the inner query matter: if it ends in a "--" comment, the closing
  // parenthesis would otherwise become part of that comment.
  return fmt::format("SELECT {} FROM (\n{}\n) {}", strings::Join(cols.quoted, ", "), base, alias);
}

// Hand-written SQL may use a quoting style other than that of the map's dialect. Added identifiers
// should match what is already there, so a backtick selects MySQL, a pair of brackets SQL Server,
// and anything else the map's own dialect.
const Dialect& FilterDialect(std::string_view sql, const Dialect& mapDialect) {
  if (strings::Contains(sql, "`")) return sqldialect::ForProvider("mysql");
  if (strings::Contains(sql, "[") && strings::Contains(sql, "]")) {
    return sqldialect::ForProvider("sqlserver");
  }
  return mapDialect;
}

// Splits a select item list at its top-level commas (outside quotes and parentheses).
std::vector<std::string> SplitSelectList(std::string_view list) {
  std::vector<std::string> items;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    // Inside quotes nothing but the closing quote counts. A doubled quote such as 'it''s' closes
    // and at once reopens the text, which gives the same split. The list a, f(b, c), "x,y" yields
    // three items.
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '[') {
      // A bracketed name closes with a different character than it opens with, so the closing one
      // is stored as the quote to wait for.
      quote = ']';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      items.push_back(TrimSpace(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The part behind the last comma has no comma of its own to end it. An empty list therefore
  // yields one empty item, not none.
  items.push_back(TrimSpace(list.substr(start)));
  return items;
}

// Takes off one matching pair of quotes and leaves doubled quotes inside as they are. It serves
// name comparison, not the writing of SQL.
std::string Unquoted(std::string_view s) {
  if (s.size() >= 2 && ((s.front() == '"' && s.back() == '"') ||
                        (s.front() == '`' && s.back() == '`') ||
                        (s.front() == '[' && s.back() == ']'))) {
    return std::string(s.substr(1, s.size() - 2));
  }
  return std::string(s);
}

// The name a select item is known by: its alias, else its last dotted part.
std::string SelectItemName(std::string_view item) {
  std::string_view s = item;
  const size_t blank = s.find_last_of(" \t\r\n");
  // Whatever follows the last blank is taken as the name, with or without AS: both "t.a AS b" and
  // "t.a b" give "b".
  if (blank != std::string_view::npos) s = s.substr(blank + 1);
  const size_t dot = s.find_last_of('.');
  // A dot inside one fully quoted name belongs to the name. "a.b" in double quotes stays whole,
  // while t."b" and "t"."b" are cut at the dot and give b; the search for the next quote tells
  // these cases apart.
  if (dot != std::string_view::npos && !(s.front() == '"' && s.back() == '"' &&
                                         s.find('"', 1) == s.size() - 1)) {
    s = s.substr(dot + 1);
  }
  return Unquoted(s);
}

// Expects text that is already in upper case and a position no greater than its length. The word
// must be followed by a blank or the end, so "SELECTED" is not taken for "SELECT".
bool IsWordAt(std::string_view up, size_t pos, std::string_view word) {
  if (up.substr(pos, word.size()) != word) return false;
  const size_t end = pos + word.size();
  return end == up.size() || up[end] == ' ' || up[end] == '\t' || up[end] == '\n' ||
         up[end] == '\r';
}

// A Java expression that yields one SQL condition as text when the report runs.
// FilteredSQLExpression puts it in the place of a marker.
struct Filter {
  std::string call;
};

// The parameter filters of the report query that reach a map, as MapSql calls.
std::vector<Filter> ParamFilters(const model::Report& report, std::string_view sql,
                                 const Dialect& fd, const model::Element& e) {
  std::vector<Filter> out;
  const bool overDataset = e.source.empty() || e.source == model::MapSourceReportDataset;
  const std::string groupColumn = CurrentGroupFilterField(report, e);
  // Parameters are looked up by exact name; if two share a name, the later one replaces the
  // earlier.
  std::map<std::string, model::Parameter, std::less<>> params;
  for (const auto& p : report.parameters) params[p.name] = model::NormalizeParameter(p);
  for (const auto& f : report.query.filters) {
    if (!f.isParam) continue;
    std::string name = TrimSpace(f.paramName);
    // A filter may name its parameter directly or hold it in its value, with or without a leading
    // colon: ":P_CITY" and "P_CITY" both mean P_CITY.
    if (name.empty()) {
      name = TrimSpace(f.value);
      if (strings::HasPrefix(name, ":")) name = name.substr(1);
    }
    const std::string column = TrimSpace(f.column);
    if (name.empty() || column.empty()) continue;
    // The current-group condition on this column is added separately in MapSQLArgument, so a
    // parameter filter on the same column is left out.
    if (!groupColumn.empty() && strings::EqualFold(groupColumn, column)) continue;
    // SQL that already refers to the parameter has its own use for it, so no second condition is
    // added.
    if (querybuilder::SQLContainsParam(sql, name)) continue;
    auto it = params.find(name);
    if (it == params.end()) continue;
    // A map over the report's dataset shows the rows the report prints, so every parameter
    // filter of the query reaches it; a map over another table takes those of dependent lists.
    if (!overDataset && (!it->second.lookup || !it->second.lookup->enabled ||
                         it->second.lookup->dependsOn.empty())) {
      continue;
    }
    // A parameter that takes several values needs the list form even if the filter's operator is
    // written for one value.
    const bool multi = f.operator_ == "IN" || it->second.selection == "multiple";
    // In the format string the doubled braces print single ones, so the output has the form
    // MapSql.eq("column", $P{P_CITY}), with the column quoted for the dialect first and then as a
    // Java string. The same pattern recurs in the other calls built in these functions.
    out.push_back({fmt::format("com.orvane.map.MapSql.{}({}, $P{{{}}})", multi ? "in" : "eq",
                               Lit(quoteSQLIdent(column, &fd)), name)});
  }
  return out;
}

// A map's own filter mappings (report parameter, column, operator) over the table it draws.
// The value is always bound; only known operators and plain column names are written.
std::vector<Filter> MappingFilters(std::string_view sql, const Dialect& fd,
                                   const model::Element& e) {
  std::vector<Filter> out;
  for (const auto& m : e.filterMappings) {
    const std::string column = TrimSpace(m.geoserverField);
    const std::string param = TrimSpace(m.reportParameter);
    // Both names are written into generated text, the column into the SQL and the parameter into
    // $P{...}, so a mapping whose names are not plain identifiers is skipped as a whole.
    if (column.empty() || param.empty() || !IsIdentifier(column) || !IsIdentifier(param)) continue;
    if (querybuilder::SQLContainsParam(sql, param)) continue;
    std::string op = strings::ToUpper(TrimSpace(m.operator_));
    if (op.empty()) op = "=";
    const std::string quoted = quoteSQLIdent(column, &fd);
    if (op == "=" || op == "IN") {
      out.push_back({fmt::format("com.orvane.map.MapSql.{}({}, $P{{{}}})", op == "IN" ? "in" : "eq",
                                 Lit(quoted), param)});
      continue;
    }
    static constexpr std::string_view kCompare[] = {"<>", ">", ">=", "<", "<=", "LIKE", "ILIKE"};
    if (std::find(std::begin(kCompare), std::end(kCompare), op) == std::end(kCompare)) continue;
    // The column and operator are fixed text, and the value is added at run time. Column pop,
    // operator >= and parameter MIN_POP give a string ending in ">= " joined to
    // MapSql.literal($P{MIN_POP}).
    out.push_back({fmt::format("{} + com.orvane.map.MapSql.literal($P{{{}}})",
                               Lit(quoted + " " + op + " "), param)});
  }
  return out;
}

// The SQL as a Java expression with the filters placed as top-level conditions: the existing
// condition in parentheses, before any GROUP BY, ORDER BY or LIMIT. Each filter takes the place
// of a marker the SQL is split at.
// SQL the statement scanner cannot read gets no map (an empty expression) rather than a filter
// placed where it would not hold.
std::string FilteredSQLExpression(std::string_view sql, const std::vector<Filter>& filters,
                                  const Dialect& d) {
  // With nothing to place, the SQL does not have to pass the statement scanner, so even a form it
  // cannot read still works here.
  if (filters.empty()) return sqlToJavaExpression(sql);
  std::string text(sql);
  std::vector<std::string> markers;
  for (size_t i = 0; i < filters.size(); ++i) {
    // The closing underscores keep marker 1 from matching inside marker 10. Each injection works
    // on the result of the previous one, so all conditions end up in the same statement.
    markers.push_back(fmt::format("__orvane_map_filter_{}__", i));
    auto injected = querybuilder::InjectParamPredicateIntoSQL(text, markers.back(), &d);
    if (!injected) return {};
    text = std::move(*injected);
  }
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    // The search resumes behind the last marker found, so it relies on the markers standing in the
    // text in the order of their numbers.
    const size_t at = text.find(markers[i], from);
    if (at == std::string::npos) continue;
    // The pieces between the markers are converted separately because they may hold parameters of
    // their own. The filter calls are already Java and must not pass through the conversion.
    if (at > from) parts.push_back(sqlToJavaExpression(std::string_view(text).substr(from, at - from)));
    parts.push_back(filters[i].call);
    from = at + markers[i].size();
  }
  if (from < text.size()) parts.push_back(sqlToJavaExpression(std::string_view(text).substr(from)));
  return strings::Join(parts, " + ");
}

std::string ResolveMapSQL(const model::Report* report, const Dialect* dialect,
                          const model::Element& e, bool everyColumn);

// The SQL argument of a map: its SQL with the parameter and current-group filters. The first
// layer of a map of several reads every column of its table.
std::string MapSQLArgument(const model::Report& report, const model::Element& e, bool ensure,
                           bool everyColumn = false) {
  // Two dialects are in play: this one is used to build the SQL, while the one chosen from the
  // finished text below quotes what is added to it.
  const Dialect& d = mapSQLDialect(&report, e);
  std::string sql = ResolveMapSQL(&report, &d, e, everyColumn);
  if (TrimSpace(sql).empty()) return {};
  const Dialect& fd = FilterDialect(sql, d);
  // Columns must be added before the filters, since ensureFieldInSQL works on plain SQL and not on
  // the Java expression. Callers pass false when the first layer already reads every column, and
  // for the WMS map.
  if (ensure) {
    if (e.symbology) sql = ensureFieldInSQL(sql, e.symbology->field, fd);
    if (HasEnabledLabels(e)) sql = ensureFieldInSQL(sql, e.labels->field, fd);
  }
  std::vector<Filter> filters = ParamFilters(report, sql, fd, e);
  for (Filter& f : MappingFilters(sql, fd, e)) filters.push_back(std::move(f));
  // The value comes from the field $F{...}, not from a parameter, so it follows the group being
  // printed.
  if (std::string g = CurrentGroupFilterField(report, e); !g.empty()) {
    filters.push_back({fmt::format("com.orvane.map.MapSql.eq({}, $F{{{}}})",
                                   Lit(quoteSQLIdent(g, &fd)), g)});
  }
  return FilteredSQLExpression(sql, filters, fd);
}

// Joins the current group's condition to a filter expression for a service. Without a usable group
// field the expression is returned as it came.
std::string GroupCqlClause(const model::Report& report, const model::Element& e,
                           std::string expr) {
  const std::string g = CurrentGroupFilterField(report, e);
  if (!IsIdentifier(g)) return expr;
  std::string clause =
      fmt::format("com.orvane.map.GeoServerCql.clause({}, {}, $F{{{}}})", Lit(g), Lit("="), g);
  // The text "null" is what geoServerCqlJavaExpression returns for no clauses. It is Java source
  // and not a missing value, so it has to be compared as a string and replaced rather than joined.
  if (TrimSpace(expr).empty() || expr == "null") return clause;
  return fmt::format("com.orvane.map.GeoServerCql.and({}, {})", clause, expr);
}

const char* Flag(bool v) { return v ? "true" : "false"; }

}  // namespace

// A source tied to one database decides the dialect by itself, even if the report's data source is
// of another kind. Other sources, the report dataset among them, follow the report's provider, or
// an empty provider name when there is no report.
const Dialect& mapSQLDialect(const model::Report* report, const model::Element& e) {
  static const std::pair<std::string_view, std::string_view> kBySource[] = {
      {model::MapSourcePostGIS, "postgis"},      {model::MapSourceOracleSpatial, "oracle"},
      {model::MapSourceMySQLSpatial, "mysql"},   {model::MapSourceDb2Spatial, "db2"},
      {model::MapSourceSQLServerSpatial, "sqlserver"},
      {model::MapSourceSnowflakeSpatial, "snowflake"},
      {model::MapSourceSQLiteSpatial, "sqlite"}};
  for (const auto& [source, provider] : kBySource) {
    if (e.source == source) return sqldialect::ForProvider(provider);
  }
  return sqldialect::ForProvider(report == nullptr ? std::string_view() : report->dataSource.provider);
}

// Without a dialect the name is quoted as for PostGIS. A name that already stands in double
// quotes, backticks or brackets is returned as written, whatever the dialect, so its spelling is
// kept.
std::string quoteSQLIdent(std::string_view name, const Dialect* dialect) {
  const Dialect& d = dialect == nullptr ? Postgres() : *dialect;
  const std::string n = TrimSpace(name);
  if (n.size() >= 2 && ((n.front() == '"' && n.back() == '"') ||
                        (n.front() == '`' && n.back() == '`') ||
                        (n.front() == '[' && n.back() == ']'))) {
    return n;
  }
  return d.QuoteIdent(n);
}

namespace {

// An empty schema leaves the table name alone, without a leading dot.
std::string TableReference(std::string_view schema, std::string_view table, const Dialect& d) {
  std::string ref = quoteSQLIdent(table, &d);
  if (!schema.empty()) {
    const size_t dot = schema.find('.');
    // A Snowflake schema may carry its database in front. Schema "GIS.PUBLIC" with table "ROADS"
    // becomes three separately quoted parts; quoted as one, "GIS.PUBLIC" would be a single name
    // containing a dot.
    if (d.ID() == "snowflake" && dot != std::string::npos) {
      ref = quoteSQLIdent(schema.substr(0, dot), &d) + "." +
            quoteSQLIdent(schema.substr(dot + 1), &d) + "." + ref;
    } else {
      ref = quoteSQLIdent(schema, &d) + "." + ref;
    }
  }
  return ref;
}

// The geometry as the library reads it. Where it is converted, the converted value of a layer
// read with every column takes the geometry alias, which the library reads first.
std::string GeometrySelect(std::string_view geom, const Dialect& d, bool everyColumn) {
  const std::string g = quoteSQLIdent(geom, &d);
  const std::string alias = quoteSQLIdent(UniqueGeometryAlias(geom), &d);
  const std::string id = d.ID();
  // On its own, the converted value can keep the column's name. Next to a ".*" the original column
  // appears as well, so the converted one takes the separate alias. Snowflake uses the alias in
  // both cases, and the remaining dialects select the column unconverted.
  if (id == "db2") return fmt::format("db2gse.ST_AsText({}) AS {}", g, everyColumn ? alias : g);
  if (id == "sqlserver") return fmt::format("{}.STAsBinary() AS {}", g, everyColumn ? alias : g);
  if (id == "snowflake") return fmt::format("ST_ASWKB({}) AS {}", g, alias);
  return g;
}

// A layer of a map of several: its geometry and every column, so that the symbology and labels
// find their fields on the layer that has them.
std::string EveryColumnSQL(std::string_view geom, std::string_view schema, std::string_view table,
                           const Dialect& d) {
  return fmt::format("SELECT {}, orvane_layer.* FROM {} orvane_layer",
                     GeometrySelect(geom, d, true), TableReference(schema, table, d));
}

// The layers drawn over a map's first enabled layer: each further enabled layer that names its
// table and geometry column. A map of the report's own rows by coordinates has none.
std::vector<const model::MapLayer*> UpperLayers(const model::Element& e) {
  std::vector<const model::MapLayer*> out;
  if (model::UsesCoordinateLocations(e)) return out;
  const std::vector<const model::MapLayer*> enabled = EnabledLayers(e);
  // The count starts at 1 because the first enabled layer is drawn by the map's main SQL. The
  // index runs over enabled layers, so a disabled entry at the top of the list does not make the
  // next one an upper layer.
  for (size_t i = 1; i < enabled.size(); ++i) {
    if (!TrimSpace(enabled[i]->table).empty() && !TrimSpace(enabled[i]->geometryColumn).empty()) {
      out.push_back(enabled[i]);
    }
  }
  return out;
}

// The geometry, then the symbology and label fields and the group's column where not listed.
std::string GeometryAndFields(std::string_view geom, const Dialect& d, const model::Element& e,
                              std::string_view groupColumn) {
  std::string list = GeometrySelect(geom, d, false);
  ColumnList extra;
  // The geometry and its alias count as already listed. With geometry "geom", symbology field
  // "GEOM" and label field "name", only name is added.
  extra.seen = {strings::ToLower(geom), strings::ToLower(UniqueGeometryAlias(geom))};
  if (e.symbology) extra.Add(e.symbology->field, d);
  if (HasEnabledLabels(e)) extra.Add(e.labels->field, d);
  extra.Add(groupColumn, d);
  for (const std::string& q : extra.quoted) list += ", " + q;
  return list;
}

// The SQL must end in its FROM clause, because the filter is appended as the WHERE clause. Both
// "pop > 100" and "where pop > 100" are accepted, and no second WHERE is written.
std::string WithElementFilter(std::string sql, const model::Element& e) {
  if (std::string f = TrimSpace(e.filter); !f.empty()) {
    sql += strings::HasPrefix(strings::ToUpper(f), "WHERE ") ? " " + f : " WHERE " + f;
  }
  return sql;
}

// A map on the report's dataset draws the rows of the report's own query: its columns, computed
// ones included, and its parameters. A geometry column the query does not give (a design whose
// map names a table column the query leaves out) is read from the table as before.
std::string ReportDatasetMapSQL(const model::Report* report, const Dialect& d,
                                const model::Element& e, bool everyColumn) {
  // An empty result from this function does not mean that there is no map: ResolveMapSQL then goes
  // on to look for a table.
  if (report == nullptr || !(e.source.empty() || e.source == model::MapSourceReportDataset)) {
    return {};
  }
  std::string base = StripTrailingTerminator(model::AuthoritativeSQL(*report));
  if (base.empty()) return {};
  std::string geom = TrimSpace(e.geometryColumn);
  if (geom.empty()) {
    if (const model::MapLayer* l = FirstEnabledLayer(e)) geom = TrimSpace(l->geometryColumn);
  }
  if (geom.empty()) geom = QueryGeometryColumn(report);
  if (geom.empty()) return {};
  // The query can be used only if it supplies the geometry. When the report lists its fields, the
  // column must be among them; when it lists none, there is nothing to check against and the query
  // is taken as it is.
  if (!report->fields.empty() &&
      std::none_of(report->fields.begin(), report->fields.end(), [&](const model::Field& f) {
        return strings::EqualFold(TrimSpace(f.name), Unquoted(geom));
      })) {
    return {};
  }
  if (d.ID() == "sqlserver") base = DropTrailingOrderBy(base, d);
  const char* alias = d.ID() == "oracle" ? "orvane_report_dataset" : "AS orvane_report_dataset";
  std::string list;
  // The star carries the inner query's columns along, so the symbology, label and group fields
  // need no separate mention.
  if (everyColumn) {
    list = GeometrySelect(geom, d, true) + ", orvane_report_dataset.*";
  } else {
    list = GeometryAndFields(geom, d, e, CurrentGroupFilterField(*report, e));
  }
  return WithElementFilter(fmt::format("SELECT {} FROM (\n{}\n) {}", list, base, alias), e);
}

// Finds the SQL of a map in a fixed order: coordinates, then the element's own SQL, then the
// report's query, then a table. An empty result means that none of them gave enough to draw.
std::string ResolveMapSQL(const model::Report* report, const Dialect* dialect,
                          const model::Element& e, bool everyColumn) {
  const Dialect& d = dialect == nullptr ? mapSQLDialect(report, e) : *dialect;
  // This choice is final: a coordinate map whose fields or query are missing gets no SQL, and it
  // does not fall through to a geometry table.
  if (model::UsesCoordinateLocations(e)) return ResolveCoordinateMapSQL(report, d, e);
  if (std::string sql = TrimSpace(e.mapSql); !sql.empty()) {
    return WrapSnowflake(std::move(sql), d, report, e);
  }
  if (std::string sql = ReportDatasetMapSQL(report, d, e, everyColumn); !sql.empty()) return sql;
  std::string geom = TrimSpace(e.geometryColumn);
  std::string schema = TrimSpace(e.schema);
  std::string table = TrimSpace(e.table);
  // Fills gaps only, so a value found earlier keeps priority over the later sources.
  auto fill = [](std::string& dst, std::string_view src) {
    if (dst.empty()) dst = TrimSpace(src);
  };
  if (table.empty() || geom.empty()) {
    if (const model::MapLayer* l = FirstEnabledLayer(e)) {
      fill(geom, l->geometryColumn);
      fill(schema, l->schema);
      fill(table, l->table);
    }
  }
  if ((table.empty() || geom.empty()) && report != nullptr) {
    fill(geom, report->query.geometryColumn);
    // The query's first table is used, and its schema is taken only along with it. If the table is
    // already known, the schema of an unrelated table must not be attached to it.
    if (table.empty() && !report->query.tables.empty()) {
      table = TrimSpace(report->query.tables.front().name);
      fill(schema, report->query.tables.front().schema);
    }
  }
  if (table.empty() || geom.empty()) return {};
  std::string sql;
  if (everyColumn) {
    sql = EveryColumnSQL(geom, schema, table, d);
  } else {
    sql = fmt::format("SELECT {} FROM {}", GeometryAndFields(geom, d, e, {}),
                      TableReference(schema, table, d));
  }
  return WithElementFilter(std::move(sql), e);
}

}  // namespace

std::string resolveMapSQL(const model::Report* report, const Dialect* dialect,
                          const model::Element& e) {
  return ResolveMapSQL(report, dialect, e, false);
}

// Adds a field to the front of a select list unless it is already there. With field "b", "SELECT a
// FROM t" becomes SELECT "b", a FROM t in a dialect with double quotes. SQL that does not begin
// with SELECT, such as a WITH query, comes back unchanged.
std::string ensureFieldInSQL(std::string_view sql, std::string_view field, const Dialect& d) {
  const std::string f = TrimSpace(field);
  const std::string s = TrimSpace(sql);
  if (f.empty()) return std::string(sql);
  const std::string up = strings::ToUpper(s);
  if (!IsWordAt(up, 0, "SELECT")) return std::string(sql);
  size_t start = 6;
  while (start < s.size() && strings::IsSpaceRune(static_cast<unsigned char>(s[start]))) ++start;
  // DISTINCT and ALL must directly follow SELECT, so the new column goes behind them.
  for (std::string_view q : {"DISTINCT", "ALL"}) {
    if (IsWordAt(up, start, q)) {
      start += q.size();
      while (start < s.size() && strings::IsSpaceRune(static_cast<unsigned char>(s[start]))) ++start;
      break;
    }
  }
  // Without a FROM the select list is taken to run to the end of the text.
  int64_t from = querybuilder::findSQLKeyword(s, "FROM", static_cast<int64_t>(start), &d);
  const size_t end = from < 0 ? s.size() : static_cast<size_t>(from);
  for (const std::string& item : SplitSelectList(std::string_view(s).substr(start, end - start))) {
    // A star is taken to include the field already. An item such as COUNT(*) is no star in this
    // sense, since it neither equals "*" nor ends in ".*".
    if (item == "*" || strings::HasSuffix(item, ".*")) return s;
    if (strings::EqualFold(SelectItemName(item), Unquoted(f))) return s;
  }
  return s.substr(0, start) + quoteSQLIdent(f, &d) + ", " + s.substr(start);
}

namespace {

// Finds $X{ followed by the keyword in any letter case and gives its position, or -1. The search
// runs on an upper-case copy, so the keyword has to be passed in capitals.
int64_t IndexXin(std::string_view text, std::string_view keyword) {
  const std::string up = strings::ToUpper(text);
  const std::string marker = "$X{" + std::string(keyword);
  size_t from = 0;
  while (true) {
    const size_t at = up.find(marker, from);
    if (at == std::string::npos) return -1;
    size_t i = at + marker.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // A comma must follow, which separates the exact keyword from longer words: "$X{IN, a, P}"
    // matches IN, but "$X{INNER, a, P}" does not, and the search goes on behind it.
    if (i < text.size() && text[i] == ',') return static_cast<int64_t>(at);
    from = at + 1;
  }
}

// "IN, column, name": the column and parameter name, or nothing.
bool ParseXinBody(std::string_view body, std::string& column, std::string& name) {
  const std::string b = TrimSpace(body);
  const size_t comma = b.find(',');
  if (comma == std::string::npos) return false;
  const std::string kw = strings::ToUpper(TrimSpace(std::string_view(b).substr(0, comma)));
  if (kw != "IN" && kw != "NOTIN") return false;
  const std::string rest = TrimSpace(std::string_view(b).substr(comma + 1));
  // The split is at the last comma, since the column may be an expression with commas of its own:
  // "IN, COALESCE(a, b), P_IDS" gives the column "COALESCE(a, b)" and the name "P_IDS".
  const size_t last = rest.rfind(',');
  if (last == std::string::npos) return false;
  column = TrimSpace(std::string_view(rest).substr(0, last));
  name = TrimSpace(std::string_view(rest).substr(last + 1));
  return !column.empty() && !name.empty() && !strings::ContainsAny(name, " ${}");
}

}  // namespace

// Turns SQL with report parameters into a Java string expression. "id = $P{ID} AND x" becomes "id
// = " + com.orvane.map.MapSql.literal($P{ID}) + " AND x". Each pass handles the leftmost parameter
// form and then continues behind its closing brace.
std::string sqlToJavaExpression(std::string_view sql) {
  std::vector<std::string> parts;
  bool onlyLiteral = true;
  std::string_view rest = sql;
  auto literal = [&](std::string_view s) {
    if (!s.empty()) parts.push_back(Lit(s));
  };
  while (!rest.empty()) {
    struct Start {
      int64_t at;
      int kind;  // 0 raw, 1 value, 2 in, 3 not in
    };
    std::vector<Start> starts = {
        {strings::Index(rest, "$P!{"), 0},
        {strings::Index(rest, "$P{"), 1},
        {IndexXin(rest, "IN"), 2},
        {IndexXin(rest, "NOTIN"), 3}};
    Start first{-1, -1};
    // The four forms are searched independently and the lowest position wins, which keeps the
    // pieces in the order of the SQL. Taking them form by form would move text around.
    for (const Start& s : starts) {
      if (s.at >= 0 && (first.at < 0 || s.at < first.at)) first = s;
    }
    if (first.at < 0) {
      literal(rest);
      break;
    }
    const size_t at = static_cast<size_t>(first.at);
    literal(rest.substr(0, at));
    const size_t open = rest.find('{', at);
    const size_t close = rest.find('}', open);
    // An opening without a closing brace is no parameter; the rest is kept as plain text.
    if (close == std::string_view::npos) {
      literal(rest.substr(at));
      break;
    }
    const std::string_view body = rest.substr(open + 1, close - open - 1);
    if (first.kind == 0) {
      parts.push_back(fmt::format("com.orvane.map.MapSql.raw($P{{{}}})", body));
      onlyLiteral = false;
    } else if (first.kind == 1) {
      parts.push_back(fmt::format("com.orvane.map.MapSql.literal($P{{{}}})", body));
      onlyLiteral = false;
    } else {
      std::string column;
      std::string name;
      // An $X form that cannot be parsed stays in the SQL exactly as written, braces included.
      if (ParseXinBody(body, column, name)) {
        parts.push_back(fmt::format("com.orvane.map.MapSql.{}({}, $P{{{}}})",
                                    first.kind == 2 ? "in" : "notIn", Lit(column), name));
        onlyLiteral = false;
      } else {
        literal(rest.substr(at, close + 1 - at));
      }
    }
    rest = rest.substr(close + 1);
  }
  // An empty SQL still has to give a valid Java expression, so the result is an empty string
  // literal and not empty source text.
  if (parts.empty()) return Lit("");
  if (onlyLiteral) {
    // Neighbouring literal pieces read as one.
    return Lit(sql);
  }
  return strings::Join(parts, " + ");
}

namespace {

// The symbology text of a map with more members (the layers of a map of several) before its labels.
std::string SymbologyText(const model::Element& e, std::string_view more) {
  // Without symbology the default one is written, so the library receives a complete object in
  // either case.
  const model::MapSymbology sym =
      e.symbology ? model::NormalizeMapSymbology(*e.symbology) : model::DefaultMapSymbology();
  std::string json = json::Marshal(sym);
  if (json.size() < 2 || json.back() != '}') return Lit("{\"renderer\":\"single\"}");
  // The closing brace is removed so that further members can follow, and it is put back at the
  // end. Both additions start with a comma, so the argument "more" must be empty or begin with
  // one, as the result of LayersMember does.
  json.pop_back();
  json += DecorationMembers(e);
  json += more;
  if (e.labels) json += ",\"labels\":" + json::Marshal(model::NormalizeMapLabelConfig(*e.labels));
  json += "}";
  return JavaJSON(std::move(json));
}

}  // namespace

std::string symbologyJavaExpression(const model::Element& e) { return SymbologyText(e, {}); }

// Builds the filter of a service map from its field mappings. Field region, parameter P_REGION and
// no operator give one clause with "="; several clauses are joined by the library's "and" call.
// Unusable mappings are skipped one by one, without dropping the others.
std::string geoServerCqlJavaExpression(const std::vector<model::GeoServerFilterMapping>& mappings) {
  std::vector<std::string> clauses;
  for (const auto& m : mappings) {
    const std::string field = TrimSpace(m.geoserverField);
    const std::string param = TrimSpace(m.reportParameter);
    if (field.empty() || param.empty() || !IsIdentifier(field)) continue;
    std::string op = TrimSpace(m.operator_);
    if (op.empty()) op = "=";
    // The operator reaches the service's filter text: only the known ones are written.
    static constexpr std::string_view kOperators[] = {"=",  "<>", ">",    ">=", "<",
                                                      "<=", "LIKE", "ILIKE", "IN"};
    bool known = false;
    for (std::string_view k : kOperators) known = known || strings::EqualFold(op, k);
    if (!known) continue;
    clauses.push_back(fmt::format("com.orvane.map.GeoServerCql.clause({}, {}, $P{{{}}})",
                                  Lit(field), Lit(op), param));
  }
  // This is the Java word null, placed bare in the render call as the argument for "no filter".
  // GroupCqlClause recognises it by this exact spelling.
  if (clauses.empty()) return "null";
  if (clauses.size() == 1) return clauses.front();
  return "com.orvane.map.GeoServerCql.and(" + strings::Join(clauses, ", ") + ")";
}

// Reduces a project path to its file name: "C:\maps\city.qgs" gives "city.qgs". Anything doubtful
// yields an empty string instead of a corrected name; "my city.qgs" is refused because of the
// blank.
std::string sanitizeQGISProject(std::string_view text) {
  std::string t = TrimSpace(text);
  if (t.empty()) return {};
  t = strings::ReplaceAll(t, "\\", "/");
  // A path ending in a slash leaves nothing behind it and is refused by the next check.
  if (const size_t slash = t.rfind('/'); slash != std::string::npos) t = t.substr(slash + 1);
  t = TrimSpace(t);
  // Dots inside a name are needed for the extension, but not two in a row and not one in front.
  if (t.empty() || strings::Contains(t, "..") || t.front() == '.' || t.front() == '-') return {};
  for (const char c : t) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return {};
  }
  return t;
}

// Builds the render call of a map whose rows come from a database, including the report's own
// dataset. An empty source counts as the report dataset; a source outside the list gives an empty
// result, so that the next renderer can be tried.
std::string mapRendererExpression(const model::Report& report, const model::Element& e) {
  const std::string source = e.source.empty() ? std::string(model::MapSourceReportDataset) : e.source;
  static constexpr std::string_view kSources[] = {
      model::MapSourceReportDataset,    model::MapSourcePostGIS,
      model::MapSourceOracleSpatial,    model::MapSourceMySQLSpatial,
      model::MapSourceDb2Spatial,       model::MapSourceSQLServerSpatial,
      model::MapSourceSnowflakeSpatial, model::MapSourceSQLiteSpatial};
  bool known = false;
  for (std::string_view s : kSources) known = known || source == s;
  if (!known) return {};
  const std::vector<const model::MapLayer*> upper = UpperLayers(e);
  const bool layered = !upper.empty();
  // A map of several layers reads every column of the first one, so no fields need to be added to
  // its SQL. An empty expression means that there is nothing to draw or that a filter could not be
  // placed.
  const std::string sql = MapSQLArgument(report, e, !layered, layered);
  if (sql.empty()) return {};
  const bool coords = model::UsesCoordinateLocations(e);
  std::string symbology = symbologyJavaExpression(e);
  std::vector<std::string> layerSQL;
  if (layered) {
    // Every enabled layer prints, the first at the bottom. A map drawn per group shows the
    // group's rows of its first layer; the layers over it are drawn whole.
    const Dialect& d = mapSQLDialect(&report, e);
    const model::MapLayer* first = FirstEnabledLayer(e);
    std::string firstTitle = first != nullptr ? LayerTitle(*first) : std::string();
    // The bottom layer may be described by the element itself rather than by a layer record, so
    // its table name serves as the title.
    if (firstTitle.empty()) firstTitle = TrimSpace(e.table);
    std::vector<LayerEntry> entries{{firstTitle}};
    // Titles and SQL texts are collected in the same pass to keep them in step: the first title
    // belongs to the main SQL, and title n+1 to entry n of the SQL array.
    for (const model::MapLayer* l : upper) {
      entries.push_back({LayerTitle(*l), e.extentMode != model::MapExtentCurrentGroup});
      layerSQL.push_back(Lit(EveryColumnSQL(TrimSpace(l->geometryColumn), TrimSpace(l->schema),
                                            TrimSpace(l->table), d)));
    }
    symbology = SymbologyText(e, LayersMember(entries));
  } else if (const model::MapLayer* l = FirstEnabledLayer(e); l != nullptr && !coords) {
    // The legend names the layer by its record's title; without one the runtime takes the
    // name of the table the rows come from.
    if (std::string t = LayerTitle(*l); !t.empty()) symbology = SymbologyText(e, LayersMember({{t}}));
  }
  std::string projection = TrimSpace(e.projection);
  // Coordinates are read as longitude and latitude in degrees when no projection is given. For a
  // geometry column the projection stays empty instead.
  if (projection.empty() && coords) projection = "EPSG:4326";
  std::string connection = elementConnectionExpression(report, e);
  // A parameter reference does not show its type in the expression, so the cast states which type
  // the call receives.
  if (connection.starts_with("$P{")) connection = "(java.sql.Connection)" + connection;
  std::string call = fmt::format(
      "com.orvane.map.MapRenderer.render({}, {}, {}, {}, {}, {}, {}", connection, sql, MapWidth(e),
      MapHeight(e), symbology,
      Lit(model::NormalizeMapBasemap(e.basemap)), Lit(projection));
  // The two coordinate arguments and the layer array do not meet in one call, because UpperLayers
  // returns nothing for a coordinate map.
  if (coords) {
    call += fmt::format(", {}, {}", Lit(TrimSpace(e.latitudeField)), Lit(TrimSpace(e.longitudeField)));
  }
  if (layered) call += ", new String[] {" + strings::Join(layerSQL, ", ") + "}";
  return call + ")";
}

std::string wmsMapRendererExpression(const model::Report& report, const model::Element& e) {
  if (e.source != model::MapSourceWMS) return {};
  const std::string url = TrimSpace(e.serviceUrl);
  const std::string layers = ServiceLayerList(e, TrimSpace(e.wmsLayers));
  if (url.empty() || layers.empty()) return {};
  const std::string style = ServiceStyle(e, TrimSpace(e.style), layers);
  // In Java a bare null has no type of its own; the casts state which parameter types of the
  // render call are meant.
  std::string conn = "(java.sql.Connection)null";
  std::string sql = "(java.lang.String)null";
  // The picture comes from the service, so SQL is passed only when the map follows the current
  // group. If no SQL can be built, both arguments stay null together and the map is still drawn.
  if (e.extentMode == model::MapExtentCurrentGroup) {
    if (std::string s = MapSQLArgument(report, e, false); !s.empty()) {
      conn = "(java.sql.Connection)$P{REPORT_CONNECTION}";
      sql = std::move(s);
    }
  }
  return WithDecorations(
      fmt::format(
          "com.orvane.map.WMSMapRenderer.render({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
          Lit(url), Lit(layers), Lit(style), MapWidth(e), MapHeight(e), Lit(ConnectionKey(e)),
          Lit(BoundingBox(e)), Lit(ServiceProjection(e)),
          Lit(model::NormalizeWMSVersion(e.wmsVersion)),
          Lit(model::NormalizeWMSImageFormat(e.wmsImageFormat)),
          Lit(model::NormalizeMapBasemap(e.basemap)), conn, sql),
      ServiceDecorations(e, layers));
}

// Builds the render call for a GeoServer map. The filter mappings that turn into SQL conditions
// elsewhere become CQL clauses here, joined with the current group's condition.
std::string geoServerMapRendererExpression(const model::Report& report, const model::Element& e) {
  if (e.source != model::MapSourceGeoServer) return {};
  const std::string url = TrimSpace(e.serviceUrl);
  std::string workspace = TrimSpace(e.geoserverWorkspace);
  std::string layer = TrimSpace(e.geoserverLayer);
  if (layer.empty()) layer = TrimSpace(e.wmsLayers);
  // The workspace is borrowed from the first enabled layer only if the layer names come from the
  // layers too. A name typed on the element itself keeps the workspace entered there, even an
  // empty one.
  if (layer.empty()) {
    layer = ServiceLayerList(e, {});
    const model::MapLayer* l = FirstEnabledLayer(e);
    if (!layer.empty() && l != nullptr && workspace.empty()) workspace = TrimSpace(l->schema);
  }
  if (url.empty() || layer.empty()) return {};
  std::string style = TrimSpace(e.geoserverStyle);
  if (style.empty()) style = ServiceStyle(e, TrimSpace(e.style), layer);
  const std::string cql = GroupCqlClause(report, e, geoServerCqlJavaExpression(e.filterMappings));
  return WithDecorations(
      fmt::format(
          "com.orvane.map.GeoServerMapRenderer.render({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
          Lit(url), Lit(workspace), Lit(layer), Lit(style), MapWidth(e), MapHeight(e),
          Lit(ConnectionKey(e)), cql, Lit(BoundingBox(e)), Lit(ServiceProjection(e)),
          Flag(e.zoomToFiltered.value_or(true)), Lit(model::NormalizeMapBasemap(e.basemap))),
      ServiceDecorations(e, layer));
}

// Follows the same pattern as the GeoServer call, with its own layer and style settings tried
// before the general ones.
std::string qgisMapRendererExpression(const model::Report& report, const model::Element& e) {
  if (e.source != model::MapSourceQGISServer) return {};
  const std::string url = TrimSpace(e.serviceUrl);
  std::string layer = TrimSpace(e.qgisLayer);
  if (layer.empty()) layer = ServiceLayerList(e, TrimSpace(e.wmsLayers));
  const std::string key = ConnectionKey(e);
  // Either an address or a saved connection is enough to reach the service, whereas the WMS and
  // GeoServer calls insist on the address.
  if (layer.empty() || (url.empty() && key.empty())) return {};
  std::string style = TrimSpace(e.qgisStyle);
  if (style.empty()) style = ServiceStyle(e, TrimSpace(e.style), layer);
  const std::string cql = GroupCqlClause(report, e, geoServerCqlJavaExpression(e.filterMappings));
  return WithDecorations(
      fmt::format(
          "com.orvane.map.QGISMapRenderer.render({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
          Lit(url), Lit(sanitizeQGISProject(e.qgisProject)), Lit(layer), Lit(style), MapWidth(e),
          MapHeight(e), Lit(key), cql, Lit(BoundingBox(e)), Lit(ServiceProjection(e)),
          Flag(e.zoomToFiltered.value_or(true)), Lit(model::NormalizeMapBasemap(e.basemap)),
          Lit(TrimSpace(e.qgisFilterLayer))),
      ServiceDecorations(e, layer));
}

std::string arcgisMapRendererExpression(const model::Report& report, const model::Element& e) {
  if (e.source != model::MapSourceArcGIS) return {};
  const std::string url = TrimSpace(e.serviceUrl);
  const model::MapLayer* first = FirstEnabledLayer(e);
  // The layer is looked for in this order: the first enabled layer's native name, the element's
  // table, that layer's table, and its plain name. The element's table thus stands ahead of two of
  // the layer's own names.
  std::string layer = first != nullptr ? TrimSpace(first->nativeName) : std::string();
  if (layer.empty()) layer = TrimSpace(e.table);
  if (layer.empty() && first != nullptr) {
    layer = TrimSpace(first->table);
    if (layer.empty()) layer = TrimSpace(first->name);
  }
  if (url.empty() || layer.empty()) return {};
  std::string filter = TrimSpace(e.filter);
  // A condition that is true for every row takes the place of an absent filter, so the argument is
  // not empty and the group's condition can be joined with AND.
  std::string where = Lit(filter.empty() ? "1=1" : filter);
  if (std::string g = CurrentGroupFilterField(report, e); IsIdentifier(g)) {
    where = fmt::format("({}) + {} + com.orvane.map.MapSql.eq({}, $F{{{}}})", where, Lit(" AND "),
                        Lit(g), g);
  }
  return fmt::format(
      "com.orvane.map.ArcGISMapRenderer.render({}, {}, {}, {}, {}, {}, {}, {}, {}, {})", Lit(url),
      Lit(layer), where, MapWidth(e), MapHeight(e), Lit(ConnectionKey(e)), Lit(BoundingBox(e)),
      Lit(ServiceProjection(e)), symbologyJavaExpression(e),
      Lit(model::NormalizeMapBasemap(e.basemap)));
}

// Each renderer's layout takes the arguments of its render call and tells the map's scale and
// legend as that call draws them.
std::string mapLayoutExpression(const model::Report& report, const model::Element& map) {
  // The renderers are tried in the same order as in mapXML, so the layout belongs to the call that
  // draws the map.
  for (auto* renderer : {mapRendererExpression, geoServerMapRendererExpression,
                         qgisMapRendererExpression, wmsMapRendererExpression,
                         arcgisMapRendererExpression}) {
    const std::string call = renderer(report, map);
    const size_t at = call.find(".render(");
    if (call.empty() || at == std::string::npos) continue;
    // The 8 is the length of ".render(". A call like MapRenderer.render(a, b) becomes
    // MapRenderer.layout(a, b) with the arguments untouched, so a changed argument list in a
    // renderer must be matched by its layout method. The first match is the call itself, since
    // nothing but the class name stands before it.
    return call.substr(0, at) + ".layout(" + call.substr(at + 8);
  }
  return {};
}

// Gives the expression of a legend, scale bar or north arrow, and nothing for other element types.
// An empty result makes mapDecorationXML draw a frame instead.
std::string mapDecorationExpression(const model::Report& report, const model::Element& e) {
  const bool legend = e.type == model::ElementLegend;
  const bool arrow = e.type == model::ElementNorthArrow;
  if (!legend && !arrow && e.type != model::ElementScaleBar) return {};
  // The size is cut to whole units but kept at 1 or more, so a decoration thinner than one unit
  // still gives a usable image size.
  const int64_t w = std::max<int64_t>(1, static_cast<int64_t>(e.bounds.width));
  const int64_t h = std::max<int64_t>(1, static_cast<int64_t>(e.bounds.height));
  std::string family = e.font ? TrimSpace(e.font->family) : std::string();
  if (family.empty()) family = "SansSerif";
  const double size = e.font && e.font->size > 0 ? e.font->size : 0;
  std::string color = TrimSpace(e.foregroundColor);
  if (color.empty()) color = "#000000";
  const std::string font = fmt::format("{}, {}", Lit(family), numfmt::JavaDouble(size));
  // A north arrow needs no layout of a map, so it is answered before the checks that can fail for
  // want of one.
  if (arrow) {
    return fmt::format("com.orvane.map.MapDecorations.northArrow({}, {}, {}, {}, \"\")", w, h, font,
                       Lit(color));
  }
  if (!model::MapDecorationProblem(report, e).empty()) return {};
  const model::Element* map = model::DecorationMap(report, e);
  const std::string layout = map == nullptr ? std::string() : mapLayoutExpression(report, *map);
  if (layout.empty()) return {};
  if (legend) {
    return fmt::format("com.orvane.map.MapDecorations.legend({}, {}, {}, {}, {}, {}, {}, \"\")",
                       layout, w, h, Lit(TrimSpace(e.title)), font, Flag(e.font && e.font->bold),
                       Lit(color));
  }
  // Anything other than "imperial", in any letter case, means metric, including an empty setting.
  const bool imperial = strings::EqualFold(TrimSpace(e.units), "imperial");
  return fmt::format("com.orvane.map.MapDecorations.scaleBar({}, {}, {}, {}, {}, {}, \"\")",
                     layout, w, h, Lit(imperial ? "imperial" : "metric"), font, Lit(color));
}

// Produces the report element of a map: an image if an expression can be built, otherwise the
// drawn frame. The embed id is applied in both cases, but the component type property goes only to
// a real map image.
Element ReportEmitter::mapXML(const model::Element& e) {
  std::string expr;
  std::string scale = "FillFrame";
  for (auto* renderer : {mapRendererExpression, geoServerMapRendererExpression,
                         qgisMapRendererExpression, wmsMapRendererExpression,
                         arcgisMapRendererExpression}) {
    expr = renderer(report_, e);
    if (!expr.empty()) break;
  }
  // A tile source has no renderer here; its address becomes the image expression itself. The
  // picture then comes in its own proportions, so it keeps its shape instead of filling the frame.
  if (expr.empty() && e.source == model::MapSourceXYZ && !TrimSpace(e.serviceUrl).empty()) {
    expr = Lit(TrimSpace(e.serviceUrl));
    scale = "RetainShape";
  }
  if (expr.empty()) {
    Element r = mapDecorationXML(e);
    if (!e.embedId.empty()) {
      r.key = e.embedId;
      r.properties.push_back(Property{"net.sf.jasperreports.export.html.id", e.embedId, {}});
    }
    return r;
  }
  // The map is rewritten as an expression image on a copy, so the image code can be reused and the
  // report's model stays as it was. The binding is cleared so that the expression is the image's
  // only source.
  model::Element image = e;
  image.type = std::string(model::ElementImage);
  image.imageSource = std::string(model::ImageSourceExpression);
  image.expression = std::move(expr);
  image.binding = {};
  image.scaleImage = scale;
  Element r = imageXML(image);
  if (e.extentMode == model::MapExtentCurrentGroup) {
    if (const model::Group* g = model::EnclosingGroup(report_, e)) {
      // JasperReports evaluates such an image when the named group ends. The time and the group
      // name belong together, so both are set only if an enclosing group is found.
      r.evaluationTime = "Group";
      r.evaluationGroup = groupName(*g);
    }
  }
  if (!e.embedId.empty()) {
    r.key = e.embedId;
    r.properties.push_back(Property{"net.sf.jasperreports.export.html.id", e.embedId, {}});
    r.properties.push_back(Property{"orvane.component.type", "map", {}});
  }
  return r;
}

namespace {

std::string DecorationTitle(const model::Element& e) {
  if (e.type == model::ElementLegend) return "LEGEND";
  if (e.type == model::ElementScaleBar) return "SCALE";
  if (e.type == model::ElementNorthArrow) return "N";
  if (e.type != model::ElementMap) return "MAP";
  if (e.source == model::MapSourceQGISServer) return "MAP · QGIS SERVER";
  if (e.source == model::MapSourceVectorTiles) return "MAP · VECTOR TILES";
  if (e.source.empty() || e.source == model::MapSourceReportDataset) return "MAP · REPORT DATASET";
  return "MAP · " + strings::ToUpper(e.source);
}

// The texts drawn inside a decoration are cut to its width (the library refuses a child that
// reaches past its frame's width; the frame grows to the height its children need); one with
// no room left is dropped.
Element& fitChildren(Element& frame) {
  std::vector<Element> kept;
  for (auto& child : frame.elements) {
    // The position is limited first, so the remaining width cannot turn negative. In a frame 100
    // wide, a child at 95 with width 10 is cut to 5, and one at 120 moves to 100, has no width
    // left and is dropped.
    child.x = std::min(child.x, frame.width);
    child.width = std::min(child.width, frame.width - child.x);
    if (child.width > 0) kept.push_back(std::move(child));
  }
  frame.elements = std::move(kept);
  return frame;
}

// A map can be tied to the group by its extent mode or by the scope of its dataset; either is
// enough for the title to name the group.
bool DrawnPerGroup(const model::Report& report, const model::Element& e) {
  return e.extentMode == model::MapExtentCurrentGroup ||
         model::ResolveDatasetScope(report, e) == "currentGroup";
}

}  // namespace

Element ReportEmitter::mapDecorationXML(const model::Element& e) {
  if (std::string expr = mapDecorationExpression(report_, e); !expr.empty()) {
    // Drawn by the map library at fill time, like the map, so it follows the map's rows.
    model::Element image = e;
    image.type = std::string(model::ElementImage);
    image.imageSource = std::string(model::ImageSourceExpression);
    image.expression = std::move(expr);
    image.binding = {};
    image.scaleImage = "FillFrame";
    Element r = imageXML(image);
    // The map's extent mode decides here, not the decoration's. The scale and legend must be
    // evaluated at the same moment as the map they describe, or they could show another group's
    // rows.
    const model::Element* map = model::DecorationMap(report_, e);
    if (map != nullptr && map->extentMode == model::MapExtentCurrentGroup) {
      if (const model::Group* g = model::EnclosingGroup(report_, e)) {
        r.evaluationTime = "Group";
        r.evaluationGroup = groupName(*g);
      }
    }
    return r;
  }
  Element frame = frameElement(e);
  const double w = e.bounds.width;
  const double h = e.bounds.height;
  // Adds one line of static text to the frame. The positions are relative to the frame, and the id
  // is newly made because these texts have no element of their own in the report's model.
  auto text = [&](double x, double y, double width, double height, std::string_view color,
                  std::string_view align, std::string body, double size, bool bold) {
    model::Element t;
    t.id = uuid::NewString();
    t.type = std::string(model::ElementStaticText);
    t.visible = true;
    // The minimum keeps the width positive in a narrow element: at 6 wide, the title's w - 8 would
    // be -2 and becomes 10. fitChildren later cuts it to the frame, so each return below has to
    // pass through that function.
    t.bounds = {x, y, std::max(width, 10.0), height};
    t.foregroundColor = std::string(color);
    t.horizontalAlign = std::string(align);
    if (bold) t.verticalAlign = "Middle";
    t.text = std::move(body);
    model::Font f;
    f.family = "SansSerif";
    f.size = size;
    f.bold = bold;
    t.font = f;
    frame.elements.push_back(staticTextXML(t));
  };
  std::string title = DecorationTitle(e);
  const bool isMap = e.type == model::ElementMap;
  if (isMap) {
    const model::Group* g = model::EnclosingGroup(report_, e);
    if (g != nullptr && DrawnPerGroup(report_, e)) {
      std::string label = TrimSpace(g->fieldName);
      // A group without a field is named by its own name instead; if both are empty, the title
      // stays as it is.
      if (label.empty()) label = g->name;
      if (!label.empty()) title += " · " + strings::ToUpper(label);
    }
  }
  text(4, 4, w - 8, 18, "#336633", "Center", std::move(title), 11, true);
  if (!isMap) return fitChildren(frame);
  // The title ends at 22, so the layer names start just below it and each takes 14 units.
  double y = 24;
  for (const auto& l : e.layers) {
    if (!l.enabled) continue;
    text(8, y, w - 16, 14, "#445544", "Left", "• " + l.name, 9, false);
    y += 14;
  }
  std::vector<std::string> items;
  if (e.showLegend) items.emplace_back("Legend");
  if (e.showScaleBar) items.emplace_back("Scale");
  if (e.showNorthArrow) items.emplace_back("North");
  if (e.showCopyright) items.emplace_back("©");
  if (!items.empty()) {
    // The line sits near the bottom but does not cover the layer names. With two layers y is 52: a
    // height of 200 puts it at 182, while a height of 60 would give 42, so 52 is used and the
    // frame grows.
    text(8, std::max(y, h - 18), w - 16, 14, "#667766", "Left", strings::Join(items, " · "), 8,
         false);
  }
  return fitChildren(frame);
}

}  // namespace orvane::jrxml
