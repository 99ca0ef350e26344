/*
 * Carries out the page's document commands on one shared design: elements, groups, totals,
 * calculated fields, bands, the page and undo. A command that edits the design checks its input
 * where it can before taking the design's mutex, makes the change under it, and returns a
 * serialised copy taken under the same lock, so the page receives the state its own change
 * produced. Changes that the design itself can refuse go through copyUnlessFailed, which turns the
 * refusal into an error instead of a copy. Optional hooks tie in themes, the project root and
 * running previews.
 */
#include "app/app.h"

#include <utility>

#include "base/json.h"
#include "base/strings.h"
#include "model/java_calc.h"
#include "model/names.h"
#include "model/sizes.h"
#include "model/calc_expr.h"
#include "model/charts.h"
#include "model/conditional_formats.h"
#include "model/new_report.h"
#include "model/normalize.h"
#include "model/scope.h"

namespace orvane::app {

// The parse status is dropped, so a caller gets a report in any case and no word of a document
// that could not be read.
model::Report ReportCopy::Decode() const {
  model::Report report;
  (void)json::Unmarshal(json_, report);
  return report;
}

namespace {

// The names an element writes into its expression, and its sizes: refused before anything
// changes.
Status CheckElementNames(const model::Element& e) {
  // An empty name means that the element has no such binding and is skipped. The others must be
  // valid reference names, because they end up inside the element's expression.
  for (const std::string* name : {&e.binding.field, &e.binding.parameter, &e.binding.variable}) {
    if (!name->empty()) ORVANE_TRY(model::CheckReferenceName(*name));
  }
  return model::CheckElementSizes(e);
}

// A whole document from the page passes the rules of the single operations; a refusal names
// the element, band or page.
Status CheckWholeReport(const model::Report& r) {
  // The checks stop at the first refusal, in the order page, bands, styles, elements, so a report
  // with several faults gets one message at a time.
  ORVANE_TRY(model::CheckPageSizes(r.page));
  for (const model::Band& b : r.bands) ORVANE_TRY(model::CheckBandSizes(b));
  for (const model::ReportStyle& s : r.styles) ORVANE_TRY(model::CheckStyleSizes(s));
  for (const auto& [id, e] : r.elements) {
    if (Status ok = CheckElementNames(e); !ok) {
      const std::string& message = ok.error().message();
      // A message that already starts with "element " names its element and is passed on as it is.
      // Others get the name put in front, or the id if the name is blank: an unnamed element e1 is
      // reported as element "e1" followed by the reason.
      if (message.starts_with("element ")) return ok;
      return Failf("element {}: {}", strings::Quote(strings::TrimSpace(e.name).empty() ? id : e.name), message);
    }
  }
  return Ok();
}

}  // namespace

App::App() = default;

std::unique_ptr<App> NewApp() { return std::make_unique<App>(); }

// Runs a change that can fail and copies the design only if it succeeded. The lock spans both
// steps, so no other command can slip in between the change and its copy. Nothing is rolled back
// here: a change that returns an error must itself have left the design untouched.
template <class F>
Result<ReportCopy> App::copyUnlessFailed(F&& change) {
  Lock lock(design_.Mutex());
  Status status = change(design_);
  if (!status) return Fail(status.error());
  return copy();
}

// ---------------------------------------------------------------------------------------------
// Document commands

ReportCopy App::GetReport() {
  Lock lock(design_.Mutex());
  // Reading also repairs: the stored report is normalised in place, so that the page and later
  // commands work on the same document. It goes through MutableReport and not UpdateReport, the
  // route the commands use for real edits.
  model::Report& report = design_.MutableReport();
  model::NormalizeReport(report);
  if (hooks_.ensureReportTheme) hooks_.ensureReportTheme(report);
  return copy();
}

ReportCopy App::NewReport(std::string_view name) {
  std::function<void(const std::string&)> endRuns;
  {
    Lock lock(design_.Mutex());
    // The hook is copied under the lock and called after it is released. Previews may need the
    // design's mutex to finish, and a hook that waits for them while this thread held it could
    // block for ever.
    endRuns = hooks_.endPreviews;
  }
  if (endRuns) endRuns("another report was opened");
  Lock lock(design_.Mutex());
  // Only an empty name gets the default; a name made of spaces is kept as given.
  design_.NewReport(name.empty() ? std::string_view("Untitled Report") : name);
  // A new report has no project path yet, so the root is cleared. The theme comes after
  // design_.NewReport because it writes into the new document. Both hooks run with the mutex held
  // and must not take it again.
  if (hooks_.syncProjectRoot) hooks_.syncProjectRoot("");
  if (hooks_.applyNewReportTheme) hooks_.applyNewReportTheme(design_.MutableReport());
  return copy();
}

Result<ReportCopy> App::SetReport(model::Report report) {
  // Normalising comes first so that the checks judge the values that would be stored. Both steps
  // work on the caller's report before the lock, and a refusal leaves the design as it was.
  model::NormalizeReport(report);
  ORVANE_TRY(CheckWholeReport(report));
  Lock lock(design_.Mutex());
  design_.UpdateReport(std::move(report));
  return copy();
}

std::string App::GetProjectPath() {
  Lock lock(design_.Mutex());
  return design_.Path();
}

bool App::IsDirty() {
  Lock lock(design_.Mutex());
  return design_.Dirty();
}

// ---------------------------------------------------------------------------------------------
// Elements and the clipboard

Result<ReportCopy> App::CreateElement(std::string_view elementType, std::string_view bandId,
                                      double x, double y, double width, double height) {
  // 0 asks for the kind's own size.
  model::Element asked;
  // This element is never placed. It only carries the requested bounds into the size check, with
  // the type as its name because the real element does not exist yet.
  asked.name = std::string(elementType);
  asked.bounds = model::Rect{x, y, width, height};
  ORVANE_TRY(model::CheckElementSizes(asked));
  Lock lock(design_.Mutex());
  design_.CreateElement(elementType, bandId, x, y, width, height);
  return copy();
}

Result<ReportCopy> App::AddElement(model::Element element) {
  ORVANE_TRY(CheckElementNames(element));
  Lock lock(design_.Mutex());
  design_.PlaceElement(std::move(element));
  return copy();
}

Result<ReportCopy> App::UpdateElement(model::Element element) {
  // The names and sizes depend on the element alone and are checked before the lock. The placement
  // depends on the report's bands, so it is checked under the same lock as the update; otherwise
  // the report could change between the two.
  ORVANE_TRY(CheckElementNames(element));
  Lock lock(design_.Mutex());
  // A refused placement changes nothing and records no step; the page shows the reason.
  ORVANE_TRY(model::ValidateAnalysisElementPlacement(design_.Report(), element));
  design_.UpdateElement(std::move(element));
  return copy();
}

// Unlike UpdateElement, this does not test the placement of analysis elements; it checks only
// names and sizes.
Result<ReportCopy> App::UpdateElementSilent(model::Element element) {
  ORVANE_TRY(CheckElementNames(element));
  Lock lock(design_.Mutex());
  design_.UpdateElementSilent(std::move(element));
  return copy();
}

Result<ReportCopy> App::UpdateElementsSilent(std::vector<model::Element> elements) {
  // All elements are checked before the first is changed, so one bad element refuses the whole
  // batch and no half of it is applied.
  for (const auto& e : elements) ORVANE_TRY(CheckElementNames(e));
  Lock lock(design_.Mutex());
  design_.UpdateElementsSilent(std::move(elements));
  return copy();
}

void App::BeginGesture() {
  Lock lock(design_.Mutex());
  design_.BeginGesture();
}

// The plain return type leaves no room for a refusal: whatever the ids match, the page gets the
// design as it stands afterwards.
ReportCopy App::DeleteElements(const std::vector<std::string>& ids) {
  Lock lock(design_.Mutex());
  design_.DeleteElements(ids);
  return copy();
}

ReportCopy App::BringElementsForward(const std::vector<std::string>& ids) {
  Lock lock(design_.Mutex());
  design_.BringElementsForward(ids);
  return copy();
}

ReportCopy App::SendElementsBackward(const std::vector<std::string>& ids) {
  Lock lock(design_.Mutex());
  design_.SendElementsBackward(ids);
  return copy();
}

void App::CopyElements(const std::vector<std::string>& ids) {
  Lock lock(design_.Mutex());
  design_.CopyElements(ids);
}

Result<ReportCopy> App::PasteElements(std::string_view bandId, double dx, double dy) {
  // The offsets are places: what they move an element to is brought into range by the paste.
  model::Element offset;
  offset.name = "pasted";
  // The zero width and height leave only the two offsets for the check to judge.
  offset.bounds = model::Rect{dx, dy, 0, 0};
  ORVANE_TRY(model::CheckElementSizes(offset));
  Lock lock(design_.Mutex());
  design_.PasteElements(bandId, dx, dy);
  return copy();
}

ReportCopy App::CutElements(const std::vector<std::string>& ids) {
  Lock lock(design_.Mutex());
  design_.CutElements(ids);
  return copy();
}

bool App::HasClipboard() {
  Lock lock(design_.Mutex());
  return design_.HasClipboard();
}

// ---------------------------------------------------------------------------------------------
// Groups

Result<ReportCopy> App::AddGroup(model::GroupOptions options) {
  ORVANE_TRY(model::CheckReferenceName(options.name));
  ORVANE_TRY(model::CheckReferenceName(options.fieldName));
  // A group can be asked for by its field alone. With fieldName "region" and no name, the group is
  // called "region" and autoPopulate is switched on. Both names were checked above, so the copied
  // one needs no second check.
  if (options.name.empty() && !options.fieldName.empty()) options.name = options.fieldName;
  // Naming a field switches this on even if the caller sent false.
  if (!options.fieldName.empty()) options.autoPopulate = true;
  Lock lock(design_.Mutex());
  design_.AddGroupWithOptions(options);
  return copy();
}

Result<ReportCopy> App::UpdateGroup(model::Group group) {
  ORVANE_TRY(model::CheckReferenceName(group.name));
  ORVANE_TRY(model::CheckReferenceName(group.fieldName));
  Lock lock(design_.Mutex());
  design_.UpdateGroup(std::move(group));
  return copy();
}

Result<ReportCopy> App::MoveElementsToBand(const std::vector<std::string>& ids,
                                           std::string_view bandId) {
  return copyUnlessFailed([&](design::Service& d) { return d.MoveElementsToBand(ids, bandId); });
}

Result<ReportCopy> App::EnsureGroupColumnHeader(std::string_view groupId) {
  // The design's call may hand back a value, which is not needed here. ORVANE_TRY passes on an
  // error, and Ok() gives copyUnlessFailed the plain Status it expects.
  return copyUnlessFailed([&](design::Service& d) -> Status {
    ORVANE_TRY(d.EnsureGroupColumnHeader(groupId));
    return Ok();
  });
}

Result<ReportCopy> App::MoveElementsToGroupColumnHeader(const std::vector<std::string>& ids,
                                                        std::string_view groupId) {
  return copyUnlessFailed(
      [&](design::Service& d) { return d.MoveElementsToGroupColumnHeader(ids, groupId); });
}

ReportCopy App::RemoveGroup(std::string_view groupId) {
  Lock lock(design_.Mutex());
  design_.RemoveGroup(groupId);
  return copy();
}

ReportCopy App::ReorderGroups(const std::vector<std::string>& ids) {
  Lock lock(design_.Mutex());
  design_.ReorderGroups(ids);
  return copy();
}

// ---------------------------------------------------------------------------------------------
// Totals, summary expressions, calculated fields and variables

Result<ReportCopy> App::AddGroupAggregate(std::string_view groupId, std::string_view fieldName,
                                          std::string_view calculation) {
  // Only the field name is checked up front, as it becomes a reference in the report. Whether the
  // group and the calculation fit is left to the design, whose refusal comes back through
  // copyUnlessFailed.
  ORVANE_TRY(model::CheckReferenceName(fieldName));
  return copyUnlessFailed([&](design::Service& d) {
    return d.AddGroupAggregate(groupId, fieldName, calculation);
  });
}

Result<ReportCopy> App::AddTotal(const model::TotalOptions& options) {
  ORVANE_TRY(model::CheckReferenceName(options.fieldName));
  return copyUnlessFailed([&](design::Service& d) { return d.AddTotal(options); });
}

Result<ReportCopy> App::AddSummaryExpression(const model::SummaryExpression& expression) {
  return copyUnlessFailed([&](design::Service& d) { return d.AddSummaryExpression(expression); });
}

Result<ReportCopy> App::UpsertSummaryExpression(const model::SummaryExpression& expression) {
  return copyUnlessFailed(
      [&](design::Service& d) { return d.UpsertSummaryExpression(expression); });
}

Result<ReportCopy> App::DeleteSummaryExpression(std::string_view id) {
  return copyUnlessFailed([&](design::Service& d) { return d.DeleteSummaryExpression(id); });
}

std::string App::ValidateSummaryExpression(std::string_view expression) {
  Lock lock(design_.Mutex());
  return design_.ValidateSummaryExpression(expression);
}

std::string App::CheckConditionalFormatRule(const model::ConditionalFormatRule& rule) {
  Lock lock(design_.Mutex());
  // The rule is compiled only to see whether it can be; the result is thrown away. An empty answer
  // means that it compiles, any other text is the reason it does not. The report is needed because
  // the conditions refer to its contents, hence the lock.
  auto compiled = model::CompileConditionalFormatRuleConditions(&design_.Report(), rule);
  return compiled ? std::string() : compiled.error().message();
}

Result<ReportCopy> App::UpsertCalculatedField(const model::CalculatedField& field) {
  ORVANE_TRY(model::CheckReferenceName(field.name));
  return copyUnlessFailed([&](design::Service& d) { return d.UpsertCalculatedField(field); });
}

Result<ReportCopy> App::DeleteCalculatedField(std::string_view id) {
  return copyUnlessFailed([&](design::Service& d) { return d.DeleteCalculatedField(id); });
}

Result<ReportCopy> App::DuplicateCalculatedField(std::string_view id) {
  return copyUnlessFailed([&](design::Service& d) { return d.DuplicateCalculatedField(id); });
}

std::string App::ValidateCalculatedExpression(std::string_view expression,
                                              std::string_view ownName) {
  Lock lock(design_.Mutex());
  return design_.ValidateCalculatedExpression(expression, ownName);
}

std::string App::ValidateCalculatedExpressionLang(std::string_view expression,
                                                  std::string_view ownName,
                                                  std::string_view language) {
  Lock lock(design_.Mutex());
  return design_.ValidateCalculatedExpressionLang(expression, ownName, language);
}

Result<std::string> App::CompileCalculatedExpression(std::string_view expression,
                                                     std::string_view ownName) {
  Lock lock(design_.Mutex());
  // Compiles against the report but stores nothing, so the page gets the expression's text and not
  // a copy of the design. ownName tells the compiler which field the expression belongs to.
  auto compiled = model::CompileCalculatedExpressionLang(expression, &design_.Report(), ownName,
                                                         "Decimal", "");
  if (!compiled) return Fail(compiled.error().message);
  return std::move(*compiled);
}

std::string App::InferCalculatedReturnType(std::string_view expression,
                                           std::string_view fallback) {
  // No lock is taken, because the answer depends on the two arguments alone and not on the design.
  return model::InferJavaReturnType(expression, fallback);
}

Result<ReportCopy> App::UpdateVariable(const model::Variable& variable) {
  ORVANE_TRY(model::CheckReferenceName(variable.name));
  return copyUnlessFailed([&](design::Service& d) { return d.UpdateVariable(variable); });
}

Result<ReportCopy> App::SetElementTotalScope(std::string_view elementId, std::string_view scope,
                                             std::string_view groupId) {
  return copyUnlessFailed(
      [&](design::Service& d) { return d.SetElementTotalScope(elementId, scope, groupId); });
}

Result<ReportCopy> App::SetVariableTotalScope(std::string_view variableId, std::string_view scope,
                                              std::string_view groupId) {
  return copyUnlessFailed(
      [&](design::Service& d) { return d.SetVariableTotalScope(variableId, scope, groupId); });
}

Result<ReportCopy> App::SyncTotalElementsToBandDefaults(const std::vector<std::string>& ids) {
  return copyUnlessFailed(
      [&](design::Service& d) { return d.SyncTotalElementsToBandDefaults(ids); });
}

// Only asks which of the given elements are concerned and changes nothing;
// SyncTotalElementsToBandDefaults makes the change.
std::vector<std::string> App::TotalElementsNeedingScopeSync(const std::vector<std::string>& ids) {
  Lock lock(design_.Mutex());
  return design_.TotalElementsNeedingScopeSync(ids);
}

Result<std::string> App::EnsureChartCategoryCount(std::string_view categoryField) {
  Lock lock(design_.Mutex());
  return model::EnsureChartCategoryCount(&design_.Report(), categoryField);
}

Result<ReportCopy> App::DeleteVariable(std::string_view id) {
  return copyUnlessFailed([&](design::Service& d) { return d.DeleteVariable(id); });
}

// ---------------------------------------------------------------------------------------------
// Bands, the page, undo and redo

Result<ReportCopy> App::UpdateBand(model::Band band) {
  // A band with bad sizes is refused before the lock, so neither this command nor its silent form
  // below reaches the design with it.
  ORVANE_TRY(model::CheckBandSizes(band));
  Lock lock(design_.Mutex());
  design_.UpdateBand(std::move(band));
  return copy();
}

Result<ReportCopy> App::UpdateBandSilent(model::Band band) {
  ORVANE_TRY(model::CheckBandSizes(band));
  Lock lock(design_.Mutex());
  design_.UpdateBandSilent(std::move(band));
  return copy();
}

Result<ReportCopy> App::UpdatePage(model::Page page) {
  ORVANE_TRY(model::CheckPageSizes(page));
  Lock lock(design_.Mutex());
  design_.UpdatePage(std::move(page));
  return copy();
}

ReportCopy App::ApplyPageSize(std::string_view preset) {
  Lock lock(design_.Mutex());
  // The preset is applied to the current page, and the result replaces it under the same lock. A
  // page edit from another thread therefore cannot fall between the reading and the writing and be
  // lost.
  design_.UpdatePage(model::ApplyPagePreset(design_.Report().page, preset));
  return copy();
}

// The copy is returned whether or not there was a step to take back, so the page can simply show
// what it receives.
ReportCopy App::Undo() {
  Lock lock(design_.Mutex());
  design_.Undo();
  return copy();
}

ReportCopy App::Redo() {
  Lock lock(design_.Mutex());
  design_.Redo();
  return copy();
}

// The answer holds for the moment of the call. The lock is released on return, and the next edit,
// Undo or Redo can change it.
bool App::CanUndo() {
  Lock lock(design_.Mutex());
  return design_.CanUndo();
}

bool App::CanRedo() {
  Lock lock(design_.Mutex());
  return design_.CanRedo();
}

}  // namespace orvane::app
