/*
 * Reads and writes whole files through POSIX calls and reports failures as Error values. A write
 * has two steps: Stage fills and syncs a temporary beside the target, then Commit renames it and
 * syncs the folder; the batch form stages every file before its first rename. Temporary names
 * carry the writer's process id, which RemoveStaleTemporaries reads back to tell leftovers from
 * files still in use. The regular-file reads open without blocking, judge the type from the open
 * descriptor and only then read the content.
 */
#include "base/fs.h"
#include "base/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace orvane::fs {

namespace {

std::unexpected<Error> PathError(std::string_view op, std::string_view path, int err) {
  return Failf("{} {}: {}", op, path, ErrnoText(err));
}

// Splits "a/b/c" into "a/b" and "c"; a bare name lives in ".".
std::string DirOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // For "/x" the slash is at 0, and cutting there would leave an empty path instead of the root.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string BaseOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// One write may take only part of the data, so the loop goes on from done. err is set only when
// the answer is false.
bool WriteAll(int fd, std::string_view data, int& err) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads to the end, or to just past maxBytes; closes fd.
Result<std::string> ReadAll(int fd, std::string_view path, uint64_t maxBytes = UINT64_MAX) {
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // The size is only a hint for the buffer: a file that reports 0 bytes is still read to its
    // end.
    out.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes)) + 1);
  }
  char buf[65536];
  // The test is <= so that a file of exactly maxBytes gets one more read, which tells it from a
  // longer one. The result can pass the limit by up to one buffer, so a caller with a limit must
  // check the size.
  while (out.size() <= maxBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return PathError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

std::string ErrnoText(int err) {
  const char* text = ::strerrordesc_np(err);
  if (text == nullptr) return "errno " + std::to_string(err);
  std::string out(text);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z')
    out[0] = static_cast<char>(out[0] + ('a' - 'A'));
  return out;
}

namespace {

// A file written in full beside its target, waiting for its rename.
struct Staged {
  std::string target;
  std::string tmp;
};

// On success the caller owns the temporary and must rename or unlink it; on failure it is already
// gone.
Result<Staged> Stage(std::string_view path, std::string_view data, mode_t mode) {
  Staged s{std::string(path), {}};
  const std::string dir = DirOf(path);
  // The writer's process id in the name tells a leftover of a killed save from a running one.
  s.tmp = (dir == "/" ? std::string("/") : dir + "/") + "." + BaseOf(path) + ".tmp-" +
          std::to_string(::getpid()) + "-XXXXXX";
  // mkostemp replaces the X's inside s.tmp, which then holds the real name. The file starts with
  // owner-only access, and being in the target's folder lets the rename stay within one file
  // system.
  const int fd = ::mkostemp(s.tmp.data(), O_CLOEXEC);
  if (fd < 0) return PathError("open", s.target, errno);

  auto fail = [&](std::string_view op, int err) -> Result<Staged> {
    ::close(fd);
    ::unlink(s.tmp.c_str());
    return PathError(op, s.target, err);
  };
  int err = 0;
  if (!WriteAll(fd, data, err)) return fail("write", err);
  // fchmod ignores the umask, unlike a mode given at creation.
  if (::fchmod(fd, mode & 07777) != 0) return fail("chmod", errno);
  // The content must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete data.
  if (::fsync(fd) != 0) return fail("sync", errno);
  // The descriptor must not be closed twice, so this branch removes the temporary itself instead
  // of calling fail.
  if (::close(fd) != 0) {
    err = errno;
    ::unlink(s.tmp.c_str());
    return PathError("close", s.target, err);
  }
  return s;
}

Status Commit(const Staged& s) {
  if (::rename(s.tmp.c_str(), s.target.c_str()) != 0) {
    const int err = errno;
    ::unlink(s.tmp.c_str());
    return Failf("rename {} {}: {}", s.tmp, s.target, ErrnoText(err));
  }
  // The rename is only durable once the folder entry is on disk.
  const std::string dir = DirOf(s.target);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    const int rc = ::fsync(dfd);
    const int err = errno;
    ::close(dfd);
    // EINVAL and ENOTSUP come from file systems that cannot sync a folder, and are not counted as
    // failures.
    if (rc != 0 && err != EINVAL && err != ENOTSUP) return PathError("sync", dir, err);
  }
  return Ok();
}

}  // namespace

Status WriteFileAtomic(std::string_view path, std::string_view data, mode_t mode) {
  ORVANE_ASSIGN(Staged staged, Stage(path, data, mode));
  return Commit(staged);
}

Status WriteFilesAtomic(const std::vector<std::pair<std::string, std::string_view>>& files,
                        mode_t mode) {
  std::vector<Staged> staged;
  staged.reserve(files.size());
  for (const auto& [path, data] : files) {
    Result<Staged> s = Stage(path, data, mode);
    if (!s) {
      // Stage has removed the failed file's own temporary; the ones staged earlier are removed
      // here, before any target has changed.
      for (const Staged& done : staged) ::unlink(done.tmp.c_str());
      return Fail(s.error());
    }
    staged.push_back(std::move(*s));
  }
  for (size_t i = 0; i < staged.size(); i++) {
    if (Status st = Commit(staged[i]); !st) {
      // Commit has removed the temporary of entry i, so only the later ones remain to be dropped.
      // Targets before i keep their new content.
      for (size_t j = i + 1; j < staged.size(); j++) ::unlink(staged[j].tmp.c_str());
      return st;
    }
  }
  return Ok();
}

namespace {

// ".<name>.tmp-<pid>-XXXXXX" gives the pid; the form without one (older writers) gives 0.
// Anything else is not ours.
std::optional<long> TemporaryWriter(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  // The last ".tmp-" counts, since the target's own name may contain one. An index below 2 would
  // mean no name between the leading dot and the marker.
  size_t at = name.rfind(".tmp-");
  if (at == std::string_view::npos || at < 2) return std::nullopt;
  std::string_view tail = name.substr(at + 5);
  auto unique = [](std::string_view x) {
    if (x.size() != 6) return false;
    for (char c : x) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
        return false;
      }
    }
    return true;
  };
  if (unique(tail)) return 0;
  size_t dash = tail.find('-');
  // For ".a.json.tmp-4321-Ab12Cd" the tail is "4321-Ab12Cd": the dash is at 4, "Ab12Cd" passes as
  // the unique part and the pid is 4321.
  if (dash == 0 || dash == std::string_view::npos || !unique(tail.substr(dash + 1))) {
    return std::nullopt;
  }
  long pid = 0;
  for (char c : tail.substr(0, dash)) {
    // The bound is tested before the multiplication, so the result is at most 1000000009 and fits
    // a pid_t.
    if (c < '0' || c > '9' || pid > 100000000) return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  // A written pid of 0 is refused, because 0 already stands for a name without a writer.
  return pid > 0 ? std::optional<long>(pid) : std::nullopt;
}

}  // namespace

int RemoveStaleTemporaries(std::string_view folder) {
  const std::string dir(folder);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 0;
  // From here the stream owns dfd, and closedir closes it; only the failure branch closes it by
  // hand.
  DIR* d = ::fdopendir(dfd);
  if (d == nullptr) {
    ::close(dfd);
    return 0;
  }
  const auto now = std::chrono::system_clock::now();
  int removed = 0;
  while (dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    std::optional<long> pid = TemporaryWriter(name);
    if (!pid) continue;
    struct stat st {};
    // A link is judged as itself, not by what it points to, and so is skipped.
    if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    // For a named writer, kill with signal 0 sends nothing and only asks whether the process
    // exists. Success or EPERM means it does; only ESRCH lets the file go. A pid since taken by
    // another process therefore keeps the file.
    if (*pid == 0) {
      // No writer named: only a file left alone for an hour.
      auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
      if (now - modified < std::chrono::hours(1)) continue;
    } else if (*pid == ::getpid() || ::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) {
      continue;  // its writer may still be at work
    }
    if (::unlinkat(dfd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

// The mode 0700 goes only to folders created here; existing ones keep theirs.
Status WritePrivateFile(std::string_view path, std::string_view data) {
  ORVANE_TRY(MkdirAll(DirOf(path), 0700));
  return WriteFileAtomic(path, data, 0600);
}

// Opening a folder for reading succeeds, so for a folder the error comes from the read: "read
// <path>: is a directory".
Result<std::string> ReadFile(std::string_view path) {
  const std::string p(path);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  return ReadAll(fd, path);
}

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

std::string NotRegularReason(std::string_view path, mode_t mode) {
  const std::string what = KindOf(mode) + ", not a regular file";
  char target[4096];
  // readlink fails on anything but a link, so n > 0 identifies one. It adds no terminating zero,
  // hence the explicit length.
  const ssize_t n = ::readlink(std::string(path).c_str(), target, sizeof target - 1);
  if (n > 0) return "it links to " + std::string(target, static_cast<size_t>(n)) + ", which is " + what;
  return "it is " + what;
}

namespace {

struct Opened {
  int fd;
  struct stat st;
};

// The file opened for reading with its status; a regular file's reads block again. O_NONBLOCK
// keeps a pipe or a device from holding the open until a writer comes: callers refuse them.
Result<Opened> openForReading(std::string_view path, int flags) {
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
  if (fd < 0) return PathError("open", path, errno);
  Opened o{fd, {}};
  if (::fstat(fd, &o.st) != 0) {
    const int err = errno;
    ::close(fd);
    return PathError("stat", path, err);
  }
  if (S_ISREG(o.st.st_mode)) {
    const int was = ::fcntl(fd, F_GETFL);
    if (was >= 0) ::fcntl(fd, F_SETFL, was & ~O_NONBLOCK);
  }
  return o;
}

}  // namespace

Result<std::string> ReadRegularFile(std::string_view path, uint64_t maxBytes) {
  ORVANE_ASSIGN(Opened o, openForReading(path, 0));
  if (!S_ISREG(o.st.st_mode)) {
    ::close(o.fd);
    return Fail(NotRegularReason(path, o.st.st_mode));
  }
  // Refuses a file already too large without reading it; the check after ReadAll covers one whose
  // content exceeds its reported size.
  if (static_cast<uint64_t>(o.st.st_size) > maxBytes) {
    ::close(o.fd);
    return Failf("it holds {} bytes, more than the {} it may hold", o.st.st_size, maxBytes);
  }
  // A file that grows while it is read is cut off just past the limit.
  ORVANE_ASSIGN(std::string out, ReadAll(o.fd, path, maxBytes));
  if (out.size() > maxBytes) return Failf("it holds more than the {} bytes it may hold", maxBytes);
  return out;
}

Result<std::string> ReadFileNoFollow(std::string_view path) {
  ORVANE_ASSIGN(Opened o, openForReading(path, O_NOFOLLOW));
  if (!S_ISREG(o.st.st_mode)) {
    ::close(o.fd);
    return Failf("open {}: not a regular file", path);
  }
  return ReadAll(o.fd, path);
}

Status MkdirAll(std::string_view path, mode_t mode) {
  const std::string p(path);
  struct stat st {};
  // stat follows links, so a link to a folder counts as an existing folder.
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return PathError("mkdir", path, ENOTDIR);
  }
  // Finds the parent: "a/b/c/" loses its trailing slash, then "c", leaving i at 4 and the parent
  // "a/b".
  size_t i = path.size();
  while (i > 0 && path[i - 1] == '/') --i;
  while (i > 0 && path[i - 1] != '/') --i;
  // i is now just past the parent's last slash; drop it.
  if (i > 0) {
    const std::string_view parent = path.substr(0, i - 1);
    if (!parent.empty()) ORVANE_TRY(MkdirAll(parent, mode));
  }
  if (::mkdir(p.c_str(), mode) != 0) {
    const int err = errno;
    // Another process may have made the folder since the first check; that still counts as
    // success.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return PathError("mkdir", path, err);
  }
  return Ok();
}

}  // namespace orvane::fs
