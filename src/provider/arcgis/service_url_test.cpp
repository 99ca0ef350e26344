/*
 * Checks the address and login rules, first with a few written-out cases and then with a
 * tab-separated table of rule, input and expected result. Each table row is sent to the function
 * its rule names, and an unknown rule fails the test instead of being passed over.
 */
#include "provider/arcgis/service_url.h"

#include <fstream>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "netsafe/netsafe.h"

namespace orvane::provider::arcgis {
namespace {

TEST(CleanServiceURL, Forms) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"  //services.example.com/arcgis/rest/services/Parcels/FeatureServer/",
       "https://services.example.com/arcgis/rest/services/Parcels/FeatureServer"},
      {"https://h/arcgis/rest/services/X/FeatureServer/0/query?where=1%3D1#top",
       "https://h/arcgis/rest/services/X/FeatureServer"},
      {"HTTP://h/arcgis/rest/services/Y/mapserver/3", "http://h/arcgis/rest/services/Y/mapserver"},
      {"https://h/arcgis/rest/services/Z/MapServer?f=pjson",
       "https://h/arcgis/rest/services/Z/MapServer"},
      {"http://h:8080/path/", "http://h:8080/path"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanServiceURL(c.in), c.want) << c.in;
}

// The rules the map library applies too: both sides read this table.
TEST(ServiceRules, SharedWithTheMapLibrary) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/src/provider/arcgis/testdata/service_rules.tsv");
  ASSERT_TRUE(in) << "table missing";
  // A fresh value rather than Online(), so the "setting" rows check the built-in defaults even
  // after a SetOnline call.
  const OnlineSettings defaults;
  // The table writes "-" where a check passes and the exact error text where it fails.
  auto message = [](const Status& s) { return s ? std::string("-") : s.error().message(); };
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = strings::Split(line, "\t");
    ASSERT_EQ(f.size(), 3u) << line;
    const std::string& rule = f[0];
    const std::string& input = f[1];
    const std::string& want = f[2];
    if (rule == "check") {
      EXPECT_EQ(message(netsafe::ValidateServiceURL(input)), want) << input;
    } else if (rule == "clean") {
      EXPECT_EQ(CleanServiceURL(input), want) << input;
    } else if (rule == "token") {
      // This goes through Online(), so a test that left other settings behind would change these
      // results.
      EXPECT_EQ(TokenEndpointFromServiceURL(input), want) << input;
    } else if (rule == "login") {
      EXPECT_EQ(message(CheckLoginTransport(input)), want) << input;
    } else if (rule == "setting") {
      const std::string got = input == "onlineTokenURL" ? defaults.tokenURL
                              : input == "onlineDomain" ? defaults.domain
                              : input == "referer"      ? defaults.referer
                                                        : "unknown setting";
      EXPECT_EQ(got, want) << input;
    } else {
      ADD_FAILURE() << "unknown rule " << rule;
    }
    checked++;
  }
  // Guards against a table that opens but holds hardly any rows, which would otherwise pass
  // without checking much.
  EXPECT_GT(checked, 20);
}

}  // namespace
}  // namespace orvane::provider::arcgis
