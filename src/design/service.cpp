/*
 * Keeps one live report and applies edits to it so that they can be undone. A typical edit encodes
 * the report, pushes that snapshot on the history and only then lets a document-model function
 * change the report, so the order inside an edit matters. Two marks tell Encoded() how stale its
 * cached snapshot is: a counter for broad changes and a set of ids for elements stored singly.
 * Undo and redo trade the current snapshot for one from the history and read it back onto the live
 * report.
 */
#include "design/service.h"

#include <map>
#include <set>
#include <utility>

#include "base/uuid.h"
#include "model/bands.h"
#include "model/calc_expr.h"
#include "model/calculated_fields.h"
#include "model/frames.h"
#include "model/groups.h"
#include "model/parameters.h"
#include "model/new_report.h"
#include "model/normalize.h"
#include "model/scope.h"
#include "model/sizes.h"
#include "model/summary_expr.h"
#include "model/totals.h"

namespace orvane::design {

namespace {

// Keeps the error and drops the value, for model functions that answer with a value where the
// session promises only a Status.
template <class T>
Status Discard(const Result<T>& result) {
  if (!result) return Fail(result.error());
  return Ok();
}

}  // namespace

// Moved left first, then narrowed: a new element never runs past the printable width, where the
// page cuts it off.
void fitNewElementToPrintableWidth(const model::Report& report, model::Element& element) {
  const model::Page& page = report.page;
  double width = page.width - page.marginLeft - page.marginRight;
  model::Rect& b = element.bounds;
  // Without a positive printable width or element width there is nothing to fit against, so the
  // element stays as it is.
  if (width <= 0 || b.width <= 0) return;
  if (b.x < 0) b.x = 0;
  // With a printable width of 500, an element at x 450 and 100 wide moves to 400. One that is 600
  // wide would land at -100, so the next step sets x to 0 and the width to 500.
  if (b.x + b.width > width) b.x = width - b.width;
  if (b.x < 0) {
    b.x = 0;
    b.width = width;
  }
}

void fitNewElementToBand(const model::Report& report, model::Element& element) {
  if (!element.parentElementId.empty()) return;
  const model::Band* band = model::BandByID(report, element.bandId);
  if (band == nullptr) return;
  // Done before the height check below, so an element in a band of height 0 is still fitted
  // sideways.
  fitNewElementToPrintableWidth(report, element);
  double bandHeight = band->height;
  model::Rect& b = element.bounds;
  if (bandHeight <= 0 || b.height <= 0) return;
  if (b.y < 0 || b.y >= bandHeight) b.y = 0;
  if (b.y + b.height > bandHeight) {
    b.height = bandHeight - b.y;
    // Less than 1 unit left under y is too little to keep, so the element takes the whole band
    // instead. In a band of 40, an element at y 39.5 and 20 high would be cut to 0.5; it becomes y
    // 0 and height 40. The height never drops below 1, even in a lower band.
    if (b.height < 1) {
      b.y = 0;
      b.height = bandHeight < 1 ? 1 : bandHeight;
    }
  }
}

// Both change counters start at 0 and so agree; it is the empty cache that makes the first
// Encoded() do a full encoding.
Service::Service() : report_(model::NewReport("Untitled Report")) {}

model::Report& Service::MutableReport() {
  // Counted when the reference is handed out, not when something is written through it. A write
  // through an older reference, after Encoded() has run, would leave the cached snapshot out of
  // date.
  ++changes_;
  return report_;
}

// Brings the cached snapshot up to date by the cheapest way that is still correct: a full encoding
// after a counted change, a patch when only single elements were stored, and nothing at all
// otherwise.
const history::Snapshot& Service::Encoded() {
  if (cache_.empty() || cachedAt_ != changes_) {
    // Whatever changed the parameters, the page reads the program's decision on their defaults.
    model::MarkDefaultKinds(report_.parameters);
    // The previous snapshot shares every piece the change did not touch.
    const history::Snapshot* base = cache_.empty() ? history_.Latest() : &cache_;
    cache_ = history::Snapshot::Encode(report_, base);
    cachedAt_ = changes_;
  } else if (!stored_.empty()) {
    // Only elements were stored (drags and edits): encode just those.
    cache_ = history::Snapshot::Patch(cache_, report_, stored_);
  }
  // Either branch has taken in the stored elements, since a full encoding covers them too. Ids
  // left here would be patched again on the next call.
  stored_.clear();
  return cache_;
}

// Must run before the change, because it pushes the report as it is now. Dirty is set at once,
// whether or not the operation that follows succeeds.
void Service::recordStep() {
  history_.Push(Encoded());
  dirty_ = true;
}

void Service::Snapshot() { recordStep(); }

Status Service::stepIfDone(const std::function<Status()>& change) {
  // A copy, not a reference: the cache may be encoded anew while the change runs, and this must
  // remain the state before it.
  history::Snapshot before = Encoded();
  Status done = change();
  if (done) {
    history_.Push(std::move(before));
    dirty_ = true;
  }
  return done;
}

const model::Report& Service::NewReport(std::string_view name) {
  // The empty path and sub-report key make this an unsaved main report.
  SetReport(model::NewReport(name), "");
  return report_;
}

void Service::SetReport(model::Report report, std::string path, std::string subreportKey) {
  // The old cache is not cleared. The raised counter marks it stale, and the next encoding still
  // uses it as its base.
  MutableReport() = std::move(report);
  path_ = std::move(path);
  subreportKey_ = std::move(subreportKey);
  dirty_ = false;
  history_.Clear();
}

void Service::UpdateReport(model::Report report) {
  recordStep();
  MutableReport() = std::move(report);
}

void Service::SetReportState(model::Report report) {
  MutableReport() = std::move(report);
  dirty_ = true;
}

// ---------------------------------------------------------------------------------------------
// Elements

model::Element Service::AddElement(model::Element element) {
  recordStep();
  // The normalized element is both stored and returned, so the caller sees what the report holds.
  element = model::NormalizeElement(std::move(element));
  model::AddElement(MutableReport(), element);
  return element;
}

// Only prepares the element and reads the report; AddElement records the single step and makes the
// change. The band defaults go first because they may alter what is then fitted to the band.
void Service::PlaceElement(model::Element element) {
  if (element.id.empty()) element.id = uuid::NewString();
  model::ApplyBandContextDefaults(report_, element);
  fitNewElementToBand(report_, element);
  AddElement(std::move(element));
}

void Service::CreateElement(std::string_view elementType, std::string_view bandId, double x,
                            double y, double width, double height) {
  model::Element element = model::NewElement(elementType, bandId, x, y);
  // A width or height of 0 or less means "not given" and keeps the size the model chose.
  if (width > 0) element.bounds.width = width;
  if (height > 0) element.bounds.height = height;
  if (elementType == model::ElementLine) {
    // Judged by the final size: 2 wide and 80 high is vertical, while equal sides count as
    // horizontal.
    element.direction = element.bounds.height > element.bounds.width ? "vertical" : "horizontal";
  }
  PlaceElement(std::move(element));
}

// Leaves the change counter alone and notes the id instead, so the next Encoded() patches this
// element rather than encoding the whole report. That keeps a drag with many small updates cheap.
void Service::storeElement(model::Element element) {
  element = model::NormalizeElement(std::move(element));
  stored_.insert(element.id);
  // The key needs its own copy, as the element that holds the id is moved into the map in the same
  // call.
  std::string id = element.id;
  report_.elements.insert_or_assign(std::move(id), std::move(element));
  dirty_ = true;
}

void Service::UpdateElement(model::Element element) {
  recordStep();
  storeElement(std::move(element));
}

void Service::UpdateElementSilent(model::Element element) { storeElement(std::move(element)); }

void Service::UpdateElementsSilent(std::vector<model::Element> elements) {
  for (auto& element : elements) storeElement(std::move(element));
  dirty_ = true;
}

// The pushed snapshot is the state before the gesture, so one undo takes back all the silent
// updates that follow it.
void Service::BeginGesture() { history_.Push(Encoded()); }

void Service::BringElementsForward(const std::vector<std::string>& ids) {
  recordStep();
  model::BringElementsForward(MutableReport(), ids);
}

void Service::SendElementsBackward(const std::vector<std::string>& ids) {
  recordStep();
  model::SendElementsBackward(MutableReport(), ids);
}

void Service::DeleteElements(const std::vector<std::string>& ids) {
  recordStep();
  model::Report& report = MutableReport();
  // The full list is worked out before the first removal, while the parent links are still there
  // to follow. An id that is unknown, or already gone by its turn, is skipped.
  for (const auto& id : model::ExpandWithDescendants(report, ids)) {
    if (report.elements.contains(id)) model::RemoveElement(report, id);
  }
}

void Service::ReparentElements(const std::vector<std::string>& ids, std::string_view frameId) {
  if (ids.empty()) return;
  recordStep();
  std::string frame(frameId);
  for (const auto& id : ids) model::ReparentElement(MutableReport(), id, frame);
}

// ---------------------------------------------------------------------------------------------
// Clipboard

void Service::CopyElements(const std::vector<std::string>& ids) {
  // The clipboard holds copies by value, so later edits to the originals do not reach it. Earlier
  // contents are lost even when none of the ids is found.
  clipboard_.clear();
  std::vector<std::string> expanded = model::ExpandWithDescendants(report_, ids);
  // Tells whether an element's parent is copied along; if so, its bounds relative to that parent
  // still hold.
  std::set<std::string> selected(expanded.begin(), expanded.end());
  for (const auto& id : expanded) {
    auto it = report_.elements.find(id);
    if (it == report_.elements.end()) continue;
    model::Element copy = it->second;
    if (!copy.parentElementId.empty() && !selected.contains(copy.parentElementId)) {
      // Detached from a frame that is not copied along: keep its place in the band.
      copy.bounds = model::AbsoluteBounds(report_, it->second);
      copy.parentElementId.clear();
    }
    clipboard_.push_back(std::move(copy));
  }
}

void Service::CutElements(const std::vector<std::string>& ids) {
  // Has to come first, since it reads the elements that the deletion removes. Only the deletion
  // records a step, so one undo brings them back.
  CopyElements(ids);
  DeleteElements(ids);
}

std::vector<model::Element> Service::PasteElements(std::string_view bandId, double dx, double dy) {
  std::vector<model::Element> pasted;
  if (clipboard_.empty()) return pasted;
  recordStep();
  std::map<std::string, std::string> newIds;
  // All new ids exist before the first element is added, so a child that comes ahead of its frame
  // in the clipboard still finds the frame's new id.
  for (const auto& entry : clipboard_) newIds.emplace(entry.id, uuid::NewString());
  // One reference can serve the whole loop because nothing in it calls Encoded().
  model::Report& report = MutableReport();
  for (const auto& entry : clipboard_) {
    model::Element element = entry;
    element.id = newIds[entry.id];
    element.embedId.clear();
    element.bandId = std::string(bandId);
    auto parent = element.parentElementId.empty() ? newIds.end()
                                                  : newIds.find(element.parentElementId);
    if (parent != newIds.end()) {
      // The child is not offset itself: its bounds are relative to the frame, which has already
      // been or will be moved by (dx, dy). Adding the offset here would move it twice.
      element.parentElementId = parent->second;
    } else {
      element.parentElementId.clear();
      element.bounds.x += dx;
      element.bounds.y += dy;
    }
    element.name += " Copy";
    element = model::NormalizeElement(std::move(element));
    model::ApplyBandContextDefaults(report, element);
    // A top-level element moved by the offset may leave its band, which no compile accepts.
    fitNewElementToBand(report, element);
    // Where no band fits it, its place still stays one the runtime can hold.
    model::ClampElementSizes(element);
    model::AddElement(report, element);
    pasted.push_back(std::move(element));
  }
  return pasted;
}

// ---------------------------------------------------------------------------------------------
// Groups

model::Group Service::AddGroup(std::string_view name, std::string_view expression,
                               std::string_view parentId) {
  model::GroupOptions options;
  options.name = std::string(name);
  options.expression = std::string(expression);
  options.parentId = std::string(parentId);
  options.sortOrder = "Ascending";
  options.keepTogether = true;
  options.startNewPage = false;
  options.reprintHeader = true;
  options.autoPopulate = true;
  // The step is recorded there, so adding a group by either method costs one undo.
  return AddGroupWithOptions(options);
}

model::Group Service::AddGroupWithOptions(const model::GroupOptions& options) {
  recordStep();
  return model::AddGroupWithOptions(MutableReport(), options);
}

void Service::UpdateGroup(model::Group group) {
  recordStep();
  model::UpdateGroup(MutableReport(), std::move(group));
}

Status Service::MoveElementsToBand(const std::vector<std::string>& ids, std::string_view bandId) {
  recordStep();
  return model::MoveElementsToBand(MutableReport(), ids, bandId);
}

Result<std::string> Service::EnsureGroupColumnHeader(std::string_view groupId) {
  recordStep();
  return model::EnsureGroupColumnHeaderForMove(MutableReport(), groupId);
}

Status Service::MoveElementsToGroupColumnHeader(const std::vector<std::string>& ids,
                                                std::string_view groupId) {
  // One step covers both the header band and the move, so a single undo takes back the two
  // together.
  recordStep();
  ORVANE_ASSIGN(std::string bandId, model::EnsureGroupColumnHeaderForMove(MutableReport(), groupId));
  return model::MoveElementsToBand(MutableReport(), ids, bandId);
}

void Service::RemoveGroup(std::string_view groupId) {
  recordStep();
  model::RemoveGroup(MutableReport(), groupId);
}

void Service::ReorderGroups(const std::vector<std::string>& ids) {
  recordStep();
  model::ReorderGroups(MutableReport(), ids);
}

// ---------------------------------------------------------------------------------------------
// Totals, summary expressions, calculated fields, variables and datasets

Status Service::AddGroupAggregate(std::string_view groupId, std::string_view fieldName,
                                  std::string_view calculation) {
  // The lambda may capture by reference because stepIfDone runs it before returning.
  return stepIfDone([&] {
    return Discard(model::AddGroupAggregate(MutableReport(), groupId, fieldName, calculation));
  });
}

Status Service::AddTotal(const model::TotalOptions& options) {
  return stepIfDone([&] { return Discard(model::AddTotal(MutableReport(), options)); });
}

Status Service::AddSummaryExpression(const model::SummaryExpression& expression) {
  return stepIfDone([&] { return Discard(model::AddSummaryExpression(MutableReport(), expression)); });
}

Status Service::UpsertSummaryExpression(const model::SummaryExpression& expression) {
  // Recorded before the attempt, so a refused expression leaves a step behind, whereas
  // AddSummaryExpression records one only on success.
  recordStep();
  return Discard(model::UpsertSummaryExpression(MutableReport(), expression));
}

Status Service::DeleteSummaryExpression(std::string_view id) {
  recordStep();
  return model::DeleteSummaryExpression(MutableReport(), id);
}

std::string Service::ValidateSummaryExpression(std::string_view expression) const {
  auto status = model::ValidateSummaryExpression(expression, report_);
  return status ? std::string() : status.error().message;
}

Status Service::UpsertCalculatedField(const model::CalculatedField& field) {
  return stepIfDone([&] { return Discard(model::UpsertCalculatedField(MutableReport(), field)); });
}

Status Service::DeleteCalculatedField(std::string_view id) {
  recordStep();
  return model::DeleteCalculatedField(MutableReport(), id);
}

Status Service::DuplicateCalculatedField(std::string_view id) {
  recordStep();
  return Discard(model::DuplicateCalculatedField(MutableReport(), id));
}

std::string Service::ValidateCalculatedExpression(std::string_view expression,
                                                  std::string_view ownName) const {
  return ValidateCalculatedExpressionLang(expression, ownName, "");
}

std::string Service::ValidateCalculatedExpressionLang(std::string_view expression,
                                                      std::string_view ownName,
                                                      std::string_view language) const {
  // The compiled form is dropped; only the error text, or its absence, is the answer. The live
  // report is passed along but not changed.
  auto compiled =
      model::CompileCalculatedExpressionLang(expression, &report_, ownName, "Decimal", language);
  return compiled ? std::string() : compiled.error().message;
}

Status Service::UpdateVariable(const model::Variable& variable) {
  recordStep();
  return model::UpdateVariable(MutableReport(), variable);
}

Status Service::SetElementTotalScope(std::string_view elementId, std::string_view scope,
                                     std::string_view groupId) {
  recordStep();
  return model::SetElementTotalScope(MutableReport(), elementId, scope, groupId);
}

Status Service::SetVariableTotalScope(std::string_view variableId, std::string_view scope,
                                      std::string_view groupId) {
  recordStep();
  return model::SetVariableTotalScope(MutableReport(), variableId, scope, groupId);
}

Status Service::SyncTotalElementsToBandDefaults(const std::vector<std::string>& ids) {
  if (ids.empty()) return Ok();
  recordStep();
  Status first = Ok();
  for (const auto& id : ids) {
    auto synced = model::SyncTotalElementToBandDefault(MutableReport(), id);
    // `first` stays Ok until something fails and is then kept. If the second and third of three
    // ids fail, the second one's error is returned, though the third was still tried.
    if (!synced && first) first = Fail(synced.error());
  }
  return first;
}

std::vector<std::string> Service::TotalElementsNeedingScopeSync(
    const std::vector<std::string>& ids) const {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    if (model::TotalElementNeedsScopeSync(report_, id)) out.push_back(id);
  }
  return out;
}

Status Service::DeleteVariable(std::string_view id) {
  recordStep();
  return model::DeleteVariable(MutableReport(), id);
}

Status Service::UpsertDataset(model::Dataset dataset) {
  recordStep();
  return Discard(model::UpsertDataset(MutableReport(), std::move(dataset)));
}

Status Service::DeleteDataset(std::string_view id) {
  recordStep();
  return model::DeleteDataset(MutableReport(), id);
}

// ---------------------------------------------------------------------------------------------
// Bands and the page

void Service::SetSummaryPagination(bool newPage, bool withPageHeaderAndFooter) {
  recordStep();
  model::Report& report = MutableReport();
  report.summaryNewPage = newPage;
  report.summaryWithPageHeaderAndFooter = withPageHeaderAndFooter;
}

void Service::replaceBand(model::Band band) {
  for (auto& existing : report_.bands) {
    if (existing.id == band.id) {
      // Raised only when a band matches, so an unknown id leaves the cached snapshot valid. The
      // list is edited directly for that reason, not through MutableReport().
      ++changes_;
      existing = std::move(band);
      return;
    }
  }
}

void Service::UpdateBand(model::Band band) {
  recordStep();
  replaceBand(std::move(band));
}

void Service::UpdateBandSilent(model::Band band) {
  replaceBand(std::move(band));
  dirty_ = true;
}

void Service::UpdatePage(model::Page page) {
  recordStep();
  MutableReport().page = std::move(page);
}

// ---------------------------------------------------------------------------------------------
// Undo and redo

// `cache_` is the snapshot of the live report here (the caller has just asked for it).
bool Service::restore(std::optional<history::Snapshot> restored, bool undo) {
  if (!restored) return false;
  // The cache describes the live report, which lets the restore compare the two snapshots.
  // MutableReport() also marks the cache stale in case the read fails.
  auto read = restored->RestoreOnto(cache_, MutableReport());
  if (!read) {
    // Put the lists back as they were; the live report stays.
    if (undo) {
      // Runs the opposite move with the same snapshot, which returns it to the list it came from.
      // The snapshot handed back is ignored, as it is the live state.
      history_.Redo(std::move(*restored));
    } else {
      history_.Undo(std::move(*restored));
    }
    return false;
  }
  // The next encoding starts from the restored snapshot: only what was read is written again.
  cache_ = std::move(*restored);
  // With only elements read, the cache counts as current and those elements are patched in later.
  // If the head was read too, `cachedAt_` stays behind and the next Encoded() does a full encoding
  // on this base.
  if (!read->headRead) {
    cachedAt_ = changes_;
    stored_ = std::move(read->elementsRead);
  }
  dirty_ = true;
  return true;
}

// Encoded() runs first, which gives the history the state to redo to and leaves `cache_` matching
// the live report, as restore() requires.
bool Service::Undo() { return restore(history_.Undo(Encoded()), true); }

bool Service::Redo() { return restore(history_.Redo(Encoded()), false); }

}  // namespace orvane::design
