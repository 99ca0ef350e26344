/*
 * Feeds the three WFS parsers very deep and randomly damaged bodies, without a server. The first
 * test checks that deep XML still yields its one type or column and that deep JSON is refused by
 * name. The second only requires that a body is either read or refused with the parser's own
 * message prefix.
 */
#include <gtest/gtest.h>

#include "base/depth.h"
#include "base/hostile_test.h"
#include "provider/geoserver/wfs.h"

namespace orvane::provider::geoserver {
namespace {

const char* kCapabilities =
    "<wfs:WFS_Capabilities xmlns:wfs=\"w\"><FeatureTypeList><FeatureType><Name>topp:states</Name>"
    "<DefaultCRS>urn:ogc:def:crs:EPSG::4326</DefaultCRS></FeatureType></FeatureTypeList></wfs:WFS_Capabilities>";
const char* kDescribe =
    "<xsd:schema xmlns:xsd=\"x\"><xsd:complexType name=\"statesType\"><xsd:complexContent><xsd:extension>"
    "<xsd:sequence><xsd:element name=\"the_geom\" type=\"gml:MultiSurfacePropertyType\" minOccurs=\"0\"/>"
    "<xsd:element name=\"STATE_NAME\" type=\"xsd:string\" nillable=\"true\"/></xsd:sequence>"
    "</xsd:extension></xsd:complexContent></xsd:complexType></xsd:schema>";
const char* kFeatures =
    R"({"type":"FeatureCollection","features":[{"id":"s.1","properties":{"name":"x","n":1,"tags":[1,[2]]}}]})";

// Each answer is read on a worker of the host: nesting of any depth gives an answer or a
// named refusal.
TEST(WFSDepth, NestedAnswers) {
  depth::RunOnWorkerStack([] {
    for (int levels : hostile::kLevels) {
      const std::string type = "<FeatureType><Name>a:deep</Name></FeatureType>";
      auto types = ParseFeatureTypes("<WFS_Capabilities>" + hostile::NestedXML("x", levels, type) + "</WFS_Capabilities>");
      ASSERT_TRUE(types) << types.error().message();
      ASSERT_EQ(types->size(), 1u) << levels;
      EXPECT_EQ((*types)[0].name, "deep");

      const std::string element = "<element name=\"c\" type=\"xsd:int\"/>";
      // The schema has one complex type, so it is read although nothing in it is called "deep".
      // The element is found however many sequences surround it.
      auto columns = ParseDescribeFeatureType(
          "<schema><complexType><sequence>" + hostile::NestedXML("sequence", levels, element) +
              "</sequence></complexType></schema>",
          4326, "a:deep");
      ASSERT_TRUE(columns) << columns.error().message();
      ASSERT_EQ(columns->size(), 1u) << levels;
      EXPECT_EQ((*columns)[0].name, "c");

      // Unlike the XML above, these values must be refused at every tested level. Only the common
      // prefix is checked, since the reader or the depth check may be the one to refuse.
      for (const std::string& value : {hostile::NestedArrays(levels), hostile::NestedObjects(levels)}) {
        auto features = ParseFeatureCollection(R"({"type":"FeatureCollection","features":[{"properties":{"v":)" +
                                               value + "}}]}");
        ASSERT_FALSE(features) << levels;
        EXPECT_TRUE(features.error().message().starts_with("WFS GeoJSON: ")) << features.error().message();
      }
    }
    // Pins the exact border: 65 nested arrays are refused with the property's name, 64 are read.
    // Neither body has a "type", which the parser accepts.
    auto deep = ParseFeatureCollection(R"({"features":[{"properties":{"v":)" + hostile::NestedArrays(65) + "}}]}");
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(), "WFS GeoJSON: property \"v\" nests deeper than 64 levels");
    EXPECT_TRUE(ParseFeatureCollection(R"({"features":[{"properties":{"v":)" + hostile::NestedArrays(64) + "}}]}"));
  });
}

TEST(WFSDepth, MutatedAnswersGiveRowsOrAMessage) {
  // Starts from one valid body per parser. The alphabet holds XML and JSON punctuation and two
  // bytes that are not valid UTF-8 alone.
  hostile::Mutator m({kCapabilities, kDescribe, kFeatures}, "<>/=\"':{}[],x1.e-\\\x80\xC3 ");
  for (int i = 0; i < 3000; ++i) {
    const std::string body = m.Next();
    // Each body goes to all three parsers, so each also meets the other formats.
    auto types = ParseFeatureTypes(body);
    if (!types) {
      EXPECT_TRUE(types.error().message().starts_with("WFS GetCapabilities XML: ")) << "seed " << m.seed();
    }
    auto columns = ParseDescribeFeatureType(body, 0, "topp:states");
    if (!columns) {
      EXPECT_TRUE(columns.error().message().starts_with("DescribeFeatureType XML: ")) << "seed " << m.seed();
    }
    auto features = ParseFeatureCollection(body);
    if (!features) {
      const std::string& msg = features.error().message();
      // A readable object with a different "type" is refused with its own wording, hence two
      // prefixes.
      EXPECT_TRUE(msg.starts_with("WFS GeoJSON: ") || msg.starts_with("WFS response was "))
          << "seed " << m.seed() << ": " << msg;
    }
  }
}

}  // namespace
}  // namespace orvane::provider::geoserver
