#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bindings.h"
#include "base/json.h"
#include "base/test_files.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/new_report.h"

namespace orvane::app {
namespace {

namespace sfs = std::filesystem;

bool Exists(const std::string& path) { return sfs::exists(path); }

// One save as with the real runtime (one compile), then open, export and the checks on it.
class ProjectCommands : public jrxml::RuntimeFixture {};

TEST_F(ProjectCommands, SaveAsOpenExportAndChecks) {
  testfiles::TempDir tmp;
  App app;
  app.NewReport("Untitled Report");
  auto saved = app.SaveReportAsPath(tmp / "x/My Report.jrxml");
  ASSERT_TRUE(saved) << saved.error().message();
  const std::string folder = tmp / "x";
  EXPECT_TRUE(Exists(folder + "/project.json"));
  EXPECT_TRUE(Exists(folder + "/my-report.jrxml"));
  ASSERT_TRUE(saved->compile.has_value());
  EXPECT_TRUE(saved->compile->ok) << saved->JSON();
  EXPECT_TRUE(Exists(folder + "/my-report.jasper"));
  EXPECT_EQ(app.GetProjectPath(), folder);
  EXPECT_FALSE(app.IsDirty());
  EXPECT_EQ(app.GetCompiledJasperPath(), folder + "/my-report.jasper");
  EXPECT_EQ(saved->report.Decode().name, "My Report");
  EXPECT_NE(saved->JSON().find("\"compile\":{\"ok\":true"), std::string::npos);

  // Opening the folder in a fresh session gives the same report.
  App other;
  auto opened = other.OpenReportPath(folder);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->JSON(), saved->report.JSON());
  EXPECT_EQ(other.GetProjectPath(), folder);

  // The checks answer on the open report.
  EXPECT_EQ(other.ReportSummary().reportName, "My Report");
  auto issues = Bindings().Call(other, BindingID("ValidateReport"), "[]");
  ASSERT_TRUE(issues) << issues.error().message();
  EXPECT_EQ(issues->front(), '[');
  auto listed = other.ListProjectReports();
  ASSERT_TRUE(listed && listed->has_value());
  ASSERT_FALSE((*listed)->empty());
  EXPECT_TRUE((*listed)->front().isMain);

  // A save as into a folder that holds another project fails and keeps name and base.
  const std::string taken = tmp / "taken";
  testfiles::WriteFile(taken + "/project.json", "{}");
  auto refused = other.SaveReportAsPath(taken + "/Other.jrxml");
  ASSERT_FALSE(refused);
  model::Report live = other.GetReport().Decode();
  EXPECT_EQ(live.name, "My Report");
  EXPECT_EQ(storage::ResolveArtifactBase(&live), "my-report");
  EXPECT_EQ(other.GetProjectPath(), folder);
  EXPECT_EQ(testfiles::ReadFile(taken + "/project.json"), "{}");
  EXPECT_FALSE(Exists(taken + "/other.jrxml"));

  // A cancelled export writes nothing and says so.
  auto cancelled = other.ExportJRXMLPath("");
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);
  auto blank = other.ExportJRXMLPath(tmp / "out/_-.jrxml");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "file name must contain at least one letter or number");
}

// The project's files are the saved report's: a compile or preview of unsaved changes works in
// a folder of its own, and an export may name a folder.
TEST_F(ProjectCommands, UnsavedChangesCompileAndPreviewOutsideTheProject) {
  testfiles::TempDir tmp;
  App app;
  app.NewReport("City Sales");
  const std::string folder = tmp / "city";
  auto saved = app.SaveReportAsPath(folder + "/city-sales.jrxml");
  ASSERT_TRUE(saved && saved->compile && saved->compile->ok) << (saved ? saved->JSON() : saved.error().message());
  EXPECT_EQ(saved->report.Decode().name, "City Sales") << "the file names the artefacts only";
  const std::vector<std::string> files = {"project.json", "city-sales.jrxml", "city-sales.jasper"};
  std::vector<std::string> before;
  for (const auto& f : files) before.push_back(testfiles::ReadFile(folder + "/" + f));
  testfiles::WriteFile(folder + "/images/logo.png", "png");

  model::Report edited = app.GetReport().Decode();
  edited.query.mode = "sql";
  edited.query.manualSql = "SELECT broken FROM";
  ASSERT_TRUE(app.SetReport(edited));
  ASSERT_TRUE(app.IsDirty());

  compile::Result compiled = app.CompileReport();
  ASSERT_TRUE(compiled.ok) << json::Marshal(compiled);
  EXPECT_FALSE(compiled.jasperPath.starts_with(folder)) << compiled.jasperPath;
  EXPECT_TRUE(Exists(compiled.jasperPath));
  preview::Result previewed = app.PreviewReport({});
  EXPECT_FALSE(previewed.jasperPath.starts_with(folder)) << previewed.JSON().substr(0, 400);
  if (!previewed.jasperPath.empty()) {
    // The scratch folder reaches the project's pictures by their project-relative paths.
    const std::string scratch = sfs::path(previewed.jasperPath).parent_path().string();
    EXPECT_EQ(testfiles::ReadFile(scratch + "/images/logo.png"), "png");
  }
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(testfiles::ReadFile(folder + "/" + files[i]), before[i]) << files[i] << " changed";
  }
  EXPECT_TRUE(app.IsDirty());

  // An export into a folder writes the report's own file names there.
  for (std::string out : {std::string(tmp / "out"), std::string(tmp / "new") + "/"}) {
    if (!out.ends_with("/")) sfs::create_directories(out);
    auto exported = app.ExportJRXMLPath(out);
    ASSERT_TRUE(exported) << exported.error().message();
    EXPECT_TRUE(*exported);
    std::string dir = out.ends_with("/") ? out.substr(0, out.size() - 1) : out;
    EXPECT_TRUE(Exists(dir + "/city-sales.jrxml")) << dir;
    EXPECT_TRUE(Exists(dir + "/city-sales.jasper")) << dir;
  }

  // Saved, the compile writes into the project again.
  ASSERT_TRUE(app.SaveReport());
  EXPECT_EQ(app.CompileReport().jasperPath, folder + "/city-sales.jasper");
  EXPECT_NE(testfiles::ReadFile(folder + "/city-sales.jrxml"), before[1]);
}

// A design the generator refuses is listed by validation as an error and saves nothing: the
// project's files stay those of the previous save, and the report stays modified.
// This thread's file access as another user's (root may write anywhere; that user may not),
// until it is put back. Other threads keep their own.
class ActAs {
 public:
  explicit ActAs(uid_t id) : uid_(::setfsuid(id)), gid_(::setfsgid(id)) {}
  ~ActAs() {
    ::setfsgid(gid_);
    ::setfsuid(uid_);
  }

 private:
  int uid_, gid_;
};

// A clean report in a folder its user may read but not write compiles into a scratch folder, as
// on a read-only mount.
TEST_F(ProjectCommands, ACleanReportInAnUnwritableFolderCompilesElsewhere) {
  testfiles::TempDir tmp;
  const std::string folder = tmp / "project";
  App app;
  app.NewReport("Read Only");
  auto saved = app.SaveReportAsPath(folder + "/read-only.jrxml");
  ASSERT_TRUE(saved) << saved.error().message();
  // The folder and its files belong to that user, who may not write in it now; scratch folders
  // come under a folder anyone may write in.
  constexpr uid_t kOwner = 65534;
  const std::string scratch = tmp / "scratch";
  sfs::create_directories(scratch);
  ASSERT_EQ(::chmod(scratch.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  for (const auto& e : sfs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(::lchown(e.path().c_str(), kOwner, kOwner), 0);
  }
  ASSERT_EQ(::lchown(folder.c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string keptTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", scratch.c_str(), 1);
  compile::Result compiled;
  {
    ActAs owner(kOwner);
    const std::string probe = folder + "/probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    const int err = errno;
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(fd < 0 ? err : 0, EACCES) << "this thread still writes as root";
    compiled = app.CompileReport();
  }
  if (oldTmp) {
    setenv("TMPDIR", keptTmp.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(compiled.ok) << json::Marshal(compiled);
  EXPECT_TRUE(compiled.jasperPath.starts_with(scratch + "/")) << compiled.jasperPath;
  EXPECT_FALSE(Exists(folder + "/probe"));
}

TEST_F(ProjectCommands, ARefusedDesignIsValidatedAndLeavesThePreviousSave) {
  testfiles::TempDir tmp;
  App app;
  model::Report r = app.NewReport("Towns").Decode();
  const std::string detail = model::BandByType(r, model::BandDetail)->id;
  model::Element town = model::NewElement(model::ElementField, detail, 0, 0);
  town.name = "town";
  town.binding.type = "field";
  town.binding.field = "town";
  const std::string townId = town.id;
  model::AddElement(r, town);
  r.fields = {{"", "town", "java.lang.String", "text", ""}};
  ASSERT_TRUE(app.SetReport(r));
  const std::string folder = tmp / "towns";
  auto saved = app.SaveReportAsPath(folder + "/towns.jrxml");
  ASSERT_TRUE(saved && saved->compile && saved->compile->ok)
      << (saved ? saved->JSON() : saved.error().message());
  const std::vector<std::string> files = {"project.json", "towns.jrxml", "towns.jasper"};
  std::vector<std::string> before;
  for (const auto& f : files) before.push_back(testfiles::ReadFile(folder + "/" + f));

  model::Element edited = app.GetReport().Decode().elements.at(townId);
  edited.binding = {};
  edited.expression = "$F{nope}";
  ASSERT_TRUE(app.UpdateElement(edited));

  std::vector<validate::Issue> issues = app.ValidateReport();
  auto refused = std::find_if(issues.begin(), issues.end(),
                              [](const validate::Issue& i) { return i.code == "design_refused"; });
  ASSERT_NE(refused, issues.end());
  EXPECT_EQ(refused->severity, "error");
  EXPECT_EQ(refused->elementId, townId);
  for (std::string_view named : {"Text field", "Detail band", "\"nope\""}) {
    EXPECT_NE(refused->message.find(named), std::string::npos) << refused->message;
  }

  auto save = app.SaveReport();
  ASSERT_FALSE(save) << "a refused design answered a save";
  EXPECT_NE(save.error().message().find(refused->message), std::string::npos)
      << save.error().message();
  EXPECT_TRUE(app.IsDirty());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(testfiles::ReadFile(folder + "/" + files[i]), before[i]) << files[i] << " changed";
  }
  // No temporary file is left; the folder's lock file stays (it holds no data).
  for (const auto& entry : sfs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(!name.starts_with(".") || name == ".orvane-project.lock") << entry.path() << " left";
  }
}

// A sub-report of the project is a report of its own: created on the main report's connection,
// given the parameter a current-row filter passes, opened from its file or its key, saved back
// into reports/ and compiled with the project; the main report is one step away.
TEST_F(ProjectCommands, SubreportsOpenEditSaveAndLeadBack) {
  testfiles::TempDir tmp;
  App app;
  app.NewReport("Districts");
  model::Report main = app.GetReport().Decode();
  main.dataSource.provider = "postgis";
  main.dataSource.connectionId = "pg-1";
  main.query.connectionId = "pg-1";
  main.fields.push_back(model::Field{"", "district_id", "java.lang.Long", "integer", ""});
  ASSERT_TRUE(app.SetReport(main));
  const std::string folder = tmp / "p";
  ASSERT_TRUE(app.SaveReportAsPath(folder + "/districts.jrxml"));

  auto made = app.CreateProjectReport("Weeks of District");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->key, "weeks-of-district");
  auto params = app.CreateProjectReportParameter(made->key, "p_district_id", "district_id");
  ASSERT_TRUE(params) << params.error().message();
  ASSERT_EQ(params->size(), 1u);
  EXPECT_EQ(json::Marshal(params->front()),
            R"({"name":"p_district_id","type":"Long","javaClass":"java.lang.Long","forPrompting":true})");
  EXPECT_EQ(app.CreateProjectReportParameter(made->key, "p_x", "nope").error().message(),
            "no field named \"nope\"");
  EXPECT_EQ(app.CreateProjectReportParameter("districts", "p_x", "district_id").error().message(),
            "a report cannot be its own subreport");

  // Opened from its JRXML, it is the sub-report, on the main report's connection.
  auto opened = app.OpenReportPath(folder + "/reports/weeks-of-district.jrxml");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(app.GetSubreportKey(), "weeks-of-district");
  EXPECT_EQ(app.GetProjectPath(), folder);
  model::Report sub = opened->Decode();
  EXPECT_EQ(sub.name, "Weeks of District");
  EXPECT_EQ(sub.dataSource.connectionId, "pg-1");
  EXPECT_EQ(sub.query.connectionId, "pg-1");
  EXPECT_EQ(sub.query.mode, "sql");
  auto listed = app.ListProjectReports();
  ASSERT_TRUE(listed && listed->has_value());
  EXPECT_EQ((*listed)->front().key, "districts");
  EXPECT_TRUE((*listed)->front().isMain);
  auto mainParams = app.GetProjectReportParameters("districts");
  ASSERT_TRUE(mainParams) << mainParams.error().message();

  // Saved, it goes back to its own files and the project compiles with it.
  sub.query.manualSql = "SELECT 1 AS week WHERE 1 = $P{p_district_id}";
  ASSERT_TRUE(app.SetReport(sub));
  const std::string before = testfiles::ReadFile(folder + "/project.json");
  auto saved = app.SaveReport();
  ASSERT_TRUE(saved && saved->has_value()) << (saved ? "" : saved.error().message());
  ASSERT_TRUE((*saved)->compile.has_value());
  EXPECT_TRUE((*saved)->compile->ok) << (*saved)->JSON();
  EXPECT_FALSE(app.IsDirty());
  EXPECT_EQ(testfiles::ReadFile(folder + "/project.json"), before);
  EXPECT_NE(testfiles::ReadFile(folder + "/reports/weeks-of-district.json").find("$P{p_district_id}"),
            std::string::npos);
  EXPECT_NE(testfiles::ReadFile(folder + "/reports/weeks-of-district.jrxml").find("$P{p_district_id}"),
            std::string::npos);
  EXPECT_TRUE(Exists(folder + "/reports/weeks-of-district.jasper"));
  EXPECT_TRUE(Exists(folder + "/districts.jasper"));
  EXPECT_FALSE(Exists(folder + "/weeks-of-district.jasper"));
  EXPECT_EQ(app.GetCompiledJasperPath(), folder + "/reports/weeks-of-district.jasper");

  // One step back to the main report, and in again by the key.
  auto back = app.OpenProjectReport("districts");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Decode().name, "Districts");
  EXPECT_EQ(app.GetSubreportKey(), "");
  ASSERT_TRUE(app.OpenProjectReport("weeks-of-district"));
  EXPECT_EQ(app.GetSubreportKey(), "weeks-of-district");
  EXPECT_EQ(app.OpenProjectReport("none").error().message(),
            "open " + folder + "/reports/none.json: file does not exist");
  // A new report leaves the sub-report behind.
  app.NewReport("Other");
  EXPECT_EQ(app.GetSubreportKey(), "");
}

TEST(ProjectCommandsUnsaved, ChecksAndListingOfAnUnsavedReport) {
  App app;
  app.NewReport("Sales");
  EXPECT_EQ(app.GetCompiledJasperPath(), "");
  EXPECT_EQ(app.ReportSummary().reportName, "Sales");
  auto listed = app.ListProjectReports();
  ASSERT_TRUE(listed && listed->has_value());
  ASSERT_EQ((*listed)->size(), 1u);
  EXPECT_EQ((*listed)->front().relativePath, (*listed)->front().key + ".jasper");
  auto created = app.CreateProjectReport("Sub");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "save the project before creating a subreport");
  auto params = app.GetProjectReportParameters("");
  ASSERT_FALSE(params);
  EXPECT_EQ(params.error().message(), "report key is required");
  // Without a window host the dialog commands fail instead of writing anything.
  EXPECT_FALSE(app.ExportJRXML());
}

}  // namespace
}  // namespace orvane::app
