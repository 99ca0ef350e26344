// The splash controller: runs the start-up in the background while the splash shows its
// progress, creates the main window when the splash page has loaded, and dismisses the splash
// once the back end and the main page are ready and the splash has been seen for 1.5 s.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "platform/desktop/desktop.h"

namespace orvane::app {

// The time source of the dismissal rule and its one-shot timer; tests script it.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  class Timer {
   public:
    virtual ~Timer() = default;
    // After Stop the function does not run (unless it already started).
    virtual void Stop() = 0;
  };
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // Runs fn once after the delay, on a thread of its own.
  virtual std::unique_ptr<Timer> After(std::chrono::nanoseconds delay, std::function<void()> fn) = 0;
};

// The steady clock with timer threads.
Clock& SystemClock();

inline constexpr std::chrono::nanoseconds kSplashMinimum = std::chrono::milliseconds(1500);

// What the controller needs of the application service.
struct StartupService {
  std::function<Status(std::function<void(const std::string&)> progress)> initWithProgress;
  std::function<Status()> openStartupLog;
};

platform::desktop::WindowOptions SplashWindowOptions();
platform::desktop::WindowOptions MainWindowOptions();

class SplashController {
 public:
  SplashController(platform::desktop::Application& app, StartupService service,
                   Clock& clock = SystemClock());
  ~SplashController();

  // createSplash, then wire.
  Status start();
  Status createSplash();
  void createMain();
  void wire();
  void runStartup();
  void tryDismiss();
  void revealMain();

 private:
  void onSplashReady();

  platform::desktop::Application& app_;
  StartupService appSvc_;
  Clock& clock_;
  std::mutex mu_;
  bool backendReady_ = false;
  bool frontendReady_ = false;
  bool splashReady_ = false;
  bool mainCreated_ = false;
  bool dismissed_ = false;
  bool failed_ = false;
  std::string lastProgress_;
  std::string lastError_;
  Clock::TimePoint splashReadyAt_{};
  std::unique_ptr<Clock::Timer> dismissTimer_;
};

// The payload of "splash:info".
std::string SplashInfoJSON();

}  // namespace orvane::app
