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

// The JSON text of an event message as both hosts send it: {"event":…,"data":…}.
std::string EventMessage(std::string_view event, std::string_view payloadJSON);

}  // namespace orvane::platform::desktop
