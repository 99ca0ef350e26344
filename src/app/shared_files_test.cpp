// Two programs of one user on one project and one configuration folder (two services in this
// process: their locks exclude each other as two programs' do), a home that cannot be written,
// and a damaged connection catalogue.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/printed_test.h"
#include "app/test_home.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "platform/keyring/testenv.h"
#include "reportbuilder/spec.h"
#include "jrxml/writer.h"
#include "storage/lock_holder_test.h"
#include "storage/project_store.h"

namespace orvane::app {
namespace {

Result<jasper::Runtime> NoRuntime() { return Fail("no report runtime in this test"); }

std::unique_ptr<App> Session() {
  auto app = std::make_unique<App>();
  app->SetRuntimeLocator(NoRuntime);
  return app;
}

void Rename(App& app, const std::string& name) {
  model::Report r = app.GetReport().Decode();
  r.name = name;
  ASSERT_TRUE(app.SetReport(std::move(r)));
}

struct OnDisk {
  std::string name;  // of project.json
  std::string jrxml;
};
OnDisk Read(const std::string& folder) {
  auto stored = model::UnmarshalReport(testfiles::ReadFile(folder + "/project.json"));
  return {stored ? stored->name : "(unreadable)", testfiles::ReadFile(folder + "/shared.jrxml")};
}

// The JRXML is the named report's: its name (letters only, as the JRXML keeps it) is in it and
// the other's is not.
void ExpectOneSave(const std::string& folder, const std::string& winner,
                   const std::string& loser) {
  OnDisk disk = Read(folder);
  EXPECT_EQ(disk.name, winner);
  EXPECT_NE(disk.jrxml.find("\"" + winner + "\""), std::string::npos);
  EXPECT_EQ(disk.jrxml.find("\"" + loser + "\""), std::string::npos);
}

// Two sessions on one project: A saved it, B opened it.
class SharedProject : public ::testing::Test {
 protected:
  void SetUp() override {
    a->NewReport("Shared");
    ASSERT_TRUE(a->SaveReportAsPath(folder + "/shared.jrxml"));
    ASSERT_TRUE(b->OpenReportPath(folder));
  }
  testfiles::TempDir tmp;
  const std::string folder = tmp / "p";
  std::unique_ptr<App> a = Session(), b = Session();
};

TEST_F(SharedProject, SavesInTurnsAskBeforeReplacingAnotherProgramsSave) {

  Rename(*a, "EditByA");
  auto first = a->SaveReport();
  ASSERT_TRUE(first && *first) << (first ? "" : first.error().message());
  EXPECT_FALSE((*first)->conflict);

  // B's save finds A's files: nothing is written, and the answer names them and the folder.
  Rename(*b, "EditByB");
  auto second = b->SaveReport();
  ASSERT_TRUE(second && *second) << (second ? "" : second.error().message());
  ASSERT_TRUE((*second)->conflict);
  const SaveConflict& conflict = *(*second)->conflict;
  EXPECT_EQ(conflict.files,
            (std::vector<std::string>{folder + "/project.json", folder + "/shared.jrxml"}));
  EXPECT_NE(conflict.message.find("project.json and shared.jrxml in " + folder), std::string::npos)
      << conflict.message;
  EXPECT_NE((*second)->JSON().find("\"conflict\":{\"message\":"), std::string::npos);
  EXPECT_TRUE(b->IsDirty());
  ExpectOneSave(folder, "EditByA", "EditByB");

  // Reload: B takes A's report and saves its own edit over it without a question.
  auto reloaded = b->ReloadReport();
  ASSERT_TRUE(reloaded) << reloaded.error().message();
  EXPECT_EQ(reloaded->Decode().name, "EditByA");
  EXPECT_FALSE(b->IsDirty());
  Rename(*b, "EditByBAgain");
  auto third = b->SaveReport();
  ASSERT_TRUE(third && *third && !(*third)->conflict);
  ExpectOneSave(folder, "EditByBAgain", "EditByA");

  // Overwrite: A keeps its own edit, chosen over B's.
  Rename(*a, "EditByAKept");
  auto asked = a->SaveReport();
  ASSERT_TRUE(asked && *asked && (*asked)->conflict);
  ExpectOneSave(folder, "EditByBAgain", "EditByAKept");
  auto overwritten = a->SaveReportOverwrite();
  ASSERT_TRUE(overwritten && *overwritten && !(*overwritten)->conflict);
  EXPECT_FALSE(a->IsDirty());
  ExpectOneSave(folder, "EditByAKept", "EditByBAgain");

  // A compile of B's clean report leaves A's files alone.
  (void)b->CompileReport();
  ExpectOneSave(folder, "EditByAKept", "EditByBAgain");

  // Save as elsewhere: B's edit goes to a folder of its own; the shared one keeps A's.
  Rename(*b, "EditByBElsewhere");
  auto moved = b->SaveReportAsPath(tmp / "q/shared.jrxml");
  ASSERT_TRUE(moved && !moved->conflict);
  EXPECT_EQ(Read(tmp / "q").name, "EditByBElsewhere");
  ExpectOneSave(folder, "EditByAKept", "EditByBElsewhere");

  // A's own export over its project's JRXML is no other program's save.
  Rename(*a, "EditByAExported");
  (void)a->ExportJRXMLPath(folder + "/shared.jrxml");
  auto afterExport = a->SaveReport();
  ASSERT_TRUE(afterExport && *afterExport);
  EXPECT_FALSE((*afterExport)->conflict);
  ExpectOneSave(folder, "EditByAExported", "EditByAKept");
}

TEST_F(SharedProject, SavesAtOnceLeaveOneSavesFilesAndAskTheOther) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(a->ReloadReport());
    ASSERT_TRUE(b->ReloadReport());
    const std::string nameA = "ARound" + std::to_string(round);
    const std::string nameB = "BRound" + std::to_string(round);
    Rename(*a, nameA);
    Rename(*b, nameB);
    std::barrier start(2);
    Result<std::optional<SaveResult>> savedA = Fail("not run"), savedB = Fail("not run");
    std::thread ta([&] {
      start.arrive_and_wait();
      savedA = a->SaveReport();
    });
    std::thread tb([&] {
      start.arrive_and_wait();
      savedB = b->SaveReport();
    });
    ta.join();
    tb.join();
    ASSERT_TRUE(savedA && *savedA) << (savedA ? "" : savedA.error().message());
    ASSERT_TRUE(savedB && *savedB) << (savedB ? "" : savedB.error().message());
    const bool aAsked = (*savedA)->conflict.has_value();
    const bool bAsked = (*savedB)->conflict.has_value();
    ASSERT_NE(aAsked, bAsked) << "exactly one save goes through, the other asks";
    if (bAsked) {
      ExpectOneSave(folder, nameA, nameB);
      EXPECT_TRUE(b->IsDirty());
    } else {
      ExpectOneSave(folder, nameB, nameA);
      EXPECT_TRUE(a->IsDirty());
    }
  }
}

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    out.insert(std::filesystem::relative(e.path(), dir).string());
  }
  return out;
}

std::string Message(const Result<std::optional<SaveResult>>& saved) {
  if (!saved) return saved.error().message();
  return *saved && (*saved)->conflict ? (*saved)->conflict->message : "";
}

// Another program's save holding the project's lock, running or stopped in it: the page's
// reads answer meanwhile, a save and an open answer within the lock's wait naming that
// program's process, the edit kept; once it lets go, the same calls go through.
TEST_F(SharedProject, ALockHeldElsewhereNeitherFreezesThePageNorHoldsTheSave) {
  const std::string lock = folder + "/.orvane-project.lock";
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped holder" : "running holder");
    const std::string name = stopped ? "EditWhileStopped" : "EditWhileHeld";
    Rename(*a, name);
    const pid_t holder = storage::testing::HoldLock(lock, stopped);
    ASSERT_GT(holder, 0);
    std::atomic<bool> saving{true};
    Result<std::optional<SaveResult>> saved = Fail("not run");
    std::thread save([&] {
      saved = a->SaveReport();
      saving = false;
    });
    // The save is waiting for the lock by now; the page's reads do not wait with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(a->GetReport().Decode().name, name);
    EXPECT_TRUE(a->IsDirty());
    EXPECT_EQ(a->GetProjectPath(), folder);
    EXPECT_TRUE(a->ListProjectReports());
    (void)a->ValidateReport();
    EXPECT_TRUE(saving) << "the page's reads waited for the save";
    save.join();
    const std::string busy = "the project in " + folder +
                             " is being saved by another program (process " +
                             std::to_string(holder);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message().find(busy), std::string::npos) << saved.error().message();
    EXPECT_TRUE(a->IsDirty());
    EXPECT_EQ(a->GetReport().Decode().name, name);
    auto opened = b->OpenReportPath(folder);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message().find(busy), std::string::npos) << opened.error().message();

    storage::testing::EndHolder(holder);
    auto again = a->SaveReport();
    ASSERT_TRUE(again && *again && !(*again)->conflict) << Message(again);
    EXPECT_FALSE(a->IsDirty());
    ExpectOneSave(folder, name, "Shared");
    ASSERT_TRUE(b->OpenReportPath(folder));
  }
}

// A save killed between its renames: the next open completes it, and says so once.
TEST_F(SharedProject, AnOpenCompletesASaveStoppedBetweenItsRenamesAndSaysSo) {
  model::Report r = a->GetReport().Decode();
  r.name = "Interrupted";
  r.artifactBase = "shared";
  auto xml = jrxml::Generate(r);
  ASSERT_TRUE(xml) << xml.error().message();
  const std::string json = storage::EncodeProjectJSON(r);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)storage::ReplaceFileSet(folder, {{"shared.jrxml", *xml}, {"project.json", json}}, 0644,
                                  [](int step) {
                                    if (step == 2) ::raise(SIGKILL);
                                  });
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto opened = b->OpenReportPath(folder);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->Decode().name, "Interrupted");
  ExpectOneSave(folder, "Interrupted", "Shared");
  EXPECT_EQ(b->TakeProjectNotice(),
            "The last save of the project in " + folder +
                " was stopped before all its files were replaced; opening completed it "
                "(project.json)");
  EXPECT_EQ(b->TakeProjectNotice(), "");
}

// Two windows on one sub-report: the save of what was read before the other window's save asks
// first, and the other's saved edit stays; a parameter added from the main report is a save of
// the sub-report too.
TEST_F(SharedProject, SubreportSavesAskBeforeReplacingAnotherWindowsSave) {
  auto created = a->CreateProjectReport("Detail");
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_EQ(created->key, "detail");
  ASSERT_TRUE(a->OpenProjectReport("detail"));
  ASSERT_TRUE(b->OpenProjectReport("detail"));
  auto onDisk = [&] {
    auto stored = model::UnmarshalReport(testfiles::ReadFile(folder + "/reports/detail.json"));
    return stored ? stored->name : "(unreadable)";
  };

  Rename(*a, "DetailByA");
  auto first = a->SaveReport();
  ASSERT_TRUE(first && *first && !(*first)->conflict) << Message(first);
  Rename(*b, "DetailByB");
  auto second = b->SaveReport();
  ASSERT_TRUE(second && *second && (*second)->conflict) << Message(second);
  EXPECT_EQ((*second)->conflict->files,
            (std::vector<std::string>{folder + "/reports/detail.json",
                                      folder + "/reports/detail.jrxml"}));
  EXPECT_EQ(onDisk(), "DetailByA");
  EXPECT_NE(testfiles::ReadFile(folder + "/reports/detail.jrxml").find("\"DetailByA\""),
            std::string::npos);
  EXPECT_TRUE(b->IsDirty());

  // Reload takes A's save; Overwrite is the user's choice of the other window's edit.
  auto reloaded = b->ReloadReport();
  ASSERT_TRUE(reloaded) << reloaded.error().message();
  EXPECT_EQ(reloaded->Decode().name, "DetailByA");
  Rename(*b, "DetailByBAgain");
  auto third = b->SaveReport();
  ASSERT_TRUE(third && *third && !(*third)->conflict) << Message(third);
  Rename(*a, "DetailByAKept");
  auto asked = a->SaveReport();
  ASSERT_TRUE(asked && *asked && (*asked)->conflict);
  EXPECT_EQ(onDisk(), "DetailByBAgain");
  auto overwritten = a->SaveReportOverwrite();
  ASSERT_TRUE(overwritten && *overwritten && !(*overwritten)->conflict) << Message(overwritten);
  EXPECT_EQ(onDisk(), "DetailByAKept");

  // A third window on the main report gives the sub-report a parameter: A's next save asks.
  auto c = Session();
  ASSERT_TRUE(c->OpenReportPath(folder));
  model::Report main = c->GetReport().Decode();
  main.fields.push_back(model::Field{"", "city", "java.lang.String", "text", ""});
  ASSERT_TRUE(c->SetReport(std::move(main)));
  auto params = c->CreateProjectReportParameter("detail", "City", "city");
  ASSERT_TRUE(params) << params.error().message();
  EXPECT_EQ(onDisk(), "DetailByAKept");
  Rename(*a, "DetailAfterParameter");
  auto stale = a->SaveReport();
  ASSERT_TRUE(stale && *stale && (*stale)->conflict) << Message(stale);
  auto withParameter = a->ReloadReport();
  ASSERT_TRUE(withParameter);
  const auto parameters = withParameter->Decode().parameters;
  EXPECT_TRUE(std::ranges::any_of(parameters, [](const auto& p) { return p.name == "City"; }));
}

// A save as that is refused (another project in the target, a file the copy would replace, a
// target another program is saving into) leaves the target as it was and the report as it was.
TEST_F(SharedProject, ARefusedSaveAsLeavesNothingInItsTarget) {
  testfiles::WriteFile(folder + "/data/people.csv", "name\nAda\n");
  testfiles::WriteFile(folder + "/images/logo.png", "png");
  testfiles::WriteFile(folder + "/reports/notes.txt", "notes");
  testfiles::WriteFile(tmp / "other/project.json", "{}");
  testfiles::WriteFile(tmp / "sharing/data/people.csv", "name\nAlan\n");
  std::filesystem::create_directories(tmp / "busy");
  const pid_t holder = storage::testing::HoldLock(tmp / "busy/.orvane-project.lock", false);
  ASSERT_GT(holder, 0);
  for (const std::string target : {"other", "sharing", "busy"}) {
    SCOPED_TRACE(target);
    const auto before = Listing(tmp / target);
    auto refused = a->SaveReportAsPath(tmp / (target + "/moved.jrxml"));
    ASSERT_FALSE(refused && !refused->conflict);
    EXPECT_EQ(Listing(tmp / target), before);
    EXPECT_EQ(a->GetProjectPath(), folder);
    model::Report kept = a->GetReport().Decode();
    EXPECT_EQ(kept.name, "Shared");
    EXPECT_EQ(kept.artifactBase, "shared");
  }
  storage::testing::EndHolder(holder);
  auto moved = a->SaveReportAsPath(tmp / "busy/moved.jrxml");
  ASSERT_TRUE(moved && !moved->conflict) << (moved ? "" : moved.error().message());
  EXPECT_TRUE(std::filesystem::exists(tmp / "busy/data/people.csv"));
}

// The open project's folder renamed, then one deleted: the save names the folder as gone,
// makes nothing there and offers save as; reload says the same.
TEST_F(SharedProject, AFolderRenamedOrDeletedIsNamedAndNothingIsMadeThere) {
  // A file of the project deleted is named as removed, not as another program's save.
  std::filesystem::remove(folder + "/shared.jrxml");
  Rename(*a, "AfterTheFileWent");
  auto asked = a->SaveReport();
  ASSERT_TRUE(asked && *asked && (*asked)->conflict) << Message(asked);
  EXPECT_EQ((*asked)->conflict->kind, "changed");
  EXPECT_EQ((*asked)->conflict->message,
            "shared.jrxml in " + folder +
                " was removed since this report was opened or last saved here; nothing was saved");
  ASSERT_TRUE(a->ReloadReport());

  std::filesystem::rename(folder, tmp / "renamed");
  for (App* app : {a.get(), b.get()}) {
    const std::string gone = app->GetProjectPath();
    Rename(*app, "AfterTheFolderWent");
    auto saved = app->SaveReport();
    ASSERT_TRUE(saved && *saved && (*saved)->conflict) << Message(saved);
    const SaveConflict& conflict = *(*saved)->conflict;
    EXPECT_EQ(conflict.kind, "missing");
    EXPECT_EQ(conflict.message.rfind("the project folder " + gone +
                                         " no longer exists (it was renamed, moved or deleted); "
                                         "nothing was saved",
                                     0),
              0u)
        << conflict.message;
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(app->IsDirty());
    auto reloaded = app->ReloadReport();
    ASSERT_FALSE(reloaded);
    EXPECT_NE(reloaded.error().message().find("the project folder " + gone + " no longer exists"),
              std::string::npos)
        << reloaded.error().message();
    EXPECT_FALSE(std::filesystem::exists(gone));
    if (app == a.get()) {
      // Save as keeps the report; then b's folder, that one, is deleted.
      auto moved = a->SaveReportAsPath(tmp / "elsewhere/shared.jrxml");
      ASSERT_TRUE(moved && !moved->conflict) << (moved ? "" : moved.error().message());
      ASSERT_TRUE(b->OpenReportPath(tmp / "elsewhere"));
      std::filesystem::remove_all(tmp / "elsewhere");
    }
  }
}

// HOME on a file system of its own, in a mount namespace of this thread's own: read-only there
// stops root's writes too. The namespace ends with the process.
class OwnHome {
 public:
  explicit OwnHome(const std::string& path) : path_(path) {
    if (::unshare(CLONE_NEWNS) != 0) {
      error_ = std::string("unshare: ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "mode=0700") != 0) {
      error_ = std::string("mount: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~OwnHome() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  const std::string& error() const { return error_; }
  bool ReadOnly(bool on) {
    return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr) == 0;
  }

 private:
  std::string path_, error_;
  bool mounted_ = false;
};

TEST(SettingsFolder, ReadOnlyHomeStartsReadsAndSavesOnceWritable) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  TempHome home;
  OwnHome fs(home.dir.path());
  if (!fs.error().empty()) {
    if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true") FAIL() << fs.error();
    GTEST_SKIP() << "no mount namespace here: " << fs.error();
  }
  // A catalogue with one CSV connection, a file outside HOME, and a project to open.
  testfiles::TempDir data;
  testfiles::WriteFile(data / "people.csv", "name,age\nAda,36\nAlan,41\n");
  std::filesystem::create_directories(home.Config());
  testfiles::WriteFile(home.Config() + "/connections.json",
                       R"([{"id":"c1","name":"People CSV","provider":"csv","database":")" +
                           data / "people.csv" + R"("}])");
  {
    auto maker = Session();
    maker->NewReport("Kept");
    ASSERT_TRUE(maker->SaveReportAsPath(data / "project/kept.jrxml"));
  }
  ASSERT_TRUE(fs.ReadOnly(true));

  // The report runtime, when it is built, previews a report over the catalogue's connection.
  const bool runtime = printed::RuntimeReady();
  auto app = NewApp();
  if (!runtime) app->SetRuntimeLocator(NoRuntime);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  EXPECT_TRUE(app->IsBackendReady());
  auto notices = app->SettingsNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, "unwritable");
  EXPECT_EQ(notices[0].path, home.Config());
  EXPECT_NE(notices[0].message.find(home.Config() + " cannot be written (read-only file system)"),
            std::string::npos)
      << notices[0].message;

  auto listed = app->ListConnections();
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "People CSV");
  auto rows = app->PreviewQuery("c1", "SELECT name FROM people", {});
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(rows->rows.size(), 2u);
  auto opened = app->OpenReportPath(data / "project");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->Decode().name, "Kept");
  if (runtime) {
    reportbuilder::Spec spec;
    spec.name = "People";
    spec.connectionId = "c1";
    spec.schema = "data";
    spec.table = "people";
    spec.selectedFields = {"name", "age"};
    ASSERT_TRUE(app->BuildReportFromWizard(spec));
    preview::Result printed = app->PreviewReport({});
    ASSERT_TRUE(printed.ok) << printed.JSON().substr(0, 2000);
    EXPECT_NE(printed::PrintedText(printed.PdfBytes()).find("Alan"), std::string::npos);
  }

  provider::ConnectionConfig extra;
  extra.name = "More people";
  extra.provider = "csv";
  extra.database = data / "people.csv";
  auto refused = app->SaveConnection(extra);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find(home.Config()), std::string::npos)
      << refused.error().message();
  EXPECT_NE(refused.error().message().find("read-only file system"), std::string::npos)
      << refused.error().message();

  // Writable again: the same service saves, and has nothing more to say.
  ASSERT_TRUE(fs.ReadOnly(false));
  auto saved = app->SaveConnection(extra);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(app->ListConnections()->size(), 2u);
  EXPECT_TRUE(app->SettingsNotices().empty());
  EXPECT_TRUE(app->DeleteConnection(saved->id));
  app->Shutdown();
}

// Another program stopped while it holds the connection catalogue's lock: listing goes on, a
// connection save answers within the lock's wait naming it, and goes through once it is gone.
TEST(SettingsFolder, ACatalogueLockedElsewhereIsNamedAndListingGoesOn) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  TempHome home;
  auto app = NewApp();
  app->SetRuntimeLocator(NoRuntime);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  provider::ConnectionConfig config;
  config.name = "People";
  config.provider = "csv";
  config.database = home.dir / "people.csv";
  testfiles::WriteFile(config.database, "name\nAda\n");
  auto first = app->SaveConnection(config);
  ASSERT_TRUE(first) << first.error().message();

  const pid_t holder =
      storage::testing::HoldLock(home.Config() + "/.connections.json.lock", true);
  ASSERT_GT(holder, 0);
  auto listed = app->ListConnections();
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->size(), 1u);
  config.name = "More people";
  auto refused = app->SaveConnection(config);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find(home.Config() +
                                           "/connections.json is being saved by another "
                                           "program (process " +
                                           std::to_string(holder)),
            std::string::npos)
      << refused.error().message();
  EXPECT_EQ(app->ListConnections()->size(), 1u);
  storage::testing::EndHolder(holder);
  auto saved = app->SaveConnection(config);
  ASSERT_TRUE(saved) << saved.error().message();
  auto both = app->ListConnections();
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
  for (const auto& c : *both) EXPECT_TRUE(app->DeleteConnection(c.id));
  app->Shutdown();
}

TEST(SettingsFolder, ADamagedCatalogueIsNamedAndSetAsideOnRequest) {
  TempHome home;
  std::filesystem::create_directories(home.Config());
  const std::string path = home.Config() + "/connections.json";
  testfiles::WriteFile(path, R"([{"id":"c1","name":"Sal)");
  auto app = NewApp();
  app->SetRuntimeLocator(NoRuntime);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto listed = app->ListConnections();
  ASSERT_FALSE(listed);
  EXPECT_NE(listed.error().message().find(path + " is damaged"), std::string::npos)
      << listed.error().message();
  auto notices = app->SettingsNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, "damaged");
  EXPECT_EQ(notices[0].file, "connections.json");
  EXPECT_EQ(notices[0].path, path);

  EXPECT_FALSE(app->SetAsideSettingsFile("../etc/passwd"));
  auto aside = app->SetAsideSettingsFile("connections.json");
  ASSERT_TRUE(aside) << aside.error().message();
  EXPECT_EQ(testfiles::ReadFile(*aside), R"([{"id":"c1","name":"Sal)");
  EXPECT_TRUE(app->SettingsNotices().empty());
  auto empty = app->ListConnections();
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace orvane::app
