// A saved design of every element kind, filled by the designer's preview and, as a JasperReports
// server or a user's program fills it, by a plain Java program on JasperReports' jars and the
// report extension alone (from the .jrxml and from the .jasper): the same words and numbers, every
// font embedded, the same pictures. Designs saved before the designer named the report fonts and
// print settings itself print so too, with jasperreports-fonts beside the extension or without;
// a report without the designer's property prints the same with the extension as without it.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "base/strings.h"
#include "compile/engine.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/crosstab.h"
#include "model/new_report.h"
#include "model/report_fonts.h"
#include "platform/sqldb/sqldb.h"
#include "preview/engine.h"
#include "preview/print_compare.h"
#include "sqldialect/dialect.h"
#include "storage/project_store.h"

namespace orvane::preview {
namespace {

namespace sqldb = platform::sqldb;
namespace sfs = std::filesystem;

// Seven shops, four opened on or after 2023-03-14; dates as the ISO texts SQLite users store.
constexpr const char* kShops = R"sql(
CREATE TABLE shops (name TEXT, city TEXT, opened DATE, sales REAL, lat REAL, lon REAL);
INSERT INTO shops VALUES
  ('Amber', 'Lyon', '2021-06-01', 1200.5, 45.76, 4.84),
  ('Birch', 'Paris', '2023-03-14', 2800, 48.86, 2.35),
  ('Cedar', 'Lyon', '2023-05-20', 900.25, 45.75, 4.85),
  ('Dune', 'Nice', '2022-11-30', 2100, 43.70, 7.27),
  ('Elm', 'Paris', '2024-01-08', 1600, 48.85, 2.36),
  ('Fern', 'Lille', '2023-03-13', 750, 50.63, 3.06),
  ('Gale', 'Nice', '2025-02-02', 3050.75, 43.71, 7.26);
)sql";

class ServerPrint : public jrxml::RuntimeFixture {
 protected:
  model::Element& Add(model::Report& r, std::string_view kind, std::string_view band, model::Rect at) {
    model::Element e = model::NewElement(std::string(kind), model::BandByType(r, band)->id, at.x, at.y);
    e.bounds = at;
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements.at(id);
  }

  static model::Field SQLiteField(std::string name, std::string declared) {
    std::string cls = sqldialect::ForProvider("sqlite").MapJavaClass(declared, declared);
    return model::Field{"", std::move(name), cls, model::DataTypeFromJavaClass(cls), ""};
  }

  // The design: texts in Arabic, Thai and Chinese, a picture named by its project path, a barcode
  // and a QR code, the shops opened since the Date parameter, a bar chart with its values, a
  // crosstab, a map of the shops with its decorations, a sub-report over the same connection, the
  // drawn kinds, a frame, a table, a list and a frequency table.
  model::Report Design(const std::string& project) {
    model::Report sub = *storage::CreateSiblingReport(project, "Cities");
    for (auto& b : sub.bands) b.height = 0;
    sub.dataSource.provider = "sqlite";
    sub.query.mode = std::string(model::QueryModeSQL);
    sub.query.manualSql = "SELECT city, COUNT(*) AS shops FROM shops GROUP BY city ORDER BY city";
    sub.fields = {SQLiteField("city", "TEXT"), SQLiteField("shops", "INTEGER")};
    model::BandByType(sub, model::BandDetail)->height = 14;
    Add(sub, model::ElementField, model::BandDetail, {0, 0, 300, 14}).expression =
        "\"City \" + $F{city} + \": \" + $F{shops}";
    EXPECT_TRUE(storage::SaveSiblingReport(project, &sub));

    model::Report r = model::NewReport("Shops");
    for (auto& b : r.bands) b.height = 0;
    r.dataSource.provider = "sqlite";
    r.query.mode = std::string(model::QueryModeSQL);
    r.query.manualSql = "SELECT name, city, opened, sales, lat, lon FROM shops WHERE opened >= $P{Since} ORDER BY name";
    model::Parameter since;
    since.name = "Since";
    since.type = "Date";
    r.parameters = {since};
    r.fields = {SQLiteField("name", "TEXT"), SQLiteField("city", "TEXT"), SQLiteField("opened", "DATE"),
                SQLiteField("sales", "REAL"), SQLiteField("lat", "REAL"), SQLiteField("lon", "REAL")};

    model::BandByType(r, model::BandTitle)->height = 90;
    Add(r, model::ElementStaticText, model::BandTitle, {0, 0, 250, 20}).text = "متاجرنا في فرنسا";
    Add(r, model::ElementStaticText, model::BandTitle, {0, 22, 250, 20}).text = "ร้านค้าของเราในฝรั่งเศส";
  Add(r, model::ElementStaticText, model::BandTitle, {0, 44, 250, 20}).text = "我们在法国的商店";
    model::Element& logo = Add(r, model::ElementImage, model::BandTitle, {260, 0, 40, 40});
    logo.imageSource = "Static";
    logo.binding.type = "literal";
    logo.binding.literal = "images/logo.png";
    logo.expression = "";
    Add(r, model::ElementBarcode, model::BandTitle, {310, 0, 140, 50}).expression = "\"ORV-2023-14\"";
    Add(r, model::ElementQRCode, model::BandTitle, {460, 0, 80, 80}).expression = "\"https://example.org/shops\"";

    model::BandByType(r, model::BandDetail)->height = 14;
    Add(r, model::ElementField, model::BandDetail, {0, 0, 120, 14}).expression = "$F{name}";
    Add(r, model::ElementField, model::BandDetail, {120, 0, 120, 14}).expression = "$F{city}";
    model::Element& opened = Add(r, model::ElementField, model::BandDetail, {240, 0, 120, 14});
    opened.expression = "$F{opened}";
    opened.pattern = "yyyy-MM-dd";
    Add(r, model::ElementField, model::BandDetail, {360, 0, 120, 14}).expression = "$F{sales}";

    model::BandByType(r, model::BandSummary)->height = 440;
    model::Element& chart = Add(r, model::ElementChart, model::BandSummary, {0, 10, 300, 200});
    chart.categoryExpression = "name";
    chart.series = {model::ChartSeries{.id = "s", .name = "Sales", .valueExpression = "sales"}};
    chart.showLabels = true;
    model::Element& map = Add(r, model::ElementMap, model::BandSummary, {310, 10, 200, 200});
    map.locationSource = "coordinates";
    map.latitudeField = "lat";
    map.longitudeField = "lon";
    map.symbology->singleSymbol.fillColor = "#d03030";
    map.symbology->singleSymbol.opacity = 1;
    model::Element& cross = Add(r, model::ElementCrosstab, model::BandSummary, {0, 220, 300, 60});
    cross.crosstabRowGroups = {model::CrosstabGroup{.name = "city", .field = "city"}};
    cross.crosstabColumnGroups = {model::CrosstabGroup{.name = "name", .field = "name"}};
    cross.crosstabMeasures = {model::CrosstabMeasure{.name = "Sales", .field = "sales", .calculation = "Sum"}};
    cross.crosstabCellWidth = 45;
    model::EnsureCrosstabDefaults(cross);
    model::Element& cities = Add(r, model::ElementSubreport, model::BandSummary, {0, 300, 300, 60});
    cities.subreportReportKey = sub.artifactBase;
    cities.subreportDataSource = "same";
    // Beside them the drawn kinds, the map's decorations, a table, a list and a frequency table.
    const std::string mapId = map.id;
    Add(r, model::ElementLegend, model::BandSummary, {515, 10, 57, 60}).mapElementId = mapId;
    Add(r, model::ElementNorthArrow, model::BandSummary, {515, 75, 30, 30}).mapElementId = mapId;
    Add(r, model::ElementScaleBar, model::BandSummary, {515, 110, 57, 24}).mapElementId = mapId;
    Add(r, model::ElementLine, model::BandSummary, {310, 220, 262, 1});
    Add(r, model::ElementRectangle, model::BandSummary, {310, 226, 60, 24});
    Add(r, model::ElementRoundedRectangle, model::BandSummary, {380, 226, 60, 24});
    Add(r, model::ElementEllipse, model::BandSummary, {450, 226, 60, 24});
    Add(r, model::ElementFrame, model::BandSummary, {310, 256, 262, 36});
    Add(r, model::ElementTable, model::BandSummary, {310, 300, 262, 34}).columns = {
        model::TableColumn{.header = "Last shop", .fieldName = "name", .width = 131},
        model::TableColumn{.header = "Its sales", .fieldName = "sales", .width = 131}};
    Add(r, model::ElementFrequencyTable, model::BandSummary, {310, 340, 262, 95})
        .categoryExpression = "$F{city}";
    Add(r, model::ElementList, model::BandSummary, {0, 370, 300, 60}).columns = {
        model::TableColumn{.header = "Shop", .fieldName = "name", .width = 150},
        model::TableColumn{.header = "Town", .fieldName = "city", .width = 150}};
    return r;
  }
};

TEST_F(ServerPrint, ASavedDesignPrintsOnAServerAsInThePreview) {
  const std::string project = Path("shops");
  sfs::create_directories(project + "/images");
  sfs::rename(WritePixelPNG("logo.png"), project + "/images/logo.png");
  const std::string db = Path("shops.db");
  {
    auto opened = sqldb::DB::Open("sqlite", {{"path", db}, {"mode", "rwc"}});
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE((*opened)->Exec(sqldb::Context::Background(), kShops));
    (*opened)->Close();
  }
  model::Report r = Design(project);
  storage::ProjectStore store;
  ASSERT_TRUE(store.Save(project, &r));
  compile::Engine compiler(*runtime_);
  compile::Result saved = compiler.CompileProjectInto(store, project, project, &r);
  ASSERT_TRUE(saved.ok) << (saved.error ? saved.error->Text() : "");

  // The designer's preview.
  auto engine = Engine::Make(*runtime_, "");
  ASSERT_TRUE(engine);
  const std::map<std::string, ParamValue> since = {{"Since", ParamValue{.type = "Date", .value = "2023-03-14"}}};
  Result preview = (*engine)->Render(
      &r, Options{.parameters = since, .connection = ConnectionConfig{.provider = "sqlite", .database = db},
                  .projectDir = project});
  ASSERT_TRUE(preview.ok) << preview.JSON().substr(0, 3000);
  const std::string previewPdf = Path("preview.pdf");
  ASSERT_TRUE(fs::WriteFileAtomic(previewPdf, preview.PdfBytes()));
  const printcheck::Printed shown = printcheck::Read(previewPdf);
  for (const char* text : {"Birch", "Cedar", "Elm", "Gale", "2023-03-14", "2025-02-02", "City Lyon: 2"}) {
    EXPECT_NE(shown.text.find(text), std::string::npos) << text << "\n" << shown.text;
  }
  for (const char* left : {"Amber", "Dune", "Fern"}) {
    EXPECT_EQ(shown.text.find(left), std::string::npos) << left << "\n" << shown.text;
  }
  ASSERT_FALSE(shown.pages.empty());

  // The same design outside: JasperReports' jars and the report extension, no runner jar.
  const std::string jars = printcheck::ServerClassPath(*runtime_);
  ASSERT_TRUE(printcheck::BuildServerFill(jars, Path("server")));
  const std::string base = project + "/" + r.artifactBase;
  for (const std::string& design : {base + ".jrxml", base + ".jasper"}) {
    SCOPED_TRACE(design);
    const std::string pdf = Path(sfs::path(design).extension().string().substr(1) + ".pdf");
    ASSERT_TRUE(printcheck::RunServerFill(*runtime_, jars, Path("server"), {design, pdf, db, "Since=2023-03-14"}));
    printcheck::ExpectSame(shown, printcheck::Read(pdf));
  }
}


// People of seven scripts: every name, city and label must print whole.
constexpr const char* kPeople = R"sql(
CREATE TABLE people (name TEXT, city TEXT, label TEXT, n REAL);
INSERT INTO people VALUES
  ('Antonín Dvořák', 'Nelahozeves', 'Skladatel', 3),
  ('Wisława Szymborska', 'Kórnik', 'Poetka', 5),
  ('Οδυσσέας Ελύτης', 'Ηράκλειο', 'Ποιητής', 4),
  ('חיים נחמן ביאליק', 'תל אביב', 'משורר', 2),
  ('रवीन्द्रनाथ ठाकुर', 'कोलकाता', 'कवि', 6),
  ('สุนทรภู่', 'กรุงเทพ', 'กวี', 1),
  ('윤동주', '서울', '시인', 7);
)sql";

constexpr const char* kPeopleWords[] = {
    "Antonín Dvořák", "Nelahozeves", "Skladatel", "Wisława Szymborska", "Kórnik", "Poetka",
    "Οδυσσέας Ελύτης", "Ηράκλειο", "Ποιητής", "חיים נחמן ביאליק", "תל אביב", "משורר",
    "रवीन्द्रनाथ ठाकुर", "कोलकाता", "कवि", "สุนทรภู่", "กรุงเทพ", "กวี", "윤동주", "서울", "시인"};

// A design of the people: its title and three columns in font families the designer offers
// (empty: none), the designer's one name for each of the report fonts' sets.
struct EarlierDesign {
  std::string stem;
  std::string sans, serif, mono;
  std::string title, name, city, label;
  bool chart = false;
  bool frequencies = false;  // a frequency table, whose bars the writer names DejaVu Sans for
  bool tables = false;       // a table and a crosstab of the people
};

// The previous writer's form of a design: the report fonts by the designer's own family names
// (the set of `kReportSans` by the given sans name, and so on, a family by its plain name), no
// default style, and neither the chart render type nor the PDF's glyph blocks.
std::string AsWrittenBefore(std::string xml, const std::string& sans, const std::string& serif,
                            const std::string& mono) {
  EXPECT_EQ(RE2::GlobalReplace(&xml, R"(\s*<property name="net\.sf\.jasperreports\.chart\.render\.type" value="orvane"></property>)", ""), 1);
  EXPECT_EQ(RE2::GlobalReplace(&xml, R"(\s*<property name="net\.sf\.jasperreports\.export\.pdf\.glyph\.renderer\.blocks\.orvane" value="thai,lao"></property>)", ""), 1);
  EXPECT_EQ(RE2::GlobalReplace(&xml, R"(\s*<style name="Orvane Report Font"[^>]*></style>)", ""), 1) << xml;
  for (const auto& [set, name] : {std::pair{model::kReportSans, sans}, {model::kReportSerif, serif},
                                  {model::kReportMono, mono}}) {
    RE2::GlobalReplace(&xml, "fontName=\"" + std::string(set) + "\"", "fontName=\"" + name + "\"");
  }
  RE2::GlobalReplace(&xml, R"re(fontName="Orvane ([^"]+)")re", R"(fontName="\1")");
  EXPECT_EQ(xml.find("=\"Orvane "), std::string::npos) << xml;
  // Shares printed in the fixed whole-percent pattern, not the extension's pattern of their value.
  const std::string call = "<patternExpression><![CDATA[com.orvane.print.Figures.percentPattern(";
  for (size_t at; (at = xml.find(call)) != std::string::npos;) {
    const size_t end = xml.find("</patternExpression>", at);
    EXPECT_NE(end, std::string::npos) << xml;
    if (end == std::string::npos) break;
    size_t from = at;
    while (from > 0 && std::isspace(static_cast<unsigned char>(xml[from - 1]))) --from;
    xml.erase(from, end + std::string_view("</patternExpression>").size() - from);
    const size_t element = xml.rfind("<element kind=\"textField\"", from);
    EXPECT_NE(element, std::string::npos) << xml;
    if (element == std::string::npos) break;
    xml.insert(element + std::string_view("<element kind=\"textField\"").size(), " pattern=\"##0'%'\"");
  }
  EXPECT_EQ(xml.find("com.orvane.print.Figures"), std::string::npos) << xml;
  return xml;
}

// jasperreports-fonts of the runtime's JasperReports version, from Maven's repository where the
// runtime's build found it.
std::string JasperReportsFontsJar(const jasper::Runtime& runtime) {
  std::string version;
  for (const auto& entry : sfs::directory_iterator(runtime.LibDir)) {
    if (RE2::FullMatch(entry.path().filename().string(), R"(jasperreports-(\d[\d.]*)\.jar)", &version)) break;
  }
  const char* home = std::getenv("HOME");
  if (version.empty() || home == nullptr) return {};
  const std::string jar = std::string(home) + "/.m2/repository/net/sf/jasperreports/jasperreports-fonts/" +
                          version + "/jasperreports-fonts-" + version + ".jar";
  return sfs::exists(jar) ? jar : std::string();
}

// The PDF's text without the marks pdftotext puts around right-to-left runs.
std::string Words(const printcheck::Printed& p) {
  std::string text = p.text;
  RE2::GlobalReplace(&text, "[\u202A-\u202E\u2066-\u2069]", "");
  return text;
}

class EarlierDesigns : public ServerPrint {
 protected:
  void SetUp() override {
    ServerPrint::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_ = Path("people.db");
    auto opened = sqldb::DB::Open("sqlite", {{"path", db_}, {"mode", "rwc"}});
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE((*opened)->Exec(sqldb::Context::Background(), kPeople));
    (*opened)->Close();
    fontsJar_ = JasperReportsFontsJar(*runtime_);
    if (fontsJar_.empty()) {
      if (jrxml::InCI()) FAIL() << "no jasperreports-fonts jar in Maven's repository";
      GTEST_SKIP() << "no jasperreports-fonts jar in Maven's repository";
    }
  }

  // The design in the writer's form of today.
  std::string Today(const EarlierDesign& d) {
    model::Report r = model::NewReport(d.stem);
    for (auto& b : r.bands) b.height = 0;
    r.dataSource.provider = "sqlite";
    r.query.mode = std::string(model::QueryModeSQL);
    r.query.manualSql = "SELECT name, city, label, n FROM people";
    r.fields = {SQLiteField("name", "TEXT"), SQLiteField("city", "TEXT"), SQLiteField("label", "TEXT"),
                SQLiteField("n", "REAL")};
    model::BandByType(r, model::BandTitle)->height = 24;
    model::Element& title = Add(r, model::ElementStaticText, model::BandTitle, {0, 0, 540, 20});
    title.text = "Lidé · Ludzie · Άνθρωποι · אנשים · लोग · ผู้คน · 사람들";
    if (!d.title.empty()) title.font = model::Font{.family = d.title, .size = 12};
    model::BandByType(r, model::BandDetail)->height = 16;
    const std::pair<const char*, const std::string*> columns[] = {{"name", &d.name}, {"city", &d.city},
                                                                  {"label", &d.label}};
    double x = 0;
    for (const auto& [field, family] : columns) {
      model::Element& e = Add(r, model::ElementField, model::BandDetail, {x, 0, 180, 16});
      e.expression = std::string("$F{") + field + "}";
      if (!family->empty()) e.font = model::Font{.family = *family, .size = 10};
      x += 180;
    }
    if (d.chart) {
      model::BandByType(r, model::BandSummary)->height = 220;
      model::Element& chart = Add(r, model::ElementChart, model::BandSummary, {0, 10, 540, 200});
      chart.categoryExpression = "label";
      chart.series = {model::ChartSeries{.id = "s", .name = "Počet · Αριθμός · 수", .valueExpression = "n"}};
      chart.showLabels = true;
    }
    if (d.tables) {
      model::BandByType(r, model::BandSummary)->height = 200;
      Add(r, model::ElementTable, model::BandSummary, {0, 10, 540, 40}).columns = {
          model::TableColumn{.header = "Jméno · Όνομα", .fieldName = "name", .width = 270},
          model::TableColumn{.header = "Město · 도시", .fieldName = "city", .width = 270}};
      model::Element& cross = Add(r, model::ElementCrosstab, model::BandSummary, {0, 60, 540, 130});
      cross.crosstabRowGroups = {model::CrosstabGroup{.name = "label", .field = "label"}};
      cross.crosstabMeasures = {model::CrosstabMeasure{.name = "Sum", .field = "n", .calculation = "Sum"}};
      model::EnsureCrosstabDefaults(cross);
    }
    if (d.frequencies) {
      model::BandByType(r, model::BandSummary)->height = 160;
      Add(r, model::ElementFrequencyTable, model::BandSummary, {0, 10, 400, 140}).categoryExpression = "$F{label}";
    }
    auto xml = jrxml::Generate(r);
    EXPECT_TRUE(xml) << (xml ? "" : xml.error().message());
    return xml ? *xml : std::string();
  }

  // The designer's preview of a compiled design, kept as <stem>-preview.pdf.
  printcheck::Printed Preview(const std::string& jasper, const std::string& stem) {
    FillWith(jasper, {{"jdbcUrl", "jdbc:sqlite:" + db_}, {"jdbcDriver", "org.sqlite.JDBC"}});
    const std::string pdf = Path(stem + "-preview.pdf");
    sfs::copy_file(Path("out.pdf"), pdf, sfs::copy_options::overwrite_existing);
    return printcheck::Read(pdf);
  }

  // Each design filled in one JVM on the class path; the PDFs at <design>-<tag>.pdf.
  bool ServerFills(const std::string& classPath, const std::vector<std::string>& designs,
                   const std::string& tag) {
    const std::string runs = Path("runs-" + tag + ".tsv");
    std::ofstream out(runs);
    for (const auto& jrxml : designs) {
      out << jrxml << '\t' << jrxml << '-' << tag << ".pdf\t" << db_ << '\n';
    }
    out.close();
    return printcheck::RunServerFill(*runtime_, classPath, Path("server"), {runs});
  }

  static std::vector<EarlierDesign> Designs() {
    return {{"office", "Arial", "Times New Roman", "Courier New", "", "Arial", "Times New Roman", "Courier New", true},
            {"java", "SansSerif", "Serif", "Monospaced", "SansSerif", "Serif", "Monospaced", "SansSerif", false, false, true},
            {"plain", "Helvetica", "Serif", "Monospaced", "Helvetica", "", "Serif", "Monospaced", false, true}};
  }

  std::string db_;
  std::string fontsJar_;
};

TEST_F(EarlierDesigns, PrintOnAServerEveryCharacterTheirPreviewPrints) {
  const std::string jars = printcheck::ServerClassPath(*runtime_);
  ASSERT_TRUE(printcheck::BuildServerFill(jars, Path("server")));
  std::vector<std::string> designs;
  std::map<std::string, printcheck::Printed> previews;
  for (const EarlierDesign& d : Designs()) {
    const std::string xml = AsWrittenBefore(Today(d), d.sans, d.serif, d.mono);
    const std::string jasper = CompileText(xml, d.stem);
    ASSERT_FALSE(jasper.empty());
    previews[d.stem] = Preview(jasper, d.stem);
    designs.push_back(Path(d.stem + ".jrxml"));
    designs.push_back(jasper);
  }
  // With jasperreports-fonts, whose DejaVu families and the JVM's SansSerif are not the report fonts.
  ASSERT_TRUE(ServerFills(jars, designs, "server"));
  ASSERT_TRUE(ServerFills(jars + ":" + fontsJar_, designs, "fonts"));
  for (const EarlierDesign& d : Designs()) {
    const printcheck::Printed& shown = previews[d.stem];
    for (const char* run : {".jrxml-server", ".jrxml-fonts", ".jasper-server", ".jasper-fonts"}) {
      SCOPED_TRACE(d.stem + run);
      const printcheck::Printed printed = printcheck::Read(Path(d.stem + run + ".pdf"));
      const std::string words = Words(printed);
      for (const char* word : kPeopleWords) {
        EXPECT_NE(words.find(word), std::string::npos) << word << "\n" << words;
      }
      printcheck::ExpectSame(shown, printed);
    }
  }
}

TEST_F(EarlierDesigns, AReportWithoutTheDesignersPropertyPrintsTheSameWithTheExtensionAsWithout) {
  // The same designs as another program writes them: no property or class of the designer's, and a font
  // the machine lacks printed in the default one, as servers are often set up.
  const std::string with = printcheck::ServerClassPath(*runtime_);
  std::string without;
  for (const std::string& jar : strings::Split(with, ":")) {
    if (sfs::path(jar).filename() == fonts::kFontJar) continue;
    without += (without.empty() ? "" : ":") + jar;
  }
  ASSERT_NE(with, without);
  ASSERT_TRUE(printcheck::BuildServerFill(with, Path("server")));
  std::vector<std::string> designs;
  for (const EarlierDesign& d : Designs()) {
    std::string xml = AsWrittenBefore(Today(d), d.sans, d.serif, d.mono);
    ASSERT_EQ(RE2::GlobalReplace(&xml, R"(<property name="orvane\.jrxml\.target" value="[^"]*">)",
                                 R"(<property name="net.sf.jasperreports.awt.ignore.missing.font" value="true">)"),
              1);
    RE2::GlobalReplace(&xml, R"( customizerClass="[^"]*")", "");
    std::ofstream(Path(d.stem + ".jrxml"), std::ios::binary) << xml;
    designs.push_back(Path(d.stem + ".jrxml"));
  }
  ASSERT_TRUE(ServerFills(without, designs, "without"));
  ASSERT_TRUE(ServerFills(with, designs, "with"));
  ASSERT_TRUE(ServerFills(without + ":" + fontsJar_, designs, "fonts"));
  ASSERT_TRUE(ServerFills(with + ":" + fontsJar_, designs, "fonts-with"));
  for (const EarlierDesign& d : Designs()) {
    for (const auto& [a, b] : {std::pair{"without", "with"}, {"fonts", "fonts-with"}}) {
      SCOPED_TRACE(d.stem + ": " + a + " and " + b);
      const printcheck::Printed x = printcheck::Read(Path(d.stem + ".jrxml-" + a + ".pdf"));
      const printcheck::Printed y = printcheck::Read(Path(d.stem + ".jrxml-" + b + ".pdf"));
      EXPECT_EQ(x.text, y.text);
      EXPECT_EQ(x.fonts, y.fonts);
      ASSERT_EQ(x.pages.size(), y.pages.size());
      for (size_t p = 0; p < x.pages.size(); ++p) {
        EXPECT_TRUE(x.pages[p].rgb == y.pages[p].rgb) << "page " << p + 1;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::preview
