/*
 * Checks the level counter, the base reader's depth limit and the stack sizes threads really get.
 * The deeply nested documents are handled inside RunOnWorkerStack, since copying and dumping them
 * recurses once per level.
 */
#include "base/depth.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

#include "base/hostile_test.h"
#include "base/json.h"

namespace orvane::depth {
namespace {

TEST(Depth, JSONDepthCountsLevelsWithoutRecursion) {
  EXPECT_EQ(JSONDepth(nlohmann::json(1), 64), 0);
  EXPECT_EQ(JSONDepth(nlohmann::json::parse("[]"), 64), 1);
  // The deepest path is the outer object (1), "a" (2), the object in it (3), "b" (4) and its empty
  // array (5); scalars add no level.
  EXPECT_EQ(JSONDepth(nlohmann::json::parse(R"({"a":[1,{"b":[[]]}],"c":2})"), 64), 5);
  RunOnWorkerStack([] {
    for (int levels : hostile::kLevels) {
      for (const std::string& text : {hostile::NestedArrays(levels), hostile::NestedObjects(levels)}) {
        auto v = nlohmann::json::parse(text);
        EXPECT_EQ(JSONDepth(v, 64), 65) << levels;
        EXPECT_FALSE(JSONWithin(v, 64));
        // With the true depth as the limit the early stop is not reached, so the count is exact.
        EXPECT_EQ(JSONDepth(v, levels), levels);
      }
    }
  });
}

// The deepest value the base reader admits (10,000 levels) is read, copied and dumped
// recursively; on a worker's stack that holds, and deeper ones are refused.
TEST(Depth, TheBaseReadersLimitHoldsOnAWorkerStack) {
  RunOnWorkerStack([] {
    for (const std::string& text : {hostile::NestedArrays(10000), hostile::NestedObjects(10000)}) {
      auto v = json::Parse(text);
      ASSERT_TRUE(v) << v.error().message();
      json::Value copy = *v;
      EXPECT_EQ(copy.dump(), text);
      EXPECT_EQ(json::Marshal(copy), text);
    }
    for (int levels : hostile::kLevels) {
      if (levels <= 10000) continue;
      auto deep = json::Parse(hostile::NestedArrays(levels));
      ASSERT_FALSE(deep);
      EXPECT_TRUE(deep.error().message().starts_with("invalid character exceeded max depth")) << deep.error().message();
    }
  });
}

// Reports on the calling thread, so it must run inside the thread being measured.
size_t OwnStackSize() {
  size_t size = 0;
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(Depth, WorkerThreadsHaveTheStatedStack) {
  size_t own = 0, plain = 0;
  // Measured before UseWorkerStacks changes the process default, so this size can only come from
  // RunOnWorkerStack's own attributes.
  RunOnWorkerStack([&] { own = OwnStackSize(); });
  UseWorkerStacks();
  std::thread([&] { plain = OwnStackSize(); }).join();
  EXPECT_GE(own, kWorkerStackBytes);
  EXPECT_GE(plain, kWorkerStackBytes);
}

}  // namespace
}  // namespace orvane::depth
