/*
 * Marks work folders with the process that owns them and clears away those whose owner is gone.
 * WriteOwnerRecord stores the process id and its start time in the folder; RemoveDeadWorkFolders
 * later reads that record and asks OwnerAlive. The start time is needed because process ids are
 * reused. Wherever the owner can't be determined, the folder is kept.
 */
#include "jasper/workdirs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/strings.h"

namespace orvane::jasper {

namespace {

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot; empty when unknown.
std::string StartTime(long pid) {
  auto stat = fs::ReadFileNoFollow(fmt::format("/proc/{}/stat", pid));
  if (!stat) return {};
  // The name in parentheses may itself hold spaces or ")", so counting starts after the last one.
  size_t close = stat->rfind(')');
  if (close == std::string::npos) return {};
  auto fields = strings::Fields(std::string_view(*stat).substr(close + 1));
  // After the name: state is field 3, so the start time is the 20th field here.
  return fields.size() > 19 ? fields[19] : std::string();
}

// Opens relative to the folder handle, so the record comes from the very folder whose owner was
// checked. A failure gives an empty record.
std::string ReadRecordAt(int dirfd) {
  int fd = ::openat(dirfd, std::string(kOwnerRecordName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[128];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

Status WriteOwnerRecord(const std::string& dir) {
  long pid = static_cast<long>(::getpid());
  std::string text = fmt::format("{} {}\n", pid, StartTime(pid));
  std::string path = dir + "/" + std::string(kOwnerRecordName);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Failf("owner record {}: {}", path, fs::ErrnoText(errno));
  ssize_t n = ::write(fd, text.data(), text.size());
  int err = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) return Failf("owner record {}: {}", path, fs::ErrnoText(err));
  return Ok();
}

bool OwnerAlive(std::string_view record) {
  auto fields = strings::Fields(record);
  if (fields.empty()) return true;
  char* end = nullptr;
  long pid = std::strtol(fields[0].c_str(), &end, 10);
  if (end == fields[0].c_str() || *end != '\0' || pid <= 0) return true;
  // Signal 0 delivers nothing and only tests for the process. Other errors, such as lacking
  // permission, mean that it exists.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  if (fields.size() < 2) return true;
  std::string now = StartTime(pid);
  // With record "4242 98765", a process 4242 that started at 120000 is a different one, so the
  // owner is dead.
  return now.empty() || now == fields[1];
}

void RemoveDeadWorkFolders(const std::string& tempDir,
                           std::initializer_list<std::string_view> prefixes) {
  std::error_code ec;
  std::filesystem::directory_iterator it(tempDir, ec);
  if (ec) return;
  const uid_t me = ::getuid();
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    bool ours = false;
    for (auto prefix : prefixes) ours = ours || name.starts_with(prefix);
    if (!ours) continue;
    std::string path = entry.path().string();
    int dirfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0) continue;  // a link, or not a folder
    struct stat st {};
    // Folders of other users are left alone, even with a matching prefix.
    bool mine = ::fstat(dirfd, &st) == 0 && st.st_uid == me;
    std::string record = mine ? ReadRecordAt(dirfd) : std::string();
    ::close(dirfd);
    // A folder without a record stays: its owner may not have written one yet.
    if (record.empty() || OwnerAlive(record)) continue;
    // remove_all takes links inside as links: it removes them, never what they point at.
    std::filesystem::remove_all(path, ec);
  }
}

}  // namespace orvane::jasper
