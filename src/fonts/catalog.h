// The report fonts: the families and font sets of the runtime's report extension jar, and what a
// text in each prints, read from the jar's own font files.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fonts/coverage.h"

namespace orvane::fonts {

// The jar of the report runtime's library folder that holds the report fonts: the report
// extension, the one jar of ours a JasperReports server takes.
inline constexpr std::string_view kFontJar = "orvane-report-extension.jar";

// What a text of one family and style prints, and what it prints in place of what it cannot.
struct Printable {
  const Coverage* chars = nullptr;
  // "\uFFFD" where a report font prints it; "?" in the PDF's standard fonts.
  std::string replacement;
  // Whether the name is one of the report fonts; else the text prints in a standard font.
  bool reportFont = false;
};

class Catalog {
 public:
  // A family of four faces (regular, bold, italic, bold italic; a missing face is empty).
  struct Family {
    std::array<Coverage, 4> faces;
    std::array<bool, 4> present{};
  };

  void AddFamily(std::string name, Family family);
  // A font set of the families added so far, its primary family first.
  void AddSet(std::string name, const std::vector<std::string>& families);

  // Names are matched as the runtime matches them, exactly: a family, else a font set (all its
  // families, each face the runtime tries for the style), else the standard fonts' Windows-1252.
  Printable Lookup(std::string_view name, bool bold, bool italic) const;

 private:
  struct Set {
    // By style (bold + 2 * italic): what the set's faces print together, and the replacement.
    std::array<Coverage, 4> chars;
    std::array<bool, 4> mark{};
  };
  std::map<std::string, Family, std::less<>> families_;
  std::map<std::string, Set, std::less<>> sets_;
};

// Reads a font extension jar: the font files its jasperreports_extension.properties lists
// (fonts.xml files of families and font sets), each face's character map.
Result<Catalog> ReadFontJar(const std::string& path);

// The report runtime's font catalogue (kFontJar in its library folder), read on first use and
// again when the jar changes; null when no runtime or no readable jar is found.
std::shared_ptr<const Catalog> RuntimeFonts();

}  // namespace orvane::fonts
