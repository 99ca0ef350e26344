/*
 * Loads, saves, copies and lists report projects: a folder with a main report, stored as JSON next
 * to its generated JRXML, and sub-reports as the same kind of pair below reports/. A save
 * refreshes the SQL, generates the JRXML in memory, then hands both files to WriteSet, which
 * replaces them as one set and notes their versions so that ChangedOnDisk can compare later.
 * Opening takes the folder's lock where it can, finishes an interrupted save, loads, and notes the
 * versions while still holding the lock. Save-as goes through ResourceCopy, first as a check and
 * then as a copy that can be undone. The last part resolves sub-report keys to files and walks the
 * references between reports for listing, generation and compile order.
 */
#include "storage/project_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/fs.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/url.h"
#include "jrxml/reader.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/new_report.h"
#include "model/normalize.h"
#include "model/sizes.h"
#include "model/parameters.h"
#include "model/subreports.h"
#include "querybuilder/inject.h"
#include "sqldialect/dialect.h"
#include "storage/file_locations.h"

namespace orvane::storage {
namespace {

constexpr mode_t kDirMode = 0755;
constexpr mode_t kFileMode = 0644;

// An empty folder gives the bare name, so the result stays relative instead of starting at the
// root. Just one slash is placed between the parts: "/p" and "/p/" both give "/p/a.json".
std::string Join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

// Works on the text alone: "a.jrxml" gives ".", "/a" gives "/". A trailing slash counts as a
// separator, so "/p/reports/" gives "/p/reports" and not "/p".
std::string DirOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// A path ending in a slash gives an empty name, which is why SiblingProjectOf strips trailing
// slashes first.
std::string BaseOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Cuts at the last dot: "sales.v2.jrxml" gives "sales.v2", and ".json" gives an empty stem.
std::string StripExt(std::string_view name) {
  size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// The error number is passed in because errno may be overwritten by later calls; callers hand over
// the value that belongs to the failed operation.
std::unexpected<Error> SysError(std::string_view op, std::string_view path, int err) {
  return Failf("{} {}: {}", op, path, fs::ErrnoText(err));
}

// stat follows links, so a link to a regular file counts, while a dangling link does not.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Same file on disk; false when either cannot be examined.
bool SameFile(const std::string& a, const std::string& b) {
  // Inode numbers are unique within one device, so both the device and the inode have to match.
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The entry names of a folder in name order; errno is the failure's.
Result<std::vector<std::string>> ReadDirNames(const std::string& path, int& err) {
  // Reset first, so that the caller can tell a missing folder (ENOENT) from other failures and
  // finds no leftover value after a success.
  err = 0;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    err = errno;
    return SysError("open", path, err);
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the listing, and the choice among several files
  // matching one key, repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes the report's JRXML with its sub-report targets from the folder, clearing them after.
Result<std::string> GenerateWithTargets(std::string_view folder, model::Report& report) {
  // The targets sit on the report just for the generation. They are cleared before the result is
  // examined, so a failed generation leaves none behind either.
  model::SetSubreportTargets(report, LoadSubreportTargets(folder, &report));
  auto xml = jrxml::Generate(report);
  report.subreports.clear();
  return xml;
}

// The report encoded for the user's files; the JSON URL never carries credentials.
std::string EncodeStripped(model::Report& report) {
  // The URL is moved out for the encoding and put back afterwards, so the report in memory keeps
  // its credentials while the JSON gets the stripped form. This is why the report cannot be const
  // here.
  std::string url = std::move(report.dataSource.jsonUrl);
  report.dataSource.jsonUrl = url.empty() ? std::string() : url::StripURLCredentials(url);
  std::string out = EncodeProjectJSON(report);
  report.dataSource.jsonUrl = std::move(url);
  return out;
}

}  // namespace

// Naming.

std::string ResolveArtifactBase(const model::Report* report) {
  // The base name comes from the first of these that yields one: the report's own artifactBase,
  // the stem of its name, then "report". The result is therefore not empty, even for a null
  // report.
  if (report == nullptr) return "report";
  if (!strings::TrimSpace(report->artifactBase).empty()) {
    return SanitizeArtifactBase(report->artifactBase);
  }
  if (!strings::TrimSpace(report->name).empty()) {
    std::string stem = model::CanonicalArtifactStem(report->name);
    // Placeholder names are passed over, so an unnamed report is stored as "report" and not under
    // its placeholder.
    if (!stem.empty() && stem != "untitled-report" && stem != "untitled") return stem;
  }
  return "report";
}

// Unlike ResolveArtifactBase, this also looks at which JRXML the folder already holds, so that a
// project without a stored base name keeps writing to its existing file.
std::string DetectArtifactBase(std::string_view folder, const model::Report* report) {
  if (report != nullptr && !strings::TrimSpace(report->artifactBase).empty()) {
    return SanitizeArtifactBase(report->artifactBase);
  }
  if (!folder.empty()) {
    // An existing report.jrxml wins over one named after the report: with both report.jrxml and
    // sales.jrxml present and a name whose stem is "sales", the answer is "report".
    if (IsRegularFile(Join(folder, "report.jrxml"))) return "report";
    std::string stem = report != nullptr ? model::CanonicalArtifactStem(report->name) : "";
    if (stem.empty()) stem = "report";
    if (stem != "report" && IsRegularFile(Join(folder, stem + ".jrxml"))) return stem;
  }
  return ResolveArtifactBase(report);
}

// Falls back to "report" when nothing usable is left of the name, so callers can append an
// extension without checking for an empty stem.
std::string SanitizeArtifactBase(std::string_view name) {
  std::string stem = model::CanonicalArtifactStem(name);
  return stem.empty() ? "report" : stem;
}

// The JRXML name comes first and the Jasper name second; callers rely on that order through first
// and structured bindings.
std::pair<std::string, std::string> ArtifactFileNames(std::string_view base) {
  std::string stem = SanitizeArtifactBase(base);
  return {stem + ".jrxml", stem + ".jasper"};
}

std::pair<std::string, std::string> ArtifactPaths(std::string_view folder, std::string_view base) {
  auto [jrxmlName, jasperName] = ArtifactFileNames(base);
  return {Join(folder, jrxmlName), Join(folder, jasperName)};
}

std::string DefaultExportFilename(const model::Report* report) {
  return ResolveArtifactBase(report) + ".jrxml";
}

// Changes the report in place and answers an empty note on success. A failure is not an error to
// the caller: the stored definition stays and the note says why.
std::string RefreshReportQuery(model::Report& report) {
  const sqldialect::Dialect& dialect = sqldialect::ForProvider(report.dataSource.provider);
  auto refreshed = querybuilder::RefreshSQLDialect(report.query, report.parameters, &dialect,
                                                   report.fields);
  std::string note;
  if (refreshed.status) {
    report.query = std::move(refreshed.definition);
  } else {
    note = "the visual query's SQL could not be generated (" + refreshed.status.error().message() +
           "); the stored SQL was kept";
  }
  // Derived again in both cases, so queryString matches the definition in use, whether it was
  // refreshed or kept.
  report.queryString = model::ActiveSQL(report.query);
  return note;
}

std::string EncodeProjectJSON(const model::Report& report) { return model::MarshalReport(report); }

// Store operations.

Status ProjectStore::Save(std::string_view folder, model::Report* report,
                          std::string* queryNote) const {
  // The query is refreshed and the base name settled before the design is generated, because the
  // JRXML, the JSON and the file name are all made from the changed report. These changes stay in
  // the caller's report even when the save fails later.
  if (report == nullptr) return Fail("no report");
  ORVANE_TRY(fs::MkdirAll(folder, kDirMode));
  std::string note = RefreshReportQuery(*report);
  if (queryNote) *queryNote = std::move(note);
  // The query's connection takes precedence over the data source's; an empty one leaves the data
  // source's id alone.
  if (!report->query.connectionId.empty()) {
    report->dataSource.connectionId = report->query.connectionId;
  }
  // Storing the resolved name fixes it: on the next save artifactBase is no longer blank, so
  // renaming the report does not move its files.
  report->artifactBase = ResolveArtifactBase(report);
  // A save killed before its renames left its staged files; they go with the next save.
  RecoverFileSet(std::string(folder));
  // The design is generated before anything is written, and both files are replaced as one
  // set: a refused design leaves the project as it was, and project.json never describes a
  // JRXML the folder does not hold.
  auto xml = GenerateWithTargets(folder, *report);
  if (!xml) return Fail(Wrap(xml.error(), "jrxml generation"));
  const std::string json = EncodeStripped(*report);
  const std::string jrxmlName = ArtifactFileNames(report->artifactBase).first;
  return WriteSet(folder, {{jrxmlName, *xml}, {"project.json", json}});
}

Status ProjectStore::WriteSet(std::string_view folder,
                              const std::vector<std::pair<std::string, std::string_view>>& files) const {
  // The names in files are relative to the folder and may contain a subfolder, as SaveSibling's
  // "reports/..." names do.
  const std::string root(folder);
  Status written = ReplaceFileSet(root, files, kFileMode);
  // What this save put on disk is what the next one expects to find (after a failed rename,
  // only the files that did get replaced).
  for (const auto& [rel, content] : files) {
    const std::string path = Join(root, rel);
    const FileVersion mine = VersionOf(content);
    // After a full success the versions are noted without reading the files again. After a failure
    // each file is compared with its intended content, so a file that was not replaced keeps its
    // earlier noted version.
    if (written || VersionOnDisk(path) == mine) versions_->Note(path, mine);
  }
  return written;
}

namespace {
// Programs exclude one another through this one file, so they must agree on its name; LockToOpen
// tests for the same name.
constexpr std::string_view kLockName = ".orvane-project.lock";

std::string LockSubject(std::string_view folder) { return "the project in " + std::string(folder); }
}  // namespace

// True when the path is missing or is no longer a folder. Other failures, such as a denied
// permission, answer false, because they do not show that the folder is gone.
bool ProjectFolderGone(std::string_view folder) {
  struct stat st {};
  const std::string path(folder);
  if (::stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
  return errno == ENOENT || errno == ENOTDIR;
}

std::string ProjectFolderGoneText(std::string_view folder) {
  return fmt::format("the project folder {} no longer exists (it was renamed, moved or deleted)",
                     folder);
}

Result<FileLock> ProjectStore::LockFolder(std::string_view folder, std::chrono::milliseconds wait,
                                          std::vector<std::string>* completedOut) const {
  // Never made again: a save into a folder someone removed would leave a folder holding
  // nothing but its lock.
  if (ProjectFolderGone(folder)) return Fail(ProjectFolderGoneText(folder));
  // The lock is taken before the recovery, so that the recovery meets a save that was stopped and
  // not one still running under this lock.
  ORVANE_ASSIGN(FileLock held, FileLock::Acquire(Join(folder, kLockName), LockSubject(folder), wait));
  const std::vector<std::string> completed = RecoverFileSet(std::string(folder));
  if (!completed.empty()) {
    log::Printf("{}: completed the save another program was stopped in ({})", folder,
                strings::Join(completed, ", "));
  }
  // Replaced, possibly with an empty list, once the lock is held; when this method fails, the
  // caller's list is left as it was.
  if (completedOut != nullptr) *completedOut = completed;
  return held;
}

// Makes the folder if needed and locks it. The lock and the list of folders made here travel
// together, so the caller can give up both with Abandon.
Result<ProjectStore::TargetLock> ProjectStore::LockTarget(std::string_view folder) const {
  TargetLock out;
  // The missing folders must be collected before MkdirAll makes them. Walking upwards and
  // inserting at the front puts the outermost first: for /p/a/b with just /p present, the list is
  // /p/a, /p/a/b.
  for (std::string p(folder); !p.empty() && p != "/" && p != "." && !IsFolder(p); p = DirOf(p)) {
    out.madeFolders.insert(out.madeFolders.begin(), p);
  }
  ORVANE_TRY(fs::MkdirAll(folder, kDirMode));
  auto held = LockFolder(folder);
  if (!held) {
    out.Abandon();
    return Fail(held.error());
  }
  out.lock = std::move(*held);
  return out;
}

// Lets go of the lock, then removes the made folders from the innermost outwards. rmdir refuses a
// folder that is not empty, so one that has received other content stays. The list is cleared, so
// a second call removes no folders.
void ProjectStore::TargetLock::Abandon() {
  lock.Discard();
  for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) ::rmdir(it->c_str());
  madeFolders.clear();
}

// Names the JSON and JRXML of the sub-report with this key, or of the main report when the key is
// empty. ChangedOnDisk and NoteOnDisk both use it, and the paths must be spelled as WriteSet
// spells them, since versions are noted by path.
std::vector<std::string> ProjectStore::SavedFiles(std::string_view folder,
                                                  const model::Report& report,
                                                  std::string_view subreportKey) {
  if (!subreportKey.empty()) {
    return {SiblingReportJSONPath(folder, subreportKey),
            SiblingReportArtifactPaths(folder, subreportKey).first};
  }
  return {Join(folder, "project.json"), ArtifactPaths(folder, ResolveArtifactBase(&report)).first};
}

std::vector<std::string> ProjectStore::ChangedOnDisk(std::string_view folder,
                                                     const model::Report& report,
                                                     std::string_view subreportKey) const {
  return versions_->Changed(SavedFiles(folder, report, subreportKey));
}

void ProjectStore::NoteOnDisk(std::string_view folder, const model::Report& report,
                              std::string_view subreportKey) const {
  for (const auto& path : SavedFiles(folder, report, subreportKey)) versions_->NoteOnDisk(path);
}

Result<std::optional<FileLock>> ProjectStore::LockToOpen(std::string_view folder,
                                                       std::vector<std::string>* completed) const {
  // There are three outcomes: a held lock, an empty optional meaning the project opens without
  // one, or an error when the lock file exists but could not be taken.
  auto held = LockFolder(folder, kLockWait, completed);
  if (held) return std::optional<FileLock>(std::move(*held));
  // Without a lock file, the folder could not hold one (a read-only one): it opens all the
  // same, as no save of this program can change it meanwhile.
  struct stat st {};
  // lstat looks at the lock's own entry, so even a dangling link of that name counts as a lock
  // file that is there.
  if (::lstat(Join(folder, kLockName).c_str(), &st) == 0) return Fail(held.error());
  return std::optional<FileLock>();
}

Result<ProjectStore::Opened> ProjectStore::Open(std::string_view rawPath) const {
  const std::string path = strings::TrimSpace(rawPath);
  // Declared at this level so that the lock outlives the load and the noting of versions; it is
  // released when the method returns.
  std::optional<FileLock> lock;
  std::vector<std::string> completed;
  if (!path.empty()) {
    // The project's folder: a sub-report's file in reports/ opens in its project.
    std::string folder = IsFolder(path) ? path : DirOf(path);
    if (!IsFolder(path)) {
      // A file in /p/reports therefore locks /p, the same lock a save of the project takes, and
      // not a second one inside reports.
      if (auto project = SiblingProjectOf(folder)) folder = *project;
    }
    if (IsFolder(folder)) {
      // A path whose folder does not exist skips the lock, and LoadFromPath then reports the
      // failure. It does the same for an empty path.
      ORVANE_ASSIGN(lock, LockToOpen(folder, &completed));
    }
  }
  ORVANE_ASSIGN(Opened opened, LoadFromPath(path));
  // Noted before the lock is released, so that another program using the lock cannot save between
  // the reading and the noting.
  NoteOnDisk(opened.folder, opened.report, opened.subreportKey);
  opened.completed = std::move(completed);
  return opened;
}

// Opens a report of the project by its key, whether that is the main report or one in reports/.
Result<ProjectStore::Opened> ProjectStore::OpenReport(std::string_view folder,
                                                      std::string_view key) const {
  if (ProjectFolderGone(folder)) return Fail(ProjectFolderGoneText(folder));
  ORVANE_ASSIGN(model::Report main, Load(folder));
  // The main report is loaded above just to learn its key. Open takes the lock and loads it again,
  // so this branch must come before this method takes a lock of its own.
  if (ResolveArtifactBase(&main) == key) return Open(folder);
  std::vector<std::string> completed;
  ORVANE_ASSIGN(std::optional<FileLock> lock, LockToOpen(folder, &completed));
  ORVANE_ASSIGN(model::Report report, LoadSiblingReport(folder, key));
  Opened opened{std::string(folder), std::move(report), std::string(key), std::move(completed)};
  NoteOnDisk(opened.folder, opened.report, opened.subreportKey);
  return opened;
}

Status CheckGenerates(std::string_view folder, const model::Report& report) {
  // Refreshing the query and setting the targets both change the report, so the trial runs on a
  // copy and the caller's report stays as it was.
  model::Report copy = report;
  RefreshReportQuery(copy);
  // A project that has not been saved has no folder to load sub-reports from, so its design is
  // generated without targets.
  auto xml = strings::TrimSpace(folder).empty() ? jrxml::Generate(copy) : GenerateWithTargets(folder, copy);
  if (!xml) return Fail(xml.error());
  return Ok();
}

Result<model::Report> ProjectStore::Load(std::string_view folder) const {
  return LoadFolder(folder, Join(folder, "report.json"));
}

// legacy: the file read when project.json is missing (the opened report.json in its own letter
// case, which a case-sensitive file system would not find as "report.json").
Result<model::Report> ProjectStore::LoadFolder(std::string_view folder,
                                               const std::string& legacy) const {
  std::string path = Join(folder, "project.json");
  fs::RemoveStaleTemporaries(folder);
  struct stat st {};
  // The older file is used just when project.json is absent. If project.json exists but cannot be
  // read, the load fails instead of quietly opening other content.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) path = legacy;
  ORVANE_ASSIGN(std::string data, fs::ReadFile(path));
  ORVANE_ASSIGN(model::Report report, model::UnmarshalReport(data));
  // A stored query without a mode is taken as a visual one.
  if (report.query.mode.empty()) report.query.mode = "visual";
  // Settled before the report is handed out, so a later save writes to the JRXML the folder
  // already has. A base name stored in the JSON still comes first.
  report.artifactBase = DetectArtifactBase(folder, &report);
  model::NormalizeReport(report);
  // A size the report runtime cannot hold opens clamped, with a note in the program's log.
  for (const std::string& note : model::ClampSizes(report)) {
    log::Printf("open {}: {}", path, note);
  }
  return report;
}

namespace {

// The data source and an edited query of an opened JRXML file; the layout stays the JSON's.
void ApplyOpenedJRXML(model::Report& report, const std::string& path) {
  // A file that cannot be read leaves the report as its JSON describes it; the opening does not
  // fail for it.
  auto data = fs::ReadFile(path);
  if (!data) return;
  jrxml::ApplyDataSourcePropertiesToReport(&report, *data);
  jrxml::ExtractedQuery q = jrxml::ExtractQuery(*data);
  // A design we wrote carries the report's own SQL: only an edited query replaces it, so a
  // visual query stays visual.
  if (!q.text.empty() && q.text != strings::TrimSpace(model::ActiveSQL(report.query))) {
    jrxml::ApplyQueryToReport(&report, q.language, q.text);
  }
}

}  // namespace

std::optional<std::string> SiblingProjectOf(std::string_view folder) {
  std::string f(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (BaseOf(f) != "reports") return std::nullopt;
  const std::string project = DirOf(f);
  if (!IsRegularFile(Join(project, "project.json")) && !IsRegularFile(Join(project, "report.json")))
    return std::nullopt;
  return project;
}

// The order of the cases matters: a folder, then the project's own JSON names, then files in a
// project's reports folder, then a JRXML beside its project.json. The project names must be tested
// before the general .json case, which would take them for sub-reports.
Result<ProjectStore::Opened> ProjectStore::LoadFromPath(std::string_view rawPath) const {
  std::string path = strings::TrimSpace(rawPath);
  if (path.empty()) return Fail("path is empty");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SysError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) {
    ORVANE_ASSIGN(model::Report report, Load(path));
    return Opened{path, std::move(report)};
  }
  const std::string name = BaseOf(path);
  const std::string folder = DirOf(path);
  if (strings::EqualFold(name, "project.json") || strings::EqualFold(name, "report.json")) {
    // Choosing report.json does not force it: LoadFolder still prefers a project.json in the same
    // folder.
    ORVANE_ASSIGN(model::Report report,
                  LoadFolder(folder, strings::EqualFold(name, "report.json")
                                         ? path
                                         : Join(folder, "report.json")));
    return Opened{folder, std::move(report)};
  }
  const bool jrxmlFile = strings::EqualFold(paths::Ext(name), ".jrxml");
  // A sub-report's own files in a project's reports folder open that sub-report, in its
  // project.
  if (jrxmlFile || strings::EqualFold(paths::Ext(name), ".json")) {
    if (auto project = SiblingProjectOf(folder)) {
      // The key is the canonical stem of the file name, so the load may resolve to a JSON file
      // spelled differently from the one opened.
      const std::string key = model::CanonicalArtifactStem(StripExt(name));
      auto loaded = LoadSiblingReport(*project, key);
      if (!loaded) return Failf("open {}: {}", name, loaded.error().message());
      model::Report report = std::move(*loaded);
      if (jrxmlFile) ApplyOpenedJRXML(report, path);
      return Opened{*project, std::move(report), key};
    }
  }
  if (jrxmlFile) {
    auto loaded = Load(folder);
    if (!loaded) {
      return Failf("open {}: need project.json in the same folder ({})", name,
                   loaded.error().message());
    }
    model::Report report = std::move(*loaded);
    // The opened file's name replaces the base name that Load found, so the next save goes to the
    // JRXML the user picked.
    report.artifactBase = SanitizeArtifactBase(StripExt(name));
    ApplyOpenedJRXML(report, path);
    return Opened{folder, std::move(report)};
  }
  return Failf("unsupported file {} (open project.json or a .jrxml)", strings::Quote(name));
}

// Sub-report targets are looked up from the folder of the exported file. The design is generated
// before any folder is made, so a refused design leaves nothing on disk. The refreshed query stays
// in the caller's report.
Status ProjectStore::ExportJRXML(std::string_view path, model::Report* report) const {
  const std::string folder = DirOf(path);
  Result<std::string> xml = Fail("no report");
  if (report != nullptr) {
    RefreshReportQuery(*report);
    xml = GenerateWithTargets(folder, *report);
  } else {
    xml = jrxml::Generate(report);
  }
  if (!xml) return Fail(xml.error());
  ORVANE_TRY(fs::MkdirAll(folder, kDirMode));
  return fs::WriteFileAtomic(path, *xml, kFileMode);
}

// Turns the path the user chose into the project folder, which it answers, and the report's base
// name. The report is changed after the last check, so a refused path leaves it untouched.
Result<std::string> ApplySaveAsPath(model::Report* report, std::string_view rawPath) {
  if (report == nullptr) return Fail("no report");
  std::string path = strings::TrimSpace(rawPath);
  if (path.empty()) return Fail("save path is empty");
  size_t sep = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
  // A dot before the file name belongs to a folder: in "/a.b/sales" the dot is at 2 and the name
  // starts at 5, so the extension is appended and gives "/a.b/sales.jrxml".
  if (dot == std::string::npos || dot < nameStart) {
    path += ".jrxml";
  } else if (!strings::EqualFold(std::string_view(path).substr(dot), ".jrxml")) {
    // Another extension is replaced: "/a/sales.json" becomes "/a/sales.jrxml". One that differs
    // just in letter case, such as ".JRXML", is kept as typed.
    path = path.substr(0, dot) + ".jrxml";
  }
  const std::string folder = DirOf(path);
  const std::string stem = strings::TrimSpace(StripExt(BaseOf(path)));
  // Refuses a stem made up entirely of spaces, dots, hyphens and underscores, such as "--", as
  // well as an empty one.
  if (stem.find_first_not_of(" \t\r\n\v\f.-_") == std::string::npos) {
    return Fail("file name must contain at least one letter or number");
  }
  // The name is the user's; only a report that has none of its own takes the file's.
  const std::string name = strings::TrimSpace(report->name);
  if (name.empty() || strings::EqualFold(name, "Untitled Report") ||
      strings::EqualFold(name, "Untitled")) {
    report->name = stem;
  }
  report->artifactBase = SanitizeArtifactBase(stem);
  return folder;
}

// Save-as copy.

namespace {

// Sole owner of a file descriptor, closed when the object ends; -1 stands for none. Copying is
// ruled out because two owners would close the same number twice, the second time perhaps closing
// an unrelated file.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The source is left at -1, so its destructor closes nothing.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    // Without this test, moving an object onto itself would close the descriptor it is to keep.
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The subfolders that a save-as takes along; the walk in ResourceCopy visits no other entry of the
// project's root.
constexpr const char* kOwnedFolders[] = {"images", "data", "reports"};

// One walk of the owned folders, either checking the target (nothing written) or copying.
class ResourceCopy {
 public:
  // Both modes share one walk, so the check meets the same kinds of entries as the copy. The paths
  // serve for messages and the undo record, while targets below the root are opened relative to
  // descriptors.
  ResourceCopy(std::string from, std::string to, bool write)
      : from_(std::move(from)), to_(std::move(to)), write_(write) {}

  Status Run() {
    Fd src(::open(from_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!src.ok()) {
      // A source folder that does not exist has nothing to copy, so this counts as success.
      if (errno == ENOENT) return Ok();
      return SysError("open", from_, errno);
    }
    Fd dst;
    for (const char* name : kOwnedFolders) {
      struct stat st {};
      // The entry itself is examined, not what it points to, so an owned folder that is a link
      // fails the folder test below and is skipped.
      if (::fstatat(src.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return SysError("lstat", Join(from_, name), errno);
      }
      if (!S_ISDIR(st.st_mode)) continue;
      // Opened at the first owned folder found, so a project without any of them does not cause
      // the target to be made.
      if (!dst.ok()) {
        ORVANE_ASSIGN(dst, OpenRoot());
        if (!dst.ok()) return Ok();  // checking: a missing target holds nothing
      }
      ORVANE_TRY(Tree(src.get(), dst.get(), name, Join(from_, name), Join(to_, name), ""));
    }
    return Ok();
  }

  // Hands the record over and leaves it empty, so the caller becomes responsible for removing the
  // entries.
  MadeEntries TakeMade() { return std::exchange(made_, {}); }

 private:
  Result<Fd> OpenRoot() {
    if (write_) {
      if (!IsFolder(to_)) {
        // Record the folders this call makes so a failure can remove them.
        std::vector<std::string> missing;
        for (std::string p = to_; !p.empty() && p != "/" && p != "." && !IsFolder(p);
             p = DirOf(p)) {
          missing.push_back(p);
        }
        ORVANE_TRY(fs::MkdirAll(to_, kDirMode));
        // The missing folders were collected innermost first; reversing them puts parents before
        // children, the order that RemoveCopied walks backwards.
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) made_.emplace_back(*it, true);
      }
    }
    Fd root(::open(to_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) {
      // While checking, a missing target is an expected answer and gives an empty handle. While
      // copying it is an error, since the folder was just made.
      if (!write_ && errno == ENOENT) return Fd();
      return SysError("open", to_, errno);
    }
    return root;
  }

  // Opens (and when copying, makes) the target folder `name` below dst, never through a link.
  // Answers an empty handle when checking and the folder does not exist.
  Result<Fd> TargetDir(int dst, const std::string& name, const std::string& path) {
    if (write_) {
      // An existing folder is merged into and not recorded, so undoing the copy does not try to
      // remove it. For a new one the mode is set again below, because mkdirat applies the
      // process's umask.
      if (::mkdirat(dst, name.c_str(), kDirMode) == 0) {
        made_.emplace_back(path, true);
        ::fchmodat(dst, name.c_str(), kDirMode, 0);
      } else if (errno != EEXIST) {
        return SysError("mkdir", path, errno);
      }
    }
    // With O_NOFOLLOW and O_DIRECTORY the open fails if the name is a link or a file, so nothing
    // is written through a link to another place.
    Fd fd(::openat(dst, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) {
      if (!write_ && errno == ENOENT) return Fd();
      return SysError("open", path, errno);
    }
    return fd;
  }

  // walked: the path relative to the owned folder being copied, empty for that folder.
  Status Tree(int srcParent, int dstParent, const std::string& name, const std::string& srcPath,
              const std::string& dstPath, const std::string& walked) {
    Fd src(::openat(srcParent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!src.ok()) return SysError("open", srcPath, errno);
    ORVANE_ASSIGN(Fd dst, TargetDir(dstParent, name, dstPath));
    // While checking, a folder absent from the target cannot hold a conflicting file, so its whole
    // subtree can be passed over.
    if (!dst.ok()) return Ok();
    int err = 0;
    ORVANE_ASSIGN(auto names, ReadDirNames(srcPath, err));
    for (const auto& entry : names) {
      // The owned folder's own name is left out: images/logo/a.png is tested as "logo/a.png".
      // Entries that SafeRelative turns down are skipped without an error.
      const std::string entryRel = walked.empty() ? entry : walked + "/" + entry;
      if (!SafeRelative(entryRel)) continue;
      struct stat st {};
      if (::fstatat(src.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return SysError("lstat", Join(srcPath, entry), errno);
      }
      // Folders are descended into and regular files are copied. Other entries, such as links,
      // sockets and pipes, are passed over in both modes.
      if (S_ISDIR(st.st_mode)) {
        ORVANE_TRY(Tree(src.get(), dst.get(), entry, Join(srcPath, entry), Join(dstPath, entry),
                        entryRel));
      } else if (S_ISREG(st.st_mode)) {
        ORVANE_TRY(File(src.get(), dst.get(), entry, Join(srcPath, entry), Join(dstPath, entry)));
      }
    }
    return Ok();
  }

  Status File(int srcDir, int dstDir, const std::string& name, const std::string& srcPath,
              const std::string& dstPath) {
    // While checking, ENOENT is the wanted answer. An entry of any kind under that name, even a
    // dangling link, is reported as already existing.
    if (!write_) {
      struct stat st {};
      if (::fstatat(dstDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return SysError("open", dstPath, EEXIST);
      }
      if (errno != ENOENT) return SysError("lstat", dstPath, errno);
      return Ok();
    }
    Fd in(::openat(srcDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.ok()) return SysError("open", srcPath, errno);
    // O_EXCL makes the creation fail if the name exists, so a file that appeared after the check
    // is not overwritten.
    Fd out(::openat(dstDir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kFileMode));
    if (!out.ok()) return SysError("open", dstPath, errno);
    // Recorded as soon as the file exists and before any data is written, so that a failed read or
    // write still gets the partial file removed.
    made_.emplace_back(dstPath, false);
    ::fchmod(out.get(), kFileMode);
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(in.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return SysError("read", srcPath, errno);
      }
      if (n == 0) break;
      // write may take less than it was given: if 40000 of 65536 bytes go out, the loop goes on at
      // offset 40000 with the remaining 25536. A call interrupted by a signal is repeated.
      for (ssize_t off = 0; off < n;) {
        ssize_t w = ::write(out.get(), buf + off, static_cast<size_t>(n - off));
        if (w < 0) {
          if (errno == EINTR) continue;
          return SysError("write", dstPath, errno);
        }
        off += w;
      }
    }
    // Some write errors show up when the data is forced to disk; checking here turns them into a
    // failed copy instead of a silent loss.
    if (::fsync(out.get()) != 0) return SysError("sync", dstPath, errno);
    return Ok();
  }

  std::string from_, to_;
  bool write_;
  // What this copy made, in order of creation, with true for a folder and false for a file.
  // Parents come before their contents.
  MadeEntries made_;
};

// Compares the cleaned text without looking at the disk, so two different paths that lead to one
// folder through a link count as different.
bool SameFolder(std::string_view from, std::string_view to) {
  return paths::Clean(strings::TrimSpace(from)) == paths::Clean(strings::TrimSpace(to));
}

}  // namespace

// Finds out whether a save-as would run into existing files, without writing anything. A blank
// base limits the name test to the two JSON files, which is how CopyOwnedResources calls it.
Status CheckSaveAsTarget(std::string_view from, std::string_view to, std::string_view base) {
  const std::string target = strings::TrimSpace(to);
  if (target.empty()) return Ok();
  // Saving into the project's own folder is expected to meet its own files, so nothing is tested.
  if (!strings::TrimSpace(from).empty() && SameFolder(from, to)) return Ok();
  std::vector<std::string> names = {"project.json", "report.json"};
  if (!strings::TrimSpace(base).empty()) {
    auto [jrxmlName, jasperName] = ArtifactFileNames(base);
    names.push_back(jrxmlName);
    names.push_back(jasperName);
  }
  for (const auto& name : names) {
    const std::string path = Join(target, name);
    struct stat st {};
    // lstat sees the entry itself, so a dangling link also counts as taken.
    if (::lstat(path.c_str(), &st) == 0) return SysError("open", path, EEXIST);
  }
  // A report that was not saved before has no folder to bring resources from.
  if (strings::TrimSpace(from).empty()) return Ok();
  ResourceCopy check(paths::Clean(strings::TrimSpace(from)), paths::Clean(target), false);
  return check.Run();
}

Status CopyOwnedResources(std::string_view from, std::string_view to, MadeEntries* made) {
  if (strings::TrimSpace(from).empty() || strings::TrimSpace(to).empty()) return Ok();
  if (SameFolder(from, to)) return Ok();
  // The whole target is checked before the first write, so a conflict deep in the tree is found
  // while there is still nothing to undo.
  ORVANE_TRY(CheckSaveAsTarget(from, to, ""));
  ResourceCopy copy(paths::Clean(strings::TrimSpace(from)), paths::Clean(strings::TrimSpace(to)),
                    true);
  Status st = copy.Run();
  if (!st) {
    // A failed copy cleans up after itself. After a success the record goes to the caller, who can
    // pass it to RemoveCopied if a later step fails; with a null made it is dropped.
    RemoveCopied(copy.TakeMade());
  } else if (made != nullptr) {
    *made = copy.TakeMade();
  }
  return st;
}

void RemoveCopied(const MadeEntries& made) {
  // Deepest first: a folder goes after what was copied into it.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    // Removal is attempted for each entry whatever happens to the others. rmdir leaves a folder
    // that has gained other content.
    if (it->second) {
      ::rmdir(it->first.c_str());
    } else {
      ::unlink(it->first.c_str());
    }
  }
}

// Sibling reports.

namespace {

// The path is the file as it is spelled on disk; the key is the canonical stem, which may differ
// from that file's name.
struct ResolvedSibling {
  std::string path;
  std::string key;
};

// Looks for the canonical name first, then the spelling from SanitizeReportKey, and last searches
// the folder for a file whose stem has the same canonical form. The key in the answer is canonical
// in each case.
Result<ResolvedSibling> ResolveSiblingJSON(std::string_view folder, std::string_view key) {
  const std::string k = model::CanonicalArtifactStem(key);
  if (k.empty()) return Fail("empty report key");
  const std::string reports = Join(folder, "reports");
  const std::string direct = Join(reports, k + ".json");
  if (IsRegularFile(direct)) return ResolvedSibling{direct, k};
  const std::string s = model::SanitizeReportKey(key);
  if (!s.empty() && s != k && IsRegularFile(Join(reports, s + ".json"))) {
    return ResolvedSibling{Join(reports, s + ".json"), k};
  }
  int err = 0;
  if (auto names = ReadDirNames(reports, err)) {
    for (const auto& name : *names) {
      // The length test comes first because size() - 5 would wrap around for a shorter name. The
      // extension matches in any letter case.
      if (name.size() < 5 || !strings::EqualFold(std::string_view(name).substr(name.size() - 5), ".json")) {
        continue;
      }
      if (model::CanonicalArtifactStem(name.substr(0, name.size() - 5)) != k) continue;
      const std::string path = Join(reports, name);
      if (IsRegularFile(path)) return ResolvedSibling{path, k};
    }
  }
  // The message names the canonical path, whichever spellings were tried.
  return Failf("open {}: file does not exist", direct);
}

}  // namespace

// Builds the path a save writes to and does not look at the disk. An existing file under another
// spelling is found by ResolveSiblingJSON instead.
std::string SiblingReportJSONPath(std::string_view folder, std::string_view key) {
  return Join(Join(folder, "reports"), model::CanonicalArtifactStem(key) + ".json");
}

std::pair<std::string, std::string> SiblingReportArtifactPaths(std::string_view folder,
                                                               std::string_view key) {
  const std::string k = model::CanonicalArtifactStem(key);
  const std::string reports = Join(folder, "reports");
  return {Join(reports, k + ".jrxml"), Join(reports, k + ".jasper")};
}

std::string RelativeJasperPathForKey(std::string_view key) {
  return model::RelativeSubreportJasperPath(key);
}

// A sub-report also counts as existing when just its JRXML is there, although LoadSiblingReport
// needs the JSON.
bool SiblingReportExists(std::string_view folder, std::string_view key) {
  if (ResolveSiblingJSON(folder, key)) return true;
  const std::string k = model::CanonicalArtifactStem(key);
  return !k.empty() && IsRegularFile(SiblingReportArtifactPaths(folder, k).first);
}

Result<model::Report> LoadSiblingReport(std::string_view folder, std::string_view key) {
  ORVANE_ASSIGN(ResolvedSibling found, ResolveSiblingJSON(folder, key));
  ORVANE_ASSIGN(std::string data, fs::ReadFile(found.path));
  ORVANE_ASSIGN(model::Report report, model::UnmarshalReport(data));
  // The key the file was found under replaces the base name stored in it, so the next save writes
  // to the canonical name for that key.
  report.artifactBase = found.key;
  model::NormalizeReport(report);
  return report;
}

Status SaveSiblingReport(std::string_view folder, model::Report* report) {
  return ProjectStore().SaveSibling(folder, report);
}

Status ProjectStore::SaveSibling(std::string_view folder, model::Report* report) const {
  if (report == nullptr) return Fail("no report");
  report->artifactBase = ResolveArtifactBase(report);
  const std::string k = report->artifactBase;
  const std::string reports = Join(folder, "reports");
  struct stat st {};
  // A reports folder that is a link is refused, since the files would land wherever it points.
  // This is tested before MkdirAll, which could accept the link as an existing folder.
  if (::lstat(reports.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return SysError("open", reports, ELOOP);
  }
  ORVANE_TRY(fs::MkdirAll(reports, kDirMode));
  RecoverFileSet(std::string(folder));
  RefreshReportQuery(*report);
  // Generated before anything is written: the two files are replaced together or not at all.
  auto xml = GenerateWithTargets(folder, *report);
  if (!xml) return Fail(Wrap(xml.error(), "jrxml generation"));
  const std::string json = EncodeStripped(*report);
  // Written as a set rooted in the project folder, not in reports, so that the recovery run on the
  // project folder covers sub-reports too.
  ORVANE_TRY(WriteSet(folder, {{"reports/" + k + ".json", json}, {"reports/" + k + ".jrxml", *xml}}));
  int err = 0;
  // Once the new pair is in place, older files whose names have the same canonical stem are
  // removed, so that one key does not keep several files. A failure to list or remove them does
  // not fail the save.
  if (auto names = ReadDirNames(reports, err)) {
    for (const auto& name : *names) {
      const std::string ext = paths::Ext(name);
      if (!strings::EqualFold(ext, ".json") && !strings::EqualFold(ext, ".jrxml")) continue;
      const std::string stem = StripExt(name);
      if (stem == k || model::CanonicalArtifactStem(stem) != k) continue;
      const std::string alias = Join(reports, name);
      // On a file system that ignores letter case, a differently spelled name can be the very file
      // just written; removing it would delete the saved report.
      if (SameFile(alias, Join(reports, k + ext))) continue;
      ::unlink(alias.c_str());
    }
  }
  return Ok();
}

Result<model::Report> CreateSiblingReport(std::string_view folder, std::string_view rawName) {
  if (strings::TrimSpace(folder).empty()) {
    return Fail("project must be saved before creating a subreport");
  }
  std::string name = strings::TrimSpace(rawName);
  if (name.empty()) name = "New Subreport";
  std::string wanted = model::CanonicalArtifactStem(name);
  if (wanted.empty()) wanted = "subreport";
  std::string key = wanted;
  struct stat st {};
  // Tries "sales", then "sales-2", "sales-3" and so on until no JSON of that name exists. lstat
  // makes a dangling link count as taken.
  for (int n = 2; ::lstat(SiblingReportJSONPath(folder, key).c_str(), &st) == 0; ++n) {
    key = fmt::format("{}-{}", wanted, n);
  }
  model::Report report = model::NewReport(name);
  // The save derives its file name from this field first. Without it, a second report of the same
  // name would resolve to the first one's files; the display name stays as the user typed it.
  report.artifactBase = key;
  ORVANE_TRY(SaveSiblingReport(folder, &report));
  return report;
}

std::vector<ReportParamInfo> paramInfos(const model::Report* report) {
  std::vector<ReportParamInfo> out;
  if (report == nullptr) return out;
  for (const auto& p : report->parameters) {
    ReportParamInfo info;
    info.name = p.name;
    info.type = p.type;
    info.javaClass = model::ResolveJavaClass(p);
    // Hidden parameters are still listed, marked as not to be asked for.
    info.forPrompting = !p.hidden;
    out.push_back(std::move(info));
  }
  return out;
}

// Falls back to the key itself, so a report with a key has something to display.
std::string humanizeKey(std::string_view key) {
  std::string out = model::humanizeReportKey(key);
  return out.empty() ? std::string(key) : out;
}

std::string displayReportName(const model::Report* report, std::string_view key) {
  std::string name = report != nullptr ? strings::TrimSpace(report->name) : std::string();
  return name.empty() ? humanizeKey(key) : name;
}

// Collects from three sources in turn: the main report, the JSON files in reports/, and the keys
// the main report refers to. The first source to bring a key wins, so a file in reports/ with the
// main report's key is left out.
ProjectReportListing ListProjectReports(std::string_view folder, const model::Report* report) {
  ProjectReportListing out;
  std::vector<std::string> seen;
  auto isSeen = [&](const std::string& k) {
    return std::find(seen.begin(), seen.end(), k) != seen.end();
  };
  if (report != nullptr) {
    ProjectReportInfo main;
    main.key = ResolveArtifactBase(report);
    main.name = displayReportName(report, main.key);
    main.relativePath = main.key + ".jasper";
    main.jrxmlRelPath = main.key + ".jrxml";
    main.isMain = true;
    main.parameters = paramInfos(report);
    seen.push_back(main.key);
    out.reports.push_back(std::move(main));
  }
  const std::string reports = Join(folder, "reports");
  int err = 0;
  auto names = ReadDirNames(reports, err);
  // A project without a reports folder is normal. Another failure is put in the status, and the
  // main report and the referenced keys are still listed.
  if (!names && err != ENOENT) {
    out.status = Fail(names.error());
  } else if (names) {
    for (const auto& name : *names) {
      if (name.size() < 5 || !strings::EqualFold(std::string_view(name).substr(name.size() - 5), ".json")) {
        continue;
      }
      // Just folders are left out here, so a dangling link named like a report stays in the list
      // and shows up as broken.
      if (IsFolder(Join(reports, name))) continue;
      const std::string key = model::CanonicalArtifactStem(name.substr(0, name.size() - 5));
      if (key.empty() || isSeen(key)) continue;
      ProjectReportInfo info;
      info.key = key;
      info.relativePath = RelativeJasperPathForKey(key);
      info.jrxmlRelPath = "reports/" + key + ".jrxml";
      // A file that does not load keeps its place in the list, with a name made from its key and
      // the broken mark.
      auto loaded = LoadSiblingReport(folder, key);
      if (loaded) {
        info.name = displayReportName(&*loaded, key);
        info.parameters = paramInfos(&*loaded);
      } else {
        info.name = humanizeKey(key);
        info.broken = true;
      }
      seen.push_back(key);
      out.reports.push_back(std::move(info));
    }
  }
  if (report != nullptr) {
    // The keys left at this point are referred to but gave no entry from the folder, so they are
    // listed as broken for the user to see.
    for (const auto& key : model::SubreportReportKeys(report)) {
      if (key.empty() || isSeen(key)) continue;
      ProjectReportInfo info;
      info.key = key;
      info.name = humanizeKey(key);
      info.relativePath = RelativeJasperPathForKey(key);
      info.jrxmlRelPath = "reports/" + key + ".jrxml";
      info.broken = true;
      seen.push_back(key);
      out.reports.push_back(std::move(info));
    }
  }
  return out;
}

// Gathers the sub-reports reachable from the report at any depth, by key. Those that cannot be
// loaded are missing from the map, and no error is raised for them.
std::map<std::string, std::shared_ptr<const model::Report>> LoadSubreportTargets(
    std::string_view folder, const model::Report* report) {
  std::map<std::string, std::shared_ptr<const model::Report>> out;
  if (report == nullptr) return out;
  std::vector<std::string> visited;
  // The lambda receives itself as an argument because it cannot name itself in its own body.
  auto visit = [&](auto&& self, const model::Report& from) -> void {
    for (const auto& key : model::SubreportReportKeys(&from)) {
      if (key.empty() || std::find(visited.begin(), visited.end(), key) != visited.end()) {
        continue;
      }
      // Marked before loading, so that reports referring to each other end the walk and a key that
      // fails to load is tried once.
      visited.push_back(key);
      auto loaded = LoadSiblingReport(folder, key);
      if (!loaded) continue;
      auto doc = std::make_shared<const model::Report>(std::move(*loaded));
      out[key] = doc;
      self(self, *doc);
    }
  };
  visit(visit, *report);
  return out;
}

// Orders the sub-reports so that each comes after those it uses, as far as there are no cycles.
// The main report's key is not followed when a sub-report refers to it, and keys that fail to load
// go to the broken list.
Result<CompileOrder> CollectCompileOrder(std::string_view folder, const model::Report* report) {
  CompileOrder out;
  if (report == nullptr) return out;
  const std::string mainBase = ResolveArtifactBase(report);
  // A vector instead of a map, so that reports with no order between them come out in the order
  // they were met.
  std::vector<std::pair<std::string, std::vector<std::string>>> nodes;  // in creation order
  auto node = [&](const std::string& key) -> std::vector<std::string>* {
    for (auto& n : nodes) {
      if (n.first == key) return &n.second;
    }
    return nullptr;
  };
  auto addBroken = [&](const std::string& key) {
    // Compared without regard to letter case, so two spellings of one missing report are named
    // once.
    for (const auto& b : out.broken) {
      if (strings::EqualFold(b, key)) return;
    }
    out.broken.push_back(key);
  };
  auto visit = [&](auto&& self, const std::string& key, const model::Report& sibling) -> void {
    // A key that already has a node is not walked again, which also ends the recursion when
    // sub-reports refer to each other.
    if (node(key) != nullptr) return;
    nodes.emplace_back(key, std::vector<std::string>{});
    // An index is kept because the recursion below appends to nodes, which may move its elements
    // and leave a reference dangling.
    const size_t index = nodes.size() - 1;
    for (const auto& child : model::SubreportReportKeys(&sibling)) {
      nodes[index].second.push_back(child);
      if (child == mainBase) continue;
      auto loaded = LoadSiblingReport(folder, child);
      if (!loaded) {
        addBroken(child);
      } else {
        self(self, child, *loaded);
      }
    }
  };
  for (const auto& key : model::SubreportReportKeys(report)) {
    auto loaded = LoadSiblingReport(folder, key);
    if (!loaded) {
      addBroken(key);
    } else {
      visit(visit, key, *loaded);
    }
  }
  std::map<std::string, int> waits;
  for (const auto& [key, uses] : nodes) {
    int n = 0;
    // Uses without a node are not counted; a broken child is not put in the order, so its user
    // would wait for it in vain. Repeated uses count each time.
    for (const auto& u : uses) n += node(u) != nullptr ? 1 : 0;
    waits[key] = n;
  }
  std::vector<std::string> queue;
  for (const auto& n : nodes) {
    if (waits[n.first] == 0) queue.push_back(n.first);
  }
  std::vector<std::string> done;
  // Example: a uses b and c, and b uses c. The waits start as a=2, b=1, c=0; taking c brings b to
  // 0 and a to 1, taking b brings a to 0, and the order is c, b, a. The index loop allows the
  // queue to grow meanwhile.
  for (size_t head = 0; head < queue.size(); ++head) {
    // Copied, because appending to the queue below may move its strings.
    const std::string key = queue[head];
    out.order.push_back(key);
    for (const auto& [other, uses] : nodes) {
      // All uses of the key are taken off at once, matching how they were counted: a report that
      // uses c twice waits for 2 and loses 2.
      int hits = static_cast<int>(std::count(uses.begin(), uses.end(), key));
      // A report that waits for nothing is already in the queue; skipping it keeps it from being
      // added twice.
      if (hits == 0 || waits[other] == 0) continue;
      waits[other] -= hits;
      if (waits[other] <= 0) {
        waits[other] = 0;
        queue.push_back(other);
      }
    }
  }
  // Reports in a cycle, and those that use them, do not reach zero and are added at the end in the
  // order they were met. If x and y use each other, both are still in the answer, so none is
  // dropped.
  for (const auto& n : nodes) {
    if (std::find(out.order.begin(), out.order.end(), n.first) == out.order.end()) {
      out.order.push_back(n.first);
    }
  }
  return out;
}

}  // namespace orvane::storage
