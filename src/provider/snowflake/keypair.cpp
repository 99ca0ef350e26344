#include "provider/snowflake/keypair.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "base/fs.h"
#include "base/json.h"
#include "base/strings.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::snowflake {
namespace {

constexpr std::string_view kKind = "snowflake-keypair";
constexpr std::string_view kKeyRequired = "private key is required for key-pair authentication";

struct EnvelopeRecord {
  std::string kind;
  std::string privateKey;
  std::string passphrase;

  template <class V>
  void Describe(V& v) {
    v("kind", kind);
    v("privateKey", privateKey);
    v("passphrase", passphrase, json::Omit);
  }
};

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

struct PEMBlock {
  std::string type;
  bool dekInfo = false;
  std::string text;  // the whole block, for OpenSSL's own PEM reader
  std::string der;
};

std::optional<std::string> Base64Decode(std::string_view b64) {
  std::string clean;
  for (char c : b64) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') clean.push_back(c);
  }
  if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  size_t len = static_cast<size_t>(n);
  if (clean.size() >= 1 && clean[clean.size() - 1] == '=') --len;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

// The first well-formed block; text before it is skipped.
std::optional<PEMBlock> DecodePEM(std::string_view data) {
  size_t from = 0;
  while (true) {
    const size_t begin = data.find("-----BEGIN ", from);
    if (begin == std::string_view::npos) return std::nullopt;
    from = begin + 11;
    const size_t typeEnd = data.find("-----", from);
    const size_t lineEnd = data.find('\n', from);
    if (typeEnd == std::string_view::npos ||
        (lineEnd != std::string_view::npos && lineEnd < typeEnd))
      continue;
    PEMBlock b;
    b.type = std::string(data.substr(from, typeEnd - from));
    const std::string endMarker = "-----END " + b.type + "-----";
    const size_t end = data.find(endMarker, typeEnd);
    if (end == std::string_view::npos) continue;
    size_t bodyStart = data.find('\n', typeEnd);
    if (bodyStart == std::string_view::npos || bodyStart > end) continue;
    std::string_view body = data.substr(bodyStart + 1, end - bodyStart - 1);
    // Headers ("Key: value" lines) end at the first blank line.
    if (body.find(':') != std::string_view::npos) {
      const size_t blank =
          body.find("\n\n") != std::string_view::npos ? body.find("\n\n") : body.find("\r\n\r\n");
      std::string_view headers = blank == std::string_view::npos ? body : body.substr(0, blank);
      b.dekInfo = headers.find("DEK-Info:") != std::string_view::npos;
      body = blank == std::string_view::npos ? std::string_view() : body.substr(blank);
    }
    b.text = std::string(data.substr(begin, end + endMarker.size() - begin)) + "\n";
    if (!b.dekInfo) {
      auto der = Base64Decode(body);
      if (!der) continue;
      b.der = std::move(*der);
    }
    return b;
  }
}

std::string GoTypeName(const EVP_PKEY* key) {
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_EC:
      return "*ecdsa.PrivateKey";
    case EVP_PKEY_ED25519:
      return "ed25519.PrivateKey";
    case EVP_PKEY_X25519:
      return "*ecdh.PrivateKey";
    case EVP_PKEY_DSA:
      return "*dsa.PrivateKey";
    default: {
      const char* name = OBJ_nid2sn(EVP_PKEY_get_base_id(key));
      return std::string("*") + (name != nullptr ? name : "unknown") + ".PrivateKey";
    }
  }
}

Result<RSAKey> FromPKey(EVP_PKEY* key) {
  RSAKey out;
  out.bits = EVP_PKEY_get_bits(key);
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  if (info == nullptr) return Fail("private key cannot be encoded");
  unsigned char* der = nullptr;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (n <= 0) return Fail("private key cannot be encoded");
  out.pkcs8.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

int PassphraseCallback(char* buf, int size, int, void* user) {
  const auto* pass = static_cast<const std::string*>(user);
  if (pass->size() > static_cast<size_t>(size)) return -1;
  std::copy(pass->begin(), pass->end(), buf);
  return static_cast<int>(pass->size());
}

Result<RSAKey> ParseDER(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (info != nullptr) {
    PKey key(EVP_PKCS82PKEY(info), EVP_PKEY_free);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (key) {
      if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return Failf("private key must be RSA (got {})", GoTypeName(key.get()));
      return FromPKey(key.get());
    }
  }
  p = reinterpret_cast<const unsigned char*>(der.data());
  PKey rsa(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())), EVP_PKEY_free);
  if (rsa) return FromPKey(rsa.get());
  return Fail(
      "unsupported private key format; use a PKCS#8 PEM file (-----BEGIN PRIVATE KEY-----)");
}

}  // namespace

KeyEnvelope ParseKeyEnvelope(std::string_view text) {
  KeyEnvelope none;
  const std::string t = strings::TrimSpace(text);
  if (!strings::HasPrefix(t, "{")) return none;
  auto doc = json::Parse(t);
  if (!doc || !doc->is_object()) return none;
  auto str = [&](const char* key, std::string& out) {
    auto it = doc->find(key);
    if (it == doc->end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  std::string kind;
  KeyEnvelope env;
  if (!str("kind", kind) || !str("privateKey", env.privateKey) ||
      !str("passphrase", env.passphrase))
    return none;
  if (kind != kKind || strings::TrimSpace(env.privateKey).empty()) return none;
  env.recognised = true;
  return env;
}

Result<std::string> encodeKeyEnvelope(std::string_view privateKey, std::string_view passphrase) {
  const std::string key = strings::TrimSpace(privateKey);
  if (key.empty()) return Fail(std::string(kKeyRequired));
  ORVANE_TRY(loadPrivateKeyPEM(key, passphrase));
  EnvelopeRecord rec{std::string(kKind), key, std::string(passphrase)};
  return json::Marshal(rec);
}

Result<RSAKey> loadPrivateKeyPEM(std::string_view pem, std::string_view passphrase) {
  auto block = DecodePEM(pem);
  if (!block) return Fail("private key file is not a valid PEM document (expected PKCS#8)");
  if (block->dekInfo) {
    if (strings::TrimSpace(passphrase).empty())
      return Fail("private key is encrypted; enter the key passphrase");
    const std::string pass(passphrase);
    BIO* bio = BIO_new_mem_buf(block->text.data(), static_cast<int>(block->text.size()));
    PKey key(
        PEM_read_bio_PrivateKey(bio, nullptr, PassphraseCallback, const_cast<std::string*>(&pass)),
        EVP_PKEY_free);
    BIO_free(bio);
    if (!key) return Fail("failed to decrypt private key: check the passphrase");
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
      return Failf("private key must be RSA (got {})", GoTypeName(key.get()));
    return FromPKey(key.get());
  }
  if (strings::EqualFold(block->type, "ENCRYPTED PRIVATE KEY"))
    return Fail(
        "encrypted PKCS#8 (ENCRYPTED PRIVATE KEY) is not supported in Designer metadata "
        "browsing; convert to an unencrypted PKCS#8 PEM (openssl pkcs8 -topk8 -nocrypt) or use "
        "Jasper preview which accepts private_key_file_pwd");
  return ParseDER(block->der);
}

Result<RSAKey> loadPrivateKeyFile(std::string_view path, std::string_view passphrase) {
  const std::string p = strings::TrimSpace(path);
  if (p.empty()) return Fail("private key file is required for key-pair authentication");
  auto data = fs::ReadFile(p);
  if (!data) return Failf("cannot read private key file: {}", data.error().message());
  return loadPrivateKeyPEM(*data, passphrase);
}

Result<bool> PrepareSecret(ConnectionConfig* config, std::string_view existingSecret) {
  if (config == nullptr || !strings::EqualFold(config->provider, "snowflake")) return false;
  std::string inlineKey;
  if (auto it = config->options.find("privateKeyPem"); it != config->options.end()) {
    inlineKey = strings::TrimSpace(it->second);
    config->options.erase(it);
  }
  const KeyEnvelope existing = ParseKeyEnvelope(existingSecret);
  if (sqldialect::SnowflakeAuthenticatorMode(*config) != sqldialect::SnowflakeAuthKeyPair) {
    return existing.recognised && strings::TrimSpace(config->password).empty();
  }
  if (!strings::TrimSpace(Option(*config, "privateKeyFile")).empty()) return false;
  std::string passphrase =
      ParseKeyEnvelope(config->password).recognised ? std::string() : config->password;
  if (strings::TrimSpace(passphrase).empty() && existing.recognised)
    passphrase = existing.passphrase;
  std::string key = !inlineKey.empty()    ? inlineKey
                    : existing.recognised ? existing.privateKey
                                          : std::string();
  if (strings::TrimSpace(key).empty()) return Fail(std::string(kKeyRequired));
  ORVANE_ASSIGN(std::string envelope, encodeKeyEnvelope(key, passphrase));
  config->password = envelope == strings::TrimSpace(existingSecret) ? std::string() : envelope;
  return false;
}

ConnectionConfig ResolveKeyPair(std::string_view storedSecret, ConnectionConfig config) {
  if (!strings::EqualFold(config.provider, "snowflake") ||
      sqldialect::SnowflakeAuthenticatorMode(config) != sqldialect::SnowflakeAuthKeyPair)
    return config;
  const bool hasFile = !strings::TrimSpace(Option(config, "privateKeyFile")).empty();
  std::string key = strings::TrimSpace(Option(config, "privateKeyPem"));
  if (hasFile && key.empty()) return config;
  const KeyEnvelope fromPassword = ParseKeyEnvelope(config.password);
  const KeyEnvelope fromStore = ParseKeyEnvelope(storedSecret);
  if (key.empty() && fromPassword.recognised) key = fromPassword.privateKey;
  if (key.empty() && fromStore.recognised) key = fromStore.privateKey;
  std::string passphrase = fromPassword.recognised ? fromPassword.passphrase : config.password;
  if (strings::TrimSpace(passphrase).empty() && fromStore.recognised)
    passphrase = fromStore.passphrase;
  if (key.empty()) return config;
  config.options["privateKeyPem"] = key;
  config.password = passphrase;
  return config;
}

Result<std::string> WritePrivateKeyFile(std::string_view dir, std::string_view pem) {
  const std::string key = strings::TrimSpace(pem);
  if (key.empty()) return Fail(std::string(kKeyRequired));
  if (strings::TrimSpace(dir).empty()) return Fail("private key directory is required");
  ORVANE_TRY(fs::MkdirAll(dir, 0700));
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path += "snowflake-key.pem";
  ORVANE_TRY(fs::WriteFileAtomic(path, key + "\n", 0600));
  return path;
}

}  // namespace orvane::provider::snowflake
