/*
 * Checks the runner code with two kinds of runtime: a shell script in place of java, which gives
 * exact control over output, exit status and leftover files, and the real report runtime with
 * fixture designs. Tests of the real one begin with REQUIRE_RUNTIME and work in temporary folders.
 * Others inspect the command lines that RunnerCommand builds and the archives chosen for them.
 * Whether a request goes to the warm companion depends on the runtime's class folder and on an
 * environment variable that two guard structs set for a scope. Tests about ending processes learn
 * a process id first, end the run, and then poll /proc until the process is gone.
 */
#include "jasper/runner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "base/test_files.h"
#include "jasper/companion.h"
#include "jasper/workdirs.h"
#include "jasper/launch.h"

#include "base/strings.h"

namespace orvane::jasper {
namespace {

namespace fs = std::filesystem;

using testfiles::ReadFile;
using testfiles::TempDir;
using testfiles::WriteFile;

// Sorted because directory iteration has no defined order, so tests can compare the result with a
// literal list. Folders are listed too.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A runtime whose "java" is a shell script: the request (standard input) is in $REQ, the
// arguments in $ARGS, and $CLASS is the one after the class path.
Runtime FakeRuntime(const TempDir& dir, const std::string& body) {
  // cat reads standard input to its end before anything else, and ARGS is saved before the shifts
  // eat the arguments. The loop stops with -cp in $1, which puts the class path in $2 and the
  // class in $3.
  WriteFile(dir / "rt/java",
            "#!/bin/sh\nREQ=$(cat)\nARGS=\"$*\"\nwhile [ \"$1\" != -cp ]; do shift; done\nCLASS=$3\n" +
                body + "\n",
            true);
  fs::create_directories(dir / "rt/lib");
  fs::create_directories(dir / "rt/classes");
  return Runtime{dir / "rt/java", dir / "rt/lib", dir / "rt/classes"};
}

// Sets ORVANE_RUNNER_PER_CALL while it lives.
struct ForcePerCallHere {
  // The environment belongs to the whole process, and the destructor clears the variable instead
  // of restoring an earlier value, so these guards must not be nested.
  ForcePerCallHere() { ::setenv(std::string(kPerCallVariable).c_str(), "1", 1); }
  ~ForcePerCallHere() { ::unsetenv(std::string(kPerCallVariable).c_str()); }
};

TEST(RunnerTest, CompileRequestJSON) {
  EXPECT_EQ(CompileRequestJSON("/p/<a>.jasper", "/p/b&c.jrxml"),
            R"({"jasper":"/p/\u003ca\u003e.jasper","jrxml":"/p/b\u0026c.jrxml"})");
}

TEST(RunnerTest, WriteRequestFileIsPrivate) {
  TempDir dir;
  auto path = WriteRequestFile(dir.path(), ".compile-request-*.json", "{\"x\":1}");
  ASSERT_TRUE(path.has_value()) << path.error().message();
  std::string name = fs::path(*path).filename().string();
  EXPECT_TRUE(strings::HasPrefix(name, ".compile-request-")) << name;
  EXPECT_TRUE(strings::HasSuffix(name, ".json")) << name;
  EXPECT_EQ(ReadFile(*path), "{\"x\":1}");
  struct stat st{};
  ASSERT_EQ(stat(path->c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same pattern again must give another name, and empty content must still create a file.
  auto second = WriteRequestFile(dir.path(), ".compile-request-*.json", "");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *path);

  // A missing folder is not a name collision, so the first try ends the search. The expected text
  // is in lower case because ErrnoText lowers its first letter.
  auto missing = WriteRequestFile(dir / "missing", "r-*.json", "{}");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(strings::Contains(missing.error().message(), "no such file or directory"));
}

// Each row is a script for the fake java together with the reply CompileJRXML must make of it.
TEST(RunnerTest, CompileReplies) {
  struct Case {
    std::string name;
    std::string script;  // $JASPER is the output path
    bool ok;
    std::string category;
    // Left empty where the wording is not compared, as for the JSON parser's own error text.
    std::string message;
    std::vector<Diagnostic> errors;
    // Compared only for rows that succeed.
    int64_t bytes;
  };
  // The byte counts show which source wins: "12345" is a file of 5 bytes and the reply says 0, so
  // 5 is expected; the next row writes 1 byte but replies 77, so 77 is expected. The third row
  // replies no count and exits with 1, yet passes with the 2 bytes of its file.
  const std::vector<Case> cases = {
      {"reply between log lines",
       "echo starting; printf 12345 > \"$JASPER\"; echo '{\"ok\":true,\"bytes\":0}'; echo done",
       true, "", "", {}, 5},
      {"reply bytes win", "printf 1 > \"$JASPER\"; echo '{\"ok\":true,\"bytes\":77}'", true, "", "", {}, 77},
      {"failure status with ok reply", "printf 12 > \"$JASPER\"; echo '{\"ok\":true}'; exit 1", true,
       "", "", {}, 2},
      {"message only", "echo '{\"ok\":false,\"message\":\"bad design\"}'", false, "compilation",
       "bad design", {{0, 0, "bad design"}}, 0},
      {"runner category and errors",
       "echo '{\"ok\":false,\"category\":\"runtime\",\"message\":\"m\",\"errors\":[{\"line\":3,"
       "\"column\":4,\"message\":\"e1\"},{\"message\":\"e2\"}]}'",
       false, "runtime", "m", {{3, 4, "e1"}, {0, 0, "e2"}}, 0},
      // A runner stopped midway leaves its temporary file beside the output.
      {"no output", "touch \"$JASPER.77.tmp\"; mv \"$JASPER.77.tmp\" \"$(dirname \"$JASPER\")/.report.jasper.77.tmp\"; echo boom >&2; exit 3",
       false, "compilation", "exit status 3\nboom", {}, 0},
      {"no output, clean exit", "true", false, "compilation",
       "JasperReports compiler produced no output", {}, 0},
      {"not json", "echo '{not json'", false, "runtime", "", {}, 0},
      {"ok without file", "echo '{\"ok\":true,\"bytes\":9}'", false, "runtime", "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, because a compiled file left by an earlier row would satisfy "ok
    // without file".
    TempDir dir;
    std::string jrxml = dir / "out/report.jrxml";
    std::string jasper = dir / "out/report.jasper";
    WriteFile(jrxml, "<jasperReport/>");
    // The request arrives on standard input and names both paths.
    Runtime rt = FakeRuntime(
        dir, "test \"$CLASS\" = com.orvane.studio.CompileRunner || exit 9\n"
             "JASPER=$(printf '%s' \"$REQ\" | sed 's/.*\"jasper\":\"\\([^\"]*\\)\".*/\\1/')\n" +
                 c.script);
    // If the script finds another class than CompileRunner it exits with 9 and prints nothing,
    // which comes back as a "compilation" failure whose text matches no row.
    CompileReply r = CompileJRXML(rt, jrxml, jasper);
    EXPECT_EQ(r.ok, c.ok) << r.message;
    EXPECT_EQ(r.category, c.category);
    EXPECT_EQ(r.jrxml, jrxml);
    if (!c.message.empty()) {
      EXPECT_EQ(r.message, c.message);
    }
    if (c.ok) {
      EXPECT_EQ(r.jasper, jasper);
      EXPECT_EQ(r.bytes, c.bytes);
    }
    // Must be an ASSERT: the loop below indexes both lists by the expected size.
    ASSERT_EQ(r.errors.size(), c.errors.size());
    for (size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(r.errors[i].line, c.errors[i].line);
      EXPECT_EQ(r.errors[i].column, c.errors[i].column);
      EXPECT_EQ(r.errors[i].message, c.errors[i].message);
    }
    // Nothing but the design and its compiled file is written beside it.
    for (const auto& name : FilesIn(dir / "out")) {
      // In the "no output" row the script leaves ".report.jasper.77.tmp" here, so this also proves
      // that the cleanup runs after a failed compile.
      EXPECT_TRUE(name == "report.jrxml" || name == "report.jasper") << name;
    }
  }
}

// Covers the exact texts for faults of the runner itself, which the table above leaves open.
TEST(RunnerTest, CompileMessagesForRunnerFaults) {
  TempDir dir;
  std::string jrxml = dir / "r.jrxml";
  WriteFile(jrxml, "<jasperReport/>");

  // The line starts with a brace, so it is taken for the reply and fails only when parsed.
  Runtime notJson = FakeRuntime(dir, "echo '{oops'; echo trace >&2");
  CompileReply bad = CompileJRXML(notJson, jrxml, dir / "r.jasper");
  EXPECT_TRUE(strings::HasPrefix(bad.message, "Invalid compile runner response: ")) << bad.message;
  // For an unreadable reply the stack trace holds the whole trimmed output, a line break, and then
  // standard error.
  EXPECT_EQ(bad.stackTrace, "{oops\ntrace");

  // Claims success with exit status 0 but writes no file, so only the look at the disk can expose
  // it.
  Runtime noFile = FakeRuntime(dir, "echo '{\"ok\":true}'");
  CompileReply missing = CompileJRXML(noFile, jrxml, dir / "r.jasper");
  EXPECT_EQ(missing.message, "Compiled .jasper missing after success: stat " + (dir / "r.jasper") +
                                 ": no such file or directory");

  // The runner's own stack trace comes first and its standard error follows on a new line.
  Runtime trace = FakeRuntime(dir, "echo '{\"ok\":false,\"message\":\"m\",\"stackTrace\":\"at X\"}'; echo warn >&2");
  EXPECT_EQ(CompileJRXML(trace, jrxml, dir / "r.jasper").stackTrace, "at X\nwarn");

  // There is no program at this path, so the run itself returns an error and no output is ever
  // judged.
  Runtime gone{dir / "no-java", dir.path(), dir.path()};
  CompileReply notStarted = CompileJRXML(gone, jrxml, dir / "r.jasper");
  EXPECT_FALSE(notStarted.ok);
  EXPECT_EQ(notStarted.category, "runtime");
  EXPECT_TRUE(strings::HasPrefix(notStarted.message, "start ")) << notStarted.message;

  // The runner works in the design's folder. As that folder is missing, the start fails at the
  // change of directory and the message names the folder, not the design.
  CompileReply noFolder = CompileJRXML(noFile, dir / "missing/r.jrxml", dir / "missing/r.jasper");
  EXPECT_EQ(noFolder.category, "runtime");
  EXPECT_TRUE(strings::Contains(noFolder.message, ": chdir " + (dir / "missing") + ": no such file"))
      << noFolder.message;
}

// A runner that never ends is ended by its stop signal (the user's, or the program closing); a
// manual run with a time limit is stopped at it.
TEST(RunnerTest, HungRunnerEndsByItsStopSignalOrLimit) {
  TempDir dir;
  std::string jrxml = dir / "r.jrxml";
  WriteFile(jrxml, "<jasperReport/>");
  // exec puts sleep in the shell's own process, so the hung process is the one that was started.
  // The line on standard error comes first, to check that it is kept when the run is ended.
  Runtime rt = FakeRuntime(dir, "echo working >&2; exec sleep 60");
  // The thread holds its own copies of the signal and the text, because it runs on after this
  // lambda has returned. The 300 ms let the runner start and print before it is ended.
  auto later = [](std::shared_ptr<process::StopSignal> stop, std::string why) {
    return std::thread([stop, why] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop->Raise(why);
    });
  };
  auto stop = std::make_shared<process::StopSignal>();
  std::thread raise = later(stop, "the program is closing");
  CompileReply r = CompileJRXML(rt, jrxml, dir / "r.jasper", stop);
  // Joined before the checks, and before the variable takes a new thread below: assigning to a
  // thread that is still joinable ends the program.
  raise.join();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.category, "runtime");
  EXPECT_EQ(r.message, "The compile was ended: the program is closing");
  // What the runner wrote to standard error before it was ended arrives as the stack trace,
  // trimmed.
  EXPECT_EQ(r.stackTrace, "working");
  auto stopPreview = std::make_shared<process::StopSignal>();
  raise = later(stopPreview, "another report was opened");
  // The request names no paths, so this run is not offered to a companion and gets a process of
  // its own.
  PreviewRun ended = RunPreview(rt, PreviewCall{.request = "{}", .workDir = dir.path(), .stop = stopPreview});
  raise.join();
  EXPECT_EQ(ended.reply.category, "runtime");
  EXPECT_EQ(ended.reply.message, "The preview was ended: another report was opened");
  // Both runs must have taken their process groups with them; a leftover sleep would be listed
  // here.
  EXPECT_TRUE(process::RunningGroups().empty());
  std::string request = dir / "preview-1.json";
  WriteFile(request, "{}");
  // This overload takes no stop signal, so its time limit is what ends the sleeping script.
  PreviewRun p = RunPreview(rt, request, dir.path(), std::chrono::milliseconds(300));
  EXPECT_FALSE(p.reply.ok);
  EXPECT_EQ(p.reply.category, "runtime");
  EXPECT_EQ(p.reply.message, "JasperReports preview did not finish within 300ms and was stopped");
  // The request file goes before the runner starts, so it must be gone although the run never
  // finished.
  EXPECT_FALSE(fs::exists(request));
}

// Each row is a script for the fake java, run with an old PDF and a leftover temporary file
// already in place.
TEST(RunnerTest, PreviewReplies) {
  // printf turns %% into a single percent sign, so the file holds "%PDF-1.4 x", the content
  // expected on success.
  const std::string writePdf = "printf '%%PDF-1.4 x' > \"$PDF\"\n";
  struct Case {
    std::string name;
    std::string script;  // $PDF is the requested PDF
    bool ok;
    // Stays 0 for every failing row, even where the script claims 42 pages, because the reply is
    // taken over only after the PDF has been checked.
    int64_t pages;
    std::string category;
    // "{pdf}" is replaced by the row's real path before the comparison, since each row has a
    // folder of its own.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"reply between lines",
       writePdf + "echo 'filling'; echo '{\"ok\":true,\"pages\":3,\"pdf\":\"x\"}'; echo 'closing'", true, 3, "", ""},
      {"failure without category",
       "echo '{\"ok\":false,\"message\":\"Cannot connect\"}'", false, 0, "runtime", "Cannot connect"},
      {"runner category", "echo '{\"ok\":false,\"category\":\"sql\",\"message\":\"q\"}'", false, 0,
       "sql", "q"},
      {"no output", "echo oops >&2; exit 2", false, 0, "runtime", "exit status 2\noops"},
      {"no output, clean exit", "true", false, 0, "runtime",
       "JasperReports preview produced no output"},
      // A design can print a reply of its own and end the JVM: only a PDF of this run counts.
      {"forged reply without a PDF", "echo '{\"ok\":true,\"pages\":42}'; exit 0", false, 0, "runtime",
       "Failed to read preview PDF: open {pdf}: no such file or directory"},
      {"not a PDF", "echo hello > \"$PDF\"; echo '{\"ok\":true,\"pages\":1}'", false, 0, "runtime",
       "Failed to read preview PDF: {pdf} is not a PDF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string pdf = dir / "work/preview-1.pdf";
    // A PDF of an earlier run at the same path must not pass for this run's.
    WriteFile(pdf, "%PDF-1.4 old");
    // Has the shape the cleanup looks for, a dot, the PDF's name, a dot, and ".tmp" at the end, so
    // it must be gone after every row, failed ones included.
    WriteFile(dir / "work/.preview-1.pdf.123.tmp", "left by a killed run");
    // Three checks run before the row's own script: the class, the JVM option of previews, and the
    // request on standard input. If one fails the script exits with 9 and gives no reply, so the
    // row cannot pass.
    Runtime rt = FakeRuntime(
        dir, "test \"$CLASS\" = com.orvane.studio.PreviewRunner || exit 9\n"
             "case \"$ARGS\" in *-Dnet.snowflake.jdbc.enableBouncyCastle=true*) ;; *) exit 9;; esac\n"
             "case \"$REQ\" in *secret*) ;; *) exit 9;; esac\n"
             "PDF=$(printf '%s' \"$REQ\" | sed 's/.*\"pdf\":\"\\([^\"]*\\)\".*/\\1/')\n" + c.script);
    // The word the script looks for stands only in the password field, so it shows that the
    // request reached standard input unchanged.
    std::string request = json::Value{{"pdf", pdf}, {"password", "secret"}}.dump();
    PreviewRun r = RunPreview(rt, PreviewCall{.request = request, .workDir = dir / "work"});
    EXPECT_EQ(r.reply.ok, c.ok) << r.reply.message;
    EXPECT_EQ(r.reply.pages, c.pages);
    EXPECT_EQ(r.reply.category, c.category);
    if (!c.message.empty()) {
      EXPECT_EQ(r.reply.message, strings::ReplaceAll(c.message, "{pdf}", pdf));
    }
    // The new content is expected, not the "%PDF-1.4 old" written above. Failed rows carry no data
    // at all, even when a file was written.
    EXPECT_EQ(r.pdfData, c.ok ? "%PDF-1.4 x" : "");
    EXPECT_FALSE(fs::exists(dir / "work/.preview-1.pdf.123.tmp"));
  }

  // The file form (manual runs) reads the request and removes it before the runner starts.
  TempDir dir;
  // The script exits with 9 if the request file still exists or if its content did not arrive on
  // standard input. The answer "seen" therefore proves both the order of read and removal and the
  // handover.
  Runtime rt = FakeRuntime(dir, "test -f \"" + (dir / "work/preview-1.json") +
                                    "\" && exit 9\ncase \"$REQ\" in *secret*) ;; *) exit 9;; esac\n"
                                    "echo '{\"ok\":false,\"message\":\"seen\"}'");
  WriteFile(dir / "work/preview-1.json", "{\"password\":\"secret\"}");
  PreviewRun r = RunPreview(rt, dir / "work/preview-1.json", dir / "work");
  EXPECT_EQ(r.reply.message, "seen");
  EXPECT_FALSE(fs::exists(dir / "work/preview-1.json"));
}

// --- The real report runtime ---------------------------------------------------------------

bool InCI() {
  // getenv gives null for an unset variable, which must not reach the string constructor. Only the
  // exact text "true" counts.
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// The runtime built by scripts/build-runtime in this checkout.
std::optional<Runtime> RealRuntime() {
  Host h = Host::Current();
  // The original lookup is copied before it is replaced. If the new function called h.getenv
  // instead, it would call itself without end.
  auto base = h.getenv;
  h.getenv = [base](const std::string& name) {
    // Answers this one name with the checkout's own folder, whatever the environment says; other
    // names go through to the real lookup.
    if (name == "ORVANE_JASPER_HOME") return std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
    return base(name);
  };
  auto rt = FindRuntime(h);
  if (!rt) {
    // Records the failure without leaving the test, as a helper cannot end its caller; the empty
    // result tells REQUIRE_RUNTIME to return.
    ADD_FAILURE_AT(__FILE__, __LINE__) << "report runtime: " << rt.error().message();
    return std::nullopt;
  }
  return *rt;
}

// A macro because both the skip and the return have to leave the test function itself. Outside CI
// a missing jar skips the test; in CI that check is passed over, so a missing runtime fails in
// RealRuntime. The name given becomes a reference into a local optional, which lives until the
// test ends.
#define REQUIRE_RUNTIME(rt)                                                             \
  if (!InCI() && !fs::exists(std::string(ORVANE_SOURCE_DIR) +                           \
                             "/tools/jasper-preview/lib/orvane-report-runtime.jar")) {   \
    GTEST_SKIP() << "report runtime not built (scripts/build-runtime)";                 \
  }                                                                                     \
  auto rt##_found = RealRuntime();                                                      \
  if (!rt##_found) return;                                                              \
  const Runtime& rt = *rt##_found

std::string Fixture(const std::string& name) {
  return std::string(ORVANE_SOURCE_DIR) + "/src/jasper/testdata/" + name;
}

// Copies a fixture into dir as <base>.jrxml and compiles it to <base>.jasper.
CompileReply CompileFixture(const Runtime& rt, const TempDir& dir, const std::string& fixture,
                            const std::string& base) {
  // The copy makes the compiler write into dir instead of the source tree. copy_file throws when
  // the target exists, so each base name can be used only once in a folder.
  fs::copy_file(Fixture(fixture), dir / (base + ".jrxml"));
  return CompileJRXML(rt, dir / (base + ".jrxml"), dir / (base + ".jasper"));
}

// The basic round trip with the real compiler: a reply of success, a file on disk, and nothing
// else beside it.
TEST(RealRunnerTest, CompilesAJasperReports7Design) {
  REQUIRE_RUNTIME(rt);
  TempDir dir;
  CompileReply r = CompileFixture(rt, dir, "items.jrxml", "items");
  ASSERT_TRUE(r.ok) << r.category << ": " << r.message << "\n" << r.stackTrace;
  EXPECT_EQ(r.jasper, dir / "items.jasper");
  EXPECT_GT(r.bytes, 0);
  // The count in the reply must match the file on disk, whether it came from the runner or from
  // the file size.
  EXPECT_EQ(static_cast<uintmax_t>(r.bytes), fs::file_size(dir / "items.jasper"));
  // The exact list also rules out a request file or a temporary file left in the folder.
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"items.jasper", "items.jrxml"}));
}

// A design with a wrong expression must give one diagnostic that leads to the place, not just a
// general failure.
TEST(RealRunnerTest, BadExpressionIsNamed) {
  REQUIRE_RUNTIME(rt);
  TempDir dir;
  CompileReply r = CompileFixture(rt, dir, "bad-expression.jrxml", "bad");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.category, "compilation");
  ASSERT_EQ(r.errors.size(), 1u) << r.message;
  EXPECT_TRUE(strings::Contains(r.errors[0].message, "$F{name}.noSuchMethod()")) << r.errors[0].message;
  EXPECT_TRUE(strings::Contains(r.errors[0].message, "5d9e1c1a-7b3f-4e55-8f0b-2a6c4d1e7f10"))
      << r.errors[0].message;
  // This is a line number in the fixture, so adding or removing lines above the expression there
  // changes it.
  EXPECT_EQ(r.errors[0].line, 20);
  EXPECT_TRUE(strings::Contains(r.message, "$F{name}.noSuchMethod()")) << r.message;
  // A refused design must not leave a compiled file that a later preview could pick up.
  EXPECT_FALSE(fs::exists(dir / "bad.jasper"));
}

// Goes through the whole chain: compile, write the request to a file, preview through the overload
// that reads it, then read the text of the PDF.
TEST(RealRunnerTest, PreviewOfThreeCollectionRows) {
  REQUIRE_RUNTIME(rt);
  TempDir dir;
  CompileReply c = CompileFixture(rt, dir, "items-collection.jrxml", "items");
  ASSERT_TRUE(c.ok) << c.message;

  // The rows travel in the request, so no database is needed. The quantities 3, 5 and 7 add up to
  // the 15 expected in the total, and "West" comes from the Region parameter.
  json::Value request = {
      {"jasper", dir / "items.jasper"},
      {"pdf", dir / "work/preview-1.pdf"},
      {"parameters", {{"Region", {{"type", "Text"}, {"value", "West"}}}}},
      {"collectionData",
       json::Value::array({{{"name", "Apple"}, {"qty", 3}, {"sold_on", "2024-03-01"}},
                           {{"name", "Banana"}, {"qty", 5}, {"sold_on", "2024-03-02"}},
                           {{"name", "Cherry"}, {"qty", 7}, {"sold_on", "2024-03-03"}}})},
      {"wmsAuth", {{"conn", {{"baseUrl", "http://maps.invalid"}, {"username", "u"}, {"password", "p4ss-w0rd-x"}}}}},
  };
  // Must come before WriteRequestFile, which opens a file in the folder but does not create the
  // folder.
  fs::create_directories(dir / "work");
  auto path = WriteRequestFile(dir / "work", "preview-*.json", request.dump());
  ASSERT_TRUE(path.has_value());
  PreviewRun r = RunPreview(rt, *path, dir / "work");
  ASSERT_TRUE(r.reply.ok) << r.reply.category << ": " << r.reply.message << "\n" << r.reply.stackTrace;
  EXPECT_EQ(r.reply.pages, 1);
  // The map service's password goes in with the request and must not come back in anything the
  // runner printed.
  EXPECT_FALSE(strings::Contains(r.out + r.err, "p4ss-w0rd-x"));

  // pdftotext is looked up by name, so it must be installed. The "-" makes it write the text to
  // its standard output.
  auto text = process::Run(process::Command{.path = "pdftotext", .args = {dir / "work/preview-1.pdf", "-"}});
  ASSERT_TRUE(text.has_value()) << text.error().message();
  for (const char* want : {"Items report", "Apple qty 3 on 2024-03-01", "Banana qty 5 on 2024-03-02",
                           "Cherry qty 7 on 2024-03-03", "Total 15 in West"}) {
    EXPECT_TRUE(strings::Contains(text->out, want)) << want << " not in:\n" << text->out;
  }
}


// Polls every 10 ms, up to 6000 times, so about a minute at most. A stat file that cannot be read
// means the process is gone, and state Z means it has ended and only waits to be collected by its
// parent. The fields are split at blanks, which suits process names without one. A survivor is
// killed before false is returned, so a failing test does not leave it running.
bool Gone(pid_t pid) {
  for (int i = 0; i < 6000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string p, comm, state;
    if (!(stat >> p >> comm >> state) || state == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  return false;
}

// The file may not exist yet or still be empty, and both simply lead to another try. After 6000
// tries of 10 ms the answer is 0, so callers must check for a positive id before using it.
pid_t WaitForPid(const std::string& file) {
  for (int i = 0; i < 6000; ++i) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Every file below dir, read whole, with its name.
std::string AllFiles(const std::string& dir) {
  // File names are part of the text, so a search of the result finds a word in a name as well as
  // in the content. Whatever is not a regular file is left out.
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) all += e.path().string() + "\n" + ReadFile(e.path().string()) + "\n";
  }
  return all;
}

// Tests search replies, output and files for this text, so it must not appear in a fixture or a
// test's own files, where it would be found for the wrong reason.
constexpr const char* kSecret = "PW-s3cret-Probe";

// The probe design compiled into dir, and a preview request of it with one parameter naming a
// file in dir.
json::Value ProbeRequest(const Runtime& rt, const TempDir& dir, const std::string& param,
                         const std::string& file) {
  // Uses EXPECT because a function that returns a value cannot hold a fatal ASSERT. A failed
  // compile is still reported, and the caller goes on with the request.
  CompileReply c = CompileFixture(rt, dir, "probe.jrxml", "probe");
  EXPECT_TRUE(c.ok) << c.message << c.stackTrace;
  // The PDF's folder has to exist before the preview that writes into it and works in it.
  fs::create_directories(dir / "work");
  return {{"jasper", dir / "probe.jasper"},
          {"pdf", dir / "work/preview-1.pdf"},
          {"parameters", {{param, {{"type", "Text"}, {"value", dir / file}}}}},
          {"collectionData", json::Value::array()},
          {"username", "bob"},
          {"password", kSecret}};
}

TEST(RealRunnerTest, ADesignFindsNoRequestAndLeavesNoProcess) {
  REQUIRE_RUNTIME(rt);
  TempDir dir;
  json::Value request = ProbeRequest(rt, dir, "SleepPidFile", "sleep.pid");
  // The secret now stands in two places of the request, the database login and the map service
  // login, and neither may leak.
  request["wmsAuth"] = {{"c", {{"baseUrl", "http://maps.invalid"}, {"username", "u"}, {"password", kSecret}}}};
  PreviewRun r = RunPreview(rt, PreviewCall{.request = request.dump(), .workDir = dir / "work"});
  ASSERT_TRUE(r.reply.ok) << r.reply.message << "\n" << r.reply.stackTrace;

  auto text = process::Run(process::Command{.path = "pdftotext", .args = {dir / "work/preview-1.pdf", "-"}});
  ASSERT_TRUE(text.has_value());
  // The text may be broken over lines anywhere, so line breaks become blanks before words are
  // searched for.
  std::string pdf = strings::ReplaceAll(text->out, "\n", " ");
  EXPECT_TRUE(strings::Contains(pdf, "com.orvane.studio.PreviewRunner")) << pdf;  // it did look
  EXPECT_FALSE(strings::Contains(pdf, kSecret)) << pdf;
  EXPECT_FALSE(strings::Contains(pdf, ".json")) << pdf;
  EXPECT_FALSE(strings::Contains(pdf, "collectionData")) << pdf;
  // Covers every file below the folder, the compiled design and the process id file included, and
  // both tails of the runner's output.
  EXPECT_FALSE(strings::Contains(AllFiles(dir.path()) + r.out + r.err, kSecret));
  // The PDF must be the only file in the working folder: no request, no temporary file.
  EXPECT_EQ(FilesIn(dir / "work"), (std::vector<std::string>{"preview-1.pdf"}));

  // The background process the design started (its id is in the PDF) ended with the preview.
  size_t at = pdf.find("bg: ");
  ASSERT_NE(at, std::string::npos) << pdf;
  // Skips the 4 characters of "bg: ". atoi stops at the first character that is not a digit and
  // gives 0 when there is none, which the next check catches.
  pid_t sleeper = std::atoi(pdf.c_str() + at + 4);
  ASSERT_GT(sleeper, 0) << pdf;
  EXPECT_TRUE(Gone(sleeper)) << "the design's sleep survived the preview";
}

// Shows that the JVM does not depend on the program's own cleanup: SIGKILL leaves the program no
// chance to run any.
TEST(RealRunnerTest, KillingTheProgramEndsThePreview) {
  REQUIRE_RUNTIME(rt);
  TempDir dir;
  json::Value request = ProbeRequest(rt, dir, "HoldPidFile", "jvm.pid");
  // A stand-in for the program, killed while its preview's JVM is filling.
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  // Only the forked child comes here. It leaves through _exit, so it does not run the destructors
  // that would delete the parent's temporary folder, nor go on with the other tests.
  if (program == 0) {
    RunPreview(rt, PreviewCall{.request = request.dump(), .workDir = dir / "work"});
    ::_exit(0);
  }
  // The file appears once the design is being filled, so the kill below falls in the middle of a
  // running preview.
  pid_t jvm = WaitForPid(dir / "jvm.pid");
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  // Checked only after the child has been killed and collected, so a failure here does not leave
  // it behind.
  ASSERT_GT(jvm, 0) << "the preview never started filling";
  // The JVM was not started by this process, so it cannot be waited for with waitpid; Gone watches
  // /proc instead.
  EXPECT_TRUE(Gone(jvm)) << "the JVM outlived the program";
  EXPECT_FALSE(strings::Contains(AllFiles(dir.path()), kSecret));
}

// A run has no time limit; its stop signal ends it at once, the JVM's process group with it.
TEST(RealRunnerTest, AStopSignalEndsTheRunAndItsJVM) {
  REQUIRE_RUNTIME(rt);
  // With a process of its own for the run, the id in the file is that run's JVM, and its end can
  // be tied to the stop signal.
  ForcePerCallHere perCall;
  TempDir dir;
  json::Value request = ProbeRequest(rt, dir, "HoldPidFile", "jvm.pid");
  auto stop = std::make_shared<process::StopSignal>();
  // Written by the thread below and read only after join, so it needs no lock.
  PreviewRun r;
  auto t0 = std::chrono::steady_clock::now();
  std::thread run([&] { r = RunPreview(rt, PreviewCall{.request = request.dump(), .workDir = dir / "work", .stop = stop}); });
  pid_t jvm = WaitForPid(dir / "jvm.pid");
  // Raised even when no process id was found, so the thread can end and be joined before the
  // ASSERT may leave the test.
  stop->Raise("a newer preview of this report started");
  run.join();
  ASSERT_GT(jvm, 0) << "the preview never started filling";
  // The time counts from before the run, so it includes the JVM's start; the generous bound only
  // tells an ended run from one that went on holding.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(50)) << "the run was not ended";
  EXPECT_FALSE(r.reply.ok);
  EXPECT_EQ(r.reply.category, "runtime");
  EXPECT_EQ(r.reply.message, "The preview was ended: a newer preview of this report started");
  EXPECT_TRUE(Gone(jvm)) << "the JVM outlived its run";
  EXPECT_TRUE(process::RunningGroups().empty());
}

// A loopback port that accepts and then never answers.
class SilentServer {
 public:
  // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
  // back. accept is never called: the system completes connections from the listen queue, so a
  // client gets through and then waits for bytes that do not come.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    // Goes in as the size of the buffer; getsockname needs it set beforehand.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The port number is copied out before the server's destructor closes the socket, so a later
// connection to it is refused.
int ClosedPort() {
  SilentServer s;  // bound, then closed again: nothing listens there afterwards
  return s.port();
}

// Brings the database login to fail in four ways and then searches everything a user or a log
// could see for the password.
TEST(RealRunnerTest, NoPasswordInAnyReplyErrorOrFile) {
  REQUIRE_RUNTIME(rt);
  TempDir dir;
  CompileReply c = CompileFixture(rt, dir, "items.jrxml", "items");
  ASSERT_TRUE(c.ok) << c.message;
  SilentServer silent;
  const std::string closed = fmt::format("127.0.0.1:{}", ClosedPort());
  struct Case {
    std::string name;
    std::string url;
    std::string driver;
    // Sent in the request's own password field; empty where the row has the password only in the
    // address.
    std::string password;
    // All the forms to search for, as a message may hold the password whole, in part or escaped.
    std::vector<std::string> secrets;
  };
  // The tab row looks for three forms: the password with a real tab, the part after the tab, in
  // case a message was cut there, and the form with a backslash and a t, as JSON text would write
  // it.
  const std::vector<Case> cases = {
      {"address the driver rejects", "jdbc:nosuch://bob:PW-in-url-1@" + closed + "/db", "", "",
       {"PW-in-url-1"}},
      {"password parameter holding a tab", "jdbc:postgresql://" + closed + "/db?password=PW\ttab-2",
       "org.postgresql.Driver", "", {"PW\ttab-2", "tab-2", "PW\\ttab-2"}},
      {"refused server", "jdbc:postgresql://bob:PW-info-3@" + closed + "/db", "org.postgresql.Driver",
       "PW-refused-3", {"PW-refused-3", "PW-info-3"}},
      {"server that never answers",
       fmt::format("jdbc:postgresql://127.0.0.1:{}/db", silent.port()), "org.postgresql.Driver",
       "PW-silent-4", {"PW-silent-4"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Separate from the folder with the compiled design, so AllFiles reads only what this run left
    // behind.
    TempDir work;
    json::Value request = {{"jasper", dir / "items.jasper"},
                           {"pdf", work / "preview-1.pdf"},
                           {"parameters", json::Value::object()},
                           {"jdbcUrl", k.url},
                           {"jdbcDriver", k.driver},
                           {"username", "bob"},
                           {"password", k.password}};
    // The login limit follows the time left, so the silent server costs seconds, not minutes.
    PreviewRun r = RunPreview(rt, PreviewCall{.request = request.dump(), .workDir = work.path(),
                                              .timeout = std::chrono::seconds(9)});
    EXPECT_FALSE(r.reply.ok);
    // Holds for the silent server as well: the runner itself must give up the login before the 9
    // seconds are over, as a run stopped at its limit would come back as "runtime".
    EXPECT_EQ(r.reply.category, "sql") << r.reply.message << "\n" << r.err;
    // Gathers the reply, both output tails and every file in the working folder into one text, so
    // each secret needs one search.
    std::string everything = r.reply.message + r.reply.stackTrace + r.out + r.err + AllFiles(work.path());
    for (const auto& secret : k.secrets) EXPECT_FALSE(strings::Contains(everything, secret)) << everything;
  }
}

// Any replaced jar, even one of the same size and time, gives another key: its archive is not used.
TEST(ArchiveTest, AReplacedJarRetiresTheArchive) {
  TempDir dir;
  WriteFile(dir / "rt/lib/a.jar", "aaaa");
  WriteFile(dir / "rt/lib/b.jar", "bbbb");
  fs::create_directories(dir / "rt/classes");
  // A java path with a release file one level above its bin folder, the layout of a JDK; the test
  // later changes that file to act as another build.
  WriteFile(dir / "jdk/bin/java", "#!/bin/sh\n", true);
  WriteFile(dir / "jdk/release", "JAVA_VERSION=\"25\"\n");
  Runtime rt{dir / "jdk/bin/java", dir / "rt/lib", dir / "rt/classes"};
  std::string key = ArchiveKey(rt);
  EXPECT_EQ(key.size(), 32u);
  // Asking twice without a change must give the same key, or no archive would ever be found again.
  EXPECT_EQ(ArchiveKey(rt), key);
  // A file under the key's name is enough for the lookup; its content here is no real archive.
  WriteFile(ArchiveBase(rt, kPreviewRunnerClass, key) + ".aot", "archive");
  auto found = FindArchive(rt, kPreviewRunnerClass);
  ASSERT_TRUE(found.has_value());
  process::Command cmd = RunnerCommand(rt, RunnerStart{.className = std::string(kPreviewRunnerClass)});
  EXPECT_TRUE(std::find(cmd.args.begin(), cmd.args.end(), "-XX:AOTCache=" + *found) != cmd.args.end());
  // The archive written above carries the preview runner's name, so the compile runner must not
  // pick it up.
  EXPECT_FALSE(FindArchive(rt, kCompileRunnerClass).has_value());
  // The eager compile of trained methods is an option of AOT caches alone: older JVMs refuse it.
  EXPECT_EQ(ArchiveFlags("/a/P.aot"), (std::vector<std::string>{"-XX:+UnlockExperimentalVMOptions",
                                                                "-XX:+AOTCompileEagerly", "-XX:AOTCache=/a/P.aot"}));
  EXPECT_EQ(ArchiveFlags("/a/P.jsa"), (std::vector<std::string>{"-XX:SharedArchiveFile=/a/P.jsa"}));
  // The warm runner takes the archive's classes, not what the quick start's training compiled.
  EXPECT_EQ(CompanionArchiveFlags("/a/P.aot"),
            (std::vector<std::string>{"-XX:+UnlockDiagnosticVMOptions", "-XX:-AOTReplayTraining", "-XX:AOTCache=/a/P.aot"}));
  // Only AOT caches make a difference between the two functions; for the older kind of archive
  // both give the same flags.
  EXPECT_EQ(CompanionArchiveFlags("/a/P.jsa"), ArchiveFlags("/a/P.jsa"));

  // Same size, the old modification time put back, new content.
  struct stat before{};
  // The times must be read before the swap, because they are put back on the new file afterwards.
  ASSERT_EQ(::stat((dir / "rt/lib/b.jar").c_str(), &before), 0);
  // Written beside the jar and renamed over it, the way a jar is replaced rather than edited.
  // "BBBB" has the 4 bytes of the old content.
  WriteFile(dir / "rt/lib/b.jar.new", "BBBB");
  fs::rename(dir / "rt/lib/b.jar.new", dir / "rt/lib/b.jar");
  // utimensat expects the access time first and the modification time second. After this call,
  // size and modification time both match the old jar, so a key built on these two alone would not
  // change.
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "rt/lib/b.jar").c_str(), times, 0), 0);
  EXPECT_NE(ArchiveKey(rt), key);
  EXPECT_FALSE(FindArchive(rt, kPreviewRunnerClass).has_value());
  // The command is built anew, since the earlier one still names the archive of the old key.
  cmd = RunnerCommand(rt, RunnerStart{.className = std::string(kPreviewRunnerClass)});
  for (const auto& a : cmd.args) EXPECT_FALSE(strings::HasPrefix(a, "-XX:AOTCache")) << a;

  // Another Java build too; and a class folder with files maps no archive at all.
  std::string now = ArchiveKey(rt);
  // Only the version text changes here, while the path of java stays the same.
  WriteFile(dir / "jdk/release", "JAVA_VERSION=\"25.0.1\"\n");
  EXPECT_NE(ArchiveKey(rt), now);
  // The other kind of archive, stored under the new key, must be found too; this also shows that
  // the class file added next is what turns the lookup off.
  WriteFile(ArchiveBase(rt, kPreviewRunnerClass, ArchiveKey(rt)) + ".jsa", "archive");
  EXPECT_TRUE(FindArchive(rt, kPreviewRunnerClass).has_value());
  WriteFile(dir / "rt/classes/x.class", "");
  EXPECT_FALSE(FindArchive(rt, kPreviewRunnerClass).has_value());
}

// Pins the order of the arguments: fixed JVM flags, deadline, the caller's JVM options, class
// path, class, and the class's own arguments. Java takes whatever follows the class name as
// arguments of the program, so JVM options have to stand before it.
TEST(ArchiveTest, RunnerCommandLine) {
  Runtime rt{"/jdk/bin/java", "/rt/lib", "/rt/classes"};
  process::Command cmd = RunnerCommand(rt, RunnerStart{.className = "com.orvane.studio.CompileRunner",
                                                       .args = {"x"},
                                                       .jvmArgs = {"-Da=b"},
                                                       .dir = "/w",
                                                       .input = "{}",
                                                       .timeout = std::chrono::seconds(2)});
  EXPECT_EQ(cmd.path, "/jdk/bin/java");
  const auto n = static_cast<std::ptrdiff_t>(kRunnerJvmFlags.size());
  // Stops the test before the index and the iterator steps below could run past the end of a short
  // list.
  ASSERT_GE(cmd.args.size(), kRunnerJvmFlags.size() + 5);
  EXPECT_EQ(std::vector<std::string>(cmd.args.begin(), cmd.args.begin() + n), kRunnerJvmFlags);
  // Only the start is compared, as the value is not fixed by the test. The argument is there
  // because the call sets a timeout; without one it is left out.
  EXPECT_TRUE(strings::HasPrefix(cmd.args[n], "-Dorvane.runner.deadline=")) << cmd.args[n];
  EXPECT_EQ(std::vector<std::string>(cmd.args.begin() + n + 1, cmd.args.end()),
            (std::vector<std::string>{"-Da=b", "-cp", "/rt/classes", "com.orvane.studio.CompileRunner", "x"}));
  EXPECT_EQ(cmd.input, "{}");
  EXPECT_EQ(cmd.dir, "/w");
  // The well-known SHA-256 test value for the three letters "abc".
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The warm runner's young generation: 384 MiB where the default heap allows, else the third of
// that heap the JVM would give it; none on a machine too small to spare 16 MiB or of unknown memory.
TEST(ArchiveTest, CompanionYoungGeneration) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // The JVM's default heap is a quarter of the memory and the young part a third of that. For 4
  // GiB this is 1024 / 3 = 341 MiB and for 2 GiB 512 / 3 = 170. For 5 GiB it would be 426, so the
  // cap of 384 applies. An eighth of a GiB gives about 10 MiB, below 16, so there is no flag.
  const std::pair<uint64_t, std::string> cases[] = {
      {24 * kGiB, "-Xmn384m"}, {uint64_t{5} * kGiB, "-Xmn384m"}, {4 * kGiB, "-Xmn341m"},
      {2 * kGiB, "-Xmn170m"},  {kGiB / 8, ""},                   {0, ""}};
  for (const auto& [bytes, flag] : cases) EXPECT_EQ(CompanionYoungGenFlag(bytes), flag) << bytes;
  EXPECT_GT(MachineMemoryBytes(), uint64_t{0});
  // Last before the class path, unless the options size the heap; never for the per-call runs.
  Runtime rt{"/jdk/bin/java", "/rt/lib", "/rt/classes"};
  const std::string young = CompanionYoungGenFlag(MachineMemoryBytes());
  // Collects the -Xmn flags of a command and checks in passing that the last one stands directly
  // before the class path, after the caller's own option.
  auto youngFlags = [&](const Runtime& r, std::string_view cls) {
    process::Command cmd = RunnerCommand(r, RunnerStart{.className = std::string(cls), .jvmArgs = {"-Da=b"}});
    auto cp = std::find(cmd.args.begin(), cmd.args.end(), "-cp");
    std::vector<std::string> found;
    for (const auto& a : cmd.args) {
      if (strings::HasPrefix(a, "-Xmn")) found.push_back(a);
    }
    EXPECT_TRUE(found.empty() || *(cp - 1) == found.back()) << cls;
    return found;
  };
  EXPECT_EQ(youngFlags(rt, kCompanionClass), std::vector<std::string>{young});
  EXPECT_TRUE(youngFlags(rt, kPreviewRunnerClass).empty());
  Runtime small = rt;
  // A heap limit among the runtime's own options means the heap is already sized, so no young size
  // may be added.
  small.extraJvmArgs = {"-Xmx64m"};
  EXPECT_TRUE(youngFlags(small, kCompanionClass).empty());
  // Companion and per-call runs have separate lists of fixed flags, chosen by the class name.
  EXPECT_EQ(RunnerJvmFlags(kCompanionClass), kCompanionJvmFlags);
  EXPECT_EQ(RunnerJvmFlags(kPreviewRunnerClass), kRunnerJvmFlags);
}

// Compiles and previews have no time limit: their launch sets no limit on the process and tells
// the runner no deadline, by default and on the paths the engines take.
TEST(RunnerTest, CompileAndPreviewRunsHaveNoTimeLimit) {
  EXPECT_EQ(JavaCall{}.timeout.count(), 0);
  EXPECT_EQ(PreviewCall{}.timeout.count(), 0);
  Runtime fixed{"/jdk/bin/java", "/rt/lib", "/rt/classes"};
  // The companion is checked too, because it serves the same compiles and previews.
  for (std::string_view cls : {kCompileRunnerClass, kPreviewRunnerClass, kCompanionClass}) {
    process::Command cmd = RunnerCommand(fixed, RunnerStart{.className = std::string(cls)});
    EXPECT_EQ(cmd.timeout.count(), 0) << cls;
    // The runner must not be told a deadline either, as it could otherwise give up by itself
    // although its process has no limit.
    for (const auto& a : cmd.args) EXPECT_FALSE(strings::Contains(a, kDeadlineProperty)) << cls << ": " << a;
  }
  // What the runners are started with, as the fake java sees it.
  ForcePerCallHere perCall;
  TempDir dir;
  // Answers with its own argument list as the message of a refusal, so the test can read the real
  // command line out of the reply.
  Runtime rt = FakeRuntime(dir, "echo \"{\\\"ok\\\":false,\\\"message\\\":\\\"$ARGS\\\"}\"");
  WriteFile(dir / "r.jrxml", "<jasperReport/>");
  CompileReply c = CompileJRXML(rt, dir / "r.jrxml", dir / "r.jasper");
  EXPECT_TRUE(strings::Contains(c.message, "CompileRunner")) << c.message;
  EXPECT_FALSE(strings::Contains(c.message, kDeadlineProperty)) << c.message;
  // The folder need not exist: the script refuses, so the PDF is never looked for, and the
  // removals before and after the run pass over missing files.
  PreviewRun p = RunPreview(rt, PreviewCall{.request = R"({"pdf":"/nowhere/p.pdf"})", .workDir = dir.path()});
  EXPECT_TRUE(strings::Contains(p.reply.message, "PreviewRunner")) << p.reply.message;
  EXPECT_FALSE(strings::Contains(p.reply.message, kDeadlineProperty)) << p.reply.message;
}

// Accepts the flag of either archive kind, because which one is made depends on the Java in use.
bool UsesArchive(const Runtime& rt, std::string_view cls) {
  process::Command cmd = RunnerCommand(rt, RunnerStart{.className = std::string(cls)});
  return std::any_of(cmd.args.begin(), cmd.args.end(), [](const std::string& a) {
    return strings::HasPrefix(a, "-XX:AOTCache=") || strings::HasPrefix(a, "-XX:SharedArchiveFile=");
  });
}

// The archives follow the jars: a replaced jar is run without its old archive and its new classes
// answer; making the archives again replaces the stale ones; an archive that does not map never
// fails a run.
TEST(RealRunnerTest, ArchivesFollowTheJars) {
  REQUIRE_RUNTIME(real);
  TempDir dir;
  // The real jars through links, so this runtime has archives of its own.
  fs::create_directories(dir / "rt/lib");
  fs::create_directories(dir / "rt/classes");
  // Links give this runtime a library folder of its own without copying the jars.
  for (const auto& e : fs::directory_iterator(real.LibDir)) {
    fs::create_symlink(e.path(), dir / ("rt/lib/" + e.path().filename().string()));
  }
  Runtime rt{real.JavaBin, dir / "rt/lib", dir / "rt/classes"};
  std::string training = std::string(ORVANE_SOURCE_DIR) + "/runtime/training/report.jrxml";
  auto made = BuildArchives(rt, training);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  // Both entries matter further down: the first one is compared after the rebuild and then
  // overwritten.
  ASSERT_EQ(made->size(), 2u);
  EXPECT_TRUE(UsesArchive(rt, kCompileRunnerClass));
  EXPECT_TRUE(CompileFixture(rt, dir, "items.jrxml", "items").ok);

  // A runner jar with other classes in place of the old one.
  std::string jdk = fs::path(rt.JavaBin).parent_path().string();
  // A plain Java runtime has no compiler or jar tool, so the rest of the test is skipped there;
  // the checks above have already run.
  if (!fs::exists(jdk + "/javac") || !fs::exists(jdk + "/jar")) GTEST_SKIP() << "no javac beside " << rt.JavaBin;
  // Reads its input to the end, so the request can be written in full, and then gives a fixed
  // refusal. Its message can only come from this class.
  WriteFile(dir / "src/com/orvane/studio/CompileRunner.java",
            "package com.orvane.studio;\npublic final class CompileRunner {\n  public static void main(String[] a) "
            "throws Exception {\n    System.in.readAllBytes();\n    System.out.println(\"{\\\"ok\\\":false,"
            "\\\"message\\\":\\\"new classes\\\"}\");\n  }\n}\n");
  auto javac = process::Run({.path = jdk + "/javac", .args = {"-d", dir / "new", dir / "src/com/orvane/studio/CompileRunner.java"}});
  ASSERT_TRUE(javac && javac->Success()) << (javac ? javac->err : javac.error().message());
  std::string runnerJar = dir / ("rt/lib/" + std::string(kRunnerJar));
  // The link has to go first, so that the jar made next is a file of this runtime and the real jar
  // stays as it is.
  fs::remove(runnerJar);
  auto jar = process::Run({.path = jdk + "/jar", .args = {"cf", runnerJar, "-C", dir / "new", "."}});
  ASSERT_TRUE(jar && jar->Success());
  EXPECT_FALSE(UsesArchive(rt, kCompileRunnerClass));
  // The message proves that the classes of the new jar ran and not those kept in the old archive.
  EXPECT_EQ(CompileFixture(rt, dir, "items.jrxml", "again").message, "new classes");

  // The real jar back, as a new file: the archives are made anew and the stale ones go.
  fs::remove(runnerJar);
  // Copied this time, not linked: the content is the original again, but the file is new.
  fs::copy_file(real.LibDir + "/" + std::string(kRunnerJar), runnerJar);
  auto remade = BuildArchives(rt, training);
  ASSERT_TRUE(remade.has_value()) << remade.error().message();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(ArchiveDir(rt))) left.push_back(e.path().string());
  // Both lists are sorted, since neither the folder's order nor that of BuildArchives matters
  // here. Equal lists mean that the stale archives are gone and nothing else was left in the
  // folder.
  std::sort(left.begin(), left.end());
  std::vector<std::string> want = *remade;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  // The path differs although the jar's bytes are back to the original, because the new file leads
  // to another key.
  EXPECT_NE((*remade)[0], (*made)[0]);
  EXPECT_TRUE(CompileFixture(rt, dir, "items.jrxml", "third").ok);

  // Destroys the content but keeps the name, so the lookup still finds the file; the compile below
  // has to work all the same.
  std::ofstream((*remade)[0], std::ios::trunc) << "not an archive";
  CompileReply r = CompileFixture(rt, dir, "items.jrxml", "fourth");
  EXPECT_TRUE(r.ok) << r.message << "\n" << r.stackTrace;
}

// --- The warm runner ---------------------------------------------------------------------------

// The real runtime with a class folder of its own, so its companion is this test's alone (the
// other tests keep running each request in a process of its own).
Runtime OwnCompanionRuntime(const Runtime& rt, const TempDir& dir) {
  Runtime own = rt;
  own.ClassDir = dir / "classes";
  fs::create_directories(own.ClassDir);
  return own;
}

// Sets ORVANE_RUNNER_PER_CALL while it lives.
struct ForcePerCall {
  // The destructor clears the variable even when the constructor did not set it, so a value from
  // outside does not survive this guard.
  explicit ForcePerCall(bool on) {
    if (on) ::setenv(std::string(kPerCallVariable).c_str(), "1", 1);
  }
  ~ForcePerCall() { ::unsetenv(std::string(kPerCallVariable).c_str()); }
};

// A failed start is returned as text instead of ending the test, so the caller's comparison shows
// the reason.
std::string PdfText(const std::string& pdf) {
  auto text = process::Run(process::Command{.path = "pdftotext", .args = {pdf, "-"}});
  return text ? text->out : "pdftotext: " + text.error().message();
}

// Sends the same four requests each way and compares what comes back, so a user cannot tell
// whether the companion was used.
TEST(CompanionTest, SameRepliesAndPdfTextAsPerCall) {
  REQUIRE_RUNTIME(real);
  TempDir home;
  Runtime rt = OwnCompanionRuntime(real, home);
  auto companion = SharedCompanion(rt);
  ASSERT_TRUE(companion);
  // Needed for the count below: while no companion is up, requests run in processes of their own
  // and are not counted by it.
  ASSERT_TRUE(companion->WaitReady(std::chrono::seconds(60)));

  // What each way answers, the temporary folder's name taken out.
  std::map<bool, std::vector<std::string>> seen;
  for (bool perCall : {true, false}) {
    SCOPED_TRACE(perCall ? "per call" : "companion");
    ForcePerCall force(perCall);
    int64_t before = companion->answered();
    TempDir dir;
    auto record = [&](std::string text) {
      // The two rounds work in different temporary folders, so the path is replaced by a fixed
      // word to make the texts comparable.
      seen[perCall].push_back(strings::ReplaceAll(text, dir.path(), "<dir>"));
    };
    CompileReply good = CompileFixture(rt, dir, "items-collection.jrxml", "items");
    ASSERT_TRUE(good.ok) << good.message;
    // Records only that there were bytes, not how many, so a difference in size does not fail the
    // comparison.
    record(fmt::format("{} {} {}", good.ok, good.jasper, good.bytes > 0));
    CompileReply bad = CompileFixture(rt, dir, "bad-expression.jrxml", "bad");
    record(fmt::format("{} {} {} {}", bad.ok, bad.category, bad.message, json::Marshal(bad.errors)));

    json::Value request = {
        {"jasper", dir / "items.jasper"},
        {"pdf", dir / "work/preview-1.pdf"},
        {"parameters", {{"Region", {{"type", "Text"}, {"value", "West"}}}}},
        {"collectionData", json::Value::array({{{"name", "Apple"}, {"qty", 3}, {"sold_on", "2024-03-01"}},
                                               {{"name", "Banana"}, {"qty", 5}, {"sold_on", "2024-03-02"}}})},
        {"wmsAuth", {{"conn", {{"baseUrl", "http://maps.invalid"}, {"username", "u"}, {"password", "p4ss-w0rd-x"}}}}}};
    fs::create_directories(dir / "work");
    PreviewRun shown = RunPreview(rt, PreviewCall{.request = request.dump(), .workDir = dir / "work"});
    ASSERT_TRUE(shown.reply.ok) << shown.reply.message << "\n" << shown.reply.stackTrace;
    EXPECT_FALSE(strings::Contains(shown.out + shown.err, "p4ss-w0rd-x"));
    record(fmt::format("{} {} {}", shown.reply.ok, shown.reply.pages, shown.reply.pdf));
    record(PdfText(dir / "work/preview-1.pdf"));
    // The same request again with a compiled file that does not exist, so a failing preview is
    // compared as well.
    request["jasper"] = dir / "missing.jasper";
    PreviewRun missing = RunPreview(rt, PreviewCall{.request = request.dump(), .workDir = dir / "work"});
    record(fmt::format("{} {} {}", missing.reply.ok, missing.reply.category, missing.reply.message));

    // Two compiles and two previews went through, and the two failing ones count because they were
    // answered. In the per-call round the companion must not have been touched.
    EXPECT_EQ(companion->answered() - before, perCall ? 0 : 4);
  }
  EXPECT_EQ(seen[true], seen[false]);
  // Equal lists could also mean that both ways failed alike. Entry 3 is the text of the PDF, and 3
  // + 5 = 8 shows that a real report was made.
  EXPECT_TRUE(strings::Contains(seen[false][3], "Total 8 in West")) << seen[false][3];
}

// The probe design reads its process's standard input, which in the companion is the request
// pipe: it waits there until it is killed or its run is ended. Either way the request is
// answered and the next one gets a new process.
TEST(CompanionTest, AKilledOrEndedRunIsAnsweredAndTheNextWorks) {
  REQUIRE_RUNTIME(real);
  TempDir home;
  Runtime rt = OwnCompanionRuntime(real, home);
  auto companion = SharedCompanion(rt);
  ASSERT_TRUE(companion);
  // The two ways a run can break off: its process dies, or the caller ends it. Each has a message
  // of its own, and what is checked afterwards is the same.
  struct Case {
    std::string name;
    bool kill;
    std::string message;
  };
  for (const Case& k : {Case{"killed", true, "The report runner stopped during the request (signal: killed)"},
                        Case{"ended", false, "The preview was ended: a newer preview of this report started"}}) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(companion->WaitReady(std::chrono::seconds(60)));
    // Both values are taken before the run is broken off, so that the restart can be told from
    // them afterwards.
    int starts = companion->starts();
    int pid = companion->pid();
    // The process's temporary folder is its own; what it leaves there goes with it.
    std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    // /proc separates the arguments with zero bytes; as blanks they print well and let the search
    // below find the end of one argument.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    std::string flag = "-Djava.io.tmpdir=";
    size_t at = cmdline.find(flag);
    ASSERT_NE(at, std::string::npos) << cmdline;
    // Takes the text from behind the flag up to the next blank: the end position minus the start
    // and minus the flag's length gives the number of characters.
    std::string tmpdir = cmdline.substr(at + flag.size(), cmdline.find(' ', at) - at - flag.size());
    EXPECT_TRUE(strings::Contains(tmpdir, kRunnerTempPrefix)) << tmpdir;
    // Put there as if a run had left it, to see whether it goes away with the process.
    WriteFile(tmpdir + "/left-behind.so", "x");
    TempDir dir;
    json::Value request = ProbeRequest(rt, dir, "HoldPidFile", "jvm.pid");
    PreviewRun r;
    auto stop = std::make_shared<process::StopSignal>();
    std::thread run([&] {
      r = RunPreview(rt, PreviewCall{.request = request.dump(), .workDir = dir / "work", .stop = stop});
    });
    // A fixed pause instead of waiting for the process id file, because in the companion the
    // design already waits on its standard input. It gives the request time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (k.kill) {
      ::kill(pid, SIGKILL);
    } else {
      // Raises the signal of this one request, yet the process has to be replaced too, since the
      // design still blocks it.
      stop->Raise("a newer preview of this report started");
    }
    run.join();
    EXPECT_FALSE(r.reply.ok);
    EXPECT_EQ(r.reply.category, "runtime");
    EXPECT_EQ(r.reply.message, k.message);
    EXPECT_FALSE(strings::Contains(r.reply.message + r.reply.stackTrace + r.err + AllFiles(dir.path()), kSecret));

    // Read only after the broken run is over, so the comparison below does not depend on whether
    // that run was counted.
    int64_t before = companion->answered();
    CompileReply next = CompileFixture(rt, dir, "items.jrxml", "items");
    EXPECT_TRUE(next.ok) << next.message;
    EXPECT_EQ(companion->answered(), before + 1);
    // Exactly one more start: the process was replaced once and the next request did not need
    // another try.
    EXPECT_EQ(companion->starts(), starts + 1);
    EXPECT_NE(companion->pid(), pid);
    EXPECT_TRUE(Gone(pid));
    EXPECT_FALSE(fs::exists(tmpdir + "/left-behind.so"));
    // The folder is still there with its owner record, so the cleanup took what the process had
    // left and not the folder's own mark.
    EXPECT_TRUE(fs::exists(tmpdir + "/" + std::string(kOwnerRecordName)));
  }
}

// A run that fills past its heap says so, with the pages it reached; the next run works, in a
// new process for the warm runner.
TEST(CompanionTest, ARunOutOfMemorySaysHowFarItGotAndTheNextWorks) {
  REQUIRE_RUNTIME(real);
  TempDir home;
  Runtime rt = OwnCompanionRuntime(real, home);
  // Set before the companion is requested, so it starts with this heap; the per-call runs take the
  // same option from the runtime.
  rt.extraJvmArgs = {"-Xmx64m"};
  auto companion = SharedCompanion(rt);
  ASSERT_TRUE(companion && companion->WaitReady(std::chrono::seconds(60)));
  for (bool perCall : {true, false}) {
    SCOPED_TRACE(perCall ? "per call" : "companion");
    ForcePerCall force(perCall);
    TempDir dir;
    ASSERT_TRUE(CompileFixture(rt, dir, "hoard.jrxml", "hoard").ok);
    json::Value rows = json::Value::array();
    // Enough rows for several pages, so that the small heap fills up while the report is being
    // filled and not before the first page.
    for (int i = 1; i <= 2000; ++i) rows.push_back({{"n", i}});
    fs::create_directories(dir / "work");
    json::Value request = {{"jasper", dir / "hoard.jasper"}, {"pdf", dir / "work/preview-1.pdf"},
                           {"parameters", json::Value::object()}, {"collectionData", rows}};
    // Remembered before the run that exhausts the memory, for the comparison at the end of the
    // loop.
    int pid = companion->pid();
    PreviewRun r = RunPreview(rt, PreviewCall{.request = request.dump(), .workDir = dir / "work"});
    EXPECT_FALSE(r.reply.ok);
    EXPECT_EQ(r.reply.category, "runtime");
    const std::string said = "The preview ran out of memory while filling page ";
    ASSERT_TRUE(strings::HasPrefix(r.reply.message, said)) << r.reply.message;
    // Pages were filled before the heap ran out, and the message counts them.
    EXPECT_GE(std::atoi(r.reply.message.c_str() + said.size()), 2) << r.reply.message;
    EXPECT_TRUE(strings::Contains(r.reply.message, " (the report runner's memory limit is ")) << r.reply.message;

    // A different design with the same heap limit: the limit must still be enough for ordinary
    // work, and the failed run must not spoil it.
    ASSERT_TRUE(CompileFixture(rt, dir, "items-collection.jrxml", "items").ok);
    json::Value next = {{"jasper", dir / "items.jasper"}, {"pdf", dir / "work/preview-2.pdf"},
                        {"parameters", json::Value::object()},
                        {"collectionData", json::Value::array({{{"name", "Apple"}, {"qty", 3}, {"region", "North"}, {"sold_on", "2024-03-01"}}})}};
    PreviewRun after = RunPreview(rt, PreviewCall{.request = next.dump(), .workDir = dir / "work"});
    EXPECT_TRUE(after.reply.ok) << after.reply.message;
    // Only the companion has a process that outlives a request, so only there can the old one be
    // seen to go.
    if (!perCall) {
      EXPECT_NE(companion->pid(), pid);
      EXPECT_TRUE(Gone(pid));
    }
  }
}

// The program's shutdown ends a run still going in the warm runner, and its process.
TEST(CompanionTest, StoppingTheCompanionsEndsTheirRuns) {
  REQUIRE_RUNTIME(real);
  TempDir home;
  Runtime rt = OwnCompanionRuntime(real, home);
  auto companion = SharedCompanion(rt);
  ASSERT_TRUE(companion && companion->WaitReady(std::chrono::seconds(60)));
  // Must be read while the companion is up, since the check at the end needs the id after it has
  // stopped.
  int pid = companion->pid();
  TempDir dir;
  json::Value request = ProbeRequest(rt, dir, "HoldPidFile", "jvm.pid");
  PreviewRun r;
  // No stop signal is passed, so the shutdown alone has to end this run.
  std::thread run([&] { r = RunPreview(rt, PreviewCall{.request = request.dump(), .workDir = dir / "work"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // Has to come before the join: the design holds its run, and the thread would otherwise keep
  // waiting.
  StopCompanions();
  run.join();
  EXPECT_EQ(r.reply.message, "The preview was ended: the program is closing");
  // Gives up this test's own hold on the companion before its process is looked for.
  companion.reset();
  EXPECT_TRUE(Gone(pid));
}

// A companion started before a change of the runtime's files must not answer with the old ones.
TEST(CompanionTest, AChangedRuntimeFolderRestartsIt) {
  REQUIRE_RUNTIME(real);
  TempDir home;
  Runtime rt = OwnCompanionRuntime(real, home);
  auto companion = SharedCompanion(rt);
  ASSERT_TRUE(companion && companion->WaitReady(std::chrono::seconds(60)));
  TempDir dir;
  ASSERT_TRUE(CompileFixture(rt, dir, "items.jrxml", "a").ok);
  int pid = companion->pid();
  // The first compile must have used the process that was already up.
  EXPECT_EQ(companion->starts(), 1);
  // Any new file in the class folder will do; it is written between two requests, while the
  // companion is idle.
  WriteFile(home / "classes/extra.properties", "changed=1\n");
  ASSERT_TRUE(CompileFixture(rt, dir, "items.jrxml", "b").ok);
  EXPECT_EQ(companion->starts(), 2);
  // Both compiles were answered by the companion, one before the change and one after, so the
  // count goes on across the restart and neither fell back to a process of its own.
  EXPECT_EQ(companion->answered(), 2);
  EXPECT_NE(companion->pid(), pid);
}

}  // namespace
}  // namespace orvane::jasper
