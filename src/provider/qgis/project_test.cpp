/*
 * Checks how project references are reduced and refused, and how a connection's host and project
 * option are read. The table gives each input with either the expected name or the full error
 * text, so the wording of both refusals is fixed as well.
 */
#include "provider/qgis/project.h"

#include <gtest/gtest.h>

namespace orvane::provider::qgis {
namespace {

TEST(QGISProject, Sanitize) {
  struct Case {
    std::string in;
    std::string want;  // the name, or the error text
    bool ok;
  };
  // The longest body allowed. With ".qgz" it passes at 204 characters, while one more letter and
  // no ending makes 201 and fails.
  const std::string longBody(200, 'a');
  const Case cases[] = {
      {"  ", "", true},
      {" planning.qgz ", "planning.qgz", true},
      {"C:\\maps\\city.qgs", "city.qgs", true},
      {"/srv/../qgis/roads", "roads", true},  // folders dropped before the checks
      {"dir/", "", true},
      {"a..b.qgs", "invalid QGIS project", false},
      {"a:b", "invalid QGIS project", false},
      {"what?.qgz", "invalid QGIS project", false},
      {std::string("a\0b", 3), "invalid QGIS project", false},
      {"-x.qgs", "invalid QGIS project \"-x.qgs\" (use a filename such as planning.qgz)", false},
      {"my map.qgs", "invalid QGIS project \"my map.qgs\" (use a filename such as planning.qgz)", false},
      {"tab\t.qgs", "invalid QGIS project \"tab\\t.qgs\" (use a filename such as planning.qgz)", false},
      {longBody + ".qgz", longBody + ".qgz", true},
      {longBody + "a", "invalid QGIS project \"" + longBody + "a\" (use a filename such as planning.qgz)", false},
  };
  for (const auto& c : cases) {
    auto got = SanitizeProject(c.in);
    // Ends the test on a mismatch, so that the next line reads a value or an error that is really
    // there.
    ASSERT_EQ(got.has_value(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? *got : got.error().message(), c.want) << c.in;
  }
}

TEST(QGISProject, DefaultProjectAndBase) {
  ConnectionConfig c{.host = " http://qgis:8080/ows// "};
  EXPECT_EQ(BaseURL(c), "http://qgis:8080/ows");
  EXPECT_EQ(DefaultProject(c), "");
  c.options["defaultProject"] = "/data/planning.qgz";
  EXPECT_EQ(DefaultProject(c), "planning.qgz");
  // The folder part goes first, leaving "x:y"; the colon is then refused, and DefaultProject gives
  // an empty name in place of the error.
  c.options["defaultProject"] = "../x:y";
  EXPECT_EQ(DefaultProject(c), "");
}

}  // namespace
}  // namespace orvane::provider::qgis
