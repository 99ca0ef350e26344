// The one secret of each saved connection, kept in the user's keyring under the service
// "Orvane Report Studio" and the account "connection:" + the connection identifier.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/keyring/keyring.h"

namespace orvane::credentials {

inline constexpr std::string_view kService = "Orvane Report Studio";

// The keyring account of a connection identifier.
std::string Account(std::string_view id);

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // A missing entry is no error; other failures are returned.
  virtual Status Delete(const std::string& id) = 0;
  // The secret, or "" when there is none.
  virtual Result<std::string> Get(const std::string& id) = 0;
  // Get gives a non-empty secret.
  virtual Result<bool> Has(const std::string& id) = 0;
  // An empty secret deletes the entry. Fails with "connection id required" for an empty id.
  virtual Status Set(const std::string& id, const std::string& secret) = 0;
};

class Store final : public SecretStore {
 public:
  explicit Store(
      std::shared_ptr<platform::keyring::Keyring> keyring = platform::keyring::SecretService());

  Status Delete(const std::string& id) override;
  Result<std::string> Get(const std::string& id) override;
  Result<bool> Has(const std::string& id) override;
  Status Set(const std::string& id, const std::string& secret) override;

 private:
  std::shared_ptr<platform::keyring::Keyring> keyring_;
};

}  // namespace orvane::credentials
