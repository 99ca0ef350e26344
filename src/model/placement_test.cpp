/*
 * Checks where total pairs land in a band, using small reports built in memory. The helpers set
 * the layout width, put elements at exact bounds and read bounds back by name. Some tests call the
 * placement functions directly, while others go through AddTotal or NormalizeReport to see the
 * same rules from outside. The expected numbers follow from the spacing constants in
 * placement.cpp, so a change there changes them too.
 */
#include "model/placement.h"

#include <gtest/gtest.h>

#include "model/bands.h"
#include "model/groups.h"
#include "model/scope.h"
#include "model/new_report.h"
#include "model/normalize.h"
#include "model/summary_expr.h"
#include "model/text_width.h"
#include "model/totals.h"

namespace orvane::model {
namespace {

// columnWidth is the first width TotalLayoutWidth looks at, so the argument is the layout width
// whatever the page size. The text field is there for the tests that group.
Report WithWidth(double layoutWidth) {
  Report r = NewReport("r");
  r.page.columnWidth = layoutWidth;
  r.fields = {Field{"", "a", "java.lang.Double", "double", ""},
              Field{"", "b", "java.lang.Double", "double", ""},
              Field{"", "c", "java.lang.Double", "double", ""},
              Field{"", "region", "java.lang.String", "text", ""}};
  return r;
}

// An unknown name records a failure but does not stop the test, which goes on with an empty Rect.
Rect BoundsOf(const Report& r, std::string_view name) {
  for (const auto& [id, e] : r.elements) {
    if (e.name == name) return e.bounds;
  }
  ADD_FAILURE() << "no element " << name;
  return {};
}

// The result is a copy: changes made later to it or to the stored element do not reach the other.
Element Put(Report& r, std::string_view kind, const std::string& bandId, Rect bounds) {
  Element e = NewElement(kind, bandId, bounds.x, bounds.y);
  e.bounds = bounds;
  AddElement(r, e);
  return e;
}

TEST(TotalLayoutWidth, ColumnThenPrintableWidthThenDefault) {
  Report r = NewReport("r");
  r.page = Page{};
  EXPECT_EQ(TotalLayoutWidth(r), 572);
  r.page.width = 612;
  r.page.marginLeft = 20;
  r.page.marginRight = 30;
  EXPECT_EQ(TotalLayoutWidth(r), 562);
  r.page.columnWidth = 300;
  EXPECT_EQ(TotalLayoutWidth(r), 300);
}

TEST(TotalPlacement, PairsFillARowThenStartANewOneBelowAllPeers) {
  struct Case {
    std::string name;
    double width;
    std::vector<Rect> peers;  // static texts already in the band
    TotalPlace want;
  } cases[] = {
      {"empty band", 572, {}, {0, 4}},
      {"second pair fits", 419.5, {{0, 4, 100, 20}, {104, 4, 100, 20}}, {212, 4}},
      {"second pair does not fit", 419, {{0, 4, 100, 20}, {104, 4, 100, 20}}, {0, 32}},
      {"third pair with 572",
       572,
       {{0, 4, 100, 20}, {104, 4, 100, 20}, {212, 4, 100, 20}, {316, 4, 100, 20}},
       {0, 32}},
      // The new row goes below the greatest bottom of all peers, not of the top row.
      {"tall peer in a lower row",
       300,
       {{0, 4, 100, 20}, {104, 4, 100, 20}, {0, 30, 50, 60}},
       {0, 98}},
      {"top row within 4 points", 572, {{0, 10, 100, 20}, {120, 14, 60, 20}}, {188, 10}},
  };
  // In the tall-peer case the pair needs 420 and has 300, so it goes below the lowest bottom: 30 +
  // 60 + 8 = 98.
  for (const auto& c : cases) {
    Report r = WithWidth(c.width);
    Band& band = *BandByType(r, BandSummary);
    const std::string id = band.id;
    for (const auto& p : c.peers) Put(r, ElementStaticText, id, p);
    // Were the chart counted, its top at 0 would become the top row and the first case would not
    // see an empty band.
    Put(r, ElementChart, id, Rect{500, 0, 10, 10});  // not a peer
    TotalPlace at = nextTotalPlacement(r, *BandByID(r, id));
    EXPECT_EQ(at.x, c.want.x) << c.name;
    EXPECT_EQ(at.y, c.want.y) << c.name;
  }
}

TEST(TotalPlacement, FirstPairGrowsTheBandOnlyWhenNeeded) {
  for (double height : {40.0, 20.0}) {
    Report r = WithWidth(572);
    Band& band = *BandByType(r, BandSummary);
    band.height = height;
    auto placed = placeTotalPair(r, band.id, "Sum_a_Report", "Sum(a)", "#,##0");
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->bounds.x, 104);
    EXPECT_EQ(placed->bounds.y, 4);
    EXPECT_EQ(placed->pattern, "#,##0");
    Rect label = BoundsOf(r, "Sum_a_Report Label");
    EXPECT_EQ(label.x, 0);
    EXPECT_EQ(label.width, 100);
    // The pair at y 4 needs 4 + 24 = 28, so a height of 40 stays and one of 20 grows.
    EXPECT_EQ(BandByType(r, BandSummary)->height, height == 40 ? 40 : 28);
    const auto& items = BandByType(r, BandSummary)->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(r.elements.at(items[0]).type, ElementStaticText);  // label first
  }
  Report r = WithWidth(572);
  EXPECT_EQ(placeTotalPair(r, "nope", "v", "l", "").error().message(), "placement band missing");
}

TEST(TotalPlacement, ALabelLongerThanTheUsualBoxGetsTheWidthItsTextNeeds) {
  Report r = WithWidth(572);
  r.fields.push_back(Field{"", "unit_price", "java.lang.Double", "double", ""});
  auto average = AddTotal(r, TotalOptions{"unit_price", "avg", "", "", "", "", ""});
  ASSERT_TRUE(average);
  const Rect label = BoundsOf(r, "Average_unit_price_Report Label");
  EXPECT_GE(label.width, TextWidth("Average(unit_price)", 10, true));
  // Passing 100 means the text itself measures more than 96, since LabelWidth adds 4 points.
  EXPECT_GT(label.width, 100);
  EXPECT_EQ(average->field.bounds.x, label.width + 4);
  // The next pair goes after the wider one, and a reflow keeps both widths.
  auto sum = AddTotal(r, TotalOptions{"a", "", "", "", "", "", ""});
  ASSERT_TRUE(sum);
  // Placed one by one, the next label starts 8 points after the field. After the reflow below it
  // stands at label.width + 116, four points further.
  EXPECT_EQ(BoundsOf(r, "Sum_a_Report Label").x, label.width + 4 + 100 + 8);
  ReflowBandTotals(r, BandByType(r, BandSummary)->id);
  EXPECT_EQ(BoundsOf(r, "Average_unit_price_Report Label").width, label.width);
  EXPECT_EQ(BoundsOf(r, "Average_unit_price_Report").x, label.width + 4);
  EXPECT_EQ(BoundsOf(r, "Sum_a_Report Label").x, label.width + 116);
  EXPECT_EQ(BoundsOf(r, "Sum_a_Report Label").width, 100);
}

TEST(TotalPlacement, LargeElementsMoveBelowTheTotals) {
  for (std::string_view kind : {ElementChart, ElementCrosstab, ElementFrequencyTable}) {
    SCOPED_TRACE(kind);
    Report r = WithWidth(572);
    Band& band = *BandByType(r, BandSummary);
    band.height = 100;
    const std::string id = band.id;
    // The large element starts at the top of the band and is taller than the band, so both the
    // move and the growth show.
    Element large = Put(r, kind, id, Rect{0, 0, 280, 180});
    ASSERT_TRUE(placeTotalPair(r, id, "Sum_a_Report", "Sum(a)", ""));
    EXPECT_EQ(BoundsOf(r, "Sum_a_Report Label").y, 4);
    EXPECT_EQ(r.elements.at(large.id).bounds.y, 28);
    EXPECT_EQ(BandByID(r, id)->height, 28 + 180 + 4);
  }
}

TEST(TotalPlacement, MissingBandsAreCreated) {
  Report r = WithWidth(572);
  // Without a summary band AddTotal has to create one, and it comes last in the list.
  std::erase_if(r.bands, [](const Band& b) { return b.type == BandSummary; });
  auto t = AddTotal(r, TotalOptions{"a", "", "", "", "", "", ""});
  ASSERT_TRUE(t);
  const Band& summary = r.bands.back();
  EXPECT_EQ(summary.type, BandSummary);
  EXPECT_EQ(summary.name, "Summary");
  EXPECT_EQ(summary.height, 40);
  EXPECT_EQ(r.elements.at(t->field.id).bandId, summary.id);

  GroupOptions o;
  o.name = "Region";
  o.fieldName = "region";
  Group& g = AddGroupWithOptions(r, o);
  const std::string gid = g.id;
  // The group now names a band that does not exist, and its real footer is removed next, so a
  // footer must be made anew and the link replaced.
  g.footerBandId = "gone";
  std::erase_if(r.bands, [](const Band& b) { return b.type == BandGroupFooter; });
  auto gt = AddTotal(r, TotalOptions{"a", "", "Group", gid, "", "", ""});
  ASSERT_TRUE(gt) << gt.error().message();
  const Group* stored = GroupByID(r, gid);
  const Band* footer = BandByID(r, stored->footerBandId);
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->name, "Region Footer");
  EXPECT_EQ(footer->height, 30);
  EXPECT_EQ(footer->groupId, gid);
  // Band order rebuilt: the footer follows the detail band.
  for (size_t i = 0; i < r.bands.size(); ++i) {
    if (r.bands[i].type == BandDetail) {
      ASSERT_LT(i + 1, r.bands.size());
      EXPECT_EQ(r.bands[i + 1].id, footer->id);
    }
  }
}

TEST(TotalReflow, ANarrowerPageReflowsAGroupFooterAtLoad) {
  Report r = WithWidth(752);
  GroupOptions o;
  o.name = "Region";
  o.fieldName = "region";
  const std::string gid = AddGroupWithOptions(r, o).id;
  for (const char* f : {"a", "b", "c"}) {
    ASSERT_TRUE(AddTotal(r, TotalOptions{f, "", "Group", gid, "", "", ""}));
  }
  const std::string footer = GroupByID(r, gid)->footerBandId;
  // The labels start at 0, 212 and 424, and the third field follows at 424 + 104 = 528.
  EXPECT_EQ(BoundsOf(r, "Sum_c_Region").x, 528);  // one row at 752
  EXPECT_EQ(BoundsOf(r, "Sum_c_Region").y, 4);

  r.page.columnWidth = 572;
  // At width 572 the limit for a field's start is 522, so the one at 528 makes loading reflow the
  // footer. The second row ends at 48, which gives the band its 52.
  NormalizeReport(r);
  EXPECT_EQ(BoundsOf(r, "Sum_a_Region Label").x, 0);
  EXPECT_EQ(BoundsOf(r, "Sum_b_Region Label").x, 216);
  EXPECT_EQ(BoundsOf(r, "Sum_b_Region").x, 320);
  Rect third = BoundsOf(r, "Sum_c_Region Label");
  EXPECT_EQ(third.x, 0);
  EXPECT_EQ(third.y, 28);
  EXPECT_EQ(BoundsOf(r, "Sum_c_Region").y, 28);
  EXPECT_EQ(BandByID(r, footer)->height, 52);

  // After the reflow the furthest field ends at 420, inside the width, so a second pass must leave
  // the marshalled report identical.
  const std::string once = MarshalReport(r);
  NormalizeReport(r);
  EXPECT_EQ(MarshalReport(r), once);
}

TEST(TotalReflow, OnlyTotalFieldsMoveAndLabelsAreFoundByNameOrPosition) {
  Report r = WithWidth(572);
  // ratio is a summary expression and not a total, so a field bound to it must stay put even at
  // 700, outside the width.
  ASSERT_TRUE(UpsertSummaryExpression(r, SummaryExpression{"", "ratio", "SUM(a) / SUM(b)",
                                                           "Decimal", "", "", "", ""}));
  const std::string id = BandByType(r, BandSummary)->id;
  // A summary-expression field and a total whose label has another name but sits beside it.
  Element summary = Put(r, ElementField, id, Rect{700, 60, 100, 20});
  summary.binding.type = "variable";
  summary.binding.variable = "ratio";
  // Put stored its copy before the binding was set, so the element is added again with it.
  AddElement(r, summary);
  ASSERT_TRUE(AddTotal(r, TotalOptions{"c", "", "", "", "", "", ""}));
  for (auto& [eid, e] : r.elements) {
    // The rename comes first, so the next test sees the new name and both elements move 300 to the
    // right. The label stays beside its field, and that position is all the reflow has left to
    // find it by.
    if (e.name == "Sum_c_Report Label") e.name = "My label";
    if (e.name == "Sum_c_Report" || e.name == "My label") e.bounds.x += 300;
  }
  ReflowBandTotals(r, id);
  EXPECT_EQ(r.elements.at(summary.id).bounds.x, 700);
  EXPECT_EQ(BoundsOf(r, "My label").x, 0);
  EXPECT_EQ(BoundsOf(r, "Sum_c_Report").x, 104);
  EXPECT_EQ(BoundsOf(r, "Sum_c_Report").y, 4);
}

}  // namespace
}  // namespace orvane::model
