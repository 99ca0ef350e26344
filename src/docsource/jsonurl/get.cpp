#include "docsource/jsonurl/get.h"

#include <netinet/in.h>

#include <cstring>
#include <vector>

#include "docsource/jsonurl/validate.h"
#include "base/strings.h"
#include "netsafe/netsafe.h"

namespace orvane::docsource::jsonurl {

namespace {

bool allowedAddress(const sockaddr* addr) {
  if (addr == nullptr) return false;
  std::vector<uint8_t> ip;
  if (addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    ip.assign(b, b + 4);
  } else if (addr->sa_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin6_addr);
    ip.assign(b, b + 16);
  } else {
    return false;
  }
  return allowedIP(ip, false);
}

}  // namespace

Result<std::string> Get(std::string_view rawURL) {
  ORVANE_ASSIGN(url::ParsedURL u, parseURL(rawURL));
  ORVANE_TRY(screen(u, false));
  netsafe::FetchOptions options;
  options.timeout = std::chrono::seconds(30);
  options.maxBytes = kMaxBytes;
  options.maxRedirects = 5;
  options.allow = allowedAddress;
  auto r = netsafe::Get(strings::TrimSpace(rawURL), options);
  if (!r) {
    const std::string& m = r.error().message();
    if (m.find("not allowed") != std::string::npos || m.find("redirects") != std::string::npos) {
      return Fail(std::string(kNotAllowed));
    }
    return Fail(std::string(kRequestFailed));
  }
  if (r->status < 200 || r->status > 299) return Failf("JSON URL returned HTTP {}", r->status);
  if (r->tooLarge) return Fail(std::string(kTooLarge));
  return std::move(r->body);
}

}  // namespace orvane::docsource::jsonurl
