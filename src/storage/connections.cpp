#include "storage/connections.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/fs.h"

namespace orvane::storage {

provider::ConnectionConfig ToConfig(const ConnectionMeta& meta) {
  provider::ConnectionConfig c;
  c.id = meta.id;
  c.name = meta.name;
  c.provider = meta.provider;
  c.host = meta.host;
  c.port = meta.port;
  c.database = meta.database;
  c.username = meta.username;
  c.sslMode = meta.sslMode;
  c.options = meta.options;
  return c;
}

ConnectionMeta MetaFromConfig(const provider::ConnectionConfig& config) {
  ConnectionMeta m;
  m.id = config.id;
  m.name = config.name;
  m.provider = config.provider;
  m.host = config.host;
  m.port = config.port;
  m.database = config.database;
  m.username = config.username;
  m.sslMode = config.sslMode;
  m.options = config.options;
  return m;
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
