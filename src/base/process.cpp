/*
 * Starts programs in process groups of their own and talks to them through pipes. Run feeds the
 * input, keeps the tail of the output and waits, all in one poll loop; Child leaves the pipes open
 * for an exchange line by line. Both start through Spawn, which learns of a failed exec over a
 * close-on-exec pipe. The group ids sit in one locked set so that KillAllChildren can reach them,
 * and a StopSignal wakes the poll calls through its eventfd.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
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
// How long what a child left running may still write after the child has ended.
constexpr std::chrono::milliseconds kDrainAfterExit{200};

std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string ErrnoText(int err) { return LowerFirst(std::strerror(err)); }

// Owns one descriptor, with -1 for none. A move empties its source, so each descriptor is closed
// once, and an early return in Run or Child::Start closes whatever pipes were open by then.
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
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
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
  // Close-on-exec is set in the same call that makes the pipe. Set later, a child forked by
  // another thread in between could inherit the write end and hold back the end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Failf("pipe: {}", ErrnoText(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Used on this program's ends only; the child's ends are separate open files and stay blocking, as
// ordinary programs expect.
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
    // A write that failed with EPIPE left a SIGPIPE pending on this thread. It has to be taken
    // before the old mask returns, or it would be delivered at that moment. The zero timeout makes
    // sigtimedwait return at once when nothing is pending.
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

// Time left as a poll timeout. One is added because the cast cuts fractions: 2.4 ms gives 3, so
// poll does not wake just before the deadline. Less than a whole millisecond gives 0. The cap
// keeps a far deadline inside an int; callers loop and ask again.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left.count() + 1, 60'000));
}

// The process groups of the children running now, for KillAllChildren.
std::mutex groupsMu;
// Callers hold groupsMu. The set is never destroyed, so threads still running at program exit can
// use it.
std::set<int>& Groups() {
  static auto* groups = new std::set<int>();
  return *groups;
}
void AddGroup(int pid) {
  std::lock_guard lk(groupsMu);
  Groups().insert(pid);
}
void DropGroup(int pid) {
  std::lock_guard lk(groupsMu);
  Groups().erase(pid);
}

}  // namespace

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

// The first reason wins and later calls change nothing. Flag and reason are stored before the
// eventfd is written, so whoever wakes up finds both. Neither Run nor Child reads the eventfd,
// which therefore stays readable and wakes all who poll it.
void StopSignal::Raise(std::string reason) {
  {
    std::lock_guard lk(mu_);
    if (raised_) return;
    raised_ = true;
    reason_ = std::move(reason);
  }
  uint64_t one = 1;
  if (fd_ >= 0) {
    ssize_t n = ::write(fd_, &one, sizeof one);
    (void)n;
  }
}

bool StopSignal::raised() const {
  std::lock_guard lk(mu_);
  return raised_;
}

std::string StopSignal::reason() const {
  std::lock_guard lk(mu_);
  return reason_;
}

void KillAllChildren() {
  std::lock_guard lk(groupsMu);
  // A negative pid addresses the whole group, so processes the child started there are hit too.
  // Reaping is left to Run and Child.
  for (int pid : Groups()) ::kill(-pid, SIGKILL);
}

std::vector<int> RunningGroups() {
  std::lock_guard lk(groupsMu);
  return {Groups().begin(), Groups().end()};
}

// Writes a duration without its empty leading units: 90500 ms is 1 min, 30 s and 500 ms and gives
// "1m30.5s"; 3600000 gives "1h0m0s"; -250 gives "-250ms".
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
    // Padded before the zeros are trimmed: 50 ms becomes "050" and then "05", so 2050 ms reads
    // "2.05s", not "2.5s".
    std::string f = fmt::format("{:03d}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    secs += "." + f;
  }
  if (h > 0) return fmt::format("{}{}h{}m{}s", sign, h, m, secs);
  if (m > 0) return fmt::format("{}{}m{}s", sign, m, secs);
  return fmt::format("{}{}s", sign, secs);
}

// An empty text means success. Stop and time limit are tested first, because both end the child
// with SIGKILL and would otherwise be told as a plain signal.
std::string Outcome::FailureText() const {
  if (stopped) return "ended: " + stopReason;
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
    // Cleared because a directory passes stat and is refused without an errno; the text then falls
    // back to ENOENT.
    errno = 0;
    if (IsExecutableFile(n)) return n;
    return Failf("exec: {}: {}", n, ErrnoText(errno == 0 ? ENOENT : errno));
  }
  std::string_view rest = pathList;
  while (true) {
    size_t colon = rest.find(':');
    // The last entry has no colon, and substr then takes all that is left, so it is tried before
    // the loop breaks.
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

namespace {

// Keeps the last `limit` bytes of a stream, counting what it drops.
class Tail {
 public:
  // Holds references: text and counter must outlive the Tail. Between trims the text may be longer
  // than the limit, so the owner calls Trim once more after the last Append.
  Tail(std::string& text, uint64_t& cut, size_t limit) : text_(text), cut_(cut), limit_(limit) {}
  void Append(const char* data, size_t n) {
    text_.append(data, n);
    // Trimmed in batches so a long stream costs linear time, never more than twice the limit.
    if (text_.size() > 2 * limit_ + 65536) Trim();
  }
  void Trim() {
    if (text_.size() <= limit_) return;
    size_t drop = text_.size() - limit_;
    text_.erase(0, drop);
    cut_ += drop;
  }

 private:
  std::string& text_;
  uint64_t& cut_;
  size_t limit_;
};

// Gives -1 where the kernel or the headers lack the call; Run then looks for the child's end at
// short intervals.
int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// In the forked child, before exec: only async-signal-safe calls. A failure is written to the
// report pipe as the step and errno.
[[noreturn]] void ChildExec(const char* program, char* const argv[], char* const envp[], int in,
                            int out, int err, const char* dir, pid_t parent, int report) {
  // Steps are 0 for exec, 1 for chdir and 2 for the other set-up; Spawn words step 1 differently.
  // errno is copied before write can change it.
  auto fail = [&](int step) {
    int msg[2] = {step, errno};
    ssize_t ignored = ::write(report, msg, sizeof msg);
    (void)ignored;
    ::_exit(127);
  };
  // The child dies with the thread that started it; a parent already gone means nobody waits.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(2);
  // Has to follow prctl: no death signal comes for a parent that ended before it was requested.
  if (::getppid() != parent) ::_exit(127);
  if (::setpgid(0, 0) != 0) fail(2);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  // Exec resets caught signals by itself but keeps ignored ones and the blocked mask, so the child
  // would start with this program's choices. The calls for SIGKILL and SIGSTOP fail, which does
  // not matter.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int targets[3] = {in, out, err};
  for (int fd = 0; fd < 3; ++fd) {
    // dup2 onto itself keeps close-on-exec, so that flag is cleared by hand.
    if (targets[fd] == fd ? ::fcntl(fd, F_SETFD, 0) < 0 : ::dup2(targets[fd], fd) < 0) fail(2);
  }
  if (dir != nullptr && ::chdir(dir) != 0) fail(1);
  ::execve(program, argv, envp);
  // execve returns only on failure. On success the report pipe closes by its close-on-exec flag,
  // and that end of file is the parent's sign that the program runs.
  fail(0);
  ::_exit(127);
}

// The argument and environment vectors of an exec: the command's own environment when it has
// one, this process's otherwise. Points into the command, which must outlive it.
class ExecArgs {
 public:
  // Built before the fork, since the child may not allocate memory. Both vectors need a closing
  // null pointer.
  ExecArgs(const std::string& program, const Command& command) {
    argv_.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : command.args) argv_.push_back(const_cast<char*>(a.c_str()));
    argv_.push_back(nullptr);
    if (command.env) {
      for (const auto& e : *command.env) envp_.push_back(const_cast<char*>(e.c_str()));
      envp_.push_back(nullptr);
    }
  }
  char* const* argv() const { return argv_.data(); }
  // An environment that is given but has no entries still holds the null pointer, so envp_ is not
  // empty and the child gets no variables rather than this process's.
  char* const* env() const { return envp_.empty() ? environ : envp_.data(); }

 private:
  std::vector<char*> argv_, envp_;
};

// Forks and execs the child in a group of its own; answers once exec has succeeded.
Result<pid_t> Spawn(const std::string& program, char* const argv[], char* const envp[], int in,
                    int out, int err, const char* dir, const std::string& dirText, Pipe& report) {
  // Taken before the fork, for the child to compare with getppid.
  const pid_t self = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return Failf("start {}: {}", program, ErrnoText(errno));
  if (pid == 0) ChildExec(program.c_str(), argv, envp, in, out, err, dir, self, report.write.get());
  // Both sides set the group, so a kill of the group right after the fork reaches the child.
  ::setpgid(pid, pid);
  // While this copy of the write end stayed open, the read below would never see end of file after
  // a successful exec.
  report.write.Close();
  int msg[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(report.read.get(), msg, sizeof msg);
  } while (got < 0 && errno == EINTR);
  report.read.Close();
  // A full message means a step failed; end of file means exec went through. The failed child is
  // reaped here, so that no zombie is left.
  if (got == static_cast<ssize_t>(sizeof msg)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (msg[0] == 1) return Failf("start {}: chdir {}: {}", program, dirText, ErrnoText(msg[1]));
    return Failf("start {}: {}", program, ErrnoText(msg[1]));
  }
  return pid;
}

}  // namespace

std::string TailText(const std::string& tail, uint64_t cut) {
  if (cut == 0) return tail;
  return fmt::format("[\u2026 {} bytes cut]\n{}", cut, tail);
}

// Runs the command to its end. A nonzero exit status, a time limit or a stop is told in the
// Outcome; an error result means the child could not be started or waited for.
Result<Outcome> Run(const Command& command) {
  ORVANE_ASSIGN_WRAP(std::string program, LookPath(command.path),
                     fmt::format("start {}", command.path));

  ORVANE_ASSIGN(Pipe out, MakePipe());
  // Stays without descriptors when the outputs are combined, and the loop leaves it out through
  // valid().
  Pipe err;
  if (!command.combineOutput) {
    ORVANE_ASSIGN(err, MakePipe());
  }
  Pipe in;
  bool feed = !command.input.empty();
  if (feed) {
    ORVANE_ASSIGN(in, MakePipe());
  }
  Fd devnull;
  if (!feed) {
    // Without input the child reads end of file at once instead of sharing this program's standard
    // input.
    devnull = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!devnull.valid()) return Failf("open /dev/null: {}", ErrnoText(errno));
  }
  ORVANE_ASSIGN(Pipe report, MakePipe());

  const ExecArgs exec(program, command);
  const int childIn = feed ? in.read.get() : devnull.get();
  const int childOut = out.write.get();
  const int childErr = command.combineOutput ? out.write.get() : err.write.get();
  const char* dir = command.dir.empty() ? nullptr : command.dir.c_str();

  ORVANE_ASSIGN(pid_t pid, Spawn(program, exec.argv(), exec.env(), childIn, childOut, childErr, dir,
                                  command.dir, report));
  AddGroup(pid);
  // Takes the group out of the set on each way out of Run, the failing wait included.
  struct GroupEntry {
    pid_t pid;
    ~GroupEntry() { DropGroup(pid); }
  } groupEntry{pid};
  // The child has its own copies by now. Kept open here, the write ends would hold back end of
  // file on the outputs, and the read end would hide that the child had closed its input.
  out.write.Close();
  err.write.Close();
  in.read.Close();
  devnull.Close();

  Outcome outcome;
  outcome.timeout = command.timeout;
  const size_t limit = std::max<size_t>(command.captureLimit, 1);
  Tail outTail(outcome.out, outcome.outCut, limit);
  Tail errTail(outcome.err, outcome.errCut, limit);
  // A timeout of zero or less means no limit.
  const bool limited = command.timeout.count() > 0;
  const auto deadline = Clock::now() + command.timeout;
  Fd pidfd(PidfdOpen(pid));

  bool reaped = false;
  int status = 0;
  bool groupKilled = false;
  Clock::time_point drainUntil = Clock::time_point::max();
  // The end of the drain only moves earlier, so a second kill cannot lengthen the wait.
  auto killGroup = [&](std::chrono::milliseconds drain) {
    ::kill(-pid, SIGKILL);
    groupKilled = true;
    drainUntil = std::min(drainUntil, Clock::now() + drain);
  };
  // Does not block, so it may be called on a mere suspicion that the child has ended. The process
  // descriptor is closed because it would stay readable and keep poll from waiting.
  auto reap = [&] {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      reaped = true;
      pidfd.Close();
      // What the child left running may still write for a moment; then its group goes.
      if (!groupKilled) drainUntil = std::min(drainUntil, Clock::now() + kDrainAfterExit);
    }
  };

  // A blocking write of a large input could hang here while the child hangs on a full output pipe
  // that nobody reads.
  SetNonBlocking(out.read.get());
  if (err.read.valid()) SetNonBlocking(err.read.get());
  if (feed) SetNonBlocking(in.write.get());

  {
    SigpipeBlock sigpipe;
    size_t written = 0;
    std::array<char, 65536> buf{};
    // The child's end alone is not enough: output may still sit in the pipes, or a process it
    // started may hold them open. drainUntil bounds that second wait.
    while (!reaped || out.read.valid() || err.read.valid()) {
      auto now = Clock::now();
      if (!reaped && !outcome.timedOut && limited && now >= deadline) {
        outcome.timedOut = true;
        killGroup(kDrainAfterKill);
      }
      if (reaped && now >= drainUntil) {
        if (groupKilled) break;
        killGroup(kDrainAfterKill);
      }
      // Both vectors are rebuilt in each round, as descriptors close on the way; which[i] tells
      // whose descriptor fds[i] is.
      std::vector<pollfd> fds;
      std::vector<int> which;  // 0 out, 1 err, 2 in, 3 child, 4 stop
      // Left out once a stop or time limit has been acted on, because the eventfd stays readable
      // and poll would return at once.
      if (command.stop && !reaped && !outcome.stopped && !outcome.timedOut) {
        fds.push_back({command.stop->fd(), POLLIN, 0});
        which.push_back(4);
      }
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
      if (pidfd.valid()) {
        fds.push_back({pidfd.get(), POLLIN, 0});
        which.push_back(3);
      }
      int wait = -1;
      if (reaped) {
        wait = RemainingMs(drainUntil);
      } else if (limited && !outcome.timedOut) {
        wait = RemainingMs(deadline);
      }
      // Without a process descriptor the child's end is noticed by looking now and then.
      if (!reaped && !pidfd.valid() && (wait < 0 || wait > 20)) wait = 20;
      int n = ::poll(fds.data(), fds.size(), wait);
      if (n < 0 && errno != EINTR) break;
      if (!reaped && !pidfd.valid()) reap();
      // After a timeout or an interrupted poll the top of the loop checks the time limits again.
      if (n <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (which[i] == 3) {
          reap();
          continue;
        }
        if (which[i] == 4) {
          outcome.stopped = true;
          outcome.stopReason = command.stop->reason();
          killGroup(kDrainAfterKill);
          continue;
        }
        if (which[i] == 2) {
          // The child has closed its standard input. What was not sent is dropped and the run goes
          // on, since a program need not read all its input.
          if (fds[i].revents & (POLLERR | POLLHUP)) {
            in.write.Close();
            continue;
          }
          ssize_t w = ::write(in.write.get(), command.input.data() + written,
                              command.input.size() - written);
          if (w > 0) {
            written += static_cast<size_t>(w);
            // Closing gives the child the end of file that many programs wait for before they
            // answer.
            if (written == command.input.size()) in.write.Close();
          } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            if (errno == EPIPE) sigpipe.Broke();
            in.write.Close();
          }
          continue;
        }
        Fd& fd = which[i] == 0 ? out.read : err.read;
        Tail& sink = which[i] == 0 ? outTail : errTail;
        // The read decides when a pipe has ended, not the poll flags: with POLLHUP set there may
        // still be bytes to fetch, and only a read of 0 says they are gone.
        ssize_t r = ::read(fd.get(), buf.data(), buf.size());
        if (r > 0) {
          sink.Append(buf.data(), static_cast<size_t>(r));
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          fd.Close();
        }
      }
    }
  }
  in.write.Close();
  out.read.Close();
  err.read.Close();
  outTail.Trim();
  errTail.Trim();
  // The loop ends without a reaped child only when poll itself failed.
  if (!reaped) {
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return Failf("wait {}: {}", program, ErrnoText(errno));
    }
  }
  // Whatever the child started and left behind ends with it.
  ::kill(-pid, SIGKILL);
  // After a time limit or stop, exited stays false even if the child still managed to exit by
  // itself; its status is then kept in exitCode alone.
  if (WIFEXITED(status) && !outcome.timedOut && !outcome.stopped) {
    outcome.exited = true;
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  }
  return outcome;
}

// Leaves the child running and returns; the caller then drives it with Write and ReadLine. Only
// the path, arguments, environment and folder of the command are used here. The child's ends of
// the pipes close when the local Pipe objects go out of scope.
Result<std::unique_ptr<Child>> Child::Start(const Command& command) {
  ORVANE_ASSIGN_WRAP(std::string program, LookPath(command.path),
                     fmt::format("start {}", command.path));
  ORVANE_ASSIGN(Pipe in, MakePipe());
  ORVANE_ASSIGN(Pipe out, MakePipe());
  ORVANE_ASSIGN(Pipe err, MakePipe());
  ORVANE_ASSIGN(Pipe report, MakePipe());
  const ExecArgs exec(program, command);
  const char* dir = command.dir.empty() ? nullptr : command.dir.c_str();
  ORVANE_ASSIGN(pid_t pid, Spawn(program, exec.argv(), exec.env(), in.read.get(), out.write.get(),
                                  err.write.get(), dir, command.dir, report));
  AddGroup(pid);
  std::unique_ptr<Child> child(new Child());
  child->pid_ = pid;
  SetNonBlocking(in.write.get());
  SetNonBlocking(out.read.get());
  SetNonBlocking(err.read.get());
  // Release hands the descriptors to the Child, whose destructor closes them.
  child->in_ = in.write.Release();
  child->out_ = out.read.Release();
  child->err_ = err.read.Release();
  return child;
}

Child::~Child() {
  Kill();
  for (int* fd : {&in_, &out_, &err_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Once reaped_ is set the pid is not waited for again, because the system may give it to another
// process. ECHILD counts as reaped too, as there is nothing left to wait for.
void Child::Reap(bool wait) {
  if (reaped_ || pid_ < 0) return;
  pid_t w;
  do {
    w = ::waitpid(pid_, &status_, wait ? 0 : WNOHANG);
  } while (w < 0 && errno == EINTR);
  if (w == pid_ || (w < 0 && errno == ECHILD)) reaped_ = true;
}

// Signals the group even when the child itself has ended, since processes it started may still be
// in it. A process cannot ignore SIGKILL, so the blocking Reap does not depend on its cooperation.
// The destructor may call this a second time.
void Child::Kill() {
  if (pid_ < 0) return;
  ::kill(-pid_, SIGKILL);
  Reap(true);
  DropGroup(pid_);
}

// An empty text means the child is still running.
std::string Child::EndText() {
  Reap(false);
  if (!reaped_) return {};
  if (WIFEXITED(status_)) return fmt::format("exit status {}", WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return WTERMSIG(status_) == SIGKILL ? "signal: killed" : fmt::format("signal: {}", strsignal(WTERMSIG(status_)));
  return "ended";
}

// Takes what standard error holds now, without waiting. Write and ReadLine call it while they
// wait, because a child stuck on a full error pipe would neither read nor answer. Text and cut
// count live in the members, so the tail goes on from call to call.
void Child::DrainErr() {
  std::array<char, 65536> buf{};
  Tail tail(errTail_, errCut_, kDefaultCaptureLimit);
  while (err_ >= 0) {
    ssize_t r = ::read(err_, buf.data(), buf.size());
    if (r > 0) {
      tail.Append(buf.data(), static_cast<size_t>(r));
      continue;
    }
    if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
      ::close(err_);
      err_ = -1;
    }
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  tail.Trim();
}

// Clears the tail and its count together, so the next call reports only what came after this one.
std::string Child::TakeErr() {
  DrainErr();
  std::string text = TailText(errTail_, errCut_);
  errTail_.clear();
  errCut_ = 0;
  return text;
}

// True means the whole text is in the pipe, not that the child has read it. After false a part may
// already have been sent. The deadline is looked at only when the pipe is full, so a text that
// fits is written even when the time is over.
bool Child::Write(std::string_view text, Clock::time_point deadline, const StopSignal* stop) {
  SigpipeBlock sigpipe;
  size_t done = 0;
  while (done < text.size()) {
    if (in_ < 0) return false;
    if (stop != nullptr && stop->raised()) return false;
    ssize_t w = ::write(in_, text.data() + done, text.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) {
      if (errno == EPIPE) sigpipe.Broke();
      return false;
    }
    if (Clock::now() >= deadline) return false;
    std::array<pollfd, 3> fds{pollfd{in_, POLLOUT, 0}, pollfd{err_, POLLIN, 0},
                              pollfd{stop != nullptr ? stop->fd() : -1, POLLIN, 0}};
    ::poll(fds.data(), fds.size(), std::min(RemainingMs(deadline), 1000));
    if (fds[1].revents) DrainErr();
  }
  return true;
}

// Lines already buffered are served before end, stop and deadline are looked at, so those that
// came before the child ended are not lost. If one read brings "a\nb\nc", the calls give "a" and
// then "b", while "c" stays in the buffer until its newline arrives.
Child::Read Child::ReadLine(std::string& line, Clock::time_point deadline, const StopSignal* stop) {
  std::array<char, 65536> buf{};
  while (true) {
    size_t nl = outBuf_.find('\n');
    if (nl != std::string::npos) {
      line = outBuf_.substr(0, nl);
      outBuf_.erase(0, nl + 1);
      return Read::kLine;
    }
    if (out_ < 0) return Read::kEnded;
    if (stop != nullptr && stop->raised()) return Read::kStopped;
    if (Clock::now() >= deadline) return Read::kTimedOut;
    // A negative descriptor is ignored by poll.
    std::array<pollfd, 3> fds{pollfd{out_, POLLIN, 0}, pollfd{err_, POLLIN, 0},
                              pollfd{stop != nullptr ? stop->fd() : -1, POLLIN, 0}};
    int n = ::poll(fds.data(), fds.size(), std::min(RemainingMs(deadline), 1000));
    if (n < 0 && errno != EINTR) return Read::kEnded;
    if (n <= 0) continue;
    // The top of the loop finds the signal raised and returns kStopped.
    if (fds[2].revents) continue;
    if (err_ >= 0 && fds[1].revents) DrainErr();
    if (fds[0].revents) {
      ssize_t r = ::read(out_, buf.data(), buf.size());
      if (r > 0) {
        outBuf_.append(buf.data(), static_cast<size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(out_);
        // The next round still hands out a complete line if one is buffered, and gives kEnded only
        // after that.
        out_ = -1;
      }
    }
  }
}

}  // namespace orvane::process
