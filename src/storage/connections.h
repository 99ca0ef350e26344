// The saved connections of the user: connections.json in the configuration folder, a JSON array
// without secrets, private to the user.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "provider/provider.h"
#include "storage/shared_files.h"

namespace orvane::storage {

// One saved connection: a ConnectionConfig without its secret.
struct ConnectionMeta {
  std::string id;
  std::string name;
  std::string provider;
  std::string host;
  int64_t port = 0;
  std::string database;
  std::string username;
  std::string sslMode;
  std::map<std::string, std::string> options;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("provider", provider);
    v("host", host, json::Omit);
    v("port", port, json::Omit);
    v("database", database, json::Omit);
    v("username", username, json::Omit);
    v("sslMode", sslMode, json::Omit);
    v("options", options, json::Omit);
  }
};

provider::ConnectionConfig ToConfig(const ConnectionMeta& meta);
ConnectionMeta MetaFromConfig(const provider::ConnectionConfig& config);

// What the data service needs of the saved connections.
class ConnectionCatalog {
 public:
  virtual ~ConnectionCatalog() = default;
  virtual Status Delete(const std::string& id) = 0;
  // "connection not found: %s" for an unknown identifier.
  virtual Result<ConnectionMeta> GetMeta(const std::string& id) const = 0;
  virtual Result<std::vector<ConnectionMeta>> ListMeta() const = 0;
  virtual Status Upsert(const ConnectionMeta& meta) = 0;
  // Replaces the entry with the same identifier; "connection not found: %s", and nothing
  // written, when there is none (it was deleted since it was read).
  virtual Status Update(const ConnectionMeta& meta) {
    ORVANE_TRY(GetMeta(meta.id));
    return Upsert(meta);
  }
  // The folder of managed data-source files; empty when the catalogue has none.
  virtual std::string DatasourceRoot() const { return ""; }
};

class ConnectionStore final : public ConnectionCatalog {
 public:
  explicit ConnectionStore(std::string path);

  // The whole catalogue in file order; a missing file or JSON null is empty. A damaged file, or
  // one that is no regular file of at most fs::kMaxSettingsFileBytes (never read whole), fails
  // every call, naming the file, until it is repaired or set aside; it is never written. Once
  // its folder was there, a folder that is gone fails every call, naming it (FolderMissing), and
  // nothing makes it again until CreateFolder.
  Result<std::vector<ConnectionMeta>> ListMeta() const override;
  // A copy of the first entry whose identifier equals id exactly.
  Result<ConnectionMeta> GetMeta(const std::string& id) const override;
  // Replaces the first entry with the same identifier in place, or appends.
  Status Upsert(const ConnectionMeta& meta) override;
  Status Update(const ConnectionMeta& meta) override;
  // Drops every entry with that identifier; the file is written even when none matched.
  Status Delete(const std::string& id) override;
  Status SaveAll(const std::vector<ConnectionMeta>& list);
  // The folder of connections.json, or "" without a path.
  std::string DatasourceRoot() const override;
  // Why the file cannot be read as a catalogue (it exists but does not decode); empty when it
  // reads or does not exist.
  std::string Damage() const;
  // Renames a damaged file aside (connections.json.damaged-<n>) so the catalogue starts empty;
  // answers the new path. A file that reads is left alone.
  Result<std::string> SetAside();
  // Why the settings folder that held the catalogue is not used: it was there and is gone
  // (moved or deleted while the program ran); empty while it is there or was never made.
  std::string FolderMissing() const;
  // Makes the settings folder anew (0700), on the user's word, after it went missing.
  Status CreateFolder();

  const std::string& path() const { return path_; }

 private:
  Status WriteLocked(const std::vector<ConnectionMeta>& list);
  // Replaces the entry with meta's identifier in place; appends it unless mustExist.
  Status Put(const ConnectionMeta& meta, bool mustExist);
  struct Read;
  Read ReadCatalogue() const;

  // Locks the catalogue against other programs: ".connections.json.lock" beside the file.
  Result<FileLock> LockFile() const;

  std::string path_;
  // Each read-modify-write runs alone, in this program (mu_) and across programs (the lock
  // file); the file itself is replaced atomically, so readers never see a part-written
  // catalogue.
  std::mutex mu_;
  // The folder was seen: from then on its absence is news, not a first start.
  mutable std::atomic<bool> folderSeen_{false};
};

}  // namespace orvane::storage
