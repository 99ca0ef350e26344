#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/strings.h"
#include "jasper/launch.h"
#include "jasper/runner.h"

namespace orvane::jasper {
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kTrainingTimeout = std::chrono::minutes(5);

// One training run that writes its archive at exit; the run itself must succeed. trainingFlags
// (the dump option first) come right after the runners' own options.
Status Train(const Runtime& runtime, RunnerStart start, const std::vector<std::string>& trainingFlags) {
  start.useArchive = false;
  start.timeout = kTrainingTimeout;
  Runtime quick = runtime;
  quick.quickStart = true;
  process::Command cmd = RunnerCommand(quick, start);
  cmd.args.insert(cmd.args.begin() + static_cast<long>(kRunnerJvmFlags.size()), trainingFlags.begin(),
                  trainingFlags.end());
  ORVANE_ASSIGN(process::Outcome out, process::Run(cmd));
  std::string reply = LastJSONLine(strings::TrimSpace(out.out));
  auto parsed = json::Parse(reply);
  bool ok = parsed && parsed->is_object() && parsed->value("ok", false);
  if (!ok || out.timedOut) {
    return Failf("training run of {} failed ({}): {}\n{}", start.className, out.FailureText(), reply,
                 strings::TrimSpace(process::TailText(out.err, out.errCut)));
  }
  return Ok();
}

}  // namespace

std::string TrainingPreviewRequest(const std::string& jasper, const std::string& pdf, int rows) {
  static const char* const names[] = {"Apple", "Banana", "Cherry", "Damson", "Elder", "Fig", "Grape"};
  json::Value data = json::Value::array();
  for (int i = 0; i < rows; ++i) {
    data.push_back({{"name", names[i % 7]},
                    {"qty", i * 7 % 50 + 1},
                    {"price", (i % 13) * 1.25 + 0.5},
                    {"sold_on", fmt::format("2024-{:02d}-{:02d}", i % 12 + 1, i % 28 + 1)}});
  }
  json::Value request = {{"jasper", jasper},
                         {"pdf", pdf},
                         {"parameters", {{"Region", {{"type", "Text"}, {"value", "West"}}}}},
                         {"collectionData", std::move(data)}};
  return request.dump();
}

Result<std::vector<std::string>> BuildArchives(const Runtime& runtime, const std::string& trainingJrxml) {
  ORVANE_ASSIGN(JavaVersion version, ProbeJava(runtime.JavaBin));
  const bool aot = version.major >= 25;
  const std::string ext = aot ? ".aot" : ".jsa";
  const std::string dir = ArchiveDir(runtime);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Failf("create {}: {}", dir, ec.message());

  char tmpl[] = "/tmp/orvane-archive-training-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return Fail("create training folder");
  const std::string work = tmpl;
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{work};
  const std::string jrxml = work + "/report.jrxml";
  const std::string jasper = work + "/report.jasper";
  fs::copy_file(trainingJrxml, jrxml, ec);
  if (ec) return Failf("copy {}: {}", trainingJrxml, ec.message());

  const std::string key = ArchiveKey(runtime);
  std::vector<std::string> made;
  for (std::string_view cls : {kCompileRunnerClass, kPreviewRunnerClass}) {
    const std::string target = ArchiveBase(runtime, cls, key) + ext;
    const bool compile = cls == kCompileRunnerClass;
    // The preview's training needs a compiled report, with or without the compile's archive.
    if (!compile && !fs::exists(jasper)) {
      CompileReply c = CompileJRXML(runtime, jrxml, jasper);
      if (!c.ok) return Failf("training compile failed: {}: {}", c.category, c.message);
    }
    if (!fs::exists(target)) {
      const std::string partial = target + ".part";
      fs::remove(partial, ec);
      // The training run starts as the real runs do: the JVM takes an archive only under the
      // module options it was made with, and says so on standard error alone.
      RunnerStart start{.className = std::string(cls), .dir = work};
      if (!compile) start.jvmArgs = kPreviewJvmArgs;
      start.input = compile ? CompileRequestJSON(jasper, jrxml)
                            : TrainingPreviewRequest(jasper, work + "/report.pdf", 100);
      std::vector<std::string> training = {(aot ? "-XX:AOTCacheOutput=" : "-XX:ArchiveClassesAtExit=") + partial};
      if (aot && compile) training.insert(training.end(), kCompileTrainingFlags.begin(), kCompileTrainingFlags.end());
      Status trained = Train(runtime, start, training);
      if (!trained) {
        fs::remove(partial, ec);
        return Fail(trained.error());
      }
      if (!fs::exists(partial)) return Failf("the JVM wrote no archive for {}", cls);
      fs::rename(partial, target, ec);
      if (ec) return Failf("rename {}: {}", partial, ec.message());
      // An archive the JVM would not map is worth nothing: the same run again must load most of
      // its classes from it.
      Runtime quick = runtime;
      quick.quickStart = true;
      Result<ArchiveCoverage> used = MeasureArchiveCoverage(quick, start);
      if (!used || used->shared * 2 < used->total) {
        fs::remove(target, ec);
        if (!used) return Failf("checking the archive of {}: {}", cls, used.error().message());
        return Failf("the JVM loads only {} of {} classes of {} from its archive", used->shared, used->total, cls);
      }
    }
    made.push_back(target);
    // Archives of earlier jars or Java builds are never used again.
    const std::string prefix = fs::path(ArchiveBase(runtime, cls, "")).filename().string();
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      std::string path = entry.path().string();
      if (strings::HasPrefix(entry.path().filename().string(), prefix) && path != target) {
        fs::remove(entry.path(), ec);
      }
    }
  }
  return made;
}

}  // namespace orvane::jasper
