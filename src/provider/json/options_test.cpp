/*
 * Checks how a JSON connection's mode and display name are read and what saving a web address does
 * to the record. The last test covers the stored CSV delimiter and the normalised WMS version,
 * which are options of other sources.
 */
#include "provider/json/options.h"

#include <gtest/gtest.h>

#include "provider/csv/delimiter.h"
#include "provider/wms/version.h"

namespace orvane::provider::json {
namespace {

// The capitals in "URL" make each use of this helper a check that letter case is ignored.
ConnectionConfig Web(std::string url) {
  ConnectionConfig c;
  c.options = {{"source", "URL"}, {"jsonUrl", std::move(url)}};
  return c;
}

TEST(JSONOptions, SourceModeAndNames) {
  EXPECT_EQ(SourceMode(Web("x")), "url");
  ConnectionConfig spaced = Web("x");
  spaced.options["source"] = " url";
  EXPECT_EQ(SourceMode(spaced), "file");
  EXPECT_EQ(DefaultName(Web("https://h/api/orders.json?page=2")), "orders");
  EXPECT_EQ(DefaultName(Web("https://h/reports/")), "reports");
  // With no path the host is the last element, and it loses what follows its last dot.
  EXPECT_EQ(DefaultName(Web("https://data.example.com")), "data.example");
  ConnectionConfig file;
  file.database = "C:\\in\\sales.json";
  EXPECT_EQ(DefaultName(file), "sales.json");
  EXPECT_EQ(DefaultName(ConnectionConfig{}), "JSON");
}

TEST(JSONOptions, NormalizeURL) {
  // Each field that saving must clear or overwrite gets a value first, so a skipped one would
  // show.
  ConnectionConfig c = Web("  https://h/data.json  ");
  c.host = "h";
  c.port = 1;
  c.database = "x.json";
  c.username = "u";
  c.password = "p";
  c.options["resourceFile"] = "data/x.json";
  ASSERT_TRUE(NormalizeURL(&c));
  EXPECT_EQ(c.options.at("source"), "url");
  EXPECT_EQ(c.options.at("jsonUrl"), "https://h/data.json");
  EXPECT_FALSE(c.options.contains("resourceFile"));
  EXPECT_EQ(c.host + c.database + c.username + c.password, "");
  EXPECT_EQ(c.port, 0);

  // A blank address is empty once trimmed, so it counts as missing rather than invalid.
  ConnectionConfig empty = Web(" ");
  EXPECT_EQ(NormalizeURL(&empty).error().message(), "JSON URL is required");
  ConnectionConfig local = Web("http://localhost/x");
  EXPECT_EQ(NormalizeURL(&local).error().message(), "JSON URL is not allowed");
  EXPECT_EQ(NormalizeURL(nullptr).error().message(), "JSON URL is not valid");
}

// The other document and map options that saving and packaging read.
TEST(DocumentOptions, DelimiterAndWMSVersion) {
  // Without the option, the file's extension decides.
  ConnectionConfig c;
  EXPECT_EQ(csv::StoredDelimiter(c, "data/q1.TSV"), "tab");
  EXPECT_EQ(csv::StoredDelimiter(c, "data/q1.txt"), "auto");
  EXPECT_EQ(csv::StoredDelimiter(c, "data/q1.csv"), "comma");
  // The first entry is a backslash and a t, two characters, not a tab.
  for (const auto& [opt, want] : std::vector<std::pair<std::string, std::string>>{
           {"\\t", "tab"}, {" TSV ", "tab"}, {"detect", "auto"}, {"Pipe", "pipe"}, {";", "tab"}}) {
    c.options["delimiter"] = opt;
    EXPECT_EQ(csv::StoredDelimiter(c, "q.tsv"), want) << opt;
  }
  EXPECT_EQ(wms::NormalizeVersion(" 1.1 "), "1.1.1");
  EXPECT_EQ(wms::NormalizeVersion("1.3"), "1.3.0");
  EXPECT_EQ(wms::NormalizeVersion("AUTO"), "auto");
  // An unlisted version is trimmed but keeps its letter case.
  EXPECT_EQ(wms::NormalizeVersion(" 2.0-Beta "), "2.0-Beta");
}

}  // namespace
}  // namespace orvane::provider::json
