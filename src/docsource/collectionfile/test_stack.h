// For tests: running a call on a thread with the stack of the program's worker threads, so a
// reader's depth bounds are tried where the hosts run it, not on the larger main stack.
#pragma once

#include <pthread.h>

#include <functional>

namespace orvane::docsource::testing {

inline constexpr size_t kWorkerStack = 8u << 20;

// False when no such thread could be started.
inline bool OnWorkerStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStack);
  pthread_t thread;
  auto run = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  const bool started =
      pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)) == 0;
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace orvane::docsource::testing
