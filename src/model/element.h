// The flat element record shared by all twenty element kinds, and the records only elements use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "model/style_records.h"

namespace orvane::model {

// Position and size, not two corners as in MapExtent: the right edge is x + width. A default Rect
// is empty and sits at the origin.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // The member list for any visitor. Each member is passed with its key as a modifiable object, so
  // one list can serve a visitor that reads the record and one that fills it. The quoted key is
  // what the visitor sees: renaming a member is harmless, while changing the key changes the name
  // the data goes by.
  template <class V>
  void Describe(V& v) {
    v("x", x);
    v("y", y);
    v("width", width);
    v("height", height);
  }
};

// A binding of an element to a field, a parameter, a variable or a literal.
struct Expression {
  // The four sources below are independent texts. Nothing in the record clears the others when the
  // type changes, so code that switches a binding from a field to a literal can leave the old
  // field name behind.
  std::string type;
  std::string field;
  std::string parameter;
  std::string variable;
  std::string literal;

  template <class V>
  void Describe(V& v) {
    v("type", type, json::Omit);
    v("field", field, json::Omit);
    v("parameter", parameter, json::Omit);
    v("variable", variable, json::Omit);
    v("literal", literal, json::Omit);
  }
};

struct ConditionalFormatCondition {
  std::string field;
  // The underscore is there because operator is a C++ keyword; the key in Describe is plain
  // "operator". FilterClause and GeoServerFilterMapping do the same.
  std::string operator_;
  // Any JSON value (text, number or flag); absent differs from 0 and "".
  std::optional<json::Value> value;
  // Conditions have no id, so a rule can address one only by its position in the list.
  std::string join;

  template <class V>
  void Describe(V& v) {
    v("field", field);
    v("operator", operator_);
    v("value", value, json::Omit);
    v("join", join, json::Omit);
  }
};

// Only the shape is marked json::Omit. Colours, width and opacity are passed without it, and a
// default symbol has width and opacity 0, so whoever creates one has to set them.
struct MapSingleSymbol {
  std::string fillColor;
  std::string outlineColor;
  double outlineWidth = 0;
  double opacity = 0;
  std::string shape;

  template <class V>
  void Describe(V& v) {
    v("fillColor", fillColor);
    v("outlineColor", outlineColor);
    v("outlineWidth", outlineWidth);
    v("opacity", opacity);
    v("shape", shape, json::Omit);
  }
};

// A category is identified by its value, as it has no id. The value is the one key passed without
// json::Omit, since an empty text can be a category of its own.
struct MapCategory {
  std::string value;
  std::string label;
  std::string fillColor;
  std::string outlineColor;

  template <class V>
  void Describe(V& v) {
    v("value", value);
    v("label", label, json::Omit);
    v("fillColor", fillColor, json::Omit);
    v("outlineColor", outlineColor, json::Omit);
  }
};

// Off by default, with every number at 0. An element keeps this record in an optional, so having
// no label settings at all differs from having settings with enabled false.
struct MapLabelConfig {
  bool enabled = false;
  std::string field;
  std::string fontFamily;
  double fontSize = 0;
  bool bold = false;
  bool italic = false;
  std::string fontColor;
  bool halo = false;
  std::string haloColor;
  double haloWidth = 0;
  std::string placement;
  double offsetX = 0;
  double offsetY = 0;
  bool avoidOverlap = false;
  // Both limits start at 0, and a plain double cannot tell a limit set to 0 from one never set.
  double minScale = 0;
  double maxScale = 0;

  template <class V>
  void Describe(V& v) {
    v("enabled", enabled);
    v("field", field, json::Omit);
    v("fontFamily", fontFamily, json::Omit);
    v("fontSize", fontSize, json::Omit);
    v("bold", bold, json::Omit);
    v("italic", italic, json::Omit);
    v("fontColor", fontColor, json::Omit);
    v("halo", halo, json::Omit);
    v("haloColor", haloColor, json::Omit);
    v("haloWidth", haloWidth, json::Omit);
    v("placement", placement, json::Omit);
    v("offsetX", offsetX, json::Omit);
    v("offsetY", offsetY, json::Omit);
    v("avoidOverlap", avoidOverlap, json::Omit);
    v("minScale", minScale, json::Omit);
    v("maxScale", maxScale, json::Omit);
  }
};

// Two corners, not a corner and a size. Nothing here orders them, so min may exceed max unless the
// code that fills the record prevents it.
struct MapExtent {
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;

  template <class V>
  void Describe(V& v) {
    v("minX", minX);
    v("minY", minY);
    v("maxX", maxX);
    v("maxY", maxY);
  }
};

// Pairs a report parameter with a field on the GeoServer side. Unlike SubreportParameterMapping it
// has no id, so an entry is known only by its place in the element's filterMappings.
struct GeoServerFilterMapping {
  std::string reportParameter;
  std::string geoserverField;
  std::string operator_;

  template <class V>
  void Describe(V& v) {
    v("reportParameter", reportParameter);
    v("geoserverField", geoserverField);
    v("operator", operator_);
  }
};

struct SubreportParameterMapping {
  std::string id;
  std::string subreportParameter;
  // Held by value, so a mapping always has a source, if only an empty one; whether it is bound has
  // to be read from the members of the Expression.
  Expression source;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("subreportParameter", subreportParameter);
    v("source", source);
  }
};

// The format of a rule sits next to the conditions that trigger it. The same record serves an
// element and a single table column, each with a list of its own.
struct ConditionalFormatRule {
  std::string id;
  std::string scope;
  std::vector<ConditionalFormatCondition> conditions;
  // Plain flags: false cannot say whether the rule turns bold off or leaves it alone. The same
  // holds for italic and underline.
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::string textColor;
  std::string backgroundColor;
  // Three states, unlike the flags above: show, hide, or unset when the rule has nothing to say
  // about visibility. Test that it is set before reading it.
  std::optional<bool> visible;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("scope", scope, json::Omit);
    v("conditions", conditions, json::Omit);
    v("bold", bold, json::Omit);
    v("italic", italic, json::Omit);
    v("underline", underline, json::Omit);
    v("textColor", textColor, json::Omit);
    v("backgroundColor", backgroundColor, json::Omit);
    v("visible", visible, json::Omit);
  }
};

struct TableColumn {
  std::string id;
  std::string header;
  std::string expression;
  std::string fieldName;
  double width = 0;
  std::string pattern;
  // Independent of totalCalc: turning the total off does not clear the calculation, so a filled
  // totalCalc is no proof that the column has a total.
  bool total = false;
  std::string totalCalc;
  std::vector<ConditionalFormatRule> conditionalFormatting;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("header", header);
    v("expression", expression);
    v("fieldName", fieldName, json::Omit);
    v("width", width);
    v("pattern", pattern, json::Omit);
    v("total", total, json::Omit);
    v("totalCalc", totalCalc, json::Omit);
    v("conditionalFormatting", conditionalFormatting, json::Omit);
  }
};

struct ChartSeries {
  std::string id;
  std::string name;
  std::string valueExpression;
  std::string color;
  // The element has a chartType too; this one belongs to a single series, so series of one chart
  // can differ.
  std::string chartType;
  bool secondaryAxis = false;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("valueExpression", valueExpression);
    v("color", color, json::Omit);
    v("chartType", chartType, json::Omit);
    v("secondaryAxis", secondaryAxis, json::Omit);
  }
};

// One record for row and column groups; which it is depends only on the list that holds it. It has
// to stay an aggregate with its members in this order, as callers use designated initialisers such
// as {.field = "t", .valueClass = ..., .bucketType = ...}, which must follow the order of
// declaration and do not compile once a constructor is declared.
struct CrosstabGroup {
  std::string id;
  // EnsureCrosstabDefaults makes this unique among the groups and measures of the crosstab: a
  // second "Region" becomes "Region_2". Without a name it takes the field's, and failing that one
  // from the position.
  std::string name;
  std::string field;
  std::string expression;
  // Needed where the class cannot be looked up, for an expression or when no report is at hand: it
  // then decides how a date bucket converts the value.
  std::string valueClass;
  std::string sortOrder;
  // 0 stands for not set; the defaults put 90 here and 24 in the height.
  int64_t headerWidth = 0;
  int64_t headerHeight = 0;
  bool showTotal = false;
  // Tied to showTotal by EnsureCrosstabDefaults: without a total it becomes "None" whatever was
  // stored, and with a total and no position it becomes "End".
  std::string totalPosition;
  std::string totalLabel;
  std::string bucketType;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("field", field);
    v("expression", expression, json::Omit);
    v("valueClass", valueClass, json::Omit);
    v("sortOrder", sortOrder, json::Omit);
    v("headerWidth", headerWidth, json::Omit);
    v("headerHeight", headerHeight, json::Omit);
    v("showTotal", showTotal, json::Omit);
    v("totalPosition", totalPosition, json::Omit);
    v("totalLabel", totalLabel, json::Omit);
    v("bucketType", bucketType, json::Omit);
  }
};

// An aggregate like CrosstabGroup, under the same rule for designated initialisers. It shares the
// name space of the groups, so a measure can be renamed because a group already has its name.
struct CrosstabMeasure {
  std::string id;
  std::string name;
  std::string field;
  std::string expression;
  std::string valueClass;
  // Free spelling until normalised: "avg" is stored as "Average", and a word the table does not
  // know becomes "Sum". This matters for "maximum" in lower case, which is not a listed spelling.
  std::string calculation;
  std::string formatPattern;
  std::string displayLabel;
  // Counts rows, not values: the measure expression becomes Boolean.TRUE whatever the field, and
  // the declared class Integer.
  bool countRows = false;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("field", field);
    v("expression", expression, json::Omit);
    v("valueClass", valueClass, json::Omit);
    v("calculation", calculation);
    v("formatPattern", formatPattern, json::Omit);
    v("displayLabel", displayLabel, json::Omit);
    v("countRows", countRows, json::Omit);
  }
};

// A partial style is valid. mergeCrosstabStyle fills the empty parts from the default, so a style
// with only a background keeps that colour and gains the font, alignment and border.
struct CrosstabCellStyle {
  std::string backgroundColor;
  std::string foregroundColor;
  // Optional as a whole: a font that is present with bold false is a choice, while an absent one
  // is taken from the default.
  std::optional<Font> font;
  std::string horizontalAlign;
  std::string verticalAlign;
  Border border;

  template <class V>
  void Describe(V& v) {
    v("backgroundColor", backgroundColor, json::Omit);
    v("foregroundColor", foregroundColor, json::Omit);
    v("font", font, json::Omit);
    v("horizontalAlign", horizontalAlign, json::Omit);
    v("verticalAlign", verticalAlign, json::Omit);
    v("border", border);
  }
};

struct MapSymbology {
  std::string renderer;
  std::string field;
  std::string classification;
  int64_t classes = 0;
  std::string colorRamp;
  // Present whatever the renderer says, and passed without json::Omit, so a symbology drawn by
  // categories carries a single symbol too.
  MapSingleSymbol singleSymbol;
  std::vector<MapCategory> categories;

  template <class V>
  void Describe(V& v) {
    v("renderer", renderer);
    v("field", field, json::Omit);
    v("classification", classification, json::Omit);
    v("classes", classes, json::Omit);
    v("colorRamp", colorRamp, json::Omit);
    v("singleSymbol", singleSymbol);
    v("categories", categories, json::Omit);
  }
};

// A default layer is disabled; code that adds one has to switch it on.
struct MapLayer {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string nativeName;
  std::string title;
  std::string schema;
  std::string table;
  std::string geometryColumn;
  std::string styleName;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("enabled", enabled);
    v("nativeName", nativeName, json::Omit);
    v("title", title, json::Omit);
    v("schema", schema, json::Omit);
    v("table", table, json::Omit);
    v("geometryColumn", geometryColumn, json::Omit);
    v("styleName", styleName, json::Omit);
  }
};

// One flat record for every kind: type decides which members count, and the rest stay at their
// defaults. A new member needs a line in Describe as well, or visitors never see it; copies and
// moves pick it up by themselves, being defaulted in element.cpp.
struct Element {
  // Out of line, in element.cpp: a report holds thousands of elements.
  Element();
  // A copy repeats the id and the ids of band and parent, so a duplicate meant to stand beside the
  // original needs an id of its own.
  Element(const Element&);
  // noexcept matters: std::vector moves its elements when it grows only if the move cannot throw,
  // and would otherwise copy every one of these large records.
  Element(Element&&) noexcept;
  Element& operator=(const Element&);
  Element& operator=(Element&&) noexcept;
  // Declaring a destructor suppresses the implicit moves, so the two move members above have to
  // stay declared, or moving an element would silently copy it.
  ~Element();

  std::string id;
  // Plain text compared with constants such as ElementCrosstab. An unknown word is not caught
  // here; EnsureCrosstabDefaults, for one, leaves such an element untouched.
  std::string type;
  std::string name;
  std::string bandId;
  Rect bounds;
  // False by default, as bounds are empty and opacity is 0: a bare Element is not ready to show,
  // and its creator has to set these.
  bool visible = false;
  std::string foregroundColor;
  std::string backgroundColor;
  Border border;
  std::string printWhenExpression;
  std::string horizontalAlign;
  std::string verticalAlign;
  std::vector<ConditionalFormatRule> conditionalFormatting;
  std::string styleName;
  std::string parentElementId;
  // 0 is also the default, so a stored 0 cannot be told from an opacity nobody set. The flag below
  // is optional and does keep the two apart.
  double opacity = 0;
  std::optional<bool> fillEnabled;
  std::string embedId;
  std::string text;
  std::string expression;
  Expression binding;
  std::string pattern;
  bool blankWhenNull = false;
  std::string nullText;
  std::optional<Font> font;
  std::string imageSource;
  std::string scaleImage;
  std::string onErrorType;
  std::string rotation;
  std::string datasetName;
  std::vector<TableColumn> columns;
  std::optional<Font> headerFont;
  std::optional<Font> detailFont;
  double headerHeight = 0;
  double rowHeight = 0;
  bool showGrid = false;
  bool alternatingRows = false;
  std::string alternateColor;
  bool showFooter = false;
  std::string chartType;
  std::string title;
  std::string subtitle;
  std::string categoryExpression;
  std::string valueExpression;
  std::string seriesExpression;
  std::vector<ChartSeries> series;
  std::string datasetScope;
  bool showLegend = false;
  bool showLabels = false;
  std::string orientation;
  std::string palette;
  std::string source;
  std::string connectionId;
  std::string connectionName;
  std::string schema;
  std::string table;
  std::string geometryColumn;
  std::string locationSource;
  std::string latitudeField;
  std::string longitudeField;
  std::string mapSql;
  std::string filter;
  std::string style;
  std::string styleSource;
  std::vector<MapLayer> layers;
  std::string extentMode;
  // Optional because a default MapExtent is a valid point at 0, 0 and could not stand for a
  // missing extent.
  std::optional<MapExtent> extent;
  std::string extentSql;
  std::string extentParameter;
  std::string serviceUrl;
  std::string wmsLayers;
  std::string wmsVersion;
  std::string wmsImageFormat;
  std::string geoserverWorkspace;
  std::string geoserverLayer;
  std::string geoserverStyle;
  std::string qgisProject;
  std::string qgisLayer;
  std::string qgisStyle;
  std::string qgisFilterLayer;
  std::optional<bool> zoomToFiltered;
  std::vector<GeoServerFilterMapping> filterMappings;
  std::string projection;
  std::string basemap;
  bool showScaleBar = false;
  bool showNorthArrow = false;
  bool showCopyright = false;
  bool showOverview = false;
  std::string copyrightText;
  std::optional<MapSymbology> symbology;
  std::optional<MapLabelConfig> labels;
  std::string mapElementId;
  std::string units;
  std::string direction;
  double radius = 0;
  double padding = 0;
  std::optional<bool> clipContents;
  std::string subreportReportKey;
  std::string subreportPath;
  std::string subreportDataSource;
  std::string subreportConnection;
  std::string subreportConnectionExpr;
  std::string subreportCollectionKind;
  std::string subreportCollectionExpr;
  std::vector<SubreportParameterMapping> subreportParameters;
  bool stretchWithOverflow = false;
  bool keepTogether = false;
  std::optional<bool> printRepeatedValues;
  bool removeLineWhenBlank = false;
  std::string crosstabDatasetMode;
  std::vector<CrosstabGroup> crosstabRowGroups;
  std::vector<CrosstabGroup> crosstabColumnGroups;
  std::vector<CrosstabMeasure> crosstabMeasures;
  bool crosstabShowRowTotals = false;
  bool crosstabShowColumnTotals = false;
  bool crosstabShowGrandTotal = false;
  std::string crosstabGrandTotalLabel;
  bool crosstabRepeatRowHeaders = false;
  bool crosstabRepeatColumnHeaders = false;
  bool crosstabIgnoreWidth = false;
  int64_t crosstabColumnBreakOffset = 0;
  // Whole points per measure cell, with 0 for not set: the defaults make it 80, and the height 20.
  // With three measures in "columns" layout, one crosstab column is then 240 wide.
  int64_t crosstabCellWidth = 0;
  int64_t crosstabCellHeight = 0;
  std::string crosstabMeasuresLayout;
  std::string crosstabRunDirection;
  // Six styles by value, in the order DefaultCrosstabStyles and crosstabCellStyles rely on:
  // corner, row header, column header, measure, total, grand total. They are paired by position,
  // so a new style has to go into both functions at the same place.
  CrosstabCellStyle crosstabCornerStyle;
  CrosstabCellStyle crosstabRowHeaderStyle;
  CrosstabCellStyle crosstabColumnHeaderStyle;
  CrosstabCellStyle crosstabMeasureStyle;
  CrosstabCellStyle crosstabTotalStyle;
  CrosstabCellStyle crosstabGrandTotalStyle;
  std::string frequencyAggregation;
  std::string frequencySort;
  std::optional<bool> frequencyShowCount;
  std::optional<bool> frequencyShowPercent;
  std::optional<bool> frequencyShowRunningTotal;
  std::optional<bool> frequencyShowBar;
  std::optional<bool> frequencyShowGrandTotal;
  std::string frequencyGrandTotalLabel;
  std::string barcodeSymbology;
  std::optional<bool> barcodeShowText;
  double barcodeModuleWidth = 0;
  std::string barcodeOrientation;
  double barcodeQuietZone = 0;
  std::string qrErrorCorrection;
  // Signed, so a negative value can arrive from stored data; NormalizeElement turns -1 into 2.
  int64_t qrMargin = 0;
  std::string qrEncoding;
  std::string evaluationTime;
  std::string stretchType;
  std::string listPrintOrder;
  bool listIgnoreWidth = false;

  // There is no branch on type: every member is passed for every kind, in the order of
  // declaration. Only json::Omit marks what may be left out, so members passed without it, such as
  // id, bounds and border, belong to every element.
  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("type", type);
    v("name", name);
    v("bandId", bandId);
    v("bounds", bounds);
    v("visible", visible);
    v("foregroundColor", foregroundColor);
    v("backgroundColor", backgroundColor);
    v("border", border);
    v("printWhenExpression", printWhenExpression, json::Omit);
    v("horizontalAlign", horizontalAlign, json::Omit);
    v("verticalAlign", verticalAlign, json::Omit);
    v("conditionalFormatting", conditionalFormatting, json::Omit);
    v("styleName", styleName, json::Omit);
    v("parentElementId", parentElementId, json::Omit);
    v("opacity", opacity, json::Omit);
    v("fillEnabled", fillEnabled, json::Omit);
    v("embedId", embedId, json::Omit);
    v("text", text, json::Omit);
    v("expression", expression, json::Omit);
    // Passed without json::Omit although all the keys inside an Expression carry it, so an unbound
    // element still presents a binding with nothing set.
    v("binding", binding);
    v("pattern", pattern, json::Omit);
    v("blankWhenNull", blankWhenNull, json::Omit);
    v("nullText", nullText, json::Omit);
    v("font", font, json::Omit);
    v("imageSource", imageSource, json::Omit);
    v("scaleImage", scaleImage, json::Omit);
    v("onErrorType", onErrorType, json::Omit);
    v("rotation", rotation, json::Omit);
    v("datasetName", datasetName, json::Omit);
    v("columns", columns, json::Omit);
    v("headerFont", headerFont, json::Omit);
    v("detailFont", detailFont, json::Omit);
    v("headerHeight", headerHeight, json::Omit);
    v("rowHeight", rowHeight, json::Omit);
    v("showGrid", showGrid, json::Omit);
    v("alternatingRows", alternatingRows, json::Omit);
    v("alternateColor", alternateColor, json::Omit);
    v("showFooter", showFooter, json::Omit);
    v("chartType", chartType, json::Omit);
    v("title", title, json::Omit);
    v("subtitle", subtitle, json::Omit);
    v("categoryExpression", categoryExpression, json::Omit);
    v("valueExpression", valueExpression, json::Omit);
    v("seriesExpression", seriesExpression, json::Omit);
    v("series", series, json::Omit);
    v("datasetScope", datasetScope, json::Omit);
    v("showLegend", showLegend, json::Omit);
    v("showLabels", showLabels, json::Omit);
    v("orientation", orientation, json::Omit);
    v("palette", palette, json::Omit);
    v("source", source, json::Omit);
    v("connectionId", connectionId, json::Omit);
    v("connectionName", connectionName, json::Omit);
    v("schema", schema, json::Omit);
    v("table", table, json::Omit);
    v("geometryColumn", geometryColumn, json::Omit);
    v("locationSource", locationSource, json::Omit);
    v("latitudeField", latitudeField, json::Omit);
    v("longitudeField", longitudeField, json::Omit);
    v("mapSql", mapSql, json::Omit);
    v("filter", filter, json::Omit);
    v("style", style, json::Omit);
    v("styleSource", styleSource, json::Omit);
    v("layers", layers, json::Omit);
    v("extentMode", extentMode, json::Omit);
    v("extent", extent, json::Omit);
    v("extentSql", extentSql, json::Omit);
    v("extentParameter", extentParameter, json::Omit);
    v("serviceUrl", serviceUrl, json::Omit);
    v("wmsLayers", wmsLayers, json::Omit);
    v("wmsVersion", wmsVersion, json::Omit);
    v("wmsImageFormat", wmsImageFormat, json::Omit);
    v("geoserverWorkspace", geoserverWorkspace, json::Omit);
    v("geoserverLayer", geoserverLayer, json::Omit);
    v("geoserverStyle", geoserverStyle, json::Omit);
    v("qgisProject", qgisProject, json::Omit);
    v("qgisLayer", qgisLayer, json::Omit);
    v("qgisStyle", qgisStyle, json::Omit);
    v("qgisFilterLayer", qgisFilterLayer, json::Omit);
    v("zoomToFiltered", zoomToFiltered, json::Omit);
    v("filterMappings", filterMappings, json::Omit);
    v("projection", projection, json::Omit);
    v("basemap", basemap, json::Omit);
    v("showScaleBar", showScaleBar, json::Omit);
    v("showNorthArrow", showNorthArrow, json::Omit);
    v("showCopyright", showCopyright, json::Omit);
    v("showOverview", showOverview, json::Omit);
    v("copyrightText", copyrightText, json::Omit);
    v("symbology", symbology, json::Omit);
    v("labels", labels, json::Omit);
    v("mapElementId", mapElementId, json::Omit);
    v("units", units, json::Omit);
    v("direction", direction, json::Omit);
    v("radius", radius, json::Omit);
    v("padding", padding, json::Omit);
    v("clipContents", clipContents, json::Omit);
    v("subreportReportKey", subreportReportKey, json::Omit);
    v("subreportPath", subreportPath, json::Omit);
    v("subreportDataSource", subreportDataSource, json::Omit);
    v("subreportConnection", subreportConnection, json::Omit);
    v("subreportConnectionExpr", subreportConnectionExpr, json::Omit);
    v("subreportCollectionKind", subreportCollectionKind, json::Omit);
    v("subreportCollectionExpr", subreportCollectionExpr, json::Omit);
    v("subreportParameters", subreportParameters, json::Omit);
    v("stretchWithOverflow", stretchWithOverflow, json::Omit);
    v("keepTogether", keepTogether, json::Omit);
    v("printRepeatedValues", printRepeatedValues, json::Omit);
    v("removeLineWhenBlank", removeLineWhenBlank, json::Omit);
    v("crosstabDatasetMode", crosstabDatasetMode, json::Omit);
    v("crosstabRowGroups", crosstabRowGroups, json::Omit);
    v("crosstabColumnGroups", crosstabColumnGroups, json::Omit);
    v("crosstabMeasures", crosstabMeasures, json::Omit);
    v("crosstabShowRowTotals", crosstabShowRowTotals, json::Omit);
    v("crosstabShowColumnTotals", crosstabShowColumnTotals, json::Omit);
    v("crosstabShowGrandTotal", crosstabShowGrandTotal, json::Omit);
    v("crosstabGrandTotalLabel", crosstabGrandTotalLabel, json::Omit);
    v("crosstabRepeatRowHeaders", crosstabRepeatRowHeaders, json::Omit);
    v("crosstabRepeatColumnHeaders", crosstabRepeatColumnHeaders, json::Omit);
    v("crosstabIgnoreWidth", crosstabIgnoreWidth, json::Omit);
    v("crosstabColumnBreakOffset", crosstabColumnBreakOffset, json::Omit);
    v("crosstabCellWidth", crosstabCellWidth, json::Omit);
    v("crosstabCellHeight", crosstabCellHeight, json::Omit);
    v("crosstabMeasuresLayout", crosstabMeasuresLayout, json::Omit);
    v("crosstabRunDirection", crosstabRunDirection, json::Omit);
    // The six styles are passed without json::Omit even for an element that is no crosstab, and
    // each passes its border in the same way.
    v("crosstabCornerStyle", crosstabCornerStyle);
    v("crosstabRowHeaderStyle", crosstabRowHeaderStyle);
    v("crosstabColumnHeaderStyle", crosstabColumnHeaderStyle);
    v("crosstabMeasureStyle", crosstabMeasureStyle);
    v("crosstabTotalStyle", crosstabTotalStyle);
    v("crosstabGrandTotalStyle", crosstabGrandTotalStyle);
    v("frequencyAggregation", frequencyAggregation, json::Omit);
    v("frequencySort", frequencySort, json::Omit);
    v("frequencyShowCount", frequencyShowCount, json::Omit);
    v("frequencyShowPercent", frequencyShowPercent, json::Omit);
    v("frequencyShowRunningTotal", frequencyShowRunningTotal, json::Omit);
    v("frequencyShowBar", frequencyShowBar, json::Omit);
    v("frequencyShowGrandTotal", frequencyShowGrandTotal, json::Omit);
    v("frequencyGrandTotalLabel", frequencyGrandTotalLabel, json::Omit);
    v("barcodeSymbology", barcodeSymbology, json::Omit);
    v("barcodeShowText", barcodeShowText, json::Omit);
    v("barcodeModuleWidth", barcodeModuleWidth, json::Omit);
    v("barcodeOrientation", barcodeOrientation, json::Omit);
    v("barcodeQuietZone", barcodeQuietZone, json::Omit);
    v("qrErrorCorrection", qrErrorCorrection, json::Omit);
    v("qrMargin", qrMargin, json::Omit);
    v("qrEncoding", qrEncoding, json::Omit);
    v("evaluationTime", evaluationTime, json::Omit);
    v("stretchType", stretchType, json::Omit);
    v("listPrintOrder", listPrintOrder, json::Omit);
    v("listIgnoreWidth", listIgnoreWidth, json::Omit);
  }
};

}  // namespace orvane::model
