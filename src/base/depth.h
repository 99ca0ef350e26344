// Depth guards for values read from outside: a document nested deeper than any real one is
// refused before anything walks it recursively (dumping, copying, comparing or converting a
// JSON value recurses once per level).
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::depth {

// The stack every thread that reads outside input runs on (the hosts give their workers this
// size); the readers' limits keep their recursion far inside it. Under AddressSanitizer every
// frame is several times its size (red zones around the locals), so that build keeps the same
// margin with eight times the stack.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kWorkerStackBytes = 64u << 20;
#else
inline constexpr size_t kWorkerStackBytes = 8u << 20;
#endif

// Levels of arrays and objects around the deepest value of v, counting v itself (a scalar is
// 0, [] is 1, [[1]] is 2), without recursion; the count stops at limit + 1. Any nlohmann value
// type (ordered or not).
template <class Json>
int JSONDepth(const Json& v, int limit) {
  if (!v.is_structured()) return 0;
  std::vector<std::pair<const Json*, int>> todo{{&v, 1}};
  int deepest = 0;
  while (!todo.empty()) {
    auto [node, level] = todo.back();
    todo.pop_back();
    if (level > deepest) deepest = level;
    if (deepest > limit) return limit + 1;
    for (const auto& child : *node) {
      if (child.is_structured()) todo.emplace_back(&child, level + 1);
    }
  }
  return deepest;
}

// True when v nests at most limit levels of arrays and objects.
template <class Json>
bool JSONWithin(const Json& v, int limit) {
  return JSONDepth(v, limit) <= limit;
}

}  // namespace orvane::depth

namespace orvane::depth {

// Makes kWorkerStackBytes the stack size of every thread started from now on (std::thread and
// the libraries' pools included), whatever the stack limit the program was started with.
void UseWorkerStacks();

// Runs work on a new thread with a kWorkerStackBytes stack and waits for it: the thread kind
// the hosts run calls on.
void RunOnWorkerStack(const std::function<void()>& work);

}  // namespace orvane::depth
