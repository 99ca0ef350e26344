/*
 * Turns report models into JRXML and compiled Jasper files, for one report or for a project with
 * its subreports. A project compile settles the output folder, compiles the subreports in
 * dependency order and then the main report, each through the same single-report path. Failures
 * come back as a category and message inside the result, not as exceptions raised here. The report
 * passed in is modified along the way: its query is refreshed and its artifact base name is set.
 */
#include "compile/engine.h"
#include "compile/owners.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/strings.h"
#include "jasper/companion.h"
#include "jasper/workdirs.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/subreports.h"
#include "storage/project_store.h"

namespace orvane::compile {
namespace {

using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

// The steady clock keeps durations correct when the system time is changed during a compile.
int64_t MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Result Failed(std::string category, std::string message, Clock::time_point start,
            std::vector<Diagnostic> errors = {}) {
  Result r;
  r.error = Error{std::move(category), std::move(message), std::move(errors), {}};
  r.durationMs = MillisSince(start);
  return r;
}

// Makes a scratch folder and records its owner in it. The prefix is one of those NewEngine hands
// to the clean-up of dead work folders. If the record can't be written, the folder is removed
// again and the call fails.
orvane::Result<std::string> NewCompileFolder() {
  std::string tmpl = (stdfs::temp_directory_path() / (std::string(kCompileFolderPrefix) + "XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr) return orvane::Fail(fs::ErrnoText(errno));
  if (auto owned = jasper::WriteOwnerRecord(tmpl); !owned) {
    std::error_code ec;
    stdfs::remove_all(tmpl, ec);
    return orvane::Fail(owned.error());
  }
  return tmpl;
}

}  // namespace

// Equal text counts as the same folder even if it doesn't exist. Otherwise the file system
// decides, so a link or a different spelling of one folder matches, and a lookup error counts as
// different.
bool SameFolder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return stdfs::equivalent(a, b, ec) && !ec;
}

// For example "runtime: No report is loaded", or the bare message when there is no category.
std::string Error::Text() const {
  return category.empty() ? message : category + ": " + message;
}

orvane::Result<std::unique_ptr<Engine>> NewEngine() { return NewEngine(jasper::Host::Current()); }

orvane::Result<std::unique_ptr<Engine>> NewEngine(const jasper::Host& host) {
  auto rt = jasper::FindRuntime(host);
  if (!rt) return orvane::Fail(rt.error());
  // Reached only once a runtime has been found, so a failed start leaves the temporary folder
  // untouched.
  jasper::RemoveDeadWorkFolders(stdfs::temp_directory_path().string(),
                                {jasper::kPreviewFolderPrefix, kCompileFolderPrefix, jasper::kRunnerTempPrefix});
  return std::make_unique<Engine>(std::move(*rt));
}

Result RuntimeFailure(std::string message) {
  Result r;
  r.error = Error{"runtime", std::move(message), {}, {}};
  return r;
}

// An engine may be built without a runtime; its compiles then return a "runtime" error.
Engine::Engine(std::optional<jasper::Runtime> runtime) : rt_(std::move(runtime)) {
  if (rt_) jasper::SharedCompanion(*rt_);
}

// Returns a copy taken under the lock, so a compile keeps working with its own runtime value
// without holding the mutex.
std::optional<jasper::Runtime> Engine::runtime() const {
  std::lock_guard lock(mu_);
  return rt_;
}

Result FromReply(const jasper::CompileReply& reply, Clock::time_point start) {
  Result r;
  r.jrxmlPath = reply.jrxml;
  if (reply.ok) {
    r.ok = true;
    r.jasperPath = reply.jasper;
    r.bytes = reply.bytes;
  } else {
    r.error = Error{reply.category, reply.message, reply.errors, reply.stackTrace};
  }
  r.durationMs = MillisSince(start);
  return r;
}

Result compileExisting(const std::optional<jasper::Runtime>& runtime, const std::string& jrxmlPath,
                       const std::string& jasperPath, Clock::time_point start) {
  if (!runtime) {
    auto r = Failed("runtime", "Compile engine is not initialized", start);
    r.jrxmlPath = jrxmlPath;
    return r;
  }
  auto r = FromReply(jasper::CompileJRXML(*runtime, jrxmlPath, jasperPath), start);
  // Reports the path that was asked for, whatever the reply carried.
  r.jrxmlPath = jrxmlPath;
  return r;
}

Result Engine::Compile(model::Report* report, const std::string& outputDir) const {
  auto start = Clock::now();
  if (report == nullptr) return Failed("runtime", "No report is loaded", start);
  if (outputDir.empty()) return Failed("runtime", "Compile output directory is required", start);
  auto rt = runtime();
  if (!rt) return Failed("runtime", "Compile engine is not initialized", start);
  if (auto st = fs::MkdirAll(outputDir, 0755); !st) {
    return Failed("runtime", "Failed to create output directory: " + st.error().message(), start);
  }
  // Must come before Generate, so that the XML is written from the refreshed query.
  storage::RefreshReportQuery(*report);
  auto xml = jrxml::Generate(*report);
  if (!xml) {
    std::string message = xml.error().message();
    // The generator gives only a message, so the element it concerns is looked up from the start
    // of that text.
    std::string owner = ElementNamedAtStart(*report, message);
    return Failed("compilation", message, start, {Diagnostic{0, 0, message, std::move(owner)}});
  }
  // Stored on the report and used for both file names, so the JRXML and Jasper files share one
  // base.
  report->artifactBase = storage::ResolveArtifactBase(report);
  auto [jrxmlPath, jasperPath] = storage::ArtifactPaths(outputDir, report->artifactBase);
  // Written before the compiler runs, since the compiler reads it from disk; it stays there if the
  // compile fails.
  if (auto st = fs::WriteFileAtomic(jrxmlPath, *xml, 0644); !st) {
    return Failed("runtime", "Failed to write JRXML: " + st.error().message(), start);
  }
  auto r = compileExisting(rt, jrxmlPath, jasperPath, start);
  if (r.error) NameOwners(*report, *xml, *r.error);
  return r;
}

// Names the output after the subreport's key, in sanitised form, instead of the base name the
// report already had.
Result Engine::compileTo(model::Report* report, const std::string& folder, std::string_view key) const {
  if (report == nullptr) return Failed("runtime", "No report", Clock::now());
  report->artifactBase = storage::SanitizeArtifactBase(key);
  return Compile(report, folder);
}

Result Engine::CompileProject(const storage::ProjectStore& store, const std::string& projectDir,
                              model::Report* report) const {
  std::string out = projectDir;
  if (out.empty()) {
    auto made = NewCompileFolder();
    if (!made) return RuntimeFailure(made.error().message());
    out = *made;
  }
  // projectDir may still be empty here; the callee then uses the scratch folder as the project
  // root too.
  return CompileProjectInto(store, projectDir, out, report);
}

Result Engine::CompileProjectInto(const storage::ProjectStore& store, const std::string& projectDir,
                                  const std::string& outputDir, model::Report* report) const {
  auto start = Clock::now();
  if (report == nullptr) return Failed("runtime", "No report is loaded", start);
  std::string out = outputDir;
  if (out.empty()) {
    auto made = NewCompileFolder();
    if (!made) return Failed("runtime", made.error().message(), start);
    out = *made;
  }
  const std::string& root = projectDir.empty() ? out : projectDir;
  auto order = storage::CollectCompileOrder(root, report);
  if (!order) return Failed("runtime", order.error().message(), start);
  // Stops before anything is compiled, and names all broken references in one message.
  if (!order->broken.empty()) {
    std::string keys = strings::Join(order->broken, ", ");
    return Failed("compilation", "Missing subreport(s): " + keys, start,
                {Diagnostic{0, 0, "Broken subreport references: " + keys}});
  }
  std::string reportsDir = (stdfs::path(out) / "reports").string();
  if (!order->order.empty()) {
    if (auto st = fs::MkdirAll(reportsDir, 0755); !st) return Failed("runtime", st.error().message(), start);
  }
  // Holds the subreports finished so far. Each later one, and finally the main report, gets this
  // map as its targets.
  std::map<std::string, std::shared_ptr<const model::Report>> compiled;
  // The order puts a subreport ahead of the reports that use it, so its entry is in the map when
  // they compile.
  for (const std::string& key : order->order) {
    auto sibling = storage::LoadSiblingReport(root, key);
    if (!sibling) {
      return Failed("compilation",
                  model::DescribeBrokenSubreportRef(key, model::RelativeSubreportJasperPath(key)), start);
    }
    // Only a compile of the project itself refreshes the siblings' files there; a compile into
    // any other folder (a scratch folder, an export) reads the project and writes nothing in it.
    if (!projectDir.empty() && SameFolder(projectDir, out)) {
      (void)store.SaveSibling(projectDir, &*sibling);
    }
    sibling->artifactBase = key;
    model::SetSubreportTargets(*sibling, compiled);
    Result r = compileTo(&*sibling, reportsDir, key);
    // Cleared on success and failure alike, and before the report is moved into the map.
    model::SetSubreportTargets(*sibling, {});
    if (!r.ok) {
      if (r.error) r.error->message = fmt::format("Subreport {}: {}", key, r.error->message);
      // Replaces the subreport's own time with the time since the whole project compile began.
      r.durationMs = MillisSince(start);
      return r;
    }
    compiled[key] = std::make_shared<const model::Report>(std::move(*sibling));
  }
  model::SetSubreportTargets(*report, compiled);
  Result r = Compile(report, out);
  r.durationMs = MillisSince(start);
  // The caller's report outlives this call, so the targets set for the compile are taken off
  // again, even after a failure.
  model::SetSubreportTargets(*report, {});
  return r;
}

}  // namespace orvane::compile
