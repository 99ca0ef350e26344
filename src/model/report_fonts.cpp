/*
 * Maps a font family chosen in the designer to the name written into the report, using two fixed
 * tables and returning unlisted names unchanged.
 */
#include "model/report_fonts.h"

#include <array>
#include <utility>

namespace orvane::model {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSets{{
    {"SansSerif", kReportSans},
    {"Arial", kReportSans},
    {"Helvetica", kReportSans},
    {"Serif", kReportSerif},
    {"Times New Roman", kReportSerif},
    {"Monospaced", kReportMono},
    {"Courier New", kReportMono},
}};

// The families of the report extension's fonts.xml, by the names they had before they took the
// prefix.
constexpr std::array<std::string_view, 21> kFamilies{
    "DejaVu Sans",
    "DejaVu Serif",
    "DejaVu Sans Mono",
    "Noto Sans Arabic UI",
    "Noto Sans Hebrew",
    "Noto Sans Devanagari UI",
    "Noto Sans Bengali UI",
    "Noto Sans Gurmukhi UI",
    "Noto Sans Gujarati UI",
    "Noto Sans Oriya UI",
    "Noto Sans Tamil UI",
    "Noto Sans Telugu UI",
    "Noto Sans Kannada UI",
    "Noto Sans Malayalam UI",
    "Noto Sans Sinhala UI",
    "Noto Sans Thai UI",
    "Noto Sans Lao UI",
    "Noto Sans Khmer UI",
    "Noto Sans Myanmar UI",
    "Noto Sans Ethiopic",
    "Droid Sans Fallback",
};

}  // namespace

// Names must match exactly, letter case included. The results are in neither table, so a second
// call changes nothing: "DejaVu Sans" gives "Orvane DejaVu Sans", which then stays.
std::string ReportFontName(std::string_view family) {
  for (const auto& [name, set] : kSets) {
    if (family == name) return std::string(set);
  }
  // Keep the array's count equal to its entries: a spare slot would be an empty name, and an empty
  // family would come back as the bare prefix.
  for (std::string_view name : kFamilies) {
    if (family == name) return "Orvane " + std::string(name);
  }
  return std::string(family);
}

}  // namespace orvane::model
