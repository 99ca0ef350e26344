// Log lines as Go's standard logger writes them (log.LstdFlags): prefix, local date and time
// "2006/01/02 15:04:05 ", the message and one newline, on standard error.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::log {

// Sends lines to out (nullptr: standard error).
void SetOutput(std::FILE* out);

// A sink receives every whole line (newline included) in place of the output; an empty function
// restores the output. It is called under the log's lock, one line at a time, and must not log.
using Sink = std::function<void(std::string_view line)>;
void SetSink(Sink sink);

// FormatLine builds one line for the time t.
std::string FormatLine(std::string_view prefix, std::chrono::system_clock::time_point t,
                       std::string_view message);

// Writes one line with the given prefix; the standard logger has none.
void Output(std::string_view prefix, std::string_view message);

inline void Print(std::string_view message) { Output({}, message); }

template <typename... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Output({}, fmt::format(format, std::forward<Args>(args)...));
}

// Logger is Go's log.New(os.Stderr, prefix, log.LstdFlags): the prefix comes before the date.
class Logger {
 public:
  Logger() = default;
  explicit Logger(std::string prefix) : prefix_(std::move(prefix)) {}

  const std::string& prefix() const { return prefix_; }

  void Print(std::string_view message) const { Output(prefix_, message); }

  template <typename... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) const {
    Output(prefix_, fmt::format(format, std::forward<Args>(args)...));
  }

 private:
  std::string prefix_;
};

}  // namespace orvane::log
