// The user's secret store, reached through the Secret Service (libsecret). Entries carry the
// attributes "service" and "account", so `secret-tool lookup service S account A` finds them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::platform::keyring {

// The error of Get and Delete when the store holds no such entry; every other failure is a
// different error.
inline constexpr std::string_view kNotFound = "secret not found in keyring";

bool IsNotFound(const Error& err);

class Keyring {
 public:
  virtual ~Keyring() = default;
  // Creates or replaces the entry.
  virtual Status Set(std::string_view service, std::string_view account,
                     std::string_view secret) = 0;
  virtual Result<std::string> Get(std::string_view service, std::string_view account) = 0;
  virtual Status Delete(std::string_view service, std::string_view account) = 0;
};

// The session's Secret Service (its default collection). Shared; safe from any thread.
std::shared_ptr<Keyring> SecretService();

}  // namespace orvane::platform::keyring
