// Theme, style, template and brand commands over their catalogues.
#include "app/app.h"
#include "app/bindings.h"
#include "base/base64.h"
#include "base/strings.h"
#include "branding/branding.h"
#include "model/sizes.h"
#include "model/styles.h"
#include "app/media.h"
#include "app/wizard.h"
#include "theme/theme.h"

namespace orvane::app {
namespace {

// A catalogue picture as a data address; none for a missing or empty picture.
std::string PreviewDataURL(const std::optional<std::string>& png) {
  if (!png || png->empty()) return "";
  return "data:image/png;base64," + base64::Encode(*png);
}

ThemeInfo InfoOf(const theme::Manager& catalog, const model::Theme& t) {
  ThemeInfo info;
  // Assigning through the base reference copies all the fields of model::Theme at once, so a field
  // added there needs no change here. The picture is filled in separately.
  static_cast<model::Theme&>(info) = t;
  info.previewDataUrl = PreviewDataURL(catalog.PreviewPNG(t.id));
  return info;
}

}  // namespace

std::optional<std::vector<ThemeInfo>> App::ListThemes() {
  auto catalog = themeCatalog();
  // No value means that start-up has not supplied the catalogue; an empty list would mean a
  // catalogue without themes.
  if (!catalog) return std::nullopt;
  std::vector<ThemeInfo> out;
  for (const model::Theme& t : catalog->List()) out.push_back(InfoOf(*catalog, t));
  return out;
}

Result<ThemeInfo> App::GetTheme(std::string_view id) {
  auto catalog = themeCatalog();
  if (!catalog) return Fail("themes not initialized");
  auto found = catalog->Get(id);
  if (!found) return Failf("theme {} not found", strings::Quote(id));
  return InfoOf(*catalog, *found);
}

Result<ReportCopy> App::ApplyTheme(std::string_view id) {
  auto catalog = themeCatalog();
  if (!catalog) return Fail("themes not initialized");
  // Looked up before the report is locked, so an unknown id returns an error and leaves no
  // snapshot or dirty mark behind.
  auto found = catalog->Get(id);
  if (!found) return Failf("theme {} not found", strings::Quote(id));
  Lock lock(design_.Mutex());
  // Taken before the change, so that it holds the report as it was. The order of snapshot, mark
  // and change is the same in the other commands that edit the open report.
  design_.Snapshot();
  design_.MarkDirty();
  theme::Apply(&design_.MutableReport(), *found);
  // Made while the lock is still held, so the caller gets the report with exactly this change and
  // nothing another thread added.
  return copy();
}

Result<ReportCopy> App::UpdateReportStyle(model::ReportStyle style) {
  // Linked elements take the style's sizes, which must then pass the element rules too.
  ORVANE_TRY(model::CheckStyleSizes(style));
  Lock lock(design_.Mutex());
  design_.Snapshot();
  design_.MarkDirty();
  model::Report& report = design_.MutableReport();
  // The style goes into the report first, because the next call is given its name alone and has to
  // find the new values there.
  model::UpsertStyle(report, style);
  model::ApplyStyleToLinkedElements(report, style.name);
  return copy();
}

std::vector<model::ReportStyle> App::GetReportStyles() {
  auto catalog = themeCatalog();
  Lock lock(design_.Mutex());
  // A read that may alter the report: missing theme data is filled in before the styles are
  // returned. It takes no snapshot and sets no dirty mark, so asking for styles does not count as
  // an edit.
  if (catalog) theme::EnsureReportTheme(&design_.MutableReport(), *catalog);
  return design_.Report().styles;
}

std::vector<std::string> App::StyleNames() {
  return {"Heading1",  "Heading2", "Body",     "Caption",    "TableHeader",
          "TableCell", "Footer",   "MapTitle", "LegendTitle"};
}

std::string App::CurrentThemeID() {
  Lock lock(design_.Mutex());
  // A reference into the open report, valid under the lock; the return value is a copy made before
  // the lock is released.
  const std::string& name = design_.Report().themeName;
  // Trimming serves the test alone. A name of two spaces gives "classic", while " dark " comes
  // back with its spaces.
  return strings::TrimSpace(name).empty() ? "classic" : name;
}

void applyReportTheme(theme::Manager* catalog, model::Report& report) {
  // Without a catalogue the report keeps the styles it came with.
  if (catalog == nullptr) return;
  const std::string name = strings::TrimSpace(report.themeName).empty() ? "classic" : report.themeName;
  // The theme the report names wins; a name the catalogue does not know is left to
  // EnsureReportTheme. No lock is taken, so the report passed in must not be shared with other
  // threads.
  if (auto found = catalog->Get(name)) {
    theme::Apply(&report, *found);
  } else {
    theme::EnsureReportTheme(&report, *catalog);
  }
}

Result<ReportCopy> App::NewReportFromTemplate(std::string_view templateId, std::string_view name) {
  auto templates = templateCatalog();
  // Without a template catalogue the template id is ignored and a plain new report is made.
  if (!templates) return NewReport(name);
  // Instantiated before anything else is touched: if it fails, the open report and its previews
  // stay as they are.
  ORVANE_ASSIGN(model::Report report, templates->Instantiate(templateId, name));
  // The temporary shared pointer lives to the end of this statement, so the raw pointer is good
  // for the whole call.
  applyReportTheme(themeCatalog().get(), report);
  // Called before the design mutex is taken, and only once the new report is ready to replace the
  // old one.
  endPreviews("another report was opened");
  Lock lock(design_.Mutex());
  design_.SetReport(std::move(report), "");
  // The hook is empty until start-up has installed it, hence the test.
  if (hooks_.syncProjectRoot) hooks_.syncProjectRoot("");
  return copy();
}

std::optional<std::vector<templatex::Info>> App::ListTemplates() {
  auto catalog = templateCatalog();
  if (!catalog) return std::nullopt;
  return catalog->List();
}

std::optional<std::vector<TemplateInfo>> App::ListTemplatesWithPreviews() {
  auto catalog = templateCatalog();
  if (!catalog) return std::nullopt;
  std::vector<TemplateInfo> out;
  // The loop keeps the returned list alive, so its entries can be moved from.
  for (templatex::Info& entry : catalog->List()) {
    TemplateInfo info;
    static_cast<templatex::Info&>(info) = std::move(entry);
    // Reads the id from info, because entry has been moved from by now.
    info.previewDataUrl = PreviewDataURL(catalog->PreviewPNG(info.id));
    out.push_back(std::move(info));
  }
  return out;
}

std::optional<std::vector<model::BrandPackage>> App::ListBrands() {
  auto catalog = brandCatalog();
  if (!catalog) return std::nullopt;
  return catalog->List();
}

Result<ReportCopy> App::ApplyBrand(std::string_view id) {
  auto catalog = brandCatalog();
  if (!catalog) return Fail("brands not initialized");
  auto found = catalog->Get(id);
  // As with themes, an unknown id ends the command before the report is locked or marked.
  if (!found) return Failf("brand {} not found", strings::Quote(id));
  Lock lock(design_.Mutex());
  design_.Snapshot();
  design_.MarkDirty();
  branding::Apply(&design_.MutableReport(), *found);
  return copy();
}

Status App::SaveBrand(model::BrandPackage brand) {
  auto catalog = brandCatalog();
  if (!catalog) return Fail("brands not initialized");
  // Goes to the brand catalogue alone. The open report is not changed, so neither the design mutex
  // nor a snapshot is needed.
  return catalog->Save(std::move(brand));
}

namespace {
void BindThemeCommands(BindingTable& t) {
  t.Bind("ListThemes", &App::ListThemes, {});
  t.Bind("GetTheme", &App::GetTheme, {"id"});
  t.Bind("ApplyTheme", &App::ApplyTheme, {"id"});
  t.Bind("UpdateReportStyle", &App::UpdateReportStyle, {"style"});
  t.Bind("GetReportStyles", &App::GetReportStyles, {});
  t.Bind("StyleNames", &App::StyleNames, {});
  t.Bind("CurrentThemeID", &App::CurrentThemeID, {});
  // The names stand in the order of the method's parameters, so a change to its signature has to
  // be repeated here.
  t.Bind("NewReportFromTemplate", &App::NewReportFromTemplate, {"templateId", "name"});
  t.Bind("ListTemplates", &App::ListTemplates, {});
  t.Bind("ListTemplatesWithPreviews", &App::ListTemplatesWithPreviews, {});
  t.Bind("ListBrands", &App::ListBrands, {});
  t.Bind("ApplyBrand", &App::ApplyBrand, {"id"});
  t.Bind("SaveBrand", &App::SaveBrand, {"brand"});
}
const Registrar themeCommands(BindThemeCommands);
}  // namespace

}  // namespace orvane::app
