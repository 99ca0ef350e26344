#include "model/charts.h"

#include <gtest/gtest.h>

namespace orvane::model {
namespace {

TEST(Charts, IsTransparentColor) {
  const struct {
    const char* color;
    bool transparent;
  } cases[] = {{"", true},           {"  ", true},         {"TRANSPARENT", true},
               {"#FFFFFF00", true},  {" #12345600 ", true}, {"#FFFFFF", false},
               {"#FFFF00", false},   {"#FFFFFFFF", false},  {"red", false}};
  for (const auto& c : cases) EXPECT_EQ(IsTransparentColor(c.color), c.transparent) << c.color;
}

}  // namespace
}  // namespace orvane::model
