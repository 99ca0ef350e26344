/*
 * Tests the discovery of Java and the runtime folder, the class path and the reply line, without
 * needing a real JDK. Small shell scripts play the part of java, and empty files with the right
 * names play the jars and classes. FakeHost supplies the environment, and each test sets the JDK
 * roots, program path or working folder it needs, so the machine's own setup stays out of the
 * searches. Files live in a TempDir that goes away with the test. Many checks compare whole error
 * messages, so a change of wording in the code must be made here as well.
 */
#include "jasper/runtime.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "base/test_files.h"

namespace orvane::jasper {
namespace {

namespace fs = std::filesystem;

using testfiles::TempDir;
using testfiles::WriteFile;

// A stand-in for `java` that prints the given -version text on standard error, as the JDK does.
std::string FakeJava(const std::string& bin, const std::string& versionLine) {
  // The file must be named java, as the searches look for bin/java and for "java" on the search
  // path.
  std::string path = bin + "/java";
  // The text sits in single quotes for the shell, so the double quotes around the version survive;
  // a single quote in versionLine would break the script.
  WriteFile(path, "#!/bin/sh\necho '" + versionLine + "' >&2\n", true);
  return path;
}

// The date is filler: the parser reads only the quoted number after the word version.
std::string VersionText(const std::string& v) { return "openjdk version \"" + v + "\" 2024-01-16"; }

// Starts with no JDK roots, program path or working folder, so a search sees only what a test
// adds.
Host FakeHost(std::map<std::string, std::string> env) {
  Host h;
  // The lambda owns the map, so the Host can outlive the argument. An unknown name gives an empty
  // string, as Host::Current does for an unset variable.
  h.getenv = [env = std::move(env)](const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  return h;
}

TEST(ParseJavaVersionTest, Versions) {
  struct Case {
    const char* output;
    int major;
  };
  // Covers a full version, the old 1.x form, a lone major number and a notice line before the
  // version.
  const Case cases[] = {
      {"openjdk version \"17.0.15\" 2025-04-15\nOpenJDK Runtime Environment", 17},
      {"java version \"1.8.0_202\"\nJava(TM) SE Runtime Environment", 8},
      {"openjdk version \"21\" 2023-09-19", 21},
      {"openjdk version \"11.0.2\" 2019-01-15", 11},
      {"Picked up JAVA_TOOL_OPTIONS: -Dx\nopenjdk version \"25.0.3\" 2026-04-21 LTS", 25},
  };
  for (const auto& c : cases) {
    auto v = ParseJavaVersion(c.output);
    ASSERT_TRUE(v.has_value()) << c.output;
    EXPECT_EQ(v->major, c.major) << c.output;
  }
  auto none = ParseJavaVersion("java: command not found");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "cannot parse java -version output");
  // Twenty digits don't fit the integer range, so this must fail instead of giving a wrapped
  // number.
  auto huge = ParseJavaVersion("version \"99999999999999999999.1\"");
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message(),
            "strconv.Atoi: parsing \"99999999999999999999\": value out of range");
}

TEST(ProbeJavaTest, FailuresAndTimeLimit) {
  TempDir dir;
  // With no output to parse, the exit status becomes the message.
  WriteFile(dir / "silent", "#!/bin/sh\nexit 1\n", true);
  auto silent = ProbeJava(dir / "silent");
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().message(), "exit status 1");

  // With exec, sleep takes the place of the shell, so there is a single process to end. The 200 ms
  // limit passed below keeps the test short where the default would wait 15 seconds.
  WriteFile(dir / "hangs", "#!/bin/sh\nexec sleep 60\n", true);
  auto hangs = ProbeJava(dir / "hangs", std::chrono::milliseconds(200));
  ASSERT_FALSE(hangs.has_value());
  EXPECT_EQ(hangs.error().message(), "killed after the time limit of 200ms");

  // A failing exit with a version on the output still counts, as the output is what matters.
  WriteFile(dir / "odd", "#!/bin/sh\necho 'openjdk version \"17.0.1\"' >&2\nexit 2\n", true);
  auto odd = ProbeJava(dir / "odd");
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->major, 17);
}

// The path entry is too old, so the search fails, and the message must name the executable and the
// version it reported.
TEST(FindJavaTest, OnlyJava11OnThePathIsRefused) {
  TempDir dir;
  std::string java = FakeJava(dir / "bin", VersionText("11.0.2"));
  auto found = FindJava(FakeHost({{"PATH", dir / "bin"}}));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().message(),
            "Java 17+ required for JasperReports / DuckDB JDBC. Install a JDK 17+ or set JAVA_HOME. "
            "Checked: " + java + " (Java 11; need 17+)");
}

TEST(FindJavaTest, Java17OnThePathIsAccepted) {
  TempDir dir;
  std::string java = FakeJava(dir / "bin", VersionText("17.0.15"));
  // The first entry leads to no java here, so the one in the second entry must be found.
  auto found = FindJava(FakeHost({{"PATH", "relative/bin:" + dir / "bin"}}));
  ASSERT_TRUE(found.has_value()) << found.error().message();
  EXPECT_EQ(*found, java);
}

// Runs three searches over one folder tree: a JDK folder wins, nothing is found, and only unusable
// ones are found.
TEST(FindJavaTest, SearchOrder) {
  TempDir dir;
  std::string java11 = FakeJava(dir / "home11/bin", VersionText("11.0.2"));
  std::string jdk17 = FakeJava(dir / "jvm/jdk-17/bin", VersionText("17.0.2"));
  std::string zulu21 = FakeJava(dir / "jvm/zulu-21/bin", VersionText("21.0.2"));
  std::string java8 = FakeJava(dir / "jvm/java-8/bin", "java version \"1.8.0_202\"");
  // Java 22 would be accepted too, but a JDK folder has a match first, so the search path must not
  // be consulted.
  FakeJava(dir / "path/bin", VersionText("22"));

  // JAVA_HOME with a Java 11: passed over for the JDK folders, later names first.
  Host h = FakeHost({{"JAVA_HOME", dir / "home11"}, {"PATH", dir / "path/bin"}});
  h.jvmRoots = {dir / "jvm"};
  auto found = FindJava(h);
  ASSERT_TRUE(found.has_value()) << found.error().message();
  // In descending order the folders are zulu-21, jdk-17, java-8, so zulu-21 is probed first and
  // accepted.
  EXPECT_EQ(*found, zulu21);

  // A JAVA_HOME without bin/java is skipped without an entry; so is a missing search path.
  Host none = FakeHost({{"JAVA_HOME", dir / "missing"}});
  none.jvmRoots = {dir / "nojvm"};
  auto failed = FindJava(none);
  ASSERT_FALSE(failed.has_value());
  // No "Checked" part: no executable was there to be run.
  EXPECT_EQ(failed.error().message(),
            "Java 17+ required for JasperReports / DuckDB JDBC. Install a JDK 17+ or set JAVA_HOME");

  // Only old ones: each is listed, in the order probed.
  fs::remove_all(dir / "jvm/zulu-21");
  fs::remove_all(dir / "jvm/jdk-17");
  // Exits with success but prints no version, so the parser's message lands in the "unreadable"
  // entry.
  WriteFile(dir / "jvm/broken/bin/java", "#!/bin/sh\necho nothing useful\n", true);
  Host old = FakeHost({{"JAVA_HOME", dir / "home11"}});
  old.jvmRoots = {dir / "jvm"};
  auto refused = FindJava(old);
  ASSERT_FALSE(refused.has_value());
  // JAVA_HOME comes first, then the JDK folders in descending order, where java-8 precedes broken.
  EXPECT_EQ(refused.error().message(),
            "Java 17+ required for JasperReports / DuckDB JDBC. Install a JDK 17+ or set JAVA_HOME. "
            "Checked: " + java11 + " (Java 11; need 17+); " + java8 + " (Java 8; need 17+); " +
                (dir / "jvm/broken/bin/java") + " (unreadable: cannot parse java -version output)");
}

// A runtime folder: lib with a JasperReports jar, classes with the runner classes.
void MakeRuntimeFolder(const std::string& root, bool jars, bool compileRunner, bool previewRunner) {
  // Both folders are made in each case; the flags decide which files go in. Leaving one out gives
  // a folder that is not ready (no jar) or incomplete (a runner class missing).
  fs::create_directories(root + "/lib");
  fs::create_directories(root + "/classes/com/orvane/studio");
  // Empty files will do, as readiness is judged by file names and never by content.
  if (jars) WriteFile(root + "/lib/jasperreports-7.0.8.jar", "");
  if (compileRunner) WriteFile(root + "/classes/com/orvane/studio/CompileRunner.class", "");
  if (previewRunner) WriteFile(root + "/classes/com/orvane/studio/PreviewRunner.class", "");
}

// Keeps one good folder beside the program throughout, so each ORVANE_JASPER_HOME case shows
// whether the variable wins, fails or is passed over.
TEST(FindRuntimeFolderTest, DiscoveryOrder) {
  TempDir dir;
  MakeRuntimeFolder(dir / "app/tools/jasper-preview", true, true, true);
  WriteFile(dir / "app/orvane", "", true);

  // Beside the program.
  Host h = FakeHost({});
  h.exePath = dir / "app/orvane";
  auto beside = FindRuntimeFolder(h);
  ASSERT_TRUE(beside.has_value()) << beside.error().message();
  EXPECT_EQ(beside->LibDir, dir / "app/tools/jasper-preview/lib");
  EXPECT_EQ(beside->ClassDir, dir / "app/tools/jasper-preview/classes");

  // ORVANE_JASPER_HOME with the jars but no runner classes fails at once.
  MakeRuntimeFolder(dir / "home", true, false, true);
  // The good folder beside the program must not hide this failure: a home that was set but is
  // incomplete is reported.
  Host broken = FakeHost({{"ORVANE_JASPER_HOME", dir / "home"}});
  broken.exePath = dir / "app/orvane";
  auto failed = FindRuntimeFolder(broken);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "CompileRunner.class missing in " + (dir / "home/classes") +
                " \u2014 run scripts/build-runtime");

  // ORVANE_JASPER_HOME without jars is ignored.
  MakeRuntimeFolder(dir / "empty", false, true, true);
  // The spaces around the value check that it is trimmed before use.
  Host ignored = FakeHost({{"ORVANE_JASPER_HOME", "  " + (dir / "empty") + " "}});
  ignored.exePath = dir / "app/orvane";
  auto found = FindRuntimeFolder(ignored);
  ASSERT_TRUE(found.has_value()) << found.error().message();
  EXPECT_EQ(found->LibDir, dir / "app/tools/jasper-preview/lib");

  // A ready ORVANE_JASPER_HOME wins.
  MakeRuntimeFolder(dir / "chosen", true, true, true);
  Host chosen = FakeHost({{"ORVANE_JASPER_HOME", dir / "chosen"}});
  chosen.exePath = dir / "app/orvane";
  auto home = FindRuntimeFolder(chosen);
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(home->ClassDir, dir / "chosen/classes");
}

TEST(FindRuntimeFolderTest, WorkingFolderAncestors) {
  TempDir dir;
  MakeRuntimeFolder(dir / "tools/jasper-preview", true, true, true);
  fs::create_directories(dir / "a/b/c/d");
  Host h = FakeHost({});
  // From a/b/c/d the runtime is four levels up, reached on the fifth of the loop's six steps.
  h.workDir = dir / "a/b/c/d";
  auto found = FindRuntimeFolder(h);
  ASSERT_TRUE(found.has_value()) << found.error().message();
  EXPECT_EQ(found->LibDir, dir / "tools/jasper-preview/lib");

  // Six folders at most: W and its five nearest ancestors.
  fs::create_directories(dir / "a/b/c/d/e/f");
  // Now the six steps end at a, one level below the folder that holds tools, so the same runtime
  // is no longer found.
  h.workDir = dir / "a/b/c/d/e/f";
  auto tooDeep = FindRuntimeFolder(h);
  ASSERT_FALSE(tooDeep.has_value());
  EXPECT_EQ(tooDeep.error().message(),
            "JasperReports runtime not found. Run scripts/build-runtime (or make run) to build "
            "tools/jasper-preview");
}

TEST(FindRuntimeFolderTest, MissingPreviewRunnerIsRemembered) {
  TempDir dir;
  // This is the only candidate with a jar, so its failure is what the search returns in place of
  // the general "not found" message.
  MakeRuntimeFolder(dir / "w/tools/jasper-preview", true, true, false);
  Host h = FakeHost({});
  h.workDir = dir / "w";
  auto failed = FindRuntimeFolder(h);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "PreviewRunner.class missing in " +
                                          (dir / "w/tools/jasper-preview/classes") +
                                          " \u2014 run scripts/build-runtime");
}

TEST(FindRuntimeTest, JavaThenFolder) {
  TempDir dir;
  std::string java = FakeJava(dir / "bin", VersionText("17.0.15"));
  // Has a Java but no program path or working folder, so the folder search has no candidates at
  // all.
  Host h = FakeHost({{"PATH", dir / "bin"}});
  auto noFolder = FindRuntime(h);
  ASSERT_FALSE(noFolder.has_value());
  EXPECT_TRUE(noFolder.error().message().starts_with("JasperReports runtime not found"));

  MakeRuntimeFolder(dir / "tools/jasper-preview", true, true, true);
  h.workDir = dir.path();
  auto rt = FindRuntime(h);
  ASSERT_TRUE(rt.has_value()) << rt.error().message();
  EXPECT_EQ(rt->JavaBin, java);
  EXPECT_EQ(rt->ClassDir, dir / "tools/jasper-preview/classes");

  // The runtime folder is in place here, yet the error must be about Java, which is looked for
  // first.
  Host noJava = FakeHost({});
  noJava.workDir = dir.path();
  auto failed = FindRuntime(noJava);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().message().starts_with("Java 17+ required"));
}

TEST(ClasspathTest, ClassFolderThenJarsInNameOrder) {
  TempDir dir;
  // b.jar is written before a.jar so that the expected order doesn't simply follow creation.
  WriteFile(dir / "lib/b.jar", "");
  WriteFile(dir / "lib/a.jar", "");
  WriteFile(dir / "lib/notes.txt", "");
  // Neither the text file nor a jar in a subfolder may show up: only jars directly in lib count.
  WriteFile(dir / "lib/sub/c.jar", "");
  // Filled by position: JavaBin, LibDir, ClassDir. Reordering the fields of Runtime would swap
  // them without a compile error.
  Runtime rt{"java", dir / "lib", dir / "classes"};
  EXPECT_EQ(Classpath(rt), (dir / "classes") + ":" + (dir / "lib/a.jar") + ":" + (dir / "lib/b.jar"));
}

TEST(LastJSONLineTest, Cases) {
  struct Case {
    const char* output;
    const char* want;
  };
  // In the second case the later object wins over the first, and trimming takes off its indent and
  // carriage return. Without an object the text comes back whole, line breaks included.
  const Case cases[] = {
      {"log line\n{\"ok\":true}\nanother log line\n", "{\"ok\":true}"},
      {"{\"a\":1}\n  {\"b\":2}\r\ndone", "{\"b\":2}"},
      {"no json here\nat all", "no json here\nat all"},
      {"", ""},
      {"  {\"ok\":false}  ", "{\"ok\":false}"},
  };
  for (const auto& c : cases) EXPECT_EQ(LastJSONLine(c.output), c.want) << c.output;
}

}  // namespace
}  // namespace orvane::jasper
