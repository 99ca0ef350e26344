/*
 * Checks the template catalogue from three sides: the list and lookups over built-in and user
 * folders, the builder functions called directly, and the designs run through the report runtime.
 * Catalogue tests start at NewManager, with an empty folder name when the built-ins are to stand
 * alone; the user folder test writes its files first, because the catalogue is read during that
 * call. Builder tests walk one shared table of ids, builders and themes, so a new builder needs a
 * row there to be covered. Runtime tests compile a report, fill it with JSON rows and search the
 * printed text for expected words.
 */
#include "templatex/templatex.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"
#include "resources/resources.h"
#include "theme/preview.h"
#include "theme/theme.h"

namespace orvane::templatex {
namespace {

using model::Report;

// A scratch folder that lives as long as the object. A manager reading from it must be done with
// the files before the object goes out of scope, since the destructor removes the whole tree.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a local array; a
    // pointer to a string literal could not be modified.
    char tmpl[] = "/tmp/orvane-templatex-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error_code, remove_all reports file errors through ec. The other overload would
    // throw them, and an exception leaving a destructor ends the process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // The path is relative to the scratch folder and may name subfolders, which are created first
  // because ofstream does not make them. Binary mode keeps the bytes as given, byte-order marks
  // included. The stream is a temporary, so the file is flushed and closed when the statement
  // ends, before a manager can read it.
  void Write(const std::string& rel, const std::string& data) const {
    std::filesystem::path p = std::filesystem::path(path_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }

 private:
  std::string path_;
};

TEST(Catalogue, BuiltinListOrderPreviewsAndMarks) {
  auto m = NewManager("");
  std::vector<std::string> names;
  std::set<std::string> withPreview;
  for (const Info& info : m->List()) {
    names.push_back(info.name);
    if (info.hasPreview) withPreview.insert(info.id);
    EXPECT_EQ(info.version, "1.0");
    EXPECT_EQ(info.thumbnail, "preview.png");
  }
  // The names run by category first, so the alphabet starts over wherever a category ends: after
  // Statistics, Invoice, GIS Report and Grouped Report. A template moved to another category
  // changes this list even if its name stays.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Cross Tab", "Statistics", "Dashboard", "Executive Summary", "Invoice",
                       "Atlas", "GIS Report", "Blank", "Grouped Report", "Asset Tag",
                       "Inventory Label", "Product Label", "QR Certificate", "Shipping Label",
                       "Visitor Badge"}));
  // One set is held against three sources: the hasPreview flags of the list, the byte-order marks
  // on the metadata files and the embedded pictures. Adding or dropping a picture means changing
  // all of them together.
  std::set<std::string> nine = {"blank",    "gis-report", "executive-summary",
                                "dashboard", "grouped-report", "invoice",
                                "atlas",    "cross-tab",  "statistics"};
  EXPECT_EQ(withPreview, nine);

  // Embedded files: the mark on exactly the nine, each picture drawn from its own template's
  // layout, and no two alike.
  std::set<std::string> marked, pictures;
  std::map<std::string, std::string> pngs;
  for (const auto& f : resources::Under("templates")) {
    std::filesystem::path p(f.path);
    // An embedded template is known by its folder: "templates/invoice/preview.png" gives
    // "invoice", the same id that Instantiate takes below.
    std::string id = p.parent_path().filename().string();
    // The mark is the UTF-8 byte-order mark, the three bytes EF BB BF at the start of the file.
    if (p.filename() == "metadata.json" && f.data.starts_with("\xEF\xBB\xBF")) marked.insert(id);
    if (p.filename() == "preview.png") {
      pictures.insert(id);
      pngs[id] = f.data;
      auto built = m->Instantiate(id, "");
      ASSERT_TRUE(built) << id;
      // The comparison is byte for byte, so a change to a builder's layout, or to how the preview
      // is drawn, fails here until the stored picture is made again.
      EXPECT_EQ(f.data, theme::LayoutPreviewPNG(*built))
          << id << ": run orvane_template_preview on the template folders";
    }
    // No embedded template brings a stored document, so the built-ins get their layout from a
    // builder or from the plain new report.
    EXPECT_NE(p.filename(), "project.json");
  }
  EXPECT_EQ(marked, nine);
  EXPECT_EQ(pictures, nine);
  // Starting b one past a compares each pair once and never a picture with itself; nine pictures
  // give 36 pairs.
  for (auto a = pngs.begin(); a != pngs.end(); ++a) {
    for (auto b = std::next(a); b != pngs.end(); ++b) {
      EXPECT_NE(a->second, b->second) << a->first << " and " << b->first;
    }
  }
  // Lookup ignores case and surrounding spaces. The description expected next is the embedded
  // file's, which differs from the fixed table's text for this id, so it shows that the embedded
  // file wins when both exist.
  ASSERT_TRUE(m->Get(" Cross-Tab "));
  EXPECT_EQ(m->Get("cross-tab")->description,
            "JasperReports crosstab with row/column groups and measures");
  auto png = m->PreviewPNG(" INVOICE ");
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, pngs["invoice"]);
  EXPECT_FALSE(m->PreviewPNG("shipping-label"));

  // The fixed table stands in for missing files, with its own cross-tab text.
  const auto& table = BuiltinTable();
  ASSERT_EQ(table.size(), 15u);
  // Cross-tab is the one entry whose table text is expected to differ from the catalogue's. The
  // other fourteen must be kept the same in both places, or a missing file would change what the
  // user reads.
  for (const auto& md : table) {
    auto got = m->Get(md.id);
    ASSERT_TRUE(got) << md.id;
    EXPECT_EQ(got->name, md.name);
    EXPECT_EQ(got->defaultTheme, md.defaultTheme);
    if (md.id == "cross-tab") {
      EXPECT_EQ(md.description, "Cross-tabulation / matrix layout");
    } else {
      EXPECT_EQ(got->description, md.description) << md.id;
    }
  }
}

// Covers the fallbacks of id and name. An empty id means the blank template; an empty or all-space
// name gives the template's own name, or "Untitled Report" for blank. So " BLANK " with "   " ends
// as "Untitled Report", while "gis-report" with "" ends as "GIS Report".
TEST(Catalogue, InstantiateTable) {
  auto m = NewManager("");
  struct Case {
    std::string id, name, wantName, wantTemplate, wantTheme;
  };
  for (const Case& c : std::vector<Case>{
           {" BLANK ", "   ", "Untitled Report", "blank", "classic"},
           {"", "Mine", "Mine", "blank", "classic"},
           {"Invoice", "Bill", "Bill", "invoice", "corporate"},
           {"gis-report", "", "GIS Report", "gis-report", "gis"},
           {"visitor-badge", "", "Visitor Badge", "visitor-badge", "classic"},
       }) {
    auto r = m->Instantiate(c.id, c.name);
    ASSERT_TRUE(r) << c.id << ": " << r.error().message();
    EXPECT_EQ(r->name, c.wantName) << c.id;
    EXPECT_EQ(r->templateId, c.wantTemplate) << c.id;
    EXPECT_EQ(r->themeName, c.wantTheme) << c.id;
  }
  auto gis = m->Instantiate("gis-report", "");
  ASSERT_TRUE(gis);
  std::string mapId;
  for (const auto& [id, e] : gis->elements) {
    if (e.type == model::ElementMap) mapId = id;
  }
  // Needed before the loop below: with no map found, mapId would be empty and a legend or scale
  // bar tied to nothing would still compare equal.
  ASSERT_FALSE(mapId.empty());
  for (const auto& [id, e] : gis->elements) {
    if (e.type == model::ElementLegend || e.type == model::ElementScaleBar) {
      EXPECT_EQ(e.mapElementId, mapId) << e.type;
    }
    // The north arrow stands on its own, unlike the legend and the scale bar, which carry the id
    // of the map they describe.
    if (e.type == model::ElementNorthArrow) {
      EXPECT_EQ(e.mapElementId, "");
    }
  }
  // An unknown id is an error that quotes the id; it does not fall back to blank as the empty id
  // does.
  auto nope = m->Instantiate("nope", "x");
  ASSERT_FALSE(nope);
  EXPECT_EQ(nope.error().message(), "unknown template \"nope\"");
}

// A built-in template declares the fields its texts, columns, crosstab and groups name, so the
// new report compiles before any data source is bound.
TEST(Catalogue, BuiltinsDeclareTheFieldsTheyName) {
  auto m = NewManager("");
  // Flattens the declared fields to "name:class" in their stored order, so one comparison checks
  // names, classes and order. A failed Instantiate is recorded with EXPECT because ASSERT cannot
  // be used in a function that returns a value; the list is then empty.
  auto fieldsOf = [&](std::string_view id) {
    std::vector<std::string> out;
    auto r = m->Instantiate(id, "");
    EXPECT_TRUE(r) << id;
    if (r) {
      for (const auto& f : r->fields) out.push_back(f.name + ":" + f.class_);
    }
    return out;
  };
  using V = std::vector<std::string>;
  const std::string S = ":java.lang.String";
  EXPECT_EQ(fieldsOf("gis-report"), (V{"name" + S, "value" + S, "category" + S, "notes" + S}));
  // row and column are group fields and get String; value is a measure that is not a count and
  // gets Double. The same name in the GIS report above is a String.
  EXPECT_EQ(fieldsOf("cross-tab"), (V{"row" + S, "column" + S, "value:java.lang.Double"}));
  // The group's field comes once, although its header text names it too.
  EXPECT_EQ(fieldsOf("grouped-report"), (V{"category" + S}));
  EXPECT_EQ(fieldsOf("asset-tag"), (V{"asset_id" + S, "owner" + S, "asset_url" + S}));
  // A template that names no fields must come out with none declared.
  EXPECT_EQ(fieldsOf("dashboard"), V{});
  EXPECT_EQ(fieldsOf("blank"), V{});

  // Fields the report declares already are kept as they are and not repeated.
  Report r = buildStatistics("s");
  r.fields.push_back(model::Field{"f1", "value", "java.lang.Integer", "integer", ""});
  DeclareNamedFields(r);
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[0].class_, "java.lang.Integer");
  EXPECT_EQ(r.fields[1].name, "metric");
}

// Each folder written here sets up one case of loading or instantiating, and all are read by one
// NewManager call. A broken folder must therefore not keep its neighbours from loading.
TEST(Catalogue, UserFolders) {
  TempDir dir;
  // No id is given, so the catalogue makes one in lower case, "field kit". Folder and template
  // name are the same here, so this case does not tell which of the two it is taken from.
  dir.Write("Field Kit/metadata.json", R"({"name":"Field Kit","category":"Custom"})");
  // A byte-order mark must not hide a user template; no project: the built-in layout.
  dir.Write("inv/metadata.json",
            "\xEF\xBB\xBF{\"name\":\"My Invoice\",\"id\":\"invoice\",\"category\":\"Business\"}");
  dir.Write("plain/metadata.json", R"({"name":"Plain","id":"Plain-One","defaultTheme":"dark"})");
  dir.Write("stored/metadata.json", R"({"name":"Stored","id":"stored","defaultTheme":"modern"})");
  Report stored = model::NewReport("Kept Name");
  // The theme is emptied so that the template's defaultTheme has a gap to fill; NewReport sets one
  // of its own.
  stored.themeName.clear();
  dir.Write("stored/project.json", json::Marshal(stored));
  dir.Write("nodefault/metadata.json", R"({"name":"No Default","id":"nodefault"})");
  Report stored2 = model::NewReport("Other");
  stored2.themeName.clear();
  dir.Write("nodefault/project.json", json::Marshal(stored2));
  dir.Write("broken/metadata.json", R"({"name":"Broken","id":"broken"})");
  dir.Write("broken/project.json", "{not json");
  // Blank is special: its stored document is not used. If it were, the name would come out as
  // "Ignored", just as the "stored" folder keeps "Kept Name".
  dir.Write("blank/metadata.json", R"({"name":"My Blank","id":"blank"})");
  dir.Write("blank/project.json", json::Marshal(model::NewReport("Ignored")));
  dir.Write("empty/metadata.json", R"({"name":"Empty Pic","id":"empty"})");
  // A picture file of zero bytes counts as no picture.
  dir.Write("empty/preview.png", "");
  // The name is a number where a string is expected, so the metadata is refused and the folder
  // gives no entry.
  dir.Write("bad/metadata.json", R"({"name": 3})");
  // A file lying directly in the user folder belongs to no template and must not disturb the
  // loading.
  dir.Write("loose.json", "{}");

  auto m = NewManager(dir.path());
  auto kit = m->Get("field kit");
  ASSERT_TRUE(kit);
  EXPECT_EQ(kit->id, "field kit");
  EXPECT_EQ(kit->version, "");
  EXPECT_FALSE(m->Get("bad"));

  bool sawInvoice = false, sawEmpty = false;
  for (const Info& info : m->List()) {
    if (info.id == "invoice") {
      sawInvoice = true;
      EXPECT_EQ(info.name, "My Invoice");
      EXPECT_TRUE(info.hasPreview);  // the built-in picture stays
    }
    if (info.id == "empty") {
      sawEmpty = true;
      EXPECT_FALSE(info.hasPreview);
    }
  }
  // The checks inside the loop run only if the entry is listed, so these flags make a missing
  // entry fail instead of passing unnoticed.
  EXPECT_TRUE(sawInvoice);
  EXPECT_TRUE(sawEmpty);

  auto inv = m->Instantiate("invoice", "");
  ASSERT_TRUE(inv);
  // Name and layout come from different places: the user's metadata supplies the name, the
  // built-in builder the eight elements.
  EXPECT_EQ(inv->name, "My Invoice");
  EXPECT_EQ(inv->elements.size(), 8u);

  auto s = m->Instantiate("stored", "");
  ASSERT_TRUE(s);
  // With no name asked for, the stored one stays. The uuid is replaced, since two reports made
  // from one template would otherwise share it.
  EXPECT_EQ(s->name, "Kept Name");
  EXPECT_EQ(s->themeName, "modern");
  EXPECT_NE(s->uuid, stored.uuid);
  EXPECT_EQ(s->templateId, "stored");
  auto s2 = m->Instantiate("nodefault", "New");
  ASSERT_TRUE(s2);
  // A name passed in beats the stored "Other". Neither the document nor the metadata names a
  // theme, so "classic" is the last resort.
  EXPECT_EQ(s2->name, "New");
  EXPECT_EQ(s2->themeName, "classic");

  // A stored document that cannot be parsed is reported, not passed over for a plain report. The
  // fixed prefix tells the user which of the template's files is at fault.
  auto b = m->Instantiate("broken", "");
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().message().starts_with("template project.json: ")) << b.error().message();

  auto p = m->Instantiate("plain-one", "");
  ASSERT_TRUE(p);
  // The entry is found by its lower-cased id, but the report records the id as written in the
  // metadata. There is neither a document nor a builder, so this is the plain new report: seven
  // bands, no elements, and "classic" although the metadata says "dark".
  EXPECT_EQ(p->templateId, "Plain-One");
  EXPECT_EQ(p->themeName, "classic");
  EXPECT_EQ(p->bands.size(), 7u);
  EXPECT_TRUE(p->elements.empty());

  auto blank = m->Instantiate("blank", "");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->name, "Untitled Report");
  EXPECT_EQ(blank->templateId, "blank");

  // A missing user folder leaves the built-ins.
  m->SetUserDir(dir.path() + "/missing");
  // No Reload is called in between, so SetUserDir has to read the catalogue again itself; the user
  // entries are gone and fifteen remain.
  EXPECT_EQ(m->List().size(), 15u);
}

// One builder with the template id and the theme it must write into its report.
struct Built {
  const char* id;
  Report (*build)(std::string_view);
  const char* theme;
};
// Fourteen rows for fifteen templates: blank has no builder of its own. The tests below take their
// cases from here.
const Built kBuilders[] = {
    {"gis-report", buildGISReport, "gis"},
    {"executive-summary", buildExecutiveSummary, "corporate"},
    {"dashboard", buildDashboard, "modern"},
    {"grouped-report", buildGroupedReport, "classic"},
    {"invoice", buildInvoice, "corporate"},
    {"atlas", buildAtlas, "gis"},
    {"cross-tab", buildCrossTab, "modern"},
    {"statistics", buildStatistics, "minimal"},
    {"qr-certificate", buildQRCertificate, "corporate"},
    {"shipping-label", buildShippingLabel, "classic"},
    {"inventory-label", buildInventoryLabel, "classic"},
    {"asset-tag", buildAssetTag, "classic"},
    {"product-label", buildProductLabel, "classic"},
    {"visitor-badge", buildVisitorBadge, "classic"},
};

// Gathers the ids of the report and of its bands, groups, parameters, elements, table columns and
// crosstab parts. A new kind of part with its own id must be added here, or the test for shared
// ids will miss it.
std::set<std::string> Ids(const Report& r) {
  std::set<std::string> ids = {r.uuid};
  for (const auto& b : r.bands) ids.insert(b.id);
  for (const auto& g : r.groups) ids.insert(g.id);
  for (const auto& p : r.parameters) ids.insert(p.id);
  for (const auto& [id, e] : r.elements) {
    ids.insert(id);
    for (const auto& c : e.columns) ids.insert(c.id);
    for (const auto& g : e.crosstabRowGroups) ids.insert(g.id);
    for (const auto& g : e.crosstabColumnGroups) ids.insert(g.id);
    for (const auto& g : e.crosstabMeasures) ids.insert(g.id);
  }
  return ids;
}

TEST(Builders, NamesThemesBandsAndFreshIds) {
  for (const Built& b : kBuilders) {
    Report r = b.build("Q3");
    EXPECT_EQ(r.name, "Q3") << b.id;
    EXPECT_EQ(r.themeName, b.theme) << b.id;
    EXPECT_EQ(r.templateId, b.id);
    if (std::string_view(b.id) == "grouped-report") {
      // The usual seven bands plus a header and a footer for the group.
      ASSERT_EQ(r.bands.size(), 9u);
      size_t d = 0;
      for (size_t i = 0; i < r.bands.size(); i++) {
        if (r.bands[i].type == model::BandDetail) d = i;
      }
      // Proves that a Detail band was found past the first place, which keeps d - 1 in range. The
      // group's bands must enclose Detail directly, header before and footer after.
      ASSERT_GT(d, 0u);
      EXPECT_EQ(r.bands[d - 1].name, "Category Header");
      EXPECT_EQ(r.bands[d + 1].name, "Category Footer");
    } else {
      EXPECT_EQ(r.bands.size(), 7u) << b.id;
    }
    // Two builds share no identifier.
    Report again = b.build("Q3");
    // Both reports are built with the same name, so ids derived from the name would clash here.
    std::set<std::string> a = Ids(r), c = Ids(again);
    for (const auto& id : a) EXPECT_EQ(c.count(id), 0u) << b.id << " " << id;
    // Every element lies within its band.
    for (const auto& band : r.bands) {
      for (const auto& id : band.items) {
        // at() throws if a band lists an id that the report has no element for, so this also
        // checks that the two agree.
        const auto& e = r.elements.at(id);
        EXPECT_LE(e.bounds.y + e.bounds.height, band.height) << b.id << " " << e.name;
      }
    }
  }
}

TEST(Builders, ItemsFollowTableRowsAndBindings) {
  Report r = buildQRCertificate("x");
  const model::Band* detail = model::BandByType(r, model::BandDetail);
  std::vector<std::string> names;
  for (const auto& id : detail->items) names.push_back(r.elements.at(id).name);
  EXPECT_EQ(names, (std::vector<std::string>{"This certifies that", "Recipient", "Course", "Date",
                                             "Verify QR", "Scan to verify"}));
  // A text that is exactly one field reference is kept in three forms that must agree: the
  // placeholder "<Recipient>", the expression and the parsed binding.
  const auto& recipient = r.elements.at(detail->items[1]);
  EXPECT_EQ(recipient.text, "<Recipient>");
  EXPECT_EQ(recipient.expression, "$F{recipient_name}");
  EXPECT_EQ(recipient.binding.type, "field");
  EXPECT_EQ(recipient.binding.field, "recipient_name");

  Report g = buildGISReport("x");
  const model::Band* footer = model::BandByType(g, model::BandPageFooter);
  ASSERT_EQ(footer->items.size(), 2u);
  EXPECT_EQ(g.elements.at(footer->items[0]).text, "<Generated>");
  const auto& page = g.elements.at(footer->items[1]);
  EXPECT_EQ(page.text, "<Page>");
  // The page number text is not a plain field reference, so its binding stays empty and the
  // expression alone carries it.
  EXPECT_EQ(page.binding.type, "");
  EXPECT_EQ(g.parameters.size(), 2u);

  // What prints once for the report stands in the Summary: the dashboard's charts, the GIS
  // report's map with its legend, north arrow and scale bar; the Detail band is left empty.
  Report d = buildDashboard("x");
  EXPECT_TRUE(model::BandByType(d, model::BandDetail)->items.empty());
  EXPECT_EQ(model::BandByType(d, model::BandDetail)->height, 0);
  const model::Band* ds = model::BandByType(d, model::BandSummary);
  ASSERT_EQ(ds->items.size(), 4u);
  for (const auto& id : ds->items) EXPECT_EQ(d.elements.at(id).type, model::ElementChart);
  EXPECT_EQ(d.elements.at(ds->items[3]).bounds.x, 370);
  EXPECT_EQ(d.elements.at(ds->items[3]).bounds.y, 198);
  EXPECT_TRUE(model::BandByType(g, model::BandDetail)->items.empty());
  std::vector<std::string> kinds;
  for (const auto& id : model::BandByType(g, model::BandSummary)->items) {
    kinds.push_back(g.elements.at(id).type);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"map", "legend", "northArrow", "scaleBar",
                                             "staticText", "staticText", "staticText", "table"}));

  Report inv = buildInvoice("x");
  EXPECT_EQ(model::BandByType(inv, model::BandDetail)->height, 68);
  Report atlas = buildAtlas("x");
  // JasperReports refuses a design whose margins, page and column headers and footers and detail
  // do not fit the page height together. Title and summary do not count towards that sum, so they
  // are skipped here.
  double total = atlas.page.marginTop + atlas.page.marginBottom;
  for (const auto& band : atlas.bands) {
    if (band.type != model::BandTitle && band.type != model::BandSummary) total += band.height;
  }
  EXPECT_LE(total, atlas.page.height);
}

TEST(Builders, Labels) {
  for (const Built& b : kBuilders) {
    // Picks five of the table's rows: three ids end in "-label", and the asset tag and visitor
    // badge are named one by one. A new label with another ending must be added here.
    if (!std::string_view(b.id).ends_with("-label") && std::string_view(b.id) != "asset-tag" &&
        std::string_view(b.id) != "visitor-badge") {
      continue;
    }
    Report r = b.build("L");
    int zero = 0;
    for (const auto& band : r.bands) {
      if (band.height == 0) zero++;
      if (band.type != model::BandDetail) {
        EXPECT_TRUE(band.items.empty()) << b.id;
      }
    }
    // Six of the seven bands are flat and hold nothing, so the whole label stands in Detail and
    // prints once per data row.
    EXPECT_EQ(zero, 6) << b.id;
    // Labels are marked Portrait even when wider than tall, as the asset tag is at 252 by 108.
    EXPECT_EQ(r.page.orientation, "Portrait") << b.id;
    for (const auto& [id, e] : r.elements) {
      // x counts from the left margin, so the limit is the column width and not the page width:
      // 288 less 18 on either side leaves 252 for the shipping label.
      EXPECT_LE(e.bounds.x + e.bounds.width, r.page.columnWidth) << b.id << " " << e.name;
      if (e.type == model::ElementBarcode) {
        EXPECT_EQ(e.barcodeSymbology,
                  std::string_view(b.id) == "product-label" ? "UPC-A" : "Code128");
      }
    }
  }
  Report s = buildShippingLabel("s");
  EXPECT_EQ(s.page.width, 288);
  EXPECT_EQ(s.page.height, 432);
  EXPECT_EQ(s.page.marginLeft, 18);
  EXPECT_EQ(s.page.marginTop, 18);
  EXPECT_EQ(s.page.columnWidth, 252);
  Report a = buildAssetTag("a");
  EXPECT_EQ(a.page.width, 252);
  EXPECT_EQ(a.page.height, 108);
}

// Every template, themed as the service themes a new report and with nothing added, compiles;
// labels and the invoice's table print their rows.
using TemplateRuntimeTest = jrxml::RuntimeFixture;

TEST_F(TemplateRuntimeTest, EveryTemplateCompilesAndLabelsPrint) {
  auto m = NewManager("");
  theme::Manager themes;
  // One row carries the fields of all the templates listed in expect, so the same data can fill
  // any of them.
  nlohmann::json row = {
      {"recipient_name", "Ada Lovelace"}, {"ship_address", "1 Main St"},
      {"ship_city", "Springfield"},       {"tracking_number", "TRK123456"},
      {"tracking_url", "https://t.example/1"}, {"sku", "SKU42"},
      {"description", "Widget"},          {"asset_id", "AS-7"},
      {"owner", "IT Dept"},               {"asset_url", "https://a.example/7"},
      {"product_name", "Gizmo"},          {"price", "9.99"},
      {"upc", "036000291452"},            {"visitor_name", "Grace Hopper"},
      {"company", "Navy"},                {"host_name", "Alan"},
      {"badge_token", "tok"},             {"badge_id", "B1001"},
      {"course_name", "Compilers"},       {"completion_date", "2026-12-15"},
      {"certificate_url", "https://c.example/9"}, {"certificate_id", "C-9"},
      {"qty", "2"},                       {"rate", "4.50"},
      {"amount", "9.00"}};
  // Fixed texts stand next to values from the row, so both the layout and the field bindings are
  // checked. A template not listed here is compiled but not filled.
  std::map<std::string, std::vector<std::string>> expect = {
      {"shipping-label", {"SHIP TO", "Ada Lovelace", "TRK123456"}},
      {"inventory-label", {"INVENTORY", "SKU42", "Widget"}},
      {"asset-tag", {"ASSET TAG", "AS-7", "IT Dept"}},
      {"product-label", {"Gizmo", "9.99"}},
      {"visitor-badge", {"VISITOR", "Grace Hopper", "Navy"}},
      {"qr-certificate", {"Certificate of Completion", "Ada Lovelace", "Compilers", "C-9"}},
      {"invoice", {"INVOICE", "Description", "Widget", "9.00"}},
  };
  for (const Info& info : m->List()) {
    auto r = m->Instantiate(info.id, "");
    ASSERT_TRUE(r) << info.id;
    auto t = themes.Get(r->themeName);
    ASSERT_TRUE(t) << r->themeName;
    theme::Apply(&*r, *t);
    std::string jasper = Compile(*r, info.id);
    EXPECT_FALSE(jasper.empty()) << info.id;
    auto want = expect.find(info.id);
    // An empty jasper has already been reported above; filling it would add nothing but a second
    // failure.
    if (want == expect.end() || jasper.empty()) continue;
    std::string text = FillText(jasper, nlohmann::json::array({row}));
    for (const auto& w : want->second) {
      EXPECT_NE(text.find(w), std::string::npos) << info.id << ": " << w << "\n" << text;
    }
  }
}

// Page totals are filled after the last page: every template footer that prints page numbers,
// and both inserts, read "Page i of n" with n the PDF's own page count.
TEST_F(TemplateRuntimeTest, PageTotalsCountThePages) {
  auto m = NewManager("");
  // Thirty rows in a 100-point detail band need 3000 points, which spreads the report over several
  // pages.
  nlohmann::json rows = nlohmann::json::array();
  for (int i = 0; i < 30; ++i) rows.push_back({{"n", i}});
  auto prints = [](const model::Element& e) {
    return e.expression.find("MASTER_TOTAL_PAGES") != std::string::npos;
  };
  // Takes the report by value, so the cuts made here do not reach the caller's copy. What remains
  // is a page footer over plain rows, which makes the page count depend on the rows alone.
  auto fill = [&](model::Report r, const std::string& stem) {
    // Only the page footer's elements stay, and a 100-point detail band for the rows.
    const model::Band* footer = model::BandByType(r, model::BandPageFooter);
    // footer points into r.bands. It stays good while elements are erased, but must not be used
    // once bands are erased further down, as that can move them.
    std::erase_if(r.elements, [&](const auto& kv) { return kv.second.bandId != footer->id; });
    // The item lists have to follow the erased elements: other bands are emptied, and the footer
    // is refilled from what is left in the map.
    for (model::Band& b : r.bands) {
      b.items.clear();
      if (b.id != footer->id) continue;
      for (const auto& kv : r.elements) b.items.push_back(kv.first);
    }
    // The rows hold nothing but n, so the query, fields, variables and groups of the template go.
    // The group bands are erased next, since their groups no longer exist.
    r.query = {};
    r.queryString.clear();
    r.fields.clear();
    r.parameters.clear();
    r.calculatedFields.clear();
    r.variables.clear();
    r.groups.clear();
    std::erase_if(r.bands, [](const model::Band& b) {
      return b.type == model::BandGroupHeader || b.type == model::BandGroupFooter ||
             b.type == model::BandGroupColumnHeader;
    });
    // Detail is looked up after the erase, because an earlier pointer could now stand for another
    // band.
    model::BandByType(r, model::BandDetail)->height = 100;
    return FillText(Compile(r, stem), rows);
  };
  // A form feed ends each printed page, so counting them gives n. With three pages and an empty
  // needle it looks for "Page 1 of 3", "Page 2 of 3" and "Page 3 of 3"; otherwise for the needle
  // followed by 3. A failed ASSERT leaves this lambda but not the test.
  auto expectPages = [](const std::string& text, const std::string& what, std::string needle) {
    int pages = static_cast<int>(std::count(text.begin(), text.end(), '\f'));
    ASSERT_GE(pages, 2) << what << "\n" << text;
    for (int i = 1; i <= pages; ++i) {
      std::string want = needle.empty() ? "Page " + std::to_string(i) + " of " + std::to_string(pages)
                                        : needle + std::to_string(pages);
      EXPECT_NE(text.find(want), std::string::npos) << what << ": " << want << "\n" << text;
    }
  };
  int templates = 0;
  for (const Info& info : m->List()) {
    auto r = m->Instantiate(info.id, "");
    ASSERT_TRUE(r) << info.id;
    bool any = false;
    for (const auto& [id, e] : r->elements) {
      if (!prints(e)) continue;
      any = true;
      EXPECT_EQ(e.evaluationTime, "Master") << info.id;
    }
    if (!any) continue;
    ++templates;
    expectPages(fill(*r, info.id), info.id, "");
  }
  // Guards against the loop passing because no template prints page numbers at all.
  EXPECT_GE(templates, 3);

  // The two inserts as the Insert menu places them.
  model::Report r = model::NewReport("Inserts");
  const model::Band* footer = model::BandByType(r, model::BandPageFooter);
  // The same variable is reached in two ways: total through its binding, xOfY through a written
  // expression. Their boxes run from 0 to 60 and from 100 to 260, so the printed texts stay apart.
  model::Element total = model::NewElement(model::ElementField, footer->id, 0, 0);
  total.bounds = {0, 0, 60, 16};
  total.binding = model::Expression{.type = "variable", .variable = "MASTER_TOTAL_PAGES"};
  total.evaluationTime = "Master";
  model::Element xOfY = model::NewElement(model::ElementField, footer->id, 100, 0);
  xOfY.bounds = {100, 0, 160, 16};
  xOfY.expression = std::string(model::kPageOfPagesExpression);
  xOfY.evaluationTime = "Master";
  model::AddElement(r, std::move(total));
  model::AddElement(r, std::move(xOfY));
  std::string text = fill(r, "inserts");
  expectPages(text, "Page X of Y", "");
  int pages = static_cast<int>(std::count(text.begin(), text.end(), '\f'));
  // Total Pages prints the count alone on every page, next to "Page i of n".
  size_t at = 0;
  // at marks the start of page i, and sheet is the text from there up to the form feed.
  for (int i = 1; i <= pages; ++i) {
    size_t page = text.find("Page " + std::to_string(i) + " of ", at);
    ASSERT_NE(page, std::string::npos);
    size_t end = text.find('\f', page);
    std::string sheet = text.substr(at, end - at);
    std::string xy = "Page " + std::to_string(i) + " of " + std::to_string(pages);
    // "Page 1 of 3" contains the total itself, so it is cut out first; the 3 still found on the
    // sheet must then come from the Total Pages element.
    sheet.erase(sheet.find(xy), xy.size());
    EXPECT_NE(sheet.find(std::to_string(pages)), std::string::npos) << i << "\n" << sheet;
    at = end + 1;
  }
}

}  // namespace
}  // namespace orvane::templatex
