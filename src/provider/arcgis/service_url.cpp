/*
 * Reduces service addresses to one stored form and decides where, and over which transport, a
 * login may go. Cleaning works on the parsed address, while the token endpoint depends on the host
 * and the current online settings. Those settings are shared by the whole process: one mutex
 * guards them, and they are copied out or replaced as a whole, so a reader never sees half a
 * change.
 */
#include "provider/arcgis/service_url.h"

#include <mutex>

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
  // An address that does not parse is returned trimmed and with its scheme, since this function
  // has no way to report an error.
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
    // The raw path would still describe the uncut address, so it is cleared once the path has
    // changed.
    u->rawPath.clear();
  }
  std::string out = u->String();
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

namespace {

std::mutex& onlineMutex() {
  static std::mutex m;
  return m;
}
OnlineSettings& onlineSettings() {
  static OnlineSettings s;
  return s;
}

bool IsLoopbackHost(std::string_view host) {
  const std::string h = strings::ToLower(host);
  return h == "localhost" || h == "::1" || strings::HasPrefix(h, "127.");
}

}  // namespace

OnlineSettings Online() {
  std::lock_guard lock(onlineMutex());
  return onlineSettings();
}

void SetOnline(OnlineSettings settings) {
  std::lock_guard lock(onlineMutex());
  onlineSettings() = std::move(settings);
}

std::string TokenEndpointFromServiceURL(std::string_view serviceURL) {
  // One copy serves the whole call, so the domain and the endpoint come from the same settings
  // even if another thread replaces them.
  const OnlineSettings online = Online();
  auto u = url::ParseURL(serviceURL);
  if (!u) return online.tokenURL;
  const std::string host = strings::ToLower(strings::TrimSpace(u->Hostname()));
  const std::string domain = strings::ToLower(online.domain);
  // The added dot keeps the match on whole labels: "services.arcgis.com" belongs to the domain,
  // "myarcgis.com" does not.
  if (host == domain || strings::HasSuffix(host, "." + domain)) return online.tokenURL;
  return (u->scheme.empty() ? std::string("https") : u->scheme) + "://" + u->host + "/arcgis/tokens/";
}

Status CheckLoginTransport(std::string_view address) {
  auto u = url::ParseURL(strings::TrimSpace(address));
  if (u && (u->scheme == "https" || (u->scheme == "http" && IsLoopbackHost(u->Hostname())))) {
    return Ok();
  }
  return Fail("an ArcGIS login is sent only over https");
}

}  // namespace orvane::provider::arcgis
