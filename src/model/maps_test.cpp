/*
 * Checks how map settings are brought to canonical form and how service maps are completed from a
 * saved connection. The normaliser tests feed tables of raw text and numbers straight into the
 * functions. The Enrich fixture builds a report of map elements, passes a lookup that records the
 * ids it is asked for, and reads the elements back, since enrichment edits the report in place.
 * The last tests go through NormalizeElement and through a JSON table of choices.
 */
#include "model/maps.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "model/constants.h"
#include "model/new_report.h"
#include "model/normalize.h"
#include "base/json.h"
#include "base/test_files.h"

namespace orvane::model {
namespace {

// Case and outer blanks do not matter for known values, but unknown text ends differently: a
// basemap becomes "none", a location source "geometry" and an image format "image/png", while a
// WMS version is kept, only trimmed, so " 2.0X " gives "2.0X".
TEST(MapSettings, TextNormalisers) {
  struct Case {
    std::string (*fn)(std::string_view);
    std::string in, want;
  };
  const Case cases[] = {
      {NormalizeMapBasemap, " ESRI Satellite ", "esri_imagery"},
      {NormalizeMapBasemap, "Carto", "openfreemap_light"},
      {NormalizeMapBasemap, "carto_dark", "openfreemap_dark"},
      {NormalizeMapBasemap, "OpenStreetMap", "osm"},
      {NormalizeMapBasemap, "openfreemap", "none"},
      {NormalizeMapBasemap, "", "none"},
      {NormalizeMapLocationSource, " COORDINATES ", "coordinates"},
      {NormalizeMapLocationSource, "points", "geometry"},
      {NormalizeWMSVersion, "1.3", "1.3.0"},
      {NormalizeWMSVersion, "AUTO", "auto"},
      {NormalizeWMSVersion, "", "auto"},
      {NormalizeWMSVersion, "1.1", "1.1.1"},
      {NormalizeWMSVersion, " 2.0X ", "2.0X"},
      {NormalizeWMSImageFormat, "JPG", "image/jpeg"},
      {NormalizeWMSImageFormat, "image/gif", "image/png"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << c.in;
}

TEST(MapSettings, Labels) {
  struct Case {
    double fontSize, haloWidth;
    std::string placement;
    double wantSize, wantHalo;
    std::string wantPlacement;
  };
  // Zero or a negative number counts as unset and takes the default, so halo -1 gives 2. Other
  // values are clamped: size 2 rises to 4, size 80 drops to 72, halo 25 drops to 20. Placement
  // accepts "_" and "-" spellings, but "UpperLeft" is not recognised and falls back to "right".
  const Case cases[] = {{0, 0, "upper_left", 10, 2, "upperLeft"},
                        {2, -1, " left ", 4, 2, "left"},
                        {80, 25, "UpperLeft", 72, 20, "right"},
                        {12, 0.5, "lower-right", 12, 0.5, "lowerRight"}};
  for (const Case& c : cases) {
    MapLabelConfig in;
    in.fontSize = c.fontSize;
    in.haloWidth = c.haloWidth;
    in.placement = c.placement;
    in.fontColor = "  ";
    in.field = " name ";
    // A negative offset is a real position and must pass through, unlike a negative halo width.
    in.offsetX = -3;
    MapLabelConfig out = NormalizeMapLabelConfig(in);
    EXPECT_EQ(out.fontSize, c.wantSize) << c.placement;
    EXPECT_EQ(out.haloWidth, c.wantHalo) << c.placement;
    EXPECT_EQ(out.placement, c.wantPlacement);
    EXPECT_EQ(out.fontColor, "#000000");
    EXPECT_EQ(out.field, "name");
    EXPECT_EQ(out.offsetX, -3);
    EXPECT_EQ(out.fontFamily, "SansSerif");
  }
}

TEST(MapSettings, Symbology) {
  struct Case {
    std::string renderer, ramp, classification;
    int64_t classes;
    double opacity;
    std::string fill;
    std::string wantRenderer, wantRamp, wantClassification;
    int64_t wantClasses;
    double wantOpacity;
  };
  // Class counts of zero or less become 5, others are held between 2 and 12. Opacity 0 is kept
  // when a fill colour is given, as in the second case, but becomes 0.35 when the fill is empty
  // too, as in the third.
  const Case cases[] = {
      {"Categorized", "blues", "stddev", 1, 1.7, "", "single", "Blues", "standard_deviation", 2, 1},
      {"graduated", "Reds", "naturalbreaks", 40, 0, "#ff0000", "graduated", "Reds",
       "natural_breaks", 12, 0},
      {"", "Nope", "x", 0, 0, "", "single", "Blues", "quantile", 5, 0.35},
      {"single_symbol", "Viridis", "equal_interval", -3, 0.5, "", "single", "Viridis",
       "equal_interval", 5, 0.5},
  };
  for (const Case& c : cases) {
    MapSymbology in;
    in.renderer = c.renderer;
    in.colorRamp = c.ramp;
    in.classification = c.classification;
    in.classes = c.classes;
    in.singleSymbol.opacity = c.opacity;
    in.singleSymbol.fillColor = c.fill;
    // The category must survive even where the renderer falls back to "single".
    in.categories = {{"a", "A", "#111111", ""}};
    MapSymbology out = NormalizeMapSymbology(in);
    EXPECT_EQ(out.renderer, c.wantRenderer) << c.renderer;
    EXPECT_EQ(out.colorRamp, c.wantRamp) << c.renderer;
    EXPECT_EQ(out.classification, c.wantClassification) << c.renderer;
    EXPECT_EQ(out.classes, c.wantClasses) << c.renderer;
    EXPECT_EQ(out.singleSymbol.opacity, c.wantOpacity) << c.renderer;
    ASSERT_EQ(out.categories.size(), 1u);
    EXPECT_EQ(out.categories[0].label, "A");
  }
}

// A longitude/latitude system wins over an earlier entry and keeps the service's own spelling.
// Otherwise the first entry is taken, trimmed, and a list with nothing but blanks gives EPSG:4326.
TEST(MapSettings, PreferredCRS) {
  EXPECT_EQ(PreferWMSCRS({" EPSG:3857 ", "crs:84"}), "crs:84");
  EXPECT_EQ(PreferWMSCRS({"EPSG:3857", "epsg:4326"}), "epsg:4326");
  EXPECT_EQ(PreferWMSCRS({" EPSG:2056 "}), "EPSG:2056");
  EXPECT_EQ(PreferWMSCRS({}), "EPSG:4326");
  EXPECT_EQ(PreferWMSCRS({" ", ""}), "EPSG:4326");
}

class Enrich : public ::testing::Test {
 protected:
  // The returned reference points into the report, and tests hold it across later Add calls, so
  // the container must leave existing elements in place when it grows.
  Element& Add(std::string source, std::string connectionId) {
    Element e = NewElement(ElementMap, "b", 0, 0);
    e.source = std::move(source);
    e.connectionId = std::move(connectionId);
    std::string id = e.id;
    return r.elements[id] = std::move(e);
  }
  Report r;
  std::vector<std::string> asked;
  MapConnectionLookup lookup = [this](std::string_view id) {
    asked.emplace_back(id);
    if (id == "c-1") return MapConnectionInfo{" Main ", "http://h/ows///", " 1.3 ", true};
    return MapConnectionInfo{};
  };
};

TEST_F(Enrich, FillsFromTheSavedConnection) {
  struct Case {
    void (*op)(Report*, const MapConnectionLookup&);
    std::string source;
    // The element field that receives the connection's extra value, or null for services that take
    // none.
    std::string Element::* extra;
  };
  const Case cases[] = {{EnrichWMSMaps, "wms", &Element::wmsVersion},
                        {EnrichQGISMaps, "qgisServer", &Element::qgisProject},
                        {EnrichGeoServerMaps, "geoserver", nullptr},
                        {EnrichArcGISMaps, "arcgis", nullptr}};
  for (const Case& c : cases) {
    r.elements.clear();
    asked.clear();
    Element& fresh = Add(c.source, " c-1 ");
    Element& own = Add(c.source, "c-1");
    own.serviceUrl = "http://mine";
    // A blank id and a map of another source must not reach the lookup, whereas "gone" is asked
    // for and not found.
    Add(c.source, "  ");
    Add("postgis", "c-1");
    Add(c.source, "gone");
    c.op(&r, lookup);
    EXPECT_EQ(fresh.connectionName, "Main") << c.source;
    EXPECT_EQ(fresh.serviceUrl, "http://h/ows") << c.source;
    EXPECT_EQ(own.serviceUrl, "http://mine") << c.source;
    if (c.extra != nullptr) {
      EXPECT_EQ(fresh.*c.extra, "1.3") << c.source;
    }
    // Element ids are fresh UUIDs, so the order in which elements are visited is not something to
    // rely on.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"c-1", "c-1", "gone"})) << c.source;
  }
  // The nullptr lookup becomes an empty std::function. Both calls must return without using the
  // missing argument.
  EnrichWMSMaps(nullptr, lookup);
  EnrichWMSMaps(&r, nullptr);
}

TEST_F(Enrich, UnchangedElementIsNotRewritten) {
  Element& e = Add("wms", "c-1");
  e.connectionName = "Main";
  e.serviceUrl = "http://set";
  // The connection answers "1.3", yet the element's own version has to stay. Comparing the JSON
  // also catches a change to any other written field.
  e.wmsVersion = "1.1.1";
  const Element before = e;
  EnrichWMSMaps(&r, lookup);
  EXPECT_EQ(json::Marshal(r.elements[e.id]), json::Marshal(before));
}

TEST(MapSettings, LoadNormalisesMaps) {
  Element e = NewElement(ElementMap, "b", 0, 0);
  e.basemap = " Satellite ";
  e.symbology->classes = 50;
  e.labels->placement = "upper-right";
  Element n = NormalizeElement(e);
  EXPECT_EQ(n.basemap, "esri_imagery");
  EXPECT_EQ(n.symbology->classes, 12);
  EXPECT_EQ(n.labels->placement, "upperRight");
}

}  // namespace
}  // namespace orvane::model

namespace orvane::model {
namespace {

// The page's basemap and CRS choices read the same cases.
TEST(MapSettings, SharedChoicesWithThePage) {
  const auto cases = json::Value::parse(testfiles::ReadFile(std::string(ORVANE_SOURCE_DIR) + "/src/model/testdata/map_choices.json"));
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(cases["basemap"].empty());
  for (const auto& c : cases["basemap"]) {
    EXPECT_EQ(NormalizeMapBasemap(c[0].get<std::string>()), c[1].get<std::string>()) << c[0];
  }
  // Each case is a pair of the service's CRS list and the expected choice.
  for (const auto& c : cases["preferredCrs"]) {
    EXPECT_EQ(PreferWMSCRS(c[0].get<std::vector<std::string>>()), c[1].get<std::string>()) << c[0];
  }
}

}  // namespace
}  // namespace orvane::model
