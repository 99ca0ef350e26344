#include "jasper/runner.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "base/test_files.h"

#include "base/strings.h"

namespace orvane::jasper {
namespace {

namespace fs = std::filesystem;

using testfiles::TempDir;
using testfiles::WriteFile;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A runtime whose "java" is a shell script; the runner's arguments arrive as $1 (-cp), $2 (the
// class path), $3 (the class) and $4 (the request file), or one later with a JVM option first.
Runtime FakeRuntime(const TempDir& dir, const std::string& body) {
  WriteFile(dir / "rt/java", "#!/bin/sh\n" + body + "\n", true);
  fs::create_directories(dir / "rt/lib");
  fs::create_directories(dir / "rt/classes");
  return Runtime{dir / "rt/java", dir / "rt/lib", dir / "rt/classes"};
}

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
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto second = WriteRequestFile(dir.path(), ".compile-request-*.json", "");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *path);

  auto missing = WriteRequestFile(dir / "missing", "r-*.json", "{}");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(strings::Contains(missing.error().message(), "no such file or directory"));
}

TEST(RunnerTest, CompileReplies) {
  struct Case {
    std::string name;
    std::string script;  // $JASPER is the output path
    bool ok;
    std::string category;
    std::string message;
    std::vector<Diagnostic> errors;
    int64_t bytes;
  };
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
      {"no output", "echo boom >&2; exit 3", false, "compilation", "exit status 3\nboom", {}, 0},
      {"no output, clean exit", "true", false, "compilation",
       "JasperReports compiler produced no output", {}, 0},
      {"not json", "echo '{not json'", false, "runtime", "", {}, 0},
      {"ok without file", "echo '{\"ok\":true,\"bytes\":9}'", false, "runtime", "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string jrxml = dir / "out/report.jrxml";
    std::string jasper = dir / "out/report.jasper";
    WriteFile(jrxml, "<jasperReport/>");
    // The request must exist while the runner runs and name both paths.
    Runtime rt = FakeRuntime(
        dir, "test -f \"$4\" || exit 9\nJASPER=$(sed 's/.*\"jasper\":\"\\([^\"]*\\)\".*/\\1/' \"$4\")\n" +
                 c.script);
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
    ASSERT_EQ(r.errors.size(), c.errors.size());
    for (size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(r.errors[i].line, c.errors[i].line);
      EXPECT_EQ(r.errors[i].column, c.errors[i].column);
      EXPECT_EQ(r.errors[i].message, c.errors[i].message);
    }
    // The request file is gone whatever happened.
    std::vector<std::string> left = FilesIn(dir / "out");
    for (const auto& name : left) EXPECT_FALSE(strings::HasPrefix(name, ".compile-request-")) << name;
  }
}

TEST(RunnerTest, CompileMessagesForRunnerFaults) {
  TempDir dir;
  std::string jrxml = dir / "r.jrxml";
  WriteFile(jrxml, "<jasperReport/>");

  Runtime notJson = FakeRuntime(dir, "echo '{oops'; echo trace >&2");
  CompileReply bad = CompileJRXML(notJson, jrxml, dir / "r.jasper");
  EXPECT_TRUE(strings::HasPrefix(bad.message, "Invalid compile runner response: ")) << bad.message;
  EXPECT_EQ(bad.stackTrace, "{oops\ntrace");

  Runtime noFile = FakeRuntime(dir, "echo '{\"ok\":true}'");
  CompileReply missing = CompileJRXML(noFile, jrxml, dir / "r.jasper");
  EXPECT_EQ(missing.message, "Compiled .jasper missing after success: stat " + (dir / "r.jasper") +
                                 ": no such file or directory");

  Runtime trace = FakeRuntime(dir, "echo '{\"ok\":false,\"message\":\"m\",\"stackTrace\":\"at X\"}'; echo warn >&2");
  EXPECT_EQ(CompileJRXML(trace, jrxml, dir / "r.jasper").stackTrace, "at X\nwarn");

  Runtime gone{dir / "no-java", dir.path(), dir.path()};
  CompileReply notStarted = CompileJRXML(gone, jrxml, dir / "r.jasper");
  EXPECT_FALSE(notStarted.ok);
  EXPECT_EQ(notStarted.category, "runtime");
  EXPECT_TRUE(strings::HasPrefix(notStarted.message, "start ")) << notStarted.message;

  CompileReply noFolder = CompileJRXML(noFile, dir / "missing/r.jrxml", dir / "missing/r.jasper");
  EXPECT_EQ(noFolder.category, "runtime");
  EXPECT_TRUE(strings::HasPrefix(noFolder.message, "Failed to write compile request: open "))
      << noFolder.message;
}

TEST(RunnerTest, HungRunnerIsKilledAtItsLimit) {
  TempDir dir;
  std::string jrxml = dir / "r.jrxml";
  WriteFile(jrxml, "<jasperReport/>");
  Runtime rt = FakeRuntime(dir, "echo working >&2; exec sleep 60");
  CompileReply r = CompileJRXML(rt, jrxml, dir / "r.jasper", std::chrono::milliseconds(300));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.category, "runtime");
  EXPECT_EQ(r.message, "JasperReports compiler did not finish within 300ms and was stopped");
  EXPECT_EQ(r.stackTrace, "working");
  for (const auto& name : FilesIn(dir.path())) {
    EXPECT_FALSE(strings::HasPrefix(name, ".compile-request-")) << name;
  }

  std::string request = dir / "preview-1.json";
  WriteFile(request, "{}");
  PreviewRun p = RunPreview(rt, request, dir.path(), std::chrono::milliseconds(300));
  EXPECT_FALSE(p.reply.ok);
  EXPECT_EQ(p.reply.category, "runtime");
  EXPECT_EQ(p.reply.message, "JasperReports preview did not finish within 300ms and was stopped");
  EXPECT_FALSE(fs::exists(request));
}

TEST(RunnerTest, PreviewReplies) {
  struct Case {
    std::string name;
    std::string script;
    bool ok;
    int64_t pages;
    std::string category;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"reply between lines",
       "echo 'filling'; echo '{\"ok\":true,\"pages\":3,\"pdf\":\"x\"}'; echo 'closing'", true, 3, "", ""},
      {"failure without category",
       "echo '{\"ok\":false,\"message\":\"Cannot connect\"}'", false, 0, "runtime", "Cannot connect"},
      {"runner category", "echo '{\"ok\":false,\"category\":\"sql\",\"message\":\"q\"}'", false, 0,
       "sql", "q"},
      {"no output", "echo oops >&2; exit 2", false, 0, "runtime", "exit status 2\noops"},
      {"no output, clean exit", "true", false, 0, "runtime",
       "JasperReports preview produced no output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The JVM option comes first, then -cp, the class path, the class and the request.
    Runtime rt = FakeRuntime(
        dir, "test \"$1\" = -Dnet.snowflake.jdbc.enableBouncyCastle=true || exit 9\n"
             "test \"$4\" = com.orvane.studio.PreviewRunner || exit 9\ntest -f \"$5\" || exit 9\n" +
                 c.script);
    std::string request = dir / "work/preview-1.json";
    WriteFile(request, "{\"password\":\"secret\"}");
    PreviewRun r = RunPreview(rt, request, dir / "work");
    EXPECT_EQ(r.reply.ok, c.ok) << r.reply.message;
    EXPECT_EQ(r.reply.pages, c.pages);
    EXPECT_EQ(r.reply.category, c.category);
    if (!c.message.empty()) {
      EXPECT_EQ(r.reply.message, c.message);
    }
    EXPECT_FALSE(fs::exists(request));
  }
}

// --- The real report runtime ---------------------------------------------------------------

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// The runtime built by scripts/build-runtime in this checkout.
std::optional<Runtime> RealRuntime() {
  Host h = Host::Current();
  auto base = h.getenv;
  h.getenv = [base](const std::string& name) {
    if (name == "ORVANE_JASPER_HOME") return std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
    return base(name);
  };
  auto rt = FindRuntime(h);
  if (!rt) {
    ADD_FAILURE_AT(__FILE__, __LINE__) << "report runtime: " << rt.error().message();
    return std::nullopt;
  }
  return *rt;
}

#define REQUIRE_RUNTIME(rt)                                                             \
  if (!InCI() && !fs::exists(std::string(ORVANE_SOURCE_DIR) +                           \
                             "/tools/jasper-preview/classes/com/orvane/studio")) {       \
    GTEST_SKIP() << "report runtime not built (scripts/build-runtime)";                 \
  }                                                                                     \
  auto rt##_found = RealRuntime();                                                      \
  if (!rt##_found) return;                                                              \
  const Runtime& rt = *rt##_found

std::string Fixture(const std::string& name) {
  return std::string(ORVANE_SOURCE_DIR) + "/src/jasper/testdata/" + name;
}

TEST(RealRunnerTest, CompilesAJasperReports7Design) {
  REQUIRE_RUNTIME(rt);
  TempDir dir;
  fs::copy_file(Fixture("items.jrxml"), dir / "items.jrxml");
  CompileReply r = CompileJRXML(rt, dir / "items.jrxml", dir / "items.jasper");
  ASSERT_TRUE(r.ok) << r.category << ": " << r.message << "\n" << r.stackTrace;
  EXPECT_EQ(r.jasper, dir / "items.jasper");
  EXPECT_GT(r.bytes, 0);
  EXPECT_EQ(static_cast<uintmax_t>(r.bytes), fs::file_size(dir / "items.jasper"));
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"items.jasper", "items.jrxml"}));
}

TEST(RealRunnerTest, BadExpressionIsNamed) {
  REQUIRE_RUNTIME(rt);
  TempDir dir;
  fs::copy_file(Fixture("bad-expression.jrxml"), dir / "bad.jrxml");
  CompileReply r = CompileJRXML(rt, dir / "bad.jrxml", dir / "bad.jasper");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.category, "compilation");
  ASSERT_EQ(r.errors.size(), 1u) << r.message;
  EXPECT_TRUE(strings::Contains(r.errors[0].message, "$F{name}.noSuchMethod()")) << r.errors[0].message;
  EXPECT_TRUE(strings::Contains(r.errors[0].message, "5d9e1c1a-7b3f-4e55-8f0b-2a6c4d1e7f10"))
      << r.errors[0].message;
  EXPECT_EQ(r.errors[0].line, 20);
  EXPECT_TRUE(strings::Contains(r.message, "$F{name}.noSuchMethod()")) << r.message;
  EXPECT_FALSE(fs::exists(dir / "bad.jasper"));
}

TEST(RealRunnerTest, PreviewOfThreeCollectionRows) {
  REQUIRE_RUNTIME(rt);
  TempDir dir;
  fs::copy_file(Fixture("items-collection.jrxml"), dir / "items.jrxml");
  CompileReply c = CompileJRXML(rt, dir / "items.jrxml", dir / "items.jasper");
  ASSERT_TRUE(c.ok) << c.message;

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
  fs::create_directories(dir / "work");
  auto path = WriteRequestFile(dir / "work", "preview-*.json", request.dump());
  ASSERT_TRUE(path.has_value());
  PreviewRun r = RunPreview(rt, *path, dir / "work");
  ASSERT_TRUE(r.reply.ok) << r.reply.category << ": " << r.reply.message << "\n" << r.reply.stackTrace;
  EXPECT_EQ(r.reply.pages, 1);
  EXPECT_FALSE(strings::Contains(r.out + r.err, "p4ss-w0rd-x"));

  auto text = process::Run(process::Command{.path = "pdftotext", .args = {dir / "work/preview-1.pdf", "-"}});
  ASSERT_TRUE(text.has_value()) << text.error().message();
  for (const char* want : {"Items report", "Apple qty 3 on 2024-03-01", "Banana qty 5 on 2024-03-02",
                           "Cherry qty 7 on 2024-03-03", "Total 15 in West"}) {
    EXPECT_TRUE(strings::Contains(text->out, want)) << want << " not in:\n" << text->out;
  }
}

}  // namespace
}  // namespace orvane::jasper
