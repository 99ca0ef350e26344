/*
 * Turns the delimiter option, or else the path's extension, into the one name stored with a
 * report.
 */
#include "provider/csv/delimiter.h"

#include "base/paths.h"
#include "base/strings.h"

namespace orvane::provider::csv {

std::string StoredDelimiter(const ConnectionConfig& config, std::string_view path) {
  const std::string name = strings::ToLower(strings::TrimSpace(Option(config, "delimiter")));
  if (name == "tab" || name == "tsv" || name == "\\t") return "tab";
  if (name == "auto" || name == "detect") return "auto";
  if (name == "comma" || name == "semicolon" || name == "pipe") return name;
  // An unknown option is not an error here: "colon" on x.tsv falls through to the extension and
  // gives tab.
  const std::string ext = strings::ToLower(paths::Ext(paths::ToSlash(path)));
  if (ext == ".tsv") return "tab";
  if (ext == ".txt") return "auto";
  return "comma";
}

}  // namespace orvane::provider::csv
