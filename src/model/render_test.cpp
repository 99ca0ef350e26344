/*
 * Checks the sorting of element kinds and the band queries built on it. BandWith turns a short
 * list of items into a real report, and each query test then looks the band up by id and compares
 * the answer. The cases cover position, item order, hidden elements, nested elements and ids
 * without an element.
 */
#include "model/render.h"

#include <gtest/gtest.h>

#include "model/bands.h"
#include "model/new_report.h"

namespace orvane::model {
namespace {

using Ids = std::vector<std::string>;

// The defaults describe a visible, top-level element, so a case spells out the last two values
// only to have the element skipped.
struct Item {
  const char* id;
  const char* kind;
  double x, y, height;
  bool visible = true;
  const char* parent = "";
};

// A detail band holding the items in order.
std::pair<Report, std::string> BandWith(const std::vector<Item>& items) {
  Report r = NewReport("r");
  // The id is copied and handed back in place of a pointer, so that callers find the band in the
  // report they receive.
  std::string band = BandByType(r, BandDetail)->id;
  for (const auto& it : items) {
    Element e = NewElement(it.kind, band, it.x, it.y);
    // Set before AddElement, so that the element is stored under the short id the expected lists
    // use.
    e.id = it.id;
    e.bounds.height = it.height;
    e.visible = it.visible;
    e.parentElementId = it.parent;
    AddElement(r, std::move(e));
  }
  // Puts an id with no element into every band built here, so each query also has to pass over it.
  BandByID(r, band)->items.push_back("dangling");
  return {std::move(r), band};
}

TEST(RenderCategory, ByKind) {
  struct Case {
    const char* kind;
    std::string_view want;
  };
  // Kinds are written as plain text, not as constants, so a changed constant shows up here.
  // "Table" with a capital shows that letter case counts.
  const Case cases[] = {
      {"staticText", RenderTabular},
      {"field", RenderTabular},
      {"table", RenderTabular},
      {"list", RenderTabular},
      {"crosstab", RenderTabular},
      {"frequencyTable", RenderTabular},
      {"image", RenderVisual},
      {"chart", RenderVisual},
      {"map", RenderVisual},
      {"legend", RenderVisual},
      {"scaleBar", RenderVisual},
      {"northArrow", RenderVisual},
      {"barcode", RenderVisual},
      {"qrcode", RenderVisual},
      {"subreport", RenderVisual},
      {"rectangle", RenderDecoration},
      {"roundedRectangle", RenderDecoration},
      {"ellipse", RenderDecoration},
      {"line", RenderDecoration},
      {"frame", RenderDecoration},
      {"Table", RenderDecoration},
      {"", RenderDecoration},
  };
  for (const auto& c : cases) {
    Element e;
    e.type = c.kind;
    EXPECT_EQ(RenderCategory(e), c.want) << c.kind;
  }
}

TEST(FirstPrintableCategory, ReadingOrder) {
  struct Case {
    std::vector<Item> items;
    const char* want;
  };
  // The pairs separate the rules: a chart at y 5 comes before a table at y 6 though it lies far to
  // the right, x decides only when y is equal, and item order only when both are.
  const Case cases[] = {
      {{{"r", "rectangle", 0, 0, 10}, {"c", "chart", 0, 20, 10}}, "visual"},
      {{{"r", "rectangle", 0, 0, 10}, {"l", "line", 0, 20, 2}}, ""},
      {{}, ""},
      {{{"t", "table", 10, 0, 10}, {"c", "chart", 5, 0, 10}}, "visual"},
      {{{"t", "table", 5, 0, 10}, {"c", "chart", 10, 0, 10}}, "tabular"},
      {{{"t", "table", 0, 6, 10}, {"c", "chart", 300, 5, 10}}, "visual"},
      {{{"c", "chart", 0, 0, 10, false}, {"t", "table", 0, 50, 10}}, "tabular"},
      {{{"f", "frame", 0, 0, 100}, {"c", "chart", 0, 0, 10, true, "f"}, {"t", "table", 0, 50, 10}},
       "tabular"},
      {{{"a", "field", 0, 0, 10}, {"b", "chart", 0, 0, 10}}, "tabular"},
  };
  for (const auto& c : cases) {
    auto [r, band] = BandWith(c.items);
    // Refers into r, so r has to outlive it.
    const Band& b = *BandByID(r, band);
    EXPECT_EQ(FirstPrintableCategory(r, b), c.want);
    EXPECT_EQ(StartsWithVisualContent(r, b), std::string_view(c.want) == RenderVisual);
  }
}

TEST(TrailingVisualElements, BelowTheTabularBottom) {
  struct Case {
    std::vector<Item> items;
    Ids want;
  };
  // A table at y 10 with height 20 ends at 30, which puts the limit at 29.5: a chart there is
  // trailing and one at 29.4 is not. These halves are exact in binary, so the edge case is
  // reliable.
  const Case cases[] = {
      {{{"t", "table", 0, 10, 20}, {"c1", "chart", 0, 29.5, 10}}, {"c1"}},
      {{{"t", "table", 0, 10, 20}, {"c1", "chart", 0, 29.4, 10}}, {}},
      {{{"t", "table", 0, 10, 20}, {"side", "chart", 300, 0, 10}, {"m", "map", 0, 40, 10}}, {"m"}},
      {{{"c1", "chart", 0, 0, 10}, {"r", "rectangle", 0, 0, 10}, {"c2", "map", 0, 50, 10}},
       {"c1", "c2"}},
      {{{"t", "table", 0, 10, 20}, {"hidden", "chart", 0, 40, 10, false}}, {}},
      {{{"f", "frame", 0, 0, 100}, {"nested", "chart", 0, 60, 10, true, "f"}}, {}},
      {{{"t", "table", 0, 0, 10}}, {}},
      // A tabular element above the band keeps the bottom at 0 or more.
      {{{"t", "staticText", 0, -30, 10}, {"c", "chart", 0, -0.5, 10}}, {"c"}},
  };
  for (const auto& c : cases) {
    auto [r, band] = BandWith(c.items);
    EXPECT_EQ(TrailingVisualElementIDs(r, *BandByID(r, band)), c.want);
  }
}

TEST(BandElementIDsByCategory, SplitsCandidatesInItemOrder) {
  // All items share one position, so only the order of the items can decide the order of the
  // results.
  auto [r, band] = BandWith({{"m", "map", 0, 0, 10},
                             {"t", "staticText", 0, 0, 10},
                             {"f", "frame", 0, 0, 10},
                             {"inner", "field", 0, 0, 10, true, "f"},
                             {"i", "image", 0, 0, 10},
                             {"x", "rocket", 0, 0, 10}});
  BandCategoryIDs ids = BandElementIDsByCategory(r, *BandByID(r, band));
  // "inner" is a field and would be tabular, but its parent "f" keeps it out.
  EXPECT_EQ(ids.tabular, (Ids{"t"}));
  EXPECT_EQ(ids.visual, (Ids{"m", "i"}));
  // The unknown kind "rocket" is listed as decoration, not dropped.
  EXPECT_EQ(ids.decoration, (Ids{"f", "x"}));
}

}  // namespace
}  // namespace orvane::model
