// Totals, summary expressions and conditional styles through the real report runtime: the
// designs compile, and the filled PDFs print the right numbers and hide the right rows.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/process.h"
#include "jasper/runner.h"
#include "jasper/runtime.h"
#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "model/summary_expr.h"
#include "model/totals.h"

namespace orvane::jrxml {
namespace {

namespace fs = std::filesystem;
using model::Report;

using TotalsRuntimeTest = RuntimeFixture;

// The element starts with an empty band id, so it belongs to no band until PutIn gives it one. Its
// height of 16 equals the detail band height each test sets.
model::Element DetailField(std::string_view field, double x) {
  model::Element e = model::NewElement(model::ElementField, "", x, 0);
  e.bounds = model::Rect{x, 0, 120, 16};
  e.binding.type = "field";
  e.binding.field = std::string(field);
  return e;
}

// The band id is copied into the element before AddElement changes the report, so a view of the
// report's own band id may be passed. The element is taken by value, and the caller's copy keeps
// its old band id.
void PutIn(Report& r, std::string_view bandId, model::Element e) {
  e.bandId = std::string(bandId);
  model::AddElement(r, std::move(e));
}

// This is a case-sensitive substring search, so an expected figure must not also occur inside
// another printed number: 16.25 is a usable sum because the rows themselves print only 1.25 to
// 10.25.
bool Has(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

// Covers totals at both scopes at once: a sum per region, a sum and a mean over the report, and an
// expression that divides two aggregates. One fill of ten rows has to show them all.
TEST_F(TotalsRuntimeTest, GroupAndReportTotalsAndASummaryExpressionFillTenRows) {
  Report r = model::NewReport("Totals");
  r.fields = {model::Field{"", "region", "java.lang.String", "text", ""},
              model::Field{"", "amount", "java.math.BigDecimal", "double", ""},
              model::Field{"", "qty", "java.lang.Integer", "integer", ""}};
  model::GroupOptions o;
  o.name = "Region";
  o.fieldName = "region";
  o.autoPopulate = true;
  // The id is kept as a string of its own, so the lambda below does not depend on where the report
  // stores its groups.
  const std::string gid = model::AddGroupWithOptions(r, o).id;
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 16;
  PutIn(r, detail.id, DetailField("amount", 0));

  auto total = [&](std::string field, std::string calc, std::string scope, std::string label) {
    model::TotalOptions t;
    // Must come before scope is moved from below, since a moved-from string has no dependable
    // value. Scopes other than "Group" leave the group id empty.
    t.groupId = scope == "Group" ? gid : "";
    t.fieldName = std::move(field);
    t.calculation = std::move(calc);
    t.scope = std::move(scope);
    t.label = std::move(label);
    t.pattern = "0.00";
    auto placed = model::AddTotal(r, t);
    EXPECT_TRUE(placed) << placed.error().message();
  };
  total("amount", "sum", "Group", "Region sum");
  total("amount", "sum", "", "Grand sum");
  total("qty", "avg", "", "Mean qty");
  model::SummaryExpression per;
  per.name = "Amount per row";
  per.expression = "SUM(amount)/COUNT(*)";
  per.type = "Decimal";
  per.pattern = "0.000";
  auto placed = model::AddSummaryExpression(r, per);
  ASSERT_TRUE(placed) << placed.error().message();
  // The field is an Integer but its average must be a Double: an Integer variable could not hold
  // 5.7.
  ASSERT_EQ(model::VariableByName(r, "Average_qty_Report")->class_, "java.lang.Double");

  std::string jasper = Compile(r);
  nlohmann::json rows = nlohmann::json::array();
  // These add up to 57, so the mean over ten rows has a fraction that whole-number division would
  // drop.
  const int qty[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12};
  for (int i = 0; i < 10; ++i) {
    // Each region's rows stay together, because JasperReports starts a new group whenever the
    // group's value changes from one row to the next. The amount is passed as text: i = 0 gives
    // 1.25, i = 9 gives 10.25.
    rows.push_back({{"region", i < 5 ? "East" : "West"},
                    {"amount", std::to_string(i + 1) + ".25"},
                    {"qty", qty[i]}});
  }
  std::string text = FillText(jasper, rows, nlohmann::json::object(), nullptr, true);
  // East 1.25 .. 5.25, West 6.25 .. 10.25.
  EXPECT_TRUE(Has(text, "Region sum")) << text;
  // East is 1 + 2 + 3 + 4 + 5 plus five quarters, 16.25; West is 40 plus five quarters, 41.25.
  // Together they make the grand sum of 57.50.
  EXPECT_TRUE(Has(text, "16.25")) << text;
  EXPECT_TRUE(Has(text, "41.25")) << text;
  EXPECT_TRUE(Has(text, "Grand sum")) << text;
  EXPECT_TRUE(Has(text, "57.50")) << text;
  EXPECT_TRUE(Has(text, "5.70")) << text;   // 57 / 10, not 5
  EXPECT_TRUE(Has(text, "5.750")) << text;  // 57.50 / 10 rows
  EXPECT_TRUE(Has(text, "Amount per row")) << text;
}

// A total moved to the group's scope is renamed; the summary expression that reads it follows
// the new name, compiles, and prints from it.
TEST_F(TotalsRuntimeTest, ASummaryExpressionFollowsItsRenamedTotal) {
  Report r = model::NewReport("Renamed");
  r.fields = {model::Field{"", "region", "java.lang.String", "text", ""},
              model::Field{"", "amount", "java.math.BigDecimal", "double", ""}};
  model::GroupOptions o;
  o.name = "Region";
  o.fieldName = "region";
  const std::string gid = model::AddGroupWithOptions(r, o).id;
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 16;
  PutIn(r, detail.id, DetailField("amount", 0));
  model::SummaryExpression per;
  per.name = "Amount per row";
  per.expression = "SUM(amount)/COUNT(*)";
  per.type = "Decimal";
  per.pattern = "0.000";
  // No total is placed by hand in this test, so the sum variable looked up next comes from this
  // call. It has to exist before the scope change, which is what renames it.
  ASSERT_TRUE(model::AddSummaryExpression(r, per));
  const model::Variable* sum = model::VariableByName(r, "Sum_amount_Report");
  ASSERT_NE(sum, nullptr);
  ASSERT_TRUE(model::SetVariableTotalScope(r, sum->id, "Group", gid));
  // The old name must be gone. An expression still reading it would then refer to an undeclared
  // variable, and the compile below would fail.
  ASSERT_EQ(model::VariableByName(r, "Sum_amount_Report"), nullptr);

  std::string jasper = Compile(r);
  nlohmann::json rows = nlohmann::json::array();
  for (int i = 0; i < 10; ++i) {
    rows.push_back({{"region", i < 5 ? "East" : "West"}, {"amount", std::to_string(i + 1) + ".25"}});
  }
  std::string text = FillText(jasper, rows, nlohmann::json::object(), nullptr, true);
  // The summary band prints after the last group, West: 41.25 over 10 rows.
  EXPECT_TRUE(Has(text, "Amount per row")) << text;
  // Only the sum is reset by group. 5.750 would mean it still ran over the whole report, and 8.250
  // that the count was reset with it, 41.25 over 5.
  EXPECT_TRUE(Has(text, "4.125")) << text;
}

// Three rules sit on one field, and the design is compiled once and filled twice: first with the
// only row matching the bold rule hidden, then with such a row visible.
TEST_F(TotalsRuntimeTest, HidingAndStylingRulesApplyAtFill) {
  Report r = model::NewReport("Rules");
  r.fields = {model::Field{"", "name", "java.lang.String", "text", ""},
              model::Field{"", "qty", "java.lang.Integer", "integer", ""}};
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 16;
  model::Element e = DetailField("name", 0);

  model::ConditionalFormatCondition hidden;
  hidden.field = "name";
  hidden.operator_ = "=";
  hidden.value = json::Value("Hidden");
  model::ConditionalFormatRule hide;
  hide.id = "r1";
  hide.conditions = {hidden};
  hide.visible = false;
  model::ConditionalFormatCondition many;
  many.field = "qty";
  // The comparison is strict, so a qty of 5 itself does not match.
  many.operator_ = ">";
  many.value = json::Value(5);
  model::ConditionalFormatRule bold;
  bold.id = "r2";
  bold.conditions = {many};
  bold.bold = true;
  bold.textColor = "#CC0000";
  // Copying the bold rule keeps its qty condition. Weight and text colour are then cleared, so
  // this rule adds only a background, written with eight digits where the text colour has six.
  model::ConditionalFormatRule fill = bold;
  fill.id = "r3";
  fill.bold = false;
  fill.textColor.clear();
  fill.backgroundColor = "#00FF0000";
  e.conditionalFormatting = {hide, bold, fill};
  e.foregroundColor = "#333333";
  e.styleName = "Title";
  PutIn(r, detail.id, e);
  // A named style in use, one that is not, and a name no style has: all must compile.
  for (const char* name : {"Title", "Unused"}) {
    model::ReportStyle s;
    s.name = name;
    s.background = "#EEEEEEFF";
    // The name field uses the Title style, yet the first fill expects no bold font, so this weight
    // must not reach the field's printed text.
    s.bold = true;
    r.styles.push_back(s);
  }
  model::Element title = model::NewElement(model::ElementStaticText, "", 0, 0);
  title.styleName = "Nowhere";
  PutIn(r, model::BandByType(r, model::BandTitle)->id, title);

  std::string xml;
  std::string jasper = Compile(r, "report", &xml);
  EXPECT_TRUE(Has(xml, "<conditionExpression><![CDATA[!(($F{name} != null")) << xml;
  EXPECT_TRUE(Has(xml, "<style name=\"Title\"")) << xml;
  // JasperReports rejects a reference to a style that is not declared, so the writer has to
  // declare this name although the report has no such style.
  EXPECT_TRUE(Has(xml, "<style name=\"Nowhere\"")) << xml;
  EXPECT_FALSE(Has(xml, "Unused")) << xml;

  std::string fonts;
  std::string text = FillText(jasper,
                          nlohmann::json::array({{{"name", "Shown"}, {"qty", 1}},
                                                 {{"name", "Hidden"}, {"qty", 9}},
                                                 {{"name", "Other"}, {"qty", 2}}}),
                          nlohmann::json::object(), &fonts, true);
  EXPECT_TRUE(Has(text, "Shown")) << text;
  EXPECT_TRUE(Has(text, "Other")) << text;
  EXPECT_FALSE(Has(text, "Hidden")) << text;
  // The only row with qty above 5 is hidden, so nothing is printed bold.
  EXPECT_FALSE(Has(fonts, "Bold")) << fonts;

  // The counterpart of the check above: without a visible row over 5, a bold rule that never
  // applied would pass too. The first fill listed no bold font, so one found now comes from this
  // row.
  text = FillText(jasper, nlohmann::json::array({{{"name", "Many"}, {"qty", 9}}}),
                  nlohmann::json::object(), &fonts, true);
  EXPECT_TRUE(Has(text, "Many")) << text;
  EXPECT_TRUE(Has(fonts, "Bold")) << fonts;
}

}  // namespace
}  // namespace orvane::jrxml
