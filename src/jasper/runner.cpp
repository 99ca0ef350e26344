#include "jasper/runner.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/strings.h"

namespace orvane::jasper {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string ErrnoText(int err) { return LowerFirst(std::strerror(err)); }

std::string DirOf(const std::string& path) {
  std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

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

struct RequestFile {
  std::string path;
  ~RequestFile() {
    if (!path.empty()) Remove(path);
  }
};

struct CompileRequest {
  std::string jasper;
  std::string jrxml;
  template <class V>
  void Describe(V& v) {
    v("jasper", jasper);
    v("jrxml", jrxml);
  }
};

}  // namespace

Result<process::Outcome> RunJava(const Runtime& runtime, const JavaCall& call) {
  process::Command cmd;
  cmd.path = runtime.JavaBin;
  cmd.args = call.jvmArgs;
  cmd.args.push_back("-cp");
  cmd.args.push_back(Classpath(runtime));
  cmd.args.push_back(call.className);
  cmd.args.insert(cmd.args.end(), call.args.begin(), call.args.end());
  cmd.dir = call.dir;
  cmd.input = call.input;
  cmd.timeout = call.timeout;
  return process::Run(cmd);
}

std::string CompileRequestJSON(const std::string& jasperPath, const std::string& jrxmlPath) {
  return json::Marshal(CompileRequest{jasperPath, jrxmlPath});
}

Result<std::string> WriteRequestFile(const std::string& dir, std::string_view pattern,
                                     std::string_view content) {
  std::string p(pattern);
  size_t star = p.rfind('*');
  std::string prefix = star == std::string::npos ? p : p.substr(0, star);
  std::string suffix = star == std::string::npos ? "" : p.substr(star + 1);
  int fd = -1;
  std::string path;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    uint32_t r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
      r = static_cast<uint32_t>(Clock::now().time_since_epoch().count()) + static_cast<uint32_t>(attempt);
    }
    path = fmt::format("{}/{}{}{}", dir.empty() ? "." : dir, prefix, r, suffix);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return Failf("open {}: {}", path, ErrnoText(errno));
  size_t done = 0;
  while (done < content.size()) {
    ssize_t w = ::write(fd, content.data() + done, content.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      Remove(path);
      return Failf("write {}: {}", path, ErrnoText(err));
    }
    done += static_cast<size_t>(w);
  }
  if (::close(fd) != 0) {
    int err = errno;
    Remove(path);
    return Failf("close {}: {}", path, ErrnoText(err));
  }
  return path;
}

CompileReply CompileJRXML(const Runtime& runtime, const std::string& jrxmlPath,
                          const std::string& jasperPath, std::chrono::milliseconds timeout) {
  auto start = Clock::now();
  CompileReply result;
  result.jrxml = jrxmlPath;
  auto fail = [&](std::string category, std::string message, std::string stack = {}) {
    result.ok = false;
    result.category = std::move(category);
    result.message = std::move(message);
    result.stackTrace = std::move(stack);
    result.durationMs = MillisSince(start);
    return result;
  };

  std::string dir = DirOf(jrxmlPath);
  RequestFile request;
  {
    auto written = WriteRequestFile(dir, ".compile-request-*.json",
                                    CompileRequestJSON(jasperPath, jrxmlPath));
    if (!written) return fail("runtime", "Failed to write compile request: " + written.error().message());
    request.path = *written;
  }

  auto run = RunJava(runtime, JavaCall{.className = std::string(kCompileRunnerClass),
                                       .args = {request.path},
                                       .dir = dir,
                                       .timeout = timeout});
  Remove(request.path);
  request.path.clear();
  if (!run) return fail("runtime", run.error().message());
  const process::Outcome& out = *run;
  std::string err = strings::TrimSpace(out.err);
  if (out.timedOut) {
    return fail("runtime",
                fmt::format("JasperReports compiler did not finish within {} and was stopped",
                            process::FormatDuration(timeout)),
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
    result.bytes = reply.bytes > 0 ? reply.bytes : static_cast<int64_t>(size);
    result.durationMs = MillisSince(start);
    return result;
  }
  result.errors = reply.errors;
  if (result.errors.empty() && !reply.message.empty()) result.errors.push_back({0, 0, reply.message});
  result.jasper.clear();
  return fail(reply.category.empty() ? "compilation" : reply.category, reply.message,
              WithStderr(reply.stackTrace, err));
}

PreviewRun RunPreview(const Runtime& runtime, const std::string& requestPath,
                      const std::string& workDir, std::chrono::milliseconds timeout) {
  PreviewRun result;
  auto fail = [&](std::string category, std::string message, std::string stack = {}) {
    result.reply.ok = false;
    result.reply.category = std::move(category);
    result.reply.message = std::move(message);
    result.reply.stackTrace = std::move(stack);
    return result;
  };

  auto run = RunJava(runtime,
                     JavaCall{.jvmArgs = {"-Dnet.snowflake.jdbc.enableBouncyCastle=true"},
                              .className = std::string(kPreviewRunnerClass),
                              .args = {requestPath},
                              .dir = workDir,
                              .timeout = timeout});
  // The request holds the connection's and the map services' secrets.
  Remove(requestPath);
  if (!run) return fail("runtime", run.error().message());
  result.out = run->out;
  result.err = run->err;
  std::string err = strings::TrimSpace(run->err);
  if (run->timedOut) {
    return fail("runtime",
                fmt::format("JasperReports preview did not finish within {} and was stopped",
                            process::FormatDuration(timeout)),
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
  result.reply = reply;
  return result;
}

}  // namespace orvane::jasper
