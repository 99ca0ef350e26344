#include "provider/snowflake/keypair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"

namespace orvane::provider::snowflake {
namespace {

std::string OpenSSL(const std::vector<std::string>& args, const std::string& input = "") {
  process::Command cmd;
  cmd.path = "openssl";
  cmd.args = args;
  cmd.input = input;
  cmd.timeout = std::chrono::seconds(60);
  auto out = process::Run(cmd);
  return out && out->Success() ? out->out : "";
}

// Keys made once by the real openssl tool.
struct Keys {
  std::string pkcs8, pkcs1, ec, encryptedPKCS8, legacyEncrypted;
};

const Keys& TestKeys() {
  static const Keys keys = [] {
    Keys k;
    k.pkcs8 = OpenSSL({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
    k.pkcs1 = OpenSSL({"pkey", "-traditional"}, k.pkcs8);
    k.ec = OpenSSL({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    k.encryptedPKCS8 =
        OpenSSL({"pkcs8", "-topk8", "-v2", "aes-128-cbc", "-passout", "pass:pw"}, k.pkcs8);
    k.legacyEncrypted =
        OpenSSL({"rsa", "-traditional", "-aes128", "-passout", "pass:pass word "}, k.pkcs8);
    return k;
  }();
  return keys;
}

TEST(KeyPair, EnvelopeRecognition) {
  struct Case {
    const char* text;
    bool recognised;
  } cases[] = {
      {R"( {"kind":"snowflake-keypair","privateKey":"K","passphrase":" p "} )", true},
      {R"({"kind":"snowflake-keypair","privateKey":"K","extra":1})", true},
      {R"({"kind":"Snowflake-Keypair","privateKey":"K"})", false},  // case matters
      {R"({"kind":"snowflake-keypair","privateKey":"  "})", false},
      {R"({"kind":"snowflake-keypair"})", false},
      {"hunter2", false},
      {"{not json", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseKeyEnvelope(c.text).recognised, c.recognised) << c.text;
  EXPECT_EQ(ParseKeyEnvelope(cases[0].text).passphrase, " p ");
}

TEST(KeyPair, LoadsRSAKeysAndRefusesOthers) {
  const Keys& k = TestKeys();
  ASSERT_NE(k.pkcs8, "");
  ASSERT_NE(k.legacyEncrypted, "");
  EXPECT_EQ(loadPrivateKeyPEM("junk before\n" + k.pkcs8, "")->bits, 2048);
  EXPECT_TRUE(loadPrivateKeyPEM(k.pkcs1, ""));
  EXPECT_EQ(loadPrivateKeyPEM(k.ec, "").error().message(),
            "private key must be RSA (got *ecdsa.PrivateKey)");
  EXPECT_TRUE(strings::HasPrefix(loadPrivateKeyPEM(k.encryptedPKCS8, "pw").error().message(),
                                 "encrypted PKCS#8 (ENCRYPTED PRIVATE KEY) is not supported"));
  // Legacy encrypted PEM: the passphrase exactly as entered; blanks alone count as none.
  EXPECT_TRUE(loadPrivateKeyPEM(k.legacyEncrypted, "pass word "));
  EXPECT_EQ(loadPrivateKeyPEM(k.legacyEncrypted, "pass word").error().message(),
            "failed to decrypt private key: check the passphrase");
  EXPECT_EQ(loadPrivateKeyPEM(k.legacyEncrypted, "   ").error().message(),
            "private key is encrypted; enter the key passphrase");
  EXPECT_EQ(loadPrivateKeyPEM("no block here", "").error().message(),
            "private key file is not a valid PEM document (expected PKCS#8)");
  EXPECT_EQ(loadPrivateKeyPEM("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "")
                .error()
                .message(),
            "unsupported private key format; use a PKCS#8 PEM file (-----BEGIN PRIVATE KEY-----)");
  EXPECT_EQ(loadPrivateKeyFile(" ", "").error().message(),
            "private key file is required for key-pair authentication");
}

ConnectionConfig KeyPairConn() {
  ConnectionConfig c;
  c.provider = "Snowflake";
  c.options = {{"authenticator", "keypair"}};
  return c;
}

TEST(KeyPair, PrepareAndResolveSecrets) {
  const Keys& k = TestKeys();
  ConnectionConfig c = KeyPairConn();
  c.options["privateKeyPem"] = k.legacyEncrypted;
  c.password = "pass word ";
  ASSERT_EQ(PrepareSecret(&c, ""), Result<bool>(false));
  EXPECT_FALSE(c.options.contains("privateKeyPem"));
  const std::string envelope = c.password;
  auto parsed = ParseKeyEnvelope(envelope);
  ASSERT_TRUE(parsed.recognised);
  EXPECT_EQ(parsed.privateKey, strings::TrimSpace(k.legacyEncrypted));
  EXPECT_EQ(parsed.passphrase, "pass word ");
  EXPECT_NE(envelope.find("\\n"), std::string::npos);

  // Saved again with nothing typed: rebuilt from the stored envelope, equal, nothing to write.
  ConnectionConfig again = KeyPairConn();
  ASSERT_EQ(PrepareSecret(&again, envelope), Result<bool>(false));
  EXPECT_EQ(again.password, "");
  // A new passphrase for the stored key must open it.
  again.password = "wrong";
  EXPECT_EQ(PrepareSecret(&again, envelope).error().message(),
            "failed to decrypt private key: check the passphrase");

  // A key file: no envelope, the passphrase stays the secret.
  ConnectionConfig file = KeyPairConn();
  file.options["privateKeyFile"] = "/keys/k.p8";
  file.options["privateKeyPem"] = k.pkcs8;
  file.password = "filepass";
  ASSERT_EQ(PrepareSecret(&file, envelope), Result<bool>(false));
  EXPECT_EQ(file.password, "filepass");
  EXPECT_FALSE(file.options.contains("privateKeyPem"));

  // Switching to password login with a blank password clears the stored envelope.
  ConnectionConfig pw;
  pw.provider = "snowflake";
  EXPECT_EQ(PrepareSecret(&pw, envelope), Result<bool>(true));
  pw.password = "new";
  EXPECT_EQ(PrepareSecret(&pw, envelope), Result<bool>(false));
  ConnectionConfig none = KeyPairConn();
  EXPECT_EQ(PrepareSecret(&none, "").error().message(),
            "private key is required for key-pair authentication");

  // Loading: the envelope in the password field unpacks; a key file login stays as it is.
  ConnectionConfig loaded = KeyPairConn();
  loaded.password = envelope;
  loaded = ResolveKeyPair(envelope, loaded);
  EXPECT_EQ(loaded.options.at("privateKeyPem"), strings::TrimSpace(k.legacyEncrypted));
  EXPECT_EQ(loaded.password, "pass word ");
  ConnectionConfig keyFile = KeyPairConn();
  keyFile.options["privateKeyFile"] = "/keys/k.p8";
  keyFile.password = "p";
  EXPECT_EQ(ResolveKeyPair(envelope, keyFile).options.count("privateKeyPem"), 0u);
}

TEST(KeyPair, WritesTheKeyFile) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("orvane-key-" + std::to_string(::getpid()));
  auto path = WritePrivateKeyFile(dir + "/sub", "  KEY TEXT \n\n");
  ASSERT_TRUE(path);
  EXPECT_EQ(*fs::ReadFile(*path), "KEY TEXT\n");
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(WritePrivateKeyFile(" ", "k").error().message(), "private key directory is required");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::provider::snowflake
