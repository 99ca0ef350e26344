// The report wizard's spec as the page sends it: every key may be absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "model/datasource.h"

namespace orvane::reportbuilder {

// One known column: a column name or an alias, with what the database says of it.
struct FieldSpec {
  // Cells and captions are placed under this name. A table layout drops a field whose name is
  // empty or fails model::IsReferenceName.
  std::string name;
  std::string dataType;
  std::string class_;
  bool isGeometry = false;
  std::string geometryType;
  bool isPrimaryKey = false;
  // Empty is taken as belonging to the query's first table when a key column is looked up.
  std::string tableId;
  // Empty means name is itself the column. Set, it lets an alias lead back to its column: name
  // "orderId" with column "id" is found under either word.
  std::string column;
  // As the report field carries them (model::Field).
  std::optional<int64_t> scale;
  // Read only for dataType "date", where it picks between a time, a date with time, a year and,
  // for other values, a plain date pattern.
  std::string temporal;

  // Hands the visitor each JSON key with a reference to its member. The key is the wire name, so
  // class_ travels as "class", and a member left out here is unknown to the visitor.
  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("dataType", dataType);
    v("class", class_);
    v("isGeometry", isGeometry);
    v("geometryType", geometryType, json::Omit);
    v("isPrimaryKey", isPrimaryKey);
    v("tableId", tableId, json::Omit);
    v("column", column, json::Omit);
    v("scale", scale, json::Omit);
    v("temporal", temporal, json::Omit);
  }
};

struct PageSpec {
  std::string size;
  std::string orientation;
  double marginTop = 0;
  double marginBottom = 0;
  double marginLeft = 0;
  double marginRight = 0;

  template <class V>
  void Describe(V& v) {
    v("size", size);
    v("orientation", orientation);
    v("marginTop", marginTop);
    v("marginBottom", marginBottom);
    v("marginLeft", marginLeft);
    v("marginRight", marginRight);
  }
};

struct LabelSpec {
  std::string format;
  int64_t rows = 0;
  int64_t columns = 0;
  double width = 0;
  double height = 0;
  double hSpacing = 0;
  double vSpacing = 0;

  template <class V>
  void Describe(V& v) {
    v("format", format);
    v("rows", rows);
    v("columns", columns);
    v("width", width);
    v("height", height);
    v("hSpacing", hSpacing);
    v("vSpacing", vSpacing);
  }
};

struct MasterDetailSpec {
  std::string parentSchema;
  std::string parentTable;
  std::string childSchema;
  std::string childTable;
  std::string parentKey;
  std::string childKey;

  template <class V>
  void Describe(V& v) {
    v("parentSchema", parentSchema);
    v("parentTable", parentTable);
    v("childSchema", childSchema);
    v("childTable", childTable);
    v("parentKey", parentKey);
    v("childKey", childKey);
  }
};

// Layout words, compared exactly.
inline constexpr std::string_view LayoutTabular = "tabular";
inline constexpr std::string_view LayoutGrouped = "grouped";
inline constexpr std::string_view LayoutMasterDetail = "masterDetail";
inline constexpr std::string_view LayoutLabels = "labels";
inline constexpr std::string_view LayoutSummary = "summary";
inline constexpr std::string_view LayoutMapReport = "mapReport";

struct Spec {
  std::string name;
  std::string connectionId;
  std::string provider;
  std::string schema;
  std::string table;
  // Empty leaves the map element with the geometry column it was created with.
  std::string geometryColumn;
  std::string primaryKey;
  // Key lookup searches this whole list, so a key can be found here without being among the
  // report's fields.
  std::vector<FieldSpec> allFields;
  std::vector<std::string> selectedFields;
  // When it holds at least one table, a key column that belongs only to another table than the
  // first is refused. Without tables such a match is accepted.
  std::optional<model::QueryDefinition> query;
  bool autoCreateLabels = false;
  // The tabular layout passes the opposite of this on as blankWhenNull, so false, the default,
  // prints NULL as blank.
  bool showNullValues = false;
  bool formatNumbers = false;
  bool formatDates = false;
  // Takes effect in the tabular layout only if a geometry field is among the resolved ones.
  bool includeMap = false;
  std::string layout;
  std::string groupBy;
  bool repeatHeaders = false;
  bool groupTotals = false;
  bool pageBreakPerGroup = false;
  bool mapPerGroup = false;
  MasterDetailSpec masterDetail;
  LabelSpec labels;
  // "fixed", "perGroup" and "parameter" are matched exactly. Anything else, empty included, shows
  // the entire dataset.
  std::string mapExtent;
  std::string themeName;
  PageSpec page;

  // The nested specs and the field list go to the visitor as whole members, to be described by
  // their own Describe.
  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("connectionId", connectionId);
    v("provider", provider);
    v("schema", schema);
    v("table", table);
    v("geometryColumn", geometryColumn);
    v("primaryKey", primaryKey);
    v("allFields", allFields);
    v("selectedFields", selectedFields);
    v("query", query, json::Omit);
    v("autoCreateLabels", autoCreateLabels);
    v("showNullValues", showNullValues);
    v("formatNumbers", formatNumbers);
    v("formatDates", formatDates);
    v("includeMap", includeMap);
    v("layout", layout);
    v("groupBy", groupBy);
    v("repeatHeaders", repeatHeaders);
    v("groupTotals", groupTotals);
    v("pageBreakPerGroup", pageBreakPerGroup);
    v("mapPerGroup", mapPerGroup);
    v("masterDetail", masterDetail);
    v("labels", labels);
    v("mapExtent", mapExtent);
    v("themeName", themeName);
    v("page", page);
  }
};

}  // namespace orvane::reportbuilder
