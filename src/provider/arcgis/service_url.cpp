#include "provider/arcgis/service_url.h"

#include "base/strings.h"
#include "base/url.h"

namespace orvane::provider::arcgis {
namespace {

// Cuts the path right after the first occurrence of marker + "/" (matched without case).
void CutAfter(std::string& path, std::string_view marker) {
  const int64_t at = strings::Index(strings::ToLower(path), std::string(marker) + "/");
  if (at >= 0) path = path.substr(0, static_cast<size_t>(at) + marker.size());
}

}  // namespace

std::string CleanServiceURL(std::string_view text) {
  std::string s = strings::TrimSpace(text);
  if (s.empty()) return "";
  const std::string lower = strings::ToLower(s);
  if (!strings::HasPrefix(lower, "http://") && !strings::HasPrefix(lower, "https://"))
    s = "https://" + strings::TrimLeft(s, "/");
  auto u = url::ParseURL(s);
  if (!u) return s;
  u->rawQuery.clear();
  u->forceQuery = false;
  u->fragment.clear();
  u->hasFragment = false;
  std::string path = u->path;
  if (!path.empty() && path.back() == '/') path.pop_back();
  CutAfter(path, "/featureserver");
  CutAfter(path, "/mapserver");
  if (path != u->path) {
    u->path = path;
    u->rawPath.clear();
  }
  std::string out = u->String();
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace orvane::provider::arcgis
