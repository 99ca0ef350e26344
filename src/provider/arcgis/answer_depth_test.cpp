/*
 * Feeds DecodeAnswer overly nested and randomly mutated answers, and passes what decodes on to the
 * attribute converters. Convert walks the features and discards the converted values, so it serves
 * to run that code on odd shapes. The nesting test runs on a worker stack, where deep recursion
 * would show up.
 */
#include <gtest/gtest.h>

#include "base/depth.h"
#include "base/hostile_test.h"
#include "provider/arcgis/arcgis.h"
#include "provider/arcgis/client.h"

namespace orvane::provider::arcgis {
namespace {

const char* kFeatures =
    R"({"features":[{"attributes":{"OBJECTID":1,"NAME":"Main St","SIZE":2.5,"OPEN":true,"TAGS":[1,{"a":null}]},)"
    R"("geometry":{"rings":[[[1,2],[3,4],[5,6],[1,2]]]}}],"exceededTransferLimit":false})";
const char* kService = R"({"layers":[{"id":0,"name":"Roads"}],"error":{"code":498,"message":"Invalid token"}})";

// Every attribute of every feature as the report gets it.
void Convert(const JSON& answer) {
  auto features = answer.find("features");
  if (features == answer.end() || !features->is_array()) return;
  for (const auto& f : *features) {
    if (!f.is_object()) continue;
    auto attrs = f.find("attributes");
    if (attrs == f.end() || !attrs->is_object()) continue;
    for (const auto& [_, v] : attrs->items()) {
      FormatAttribute(v);
      CollectionValue(v);
    }
  }
}

// Answers are read on a worker of the host: a value nested past any answer is refused before
// an attribute is dumped or converted.
TEST(ArcGISAnswerDepth, NestedAttributesAreRefused) {
  depth::RunOnWorkerStack([] {
    // Arrays and objects are both tried, since a depth check has to count either kind of bracket.
    for (int levels : hostile::kLevels) {
      for (const std::string& value : {hostile::NestedArrays(levels), hostile::NestedObjects(levels)}) {
        auto answer = DecodeAnswer(R"({"features":[{"attributes":{"A":)" + value + "}}]}", "200 OK");
        ASSERT_FALSE(answer) << levels;
        EXPECT_EQ(answer.error().message(), "ArcGIS answer nests JSON deeper than 64 levels");
      }
    }
    // The root object, the features array, the feature and its attributes already take four
    // levels, so 60 more reach exactly the 64 named in the message.
    auto fits = DecodeAnswer(R"({"features":[{"attributes":{"A":)" + hostile::NestedArrays(60) + "}}]}", "200 OK");
    ASSERT_TRUE(fits) << fits.error().message();
    Convert(*fits);
  });
}

TEST(ArcGISAnswerDepth, MutatedAnswersGiveValuesOrAMessage) {
  hostile::Mutator m({kFeatures, kService}, "{}[],:\"\\x1.e-nul\x80\xC3 ");
  for (int i = 0; i < 4000; ++i) {
    auto answer = DecodeAnswer(m.Next(), "200 OK");
    if (answer) {
      Convert(*answer);
      continue;
    }
    // A failure may carry only this message, so the error object in kService has to decode as an
    // ordinary value.
    EXPECT_EQ(answer.error().message(), "invalid JSON response (200 OK)") << "seed " << m.seed();
  }
}

}  // namespace
}  // namespace orvane::provider::arcgis
