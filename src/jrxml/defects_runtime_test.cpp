// Designs the library used to refuse or fill wrongly, each on the real runtime: what the writer
// writes now compiles, fills and prints what the report shows.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jasper/runner.h"
#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/calculated_fields.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "model/parameters.h"
#include "model/totals.h"

namespace orvane::jrxml {
namespace {

using model::Report;
using DefectsRuntimeTest = RuntimeFixture;

// Each test starts from its own copy of this: the bands of NewReport, a 20-high detail band and
// the three fields that Rows() supplies. Tests change r directly, then hand it to Compile and
// FillText.
struct Fixture {
  Report r = model::NewReport("Defects");

  // Looked up each time: adding a group moves the bands.
  model::Band* Detail() { return model::BandByType(r, model::BandDetail); }

  Fixture() {
    // A 16-high text at y 0 fits in this height. A test that places elements lower or makes them
    // taller raises the height itself.
    Detail()->height = 20;
    // These names have to match the keys in Rows().
    r.fields = {{"", "city", "java.lang.String", "text", ""},
                {"", "price", "java.lang.Double", "double", ""},
                {"", "day", "java.lang.String", "text", ""}};
  }

  // The reference returned is to the element stored in the report, so what a test sets on it
  // afterwards is what gets written.
  model::Element& Add(std::string_view kind, std::string_view bandId, double x, double y, double w,
                      double h) {
    model::Element e = model::NewElement(kind, bandId, x, y);
    // Sets the exact size asked for, including the zero width or height that the line tests need.
    e.bounds = model::Rect{x, y, w, h};
    // The id is copied out first, because e is moved into the report and cannot be read after
    // that.
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements[id];
  }
  // The text sits at y 0 and is 16 high. A test that stacks texts moves them through the
  // reference, for example with bounds.y = 20.
  model::Element& Text(std::string_view bandId, double x, model::Expression binding,
                       double w = 260) {
    model::Element& e = Add(model::ElementField, bandId, x, 0, w, 16);
    e.binding = std::move(binding);
    return e;
  }
  // Expression is filled by position: kind, field, parameter, variable, literal. Only the slot
  // that belongs to the kind is set.
  model::Element& FieldText(std::string_view field, double x = 0) {
    return Text(Detail()->id, x, model::Expression{"field", std::string(field), "", "", ""});
  }
};

// Tests rely on these values. The prices add up to 2.5 + 4.25 + 1 = 7.75, and the cities are in
// neither rising nor falling order, so a sorted page differs from an unsorted one.
nlohmann::json Rows() {
  return nlohmann::json::array({{{"city", "Bergen"}, {"price", 2.5}, {"day", "2024-03-05"}},
                                {{"city", "Oslo"}, {"price", 4.25}, {"day", "2024-03-06"}},
                                {{"city", "Alta"}, {"price", 1}, {"day", "2024-03-07"}}});
}

TEST_F(DefectsRuntimeTest, FieldDescriptionsSortFieldsAndGroupNames) {
  Fixture f;
  // The apostrophe has to reach the JRXML unescaped, inside the CDATA section.
  f.r.fields[0].description = "the city's name";
  ASSERT_TRUE(model::UpsertCalculatedField(
      f.r, model::CalculatedField{"", "Shout", "upper(city)", "Text", "calc"}));
  // Two groups on one field, one on a calculated field, and names that sanitise alike or take
  // the engine's own count names.
  for (const char* name : {"By Region", "By-Region", "PAGE"}) {
    model::GroupOptions o;
    // JasperReports names a group's counter after the group with _COUNT added, so PAGE would give
    // PAGE_COUNT, which the engine already declares.
    o.name = name;
    // Grouping on the calculated field is what calls for a sort field of type Variable; the other
    // two groups share a plain field.
    o.fieldName = std::string(name) == "PAGE" ? "Shout" : "city";
    o.sortOrder = "DESC";
    model::AddGroupWithOptions(f.r, o);
  }
  f.FieldText("city");
  std::string xml;
  std::string text = FillText(Compile(f.r, "groups", &xml), Rows());
  EXPECT_NE(xml.find("<description><![CDATA[the city's name]]></description>"), std::string::npos);
  EXPECT_NE(xml.find(R"(<sortField name="ORVANE_SORT_Shout" order="Descending" type="Variable">)"),
            std::string::npos);
  // "DESC" sorts descending.
  size_t oslo = text.find("Oslo"), bergen = text.find("Bergen"), alta = text.find("Alta");
  // Only Alta needs this check. npos is the largest size_t, so a missing Oslo or Bergen makes one
  // of the comparisons below fail, while a missing Alta would let the last one pass.
  ASSERT_NE(alta, std::string::npos) << text;
  EXPECT_LT(oslo, bergen);
  EXPECT_LT(bergen, alta);
}

TEST_F(DefectsRuntimeTest, ParameterDefaultsOfEveryClassPrintAsTyped) {
  Fixture f;
  // One case per parameter: its default as the user types it and the text the page must show. In
  // Java, 08 is no valid int literal, so it has to be written as 8, and 9000000000 is past the int
  // limit of 2147483647, so it needs a long literal.
  struct P {
    const char* name;
    const char* type;
    const char* selection;
    std::vector<std::string> defaults;
    const char* pattern;
    const char* printed;
  } params[] = {
      {"Text", "Text", "", {"US$ (net) $F{city}"}, "", "US$ (net) $F{city}"},
      {"Quote", "Text", "", {"\"quoted\" (x)"}, "", "\"quoted\" (x)"},
      {"Int", "Integer", "", {"08"}, "", "8"},
      {"Big", "Long", "", {"9000000000"}, "", "9000000000"},
      {"Rate", "Decimal", "", {"1.5"}, "", "1.5"},
      {"Flag", "Boolean", "", {"TRUE"}, "", "true"},
      {"From", "Date", "", {"2024-01-31"}, "yyyy-MM-dd", "2024-01-31"},
      {"At", "DateTime", "", {"2024-01-31 08:30"}, "yyyy-MM-dd HH:mm", "2024-01-31 08:30"},
      {"Longs", "Long", "multiple", {"9000000000", "08"}, "", "[9000000000, 8]"},
      {"Ints", "Integer", "multiple", {"08", "7"}, "", "[8, 7]"},
  };
  double y = 0;
  model::Band* title = model::BandByType(f.r, model::BandTitle);
  // The ten texts are 18 apart, so the last one ends at 9 x 18 + 16 = 178, inside the band.
  title->height = 200;
  for (const auto& p : params) {
    model::Parameter rec;
    rec.name = p.name;
    rec.type = p.type;
    rec.selection = p.selection;
    // A multiple parameter keeps its defaults in the list, any other in the single value.
    if (std::string(p.selection) == "multiple") {
      rec.defaultValues = p.defaults;
    } else {
      rec.defaultValue = p.defaults.front();
    }
    rec = model::NormalizeParameter(rec);
    ASSERT_TRUE(model::ValidateParameter(rec)) << p.name;
    f.r.parameters.push_back(rec);
    model::Element& e = f.Text(title->id, 0, model::Expression{"parameter", "", p.name, "", ""});
    e.bounds.y = y;
    e.pattern = p.pattern;
    y += 18;
  }
  std::string text = FillText(Compile(f.r, "defaults"), Rows());
  for (const auto& p : params) EXPECT_NE(text.find(p.printed), std::string::npos) << p.printed << "\n" << text;

  // Values that are no literal of their class are refused when saved, and an old report that
  // holds one is written without it.
  model::Parameter bad;
  bad.name = "Bad";
  bad.type = "Integer";
  bad.defaultValue = "3.0";
  auto refused = model::ValidateParameter(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "parameter \"Bad\": default \"3.0\" is not a java.lang.Integer value");
  // Added without passing validation, as an old report would hold it. The report must still
  // compile, with the parameter declared but without a default expression.
  f.r.parameters.push_back(bad);
  std::string xml;
  Compile(f.r, "old", &xml);
  EXPECT_NE(xml.find(R"(<parameter name="Bad" class="java.lang.Integer"></parameter>)"),
            std::string::npos);
}

TEST_F(DefectsRuntimeTest, DollarSignsPrintAsTyped) {
  Fixture f;
  f.Detail()->height = 60;
  // x is declared and city is a field, so a text wrongly taken for a reference would print a value
  // in its place, and the searches below would miss it.
  f.r.parameters.push_back(model::NormalizeParameter(model::Parameter{.name = "x", .type = "Text"}));
  model::Element& stat = f.Add(model::ElementStaticText, f.Detail()->id, 0, 0, 260, 16);
  stat.text = "Static $F{city} text";
  model::Element& lit = f.Text(f.Detail()->id, 270, model::Expression{"literal", "", "", "", "Use $F{city} and $P{x}"});
  // The value compared with looks like a reference too. No city contains it, so the rule has
  // nothing to make bold; what counts is that a report with such a rule compiles and fills.
  model::ConditionalFormatCondition c{"city", "contains", json::Value("$P{x}"), ""};
  lit.conditionalFormatting.push_back(model::ConditionalFormatRule{.id = "r", .conditions = {c}, .bold = true});
  model::Element& city = f.FieldText("city");
  // Below the two texts at y 0, which end at 16.
  city.bounds.y = 20;
  city.conditionalFormatting.push_back(model::ConditionalFormatRule{.id = "r", .conditions = {c}, .bold = true});
  std::string text = FillText(Compile(f.r, "dollars"), Rows());
  EXPECT_NE(text.find("Static $F{city} text"), std::string::npos) << text;
  EXPECT_NE(text.find("Use $F{city} and $P{x}"), std::string::npos) << text;
  EXPECT_NE(text.find("Oslo"), std::string::npos) << text;
}

TEST_F(DefectsRuntimeTest, ARedBackgroundFills) {
  Fixture f;
  f.Detail()->height = 40;
  model::Element& rect = f.Add(model::ElementRectangle, f.Detail()->id, 0, 0, 100, 40);
  rect.backgroundColor = "#FF0000";
  // With the flag unset, the background colour alone has to turn the fill on.
  rect.fillEnabled.reset();
  // Without a border, only the fill adds to the pixel count.
  rect.border.width = 0;
  model::Element& bad = f.Add(model::ElementRectangle, f.Detail()->id, 200, 0, 100, 40);
  bad.backgroundColor = "#GGGGGG";
  // The fill is asked for outright, so the unreadable colour is the only reason left not to paint
  // it.
  bad.fillEnabled = true;
  bad.foregroundColor = "0x00FF00";
  std::string jasper = Compile(f.r, "red");
  // A single row prints the detail band once, so the page holds one red rectangle.
  FillText(jasper, nlohmann::json::array({{{"city", "a"}, {"price", 1}, {"day", ""}}}));
  const std::vector<unsigned char> pixels = RenderFirstPage().rgb;
  // The 100 x 40 red rectangle is painted; the one with a broken colour is not, and does not
  // break the fill.
  size_t red = 0;
  // Three bytes make one pixel: red, green, blue.
  for (size_t at = 0; at + 2 < pixels.size(); at += 3) {
    if (pixels[at] > 200 && pixels[at + 1] < 60 && pixels[at + 2] < 60) ++red;
  }
  // At one pixel per unit the rectangle covers 100 x 40 = 4000 pixels. The bounds leave room for
  // its edges, and a second red rectangle would give about 8000.
  EXPECT_GT(red, 3000u);
  EXPECT_LT(red, 4400u);
}

TEST_F(DefectsRuntimeTest, OneClassRuleForFieldsTotalsAndCalculatedFields) {
  Fixture f;
  // The spaces around the class name are deliberate: the field must still count as an Integer that
  // Sum accepts.
  f.r.fields.push_back({"", "qty", " java.lang.Integer ", "integer", ""});
  // A field with no class is treated as java.lang.String, as the message expected below shows.
  f.r.fields.push_back({"", "note", "", "", ""});
  f.r.fields.push_back({"", "geom", "org.locationtech.jts.geom.Geometry", "geometry", ""});
  model::Band* summary = model::BandByType(f.r, model::BandSummary);
  summary->height = 60;
  ASSERT_TRUE(model::AddTotal(f.r, model::TotalOptions{.fieldName = "qty", .calculation = "Sum"}));
  ASSERT_TRUE(model::AddTotal(f.r, model::TotalOptions{.fieldName = "note", .calculation = "Count"}));
  // Count only needs values to be present, so it takes a geometry, while Highest, which has to
  // compare values, is refused further down.
  ASSERT_TRUE(model::AddTotal(f.r, model::TotalOptions{.fieldName = "geom", .calculation = "Count"}));
  auto sumText = model::AddTotal(f.r, model::TotalOptions{.fieldName = "note", .calculation = "Sum"});
  ASSERT_FALSE(sumText);
  EXPECT_EQ(sumText.error().message(), "Sum cannot total field \"note\" of class java.lang.String");
  EXPECT_FALSE(model::AddTotal(f.r, model::TotalOptions{.fieldName = "geom", .calculation = "Highest"}));

  // Formulas whose value's class differs from the declared one are converted.
  ASSERT_TRUE(model::UpsertCalculatedField(
      f.r, model::CalculatedField{"", "Dec", "to_decimal(price)", "Decimal", "calc"}));
  ASSERT_TRUE(model::UpsertCalculatedField(
      f.r, model::CalculatedField{"", "When", "to_date(day)", "DateTime", "calc"}));
  f.Text(f.Detail()->id, 0, model::Expression{"variable", "", "", "Dec", ""}, 100);
  model::Element& when = f.Text(f.Detail()->id, 120, model::Expression{"variable", "", "", "When", ""}, 200);
  // Prints the DateTime value as a date only, so it can be found as the text the row gave.
  when.pattern = "yyyy-MM-dd";
  // The quantities add up to 2 + 3 = 5, and the second row gives the two counted fields a null.
  nlohmann::json rows = nlohmann::json::array(
      {{{"city", "a"}, {"price", 2.5}, {"day", "2024-03-05"}, {"qty", 2}, {"note", "x"}, {"geom", "POINT (1 2)"}},
       {{"city", "b"}, {"price", 1.25}, {"day", "2024-03-06"}, {"qty", 3}, {"note", nullptr}, {"geom", nullptr}}});
  std::string text = FillText(Compile(f.r, "classes"), rows);
  EXPECT_NE(text.find("2024-03-05"), std::string::npos) << text;
  EXPECT_NE(text.find("1.25"), std::string::npos) << text;
  EXPECT_NE(text.find("5"), std::string::npos) << text;
}

TEST_F(DefectsRuntimeTest, RemovedGroupsTotalsAndLinesOnEdges) {
  Fixture f;
  model::Group& g = model::AddGroup(f.r, "By City", "$F{city}", "");
  // Copied, because g refers to a record in the report and RemoveGroup takes that group out.
  const std::string groupId = g.id;
  auto total = model::AddGroupAggregate(f.r, groupId, "price", "Sum");
  ASSERT_TRUE(total);
  // The total still shows: in the summary, where a report total belongs.
  model::Band* summary = model::BandByType(f.r, model::BandSummary);
  summary->height = 30;
  // Bound to the total by its variable name while the group still exists, so the name has to
  // survive the group's removal.
  f.Text(summary->id, 0, model::Expression{"variable", "", "", total->variable.name, ""});
  model::RemovedGroup removed = model::RemoveGroup(f.r, groupId);
  EXPECT_EQ(removed.movedToReport, std::vector<std::string>{total->variable.name});

  // A horizontal line of height 0 on the band's bottom edge, and a vertical one of width 0 on
  // its frame's right edge.
  f.Detail()->height = 30;
  // y 30 plus height 0 equals the band height of 30, which still counts as inside.
  model::Element& line = f.Add(model::ElementLine, f.Detail()->id, 0, 30, 200, 0);
  line.direction = "horizontal";
  model::Element& frame = f.Add(model::ElementFrame, f.Detail()->id, 300, 0, 100, 30);
  model::Element& edge = f.Add(model::ElementLine, f.Detail()->id, 100, 0, 0, 30);
  // Within the frame, x 100 is its right edge, as the frame is 100 wide. frame is read here after
  // another Add, so the report's elements must keep their references valid when one is inserted.
  edge.parentElementId = frame.id;
  edge.direction = "vertical";
  f.FieldText("city");
  std::string text = FillText(Compile(f.r, "removed"), Rows());
  // The sum over all rows, 2.5 + 4.25 + 1. A total still reset for each city would show only the
  // last price, 1.
  EXPECT_NE(text.find("7.75"), std::string::npos) << text;
}

TEST_F(DefectsRuntimeTest, AFaultyParameterDefaultIsNamedAsTheParameters) {
  std::string jrxml = Path("owner.jrxml");
  // Written by hand to go past the writer and its checks. nope(1) is well-formed text that calls
  // an undeclared method, so only the Java compiler can refuse it. The stream is a temporary,
  // closed at the end of this statement, so the file is complete before it is compiled.
  std::ofstream(jrxml, std::ios::binary) << R"(<?xml version="1.0" encoding="UTF-8"?>
<jasperReport name="Owner" language="java" pageWidth="595" pageHeight="842" columnWidth="555" leftMargin="20" rightMargin="20" topMargin="20" bottomMargin="20">
  <parameter name="Limit" class="java.lang.Integer">
    <defaultValueExpression><![CDATA[nope(1)]]></defaultValueExpression>
  </parameter>
  <title height="30">
    <element kind="rectangle" uuid="8f0f7b4e-2a45-4f51-9a43-7d1f0c1b2a10" x="0" y="0" width="100" height="20"></element>
  </title>
</jasperReport>)";
  jasper::CompileReply reply = jasper::CompileJRXML(*runtime_, jrxml, Path("owner.jasper"));
  ASSERT_FALSE(reply.ok);
  EXPECT_NE(reply.message.find("of parameter \"Limit\""), std::string::npos) << reply.message;
  // The rectangle is the design's only element, and the fault must not be pinned on it.
  EXPECT_EQ(reply.message.find("rectangle"), std::string::npos) << reply.message;
}

}  // namespace
}  // namespace orvane::jrxml
