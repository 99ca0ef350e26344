/*
 * Turns a connection's host into a base address and its project option into a bare file name.
 * SanitizeProject first cuts the input down to its last path segment and then checks only that
 * segment, so folders never cause a refusal. DefaultProject runs the same steps on the stored
 * option and turns a refusal into an empty name.
 */
#include "provider/qgis/project.h"

#include <algorithm>

#include "base/strings.h"

namespace orvane::provider::qgis {

namespace {

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsNameChar(char c) { return IsAlnum(c) || c == '.' || c == '_' || c == '-'; }

// A letter or digit, then at most 199 of letters, digits, ".", "_" and "-", then optionally
// ".qgs" or ".qgz".
bool WellFormed(std::string_view name) {
  if (name.empty() || !IsAlnum(name[0])) return false;
  auto bodyFits = [](std::string_view body) {
    return body.size() >= 1 && body.size() <= 200 && IsAlnum(body[0]) &&
           std::all_of(body.begin(), body.end(), IsNameChar);
  };
  // The second attempt matters for names of 201 to 204 characters: 200 letters plus ".qgz" are too
  // long as a whole, but fit once the four characters of the ending are taken off.
  if (bodyFits(name)) return true;
  std::string lower = strings::ToLower(name);
  if (lower.ends_with(".qgs") || lower.ends_with(".qgz")) return bodyFits(name.substr(0, name.size() - 4));
  return false;
}

}  // namespace

std::string BaseURL(const ConnectionConfig& config) {
  return strings::TrimRight(strings::TrimSpace(config.host), "/");
}

Result<std::string> SanitizeProject(std::string_view project) {
  std::string name = strings::TrimSpace(project);
  if (name.empty()) return std::string();
  std::replace(name.begin(), name.end(), '\\', '/');
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  // Cutting at the slash can expose new blanks: "maps/ city.qgs" leaves " city.qgs".
  name = strings::TrimSpace(name);
  if (name.empty()) return std::string();
  // WellFormed accepts dots in a row, so "a..b.qgs" has to be refused here.
  if (name.find("..") != std::string::npos || name.find('\0') != std::string::npos ||
      name.find_first_of(":*?<>|") != std::string::npos) {
    return Fail("invalid QGIS project");
  }
  if (!WellFormed(name)) {
    return Failf("invalid QGIS project {} (use a filename such as planning.qgz)", strings::Quote(name));
  }
  return name;
}

std::string DefaultProject(const ConnectionConfig& config) {
  auto it = config.options.find("defaultProject");
  if (it == config.options.end()) return {};
  auto name = SanitizeProject(it->second);
  return name ? *name : std::string();
}

}  // namespace orvane::provider::qgis
