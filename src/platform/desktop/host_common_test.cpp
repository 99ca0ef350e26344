/*
 * Drives the message path of ReadPageMessage, AnswerScript and ReturnFreedMemory with big texts,
 * then compares the resident memory of the process with its value at the start. Messages below the
 * limit are parsed and counted, those above it must be refused under their own number.
 */
#include "platform/desktop/host_common.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace orvane::platform::desktop {
namespace {

size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      size_t kb = 0;
      status >> kb;
      return kb * 1024;
    }
    // Drops the rest of a line that is not wanted, with key as scratch space, so the next read
    // starts at a field name.
    std::getline(status, key);
  }
  return 0;
}

// A call message as the GTK host's page posts it, with a text argument of the given size.
std::string CallMessage(int64_t seq, size_t bytes) {
  return "{\"kind\":\"call\",\"seq\":" + std::to_string(seq) + ",\"id\":1151741137,\"args\":[\"" +
         std::string(bytes, 'x') + "\"]}";
}

// The GTK host's message path without a display: what it parses, answers and gives back.
TEST(PageMessages, LargeMessagesAreBoundedAndTheirMemoryReturns) {
  const size_t start = ResidentBytes();
  int called = 0;
  auto handle = [&](const std::string& text) {
    PageMessage page = ReadPageMessage(text);
    std::string script;
    if (page.tooLarge) {
      script = AnswerScript(page.seq, Fail(std::string(kRequestTooLarge)));
    } else {
      const int64_t seq = page.msg["seq"].get<int64_t>();
      std::string args = page.msg["args"].dump();
      page.msg = nullptr;
      ++called;
      script = AnswerScript(seq, Fail("too many arguments"));
      // Swapping with a temporary gives up the capacity too, so the tree and the dump are both
      // freed before the trim below.
      std::string().swap(args);
    }
    ReturnFreedMemory(text.size());
    return script;
  };
  // Sixty messages of 10 MiB come to 600 MiB of text, so memory kept from each call would break
  // the 150 MiB bound below.
  for (int i = 0; i < 60; ++i) {
    std::string text = CallMessage(i + 1, 10u << 20);
    EXPECT_EQ(handle(text).rfind("window.orvane._answer(" + std::to_string(i + 1) + ",false,", 0),
              0u);
  }
  EXPECT_EQ(called, 60);
  for (int i = 0; i < 10; ++i) {
    std::string text = CallMessage(900 + i, 50u << 20);
    EXPECT_EQ(handle(text),
              "window.orvane._answer(" + std::to_string(900 + i) + ",false,\"request too large\");");
  }
  EXPECT_EQ(called, 60) << "a message over the limit reaches no operation";
  EXPECT_LT(ResidentBytes(), start + (150u << 20));

  EXPECT_TRUE(ReadPageMessage("{\"kind\":").msg.is_null());
  EXPECT_TRUE(ReadPageMessage("").msg.is_null());
}

}  // namespace
}  // namespace orvane::platform::desktop
