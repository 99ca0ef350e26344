/*
 * Checks how bands and designer groups of a report model turn into JRXML records, on the in-memory
 * design and without the report runtime. The tests change the fixture's report r through its
 * helpers and then read the design that Build makes from it, while the background tests call
 * bandBackgroundElement directly. Changes to r must come before Build, as the design is made from
 * the report's state at that moment. Most expected numbers follow from cutting fractions to whole
 * points.
 */
#include <gtest/gtest.h>

#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

using model::Report;

// GoogleTest makes a new fixture object for each test, so every test starts from an untouched new
// report.
class SectionsTest : public ::testing::Test {
 protected:
  SectionsTest() : r(model::NewReport("R")) {}

  // The type must be one that a new report already has, because the result is dereferenced at
  // once. The reference points into r, so tests that add groups take it after doing so.
  model::Band& BandOf(std::string_view type) { return *model::BandByType(r, type); }

  // Note the argument order: y and height come first, and x is optional. The width stays as
  // NewElement sets it.
  std::string Add(std::string_view kind, const model::Band& band, double y, double h,
                  double x = 0) {
    model::Element e = model::NewElement(kind, band.id, x, y);
    e.bounds.height = h;
    // The id is copied out before the element is moved into the report; afterwards e may no longer
    // hold it.
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return id;
  }

  // A group whose column header band exists and is shown in the given mode.
  model::Group& GroupWithColumnHeader(std::string_view name, std::string_view mode) {
    model::AddGroup(r, name, std::string("$F{") + std::string(name) + "}", "");
    // This refers to the last entry of r.groups. A test that adds two groups reaches them by index
    // instead of keeping the first reference across the second call.
    model::Group& g = r.groups.back();
    model::ensureGroupColumnHeader(r, g);
    // The mode is stored as given, so a test can also pass a text that is no known mode.
    g.groupColumnHeaderRepeat = std::string(mode);
    return g;
  }

  Design Build() { return *BuildDesign(r); }

  Report r;
};

// Each case gives band height and border width, then the expected top and height of the rule. For
// 20.7 and 1 the band counts as 20 points and the rule as 1, so it starts at 19.
TEST_F(SectionsTest, BandBackgroundAndBottomRule) {
  struct Case {
    double height, border;
    int64_t ruleY, ruleH;
  } cases[] = {
      {30, 0.5, 29, 1},  // the rule stays inside the band for widths under 1
      {30, 0.2, 29, 1},
      {30, 2, 28, 2},
      {20.7, 1, 19, 1},
      {1, 3, 0, 1},  // never taller than the band
  };
  for (const auto& c : cases) {
    model::Band band;
    band.height = c.height;
    // Eight digit colours end in their alpha. The fill is half transparent here, yet is written as
    // plain #EEEEEE.
    band.backgroundColor = "#EEEEEE80";
    // An alpha of 00 drops the fill but not the rule: the border check only asks that the colour
    // can be read, so this one is drawn as #FF0000.
    band.borderColor = "#FF000000";
    band.borderWidth = c.border;
    auto rects = bandBackgroundElement(r, band);
    ASSERT_EQ(rects.size(), 2u) << c.height << " " << c.border;
    EXPECT_EQ(rects[0].backcolor, "#EEEEEE");
    EXPECT_EQ(rects[0].height, static_cast<int64_t>(c.height));
    EXPECT_EQ(rects[0].width, 572);
    EXPECT_EQ(rects[0].pen->lineWidth, "0.0");
    EXPECT_EQ(rects[0].uuid, "");
    // The fill grows with the band, and the rule stays at its foot.
    EXPECT_EQ(rects[0].stretchType, "ContainerHeight");
    EXPECT_EQ(rects[0].printWhenDetailOverflows, std::optional<bool>(true));
    EXPECT_EQ(rects[1].positionType, "FixRelativeToBottom");
    EXPECT_EQ(rects[1].backcolor, "#FF0000");
    EXPECT_EQ(rects[1].y, c.ruleY) << c.height << " " << c.border;
    EXPECT_EQ(rects[1].height, c.ruleH) << c.height << " " << c.border;
    EXPECT_LE(rects[1].y + rects[1].height, static_cast<int64_t>(c.height));
  }
}

// Covers what leaves a rectangle out: no height, an empty or transparent fill colour, and a blank
// border colour.
TEST_F(SectionsTest, BandBackgroundSkipped) {
  model::Band band;
  band.height = 0;
  band.backgroundColor = "#EEEEEE";
  EXPECT_TRUE(bandBackgroundElement(r, band).empty());
  band.height = 10;
  for (const char* c : {"", " TRANSPARENT ", "#EEEEEE00"}) {
    band.backgroundColor = c;
    EXPECT_TRUE(bandBackgroundElement(r, band).empty()) << c;
  }
  band.backgroundColor = "#FF0000";  // six digits ending in 00 still paints a band
  EXPECT_EQ(bandBackgroundElement(r, band).size(), 1u);
  band.borderWidth = 1;
  // The border has a width but no readable colour, so the fill remains the only rectangle.
  band.borderColor = "  ";
  EXPECT_EQ(bandBackgroundElement(r, band).size(), 1u);

  // Without a column width the width comes from the page: 612 less margins of 40 in total gives
  // 572.
  r.page.columnWidth = 0;
  r.page.width = 612;
  band.backgroundColor = "#123456";
  EXPECT_EQ(bandBackgroundElement(r, band)[0].width, 572);
}

// Of the three ids in the band only one gives a record: one element is hidden and the id "missing"
// has no element. The second record is the background, which must come first.
TEST_F(SectionsTest, PlainSectionWritesVisibleTopLevelItems) {
  model::Band& title = BandOf(model::BandTitle);
  title.backgroundColor = "#336699";
  std::string a = Add(model::ElementStaticText, title, 0, 20);
  std::string hidden = Add(model::ElementStaticText, title, 20, 20);
  r.elements[hidden].visible = false;
  title.items.push_back("missing");
  Design d = Build();
  ASSERT_EQ(d.title->elements.size(), 2u);
  EXPECT_EQ(d.title->elements[0].kind, "rectangle");
  EXPECT_EQ(d.title->elements[1].uuid, a);
}

// Also covers mode names that are not the canonical ones: firstPage behaves as never, and an
// unknown text as tabularContinuation.
TEST_F(SectionsTest, GroupModes) {
  struct Case {
    std::string mode;
    size_t groups;
    bool innerReprint;
  } cases[] = {
      {"everyPage", 1, false},
      {"never", 2, false},
      {"firstPage", 2, false},
      {"tabularContinuation", 2, true},
      {"whatever", 2, true},
  };
  for (const auto& c : cases) {
    // The report is replaced for each case, so groups from the case before do not add up.
    r = model::NewReport("R");
    model::Group& g = GroupWithColumnHeader("city", c.mode);
    // Set to false so that the true expected for everyPage can only come from the mode.
    g.reprintHeaderOnEachPage = false;
    g.startNewPage = true;
    model::Band* footer = model::BandByID(r, g.footerBandId);
    Add(model::ElementStaticText, *footer, 0, 20);
    Design d = Build();
    ASSERT_EQ(d.groups.size(), c.groups) << c.mode;
    const Group& outer = d.groups[0];
    EXPECT_EQ(outer.name, "city");
    EXPECT_TRUE(outer.startNewPage);
    if (c.groups == 1) {
      EXPECT_TRUE(outer.reprintHeaderOnEachPage);
      EXPECT_EQ(outer.groupHeader->bands.size(), 2u);
      EXPECT_EQ(outer.groupFooter->bands.size(), 1u);
      continue;
    }
    const Group& inner = d.groups[1];
    EXPECT_EQ(inner.name, "city__gch");
    // The group asks for a new page, but only the outer one may carry that.
    EXPECT_FALSE(inner.startNewPage);
    EXPECT_EQ(inner.reprintHeaderOnEachPage, c.innerReprint) << c.mode;
    EXPECT_EQ(inner.expression, outer.expression);
    ASSERT_TRUE(inner.groupHeader.has_value());
    // The footer holds just a text. When the column header repeats it belongs to the inner group;
    // otherwise the outer group keeps it.
    if (c.innerReprint) {
      EXPECT_FALSE(outer.groupFooter.has_value()) << c.mode;
      ASSERT_TRUE(inner.groupFooter.has_value()) << c.mode;
    } else {
      EXPECT_TRUE(outer.groupFooter.has_value()) << c.mode;
      EXPECT_FALSE(inner.groupFooter.has_value()) << c.mode;
    }
  }
}

// The switch overrides the mode: everyPage would have given the group header two bands.
TEST_F(SectionsTest, SwitchedOffColumnHeaderWritesOneGroup) {
  model::Group& g = GroupWithColumnHeader("city", "everyPage");
  g.showGroupColumnHeader = false;
  g.reprintHeaderOnEachPage = true;
  Design d = Build();
  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_TRUE(d.groups[0].reprintHeaderOnEachPage);
  EXPECT_EQ(d.groups[0].groupHeader->bands.size(), 1u);
}

// The field ends at 20 and the chart runs from 30.4 to 150.7. The detail shrinks from 200 to 20,
// and the moved band is 120.3 + 0.5 cut to 120 points.
TEST_F(SectionsTest, TrailingDetailChartMovesToOuterFooter) {
  GroupWithColumnHeader("city", "tabularContinuation");
  model::Band& detail = BandOf(model::BandDetail);
  detail.height = 200;
  detail.backgroundColor = "#EEEEEE";
  Add(model::ElementField, detail, 0, 20);
  std::string chart = Add(model::ElementChart, detail, 30.4, 120.3);
  Design d = Build();
  const Band& body = d.detail->bands[0];
  EXPECT_EQ(body.height, 20);  // shrunk to the text, no background
  ASSERT_EQ(body.elements.size(), 1u);
  EXPECT_EQ(body.elements[0].kind, "textField");
  const Group& outer = d.groups[0];
  ASSERT_TRUE(outer.groupFooter.has_value());
  // The chart has no writer yet; its compact band is there, as tall as the chart.
  EXPECT_EQ(outer.groupFooter->bands[0].height, 120);
  (void)chart;
}

// Both groups qualify for the detail's image, and the higher order decides for b.
TEST_F(SectionsTest, OnlyTheInnermostGroupTakesTheDetailVisuals) {
  GroupWithColumnHeader("a", "tabularContinuation");
  GroupWithColumnHeader("b", "tabularContinuation");
  r.groups[0].order = 1;
  r.groups[1].order = 2;
  model::Band& detail = BandOf(model::BandDetail);
  Add(model::ElementImage, detail, 0, 30);
  ReportEmitter em(r);
  EXPECT_EQ(em.innermostTabularContinuationGroup(), &r.groups[1]);
  Design d = Build();
  // Each designer group gives an outer and an inner JRXML group, so index 0 is the outer group of
  // a and index 2 that of b.
  ASSERT_EQ(d.groups.size(), 4u);
  EXPECT_EQ(d.groups[0].name, "a");
  EXPECT_FALSE(d.groups[0].groupFooter.has_value());
  ASSERT_TRUE(d.groups[2].groupFooter.has_value());
  EXPECT_EQ(d.groups[2].groupFooter->bands[0].elements[0].kind, "image");
  EXPECT_EQ(d.groups[2].groupFooter->bands[0].elements[0].y, 0);
}

// The field stays in the inner footer, which shrinks from 150 to 20. The image at 25.6 moves to
// the outer footer, where its record starts at 0 in a band 80 high.
TEST_F(SectionsTest, FooterSplitBetweenInnerAndOuter) {
  model::Group& g = GroupWithColumnHeader("city", "tabularContinuation");
  model::Band* footer = model::BandByID(r, g.footerBandId);
  footer->height = 150;
  Add(model::ElementField, *footer, 0, 20);
  Add(model::ElementImage, *footer, 25.6, 80);
  Design d = Build();
  const Group& outer = d.groups[0];
  const Group& inner = d.groups[1];
  ASSERT_TRUE(inner.groupFooter.has_value());
  EXPECT_EQ(inner.groupFooter->bands[0].height, 20);
  EXPECT_EQ(inner.groupFooter->bands[0].elements[0].kind, "textField");
  ASSERT_TRUE(outer.groupFooter.has_value());
  EXPECT_EQ(outer.groupFooter->bands[0].height, 80);
  EXPECT_EQ(outer.groupFooter->bands[0].elements[0].y, 0);
}

// The same two kinds as in the split test, but with the image first. Nothing is separated: the
// outer footer keeps the full 150 points and both elements.
TEST_F(SectionsTest, FooterStartingWithVisualGoesWholeToOuter) {
  model::Group& g = GroupWithColumnHeader("city", "tabularContinuation");
  model::Band* footer = model::BandByID(r, g.footerBandId);
  footer->height = 150;
  Add(model::ElementImage, *footer, 0, 80);
  Add(model::ElementField, *footer, 100, 20);
  Design d = Build();
  EXPECT_FALSE(d.groups[1].groupFooter.has_value());
  ASSERT_TRUE(d.groups[0].groupFooter.has_value());
  EXPECT_EQ(d.groups[0].groupFooter->bands[0].height, 150);
  EXPECT_EQ(d.groups[0].groupFooter->bands[0].elements.size(), 2u);
}

}  // namespace
}  // namespace orvane::jrxml
