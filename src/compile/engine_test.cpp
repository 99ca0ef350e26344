/*
 * Checks the compile engine at three depths: whole projects compiled with the fixture's Java
 * runtime, refusals answered before a compiler is needed, and replies printed by a shell script
 * run as java. Reports are built in memory, compiled into temporary folders and judged by the
 * Result record, with the files on disk as a second witness. The project test shares one engine
 * and one initially empty folder between its steps, so their order matters: the check that nothing
 * was written must come before the plain report is compiled there.
 */
#include "compile/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/json.h"
#include "base/test_files.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/new_report.h"
#include "storage/project_store.h"

namespace orvane::compile {
namespace {

namespace sfs = std::filesystem;
using testfiles::TempDir;
using testfiles::WriteFile;

// Builds a report with one sub-report element per key, all in the summary band. No file has to
// exist for a key, so the same helper makes both working and broken references; an empty list
// gives a report without sub-reports.
model::Report UsingKeys(std::string_view name, const std::vector<std::string>& keys) {
  model::Report r = model::NewReport(name);
  const std::string summary = model::BandByType(r, model::BandSummary)->id;
  double y = 0;
  for (const auto& k : keys) {
    model::Element e = model::NewElement(model::ElementSubreport, "", 0, y);
    // Ten high on a step of 12: the first key covers y 0 to 10, the second 12 to 22, so no two
    // elements overlap.
    e.bounds = model::Rect{0, y, 100, 10};
    e.bandId = summary;
    e.subreportReportKey = k;
    e.subreportPath = "reports/" + k + ".jasper";
    model::AddElement(r, e);
    y += 12;
  }
  return r;
}

class CompileRuntime : public jrxml::RuntimeFixture {};

TEST_F(CompileRuntime, ProjectOrderMissingKeysAndFolders) {
  Engine engine(*runtime_);
  storage::ProjectStore store;

  // A uses B and C, B uses C: C, then B into reports/, then A.
  TempDir project;
  for (auto [key, uses] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"c", {}}, {"b", {"c"}}}) {
    model::Report s = UsingKeys(key, uses);
    // The file base must equal the key, because UsingKeys refers to the compiled sibling as
    // reports/<key>.jasper.
    s.artifactBase = key;
    ASSERT_TRUE(storage::SaveSiblingReport(project.path(), &s));
  }
  model::Report a = UsingKeys("a", {"b", "c"});
  // The main report is handed over in memory and was not saved; its siblings are read from the
  // folder that also takes the output.
  Result r = engine.CompileProjectInto(store, project.path(), project.path(), &a);
  ASSERT_TRUE(r.ok) << json::Marshal(r);
  EXPECT_EQ(r.jasperPath, project / "a.jasper");
  EXPECT_GT(r.bytes, 0);
  auto mtime = [&](const std::string& p) { return sfs::last_write_time(p); };
  // Equal times are accepted because two quick compiles may fall on one clock tick.
  // last_write_time throws for a missing file, so these lines also prove that all three outputs
  // exist.
  EXPECT_LE(mtime(project / "reports/c.jasper"), mtime(project / "reports/b.jasper"));
  EXPECT_LE(mtime(project / "reports/b.jasper"), mtime(project / "a.jasper"));

  // Keys without files: nothing compiled.
  TempDir empty;
  model::Report broken = UsingKeys("m", {"a", "b"});
  r = engine.CompileProjectInto(store, empty.path(), empty.path(), &broken);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error->category, "compilation");
  // The keys come in the order the project listing finds them.
  std::string keys = r.error->message.substr(std::string_view("Missing subreport(s): ").size());
  EXPECT_TRUE(keys == "a, b" || keys == "b, a") << r.error->message;
  // The prefix was cut off above by length alone; this compares its text as well.
  EXPECT_EQ(r.error->message, "Missing subreport(s): " + keys);
  // Both missing keys share one diagnostic rather than having one each.
  ASSERT_EQ(r.error->errors.size(), 1u);
  EXPECT_EQ(r.error->errors[0].message, "Broken subreport references: " + keys);
  // The refusal has to come before any folder or JRXML is made.
  EXPECT_TRUE(sfs::is_empty(empty.path()));

  // No sub-reports: no reports folder.
  model::Report plain = model::NewReport("Plain");
  // The folder is still empty here, so a reports folder found afterwards could come from this
  // compile alone.
  r = engine.CompileProjectInto(store, empty.path(), empty.path(), &plain);
  ASSERT_TRUE(r.ok) << json::Marshal(r);
  EXPECT_FALSE(sfs::exists(empty / "reports"));

  // Never saved: a new folder of its own.
  r = engine.CompileProject(store, "", &plain);
  ASSERT_TRUE(r.ok) << json::Marshal(r);
  std::string folder = sfs::path(r.jasperPath).parent_path().string();
  EXPECT_TRUE(sfs::path(folder).filename().string().starts_with(kCompileFolderPrefix)) << folder;
  EXPECT_EQ(sfs::path(r.jrxmlPath).parent_path().string(), folder);
  // The compile leaves its new folder to the caller, and no TempDir owns it, so the test removes
  // it.
  sfs::remove_all(folder);

  // An expression the compiler refuses: its line in the design.
  model::Report bad = model::NewReport("Bad");
  // The expression parses as Java but calls a method String does not have, so the fault is left
  // for the Java compiler to find.
  bad.variables.push_back(model::Variable{"", "Broken", "java.lang.Integer",
                                          "\"abc\".noSuchMethod()", "", "", "", ""});
  r = engine.Compile(&bad, empty.path());
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error->category, "compilation");
  ASSERT_FALSE(r.error->errors.empty()) << json::Marshal(r);
  // ElementAtPosition gives up on a line of 0 or less, so tracing a fault by its place depends on
  // a positive line.
  EXPECT_GT(r.error->errors[0].line, 0) << json::Marshal(r);
  EXPECT_TRUE(r.jasperPath.empty());
}

TEST(CompileEngine, OldJavaOnlyIsARuntimeFailure) {
  TempDir jvms;
  // A script that answers as Java 11, on stderr where java prints its version.
  WriteFile(jvms / "jdk-11/bin/java",
            "#!/bin/sh\necho 'openjdk version \"11.0.2\" 2019-01-15' >&2\n");
  ASSERT_EQ(chmod((jvms / "jdk-11/bin/java").c_str(), 0755), 0);
  jasper::Host host;
  // Empty answers for every variable keep a Java configured on the test machine out of the search;
  // the one root below is what remains.
  host.getenv = [](const std::string&) { return std::string(); };
  host.jvmRoots = {jvms.path()};
  auto engine = NewEngine(host);
  ASSERT_FALSE(engine);
  Result r = RuntimeFailure(engine.error().message());
  EXPECT_EQ(r.error->category, "runtime");
  EXPECT_NE(r.error->message.find("Java 17+ required"), std::string::npos) << r.error->message;
  EXPECT_EQ(r.error->Text(), "runtime: " + r.error->message);

  // An engine can be built without a runtime; each compile then answers with an error.
  Engine none(std::nullopt);
  model::Report plain = model::NewReport("Plain");
  EXPECT_EQ(none.Compile(&plain, jvms.path()).error->message, "Compile engine is not initialized");
  // This engine has no runtime either, yet the null report is what gets named: that check comes
  // first.
  EXPECT_EQ(none.Compile(nullptr, jvms.path()).error->message, "No report is loaded");
}

// The writer's refusal of bands over the page is the compile's answer, before any Java runs.
TEST(CompileEngine, BandsOverThePageAreNamed) {
  TempDir out;
  Engine engine(jasper::Runtime{.JavaBin = "/nonexistent/java", .LibDir = "/nonexistent/lib"});
  model::Report r = model::NewReport("Tall");
  // With all other bands at zero, the message can list just the two set below.
  for (auto& b : r.bands) b.height = 0;
  model::BandByType(r, model::BandTitle)->height = 500;
  model::BandByType(r, model::BandPageHeader)->height = 400;
  Result res = engine.Compile(&r, out.path());
  ASSERT_FALSE(res.ok);
  // 500 + 400 + 40 makes 940, which is more than 792.
  const std::string want = "bands title 500, page header 400 and margins 40 exceed the page height 792";
  EXPECT_EQ(res.error->category, "compilation");
  EXPECT_EQ(res.error->message, want);
  ASSERT_EQ(res.error->errors.size(), 1u);
  EXPECT_EQ(res.error->errors[0].message, want);
}

// Fake runners: a "java" that prints a fixed output and exits with a fixed status.
TEST(CompileEngine, RunnerReplies) {
  // The script prints out and exits with status; writeJasper puts a compiled file in place
  // beforehand. The other fields are expectations, where message is a prefix and diagnostics the
  // number of entries in errors.
  struct Case {
    const char* name;
    std::string out;
    int status;
    bool writeJasper;
    bool ok;
    int64_t bytes;
    std::string category, message;
    size_t diagnostics;
  } cases[] = {
      {"reply not last", "log line\n{\"ok\":true,\"bytes\":42}\nmore log\n", 0, true, true, 42, "", "", 0},
      {"failure status, ok true", "{\"ok\":true,\"bytes\":7}", 3, true, true, 7, "", "", 0},
      {"ok false, message only", "{\"ok\":false,\"message\":\"bad design\"}", 0, false, false, 0,
       "compilation", "bad design", 1},
      {"bytes zero", "{\"ok\":true,\"bytes\":0}", 0, true, true, 5, "", "", 0},
      {"ok but no file", "{\"ok\":true}", 0, false, false, 0, "runtime", "Compiled .jasper missing", 0},
      {"not JSON", "{oops", 0, false, false, 0, "runtime", "Invalid compile runner response: ", 0},
      {"silent", "", 0, false, false, 0, "compilation", "JasperReports compiler produced no output", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "out.txt", c.out);
    // Printing the reply from a file spares its quotes and line breaks any shell escaping.
    WriteFile(dir / "java", "#!/bin/sh\ncat '" + (dir / "out.txt") + "'\nexit " +
                                std::to_string(c.status) + "\n");
    ASSERT_EQ(chmod((dir / "java").c_str(), 0755), 0);
    WriteFile(dir / "r.jrxml", "<jasperReport/>");
    // Five bytes long, which is the size expected when the reply says 0; replies of 42 and 7 are
    // taken over the file's size.
    if (c.writeJasper) WriteFile(dir / "r.jasper", "12345");
    jasper::Runtime rt{.JavaBin = dir / "java", .LibDir = dir.path(), .ClassDir = dir.path(),
                       .quickStart = false};
    Result r = compileExisting(rt, dir / "r.jrxml", dir / "r.jasper", std::chrono::steady_clock::now());
    EXPECT_EQ(r.ok, c.ok) << json::Marshal(r);
    EXPECT_EQ(r.jrxmlPath, dir / "r.jrxml");
    if (c.ok) {
      EXPECT_EQ(r.bytes, c.bytes);
      EXPECT_EQ(r.jasperPath, dir / "r.jasper");
      continue;
    }
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->category, c.category);
    // A prefix is enough, since the message for unreadable JSON goes on with details of its own.
    EXPECT_TRUE(r.error->message.starts_with(c.message)) << r.error->message;
    // A refusal with just a message still yields one diagnostic made from it; the runtime failures
    // and the silent runner yield none.
    EXPECT_EQ(r.error->errors.size(), c.diagnostics);
  }
}

}  // namespace
}  // namespace orvane::compile
