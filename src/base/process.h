// Child processes: started without a shell in a process group of their own, standard output and
// standard error captured apart (a bounded tail of each), and an optional time limit or stop
// signal that kills the whole group. The group is killed after every run too, so nothing a child
// left behind outlives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::process {

// How much of each stream is kept by default: the end of it, which holds the reply and the error.
inline constexpr size_t kDefaultCaptureLimit = size_t{1} << 20;

// Ends the runs that watch it: raised from any thread, it kills each watching run's process group
// at once. Raised once; the first reason stays.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void Raise(std::string reason);
  bool raised() const;
  std::string reason() const;
  // Readable once raised (for poll).
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  mutable std::mutex mu_;
  bool raised_ = false;
  std::string reason_;
};

struct Command {
  // The program; a name without "/" is looked up on the search path (PATH).
  std::string path;
  // The arguments after the program name.
  std::vector<std::string> args;
  // Working folder; empty keeps the caller's.
  std::string dir;
  // "NAME=value" entries; absent passes the caller's environment.
  std::optional<std::vector<std::string>> env;
  // Written to standard input, which is then closed; empty gives the child /dev/null.
  std::string input;
  // Zero means no limit. When it passes, the process group is killed.
  std::chrono::milliseconds timeout{0};
  // Standard error goes into the same capture as standard output (Outcome::out).
  bool combineOutput = false;
  // The most kept of each stream; earlier bytes are dropped and counted.
  size_t captureLimit = kDefaultCaptureLimit;
  // When raised, the process group is killed and the outcome says stopped.
  std::shared_ptr<StopSignal> stop;
};

struct Outcome {
  std::string out;  // the last captureLimit bytes of each stream
  std::string err;
  uint64_t outCut = 0;  // bytes dropped from the front
  uint64_t errCut = 0;
  bool exited = false;  // ended by itself (exitCode is valid)
  int exitCode = -1;
  int signal = 0;  // the signal that ended it, when not exited
  bool timedOut = false;
  std::chrono::milliseconds timeout{0};  // the limit in force
  // Ended by its stop signal, and the signal's reason.
  bool stopped = false;
  std::string stopReason;

  bool Success() const { return exited && exitCode == 0 && !timedOut && !stopped; }
  // Empty on success; otherwise "exit status 3", "signal: killed", for a process stopped at its
  // limit "killed after the time limit of 5m0s", for one ended by its signal "ended: <reason>".
  std::string FailureText() const;
};

// Starts the command and waits for it. Once it has ended, output still arriving from what it left
// running is read for a short while, then its process group is killed. The child gets SIGKILL
// when the calling thread ends, so a child never outlives the program (call it from a thread
// that lives as long as the child). The error is only for a process that could not be started:
// "start <path>: <reason>".
Result<Outcome> Run(const Command& command);

// A child kept running with pipes to its standard input, output and error, in a process group of
// its own (Command::input, timeout and combineOutput are not used). Like Run's children it gets
// SIGKILL when the thread that started it ends. Destroying it kills the group and reaps the child.
class Child {
 public:
  using Clock = std::chrono::steady_clock;

  static Result<std::unique_ptr<Child>> Start(const Command& command);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  enum class Read { kLine, kTimedOut, kEnded, kStopped };
  // Writes all of text before the deadline; false when the child closed its input, time ran out
  // or the stop signal (when given) was raised.
  bool Write(std::string_view text, Clock::time_point deadline, const StopSignal* stop = nullptr);
  // The next line of standard output (without its newline) into line; standard error is kept in a
  // bounded tail meanwhile. kStopped once the stop signal (when given) is raised.
  Read ReadLine(std::string& line, Clock::time_point deadline, const StopSignal* stop = nullptr);
  // Standard error read so far (TailText form), then forgotten.
  std::string TakeErr();
  // SIGKILL to the whole group, then the child is reaped.
  void Kill();
  // How the child ended ("signal: killed", "exit status 1"); empty while it runs.
  std::string EndText();
  int pid() const { return pid_; }

 private:
  Child() = default;
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string outBuf_;
  std::string errTail_;
  uint64_t errCut_ = 0;
  void DrainErr();
  void Reap(bool wait);
};

// Kills the process group of every child still running (Run's and Child's), for the program's
// shutdown: nothing the program started outlives it.
void KillAllChildren();
// The process groups of the children running now.
std::vector<int> RunningGroups();

// A captured tail as it is shown to a user: when its beginning was dropped, a first line says how
// much ("[… 312 bytes cut]").
std::string TailText(const std::string& tail, uint64_t cut);

// Finds an executable on the search path (PATH) as a shell would, without running one. Relative
// entries of the path are skipped.
Result<std::string> LookPath(std::string_view name);
// The same over a given colon-separated folder list.
Result<std::string> LookPathIn(std::string_view name, std::string_view pathList);

// A duration in the form Go prints one: "15s", "5m0s", "1.5s", "250ms", "1h0m0s".
std::string FormatDuration(std::chrono::milliseconds d);

}  // namespace orvane::process
