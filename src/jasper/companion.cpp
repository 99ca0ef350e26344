/*
 * Keeps a report runner process alive between requests and answers them over its input and output,
 * one JSON line each. A worker thread alone starts, talks to and kills the process; Run hands it a
 * job through job_ and waits for result_, both guarded by mu_. When a request costs the process
 * its life, the limit of requests is reached or the runtime's files change, restart_ makes the
 * worker start a new one. A registry shares one companion among callers with the same runtime,
 * until StopCompanions empties it.
 */
#include "jasper/companion.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "base/json.h"
#include "base/strings.h"
#include "jasper/launch.h"
#include "jasper/runner.h"
#include "jasper/workdirs.h"

namespace orvane::jasper {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string FailureReply(const std::string& message) {
  std::string out = R"({"ok":false,"category":"runtime","message":)";
  json::AppendQuoted(out, message);
  return out + "}";
}

// The request object with the companion's keys added at its end, on one line (a raw line break
// can only be white space between the tokens of valid JSON).
std::optional<std::string> RequestLine(const std::string& request, std::string_view kind, int64_t id,
                                       std::chrono::milliseconds timeout) {
  std::string body = strings::TrimSpace(request);
  if (body.size() < 2 || body.front() != '{' || body.back() != '}') return std::nullopt;
  body.pop_back();
  bool empty = strings::TrimSpace(std::string_view(body).substr(1)).empty();
  // The closing brace is gone by now, so the keys can follow: `{"a":1}` with id 7 goes on as
  // `,"id":7,...`, while `{}` takes no comma.
  std::string extra = fmt::format(R"({}"id":{},"kind":"{}")", empty ? "" : ",", id, kind);
  if (timeout.count() > 0) {
    // The deadline is wall clock time in milliseconds since the epoch, because a steady clock
    // reading would mean nothing in another process.
    auto end = std::chrono::system_clock::now() + timeout;
    extra += fmt::format(R"(,"deadline":{})",
                         std::chrono::duration_cast<std::chrono::milliseconds>(end.time_since_epoch()).count());
  }
  extra += "}";
  std::string line = body + extra;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line + "\n";
}

std::string Key(const Runtime& rt) {
  // quickStart is part of the key, so two runtimes that differ only in it get separate companions.
  return fmt::format("{}\n{}\n{}\n{}", rt.JavaBin, rt.LibDir, rt.ClassDir, rt.quickStart);
}

std::mutex registryMu;
std::map<std::string, std::shared_ptr<Companion>>& Registry() {
  // The map is never destroyed, so no companion is torn down by static destructors at exit.
  // Callers hold registryMu while they use the reference.
  static auto* registry = new std::map<std::string, std::shared_ptr<Companion>>();
  return *registry;
}

}  // namespace

std::string RuntimeFingerprint(const Runtime& runtime) {
  std::string text = ArchiveKey(runtime);
  std::error_code ec;
  // Path, size and modification time stand for each file; contents are not read. If the folder
  // cannot be opened, the fingerprint rests on the archive key alone.
  for (auto it = fs::recursive_directory_iterator(runtime.ClassDir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    text += fmt::format("\n{} {} {}.{}", it->path().string(), static_cast<int64_t>(st.st_size),
                        st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  }
  return Sha256Hex(text);
}

// The thread may enter Loop before the constructor returns, so the members it uses must be
// declared ahead of worker_ in the class.
Companion::Companion(Runtime runtime, CompanionOptions options)
    : rt_(std::move(runtime)), opts_(options), worker_([this] { Loop(); }) {}

Companion::~Companion() {
  Stop();
  if (worker_.joinable()) worker_.join();
}

void Companion::Stop() {
  {
    std::lock_guard lk(mu_);
    // Set under mu_, so the worker cannot miss it between testing its condition and going to
    // sleep.
    stop_ = true;
    // A request still running has no time limit: it ends now.
    if (running_) running_->Raise("the program is closing");
  }
  cv_.notify_all();
}

int Companion::pid() const {
  std::lock_guard lk(mu_);
  return pid_;
}

int64_t Companion::answered() const {
  std::lock_guard lk(mu_);
  return answered_;
}

int Companion::starts() const {
  std::lock_guard lk(mu_);
  return starts_;
}

bool Companion::WaitReady(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  // A pending restart counts as not ready even while state_ still says kReady, since that process
  // is about to be replaced.
  cv_.wait_for(lk, limit, [&] { return state_ != State::kStarting && !restart_; });
  return state_ == State::kReady && !restart_;
}

// On the worker thread: the child dies with the thread that started it.
void Companion::StartChild() {
  // Runs without mu_: child_ and tempDir_ belong to the worker thread, and what others may read is
  // published under the lock at the end.
  if (child_) child_->Kill();
  child_.reset();
  EmptyTempDir();
  // Taken before the process starts, so a file that changes during the start still differs at the
  // next Run and causes a restart.
  std::string fingerprint = RuntimeFingerprint(rt_);
  RunnerStart start{.className = std::string(kCompanionClass), .jvmArgs = kPreviewJvmArgs,
                    .timeout = std::chrono::milliseconds(0), .useArchive = false};
  if (!tempDir_.empty()) start.jvmArgs.push_back("-Djava.io.tmpdir=" + tempDir_);
  process::Command cmd = RunnerCommand(rt_, start);
  // The per-call preview runner's class archive serves the companion too: the same class path.
  if (rt_.quickStart) {
    if (auto archive = FindArchive(rt_, kPreviewRunnerClass)) {
      std::vector<std::string> flags = CompanionArchiveFlags(*archive);
      // JVM options must come before the main class, and this position counts on
      // kCompanionJvmFlags standing first in the arguments.
      cmd.args.insert(cmd.args.begin() + static_cast<std::ptrdiff_t>(kCompanionJvmFlags.size()), flags.begin(),
                      flags.end());
    }
  }
  State state = State::kBroken;
  auto started = process::Child::Start(cmd);
  if (started) {
    child_ = std::move(*started);
    std::string line;
    // One deadline covers all lines, so a process that prints other things first does not gain
    // time. Anything but the ready line in time leaves the state at kBroken.
    auto deadline = Clock::now() + opts_.startTimeout;
    while (child_->ReadLine(line, deadline) == process::Child::Read::kLine) {
      if (strings::TrimSpace(line) == R"({"ready":true})") {
        state = State::kReady;
        break;
      }
    }
    if (state != State::kReady) {
      child_->Kill();
      child_.reset();
    }
  }
  std::lock_guard lk(mu_);
  fingerprint_ = fingerprint;
  served_ = 0;
  ++starts_;
  pid_ = child_ ? child_->pid() : 0;
  if (state_ != State::kStopped) state_ = state;
  cv_.notify_all();
}

// The folder is made once per companion; between processes only its content goes.
void Companion::EmptyTempDir() {
  namespace sfs = std::filesystem;
  std::error_code ec;
  if (tempDir_.empty()) {
    std::string tmpl = (sfs::temp_directory_path(ec) / (std::string(kRunnerTempPrefix) + "XXXXXX")).string();
    // On failure tempDir_ stays empty: the process then runs with the default temporary folder,
    // and the next start tries again.
    if (ec || ::mkdtemp(tmpl.data()) == nullptr) return;
    if (!WriteOwnerRecord(tmpl)) {
      sfs::remove_all(tmpl, ec);
      return;
    }
    tempDir_ = tmpl;
    return;
  }
  for (const auto& entry : sfs::directory_iterator(tempDir_, ec)) {
    if (entry.path().filename() == kOwnerRecordName) continue;
    std::error_code removeEc;
    sfs::remove_all(entry.path(), removeEc);
  }
}

void Companion::Loop() {
  StartChild();
  std::unique_lock lk(mu_);
  while (true) {
    cv_.wait(lk, [&] { return stop_ || restart_ || job_.has_value(); });
    // Stopping wins over a job not yet taken up; its Run wakes on kStopped and returns nullopt.
    if (stop_) break;
    if (restart_ && !job_) {
      restart_ = false;
      state_ = State::kStarting;
      lk.unlock();
      StartChild();
      lk.lock();
      continue;
    }
    Job job = std::move(*job_);
    job_.reset();
    running_ = job.stop;
    // mu_ is free during the request, so Stop can raise the signal in running_ and the getters do
    // not block.
    lk.unlock();
    process::Outcome out = Handle(job);
    lk.lock();
    running_.reset();
    result_ = std::move(out);
    ++answered_;
    // Set under the same lock as result_, so the next Run cannot see kReady with the process
    // already gone. With maxRequests at 3, the third answer asks for the restart.
    if (!child_ || ++served_ >= opts_.maxRequests) restart_ = true;
    cv_.notify_all();
  }
  state_ = State::kStopped;
  cv_.notify_all();
  lk.unlock();
  // The process ends before its temporary folder is removed, so it cannot write there afterwards.
  if (child_) child_->Kill();
  child_.reset();
  if (!tempDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
  }
  child_.reset();
}

process::Outcome Companion::Handle(const Job& job) {
  // Stopping, a timeout or the death of the process each leave child_ empty, which Loop takes as
  // the sign to start a new one.
  process::Outcome out;
  out.timeout = job.timeout;
  auto deadline = job.timeout.count() > 0 ? Clock::now() + job.timeout : Clock::time_point::max();
  const process::StopSignal* stop = job.stop.get();
  auto ended = [&] {
    // The run and the process go together; the next request gets a fresh process.
    child_->Kill();
    out.stopped = true;
    out.stopReason = job.stop->reason();
    out.err = child_->TakeErr();
    child_.reset();
    return out;
  };
  auto died = [&] {
    // Asked before Kill, so that our own kill does not hide the real cause; only an empty answer
    // is asked for again afterwards.
    std::string how = child_->EndText();
    child_->Kill();
    if (how.empty()) how = child_->EndText();
    out.err = child_->TakeErr();
    out.out = FailureReply(fmt::format("The report runner stopped during the request ({})", how));
    child_.reset();
    return out;
  };
  if (!child_->Write(job.line, deadline, stop)) return stop && stop->raised() ? ended() : died();
  std::string line;
  while (true) {
    auto read = child_->ReadLine(line, deadline, stop);
    if (read == process::Child::Read::kStopped) return ended();
    if (read == process::Child::Read::kEnded) return died();
    if (read == process::Child::Read::kTimedOut) {
      child_->Kill();
      out.timedOut = true;
      out.err = child_->TakeErr();
      child_.reset();
      return out;
    }
    auto parsed = json::Parse(strings::TrimSpace(line));
    // Lines that are not a JSON object, or that carry another id, are skipped and reading goes on
    // under the same deadline.
    if (!parsed || !parsed->is_object()) continue;
    auto id = parsed->find("id");
    if (id == parsed->end() || !id->is_number() || id->get<double>() != static_cast<double>(job.id)) continue;
    auto reply = parsed->find("reply");
    auto printed = parsed->find("printed");
    // The reply is passed on as the runner wrote it (parsing would turn its numbers into doubles).
    // It comes last, and no text inside it can hold the key's quotes unescaped.
    std::string text = strings::TrimSpace(line);
    size_t at = text.find(R"("reply":)");
    if (reply == parsed->end() || !reply->is_object() || at == std::string::npos) {
      // The request counts as failed, but the process stays in use.
      out.out = FailureReply("The report runner answered without a reply");
      out.exited = true;
      out.exitCode = 1;
      return out;
    }
    // The marker is 8 characters long and the last character is the outer brace. In
    // `{"id":7,"reply":{"ok":true}}` at is 8 and the length 28, so 11 characters from 16 on are
    // kept: `{"ok":true}`.
    out.out = text.substr(at + 8, text.size() - (at + 8) - 1);
    out.err = printed != parsed->end() && printed->is_string() ? printed->get<std::string>() : "";
    // Has to come before the retire check, which may drop child_.
    out.err += child_->TakeErr();
    out.exited = true;
    auto retire = parsed->find("retire");
    if (retire != parsed->end() && retire->is_boolean() && retire->get<bool>()) {
      // The run left a thread or a process behind: the next request gets a fresh process.
      child_->Kill();
      child_.reset();
    }
    auto ok = reply->find("ok");
    // No process exited here; the code is derived from the reply, and a missing or non-boolean ok
    // gives 1.
    out.exitCode = ok != reply->end() && ok->is_boolean() && ok->get<bool>() ? 0 : 1;
    return out;
  }
}

std::optional<process::Outcome> Companion::Run(std::string_view kind, const std::string& request,
                                               std::chrono::milliseconds timeout,
                                               std::shared_ptr<process::StopSignal> stop) {
  // A second caller is turned away with nullopt instead of queueing. The lock is held to the end,
  // so job_ and result_ serve one request at a time.
  std::unique_lock busy(runMu_, std::try_to_lock);
  if (!busy.owns_lock()) return std::nullopt;
  std::string fingerprint = RuntimeFingerprint(rt_);
  std::unique_lock lk(mu_);
  if (state_ == State::kReady && fingerprint != fingerprint_) restart_ = true;
  // A runtime that failed to start is tried again only once its files differ, not at each request.
  if (state_ == State::kBroken && fingerprint != fingerprint_) {
    state_ = State::kStarting;
    restart_ = true;
  }
  if (restart_ || state_ == State::kStarting) {
    // A changed runtime folder or a process being replaced: the request waits for the new one.
    cv_.notify_all();
    cv_.wait_for(lk, opts_.startTimeout, [&] { return !restart_ && state_ != State::kStarting; });
  }
  // If the new process is not ready in time the caller gets nullopt, while the worker carries on
  // with the start for later requests.
  if (state_ != State::kReady || restart_) return std::nullopt;
  int64_t id = nextId_++;
  // The time limit starts counting here, after any wait for a new process.
  auto line = RequestLine(request, kind, id, timeout);
  if (!line) return std::nullopt;
  result_.reset();
  // Without a signal from the caller one is made here, so that Stop can still end the request.
  if (!stop) stop = std::make_shared<process::StopSignal>();
  job_ = Job{std::move(*line), id, timeout, std::move(stop)};
  cv_.notify_all();
  // This wait needs no limit of its own, because the worker applies the job's timeout and Stop
  // ends a job without one.
  cv_.wait(lk, [&] { return result_.has_value() || state_ == State::kStopped; });
  if (!result_) return std::nullopt;
  auto out = std::move(result_);
  result_.reset();
  return out;
}

bool PerCallForced() {
  const char* perCall = std::getenv(std::string(kPerCallVariable).c_str());
  return perCall != nullptr && std::string_view(perCall) == "1";
}

std::shared_ptr<Companion> FindCompanion(const Runtime& runtime) {
  if (PerCallForced()) return nullptr;
  std::lock_guard lk(registryMu);
  auto it = Registry().find(Key(runtime));
  return it == Registry().end() ? nullptr : it->second;
}

void StopCompanions() {
  std::map<std::string, std::shared_ptr<Companion>> gone;
  {
    std::lock_guard lk(registryMu);
    // Taken out under the lock but stopped outside it, so registryMu is not held while destructors
    // wait for their threads. All are told to stop before the first is waited for.
    gone.swap(Registry());
  }
  for (auto& [key, companion] : gone) companion->Stop();
  // Each one's destructor ends its process; one still answering a request ends when that does.
  gone.clear();
}

std::shared_ptr<Companion> SharedCompanion(const Runtime& runtime) {
  if (PerCallForced()) return nullptr;
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(runtime.LibDir) / kRunnerJar, ec)) return nullptr;
  std::lock_guard lk(registryMu);

  auto& slot = Registry()[Key(runtime)];
  // The constructor only launches the worker, so the lock is not held while the process starts;
  // use WaitReady or Run to wait for it.
  if (!slot) slot = std::make_shared<Companion>(runtime);
  return slot;
}

}  // namespace orvane::jasper
