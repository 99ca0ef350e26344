// The records of a JasperReports 7 design. Every emitter fills these; one generic serialiser
// writes them in the exact layout below, and the same tables read a design back.
//
// Each record declares its XML attributes and children once, in document order, with a Describe
// member template. The visitor's calls:
//   v.Attr(name, member, mark)   an attribute: std::string, int64_t or bool with a mark, or
//                                std::optional<bool> (written only when present)
//   v.Text(name, member)         an expression child holding one text (std::optional<std::string>)
//   v.Child(name, member)        a nested record (std::optional<T> or Boxed<T>)
//   v.List(name, member)         one element per item (std::vector<T>)
//   v.Body(member)               the element's own text, written as CDATA
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::jrxml {

// Says whether an attribute that holds its type's empty value still appears. In a default Design,
// pageWidth 0 is marked Always and gives pageWidth="0", while columnCount 0 is marked OmitEmpty
// and leaves nothing, so the output cannot tell an explicit zero from an unset one. Optional bools
// take no mark because being absent is already one of their states.
enum class Mark { kAlways, kOmitEmpty };
inline constexpr Mark Always = Mark::kAlways;
// "omit if empty", "omit if 0" and "omit if false".
inline constexpr Mark OmitEmpty = Mark::kOmitEmpty;

// An optional record held on the heap, for the records that nest themselves (charts inside axes
// inside plots). Copies are deep.
template <class T>
class Boxed {
 public:
  // Starts empty, so a record with a Boxed member costs one null pointer until the child is set.
  Boxed() = default;
  Boxed(const T& v) : p_(std::make_unique<T>(v)) {}  // NOLINT: implicit like std::optional
  // Clones the pointee instead of sharing it. Each nested Boxed member is cloned in turn by T's
  // own copy constructor, so a copied element can be edited without touching the source.
  Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  // Moving hands over the pointer and leaves the source empty. A moved-from std::optional differs
  // here: it still reports a value.
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    // The new copy is complete before the old record is released, so assigning from a Boxed that
    // lives somewhere inside the current record still reads live data. The self check only saves a
    // needless deep copy.
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(const T& v) {
    // Replaces the whole record with a fresh allocation, so pointers and references into the
    // previous one become invalid. The copy is made first, which keeps assignment from a part of
    // the old record valid.
    p_ = std::make_unique<T>(v);
    return *this;
  }
  Boxed& operator=(T&& v) {
    p_ = std::make_unique<T>(std::move(v));
    return *this;
  }

  // Together with has_value, dereference, emplace and reset this mirrors the std::optional
  // interface, which lets v.Child take either kind of member.
  explicit operator bool() const { return p_ != nullptr; }
  bool has_value() const { return p_ != nullptr; }
  // Needs a value: dereferencing an empty Boxed is undefined behaviour, as with std::optional. The
  // const overload passes constness on to the record, which a bare std::unique_ptr would not do.
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  // Unlike the std::optional version it takes no arguments: it discards whatever was held,
  // default-constructs a new T and returns it for filling in place.
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

// An expression or other single-text child; absent when not set.
using CData = std::optional<std::string>;

// The tests build this record by position, as in Property{"a", "1", {}}, so reordering the members
// would silently swap their meaning. Describe is not const here or in the other records, because
// the same call hands the members to a visitor that reads them and to one that fills them.
struct Property {
  std::string name;
  std::string value;
  // When it holds more than white space it is written as CDATA and the value is left out.
  std::string body;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    // Marked Always, so a property without a body shows value="" even when the value is empty. A
    // body with real content overrides the mark: {"sql", "ignored", " select 1 "} is written
    // without the value, and "ignored" is lost on a round trip.
    v.Attr("value", value, Always);
    v.Body(body);
  }
};

struct ConditionalStyle {
  std::string mode;
  std::string forecolor;
  std::string backcolor;
  // Three states matter here: unset leaves the setting of the style being refined, true switches
  // it on and false switches it off. A plain bool with OmitEmpty could not express the last one.
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> underline;
  CData conditionExpression;

  template <class V>
  void Describe(V& v) {
    v.Attr("mode", mode, OmitEmpty);
    v.Attr("forecolor", forecolor, OmitEmpty);
    v.Attr("backcolor", backcolor, OmitEmpty);
    v.Attr("bold", bold);
    v.Attr("italic", italic);
    v.Attr("underline", underline);
    v.Text("conditionExpression", conditionExpression);
  }
};

struct Style {
  std::string name;
  // The trailing underscore only avoids the C++ keyword; the XML name comes from the string given
  // to Describe. The class_ members elsewhere follow the same pattern.
  bool default_ = false;
  // Name of the parent style, from which the attributes left unset here are inherited.
  std::string style;
  std::string mode;
  std::string forecolor;
  std::string backcolor;
  std::string fontName;
  // Kept as text, so the number format chosen by the emitter reaches the output unchanged, and a
  // "0" would still be written because OmitEmpty drops only the empty string.
  std::string fontSize;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::vector<ConditionalStyle> conditionalStyles;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("default", default_, OmitEmpty);
    v.Attr("style", style, OmitEmpty);
    v.Attr("mode", mode, OmitEmpty);
    v.Attr("forecolor", forecolor, OmitEmpty);
    v.Attr("backcolor", backcolor, OmitEmpty);
    v.Attr("fontName", fontName, OmitEmpty);
    v.Attr("fontSize", fontSize, OmitEmpty);
    v.Attr("bold", bold);
    v.Attr("italic", italic);
    v.Attr("underline", underline);
    v.List("conditionalStyle", conditionalStyles);
  }
};

struct Parameter {
  std::string name;
  std::string class_;
  // JasperReports prompts for a parameter unless told otherwise, so false is the value that has to
  // be written. With a plain bool and OmitEmpty it would vanish and the default would apply.
  std::optional<bool> forPrompting;
  std::vector<Property> properties;
  CData defaultValueExpression;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("class", class_, Always);
    v.Attr("forPrompting", forPrompting);
    v.List("property", properties);
    v.Text("defaultValueExpression", defaultValueExpression);
  }
};

struct Query {
  std::string language;
  std::string text;

  template <class V>
  void Describe(V& v) {
    v.Attr("language", language, Always);
    // The query is the element's own text instead of a child, so quotes and angle brackets in it
    // need no escaping inside CDATA.
    v.Body(text);
  }
};

struct Field {
  std::string name;
  std::string class_;
  CData description;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("class", class_, Always);
    v.Text("description", description);
  }
};

struct SortField {
  // A SortField{"city", ""} writes only its name: empty order and type both drop out, leaving
  // JasperReports to use its defaults.
  std::string name;
  std::string order;
  std::string type;  // "Variable" for a variable; a field otherwise

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("order", order, OmitEmpty);
    v.Attr("type", type, OmitEmpty);
  }
};

struct Variable {
  std::string name;
  std::string class_;
  std::string calculation;
  std::string resetType;
  // Names the group whose break resets the variable; it has meaning only when resetType is Group.
  // The record does not check that the two agree.
  std::string resetGroup;
  CData expression;
  // Value the variable takes at the start and after each reset; without it the variable starts
  // from null or from what its calculation implies.
  CData initialValueExpression;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("class", class_, Always);
    v.Attr("calculation", calculation, OmitEmpty);
    v.Attr("resetType", resetType, OmitEmpty);
    v.Attr("resetGroup", resetGroup, OmitEmpty);
    v.Text("expression", expression);
    v.Text("initialValueExpression", initialValueExpression);
  }
};

// A sub-dataset.
struct Dataset {
  // The key by which a DatasetRun finds this dataset through its subDataset attribute, so renaming
  // one means renaming the other.
  std::string name;
  std::string uuid;
  std::vector<Parameter> parameters;
  // Absence and emptiness differ: without a value there is no query element, while a Query with
  // empty text still produces one carrying its language.
  std::optional<Query> query;
  std::vector<Field> fields;
  std::vector<Variable> variables;
  CData filterExpression;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("uuid", uuid, OmitEmpty);
    v.List("parameter", parameters);
    v.Child("query", query);
    v.List("field", fields);
    v.List("variable", variables);
    v.Text("filterExpression", filterExpression);
  }
};

struct Pen {
  // Widths are text so that a value such as "1.0" keeps its decimal form.
  std::string lineWidth;
  std::string lineColor;
  std::string lineStyle;

  template <class V>
  void Describe(V& v) {
    v.Attr("lineWidth", lineWidth, OmitEmpty);
    v.Attr("lineColor", lineColor, OmitEmpty);
    v.Attr("lineStyle", lineStyle, OmitEmpty);
  }
};

// The box of frames and crosstab cells.
struct Box {
  std::string style;
  std::optional<Pen> pen;

  template <class V>
  void Describe(V& v) {
    v.Attr("style", style, OmitEmpty);
    // The pen is nested below the box and separate from an element's own pen child, so an Element
    // can carry both at once.
    v.Child("pen", pen);
  }
};

// A parameter of a sub-report element or of a dataset run.
// A parameter handed to a subreport or a dataset run, or declared by a crosstab (with its class).
struct SubreportParameter {
  std::string name;
  CData expression;
  // Declared last so that an initialiser giving only name and expression leaves it empty, in which
  // case no class attribute appears. Describe still emits it ahead of the expression, because
  // attributes belong to the opening tag.
  std::string class_;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("class", class_, OmitEmpty);
    v.Text("expression", expression);
  }
};

struct SubreportReturnValue {
  // The value travels from this variable of the subreport to toVariable in the report that
  // contains it, combined as calculation says.
  std::string subreportVariable;
  std::string toVariable;
  std::string calculation;

  template <class V>
  void Describe(V& v) {
    v.Attr("subreportVariable", subreportVariable, OmitEmpty);
    v.Attr("toVariable", toVariable, OmitEmpty);
    v.Attr("calculation", calculation, OmitEmpty);
  }
};

// A variable of a dataset run's sub-dataset handed back, when the run ends, to a variable of
// the dataset that runs it.
struct DatasetReturnValue {
  std::string fromVariable;
  std::string toVariable;

  template <class V>
  void Describe(V& v) {
    v.Attr("fromVariable", fromVariable, Always);
    v.Attr("toVariable", toVariable, Always);
  }
};

struct DatasetRun {
  std::string subDataset;
  std::string uuid;
  // Supplies a whole map of parameters at once, next to the individually named ones in the list
  // below it.
  CData parametersMapExpression;
  std::vector<SubreportParameter> parameters;
  // A run normally takes its data either through a connection or from a data source. Nothing here
  // prevents both from being set, so the emitter has to choose.
  CData connectionExpression;
  CData dataSourceExpression;
  std::vector<DatasetReturnValue> returnValues;

  template <class V>
  void Describe(V& v) {
    v.Attr("subDataset", subDataset, Always);
    v.Attr("uuid", uuid, OmitEmpty);
    v.Text("parametersMapExpression", parametersMapExpression);
    v.List("parameter", parameters);
    v.Text("connectionExpression", connectionExpression);
    v.Text("dataSourceExpression", dataSourceExpression);
    v.List("returnValue", returnValues);
  }
};

// Elements contain lists and crosstab cells that contain elements again. The forward declaration
// closes that cycle: std::vector may be declared with an incomplete element type, provided Element
// is complete before the vector's members are used.
struct Element;

// The contents of a list component.
struct ListContents {
  int64_t height = 0;
  int64_t width = 0;
  std::vector<Element> elements;

  template <class V>
  void Describe(V& v);
};

// One record serves every component kind. An emitter sets the members its kind needs and leaves
// the others empty, and since all attributes but kind are omitted when empty or unset, the unused
// ones do not show up in the output.
struct Component {
  std::string kind;
  std::string evaluationTime;
  std::string evaluationGroup;
  std::string moduleWidth;
  std::string orientation;
  std::string textPosition;
  std::string quietZone;
  // As text, a margin of "0" is written as margin="0"; an int64_t with OmitEmpty would drop it.
  std::string margin;
  std::string errorCorrectionLevel;
  std::string printOrder;
  std::optional<bool> ignoreWidth;
  CData codeExpression;
  std::optional<DatasetRun> datasetRun;
  // Boxed because this is where the type cycle returns to Element: an element holds a component,
  // which holds contents, which hold elements.
  Boxed<ListContents> contents;

  template <class V>
  void Describe(V& v) {
    v.Attr("kind", kind, Always);
    v.Attr("evaluationTime", evaluationTime, OmitEmpty);
    v.Attr("evaluationGroup", evaluationGroup, OmitEmpty);
    v.Attr("moduleWidth", moduleWidth, OmitEmpty);
    v.Attr("orientation", orientation, OmitEmpty);
    v.Attr("textPosition", textPosition, OmitEmpty);
    v.Attr("quietZone", quietZone, OmitEmpty);
    v.Attr("margin", margin, OmitEmpty);
    v.Attr("errorCorrectionLevel", errorCorrectionLevel, OmitEmpty);
    v.Attr("printOrder", printOrder, OmitEmpty);
    v.Attr("ignoreWidth", ignoreWidth);
    v.Text("codeExpression", codeExpression);
    v.Child("datasetRun", datasetRun);
    v.Child("contents", contents);
  }
};

// Covers the series of several dataset shapes. A category series uses series, category and value;
// a pie uses key and value; an XY series uses series, xvalue and yvalue. Expressions left unset
// produce no child.
struct ChartSeries {
  CData seriesExpression;
  CData categoryExpression;
  CData valueExpression;
  CData keyExpression;
  CData xvalueExpression;
  CData yvalueExpression;

  template <class V>
  void Describe(V& v) {
    v.Text("seriesExpression", seriesExpression);
    v.Text("categoryExpression", categoryExpression);
    v.Text("valueExpression", valueExpression);
    v.Text("keyExpression", keyExpression);
    v.Text("xvalueExpression", xvalueExpression);
    v.Text("yvalueExpression", yvalueExpression);
  }
};

// The dataset of a chart element.
struct ChartDataset {
  std::string kind;
  std::string resetType;
  std::string resetGroup;
  std::string incrementType;
  std::string incrementGroup;
  CData incrementWhenExpression;
  std::optional<DatasetRun> datasetRun;
  std::vector<ChartSeries> series;

  template <class V>
  void Describe(V& v) {
    v.Attr("kind", kind, OmitEmpty);
    v.Attr("resetType", resetType, OmitEmpty);
    v.Attr("resetGroup", resetGroup, OmitEmpty);
    v.Attr("incrementType", incrementType, OmitEmpty);
    v.Attr("incrementGroup", incrementGroup, OmitEmpty);
    // The run is emitted before incrementWhenExpression although the members are declared the
    // other way round. The sequence of visitor calls, not of members, decides the document order.
    v.Child("datasetRun", datasetRun);
    v.Text("incrementWhenExpression", incrementWhenExpression);
    v.List("series", series);
  }
};

struct SeriesColor {
  // Index of the series that gets the colour. Zero is the first series and a real value, hence
  // Always in Describe.
  int64_t order = 0;
  std::string color;

  template <class V>
  void Describe(V& v) {
    v.Attr("order", order, Always);
    v.Attr("color", color, Always);
  }
};

// An empty element that switches item labels on.
struct ItemLabel {
  template <class V>
  void Describe(V&) {}
};

// Plots hold axes, axes hold charts and charts hold plots. With this declaration ChartPlot can
// name its axis vector before ChartAxis is defined.
struct ChartAxis;

struct ChartPlot {
  std::string orientation;
  std::string backcolor;
  std::optional<bool> showLabels;
  std::optional<bool> showShapes;
  std::optional<bool> showLines;
  std::vector<SeriesColor> seriesColors;
  // Only presence carries information: an engaged optional yields an empty itemLabel element, and
  // there is no way to write an explicit "off".
  std::optional<ItemLabel> itemLabel;
  std::vector<ChartAxis> axes;

  template <class V>
  void Describe(V& v);
};

// A chart inside a multi-axis plot's axis.
struct NestedChart {
  // The attributes repeat those an Element uses for a top-level chart, under the same names, but
  // the two lists are separate: a chart attribute added to one does not reach the other.
  std::string chartType;
  std::string uuid;
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool showLegend = false;
  std::string evaluationTime;
  std::string evaluationGroup;
  std::string backcolor;
  std::optional<ChartDataset> dataset;
  // On the heap, so a chart without a plot carries just a null pointer, and copying a chart copies
  // the entire chain of plots, axes and inner charts below it.
  Boxed<ChartPlot> plot;

  template <class V>
  void Describe(V& v) {
    v.Attr("chartType", chartType, Always);
    v.Attr("uuid", uuid, OmitEmpty);
    v.Attr("x", x, Always);
    v.Attr("y", y, Always);
    v.Attr("width", width, Always);
    v.Attr("height", height, Always);
    v.Attr("showLegend", showLegend, OmitEmpty);
    v.Attr("evaluationTime", evaluationTime, OmitEmpty);
    v.Attr("evaluationGroup", evaluationGroup, OmitEmpty);
    v.Attr("backcolor", backcolor, OmitEmpty);
    v.Child("dataset", dataset);
    v.Child("plot", plot);
  }
};

struct ChartAxis {
  std::string position;
  // Held inline, which is possible because the vector in ChartPlot already provides the
  // indirection that keeps the types finite.
  std::optional<NestedChart> chart;

  template <class V>
  void Describe(V& v) {
    v.Attr("position", position, OmitEmpty);
    v.Child("chart", chart);
  }
};

// Defined here rather than in the class so that ChartAxis is complete where the axes are visited.
template <class V>
void ChartPlot::Describe(V& v) {
  v.Attr("orientation", orientation, OmitEmpty);
  v.Attr("backcolor", backcolor, OmitEmpty);
  v.Attr("showLabels", showLabels);
  v.Attr("showShapes", showShapes);
  v.Attr("showLines", showLines);
  v.List("seriesColor", seriesColors);
  v.Child("itemLabel", itemLabel);
  v.List("axis", axes);
}

// Describes how the values of one row or column group are formed and sorted: expression gives the
// grouping value, orderByExpression can sort by something else, and comparatorExpression can
// replace the natural comparison.
struct CrosstabBucket {
  std::string order;
  std::string class_;
  CData expression;
  CData orderByExpression;
  CData comparatorExpression;

  template <class V>
  void Describe(V& v) {
    v.Attr("order", order, OmitEmpty);
    v.Attr("class", class_, Always);
    v.Text("expression", expression);
    v.Text("orderByExpression", orderByExpression);
    v.Text("comparatorExpression", comparatorExpression);
  }
};

// The cells of a crosstab that hold elements: header cell, group headers and cell contents.
struct CrosstabCellContents {
  std::string mode;
  std::string backcolor;
  std::string style;
  std::vector<Element> elements;
  std::optional<Box> box;

  template <class V>
  void Describe(V& v);
};

struct CrosstabRowGroup {
  std::string name;
  std::string totalPosition;
  // A row group needs a width because its headers stand beside the cells; a column group has a
  // height instead because its headers stand above them. Both are written even when 0.
  int64_t width = 0;
  std::optional<CrosstabBucket> bucket;
  std::optional<CrosstabCellContents> header;
  // Header of the group's total row, which matters only when totalPosition asks for a total. An
  // empty totalPosition is omitted, and JasperReports then adds none.
  std::optional<CrosstabCellContents> totalHeader;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("totalPosition", totalPosition, OmitEmpty);
    v.Attr("width", width, Always);
    v.Child("bucket", bucket);
    v.Child("header", header);
    v.Child("totalHeader", totalHeader);
  }
};

struct CrosstabColumnGroup {
  std::string name;
  std::string totalPosition;
  int64_t height = 0;
  std::optional<CrosstabBucket> bucket;
  std::optional<CrosstabCellContents> header;
  std::optional<CrosstabCellContents> totalHeader;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("totalPosition", totalPosition, OmitEmpty);
    v.Attr("height", height, Always);
    v.Child("bucket", bucket);
    v.Child("header", header);
    v.Child("totalHeader", totalHeader);
  }
};

struct CrosstabMeasure {
  std::string name;
  std::string class_;
  // How the values falling into one cell are combined, for example Sum or Count.
  std::string calculation;
  CData expression;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("class", class_, Always);
    v.Attr("calculation", calculation, OmitEmpty);
    v.Text("expression", expression);
  }
};

struct CrosstabCell {
  int64_t width = 0;
  int64_t height = 0;
  // The two names select which cell this is. Both empty is the detail cell; rowTotalGroup "City"
  // alone is the cell in City's total row; with both set it is the crossing of two totals.
  std::string rowTotalGroup;
  std::string columnTotalGroup;
  std::optional<CrosstabCellContents> contents;

  template <class V>
  void Describe(V& v) {
    // Here 0 stands for "not given" and is omitted, unlike the sizes of groups and elements.
    v.Attr("width", width, OmitEmpty);
    v.Attr("height", height, OmitEmpty);
    v.Attr("rowTotalGroup", rowTotalGroup, OmitEmpty);
    v.Attr("columnTotalGroup", columnTotalGroup, OmitEmpty);
    v.Child("contents", contents);
  }
};

// A report element of any kind; each emitter fills what its kind needs.
struct Element {
  std::string kind;
  std::string uuid;
  std::string key;
  // Position and size are emitted even when 0, since a horizontal line has height 0 and an element
  // at the band's corner has x and y 0.
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  std::string chartType;
  std::string customizerClass;
  bool showLegend = false;
  std::string evaluationTime;
  std::string evaluationGroup;
  std::string forecolor;
  std::string backcolor;
  std::string mode;
  std::string fontName;
  std::string fontSize;
  // Unset lets the element's style decide, while false overrides a bold style. The test of nested
  // children relies on this, expecting bold="false" in the output.
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::string hTextAlign;
  std::string vTextAlign;
  std::string pattern;
  std::string textAdjust;
  std::optional<bool> blankWhenNull;
  std::string scaleImage;
  std::string hImageAlign;
  std::string vImageAlign;
  std::string onErrorType;
  int64_t radius = 0;
  std::string direction;
  std::string style;
  std::string positionType;
  std::string stretchType;
  std::string overflowType;
  // JasperReports repeats values by default, so the useful setting is false and must survive
  // serialising.
  std::optional<bool> printRepeatedValues;
  std::optional<bool> removeLineWhenBlank;
  std::optional<bool> printWhenDetailOverflows;
  std::optional<bool> runToBottom;
  int64_t columnBreakOffset = 0;
  std::optional<bool> repeatColumnHeaders;
  std::optional<bool> repeatRowHeaders;
  std::optional<bool> ignoreWidth;

  std::optional<Pen> pen;
  std::optional<Box> box;
  CData printWhenExpression;
  // An empty string is not the same as no value: text = "" produces an empty text child, whereas
  // std::nullopt produces none.
  CData text;
  CData expression;
  CData patternExpression;
  CData connectionExpression;
  CData dataSourceExpression;
  CData titleExpression;
  CData subtitleExpression;
  // The children only some kinds have are held on the heap: the record stays small to move.
  Boxed<ChartDataset> dataset;
  Boxed<ChartPlot> plot;
  // Shared by two kinds: subreports pass values through it, and crosstabs declare their parameters
  // in it with a class.
  std::vector<SubreportParameter> parameters;
  std::vector<SubreportReturnValue> returnValues;
  // Makes the record recursive, for frames and the like. Copying an Element therefore copies its
  // whole subtree, so moving is preferable for large ones.
  std::vector<Element> elements;
  std::vector<Property> properties;
  Boxed<Component> component;
  Boxed<CrosstabCellContents> headerCell;
  std::vector<CrosstabRowGroup> rowGroups;
  std::vector<CrosstabColumnGroup> columnGroups;
  std::vector<CrosstabMeasure> measures;
  std::vector<CrosstabCell> cells;

  template <class V>
  void Describe(V& v) {
    v.Attr("kind", kind, Always);
    v.Attr("uuid", uuid, OmitEmpty);
    v.Attr("key", key, OmitEmpty);
    v.Attr("x", x, Always);
    v.Attr("y", y, Always);
    v.Attr("width", width, Always);
    v.Attr("height", height, Always);
    v.Attr("chartType", chartType, OmitEmpty);
    v.Attr("customizerClass", customizerClass, OmitEmpty);
    v.Attr("showLegend", showLegend, OmitEmpty);
    v.Attr("evaluationTime", evaluationTime, OmitEmpty);
    v.Attr("evaluationGroup", evaluationGroup, OmitEmpty);
    v.Attr("forecolor", forecolor, OmitEmpty);
    v.Attr("backcolor", backcolor, OmitEmpty);
    v.Attr("mode", mode, OmitEmpty);
    v.Attr("fontName", fontName, OmitEmpty);
    v.Attr("fontSize", fontSize, OmitEmpty);
    v.Attr("bold", bold);
    v.Attr("italic", italic);
    v.Attr("underline", underline);
    v.Attr("hTextAlign", hTextAlign, OmitEmpty);
    v.Attr("vTextAlign", vTextAlign, OmitEmpty);
    v.Attr("pattern", pattern, OmitEmpty);
    v.Attr("textAdjust", textAdjust, OmitEmpty);
    v.Attr("blankWhenNull", blankWhenNull);
    v.Attr("scaleImage", scaleImage, OmitEmpty);
    v.Attr("hImageAlign", hImageAlign, OmitEmpty);
    v.Attr("vImageAlign", vImageAlign, OmitEmpty);
    v.Attr("onErrorType", onErrorType, OmitEmpty);
    v.Attr("radius", radius, OmitEmpty);
    v.Attr("direction", direction, OmitEmpty);
    v.Attr("style", style, OmitEmpty);
    v.Attr("positionType", positionType, OmitEmpty);
    v.Attr("stretchType", stretchType, OmitEmpty);
    v.Attr("overflowType", overflowType, OmitEmpty);
    v.Attr("printRepeatedValues", printRepeatedValues);
    v.Attr("removeLineWhenBlank", removeLineWhenBlank);
    v.Attr("printWhenDetailOverflows", printWhenDetailOverflows);
    v.Attr("runToBottom", runToBottom);
    v.Attr("columnBreakOffset", columnBreakOffset, OmitEmpty);
    v.Attr("repeatColumnHeaders", repeatColumnHeaders);
    v.Attr("repeatRowHeaders", repeatRowHeaders);
    v.Attr("ignoreWidth", ignoreWidth);

    // Children follow a fixed order however the emitter filled the members. A pen set after the
    // nested elements still precedes them in the output.
    v.Child("pen", pen);
    v.Child("box", box);
    v.Text("printWhenExpression", printWhenExpression);
    v.Text("text", text);
    v.Text("expression", expression);
    v.Text("patternExpression", patternExpression);
    v.Text("connectionExpression", connectionExpression);
    v.Text("dataSourceExpression", dataSourceExpression);
    v.Text("titleExpression", titleExpression);
    v.Text("subtitleExpression", subtitleExpression);
    v.Child("dataset", dataset);
    v.Child("plot", plot);
    v.List("parameter", parameters);
    v.List("returnValue", returnValues);
    v.List("element", elements);
    v.List("property", properties);
    v.Child("component", component);
    v.Child("headerCell", headerCell);
    v.List("rowGroup", rowGroups);
    v.List("columnGroup", columnGroups);
    v.List("measure", measures);
    v.List("cell", cells);
  }
};

// This and the next definition wait until Element is complete, because visiting a list of elements
// needs the full type.
template <class V>
void ListContents::Describe(V& v) {
  v.Attr("height", height, Always);
  // Only the height is mandatory; a width of 0 counts as unset.
  v.Attr("width", width, OmitEmpty);
  v.List("element", elements);
}

template <class V>
void CrosstabCellContents::Describe(V& v) {
  v.Attr("mode", mode, OmitEmpty);
  v.Attr("backcolor", backcolor, OmitEmpty);
  v.Attr("style", style, OmitEmpty);
  v.List("element", elements);
  // The box comes after the elements here but before them in Element, so the two tables must not
  // be aligned for the sake of symmetry.
  v.Child("box", box);
}

// A band inside detail, groupHeader or groupFooter.
struct Band {
  int64_t height = 0;
  std::vector<Element> elements;

  template <class V>
  void Describe(V& v) {
    v.Attr("height", height, Always);
    v.List("element", elements);
  }
};

// title, pageHeader, columnHeader, columnFooter, pageFooter and summary hold their elements
// themselves.
struct BandSection {
  int64_t height = 0;
  std::vector<Element> elements;

  template <class V>
  void Describe(V& v) {
    v.Attr("height", height, Always);
    v.List("element", elements);
  }
};

// detail, groupHeader and groupFooter.
struct BandList {
  // Exists for the extra nesting level of its sections. With no bands it still yields an empty
  // section element; leave the enclosing optional unset to have no section at all.
  std::vector<Band> bands;

  template <class V>
  void Describe(V& v) {
    v.List("band", bands);
  }
};

struct Group {
  std::string name;
  // Plain bools suffice for these three flags because false is also the JasperReports default, so
  // omitting it loses nothing.
  bool startNewPage = false;
  bool reprintHeaderOnEachPage = false;
  bool keepTogether = false;
  // A new group instance begins whenever this value changes between consecutive records, so the
  // data must arrive sorted accordingly.
  CData expression;
  std::optional<BandList> groupHeader;
  std::optional<BandList> groupFooter;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("startNewPage", startNewPage, OmitEmpty);
    v.Attr("reprintHeaderOnEachPage", reprintHeaderOnEachPage, OmitEmpty);
    v.Attr("keepTogether", keepTogether, OmitEmpty);
    v.Text("expression", expression);
    v.Child("groupHeader", groupHeader);
    v.Child("groupFooter", groupFooter);
  }
};

// The root: jasperReport.
struct Design {
  std::string name;
  std::string language;
  int64_t pageWidth = 0;
  int64_t pageHeight = 0;
  // Zero means unset and is left out, and JasperReports then uses a single column. columnWidth and
  // the margins are always written, even as 0.
  int64_t columnCount = 0;
  int64_t columnWidth = 0;
  int64_t columnSpacing = 0;
  int64_t leftMargin = 0;
  int64_t rightMargin = 0;
  int64_t topMargin = 0;
  int64_t bottomMargin = 0;
  std::string orientation;
  std::string whenNoDataType;
  bool summaryNewPage = false;
  bool summaryWithPageHeaderAndFooter = false;
  std::string uuid;

  std::vector<Property> properties;
  std::vector<Style> styles;
  std::vector<Dataset> datasets;
  std::vector<Parameter> parameters;
  std::optional<Query> query;
  std::vector<Field> fields;
  std::vector<SortField> sortFields;
  std::vector<Variable> variables;
  // Order is significant: the first group is the outermost, and a break in it also breaks the
  // groups after it.
  std::vector<Group> groups;
  std::optional<BandSection> title;
  std::optional<BandSection> pageHeader;
  std::optional<BandSection> columnHeader;
  // The one page section that is a list of bands; the sections around it hold their elements
  // directly.
  std::optional<BandList> detail;
  std::optional<BandSection> columnFooter;
  std::optional<BandSection> pageFooter;
  std::optional<BandSection> summary;

  template <class V>
  void Describe(V& v) {
    v.Attr("name", name, Always);
    v.Attr("language", language, Always);
    v.Attr("pageWidth", pageWidth, Always);
    v.Attr("pageHeight", pageHeight, Always);
    v.Attr("columnCount", columnCount, OmitEmpty);
    v.Attr("columnWidth", columnWidth, Always);
    v.Attr("columnSpacing", columnSpacing, OmitEmpty);
    v.Attr("leftMargin", leftMargin, Always);
    v.Attr("rightMargin", rightMargin, Always);
    v.Attr("topMargin", topMargin, Always);
    v.Attr("bottomMargin", bottomMargin, Always);
    v.Attr("orientation", orientation, OmitEmpty);
    v.Attr("whenNoDataType", whenNoDataType, OmitEmpty);
    v.Attr("summaryNewPage", summaryNewPage, OmitEmpty);
    v.Attr("summaryWithPageHeaderAndFooter", summaryWithPageHeaderAndFooter, OmitEmpty);
    v.Attr("uuid", uuid, OmitEmpty);

    // From here on the call order fixes the layout of the whole document: shared definitions
    // first, then data, then the sections from top to bottom. Moving a line changes the output
    // that the layout test compares exactly.
    v.List("property", properties);
    v.List("style", styles);
    v.List("dataset", datasets);
    v.List("parameter", parameters);
    v.Child("query", query);
    v.List("field", fields);
    v.List("sortField", sortFields);
    v.List("variable", variables);
    v.List("group", groups);
    v.Child("title", title);
    v.Child("pageHeader", pageHeader);
    v.Child("columnHeader", columnHeader);
    v.Child("detail", detail);
    v.Child("columnFooter", columnFooter);
    v.Child("pageFooter", pageFooter);
    v.Child("summary", summary);
  }
};

// The design as XML: two-space indentation, no self-closing tags, no line break after the root.
// The preamble is not part of it.
std::string MarshalDesign(const Design& design);
void AppendDesign(std::string& out, const Design& design);
// Appends the same form of one element at the given nesting level (for tests of one emitter).
std::string MarshalElement(const Element& element, int level = 0);

// Reads a design with the same records. Fails on malformed XML, an encoding other than UTF-8,
// a root other than jasperReport and an attribute that does not fit its record (a fractional
// x, an unusual boolean); unknown elements and attributes are ignored.
Result<Design> UnmarshalDesign(std::string_view data);

// Text made safe for XML: every character XML does not allow, and every invalid UTF-8 byte,
// becomes U+FFFD.
std::string ValidXMLText(std::string_view text);

}  // namespace orvane::jrxml
