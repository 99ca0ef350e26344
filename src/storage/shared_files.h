// Files that two programs of the same user may write at once: a project folder opened in two
// windows, the connection catalogue of one configuration folder.
//
// A FileLock serialises the writers across processes (an advisory lock the system drops when the
// holder closes it, ends or crashes, so no stale lock outlives a program). FileVersions remembers
// what this program last read or wrote of each file, so a write can tell that another program
// replaced the file since. ReplaceFileSet replaces several files of a folder as one save.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvane::storage {

// How long a save, an open or a connection save waits for another program's lock: a holder that
// hangs (or was stopped) is answered with in seconds, never waited for.
inline constexpr std::chrono::milliseconds kLockWait{3000};

class FileLock {
 public:
  // The exclusive lock on the file at path, creating it (0600) when missing. While another holds
  // it, waits up to `wait`, then fails "<subject> is being saved by another program (process
  // <pid>, <name>); try again when it has finished", the process named when the system tells it.
  // A folder where the file cannot be made fails, naming the folder and the system's reason.
  static Result<FileLock> Acquire(const std::string& path, std::string_view subject,
                                  std::chrono::milliseconds wait = kLockWait);
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  bool held() const { return fd_ >= 0; }
  // Removes the lock file when this lock made it, and lets go: what a refused save leaves
  // behind is nothing. A file that was there before stays.
  void Discard();

 private:
  FileLock(int fd, std::string path, bool made) : fd_(fd), path_(std::move(path)), made_(made) {}
  int fd_ = -1;
  std::string path_;
  bool made_ = false;
};

// The process that holds the lock on the open file, from the system's lock table; none when it
// does not say.
std::optional<int> LockHolder(int fd);
// "process <pid>, <name>" of a process id ("process <pid>" when its name cannot be read).
std::string DescribeProcess(int pid);

// What was seen of a file: absent, or its size and a digest of its bytes.
struct FileVersion {
  bool exists = false;
  uint64_t size = 0;
  uint64_t digest = 0;
  bool operator==(const FileVersion&) const = default;
};
FileVersion VersionOf(std::string_view content);
// The file's version on disk now (absent when it cannot be read).
FileVersion VersionOnDisk(const std::string& path);

class FileVersions {
 public:
  void Note(const std::string& path, const FileVersion& version);
  void NoteOnDisk(const std::string& path) { Note(path, VersionOnDisk(path)); }
  // The paths whose file on disk differs from what was noted of it; a path never noted was
  // expected absent.
  std::vector<std::string> Changed(const std::vector<std::string>& paths) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, FileVersion> seen_;
};

// Files of one folder (paths relative to it, "reports/x.json" included) that one save replaces
// together. Each is written in full beside its target first; then a journal naming them is
// committed, the renames run and the journal goes. A writer killed between two renames leaves
// the journal, and the next holder of the folder's lock completes that save (RecoverFileSet), so
// the folder never shows two saves' files side by side. A file whose bytes are already on disk
// is left alone. The caller holds the folder's lock. afterStep, for tests, runs after each
// step: the staging (0), the journal (1) and each rename (2, 3, ...).
Status ReplaceFileSet(const std::string& folder,
                      const std::vector<std::pair<std::string, std::string_view>>& files,
                      mode_t mode, const std::function<void(int)>& afterStep = {});
// Completes the save a killed writer left half done, and removes the files it staged but never
// committed; answers the relative paths it completed. The caller holds the folder's lock.
std::vector<std::string> RecoverFileSet(const std::string& folder);

// Whether this program can create files in the folder now (its permissions and its mount).
bool FolderWritable(const std::string& folder);

// Renames a damaged settings file aside ("<name>.damaged-<n>", the first free n from 1) and
// answers the new path; nothing is deleted.
Result<std::string> SetAsideFile(const std::string& path);

}  // namespace orvane::storage
