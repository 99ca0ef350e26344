/*
 * Keeps a catalogue of report templates and turns a template id into a new report. Reload gathers
 * metadata, previews and projects from the embedded resources, fills the gaps from a built-in
 * table, lets the user's folder replace entries, and swaps the result in under a lock that the
 * readers share. Instantiate looks the id up, then either parses the stored project or runs a
 * builder that lays out bands and elements in code. The builders share helpers that fill in one
 * element and add it to a band by id; the fields they name are declared afterwards.
 */
#include "templatex/templatex.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "base/fs.h"
#include "base/regular_file.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/barcode.h"
#include "model/bindings.h"
#include "model/constants.h"
#include "model/crosstab.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "resources/resources.h"

namespace orvane::templatex {

using model::Band;
using model::Element;
using model::Report;

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

// The form in which ids are looked up: " Invoice " becomes "invoice". The catalogue's maps hold
// lower-case keys, so a caller's id has to pass through here first.
std::string Key(std::string_view id) { return strings::ToLower(strings::TrimSpace(id)); }

bool Blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

// Drops one leading UTF-8 byte-order mark, which the JSON parser would otherwise meet as its first
// character. The result is a view into the caller's bytes, so those must outlive it.
std::string_view SkipBOM(std::string_view data) {
  if (data.size() > 2 && data.substr(0, 3) == kBOM) data.remove_prefix(3);
  return data;
}

// Answers a copy of the id, or an empty string when the report has no band of that type.
std::string BandId(Report& r, std::string_view type) {
  Band* b = model::BandByType(r, type);
  return b != nullptr ? b->id : std::string();
}

// Does nothing when the report has no band of that type, so a builder can size bands without
// checking for them.
void SetHeight(Report& r, std::string_view type, double height) {
  if (Band* b = model::BandByType(r, type)) b->height = height;
}

Element& Add(Report& r, Element e) {
  // The id is copied first because e is moved away on the next line. The reference returned is to
  // the element inside the report, so a caller's later edits reach the report and not a spare
  // copy.
  std::string id = e.id;
  model::AddElement(r, std::move(e));
  return r.elements.at(id);
}

Element Make(std::string_view kind, const std::string& bandId, double x, double y, double w,
             double h) {
  Element e = model::NewElement(kind, bandId, x, y);
  // NewElement takes only a position, so the bounds are set again here to give the caller's width
  // and height.
  e.bounds = model::Rect{x, y, w, h};
  return e;
}

// Stores the expression twice, as raw text and as the parsed binding; DeclareNamedFields reads the
// binding's field. An empty expression leaves both as they were.
void SetExpression(Element& e, std::string_view expression) {
  if (expression.empty()) return;
  e.expression = std::string(expression);
  e.binding = model::ParseJRXMLExpression(expression);
}

model::TableColumn Column(std::string header, std::string field, double width) {
  model::TableColumn c;
  // Each column gets an id of its own, so two reports built from one template share no column ids.
  c.id = uuid::NewString();
  c.header = std::move(header);
  c.fieldName = std::move(field);
  c.width = width;
  return c;
}

// Every builder begins here, directly or through buildLabelPage. The theme set here is final for a
// built report, since Instantiate fills in a theme only where none is set; the template id is
// written again there from the metadata.
Report Start(std::string_view name, std::string_view theme, std::string_view templateId) {
  Report r = model::NewReport(name);
  r.themeName = std::string(theme);
  r.templateId = std::string(templateId);
  return r;
}

// Letter paper on its side, 11 by 8.5 inches at 72 points to the inch. The caller passes a
// columnWidth that agrees with the margin: 792 less twice 28 is 736 for the dashboard, and 792
// less twice 24 is 744 for the atlas.
void LandscapePage(Report& r, double margin, double columnWidth) {
  r.page.width = 792;
  r.page.height = 612;
  r.page.orientation = "Landscape";
  r.page.marginTop = r.page.marginBottom = r.page.marginLeft = r.page.marginRight = margin;
  r.page.columnCount = 1;
  r.page.columnWidth = columnWidth;
  r.page.columnSpacing = 0;
}

using Builder = Report (*)(std::string_view);

// Expects a key already in lower case and answers null for an id without a builder, such as one a
// user made up. Instantiate asks only after the catalogue has the id, so an entry here does not
// make a template by itself.
Builder BuilderFor(std::string_view key) {
  // std::less<> lets find take the string_view as it is, without building a std::string for each
  // lookup.
  static const std::map<std::string, Builder, std::less<>> table = {
      {"gis-report", buildGISReport},
      {"gis", buildGISReport},
      {"executive-summary", buildExecutiveSummary},
      {"dashboard", buildDashboard},
      {"grouped-report", buildGroupedReport},
      {"invoice", buildInvoice},
      {"atlas", buildAtlas},
      {"cross-tab", buildCrossTab},
      {"statistics", buildStatistics},
      {"qr-certificate", buildQRCertificate},
      {"shipping-label", buildShippingLabel},
      {"inventory-label", buildInventoryLabel},
      {"asset-tag", buildAssetTag},
      {"product-label", buildProductLabel},
      {"visitor-badge", buildVisitorBadge},
  };
  auto it = table.find(key);
  return it == table.end() ? nullptr : it->second;
}

}  // namespace

// The templates that exist even when the resources carry no metadata for them. The table is built
// on the first call and shared from then on, so the reference stays valid for the life of the
// program.
const std::vector<Metadata>& BuiltinTable() {
  static const std::vector<Metadata> table = [] {
    struct Row {
      const char *id, *name, *category, *description, *page, *theme;
    };
    static const Row rows[] = {
        {"blank", "Blank", "General", "Empty report with standard bands", "Letter Portrait",
         "classic"},
        {"gis-report", "GIS Report", "GIS",
         "Professional GIS report with map, legend, and detail table", "Letter Portrait", "gis"},
        {"executive-summary", "Executive Summary", "Business",
         "Title, KPIs, and summary narrative", "Letter Portrait", "corporate"},
        {"dashboard", "Dashboard", "Business", "Multi-chart dashboard layout", "Letter Landscape",
         "modern"},
        {"grouped-report", "Grouped Report", "General", "Grouped detail listing with totals",
         "Letter Portrait", "classic"},
        {"invoice", "Invoice", "Business", "Invoice header, line items, and totals",
         "Letter Portrait", "corporate"},
        {"atlas", "Atlas", "GIS", "Multi-page map atlas with title and map frame",
         "Letter Landscape", "gis"},
        {"cross-tab", "Cross Tab", "Analytics", "Cross-tabulation / matrix layout",
         "Letter Landscape", "modern"},
        {"statistics", "Statistics", "Analytics", "Statistical summary with chart and table",
         "Letter Portrait", "minimal"},
        {"shipping-label", "Shipping Label", "Labels",
         "4×6 shipping label with Code128 tracking barcode and QR", "4×6 Portrait", "classic"},
        {"inventory-label", "Inventory Label", "Labels", "Compact inventory SKU barcode label",
         "3×2 Portrait", "classic"},
        {"asset-tag", "Asset Tag", "Labels", "Asset ID tag with QR code", "3.5×1.5 Landscape",
         "classic"},
        {"product-label", "Product Label", "Labels", "Product name, price, and UPC-A barcode",
         "3×2 Portrait", "classic"},
        {"visitor-badge", "Visitor Badge", "Labels", "Visitor badge with QR token and barcode ID",
         "4×3 Portrait", "classic"},
        {"qr-certificate", "QR Certificate", "Labels",
         "Certificate layout with verification QR code", "Letter Portrait", "corporate"},
    };
    std::vector<Metadata> out;
    for (const Row& row : rows) {
      // Both structs are filled by position, and the orders differ: a Row starts with the id,
      // Metadata with the name. Adding or moving a member in either means changing this line too.
      out.push_back(Metadata{row.name, row.id, row.category, row.description, row.page,
                             "preview.png", "1.0", row.theme});
    }
    return out;
  }();
  return table;
}

// SetUserDir also loads, so the manager is handed out with its catalogue filled, even for an empty
// userDir.
std::unique_ptr<Manager> NewManager(std::string userDir) {
  auto m = std::make_unique<Manager>();
  m->SetUserDir(std::move(userDir));
  return m;
}

// The inner block lets go of the lock before Reload, which takes the same mutex itself; calling it
// with the lock still held would deadlock.
void Manager::SetUserDir(std::string dir) {
  {
    std::unique_lock lock(mu_);
    userDir_ = std::move(dir);
  }
  Reload();
}

// Builds new maps on the side and swaps them in at the end, so readers see the old catalogue or
// the new one, never a mix, and do not wait for the disk. Later sources win for metadata, except
// that the built-in table only fills gaps.
void Manager::Reload() {
  std::map<std::string, Metadata> templates;
  std::map<std::string, std::string> previews, projects;

  for (const resources::File& f : resources::Under("templates")) {
    std::filesystem::path p(f.path);
    // A resource belongs to the folder that holds it: "templates/invoice/project.json" gets the
    // key "invoice". Files lying directly in "templates" belong to no template and are skipped.
    std::string key = strings::ToLower(p.parent_path().filename().string());
    if (key.empty() || key == "templates" || key == ".") continue;
    std::string file = strings::ToLower(p.filename().string());
    if (file == "preview.png") {
      // Previews and projects are filed under the folder's name, but the metadata under its own
      // id, so for resources the two meet only when the id, in lower case, is the folder's name.
      previews[key] = std::string(f.data);
    } else if (file == "project.json") {
      projects[key] = std::string(f.data);
    } else if (file == "metadata.json") {
      Metadata md;
      // Metadata that does not parse is passed over; a built-in entry of the same id then takes
      // its place below.
      if (!json::Unmarshal(SkipBOM(f.data), md)) continue;
      if (md.id.empty()) md.id = key;
      if (md.version.empty()) md.version = "1.0";
      templates[strings::ToLower(md.id)] = std::move(md);
    }
  }
  for (const Metadata& md : BuiltinTable()) {
    // try_emplace leaves an existing entry alone, so metadata found in the resources wins over the
    // table.
    templates.try_emplace(strings::ToLower(md.id), md);
  }

  std::string userDir;
  {
    // Only the folder's name is read under the lock; the scan below works on the copy, so slow
    // disk reads hold nobody up.
    std::shared_lock lock(mu_);
    userDir = userDir_;
  }
  if (!userDir.empty()) {
    std::error_code ec;
    std::vector<std::filesystem::path> dirs;
    // With ec, a missing or unreadable folder ends the loop instead of throwing, and the catalogue
    // is then made from whatever was found. increment(ec) stands in for ++, which reports errors
    // by throwing.
    for (std::filesystem::directory_iterator it(userDir, ec), end; !ec && it != end;
         it.increment(ec)) {
      // A separate error code: an entry that cannot be examined is left out, while a failure
      // stored in ec would end the whole scan.
      std::error_code tec;
      if (it->is_directory(tec)) dirs.push_back(it->path());
    }
    // The system lists a folder in no fixed order. Sorting settles which of two templates with one
    // id wins: with folders "a" and "b" both naming the id "x", the metadata of "b" stays on every
    // run.
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) {
      auto data = fs::ReadRegularFile((dir / "metadata.json").string(), fs::kMaxSettingsFileBytes);
      // metadata.json is what makes a folder a template; without a readable one, its preview and
      // project are not looked at either.
      if (!data) continue;
      Metadata md;
      // Many editors write a byte-order mark; it must not hide the template.
      if (!json::Unmarshal(SkipBOM(*data), md)) continue;
      // A template that names no id is known by its folder, so "My Labels" becomes "my labels".
      if (md.id.empty()) md.id = strings::ToLower(dir.filename().string());
      std::string key = strings::ToLower(md.id);
      // Replaces an embedded or built-in template of the same id, which is how a user overrides
      // one.
      templates[key] = std::move(md);
      // Here the preview and project are filed under the id, not the folder's name. A file that is
      // absent leaves the earlier entry in place, so a user's metadata for "invoice" without a
      // project.json keeps the embedded project, if there is one, or else the builder.
      if (auto png = fs::ReadRegularFile((dir / "preview.png").string(), fs::kMaxSettingsFileBytes)) previews[key] = *png;
      if (auto project = fs::ReadRegularFile((dir / "project.json").string(), fs::kMaxSettingsFileBytes)) projects[key] = *project;
    }
  }

  // Held for three swaps only. The lock is declared after the local maps and so is destroyed
  // before them, which means the old catalogue's memory is freed once readers can go on.
  std::unique_lock lock(mu_);
  templates_.swap(templates);
  previews_.swap(previews);
  projects_.swap(projects);
}

// Copies what it needs under the shared lock and sorts after letting it go. The last value of each
// Info tells whether PreviewPNG would have an image, so an empty preview counts as none in both.
std::vector<Info> Manager::List() const {
  std::vector<Info> out;
  {
    std::shared_lock lock(mu_);
    for (const auto& [key, md] : templates_) {
      auto it = previews_.find(key);
      out.push_back(Info{md.name, md.id, md.category, md.description, md.page, md.thumbnail,
                         md.version, md.defaultTheme, it != previews_.end() && !it->second.empty()});
    }
  }
  // By category as spelled, then by name without regard to case, so "Cross Tab" in Analytics comes
  // before "Dashboard" in Business. Two entries equal in both may come out in either order.
  std::sort(out.begin(), out.end(), [](const Info& a, const Info& b) {
    if (a.category != b.category) return a.category < b.category;
    return strings::ToLower(a.name) < strings::ToLower(b.name);
  });
  return out;
}

// Answers a copy, since a Reload on another thread may replace the map as soon as the lock is
// gone.
std::optional<Metadata> Manager::Get(std::string_view id) const {
  std::shared_lock lock(mu_);
  auto it = templates_.find(Key(id));
  if (it == templates_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Manager::PreviewPNG(std::string_view id) const {
  std::shared_lock lock(mu_);
  auto it = previews_.find(Key(id));
  if (it == previews_.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// Chooses in a fixed order: the blank report, a stored project, a builder, then a plain new
// report. An id that the catalogue lacks fails, and so does a stored project that cannot be
// parsed; the builder is not tried in its stead.
Result<Report> Manager::Instantiate(std::string_view id, std::string_view name) const {
  std::string key = Key(id);
  // An empty id means the blank report. It is answered before the catalogue is asked, so it works
  // whatever the catalogue holds.
  if (key.empty() || key == "blank") {
    Report r = model::NewReport(Blank(name) ? std::string_view("Untitled Report") : name);
    r.templateId = "blank";
    r.themeName = "classic";
    return r;
  }
  Metadata md;
  std::string project;
  {
    // Takes copies of the metadata and the project, so that parsing and building run without the
    // lock and a Reload meanwhile does no harm.
    std::shared_lock lock(mu_);
    auto it = templates_.find(key);
    if (it == templates_.end()) return Failf("unknown template {}", strings::Quote(id));
    md = it->second;
    if (auto p = projects_.find(key); p != projects_.end()) project = p->second;
  }
  Report r;
  if (!project.empty()) {
    if (Status st = json::Unmarshal(project, r); !st) {
      return Fail(Wrap(st.error(), "template project.json"));
    }
    // The stored project carries one uuid for everybody; a new one keeps two reports made from it
    // apart. Its name stays unless the caller gives another.
    r.uuid = uuid::NewString();
    if (!Blank(name)) r.name = std::string(name);
  } else {
    std::string_view reportName = Blank(name) ? std::string_view(md.name) : name;
    if (Builder build = BuilderFor(key)) {
      r = build(reportName);
      // Builders name fields in bindings, columns and groups without declaring them, so this has
      // to follow the build. Stored projects skip it and keep the field list they came with.
      DeclareNamedFields(r);
    } else {
      r = model::NewReport(reportName);
      r.templateId = key;
      r.themeName = "classic";
    }
  }
  // Puts back the id as the metadata spells it; the key used so far is in lower case.
  r.templateId = md.id;
  // The builders and the plain report above have set a theme already, so this serves stored
  // projects that name none.
  if (r.themeName.empty()) {
    if (!md.defaultTheme.empty()) {
      r.themeName = md.defaultTheme;
    } else {
      r.themeName = (key == "gis-report" || key == "gis") ? "gis" : "classic";
    }
  }
  return r;
}

// Adds a declaration for each field that the report's groups and banded elements name but its
// field list lacks. The first mention settles the type. For the cross-tab template this gives
// "row" and "column" as text and "value" as a double, because its measure is a Sum.
void DeclareNamedFields(Report& r) {
  std::set<std::string> declared;
  for (const auto& f : r.fields) declared.insert(f.name);
  auto declare = [&](std::string_view name, bool number) {
    std::string n = strings::TrimSpace(name);
    // insert tells whether the name was new, so one call both checks and records it. Names already
    // declared, or met twice, are added no second time, and elements without a field give an empty
    // name that stops here.
    if (n.empty() || !declared.insert(n).second) return;
    r.fields.push_back(model::Field{uuid::NewString(), n,
                                    number ? "java.lang.Double" : "java.lang.String",
                                    number ? "double" : "text", ""});
  };
  for (const auto& g : r.groups) declare(g.fieldName, false);
  for (const auto& band : r.bands) {
    // Goes through the bands' item lists rather than the element map, so fields are declared in
    // layout order. An id without an element is skipped, and an element in no band is not reached.
    for (const auto& id : band.items) {
      auto it = r.elements.find(id);
      if (it == r.elements.end()) continue;
      const Element& e = it->second;
      declare(e.binding.field, false);
      for (const auto& c : e.columns) declare(c.fieldName, false);
      for (const auto& g : e.crosstabRowGroups) declare(g.field, false);
      for (const auto& g : e.crosstabColumnGroups) declare(g.field, false);
      for (const auto& m : e.crosstabMeasures) {
        std::string calc = model::NormalizeCrosstabCalculation(m.calculation);
        // Counting works on values of any type, so those measures leave the field as text; the
        // other calculations need numbers.
        declare(m.field, calc != "Count" && calc != "DistinctCount");
      }
    }
  }
}

// ---- element functions ----

Element& addStatic(Report& r, const std::string& bandId, std::string_view text,
                   std::string_view style, double x, double y, double w, double h) {
  Element e = Make(model::ElementStaticText, bandId, x, y, w, h);
  // The text doubles as the element's name, so the two start out equal.
  e.name = std::string(text);
  e.text = std::string(text);
  e.styleName = std::string(style);
  // Sets a font to go with these five styles; an element with another style, such as "Body" or
  // "MapTitle", keeps the font NewElement gave it.
  if (style == "Heading1") {
    e.font = model::Font{"SansSerif", 18, true, false, false};
  } else if (style == "Heading2") {
    e.font = model::Font{"SansSerif", 14, true, false, false};
  } else if (style == "Footer" || style == "Caption") {
    e.font = model::Font{"SansSerif", 9, false, false, false};
  } else if (style == "TableHeader") {
    e.font = model::HeaderFont();
  }
  return Add(r, std::move(e));
}

Element& addField(Report& r, const std::string& bandId, std::string_view name,
                  std::string_view expression, std::string_view style, double x, double y,
                  double w, double h) {
  Element e = Make(model::ElementField, bandId, x, y, w, h);
  e.name = std::string(name);
  // The text is the name in angle brackets, "<Recipient>" for example, and stands beside the
  // expression that supplies the value. Unlike addStatic, this sets only the style's name and no
  // font.
  e.text = "<" + std::string(name) + ">";
  e.styleName = std::string(style);
  SetExpression(e, expression);
  return Add(r, std::move(e));
}

// "Page X of Y": the master page variables, filled after the last page.
Element& addPageOfPages(Report& r, const std::string& bandId, double x, double y, double w,
                        double h) {
  Element& e = addField(r, bandId, "Page", model::kPageOfPagesExpression, "Footer", x, y, w, h);
  // addField returned the element stored in the report, so setting this afterwards still takes
  // effect.
  e.evaluationTime = std::string(model::kPageTotalsEvaluationTime);
  return e;
}

Element& addBarcode(Report& r, const std::string& bandId, std::string_view name,
                    std::string_view expression, std::string_view symbology, double x, double y,
                    double w, double h) {
  Element e = Make(model::ElementBarcode, bandId, x, y, w, h);
  e.name = std::string(name);
  // Normalised here, so builders may write the common spelling, "Code128" or "UPC-A".
  e.barcodeSymbology = model::NormalizeBarcodeSymbology(symbology);
  SetExpression(e, expression);
  return Add(r, std::move(e));
}

Element& addQRCode(Report& r, const std::string& bandId, std::string_view name,
                   std::string_view expression, double x, double y, double w, double h) {
  Element e = Make(model::ElementQRCode, bandId, x, y, w, h);
  e.name = std::string(name);
  SetExpression(e, expression);
  return Add(r, std::move(e));
}

Element& addChart(Report& r, const std::string& bandId, std::string_view name,
                  std::string_view title, double x, double y, double w, double h) {
  Element e = Make(model::ElementChart, bandId, x, y, w, h);
  e.name = std::string(name);
  e.title = std::string(title);
  return Add(r, std::move(e));
}

// Builders use the returned reference to switch off the map's own legend and other decorations,
// and to read the id that a separate legend or scale bar needs.
Element& addMap(Report& r, const std::string& bandId, std::string_view name,
                std::string_view style, double x, double y, double w, double h) {
  Element e = Make(model::ElementMap, bandId, x, y, w, h);
  e.name = std::string(name);
  e.styleName = std::string(style);
  return Add(r, std::move(e));
}

// The callers choose column widths that add up to w: in the GIS report, 180 + 120 + 140 + 100 =
// 540.
Element& addTable(Report& r, const std::string& bandId, std::string_view name, double x,
                  double y, double w, double h, std::vector<model::TableColumn> columns) {
  Element e = Make(model::ElementTable, bandId, x, y, w, h);
  e.name = std::string(name);
  e.styleName = "TableHeader";
  e.columns = std::move(columns);
  return Add(r, std::move(e));
}

// ---- document builders ----

// The height of the GIS report's map, legend, scale bar and north arrow.
constexpr double kMapBlock = 320;

Report buildGISReport(std::string_view name) {
  Report r = Start(name, "gis", "gis-report");
  SetHeight(r, model::BandTitle, 70);
  SetHeight(r, model::BandPageHeader, 36);
  // The map and its decorations print once, at the top of the Summary, above the table of
  // every area; the Detail band would print them once per row.
  SetHeight(r, model::BandDetail, 0);
  // 320 + 160 = 480. The lowest element, the table, starts at 320 + 64 = 384 and is 80 high, so it
  // ends at 464, inside the band.
  SetHeight(r, model::BandSummary, kMapBlock + 160);
  SetHeight(r, model::BandPageFooter, 28);
  std::string title = BandId(r, model::BandTitle), header = BandId(r, model::BandPageHeader),
              summary = BandId(r, model::BandSummary), footer = BandId(r, model::BandPageFooter);

  Element logo = Make(model::ElementImage, title, 0, 8, 64, 48);
  logo.name = "Logo";
  // The dashed border and the fill mark the place of a logo, since no image is set.
  logo.border = model::Border{1, "#9aa0a6", "dashed"};
  logo.backgroundColor = std::string(model::kImagePlaceholderFill);
  Add(r, std::move(logo));
  addStatic(r, title, "GIS Report Title", "Heading1", 80, 10, 360, 28);
  addStatic(r, title, "Subtitle — study area or project name", "Heading2", 80, 40, 360, 18);
  addStatic(r, header, "Parameters:", "Caption", 0, 6, 80, 16);
  addStatic(r, header, "[Filter / Date Range]", "Body", 84, 6, 200, 16);

  Element& map = addMap(r, summary, "Map", "MapTitle", 0, 8, 360, 260);
  // The map draws none of the three itself, because separate elements beside it do; leaving them
  // on would show each twice.
  map.showLegend = false;
  map.showScaleBar = false;
  map.showNorthArrow = false;
  // A copy of the id, so the links below do not lean on the reference while more elements are
  // added to the report.
  std::string mapId = map.id;
  Element legend = Make(model::ElementLegend, summary, 372, 8, 160, 140);
  legend.name = "Legend";
  legend.styleName = "LegendTitle";
  legend.title = "Legend";
  legend.mapElementId = mapId;
  Add(r, std::move(legend));
  Element arrow = Make(model::ElementNorthArrow, summary, 372, 160, 40, 40);
  arrow.name = "North Arrow";
  arrow.mapElementId.clear();
  Add(r, std::move(arrow));
  Element scale = Make(model::ElementScaleBar, summary, 420, 168, 112, 28);
  scale.name = "Scale Bar";
  scale.mapElementId = mapId;
  Add(r, std::move(scale));
  addStatic(r, summary, "Map Title", "MapTitle", 372, 220, 160, 16);

  addStatic(r, summary, "Summary", "Heading2", 0, kMapBlock + 4, 200, 16);
  addStatic(r, summary, "Summary narrative and key findings go here.", "Body", 0, kMapBlock + 24,
            540, 32);
  addTable(r, summary, "Detail Table", 0, kMapBlock + 64, 540, 80,
           {Column("Name", "name", 180), Column("Value", "value", 120),
            Column("Category", "category", 140), Column("Notes", "notes", 100)});

  // A Java expression, so the time is taken when the report engine evaluates it, not when the
  // template is instantiated.
  addField(r, footer, "Generated",
           "new java.text.SimpleDateFormat(\"yyyy-MM-dd HH:mm\").format(new java.util.Date())",
           "Footer", 0, 6, 200, 16);
  addPageOfPages(r, footer, 380, 6, 160, 16);

  model::Parameter title_;
  // The trailing underscore keeps this apart from title, which is the title band's id here.
  title_.id = uuid::NewString();
  title_.name = "reportTitle";
  title_.type = "Text";
  title_.prompt = "Report Title";
  title_.description = "Report title";
  r.parameters.push_back(title_);
  model::Parameter asOf;
  asOf.id = uuid::NewString();
  asOf.name = "asOfDate";
  asOf.type = "Date";
  asOf.prompt = "As Of Date";
  asOf.description = "As-of date filter";
  r.parameters.push_back(asOf);
  return r;
}

Report buildExecutiveSummary(std::string_view name) {
  Report r = Start(name, "corporate", "executive-summary");
  SetHeight(r, model::BandTitle, 60);
  SetHeight(r, model::BandSummary, 200);
  std::string title = BandId(r, model::BandTitle), summary = BandId(r, model::BandSummary),
              footer = BandId(r, model::BandPageFooter);
  addStatic(r, title, "Executive Summary", "Heading1", 0, 12, 540, 28);
  addStatic(r, title, "Confidential — for leadership review", "Caption", 0, 42, 540, 16);
  addStatic(r, summary, "Key Highlights", "Heading2", 0, 8, 540, 18);
  addStatic(r, summary, "• Highlight one\n• Highlight two\n• Highlight three", "Body", 0, 32, 540,
            48);
  // Ends at 90 + 100 = 190, within the Summary's 200; a taller chart needs a taller band.
  addChart(r, summary, "KPI Chart", "Key Metrics", 0, 90, 540, 100);
  addPageOfPages(r, footer, 380, 6, 160, 16);
  return r;
}

Report buildDashboard(std::string_view name) {
  Report r = Start(name, "modern", "dashboard");
  LandscapePage(r, 28, 736);
  SetHeight(r, model::BandTitle, 40);
  // The charts read every row and print once, in the Summary; the Detail band would print
  // them once per row.
  SetHeight(r, model::BandDetail, 0);
  SetHeight(r, model::BandSummary, 400);
  std::string title = BandId(r, model::BandTitle), summary = BandId(r, model::BandSummary);
  addStatic(r, title, "Operations Dashboard", "Heading1", 0, 8, 400, 24);
  const char* names[] = {"Chart A", "Chart B", "Chart C", "Chart D"};
  for (int i = 0; i < 4; i++) {
    // Two columns by two rows: i % 2 picks the column and i / 2, a whole-number division, the row.
    // Chart D, with i = 3, lands at x 370 and y 198 and so ends at 720 by 368, within the 736 by
    // 400 available.
    addChart(r, summary, names[i], names[i], 370.0 * (i % 2), 8.0 + 190.0 * (i / 2), 350, 170);
  }
  return r;
}

Report buildGroupedReport(std::string_view name) {
  Report r = Start(name, "classic", "grouped-report");
  SetHeight(r, model::BandTitle, 40);
  std::string title = BandId(r, model::BandTitle), header = BandId(r, model::BandColumnHeader),
              detail = BandId(r, model::BandDetail);
  addStatic(r, title, "Grouped Detail Report", "Heading1", 0, 8, 400, 24);
  addStatic(r, header, "Category", "TableHeader", 0, 4, 180, 16);
  addStatic(r, header, "Name", "TableHeader", 180, 4, 180, 16);
  addStatic(r, header, "Amount", "TableHeader", 360, 4, 120, 16);
  // The cells repeat the x and width of their headers (0, 180 and 360), so a change to one row has
  // to be made in the other.
  addStatic(r, detail, "<category>", "TableCell", 0, 4, 180, 16);
  addStatic(r, detail, "<name>", "TableCell", 180, 4, 180, 16);
  addStatic(r, detail, "<amount>", "TableCell", 360, 4, 120, 16);
  model::GroupOptions options;
  options.name = "Category";
  options.fieldName = "category";
  options.reprintHeader = true;
  options.autoPopulate = true;
  model::AddGroupWithOptions(r, options);
  return r;
}

Report buildInvoice(std::string_view name) {
  Report r = Start(name, "corporate", "invoice");
  SetHeight(r, model::BandTitle, 80);
  SetHeight(r, model::BandSummary, 80);
  // The line-item table reaches 64; the engine refuses elements below their band.
  SetHeight(r, model::BandDetail, 68);
  std::string title = BandId(r, model::BandTitle), detail = BandId(r, model::BandDetail),
              summary = BandId(r, model::BandSummary);
  addStatic(r, title, "INVOICE", "Heading1", 0, 8, 300, 24);
  addStatic(r, title, "Bill To: [Customer Name]", "Body", 0, 36, 300, 16);
  addStatic(r, title, "Invoice #: [Number]", "Body", 320, 8, 200, 16);
  addStatic(r, title, "Date: [Date]", "Body", 320, 28, 200, 16);
  // The widths 260 + 60 + 100 + 120 fill the table's 540. The table ends at 4 + 60 = 64, which the
  // Detail height of 68 has to cover.
  addTable(r, detail, "Line Items", 0, 4, 540, 60,
           {Column("Description", "description", 260), Column("Qty", "qty", 60),
            Column("Rate", "rate", 100), Column("Amount", "amount", 120)});
  addStatic(r, summary, "Subtotal", "Body", 320, 8, 100, 16);
  addStatic(r, summary, "Tax", "Body", 320, 28, 100, 16);
  addStatic(r, summary, "Total", "Heading2", 320, 48, 100, 18);
  return r;
}

Report buildAtlas(std::string_view name) {
  Report r = Start(name, "gis", "atlas");
  LandscapePage(r, 24, 744);
  SetHeight(r, model::BandTitle, 36);
  // Of the page's 612, the margins take 48, leaving 564. Title and detail use 36 + 480 = 516, so
  // 48 remains for the page footer.
  SetHeight(r, model::BandDetail, 480);
  // Empty bands take no room, or the detail band and margins overflow the 612-point page.
  SetHeight(r, model::BandPageHeader, 0);
  SetHeight(r, model::BandColumnHeader, 0);
  SetHeight(r, model::BandColumnFooter, 0);
  std::string title = BandId(r, model::BandTitle), detail = BandId(r, model::BandDetail),
              footer = BandId(r, model::BandPageFooter);
  addStatic(r, title, "Map Atlas", "Heading1", 0, 6, 500, 22);
  Element& map = addMap(r, detail, "Atlas Map", "", 0, 4, 600, 440);
  // The legend prints beside the map; the scale bar and north arrow stay inside it.
  map.showLegend = false;
  std::string mapId = map.id;
  // Starts 16 to the right of the 600-wide map and ends at 616 + 120 = 736, within the 744-wide
  // column.
  Element legend = Make(model::ElementLegend, detail, 616, 4, 120, 200);
  legend.title = "Legend";
  legend.mapElementId = mapId;
  Add(r, std::move(legend));
  addField(r, footer, "Generated",
           "new java.text.SimpleDateFormat(\"yyyy-MM-dd\").format(new java.util.Date())",
           "Footer", 0, 4, 200, 16);
  addPageOfPages(r, footer, 560, 4, 160, 16);
  return r;
}

Report buildCrossTab(std::string_view name) {
  Report r = Start(name, "modern", "cross-tab");
  r.page.width = 792;
  r.page.height = 612;
  r.page.orientation = "Landscape";
  // 792 less 56, which is room for a margin of 28 on each side.
  r.page.columnWidth = 736;
  SetHeight(r, model::BandTitle, 40);
  SetHeight(r, model::BandSummary, 180);
  std::string title = BandId(r, model::BandTitle), summary = BandId(r, model::BandSummary);
  addStatic(r, title, "Cross Tabulation", "Heading1", 0, 8, 400, 24);
  Element e = Make(model::ElementCrosstab, summary, 0, 8, 700, 140);
  e.name = "Matrix";
  model::CrosstabGroup row;
  row.id = uuid::NewString();
  row.name = "Row";
  row.field = "row";
  row.headerWidth = 120;
  row.showTotal = true;
  row.totalPosition = "End";
  row.totalLabel = "Grand Total";
  model::CrosstabGroup column;
  column.id = uuid::NewString();
  column.name = "Column";
  column.field = "column";
  column.headerHeight = 24;
  column.showTotal = true;
  column.totalPosition = "End";
  column.totalLabel = "Total";
  model::CrosstabMeasure measure;
  measure.id = uuid::NewString();
  measure.name = "Value";
  measure.field = "value";
  // Besides choosing the total, this makes DeclareNamedFields declare "value" as a number; with
  // Count it would be text.
  measure.calculation = "Sum";
  measure.displayLabel = "Sum of Value";
  e.crosstabRowGroups = {row};
  e.crosstabColumnGroups = {column};
  e.crosstabMeasures = {measure};
  e.crosstabShowRowTotals = true;
  e.crosstabShowColumnTotals = true;
  e.crosstabShowGrandTotal = true;
  // Runs once the groups, measures and totals are in place, so that it completes this matrix and
  // not an empty one, and before e is moved into the report.
  model::EnsureCrosstabDefaults(e);
  Add(r, std::move(e));
  return r;
}

Report buildStatistics(std::string_view name) {
  Report r = Start(name, "minimal", "statistics");
  SetHeight(r, model::BandTitle, 40);
  SetHeight(r, model::BandSummary, 220);
  std::string title = BandId(r, model::BandTitle), summary = BandId(r, model::BandSummary);
  addStatic(r, title, "Statistical Summary", "Heading1", 0, 8, 400, 24);
  // Chart and table stand side by side: the chart ends at x 280, the table runs from 300 to 540,
  // and both end at y 168.
  addChart(r, summary, "Distribution", "Distribution", 0, 8, 280, 160);
  addTable(r, summary, "Stats Table", 300, 8, 240, 160,
           {Column("Metric", "metric", 120), Column("Value", "value", 120)});
  return r;
}

Report buildQRCertificate(std::string_view name) {
  Report r = Start(name, "corporate", "qr-certificate");
  SetHeight(r, model::BandTitle, 80);
  // The Detail band prints once per row, so each row gives one recipient's certificate. The text
  // keeps to the left 360 and the QR code starts at 400, with its caption at 170, below the code's
  // end at 160.
  SetHeight(r, model::BandDetail, 360);
  SetHeight(r, model::BandPageFooter, 36);
  std::string title = BandId(r, model::BandTitle), detail = BandId(r, model::BandDetail),
              footer = BandId(r, model::BandPageFooter);
  addStatic(r, title, "Certificate of Completion", "Heading1", 0, 20, 500, 28);
  addStatic(r, detail, "This certifies that", "Caption", 0, 20, 360, 16);
  addField(r, detail, "Recipient", "$F{recipient_name}", "Heading1", 0, 48, 360, 24);
  addField(r, detail, "Course", "$F{course_name}", "Heading2", 0, 90, 360, 16);
  addField(r, detail, "Date", "$F{completion_date}", "", 0, 120, 360, 14);
  addQRCode(r, detail, "Verify QR", "$F{certificate_url}", 400, 40, 120, 120);
  addStatic(r, detail, "Scan to verify", "Caption", 400, 170, 120, 12);
  addField(r, footer, "Cert #", "$F{certificate_id}", "Footer", 0, 8, 200, 14);
  return r;
}

// ---- labels ----

Report buildLabelPage(std::string_view name, std::string_view templateId, double width,
                      double height) {
  Report r = Start(name, "classic", templateId);
  r.page.width = width;
  r.page.height = height;
  r.page.marginTop = r.page.marginBottom = r.page.marginLeft = r.page.marginRight = 18;
  // The page less the two margins of 18: a 288-wide label has 252 to print on.
  r.page.columnWidth = width - 36;
  r.page.columnCount = 1;
  r.page.columnSpacing = 0;
  // A label prints from its Detail band alone. With the other bands at 0, the detail may take the
  // page height less 36; the callers set it within that limit.
  for (std::string_view type : {model::BandTitle, model::BandPageHeader, model::BandColumnHeader,
                                model::BandColumnFooter, model::BandPageFooter,
                                model::BandSummary}) {
    SetHeight(r, type, 0);
  }
  return r;
}

Report buildShippingLabel(std::string_view name) {
  // 4 by 6 inches at 72 points to the inch. Of the 432 height, 396 lies between the margins, and
  // the Detail band takes 380.
  Report r = buildLabelPage(name, "shipping-label", 288, 432);
  SetHeight(r, model::BandDetail, 380);
  std::string d = BandId(r, model::BandDetail);
  addStatic(r, d, "SHIP TO", "Heading2", 0, 4, 250, 18);
  addField(r, d, "Recipient", "$F{recipient_name}", "", 0, 28, 250, 16);
  addField(r, d, "Address", "$F{ship_address}", "", 0, 48, 250, 14);
  addField(r, d, "City", "$F{ship_city}", "", 0, 66, 250, 14);
  addBarcode(r, d, "Tracking", "$F{tracking_number}", "Code128", 0, 100, 250, 45);
  // The same field as the barcode above, printed as text for people to read or type.
  addField(r, d, "Tracking #", "$F{tracking_number}", "Caption", 0, 155, 250, 14);
  addQRCode(r, d, "Tracking QR", "$F{tracking_url}", 130, 200, 100, 100);
  return r;
}

Report buildInventoryLabel(std::string_view name) {
  Report r = buildLabelPage(name, "inventory-label", 216, 144);
  // 144 less the margins of 36 is exactly 108, so this band cannot grow without a taller page. The
  // barcode ends at 58 + 40 = 98.
  SetHeight(r, model::BandDetail, 108);
  std::string d = BandId(r, model::BandDetail);
  // Tall enough for one line of the style's font, which the engine otherwise leaves unprinted.
  addStatic(r, d, "INVENTORY", "Heading2", 0, 2, 180, 18);
  addField(r, d, "SKU", "$F{sku}", "", 0, 20, 180, 14);
  addField(r, d, "Description", "$F{description}", "Caption", 0, 38, 180, 14);
  addBarcode(r, d, "SKU Barcode", "$F{sku}", "Code128", 0, 58, 180, 40);
  return r;
}

Report buildAssetTag(std::string_view name) {
  Report r = buildLabelPage(name, "asset-tag", 252, 108);
  // The full 108 less 36. The QR code, 64 on a side, ends at y 68 and x 204, inside the 72 by 216
  // there is.
  SetHeight(r, model::BandDetail, 72);
  std::string d = BandId(r, model::BandDetail);
  addStatic(r, d, "ASSET TAG", "Caption", 0, 2, 120, 12);
  addField(r, d, "Asset ID", "$F{asset_id}", "", 0, 18, 120, 14);
  addField(r, d, "Owner", "$F{owner}", "Caption", 0, 36, 120, 12);
  addQRCode(r, d, "Asset QR", "$F{asset_url}", 140, 4, 64, 64);
  return r;
}

Report buildProductLabel(std::string_view name) {
  Report r = buildLabelPage(name, "product-label", 216, 144);
  SetHeight(r, model::BandDetail, 108);
  std::string d = BandId(r, model::BandDetail);
  addField(r, d, "Product", "$F{product_name}", "Heading2", 0, 4, 180, 18);
  addField(r, d, "Price", "$F{price}", "", 0, 24, 180, 12);
  // UPC-A encodes digits only, so the upc field has to hold a numeric code, unlike the Code128
  // fields of the other labels.
  addBarcode(r, d, "UPC", "$F{upc}", "UPC-A", 0, 48, 180, 45);
  return r;
}

Report buildVisitorBadge(std::string_view name) {
  Report r = buildLabelPage(name, "visitor-badge", 288, 216);
  // 216 less 36, the whole printable height. The text is 160 wide to stay clear of the QR code at
  // 170, and the barcode begins at 120, below the code's end at 32 + 80 = 112.
  SetHeight(r, model::BandDetail, 180);
  std::string d = BandId(r, model::BandDetail);
  addStatic(r, d, "VISITOR", "Heading1", 0, 4, 250, 24);
  addField(r, d, "Name", "$F{visitor_name}", "Heading2", 0, 32, 160, 18);
  addField(r, d, "Company", "$F{company}", "", 0, 54, 160, 14);
  addField(r, d, "Host", "$F{host_name}", "Caption", 0, 74, 160, 12);
  addQRCode(r, d, "Badge QR", "$F{badge_token}", 170, 32, 80, 80);
  addBarcode(r, d, "Badge ID", "$F{badge_id}", "Code128", 0, 120, 250, 40);
  return r;
}

}  // namespace orvane::templatex
