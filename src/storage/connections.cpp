/*
 * Keeps the list of saved connections in one JSON file, without their secrets. Put and Delete read
 * the whole catalogue, change it in memory and write it all back, holding first mu_ and then the
 * file lock throughout so that no other writer slips in between. Plain reads take neither lock and
 * rely on the catalogue being replaced by a rename. ReadCatalogue tells a missing, an unreadable
 * and a damaged file apart, and SetAside acts only on the last.
 */
#include "storage/connections.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/fs.h"
#include "base/regular_file.h"

namespace orvane::storage {

namespace {

// The fields a catalogue entry and a connection share; only the secret stays behind.
template <class From, class To>
To CopyShared(const From& from) {
  // Copied by hand, so a field added to both types is lost in both directions until it is listed
  // here too.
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

// The result has no secret filled in; a caller that needs one must set it afterwards.
provider::ConnectionConfig ToConfig(const ConnectionMeta& meta) {
  return CopyShared<ConnectionMeta, provider::ConnectionConfig>(meta);
}

ConnectionMeta MetaFromConfig(const provider::ConnectionConfig& config) {
  return CopyShared<provider::ConnectionConfig, ConnectionMeta>(config);
}

namespace {

// stat follows symbolic links, so a link to a folder counts. A failed stat also gives false,
// whatever the cause.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ConnectionStore::ConnectionStore(std::string path) : path_(std::move(path)) {
  // Remembers whether the folder existed at start, which later separates a first run from a folder
  // that vanished.
  folderSeen_ = IsFolder(DatasourceRoot());
}

// A file that reads but does not decode, or cannot be read as a catalogue at all; a missing
// file reads as the empty catalogue.
struct ConnectionStore::Read {
  std::vector<ConnectionMeta> list;
  Status status;
  // Set when the file itself is the problem, as opposed to a failed read that may pass; SetAside
  // depends on this distinction.
  bool damaged = false;
};

// An empty result means there is no objection. A folder not seen so far is no error, since
// LockFile will create it on the first save.
std::string ConnectionStore::FolderMissing() const {
  const std::string dir = DatasourceRoot();
  if (dir.empty()) return "";
  if (IsFolder(dir)) {
    folderSeen_ = true;
    return "";
  }
  if (!folderSeen_) return "";
  return "The settings folder " + dir +
         " no longer exists (it was moved or deleted while the program was running). "
         "Connections are neither listed nor saved until it is back: restore it, or create it "
         "anew with an empty list of connections.";
}

// Makes the folder even after it has vanished, which LockFile refuses to do. Mode 0700 limits it
// to the owner.
Status ConnectionStore::CreateFolder() {
  const std::string dir = DatasourceRoot();
  if (dir.empty()) return Fail("the connections file has no folder");
  ORVANE_TRY(fs::MkdirAll(dir, 0700));
  folderSeen_ = true;
  return Ok();
}

ConnectionStore::Read ConnectionStore::ReadCatalogue() const {
  Read out;
  if (std::string gone = FolderMissing(); !gone.empty()) {
    out.status = Fail(std::move(gone));
    return out;
  }
  auto data = fs::ReadRegularFile(path_, fs::kMaxSettingsFileBytes);
  if (!data) {
    // The read has failed; stat now sorts out why, as only some causes mean damage.
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
      // A folder that is not there (or a file in its place) holds no catalogue either.
      if (errno == ENOENT || errno == ENOTDIR) return out;
    } else if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > fs::kMaxSettingsFileBytes) {
      // A pipe, a device or a huge file is never read: named, kept, and set aside on request.
      out.damaged = true;
      out.status = Failf(
          "The connections file {} cannot be read as a list of connections ({}). It was kept "
          "unchanged and not read; set it aside to start with an empty list of connections.",
          path_, data.error().message());
      return out;
    }
    // Other failures, such as denied permission, are not marked as damage, so SetAside will not
    // move a file that may be intact.
    out.status = Fail(data.error());
    return out;
  }
  if (auto decoded = json::Unmarshal(*data, out.list); !decoded) {
    // Decoding may have filled part of the list before it failed.
    out.list.clear();
    out.damaged = true;
    out.status = Failf(
        "The connections file {} is damaged ({}). It was kept unchanged; set it aside to start "
        "with an empty list of connections.",
        path_, decoded.error().message());
  }
  return out;
}

// Takes no lock itself, so Put and Delete can call it while holding mu_.
Result<std::vector<ConnectionMeta>> ConnectionStore::ListMeta() const {
  Read read = ReadCatalogue();
  if (!read.status) return Fail(read.status.error());
  return std::move(read.list);
}

// Empty for a sound catalogue and also for read failures that are not damage.
std::string ConnectionStore::Damage() const {
  Read read = ReadCatalogue();
  return read.damaged ? read.status.error().message() : std::string();
}

Result<FileLock> ConnectionStore::LockFile() const {
  // A settings folder that went away is not made again behind the user's back.
  if (std::string gone = FolderMissing(); !gone.empty()) return Fail(std::move(gone));
  const std::string dir = DatasourceRoot();
  // Wrapping both steps in a lambda lets a failure of either get the same message prefix below.
  auto locked = [&]() -> Result<FileLock> {
    ORVANE_TRY(fs::MkdirAll(dir, 0700));
    const size_t slash = path_.rfind('/');
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    // For /cfg/list.json the lock is /cfg/.list.json.lock. A separate file keeps its identity when
    // a save renames a new catalogue into place.
    return FileLock::Acquire(dir + "/." + name + ".lock", path_);
  }();
  if (!locked) return Fail(Wrap(locked.error(), "connections cannot be saved"));
  return locked;
}

Result<std::string> ConnectionStore::SetAside() {
  std::lock_guard lock(mu_);
  ORVANE_ASSIGN(FileLock held, LockFile());
  // Checked again under both locks, so a catalogue repaired since Damage was called stays where it
  // is.
  Read read = ReadCatalogue();
  if (!read.damaged) return Failf("{} is not damaged: it was left as it is", path_);
  return SetAsideFile(path_);
}

Result<ConnectionMeta> ConnectionStore::GetMeta(const std::string& id) const {
  ORVANE_ASSIGN(auto list, ListMeta());
  for (auto& m : list) {
    if (m.id == id) return std::move(m);
  }
  return Failf("connection not found: {}", id);
}

Status ConnectionStore::Upsert(const ConnectionMeta& meta) { return Put(meta, false); }

Status ConnectionStore::Update(const ConnectionMeta& meta) { return Put(meta, true); }

Status ConnectionStore::Put(const ConnectionMeta& meta, bool mustExist) {
  std::lock_guard lock(mu_);
  ORVANE_ASSIGN(FileLock held, LockFile());
  // A failed read ends the call here, so a damaged catalogue is not overwritten by a list holding
  // just this entry.
  ORVANE_ASSIGN(auto list, ListMeta());
  bool replaced = false;
  for (auto& m : list) {
    if (m.id == meta.id) {
      // Replacing in place keeps the entry's position in the list; new entries go to the end.
      m = meta;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    if (mustExist) return Failf("connection not found: {}", meta.id);
    list.push_back(meta);
  }
  return WriteLocked(list);
}

// An unknown id is not an error: the list is written back with the same entries.
Status ConnectionStore::Delete(const std::string& id) {
  std::lock_guard lock(mu_);
  ORVANE_ASSIGN(FileLock held, LockFile());
  ORVANE_ASSIGN(auto list, ListMeta());
  std::vector<ConnectionMeta> kept;
  kept.reserve(list.size());
  for (auto& m : list) {
    if (m.id != id) kept.push_back(std::move(m));
  }
  return WriteLocked(kept);
}

// Writes without reading first, so stored entries absent from the given list are dropped.
Status ConnectionStore::SaveAll(const std::vector<ConnectionMeta>& list) {
  std::lock_guard lock(mu_);
  ORVANE_ASSIGN(FileLock held, LockFile());
  return WriteLocked(list);
}

// The caller must already hold mu_ and the file lock.
Status ConnectionStore::WriteLocked(const std::vector<ConnectionMeta>& list) {
  // A unique temporary file renamed over the catalogue: a failed or interrupted write leaves
  // the previous catalogue whole.
  Status written = fs::WritePrivateFile(path_, json::MarshalIndent(list));
  if (!written) return Fail(Wrap(written.error(), "connections cannot be saved"));
  return written;
}

// Gives /cfg for /cfg/list.json, a dot for a bare file name, a slash for a file in the root, and
// an empty string for a blank path.
std::string ConnectionStore::DatasourceRoot() const {
  if (path_.find_first_not_of(" \t\r\n") == std::string::npos) return "";
  const size_t slash = path_.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path_.substr(0, slash);
}

}  // namespace orvane::storage
