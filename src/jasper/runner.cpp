/*
 * Turns a compile or preview request into JSON on a Java runner's standard input, and what the
 * process printed into a reply struct. Both entry points share one path: RunRunner picks the warm
 * companion or a process of its own, leftover temporary files beside the output are removed, and
 * then the outcome is judged in a fixed order: not started, ended, out of time, silent,
 * unreadable, refused, output file absent. The first of these that applies returns through a local
 * fail lambda, so callers get a filled reply rather than an error.
 */
#include "jasper/runner.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/strings.h"
#include "jasper/companion.h"
#include "jasper/launch.h"

namespace orvane::jasper {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot bend a duration. The cast drops
// fractions: 1.9 ms counts as 1.
int64_t MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Changes an ASCII capital only, so "No such file" becomes "no such file" and reads on after a
// colon, while other first bytes stay as they are.
std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Takes the error number as a value: callers must save errno before a call that may overwrite it,
// such as close.
std::string ErrnoText(int err) { return LowerFirst(std::strerror(err)); }

// A bare file name has an empty parent, which stands for the current folder: "a.jasper" gives ".",
// "/p/a.jasper" gives "/p".
std::string DirOf(const std::string& path) {
  std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// Errors are dropped because a missing file is a normal case here. A symbolic link is removed
// itself, not its target.
void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Appends the runner's standard error to a text, on a new line when the text is not empty.
std::string WithStderr(std::string text, const std::string& err) {
  if (err.empty()) return text;
  if (!text.empty()) text += "\n";
  return text + err;
}

// CompileRequestJSON fills this by position and Describe sets the key order, so both must keep
// jasper before jrxml.
struct CompileRequest {
  std::string jasper;
  std::string jrxml;
  template <class V>
  void Describe(V& v) {
    v("jasper", jasper);
    v("jrxml", jrxml);
  }
};

// The warm companion's run when one is up for this runtime and takes the request (its working
// folder is not the caller's, so every path must be absolute); else a process of its own.
Result<process::Outcome> RunRunner(const Runtime& runtime, std::string_view kind,
                                   std::initializer_list<std::string_view> paths, const JavaCall& call) {
  // An empty path is not absolute, so a preview request that names no "pdf" or no "jasper" gets a
  // process of its own.
  bool absolute = true;
  for (auto p : paths) absolute = absolute && fs::path(p).is_absolute();
  if (absolute) {
    if (auto companion = FindCompanion(runtime)) {
      // The companion gets only the kind, input, timeout and stop signal; class name, JVM options
      // and folder matter to the fallback alone. A false answer falls through to RunJava with the
      // same call.
      if (auto out = companion->Run(kind, call.input, call.timeout, call.stop)) return std::move(*out);
    }
  }
  return RunJava(runtime, call);
}

}  // namespace

// Copies the call field by field, so a field added to JavaCall has no effect until it is passed on
// here as well.
Result<process::Outcome> RunJava(const Runtime& runtime, const JavaCall& call) {
  return process::Run(RunnerCommand(runtime, RunnerStart{.className = call.className,
                                                         .args = call.args,
                                                         .jvmArgs = call.jvmArgs,
                                                         .dir = call.dir,
                                                         .input = call.input,
                                                         .timeout = call.timeout,
                                                         .stop = call.stop}));
}

std::string EndedMessage(std::string_view what, std::string_view reason) {
  if (reason.empty()) return fmt::format("The {} was ended", what);
  return fmt::format("The {} was ended: {}", what, reason);
}

// The dot closing the prefix keeps neighbours apart: for "preview-1.pdf" the file
// ".preview-1.pdf.123.tmp" goes, while ".preview-10.pdf.5.tmp" stays.
void RemoveTempSiblings(const std::string& outputPath) {
  fs::path target(outputPath);
  std::string prefix = "." + target.filename().string() + ".";
  std::error_code ec;
  fs::directory_iterator it(DirOf(outputPath), ec);
  // A folder that is missing or cannot be read has nothing to remove; this also happens after a
  // run that could not start.
  if (ec) return;
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (strings::HasPrefix(name, prefix) && strings::HasSuffix(name, ".tmp")) Remove(entry.path().string());
  }
}

std::string CompileRequestJSON(const std::string& jasperPath, const std::string& jrxmlPath) {
  return json::Marshal(CompileRequest{jasperPath, jrxmlPath});
}

Result<std::string> WriteRequestFile(const std::string& dir, std::string_view pattern,
                                     std::string_view content) {
  std::string p(pattern);
  // The last star splits the pattern: "r-*.json" gives "r-" and ".json". Without a star the number
  // goes at the end.
  size_t star = p.rfind('*');
  std::string prefix = star == std::string::npos ? p : p.substr(0, star);
  std::string suffix = star == std::string::npos ? "" : p.substr(star + 1);
  int fd = -1;
  std::string path;
  // Only a name already taken leads to another try; any other error ends the loop at once.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    uint32_t r = 0;
    // When no random bytes come, the clock plus the attempt count still varies the name.
    // Uniqueness rests on O_EXCL below, not on this number.
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
      r = static_cast<uint32_t>(Clock::now().time_since_epoch().count()) + static_cast<uint32_t>(attempt);
    }
    path = fmt::format("{}/{}{}{}", dir.empty() ? "." : dir, prefix, r, suffix);
    // O_EXCL refuses an existing name, links included, and the mode applies from creation, so
    // there is no moment when other users could open the file. O_CLOEXEC keeps the descriptor out
    // of programs started meanwhile.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return Failf("open {}: {}", path, ErrnoText(errno));
  size_t done = 0;
  // write may take only part of the content, so the loop goes on from what is done. Empty content
  // skips it and leaves an empty file.
  while (done < content.size()) {
    ssize_t w = ::write(fd, content.data() + done, content.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close and Remove may change errno.
      int err = errno;
      ::close(fd);
      Remove(path);
      return Failf("write {}: {}", path, ErrnoText(err));
    }
    done += static_cast<size_t>(w);
  }
  // close can report a write error that came late, so the file counts as written only after it
  // succeeds.
  if (::close(fd) != 0) {
    int err = errno;
    Remove(path);
    return Failf("close {}: {}", path, ErrnoText(err));
  }
  return path;
}

// The duration is measured here and the paths are the caller's own; the runner's values for these
// are not copied into the result.
CompileReply CompileJRXML(const Runtime& runtime, const std::string& jrxmlPath,
                          const std::string& jasperPath, std::shared_ptr<process::StopSignal> stop) {
  auto start = Clock::now();
  CompileReply result;
  result.jrxml = jrxmlPath;
  // Works on the shared result, so fields set before the call, such as errors, stay in the answer.
  auto fail = [&](std::string category, std::string message, std::string stack = {}) {
    result.ok = false;
    result.category = std::move(category);
    result.message = std::move(message);
    result.stackTrace = std::move(stack);
    result.durationMs = MillisSince(start);
    return result;
  };

  std::string dir = DirOf(jrxmlPath);
  auto run = RunRunner(runtime, "compile", {jrxmlPath, jasperPath},
                       JavaCall{.className = std::string(kCompileRunnerClass),
                                       .dir = dir,
                                       .input = CompileRequestJSON(jasperPath, jrxmlPath),
                                       .stop = std::move(stop)});
  // Done before the outcome is looked at, so runs that were ended or failed are tidied up too.
  RemoveTempSiblings(jasperPath);
  if (!run) return fail("runtime", run.error().message());
  const process::Outcome& out = *run;
  std::string err = strings::TrimSpace(process::TailText(out.err, out.errCut));
  // Checked before the output is read, so a reply line printed before the run was ended does not
  // count.
  if (out.stopped) return fail("runtime", EndedMessage("compile", out.stopReason), err);
  if (out.timedOut) {
    return fail("runtime",
                fmt::format("JasperReports compiler did not finish within {} and was stopped",
                            process::FormatDuration(out.timeout)),
                err);
  }

  std::string trimmed = strings::TrimSpace(out.out);
  if (trimmed.empty()) {
    std::string message =
        out.Success() ? std::string("JasperReports compiler produced no output") : out.FailureText();
    if (!err.empty()) message += "\n" + err;
    return fail("compilation", message, err);
  }

  CompileReply reply;
  // The exit status is not asked once there is output: a runner that prints {"ok":true} and exits
  // with 1 still counts as a success if its file exists.
  if (auto st = json::Unmarshal(LastJSONLine(trimmed), reply); !st) {
    return fail("runtime", "Invalid compile runner response: " + st.error().message(),
                trimmed + "\n" + err);
  }
  if (reply.ok) {
    std::error_code ec;
    auto size = fs::file_size(jasperPath, ec);
    if (ec) {
      return fail("runtime", fmt::format("Compiled .jasper missing after success: stat {}: {}",
                                         jasperPath, LowerFirst(ec.message())));
    }
    result.ok = true;
    result.jasper = jasperPath;
    // The runner's count wins when positive; with 0 and a file of 5 bytes the answer is 5.
    result.bytes = reply.bytes > 0 ? reply.bytes : static_cast<int64_t>(size);
    result.durationMs = MillisSince(start);
    return result;
  }
  result.errors = reply.errors;
  // A refusal with only a message becomes one diagnostic without a position, so the errors list
  // still shows it.
  if (result.errors.empty() && !reply.message.empty()) result.errors.push_back({0, 0, reply.message});
  result.jasper.clear();
  // Without a category the report is held responsible here, whereas RunPreview falls back to
  // "runtime".
  return fail(reply.category.empty() ? "compilation" : reply.category, reply.message,
              WithStderr(reply.stackTrace, err));
}

PreviewRun RunPreview(const Runtime& runtime, const PreviewCall& call) {
  PreviewRun result;
  // Leaves result.out and result.err alone, so a failure after the run still hands over the output
  // tails.
  auto fail = [&](std::string category, std::string message, std::string stack = {}) {
    result.reply.ok = false;
    result.reply.category = std::move(category);
    result.reply.message = std::move(message);
    result.reply.stackTrace = std::move(stack);
    return result;
  };

  std::string pdfPath;
  std::string jasperPath;
  // A request that does not parse is still passed to the runner; both paths then stay empty.
  if (auto parsed = json::Parse(call.request); parsed && parsed->is_object()) {
    auto it = parsed->find("pdf");
    if (it != parsed->end() && it->is_string()) pdfPath = it->get<std::string>();
    it = parsed->find("jasper");
    if (it != parsed->end() && it->is_string()) jasperPath = it->get<std::string>();
  }
  // Whatever is found at the path afterwards must be this run's.
  if (!pdfPath.empty()) Remove(pdfPath);

  auto run = RunRunner(runtime, "preview", {pdfPath, jasperPath},
                       JavaCall{.jvmArgs = kPreviewJvmArgs,
                                       .className = std::string(kPreviewRunnerClass),
                                       .dir = call.workDir,
                                       .input = call.request,
                                       .timeout = call.timeout,
                                       .stop = call.stop});
  // With an empty path the cleanup would search the program's current folder, hence the check.
  if (!pdfPath.empty()) RemoveTempSiblings(pdfPath);
  if (!run) return fail("runtime", run.error().message());
  result.out = process::TailText(run->out, run->outCut);
  result.err = process::TailText(run->err, run->errCut);
  std::string err = strings::TrimSpace(result.err);
  if (run->stopped) return fail("runtime", EndedMessage("preview", run->stopReason), err);
  if (run->timedOut) {
    return fail("runtime",
                fmt::format("JasperReports preview did not finish within {} and was stopped",
                            process::FormatDuration(call.timeout)),
                err);
  }
  std::string trimmed = strings::TrimSpace(run->out);
  if (trimmed.empty()) {
    std::string message = run->Success() ? std::string("JasperReports preview produced no output")
                                         : run->FailureText();
    if (!err.empty()) message += "\n" + err;
    return fail("runtime", message, err);
  }
  PreviewReply reply;
  if (auto st = json::Unmarshal(LastJSONLine(trimmed), reply); !st) {
    return fail("runtime", "Invalid preview runner response: " + st.error().message(),
                trimmed + "\n" + err);
  }
  if (!reply.ok) {
    return fail(reply.category.empty() ? "runtime" : reply.category, reply.message,
                WithStderr(reply.stackTrace, err));
  }
  if (pdfPath.empty()) return fail("runtime", "Failed to read preview PDF: the request names no PDF");
  if (call.keepPdfFile) {
    // The PDF stays where the runner wrote it: only its first bytes are read here.
    int fd = ::open(pdfPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail("runtime", fmt::format("Failed to read preview PDF: open {}: {}", pdfPath, ErrnoText(errno)));
    // The type and size come from the open descriptor, so they belong to the same file as the
    // bytes read. A count other than 4 covers both read errors and shorter files.
    char head[4] = {};
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    struct stat st{};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular || got != 4 || std::string_view(head, 4) != "%PDF") {
      return fail("runtime", fmt::format("Failed to read preview PDF: {} is not a PDF", pdfPath));
    }
    // The runner's reply is taken over only now, after the PDF passed, so a failed run reports 0
    // pages whatever the runner claimed.
    result.reply = reply;
    result.pdfPath = pdfPath;
    result.pdfBytes = static_cast<int64_t>(st.st_size);
    return result;
  }
  auto data = orvane::fs::ReadFileNoFollow(pdfPath);
  if (!data) return fail("runtime", "Failed to read preview PDF: " + data.error().message());
  if (!strings::HasPrefix(*data, "%PDF")) {
    return fail("runtime", fmt::format("Failed to read preview PDF: {} is not a PDF", pdfPath));
  }
  result.reply = reply;
  result.pdfData = std::move(*data);
  return result;
}

PreviewRun RunPreview(const Runtime& runtime, const std::string& requestPath,
                      const std::string& workDir, std::chrono::milliseconds timeout) {
  auto request = orvane::fs::ReadFileNoFollow(requestPath);
  // The request holds the connection's and the map services' secrets.
  Remove(requestPath);
  // Checked after the removal, so the request file goes even when it could not be read. The
  // reply's ok is false by default.
  if (!request) {
    PreviewRun result;
    result.reply.category = "runtime";
    result.reply.message = "Failed to read preview request: " + request.error().message();
    return result;
  }
  return RunPreview(runtime, PreviewCall{.request = std::move(*request), .workDir = workDir,
                                         .timeout = timeout});
}

}  // namespace orvane::jasper
