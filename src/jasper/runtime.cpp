/*
 * Finds a Java executable that is new enough and a folder holding the report runtime, and prepares
 * the class path and reads the reply for runs made with them. FindRuntime asks FindJava first,
 * then FindRuntimeFolder, and joins both answers in one Runtime. Both searches walk candidate
 * paths in order of preference, skip repeats and return the first that passes its check: ProbeJava
 * for an executable, Ready for a folder. Environment variables, JDK roots and starting folders
 * come in through Host, and no result is cached, so a new call looks at the disk again.
 */
#include "jasper/runtime.h"

#include <algorithm>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/process.h"
#include "base/strings.h"

namespace orvane::jasper {
namespace fs = std::filesystem;

namespace {

// Written with slashes because class files lie in one folder per package part.
constexpr std::string_view kRunnerPackage = "com/orvane/studio";

// Works on the text alone, without following links: "/a/./b/../c/" becomes "/a/c". The trailing
// slash must go, or the same folder would count as two in the callers' seen sets. An empty path
// stays empty and "/" stays "/".
std::string Clean(const std::string& p) {
  if (p.empty()) return p;
  std::string s = fs::path(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Absolute and clean: the runners run in other working folders than ours.
std::string Absolute(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return Clean(ec ? p : abs.string());
}

// Follows links, so a linked java counts. A missing or unreadable path gives false, not an error.
bool IsFile(const std::string& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

std::string Join(const std::string& a, std::string_view b) { return Clean(a + "/" + std::string(b)); }

// A bare file name has an empty parent; "." keeps later joins such as "/tools/jasper-preview" from
// starting at the root.
std::string Dir(const std::string& p) {
  std::string parent = fs::path(p).parent_path().string();
  return parent.empty() ? "." : parent;
}

// Every <root>/<folder>/bin/java, in descending order of the whole path (later vendors and
// versions first, as the folder names sort).
std::vector<std::string> JdkCandidates(const std::vector<std::string>& roots) {
  // The set sorts by text, not by version number: read backwards, zulu-21 comes before jdk-17, but
  // jdk-9 also comes before jdk-17. FindJava's version check passes over the ones that are too
  // old.
  std::set<std::string> found;
  for (const auto& root : roots) {
    if (strings::TrimSpace(root).empty()) continue;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A root that is missing or can't be read adds no candidates and doesn't stop the others.
    if (ec) continue;
    for (const auto& entry : it) {
      std::string java = Clean(entry.path().string() + "/bin/java");
      if (IsFile(java)) found.insert(java);
    }
  }
  return {found.rbegin(), found.rend()};
}

// Not ready (false) when the library folder has no JasperReports jar; a failure when the jars
// are there but a runner class is not.
Result<bool> Ready(const std::string& lib, const std::string& classes) {
  bool jars = false;
  std::error_code ec;
  fs::directory_iterator it(lib, ec);
  if (!ec) {
    for (const auto& entry : it) {
      std::string name = entry.path().filename().string();
      if (strings::HasPrefix(name, "jasperreports-") && strings::HasSuffix(name, ".jar")) {
        jars = true;
        break;
      }
    }
  }
  // A lib folder that can't be opened ends here too, so callers see "not here" and move on to the
  // next place.
  if (!jars) return false;
  // The runner jar alone is enough; the class folder is looked at only without it.
  if (IsFile(lib + "/" + std::string(kRunnerJar))) return true;
  for (std::string_view cls : {"CompileRunner", "PreviewRunner"}) {
    std::string path = fmt::format("{}/{}/{}.class", classes, kRunnerPackage, cls);
    if (!IsFile(path)) {
      return Failf("{}.class missing in {} \u2014 run scripts/build-runtime", cls, classes);
    }
  }
  return true;
}

// A Host without a getenv function acts as an empty environment; calling an empty std::function
// would throw.
std::string Getenv(const Host& host, const std::string& name) {
  return host.getenv ? host.getenv(name) : std::string();
}

}  // namespace

Host Host::Current() {
  Host h;
  h.getenv = [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // std::getenv gives null for an unset variable, which must not reach std::string. Unset and
    // empty therefore look the same to the searches.
    return v ? std::string(v) : std::string();
  };
  h.jvmRoots = {"/usr/lib/jvm"};
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link can't be read, exePath stays empty and FindRuntimeFolder leaves out the places
  // beside the program.
  if (!ec) {
    fs::path resolved = fs::weakly_canonical(exe, ec);
    h.exePath = ec ? exe.string() : resolved.string();
  }
  ec.clear();
  fs::path cwd = fs::current_path(ec);
  if (!ec) h.workDir = cwd.string();
  return h;
}

Result<JavaVersion> ParseJavaVersion(std::string_view output) {
  // Partial matching skips lines printed before the version, such as the JAVA_TOOL_OPTIONS notice.
  // The second number is optional, as in "21", and is then left empty.
  static const RE2 pattern(R"(version "([0-9]+)(?:\.([0-9]+))?)");
  std::string first, second;
  if (!RE2::PartialMatch(output, pattern, &first, &second)) {
    return Fail("cannot parse java -version output");
  }
  auto major = strings::ParseInt(first);
  if (!major || *major > std::numeric_limits<int>::max()) {
    return Failf("strconv.Atoi: parsing {}: value out of range", strings::Quote(first));
  }
  JavaVersion v{static_cast<int>(*major)};
  // Up to Java 8 the major version stood second: "1.8.0_202" gives first 1 and second 8, so 8. For
  // "17.0.15" the first number already is the answer.
  if (v.major == 1 && !second.empty()) {
    auto minor = strings::ParseInt(second);
    if (minor && *minor <= std::numeric_limits<int>::max()) v.major = static_cast<int>(*minor);
  }
  return v;
}

Result<JavaVersion> ProbeJava(const std::string& path, std::chrono::milliseconds timeout) {
  // The JDK prints its version text on standard error, so both streams are read as one.
  process::Command cmd{.path = path, .args = {"-version"}, .timeout = timeout, .combineOutput = true};
  ORVANE_ASSIGN(process::Outcome outcome, process::Run(cmd));
  // A time-out fails even if there was output. A bad exit status fails only with blank output;
  // otherwise the text is still parsed.
  if (outcome.timedOut || (!outcome.Success() && strings::TrimSpace(outcome.out).empty())) {
    return Fail(outcome.FailureText());
  }
  return ParseJavaVersion(outcome.out);
}

Result<std::string> FindJava() { return FindJava(Host::Current()); }

Result<std::string> FindJava(const Host& host) {
  std::vector<std::string> candidates;
  // JAVA_HOME goes first, so it wins over the JDK folders whenever its version is high enough.
  std::string home = strings::TrimSpace(Getenv(host, "JAVA_HOME"));
  if (!home.empty()) candidates.push_back(home + "/bin/java");
  for (auto& c : JdkCandidates(host.jvmRoots)) candidates.push_back(std::move(c));

  std::set<std::string> seen;
  std::vector<std::string> tried;
  for (const auto& raw : candidates) {
    std::string path = Absolute(raw);
    // Repeats are dropped by absolute path, so a JAVA_HOME that is also under a JDK root is probed
    // just once.
    if (path.empty() || !seen.insert(path).second) continue;
    // Paths with no file are skipped silently; the "Checked" list names only executables that were
    // run.
    if (!IsFile(path)) continue;
    auto version = ProbeJava(path);
    if (!version) {
      tried.push_back(fmt::format("{} (unreadable: {})", path, version.error().message()));
      continue;
    }
    if (version->major >= kMinJavaVersion) return path;
    tried.push_back(fmt::format("{} (Java {}; need {}+)", path, version->major, kMinJavaVersion));
  }

  // The search path is used only when no candidate above was accepted.
  auto onPath = process::LookPathIn("java", Getenv(host, "PATH"));
  if (onPath && seen.insert(Absolute(*onPath)).second) {
    auto version = ProbeJava(*onPath);
    if (version) {
      if (version->major >= kMinJavaVersion) return Absolute(*onPath);
      tried.push_back(fmt::format("{} (Java {}; need {}+)", *onPath, version->major, kMinJavaVersion));
    }
  }

  std::string message = fmt::format(
      "Java {}+ required for JasperReports / DuckDB JDBC. Install a JDK {}+ or set JAVA_HOME",
      kMinJavaVersion, kMinJavaVersion);
  if (!tried.empty()) message += ". Checked: " + strings::Join(tried, "; ");
  return Fail(message);
}

Result<Runtime> FindRuntimeFolder(const Host& host) {
  std::string home = strings::TrimSpace(Getenv(host, "ORVANE_JASPER_HOME"));
  if (!home.empty()) {
    std::string lib = Absolute(home + "/lib");
    std::string classes = Absolute(home + "/classes");
    // A failure, jars without the runner classes, returns from here at once. A folder that is
    // merely not ready falls through to the search below.
    ORVANE_ASSIGN(bool ready, Ready(lib, classes));
    if (ready) return Runtime{"", lib, classes};
  }

  std::vector<std::string> candidates;
  if (!host.exePath.empty()) {
    // For /opt/app/bin/orvane the places are, in order, /opt/app/bin/tools/jasper-preview,
    // /opt/app/bin/jasper-preview, /opt/app/tools/jasper-preview and /opt/tools/jasper-preview.
    std::string e = Dir(host.exePath);
    candidates.push_back(e + "/tools/jasper-preview");
    candidates.push_back(e + "/jasper-preview");
    candidates.push_back(e + "/../tools/jasper-preview");
    candidates.push_back(e + "/../../tools/jasper-preview");
  }
  if (!host.workDir.empty()) {
    std::string w = host.workDir;
    candidates.push_back(w + "/tools/jasper-preview");
    candidates.push_back(w + "/../tools/jasper-preview");
    fs::path f = fs::path(Clean(w));
    // Six steps cover the working folder and five ancestors. The first two steps repeat paths
    // added above, which the seen set drops.
    for (int i = 0; i < 6; ++i) {
      candidates.push_back(f.string() + "/tools/jasper-preview");
      if (!f.has_relative_path()) break;  // the root was just added
      f = f.parent_path();
    }
  }

  std::set<std::string> seen;
  std::optional<Error> lastFailure;
  for (const auto& raw : candidates) {
    std::string dir = Absolute(raw);
    if (!seen.insert(dir).second) continue;
    auto ready = Ready(Join(dir, "lib"), Join(dir, "classes"));
    if (!ready) {
      // An incomplete folder doesn't end the search, as a later one may be ready. If none is, the
      // last such failure is reported, since it says more than "not found".
      lastFailure = ready.error();
      continue;
    }
    if (*ready) return Runtime{"", Join(dir, "lib"), Join(dir, "classes")};
  }
  if (lastFailure) return Fail(*lastFailure);
  return Fail(
      "JasperReports runtime not found. Run scripts/build-runtime (or make run) to build "
      "tools/jasper-preview");
}

Result<Runtime> FindRuntime() { return FindRuntime(Host::Current()); }

Result<Runtime> FindRuntime(const Host& host) {
  ORVANE_ASSIGN(std::string java, FindJava(host));
  // Reached only with a usable Java, so when both are missing the user hears about Java first.
  ORVANE_ASSIGN(Runtime rt, FindRuntimeFolder(host));
  rt.JavaBin = java;
  return rt;
}

std::string Classpath(const Runtime& runtime) {
  std::vector<std::string> jars;
  std::error_code ec;
  fs::directory_iterator it(runtime.LibDir, ec);
  if (!ec) {
    for (const auto& entry : it) {
      std::string name = entry.path().filename().string();
      if (strings::HasSuffix(name, ".jar")) jars.push_back(name);
    }
  }
  // Directory order is unspecified; sorting gives the same class path for the same folder content.
  std::sort(jars.begin(), jars.end());
  // The class folder stands first because the JVM takes a class from the first entry that has it.
  std::vector<std::string> parts{runtime.ClassDir};
  for (const auto& j : jars) parts.push_back(runtime.LibDir + "/" + j);
  return strings::Join(parts, ":");
}

std::string LastJSONLine(std::string_view output) {
  std::string found;
  bool any = false;
  for (const auto& line : strings::Split(output, "\n")) {
    std::string t = strings::TrimSpace(line);
    // Only the first character is tested, so a line can be returned that isn't valid JSON. A later
    // match replaces an earlier one.
    if (!t.empty() && t.front() == '{') {
      found = std::move(t);
      any = true;
    }
  }
  return any ? found : std::string(output);
}

}  // namespace orvane::jasper
