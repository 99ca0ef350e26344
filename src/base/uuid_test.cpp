#include "base/uuid.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <set>

namespace orvane::uuid {
namespace {

TEST(UuidTest, NewStringIsLowerCaseVersion4) {
  const RE2 form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewString();
    ASSERT_TRUE(RE2::FullMatch(id, form)) << id;
    EXPECT_TRUE(Valid(id));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidTest, Valid) {
  const std::pair<const char*, bool> cases[] = {
      {"123e4567-e89b-12d3-a456-426614174000", true},
      {"123E4567-E89B-12D3-A456-426614174000", true},
      {"123e4567e89b12d3a456426614174000", false},
      {"123e4567-e89b-12d3-a456-42661417400", false},
      {"123e4567-e89b-12d3-a456-4266141740000", false},
      {"123e4567-e89b-12d3-a456_426614174000", false},
      {"g23e4567-e89b-12d3-a456-426614174000", false},
      {"{123e4567-e89b-12d3-a456-426614174000}", false},
      {"", false},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(Valid(s), want) << s;
}

}  // namespace
}  // namespace orvane::uuid
