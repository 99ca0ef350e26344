#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "base/strings.h"

extern char** environ;

namespace orvane::process {
namespace {

using Clock = std::chrono::steady_clock;

// How long output may still arrive after the group was killed; a member that left the group
// could hold the pipes open for ever.
constexpr std::chrono::milliseconds kDrainAfterKill{2000};

std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string ErrnoText(int err) { return LowerFirst(std::strerror(err)); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Failf("pipe: {}", ErrnoText(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Blocks SIGPIPE for the calling thread while it writes to a child's standard input, so a child
// that exits early gives EPIPE instead of ending this program.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SigpipeBlock() {
    if (broke_) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      struct timespec zero{};
      while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void Broke() { broke_ = true; }

 private:
  sigset_t old_{};
  bool broke_ = false;
};

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left.count() + 1, 60'000));
}

}  // namespace

std::string FormatDuration(std::chrono::milliseconds d) {
  int64_t ms = d.count();
  if (ms == 0) return "0s";
  std::string sign;
  if (ms < 0) {
    sign = "-";
    ms = -ms;
  }
  if (ms < 1000) return fmt::format("{}{}ms", sign, ms);
  int64_t h = ms / 3'600'000;
  int64_t m = (ms / 60'000) % 60;
  int64_t s = (ms / 1000) % 60;
  int64_t frac = ms % 1000;
  std::string secs = fmt::format("{}", s);
  if (frac != 0) {
    std::string f = fmt::format("{:03d}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    secs += "." + f;
  }
  if (h > 0) return fmt::format("{}{}h{}m{}s", sign, h, m, secs);
  if (m > 0) return fmt::format("{}{}m{}s", sign, m, secs);
  return fmt::format("{}{}s", sign, secs);
}

std::string Outcome::FailureText() const {
  if (timedOut) return "killed after the time limit of " + FormatDuration(timeout);
  if (exited) return exitCode == 0 ? std::string() : fmt::format("exit status {}", exitCode);
  if (signal != 0) {
    const char* name = ::strsignal(signal);
    return "signal: " + LowerFirst(name ? name : fmt::format("{}", signal));
  }
  return "process did not end normally";
}

Result<std::string> LookPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  return LookPathIn(name, path ? path : "");
}

Result<std::string> LookPathIn(std::string_view name, std::string_view pathList) {
  std::string n(name);
  if (n.empty()) return Fail("exec: no command");
  if (n.find('/') != std::string::npos) {
    errno = 0;
    if (IsExecutableFile(n)) return n;
    return Failf("exec: {}: {}", n, ErrnoText(errno == 0 ? ENOENT : errno));
  }
  std::string_view rest = pathList;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Relative entries (and the empty one, meaning ".") are skipped: a program is never picked up
    // from whatever the working folder happens to be.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/" + n;
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return Failf("exec: {}: executable file not found in $PATH", strings::Quote(n));
}

Result<Outcome> Run(const Command& command) {
  ORVANE_ASSIGN_WRAP(std::string program, LookPath(command.path),
                     fmt::format("start {}", command.path));

  ORVANE_ASSIGN(Pipe out, MakePipe());
  Pipe err;
  if (!command.combineOutput) {
    ORVANE_ASSIGN(err, MakePipe());
  }
  Pipe in;
  bool feed = !command.input.empty();
  if (feed) {
    ORVANE_ASSIGN(in, MakePipe());
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed) {
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, command.combineOutput ? out.write.get() : err.write.get(),
                                   2);
  if (!command.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** env = environ;
  if (command.env) {
    for (const auto& e : *command.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (!command.dir.empty() && rc == ENOENT && ::access(command.dir.c_str(), F_OK) != 0) {
      return Failf("start {}: chdir {}: {}", program, command.dir, ErrnoText(rc));
    }
    return Failf("start {}: {}", program, ErrnoText(rc));
  }
  out.write.Close();
  err.write.Close();
  in.read.Close();

  Outcome outcome;
  outcome.timeout = command.timeout;
  const bool limited = command.timeout.count() > 0;
  const auto deadline = Clock::now() + command.timeout;
  Clock::time_point drainUntil{};

  auto killGroup = [&] {
    if (!outcome.timedOut) {
      ::kill(-pid, SIGKILL);
      outcome.timedOut = true;
      drainUntil = Clock::now() + kDrainAfterKill;
    }
  };

  SetNonBlocking(out.read.get());
  if (err.read.valid()) SetNonBlocking(err.read.get());
  if (feed) SetNonBlocking(in.write.get());

  {
    SigpipeBlock sigpipe;
    size_t written = 0;
    std::array<char, 65536> buf{};
    while (out.read.valid() || err.read.valid()) {
      std::vector<pollfd> fds;
      std::vector<int> which;  // 0 out, 1 err, 2 in
      if (out.read.valid()) {
        fds.push_back({out.read.get(), POLLIN, 0});
        which.push_back(0);
      }
      if (err.read.valid()) {
        fds.push_back({err.read.get(), POLLIN, 0});
        which.push_back(1);
      }
      if (in.write.valid()) {
        fds.push_back({in.write.get(), POLLOUT, 0});
        which.push_back(2);
      }
      int wait = -1;
      if (outcome.timedOut) {
        wait = RemainingMs(drainUntil);
        if (wait == 0) break;
      } else if (limited) {
        wait = RemainingMs(deadline);
        if (wait == 0) {
          killGroup();
          continue;
        }
      }
      int n = ::poll(fds.data(), fds.size(), wait);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (n == 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (which[i] == 2) {
          if (fds[i].revents & (POLLERR | POLLHUP)) {
            in.write.Close();
            continue;
          }
          ssize_t w = ::write(in.write.get(), command.input.data() + written,
                              command.input.size() - written);
          if (w > 0) {
            written += static_cast<size_t>(w);
            if (written == command.input.size()) in.write.Close();
          } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            if (errno == EPIPE) sigpipe.Broke();
            in.write.Close();
          }
          continue;
        }
        Fd& fd = which[i] == 0 ? out.read : err.read;
        std::string& sink = which[i] == 0 ? outcome.out : outcome.err;
        ssize_t r = ::read(fd.get(), buf.data(), buf.size());
        if (r > 0) {
          sink.append(buf.data(), static_cast<size_t>(r));
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          fd.Close();
        }
      }
    }
  }
  in.write.Close();
  out.read.Close();
  err.read.Close();

  int status = 0;
  while (true) {
    pid_t w = ::waitpid(pid, &status, (limited && !outcome.timedOut) ? WNOHANG : 0);
    if (w == pid) break;
    if (w < 0) {
      if (errno == EINTR) continue;
      return Failf("wait {}: {}", program, ErrnoText(errno));
    }
    // Still running after closing its output: wait for it within the limit.
    if (Clock::now() >= deadline) {
      killGroup();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace orvane::process
