// Compiling report documents to .jasper files with the report runtime's compile runner, sibling
// sub-reports first. Every failure is a Result with a category, never an error value: the record
// goes to the user interface as it stands.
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
#include "base/json.h"
#include "jasper/runner.h"
#include "jasper/runtime.h"
#include "model/report.h"

namespace orvane::storage {
class ProjectStore;
}

namespace orvane::compile {

using Diagnostic = jasper::Diagnostic;

struct Error {
  std::string category;
  std::string message;
  std::vector<Diagnostic> errors;
  std::string stackTrace;
  template <class V>
  void Describe(V& v) {
    v("category", category);
    v("message", message);
    v("errors", errors, json::Omit);
    v("stackTrace", stackTrace, json::Omit);
  }
  // "category: message", or the message alone.
  std::string Text() const;
};

struct Result {
  bool ok = false;
  std::string jrxmlPath;
  std::string jasperPath;
  int64_t bytes = 0;
  std::optional<Error> error;
  int64_t durationMs = 0;
  template <class V>
  void Describe(V& v) {
    v("ok", ok);
    v("jrxmlPath", jrxmlPath, json::Omit);
    v("jasperPath", jasperPath, json::Omit);
    v("bytes", bytes, json::Omit);
    v("error", error, json::Omit);
    v("durationMs", durationMs);
  }
};

// The prefix of the folders made for reports that were never saved.
inline constexpr std::string_view kCompileFolderPrefix = "orvane-report-compile-";

class Engine {
 public:
  // Starts the warm runner for the runtime in the background (see jasper/companion.h).
  explicit Engine(std::optional<jasper::Runtime> runtime);

  // Writes <folder>/<base>.jrxml for the report and compiles it to <folder>/<base>.jasper.
  Result Compile(model::Report* report, const std::string& outputDir) const;
  // Into the project folder, or a new temporary folder when it is empty.
  Result CompileProject(const storage::ProjectStore& store, const std::string& projectDir,
                        model::Report* report) const;
  // The sibling sub-reports in dependency order into <outputDir>/reports, then the report. The
  // siblings are read from projectDir (from outputDir when it is empty); an empty outputDir is a
  // new temporary folder. Nothing is written into projectDir unless it is outputDir.
  Result CompileProjectInto(const storage::ProjectStore& store, const std::string& projectDir,
                            const std::string& outputDir, model::Report* report) const;

  std::optional<jasper::Runtime> runtime() const;

 private:
  Result compileTo(model::Report* report, const std::string& folder, std::string_view key) const;

  mutable std::mutex mu_;
  std::optional<jasper::Runtime> rt_;
};

// Whether the two paths name one folder (the same text, or the same folder on disk).
bool SameFolder(const std::string& a, const std::string& b);

// Finds the runtime; its failure is returned unchanged.
orvane::Result<std::unique_ptr<Engine>> NewEngine();
orvane::Result<std::unique_ptr<Engine>> NewEngine(const jasper::Host& host);

// The answer for a compile when no engine could be made: category "runtime" and the message.
Result RuntimeFailure(std::string message);

// Runs the compile runner on a written JRXML.
Result compileExisting(const std::optional<jasper::Runtime>& runtime, const std::string& jrxmlPath,
                       const std::string& jasperPath, std::chrono::steady_clock::time_point start);

// The result of a finished runner reply.
Result FromReply(const jasper::CompileReply& reply, std::chrono::steady_clock::time_point start);

}  // namespace orvane::compile
