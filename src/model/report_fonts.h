// The names reports give the report fonts: the families and font sets of the runtime's report
// extension jar carry names of their own, so that a report naming any other font prints on a
// report server as it would without that jar.
#pragma once

#include <string>
#include <string_view>

namespace orvane::model {

// The report extension's font set for the designer's sans-serif fonts (SansSerif, Arial,
// Helvetica), its serif ones (Serif, Times New Roman) and its monospaced ones (Monospaced,
// Courier New).
inline constexpr std::string_view kReportSans = "Orvane Sans";
inline constexpr std::string_view kReportSerif = "Orvane Serif";
inline constexpr std::string_view kReportMono = "Orvane Mono";

// The name a report's JRXML gives a font family of the designer: its font set for the seven
// family names the designer offers, "Orvane " and the name for a family of the report fonts
// (DejaVu Sans, the Noto faces, Droid Sans Fallback), else the name as it stands.
std::string ReportFontName(std::string_view family);

}  // namespace orvane::model
