// Child processes: started without a shell in a process group of their own, standard output and
// standard error captured apart (a bounded tail of each), and a time limit that kills the whole
// group. The group is killed after every run too, so nothing a child left behind outlives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::process {

// How much of each stream is kept by default: the end of it, which holds the reply and the error.
inline constexpr size_t kDefaultCaptureLimit = size_t{1} << 20;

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

  bool Success() const { return exited && exitCode == 0 && !timedOut; }
  // Empty on success; otherwise "exit status 3", "signal: killed" or, for a process stopped at its
  // limit, "killed after the time limit of 5m0s".
  std::string FailureText() const;
};

// Starts the command and waits for it. Once it has ended, output still arriving from what it left
// running is read for a short while, then its process group is killed. The child gets SIGKILL
// when the calling thread ends, so a child never outlives the program (call it from a thread
// that lives as long as the child). The error is only for a process that could not be started:
// "start <path>: <reason>".
Result<Outcome> Run(const Command& command);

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
