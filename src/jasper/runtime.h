// Finding the Java runtime (17 or newer) and the report runtime folder (JasperReports jars and the
// runner classes), and reading a runner's reply line.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::jasper {

// The located Java executable and the report runtime's jar and class folders.
struct Runtime {
  std::string JavaBin;
  std::string LibDir;
  std::string ClassDir;
  // Runners start with the quick-start JVM flags and their class archive; off gives the JVM's
  // defaults (benchmarks compare the two).
  bool quickStart = true;
  // JVM options put after the fixed ones (tests: a small heap).
  std::vector<std::string> extraJvmArgs;
};

inline constexpr int kMinJavaVersion = 17;
// The runner classes ship in this jar of the library folder (a class folder stops the JVM's
// class archives); a class folder holding them serves manual builds.
inline constexpr std::string_view kRunnerJar = "orvane-report-runtime.jar";
// The compile and preview runners have no time limit: a run ends by itself or when the user ends
// it (process::StopSignal). A version probe that hangs must not hang discovery.
inline constexpr std::chrono::milliseconds kVersionProbeTimeout = std::chrono::seconds(15);

// What discovery looks at. Current() is the running program's own view; tests build their own.
struct Host {
  std::function<std::string(const std::string&)> getenv;
  // Folders holding one JDK folder each (<root>/<jdk>/bin/java).
  std::vector<std::string> jvmRoots;
  // The running executable (links resolved) and the working folder; empty when unknown.
  std::string exePath;
  std::string workDir;

  static Host Current();
};

// FindJava, then the report runtime folder; the first failure is returned unchanged.
Result<Runtime> FindRuntime();
Result<Runtime> FindRuntime(const Host& host);

// A Java executable of version 17 or newer: $JAVA_HOME/bin/java, the JDKs under /usr/lib/jvm
// (descending path order), then "java" on the search path.
Result<std::string> FindJava();
Result<std::string> FindJava(const Host& host);

// The runtime folder's lib and classes folders (JavaBin left empty), ready when lib holds a
// JasperReports jar and the runner jar or classes holds both runner classes: ORVANE_JASPER_HOME, else
// tools/jasper-preview (or jasper-preview) beside the program, its parents, the working folder and
// its ancestors.
Result<Runtime> FindRuntimeFolder(const Host& host);

// The class folder, then every *.jar directly in the library folder in name order, joined by ":".
std::string Classpath(const Runtime& runtime);

// The last line that, trimmed, starts with "{" (returned trimmed); the whole output when none does.
std::string LastJSONLine(std::string_view output);

struct JavaVersion {
  int major = 0;
};

// The major version in `java -version` output: 1.8.0_202 gives 8, 21.0.2 gives 21.
Result<JavaVersion> ParseJavaVersion(std::string_view output);
// Runs `<path> -version` (standard output and error together) within the time limit.
Result<JavaVersion> ProbeJava(const std::string& path,
                              std::chrono::milliseconds timeout = kVersionProbeTimeout);

}  // namespace orvane::jasper
