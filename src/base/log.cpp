/*
 * Builds a timestamped line and hands it to one destination. The text is made before the lock is
 * taken; the mutex then covers both the choice between sink and stream and the write itself, so
 * lines from several threads do not interleave.
 */
#include "base/log.h"

#include <ctime>
#include <mutex>

namespace orvane::log {

namespace {

struct State {
  std::mutex mu;
  std::FILE* out = nullptr;
  Sink sink;
};

State& Shared() {
  static State state;
  return state;
}

}  // namespace

void SetOutput(std::FILE* out) {
  State& st = Shared();
  std::lock_guard lock(st.mu);
  st.out = out;
}

void SetSink(Sink sink) {
  State& st = Shared();
  std::lock_guard lock(st.mu);
  st.sink = std::move(sink);
}

std::string FormatLine(std::string_view prefix, std::chrono::system_clock::time_point t,
                       std::string_view message) {
  // Floored rather than truncated, so a time before the epoch stays in its own second: -0.5 s
  // gives -1, not 0.
  const std::time_t tt =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  localtime_r(&tt, &tm);
  std::string line;
  // 20 is the date and time with the space after it.
  line.reserve(prefix.size() + 20 + message.size() + 1);
  line += prefix;
  line += fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  line += message;
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

void Output(std::string_view prefix, std::string_view message) {
  const std::string line = FormatLine(prefix, std::chrono::system_clock::now(), message);
  State& st = Shared();
  std::lock_guard lock(st.mu);
  if (st.sink) {
    st.sink(line);
    return;
  }
  std::FILE* out = st.out != nullptr ? st.out : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace orvane::log
