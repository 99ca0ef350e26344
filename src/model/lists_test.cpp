/*
 * Covers print order words, list defaults and dataset names, with elements built by hand. Whole
 * elements are compared as JSON where nothing may change, which also catches fields a test does
 * not name.
 */
#include "model/lists.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace orvane::model {
namespace {

TEST(Lists, PrintOrder) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"Across", "Horizontal"}, {" h ", "Horizontal"}, {"HORIZONTAL", "Horizontal"},
      {"", "Vertical"},         {"down", "Vertical"},  {"V", "Vertical"},
      {"sideways", "Vertical"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeListPrintOrder(c.in), c.want) << c.in;
}

TEST(Lists, EnsureListDefaults) {
  Element e;
  e.type = "list";
  // A negative height must be replaced just like an unset one.
  e.rowHeight = -4;
  e.listPrintOrder = "across";
  EnsureListDefaults(e);
  EXPECT_EQ(e.rowHeight, 18);
  EXPECT_EQ(e.headerHeight, 20);
  EXPECT_EQ(e.listPrintOrder, "Horizontal");
  EXPECT_EQ(e.name, "List");
  EXPECT_EQ(e.alternateColor, "#F5F7FA");
  ASSERT_TRUE(e.headerFont && e.detailFont);
  EXPECT_TRUE(e.headerFont->bold);
  EXPECT_FALSE(e.detailFont->bold);
  EXPECT_EQ(e.detailFont->family, "SansSerif");
  EXPECT_EQ(e.detailFont->size, 10);

  // A second pass must change nothing, so defaults can be applied again to a completed list.
  const std::string once = json::Marshal(e);
  EnsureListDefaults(e);
  EXPECT_EQ(json::Marshal(e), once);

  Element kept;
  kept.type = "list";
  kept.rowHeight = 12;
  kept.name = "Orders";
  // The default header font is bold, so a header that is still not bold shows that the given font
  // was kept.
  kept.headerFont = Font{"Serif", 9, false, false, false};
  EnsureListDefaults(kept);
  EXPECT_EQ(kept.rowHeight, 12);
  EXPECT_EQ(kept.name, "Orders");
  EXPECT_FALSE(kept.headerFont->bold);

  Element table;
  table.type = "table";
  const std::string before = json::Marshal(table);
  EnsureListDefaults(table);
  EXPECT_EQ(json::Marshal(table), before);
}

TEST(Lists, DatasetName) {
  struct Case {
    std::string type;
    std::string id;
    std::string datasetName;
    std::string want;
  };
  // For "é-1" the prefix "list_" is followed by one underscore for the letter, one for the hyphen,
  // then the digit. Blank ids and names count as missing.
  const Case cases[] = {
      {"list", "3f2a-77", "", "list_3f2a_77"},
      {"list", "x", "  Orders ", "Orders"},
      {"list", "é-1", "", "list___1"},
      {"list", "  ", " ", "ListDataset"},
      {"table", "x", "Orders", ""},
  };
  for (const auto& c : cases) {
    Element e;
    e.type = c.type;
    e.id = c.id;
    e.datasetName = c.datasetName;
    EXPECT_EQ(ListDatasetName(e), c.want) << c.id;
  }
}

}  // namespace
}  // namespace orvane::model
