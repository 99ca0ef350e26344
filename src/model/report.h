// The report document: the one record the designer edits and project.json stores.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/constants.h"
#include "model/datasource.h"
#include "model/element.h"
#include "model/style_records.h"

namespace orvane::model {

// A Page made without values has no size and no columns, so code that divides by columnCount must
// allow for 0.
struct Page {
  double width = 0;
  double height = 0;
  // Stored beside width and height and not worked out from them; code that changes one has to keep
  // the other in step.
  std::string orientation;
  double marginTop = 0;
  double marginBottom = 0;
  double marginLeft = 0;
  double marginRight = 0;
  int64_t columnCount = 0;
  double columnWidth = 0;
  double columnSpacing = 0;

  // Describe pairs each member with its JSON key, here and in the records below. The keys are the
  // stored format: a C++ member can be renamed freely, but a changed key no longer matches the
  // documents already written.
  template <class V>
  void Describe(V& v) {
    v("width", width);
    v("height", height);
    v("orientation", orientation);
    v("marginTop", marginTop);
    v("marginBottom", marginBottom);
    v("marginLeft", marginLeft);
    v("marginRight", marginRight);
    v("columnCount", columnCount);
    v("columnWidth", columnWidth);
    v("columnSpacing", columnSpacing);
  }
};

// Bands, groups and elements refer to each other by id strings. Nothing in these records checks
// that an id exists, so code that removes or renames one must update the others.
struct Band {
  std::string id;
  std::string type;
  std::string name;
  double height = 0;
  std::string backgroundColor;
  // Has three states: unset is not the same as false, so test for a value before reading it.
  std::optional<bool> useThemeBackground;
  std::string borderColor;
  double borderWidth = 0;
  std::string groupId;
  // Ids of entries in Report::elements. Their order has meaning: the queries in render.cpp keep it
  // in their lists and use it to settle equal positions. An id without an element is skipped
  // there.
  std::vector<std::string> items;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("type", type);
    v("name", name);
    v("height", height);
    v("backgroundColor", backgroundColor, json::Omit);
    v("useThemeBackground", useThemeBackground, json::Omit);
    v("borderColor", borderColor, json::Omit);
    v("borderWidth", borderWidth, json::Omit);
    v("groupId", groupId, json::Omit);
    v("items", items);
  }
};

struct Group {
  std::string id;
  std::string name;
  std::string expression;
  std::string parentId;
  // Kept apart from the group's place in Report::groups; the record itself does not hold the two
  // in step.
  int64_t order = 0;
  // Bands are named by id, not held here, so copying a Group does not copy its bands and both
  // copies name the same ones.
  std::string headerBandId;
  std::string footerBandId;
  std::string columnHeaderBandId;
  std::string sortOrder;
  bool keepTogether = false;
  bool startNewPage = false;
  bool reprintHeaderOnEachPage = false;
  std::string fieldName;
  bool showGroupColumnHeader = false;
  std::string groupColumnHeaderRepeat;
  bool hideColumnHeaderIfNoDetail = false;
  bool hideColumnHeaderForMapOnly = false;
  bool hideColumnHeaderForChartOnly = false;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("expression", expression);
    v("parentId", parentId, json::Omit);
    v("order", order);
    v("headerBandId", headerBandId);
    v("footerBandId", footerBandId);
    v("columnHeaderBandId", columnHeaderBandId, json::Omit);
    v("sortOrder", sortOrder, json::Omit);
    v("keepTogether", keepTogether);
    v("startNewPage", startNewPage);
    v("reprintHeaderOnEachPage", reprintHeaderOnEachPage);
    v("fieldName", fieldName, json::Omit);
    v("showGroupColumnHeader", showGroupColumnHeader);
    v("groupColumnHeaderRepeat", groupColumnHeaderRepeat, json::Omit);
    v("hideColumnHeaderIfNoDetail", hideColumnHeaderIfNoDetail);
    v("hideColumnHeaderForMapOnly", hideColumnHeaderForMapOnly);
    v("hideColumnHeaderForChartOnly", hideColumnHeaderForChartOnly);
  }
};


// A total placed with AddTotal yields one of these, which is then found by name through
// VariableByName. Two variables of one name in a report would make that lookup ambiguous.
struct Variable {
  std::string id;
  std::string name;
  // The underscore is there because class is a C++ keyword; the JSON key is plain "class".
  std::string class_;
  std::string expression;
  std::string calculation;
  std::string resetType;
  std::string resetGroup;
  std::string incrementType;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("class", class_);
    v("expression", expression);
    v("calculation", calculation, json::Omit);
    v("resetType", resetType, json::Omit);
    v("resetGroup", resetGroup, json::Omit);
    v("incrementType", incrementType, json::Omit);
  }
};

struct ParameterLookup {
  bool enabled = false;
  std::string datasource;
  std::string sql;
  std::vector<std::string> dependsOn;
  std::string displayField;
  std::string valueField;

  template <class V>
  void Describe(V& v) {
    v("enabled", enabled);
    v("datasource", datasource, json::Omit);
    v("sql", sql, json::Omit);
    v("dependsOn", dependsOn, json::Omit);
    v("displayField", displayField, json::Omit);
    v("valueField", valueField, json::Omit);
  }
};

struct Parameter {
  std::string id;
  std::string name;
  std::string type;
  std::string selection;
  std::string prompt;
  std::string defaultValue;
  // Held beside the single defaultValue under a key of its own. The record does not copy one into
  // the other.
  std::vector<std::string> defaultValues;
  std::string description;
  bool required = false;
  bool hidden = false;
  bool overrideJava = false;
  std::string javaClass;
  // No lookup at all differs from a lookup whose enabled is false: the second still keeps its
  // query and field names. Check for a value first, then enabled.
  std::optional<ParameterLookup> lookup;
  // Worked out from the defaults whenever the parameter is normalised or the report goes to the
  // page (MarkDefaultKinds), never read as given: the default is an expression the report
  // engine works out, and that expression is the current day or moment.
  bool defaultIsExpression = false;
  bool defaultIsNow = false;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("type", type);
    v("selection", selection, json::Omit);
    v("prompt", prompt, json::Omit);
    v("defaultValue", defaultValue, json::Omit);
    v("defaultValues", defaultValues, json::Omit);
    v("description", description, json::Omit);
    v("required", required);
    v("hidden", hidden);
    v("overrideJava", overrideJava, json::Omit);
    v("javaClass", javaClass, json::Omit);
    v("lookup", lookup, json::Omit);
    // Both flags are written to the JSON although they are derived, so after loading they may be
    // out of date until MarkDefaultKinds has run.
    v("defaultIsExpression", defaultIsExpression, json::Omit);
    v("defaultIsNow", defaultIsNow, json::Omit);
  }
};

struct CalculatedField {
  std::string id;
  std::string name;
  std::string expression;
  std::string type;
  std::string language;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("expression", expression);
    v("type", type);
    // Marked with json::Omit, unlike the report's own language, so a calculated field need not
    // name one.
    v("language", language, json::Omit);
  }
};

struct SummaryExpression {
  std::string id;
  std::string name;
  std::string expression;
  std::string type;
  std::string scope;
  std::string groupId;
  std::string label;
  std::string pattern;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("expression", expression);
    v("type", type);
    v("scope", scope);
    // Optional in the JSON, while scope is written each time; code reading an entry should expect
    // an empty group id.
    v("groupId", groupId, json::Omit);
    v("label", label, json::Omit);
    v("pattern", pattern, json::Omit);
  }
};

struct ReportStyle {
  std::string name;
  Font font;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::string foreground;
  std::string background;
  Border border;
  double padding = 0;
  std::string horizontalAlign;
  std::string verticalAlign;
  double radius = 0;

  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("font", font);
    v("bold", bold, json::Omit);
    v("italic", italic, json::Omit);
    v("underline", underline, json::Omit);
    v("foreground", foreground);
    v("background", background);
    v("border", border);
    v("padding", padding, json::Omit);
    v("horizontalAlign", horizontalAlign, json::Omit);
    v("verticalAlign", verticalAlign, json::Omit);
    v("radius", radius, json::Omit);
  }
};

// Carries the choices for a new group and is not held by Report. Its keys are not all those of
// Group: reprintHeader here is reprintHeaderOnEachPage there, so the JSON of one cannot be read as
// the other.
struct GroupOptions {
  std::string name;
  std::string fieldName;
  std::string expression;
  std::string parentId;
  std::string sortOrder;
  bool keepTogether = false;
  bool startNewPage = false;
  bool reprintHeader = false;
  bool autoPopulate = false;

  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("fieldName", fieldName);
    v("expression", expression);
    v("parentId", parentId);
    v("sortOrder", sortOrder);
    v("keepTogether", keepTogether);
    v("startNewPage", startNewPage);
    v("reprintHeader", reprintHeader);
    v("autoPopulate", autoPopulate);
  }
};

// The member order matters to callers that fill it by position, such as TotalOptions{field, calc,
// "", "", "", "", ""}. All members are strings, so a changed order would still compile and put
// values in the wrong place.
struct TotalOptions {
  std::string fieldName;
  std::string calculation;
  std::string scope;
  std::string groupId;
  std::string label;
  std::string pattern;
  std::string placeBandId;

  template <class V>
  void Describe(V& v) {
    v("fieldName", fieldName);
    v("calculation", calculation);
    v("scope", scope);
    v("groupId", groupId);
    v("label", label);
    v("pattern", pattern, json::Omit);
    v("placeBandId", placeBandId, json::Omit);
  }
};

struct Report {
  std::string version;
  std::string name;
  std::string artifactBase;
  std::string uuid;
  Page page;
  DataSource dataSource;
  QueryDefinition query;
  // A pointer or reference to a band is lost when the vector grows, so look the band up again by
  // id after adding one.
  std::vector<Band> bands;
  std::vector<Group> groups;
  // Keyed by element id, so iterating goes in id order, not in layout order; that comes from
  // Band::items. Adding an element leaves references to the others valid, as std::map does not
  // move its entries.
  std::map<std::string, Element> elements;
  std::vector<Parameter> parameters;
  std::vector<Field> fields;
  std::vector<CalculatedField> calculatedFields;
  std::vector<SummaryExpression> summaryExpressions;
  std::vector<Variable> variables;
  std::vector<Dataset> datasets;
  std::string queryString;
  std::string language;
  std::string themeName;
  std::vector<ReportStyle> styles;
  std::string brandName;
  std::string templateId;
  bool summaryNewPage = false;
  bool summaryWithPageHeaderAndFooter = false;

  // Sub-report documents loaded for this report, by artifact stem. Held beside the record and
  // never written; shared read-only between copies.
  std::map<std::string, std::shared_ptr<const Report>> subreports;

  // A new member needs a line here as well. Without it the value is lost on saving and loading,
  // and also in CloneReport, which copies through the same JSON.
  template <class V>
  void Describe(V& v) {
    v("version", version);
    v("name", name);
    v("artifactBase", artifactBase, json::Omit);
    v("uuid", uuid);
    v("page", page);
    v("dataSource", dataSource);
    v("query", query);
    v("bands", bands);
    v("groups", groups);
    v("elements", elements);
    v("parameters", parameters);
    v("fields", fields);
    v("calculatedFields", calculatedFields, json::Omit);
    v("summaryExpressions", summaryExpressions, json::Omit);
    v("variables", variables);
    v("datasets", datasets);
    v("queryString", queryString, json::Omit);
    v("language", language);
    v("themeName", themeName, json::Omit);
    v("styles", styles, json::Omit);
    v("brandName", brandName, json::Omit);
    v("templateId", templateId, json::Omit);
    v("summaryNewPage", summaryNewPage);
    v("summaryWithPageHeaderAndFooter", summaryWithPageHeaderAndFooter);
  }
};


// A deep copy through the JSON form; shares nothing with its source (sub-report documents, which
// are never written, are not carried over).
Report CloneReport(const Report& report);

// project.json and report copies: the JSON form indented by two spaces, no trailing newline.
std::string MarshalReport(const Report& report);
// The result can be an error, so check it before taking the report. Subreports are empty
// afterwards and have to be loaded separately.
Result<Report> UnmarshalReport(std::string_view data);

}  // namespace orvane::model
