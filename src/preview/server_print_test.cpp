// A saved design of every element kind, filled by the designer's preview and, as a JasperReports
// server or a user's program fills it, by a plain Java program on JasperReports' jars and the
// report extension alone (from the .jrxml and from the .jasper): the same words and numbers, every
// font embedded, the same pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.h"
#include "base/strings.h"
#include "compile/engine.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/crosstab.h"
#include "model/new_report.h"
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

}  // namespace
}  // namespace orvane::preview
