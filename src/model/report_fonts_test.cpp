#include "model/report_fonts.h"

#include <gtest/gtest.h>

#include <utility>

namespace orvane::model {
namespace {

TEST(ReportFontName, NamesTheReportFontsByTheirOwnNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"SansSerif", "Orvane Sans"},       {"Arial", "Orvane Sans"},
      {"Helvetica", "Orvane Sans"},       {"Serif", "Orvane Serif"},
      {"Times New Roman", "Orvane Serif"}, {"Monospaced", "Orvane Mono"},
      {"Courier New", "Orvane Mono"},     {"DejaVu Sans", "Orvane DejaVu Sans"},
      {"Noto Sans Thai UI", "Orvane Noto Sans Thai UI"},
      {"Droid Sans Fallback", "Orvane Droid Sans Fallback"},
      // Any other name, the jar's own names and names in another letter case stay as written.
      {"Calibri", "Calibri"},             {"Orvane Sans", "Orvane Sans"},
      {"sansserif", "sansserif"},         {"", ""},
  };
  for (const auto& [family, want] : cases) EXPECT_EQ(ReportFontName(family), want) << family;
}

}  // namespace
}  // namespace orvane::model
