// The application service the page calls: every public operation is bound by name (see
// bindings.h). It owns nothing of the report but through the editing session; each operation
// that answers a report answers a copy of the live report taken after the change.
//
// Operations are safe to call from several threads: each holds the session's mutex while it
// reads or changes the live report, the history or the clipboard.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "design/service.h"
#include "model/report.h"

namespace orvane::app {

// A copy of the live report in its JSON form, as the page receives it (byte for byte the JSON of
// CloneReport of the live report).
class ReportCopy {
 public:
  explicit ReportCopy(std::string json) : json_(std::move(json)) {}
  const std::string& JSON() const { return json_; }
  // The copy as a record.
  model::Report Decode() const;

 private:
  std::string json_;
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
};

class App {
 public:
  App();

  design::Service& Design() { return design_; }
  AppHooks& Hooks() { return hooks_; }

  // Document commands.
  ReportCopy GetReport();
  ReportCopy NewReport(std::string_view name);
  ReportCopy SetReport(model::Report report);
  std::string GetProjectPath();
  bool IsDirty();

  // Elements and the clipboard.
  ReportCopy CreateElement(std::string_view elementType, std::string_view bandId, double x,
                           double y, double width, double height);
  ReportCopy AddElement(model::Element element);
  // Refused, with nothing changed, when the element may not sit in its band.
  Result<ReportCopy> UpdateElement(model::Element element);
  ReportCopy UpdateElementSilent(model::Element element);
  ReportCopy UpdateElementsSilent(std::vector<model::Element> elements);
  void BeginGesture();
  ReportCopy DeleteElements(const std::vector<std::string>& ids);
  ReportCopy BringElementsForward(const std::vector<std::string>& ids);
  ReportCopy SendElementsBackward(const std::vector<std::string>& ids);
  void CopyElements(const std::vector<std::string>& ids);
  ReportCopy PasteElements(std::string_view bandId, double dx, double dy);
  ReportCopy CutElements(const std::vector<std::string>& ids);
  bool HasClipboard();

  // Groups.
  ReportCopy AddGroup(model::GroupOptions options);
  ReportCopy UpdateGroup(model::Group group);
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
  // EnsureChartCategoryCount (copy of the unchanged report and the count setup) is bound here
  // once the chart model offers it.

  // Bands, the page, undo and redo.
  ReportCopy UpdateBand(model::Band band);
  ReportCopy UpdateBandSilent(model::Band band);
  ReportCopy UpdatePage(model::Page page);
  ReportCopy ApplyPageSize(std::string_view preset);
  ReportCopy Undo();
  ReportCopy Redo();
  bool CanUndo();
  bool CanRedo();

 private:
  using Lock = std::lock_guard<std::mutex>;
  // The copy answered to the page; the caller holds the session's mutex.
  ReportCopy copy() { return ReportCopy(design_.ReportJSON()); }
  template <class F>
  Result<ReportCopy> copyUnlessFailed(F&& change);

  design::Service design_;
  AppHooks hooks_;
};

// The App constructed by NewApp: an editing session on a new "Untitled Report".
std::unique_ptr<App> NewApp();

}  // namespace orvane::app
