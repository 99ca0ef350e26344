/*
 * Maps each connection identifier to one keyring account and turns a missing entry into success or
 * an empty string, so that Has and an empty Set can build on Get and Delete without handling
 * absence themselves.
 */
#include "credentials/store.h"

#include <utility>

namespace orvane::credentials {

namespace keyring = platform::keyring;

std::string Account(std::string_view id) { return "connection:" + std::string(id); }

Store::Store(std::shared_ptr<keyring::Keyring> kr) : keyring_(std::move(kr)) {}

Status Store::Delete(const std::string& id) {
  auto st = keyring_->Delete(kService, Account(id));
  if (!st && !keyring::IsNotFound(st.error())) return st;
  return Ok();
}

Result<std::string> Store::Get(const std::string& id) {
  auto secret = keyring_->Get(kService, Account(id));
  if (!secret) {
    if (keyring::IsNotFound(secret.error())) return std::string();
    return Fail(secret.error());
  }
  return secret;
}

Result<bool> Store::Has(const std::string& id) {
  ORVANE_ASSIGN(std::string secret, Get(id));
  return !secret.empty();
}

Status Store::Set(const std::string& id, const std::string& secret) {
  // Checked before the empty-secret branch, so Set with both values empty fails instead of
  // deleting the bare "connection:" account.
  if (id.empty()) return Fail("connection id required");
  // A failed removal is reported: otherwise the old secret would stay while success is shown.
  if (secret.empty()) return Delete(id);
  return keyring_->Set(kService, Account(id), secret);
}

}  // namespace orvane::credentials
