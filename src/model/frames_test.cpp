/*
 * Checks the frame helpers on small reports built in memory, plus one loaded document whose parent
 * links form a cycle. Doc creates a report and places elements under readable ids, so that
 * expected lists can be written out by hand. The query tests compare ids in band order, and the
 * reparenting test runs its moves in sequence on one report, each starting from the position the
 * last one left.
 */
#include "model/frames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "model/bands.h"
#include "model/new_report.h"

namespace orvane::model {
namespace {

using Ids = std::vector<std::string>;

// A detail band with explicit ids so that expectations read plainly.
struct Doc {
  // The members are initialized in order of declaration, so the report must stay first: both band
  // ids are read from it.
  Report r = NewReport("frames");
  std::string detail = BandByType(r, BandDetail)->id;
  std::string summary = BandByType(r, BandSummary)->id;

  // Bounds are relative to the parent, as in a stored report, and an empty band means the detail
  // band. The link is written without checks, which lets a test set up blank or dangling parents.
  // The returned id belongs to the stored element.
  const std::string& Put(const std::string& id, std::string_view kind, Rect bounds,
                         const std::string& parent = "", std::string band = "") {
    Element e = NewElement(kind, band.empty() ? detail : band, 0, 0);
    e.id = id;
    e.bounds = bounds;
    e.parentElementId = parent;
    AddElement(r, std::move(e));
    return r.elements.at(id).id;
  }
  Element& At(const std::string& id) { return r.elements.at(id); }
};

TEST(FrameSettings, OpacityFillAndClip) {
  struct Opacity {
    double in;
    double want;
  };
  for (auto c :
       {Opacity{0, 1}, Opacity{-0.5, 1}, Opacity{1.5, 1}, Opacity{0.4, 0.4}, Opacity{1, 1}}) {
    Element e;
    e.opacity = c.in;
    EXPECT_EQ(EffectiveOpacity(e), c.want) << c.in;
  }

  struct Fill {
    const char* background;
    std::optional<bool> flag;
    bool want;
  };
  // The last two rows set the flag against what the colour alone would give, showing that an
  // explicit flag wins both ways.
  const Fill fills[] = {{"#FFFFFF00", std::nullopt, false}, {"#FF0000", std::nullopt, true},
                        {"#FFFFFF01", std::nullopt, true},  {"", std::nullopt, false},
                        {"x", std::nullopt, true},          {"#FFFFFF", std::nullopt, true},
                        {"#336699FF", std::nullopt, true},  {"#FFFFFF", false, false},
                        {"#FFFFFF00", true, true}};
  for (const auto& c : fills) {
    Element e;
    e.backgroundColor = c.background;
    e.fillEnabled = c.flag;
    EXPECT_EQ(IsFillEnabled(e), c.want) << c.background;
  }

  struct Clip {
    const char* type;
    std::optional<bool> flag;
    bool want;
  };
  // The first two rows show the default by type, the last two an explicit flag that reverses it.
  const Clip clips[] = {{"frame", std::nullopt, true},
                        {"rectangle", std::nullopt, false},
                        {"frame", false, false},
                        {"rectangle", true, true}};
  for (const auto& c : clips) {
    Element e;
    e.type = c.type;
    e.clipContents = c.flag;
    EXPECT_EQ(IsClipContents(e), c.want) << c.type;
  }
}

TEST(FrameQueries, ChildrenTopLevelAndBlankLinks) {
  Doc d;
  d.Put("f", "frame", {100, 50, 200, 100});
  d.Put("a", "staticText", {10, 10, 20, 10}, "f");
  // A parent id of blanks counts as no parent, so this element is expected among the top-level
  // items.
  d.Put("spaces", "staticText", {0, 0, 20, 10}, "  ");
  d.Put("orphan", "staticText", {0, 0, 20, 10}, "no-such-frame");
  d.Put("b", "field", {30, 10, 20, 10}, "f");
  d.Put("top", "staticText", {0, 0, 20, 10});
  // Names "f" as its parent but stands in the summary band, so the children of "f" must not
  // include it.
  d.Put("elsewhere", "staticText", {0, 0, 20, 10}, "f", d.summary);
  // An id in the band's list with no element behind it, which both list queries have to pass over.
  BandByID(d.r, d.detail)->items.push_back("dangling");

  EXPECT_EQ(ChildElementIDs(d.r, "f"), (Ids{"a", "b"}));
  EXPECT_TRUE(ChildElementIDs(d.r, "").empty());
  EXPECT_TRUE(ChildElementIDs(d.r, "missing").empty());
  EXPECT_TRUE(ChildElementIDs(d.r, "  ").empty());
  EXPECT_FALSE(HasParent(d.At("spaces")));
  EXPECT_TRUE(HasParent(d.At("orphan")));
  EXPECT_EQ(TopLevelBandItems(d.r, *BandByID(d.r, d.detail)), (Ids{"f", "spaces", "top"}));
  EXPECT_EQ(json::Marshal(AbsoluteBounds(d.r, d.At("a"))),
            R"({"x":110,"y":60,"width":20,"height":10})");
  // The parent lookup fails at the first step, leaving the element's own x of 0.
  EXPECT_EQ(AbsoluteBounds(d.r, d.At("orphan")).x, 0);
  EXPECT_EQ(AbsoluteBounds(d.r, d.At("spaces")).x, 0);
}

TEST(FrameQueries, DescendantsAndExpansion) {
  Doc d;
  d.Put("outer", "frame", {0, 0, 300, 200});
  d.Put("inner", "frame", {10, 10, 100, 100}, "outer");
  d.Put("deep", "staticText", {1, 1, 10, 10}, "inner");
  d.Put("side", "staticText", {200, 10, 10, 10}, "outer");
  d.Put("alone", "staticText", {0, 0, 10, 10});

  EXPECT_EQ(DescendantElementIDs(d.r, "outer"), (Ids{"inner", "deep", "side"}));
  EXPECT_TRUE(DescendantElementIDs(d.r, "alone").empty());
  // "inner" brings in "deep", and the empty id is dropped. "outer" then adds itself and "side",
  // since "inner" is already taken; the later "deep" is a repeat, and "alone" closes the list.
  EXPECT_EQ(ExpandWithDescendants(d.r, {"inner", "", "outer", "deep", "alone"}),
            (Ids{"inner", "deep", "outer", "side", "alone"}));
  EXPECT_EQ(ExpandWithDescendants(d.r, {"outer", "side"}), (Ids{"outer", "inner", "deep", "side"}));
  EXPECT_TRUE(IsAncestorFrame(d.r, "deep", "outer"));
  EXPECT_FALSE(IsAncestorFrame(d.r, "outer", "deep"));
  EXPECT_FALSE(IsAncestorFrame(d.r, "deep", ""));
}

TEST(FrameQueries, DeepNestingCountsTheNearest64Ancestors) {
  Doc d;
  std::string parent;
  // Builds a chain in which each frame is the parent of the next, so f0 is outermost and f69 holds
  // the leaf.
  for (int i = 0; i < 70; ++i) {
    std::string id = "f" + std::to_string(i);
    d.Put(id, "frame", {1, 2, 10, 10}, parent);
    parent = id;
  }
  d.Put("leaf", "staticText", {0, 0, 5, 5}, parent);
  Rect abs = AbsoluteBounds(d.r, d.At("leaf"));
  // The leaf adds nothing itself. The 64 nearest frames, f69 down to f6, add 1 across and 2 down
  // each, giving 64 and 128.
  EXPECT_EQ(abs.x, 64);
  EXPECT_EQ(abs.y, 128);
  // The way down has no step limit: f1 to f69 and the leaf make 70.
  EXPECT_EQ(DescendantElementIDs(d.r, "f0").size(), 70u);
  EXPECT_FALSE(IsAncestorFrame(d.r, "leaf", "f0"));  // 71 steps up
  // Counting f69 as the first ancestor, f10 is the 60th and so within the limit.
  EXPECT_TRUE(IsAncestorFrame(d.r, "leaf", "f10"));
}

TEST(FrameQueries, ParentCycleTerminates) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) +
                   "/src/model/testdata/structure_parent_cycle.json");
  std::stringstream ss;
  ss << in.rdbuf();
  auto r = UnmarshalReport(ss.str());
  // The checks below dereference the result, so a failed load has to stop the test here.
  ASSERT_TRUE(r);
  // The cycle leads from "a" through "b" back to "a", yet "a" is not listed, because the search
  // starts with it already marked as visited.
  EXPECT_EQ(DescendantElementIDs(*r, "a"), (Ids{"b", "t"}));
  EXPECT_EQ(DescendantElementIDs(*r, "s"), Ids{});
  // Here the starting id is part of the output, so "b" comes first, and the way back to it from
  // "a" is cut off as a repeat.
  EXPECT_EQ(ExpandWithDescendants(*r, {"b", "s"}), (Ids{"b", "a", "t", "s"}));
  EXPECT_FALSE(IsAncestorFrame(*r, "t", "u"));
  // "a" is already an ancestor of "b", so the move is refused.
  EXPECT_FALSE(CanReparent(*r, "a", "b"));
  AbsoluteBounds(*r, r->elements.at("t"));  // bounded walk
}

TEST(Reparent, RulesAndPositions) {
  Doc d;
  d.Put("frame", "frame", {100, 50, 200, 100});
  d.Put("inner", "frame", {10, 10, 50, 50}, "frame");
  d.Put("text", "staticText", {10, 10, 20, 10}, "frame");
  d.Put("rect", "rectangle", {0, 0, 20, 10});
  d.Put("other", "frame", {0, 0, 20, 10}, "", d.summary);

  struct Case {
    const char* element;
    const char* frame;
    bool want;
  };
  // The refusals cover a frame into itself or its own descendant, a target in another band, a
  // target that is no frame, and empty or unknown ids. Moving "inner" into the frame it is already
  // in is allowed.
  const Case cases[] = {
      {"frame", "frame", false}, {"frame", "inner", false}, {"text", "other", false},
      {"text", "rect", false},   {"text", "", true},        {"inner", "", true},
      {"", "frame", false},      {"missing", "", false},    {"text", "missing", false},
      {"rect", "inner", true},   {"inner", "frame", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CanReparent(d.r, c.element, c.frame), c.want) << c.element << " -> " << c.frame;
  }

  // A copy, to show at the end that moves between frames leave the band's list and drawing order
  // alone.
  auto itemsBefore = BandByID(d.r, d.detail)->items;
  ASSERT_TRUE(ReparentElement(d.r, "text", ""));
  // 100 + 10 across and 50 + 10 down: the text keeps its place in the band as the link goes away.
  EXPECT_EQ(d.At("text").bounds.x, 110);
  EXPECT_EQ(d.At("text").bounds.y, 60);
  EXPECT_TRUE(d.At("text").parentElementId.empty());
  ASSERT_TRUE(ReparentElement(d.r, "text", "frame"));
  EXPECT_EQ(d.At("text").bounds.x, 10);
  EXPECT_EQ(d.At("text").bounds.y, 10);
  EXPECT_EQ(d.At("text").parentElementId, "frame");
  ASSERT_TRUE(ReparentElement(d.r, "text", "inner"));
  // "inner" starts at 100 + 10 = 110, exactly where the text stands, so the relative x becomes 0.
  EXPECT_EQ(d.At("text").bounds.x, 0);
  EXPECT_EQ(d.At("text").bounds.width, 20);
  EXPECT_EQ(BandByID(d.r, d.detail)->items, itemsBefore);
  // "inner" lies within "frame", so this move would close a loop.
  EXPECT_FALSE(ReparentElement(d.r, "frame", "inner"));
  // The element's own parent link as the argument.
  ASSERT_TRUE(ReparentElement(d.r, "text", d.At("text").parentElementId));
  EXPECT_EQ(d.At("text").parentElementId, "inner");
}

TEST(FindFrameAt, TopmostVisibleFrameWithEdges) {
  Doc d;
  d.Put("low", "frame", {0, 0, 100, 100});
  d.Put("high", "frame", {50, 50, 100, 100});
  d.Put("hidden", "frame", {0, 0, 500, 500});
  d.At("hidden").visible = false;
  // Covers 60 to 80 both ways in the band, as its offset of 10 counts from "high" at 50.
  d.Put("nested", "frame", {10, 10, 20, 20}, "high");
  d.Put("shape", "rectangle", {0, 0, 500, 500});

  struct Case {
    double x, y;
    std::set<std::string> skip;
    const char* want;
  };
  // The points (150, 150) and (100, 100) lie on far corners and still hit. At (10, 10) the answer
  // is "low", which shows that the offset of "nested" is not taken as a band position. At (400,
  // 400) only the hidden frame and the rectangle remain, and neither counts.
  const Case cases[] = {
      {55, 55, {}, "high"},         {10, 10, {}, "low"}, {150, 150, {}, "high"},
      {100, 100, {"high"}, "low"},  {151, 60, {}, ""},   {65, 65, {}, "nested"},
      {65, 65, {"nested"}, "high"}, {400, 400, {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindFrameAt(d.r, d.detail, c.skip, c.x, c.y), c.want) << c.x << "," << c.y;
  }
  EXPECT_EQ(FindFrameAt(d.r, "missing", {}, 1, 1), "");
}

}  // namespace
}  // namespace orvane::model
