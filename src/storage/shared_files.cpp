#include "storage/shared_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/fs.h"

namespace orvane::storage {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::string& path) {
  // flock locks belong to the open file: two stores of one process exclude each other as two
  // programs do, and the lock goes with the descriptor however the holder ends.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return Failf("cannot write in {}: {}", FolderOf(path), fs::ErrnoText(errno));
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return Failf("lock {}: {}", path, fs::ErrnoText(err));
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

FileVersion VersionOf(std::string_view content) {
  // FNV-1a over the bytes; with the size it tells one save's file from another's.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : content) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return FileVersion{true, content.size(), h};
}

FileVersion VersionOnDisk(const std::string& path) {
  auto data = fs::ReadFile(path);
  if (!data) return FileVersion{};
  return VersionOf(*data);
}

void FileVersions::Note(const std::string& path, const FileVersion& version) {
  std::lock_guard lock(mu_);
  seen_[path] = version;
}

std::vector<std::string> FileVersions::Changed(const std::vector<std::string>& paths) const {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    FileVersion expected;
    {
      std::lock_guard lock(mu_);
      if (auto it = seen_.find(path); it != seen_.end()) expected = it->second;
    }
    if (VersionOnDisk(path) != expected) out.push_back(path);
  }
  return out;
}

Result<std::string> SetAsideFile(const std::string& path) {
  for (int n = 1; n < 1000; ++n) {
    const std::string target = path + ".damaged-" + std::to_string(n);
    // link + unlink: a name already taken is never replaced.
    if (::link(path.c_str(), target.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) {
        const int err = errno;
        ::unlink(target.c_str());
        return Failf("rename {}: {}", path, fs::ErrnoText(err));
      }
      return target;
    }
    if (errno != EEXIST) return Failf("rename {}: {}", path, fs::ErrnoText(errno));
  }
  return Failf("rename {}: too many damaged copies beside it", path);
}

}  // namespace orvane::storage
