// Snowflake key-pair secrets: an inline private key and its passphrase travel as one JSON
// envelope of kind "snowflake-keypair" in the credential store, and are unpacked into the
// option privateKeyPem and the password when a connection is loaded.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "provider/provider.h"

namespace orvane::provider::snowflake {

struct KeyEnvelope {
  std::string privateKey;
  std::string passphrase;
  bool recognised = false;
};

// An RSA private key that passed the checks, as PKCS#8 DER.
struct RSAKey {
  std::string pkcs8;
  int bits = 0;
};

// An envelope only when the trimmed text is a JSON object with kind exactly
// "snowflake-keypair" and a non-blank privateKey. Never fails.
KeyEnvelope ParseKeyEnvelope(std::string_view text);
// The compact envelope of a key that loadPrivateKeyPEM accepts.
Result<std::string> encodeKeyEnvelope(std::string_view privateKey, std::string_view passphrase);
// The first PEM block: legacy encrypted PEM (DEK-Info) opened with the passphrase as entered,
// then PKCS#8 (RSA only) or PKCS#1.
Result<RSAKey> loadPrivateKeyPEM(std::string_view pem, std::string_view passphrase);
Result<RSAKey> loadPrivateKeyFile(std::string_view path, std::string_view passphrase);

// Before a save: removes privateKeyPem and, for key-pair login without a key file, puts the
// envelope in the password (empty when it equals the stored one). True asks the caller to delete
// the stored secret (an envelope left behind by another login mode).
Result<bool> PrepareSecret(ConnectionConfig* config, std::string_view existingSecret);
// After a load: an inline key goes to privateKeyPem and its passphrase to the password.
ConnectionConfig ResolveKeyPair(std::string_view storedSecret, ConnectionConfig config);
// Writes <dir>/snowflake-key.pem (0600, folder 0700) with the trimmed key and one line feed.
Result<std::string> WritePrivateKeyFile(std::string_view dir, std::string_view pem);

}  // namespace orvane::provider::snowflake
