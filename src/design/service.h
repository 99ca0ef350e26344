// The editing session: the live report, its project folder, the dirty flag, the undo history and
// the element clipboard. Every change records one undo step (a snapshot of the state before it)
// and then applies one document-model operation to the live report.
//
// The session is not safe for concurrent use by itself: callers hold Mutex() around every call
// and around reading the answer (the application service does this for each bound call).
//
// Operations that fail return the model's error unchanged; the step they recorded stays.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "history/snapshot.h"
#include "history/stack.h"
#include "model/report.h"

namespace orvane::design {

class Service {
 public:
  // A session on the model's new "Untitled Report".
  Service();

  std::mutex& Mutex() { return mu_; }

  const model::Report& Report() const { return report_; }
  // The live report for a change made outside the operations below (no step is recorded).
  // Ask again for each change: the reference is good only until the next Encoded().
  model::Report& MutableReport();
  const std::string& Path() const { return path_; }
  bool Dirty() const { return dirty_; }
  // The key of the project's sub-report being edited (its files are reports/<key>.*); empty
  // while the project's main report is. A new path makes the report a project's main report.
  const std::string& SubreportKey() const { return subreportKey_; }
  void SetPath(std::string path) {
    path_ = std::move(path);
    subreportKey_.clear();
  }
  void MarkClean() { dirty_ = false; }
  void MarkDirty() { dirty_ = true; }

  // The compact JSON of the live report in snapshot form, encoded once per change; its text is
  // byte for byte the JSON of CloneReport(Report()).
  const history::Snapshot& Encoded();
  std::string ReportJSON() { return Encoded().Text(); }

  // Records an undo step and nothing else.
  void Snapshot();

  // Replace the live report and start a fresh history; dirty cleared, clipboard kept.
  const model::Report& NewReport(std::string_view name);
  void SetReport(model::Report report, std::string path, std::string subreportKey = {});
  // Replaces the live report as one undo step.
  void UpdateReport(model::Report report);
  // Replaces the live report and sets dirty, without a step.
  void SetReportState(model::Report report);

  // Elements.
  model::Element AddElement(model::Element element);
  void PlaceElement(model::Element element);
  void CreateElement(std::string_view elementType, std::string_view bandId, double x, double y,
                     double width, double height);
  void UpdateElement(model::Element element);
  void UpdateElementSilent(model::Element element);
  void UpdateElementsSilent(std::vector<model::Element> elements);
  // One step for the gesture that follows (silent updates); dirty is not changed.
  void BeginGesture();
  void BringElementsForward(const std::vector<std::string>& ids);
  void SendElementsBackward(const std::vector<std::string>& ids);
  void DeleteElements(const std::vector<std::string>& ids);
  void ReparentElements(const std::vector<std::string>& ids, std::string_view frameId);

  // Clipboard.
  void CopyElements(const std::vector<std::string>& ids);
  void CutElements(const std::vector<std::string>& ids);
  // Pastes the clipboard into the band, moved by (dx, dy); answers the pasted elements. An
  // empty clipboard records nothing.
  std::vector<model::Element> PasteElements(std::string_view bandId, double dx, double dy);
  bool HasClipboard() const { return !clipboard_.empty(); }
  const std::vector<model::Element>& Clipboard() const { return clipboard_; }

  // Groups.
  model::Group AddGroup(std::string_view name, std::string_view expression,
                        std::string_view parentId);
  model::Group AddGroupWithOptions(const model::GroupOptions& options);
  void UpdateGroup(model::Group group);
  Status MoveElementsToBand(const std::vector<std::string>& ids, std::string_view bandId);
  Result<std::string> EnsureGroupColumnHeader(std::string_view groupId);
  Status MoveElementsToGroupColumnHeader(const std::vector<std::string>& ids,
                                         std::string_view groupId);
  void RemoveGroup(std::string_view groupId);
  void ReorderGroups(const std::vector<std::string>& ids);

  // Totals, summary expressions, calculated fields, variables and datasets.
  Status AddGroupAggregate(std::string_view groupId, std::string_view fieldName,
                           std::string_view calculation);
  Status AddTotal(const model::TotalOptions& options);
  Status AddSummaryExpression(const model::SummaryExpression& expression);
  Status UpsertSummaryExpression(const model::SummaryExpression& expression);
  Status DeleteSummaryExpression(std::string_view id);
  // The formula's error text, empty when it is valid (nothing is recorded).
  std::string ValidateSummaryExpression(std::string_view expression) const;
  Status UpsertCalculatedField(const model::CalculatedField& field);
  Status DeleteCalculatedField(std::string_view id);
  Status DuplicateCalculatedField(std::string_view id);
  std::string ValidateCalculatedExpression(std::string_view expression,
                                           std::string_view ownName) const;
  std::string ValidateCalculatedExpressionLang(std::string_view expression,
                                               std::string_view ownName,
                                               std::string_view language) const;
  Status UpdateVariable(const model::Variable& variable);
  Status SetElementTotalScope(std::string_view elementId, std::string_view scope,
                              std::string_view groupId);
  Status SetVariableTotalScope(std::string_view variableId, std::string_view scope,
                               std::string_view groupId);
  // Every id is attempted; the first error is returned. An empty list records nothing.
  Status SyncTotalElementsToBandDefaults(const std::vector<std::string>& ids);
  std::vector<std::string> TotalElementsNeedingScopeSync(const std::vector<std::string>& ids) const;
  Status DeleteVariable(std::string_view id);
  Status UpsertDataset(model::Dataset dataset);
  Status DeleteDataset(std::string_view id);

  // Bands and the page.
  void SetSummaryPagination(bool newPage, bool withPageHeaderAndFooter);
  // An unknown band changes nothing (the step stays).
  void UpdateBand(model::Band band);
  void UpdateBandSilent(model::Band band);
  void UpdatePage(model::Page page);

  // Undo and redo: true when a report was restored (it is live now and dirty is set).
  bool Undo();
  bool Redo();
  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }
  const history::Stack& History() const { return history_; }

 private:
  void recordStep();
  // One step only when the change succeeds: a refused one leaves history and dirty alone.
  Status stepIfDone(const std::function<Status()>& change);
  void storeElement(model::Element element);
  void replaceBand(model::Band band);
  bool restore(std::optional<history::Snapshot> restored, bool undo);

  std::mutex mu_;
  model::Report report_;
  std::string path_;
  std::string subreportKey_;
  bool dirty_ = false;
  history::Stack history_;
  std::vector<model::Element> clipboard_;

  // The live report's snapshot, valid while `cachedAt_` equals `changes_` once the elements
  // stored since (`stored_`) are encoded into it.
  uint64_t changes_ = 0;
  uint64_t cachedAt_ = 0;
  std::set<std::string> stored_;
  history::Snapshot cache_;
};

// Fits a new top-level element into its band: a y outside the band becomes 0 and the height is
// cut to what fits. Elements in frames and elements of unknown bands stay as they are.
void fitNewElementToBand(const model::Report& report, model::Element& element);

}  // namespace orvane::design
