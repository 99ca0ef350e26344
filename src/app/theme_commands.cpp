// Theme and style commands over the theme catalogue.
#include "app/app.h"
#include "app/bindings.h"
#include "base/strings.h"
#include "model/styles.h"
#include "app/media.h"
#include "theme/theme.h"

namespace orvane::app {
namespace {

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

ThemeInfo InfoOf(const theme::Manager& catalog, const model::Theme& t) {
  ThemeInfo info;
  static_cast<model::Theme&>(info) = t;
  if (auto png = catalog.PreviewPNG(t.id)) info.previewDataUrl = "data:image/png;base64," + Base64(*png);
  return info;
}

}  // namespace

std::string Base64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    out += kBase64[n >> 18];
    out += kBase64[(n >> 12) & 63];
    out += kBase64[(n >> 6) & 63];
    out += kBase64[n & 63];
  }
  if (i < data.size()) {
    uint32_t n = uint8_t(data[i]) << 16;
    if (i + 1 < data.size()) n |= uint8_t(data[i + 1]) << 8;
    out += kBase64[n >> 18];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < data.size() ? kBase64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<ThemeInfo>> App::ListThemes() {
  auto catalog = themeCatalog();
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
  auto found = catalog->Get(id);
  if (!found) return Failf("theme {} not found", strings::Quote(id));
  Lock lock(design_.Mutex());
  design_.Snapshot();
  design_.MarkDirty();
  theme::Apply(&design_.MutableReport(), *found);
  return copy();
}

ReportCopy App::UpdateReportStyle(model::ReportStyle style) {
  Lock lock(design_.Mutex());
  design_.Snapshot();
  design_.MarkDirty();
  model::Report& report = design_.MutableReport();
  model::UpsertStyle(report, style);
  model::ApplyStyleToLinkedElements(report, style.name);
  return copy();
}

std::vector<model::ReportStyle> App::GetReportStyles() {
  auto catalog = themeCatalog();
  Lock lock(design_.Mutex());
  if (catalog) theme::EnsureReportTheme(&design_.MutableReport(), *catalog);
  return design_.Report().styles;
}

std::vector<std::string> App::StyleNames() {
  return {"Heading1",  "Heading2", "Body",     "Caption",    "TableHeader",
          "TableCell", "Footer",   "MapTitle", "LegendTitle"};
}

std::string App::CurrentThemeID() {
  Lock lock(design_.Mutex());
  const std::string& name = design_.Report().themeName;
  return strings::TrimSpace(name).empty() ? "classic" : name;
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
}
const Registrar themeCommands(BindThemeCommands);
}  // namespace

}  // namespace orvane::app
