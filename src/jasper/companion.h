// A long-lived runner JVM (RunnerCompanion) that takes compile and preview requests one after
// another on a pipe, so that a warm run costs no JVM start. It is started like the per-call
// runners (RunnerCommand: class path, archive, start flags) and answers each request as a
// process::Outcome shaped like a per-call run's, so the callers read both alike. A request that
// finds it busy, starting or broken is not taken: the caller runs the per-call process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/process.h"
#include "jasper/runtime.h"

namespace orvane::jasper {

inline constexpr std::string_view kCompanionClass = "com.orvane.studio.RunnerCompanion";
// Set to 1, every run is a process of its own.
inline constexpr std::string_view kPerCallVariable = "ORVANE_RUNNER_PER_CALL";

struct CompanionOptions {
  // A fresh process after this many requests, so what a library keeps between runs stays small.
  int maxRequests = 200;
  // How long the process may take to say it is up.
  std::chrono::milliseconds startTimeout = std::chrono::seconds(60);
};

class Companion {
 public:
  // Starts the process in the background.
  explicit Companion(Runtime runtime, CompanionOptions options = {});
  ~Companion();
  Companion(const Companion&) = delete;
  Companion& operator=(const Companion&) = delete;

  // Runs one request (a runner request: a JSON object) of kind "compile" or "preview". The
  // Outcome's out is the reply line, err what the run printed. A zero timeout is none. A run
  // ended by its stop signal (stopped) or past its time limit (timedOut) kills the process, a
  // process that died answers a "runtime" failure reply; either way the next request gets a new
  // process. None when busy, not up or broken.
  std::optional<process::Outcome> Run(std::string_view kind, const std::string& request,
                                      std::chrono::milliseconds timeout,
                                      std::shared_ptr<process::StopSignal> stop = nullptr);

  // Ends the request being answered and the process; later requests are not taken.
  void Stop();
  // Waits until the process is up; false when it could not be started.
  bool WaitReady(std::chrono::milliseconds limit);
  // The running process (0 when none), how many were started and how many requests answered.
  int pid() const;
  int starts() const;
  int64_t answered() const;

 private:
  enum class State { kStarting, kReady, kBroken, kStopped };
  struct Job {
    std::string line;
    int64_t id = 0;
    std::chrono::milliseconds timeout{0};
    std::shared_ptr<process::StopSignal> stop;
  };

  void Loop();
  void StartChild();
  void EmptyTempDir();
  process::Outcome Handle(const Job& job);

  const Runtime rt_;
  const CompanionOptions opts_;
  std::mutex runMu_;  // one request at a time
  mutable std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::kStarting;
  bool stop_ = false;
  bool restart_ = false;
  std::optional<Job> job_;
  std::shared_ptr<process::StopSignal> running_;  // the request being answered
  std::optional<process::Outcome> result_;
  std::string fingerprint_;  // of the runtime folder the process was started on
  std::string tempDir_;      // the process's java.io.tmpdir, emptied when a process ends
  int64_t nextId_ = 1;
  int served_ = 0;
  int starts_ = 0;
  int64_t answered_ = 0;
  int pid_ = 0;
  std::unique_ptr<process::Child> child_;  // used by the worker thread only
  std::thread worker_;
};

// What the process depends on: the jars, the Java and the class folder's files. Another value
// means the runtime folder changed.
std::string RuntimeFingerprint(const Runtime& runtime);

// True when ORVANE_RUNNER_PER_CALL is 1 (read at every call).
bool PerCallForced();
// The program's companion for this runtime, started on the first call; none when the per-call
// path is forced or the library folder lacks the runner jar.
std::shared_ptr<Companion> SharedCompanion(const Runtime& runtime);
// The one already started for this runtime, if any and the per-call path is not forced.
std::shared_ptr<Companion> FindCompanion(const Runtime& runtime);
// Ends every companion's process (the program's shutdown); a later call starts a new one.
void StopCompanions();

}  // namespace orvane::jasper
