/*
 * Stores, finds and removes secrets through libsecret's blocking calls. Each operation copies its
 * arguments into terminated strings, takes the mutex and passes the shared schema with the service
 * and account as attributes. A GError becomes an Error with a "secret service: " prefix, while a
 * missing entry gives the bare kNotFound text, which is how IsNotFound tells the two apart.
 */
#include <libsecret/secret.h>

#include <mutex>

#include "platform/keyring/keyring.h"

namespace orvane::platform::keyring {
namespace {

// The schema name is not matched, so entries stored by other tools under the same attributes
// are found too.
const SecretSchema* Schema() {
  // Static because callers get a pointer to it. The entry with a null name ends the attribute
  // list.
  static const SecretSchema schema = {"com.orvane.ReportStudio.Secret",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Takes ownership of err and frees it, so the message is copied first. A null err is allowed and
// gives the fallback text.
Error TakeError(GError* err, std::string_view fallback) {
  std::string text =
      err != nullptr && err->message != nullptr ? err->message : std::string(fallback);
  if (err != nullptr) g_error_free(err);
  return Error("secret service: " + text);
}

class SecretServiceKeyring final : public Keyring {
 public:
  Status Set(std::string_view service, std::string_view account, std::string_view secret) override {
    const std::string s(service), a(account), value(secret);
    const std::string label = s + ": " + a;
    std::lock_guard lock(mu_);
    GError* err = nullptr;
    // The attributes are name and value pairs closed by a null pointer. The null before &err is
    // the cancellable, so a call cannot be interrupted once begun.
    const gboolean ok = secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &err, "service",
        s.c_str(), "account", a.c_str(), nullptr);
    if (!ok || err != nullptr) return std::unexpected(TakeError(err, "store failed"));
    return Ok();
  }

  Result<std::string> Get(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    std::lock_guard lock(mu_);
    GError* err = nullptr;
    gchar* value = secret_password_lookup_sync(Schema(), nullptr, &err, "service", s.c_str(),
                                               "account", a.c_str(), nullptr);
    // The error is looked at before the value, because a null value alone means that nothing
    // matched. In the other order an unreachable service would pass for a missing secret.
    if (err != nullptr) {
      if (value != nullptr) secret_password_free(value);
      return std::unexpected(TakeError(err, "lookup failed"));
    }
    if (value == nullptr) return Fail(std::string(kNotFound));
    std::string out(value);
    // The caller owns the looked-up string; this function clears the memory before releasing it,
    // which a plain g_free does not do.
    secret_password_free(value);
    return out;
  }

  Status Delete(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    std::lock_guard lock(mu_);
    GError* err = nullptr;
    const gboolean removed = secret_password_clear_sync(Schema(), nullptr, &err, "service",
                                                        s.c_str(), "account", a.c_str(), nullptr);
    if (err != nullptr) return std::unexpected(TakeError(err, "clear failed"));
    // False without an error means that no entry was removed.
    if (!removed) return Fail(std::string(kNotFound));
    return Ok();
  }

 private:
  // libsecret's synchronous calls share one D-Bus connection; one call at a time keeps its
  // start-up free of races.
  std::mutex mu_;
};

}  // namespace

// Compares the whole message, so adding context to a kNotFound error on its way up would make this
// false.
bool IsNotFound(const Error& err) { return err.message() == kNotFound; }

std::shared_ptr<Keyring> SecretService() {
  // One instance for the process, so all callers share the same mutex.
  static const std::shared_ptr<Keyring> instance = std::make_shared<SecretServiceKeyring>();
  return instance;
}

}  // namespace orvane::platform::keyring
