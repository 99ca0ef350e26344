// For tests: a keyring in memory whose operations can be made to fail.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/keyring/keyring.h"

namespace orvane::platform::keyring {

// Keeps the contract of the real store: a missing entry gives kNotFound from Get and Delete, so
// IsNotFound works on it. The failure fields are public and written without the mutex, so set them
// while no other thread uses the object.
class FakeKeyring final : public Keyring {
 public:
  // A set failure is returned by every later call of that operation.
  std::optional<std::string> failSet, failGet, failDelete;

  Status Set(std::string_view service, std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mu_);
    // Checked before the map is touched, so a failed Set leaves the earlier secret in place.
    if (failSet) return Fail(*failSet);
    entries_[Key(service, account)] = std::string(secret);
    return Ok();
  }
  Result<std::string> Get(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (failGet) return Fail(*failGet);
    auto it = entries_.find(Key(service, account));
    if (it == entries_.end()) return Fail(std::string(kNotFound));
    return it->second;
  }
  Status Delete(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (failDelete) return Fail(*failDelete);
    if (entries_.erase(Key(service, account)) == 0) return Fail(std::string(kNotFound));
    return Ok();
  }
  size_t Size() {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  // A pair and not a joined string, so that ("a:b", "c") and ("a", "b:c") stay different entries.
  static std::pair<std::string, std::string> Key(std::string_view s, std::string_view a) {
    return {std::string(s), std::string(a)};
  }
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace orvane::platform::keyring
