// Saving, duplicating, deleting and testing connections.
#include <utility>

#include "base/paths.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "data/internal.h"
#include "data/service.h"
#include "provider/arcgis/service_url.h"
#include "provider/bigquery/options.h"
#include "provider/cassandra/astra.h"
#include "provider/duckdb/auth.h"
#include "provider/duckdb/files.h"
#include "provider/json/options.h"
#include "provider/snowflake/keypair.h"
#include "provider/wms/version.h"
#include "storage/file_locations.h"

namespace orvane::data {
namespace {

namespace duckdb = provider::duckdb;

// SaveLocked calls this once a document file is prepared but before the provider branches tidy the
// fields, so a DuckDB path may still carry blanks and is trimmed here. A kind with no branch of
// its own falls back to the host, which can leave the name empty.
std::string DefaultName(const ConnectionConfig& c) {
  const std::string& p = c.provider;
  if (p == "sqlite") return paths::Base(sqldialect::SQLiteFilePath(c));
  if (DocumentBacked(p)) {
    if (strings::EqualFold(provider::Option(c, "source"), "url"))
      return provider::json::DefaultName(c);
    return paths::Base(c.database);
  }
  if (p == "duckdb") {
    if (duckdb::ConnectionMode(c) == duckdb::ModeFiles) {
      // The first file stands for the whole set. An empty list takes the fixed label, because
      // front() on an empty container is undefined.
      auto names = duckdb::LogicalFileNames(c);
      return names.empty() ? "DuckDB Files" : names.front();
    }
    return paths::Base(strings::TrimSpace(c.database));
  }
  if (p == "bigquery") return provider::bigquery::ProjectID(c);
  return c.host;
}

// Tells a missing entry from a catalogue that could not be read. The whole message is compared, so
// the store's wording and the id must match exactly. If that wording changed, SaveLocked would
// take each new id for a read failure and refuse it.
bool NotFound(const Error& err, const std::string& id) {
  return err.message() == "connection not found: " + id;
}

}  // namespace

std::string DeletedElsewhereMessage(std::string_view name) {
  return fmt::format(
      "The connection \"{}\" was deleted in another window. Save it as a new connection, or "
      "drop this edit.",
      strings::TrimSpace(name));
}

bool IsDeletedElsewhere(const Error& error) {
  // The match starts at the quote that closes the name, so it holds for whatever name was inserted
  // and for text added around the message. It must change together with DeletedElsewhereMessage.
  return strings::Contains(error.message(), "\" was deleted in another window.");
}

void Service::noteKnown(const std::string& id, bool known) const {
  // known_ has a mutex of its own, so const methods can use it without taking changeMu_.
  std::lock_guard lock(knownMu_);
  if (known) {
    known_.insert(id);
  } else {
    known_.erase(id);
  }
}

bool Service::wasKnown(const std::string& id) const {
  std::lock_guard lock(knownMu_);
  return known_.count(id) != 0;
}

Result<ConnectionConfig> Service::SaveConnection(ConnectionConfig config) {
  // Held for the whole save, so the look-up, the catalogue write and the secret write cannot
  // interleave with another save, duplicate or delete on this service.
  std::lock_guard lock(changeMu_);
  return SaveLocked(std::move(config), FileRoot());
}

// The caller must hold changeMu_. Fields are normalised and checked first, then the catalogue
// entry is written, then the secret, so input that fails a check changes neither store. The root
// comes from the caller, which lets DuplicateConnection load and save against the same one.
Result<ConnectionConfig> Service::SaveLocked(ConnectionConfig config, const std::string& root) {
  if (!creds_) return Fail("credential store: not available");
  if (config.id.empty()) config.id = uuid::NewString();
  config.provider = sqldialect::NormalizeProviderID(config.provider);
  const std::string p = config.provider;

  // An edit of a connection this service has seen, which is gone from the catalogue now, was
  // deleted by another window: it does not come back unless the user says so.
  auto previous = store_->GetMeta(config.id);
  if (!previous && !NotFound(previous.error(), config.id)) return Fail(previous.error());
  // An id that is in known_ but not in the catalogue makes edit true while previous is empty, and
  // the next line refuses it. An id in neither place is a new connection. Past that check, edit
  // implies that previous holds a value.
  const bool edit = previous.has_value() || wasKnown(config.id);
  if (!previous && edit) return Fail(DeletedElsewhereMessage(ConnectionLabel(config.name, config.id)));

  if (DocumentBacked(p)) ORVANE_TRY(prepareDocumentFile(config, root));
  if (config.name.empty()) config.name = DefaultName(config);

  auto storedSecret = [&]() -> std::string {
    if (!creds_) return "";
    auto s = creds_->Get(config.id);
    return s ? *s : "";  // a read error counts as none
  };

  // Set when the stored secret has to go. An empty password alone does not mean that: it leaves
  // the stored one as it is.
  bool clearStored = false;
  auto& opts = config.options;
  if (p == "geoserver" || p == "wms" || p == "arcgis") {
    config.port = 0;
    config.database.clear();
    config.sslMode.clear();
    if (p == "arcgis") config.host = provider::arcgis::CleanServiceURL(config.host);
    if (p == "wms") {
      config.host = strings::TrimRight(strings::TrimSpace(config.host), "/");
      opts["wmsVersion"] = provider::wms::NormalizeVersion(provider::Option(config, "wmsVersion"));
    }
  } else if (p == "bigquery") {
    config.port = 0;
    config.sslMode.clear();
    config.host.clear();
    const std::string project = provider::bigquery::ProjectID(config);
    // Without a project the submitted database stays, rather than being overwritten with an empty
    // string.
    if (!project.empty()) {
      config.database = project;
      opts["projectId"] = project;
    }
  } else if (p == "duckdb") {
    config.port = 0;
    config.sslMode.clear();
    config.host.clear();
    opts["mode"] = duckdb::ConnectionMode(config);
    if (opts["mode"] == duckdb::ModeFiles) {
      config.database.clear();
      opts["files"] = duckdb::EncodeFileEntries(duckdb::FileEntries(config));
      opts["authType"] = duckdb::NormalizeAuthType(provider::Option(config, "authType"));
      duckdb::NormalizeAuthOptions(&config);
      const std::string auth = opts["authType"];
      if (auth == "headers") {
        // Header values are kept together as one JSON secret, so submitted values are merged with
        // the stored ones under the current header keys. A blank password is passed on as "{}",
        // meaning nothing new was typed.
        const std::string stored = storedSecret();
        const std::string submitted = strings::TrimSpace(config.password);
        const std::string merged = duckdb::MergeHeaderSecretJSON(
            stored, submitted.empty() ? "{}" : submitted, duckdb::HTTPHeaderKeys(config));
        // The check needs the merged secret, while config.password must stay as submitted until
        // the outcome below is chosen, hence the copy.
        ConnectionConfig headers = config;
        headers.password = merged;
        ORVANE_TRY(duckdb::ValidateHTTPHeaders(headers));
        // Three outcomes: nothing left deletes the stored secret, an unchanged result skips the
        // write, and anything else replaces it.
        if (merged.empty() || merged == "{}") {
          config.password.clear();
          clearStored = true;
        } else if (merged == stored) {
          config.password.clear();
        } else {
          config.password = merged;
        }
      } else if (auth != "basic" && auth != "bearer") {
        // Other auth types use no secret, so one left from an earlier type is deleted. Basic and
        // bearer skip this branch and keep the submitted password for the secret step.
        config.password.clear();
        clearStored = true;
      }
    } else {
      duckdb::NormalizeAuthOptions(&config);
    }
  } else if (p == "cassandra" && provider::cassandra::IsAstra(config)) {
    config.port = 0;
    config.sslMode.clear();
    config.username.clear();
    opts["connectionMethod"] = "astra";
    config.host = provider::cassandra::AstraEndpoint(config);
    if (strings::TrimSpace(config.database).empty()) config.database = "default_keyspace";
    opts.erase("localDatacenter");
  } else if (p == "cassandra") {
    if (config.port == 0) config.port = 9042;
    // The modes the CQL client encrypts with stay; anything else means a plain session.
    std::string ssl = strings::ToLower(strings::TrimSpace(config.sslMode));
    // " Verify-CA " becomes "verify-ca", while "prefer" becomes empty.
    config.sslMode = ssl == "require" || ssl == "verify-ca" || ssl == "verify-full" ? ssl : "";
    opts["connectionMethod"] = "standard";
  } else if (sqldialect::IsSQLProvider(p)) {
    const auto& dialect = sqldialect::ForProvider(p);
    if (config.port == 0) config.port = dialect.DefaultPort();
    if (config.sslMode.empty()) config.sslMode = dialect.DefaultSSLMode();
  }

  const bool secretless = Secretless(p);
  if (secretless) {
    // A secretless kind has its own branch in the secret step, where a failed delete does not fail
    // the save, so clearStored must not demand one.
    config.password.clear();
    clearStored = false;
  }

  ORVANE_ASSIGN(bool clearEnvelope,
                provider::snowflake::PrepareSecret(
                    &config, p == "snowflake" ? storedSecret() : std::string()));
  // A password typed into the session parameters must not reach the catalogue file.
  if (p == "snowflake") {
    if (auto it = config.options.find("additionalProperties"); it != config.options.end()) {
      it->second = sqldialect::StripSnowflakeSecretProperties(it->second);
    }
  }
  clearStored = clearStored || clearEnvelope;

  // Checked before the catalogue is touched, so a bad key leaves the old entry in place. A blank
  // password passes, since it means the stored key is kept.
  if (p == "bigquery" && !strings::TrimSpace(config.password).empty())
    ORVANE_TRY(provider::bigquery::ValidateServiceAccountJSON(config.password));

  if (edit) {
    // Under the catalogue's lock: a delete by another program since the read above counts too.
    if (auto st = store_->Update(storage::MetaFromConfig(config)); !st) {
      if (NotFound(st.error(), config.id))
        return Fail(DeletedElsewhereMessage(ConnectionLabel(config.name, config.id)));
      return Fail(st.error());
    }
  } else {
    ORVANE_TRY(store_->Upsert(storage::MetaFromConfig(config)));
  }
  noteKnown(config.id, true);

  // A failed secret step puts the catalogue entry back as it was.
  auto undo = [&](const Error& err) -> Result<ConnectionConfig> {
    // An edit gets its old entry back; a new connection is removed again. The result of this step
    // is ignored, so the caller sees the credential error.
    if (previous) {
      (void)store_->Upsert(*previous);
    } else {
      (void)store_->Delete(config.id);
    }
    return Fail(Wrap(err, "credential store"));
  };
  if (secretless) {
    // A secret kept by an earlier kind of this connection goes, if the store can be reached.
    if (previous && !Secretless(previous->provider)) (void)creds_->Delete(config.id);
  } else if (clearStored) {
    // Only a missing secret counts as deleted; anything else would leave the old secret in
    // place while the save reports success.
    if (auto st = creds_->Delete(config.id); !st) return undo(st.error());
  } else if (!config.password.empty()) {
    // With an empty password and clearStored unset, no branch runs and the stored secret survives
    // the edit.
    if (auto st = creds_->Set(config.id, config.password); !st) return undo(st.error());
  }
  // The secret is not handed back to the caller; passwordSet tells whether one is stored.
  config.password.clear();
  config.passwordSet = !secretless && passwordSet(config.id);
  return config;
}

Result<ConnectionConfig> Service::DuplicateConnection(const std::string& id) {
  std::lock_guard lock(changeMu_);
  const std::string root = FileRoot();
  ORVANE_ASSIGN(ConnectionConfig config, LoadConfig(id, root));
  // The fresh id makes SaveLocked treat the copy as new. SaveLocked is called directly because
  // SaveConnection would lock changeMu_ again. Copying "Roads" gives "Roads (Copy)".
  config.id = uuid::NewString();
  config.name += " (Copy)";
  return SaveLocked(std::move(config), root);
}

Status Service::DeleteConnection(const std::string& id) {
  std::lock_guard lock(changeMu_);
  if (!creds_) return Fail("credential store: not available");
  // Read before the delete, because the provider is needed afterwards to judge a credential error.
  // If the read fails, the kind counts as one with a secret and the error is reported.
  auto meta = store_->GetMeta(id);
  // A kind that holds no secret cannot keep one in an unreachable secret store.
  const bool secretless = meta && Secretless(storage::ToConfig(*meta).provider);
  ORVANE_TRY(store_->Delete(id));
  // Once forgotten here, the id counts as new if it is saved again, not as deleted by another
  // window.
  noteKnown(id, false);
  ORVANE_TRY(storage::RemoveDatasourceDir(DatasourceRoot(), id));
  if (auto st = creds_->Delete(id); !st && !secretless)
    return Fail(Wrap(st.error(), "credential store"));
  return Ok();
}

Result<provider::ConnectionTestResult> Service::TestConnection(ConnectionConfig config) const {
  const std::string root = FileRoot();
  // Taken before Resolve, so the header step below can tell typed values from stored ones.
  const std::string typed = strings::TrimSpace(config.password);
  ORVANE_ASSIGN(ConnectionConfig resolved, Resolve(config, root));
  if (!resolved.id.empty() && resolved.password.empty()) {
    if (auto saved = LoadConfig(resolved.id, root)) {
      // With a blank host the saved connection is tested as a whole. Otherwise its password is
      // lent only when SameEndpoint agrees, so a changed target does not receive it.
      if (strings::TrimSpace(config.host).empty()) {
        resolved = std::move(*saved);
      } else if (SameEndpoint(resolved, *saved)) {
        resolved.password = saved->password;
      }
    }
  }
  if (resolved.provider == "duckdb" && duckdb::ConnectionMode(resolved) == duckdb::ModeFiles &&
      duckdb::AuthType(resolved) == "headers") {
    // Header secrets are merged as in a save, so the test uses what saving would keep. With
    // nothing stored, the typed JSON is used alone.
    std::string stored;
    if (auto s = StoredSecretFor(resolved)) stored = *s;
    if (!typed.empty()) {
      resolved.password = stored.empty() ? typed
                                         : duckdb::MergeHeaderSecretJSON(
                                               stored, typed, duckdb::HTTPHeaderKeys(resolved));
    } else {
      resolved.password = stored;
    }
  }
  ORVANE_ASSIGN(auto p, providerOrErr(resolved.provider));
  return p->TestConnection(resolved);
}

}  // namespace orvane::data
