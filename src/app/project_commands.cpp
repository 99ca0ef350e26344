// Open, save, save as, export, compile and the report checks.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>

#include "app/app.h"
#include "app/bindings.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "data/service.h"
#include "fonts/catalog.h"
#include "model/parameters.h"
#include "model/bands.h"
#include "model/element_connection.h"
#include "model/names.h"
#include "model/subreports.h"
#include "platform/desktop/desktop.h"

namespace orvane::app {

std::string SaveResult::JSON() const {
  std::string out = "{\"report\":" + report.JSON();
  if (compile) out += ",\"compile\":" + json::Marshal(*compile);
  if (!queryNote.empty()) out += ",\"queryNote\":" + json::Marshal(queryNote);
  if (conflict) out += ",\"conflict\":" + json::Marshal(*conflict);
  return out + "}";
}

namespace {

using platform::desktop::FileFilter;

// The files another program changed, named for the user.
SaveConflict ConflictOf(const std::string& folder, std::vector<std::string> files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.substr(f.rfind('/') + 1));
  std::string list = names.size() == 1 ? names[0]
                                        : strings::Join({names.begin(), names.end() - 1}, ", ") +
                                              " and " + names.back();
  // Files that are gone were removed, not saved over.
  const bool removed = std::ranges::all_of(files, [](const std::string& f) {
    struct stat st;
    return ::lstat(f.c_str(), &st) != 0 && errno == ENOENT;
  });
  SaveConflict out;
  out.message = fmt::format(
      "{} in {} {} {} since this report was opened or last saved here{}; nothing was saved", list,
      folder, names.size() == 1 ? "was" : "were", removed ? "removed" : "changed on disk",
      removed ? "" : " (another program saved it)");
  out.files = std::move(files);
  return out;
}

// An open that completed a save stopped halfway says so.
std::string CompletedNotice(const std::string& folder, const std::vector<std::string>& files) {
  if (files.empty()) return "";
  return fmt::format(
      "The last save of the project in {} was stopped before all its files were replaced; "
      "opening completed it ({})",
      folder, strings::Join(files, ", "));
}

// The project folder gone from under the open report: nothing is made there again.
SaveConflict MissingFolder(const std::string& folder) {
  SaveConflict out;
  out.message = storage::ProjectFolderGoneText(folder) +
                "; nothing was saved. Save the report with Save As to keep it";
  out.files = {folder};
  out.kind = "missing";
  return out;
}

const std::vector<FileFilter> kJRXMLFilter{{"JasperReports JRXML", "*.jrxml"}};

Result<std::string> PickSave(platform::desktop::Application* host, std::string message,
                             std::string filename) {
  if (host == nullptr) return Fail("application not ready");
  platform::desktop::SaveDialogOptions o;
  o.message = std::move(message);
  o.filename = std::move(filename);
  o.filters = kJRXMLFilter;
  o.canCreateDirectories = true;
  return host->SaveFileDialog(o);
}

}  // namespace

std::optional<compile::Result> App::ensureEngine() {
  if (engine_) return std::nullopt;
  Result<jasper::Runtime> runtime = locateRuntime();
  if (!runtime) return compile::RuntimeFailure(runtime.error().message());
  engine_ = std::make_shared<compile::Engine>(std::move(*runtime));
  return std::nullopt;
}

compile::Result App::compileInto(const std::string& folder) {
  if (auto failed = ensureEngine()) return *failed;
  syncSQLiteExpressionFields(design_.MutableReport(), {});
  enrichCassandraDataSource(design_.MutableReport());
  const std::string project = design_.Path().empty() ? folder : design_.Path();
  return engine_->CompileProjectInto(projects_, project, folder,
                                     &design_.MutableReport());
}

Result<model::Report> App::savedMainReport() { return projects_.Load(design_.Path()); }

compile::Result App::compileSubreport(const std::string& folder, model::Report& report) {
  if (auto failed = ensureEngine()) return *failed;
  // The project as its main report prints it, the sub-report among the siblings it uses.
  auto main = savedMainReport();
  auto order = main ? storage::CollectCompileOrder(folder, &*main) : Result<storage::CompileOrder>();
  const std::string& key = design_.SubreportKey();
  // The main report's files are rewritten only while they are the ones this program last saw.
  if (main && order && std::ranges::find(order->order, key) != order->order.end() &&
      projects_.ChangedOnDisk(folder, *main).empty()) {
    compile::Result r = engine_->CompileProjectInto(projects_, folder, folder, &*main);
    projects_.NoteOnDisk(folder, *main);
    // The answer names the sub-report's own compiled file.
    if (r.ok) r.jasperPath = storage::SiblingReportArtifactPaths(folder, key).second;
    return r;
  }
  // A sub-report the main report does not print yet is compiled on its own into reports/.
  model::SetSubreportTargets(report, storage::LoadSubreportTargets(folder, &report));
  compile::Result r = engine_->Compile(&report, folder + "/reports");
  model::SetSubreportTargets(report, {});
  return r;
}

compile::Result App::CompileReport() {
  Lock lock(design_.Mutex());
  if (auto failed = ensureEngine()) return *failed;
  syncSQLiteExpressionFields(design_.MutableReport(), {});
  enrichCassandraDataSource(design_.MutableReport());
  // The project's files are the saved report's: unsaved changes compile in a scratch folder of
  // their own, where the project's sub-reports are compiled beside them.
  const std::string project = design_.Path();
  // A sub-report's files are its own reports/<key>.*, which its save writes.
  std::string output =
      design_.Dirty() || !design_.SubreportKey().empty() ? std::string() : project;
  // Into the project folder only under its lock and while its files are the ones this program
  // saved there: another program's save is never overwritten by a compile, nor waited for. A
  // folder this program may not write in (read-only, or a mount that is) compiles elsewhere.
  std::optional<storage::FileLock> held;
  if (!output.empty()) {
    auto locked = projects_.LockFolder(project, std::chrono::milliseconds(0));
    if (locked && storage::FolderWritable(project) &&
        projects_.ChangedOnDisk(project, design_.Report()).empty()) {
      held = std::move(*locked);
    } else {
      output.clear();
    }
  }
  compile::Result out = engine_->CompileProjectInto(projects_, project, output,
                                                    &design_.MutableReport());
  if (held) projects_.NoteOnDisk(project, design_.Report());
  return out;
}

std::string App::GetCompiledJasperPath() {
  Lock lock(design_.Mutex());
  if (design_.Path().empty()) return "";
  const std::string jasper =
      design_.SubreportKey().empty()
          ? storage::ArtifactPaths(design_.Path(), storage::ResolveArtifactBase(&design_.Report()))
                .second
          : storage::SiblingReportArtifactPaths(design_.Path(), design_.SubreportKey()).second;
  struct stat st;
  if (::stat(jasper.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
  return jasper;
}

Result<std::optional<ReportCopy>> App::OpenReport() {
  platform::desktop::Application* host = desktop();
  if (host == nullptr) return Fail("application not ready");
  platform::desktop::OpenDialogOptions o;
  o.title = "Open Report";
  o.filters = {{"Report project", "project.json"},
               {"JRXML", "*.jrxml"},
               {"All supported", "project.json;*.jrxml"}};
  o.canChooseFiles = true;
  o.canChooseDirectories = true;
  o.canCreateDirectories = true;
  ORVANE_ASSIGN(std::string chosen, host->OpenFileDialog(o));
  if (strings::TrimSpace(chosen).empty()) return std::optional<ReportCopy>();
  ORVANE_ASSIGN(ReportCopy copy, OpenReportPath(chosen));
  return std::optional<ReportCopy>(std::move(copy));
}

Result<ReportCopy> App::OpenReportPath(std::string_view path) {
  ORVANE_ASSIGN(storage::ProjectStore::Opened opened, projects_.Open(path));
  endPreviews("another report was opened");
  Lock lock(design_.Mutex());
  projectNotice_ = CompletedNotice(opened.folder, opened.completed);
  design_.SetReport(std::move(opened.report), opened.folder, std::move(opened.subreportKey));
  if (hooks_.syncProjectRoot) hooks_.syncProjectRoot(design_.Path());
  if (hooks_.ensureReportTheme) hooks_.ensureReportTheme(design_.MutableReport());
  return copy();
}

Result<std::optional<SaveResult>> App::saveInPlace(bool overwrite) {
  auto service = dataService();
  const std::string folder = GetProjectPath();
  if (folder.empty()) return std::optional<SaveResult>();
  // The check, the files and the compile that rewrites the JRXML all run under the folder's
  // lock: a second program saving the same project waits, then finds this save's files. The
  // lock is waited for outside the session's mutex, so the page reads the report meanwhile;
  // another program's save that does not end within the wait answers why, the edit kept.
  auto held = projects_.LockFolder(folder);
  Lock lock(design_.Mutex());
  if (design_.Path() != folder) {
    return Fail("another report was opened while this one waited to be saved; nothing was saved");
  }
  auto asked = [&](SaveConflict conflict) {
    SaveResult result{copy(), std::nullopt, ""};
    result.conflict = std::move(conflict);
    return std::optional<SaveResult>(std::move(result));
  };
  if (!held) {
    if (storage::ProjectFolderGone(folder)) return asked(MissingFolder(folder));
    return Fail(held.error());
  }
  const std::string key = design_.SubreportKey();
  if (!overwrite) {
    auto changed = projects_.ChangedOnDisk(folder, design_.Report(), key);
    if (!changed.empty()) return asked(ConflictOf(folder, std::move(changed)));
  }
  prepareReportForSave(design_.MutableReport());
  if (!key.empty()) {
    // A sub-report goes back to its reports/<key>.* files, then the project is compiled.
    model::Report& report = design_.MutableReport();
    ORVANE_TRY(data::InstallDocumentPackage(service.get(), report, folder));
    const std::string note = storage::RefreshReportQuery(report);
    report.artifactBase = key;
    ORVANE_TRY(projects_.SaveSibling(folder, &report));
    design_.MarkClean();
    SaveResult result{copy(), std::nullopt, note};
    result.compile = compileSubreport(folder, report);
    // The compile rewrote the sub-report's JRXML: that is this save's too.
    projects_.NoteOnDisk(folder, report, key);
    return std::optional<SaveResult>(std::move(result));
  }
  ORVANE_TRY(data::InstallDocumentPackage(service.get(), design_.MutableReport(), folder));
  std::string note;
  ORVANE_TRY(projects_.Save(folder, &design_.MutableReport(), &note));
  design_.MarkClean();
  SaveResult result{copy(), std::nullopt, std::move(note)};
  result.compile = compileInto(folder);
  projects_.NoteOnDisk(folder, design_.Report());
  return std::optional<SaveResult>(std::move(result));
}

Result<std::optional<SaveResult>> App::SaveReport() {
  ORVANE_ASSIGN(std::optional<SaveResult> saved, saveInPlace(false));
  if (saved) return saved;
  return SaveReportAs();
}

Result<std::optional<SaveResult>> App::SaveReportOverwrite() {
  ORVANE_ASSIGN(std::optional<SaveResult> saved, saveInPlace(true));
  if (saved) return saved;
  return SaveReportAs();
}

Result<ReportCopy> App::ReloadReport() {
  const std::string folder = GetProjectPath();
  if (folder.empty()) return Fail("the report has not been saved: there is nothing to reload");
  if (storage::ProjectFolderGone(folder)) {
    return Fail(storage::ProjectFolderGoneText(folder) +
                ": there is nothing to reload. Save the report with Save As to keep it");
  }
  if (const std::string key = GetSubreportKey(); !key.empty()) return OpenProjectReport(key);
  return OpenReportPath(folder);
}

Result<std::optional<SaveResult>> App::SaveReportAs() {
  std::string proposed;
  {
    Lock lock(design_.Mutex());
    proposed = storage::DefaultExportFilename(&design_.Report());
  }
  ORVANE_ASSIGN(std::string chosen, PickSave(desktop(), "Save Report As", proposed));
  if (strings::TrimSpace(chosen).empty()) return std::optional<SaveResult>();
  ORVANE_ASSIGN(SaveResult result, SaveReportAsPath(chosen));
  return std::optional<SaveResult>(std::move(result));
}

Result<SaveResult> App::SaveReportAsPath(std::string_view path) {
  auto service = dataService();
  // The chosen folder is locked before anything there is looked at or written, waiting outside
  // the session's mutex.
  model::Report probe;
  ORVANE_ASSIGN(const std::string folder, storage::ApplySaveAsPath(&probe, path));
  ORVANE_ASSIGN(storage::ProjectStore::TargetLock target, projects_.LockTarget(folder));
  Lock lock(design_.Mutex());
  const std::string oldFolder = design_.Path();
  model::Report& report = design_.MutableReport();
  const std::string oldName = report.name;
  const std::string oldBase = report.artifactBase;
  storage::MadeEntries copied;
  // A failed or refused save as leaves the report as it was (same name, same artifact base)
  // and nothing it made in the chosen folder.
  auto undo = [&] {
    storage::RemoveCopied(copied);
    target.Abandon();
    model::Report& live = design_.MutableReport();
    live.name = oldName;
    live.artifactBase = oldBase;
  };
  auto restore = [&](Error e) -> Result<SaveResult> {
    undo();
    return Fail(std::move(e));
  };
  if (auto applied = storage::ApplySaveAsPath(&report, path); !applied) return restore(applied.error());
  const std::string base = storage::ResolveArtifactBase(&design_.Report());
  if (Status s = storage::CheckSaveAsTarget(oldFolder, folder, base); !s) return restore(s.error());
  // Another program's save into the chosen folder (a save as into the open project's own).
  if (auto changed = projects_.ChangedOnDisk(folder, design_.Report()); !changed.empty()) {
    undo();
    SaveResult result{copy(), std::nullopt, ""};
    result.conflict = ConflictOf(folder, std::move(changed));
    return result;
  }
  if (!oldFolder.empty() && oldFolder != folder) {
    if (Status s = storage::CopyOwnedResources(oldFolder, folder, &copied); !s) {
      return restore(s.error());
    }
  }
  prepareReportForSave(design_.MutableReport());
  if (Status s = data::InstallDocumentPackage(service.get(), design_.MutableReport(), folder);
      !s) {
    return restore(s.error());
  }
  std::string note;
  if (Status s = projects_.Save(folder, &design_.MutableReport(), &note); !s) {
    return restore(s.error());
  }
  design_.SetPath(folder);
  if (hooks_.syncProjectRoot) hooks_.syncProjectRoot(folder);
  design_.MarkClean();
  SaveResult result{copy(), std::nullopt, std::move(note)};
  result.compile = compileInto(folder);
  projects_.NoteOnDisk(folder, design_.Report());
  return result;
}

Result<bool> App::ExportJRXML() {
  std::string proposed;
  {
    Lock lock(design_.Mutex());
    proposed = storage::DefaultExportFilename(&design_.Report());
  }
  ORVANE_ASSIGN(std::string chosen, PickSave(desktop(), "Export JRXML + Jasper", proposed));
  return ExportJRXMLPath(chosen);
}

Result<bool> App::ExportJRXMLPath(std::string_view given) {
  const std::string path = strings::TrimSpace(given);
  if (path.empty()) return false;
  std::error_code ec;
  // A folder: the report's own file names in it.
  const bool intoFolder =
      path.back() == '/' || path.back() == '\\' || std::filesystem::is_directory(path, ec);
  std::string folder;
  std::string_view stem;
  if (intoFolder) {
    folder = path;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  } else {
    const size_t slash = path.find_last_of("/\\");
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string_view file = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    stem = file.substr(0, file.rfind('.'));
    if (stem.find_first_not_of(" .-_") == std::string_view::npos) {
      return Fail("file name must contain at least one letter or number");
    }
  }
  // An export into the project's own folder waits for another program's save there (outside
  // the session's mutex), and the JRXML it writes is this program's: a later save does not
  // take it for another's.
  const std::string project = GetProjectPath();
  std::optional<storage::FileLock> held;
  if (!project.empty() && std::filesystem::equivalent(folder, project, ec)) {
    ORVANE_ASSIGN(held, projects_.LockFolder(project));
  }
  Lock lock(design_.Mutex());
  if (held && design_.Path() != project) {
    return Fail("another report was opened while this one waited to be exported; nothing was written");
  }
  const std::string base = intoFolder ? storage::ResolveArtifactBase(&design_.Report())
                                      : storage::SanitizeArtifactBase(stem);
  const std::string target = storage::ArtifactPaths(folder, base).first;
  prepareReportForSave(design_.MutableReport());
  syncSQLiteExpressionFields(design_.MutableReport(), {});
  const std::string previous = design_.Report().artifactBase;
  design_.MutableReport().artifactBase = base;
  Status written = projects_.ExportJRXML(target, &design_.MutableReport());
  compile::Result compiled;
  if (written) compiled = compileInto(folder);
  if (written && held) projects_.NoteFileOnDisk(target);
  design_.MutableReport().artifactBase = previous;
  ORVANE_TRY(written);
  if (!compiled.ok && compiled.error) {
    std::string text = "JRXML exported, but .jasper compile failed";
    if (!compiled.error->message.empty()) text += ": " + compiled.error->message;
    return Fail(text);
  }
  return true;
}

std::vector<validate::Issue> App::ValidateReport() {
  Lock lock(design_.Mutex());
  auto service = dataService();
  validate::ConnectionExists exists;
  if (service) {
    exists = [&service](const std::string& id) { return service->GetConnection(id).has_value(); };
  }
  auto fonts = fonts::RuntimeFonts();
  return validate::ReportWithProject(&design_.Report(), design_.Path(), exists, fonts.get());
}

validate::Summary App::ReportSummary() {
  Lock lock(design_.Mutex());
  return validate::Summarize(&design_.Report());
}

Result<std::optional<std::vector<storage::ProjectReportInfo>>> App::ListProjectReports() {
  Lock lock(design_.Mutex());
  using List = std::vector<storage::ProjectReportInfo>;
  const model::Report& report = design_.Report();
  if (!design_.Path().empty() && !design_.SubreportKey().empty()) {
    // The project's reports while one of its sub-reports is open: the main report as saved.
    Result<model::Report> main = savedMainReport();
    storage::ProjectReportListing listing =
        storage::ListProjectReports(design_.Path(), main ? &*main : nullptr);
    ORVANE_TRY(listing.status);
    return std::optional<List>(std::move(listing.reports));
  }
  if (!design_.Path().empty()) {
    storage::ProjectReportListing listing = storage::ListProjectReports(design_.Path(), &report);
    ORVANE_TRY(listing.status);
    return std::optional<List>(std::move(listing.reports));
  }
  storage::ProjectReportInfo main;
  main.key = storage::ResolveArtifactBase(&report);
  main.name = report.name;
  main.relativePath = main.key + ".jasper";
  main.jrxmlRelPath = main.key + ".jrxml";
  main.isMain = true;
  return std::optional<List>(List{main});
}

Result<storage::ProjectReportInfo> App::CreateProjectReport(std::string_view name) {
  std::string folder = GetProjectPath();
  if (folder.empty()) return Fail("save the project before creating a subreport");
  // Under the folder's lock, taken outside the session's mutex: the new key is free and stays
  // so until its files are written.
  ORVANE_ASSIGN(storage::FileLock held, projects_.LockFolder(folder));
  std::string connection;
  model::DataSource dataSource;
  {
    Lock lock(design_.Mutex());
    const model::Report& live = design_.Report();
    connection = model::ReportConnectionID(live);
    dataSource = live.dataSource;
  }
  ORVANE_ASSIGN(model::Report created, storage::CreateSiblingReport(folder, name));
  // A new sub-report reads the open report's connection, with a query of its own to write.
  if (!connection.empty()) {
    created.dataSource = std::move(dataSource);
    created.dataSource.connectionId = connection;
    created.query.connectionId = connection;
    created.query.mode = "sql";
    ORVANE_TRY(projects_.SaveSibling(folder, &created));
  }
  projects_.NoteOnDisk(folder, created, created.artifactBase);
  storage::ProjectReportInfo info;
  info.key = storage::ResolveArtifactBase(&created);
  info.name = created.name;
  info.relativePath = model::RelativeSubreportJasperPath(info.key);
  info.jrxmlRelPath = "reports/" + info.key + ".jrxml";
  return info;
}

Result<std::vector<storage::ReportParamInfo>> App::GetProjectReportParameters(
    std::string_view key) {
  const std::string k = model::SanitizeReportKey(key);
  if (k.empty()) return Fail("report key is required");
  Lock lock(design_.Mutex());
  if (strings::ToLower(storage::ResolveArtifactBase(&design_.Report())) == strings::ToLower(k)) {
    return storage::paramInfos(&design_.Report());
  }
  if (design_.Path().empty()) return Fail("project is not saved");
  if (!design_.SubreportKey().empty()) {
    if (auto main = savedMainReport();
        main && strings::EqualFold(storage::ResolveArtifactBase(&*main), k)) {
      return storage::paramInfos(&*main);
    }
  }
  ORVANE_ASSIGN(model::Report sibling, storage::LoadSiblingReport(design_.Path(), k));
  return storage::paramInfos(&sibling);
}

Result<ReportCopy> App::OpenProjectReport(std::string_view rawKey) {
  const std::string key = model::CanonicalArtifactStem(rawKey);
  if (key.empty()) return Fail("report key is required");
  const std::string folder = GetProjectPath();
  if (folder.empty()) return Fail("project is not saved");
  // Opened as File › Open opens it, its files noted for the next save.
  ORVANE_ASSIGN(storage::ProjectStore::Opened opened, projects_.OpenReport(folder, key));
  endPreviews("another report was opened");
  Lock lock(design_.Mutex());
  projectNotice_ = CompletedNotice(folder, opened.completed);
  design_.SetReport(std::move(opened.report), folder, std::move(opened.subreportKey));
  if (hooks_.syncProjectRoot) hooks_.syncProjectRoot(design_.Path());
  if (hooks_.ensureReportTheme) hooks_.ensureReportTheme(design_.MutableReport());
  return copy();
}

std::string App::GetSubreportKey() {
  Lock lock(design_.Mutex());
  return design_.SubreportKey();
}

std::string App::TakeProjectNotice() {
  Lock lock(design_.Mutex());
  return std::exchange(projectNotice_, {});
}

namespace {

// The parameter type word of a field's Java class; the class itself is kept exactly.
std::string ParameterTypeOfClass(std::string_view cls) {
  if (cls == "java.lang.Integer" || cls == "java.lang.Short" || cls == "java.lang.Byte")
    return "Integer";
  if (cls == "java.lang.Long") return "Long";
  if (cls == "java.lang.Double" || cls == "java.lang.Float" || cls == "java.math.BigDecimal")
    return "Decimal";
  if (cls == "java.lang.Boolean") return "Boolean";
  if (cls == "java.sql.Date" || cls == "java.util.Date") return "Date";
  if (cls == "java.sql.Timestamp") return "DateTime";
  return "Text";
}

}  // namespace

Result<std::vector<storage::ReportParamInfo>> App::CreateProjectReportParameter(
    std::string_view rawKey, std::string_view rawName, std::string_view rawField) {
  const std::string k = model::SanitizeReportKey(rawKey);
  if (k.empty()) return Fail("report key is required");
  const std::string name = strings::TrimSpace(rawName);
  if (name.empty()) return Fail("parameter name is required");
  ORVANE_TRY(model::CheckReferenceName(name));
  const std::string folder = GetProjectPath();
  if (folder.empty()) return Fail("project is not saved");
  // The sub-report is read and written under the folder's lock (taken outside the session's
  // mutex), so no other program's save of it comes between.
  ORVANE_ASSIGN(storage::FileLock held, projects_.LockFolder(folder));
  Lock lock(design_.Mutex());
  if (design_.Path() != folder) return Fail("another report was opened meanwhile; nothing was saved");
  const model::Report& live = design_.Report();
  if (strings::EqualFold(storage::ResolveArtifactBase(&live), k))
    return Fail("a report cannot be its own subreport");
  const std::string fieldName = strings::TrimSpace(rawField);
  auto field = std::find_if(live.fields.begin(), live.fields.end(),
                            [&](const model::Field& f) { return f.name == fieldName; });
  if (field == live.fields.end()) return Failf("no field named {}", strings::Quote(fieldName));
  ORVANE_ASSIGN(model::Report sibling, storage::LoadSiblingReport(folder, k));
  auto same = std::find_if(sibling.parameters.begin(), sibling.parameters.end(),
                           [&](const model::Parameter& p) { return p.name == name; });
  if (same == sibling.parameters.end()) {
    model::Parameter p;
    p.id = uuid::NewString();
    p.name = name;
    const std::string cls = strings::TrimSpace(field->class_);
    p.type = ParameterTypeOfClass(cls);
    if (!cls.empty() && cls != model::JavaClass(model::ParamType{p.type})) {
      p.overrideJava = true;
      p.javaClass = cls;
    }
    sibling.parameters.push_back(model::NormalizeParameter(std::move(p)));
    ORVANE_TRY(projects_.SaveSibling(folder, &sibling));
  }
  return storage::paramInfos(&sibling);
}

namespace {
void BindProjectCommands(BindingTable& t) {
  t.Bind("OpenReport", &App::OpenReport, {});
  t.Bind("SaveReport", &App::SaveReport, {});
  t.Bind("SaveReportAs", &App::SaveReportAs, {});
  t.Bind("SaveReportOverwrite", &App::SaveReportOverwrite, {});
  t.Bind("ReloadReport", &App::ReloadReport, {});
  t.Bind("ExportJRXML", &App::ExportJRXML, {});
  t.Bind("CompileReport", &App::CompileReport, {});
  t.Bind("GetCompiledJasperPath", &App::GetCompiledJasperPath, {});
  t.Bind("ValidateReport", &App::ValidateReport, {});
  t.Bind("ReportSummary", &App::ReportSummary, {});
  t.Bind("ListProjectReports", &App::ListProjectReports, {});
  t.Bind("CreateProjectReport", &App::CreateProjectReport, {"name"});
  t.Bind("GetProjectReportParameters", &App::GetProjectReportParameters, {"reportKey"});
  t.Bind("OpenProjectReport", &App::OpenProjectReport, {"reportKey"});
  t.Bind("GetSubreportKey", &App::GetSubreportKey, {});
  t.Bind("TakeProjectNotice", &App::TakeProjectNotice, {});
  t.Bind("CreateProjectReportParameter", &App::CreateProjectReportParameter,
         {"reportKey", "parameterName", "fieldName"});
}
const Registrar project(BindProjectCommands);
}  // namespace

}  // namespace orvane::app
