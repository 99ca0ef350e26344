#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bindings.h"
#include "base/test_files.h"
#include "jrxml/runtime_fixture.h"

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
