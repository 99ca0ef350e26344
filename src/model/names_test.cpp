/*
 * Checks which names CheckReferenceName lets into a report expression and the exact wording of its
 * error.
 */
#include "model/names.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::model {
namespace {

// The NUL case needs its explicit length of 3, because a plain literal would stop at "a" and be
// accepted.
TEST(CheckReferenceName, RefusesNamesThatLeaveTheReference) {
  // Each of these would end the reference early, open another one or break the Java line.
  const std::string refused[] = {"a}b", "x{", "a\nb", std::string("a\0b", 3), "p$P{q}",
                                 "a} + new java.io.File(\"x\").delete() + $F{b", "tab\there"};
  for (const auto& name : refused) {
    auto st = CheckReferenceName(name);
    ASSERT_FALSE(st) << name;
    EXPECT_NE(st.error().message().find("cannot be used in a report expression"), std::string::npos);
  }
  EXPECT_EQ(CheckReferenceName("a}b").error().message(),
            "field name \"a}b\" cannot be used in a report expression: names hold no braces, "
            "line breaks or other control characters");
}

TEST(CheckReferenceName, KeepsOrdinaryNames) {
  // A quote, a lone "$" or a letter outside ASCII is allowed; only braces and control characters
  // are refused.
  for (const char* name : {"amount", "Order Date", "a\"b", "$x", "ÄÖü", "P!"}) {
    EXPECT_TRUE(CheckReferenceName(name)) << name;
  }
}

}  // namespace
}  // namespace orvane::model
