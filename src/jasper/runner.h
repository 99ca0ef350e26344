// Running the report runtime's Java runners (CompileRunner, PreviewRunner) as child processes and
// reading their one-line JSON replies.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/process.h"
#include "jasper/runtime.h"

namespace orvane::jasper {

inline constexpr std::string_view kCompileRunnerClass = "com.orvane.studio.CompileRunner";
inline constexpr std::string_view kPreviewRunnerClass = "com.orvane.studio.PreviewRunner";
// The JVM options of a preview run (the Snowflake driver reads its key with Bouncy Castle).
// Its Arrow result reader needs java.nio opened on Java 17.
inline const std::vector<std::string> kPreviewJvmArgs = {"-Dnet.snowflake.jdbc.enableBouncyCastle=true",
                                                         "--add-opens=java.base/java.nio=ALL-UNNAMED"};

// One problem of a compile: position in the JRXML (0 when unknown) and what is wrong.
struct Diagnostic {
  int64_t line = 0;
  int64_t column = 0;
  std::string message;
  // The report element the problem belongs to, for the page to select; empty when none.
  std::string elementId;
  template <class V>
  void Describe(V& v) {
    v("line", line, json::Omit);
    v("column", column, json::Omit);
    v("message", message);
    v("elementId", elementId, json::Omit);
  }
};

// The compile runner's reply (and the answer of CompileJRXML).
struct CompileReply {
  bool ok = false;
  std::string jrxml;
  std::string jasper;
  int64_t bytes = 0;
  std::string category;
  std::string message;
  std::string stackTrace;
  std::vector<Diagnostic> errors;
  int64_t durationMs = 0;
  template <class V>
  void Describe(V& v) {
    v("ok", ok);
    v("jrxml", jrxml);
    v("jasper", jasper);
    v("bytes", bytes);
    v("category", category);
    v("message", message);
    v("stackTrace", stackTrace);
    v("errors", errors);
    v("durationMs", durationMs);
  }
};

// The preview runner's reply.
struct PreviewReply {
  bool ok = false;
  int64_t pages = 0;
  std::string pdf;
  std::string category;
  std::string message;
  std::string stackTrace;
  // The report's query had rows past the request's rowLimit.
  bool rowLimitReached = false;
  template <class V>
  void Describe(V& v) {
    v("ok", ok);
    v("pages", pages);
    v("pdf", pdf);
    v("category", category);
    v("message", message);
    v("stackTrace", stackTrace);
    v("rowLimitReached", rowLimitReached, json::Omit);
  }
};

// One run of a runner class, started as RunnerCommand (launch.h) builds it.
struct JavaCall {
  std::vector<std::string> jvmArgs;
  std::string className;
  std::vector<std::string> args;
  std::string dir;    // working folder
  std::string input;  // standard input
  std::chrono::milliseconds timeout{0};  // zero: none
  std::shared_ptr<process::StopSignal> stop;
};

// Starts the call and waits for it; the error is only for a process that could not start.
Result<process::Outcome> RunJava(const Runtime& runtime, const JavaCall& call);

// Removes the ".<name>.*.tmp" files a runner stopped midway leaves beside its output.
void RemoveTempSiblings(const std::string& outputPath);

// The compile request: {"jasper":...,"jrxml":...}, compact, in that order.
std::string CompileRequestJSON(const std::string& jasperPath, const std::string& jrxmlPath);

// Creates a new file in dir named by pattern (its "*" replaced by a random number), readable and
// writable by the user only, holding content. Answers its path.
Result<std::string> WriteRequestFile(const std::string& dir, std::string_view pattern,
                                     std::string_view content);

// Compiles a written JRXML with CompileRunner: the request on its standard input, the runner in
// the JRXML's folder, the reply read from its last "{" line. No time limit: the stop signal, when
// given, ends it. Never fails otherwise: every failure is a reply with ok false and a category —
// "runtime" for the runner's own failures (not started, ended, unreadable reply, missing output
// file), "compilation" for the report's or a runner that printed nothing.
CompileReply CompileJRXML(const Runtime& runtime, const std::string& jrxmlPath,
                          const std::string& jasperPath,
                          std::shared_ptr<process::StopSignal> stop = nullptr);

// A preview run: the reply, the PDF it wrote (on success) and the tails of the runner's output
// (the caller logs "WMS GetMap URL:" lines from them).
struct PreviewRun {
  PreviewReply reply;
  std::string pdfData;
  // With keepPdfFile: the PDF's file and size.
  std::string pdfPath;
  int64_t pdfBytes = 0;
  std::string out;
  std::string err;
};

// One preview: the request JSON (it holds secrets, so it travels on standard input and never
// touches the disk) and the runner's working folder.
struct PreviewCall {
  std::string request;
  std::string workDir;
  // Zero: none, as a preview runs (tests set one).
  std::chrono::milliseconds timeout{0};
  // Ends the run: the user ended it, a newer run of the report replaced it, the program closes.
  std::shared_ptr<process::StopSignal> stop;
  // Leaves the PDF in its file (PreviewRun::pdfPath) instead of reading it into pdfData.
  bool keepPdfFile = false;
};

// Runs PreviewRunner. Success needs the reply's ok and a PDF at the request's "pdf" path that this
// run wrote and that starts with "%PDF". Failures come back as a reply with ok false and the
// runner's category, or "runtime" for the runner's own failures (not started, ended by its stop
// signal or its time limit, no output, unreadable reply, no PDF).
PreviewRun RunPreview(const Runtime& runtime, const PreviewCall& call);

// The same for a request written to a file (manual runs): the file is read and removed before the
// runner starts.
PreviewRun RunPreview(const Runtime& runtime, const std::string& requestPath,
                      const std::string& workDir,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

// What a run ended by its stop signal answers: "The preview was ended: <reason>".
std::string EndedMessage(std::string_view what, std::string_view reason);

}  // namespace orvane::jasper
