#include "provider/arcgis/service_url.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvane::provider::arcgis
