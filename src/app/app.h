// The application service the page calls: every public operation is bound by name (see
// bindings.h). It owns nothing of the report but through the editing session; each operation
// that answers a report answers a copy of the live report taken after the change.
//
// Operations are safe to call from several threads: each holds the session's mutex while it
// reads or changes the live report, the history or the clipboard.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "base/error.h"
#include "base/json.h"
#include "compile/engine.h"
#include "design/service.h"
#include "jasper/runtime.h"
#include "mapcatalog/catalog.h"
#include "model/brand.h"
#include "model/report.h"
#include "model/style_records.h"
#include "model/theme.h"
#include "preview/engine.h"
#include "provider/arcgis/client.h"
#include "provider/provider.h"
#include "reportbuilder/spec.h"
#include "storage/project_store.h"
#include "templatex/templatex.h"
#include "validate/validate.h"

namespace orvane::data {
class Service;
struct ResolvedConnection;
}
namespace orvane::theme {
class Manager;
}
namespace orvane::branding {
class Manager;
}
namespace orvane::platform::desktop {
class Application;
}
namespace orvane::storage {
class ConnectionStore;
}

namespace orvane::app {

// A copy of the live report in its JSON form, as the page receives it (byte for byte the JSON of
// CloneReport of the live report).
class ReportCopy {
 public:
  explicit ReportCopy(std::string json) : json_(std::move(json)) {}
  const std::string& JSON() const { return json_; }
  // The JSON itself, for a copy that is handed on and not kept.
  std::string TakeJSON() && { return std::move(json_); }
  // The copy as a record.
  model::Report Decode() const;

 private:
  std::string json_;
};

// A save that found the project's files changed on disk by another program since this one read
// or wrote them ("changed"; the user chooses: overwrite, reload or save as), or the project
// folder gone ("missing"; only save as is offered): nothing was written.
struct SaveConflict {
  std::string message;
  std::vector<std::string> files;  // full paths
  std::string kind = "changed";
  template <class V>
  void Describe(V& v) {
    v("message", message);
    v("files", files);
    v("kind", kind);
  }
};

// The answer of save and save as: the report copy and the compile result (left out when absent),
// or the conflict that stopped the save.
struct SaveResult {
  ReportCopy report;
  std::optional<compile::Result> compile;
  // Why the stored SQL of the visual query was kept, when it was.
  std::string queryNote;
  std::optional<SaveConflict> conflict;
  std::string JSON() const;
};

// Something wrong with the program's settings that the user should hear of: the settings folder
// cannot be written ("unwritable") or is gone since the program started ("missing"; nothing is
// made there again until the user asks), or a settings file cannot be read ("damaged"; it is kept
// unchanged until the user sets it aside).
struct SettingsNotice {
  std::string kind;
  std::string file;  // the settings file's name ("connections.json"); empty for the folder
  std::string path;  // the file's or the folder's full path
  std::string message;
  template <class V>
  void Describe(V& v) {
    v("kind", kind);
    v("file", file, json::Omit);
    v("path", path);
    v("message", message);
  }
};

// A theme as the page receives it, with its picture as a data address.
struct ThemeInfo : model::Theme {
  std::string previewDataUrl;
  template <class V>
  void Describe(V& v) {
    model::Theme::Describe(v);
    v("previewDataUrl", previewDataUrl, json::Omit);
  }
};

// A template entry as the page receives it, with its picture as a data address.
struct TemplateInfo : templatex::Info {
  std::string previewDataUrl;
  template <class V>
  void Describe(V& v) {
    templatex::Info::Describe(v);
    v("previewDataUrl", previewDataUrl, json::Omit);
  }
};

// One table described for the wizard's data step: its columns, geometry, key and a few rows.
struct DatasetPreviewInfo {
  int64_t rowCount = 0;  // -1: more rows than the sample read
  int64_t columnCount = 0;
  std::vector<std::string> columns;
  std::string geometryType;
  std::string geometryColumn;
  std::vector<std::string> primaryKeys;
  std::vector<std::vector<std::string>> sampleRows;
  template <class V>
  void Describe(V& v) {
    v("rowCount", rowCount);
    v("columnCount", columnCount);
    v("columns", columns);
    v("geometryType", geometryType, json::Omit);
    v("geometryColumn", geometryColumn, json::Omit);
    v("primaryKeys", primaryKeys, json::Omit);
    v("sampleRows", sampleRows, json::Omit);
  }
};
// Steps of other subsystems that the document commands run when those subsystems are there; an
// empty hook is a subsystem that is absent, and its step is skipped. Hooks run under the
// session's mutex and must not call the App.
struct AppHooks {
  // The theme catalogue's EnsureReportTheme on the live report (GetReport).
  std::function<void(model::Report&)> ensureReportTheme;
  // The theme of a new report: "classic" applied when found, else EnsureReportTheme (NewReport).
  std::function<void(model::Report&)> applyNewReportTheme;
  // Tells the data service the open project folder; empty for none.
  std::function<void(const std::string&)> syncProjectRoot;
  // Ends the previews still running, for the reason given (NewReport). The one hook that runs
  // outside the session's mutex: ending a run waits for its runner.
  std::function<void(const std::string&)> endPreviews;
};

// The report's data-source connection identifier, else its query's (trimmed); "" for none.
std::string ReportConnectionID(const model::Report* report);
// What a query preview runs: the SQL with equality on list values turned into collection tests,
// and the values completed with the parameters' defaults, multi-valued ones split at commas
// into lists, typed for the provider.
struct PreparedQuery {
  std::string sql;
  provider::ParamValues values;
};
// The analysis builder's request: the SQL to analyse (the report's own when blank) and the spec.
struct AnalysisRequest {
  std::string sourceSql;
  model::AnalysisSpec spec;

  template <class V>
  void Describe(V& v) {
    v("sourceSql", sourceSql);
    v("spec", spec);
  }
};

PreparedQuery PreparePreviewQuery(const std::vector<model::Parameter>& params,
                                  std::string_view providerId, std::string_view sql,
                                  const std::map<std::string, json::Value>& values);

class App {
 public:
  App();

  design::Service& Design() { return design_; }
  AppHooks& Hooks() { return hooks_; }

  // Document commands.
  ReportCopy GetReport();
  ReportCopy NewReport(std::string_view name);
  Result<ReportCopy> NewReportFromTemplate(std::string_view templateId, std::string_view name);
  Result<ReportCopy> SetReport(model::Report report);
  std::string GetProjectPath();
  bool IsDirty();

  // Elements and the clipboard.
  Result<ReportCopy> CreateElement(std::string_view elementType, std::string_view bandId, double x,
                           double y, double width, double height);
  Result<ReportCopy> AddElement(model::Element element);
  // Refused, with nothing changed, when the element may not sit in its band.
  Result<ReportCopy> UpdateElement(model::Element element);
  Result<ReportCopy> UpdateElementSilent(model::Element element);
  Result<ReportCopy> UpdateElementsSilent(std::vector<model::Element> elements);
  void BeginGesture();
  ReportCopy DeleteElements(const std::vector<std::string>& ids);
  ReportCopy BringElementsForward(const std::vector<std::string>& ids);
  ReportCopy SendElementsBackward(const std::vector<std::string>& ids);
  void CopyElements(const std::vector<std::string>& ids);
  Result<ReportCopy> PasteElements(std::string_view bandId, double dx, double dy);
  ReportCopy CutElements(const std::vector<std::string>& ids);
  bool HasClipboard();

  // Groups.
  Result<ReportCopy> AddGroup(model::GroupOptions options);
  Result<ReportCopy> UpdateGroup(model::Group group);
  Result<ReportCopy> MoveElementsToBand(const std::vector<std::string>& ids,
                                        std::string_view bandId);
  Result<ReportCopy> EnsureGroupColumnHeader(std::string_view groupId);
  Result<ReportCopy> MoveElementsToGroupColumnHeader(const std::vector<std::string>& ids,
                                                     std::string_view groupId);
  ReportCopy RemoveGroup(std::string_view groupId);
  ReportCopy ReorderGroups(const std::vector<std::string>& ids);

  // Totals, summary expressions, calculated fields and variables.
  Result<ReportCopy> AddGroupAggregate(std::string_view groupId, std::string_view fieldName,
                                       std::string_view calculation);
  Result<ReportCopy> AddTotal(const model::TotalOptions& options);
  Result<ReportCopy> AddSummaryExpression(const model::SummaryExpression& expression);
  Result<ReportCopy> UpsertSummaryExpression(const model::SummaryExpression& expression);
  Result<ReportCopy> DeleteSummaryExpression(std::string_view id);
  // The checks answer the error's text, empty when the expression is valid.
  std::string ValidateSummaryExpression(std::string_view expression);
  // Why the report would refuse the conditional-format rule; empty when it compiles.
  std::string CheckConditionalFormatRule(const model::ConditionalFormatRule& rule);
  Result<ReportCopy> UpsertCalculatedField(const model::CalculatedField& field);
  Result<ReportCopy> DeleteCalculatedField(std::string_view id);
  Result<ReportCopy> DuplicateCalculatedField(std::string_view id);
  std::string ValidateCalculatedExpression(std::string_view expression, std::string_view ownName);
  std::string ValidateCalculatedExpressionLang(std::string_view expression,
                                               std::string_view ownName,
                                               std::string_view language);
  // The compiled report expression.
  Result<std::string> CompileCalculatedExpression(std::string_view expression,
                                                  std::string_view ownName);
  std::string InferCalculatedReturnType(std::string_view expression, std::string_view fallback);
  Result<ReportCopy> UpdateVariable(const model::Variable& variable);
  Result<ReportCopy> SetElementTotalScope(std::string_view elementId, std::string_view scope,
                                          std::string_view groupId);
  Result<ReportCopy> SetVariableTotalScope(std::string_view variableId, std::string_view scope,
                                           std::string_view groupId);
  Result<ReportCopy> SyncTotalElementsToBandDefaults(const std::vector<std::string>& ids);
  std::vector<std::string> TotalElementsNeedingScopeSync(const std::vector<std::string>& ids);
  Result<ReportCopy> DeleteVariable(std::string_view id);
  // The count expression a record-count chart on the category field uses; the report is not
  // changed.
  Result<std::string> EnsureChartCategoryCount(std::string_view categoryField);

  // Bands, the page, undo and redo.
  Result<ReportCopy> UpdateBand(model::Band band);
  Result<ReportCopy> UpdateBandSilent(model::Band band);
  Result<ReportCopy> UpdatePage(model::Page page);
  ReportCopy ApplyPageSize(std::string_view preset);
  ReportCopy Undo();
  ReportCopy Redo();
  bool CanUndo();
  bool CanRedo();

  // Start-up and shutdown (startup.cpp). Start-up runs once; a later call answers at once.
  Status InitWithProgress(std::function<void(const std::string&)> progress);
  void Init();
  bool IsBackendReady();
  void Shutdown();
  // What is wrong with the settings now (looked at again on every call: a folder made writable
  // or a file set aside is no longer named).
  std::vector<SettingsNotice> SettingsNotices();
  // Renames a damaged settings file aside (never deletes it), so it starts empty; answers the
  // new path. Only the program's own settings files are named ("connections.json").
  Result<std::string> SetAsideSettingsFile(std::string_view file);
  // Makes a settings folder that went missing anew (empty), on the user's word.
  Status CreateSettingsFolder();
  // Shows the start-up log in the file manager.
  Status OpenStartupLog();
  // One line of the start-up log; never fails visibly.
  void appendStartupLog(std::string_view message);
  std::string ConfigDir();
  // How start-up looks for the Java and report runtime (jasper::FindRuntime unless replaced).
  void SetRuntimeLocator(std::function<Result<jasper::Runtime>()> locate);
  // The window host, for dialogs and the file manager; none before the program made it.
  void SetDesktop(platform::desktop::Application* desktop);

  // Information (info_commands.cpp).
  std::map<std::string, std::string> AppInfo();

  // Themes and styles (theme_commands.cpp).
  std::optional<std::vector<ThemeInfo>> ListThemes();
  Result<ThemeInfo> GetTheme(std::string_view id);
  Result<ReportCopy> ApplyTheme(std::string_view id);
  Result<ReportCopy> UpdateReportStyle(model::ReportStyle style);
  std::vector<model::ReportStyle> GetReportStyles();
  std::vector<std::string> StyleNames();
  std::string CurrentThemeID();

  // Templates and brands (theme_commands.cpp).
  std::optional<std::vector<templatex::Info>> ListTemplates();
  std::optional<std::vector<TemplateInfo>> ListTemplatesWithPreviews();
  std::optional<std::vector<model::BrandPackage>> ListBrands();
  Result<ReportCopy> ApplyBrand(std::string_view id);
  Status SaveBrand(model::BrandPackage brand);

  // The report wizard (wizard_commands.cpp): the spec built into a new report that
  // replaces the open one (no project path, clean, no history), and one table described.
  Result<ReportCopy> BuildReportFromWizard(reportbuilder::Spec spec);
  Result<DatasetPreviewInfo> PreviewWizardDataset(std::string_view connectionId,
                                                  std::string_view schema, std::string_view table);
  // Preview (preview_commands.cpp): the live report rendered to PDF with the given parameter
  // values. Failures travel in the result.
  preview::Result PreviewReport(std::map<std::string, preview::ParamValue> values);

  // Saved connections (data_commands.cpp).
  Result<std::vector<provider::ConnectionConfig>> ListConnections();
  Result<provider::ConnectionConfig> SaveConnection(provider::ConnectionConfig config);
  Status DeleteConnection(std::string_view id);
  Result<provider::ConnectionConfig> DuplicateConnection(std::string_view id);
  Result<provider::ConnectionTestResult> TestConnection(provider::ConnectionConfig config);
  // The layers of an ArcGIS service for the connection editor.
  Result<provider::arcgis::ServiceInfo> BrowseArcGISLayers(provider::ConnectionConfig config);
  // What a map element's source offers (layers, styles, extent modes, projections).
  Result<mapcatalog::Catalog> DiscoverMapCatalog(mapcatalog::Request request);
  // The query compiled for its connection against the report's parameters and stored (the
  // parameters kept in step, the report bound to the query's connection); UpdateQuery is one
  // undo step and gives the report the query's fields (a query whose fields cannot be read is
  // refused, the report left as it was), SyncQuery neither.
  Result<ReportCopy> UpdateQuery(model::QueryDefinition query);
  Result<ReportCopy> SyncQuery(model::QueryDefinition query);
  // The compiled query alone; the report is not changed.
  // Moves the report to another saved connection: its query found there (a visual query's
  // tables and columns by name), rewritten in that database's SQL, and its fields read anew with
  // that database's classes. A connection that cannot run the query is refused with the reason
  // and the report is left as it was.
  Result<ReportCopy> ChangeReportConnection(std::string_view connectionId);
  Result<model::QueryDefinition> CompileQuery(model::QueryDefinition query);
  // The parameter stored as UpsertParameter does, with a filter on the column bound to it.
  Result<ReportCopy> SaveParameter(model::Parameter parameter, model::QueryDefinition query,
                                   std::string_view column, std::string_view table);
  // Stores the parameter by identifier, else in place of the one of its name, else appended;
  // refuses a name that another parameter holds.
  Result<ReportCopy> UpsertParameter(model::Parameter parameter);
  Result<ReportCopy> DeleteParameter(std::string_view id);
  // Browsing and query previews over the saved connection.
  Result<std::vector<provider::SchemaInfo>> ListSchemas(std::string_view connection);
  Result<std::vector<provider::TableInfo>> ListTables(std::string_view connection,
                                                      std::string_view schema);
  Result<std::vector<provider::ColumnInfo>> ListColumns(std::string_view connection,
                                                        std::string_view schema,
                                                        std::string_view table);
  Result<std::vector<provider::ForeignKeyInfo>> ListForeignKeys(std::string_view connection,
                                                                std::string_view schema,
                                                                std::string_view table);
  Result<std::vector<model::QueryJoin>> SuggestJoins(std::string_view connection,
                                                    std::vector<model::QueryTable> tables,
                                                    model::QueryTable added);
  // The values completed with the parameters' defaults, multi-valued ones as lists, typed for
  // the connection's provider; equality with a list becomes a collection test.
  Result<provider::PreviewResult> PreviewQuery(std::string_view connection, std::string_view sql,
                                               std::map<std::string, json::Value> values);
  Result<ReportCopy> DeleteDataset(std::string_view id);

  // Analyses and datasets (analysis_commands.cpp).
  Result<analysis::Result> GenerateAnalysisSQL(AnalysisRequest request);
  // The dataset prepared for its connection (outside the session's lock) and stored with the
  // report's binding as one undo step; on a failure nothing changes.
  Result<ReportCopy> UpsertDataset(model::Dataset dataset);
  Result<analysis::GeometryColumn> ResolveGeometryMeta(std::string_view connection,
                                                       std::string_view schema,
                                                       std::string_view table,
                                                       std::string_view column);

  // File pickers and the image preview (picker_commands.cpp).
  Result<std::string> PickImageFile();
  Result<std::string> PickCSVFile();
  Result<std::string> PickJSONFile();
  Result<std::string> PickXMLFile();
  Result<std::string> PickExcelFile();
  Result<std::string> PickSQLiteFile();
  Result<std::string> PickSnowflakePrivateKeyFile();
  Result<std::string> PickBigQueryCredentialsFile();
  Result<std::string> PickDuckDBDatabaseFile();
  Result<std::string> PickDuckDBDataFile();
  Result<std::string> LoadImagePreview(std::string_view reference);

  // Open, save, export, compile and checks (project_commands.cpp). The dialog commands answer
  // nothing when the dialog is cancelled; the *Path forms do the work after the dialog.
  Result<std::optional<ReportCopy>> OpenReport();
  Result<ReportCopy> OpenReportPath(std::string_view path);
  // A save whose project files changed on disk since they were read or saved here answers
  // the conflict and writes nothing; SaveReportOverwrite saves over them all the same, and
  // ReloadReport opens the project again as it is on disk.
  Result<std::optional<SaveResult>> SaveReport();
  Result<std::optional<SaveResult>> SaveReportOverwrite();
  Result<ReportCopy> ReloadReport();
  Result<std::optional<SaveResult>> SaveReportAs();
  Result<SaveResult> SaveReportAsPath(std::string_view path);
  // Whether anything was written: false when the dialog was cancelled.
  Result<bool> ExportJRXML();
  Result<bool> ExportJRXMLPath(std::string_view path);
  compile::Result CompileReport();
  std::string GetCompiledJasperPath();
  std::vector<validate::Issue> ValidateReport();
  validate::Summary ReportSummary();
  Result<std::optional<std::vector<storage::ProjectReportInfo>>> ListProjectReports();
  Result<storage::ProjectReportInfo> CreateProjectReport(std::string_view name);
  Result<std::vector<storage::ReportParamInfo>> GetProjectReportParameters(std::string_view key);
  // Opens one of the project's reports for editing: its main report or a sub-report of its
  // reports folder; the page asks first when the open one has unsaved changes.
  Result<ReportCopy> OpenProjectReport(std::string_view key);
  // The key of the sub-report being edited; empty while a main report is.
  std::string GetSubreportKey();
  // What the last open found and mended (a save another program was stopped in, completed),
  // once; empty when there is nothing to say.
  std::string TakeProjectNotice();
  // Gives a sub-report the parameter a field of the open report is passed to (typed as the
  // field), saved in the sub-report; answers the sub-report's parameters.
  Result<std::vector<storage::ReportParamInfo>> CreateProjectReportParameter(
      std::string_view key, std::string_view parameterName, std::string_view fieldName);

 private:
  using Lock = std::lock_guard<std::mutex>;
  // The copy answered to the page; the caller holds the session's mutex.
  ReportCopy copy() { return ReportCopy(design_.ReportJSON()); }
  template <class F>
  Result<ReportCopy> copyUnlessFailed(F&& change);

  // The project folder to the data service (empty for an unsaved report).
  void syncProjectRoot();
  std::shared_ptr<data::Service> dataService();
  std::shared_ptr<theme::Manager> themeCatalog();
  std::shared_ptr<templatex::Manager> templateCatalog();
  std::shared_ptr<branding::Manager> brandCatalog();
  platform::desktop::Application* desktop();
  // The Java and report runtime, as SetRuntimeLocator says.
  Result<jasper::Runtime> locateRuntime();

  // Preparation of the live report (preview_commands.cpp); the caller holds the session's
  // mutex. Map elements and Cassandra, BigQuery and DuckDB data sources completed from the
  // saved connections:
  void enrichForExport(model::Report& report);
  // Another report replaces the live one: a preview still running of the old one ends.
  void endPreviews(const std::string& reason);
  // The report bound to its connection, then completed as above:
  void prepareReportForSave(model::Report& report);
  // The report's query compiled against its parameters (the query string rule applied); a
  // failure keeps the old query:
  void recompileQuery(model::Report& report);
  Result<ReportCopy> applyQuery(model::QueryDefinition query, bool undoable);
  // Only the Cassandra data source, as every compile wants it:
  void enrichCassandraDataSource(model::Report& report);
  // The classes of a SQLite report's fields refreshed against its execution connection:
  void syncSQLiteExpressionFields(model::Report& report,
                                  const std::map<std::string, preview::ParamValue>& values);
  // The saved connection the report runs against (with its secret), found only by identifier
  // or by a unique name; sets the data service's project folder.
  data::ResolvedConnection executionConnection(const model::Report& report);

  // Save into the project folder (SaveReport, SaveReportOverwrite); nothing without a folder.
  Result<std::optional<SaveResult>> saveInPlace(bool overwrite);

  // The compile engine, made on first use; the caller holds the session's mutex.
  std::optional<compile::Result> ensureEngine();
  compile::Result compileInto(const std::string& folder);
  // The project's main report as saved, for work done while one of its sub-reports is open.
  Result<model::Report> savedMainReport();
  // After a save of the open sub-report: the project compiled from its saved main report, or,
  // when that does not print the sub-report, the sub-report alone into reports/.
  compile::Result compileSubreport(const std::string& folder, model::Report& report);

  design::Service design_;
  AppHooks hooks_;
  // Said by the last open; under the session's mutex.
  std::string projectNotice_;
  // Notes what this program read and wrote of the project's files.
  storage::ProjectStore projects_;
  std::shared_ptr<compile::Engine> engine_;

  // Start-up state; what start-up builds is published under startMu_ and read through the
  // accessors above.
  std::mutex startMu_;
  bool started_ = false;
  std::atomic<bool> ready_{false};
  std::string configDir_;
  std::shared_ptr<data::Service> data_;
  std::shared_ptr<storage::ConnectionStore> connectionsFile_;
  std::shared_ptr<theme::Manager> themes_;
  std::shared_ptr<templatex::Manager> templates_;
  std::shared_ptr<branding::Manager> brands_;
  // Made at start-up when a runtime is found, else on the first preview; read and replaced
  // under startMu_.
  std::shared_ptr<preview::Engine> preview_;
  std::atomic<platform::desktop::Application*> desktop_{nullptr};
  std::function<Result<jasper::Runtime>()> locateRuntime_;
  std::mutex logMu_;
};

// The App constructed by NewApp: an editing session on a new "Untitled Report".
std::unique_ptr<App> NewApp();

}  // namespace orvane::app
