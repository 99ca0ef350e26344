// Pieces shared by the built-in drivers.
#pragma once

#include <condition_variable>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/sqldb/driver.h"

namespace orvane::platform::sqldb {

std::shared_ptr<Driver> NewSQLiteDriver();
std::shared_ptr<Driver> NewPostgresDriver();
std::shared_ptr<Driver> NewMySQLDriver();
std::shared_ptr<Driver> NewSQLServerDriver();

// Runs `interrupt` on its own thread when the context is cancelled or its deadline passes while
// the watchdog lives, and again every `kInterruptRepeat` (attempt 1, 2, ...) until the call it
// guards returns: a cancel that reaches the server before the statement starts is lost. Once
// the destructor returns, the interrupt is not running and never will.
class Watchdog {
 public:
  static constexpr std::chrono::milliseconds kInterruptRepeat{100};
  Watchdog(const Context& ctx, std::function<void(int attempt)> interrupt);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  bool Fired() const;
  // Ends the watch (waiting for an interrupt under way) and answers whether it fired; after
  // this, Fired no longer changes.
  bool Finish();

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool cancelled = false;
    bool fired = false;
  };
  std::shared_ptr<State> state_;
  std::optional<std::stop_callback<std::function<void()>>> onCancel_;
  std::thread thread_;
};

// The seconds of a duration, rounded up, at least `min`.
int CeilSeconds(std::chrono::steady_clock::duration d, int min);

// Shortest round-trip text of a double ("1e+06", "0.5"), for parameters sent as text.
std::string DoubleText(double v);
std::string DateTimeText(const DateTime& t);
// "YYYY-MM-DD[ HH:MM:SS[.fraction]]"; with withZone a "+HH[:MM[:SS]]" or "-…" offset follows
// the time and the result is in UTC. Nothing for any other form.
std::optional<DateTime> ParseDateTimeText(std::string_view s, bool withZone);

}  // namespace orvane::platform::sqldb
