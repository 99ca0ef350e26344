// Reports made from a fixed seed through the model's own operations, plausible ones and hostile
// ones, all written by Generate and compiled and filled by the real runners in one JVM: the
// writer must never hand the library a design it refuses.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/process.h"
#include "design/service.h"
#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/crosstab.h"
#include "model/frequency_table.h"
#include "model/subreports.h"
#include "model/calculated_fields.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "model/normalize.h"
#include "model/parameters.h"
#include "model/styles.h"
#include "model/summary_expr.h"
#include "model/totals.h"

namespace orvane::jrxml {
namespace {

// One engine seeded with this value feeds each draw in the test, so adding, dropping or reordering
// a single draw changes the reports made after it, and with them what the coverage check at the
// end finds. The standard distributions differ between library implementations, so the same seed
// gives other reports elsewhere.
constexpr uint64_t kSeed = 20261215;
// Indexes 0 to 299 are plausible and 300 to 599 hostile. A plausible design must pass the model,
// Generate, the compiler and the fill; a hostile one may be refused, but only with a message.
constexpr int kPlausible = 300;
constexpr int kHostile = 300;

// The class decides what Value puts in the rows. Where it is empty, or where no branch of Value
// knows it, the data type is asked and a text is the last resort.
struct FieldSpec {
  const char* name;
  const char* cls;
  const char* dataType;
};
// The order matters in two places: Plausible describes the first field as the city, and the class
// change in Mutate overwrites index 2, which is qty. Put new fields at the end.
const FieldSpec kFields[] = {
    {"city", "java.lang.String", "text"},      {"region", "java.lang.String", "text"},
    {"qty", "java.lang.Integer", "integer"},   {"price", "java.lang.Double", "double"},
    {"amount", "java.math.BigDecimal", "double"}, {"big", "java.lang.Long", "integer"},
    {"active", "java.lang.Boolean", "boolean"}, {"day", "java.util.Date", "date"},
    {"stamp", "java.sql.Timestamp", "date"},
    {"geom", "org.locationtech.jts.geom.Geometry", "geometry"},
    {"unit price", "java.lang.Double", "double"}, {"größe", "java.lang.Integer", "integer"},
    {"note", "", ""},
};
// These must be names in kFields with a number class: they become sums, averages, chart values and
// the category of scatter charts.
const char* const kNumeric[] = {"qty", "price", "amount", "big", "unit price", "größe"};
// Highest and Lowest need values that can be compared, not numbers, so texts, dates and the
// boolean are here while geom is left out.
const char* const kOrdered[] = {"city", "region", "qty", "price", "day", "stamp", "active"};

// These hold what is awkward to write into XML or an expression: the end of a CDATA section,
// dollar signs, control characters, quotes and right-to-left scripts. The space after \x07 has to
// stay: a hex escape takes in as many hex digits as follow, and the a of "and" is one.
const char* const kTexts[] = {
    "Total",        "Use $F{city} here", "Price in US$ (net)", "]]> ends a section",
    "a]]>b]]>",     "tab\there",         "bell\x07 and \x01 control", "line\nbreak\r\nagain",
    "مرحبا بالعالم", "שלום עולם",         "\"quoted\" and \\back", "$P{Rate} and $V{x}",
    "ünïcödé ✓",    "",                  "   "};

// The language tells how the expression is read: calc formulas name fields bare, while the java
// ones write them as $F{name}.
struct CalcSpec {
  const char* type;
  const char* expression;
  const char* language;
};
// UpsertCalculatedField has to accept each entry over kFields. A plausible report picks from this
// list, and a refusal there fails the test.
const CalcSpec kCalcs[] = {
    {"Text", "upper(city)", "calc"},        {"Text", "to_string(qty)", "calc"},
    {"Text", "trim(region) + \"$\"", "calc"}, {"Integer", "length(city)", "calc"},
    {"Integer", "round(price)", "calc"},    {"Integer", "ifnull(qty, 0) + 1", "calc"},
    {"Long", "round(price * qty)", "calc"}, {"Long", "to_long(big)", "calc"},
    {"Decimal", "price * qty", "calc"},     {"Decimal", "to_decimal(price)", "calc"},
    {"Decimal", "abs(qty - 10)", "calc"},   {"Decimal", "round(price, 1)", "calc"},
    {"Boolean", "qty > 5", "calc"},         {"Boolean", "city = \"Oslo\"", "calc"},
    {"Boolean", "to_boolean(active)", "calc"}, {"Date", "to_date(day)", "calc"},
    {"Date", "to_date(stamp)", "calc"},     {"DateTime", "to_timestamp(stamp)", "calc"},
    {"DateTime", "to_date(day)", "calc"},   {"Decimal", "TO_DECIMAL($F{price})", "java"},
    {"DateTime", "TO_DATE($F{day})", "java"}, {"Decimal", "ROUND($F{price}, 1)", "java"},
};

// A single-valued parameter takes the first default, or none where the list is empty; a multiple
// one takes the whole list.
struct ParamSpec {
  const char* type;
  const char* selection;
  std::vector<std::string> defaults;
};
// The defaults sit at the edges of what is still valid: 08 has a leading zero, 2147483647 is the
// largest Integer, 9000000000 fits only a Long, and 2024-02-29 is a leap day. Each entry must pass
// ValidateParameter once normalized.
const ParamSpec kParams[] = {
    {"Text", "", {"US$ (net) \"quoted\" $P{x}"}},
    {"Text", "", {"(a)"}},
    {"Integer", "", {"08"}},
    {"Integer", "", {"2147483647"}},
    {"Long", "", {"9000000000"}},
    {"Decimal", "", {"1.5"}},
    {"Double", "", {"-2e3"}},
    {"Boolean", "", {"TRUE"}},
    {"Date", "", {"2024-01-31"}},
    {"DateTime", "", {"2024-01-31 08:30"}},
    {"Long", "multiple", {"9000000000", "1"}},
    {"Integer", "multiple", {"08", "7"}},
    {"Text", "multiple", {"a$", "(b)"}},
    {"Date", "multiple", {"2024-01-01", "2024-02-29"}},
    {"Boolean", "multiple", {"false"}},
    {"Decimal", "", {}},
};
// AddParameters appends its loop index, giving names such as Country0 or rate_21, so two
// parameters of one report differ even when the same base name is picked twice.
const char* const kParamNames[] = {"Country", "Ländercode", "rate_2", "From", "Städte", "Limit"};

// Plausible reports draw from these: six and eight hex digits, lower case, the word transparent,
// and the empty string for no colour given.
const char* const kGoodColors[] = {"#FF0000", "#000000", "#FFCC00", "#33669980", "#00000000",
                                   "transparent", "#abcdef", ""};
// Only Mutate draws from these. They have the wrong digits, prefix or length, or are a plain
// colour name.
const char* const kBadColors[] = {"#GGGGGG", "0x00FF00", "#FF00FF00FF", "red", "#12345", "#"};

// Draws go through one shared engine, so a report depends on the draws made for the reports before
// it. A single report can therefore be made again only by running the loop from the start.
class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}
  // Both ends are included: Int(0, 4) can give 4. The distribution needs lo to be no greater than
  // hi.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // The upper end is left out, so std::floor(Real(0, 40)) gives 0 to 39. Callers with computed
  // limits raise hi first so that it does not fall below lo.
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <class T, size_t N>
  const T& Pick(const T (&list)[N]) {
    return list[static_cast<size_t>(Int(0, static_cast<int>(N) - 1))];
  }
  // The list must not be empty: with no entries the range would be 0 to -1, which the distribution
  // does not allow. Callers test for that before they pick a group, a parameter or a calculated
  // field. The answer refers into the list and lasts only as long as it does.
  template <class T>
  const T& Pick(const std::vector<T>& list) {
    return list[static_cast<size_t>(Int(0, static_cast<int>(list.size()) - 1))];
  }

 private:
  std::mt19937_64 rng_;
};

// What one generated report came to before the library saw it.
struct Made {
  model::Report report;
  // One object per row, keyed by field name. It starts as an array so that a report without rows
  // is written to the manifest as [] and not as null.
  nlohmann::json rows = nlohmann::json::array();
  std::string refusedBy;  // "model" when an operation refused, with the message
  // The test requires this to be filled whenever refusedBy is, since a refusal without words is a
  // failure even for a hostile report.
  std::string message;
  // An element a hostile change made that must be named when the design is refused.
  std::string named;
};

// One builder makes the whole run. The name lists belong to the report in hand and are cleared for
// each, while rowsTurn_ carries on from report to report.
class Builder {
 public:
  Builder(Gen& g, std::string png) : g_(g), png_(std::move(png)) {}

  // The steps build on each other: fields come before the formulas that read them, calculated
  // fields before the groups and elements that use them as keys and bindings, groups before the
  // kinds and totals that may sit in group bands. A step that is refused ends the report there
  // with the refusal recorded.
  Made Plausible(int index) {
    Made m;
    calcNames_.clear();
    paramNames_.clear();
    model::Report& r = m.report;
    r = model::NewReport(g_.Pick(kReportNames) + std::to_string(index));
    // Half the reports have a query and half get rows handed over once. KindBand reads this later
    // to decide where crosstabs and frequency tables may go.
    if (g_.Chance(0.5)) {
      r.dataSource.provider = "csv";
      r.query.mode = "sql";
      r.query.manualSql = "select * from rows where note <> ']]>'";
    }
    // Heights are set before any element exists because AddInto sizes elements to fit them. Bands
    // added later by AddGroups get theirs at the end of that method.
    for (auto& band : r.bands) band.height = g_.Int(20, 50);
    for (const auto& f : kFields) r.fields.push_back(model::Field{"", f.name, f.cls, f.dataType, ""});
    if (g_.Chance(0.3)) r.fields[0].description = "the city's name";
    m.rows = Rows();
    if (!Took(m, AddStyles(r))) return m;
    if (!Took(m, AddCalculated(r))) return m;
    if (!Took(m, AddParameters(r))) return m;
    if (!Took(m, AddGroups(r))) return m;
    AddElements(r);
    AddKinds(r);
    if (!Took(m, AddTotals(r))) return m;
    // The group goes after totals and elements have been placed, so its bands and whatever refers
    // to it must be cleaned up by RemoveGroup for the report to remain plausible.
    if (g_.Chance(0.3) && !r.groups.empty()) model::RemoveGroup(r, g_.Pick(r.groups).id);
    model::NormalizeReport(r);
    return m;
  }

  // A hostile report is a plausible one with one to three changes on top, so what breaks it sits
  // among ordinary content. The changes add up, and the loop stops at the first one the model
  // refuses.
  Made Hostile(int index) {
    Made m = Plausible(index);
    if (!m.refusedBy.empty()) return m;
    const int n = g_.Int(1, 3);
    for (int i = 0; i < n && m.refusedBy.empty(); ++i) Mutate(m);
    // A refused report is not normalized, as it goes no further. The others are normalized again
    // because the changes write straight into the report.
    if (m.refusedBy.empty()) model::NormalizeReport(m.report);
    return m;
  }

 private:
  static constexpr const char* kReportNames[] = {"Sales Report ", "2024 totals ", "#tag ",
                                                 "a.b ", "Ümsätze – ", "تقرير "};

  // Turns a failed result into the refusal fields of m and answers false, so that callers can
  // return at once. A result that succeeded leaves m untouched.
  template <class T>
  static bool Took(Made& m, const Result<T>& s) {
    if (s) return true;
    m.refusedBy = "model";
    m.message = s.error().message();
    return false;
  }

  // Values are in the JSON form the batch harness receives: numbers and booleans as they are,
  // dates, timestamps and geometries as text.
  nlohmann::json Value(const FieldSpec& f) {
    // About one value in ten is null whatever the class, so grouping, totals and bindings meet
    // missing values in ordinary reports.
    if (g_.Chance(0.1)) return nullptr;
    std::string cls = f.cls;
    if (cls == "java.lang.Integer") return g_.Int(-5, 40);
    // 9000000000 to 9000000009 lie above the largest Integer, so a place that narrows a Long to 32
    // bits would show.
    if (cls == "java.lang.Long") return 9000000000LL + g_.Int(0, 9);
    // Rounded to two decimals: 12.3456 becomes 1234.56, then 1235, then 12.35.
    if (cls == "java.lang.Double" || cls == "java.math.BigDecimal") {
      return std::round(g_.Real(-100, 1000) * 100) / 100;
    }
    if (cls == "java.lang.Boolean") return g_.Chance(0.5);
    // Months run from 01 to 09 and days from 10 to 19, for example 2024-07-13, so each date exists
    // whatever the draws.
    if (cls == "java.util.Date") return "2024-0" + std::to_string(g_.Int(1, 9)) + "-1" + std::to_string(g_.Int(0, 9));
    if (cls == "java.sql.Timestamp") return "2024-03-0" + std::to_string(g_.Int(1, 9)) + " 10:20:30";
    if (f.dataType == std::string("geometry")) return "POINT (1 2)";
    // The texts reached here are for city and region and also for note, which has neither class
    // nor data type. Some look like a field reference or end a CDATA section, so data is tested as
    // well as design text.
    static const char* const kCities[] = {"Oslo", "Bergen", "القاهرة", "$F{city}", "]]>", "Zürich"};
    return std::string(g_.Pick(kCities));
  }

  nlohmann::json Rows() {
    nlohmann::json rows = nlohmann::json::array();
    // One report in thirteen has no rows at all; the others have 1 to 12.
    const int n = g_.Int(0, 12) == 0 ? 0 : g_.Int(1, 12);
    for (int i = 0; i < n; ++i) {
      nlohmann::json row = nlohmann::json::object();
      for (const auto& f : kFields) row[f.name] = Value(f);
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // The name must stay Heading, since Make refers to the style by that name, and one hostile
  // change takes the first style to spoil its background.
  Status AddStyles(model::Report& r) {
    model::ReportStyle s;
    s.name = "Heading";
    s.font = model::Font{"DejaVu Sans", 12, true, false, false};
    s.foreground = g_.Pick(kGoodColors);
    s.background = g_.Pick(kGoodColors);
    model::UpsertStyle(r, s);
    return Ok();
  }

  Status AddCalculated(model::Report& r) {
    const int n = g_.Int(0, 5);
    for (int i = 0; i < n; ++i) {
      const CalcSpec& c = g_.Pick(kCalcs);
      // The index keeps names apart when the same formula is drawn twice, as in Calc0_Text and
      // Calc1_Text. One of the hostile group names is Calc0_Text, to clash with the first of
      // these.
      model::CalculatedField f{"", "Calc" + std::to_string(i) + "_" + c.type, c.expression, c.type,
                               c.language};
      ORVANE_TRY(model::UpsertCalculatedField(r, f));
      // Remembered only once the model has taken the field, so groups and bindings refer to
      // calculated fields that exist.
      calcNames_.push_back(f.name);
    }
    return Ok();
  }

  // Each parameter is normalized first and validated in that form, the one then stored. A refusal
  // leaves through the macro and the parameter is not added.
  Status AddParameters(model::Report& r) {
    const int n = g_.Int(0, 5);
    for (int i = 0; i < n; ++i) {
      const ParamSpec& spec = g_.Pick(kParams);
      model::Parameter p;
      p.name = std::string(g_.Pick(kParamNames)) + std::to_string(i);
      p.type = spec.type;
      p.selection = spec.selection;
      if (std::string(spec.selection) == "multiple") {
        p.defaultValues = spec.defaults;
      } else if (!spec.defaults.empty()) {
        p.defaultValue = spec.defaults.front();
      }
      p.hidden = g_.Chance(0.3);
      p = model::NormalizeParameter(p);
      ORVANE_TRY(model::ValidateParameter(p));
      r.parameters.push_back(std::move(p));
    }
    return Ok();
  }

  // Two groups of one report may draw the same name, or names that differ only in a space and a
  // hyphen, or ones such as PAGE and COLUMN. These are plausible here, so the writer must come up
  // with names the library accepts.
  Status AddGroups(model::Report& r) {
    static const char* const kNames[] = {"By Region", "By-Region", "PAGE", "Région", "COLUMN",
                                         "Report", "g"};
    static const char* const kOrders[] = {"", "Ascending", "descending", "DESC", "desc"};
    static const char* const kModes[] = {"never", "everyPage", "tabularContinuation", "firstPage"};
    const int n = g_.Int(0, 2);
    for (int i = 0; i < n; ++i) {
      model::GroupOptions o;
      o.name = g_.Pick(kNames);
      std::vector<std::string> keys = {"city", "region", "active", "day"};
      for (const auto& c : calcNames_) keys.push_back(c);
      o.fieldName = g_.Pick(keys);
      o.sortOrder = g_.Pick(kOrders);
      o.keepTogether = g_.Chance(0.5);
      o.reprintHeader = g_.Chance(0.5);
      o.autoPopulate = g_.Chance(0.5);
      model::Group g = model::AddGroupWithOptions(r, o);
      // g is a local copy, so the column header settings reach the report only through
      // UpdateGroup.
      if (g_.Chance(0.6)) {
        g.showGroupColumnHeader = true;
        g.groupColumnHeaderRepeat = g_.Pick(kModes);
        model::UpdateGroup(r, g);
      }
    }
    // Group bands were created after Plausible set the band heights, so they are raised here. The
    // maximum means a band is not made lower than it came.
    for (auto& band : r.bands) {
      if (!band.groupId.empty()) band.height = std::max<double>(band.height, g_.Int(20, 40));
    }
    return Ok();
  }

  model::Element Make(const std::string& kind, const model::Band& band, double maxW,
                      double maxH) {
    model::Element e = model::NewElement(kind, band.id, 0, 0);
    // The inner maximum keeps the range valid in a narrow frame: with maxW at 5 the draw is from 5
    // to 6 and floors to 5. The height below is guarded in the same way, with 1 as its least
    // value.
    double w = std::floor(g_.Real(5, std::max(6.0, std::min(maxW, 220.0))));
    double h = std::floor(g_.Real(1, std::max(2.0, maxH)));
    // The room left over bounds the position, so the element ends inside its parent: with maxW 100
    // and width 60, x is 0 to 39. Where the element is larger than the parent, the range closes to
    // 0.
    e.bounds = model::Rect{std::floor(g_.Real(0, std::max(0.0, maxW - w))),
                           std::floor(g_.Real(0, std::max(0.0, maxH - h))), w, h};
    if (kind == "line") {
      // Zero-size lines on the far edges, as the designer draws them.
      if (g_.Chance(0.5)) {
        e.bounds.height = 0;
        e.bounds.y = maxH;
        e.direction = "horizontal";
      } else {
        e.bounds.width = 0;
        e.bounds.x = maxW;
        e.direction = "vertical";
      }
    }
    if (g_.Chance(0.4)) e.backgroundColor = g_.Pick(kGoodColors);
    if (g_.Chance(0.3)) e.foregroundColor = g_.Pick(kGoodColors);
    if (g_.Chance(0.3)) e.border = model::Border{g_.Real(0, 3), g_.Pick(kGoodColors), "dashed"};
    if (g_.Chance(0.2)) e.fillEnabled = g_.Chance(0.5);
    if (g_.Chance(0.2)) e.opacity = 0.35;
    if (kind == "staticText") e.text = g_.Pick(kTexts);
    if (kind == "field") Bind(e);
    // The image is a literal path to the pixel file the test wrote. It exists for the whole run,
    // so plausible images have something to load.
    if (kind == "image") {
      e.imageSource = "Static";
      e.binding = model::Expression{"literal", "", "", "", png_};
      e.onErrorType = "Blank";
    }
    if (kind == "staticText" || kind == "field") {
      static const char* const kAlign[] = {"Left", "center", "RIGHT", "Justified", ""};
      e.horizontalAlign = g_.Pick(kAlign);
      if (g_.Chance(0.3)) e.font = model::Font{"DejaVu Sans", 9, g_.Chance(0.5), false, false};
      if (g_.Chance(0.3)) e.styleName = "Heading";
      if (g_.Chance(0.4)) e.conditionalFormatting.push_back(Rule());
    }
    if (kind == "frame" || kind == "image") {
      if (g_.Chance(0.3)) e.conditionalFormatting.push_back(Rule());
    }
    return e;
  }

  // Two of the five draws mean a literal, and so does a draw of parameter or calculated field when
  // the report has none. Expression is filled by position: kind, field, parameter, variable,
  // literal. The name therefore has to stand in the slot that its kind reads.
  void Bind(model::Element& e) {
    const int kind = g_.Int(0, 4);
    if (kind == 0) {
      e.binding = model::Expression{"field", g_.Pick(kFields).name, "", "", ""};
    } else if (kind == 1 && !paramNames_.empty()) {
      e.binding = model::Expression{"parameter", "", g_.Pick(paramNames_), "", ""};
    } else if (kind == 2 && !calcNames_.empty()) {
      e.binding = model::Expression{"variable", "", "", g_.Pick(calcNames_), ""};
    } else {
      e.binding = model::Expression{"literal", "", "", "", g_.Pick(kTexts)};
    }
    // The pattern is drawn without regard to the bound value, so a date pattern may land on a text
    // or a number, and a plausible report must still compile and fill with it.
    static const char* const kPatterns[] = {"", "#,##0.00", "yyyy-MM-dd"};
    e.pattern = g_.Pick(kPatterns);
    static const char* const kTimes[] = {"", "Now", "report", "Page"};
    e.evaluationTime = g_.Pick(kTimes);
    e.blankWhenNull = g_.Chance(0.5);
  }

  // One condition with a random look. The conditions mix types on purpose: numbers, a boolean, a
  // text holding a parameter reference and a test for null.
  model::ConditionalFormatRule Rule() {
    model::ConditionalFormatRule rule;
    rule.id = "r";
    struct C {
      const char* field;
      const char* op;
      json::Value value;
    };
    const C conditions[] = {{"qty", ">", 5},          {"city", "contains", "$P{x}"},
                            {"city", "=", "Oslo"},    {"price", "<=", 10.5},
                            {"note", "isNull", nullptr}, {"region", "startsWith", "]]>"},
                            {"active", "=", true}};
    const C& c = g_.Pick(conditions);
    model::ConditionalFormatCondition cond;
    cond.field = c.field;
    cond.operator_ = c.op;
    // A test for null has nothing to compare with, so the condition's value is left unset for it
    // and not set to a JSON null.
    if (!c.value.is_null()) cond.value = c.value;
    rule.conditions.push_back(cond);
    rule.bold = g_.Chance(0.5);
    rule.textColor = g_.Pick(kGoodColors);
    if (g_.Chance(0.5)) rule.backgroundColor = g_.Pick(kGoodColors);
    if (g_.Chance(0.2)) rule.visible = false;
    return rule;
  }

  // Fills one parent with elements and calls itself for each frame with the frame's own width and
  // height, as children are placed relative to their frame. The top level gets up to four
  // elements, a frame up to two.
  void AddInto(model::Report& r, const model::Band& band, const std::string& parent, double w,
               double h, int depth) {
    static const char* const kKinds[] = {"staticText", "field",   "image", "rectangle",
                                         "roundedRectangle", "ellipse", "line",  "frame"};
    const int n = g_.Int(0, depth == 0 ? 4 : 2);
    for (int i = 0; i < n; ++i) {
      std::string kind = g_.Pick(kKinds);
      // This ends the recursion: a frame may hold a frame, but at the third level the draw becomes
      // a rectangle.
      if (kind == "frame" && depth >= 2) kind = "rectangle";
      model::Element e = Make(kind, band, w, h);
      e.parentElementId = parent;
      // The id and size are taken before the element is moved into the report, since the recursion
      // still needs them afterwards.
      const std::string id = e.id;
      const double fw = e.bounds.width, fh = e.bounds.height;
      model::AddElement(r, std::move(e));
      if (kind == "frame") AddInto(r, *model::BandByID(r, band.id), id, fw, fh, depth + 1);
    }
  }

  void AddElements(model::Report& r) {
    paramNames_.clear();
    for (const auto& p : r.parameters) paramNames_.push_back(p.name);
    const double width = r.page.columnWidth > 0 ? r.page.columnWidth : 500;
    // The ids are copied first and each band is looked up when its turn comes, so the loop does
    // not walk the band list while elements are being added to the report.
    std::vector<std::string> bandIds;
    for (const auto& b : r.bands) bandIds.push_back(b.id);
    for (const auto& id : bandIds) {
      const model::Band& band = *model::BandByID(r, id);
      AddInto(r, band, "", width, band.height, 0);
    }
  }

  // The band of the element kinds below: any band, though a crosstab or frequency table over
  // rows handed over once (no query) goes where the rows have been read.
  model::Band& KindBand(model::Report& r, bool readsRows) {
    const bool query = !model::AuthoritativeSQL(r).empty();
    // The pointers lead into the report's own band list and hold only until it changes.
    // AddKindsThrough copies the answer before it creates anything.
    std::vector<model::Band*> bands;
    for (auto& b : r.bands) {
      // Every band but the summary and the group footers counts as early. With a query the early
      // bands stay in the choice.
      const bool early = b.type != model::BandSummary && b.type != model::BandGroupFooter;
      if (readsRows && !query && early) continue;
      bands.push_back(&b);
    }
    // Crosstabs and frequency tables go round the bands, so that every band gets its share.
    if (readsRows) return *bands[rowsTurn_++ % bands.size()];
    return *g_.Pick(bands);
  }

  // The band's height as the band editor sets it, on the live band.
  static void Grow(design::Service& svc, const model::Band& band) {
    // Only the height comes from the caller's band, which was copied before the element was
    // created; the rest is read from the session again. Taking the larger height means that a band
    // is not lowered here.
    model::Band live = *model::BandByID(svc.Report(), band.id);
    live.height = std::max(live.height, band.height);
    svc.UpdateBand(live);
  }

  // Creates an element of the kind at the band's left as the page does, growing the band to
  // hold it; answers the element as the session stored it.
  model::Element Place(design::Service& svc, const std::string& kind, model::Band& band,
                       double w, double h) {
    band.height = std::max(band.height, h + g_.Int(0, 10));
    Grow(svc, band);
    // The new element is found by comparing ids: the one missing from this set is the one
    // CreateElement added.
    std::set<std::string> before;
    for (const auto& [id, e] : svc.Report().elements) before.insert(id);
    svc.CreateElement(kind, band.id, std::floor(g_.Real(0, 40)), 0, w, h);
    for (const auto& [id, e] : svc.Report().elements) {
      if (before.count(id) == 0) return e;
    }
    // The failure is recorded and the run goes on with an element that is not in the session, so
    // one bad kind does not hide what the other designs would show.
    ADD_FAILURE() << "CreateElement made no " << kind;
    return model::NewElement(kind, band.id, 0, 0);
  }

  // Charts, codes, crosstabs, frequency tables, sub-reports, lists, tables and maps with their
  // decorations, set as the inspector and the wizards set them.
  void AddKinds(model::Report& r) {
    design::Service svc;
    // The session takes the report over, so r has nothing to offer until it is assigned again from
    // the session below.
    svc.SetReport(std::move(r), "");
    AddKindsThrough(svc);
    r = svc.Report();
  }

  // Through the editing session's own calls: CreateElement, then UpdateElement with what the
  // inspector and the wizards set.
  void AddKindsThrough(design::Service& svc) {
    static const char* const kKinds[] = {"chart",     "barcode",  "qrcode", "crosstab",
                                         "frequencyTable", "subreport", "list", "table",
                                         "map",       "legend",   "scaleBar", "northArrow"};
    const int n = g_.Int(2, 5);
    for (int i = 0; i < n; ++i) {
      const std::string kind = g_.Pick(kKinds);
      const bool readsRows = kind == "crosstab" || kind == "frequencyTable";
      // A copy, kept as the running wish for the height: each kind raises it as it learns its
      // size, and Grow carries only that height to the live band.
      model::Band band = KindBand(svc.MutableReport(), readsRows);
      const bool groupBand = !band.groupId.empty();
      model::Element e = Place(svc, kind, band, 220, 40);
      if (kind == "chart") {
        e.bounds.width = 260;
        e.bounds.height = 120;
        static const char* const kTypes[] = {"bar", "horizontalBar", "line", "area",
                                             "pie", "scatter", "stackedBar"};
        e.chartType = g_.Pick(kTypes);
        if (e.chartType == "horizontalBar") e.orientation = "Horizontal";
        static const char* const kCategories[] = {"city", "region", "qty", "day", "active"};
        // A scatter chart has numbers on both axes, so its category must be numeric; the other
        // types may run over texts, dates, numbers or booleans.
        e.categoryExpression = e.chartType == "scatter" ? g_.Pick(kNumeric) : g_.Pick(kCategories);
        // A pie gets a single series. The count is at least one for each type, which the use of
        // the first series further down relies on.
        const int series = e.chartType == "pie" ? 1 : g_.Int(1, 3);
        for (int k = 0; k < series; ++k) {
          model::ChartSeries cs;
          cs.id = "s" + std::to_string(k);
          cs.name = g_.Chance(0.5) ? "" : "Series " + std::to_string(k);
          // The chart wizard counts records and turns labels on for such a chart.
          cs.valueExpression = g_.Chance(0.3) ? "__record_count__" : g_.Pick(kNumeric);
          if (cs.valueExpression == "__record_count__") e.showLabels = true;
          if (g_.Chance(0.3)) cs.color = g_.Pick(kGoodColors);
          // Only later series may take a type or axis of their own: the first one keeps the
          // chart's type. Pie and scatter charts are left out of such mixtures.
          if (k > 0 && e.chartType != "pie" && e.chartType != "scatter" && g_.Chance(0.4)) {
            static const char* const kAxis[] = {"line", "area", "bar"};
            cs.chartType = g_.Pick(kAxis);
            cs.secondaryAxis = g_.Chance(0.5);
          }
          e.series.push_back(std::move(cs));
        }
        e.valueExpression = e.series.front().valueExpression;
        if (g_.Chance(0.3)) e.showLabels = true;
        static const char* const kPalettes[] = {"default", "pastel", "bright", "monochrome", ""};
        e.palette = g_.Pick(kPalettes);
        static const char* const kScopes[] = {"", "entireReport", "currentGroup"};
        e.datasetScope = g_.Pick(kScopes);
        band.height = std::max(band.height, 130.0);
      } else if (kind == "barcode") {
        struct Code {
          const char* symbology;
          const char* value;
        };
        // Values are Java string literals, hence the inner quotes. EAN and UPC values are given
        // without their check digit: EAN13 has 12 digits here, EAN8 7 and UPC-A 11.
        // Interleaved2Of5 encodes digits in pairs, so its value needs an even number of them.
        static const Code kCodes[] = {
            {"Code128", "\"ABC-123\""}, {"Code39", "\"ABC123\""}, {"EAN13", "\"590123412345\""},
            {"EAN8", "\"9638507\""},     {"UPC-A", "\"01234567890\""}, {"UPC-E", "\"0123456\""},
            {"Codabar", "\"12345\""},     {"Interleaved2Of5", "\"123456\""},
            {"POSTNET", "\"12345\""},     {"PDF417", "\"Orvane\""}, {"DataMatrix", "\"Orvane\""}};
        const Code& c = g_.Pick(kCodes);
        e.barcodeSymbology = c.symbology;
        e.expression = c.value;
        if (std::string(c.symbology) == "Code128" && g_.Chance(0.5)) {
          // String.valueOf on a null qty gives the text "null" and not a null, so the code still
          // has something to encode in such a row.
          e.expression = "String.valueOf($F{qty})";
        }
        static const char* const kTurns[] = {"0", "90", "180", "270"};
        e.barcodeOrientation = g_.Pick(kTurns);
        // Group is offered only in a group's own band, where there is a group to evaluate for. The
        // coverage check wants time:Group, so some code has to land in such a band.
        std::vector<std::string> times = {"Now", "Report", "Page", "Column", "Band"};
        if (groupBand) times.push_back("Group");
        e.evaluationTime = g_.Pick(times);
        static const char* const kStretch[] = {"NoStretch", "RelativeToTallestObject",
                                               "RelativeToBandHeight"};
        e.stretchType = g_.Pick(kStretch);
        e.bounds.height = 60;
        band.height = std::max(band.height, 70.0);
      } else if (kind == "qrcode") {
        static const char* const kLevels[] = {"L", "M", "Q", "H"};
        e.qrErrorCorrection = g_.Pick(kLevels);
        e.expression = g_.Chance(0.5) ? "$F{city}" : "\"https://example.org/?q=1\"";
        std::vector<std::string> times = {"Now", "Report", "Page", "Column", "Band"};
        if (groupBand) times.push_back("Group");
        e.evaluationTime = g_.Pick(times);
        e.bounds.width = e.bounds.height = 60;
        band.height = std::max(band.height, 70.0);
      } else if (kind == "crosstab") {
        // The flag and the position are set together, so a group does not ask for a total while
        // its position says None.
        auto group = [&](const char* field) {
          model::CrosstabGroup g;
          g.name = field;
          g.field = field;
          g.showTotal = g_.Chance(0.6);
          g.totalPosition = g.showTotal ? "End" : "None";
          return g;
        };
        // The row group may be region while a second column group is region too; then two groups
        // of one crosstab carry the same name, and the design must still compile.
        e.crosstabRowGroups = {group(g_.Chance(0.5) ? "region" : "city")};
        e.crosstabColumnGroups = {group("active")};
        if (g_.Chance(0.5)) e.crosstabColumnGroups.push_back(group("region"));
        model::CrosstabMeasure m;
        // The name decides the rest: Qty sums the qty field, Rows has no field and counts rows.
        m.name = g_.Chance(0.5) ? "Qty" : "Rows";
        m.field = m.name == "Qty" ? "qty" : "";
        m.calculation = m.name == "Qty" ? "Sum" : "Count";
        m.countRows = m.name == "Rows";
        if (g_.Chance(0.3)) m.formatPattern = "#,##0";
        e.crosstabMeasures = {m};
        e.crosstabShowRowTotals = g_.Chance(0.5);
        e.crosstabShowColumnTotals = g_.Chance(0.5);
        e.crosstabShowGrandTotal = g_.Chance(0.5);
        // The two widths differ enough that the same groups meet both a tight and a roomy box.
        e.bounds.width = g_.Chance(0.5) ? 200 : 420;
        e.bounds.height = 60;
        model::EnsureCrosstabDefaults(e);
      } else if (kind == "frequencyTable") {
        // The count, percent and total settings are left to the defaults; only the running total
        // and the bar are varied, as they add columns of their own to the printed table.
        e.categoryExpression = g_.Chance(0.5) ? "region" : "city";
        e.frequencyShowRunningTotal = g_.Chance(0.5);
        e.frequencyShowBar = g_.Chance(0.5);
        e.bounds.width = 300;
        e.bounds.height = 60;
        model::EnsureFrequencyTableDefaults(e);
      } else if (kind == "subreport") {
        // This key names the child report that the test puts first in the manifest, so it is
        // compiled before any design that runs it.
        e.subreportReportKey = "child";
        static const char* const kModes[] = {"same", "newQuery", "collection", "empty"};
        e.subreportDataSource = g_.Pick(kModes);
        static const char* const kCollections[] = {"", "bean", "json", "tableDataset"};
        // The kind applies to the collection mode alone. It may be drawn empty, and the coverage
        // check counts that as a form of its own.
        if (e.subreportDataSource == "collection") e.subreportCollectionKind = g_.Pick(kCollections);
        if (g_.Chance(0.3)) e.subreportConnection = "custom";
        if (g_.Chance(0.5)) {
          model::SubreportParameterMapping p;
          // Heading is the parameter kChildReport declares. Its class is Object, so the text of
          // city can be passed, null included.
          p.subreportParameter = "Heading";
          p.source = model::Expression{"field", "city", "", "", ""};
          e.subreportParameters.push_back(p);
        }
        model::EnsureSubreportDefaults(&e);
      } else if (kind == "list" || kind == "table") {
        e.bounds.width = 300;
        // At most three columns of 90 make 270, which fits the width of 300. The same field may be
        // drawn twice, so the ids c0 to c2 tell the columns apart.
        const int columns = g_.Int(1, 3);
        for (int k = 0; k < columns; ++k) {
          model::TableColumn c;
          c.id = "c" + std::to_string(k);
          c.fieldName = g_.Pick(kFields).name;
          c.header = c.fieldName;
          c.width = 90;
          e.columns.push_back(std::move(c));
        }
        e.bounds.height = kind == "list" ? 40 : 60;
        band.height = std::max(band.height, e.bounds.height);
      } else if (kind == "map") {
        e.source = "vectorTiles";
        e.bounds.width = 200;
        e.bounds.height = 100;
        band.height = std::max(band.height, 100.0);
      } else {
        // Decorations as narrow as the designer lets them be drawn.
        e.bounds.width = g_.Chance(0.5) ? 8 : 60;
        e.bounds.height = 30;
      }
      // Place grew the band for a height of 40 only, and the kinds have changed theirs since. The
      // band is raised before the element is stored, so the stored element fits its band from the
      // start.
      band.height = std::max(band.height, e.bounds.height);
      Grow(svc, band);
      svc.UpdateElement(std::move(e));
    }
  }

  Status AddTotals(model::Report& r) {
    const int n = g_.Int(0, 3);
    static const char* const kNumericCalcs[] = {"Sum", "Average", "Highest", "Lowest", "Count",
                                                "StandardDeviation"};
    for (int i = 0; i < n; ++i) {
      model::TotalOptions o;
      o.calculation = g_.Pick(kNumericCalcs);
      o.fieldName = g_.Pick(kNumeric);
      // The field drawn above is replaced for these two, which can work on anything that has an
      // order.
      if (o.calculation == "Highest" || o.calculation == "Lowest") o.fieldName = g_.Pick(kOrdered);
      // Counting only asks whether there is a value, so a geometry may be counted though it can be
      // neither summed nor compared.
      if (o.calculation == "Count" && g_.Chance(0.5)) o.fieldName = "geom";
      // Group scope needs the id of a group that exists, so a report without groups gets report
      // totals only.
      if (!r.groups.empty() && g_.Chance(0.5)) {
        o.scope = "Group";
        o.groupId = g_.Pick(r.groups).id;
      }
      o.pattern = g_.Chance(0.3) ? "#,##0.00" : "";
      auto placed = model::AddTotal(r, o);
      if (!placed) return Fail(placed.error());
    }
    if (g_.Chance(0.3)) {
      auto placed = model::AddSummaryExpression(
          r, model::SummaryExpression{.name = "Per row", .expression = "SUM(price) / COUNT(*)",
                                      .type = "Decimal", .scope = "Report"});
      if (!placed) return Fail(placed.error());
    }
    return Ok();
  }

  // One element picked by the seed alone: elements in band order, frame children after them
  // by kind, name and place (the map's order follows the random ids).
  model::Element* AnyElement(model::Report& r) {
    // Callers test for null, as a report may have ended up with no elements; the change then does
    // nothing to elements.
    if (r.elements.empty()) return nullptr;
    // Maps an element id to its band's index and its index within that band. Elements inside
    // frames may be missing here.
    std::map<std::string, std::pair<size_t, size_t>> placed;
    for (size_t b = 0; b < r.bands.size(); ++b) {
      for (size_t i = 0; i < r.bands[b].items.size(); ++i) {
        placed.emplace(r.bands[b].items[i], std::make_pair(b, i));
      }
    }
    std::vector<model::Element*> all;
    for (auto& [id, e] : r.elements) all.push_back(&e);
    auto key = [&](const model::Element* e) {
      auto it = placed.find(e->id);
      // An element found in no band gets the index one past the last band, so it sorts after those
      // that are placed directly.
      auto at = it == placed.end() ? std::make_pair(r.bands.size(), size_t(0)) : it->second;
      return std::make_tuple(at, e->type, e->name, e->bounds.x, e->bounds.y);
    };
    std::stable_sort(all.begin(), all.end(),
                     [&](const model::Element* a, const model::Element* b) { return key(a) < key(b); });
    // The draw is made over the sorted list, so the index points to the same place in the design
    // although ids differ between runs.
    return all[static_cast<size_t>(g_.Int(0, static_cast<int>(all.size()) - 1))];
  }

  // Most changes write to the report directly, past the checks of the model's operations, as a
  // damaged or hand-made file would. Those that must be refused set m.named to the element they
  // made, and the test fails if Generate accepts such a report.
  void Mutate(Made& m) {
    model::Report& r = m.report;
    switch (g_.Int(0, 13)) {
      case 0: {  // colours
        if (model::Element* e = AnyElement(r)) {
          e->backgroundColor = g_.Pick(kBadColors);
          e->foregroundColor = g_.Pick(kBadColors);
          e->border = model::Border{1, g_.Pick(kBadColors), "dotted"};
          // The rule starts out as a plausible one and then has both colours replaced, so the bad
          // colour is what stands out in it.
          e->conditionalFormatting.push_back(Rule());
          e->conditionalFormatting.back().textColor = g_.Pick(kBadColors);
          e->conditionalFormatting.back().backgroundColor = g_.Pick(kBadColors);
        }
        r.bands[static_cast<size_t>(g_.Int(0, static_cast<int>(r.bands.size()) - 1))]
            .backgroundColor = g_.Pick(kBadColors);
        r.bands.front().borderColor = g_.Pick(kBadColors);
        r.bands.front().borderWidth = 1;
        if (!r.styles.empty()) r.styles.front().background = g_.Pick(kBadColors);
        break;
      }
      case 1: {  // bounds
        if (model::Element* e = AnyElement(r)) {
          // Only one side of one element is changed. NaN compares false with everything, so a
          // simple range check written as two comparisons lets it through; infinity and 1e12 do
          // not fit an integer coordinate.
          const double bad[] = {-5, 1e12, std::nan(""), std::numeric_limits<double>::infinity(),
                                -0.5, 900};
          switch (g_.Int(0, 3)) {
            case 0: e->bounds.x = g_.Pick(bad); break;
            case 1: e->bounds.y = g_.Pick(bad); break;
            case 2: e->bounds.width = g_.Pick(bad); break;
            default: e->bounds.height = g_.Pick(bad); break;
          }
        }
        break;
      }
      // The groups are added to those the report has, and one name may be drawn more than once, so
      // names clash with each other as well as with the built-in ones.
      case 2: {  // group names
        static const char* const kNames[] = {"PAGE", "COLUMN", "REPORT", "", "  ", "x__gch", "x",
                                             "By Region", "By_Region", "Calc0_Text"};
        for (int i = g_.Int(1, 3); i > 0; --i) {
          model::GroupOptions o;
          o.name = g_.Pick(kNames);
          o.fieldName = "city";
          model::AddGroupWithOptions(r, o);
        }
        if (g_.Chance(0.3)) {
          // JasperReports gives each group a counter variable named after it with _COUNT added, so
          // for a group x this calculated field has the name of a built-in variable.
          model::CalculatedField c{"", "x_COUNT", "qty + 1", "Integer", "calc"};
          if (!Took(m, model::UpsertCalculatedField(r, c))) return;
        }
        break;
      }
      case 3: {  // parameter and variable names
        // The first three are parameters that JasperReports declares itself. Country0 may match a
        // parameter that AddParameters made.
        static const char* const kNames[] = {"REPORT_LOCALE", "REPORT_PARAMETERS_MAP", "FILTER",
                                             "", "Country0"};
        model::Parameter p;
        p.name = g_.Pick(kNames);
        p.type = "Text";
        Status s = model::ValidateParameter(p);
        // Half of the refused names end the report as the model's refusal. The other half are
        // stored all the same, so that Generate meets them.
        if (!s && g_.Chance(0.5)) {
          Took(m, s);
          return;
        }
        r.parameters.push_back(p);  // as an old file would have it
        // The second copy makes the name a duplicate within the report, whatever was drawn.
        r.parameters.push_back(p);
        if (g_.Chance(0.3)) r.variables.push_back(model::Variable{.name = "PAGE_NUMBER"});
        if (g_.Chance(0.3)) {
          model::CalculatedField c{"", "REPORT_COUNT", "qty + 1", "Integer", "calc"};
          if (!Took(m, model::UpsertCalculatedField(r, c))) return;
        }
        break;
      }
      case 4: {  // defaults
        // Types and values are paired by index: entry 1 is an Integer of 2147483648, one past the
        // largest, and entry 8 a DateTime with month 13. A new pair needs an entry in both lists
        // and a wider draw for i.
        static const char* const kTypes[] = {"Integer", "Integer", "Boolean", "Decimal", "Decimal",
                                             "Date", "Integer", "Long", "DateTime"};
        static const char* const kValues[] = {"08x", "2147483648", "yes", "1,5", "Infinity",
                                              "31/01/2024", "3.0", "0x1p3", "2024-13-01"};
        const int i = g_.Int(0, 8);
        model::Parameter p;
        p.name = "Bad" + std::to_string(i);
        p.type = kTypes[i];
        if (g_.Chance(0.3)) {
          p.selection = "multiple";
          // The bad value stands beside 9000000000 and 08, of which the first is itself too large
          // for an Integer, so a multiple default can be wrong in more than one place.
          p.defaultValues = {kValues[i], "9000000000", "08"};
        } else {
          p.defaultValue = kValues[i];
        }
        p = model::NormalizeParameter(p);
        Status s = model::ValidateParameter(p);
        if (!s && g_.Chance(0.5)) {
          Took(m, s);
          return;
        }
        r.parameters.push_back(p);  // an old report: written without the default
        break;
      }
      case 5: {  // classes
        static const char* const kClasses[] = {" java.lang.Integer ", "", "com.example.Nope",
                                               "java.lang.Strin g", "  "};
        // Index 2 is qty, which totals, formulas and charts made earlier may already read, so the
        // changed class reaches them as well.
        r.fields[2].class_ = g_.Pick(kClasses);
        if (g_.Chance(0.5)) break;
        model::TotalOptions o;
        // The two draws are separate: a sum of city or of geom, or the lowest geom, has no
        // meaning, while the lowest city is a valid total. A refusal is therefore possible here
        // but not required.
        o.fieldName = g_.Chance(0.5) ? "city" : "geom";
        o.calculation = g_.Chance(0.5) ? "Sum" : "Lowest";
        auto placed = model::AddTotal(r, o);
        if (!placed) {
          m.refusedBy = "model";
          m.message = placed.error().message();
          return;
        }
        break;
      }
      case 6: {  // sort orders and removed groups
        for (auto& g : r.groups) g.sortOrder = g_.Chance(0.5) ? "DESC" : "sideways";
        if (!r.groups.empty()) model::RemoveGroup(r, r.groups.front().id);
        break;
      }
      case 7: {  // texts
        if (model::Element* e = AnyElement(r)) {
          // One text with bytes that are not UTF-8, the end of a CDATA section, a control
          // character and a reference to a field that does not exist.
          e->text = "bad \xff\xfe bytes ]]> \x01 $F{nope}";
          e->nullText = "\x02";
          // A field prints its binding, so the text is put there too.
          if (e->type == "field") e->binding = model::Expression{"literal", "", "", "", e->text};
          // A pattern does not apply to a text.
          if (e->id == m.named) m.named.clear();
        }
        break;
      }
      case 8: {  // references to names nothing declares
        model::Band& band = r.bands.back();
        model::Element e = model::NewElement("field", band.id, 0, 0);
        e.bounds = model::Rect{0, 0, 80, std::min(15.0, band.height)};
        static const char* const kRefs[] = {"$F{nope}", "$P{nope} + \"\"", "$V{Sum_nope_Report}"};
        e.expression = g_.Pick(kRefs);
        e.name = "Dangling";
        // The id must be taken before the element is moved on the next line.
        m.named = e.id;
        model::AddElement(r, std::move(e));
        break;
      }
      case 9: {  // series colours
        for (auto& [id, e] : r.elements) {
          for (auto& cs : e.series) cs.color = "#GGG";
        }
        break;
      }
      case 10: {  // a sub-report parameter mapped twice
        model::Band& band = r.bands.back();
        model::Element e = model::NewElement("subreport", band.id, 0, 0);
        e.bounds = model::Rect{0, 0, 200, std::min(40.0, band.height)};
        e.subreportReportKey = "child";
        model::SubreportParameterMapping p;
        p.subreportParameter = "Heading";
        p.source = model::Expression{"literal", "", "", "", "a"};
        // The same mapping twice gives the sub-report two values for Heading.
        e.subreportParameters = {p, p};
        m.named = e.id;
        model::AddElement(r, std::move(e));
        break;
      }
      case 11: {  // a list far below the bottom of nested frames
        model::Band& band = r.bands.front();
        std::string parent;
        // Each frame becomes the parent of the next, the first one having none, so the list ends
        // up twelve frames deep. The id is taken before the frame is moved.
        for (int depth = 0; depth < 12; ++depth) {
          model::Element f = model::NewElement("frame", band.id, 0, 0);
          f.bounds = model::Rect{0, 0, 100, std::min(20.0, band.height)};
          f.parentElementId = parent;
          parent = f.id;
          model::AddElement(r, std::move(f));
        }
        model::Element l = model::NewElement("list", band.id, 0, 0);
        l.bounds = model::Rect{0, 0, 50, 10000000};
        l.parentElementId = parent;
        m.named = l.id;
        model::AddElement(r, std::move(l));
        break;
      }
      case 12: {  // patterns the formats cannot read
        model::Band& band = r.bands.back();
        model::Element e = model::NewElement("field", band.id, 0, 0);
        e.bounds = model::Rect{0, 0, 80, std::min(15.0, band.height)};
        // The first has two decimal points, the others a quote that is not closed. The binding
        // follows the pattern: the number pattern goes to price, the date patterns to day.
        static const char* const kPatterns[] = {"0.0.0", "'x", "yyyy-MM-dd'"};
        e.pattern = g_.Pick(kPatterns);
        e.binding = model::Expression{"field", e.pattern == "0.0.0" ? "price" : "day", "", "", ""};
        e.name = "Bad pattern";
        m.named = e.id;
        model::AddElement(r, std::move(e));
        break;
      }
      case 13: {  // a title crosstab over rows handed over once
        // Without source and query the rows can be read only once, and at the title they have not
        // been read yet. KindBand keeps plausible reports out of this state; crosstabs it placed
        // in early bands while there was a query lose that query here too.
        r.dataSource = {};
        r.query = {};
        model::Band& band = *model::BandByType(r, model::BandTitle);
        model::Element e = model::NewElement("crosstab", band.id, 0, 0);
        e.bounds = model::Rect{0, 0, 200, band.height};
        e.crosstabRowGroups = {model::CrosstabGroup{.name = "region", .field = "region"}};
        e.name = "Sales";
        m.named = e.id;
        model::AddElement(r, std::move(e));
        break;
      }
      default: {  // formulas
        model::CalculatedField c{"", "Broken", g_.Chance(0.5) ? "price * (" : "nope(1)", "Decimal",
                                 "calc"};
        if (!Took(m, model::UpsertCalculatedField(r, c))) return;
        break;
      }
    }
  }

  // Held by reference: the test's generator must be declared before the builder and outlive it.
  Gen& g_;
  std::string png_;
  // Not reset between reports. Each one has few crosstabs, and starting again at the first band
  // would leave the later bands without any, which the coverage check would report.
  size_t rowsTurn_ = 0;
  std::vector<std::string> calcNames_;
  std::vector<std::string> paramNames_;
};

// The parameter's class is Object, so a mapping may pass it any type. AllSectionsNoDetail makes
// the title print even where the sub-report has no rows, as in the empty mode.
constexpr const char* kChildReport = R"(<?xml version="1.0" encoding="UTF-8"?>
<jasperReport name="child" language="java" pageWidth="400" pageHeight="200" columnWidth="400" leftMargin="0" rightMargin="0" topMargin="0" bottomMargin="0" whenNoDataType="AllSectionsNoDetail">
	<parameter name="Heading" class="java.lang.Object"/>
	<title height="20">
		<element kind="staticText" x="0" y="0" width="200" height="20"><text><![CDATA[Child]]></text></element>
	</title>
</jasperReport>
)";

// What a design holds, in words the coverage check below counts: kinds, chart types,
// symbologies, orientations and evaluation times, the bands of crosstabs and frequency tables,
// sub-report modes.
std::set<std::string> Covers(const model::Report& r) {
  // The words are compared as plain text with the list at the end of the test, so the prefixes and
  // colons here and there must change together. A chart gives both chart and a word such as
  // chart:pie.
  std::set<std::string> out;
  for (const auto& [id, e] : r.elements) {
    out.insert(e.type);
    // The band may not be found; the word then ends in an empty band type and matches nothing that
    // is wanted.
    const model::Band* band = model::BandByID(r, e.bandId);
    const std::string bandType = band != nullptr ? band->type : "";
    if (e.type == "chart") out.insert("chart:" + e.chartType);
    if (e.type == "barcode") {
      out.insert("barcode:" + e.barcodeSymbology);
      out.insert("orientation:" + e.barcodeOrientation);
    }
    if (e.type == "barcode" || e.type == "qrcode") out.insert("time:" + e.evaluationTime);
    if (e.type == "crosstab" || e.type == "frequencyTable") out.insert(e.type + ":" + bandType);
    if (e.type == "subreport") {
      // The kind is empty outside the collection mode, so the word ends in a colon, as in
      // subreport:same: beside subreport:collection:bean.
      out.insert("subreport:" + e.subreportDataSource + ":" + e.subreportCollectionKind);
    }
  }
  return out;
}

class GeneratedDesigns : public RuntimeFixture {
 protected:
  // Compiles the batch harness against the runtime; its classes folder, or empty.
  std::string BuildHarness() {
    std::string classes = Path("classes");
    std::filesystem::create_directories(classes);
    // The compiler is taken from the PATH, while the harness later runs on the runtime's own Java.
    process::Command javac;
    javac.path = "javac";
    javac.args = {"-nowarn", "-cp", jasper::Classpath(*runtime_), "-d", classes,
                  std::string(ORVANE_SOURCE_DIR) + "/src/jrxml/testdata/DesignBatch.java"};
    javac.timeout = std::chrono::minutes(2);
    auto built = process::Run(javac);
    // A fatal assertion works only in a function that returns nothing, so the failure is recorded
    // here and the empty answer lets the test stop itself.
    EXPECT_TRUE(built && built->Success()) << (built ? built->err : built.error().message());
    return built && built->Success() ? classes : std::string();
  }
};

// Reports are first made and written out, with refusals judged on the spot. Then one JVM compiles
// and fills the whole manifest, and last its answers are read back in the same order. Starting the
// JVM once spares its start-up for some six hundred designs.
TEST_F(GeneratedDesigns, EveryDesignCompilesAndFillsOrIsRefusedWithAMessage) {
  std::string png = WritePixelPNG("pixel.png");
  Gen gen(kSeed);
  Builder builder(gen, png);

  struct Entry {
    bool hostile;
    std::string name;
    std::string xml;
    std::set<std::string> covers = {};
  };
  // Kept in step with the manifest: each design adds one entry to both, because an answer is
  // matched to its design by position alone.
  std::vector<Entry> written;
  nlohmann::json manifest = nlohmann::json::array();
  // The sub-report every generated sub-report element runs, compiled first.
  std::filesystem::create_directories(Path("reports"));
  std::ofstream(Path("reports/child.jrxml"), std::ios::binary) << kChildReport;
  manifest.push_back({{"jrxml", Path("reports/child.jrxml")},
                      {"jasper", Path("reports/child.jasper")},
                      {"pdf", Path("reports/child.pdf")},
                      {"rows", nlohmann::json::array()}});
  written.push_back(Entry{false, "child", kChildReport});
  int modelRefused = 0, writerRefused = 0;
  for (int i = 0; i < kPlausible + kHostile; ++i) {
    const bool hostile = i >= kPlausible;
    // The kind of report follows from the index alone, so the plausible ones do not depend on
    // draws made for hostile ones.
    Made m = hostile ? builder.Hostile(i) : builder.Plausible(i);
    if (!m.refusedBy.empty()) {
      EXPECT_TRUE(hostile) << "plausible report " << i << " refused by the model: " << m.message;
      EXPECT_FALSE(m.message.empty()) << i;
      ++modelRefused;
      if (std::getenv("ORVANE_GENERATOR_VERBOSE") != nullptr) {
        std::cout << "model refused: " << m.message << "\n";
      }
      continue;
    }
    auto xml = Generate(m.report);
    if (!xml) {
      EXPECT_TRUE(hostile) << "plausible report " << i << " refused by Generate: "
                           << xml.error().message();
      EXPECT_FALSE(xml.error().message().empty()) << i;
      // A refusal names an element by its label and band, never by its id.
      for (const auto& [id, e] : m.report.elements) {
        // Ids are random and mean nothing to a user. All ids are tried, as the message might name
        // another element than the one that was changed.
        EXPECT_EQ(xml.error().message().find(id), std::string::npos) << xml.error().message();
      }
      ++writerRefused;
      if (std::getenv("ORVANE_GENERATOR_VERBOSE") != nullptr) {
        std::cout << "refused: " << xml.error().message() << "\n";
      }
      continue;
    }
    if (!m.named.empty()) {
      // These hostile changes are refused, naming the element they made or another one.
      auto it = m.report.elements.find(m.named);
      // The failure does not end the round: the design is still written out and run, so the output
      // also shows what the library makes of it.
      ADD_FAILURE() << "hostile report " << i << " was not refused: "
                    << (it == m.report.elements.end() ? "(gone)" : it->second.type + " " + it->second.pattern);
    }
    std::string stem = "d" + std::to_string(i);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the JVM opens it.
    std::ofstream(Path(stem + ".jrxml"), std::ios::binary) << *xml;
    manifest.push_back({{"jrxml", Path(stem + ".jrxml")},
                        {"jasper", Path(stem + ".jasper")},
                        {"pdf", Path(stem + ".pdf")},
                        {"rows", m.rows}});
    written.push_back(Entry{hostile, stem, *xml, Covers(m.report)});
    if (std::getenv("ORVANE_GENERATOR_VERBOSE") != nullptr) {
      std::ofstream("/tmp/orvane-generated-" + stem + ".jrxml", std::ios::binary) << *xml;
    }
  }

  std::string classes = BuildHarness();
  ASSERT_FALSE(classes.empty());
  std::ofstream(Path("manifest.json"), std::ios::binary) << manifest.dump();
  process::Command java;
  java.path = runtime_->JavaBin;
  java.args = {"-Djava.awt.headless=true", "-cp", classes + ":" + jasper::Classpath(*runtime_),
               "com.orvane.studio.DesignBatch", Path("manifest.json"), Path("answers.jsonl")};
  // Ten minutes cover the whole batch, not one design.
  java.timeout = std::chrono::minutes(10);
  auto ran = process::Run(java);
  ASSERT_TRUE(ran && ran->Success()) << (ran ? ran->err : ran.error().message());

  std::ifstream answers(Path("answers.jsonl"));
  std::string line;
  size_t at = 0;
  int compiled = 0, filled = 0;
  int plausibleFilled = 0;
  std::set<std::string> covered;
  // Stops at the end of either list. An answer file cut short leaves at below the number of
  // designs, which the check after the loop reports.
  while (std::getline(answers, line) && at < written.size()) {
    const Entry& e = written[at++];
    nlohmann::json a = nlohmann::json::parse(line);
    const std::string kind = e.hostile ? "hostile " : "plausible ";
    EXPECT_TRUE(a["compiled"].get<bool>())
        << kind << e.name << " does not compile: " << a["compileMessage"].get<std::string>()
        << "\n" << e.xml;
    // A design that did not compile cannot fill, so it is not reported a second time.
    if (!a["compiled"].get<bool>()) continue;
    ++compiled;
    EXPECT_TRUE(a["filled"].get<bool>())
        << kind << e.name << " does not fill: " << a["fillMessage"].get<std::string>() << "\n"
        << e.xml;
    if (a["filled"].get<bool>()) {
      ++filled;
      // Only plausible designs count towards coverage: a hostile one may hold a kind without
      // showing that it works in an ordinary report.
      if (!e.hostile) {
        ++plausibleFilled;
        covered.insert(e.covers.begin(), e.covers.end());
      }
    }
  }
  EXPECT_EQ(at, written.size());
  // Every kind and form the inspector and the wizards offer filled in some plausible design.
  std::vector<std::string> wanted = {"staticText", "field", "image", "rectangle", "ellipse", "line",
                                     "frame", "table", "list", "map", "legend", "scaleBar",
                                     "northArrow", "qrcode"};
  for (const char* t : {"bar", "horizontalBar", "line", "area", "pie", "scatter", "stackedBar"}) {
    wanted.push_back(std::string("chart:") + t);
  }
  for (const char* b : {"Code128", "Code39", "EAN13", "EAN8", "UPC-A", "UPC-E", "Codabar",
                        "Interleaved2Of5", "POSTNET", "PDF417", "DataMatrix"}) {
    wanted.push_back(std::string("barcode:") + b);
  }
  for (const char* o : {"0", "90", "180", "270"}) wanted.push_back(std::string("orientation:") + o);
  for (const char* t : {"Now", "Report", "Page", "Column", "Group", "Band"}) {
    wanted.push_back(std::string("time:") + t);
  }
  // Two kinds over nine band types make eighteen words. They are reached through the turn-taking
  // in KindBand, so changing the number of reports or the bands can leave one out.
  for (const char* k : {"crosstab", "frequencyTable"}) {
    for (const char* b : {"title", "pageHeader", "columnHeader", "groupHeader", "detail",
                          "columnFooter", "groupFooter", "pageFooter", "summary"}) {
      wanted.push_back(std::string(k) + ":" + b);
    }
  }
  // The colon at the end belongs to the word, as Covers joins mode and kind with it. collection:
  // alone stands for a collection whose kind was left empty.
  for (const char* m : {"same:", "newQuery:", "empty:", "collection:", "collection:bean",
                        "collection:json", "collection:tableDataset"}) {
    wanted.push_back(std::string("subreport:") + m);
  }
  // Each missing word is reported on its own, so one run names all the gaps that a change to the
  // seed or the draws has opened.
  for (const auto& w : wanted) EXPECT_TRUE(covered.count(w) != 0) << "no plausible design with " << w;
  // The child report is in the compiled, filled and plausible counts as well, so with no refusals
  // they would reach 601, 601 and 301.
  std::cout << "generated designs: seed " << kSeed << ", " << kPlausible << " plausible and "
            << kHostile << " hostile; refused by the model " << modelRefused
            << ", by Generate " << writerRefused << "; compiled " << compiled << ", filled "
            << filled << " (" << plausibleFilled << " plausible)" << std::endl;
}

}  // namespace
}  // namespace orvane::jrxml
