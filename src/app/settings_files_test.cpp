// The settings folder and its files changed under a running program: named, nothing made again
// unasked, and working again in the same process once the user acts.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_home.h"
#include "base/test_files.h"

namespace orvane::app {
namespace {

Result<jasper::Runtime> NoRuntime() { return Fail("no report runtime in this test"); }

std::unique_ptr<App> Started() {
  auto app = NewApp();
  app->SetRuntimeLocator(NoRuntime);
  EXPECT_TRUE(app->InitWithProgress(nullptr));
  return app;
}

TEST(SettingsFolder, AHomeRemovedWhileRunningIsNamedAndMadeAnewOnlyOnRequest) {
  TempHome home;
  testfiles::TempDir data;
  testfiles::WriteFile(data / "people.csv", "name\nAda\n");
  auto app = Started();
  provider::ConnectionConfig people;
  people.name = "People CSV";
  people.provider = "csv";
  people.database = data / "people.csv";
  ASSERT_TRUE(app->SaveConnection(people));

  std::filesystem::remove_all(home.dir.path());
  const std::string want = "The settings folder " + home.Config() + " no longer exists";
  auto listed = app->ListConnections();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message().rfind(want, 0), 0u) << listed.error().message();
  auto saved = app->SaveConnection(people);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message().rfind(want, 0), 0u) << saved.error().message();
  auto notices = app->SettingsNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, "missing");
  EXPECT_EQ(notices[0].path, home.Config());
  EXPECT_EQ(notices[0].message.rfind(want, 0), 0u);
  // Neither a save, a list, a log line nor the notices made any of it again.
  EXPECT_FALSE(std::filesystem::exists(home.dir.path()));

  ASSERT_TRUE(app->CreateSettingsFolder());
  EXPECT_EQ(testfiles::ModeOf(home.Config()), 0700u);
  EXPECT_TRUE(app->SettingsNotices().empty());
  EXPECT_TRUE(app->ListConnections()->empty());
  ASSERT_TRUE(app->SaveConnection(people));
  EXPECT_EQ(app->ListConnections()->size(), 1u);
  app->Shutdown();
}

// The start-up notice looks at a catalogue linked to /dev/zero without reading it; set aside on
// request, the link goes and the list starts empty.
TEST(SettingsFolder, ACatalogueLinkedToADeviceIsNamedNotRead) {
  TempHome home;
  std::filesystem::create_directories(home.Config());
  const std::string path = home.Config() + "/connections.json";
  ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
  auto app = Started();
  auto notices = app->SettingsNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, "damaged");
  EXPECT_EQ(notices[0].file, "connections.json");
  EXPECT_NE(notices[0].message.find("it links to /dev/zero, which is a device"), std::string::npos)
      << notices[0].message;
  EXPECT_FALSE(app->ListConnections());
  auto aside = app->SetAsideSettingsFile("connections.json");
  ASSERT_TRUE(aside) << aside.error().message();
  struct stat st {};
  ASSERT_EQ(::lstat(aside->c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(app->ListConnections()->empty());
  EXPECT_TRUE(app->SettingsNotices().empty());
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
