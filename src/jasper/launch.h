// How a runner JVM is started: the class path with the runner jar, the fixed JVM flags, the class
// archive when one matches the jars and the Java in use, and the request on standard input. The
// per-call runs and a long-lived runner build their command lines here.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "jasper/runtime.h"

namespace orvane::jasper {

// Quick start for short runs: the first compiler tier only, on two compiler threads, the serial
// collector, no shared performance data file, and the font layout through its native binding
// (newer JDKs reach it through the foreign function interface, whose first calls build their
// stubs: a tenth of a cold preview; the same layout engine answers either way). JVM warnings go
// to standard error, never into the reply stream. Two compiler threads: a run from a class
// archive queues a thousand methods at once, and each compiler thread picks its next one by
// walking that whole queue under one lock, so more threads only wait for each other and take
// cores from the run. Reflective calls through the JVM's native accessor (newer JDKs otherwise
// build a method handle chain for each method on its first call: the JRXML reader calls a few
// hundred setters a few times each, and building them took a third of loading a design).
inline const std::vector<std::string> kRunnerJvmFlags = {
    "-XX:TieredStopAtLevel=1",     "-XX:CICompilerCount=2", "-XX:+UseSerialGC",        "-XX:-UsePerfData",
    "-Dsun.font.layout.ffm=false", "-Djdk.reflect.useNativeAccessorOnly=true",
    "-Xlog:disable",               "-Xlog:all=warning:stderr"};
// The warm runner (RunnerCompanion) lives for many runs and takes the big ones, so it keeps the
// JVM's full tiered compilation: the second tier compiles the fill's and the PDF writer's hot
// loops (with the first tier alone a fill of 10^5 rows takes 1.6 times as long and its export more
// than twice), on the compiler threads the JVM picks for the machine. Its collector is the
// parallel one on a young generation of a fixed size (CompanionYoungGenFlag): a long fill makes
// a page's worth of short-lived objects for every few rows, and with the JVM's own sizing the
// young generation stayed near an eighth of the heap in use, so it was collected several times a
// second (a preview of 10^6 rows on the serial collector: 860 collections taking 18 s, the run
// 143 s; with a young generation of 384 MiB and the parallel collector: 250 taking 2 s, the run
// 107-112 s, 1.2 GB). The old generation grows only as far as the kept pages and the sorted
// rows need; left to size both generations itself the parallel collector grew the heap to
// 2.6 GB for the same run. The other options are the quick start's.
inline const std::vector<std::string> kCompanionJvmFlags = {
    "-XX:+UseParallelGC",      "-XX:-UsePerfData", "-Dsun.font.layout.ffm=false", "-Djdk.reflect.useNativeAccessorOnly=true",
    "-Xlog:disable",           "-Xlog:all=warning:stderr"};
// The warm runner's young generation: 384 MiB, or a third of the heap the JVM gives itself by
// default (a quarter of the memory it may use) where that is less, the share its own sizing
// would give the young generation at most. No flag where that is under 16 MiB or the memory is
// not known, nor where the runner's other options size the heap: the JVM sizes it then.
std::string CompanionYoungGenFlag(uint64_t memoryBytes);
// The memory a JVM started here may use: the machine's, or the control group's limit where lower.
uint64_t MachineMemoryBytes();
// The JVM options of a runner class: the companion's or the quick start. RunnerCommand adds the
// companion's young generation after its other options.
const std::vector<std::string>& RunnerJvmFlags(std::string_view className);
// The options that make a run use its class archive: an AOT cache (JDK 25+, ".aot") also has the
// methods that its training run compiled compiled at once on first use, where a cold run would
// interpret them for their first few hundred calls; a class data archive (".jsa") is only mapped.
std::vector<std::string> ArchiveFlags(const std::string& archive);
// The same archive for the warm runner: its classes only. An AOT cache also holds what its
// training run (under the quick start's first tier) learnt of each method, and a JVM replaying
// that compiles the methods the training compiled at the first tier and leaves them there: the
// warm runner's fills and PDF writing ran at the quick start's pace (a fill of 10^5 rows 1.8
// times as long). Its own compilers profile and compile them instead.
std::vector<std::string> CompanionArchiveFlags(const std::string& archive);
// What the compile runner's training run adds to those options when it makes an AOT cache. The
// cache marks every method that its training run compiled, and a run from it queues each of them
// on its first call. A compile trained at the default thresholds marks some 2,300 methods, more
// than two compiler threads get through in a cold run, so the ones that run the most wait behind
// the rest. Thresholds ten times as high mark only the hot ones. The preview, whose training runs
// much more code at each step, is slower trained that way and keeps the defaults.
inline const std::vector<std::string> kCompileTrainingFlags = {"-XX:CompileThresholdScaling=10"};
// The JVM property that carries the run's end as Unix milliseconds (statement and login limits).
inline constexpr std::string_view kDeadlineProperty = "orvane.runner.deadline";

// The folder holding the class archives: "archives" beside the library folder.
std::string ArchiveDir(const Runtime& runtime);

// A hash of every jar on the class path (name, size, change times, inode), of the Java build (its
// release file and JVM library) and of the runners' JVM options. Any replaced jar or Java, or other
// options, give another key.
std::string ArchiveKey(const Runtime& runtime);

// "<ArchiveDir>/<simple class name>-<key>" plus ".aot" (JDK 25 AOT cache) or ".jsa" (class data
// archive); Find answers the one that exists, and none while the class folder holds files (the
// JVM maps no archive then).
std::string ArchiveBase(const Runtime& runtime, std::string_view className, const std::string& key);
std::optional<std::string> FindArchive(const Runtime& runtime, std::string_view className);

struct RunnerStart {
  std::string className;
  std::vector<std::string> args;     // after the class name
  std::vector<std::string> jvmArgs;  // after the fixed flags (-D options)
  std::string dir;                   // working folder
  std::string input;                 // standard input: the request
  // Zero: none (the runners' own runs); else the run's end, also told to the runner.
  std::chrono::milliseconds timeout{0};
  bool useArchive = true;
  // Ends the run, its process group with it.
  std::shared_ptr<process::StopSignal> stop;
};

// The command: java, kRunnerJvmFlags and ArchiveFlags when FindArchive has one (both only
// with runtime.quickStart), the deadline
// property (when there is a limit), jvmArgs, -cp Classpath, the class and its arguments.
process::Command RunnerCommand(const Runtime& runtime, const RunnerStart& start);

// Makes the class archive of each runner for the current jars and Java (JDK 25+: AOT cache, else
// a dynamic class data archive) from training runs over the given JRXML: a compile, then a
// collection preview, each with the JVM options of its real runs. A new archive must serve most
// of the classes of the same run again, else it is removed and the call fails. Archives of other
// keys are removed; current ones are kept. Answers the archive paths.
Result<std::vector<std::string>> BuildArchives(const Runtime& runtime, const std::string& trainingJrxml);

// How many of the classes one run loaded came from its class archive (the JDK's own archive for
// a run without quick start).
struct ArchiveCoverage {
  int64_t shared = 0;
  int64_t total = 0;
};

// Runs the start once with its class loading logged and counts where the classes came from; the
// run must succeed.
Result<ArchiveCoverage> MeasureArchiveCoverage(const Runtime& runtime, const RunnerStart& start);

// A preview request for the training report over `rows` generated collection rows.
std::string TrainingPreviewRequest(const std::string& jasper, const std::string& pdf, int rows);

// Lower-case hexadecimal SHA-256 of a text.
std::string Sha256Hex(std::string_view data);

}  // namespace orvane::jasper
