#include "storage/connections.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/fs.h"

namespace orvane::storage {

namespace {

// The fields a catalogue entry and a connection share; only the secret stays behind.
template <class From, class To>
To CopyShared(const From& from) {
  To to;
  to.id = from.id;
  to.name = from.name;
  to.provider = from.provider;
  to.host = from.host;
  to.port = from.port;
  to.database = from.database;
  to.username = from.username;
  to.sslMode = from.sslMode;
  to.options = from.options;
  return to;
}

}  // namespace

provider::ConnectionConfig ToConfig(const ConnectionMeta& meta) {
  return CopyShared<ConnectionMeta, provider::ConnectionConfig>(meta);
}

ConnectionMeta MetaFromConfig(const provider::ConnectionConfig& config) {
  return CopyShared<provider::ConnectionConfig, ConnectionMeta>(config);
}

ConnectionStore::ConnectionStore(std::string path) : path_(std::move(path)) {}

Result<std::vector<ConnectionMeta>> ConnectionStore::ListMeta() const {
  std::vector<ConnectionMeta> list;
  auto data = fs::ReadFile(path_);
  if (!data) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) return list;
    return Fail(data.error());
  }
  ORVANE_TRY(json::Unmarshal(*data, list));
  return list;
}

Result<ConnectionMeta> ConnectionStore::GetMeta(const std::string& id) const {
  ORVANE_ASSIGN(auto list, ListMeta());
  for (auto& m : list) {
    if (m.id == id) return std::move(m);
  }
  return Failf("connection not found: {}", id);
}

Status ConnectionStore::Upsert(const ConnectionMeta& meta) {
  std::lock_guard lock(mu_);
  ORVANE_ASSIGN(auto list, ListMeta());
  bool replaced = false;
  for (auto& m : list) {
    if (m.id == meta.id) {
      m = meta;
      replaced = true;
      break;
    }
  }
  if (!replaced) list.push_back(meta);
  return WriteLocked(list);
}

Status ConnectionStore::Delete(const std::string& id) {
  std::lock_guard lock(mu_);
  ORVANE_ASSIGN(auto list, ListMeta());
  std::vector<ConnectionMeta> kept;
  kept.reserve(list.size());
  for (auto& m : list) {
    if (m.id != id) kept.push_back(std::move(m));
  }
  return WriteLocked(kept);
}

Status ConnectionStore::SaveAll(const std::vector<ConnectionMeta>& list) {
  std::lock_guard lock(mu_);
  return WriteLocked(list);
}

Status ConnectionStore::WriteLocked(const std::vector<ConnectionMeta>& list) {
  // A unique temporary file renamed over the catalogue: a failed or interrupted write leaves
  // the previous catalogue whole.
  return fs::WritePrivateFile(path_, json::MarshalIndent(list));
}

std::string ConnectionStore::DatasourceRoot() const {
  if (path_.find_first_not_of(" \t\r\n") == std::string::npos) return "";
  const size_t slash = path_.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path_.substr(0, slash);
}

}  // namespace orvane::storage
