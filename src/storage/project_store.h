// The project folder: project.json and the main report's JRXML, opening a project from a folder
// or file, save-as into a new folder, export, and the sibling reports in "reports".
//
// Every file is written through an atomic replacement, so a crash or a full disk leaves the old
// file. Save-as never overwrites a file of the target folder and writes nothing through a link
// there: the target is checked before any write, and the copy works relative to opened folders.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/report.h"
#include "storage/shared_files.h"

namespace orvane::storage {

// Naming of the build artefacts.
std::string ResolveArtifactBase(const model::Report* report);
std::string DetectArtifactBase(std::string_view folder, const model::Report* report);
std::string SanitizeArtifactBase(std::string_view name);
std::pair<std::string, std::string> ArtifactFileNames(std::string_view base);
std::pair<std::string, std::string> ArtifactPaths(std::string_view folder, std::string_view base);
std::string DefaultExportFilename(const model::Report* report);

// Regenerates a visual query for the dialect of the report's provider and sets queryString to
// the SQL in force. Run before every write of a report; a failed refresh keeps the old SQL and
// says so in the text it gives ("" when the SQL was regenerated or is hand-written).
std::string RefreshReportQuery(model::Report& report);

// The project.json form of a report.
std::string EncodeProjectJSON(const model::Report& report);

// Sets the report's artifact base from a save-as path, and its name when it has none of its own
// (empty or "Untitled Report"); answers the project folder.
Result<std::string> ApplySaveAsPath(model::Report* report, std::string_view path);

// Refuses a save-as into `to` (when it is not `from`) that would replace a file there:
// project.json, report.json, <base>.jrxml, <base>.jasper or any file the resource copy would
// create. The error is the system's "file exists" one, naming the file.
Status CheckSaveAsTarget(std::string_view from, std::string_view to, std::string_view base);
// Copies images, data and reports of `from` into `to`, following no links on either side; on a
// failure what this call made is removed again. made, when given, receives what it made (path,
// whether a folder), for RemoveCopied when a later step of the save-as fails.
using MadeEntries = std::vector<std::pair<std::string, bool>>;
Status CopyOwnedResources(std::string_view from, std::string_view to, MadeEntries* made = nullptr);
void RemoveCopied(const MadeEntries& made);

// What Save would refuse of the report: generates its design (query refreshed, sub-reports
// pointed at the folder's siblings when a folder is given) on a copy and writes nothing.
Status CheckGenerates(std::string_view folder, const model::Report& report);

// Whether the project folder is gone (renamed, moved or deleted since it was opened), and the
// words that name it: "the project folder <folder> no longer exists (it was renamed, moved or
// deleted)".
bool ProjectFolderGone(std::string_view folder);
std::string ProjectFolderGoneText(std::string_view folder);

// The store notes what it read or wrote of each project file (shared by its copies), so that a
// save can tell that another program replaced a file since. Writers of a project folder that
// another program may share hold its lock (LockFolder) around the check, the save and the
// compile that follows; each save replaces its files as one set, so the folder always holds one
// save's files.
class ProjectStore {
 public:
  // queryNote, when given, receives what RefreshReportQuery said. The caller holds the lock.
  Status Save(std::string_view folder, model::Report* report,
              std::string* queryNote = nullptr) const;
  // SaveSiblingReport, noting what it wrote. The caller holds the lock.
  Status SaveSibling(std::string_view folder, model::Report* report) const;
  // The lock of the folder's project files (".orvane-project.lock" in it), waiting at most
  // `wait` for another program's save, which it then names. A save a killed writer left half
  // done is completed first (its files into completed, when given). A folder that is gone
  // fails, naming it, and is not made again.
  Result<FileLock> LockFolder(std::string_view folder, std::chrono::milliseconds wait = kLockWait,
                              std::vector<std::string>* completed = nullptr) const;
  // The lock of a save-as target, making the folder when missing; Abandon takes back what
  // taking it made (the lock file, the folders), so a refused save-as leaves nothing there.
  struct TargetLock {
    FileLock lock;
    std::vector<std::string> madeFolders;  // deepest last
    void Abandon();
  };
  Result<TargetLock> LockTarget(std::string_view folder) const;
  // The files a save of the report into the folder replaces: project.json and its JRXML, or of
  // the sub-report with that key, reports/<key>.json and reports/<key>.jrxml.
  static std::vector<std::string> SavedFiles(std::string_view folder, const model::Report& report,
                                             std::string_view subreportKey = "");
  // Those of them that changed on disk since this store last read or wrote them (a file it
  // never saw was expected absent).
  std::vector<std::string> ChangedOnDisk(std::string_view folder, const model::Report& report,
                                         std::string_view subreportKey = "") const;
  // Notes the files as they are on disk now (after a compile rewrote the JRXML).
  void NoteOnDisk(std::string_view folder, const model::Report& report,
                  std::string_view subreportKey = "") const;
  // Notes one file this program wrote on its own (an export into the project folder).
  void NoteFileOnDisk(const std::string& path) const { versions_->NoteOnDisk(path); }
  Result<model::Report> Load(std::string_view folder) const;
  // A .jrxml or .json file in a project's reports folder opens that sub-report: folder is then
  // the project's folder and subreportKey the sub-report's key (empty for the main report).
  struct Opened {
    std::string folder;
    model::Report report;
    std::string subreportKey;
    // The files of a save stopped halfway that opening completed (relative to the folder).
    std::vector<std::string> completed;
  };
  Result<Opened> LoadFromPath(std::string_view path) const;
  // LoadFromPath under the project folder's lock, noting what the project's files held. A
  // folder where the lock file cannot be made (a read-only one) opens without it; another
  // program's save that does not end within the lock's wait fails, naming it.
  Result<Opened> Open(std::string_view path) const;
  // The project's report of that key (its main report or a sub-report), opened as Open does.
  Result<Opened> OpenReport(std::string_view folder, std::string_view key) const;
  Status ExportJRXML(std::string_view path, model::Report* report) const;

 private:
  Result<model::Report> LoadFolder(std::string_view folder, const std::string& legacy) const;
  // Replaces the files (relative to the folder) as one set and notes what was written.
  Status WriteSet(std::string_view folder,
                  const std::vector<std::pair<std::string, std::string_view>>& files) const;
  // The folder's lock for an open; none where the folder cannot hold a lock file.
  Result<std::optional<FileLock>> LockToOpen(std::string_view folder,
                                             std::vector<std::string>* completed) const;
  std::shared_ptr<FileVersions> versions_ = std::make_shared<FileVersions>();
};

// Sibling reports.

// The project folder whose reports folder `folder` is (it holds project.json or report.json).
std::optional<std::string> SiblingProjectOf(std::string_view folder);

struct ReportParamInfo {
  std::string name;
  std::string type;
  std::string javaClass;
  bool forPrompting = false;

  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("type", type, json::Omit);
    v("javaClass", javaClass, json::Omit);
    v("forPrompting", forPrompting, json::Omit);
  }
};

struct ProjectReportInfo {
  std::string key;
  std::string name;
  std::string relativePath;
  std::string jrxmlRelPath;
  bool isMain = false;
  bool broken = false;
  std::vector<ReportParamInfo> parameters;

  template <class V>
  void Describe(V& v) {
    v("key", key);
    v("name", name);
    v("relativePath", relativePath);
    v("jrxmlRelPath", jrxmlRelPath);
    v("isMain", isMain);
    v("broken", broken);
    v("parameters", parameters, json::Omit);
  }
};

std::string SiblingReportJSONPath(std::string_view folder, std::string_view key);
std::pair<std::string, std::string> SiblingReportArtifactPaths(std::string_view folder,
                                                               std::string_view key);
std::string RelativeJasperPathForKey(std::string_view key);
bool SiblingReportExists(std::string_view folder, std::string_view key);

struct ProjectReportListing {
  std::vector<ProjectReportInfo> reports;
  Status status;  // a failure reading "reports"; the entries made so far are kept
};
ProjectReportListing ListProjectReports(std::string_view folder, const model::Report* report);
Result<model::Report> LoadSiblingReport(std::string_view folder, std::string_view key);
Status SaveSiblingReport(std::string_view folder, model::Report* report);
Result<model::Report> CreateSiblingReport(std::string_view folder, std::string_view name);
std::map<std::string, std::shared_ptr<const model::Report>> LoadSubreportTargets(
    std::string_view folder, const model::Report* report);

struct CompileOrder {
  std::vector<std::string> order;
  std::vector<std::string> broken;
};
Result<CompileOrder> CollectCompileOrder(std::string_view folder, const model::Report* report);

std::vector<ReportParamInfo> paramInfos(const model::Report* report);
std::string displayReportName(const model::Report* report, std::string_view key);
std::string humanizeKey(std::string_view key);

}  // namespace orvane::storage
