// The per-call state of the writer, shared by the section, group and element emitters.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jrxml/design_check.h"
#include "jrxml/records.h"
#include "model/patterns.h"
#include "model/report.h"

namespace orvane::jrxml {

using IDSet = std::unordered_set<std::string>;

class ReportEmitter {
 public:
  explicit ReportEmitter(const model::Report& report);

  const model::Report& report() const { return report_; }

  // Elements, dispatched by kind. Kinds without a writer give nothing.
  std::vector<Element> elementXML(const model::Element& element);

  // Sections and groups.
  BandSection bandSectionXML(const model::Band& band);
  std::optional<BandList> detailSectionXML();
  void appendDesignerGroup(Design& design, const model::Group& group);
  Band bandXMLExcluding(const model::Band& band, const IDSet* excluded);
  Band bandXMLFromElementIDs(const std::vector<std::string>& ids);
  std::vector<std::string> trailingVisualIDs();

  // Element pieces other element writers build on.
  Element baseElement(std::string_view kind, const model::Element& element);
  Element frameElement(const model::Element& element);
  Element staticTextXML(const model::Element& element);
  Element textFieldXML(const model::Element& element);
  Element imageXML(const model::Element& element);
  // Nothing when the element names a compiled report outside the project's reports folder.
  std::optional<Element> subreportXML(const model::Element& element);
  // Whether the sibling the element runs is loaded and has no query.
  bool subreportHasNoQuery(const model::Element& element);
  Element chartXML(const model::Element& element);
  // The counter of a record-count series (its index in the chart's whole list), or empty.
  std::string chartCountVariable(std::string_view elementId, size_t seriesIndex) const;
  // The variable that adds up the chart's series value per category; empty for none.
  std::string chartSumVariable(std::string_view elementId, size_t seriesIndex) const;
  std::vector<Element> tableXML(const model::Element& element);
  // The run a table outside the Detail band lists its rows through; nothing for a table that
  // prints its band's record.
  std::optional<DatasetRun> tableRowsRun(const model::Element& element);
  Element listXML(const model::Element& element);
  Element crosstabXML(const model::Element& element);
  Element frequencyTableXML(const model::Element& element);
  Element barcodeXML(const model::Element& element);
  Element qrCodeXML(const model::Element& element);

  // Report-scope totals that table footers show and the report does not declare yet.
  const std::vector<model::Variable>& footerTotals() const { return footerTotals_; }
  // The totals of tables that list rows of a run of their own: by sub-dataset, the variables
  // that add up the run's rows; and the report's variables the runs hand them back to.
  const std::map<std::string, std::vector<Variable>>& runTotals() const { return runTotals_; }
  const std::vector<Variable>& returnedTotals() const { return returnedTotals_; }
  // Maps, and the labelled frames of legends, scale bars, north arrows and maps no renderer draws.
  Element mapXML(const model::Element& element);
  Element mapDecorationXML(const model::Element& element);

  // Conditional styles created while elements are written, in creation order.
  std::vector<Style>& conditionalStyles() { return conditionalStyles_; }
  // What was left out of the design and why, for the log.
  std::vector<std::string>& warnings() { return warnings_; }
  // The first reason the engine would refuse the design, or empty.
  const std::string& refusal() const { return refusal_; }
  // The run of the report's rows for a crosstab or frequency table in a band printed before
  // those rows are read (its sub-dataset goes to extraDatasets); nothing elsewhere, and
  // nothing with a refusal when the rows cannot be read twice.
  std::optional<DatasetRun> earlyCrosstabRun(const model::Element& element);
  // A run of the report's rows of the element's own, wherever it stands (its sub-dataset goes
  // to extraDatasets): in a group band only the current group's rows unless the element reads
  // the entire report; nothing where ownRowsFault says the rows cannot be read again.
  std::optional<DatasetRun> ownRowsRun(const model::Element& element);
  std::vector<Dataset>& extraDatasets() { return extraDatasets_; }
  // Refuses the element when its format pattern cannot be read by the library.
  void checkPattern(const model::Element& element, std::string_view pattern,
                    model::PatternKind kind);
  // Keeps the first refusal, naming the element by its label and band (the id goes to the log).
  void refuseElement(const model::Element& element, std::string_view why);

  // The design name of a group of the report: sanitised, unique among the groups (with the
  // "__gch" companion a column header may need), and never one whose count variable
  // <name>_COUNT the engine or the report already declares.
  const std::string& groupName(const model::Group& group) const;
  // The design name of the first group of that stored name, or empty when there is none.
  std::string groupNameOf(std::string_view storedName) const;

  // Hooks of the conditional formats: elements keep their own look until those are wired in.
  void applyRulesToElement(Element& record, const model::Element& element,
                           std::string_view styleName);
  void applyConditionalVisibility(Element& record, const model::Element& element);

  const model::Element* ElementByID(std::string_view id) const;
  const ElementsByID& elementsByID() const { return byID_; }
  // The band an element sits in (BandByID), remembering the last one asked for.
  const model::Band* BandOf(const model::Element& element) const;
  // The direct children of a frame in its band's drawing order (ChildElementIDs), from an
  // index built once so that nested frames stay linear.
  const std::vector<const model::Element*>& Children(const model::Element& frame) const;
  // The items of one of the report's bands with the elements they name (nullptr for none), in
  // drawing order; nullptr for a band that is not one of the report's.
  using BandItem = std::pair<const std::string*, const model::Element*>;
  const std::vector<BandItem>* BandItems(const model::Band& band) const;

  // What the one walk over the elements found for the design's other parts: lists with columns
  // (by id), whether a pie reads the report's own rows, and the style names in use (trimmed).
  const std::vector<const model::Element*>& listElements() const { return lists_; }
  bool pieOnReportRows() const { return pieOnReportRows_; }
  const std::set<std::string>& usedStyleNames() const { return usedStyles_; }
  // The innermost group whose column header repeats as a tabular continuation, or nullptr.
  const model::Group* innermostTabularContinuationGroup();

 private:
  // A rectangle's record: tables and lists without columns draw one.
  Element rectangleXML(const model::Element& element);
  // The common kinds' records written into an empty one, in their place in the element list.
  void baseInto(Element& record, std::string_view kind, const model::Element& element);
  void staticTextInto(Element& record, const model::Element& element);
  void textFieldInto(Element& record, const model::Element& element);
  void imageInto(Element& record, const model::Element& element);
  void rectangleInto(Element& record, const model::Element& element);
  void roundedRectangleInto(Element& record, const model::Element& element);
  void ellipseInto(Element& record, const model::Element& element);
  void lineInto(Element& record, const model::Element& element);
  void frameInto(Element& record, const model::Element& element);
  // elementXML, appended to the list, with the bounds checked.
  void appendElementRecords(std::vector<Element>& out, const model::Element& element);
  void appendElementKind(std::vector<Element>& out, const model::Element& element);
  void assignTabularContinuationFooters(Group& outer, Group& inner, const model::Band* footer,
                                        const model::Group& group);

  void nameGroups();
  // Refuses records the engine would: negative positions or sizes, a bottom below the band, a
  // right edge past the frame.
  void checkBounds(const model::Element& element, const Element& record);
  // The component element of a barcode or QR code around its component.
  Element codeComponentXML(const model::Element& element, Component component);
  // The name of the report-scope total of a column, declared once per design.
  std::string footerTotalName(const model::TableColumn& column);
  // The report variable a run's total of a column is handed back to, or empty when the
  // column's field cannot be totalled over the run's rows.
  std::string runTotalName(const model::Element& table, size_t column, DatasetRun& run);

  // The counters of record-count series, planned on first use: charts in group bands are
  // written before the design's own variables are complete.
  struct ChartCounts {
    // By the dataset they count in: "" for the report's own, else a sub-dataset's name.
    std::map<std::string, std::vector<Variable>> variables;
    std::unordered_map<std::string, std::string> byElementSeries;
    // The maps that add a series' value up per category, by element and series.
    std::unordered_map<std::string, std::string> sumsByElementSeries;
  };
  const ChartCounts& chartCounts() const;
  friend void injectChartCountInfra(Design& design, ReportEmitter& em);

  const model::Report& report_;
  std::vector<Style> conditionalStyles_;
  std::vector<std::string> warnings_;
  std::vector<Dataset> extraDatasets_;
  std::string refusal_;
  std::unordered_map<const model::Group*, std::string> groupNames_;
  std::optional<model::Report> totalsScratch_;
  std::vector<model::Variable> footerTotals_;
  std::map<std::string, std::vector<Variable>> runTotals_;
  std::vector<Variable> returnedTotals_;
  mutable std::optional<ChartCounts> chartCounts_;
  std::unordered_map<std::string_view, const model::Element*> byID_;
  // By the frame's band id and the frame's id, both held by the report.
  struct BandFrameHash {
    size_t operator()(const std::pair<std::string_view, std::string_view>& k) const {
      return std::hash<std::string_view>{}(k.first) * 31 + std::hash<std::string_view>{}(k.second);
    }
  };
  std::unordered_map<std::pair<std::string_view, std::string_view>,
                     std::vector<const model::Element*>, BandFrameHash>
      children_;
  // By the band's place in the report's list.
  std::vector<std::vector<BandItem>> bandItems_;
  // Charts in band order, each once.
  std::vector<const model::Element*> bandCharts_;
  std::vector<const model::Element*> lists_;
  bool pieOnReportRows_ = false;
  std::set<std::string> usedStyles_;
  mutable const model::Band* lastBand_ = nullptr;
  bool innermostKnown_ = false;
  const model::Group* innermost_ = nullptr;
  int frameDepth_ = 0;
};

// The format a value of that field or calculated field is printed with; either for a name that
// is neither.
model::PatternKind valuePatternKind(const model::Report& report, std::string_view name);
// The pattern a value prints with when its element names none, as the data holds it: a
// field's, a total's or a calculated field's (model::FieldPrintPattern); empty for others.
std::string dataPattern(const model::Report& report, const model::Expression& binding);

// The pattern a table or list column prints its numbers with when it names none
// (model::ColumnValuePattern) by the field it shows: one of fields when given, else a field or
// calculated field of the report; empty for any other column.
std::string cellValuePattern(const model::Report& report, std::string_view fieldName,
                             const std::vector<model::Field>* fields = nullptr);

// The collation texts sort in wherever the design orders them (groups, crosstab and frequency
// categories, chart categories): the report locale's (Czech "Č" after "C", "Ch" after "H"),
// the root order (Ł beside L, Ż beside Z) for a locale that names no language ICU tailors.
std::string textCollatorExpression();
// The comparator a crosstab's group of texts orders its values with, in that collation;
// nothing for values of any other class, which keep their natural order.
CData textBucketComparator(std::string_view bucketClass);

// Prints the text whole in its box, in a smaller font where it needs one (a static text becomes
// a text field of its literal).
void shrinkToFit(Element& r);

// A report variable as the design declares it.
Result<Variable> variableXML(const model::Variable& variable, const ReportEmitter& em,
                             bool withResetGroup);

// The records of a report-scope total of a dataset whose fields are those of fieldsOf: the
// variable, and the exact sum beside it that a total of exact decimals reads.
Status appendTotalRecords(std::vector<Variable>& out, const model::Report& fieldsOf,
                          const model::Variable& total, const ReportEmitter& em,
                          std::unordered_set<std::string>& taken);

// The band rectangles that paint a band's background and bottom rule.
std::vector<Element> bandBackgroundElement(const model::Report& report, const model::Band& band);
const model::Group* innermostTabularContinuationGroup(const model::Report& report);

// An element record of the kind with the element's uuid (when valid) and bounds only.
Element elementBox(std::string_view kind, const model::Element& element);
// The text a map drawn by the map library prints over its frame when it could not be drawn.
Element mapMessageXML(const Element& map);
void boxInto(Element& record, std::string_view kind, const model::Element& element);
// A position or size in whole points, the fraction dropped.
int64_t WholePoints(double v);
// The pen of borders, lines and frame boxes.
Pen makePen(std::string_view color, std::string_view style, double width);
void applyFont(Element& record, const std::optional<model::Font>& font);
// The library's own spelling of a word it knows, matched in any case after trimming; empty for
// anything else, which it would refuse.
std::string libraryWord(std::string_view value, std::initializer_list<std::string_view> words);
// The library's stretch type for a stored one; empty for none (NoStretch) or a word it lacks.
std::string jasperStretchType(std::string_view stored);
// A whole-point line box kept inside its container: a horizontal line one point high, a
// vertical one one point wide, centred on the drawn line.
void fitLineBox(Element& record, bool vertical, int64_t containerWidth, int64_t containerHeight);
// Records that grow with their rows when filled: crosstabs, sub-reports, list and table
// components, and frames that hold one.
bool recordStretches(const Element& record);
// Every record from `first` on that lies below a growing record it shares columns with floats
// with it (positionType "Float"), unless it already has a position type; otherwise the library
// keeps it in place and prints the grown record over it.
void floatBelowStretching(std::vector<Element>& records, size_t first = 0);
// sanitizeName of prefix + "_" + id.
std::string conditionalStyleName(std::string_view prefix, std::string_view id);

}  // namespace orvane::jrxml
