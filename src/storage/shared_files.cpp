#include "storage/shared_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/strings.h"
#include "base/uuid.h"

namespace orvane::storage {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::string& path, std::string_view subject,
                                   std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // flock locks belong to the open file: two stores of one process exclude each other as two
    // programs do, and the lock goes with the descriptor however the holder ends.
    bool made = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      // Another user's lock file, or one on a read-only mount, locks as well for reading.
      if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      }
      // Discarded meanwhile: make it again, unless that keeps happening past the wait.
      if (fd < 0 && errno == ENOENT && std::chrono::steady_clock::now() < deadline) continue;
    }
    if (fd < 0) return Failf("cannot write in {}: {}", FolderOf(path), fs::ErrnoText(errno));
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
      const int err = errno;
      if (err == EINTR) continue;
      if (err != EWOULDBLOCK) {
        ::close(fd);
        return Failf("lock {}: {}", path, fs::ErrnoText(err));
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        const std::optional<int> holder = LockHolder(fd);
        ::close(fd);
        return Failf("{} is being saved by another program{}; try again when it has finished",
                     subject, holder ? " (" + DescribeProcess(*holder) + ")" : std::string());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A lock file discarded while this one waited locks nothing: take the one at the path.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return FileLock(fd, path, made);
    }
    ::close(fd);
  }
}

void FileLock::Discard() {
  if (fd_ < 0) return;
  if (made_) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

std::optional<int> LockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  auto table = fs::ReadFile("/proc/locks");
  if (!table) return std::nullopt;
  const std::string device = fmt::format("{:02x}:{:02x}:{}", major(st.st_dev), minor(st.st_dev),
                                         static_cast<unsigned long long>(st.st_ino));
  const std::string inode = ":" + std::to_string(static_cast<unsigned long long>(st.st_ino));
  std::optional<int> byInode;
  // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; waiters' lines carry "->".
  for (const std::string& line : strings::Split(*table, "\n")) {
    const std::vector<std::string> words = strings::Fields(line);
    if (words.size() < 6 || words[1] != "FLOCK") continue;
    const std::optional<int64_t> pid = strings::ParseInt(words[4]);
    if (!pid || *pid <= 0 || *pid > INT32_MAX) continue;
    if (words[5] == device) return static_cast<int>(*pid);
    // A stacked file system may show another device number for the same file.
    if (words[5].ends_with(inode)) byInode = static_cast<int>(*pid);
  }
  return byInode;
}

std::string DescribeProcess(int pid) {
  std::string out = "process " + std::to_string(pid);
  if (auto comm = fs::ReadFile("/proc/" + std::to_string(pid) + "/comm")) {
    const std::string name = strings::TrimSpace(*comm);
    if (!name.empty()) out += ", " + name;
  }
  return out;
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      made_(std::exchange(other.made_, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    made_ = std::exchange(other.made_, false);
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

namespace {

constexpr std::string_view kJournal = ".orvane-save.journal";
constexpr std::string_view kStagedMark = ".saving-";

std::string JoinRel(const std::string& folder, std::string_view rel) {
  return folder + (folder.ends_with('/') ? "" : "/") + std::string(rel);
}

// The folder part of a relative path ("" for the folder itself) and its last element.
std::pair<std::string, std::string> SplitRel(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(rel)};
  return {std::string(rel.substr(0, slash)), std::string(rel.substr(slash + 1))};
}

bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// A path a journal may name: a file of the folder or of one folder in it.
bool JournalPath(std::string_view rel) {
  auto [dir, name] = SplitRel(rel);
  return PlainName(name) && (dir.empty() || (PlainName(dir) && dir.find('/') == std::string::npos));
}

// ".<name>.saving-<8 hex>": a staged file of this writer's form.
bool StagedName(std::string_view name) {
  const size_t at = name.rfind(kStagedMark);
  if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at < 2) return false;
  std::string_view tail = name.substr(at + kStagedMark.size());
  return tail.size() == 8 && tail.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string StagedFor(std::string_view rel) {
  auto [dir, name] = SplitRel(rel);
  uint8_t bytes[4];
  uuid::RandomBytes(bytes, sizeof bytes);
  std::string staged = "." + name + std::string(kStagedMark);
  for (uint8_t b : bytes) staged += fmt::format("{:02x}", b);
  return dir.empty() ? staged : dir + "/" + staged;
}

// The folders a set touches, the folder itself first.
std::vector<std::string> FoldersOf(const std::vector<std::string>& rels) {
  std::vector<std::string> out{""};
  for (const auto& rel : rels) {
    std::string dir = SplitRel(rel).first;
    if (std::find(out.begin(), out.end(), dir) == out.end()) out.push_back(std::move(dir));
  }
  return out;
}

void SyncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// A rename inside the folder that never passes through a link on the way.
Status RenameInside(const std::string& folder, std::string_view from, std::string_view to) {
  auto [dir, fromName] = SplitRel(from);
  const std::string toName = SplitRel(to).second;
  const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return Failf("open {}: {}", folder, fs::ErrnoText(errno));
  int at = root;
  if (!dir.empty()) at = ::openat(root, dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int err = at < 0 ? errno : ::renameat(at, fromName.c_str(), at, toName.c_str()) == 0 ? 0 : errno;
  if (at >= 0 && at != root) ::close(at);
  ::close(root);
  if (err != 0) return Failf("rename {} {}: {}", JoinRel(folder, from), JoinRel(folder, to), fs::ErrnoText(err));
  return Ok();
}

}  // namespace

Status ReplaceFileSet(const std::string& folder,
                      const std::vector<std::pair<std::string, std::string_view>>& files,
                      mode_t mode, const std::function<void(int)>& afterStep) {
  auto step = [&](int n) {
    if (afterStep) afterStep(n);
  };
  std::vector<std::pair<std::string, std::string>> staged;  // staged, target (relative)
  auto unstage = [&] {
    for (const auto& [from, to] : staged) ::unlink(JoinRel(folder, from).c_str());
  };
  for (const auto& [rel, content] : files) {
    if (!JournalPath(rel)) return Failf("save {}: not a file of the project folder", rel);
    const std::string target = JoinRel(folder, rel);
    if (auto now = fs::ReadFileNoFollow(target); now && *now == content) continue;
    const std::string from = StagedFor(rel);
    if (Status st = fs::WriteFileAtomic(JoinRel(folder, from), content, mode); !st) {
      unstage();
      // The error names the file being saved, not its staged copy.
      return Failf("write {}: {}", target, st.error().message());
    }
    staged.emplace_back(from, rel);
  }
  step(0);
  if (staged.empty()) return Ok();
  std::string journal;
  std::vector<std::string> targets;
  for (const auto& [from, to] : staged) {
    journal += from + "\t" + to + "\n";
    targets.push_back(to);
  }
  const std::string journalPath = JoinRel(folder, kJournal);
  if (Status st = fs::WriteFileAtomic(journalPath, journal, 0644); !st) {
    unstage();
    return st;
  }
  step(1);
  // From here the save is committed: a failure or a kill leaves the journal, and the next
  // holder of the lock completes the renames.
  for (size_t i = 0; i < staged.size(); ++i) {
    ORVANE_TRY(RenameInside(folder, staged[i].first, staged[i].second));
    step(2 + static_cast<int>(i));
  }
  for (const auto& dir : FoldersOf(targets)) SyncFolder(dir.empty() ? folder : JoinRel(folder, dir));
  ::unlink(journalPath.c_str());
  SyncFolder(folder);
  return Ok();
}

std::vector<std::string> RecoverFileSet(const std::string& folder) {
  std::vector<std::string> completed;
  const std::string journalPath = JoinRel(folder, kJournal);
  std::vector<std::string> dirs{""};
  if (auto journal = fs::ReadFileNoFollow(journalPath)) {
    for (const std::string& line : strings::Split(*journal, "\n")) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string from = line.substr(0, tab), to = line.substr(tab + 1);
      // Only a staged file beside its own target: a journal names nothing else of the folder.
      if (!JournalPath(to) || !JournalPath(from) || SplitRel(from).first != SplitRel(to).first ||
          !StagedName(SplitRel(from).second) ||
          !SplitRel(from).second.starts_with("." + SplitRel(to).second + std::string(kStagedMark))) {
        continue;
      }
      struct stat st {};
      if (::lstat(JoinRel(folder, from).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (RenameInside(folder, from, to)) completed.push_back(to);
    }
    for (const auto& dir : FoldersOf(completed)) SyncFolder(dir.empty() ? folder : JoinRel(folder, dir));
    ::unlink(journalPath.c_str());
    SyncFolder(folder);
  }
  // What a writer staged but never committed: under the lock no other writer is at work.
  for (const std::string dir : {"", "reports"}) {
    const std::string path = dir.empty() ? folder : JoinRel(folder, dir);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
      const std::string name = entry.path().filename().string();
      if (StagedName(name) && entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
        ::unlink(entry.path().c_str());
      }
    }
    fs::RemoveStaleTemporaries(path);
  }
  return completed;
}

bool FolderWritable(const std::string& folder) {
  std::string probe = JoinRel(folder, ".orvane-write-check-XXXXXX");
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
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
