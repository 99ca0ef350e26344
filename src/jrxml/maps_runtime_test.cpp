// Map designs on the real report runtime: every form compiles, and on PostGIS the maps draw
// what their rows say.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <iterator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/strings.h"
#include "jrxml/maps.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/maps.h"
#include "model/new_report.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "provider/cgi_fixture.h"
#include "templatex/templatex.h"

namespace orvane::jrxml {
namespace {

namespace sqldb = platform::sqldb;
using namespace std::chrono_literals;

// Fixture for tests that compile a design and judge it by its printed pixels. A test builds a
// report with NewReport and Add, passes it through Compile from the base fixture, and hands the
// result to FillPage, which fills it over PostGIS and rasterises page 1. Since one pixel is one
// point, page coordinates are the page margins plus the element's bounds plus the heights of the
// bands above it. Tests that query map_polys in a fill must call Seed first.
class MapRuntime : public RuntimeFixture {
 protected:
  // Each band height is set to zero so that only the bands a test raises take up room, which lets
  // the tests work out positions from the margins alone. The query returns a single row, and tests
  // that need fields replace it.
  model::Report NewReport() {
    model::Report r = model::NewReport("Maps");
    for (auto& b : r.bands) b.height = 0;
    r.dataSource.provider = "postgis";
    r.query.mode = "sql";
    r.query.manualSql = "SELECT 1 AS one";
    return r;
  }
  // Answers the first band of the type. A missing band records a failure and falls back to the
  // first band, so the test goes on without a dangling reference but is already marked failed; the
  // report must have at least one band. Tests here add their groups before taking band references,
  // so a reference is not held across an insertion of bands.
  model::Band& BandOf(model::Report& r, std::string_view type) {
    for (auto& b : r.bands) {
      if (b.type == type) return b;
    }
    ADD_FAILURE() << "no band " << type;
    return r.bands.front();
  }
  // The band argument is a band's id, not its type. Background and border are removed so that ink
  // found later comes from what the element draws. The id is copied before the element is moved
  // into the report, and the answer refers to the stored element, so changes made through it reach
  // the design. Tests keep these references across later Add calls, which relies on r.elements
  // leaving existing entries in place.
  model::Element& Add(model::Report& r, std::string_view kind, std::string_view band,
                      model::Rect bounds) {
    model::Element e = model::NewElement(kind, band, bounds.x, bounds.y);
    e.bounds = bounds;
    e.backgroundColor.clear();
    e.border.style = "none";
    e.border.width = 0;
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements[id];
  }
  static void AddField(model::Report& r, std::string name, std::string cls) {
    model::Field f;
    f.name = std::move(name);
    f.class_ = std::move(cls);
    r.fields.push_back(f);
  }

  // Fills over the PostGIS connection and answers page 1 as RGB pixels at one pixel a point.
  struct Page {
    // A width of zero means that no page was produced, so tests assert on it before they read
    // pixels. The pixel rows run from the top down, three bytes to a pixel.
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // The threshold of 245 lets slightly off-white pixels pass as white. There is no bounds check,
    // so the caller must stay on the page. On a page 595 wide, pixel (10, 2) starts at byte (2 *
    // 595 + 10) * 3 = 3600.
    bool White(int x, int y) const {
      const size_t i = (static_cast<size_t>(y) * width + x) * 3;
      return rgb[i] > 245 && rgb[i + 1] > 245 && rgb[i + 2] > 245;
    }
    // The rectangle is half open: x1 and y1 are not counted. The test is a plain function pointer,
    // so a lambda passed here cannot capture anything.
    int Count(int x0, int y0, int x1, int y1, bool (*want)(const unsigned char*)) const {
      int n = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) n += want(&rgb[(static_cast<size_t>(y) * width + x) * 3]) ? 1 : 0;
      }
      return n;
    }
    // Pixels of the rectangle that are not white.
    int Ink(int x0, int y0, int x1, int y1) const {
      int n = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) n += White(x, y) ? 0 : 1;
      }
      return n;
    }
  };
  // Writes a preview request, runs it through the report runtime, checks what the run wrote to its
  // error stream, then turns page 1 of the PDF into pixels. Failures are recorded rather than
  // thrown, and when the fill itself fails the page comes back with zero size. The outputs have
  // fixed names, so a second call in one test replaces the first call's files, while the pixels
  // already returned stay valid.
  Page FillPage(const std::string& jasper, const sqldb::testenv::Server& pg,
                const nlohmann::json& parameters, std::string* text = nullptr,
                bool noFeatures = false, std::string_view unavailable = {}) {
    Page page;
    // An empty path stands for a design that gave no compiled report, so there is nothing to fill
    // and the caller's width assertion stops the test.
    if (jasper.empty()) return page;
    nlohmann::json request = {
        {"jasper", jasper},
        {"pdf", Path("out.pdf")},
        {"parameters", parameters},
        {"jdbcUrl", "jdbc:postgresql://" + pg.host + ":" + pg.port + "/" + pg.database},
        {"jdbcDriver", "org.postgresql.Driver"},
        {"username", pg.user},
        {"password", pg.password}};
    auto requestPath = jasper::WriteRequestFile(dir_, ".preview-*.json", request.dump());
    EXPECT_TRUE(requestPath.has_value());
    if (!requestPath) return page;
    jasper::PreviewRun run = jasper::RunPreview(*runtime_, *requestPath, dir_);
    EXPECT_TRUE(run.reply.ok) << run.reply.category << ": " << run.reply.message << "\n" << run.err;
    // A map that fails still leaves a filled report, so the error stream has to be checked as well
    // as the reply. The caller chooses one of three expectations: an empty query result, a given
    // reason, or by default no unavailable map at all. If both options are given, noFeatures wins.
    if (noFeatures) {
      EXPECT_NE(run.err.find("the map query returned no features"), std::string::npos) << run.err;
    } else if (!unavailable.empty()) {
      EXPECT_NE(run.err.find(unavailable), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err.find("Map unavailable"), std::string::npos) << run.err;
    }
    if (!run.reply.ok) return page;
    // The text is taken from the whole PDF, whereas the pixels below come from page 1 only.
    if (text != nullptr) *text = Tool("pdftotext", {Path("out.pdf"), "-"});
    // A PDF point is 1/72 inch, so 72 dots per inch gives the one pixel a point that the
    // coordinates in the tests count on. pdftoppm pads the page number to the width of the page
    // count, so the name page-1.ppm holds only for reports of fewer than ten pages.
    Tool("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", Path("out.pdf"), Path("page")});
    std::ifstream in(Path("page-1.ppm"), std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> page.width >> page.height >> maxval;
    // Exactly one whitespace byte separates the header from the binary pixels. Without this read
    // every channel would be shifted by one byte; skipping whitespace in general could swallow
    // pixel bytes that look like spaces.
    in.get();
    EXPECT_EQ(magic, "P6");
    page.rgb.resize(static_cast<size_t>(page.width) * page.height * 3);
    in.read(reinterpret_cast<char*>(page.rgb.data()), static_cast<std::streamsize>(page.rgb.size()));
    EXPECT_TRUE(in.good());
    return page;
  }

  // Strong red only: a half blend with white, such as (255, 128, 128), fails the limit of 100, so
  // soft edges are not counted.
  static bool Red(const unsigned char* p) { return p[0] > 180 && p[1] < 100 && p[2] < 100; }

  // Rebuilds map_polys as four one-degree squares forming a 2 x 2 block: a and b on top (North), c
  // and d below (South), with lat and lon at each square's centre. Dropping the table first makes
  // the call repeatable. An ASSERT in here returns from Seed alone, so the calling test carries
  // on, though marked as failed.
  static void Seed(const sqldb::testenv::Server& pg) {
    auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg));
    ASSERT_TRUE(db) << db.error().message();
    auto ctx = sqldb::Context::Background().WithTimeout(30s);
    for (const char* st : {
             "CREATE EXTENSION IF NOT EXISTS postgis",
             "DROP TABLE IF EXISTS map_polys",
             "CREATE TABLE map_polys (name text, region text, pop int, lat float8, lon float8, "
             "geom geometry(Polygon, 4326))",
             "INSERT INTO map_polys VALUES "
             "('a', 'North', 10, 1.5, 0.5, ST_MakeEnvelope(0, 1, 1, 2, 4326)), "
             "('b', 'North', 20, 1.5, 1.5, ST_MakeEnvelope(1, 1, 2, 2, 4326)), "
             "('c', 'South', 30, 0.5, 0.5, ST_MakeEnvelope(0, 0, 1, 1, 4326)), "
             "('d', 'South', 40, 0.5, 1.5, ST_MakeEnvelope(1, 0, 2, 1, 4326))"}) {
      auto r = (*db)->Exec(ctx, st);
      ASSERT_TRUE(r) << st << ": " << r.error().message();
    }
  }
};

// Every form the writer has for maps and decorations compiles, in one design.
TEST_F(MapRuntime, EveryFormCompiles) {
  // The design is compiled and never filled, so this test needs neither a database nor a reachable
  // service; the service addresses only have to be written into the expressions.
  model::Report r = NewReport();
  r.query.mode = "sql";
  r.query.manualSql = "SELECT name, region, pop, lat, lon FROM map_polys ORDER BY region, name";
  AddField(r, "name", "java.lang.String");
  AddField(r, "region", "java.lang.String");
  AddField(r, "pop", "java.lang.Integer");
  AddField(r, "lat", "java.lang.Double");
  AddField(r, "lon", "java.lang.Double");
  model::Parameter regions;
  regions.name = "Regions";
  regions.type = "string";
  regions.selection = "multiple";
  model::Parameter n;
  n.name = "n";
  n.type = "string";
  r.parameters = {regions, n};
  // The group has to be added before the footer is looked up, because the lookup for a group
  // footer finds the band this call brings in.
  model::AddGroupWithOptions(r, model::GroupOptions{.name = "Region", .fieldName = "region"});
  model::Band& footer = BandOf(r, model::BandGroupFooter);
  footer.height = 60;
  model::Band& summary = BandOf(r, model::BandSummary);
  summary.height = 700;
  double y = 0;
  // Stacks elements 40 points high at steps of 42, so they do not overlap. The fourteen calls
  // below put the last one at 546 to 586, inside the summary's 700 points; raise the band height
  // when adding many more.
  auto next = [&](std::string_view kind) -> model::Element& {
    model::Element& e = Add(r, kind, summary.id, {0, y, 200, 40});
    y += 42;
    return e;
  };
  model::Element& table = next(model::ElementMap);
  table.source = "postgis";
  table.table = "map_polys";
  table.geometryColumn = "geom";
  table.filter = "name <> 'x'";
  table.symbology->renderer = "graduated";
  table.symbology->field = "pop";
  table.labels->enabled = true;
  table.labels->field = "name";
  table.embedId = "m1";
  model::Element& handSql = next(model::ElementMap);
  handSql.source = "postgis";
  // One query carries the three ways a parameter can appear: as a value, as an IN list and as raw
  // text through $P!. The checks at the end look for MapSql.in and MapSql.raw, and no other
  // hand-written SQL in this design uses those two forms.
  handSql.mapSql =
      "SELECT geom FROM map_polys WHERE name = $P{n} OR $X{IN, region, Regions} ORDER BY $P!{n}";
  model::Element& coords = next(model::ElementMap);
  coords.locationSource = "coordinates";
  coords.latitudeField = "lat";
  coords.longitudeField = "lon";
  // The footer's maps stand side by side at x 0, 200 and 400, all 40 points high, and the legend
  // added later takes y 40 to 60, which fills the band's height exactly.
  model::Element& group = Add(r, model::ElementMap, footer.id, {0, 0, 200, 40});
  group.source = "postgis";
  group.table = "map_polys";
  group.geometryColumn = "geom";
  group.extentMode = "currentGroup";
  model::Element& wms = next(model::ElementMap);
  wms.source = "wms";
  wms.serviceUrl = "http://127.0.0.1:9/wms";
  wms.wmsLayers = "roads";
  wms.connectionId = "c-1";
  model::Element& wmsGroup = Add(r, model::ElementMap, footer.id, {200, 0, 200, 40});
  wmsGroup.source = "wms";
  wmsGroup.serviceUrl = "http://127.0.0.1:9/wms";
  wmsGroup.wmsLayers = "roads";
  wmsGroup.extentMode = "currentGroup";
  wmsGroup.table = "map_polys";
  wmsGroup.geometryColumn = "geom";
  model::Element& gs = next(model::ElementMap);
  gs.source = "geoserver";
  gs.serviceUrl = "http://127.0.0.1:9/geoserver";
  gs.geoserverLayer = "states";
  // Each mapping names a report parameter, a layer attribute and an operator. The pair covers a
  // multiple-selection parameter with IN and a single one with a lower-case operator, and having
  // two conditions gives the checked GeoServerCql.and something to join.
  gs.filterMappings = {{"Regions", "region", "IN"}, {"n", "name", "like"}};
  model::Element& qgis = Add(r, model::ElementMap, footer.id, {400, 0, 100, 40});
  qgis.source = "qgisServer";
  qgis.connectionId = "q";
  qgis.qgisLayer = "parcels";
  qgis.extentMode = "currentGroup";
  model::Element& arc = next(model::ElementMap);
  arc.source = "arcgis";
  arc.serviceUrl = "http://127.0.0.1:9/arcgis";
  arc.table = "0";
  arc.filter = "NAME = 'x'";
  model::Element& xyz = next(model::ElementMap);
  xyz.source = "xyz";
  xyz.serviceUrl = WritePixelPNG("tile.png");
  model::Element& placeholder = next(model::ElementMap);
  placeholder.source = "vectorTiles";
  placeholder.embedId = "p1";
  // The quotes in the name would end a Java string literal early if they reached the generated
  // expression unescaped, and the design would then not compile.
  placeholder.layers = {{.name = "A \"quoted\"", .enabled = true}};
  // These three decorations have no mapElementId, so the writer meets them without a link. The
  // ones after them are linked to a table map, a WMS map, a coordinate map and a map in the group
  // footer.
  next(model::ElementLegend);
  next(model::ElementScaleBar);
  next(model::ElementNorthArrow);
  next(model::ElementLegend).mapElementId = table.id;
  next(model::ElementScaleBar).mapElementId = wms.id;
  next(model::ElementScaleBar).mapElementId = coords.id;
  Add(r, model::ElementLegend, footer.id, {0, 40, 100, 20}).mapElementId = group.id;
  // In a second column: a map of two layers, and a legend drawn from each service's own call.
  model::Element& layered = Add(r, model::ElementMap, summary.id, {220, 0, 200, 40});
  layered.source = "postgis";
  layered.layers = {{.name = "polys", .enabled = true, .table = "map_polys", .geometryColumn = "geom"},
                    {.name = "again", .enabled = true, .table = "map_polys", .geometryColumn = "geom"}};
  double y2 = 42;
  // The qgis map is in the group footer while its legend is in the summary, so a link across bands
  // is compiled too. The pointers refer to stored elements and are read while Add inserts new
  // ones.
  for (const model::Element* m : {&layered, &gs, &qgis, &arc}) {
    Add(r, model::ElementLegend, summary.id, {220, y2, 200, 40}).mapElementId = m->id;
    y2 += 42;
  }
  std::string xml;
  Compile(r, "forms", &xml);
  for (const char* call : {"MapRenderer.layout(", "GeoServerMapRenderer.layout(",
                           "QGISMapRenderer.layout(", "ArcGISMapRenderer.layout(", "new String[] {"}) {
    EXPECT_NE(xml.find(call), std::string::npos) << call;
  }
  // The package prefix makes these checks exact: MapRenderer cannot be satisfied by WMSMapRenderer
  // or another longer class name.
  for (const char* cls : {"MapRenderer", "WMSMapRenderer", "GeoServerMapRenderer",
                          "QGISMapRenderer", "ArcGISMapRenderer", "MapSql.raw", "MapSql.in",
                          "GeoServerCql.and"}) {
    EXPECT_NE(xml.find(std::string("com.orvane.map.") + cls), std::string::npos) << cls;
  }
}

// A WMS map whose server cannot be reached prints why inside its frame, as text, whole: the
// address it asked, wrapped within the frame, and the reason.
TEST_F(MapRuntime, AMapThatCannotDrawPrintsItsWholeMessage) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  // A loopback port nobody listens on: bound, then let go.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // addr starts zeroed and its port is never set, so bind picks a free port and getsockname reads
  // back which one. As listen is never called, a connection to it is refused at once instead of
  // waiting for a timeout.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);
  close(s);

  model::Report r = NewReport();
  model::Band& title = BandOf(r, model::BandTitle);
  title.height = 200;
  model::Element& m = Add(r, model::ElementMap, title.id, {100, 20, 220, 120});
  m.source = "wms";
  m.serviceUrl = fmt::format("http://127.0.0.1:{}/wms", port);
  m.wmsLayers = "roads";
  // With the map's own decorations off, the message is the only thing expected to leave ink around
  // the frame.
  m.showLegend = m.showScaleBar = m.showNorthArrow = false;
  std::string text;
  Page page =
      FillPage(Compile(r), pg, nlohmann::json::object(), &text, false, "connection refused");
  ASSERT_GT(page.width, 0);
  // The message is wrapped in the frame, so a phrase may be split over lines in the extracted
  // text. Joining the words with single spaces lets the searches below match across those breaks.
  const std::string flat = strings::Join(strings::Fields(text), " ");
  EXPECT_NE(flat.find("Map unavailable"), std::string::npos) << flat;
  EXPECT_NE(flat.find(fmt::format("127.0.0.1:{}", port)), std::string::npos) << flat;
  EXPECT_NE(flat.find("connection refused"), std::string::npos) << flat;
  // All of it within the frame: no ink to its right or below it.
  const int x0 = static_cast<int>(r.page.marginLeft) + 100;
  const int y0 = static_cast<int>(r.page.marginTop) + 20;
  // Both strips start 4 points outside the 220 x 120 frame, which leaves room for soft edges. The
  // lower one ends at y0 + 180, the bottom of the title band.
  EXPECT_EQ(page.Ink(x0 + 224, y0, x0 + 400, y0 + 120), 0);
  EXPECT_EQ(page.Ink(x0, y0 + 124, x0 + 220, y0 + 180), 0);
}

// A graduated, labelled polygon map draws inside its box; the legend, scale bar and north arrow
// linked to it print what the map shows, with no placeholder words.
TEST_F(MapRuntime, PolygonMapAndItsDecorations) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  Seed(pg);
  model::Report r = NewReport();
  model::Band& title = BandOf(r, model::BandTitle);
  title.height = 300;
  model::Element& m = Add(r, model::ElementMap, title.id, {100, 50, 200, 200});
  m.source = "postgis";
  m.table = "map_polys";
  m.geometryColumn = "geom";
  m.showLegend = m.showScaleBar = m.showNorthArrow = false;
  m.symbology->renderer = "graduated";
  m.symbology->field = "pop";
  // Four classes for the four values 10, 20, 30 and 40 give each square a colour of its own. Full
  // opacity and no outline keep the printed colour equal to the legend's swatch, so the two can be
  // compared directly.
  m.symbology->classes = 4;
  m.symbology->singleSymbol.opacity = 1;
  m.symbology->singleSymbol.outlineWidth = 0;
  m.labels->enabled = true;
  m.labels->field = "name";
  const std::string mapId = m.id;
  Add(r, model::ElementLegend, title.id, {320, 50, 120, 100}).mapElementId = mapId;
  Add(r, model::ElementScaleBar, title.id, {320, 160, 150, 30}).mapElementId = mapId;
  Add(r, model::ElementNorthArrow, title.id, {320, 200, 40, 40});
  std::string text;
  Page page = FillPage(Compile(r), pg, nlohmann::json::object(), &text);
  ASSERT_GT(page.width, 0);
  const int ml = static_cast<int>(r.page.marginLeft);
  const int mt = static_cast<int>(r.page.marginTop);
  const int x0 = ml + 100;
  const int y0 = mt + 50;
  // The map must mark at least a twentieth of its 200 x 200 box, while the strips to its left and
  // below it, each 10 points away, must stay blank.
  EXPECT_GT(page.Ink(x0, y0, x0 + 200, y0 + 200), 2000);
  EXPECT_EQ(page.Ink(x0 - 90, y0, x0 - 10, y0 + 200), 0);
  EXPECT_EQ(page.Ink(x0, y0 + 210, x0 + 200, y0 + 290), 0);
  for (const char* word : {"LEGEND", "SCALE"}) {
    EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text;
  }
  // A lone N would be the placeholder of a north arrow. The text is compared line by line because
  // the letter may well occur inside other words.
  for (const std::string& line : strings::Split(text, "\n")) {
    EXPECT_NE(strings::TrimSpace(line), "N") << text;
  }

  // Each polygon's colour (inside it, away from its label) is a swatch of the legend.
  auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * page.width + x) * 3;
    return std::array<int, 3>{page.rgb[i], page.rgb[i + 1], page.rgb[i + 2]};
  };
  // Searches the 120 x 100 legend box for the colour, allowing a difference of 3 in each channel
  // for rounding in the picture and in the rasteriser.
  auto inLegend = [&](std::array<int, 3> c) {
    for (int y = mt + 50; y < mt + 150; ++y) {
      for (int x = ml + 320; x < ml + 440; ++x) {
        auto p = at(x, y);
        if (std::abs(p[0] - c[0]) <= 3 && std::abs(p[1] - c[1]) <= 3 &&
            std::abs(p[2] - c[2]) <= 3) {
          return true;
        }
      }
    }
    return false;
  };
  // The rows span 2 x 2 degrees, shown over 2.2 degrees in 200 points: a polygon is 91 points.
  std::set<std::array<int, 3>> classes;
  // The pairs are fractions of the block of squares, which is about 182 points wide. For 0.2 the
  // offset is -0.3 * 182 = -54.6, cut to -54, so x is x0 + 46. The square's centre lies about 45
  // points from the middle of the map, so the sample sits some 9 points further out on each axis,
  // clear of the label.
  for (auto [px, py] : {std::pair{0.2, 0.2}, {0.8, 0.2}, {0.2, 0.8}, {0.8, 0.8}}) {
    const int x = x0 + 100 + static_cast<int>((px - 0.5) * 182);
    const int y = y0 + 100 + static_cast<int>((py - 0.5) * 182);
    auto c = at(x, y);
    classes.insert(c);
    EXPECT_TRUE(inLegend(c)) << c[0] << "," << c[1] << "," << c[2];
  }
  // Without this check a map painted in one colour would pass the legend comparison four times.
  EXPECT_EQ(classes.size(), 4u);

  // The scale bar: the longest round length within its 144 points at the map's scale.
  const double metresPerPoint = 2.2 * 111320 * std::cos(1.0 * 3.14159265358979 / 180) / 200;
  const double expected = 100000 / metresPerPoint;  // 100 km
  int longest = 0;
  // The bar's length is the longest unbroken horizontal run of dark pixels. The run restarts on
  // every row and at every lighter pixel, so label text adds only short runs. The 2 percent
  // tolerance accepts 81 to 83 pixels.
  for (int y = mt + 160; y < mt + 190; ++y) {
    int run = 0;
    for (int x = ml + 320; x < ml + 470; ++x) {
      const size_t i = (static_cast<size_t>(y) * page.width + x) * 3;
      const bool dark = page.rgb[i] < 128 && page.rgb[i + 1] < 128 && page.rgb[i + 2] < 128;
      run = dark ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  EXPECT_NEAR(longest, expected, expected * 0.02);
  EXPECT_GT(page.Ink(ml + 320, mt + 200, ml + 360, mt + 240), 150);
}

// The GIS Report template over PostGIS: its legend shows the map's class colours, its scale bar
// and north arrow are drawn, and none of the placeholder titles print.
TEST_F(MapRuntime, GISTemplateDecorations) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  Seed(pg);
  model::Report r = templatex::buildGISReport("GIS");
  r.dataSource.provider = "postgis";
  r.query.mode = "sql";
  // One row prints one detail band, which keeps the positions below valid. The maps query
  // map_polys themselves, so the limit does not cut down what they draw. The aliases match the
  // fields declared next, which replace the template's own.
  r.query.manualSql =
      "SELECT name, pop AS value, region AS category, region AS notes FROM map_polys LIMIT 1";
  r.fields.clear();
  AddField(r, "name", "java.lang.String");
  AddField(r, "value", "java.lang.Integer");
  AddField(r, "category", "java.lang.String");
  AddField(r, "notes", "java.lang.String");
  for (auto& [id, e] : r.elements) {
    if (e.type != model::ElementMap) continue;
    e.source = "postgis";
    e.table = "map_polys";
    e.geometryColumn = "geom";
    // Starting from the default symbology discards whatever the template had set, so the settings
    // after it start from a known state.
    e.symbology = model::DefaultMapSymbology();
    e.symbology->renderer = "graduated";
    e.symbology->field = "pop";
    e.symbology->classes = 4;
    e.symbology->singleSymbol.opacity = 1;
  }
  std::string text;
  Page page = FillPage(Compile(r), pg, nlohmann::json::object(), &text);
  ASSERT_GT(page.width, 0);
  for (const char* word : {"LEGEND", "SCALE"}) {
    EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text;
  }
  for (const std::string& line : strings::Split(text, "\n")) {
    EXPECT_NE(strings::TrimSpace(line), "N") << text;
  }
  const int ml = static_cast<int>(r.page.marginLeft);
  // The map sits in the detail band, so the heights of the title, page header and column header
  // are added to the margin. The loop stops at the detail band and so relies on the bands being
  // stored in print order.
  int top = static_cast<int>(r.page.marginTop);  // the detail band's
  for (const auto& b : r.bands) {
    if (b.type == model::BandDetail) break;
    if (b.type == model::BandTitle || b.type == model::BandPageHeader ||
        b.type == model::BandColumnHeader) {
      top += static_cast<int>(b.height);
    }
  }
  auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * page.width + x) * 3;
    return std::array<int, 3>{page.rgb[i], page.rgb[i + 1], page.rgb[i + 2]};
  };
  auto shows = [&](int x0, int y0, int x1, int y1, std::array<int, 3> c) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        auto p = at(x, y);
        if (std::abs(p[0] - c[0]) <= 3 && std::abs(p[1] - c[1]) <= 3 &&
            std::abs(p[2] - c[2]) <= 3) {
          return true;
        }
      }
    }
    return false;
  };
  // The map (0, 8, 360 x 260) shows 2.2 degrees over its 260 points of height.
  std::set<std::array<int, 3>> classes;
  // At 2.2 degrees over 260 points a degree is 118 points, so each square's centre is 59 points
  // from the map's centre on both axes. The further 25 points move the sample off the centre,
  // where a label would sit, and still leave it in the same square: -59 + 25 = -34 and 59 + 25 =
  // 84.
  for (auto [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
    const int x = ml + 180 + dx * 59 + 25;
    const int y = top + 8 + 130 + dy * 59 + 25;
    auto c = at(x, y);
    classes.insert(c);
    EXPECT_TRUE(shows(ml + 372, top + 8, ml + 532, top + 148, c))
        << c[0] << "," << c[1] << "," << c[2];
  }
  EXPECT_EQ(classes.size(), 4u);
  EXPECT_GT(page.Ink(ml + 372, top + 160, ml + 412, top + 200), 60);  // north arrow
  EXPECT_GT(page.Ink(ml + 420, top + 168, ml + 532, top + 196), 100);  // scale bar
}

// A map's own scale bar and north arrow draw inside its picture, in its lower-left and
// upper-right corners.
TEST_F(MapRuntime, ScaleBarAndNorthArrowInsideTheMap) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  Seed(pg);
  model::Report r = NewReport();
  model::Band& title = BandOf(r, model::BandTitle);
  title.height = 220;
  // Two maps alike except for their decorations: the left one has them and the right one serves as
  // the control.
  for (double x : {0.0, 260.0}) {
    model::Element& m = Add(r, model::ElementMap, title.id, {x, 0, 240, 200});
    m.source = "postgis";
    m.table = "map_polys";
    m.geometryColumn = "geom";
    // White features: only the decorations leave ink.
    m.symbology->singleSymbol.fillColor = "#ffffff";
    m.symbology->singleSymbol.outlineColor = "#ffffff";
    m.symbology->singleSymbol.opacity = 1;
    m.showLegend = false;
    // The comparison binds tighter than the assignments, so both flags become true for the map at
    // x = 0 and false for the other.
    m.showScaleBar = m.showNorthArrow = x == 0;
  }
  Page page = FillPage(Compile(r), pg, nlohmann::json::object());
  ASSERT_GT(page.width, 0);
  const int ml = static_cast<int>(r.page.marginLeft);
  const int mt = static_cast<int>(r.page.marginTop);
  for (int x : {ml, ml + 260}) {
    const bool on = x == ml;
    // Comparing with the flag checks both ways: the corner must hold more than 100 inked pixels on
    // the left map and no more than that on the control.
    EXPECT_EQ(page.Ink(x, mt + 160, x + 80, mt + 200) > 100, on) << "scale bar, map at " << x;
    EXPECT_EQ(page.Ink(x + 180, mt, x + 240, mt + 50) > 100, on) << "north arrow, map at " << x;
  }
}

// Points categorised over regions drawn plain: both layers print, the view takes in the point
// outside every region, and the linked legend shows each class.
TEST_F(MapRuntime, EveryEnabledLayerPrints) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  Seed(pg);
  {
    auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg));
    ASSERT_TRUE(db) << db.error().message();
    auto ctx = sqldb::Context::Background().WithTimeout(30s);
    // The inn lies inside square a, while the shop at longitude 3.5 is well east of the regions,
    // which end at 2. A view fitted to the regions alone would therefore leave the shop out.
    for (const char* st : {"DROP TABLE IF EXISTS map_sites",
                           "CREATE TABLE map_sites (kind text, geom geometry(Point, 4326))",
                           "INSERT INTO map_sites VALUES ('inn', ST_SetSRID(ST_MakePoint(0.5, 1.5), 4326)), "
                           "('shop', ST_SetSRID(ST_MakePoint(3.5, 1), 4326))"}) {
      auto r = (*db)->Exec(ctx, st);
      ASSERT_TRUE(r) << st << ": " << r.error().message();
    }
  }
  model::Report r = NewReport();
  model::Band& title = BandOf(r, model::BandTitle);
  title.height = 220;
  model::Element& m = Add(r, model::ElementMap, title.id, {0, 0, 300, 200});
  m.source = "postgis";
  m.showLegend = m.showScaleBar = m.showNorthArrow = false;
  // Dropping the labels keeps their text out of the grey count below.
  m.labels.reset();
  m.layers = {model::MapLayer{.name = "regions", .enabled = true, .title = "Regions",
                              .table = "map_polys", .geometryColumn = "geom"},
              model::MapLayer{.name = "sites", .enabled = true, .title = "Sites",
                              .table = "map_sites", .geometryColumn = "geom"}};
  m.table = "map_polys";
  m.geometryColumn = "geom";
  // The field kind exists in map_sites and not in map_polys, so these categories can colour the
  // sites only; the regions have to print without them.
  m.symbology = model::MapSymbology{
      .renderer = "categorized",
      .field = "kind",
      .singleSymbol = {.outlineWidth = 0.1, .opacity = 1},
      .categories = {{.value = "inn", .fillColor = "#0000ff"}, {.value = "shop", .fillColor = "#ff0000"}}};
  Add(r, model::ElementLegend, title.id, {320, 0, 150, 120}).mapElementId = m.id;
  Page page = FillPage(Compile(r), pg, nlohmann::json::object());
  ASSERT_GT(page.width, 0);
  const int ml = static_cast<int>(r.page.marginLeft);
  const int mt = static_cast<int>(r.page.marginTop);
  auto blue = [](const unsigned char* p) { return p[0] < 80 && p[1] < 80 && p[2] > 180; };
  // Grey means nearly equal channels between 60 and 200, which leaves out white, black and the two
  // category colours.
  auto grey = [](const unsigned char* p) {
    return p[0] > 60 && p[0] < 200 && std::abs(p[0] - p[1]) < 10 && std::abs(p[0] - p[2]) < 10;
  };
  // The map: the inn over the regions' left half, the shop east of every region.
  EXPECT_GT(page.Count(ml, mt, ml + 150, mt + 200, blue), 10);
  EXPECT_GT(page.Count(ml + 200, mt, ml + 300, mt + 200, Red), 10);
  EXPECT_GT(page.Count(ml, mt, ml + 300, mt + 200, grey), 200) << "the regions' outlines";
  // The legend: the regions' swatch, then each class of the sites.
  EXPECT_GT(page.Count(ml + 320, mt, ml + 470, mt + 120, blue), 10);
  EXPECT_GT(page.Count(ml + 320, mt, ml + 470, mt + 120, Red), 10);
}

// A WMS map on MapServer of two layers, with its legend, scale bar and north arrow: one GetMap
// asks for both layers, and all three decorations print over the service's picture, the legend
// from the server's own legend pictures.
TEST_F(MapRuntime, DecorationsOverAServiceMap) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  const std::string mapserv = "/usr/lib/cgi-bin/mapserv";
  // A developer's machine without MapServer skips the test, but with CI set it goes on, so a
  // missing installation shows up there as a failure.
  if (!std::filesystem::exists(mapserv) && std::getenv("CI") == nullptr) {
    GTEST_SKIP() << "cgi-mapserver is not installed (scripts/bootstrap installs it)";
  }
  // Builds one MapServer polygon layer with its shape written inline, so the service needs no data
  // files. The name serves as layer name, title and class name alike.
  auto layer = [](std::string_view name, std::string_view points, std::string_view color) {
    return fmt::format(
        "  LAYER\n    NAME \"{0}\"\n    TYPE POLYGON\n    STATUS ON\n"
        "    PROJECTION \"init=epsg:4326\" END\n    METADATA \"wms_title\" \"{0}\" END\n"
        "    FEATURE POINTS {1} END END\n"
        "    CLASS NAME \"{0}\" STYLE COLOR {2} END END\n  END\n",
        name, points, color);
  };
  testfiles::WriteFile(Path("fonts.txt"), "sans /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n");
  testfiles::WriteFile(
      Path("two.map"),
      "MAP\n  NAME \"two\"\n  EXTENT -180 -90 180 90\n  IMAGECOLOR 255 255 255\n  FONTSET \"" +
          Path("fonts.txt") +
          "\"\n  PROJECTION \"init=epsg:4326\" END\n"
          "  WEB METADATA \"wms_title\" \"two\" \"wms_enable_request\" \"*\" \"wms_srs\" "
          "\"EPSG:4326\" END END\n"
          "  OUTPUTFORMAT NAME \"png\" DRIVER AGG/PNG MIMETYPE \"image/png\" IMAGEMODE RGB "
          "EXTENSION \"png\" END\n"
          "  LEGEND KEYSIZE 20 10 LABEL FONT \"sans\" SIZE 8 END END\n" +
          layer("box", "10 10 30 10 30 20 10 20 10 10", "255 0 0") +
          // Outside the box the map asks for: its colour shows only in the legend.
          layer("dot", "100 50 110 50 110 60 100 60 100 50", "0 160 0") + "END\n");
  testfiles::WriteFile(Path("ms.conf"), "CONFIG\n  ENV\n    MS_MAPFILE \"" + Path("two.map") +
                                            "\"\n  END\nEND\n");
  provider::testing::CGIHost host;
  // Start answers an empty string on success and otherwise the reason. The host has to stay alive
  // through FillPage, since the pictures are fetched while the report is filled.
  ASSERT_EQ(host.Start(mapserv, {"MAPSERVER_CONFIG_FILE=" + Path("ms.conf")}), "");

  model::Report r = NewReport();
  model::Band& title = BandOf(r, model::BandTitle);
  title.height = 220;
  model::Element& m = Add(r, model::ElementMap, title.id, {0, 0, 400, 200});
  m.source = "wms";
  m.serviceUrl = host.base();
  m.wmsVersion = "1.3.0";
  // 40 x 20 degrees over 400 x 200 points is 10 points a degree with no distortion. The red box,
  // at longitude 10 to 30 and latitude 10 to 20, therefore lands at x 100 to 300 and y 0 to 100,
  // which is 20000 pixels.
  m.extent = model::MapExtent{0, 0, 40, 20};
  m.layers = {model::MapLayer{.name = "box", .enabled = true, .title = "Box"},
              model::MapLayer{.name = "dot", .enabled = true, .title = "Dot"}};
  m.showLegend = m.showScaleBar = m.showNorthArrow = true;
  Page page = FillPage(Compile(r), pg, nlohmann::json::object());
  ASSERT_GT(page.width, 0);
  const std::vector<std::string> requests = host.TakeRequests();
  auto asked = [&](std::string_view part) {
    return std::any_of(requests.begin(), requests.end(),
                       [&](const std::string& q) { return strings::Contains(q, part); });
  };
  // The comma between the layers may be sent as it is or percent-encoded; either way both names
  // must be in a single request.
  EXPECT_TRUE(asked("LAYERS=box%2Cdot") || asked("LAYERS=box,dot")) << strings::Join(requests, "\n");
  EXPECT_TRUE(asked("REQUEST=GetLegendGraphic")) << strings::Join(requests, "\n");

  const int ml = static_cast<int>(r.page.marginLeft);
  const int mt = static_cast<int>(r.page.marginTop);
  auto green = [](const unsigned char* p) { return p[0] < 80 && p[1] > 120 && p[2] < 80; };
  // The sum of the channels is tested, so pure red (255) and the legend's green (160) count as
  // dark as well. The areas searched with it must therefore keep clear of the box and the legend:
  // the arrow is sought right of x 300, the bar below y 100 and left of x 200.
  auto dark = [](const unsigned char* p) { return p[0] + p[1] + p[2] < 300; };
  EXPECT_GT(page.Count(ml + 100, mt, ml + 300, mt + 100, Red), 10000) << "the box";
  EXPECT_GT(page.Count(ml + 200, mt + 100, ml + 400, mt + 200, green), 5) << "the legend";
  EXPECT_GT(page.Count(ml + 340, mt, ml + 400, mt + 60, dark), 50) << "the north arrow";
  // The scale bar's outline is one dark run as long as the bar; the ground length it covers is
  // the round length (1, 2 or 5 times a power of ten) the bar stands for.
  int bar = 0;
  for (int y = mt + 100; y < mt + 200; ++y) {
    int run = 0;
    for (int x = ml; x < ml + 200; ++x) {
      run = page.Count(x, y, x + 1, y + 1, dark) == 1 ? run + 1 : 0;
      bar = std::max(bar, run);
    }
  }
  // This has to stop the test before the logarithm below, which has no finite value for a length
  // of zero.
  ASSERT_GT(bar, 20) << "the scale bar";
  // The latitude is 10 degrees, the middle of the extent, which gives about 10963 metres a point.
  const double metresPerPoint = 40 * 111320 * std::cos(10 * 3.14159265358979 / 180) / 400;
  const double ground = bar * metresPerPoint;
  // A bar of 46 points covers about 504 km. The power is then 100 km and the nearest candidate 5 *
  // 100 = 500 km, within the 2 percent allowed. The factor 10 serves lengths just under the next
  // power: 990 km is compared with 1000 km, not 500.
  const double power = std::pow(10, std::floor(std::log10(ground)));
  double nearest = power;
  for (double k : {1.0, 2.0, 5.0, 10.0}) {
    if (std::abs(k * power - ground) < std::abs(nearest - ground)) nearest = k * power;
  }
  EXPECT_NEAR(ground, nearest, nearest * 0.02) << bar << " points";
}

// A value parameter is bound as a value: an injected condition matches nothing.
TEST_F(MapRuntime, ParameterValuesCannotChangeTheSQL) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  Seed(pg);
  model::Report r = NewReport();
  model::Parameter n;
  n.name = "n";
  n.type = "string";
  r.parameters = {n};
  model::Band& title = BandOf(r, model::BandTitle);
  title.height = 220;
  model::Element& m = Add(r, model::ElementMap, title.id, {0, 0, 200, 200});
  m.source = "postgis";
  m.mapSql = "SELECT geom FROM map_polys WHERE name = $P{n}";
  m.symbology->singleSymbol.fillColor = "#ff0000";
  m.symbology->singleSymbol.opacity = 1;
  // Compiled once and filled twice, so the parameter's value can only enter at fill time.
  const std::string jasper = Compile(r);
  const int x0 = static_cast<int>(r.page.marginLeft);
  const int y0 = static_cast<int>(r.page.marginTop);
  Page a = FillPage(jasper, pg, {{"n", {{"type", "string"}, {"value", "a"}}}});
  ASSERT_GT(a.width, 0);
  EXPECT_GT(a.Count(x0, y0, x0 + 200, y0 + 200, Red), 2000);
  // Pasted between quotes, this value would make the condition true for every row. Bound as a
  // value it is merely a name that no row has, so the run must report that the query returned no
  // features, and the page must still print without any red.
  Page injected = FillPage(jasper, pg, {{"n", {{"type", "string"}, {"value", "x' OR '1'='1"}}}}, nullptr, true);
  ASSERT_GT(injected.width, 0);
  EXPECT_EQ(injected.Count(x0, y0, x0 + 200, y0 + 200, Red), 0);
}

// A current-group map in a group footer draws its group's rows only; a coordinate map fills.
TEST_F(MapRuntime, GroupAndCoordinateMaps) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  Seed(pg);
  model::Report r = NewReport();
  r.query.mode = "sql";
  // Rows of a region must come together, since a group breaks whenever its field changes; North
  // sorts before South, which fixes the order of the footers checked below.
  r.query.manualSql =
      "SELECT region, name, lat, lon FROM map_polys ORDER BY region, name";
  AddField(r, "region", "java.lang.String");
  AddField(r, "name", "java.lang.String");
  AddField(r, "lat", "java.lang.Double");
  AddField(r, "lon", "java.lang.Double");
  model::AddGroupWithOptions(r, model::GroupOptions{.name = "Region", .fieldName = "region"});
  model::Band& footer = BandOf(r, model::BandGroupFooter);
  footer.height = 120;
  model::Band& summary = BandOf(r, model::BandSummary);
  summary.height = 120;
  model::Element& g = Add(r, model::ElementMap, footer.id, {0, 10, 100, 100});
  g.source = "postgis";
  g.table = "map_polys";
  g.geometryColumn = "geom";
  g.extentMode = "currentGroup";
  g.symbology->renderer = "categorized";
  g.symbology->field = "region";
  g.symbology->singleSymbol.opacity = 1;
  g.symbology->categories = {{"North", "North", "#ff0000", "#ff0000"},
                             {"South", "South", "#0000ff", "#0000ff"}};
  model::Element& c = Add(r, model::ElementMap, summary.id, {0, 10, 100, 100});
  c.locationSource = "coordinates";
  c.latitudeField = "lat";
  c.longitudeField = "lon";
  c.symbology->singleSymbol.fillColor = "#ff0000";
  c.symbology->singleSymbol.opacity = 1;
  Page page = FillPage(Compile(r), pg, nlohmann::json::object());
  ASSERT_GT(page.width, 0);
  const int x0 = static_cast<int>(r.page.marginLeft);
  // The bands without height take no room, so the footers of North and South and then the summary
  // follow each other at steps of 120 points. The extra 10 is each map's offset within its band.
  const int y0 = static_cast<int>(r.page.marginTop) + 10;
  auto blue = [](const unsigned char* p) { return p[2] > 180 && p[0] < 100 && p[1] < 100; };
  // The footers of North and South, then the summary.
  EXPECT_GT(page.Count(x0, y0, x0 + 100, y0 + 100, Red), 500);
  EXPECT_EQ(page.Count(x0, y0, x0 + 100, y0 + 100, blue), 0);
  EXPECT_GT(page.Count(x0, y0 + 120, x0 + 100, y0 + 220, blue), 500);
  EXPECT_EQ(page.Count(x0, y0 + 120, x0 + 100, y0 + 220, Red), 0);
  // The coordinate map draws markers at four points and not filled squares, hence the much lower
  // limit.
  EXPECT_GT(page.Count(x0, y0 + 240, x0 + 100, y0 + 340, Red), 20);
}

// A map on the report's dataset draws the report's own query: a computed column colours it and
// the query's parameter picks its rows, as the same SQL typed into the map would.
TEST_F(MapRuntime, ReportDatasetMapReadsTheReportsQuery) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  Seed(pg);
  model::Report r = NewReport();
  model::Parameter region;
  region.name = "Region";
  region.type = "Text";
  region.hidden = true;
  r.parameters = {region};
  r.query.mode = "sql";
  r.query.tables = {model::QueryTable{.id = "t", .schema = "public", .name = "map_polys"}};
  r.query.geometryColumn = "geom";
  // The rate works out as pop * 100: 1000 and 2000 for the northern squares, 3000 and 4000 for the
  // southern ones. With the limit at 2500, South is high and red throughout and North is low and
  // blue, so one region's colour shows which rows were read.
  r.query.manualSql =
      "SELECT name, geom, pop * 100000.0 / 1000 AS rate_per_100k, CASE WHEN pop * 100000.0 / 1000 "
      "> 2500 THEN 'high' ELSE 'low' END AS risk FROM map_polys WHERE region = $P{Region}";
  AddField(r, "name", "java.lang.String");
  AddField(r, "geom", "java.lang.Object");
  AddField(r, "rate_per_100k", "java.math.BigDecimal");
  AddField(r, "risk", "java.lang.String");
  model::Band& title = BandOf(r, model::BandTitle);
  title.height = 220;
  model::Element& m = Add(r, model::ElementMap, title.id, {0, 0, 200, 200});
  m.source = "reportDataset";
  m.showLegend = m.showScaleBar = m.showNorthArrow = false;
  // The table has no risk column, so the colours can only come out right if the map reads the
  // report's query and not the table named here.
  m.table = "map_polys";
  m.geometryColumn = "geom";
  m.symbology->renderer = "categorized";
  m.symbology->field = "risk";
  m.symbology->singleSymbol.opacity = 1;
  m.symbology->categories = {{"high", "high", "#ff0000", "#ff0000"}, {"low", "low", "#0000ff", "#0000ff"}};
  // The expression is checked before compiling: the report's query must sit inside it as a
  // subselect. The search text holds a backslash and an n, because the line break is escaped
  // within a Java string literal.
  const std::string call = mapRendererExpression(r, m);
  EXPECT_NE(call.find("FROM (\\nSELECT name, geom, pop"), std::string::npos) << call;
  EXPECT_NE(call.find("com.orvane.map.MapSql.literal($P{Region})"), std::string::npos) << call;
  const std::string jasper = Compile(r);
  const int x0 = static_cast<int>(r.page.marginLeft);
  const int y0 = static_cast<int>(r.page.marginTop);
  auto blue = [](const unsigned char* p) { return p[2] > 180 && p[0] < 100 && p[1] < 100; };
  // The same compiled report is filled for each region in turn. Each fill must show its own colour
  // and none of the other, which proves that the parameter reaches the map's query.
  Page south = FillPage(jasper, pg, {{"Region", {{"type", "Text"}, {"value", "South"}}}});
  ASSERT_GT(south.width, 0);
  EXPECT_GT(south.Count(x0, y0, x0 + 200, y0 + 200, Red), 2000);
  EXPECT_EQ(south.Count(x0, y0, x0 + 200, y0 + 200, blue), 0);
  Page north = FillPage(jasper, pg, {{"Region", {{"type", "Text"}, {"value", "North"}}}});
  ASSERT_GT(north.width, 0);
  EXPECT_GT(north.Count(x0, y0, x0 + 200, y0 + 200, blue), 2000);
  EXPECT_EQ(north.Count(x0, y0, x0 + 200, y0 + 200, Red), 0);
}

}  // namespace
}  // namespace orvane::jrxml
