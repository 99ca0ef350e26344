// Files that two programs of the same user may write at once: a project folder opened in two
// windows, the connection catalogue of one configuration folder.
//
// A FileLock serialises the writers across processes (an advisory lock the system drops when the
// holder closes it, ends or crashes, so no stale lock outlives a program). FileVersions remembers
// what this program last read or wrote of each file, so a write can tell that another program
// replaced the file since.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::storage {

class FileLock {
 public:
  // Waits for the exclusive lock on the file at path, creating it (0600) when missing. A folder
  // where the file cannot be made fails, naming the folder and the system's reason.
  static Result<FileLock> Acquire(const std::string& path);
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  bool held() const { return fd_ >= 0; }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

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

// Renames a damaged settings file aside ("<name>.damaged-<n>", the first free n from 1) and
// answers the new path; nothing is deleted.
Result<std::string> SetAsideFile(const std::string& path);

}  // namespace orvane::storage
