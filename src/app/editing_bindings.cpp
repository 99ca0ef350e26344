// The document and editing commands of the App.
#include "app/bindings.h"

namespace orvane::app {

namespace {

// Fills the table through which a page's calls reach App: an entry ties a public name to an App
// method and to the names of its parameters in order. Two functions divide the entries, document
// state here and editing below, and the Registrar constants at the end hand both over during
// static initialization, with no call from elsewhere. Callers address an operation by a number
// hashed from its name, so changing a string changes the number that pages must send, even if the
// C++ method stays the same.
void BindDocumentCommands(BindingTable& t) {
  t.Bind("GetReport", &App::GetReport, {});
  t.Bind("NewReport", &App::NewReport, {"name"});
  t.Bind("SetReport", &App::SetReport, {"report"});
  t.Bind("GetProjectPath", &App::GetProjectPath, {});
  t.Bind("IsDirty", &App::IsDirty, {});
}

void BindEditingCommands(BindingTable& t) {
  // The name list follows the order of the method's parameters, because a page sends its arguments
  // as a plain array. Here the third and fourth values are the position and the last two the size;
  // swapping names would mislabel them without a compile error, since they are only strings.
  t.Bind("CreateElement", &App::CreateElement,
         {"elementType", "bandId", "x", "y", "width", "height"});
  t.Bind("AddElement", &App::AddElement, {"element"});
  t.Bind("UpdateElement", &App::UpdateElement, {"element"});
  t.Bind("UpdateElementSilent", &App::UpdateElementSilent, {"element"});
  t.Bind("UpdateElementsSilent", &App::UpdateElementsSilent, {"elements"});
  t.Bind("BeginGesture", &App::BeginGesture, {});
  t.Bind("DeleteElements", &App::DeleteElements, {"ids"});
  t.Bind("BringElementsForward", &App::BringElementsForward, {"ids"});
  t.Bind("SendElementsBackward", &App::SendElementsBackward, {"ids"});
  t.Bind("CopyElements", &App::CopyElements, {"ids"});
  t.Bind("PasteElements", &App::PasteElements, {"bandId", "dx", "dy"});
  t.Bind("CutElements", &App::CutElements, {"ids"});
  // An empty list marks a method that takes no arguments.
  t.Bind("HasClipboard", &App::HasClipboard, {});

  t.Bind("AddGroup", &App::AddGroup, {"options"});
  t.Bind("UpdateGroup", &App::UpdateGroup, {"group"});
  t.Bind("MoveElementsToBand", &App::MoveElementsToBand, {"ids", "bandId"});
  t.Bind("EnsureGroupColumnHeader", &App::EnsureGroupColumnHeader, {"groupId"});
  t.Bind("MoveElementsToGroupColumnHeader", &App::MoveElementsToGroupColumnHeader,
         {"ids", "groupId"});
  t.Bind("RemoveGroup", &App::RemoveGroup, {"groupId"});
  t.Bind("ReorderGroups", &App::ReorderGroups, {"groupIds"});

  t.Bind("AddGroupAggregate", &App::AddGroupAggregate, {"groupId", "fieldName", "calculation"});
  t.Bind("AddTotal", &App::AddTotal, {"options"});
  t.Bind("AddSummaryExpression", &App::AddSummaryExpression, {"expression"});
  t.Bind("UpsertSummaryExpression", &App::UpsertSummaryExpression, {"expression"});
  t.Bind("DeleteSummaryExpression", &App::DeleteSummaryExpression, {"id"});
  t.Bind("ValidateSummaryExpression", &App::ValidateSummaryExpression, {"expression"});
  t.Bind("CheckConditionalFormatRule", &App::CheckConditionalFormatRule, {"rule"});
  t.Bind("UpsertCalculatedField", &App::UpsertCalculatedField, {"field"});
  t.Bind("DeleteCalculatedField", &App::DeleteCalculatedField, {"id"});
  t.Bind("DuplicateCalculatedField", &App::DuplicateCalculatedField, {"id"});
  t.Bind("ValidateCalculatedExpression", &App::ValidateCalculatedExpression,
         {"expression", "ownName"});
  // Bound under its own name beside the two-argument form, because the number is derived from the
  // name alone: two entries sharing one name would hash to the same number.
  t.Bind("ValidateCalculatedExpressionLang", &App::ValidateCalculatedExpressionLang,
         {"expression", "ownName", "language"});
  t.Bind("CompileCalculatedExpression", &App::CompileCalculatedExpression,
         {"expression", "ownName"});
  t.Bind("InferCalculatedReturnType", &App::InferCalculatedReturnType,
         {"expression", "fallback"});
  t.Bind("UpdateVariable", &App::UpdateVariable, {"variable"});
  t.Bind("SetElementTotalScope", &App::SetElementTotalScope, {"elementId", "scope", "groupId"});
  t.Bind("SetVariableTotalScope", &App::SetVariableTotalScope,
         {"variableId", "scope", "groupId"});
  t.Bind("SyncTotalElementsToBandDefaults", &App::SyncTotalElementsToBandDefaults, {"ids"});
  t.Bind("TotalElementsNeedingScopeSync", &App::TotalElementsNeedingScopeSync, {"ids"});
  t.Bind("DeleteVariable", &App::DeleteVariable, {"id"});
  t.Bind("EnsureChartCategoryCount", &App::EnsureChartCategoryCount, {"categoryField"});

  t.Bind("UpdateBand", &App::UpdateBand, {"band"});
  t.Bind("UpdateBandSilent", &App::UpdateBandSilent, {"band"});
  t.Bind("UpdatePage", &App::UpdatePage, {"page"});
  t.Bind("ApplyPageSize", &App::ApplyPageSize, {"preset"});
  t.Bind("Undo", &App::Undo, {});
  t.Bind("Redo", &App::Redo, {});
  t.Bind("CanUndo", &App::CanUndo, {});
  t.Bind("CanRedo", &App::CanRedo, {});
}

// These objects exist for the effect of their constructors. They have internal linkage, so nothing
// outside can refer to them; if this object file were put in a static library, a linker could
// leave it out and the commands would be missing at run time.
const Registrar documentCommands(BindDocumentCommands);
const Registrar editingCommands(BindEditingCommands);

}  // namespace

}  // namespace orvane::app
