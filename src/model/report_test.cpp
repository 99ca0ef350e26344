/*
 * Pins the exact JSON text of a report and what the reader accepts. Most tests read text into a
 * model record, or fill one by hand, then write it out and compare strings, so key order, omitted
 * keys and number format all count as part of the format. The golden and clone tests take their
 * input from a stored project through ReadFixture, while the others carry theirs inline. No state
 * passes between the tests.
 */
#include "model/report.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace orvane::model {
namespace {

// Binary mode keeps the line endings as stored, which a byte-for-byte comparison depends on. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/src/model/testdata/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ReportJSON, GoldenProjectRoundTripsByteForByte) {
  std::string golden = ReadFixture("project.json");
  // Tells a fixture that could not be read apart from one that does not parse.
  ASSERT_FALSE(golden.empty());
  auto report = UnmarshalReport(golden);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->elements.size(), 20u);
  EXPECT_EQ(report->version, "2.5");
  // Compares the whole text, then does the same for a clone: a field the fixture fills but
  // CloneReport loses would show up as a difference here.
  EXPECT_EQ(MarshalReport(*report), golden);
  EXPECT_EQ(MarshalReport(CloneReport(*report)), golden);
}

TEST(ReportJSON, EmptyReportKeys) {
  Report r;
  std::string out = json::Marshal(r);
  // Empty lists fall into two groups: these three keys are left out, while variables and datasets
  // are written as []. Moving a list from one group to the other changes the text of stored
  // reports.
  EXPECT_EQ(out.find("calculatedFields"), std::string::npos);
  EXPECT_EQ(out.find("summaryExpressions"), std::string::npos);
  EXPECT_EQ(out.find("styles"), std::string::npos);
  EXPECT_NE(out.find(R"("variables":[])"), std::string::npos);
  EXPECT_NE(out.find(R"("datasets":[])"), std::string::npos);
  EXPECT_NE(out.find(
                R"("query":{"mode":"","connectionId":"","tables":[],"joins":[],"select":[],"filters":[],"groupBy":[],"orderBy":[]})"),
            std::string::npos);
  EXPECT_NE(out.find(R"("dataSource":{"provider":"","connectionId":""})"), std::string::npos);
}

TEST(ReportJSON, MissingListsReadAsEmptyAndAreWritten) {
  // A null list and a list with no key both read as empty, so the text written afterwards no
  // longer shows which it was.
  auto r = UnmarshalReport(R"({"name":"x","variables":null})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->variables.empty());
  std::string out = json::Marshal(*r);
  EXPECT_NE(out.find(R"("variables":[])"), std::string::npos);
  EXPECT_EQ(out.find("calculatedFields"), std::string::npos);
}

TEST(ReportJSON, OptionalsKeepAbsenceApartFromZero) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each record is read and written back: absent optionals stay absent, present zeros stay.
  const Case bands[] = {
      {R"({"id":"b"})", R"({"id":"b","type":"","name":"","height":0,"items":[]})"},
      {R"({"id":"b","useThemeBackground":false})",
       R"({"id":"b","type":"","name":"","height":0,"useThemeBackground":false,"items":[]})"},
      {R"({"id":"b","useThemeBackground":true,"borderWidth":0})",
       R"({"id":"b","type":"","name":"","height":0,"useThemeBackground":true,"items":[]})"},
  };
  // In the third band borderWidth 0 vanishes on writing while height 0 stays in all three: for
  // plain numbers the field decides whether zero is written, not its presence in the input.
  for (const auto& c : bands) {
    auto b = json::UnmarshalAs<Band>(c.in);
    ASSERT_TRUE(b) << c.in;
    EXPECT_EQ(json::Marshal(*b), c.out);
  }
  const Case conditions[] = {
      {R"({"field":"a","operator":"=","value":0})", R"({"field":"a","operator":"=","value":0})"},
      {R"({"field":"a","operator":"=","value":""})", R"({"field":"a","operator":"=","value":""})"},
      {R"({"field":"a","operator":"=","value":false})", R"({"field":"a","operator":"=","value":false})"},
      {R"({"field":"a","operator":"isNull"})", R"({"field":"a","operator":"isNull"})"},
      {R"({"field":"a","operator":"=","value":null})", R"({"field":"a","operator":"="})"},
  };
  // A null value counts as absent, so its key is dropped, whereas 0, "" and false are real values
  // and survive.
  for (const auto& c : conditions) {
    auto v = json::UnmarshalAs<ConditionalFormatCondition>(c.in);
    ASSERT_TRUE(v) << c.in;
    EXPECT_EQ(json::Marshal(*v), c.out);
  }
  auto e = json::UnmarshalAs<Element>(R"({"id":"e","type":"subreport","printRepeatedValues":false})");
  ASSERT_TRUE(e);
  // An explicit false has to stay distinct from a missing key, so presence is checked before the
  // value.
  ASSERT_TRUE(e->printRepeatedValues.has_value());
  EXPECT_FALSE(*e->printRepeatedValues);
  EXPECT_FALSE(json::UnmarshalAs<Element>(R"({"id":"e"})")->printRepeatedValues.has_value());
}

TEST(ReportJSON, NewStaticTextShape) {
  Element e;
  e.id = "e1";
  e.type = std::string(ElementStaticText);
  e.text = "Hello";
  e.font = Font{"SansSerif", 10, false, false, false};
  std::string out = json::Marshal(e);
  // The six crosstab styles are written even for a static text. Each holds just a border, because
  // its optional font is unset.
  const std::string cell = R"({"border":{"width":0,"color":"","style":""}})";
  EXPECT_EQ(out,
            R"({"id":"e1","type":"staticText","name":"","bandId":"","bounds":{"x":0,"y":0,"width":0,"height":0},)"
            R"("visible":false,"foregroundColor":"","backgroundColor":"","border":{"width":0,"color":"","style":""},)"
            R"("text":"Hello","binding":{},"font":{"family":"SansSerif","size":10,"bold":false,"italic":false,"underline":false},)"
            R"("crosstabCornerStyle":)" + cell + R"(,"crosstabRowHeaderStyle":)" + cell +
                R"(,"crosstabColumnHeaderStyle":)" + cell + R"(,"crosstabMeasureStyle":)" + cell +
                R"(,"crosstabTotalStyle":)" + cell + R"(,"crosstabGrandTotalStyle":)" + cell + "}");
}

TEST(ReportJSON, EscapesAndNumbers) {
  Report r;
  r.name = "<a & b>";
  r.page.width = 1;
  r.page.height = 0.5;
  // Very large and very small numbers switch to exponent form, 1e+21 and 1e-7, and negative zero
  // keeps its sign as -0.
  r.page.marginTop = 1e21;
  r.page.marginBottom = 1e-7;
  r.page.marginLeft = 123456789.125;
  r.page.marginRight = -0.0;
  // This is 2^53 + 1, which a double cannot hold. A column count passed through a double would
  // come back as 9007199254740992.
  r.page.columnCount = 9007199254740993;
  std::string out = json::Marshal(r);
  EXPECT_NE(out.find(R"("name":"\u003ca \u0026 b\u003e")"), std::string::npos);
  EXPECT_NE(out.find(R"("page":{"width":1,"height":0.5,"orientation":"","marginTop":1e+21,)"
                     R"("marginBottom":1e-7,"marginLeft":123456789.125,"marginRight":-0,)"
                     R"("columnCount":9007199254740993,)"),
            std::string::npos)
      << out;
  auto back = UnmarshalReport(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->page.columnCount, 9007199254740993);
  EXPECT_EQ(back->page.marginBottom, 1e-7);
  EXPECT_EQ(json::Marshal(*back), out);
}

// Keys match without regard to case at each nesting level, and an unknown key is skipped along
// with its nested value. The element type "rocket" shows that reading does not check types against
// a known list.
TEST(ReportJSON, CaseInsensitiveKeysAndUnknownKeys) {
  auto r = UnmarshalReport(
      R"({"NAME":"n","Page":{"WIDTH":595,"columncount":2},"ELEMENTS":{"e":{"ID":"e","Type":"rocket","Bounds":{"X":3}}},"whatever":[1,{"a":2}]})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->name, "n");
  EXPECT_EQ(r->page.width, 595);
  EXPECT_EQ(r->page.columnCount, 2);
  // Asserted first because operator[] below would insert an empty element under a missing key.
  ASSERT_EQ(r->elements.count("e"), 1u);
  EXPECT_EQ(r->elements["e"].type, "rocket");
  EXPECT_EQ(r->elements["e"].bounds.x, 3);
}

// In turn: a fraction for an integer field, an object where a list belongs, and text that ends too
// early.
TEST(ReportJSON, TypeMismatchFails) {
  EXPECT_FALSE(UnmarshalReport(R"({"page":{"columnCount":1.5}})"));
  EXPECT_FALSE(UnmarshalReport(R"({"bands":{}})"));
  EXPECT_FALSE(UnmarshalReport("{\"name\":"));
}

TEST(ReportJSON, CloneSharesNothing) {
  auto src = UnmarshalReport(ReadFixture("project.json"));
  ASSERT_TRUE(src);
  src->subreports["child"] = std::make_shared<Report>();
  Report copy = CloneReport(*src);
  // Subreports are held by shared pointer, and the clone starts without them instead of pointing
  // at the same child.
  EXPECT_TRUE(copy.subreports.empty());
  std::string before = MarshalReport(*src);
  copy.name = "changed";
  // The edits reach a list, a list inside a map entry, an optional record and a nested value, so
  // sharing at any of these depths would alter the source text. They need a fixture whose first
  // element has a column and a conditional format, and whose first parameter has a lookup.
  copy.bands[0].items.clear();
  copy.elements.begin()->second.columns[0].conditionalFormatting.clear();
  copy.parameters[0].lookup->dependsOn.push_back("x");
  copy.elements.begin()->second.conditionalFormatting[0].conditions[0].value = json::Value("y");
  EXPECT_EQ(MarshalReport(*src), before);
}

}  // namespace
}  // namespace orvane::model
