// For tests: the Secret Service that scripts/testenv starts. In CI a missing service is a
// failure; elsewhere the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/process.h"

namespace orvane::platform::keyring::testenv {

inline bool Available() {
  const char* v = std::getenv("ORVANE_TEST_SECRET_SERVICE");
  return v != nullptr && std::string(v) == "1";
}

inline bool InCI() {
  const char* v = std::getenv("CI");
  return v != nullptr && std::string(v) == "true";
}

// What `secret-tool lookup service <service> account <account>` prints; nullopt when it fails.
inline std::optional<std::string> SecretToolLookup(const std::string& service,
                                                   const std::string& account) {
  process::Command cmd;
  cmd.path = "secret-tool";
  cmd.args = {"lookup", "service", service, "account", account};
  cmd.timeout = std::chrono::seconds(30);
  auto out = process::Run(cmd);
  if (!out || !out->Success()) return std::nullopt;
  return out->out;
}

}  // namespace orvane::platform::keyring::testenv

#define ORVANE_REQUIRE_SECRET_SERVICE()                                                \
  do {                                                                                 \
    if (!::orvane::platform::keyring::testenv::Available()) {                          \
      if (::orvane::platform::keyring::testenv::InCI()) FAIL() << "no Secret Service"; \
      GTEST_SKIP() << "no Secret Service (run under scripts/testenv)";                 \
    }                                                                                  \
  } while (0)
