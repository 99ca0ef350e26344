/*
 * Exercises the project store against real files in temporary folders, from naming a report's
 * files to save, open, save-as and sub-reports. Builder functions make reports in memory, a save
 * puts them on disk, and the tests compare the bytes, modes and folder listings they find with
 * what a reload gives. Another program is played either by a second store, which has its own notes
 * of file versions, or by a forked child that saves or holds the lock until it is killed. After a
 * kill the parent opens or loads the folder before it judges the files, because taking the lock is
 * what completes a save left half done. One test also needs the report runtime and the jq tool.
 */
#include "storage/project_store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/log.h"
#include "base/process.h"
#include "base/test_files.h"
#include "base/uuid.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/new_report.h"
#include "model/normalize.h"
#include "jrxml/writer.h"
#include "storage/lock_holder_test.h"
#include "storage/shared_files.h"

namespace orvane::storage {
namespace {

namespace sfs = std::filesystem;
using testfiles::ReadFile;
using testfiles::TempDir;
using testfiles::WriteFile;

// The paths are relative to dir and include subfolders, so two listings compare equal only when no
// file or folder appeared or went. It compares names, not contents; tests that care about contents
// read the files as well.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : sfs::recursive_directory_iterator(dir)) {
    out.insert(sfs::relative(e.path(), dir).string());
  }
  return out;
}

model::Element Make(std::string_view kind, std::string_view band, double x, double y, double w,
                    double h) {
  // NewElement receives only the position, so the bounds are set again as a whole to fix the width
  // and height. The band is given by its id, not its type, and has to be looked up in the report
  // the element will join.
  model::Element e = model::NewElement(kind, "", x, y);
  e.bounds = model::Rect{x, y, w, h};
  e.bandId = std::string(band);
  return e;
}

// A report with the plain element kinds in its bands and the given query.
model::Report Sample(std::string_view name, bool visual) {
  // The static text and the manual SQL hold <, & and > on purpose, so every save made from this
  // report has to escape them in both the JSON and the JRXML.
  model::Report r = model::NewReport(name);
  r.dataSource.provider = "postgres";
  r.fields.push_back(model::Field{"", "city", "java.lang.String", "text", ""});
  if (visual) {
    r.query.mode = "visual";
    model::QueryTable t;
    t.id = "t1";
    t.name = "cities";
    t.alias = "c";
    r.query.tables.push_back(t);
    model::SelectField f;
    f.tableId = "t1";
    f.column = "city";
    f.selected = true;
    r.query.select.push_back(f);
  } else {
    r.query.mode = "sql";
    r.query.manualSql = "select city from cities where a < 1 & b > 2";
  }
  // The band ids are copied into strings before elements are added, so they do not depend on the
  // pointers that BandByType returned while the report is being changed.
  const std::string title = model::BandByType(r, model::BandTitle)->id;
  const std::string detail = model::BandByType(r, model::BandDetail)->id;
  model::Element text = Make(model::ElementStaticText, title, 0, 0, 200, 20);
  text.text = "Cities <& more>";
  model::AddElement(r, text);
  for (auto kind : {model::ElementLine, model::ElementRectangle, model::ElementRoundedRectangle,
                    model::ElementEllipse}) {
    model::AddElement(r, Make(kind, title, 220, 0, 30, 10));
  }
  model::Element field = Make(model::ElementField, detail, 0, 0, 120, 16);
  field.binding.type = "field";
  field.binding.field = "city";
  model::AddElement(r, field);
  // Normalizing comes last, once the elements are in their bands, so that the report is already in
  // its settled form when a test saves it and compares the bytes after a reload.
  model::NormalizeReport(r);
  return r;
}

model::TableColumn Column(std::string field, double width) {
  model::TableColumn c;
  c.id = uuid::NewString();
  // The header is copied from field before the next line moves field away; in the other order the
  // header would come from a moved-from string.
  c.header = field;
  c.fieldName = std::move(field);
  c.width = width;
  return c;
}

// Sample with the component kinds and a named dataset read by a list.
model::Report WithComponents(std::string_view name, bool visual) {
  model::Report r = Sample(name, visual);
  r.fields.push_back(model::Field{"", "amount", "java.math.BigDecimal", "double", ""});
  model::Dataset cities;
  cities.name = "Cities";
  cities.query = "select city, amount from cities where amount > 15";
  cities.fields = {r.fields[0], r.fields[1]};
  r.datasets = {cities};
  const std::string summary = model::BandByType(r, model::BandSummary)->id;
  // The elements below are stacked down this band: the table ends at 40, the list at 90, the
  // crosstab at 200, the barcode at 250 and the QR code at 210 + 60 = 270. The height of 400 holds
  // them all; an element added further down must still fit.
  model::BandByType(r, model::BandSummary)->height = 400;
  model::Element table = Make(model::ElementTable, summary, 0, 0, 200, 40);
  table.columns = {Column("city", 100), Column("amount", 100)};
  model::AddElement(r, table);
  model::Element list = Make(model::ElementList, summary, 0, 50, 200, 40);
  // The list reads the named dataset and not the main query, so its columns must be fields of that
  // dataset, which were copied from the report above.
  list.datasetName = "Cities";
  list.columns = {Column("city", 100), Column("amount", 100)};
  model::AddElement(r, list);
  model::Element crosstab = Make(model::ElementCrosstab, summary, 0, 100, 400, 100);
  crosstab.crosstabRowGroups = {model::CrosstabGroup{.name = "City", .field = "city"}};
  crosstab.crosstabColumnGroups = {model::CrosstabGroup{.name = "Amount", .field = "amount"}};
  model::AddElement(r, crosstab);
  model::Element barcode = Make(model::ElementBarcode, summary, 0, 210, 120, 40);
  barcode.binding.type = "field";
  barcode.binding.field = "city";
  model::AddElement(r, barcode);
  model::Element qr = Make(model::ElementQRCode, summary, 130, 210, 60, 60);
  qr.binding.type = "field";
  qr.binding.field = "city";
  model::AddElement(r, qr);
  model::NormalizeReport(r);
  return r;
}

TEST(ProjectNaming, ArtifactBasesAndSaveAsPaths) {
  model::Report r = model::NewReport("Untitled Report");
  EXPECT_EQ(ResolveArtifactBase(&r), "report");
  r.name = "Sales Q1";
  EXPECT_EQ(ResolveArtifactBase(&r), "sales-q1");
  EXPECT_EQ(DefaultExportFilename(&r), "sales-q1.jrxml");
  // An artifactBase that is set goes before the name. "!!!" has no letter or number to keep, and
  // the result is the fallback "report", not "sales-q1" from the name.
  r.artifactBase = "!!!";
  EXPECT_EQ(ResolveArtifactBase(&r), "report");
  EXPECT_EQ(ResolveArtifactBase(nullptr), "report");
  // An extension in the base is dropped before the two file names are built, so "Big Sales.jrxml"
  // gives big-sales.jrxml and not a doubled extension.
  EXPECT_EQ(ArtifactPaths("/p", "Big Sales.jrxml"),
            std::make_pair(std::string("/p/big-sales.jrxml"), std::string("/p/big-sales.jasper")));

  // The file names the artefacts; the report keeps the name the user gave it, and only a report
  // without one takes the file's.
  struct Case {
    const char* before;
    const char* path;
    const char* folder;
    const char* name;
    const char* base;
    // Null when the path is accepted. In the refused rows folder, name and base are null, and the
    // loop moves on before it would read them.
    const char* error;
  } cases[] = {
      {"Untitled Report", "/d/My Report.txt", "/d", "My Report", "my-report", nullptr},
      {"", "/d/a.b.JRXML", "/d", "a.b", "a", nullptr},
      {"untitled", "/d/plain", "/d", "plain", "plain", nullptr},
      {"City Sales", "/d/city-sales.jrxml", "/d", "City Sales", "city-sales", nullptr},
      {"City Sales", "/d/Q3 Figures.jrxml", "/d", "City Sales", "q3-figures", nullptr},
      {"x", "/d/--.jrxml", nullptr, nullptr, nullptr, "file name must contain at least one letter or number"},
      {"x", "  ", nullptr, nullptr, nullptr, "save path is empty"},
  };
  // The rows show how name and base part. "/d/a.b.JRXML" gives the name "a.b" but the base "a", as
  // making the base takes off one more extension. "untitled" counts as having no name, just as the
  // empty one does, while "City Sales" keeps its name even when the file is called "Q3 Figures".
  for (const auto& c : cases) {
    model::Report rep = model::NewReport("x");
    rep.name = c.before;
    auto folder = ApplySaveAsPath(&rep, c.path);
    if (c.error != nullptr) {
      ASSERT_FALSE(folder) << c.path;
      EXPECT_EQ(folder.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(folder) << c.path << ": " << folder.error().message();
    EXPECT_EQ(*folder, c.folder);
    EXPECT_EQ(rep.name, c.name);
    EXPECT_EQ(rep.artifactBase, c.base);
  }
  EXPECT_EQ(ApplySaveAsPath(nullptr, "/d/x").error().message(), "no report");
}

TEST(ProjectStore, OpensFoldersProjectFilesAndDesigns) {
  TempDir dir;
  ProjectStore store;
  model::Report r = Sample("Quarterly", false);
  // With no base set, the save has to derive one from the name, and "Quarterly" becomes
  // quarterly.jrxml.
  r.artifactBase.clear();
  ASSERT_TRUE(store.Save(dir.path(), &r));
  EXPECT_TRUE(sfs::exists(dir / "quarterly.jrxml"));

  // Without an artifactBase on file: report.jrxml wins, else <name>.jrxml.
  std::string json = ReadFile(dir / "project.json");
  auto noBase = model::UnmarshalReport(json);
  noBase->artifactBase.clear();
  WriteFile(dir / "project.json", model::MarshalReport(*noBase));
  EXPECT_EQ(store.Load(dir.path())->artifactBase, "quarterly");
  // The presence of report.jrxml is enough to change the base. Its content "x" is no design at
  // all, and the load still succeeds, so a plain Load does not depend on parsing it.
  WriteFile(dir / "report.jrxml", "x");
  EXPECT_EQ(store.Load(dir.path())->artifactBase, "report");

  // A design beside the project gives its stem and its query.
  WriteFile(dir / "Sales.JRXML",
            R"(<?xml version="1.0" encoding="UTF-8"?><jasperReport name="s"><query language="sql"><![CDATA[select 2]]></query></jasperReport>)");
  auto opened = store.LoadFromPath(dir / "Sales.JRXML");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->folder, dir.path());
  EXPECT_EQ(opened->report.artifactBase, "sales");
  EXPECT_EQ(opened->report.query.mode, "sql");
  EXPECT_EQ(opened->report.query.manualSql, "select 2");
  WriteFile(dir / "blank.jrxml",
            R"(<?xml version="1.0" encoding="UTF-8"?><jasperReport name="s"><query language="sql"><![CDATA[  ]]></query></jasperReport>)");
  // The query in blank.jrxml is only white space, so opening it must keep the SQL stored in the
  // project. Taking the blank text over would lose the user's query at the next save.
  EXPECT_EQ(store.LoadFromPath(dir / "blank.jrxml")->report.query.manualSql, r.query.manualSql);

  // report.json alone, in any letter case.
  TempDir old;
  // This is the text of the first save, taken before its artifactBase was removed, so the old file
  // name is the only thing that differs from a normal project.
  WriteFile(old / "report.json", json);
  EXPECT_TRUE(store.LoadFromPath(old.path()));
  sfs::rename(old / "report.json", old / "Report.JSON");
  auto upper = store.LoadFromPath(old / "Report.JSON");
  ASSERT_TRUE(upper) << upper.error().message();
  EXPECT_EQ(upper->folder, old.path());
  EXPECT_EQ(upper->report.name, "Quarterly");

  WriteFile(old / "x.txt", "");
  EXPECT_EQ(store.LoadFromPath(old / "x.txt").error().message(),
            "unsupported file \"x.txt\" (open project.json or a .jrxml)");
  EXPECT_EQ(store.LoadFromPath(" ").error().message(), "path is empty");
  TempDir empty;
  WriteFile(empty / "a.jrxml", "<jasperReport/>");
  auto lone = store.LoadFromPath(empty / "a.jrxml");
  ASSERT_FALSE(lone);
  // Only the start of the message is compared, because the part in brackets carries the underlying
  // cause for the folder.
  EXPECT_TRUE(lone.error().message().starts_with("open a.jrxml: need project.json in the same folder ("))
      << lone.error().message();
}

TEST(ProjectStore, SaveRefreshesQueryAndKeepsNoCredentials) {
  TempDir dir;
  ProjectStore store;
  model::Report r = Sample("Sales", true);
  // The provider is changed after the sample was built for postgres. The save must generate the
  // SQL again for this dialect, which the test sees by the backticks around city.
  r.dataSource.provider = "mysql";
  r.query.connectionId = "c1";
  r.dataSource.connectionId = "c0";
  r.dataSource.jsonUrl = "https://u:p@h/x?token=t&a=1";
  ASSERT_TRUE(store.Save(dir.path(), &r));
  auto saved = model::UnmarshalReport(ReadFile(dir / "project.json"));
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->queryString.find("`city`"), std::string::npos) << saved->queryString;
  // The two connection ids differed before the save, c1 in the query and c0 in the data source.
  // The query's id wins and is written in both places.
  EXPECT_EQ(saved->dataSource.connectionId, "c1");
  EXPECT_EQ(saved->query.connectionId, "c1");
  EXPECT_EQ(saved->dataSource.jsonUrl, "https://h/x?a=1");
  EXPECT_EQ(r.dataSource.jsonUrl, "https://u:p@h/x?token=t&a=1");  // the live report keeps it
  EXPECT_EQ(testfiles::ModeOf(dir / "project.json"), 0644u);
  EXPECT_EQ(testfiles::ModeOf(dir / "sales.jrxml"), 0644u);

  // A manual query with no SQL writes the generated one.
  r.query.mode = "sql";
  r.query.manualSql.clear();
  ASSERT_TRUE(store.Save(dir.path(), &r));
  EXPECT_EQ(r.queryString, r.query.generatedSql);
  // The comparison above would also hold for two empty strings, so this line makes sure that there
  // really is SQL from the earlier visual save.
  EXPECT_FALSE(r.queryString.empty());
}

TEST(ProjectStore, SaveSaysWhenTheStoredSQLWasKept) {
  TempDir dir;
  ProjectStore store;
  model::Report r = Sample("Sales", true);
  // Starts with a text in it to show that a save which regenerates the SQL empties the note, so a
  // caller can reuse the same string without clearing it.
  std::string note = "stale";
  ASSERT_TRUE(store.Save(dir.path(), &r, &note));
  EXPECT_EQ(note, "");
  const std::string stored = r.query.generatedSql;
  ASSERT_FALSE(stored.empty());
  // An aggregate the generator does not know makes the refresh fail while the save itself
  // succeeds. The note is then the caller's only sign that the SQL on disk no longer matches the
  // visual query.
  r.query.select[0].aggregate = "MEDIAN";
  ASSERT_TRUE(store.Save(dir.path(), &r, &note));
  EXPECT_EQ(note,
            "the visual query's SQL could not be generated (unsupported aggregate \"MEDIAN\"); "
            "the stored SQL was kept");
  EXPECT_EQ(r.query.generatedSql, stored);
  EXPECT_EQ(model::UnmarshalReport(ReadFile(dir / "project.json"))->queryString, stored);
}

TEST(ProjectStore, FailedWriteLeavesTheOldProject) {
  TempDir dir;
  ProjectStore store;
  model::Report r = Sample("Sales", false);
  ASSERT_TRUE(store.Save(dir.path(), &r));
  const std::string before = ReadFile(dir / "project.json");
  const auto listing = Listing(dir.path());
  auto failingWrite = [&] {
    // A write beyond the file size limit raises SIGXFSZ, which would end the process. Ignoring it
    // turns the overrun into a failed write, the error path that a full disk also takes.
    std::signal(SIGXFSZ, SIG_IGN);
    // No file may grow beyond 64 bytes, far less than the 4096 characters of the name alone, so
    // the save cannot complete.
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    model::Report big = r;
    big.name = std::string(4096, 'x');
    // The exit code is turned round: 0 means that the save failed as expected and 1 that it went
    // through. EXPECT_EXIT runs this in a child process, so the limit and the ignored signal do
    // not reach the tests that follow.
    std::_Exit(store.Save(dir.path(), &big) ? 1 : 0);
  };
  EXPECT_EXIT(failingWrite(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(dir / "project.json"), before);
  EXPECT_EQ(Listing(dir.path()), listing);
}

// A save killed at any moment leaves the old or the new report loadable; its temporary files go
// with the next save, while a temporary file of a writer still alive stays.
TEST(ProjectStore, KilledSavesLeaveALoadableProjectAndNoLeftovers) {
  TempDir dir;
  ProjectStore store;
  model::Report first = Sample("First", false), second = Sample("Second", false);
  ASSERT_TRUE(store.Save(dir.path(), &first));
  // A file of ours whose writer is alive (this process), and one that only looks alike.
  const std::string alive = "/.project.json.tmp-" + std::to_string(::getpid()) + "-abcdef";
  const std::string foreign = "/.project.json.tmp-notes";
  for (const auto& name : {alive, foreign}) std::ofstream(dir.path() + name) << "x";
  unsigned seed = 38;
  // Each round kills a child at some point within its first 4 milliseconds. The child is reaped
  // before the load, so nothing is still writing when the folder is read. The fixed seed repeats
  // the same delays, though not the exact point a save had reached.
  for (int round = 0; round < 200; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ProjectStore writer;
      // The loop has no end, so the child leaves it only by the kill and never runs on into the
      // parent's part of the test. Each pass saves a fresh copy, because Save may change the
      // report it is given.
      for (int i = 0;; ++i) {
        model::Report r = i % 2 ? first : second;
        (void)writer.Save(dir.path(), &r);
      }
    }
    ::usleep(static_cast<useconds_t>(rand_r(&seed) % 4000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    auto loaded = store.Load(dir.path());
    ASSERT_TRUE(loaded) << round << ": " << loaded.error().message();
    EXPECT_TRUE(loaded->name == "First" || loaded->name == "Second") << loaded->name;
  }
  model::Report last = Sample("Last", false);
  // This save does the sweeping. The two planted names must survive it: one carries the id of a
  // running process, the other has no process id where one belongs.
  ASSERT_TRUE(store.Save(dir.path(), &last));
  std::set<std::string> temporaries;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) temporaries.insert("/" + name);
  }
  EXPECT_EQ(temporaries, (std::set<std::string>{alive, foreign}));
}

// Two stores as two programs on one folder: each finds the other's save as a change of both
// files and its own as none; the folder's lock shuts out every other holder and goes with a
// holder that is killed.
TEST(ProjectStore, NotesWhatItReadAndWroteAndLocksTheFolder) {
  TempDir dir;
  const std::string folder = dir / "p";
  // Separately made stores do not share their notes of file versions, whereas copies of one store
  // would, and then neither would see the other's save as a change.
  ProjectStore a, b;
  model::Report mine = Sample("Shared", false);
  ASSERT_TRUE(a.Save(folder, &mine));
  const std::vector<std::string> files = {folder + "/project.json", folder + "/shared.jrxml"};
  EXPECT_EQ(ProjectStore::SavedFiles(folder, mine), files);
  EXPECT_TRUE(a.ChangedOnDisk(folder, mine).empty());
  // A store that never read the folder expected nothing there.
  EXPECT_EQ(b.ChangedOnDisk(folder, mine), files);
  auto opened = b.Open(folder + "/shared.jrxml");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(b.ChangedOnDisk(folder, opened->report).empty());
  // Only the name changes and the artifact base stays "shared", so both stores still mean the same
  // two files. A new base would give b another JRXML, and a would find only one of its files
  // changed.
  opened->report.name = "Shared by b";
  ASSERT_TRUE(b.Save(folder, &opened->report));
  EXPECT_EQ(a.ChangedOnDisk(folder, mine), files);
  EXPECT_TRUE(b.ChangedOnDisk(folder, opened->report).empty());
  // A file another program deleted is a change too.
  ASSERT_EQ(::unlink(files[1].c_str()), 0);
  EXPECT_EQ(b.ChangedOnDisk(folder, opened->report), std::vector<std::string>{files[1]});

  const std::string lockPath = folder + "/.orvane-project.lock";
  // The lock is tried through a descriptor opened here. An flock belongs to the open file and not
  // to the process, so this is refused even when the holder is a store in the same process.
  // Closing the descriptor lets go of a lock it did get.
  auto tryLock = [&] {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    const bool got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return got;
  };
  {
    auto held = a.LockFolder(folder);
    ASSERT_TRUE(held) << held.error().message();
    EXPECT_FALSE(tryLock());
  }
  EXPECT_TRUE(tryLock());

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The store is a temporary that is gone after this line, while the lock lives on in held. The
    // child writes its answer only once the attempt is over, so the parent's read returns when the
    // lock is already taken.
    auto held = ProjectStore().LockFolder(folder);
    (void)!::write(ready[1], held ? "y" : "n", 1);
    for (;;) ::pause();
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_FALSE(tryLock());
  ::kill(child, SIGKILL);
  // The system drops the lock when the child's descriptors are closed at its end. Waiting for that
  // end keeps the next attempt from racing with the kill.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(tryLock());
  EXPECT_TRUE(a.LockFolder(folder));
}

using testing::EndHolder;
using testing::HoldLock;

// A lock another program holds, running or stopped, is waited for a bounded time and then
// named with its process; once it is let go, the next try takes it. A lock file this lock made
// is discarded with it, one that was there stays.
TEST(FileLock, WaitsBoundedNamesTheHolderAndIsTakenOnceFree) {
  TempDir dir;
  const std::string path = dir / ".x.lock";
  // A stopped holder cannot answer or let go, so it shows that the wait ends by its own time limit
  // and does not rely on the other process running.
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped holder" : "running holder");
    const pid_t child = HoldLock(path, stopped);
    ASSERT_GT(child, 0);
    auto refused = FileLock::Acquire(path, "the project in /p", std::chrono::milliseconds(100));
    ASSERT_FALSE(refused);
    const std::string text = refused.error().message();
    // rfind with position 0 can match only at the start of the text, so this checks a prefix. What
    // follows the process id varies between runs and is left out of the comparison.
    EXPECT_EQ(text.rfind("the project in /p is being saved by another program (process " +
                             std::to_string(child) + ", ",
                         0),
              0u)
        << text;
    EXPECT_TRUE(text.ends_with("); try again when it has finished")) << text;
    EndHolder(child);
    // With no waiting time the first attempt has to succeed. The lock is let go at the end of each
    // pass, so the next holder can take the same file.
    auto taken = FileLock::Acquire(path, "the project in /p", std::chrono::milliseconds(0));
    ASSERT_TRUE(taken) << taken.error().message();
  }
  {
    auto kept = FileLock::Acquire(path, "x");
    ASSERT_TRUE(kept);
    kept->Discard();
    EXPECT_TRUE(sfs::exists(path));
  }
  auto made = FileLock::Acquire(dir / ".y.lock", "y");
  ASSERT_TRUE(made);
  made->Discard();
  EXPECT_FALSE(sfs::exists(dir / ".y.lock"));
}

// What two saves of one folder wrote: project.json's report and the report the JRXML is of
// (its name, as the JRXML keeps it, between quotes).
void ExpectOneSave(const std::string& folder, const std::string& jrxml,
                   const std::vector<std::string>& names) {
  auto stored = model::UnmarshalReport(ReadFile(folder + "/project.json"));
  ASSERT_TRUE(stored);
  // The name is searched with its quotes, so a match must be the whole quoted value and not a
  // piece of a longer text. The loop then looks for every other candidate, since the right name
  // alone would not rule out a mix of two saves.
  const std::string design = ReadFile(folder + "/" + jrxml);
  EXPECT_NE(design.find("\"" + stored->name + "\""), std::string::npos) << stored->name;
  for (const auto& other : names) {
    if (other != stored->name) {
      EXPECT_EQ(design.find("\"" + other + "\""), std::string::npos) << other << " beside "
                                                                    << stored->name;
    }
  }
}

// A save killed after any step of its set (staged, committed, each rename) leaves the folder
// with the old save or the new one whole, once the next writer takes the lock; nothing it
// staged stays behind.
TEST(ProjectStore, ASaveKilledAtAnyStepLeavesOneSavesFiles) {
  TempDir dir;
  const std::string folder = dir / "p";
  ProjectStore store;
  model::Report before = Sample("Before", false), after = Sample("After", false);
  // Both reports share one base, so the two saves replace the same pair of files. With bases taken
  // from their names there would be two JRXML files, and a mix could not show.
  before.artifactBase = after.artifactBase = "shared";
  ASSERT_TRUE(store.Save(folder, &before));
  auto xml = jrxml::Generate(after);
  ASSERT_TRUE(xml);
  after.artifactBase = "shared";
  const std::string json = EncodeProjectJSON(after);
  // The set holds two files, which gives the steps staged (0), committed (1) and one rename for
  // each file (2 and 3). A kill at 0 comes before the commit, so the old save stands. From 1 on
  // the next holder of the lock finishes the set, even when no file or just one has been renamed.
  // A third file in the set would need a higher bound here.
  for (int killedAt = 0; killedAt <= 3; ++killedAt) {
    SCOPED_TRACE(killedAt);
    ASSERT_TRUE(store.Save(folder, &before));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)ReplaceFileSet(folder, {{"shared.jrxml", *xml}, {"project.json", json}}, 0644,
                           [&](int step) {
                             if (step == killedAt) ::raise(SIGKILL);
                           });
      // Reached only if the wanted step never came. The check for an end by signal then fails, so
      // a change in the number of steps cannot pass unseen.
      std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Open takes the folder's lock, and that is where the interrupted set is completed. Reading
    // the files before this call could find one of each save.
    auto opened = store.Open(folder);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->report.name, killedAt == 0 ? "Before" : "After");
    ExpectOneSave(folder, "shared.jrxml", {"Before", "After"});
    EXPECT_EQ(Listing(folder), (std::set<std::string>{".orvane-project.lock", "project.json",
                                                      "shared.jrxml"}));
  }
}

// Two programs saving one project under its lock, killed at random moments: every time the
// folder holds one save's project.json and JRXML.
TEST(ProjectStore, WritersKilledMidSaveNeverLeaveTwoSavesFiles) {
  TempDir dir;
  const std::string folder = dir / "p";
  ProjectStore store;
  model::Report first = Sample("First", false);
  first.artifactBase = "shared";
  ASSERT_TRUE(store.Save(folder, &first));
  std::vector<std::string> names;
  for (const char* w : {"A", "B"}) {
    for (const char* n : {"One", "Two", "Three", "Four"}) names.push_back(std::string(w) + n);
  }
  auto writer = [&](int offset) {
    ProjectStore mine;
    for (int i = 0;; ++i) {
      // Each writer stays within its own four names, 0 to 3 for offset 0 and 4 to 7 for offset 4,
      // so the stored name also tells which program made the save. The lock is taken anew in each
      // pass and let go at its end, which lets the two writers alternate.
      model::Report r = Sample(names[offset + i % 4], false);
      r.artifactBase = "shared";
      auto held = mine.LockFolder(folder);
      if (held) (void)mine.Save(folder, &r);
    }
  };
  unsigned seed = 113;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    pid_t a = ::fork();
    // The writer never returns, so a child cannot go on to fork children of its own.
    if (a == 0) writer(0);
    pid_t b = ::fork();
    if (b == 0) writer(4);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ::usleep(2000 + rand_r(&seed) % 20000);
    ::kill(a, SIGKILL);
    ::usleep(rand_r(&seed) % 3000);
    // The first writer was killed while this one ran on for up to 3 milliseconds, time in which it
    // may take over the lock and meet a half-done save. Both must be ended before the folder is
    // opened, or a later save could change the files between the checks.
    EndHolder(b);
    EndHolder(a);
    auto opened = store.Open(folder);
    ASSERT_TRUE(opened) << opened.error().message();
    ExpectOneSave(folder, "shared.jrxml", names);
  }
}

// A folder renamed or deleted under the project is named as gone, and taking its lock does not
// make it again.
TEST(ProjectStore, AFolderGoneIsNamedAndNotMadeAgain) {
  TempDir dir;
  const std::string folder = dir / "p";
  ProjectStore store;
  model::Report r = Sample("Gone", false);
  ASSERT_TRUE(store.Save(folder, &r));
  sfs::rename(folder, dir / "moved");
  auto locked = store.LockFolder(folder);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "the project folder " + folder +
                                          " no longer exists (it was renamed, moved or deleted)");
  EXPECT_TRUE(ProjectFolderGone(folder));
  EXPECT_FALSE(sfs::exists(folder));
  // Opening a report by its key goes through the same folder and must not make it again either. An
  // empty folder left at the old path would hide from the user that the project had moved.
  EXPECT_FALSE(store.OpenReport(folder, "gone"));
  EXPECT_FALSE(sfs::exists(folder));
}

// A stored size the report runtime cannot hold opens clamped, each change noted in the log.
TEST(ProjectStore, SizesBeyondTheRuntimeOpenClamped) {
  TempDir dir;
  ProjectStore store;
  model::Report r = Sample("Sizes", false);
  ASSERT_TRUE(store.Save(dir.path(), &r));
  auto stored = model::UnmarshalReport(ReadFile(dir / "project.json"));
  ASSERT_TRUE(stored);
  // One size is far too large and the other below the smallest allowed, so both ends of the
  // clamping are met: 1e308 becomes 2147483647, the largest 32-bit signed integer, and -1 becomes
  // 1. They are written straight into project.json, so it is the load that has to deal with them.
  stored->page.width = 1e308;
  stored->page.height = -1;
  std::ofstream(dir / "project.json", std::ios::trunc) << model::MarshalReport(*stored);
  std::vector<std::string> lines;
  log::SetSink([&](std::string_view line) { lines.emplace_back(line); });
  auto loaded = store.Load(dir.path());
  // The sink is taken off before the first assertion. It refers to the local lines, and an
  // assertion that left the test early would leave the log calling into a vector that is gone.
  log::SetSink(nullptr);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->page.width, 2147483647);
  EXPECT_EQ(loaded->page.height, 1);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_NE(all.find("page: width 1e+308 set to 2147483647"), std::string::npos) << all;
  EXPECT_NE(all.find("page: height -1 set to 1"), std::string::npos) << all;
}

class ProjectRuntime : public jrxml::RuntimeFixture {};

TEST_F(ProjectRuntime, SaveLoadSaveIsByteIdenticalAndCompiles) {
  ProjectStore store;
  for (bool visual : {true, false}) {
    SCOPED_TRACE(visual);
    TempDir dir;
    model::Report r = WithComponents(visual ? "Visual" : "Manual", visual);
    ASSERT_TRUE(store.Save(dir.path(), &r));
    const std::string first = ReadFile(dir / "project.json");
    // The < of the title text must be stored as an escape, and the next check allows no newline at
    // the end. Both belong to the exact byte form, which the later comparisons with this text rely
    // on.
    EXPECT_NE(first.find("\\u003c"), std::string::npos);
    EXPECT_NE(first.back(), '\n');
    auto loaded = store.Load(dir.path());
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(model::MarshalReport(*loaded), first);
    ASSERT_TRUE(store.Save(dir.path(), &*loaded));
    EXPECT_EQ(ReadFile(dir / "project.json"), first);

    // Reads the file with a separate JSON program, so the format is not judged by the project's
    // own reader alone. With -r the name comes without quotes, followed by the newline of jq.
    process::Command jq;
    jq.path = "jq";
    jq.args = {"-r", ".name", dir / "project.json"};
    auto out = process::Run(jq);
    ASSERT_TRUE(out && out->Success());
    EXPECT_EQ(out->out, r.name + "\n");

    // Opening through the design takes the query from the JRXML and not just from project.json.
    // The save after it must still give the same bytes, or opening a project this way would change
    // it.
    auto opened = store.LoadFromPath(dir / (r.artifactBase + ".jrxml"));
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE(store.Save(opened->folder, &opened->report));
    EXPECT_EQ(ReadFile(dir / "project.json"), first);
    EXPECT_FALSE(Compile(*loaded, r.artifactBase).empty());
  }
}

// A design of ours whose main query is blank while its dataset has one, and whose dataset names
// its own provider: reopening the design keeps the project's query and data source.
TEST(ProjectStore, ReopeningOurDesignKeepsQueryAndDataSource) {
  TempDir dir;
  ProjectStore store;
  model::Report r = WithComponents("Blank Main", false);
  // Both texts are cleared, as a save with empty manual SQL would otherwise fall back to the
  // generated one. The only SQL left in the design is then the dataset's, and reopening must not
  // take it, or the dataset's mysql provider, for the main report.
  r.query.manualSql.clear();
  r.query.generatedSql.clear();
  r.datasets[0].provider = "mysql";
  r.dataSource.provider = "postgis";
  r.dataSource.connectionId = "c0";
  ASSERT_TRUE(store.Save(dir.path(), &r));
  const std::string first = ReadFile(dir / "project.json");
  auto opened = store.LoadFromPath(dir / "blank-main.jrxml");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->report.query.manualSql, "");
  EXPECT_EQ(opened->report.dataSource.provider, "postgis");
  ASSERT_TRUE(store.Save(opened->folder, &opened->report));
  EXPECT_EQ(ReadFile(dir / "project.json"), first);
}

TEST(ProjectSaveAs, RefusesToReplaceAndFollowsNoLinks) {
  TempDir src, dst, elsewhere;
  WriteFile(src / "images/logo.png", "png");
  WriteFile(src / "data/rows.csv", "a\n1\n");

  WriteFile(dst / "images/logo.png", "theirs");
  auto before = Listing(dst.path());
  Status st = CopyOwnedResources(src.path(), dst.path());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "open " + (dst / "images/logo.png") + ": file exists");
  // The listing is the same as before, so not even the data folder was made in the target,
  // although only the image was in the way.
  EXPECT_EQ(Listing(dst.path()), before);
  EXPECT_EQ(ReadFile(dst / "images/logo.png"), "theirs");

  TempDir other;
  WriteFile(other / "project.json", "{}");
  before = Listing(other.path());
  // The source has no project.json to copy, yet the one in the target is enough to refuse. A
  // folder that already holds a project is not to be mixed with another one's resources.
  EXPECT_FALSE(CopyOwnedResources(src.path(), other.path()));
  EXPECT_EQ(Listing(other.path()), before);
  TempDir named;
  // The base is given as "My Report" and is cleaned up before the check, so it finds
  // my-report.jasper. An empty file counts as one that would be replaced.
  WriteFile(named / "my-report.jasper", "");
  EXPECT_EQ(CheckSaveAsTarget(src.path(), named.path(), "My Report").error().message(),
            "open " + (named / "my-report.jasper") + ": file exists");

  TempDir linked;
  sfs::create_directory_symlink(elsewhere.path(), linked / "images");
  EXPECT_FALSE(CopyOwnedResources(src.path(), linked.path()));
  EXPECT_TRUE(sfs::is_empty(elsewhere.path()));
  EXPECT_FALSE(sfs::exists(linked / "data"));  // what the failed copy made is gone

  TempDir fresh;
  ASSERT_TRUE(CopyOwnedResources(src.path(), fresh / "new/project"));
  EXPECT_EQ(ReadFile(fresh / "new/project/images/logo.png"), "png");
  EXPECT_EQ(testfiles::ModeOf(fresh / "new/project/data/rows.csv"), 0644u);

  // Into its own folder: nothing copied, nothing refused.
  before = Listing(src.path());
  // The added "/." makes the two paths differ as text, so the folders themselves must be
  // recognised as one. Otherwise the project's own images would be taken for files in the way.
  EXPECT_TRUE(CopyOwnedResources(src.path(), src.path() + "/."));
  EXPECT_TRUE(CheckSaveAsTarget(src.path(), src.path(), "x"));
  EXPECT_EQ(Listing(src.path()), before);
}

// A sibling that uses the given keys.
model::Report UsingKeys(std::string_view name, std::vector<std::string> keys) {
  model::Report r = model::NewReport(name);
  const std::string summary = model::BandByType(r, model::BandSummary)->id;
  double y = 0;
  for (const auto& k : keys) {
    model::Element e = Make(model::ElementSubreport, summary, 0, y, 100, 10);
    e.subreportReportKey = k;
    e.subreportPath = "reports/" + k + ".jasper";
    model::AddElement(r, e);
    // Each element is 10 high, so steps of 12 put them at 0, 12, 24 and so on, with a gap of 2 and
    // no overlap.
    y += 12;
  }
  return r;
}

TEST(SiblingReports, AliasesNamesAndListing) {
  TempDir dir;
  WriteFile(dir / "reports/Sales Detail.json", model::MarshalReport(model::NewReport("")));
  auto loaded = LoadSiblingReport(dir.path(), "sales-detail");
  // The file is called "Sales Detail.json" and is found by its cleaned-up key. The save below
  // writes sales-detail.json and removes the old spelling, so that one sub-report does not end up
  // with two documents.
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->artifactBase, "sales-detail");
  ASSERT_TRUE(SaveSiblingReport(dir.path(), &*loaded));
  EXPECT_TRUE(sfs::exists(dir / "reports/sales-detail.json"));
  EXPECT_TRUE(sfs::exists(dir / "reports/sales-detail.jrxml"));
  EXPECT_FALSE(sfs::exists(dir / "reports/Sales Detail.json"));

  EXPECT_EQ(CreateSiblingReport(dir.path(), "Orders")->artifactBase, "orders");
  EXPECT_EQ(CreateSiblingReport(dir.path(), "Orders")->artifactBase, "orders-2");
  auto blank = CreateSiblingReport(dir.path(), "  ");
  EXPECT_EQ(blank->name, "New Subreport");
  EXPECT_EQ(blank->artifactBase, "new-subreport");
  EXPECT_EQ(CreateSiblingReport("", "x").error().message(),
            "project must be saved before creating a subreport");

  WriteFile(dir / "reports/only.jrxml", "");
  // A JRXML alone makes the key count as taken, but "only" does not appear in the listing below,
  // which wants the JSON document.
  EXPECT_TRUE(SiblingReportExists(dir.path(), "only"));
  EXPECT_FALSE(SiblingReportExists(dir.path(), "none"));
  EXPECT_EQ(LoadSiblingReport(dir.path(), "none").error().message(),
            "open " + (dir / "reports/none.json") + ": file does not exist");
  EXPECT_EQ(LoadSiblingReport(dir.path(), "--").error().message(), "empty report key");

  model::Report main = UsingKeys("Main", {"orders", "x"});
  main.parameters.push_back(model::Parameter{});
  main.parameters.back().name = "Year";
  main.parameters.back().type = "Integer";
  auto listing = ListProjectReports(dir.path(), &main);
  ASSERT_TRUE(listing.status);
  std::vector<std::string> keys;
  for (const auto& info : listing.reports) keys.push_back(info.key);
  // The siblings come in the order of their file names: "orders-2.json" stands before
  // "orders.json" because the hyphen sorts before the dot. "x" has no file and is listed last, as
  // broken, only because the main report uses it.
  EXPECT_EQ(keys, (std::vector<std::string>{"main", "new-subreport", "orders-2", "orders",
                                            "sales-detail", "x"}));
  EXPECT_EQ(json::Marshal(listing.reports.front()),
            R"({"key":"main","name":"Main","relativePath":"main.jasper","jrxmlRelPath":"main.jrxml","isMain":true,"broken":false,"parameters":[{"name":"Year","type":"Integer","javaClass":"java.lang.Integer","forPrompting":true}]})");
  EXPECT_EQ(json::Marshal(listing.reports.back()),
            R"({"key":"x","name":"X","relativePath":"reports/x.jasper","jrxmlRelPath":"reports/x.jrxml","isMain":false,"broken":true})");

  TempDir bare;
  EXPECT_EQ(ListProjectReports(bare.path(), &main).reports.size(), 3u);  // main, orders, x broken
  EXPECT_EQ(ListProjectReports(bare.path(), nullptr).reports.size(), 0u);
}

// A sub-report's own files open that sub-report in its project; only a project's reports
// folder makes them a sub-report's.
TEST(SiblingReports, OpenFromTheirFilesInTheirProject) {
  TempDir dir;
  ProjectStore store;
  model::Report main = Sample("District Weeks", false);
  ASSERT_TRUE(store.Save(dir.path(), &main));
  auto created = CreateSiblingReport(dir.path(), "T Dny Okresu");
  ASSERT_TRUE(created) << created.error().message();
  created->query.mode = "sql";
  created->query.manualSql = "select 1 as n";
  ASSERT_TRUE(SaveSiblingReport(dir.path(), &*created));
  for (const std::string file : {"reports/t-dny-okresu.jrxml", "reports/t-dny-okresu.json",
                                 "reports/T-Dny-Okresu.JRXML"}) {
    // The third spelling is made as a copy where the file system tells letter cases apart;
    // elsewhere it exists already. All three must lead to the same lower-case key, as that key
    // names the files of the next save.
    if (!sfs::exists(dir / file)) sfs::copy_file(dir / "reports/t-dny-okresu.jrxml", dir / file);
    auto opened = store.LoadFromPath(dir / file);
    ASSERT_TRUE(opened) << file << ": " << opened.error().message();
    EXPECT_EQ(opened->folder, dir.path()) << file;
    EXPECT_EQ(opened->subreportKey, "t-dny-okresu") << file;
    EXPECT_EQ(opened->report.artifactBase, "t-dny-okresu") << file;
    EXPECT_EQ(opened->report.name, "T Dny Okresu") << file;
    EXPECT_EQ(opened->report.query.manualSql, "select 1 as n") << file;
  }
  // The main report's own files still open the main report.
  auto back = store.LoadFromPath(dir / "project.json");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->subreportKey, "");
  EXPECT_EQ(back->report.name, "District Weeks");

  // A folder named reports outside a project, and a sub-report without its document.
  TempDir loose;
  // There is no project file beside this reports folder, so the folder's name alone does not make
  // a.json a sub-report.
  WriteFile(loose / "reports/a.json", model::MarshalReport(model::NewReport("A")));
  EXPECT_EQ(store.LoadFromPath(loose / "reports/a.json").error().message(),
            "unsupported file \"a.json\" (open project.json or a .jrxml)");
  WriteFile(dir / "reports/orphan.jrxml", "<jasperReport/>");
  auto orphan = store.LoadFromPath(dir / "reports/orphan.jrxml");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message(),
            "open orphan.jrxml: open " + (dir / "reports/orphan.json") + ": file does not exist");
  EXPECT_EQ(SiblingProjectOf((dir / "reports/").c_str()), dir.path());
  EXPECT_EQ(SiblingProjectOf(dir.path()), std::nullopt);
}

TEST(SiblingReports, LinksAreNeverWrittenThrough) {
  TempDir dir, elsewhere;
  sfs::create_directory_symlink(elsewhere.path(), dir / "reports");
  model::Report r = model::NewReport("K");
  // A reports folder that is itself a link is refused outright, as anything written into it would
  // land in the other folder.
  EXPECT_FALSE(SaveSiblingReport(dir.path(), &r));
  EXPECT_TRUE(sfs::is_empty(elsewhere.path()));

  TempDir planted;
  WriteFile(planted / "reports/.keep", "");
  WriteFile(elsewhere / "victim.json", "mine");
  sfs::create_symlink(elsewhere / "victim.json", planted / "reports/k.json");
  // Here only the file is a link, and the save succeeds: the new file takes the place of the link,
  // and the file it pointed to keeps its content.
  ASSERT_TRUE(SaveSiblingReport(planted.path(), &r));
  EXPECT_EQ(ReadFile(elsewhere / "victim.json"), "mine");
  EXPECT_FALSE(sfs::is_symlink(planted / "reports/k.json"));
}

TEST(SiblingReports, CompileOrder) {
  struct Case {
    const char* name;
    // Each sibling's key with the keys it uses itself; the test saves these to disk, while the
    // main report is handed over in memory.
    std::vector<std::pair<std::string, std::vector<std::string>>> siblings;
    std::vector<std::string> mainUses;
    std::vector<std::vector<std::string>> orders;  // any of these
    std::vector<std::string> broken;
  } cases[] = {
      {"chain", {{"b", {"c"}}, {"c", {}}}, {"b", "c"}, {{"c", "b"}}, {}},
      {"cycle", {{"b", {"c"}}, {"c", {"b"}}, {"d", {}}}, {"b", "d"},
       {{"d", "b", "c"}, {"d", "c", "b"}}, {}},
      {"back to main", {{"b", {"main"}}}, {"b"}, {{"b"}}, {}},
      {"missing", {{"b", {"x"}}}, {"b", "x"}, {{"b"}}, {"x"}},
  };
  // A report must come after those it uses, so b using c gives c, b. In a cycle neither can be
  // first and both orders are accepted. A use of "main" from b is neither compiled nor called
  // broken, and b is still compiled when its x does not exist.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [key, uses] : c.siblings) {
      model::Report s = UsingKeys(key, uses);
      s.artifactBase = key;
      ASSERT_TRUE(SaveSiblingReport(dir.path(), &s));
    }
    model::Report main = UsingKeys("Main", c.mainUses);
    auto order = CollectCompileOrder(dir.path(), &main);
    ASSERT_TRUE(order);
    EXPECT_NE(std::find(c.orders.begin(), c.orders.end(), order->order), c.orders.end())
        << strings::Join(order->order, ",");
    EXPECT_EQ(order->broken, c.broken);
  }
  EXPECT_TRUE(CollectCompileOrder("/nonexistent", nullptr)->order.empty());
}

}  // namespace
}  // namespace orvane::storage
