// Child processes: started without a shell in a process group of their own, standard output and
// standard error captured apart, and a time limit that kills the whole group.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::process {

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
};

struct Outcome {
  std::string out;
  std::string err;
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

// Starts the command and waits for it (and for its output to end). The error is only for a
// process that could not be started: "start <path>: <reason>".
Result<Outcome> Run(const Command& command);

// Finds an executable on the search path (PATH) as a shell would, without running one. Relative
// entries of the path are skipped.
Result<std::string> LookPath(std::string_view name);
// The same over a given colon-separated folder list.
Result<std::string> LookPathIn(std::string_view name, std::string_view pathList);

// A duration in the form Go prints one: "15s", "5m0s", "1.5s", "250ms", "1h0m0s".
std::string FormatDuration(std::chrono::milliseconds d);

}  // namespace orvane::process
