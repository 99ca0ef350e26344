/*
 * Checks that extreme nesting and damaged bytes in capabilities XML end in a catalogue or a known
 * message. Both tests pass successful parses on to PopulateWMSCatalog, so the walk is exercised as
 * well as the reader.
 */
#include <gtest/gtest.h>

#include "base/depth.h"
#include "base/hostile_test.h"
#include "base/strings.h"
#include "mapcatalog/wms.h"

namespace orvane::mapcatalog {
namespace {

// Supplies the version and the Capability element that ParseWMSCapabilities looks for around the
// layers.
std::string Capabilities(std::string_view layers) {
  return "<WMS_Capabilities version=\"1.3.0\"><Capability>" + std::string(layers) +
         "</Capability></WMS_Capabilities>";
}

// The catalogue reads capabilities on a worker of the host: nesting of any depth gives the
// layers or the reader's message.
TEST(WMSCapabilitiesDepth, NestedLayersGiveTheReadersMessage) {
  depth::RunOnWorkerStack([] {
    // Exactly at the limit: the outermost layer is read at depth 1, and only depths above 64 are
    // refused.
    auto ok = ParseWMSCapabilities(Capabilities(hostile::NestedXML("Layer", 64, "<Name>deep</Name>")));
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(PopulateWMSCatalog({}, *ok).layers.size(), 1u);
    // The test relies on each value in kLevels being above 64, since every one must be refused.
    for (int levels : hostile::kLevels) {
      auto deep = ParseWMSCapabilities(Capabilities(hostile::NestedXML("Layer", levels, "<Name>x</Name>")));
      ASSERT_FALSE(deep) << levels;
      EXPECT_EQ(deep.error().message(), "WMS capabilities nest layers deeper than 64 levels");
      // Deep elements that are not layers are never walked.
      auto other = ParseWMSCapabilities(Capabilities("<Layer><Name>a</Name>" + hostile::NestedXML("Abstract", levels) + "</Layer>"));
      ASSERT_TRUE(other) << other.error().message();
      EXPECT_EQ(PopulateWMSCatalog({}, *other).layers.size(), 1u);
    }
  });
}

TEST(WMSCapabilitiesDepth, MutatedAnswersGiveACatalogueOrAMessage) {
  // Between them the two seed documents cover both versions' layouts, CRS codes, a style and all
  // three kinds of bounding box.
  hostile::Mutator m({Capabilities("<Request><GetMap><Format>image/png</Format></GetMap></Request><Layer><Title>t</Title>"
                                   "<CRS>EPSG:4326</CRS><Layer><Name>a:b</Name><Style><Name>s</Name></Style>"
                                   "<BoundingBox CRS=\"EPSG:4326\" minx=\"1\" miny=\"2\" maxx=\"3\" maxy=\"4\"/>"
                                   "<EX_GeographicBoundingBox><westBoundLongitude>1</westBoundLongitude>"
                                   "</EX_GeographicBoundingBox></Layer></Layer>"),
                      "<WMT_MS_Capabilities version=\"1.1.1\"><Capability><Layer><Name>x</Name>"
                      "<LatLonBoundingBox minx=\"-1e3\" miny=\"0\" maxx=\"1\" maxy=\"2\"/><Layer/></Layer>"
                      "</Capability></WMT_MS_Capabilities>"},
                     "<>/=\"' LayerNme:x1.e-&;\x80\xC3");
  for (int i = 0; i < 3000; ++i) {
    const std::string body = m.Next();
    auto caps = ParseWMSCapabilities(body);
    if (caps) {
      // The catalogue is dropped on purpose; getting through the call without a crash or an
      // exception is the check.
      PopulateWMSCatalog({}, *caps);
      continue;
    }
    const std::string& msg = caps.error().message();
    // These two prefixes cover every error ParseWMSCapabilities returns, so a new message there
    // needs a place here.
    EXPECT_TRUE(msg.starts_with("failed to parse WMS capabilities") || msg.starts_with("WMS capabilities nest"))
        << "seed " << m.seed() << ": " << msg;
  }
}

}  // namespace
}  // namespace orvane::mapcatalog
