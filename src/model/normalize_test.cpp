/*
 * Checks normalisation at three levels: whole reports against stored JSON, single elements by
 * kind, and the small spelling helpers. Much of it rests on one pattern, which is to normalise,
 * serialise, normalise again and expect the same JSON, so a step that keeps changing its own
 * output fails here. Elements are built from JSON text through Make and compared through
 * Interesting, which drops the members that would only add noise. Fixtures are read from the
 * source tree.
 */
#include "model/normalize.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/json.h"
#include "model/charts.h"
#include "model/constants.h"

namespace orvane::model {
namespace {

// A file that cannot be opened gives an empty string instead of an error. Binary mode keeps line
// endings as stored, which matters for the exact comparison with the wanted text.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/src/model/testdata/" + name,
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(NormalizeReport, LegacyReportsReachCanonicalFormOnce) {
  const std::string in = ReadFixture("normalize_legacy_in.json");
  const std::string want = ReadFixture("normalize_legacy_want.json");
  // Without these two checks a missing fixture would show up as a confusing parse or comparison
  // failure further down.
  ASSERT_FALSE(in.empty());
  ASSERT_FALSE(want.empty());
  std::vector<Report> reports;
  ASSERT_TRUE(json::Unmarshal(in, reports));
  ASSERT_EQ(reports.size(), 3u);
  for (auto& r : reports) NormalizeReport(r);
  EXPECT_EQ(json::MarshalIndent(reports), want);

  // The reports are already normalised at this point, so this loop measures the second run alone,
  // one report at a time, and names the one that moved.
  for (auto& r : reports) {
    const std::string once = MarshalReport(r);
    NormalizeReport(r);
    EXPECT_EQ(MarshalReport(r), once) << r.name;
  }
}

// There is no wanted text here: the first run may change the project freely, and only the second
// must leave it alone.
TEST(NormalizeReport, GoldenProjectIsStable) {
  auto report = UnmarshalReport(ReadFixture("project.json"));
  ASSERT_TRUE(report) << report.error().message();
  NormalizeReport(*report);
  const std::string once = MarshalReport(*report);
  NormalizeReport(*report);
  EXPECT_EQ(MarshalReport(*report), once);
}

// A parse failure is recorded but does not stop the test; the empty element returned avoids
// reading a result that holds nothing.
Element Make(std::string_view jsonText) {
  auto e = json::UnmarshalAs<Element>(jsonText);
  EXPECT_TRUE(e) << jsonText;
  return e ? *e : Element{};
}

// The element's JSON without the members every element writes, in written order.
std::string Interesting(const Element& e) {
  // The ordered variant keeps members as written. The default nlohmann type sorts them by key, and
  // the wanted strings would no longer match.
  auto v = nlohmann::ordered_json::parse(json::Marshal(e));
  for (const char* key :
       {"id", "type", "bandId", "bounds", "visible", "foregroundColor", "backgroundColor", "border",
        "crosstabCornerStyle", "crosstabRowHeaderStyle", "crosstabColumnHeaderStyle",
        "crosstabMeasureStyle", "crosstabTotalStyle", "crosstabGrandTotalStyle"}) {
    // Erasing a key that is absent does nothing, so the list can name members that some elements
    // lack.
    v.erase(key);
  }
  return v.dump();
}

TEST(NormalizeElement, ByKind) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The last two rows differ in the letter case of the type alone: "Chart" is no known kind and
  // gains no palette, while "chart" does. The ellipse row shows that image settings on another
  // kind are left as stored.
  const Case cases[] = {
      // A field that held only a reference gains the binding, and shows the field.
      {R"({"type":"field","expression":"$F{city}"})",
       R"({"name":"city","text":"city","expression":"$F{city}","binding":{"type":"field","field":"city"}})"},
      // A stored binding is not replaced by the expression text.
      {R"({"type":"field","expression":"$F{a}","binding":{"type":"variable","variable":"v"},"text":"$V{v}"})",
       R"({"name":"","text":"v","expression":"$F{a}","binding":{"type":"variable","variable":"v"}})"},
      {R"({"type":"field","evaluationTime":" REPORT "})",
       R"({"name":"","binding":{},"evaluationTime":"Report"})"},
      // An image of source Expression keeps its text as it is.
      {R"({"type":"image","imageSource":"advanced","expression":" $F{x} "})",
       R"({"name":"","expression":" $F{x} ","binding":{},"imageSource":"Expression","scaleImage":"RetainShape","onErrorType":"Blank","rotation":"None"})"},
      {R"({"type":"image","imageSource":"url","binding":{"type":"literal","literal":" http://h/a.png "}})",
       R"({"name":"","expression":"\"http://h/a.png\"","binding":{"type":"literal","literal":"http://h/a.png"},"imageSource":"URL","scaleImage":"RetainShape","onErrorType":"Blank","rotation":"None"})"},
      {R"({"type":"ellipse","scaleImage":"fit","expression":"$F{x}"})",
       R"({"name":"","expression":"$F{x}","binding":{},"scaleImage":"fit"})"},
      {R"({"type":"Chart"})", R"({"name":"","binding":{}})"},
      {R"({"type":"chart"})", R"({"name":"","binding":{},"palette":"default"})"},
  };
  for (const auto& c : cases) {
    const Element once = NormalizeElement(Make(c.in));
    EXPECT_EQ(Interesting(once), c.want) << c.in;
    // Compares the full JSON, not the reduced form, so changes in the dropped members are caught
    // too.
    EXPECT_EQ(json::Marshal(NormalizeElement(once)), json::Marshal(once)) << "second run: " << c.in;
  }
}

TEST(NormalizeElement, EvaluationTime) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {" now ", "Now"}, {"REPORT", "Report"}, {" Band ", "Band"}, {"group", "group"}, {"  ", ""}};
  for (const auto& c : cases) EXPECT_EQ(CanonicalTextFieldEvaluationTime(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace orvane::model

namespace orvane::model {
namespace {

TEST(NormalizeElement, LegacyChartSeries) {
  Element legacy;
  legacy.type = std::string(ElementChart);
  legacy.valueExpression = " $F{amount} ";
  legacy.seriesExpression = "\"Revenue\"";
  Element once = NormalizeElement(legacy);
  ASSERT_EQ(once.series.size(), 1u);
  EXPECT_EQ(once.series[0].name, "Revenue");
  EXPECT_EQ(once.series[0].valueExpression, "$F{amount}");
  // The id is new on each run, so its length is checked instead: 32 hex digits and 4 hyphens.
  EXPECT_EQ(once.series[0].id.size(), 36u);
  EXPECT_EQ(once.valueExpression, "$F{amount}");
  EXPECT_EQ(once.palette, "default");
  EXPECT_EQ(json::Marshal(NormalizeElement(once)), json::Marshal(once));

  Element partial;
  partial.type = std::string(ElementChart);
  partial.valueExpression = "stale";
  // The first series lacks id and name, and takes its name from $F{qty}. The second keeps its id,
  // but its blank name and empty value leave only its position, giving "Series 2".
  partial.series = {ChartSeries{"", "", "$F{qty}"}, ChartSeries{"s2", " ", ""}};
  Element done = NormalizeElement(partial);
  EXPECT_EQ(done.valueExpression, "$F{qty}");
  EXPECT_FALSE(done.series[0].id.empty());
  EXPECT_EQ(done.series[0].name, "qty");
  EXPECT_EQ(done.series[1].id, "s2");
  EXPECT_EQ(done.series[1].name, "Series 2");

  const struct {
    const char* expr;
    const char* name;
  } names[] = {{"", "Series"}, {"$F{x}", "Series"}, {"\"\"Sales\"", "Sales"}, {" Plain ", "Plain"}};
  // A reference is not used as a series name: $F{x} falls back to "Series", as an empty expression
  // does.
  for (const auto& c : names) EXPECT_EQ(legacySeriesName(c.expr), c.name) << c.expr;
}

TEST(NormalizeReport, ElementsAreFiledUnderTheirIds) {
  Report r;
  // The band lists the old map keys, so the test can see which of them follow a rename.
  r.bands.push_back(Band{.id = "b", .type = "detail", .items = {"key1", "same", "key3", "e4"}});
  auto make = [](std::string id, std::string type, std::string parent = "") {
    Element e;
    e.id = std::move(id);
    e.type = std::move(type);
    e.bandId = "b";
    e.parentElementId = std::move(parent);
    return e;
  };
  r.elements["key1"] = make("id1", "rectangle");
  r.elements["same"] = make("same", "frame");
  // Has no id, so it takes its key. Its parent is named by the old key and must end up as id1.
  r.elements["key3"] = make("", "ellipse", "key1");
  // Its id is another element's: it keeps its key as its id.
  r.elements["e4"] = make("same", "line");
  NormalizeReport(r);
  std::vector<std::string> keys;
  for (const auto& [key, e] : r.elements) {
    keys.push_back(key);
    EXPECT_EQ(key, e.id);
  }
  // Relies on the elements being walked in sorted key order.
  EXPECT_EQ(keys, (std::vector<std::string>{"e4", "id1", "key3", "same"}));
  EXPECT_EQ(r.bands[0].items, (std::vector<std::string>{"id1", "same", "key3", "e4"}));
  EXPECT_EQ(r.elements["key3"].parentElementId, "id1");
}

TEST(NormalizeReport, GroupSortOrders) {
  struct Case {
    const char* stored;
    const char* want;
  } cases[] = {{"DESC", "Descending"},  {" descending ", "Descending"}, {"Desc", "Descending"},
               {"asc", "Ascending"},    {"ASCENDING", "Ascending"},    {"", ""},
               {"sideways", "Ascending"}};
  for (const auto& c : cases) {
    Report r;
    r.groups.push_back(Group{.name = "g", .sortOrder = c.stored});
    NormalizeReport(r);
    EXPECT_EQ(r.groups[0].sortOrder, c.want) << c.stored;
  }
  // Has to start at false, since the function never resets it.
  bool unknown = false;
  NormalizeSortOrder("sideways", &unknown);
  EXPECT_TRUE(unknown);
}

}  // namespace
}  // namespace orvane::model
