/*
 * Checks the line layout at a fixed UTC time, the prefixes through a capturing sink, and whole
 * lines from concurrent writers through a real stream. The sink and the output are global to the
 * process while the captured lines belong to the fixture, so tear-down must unset both before the
 * next test.
 */
#include "base/log.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::log {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    SetSink(nullptr);
    SetOutput(nullptr);
  }
  std::vector<std::string> lines_;
};

TEST_F(LogTest, FormatLine) {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // 1136214245 is 2006-01-02 15:04:05 UTC; the extra 900 ms must be dropped, not rounded up to
  // :06.
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1136214245)) +
                 std::chrono::milliseconds(900);
  EXPECT_EQ(FormatLine("", t, "hello"), "2006/01/02 15:04:05 hello\n");
  EXPECT_EQ(FormatLine("[db2-meta] ", t, "x\n"), "[db2-meta] 2006/01/02 15:04:05 x\n");
  EXPECT_EQ(FormatLine("", t, ""), "2006/01/02 15:04:05 \n");
  // A newline is added only where none ends the message; two stay two.
  EXPECT_EQ(FormatLine("", t, "a\n\n"), "2006/01/02 15:04:05 a\n\n");
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(LogTest, PrintfAndLogger) {
  Printf("loaded {} themes from {}", 3, "/x");
  Logger("[orvane-duckdb] ").Printf("query failed: {}\n", "boom");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_TRUE(
      RE2::FullMatch(lines_[0], R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d loaded 3 themes from /x\n)"))
      << lines_[0];
  EXPECT_TRUE(RE2::FullMatch(
      lines_[1], R"(\[orvane-duckdb\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d query failed: boom\n)"))
      << lines_[1];
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
  // A set sink would take the lines before the stream does.
  SetSink(nullptr);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  SetOutput(f);
  constexpr int kThreads = 8, kLines = 200;
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) Logger(fmt::format("[t{}] ", t)).Printf("{} {}", i, payload);
    });
  }
  for (auto& th : threads) th.join();
  // Detached before the stream is read and closed, so no later line goes to a closed FILE.
  SetOutput(nullptr);

  std::rewind(f);
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  std::fclose(f);

  const RE2 line(R"(\[t\d\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d \d+ x{300})");
  int count = 0;
  size_t start = 0;
  for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1, ++count) {
    ASSERT_TRUE(RE2::FullMatch(all.substr(start, end - start), line))
        << all.substr(start, end - start);
  }
  // Holds only when the last byte is a newline, so no partial line trails behind the 1600 counted.
  EXPECT_EQ(start, all.size());
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace orvane::log
