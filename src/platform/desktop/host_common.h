// Pieces both hosts share: event handlers run on worker threads, and a count of running
// workers that shutdown waits for.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "platform/desktop/desktop.h"

namespace orvane::platform::desktop {

// Detached worker threads, counted so that Wait can let them finish before the host goes.
class Workers {
 public:
  void Go(std::function<void()> work);
  // Waits until every started worker has returned.
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable done_;
  int running_ = 0;
};

class EventHandlers {
 public:
  void On(std::string event, EventHandler handler);
  void OnStarted(std::function<void()> handler);
  // Runs every handler of the event on a worker thread.
  void Dispatch(Workers& workers, std::string_view event, std::string payloadJSON);
  void Started(Workers& workers);

 private:
  std::mutex mu_;
  std::multimap<std::string, EventHandler, std::less<>> handlers_;
  std::vector<std::function<void()>> started_;
};

// The largest request body either host reads: well over the largest report the program
// writes (a report with hundreds of elements is a few hundred kilobytes of JSON). A larger one
// is refused with kRequestTooLarge before it is read whole.
inline constexpr size_t kRequestLimit = 32u << 20;
inline constexpr std::string_view kRequestTooLarge = "request too large";

// Large blocks (a request body, its copies) are mapped on their own, so that freeing one gives
// it back at once; otherwise it would stay with the thread's allocator pool. Both hosts call
// this when they are made.
void LimitAllocatorPools();

// After a request of requestBytes: from one megabyte on, memory the call freed goes back to the
// system instead of staying in the allocator's per-thread pools.
void ReturnFreedMemory(size_t requestBytes);

// A message the page of the GTK host posts. Within kRequestLimit, the JSON object (null when
// the text is not one); over it nothing is parsed, and only the call's number, which the page
// writes first, is read so that the call can be refused.
struct PageMessage {
  nlohmann::json msg;
  bool tooLarge = false;
  int64_t seq = 0;
};
PageMessage ReadPageMessage(std::string_view text);

// The script that settles the page's call seq with the call's answer.
std::string AnswerScript(int64_t seq, const Result<std::string>& out);

// The JSON text of an event message as both hosts send it: {"event":…,"data":…}.
std::string EventMessage(std::string_view event, std::string_view payloadJSON);

}  // namespace orvane::platform::desktop
