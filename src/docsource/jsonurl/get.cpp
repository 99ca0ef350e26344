/*
 * Downloads the text behind a web address under a policy that says which IP addresses may be
 * reached. fetch parses and screens the address first, then gives netsafe::Fetch the limits and
 * two callbacks, one judging socket addresses and one screening redirect targets by the same rules
 * as the first address. Failures are turned into fixed messages, and the body is returned as
 * received, without being parsed as JSON.
 */
#include "docsource/jsonurl/get.h"

#include <netinet/in.h>

#include "base/strings.h"
#include "docsource/jsonurl/validate.h"

namespace orvane::docsource::jsonurl {

namespace {

bool ipOf(const sockaddr* addr, std::vector<uint8_t>& ip) {
  if (addr == nullptr) return false;
  if (addr->sa_family == AF_INET) {
    const auto* b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(addr)->sin_addr);
    ip.assign(b, b + 4);
    return true;
  }
  if (addr->sa_family == AF_INET6) {
    const auto* b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr);
    ip.assign(b, b + 16);
    return true;
  }
  return false;
}

}  // namespace

Result<std::string> fetch(std::string_view rawURL, const policy& p) {
  ORVANE_ASSIGN(url::ParsedURL u, parseURL(rawURL));
  // Literal addresses are judged by the policy below, as every looked-up one is.
  ORVANE_TRY(screen(u, true));
  const auto allowIP = p.allowIP ? p.allowIP
                                 : [](const std::vector<uint8_t>& ip) { return allowedIP(ip, false); };
  netsafe::GuardedOptions o;
  o.timeout = p.timeout;
  o.maxBytes = p.maxBytes;
  o.maxRedirects = p.maxRedirects;
  o.lookup = p.lookup;
  o.caFile = p.caFile;
  o.headers = {"Accept: application/json, text/plain, */*", "User-Agent: Orvane-JSON-Document"};
  o.allow = [allowIP](const sockaddr* addr) {
    std::vector<uint8_t> ip;
    return ipOf(addr, ip) && allowIP(ip);
  };
  o.screenRedirect = [](std::string_view next) -> Status {
    ORVANE_ASSIGN(url::ParsedURL t, parseURL(next));
    return screen(t, true);
  };
  auto r = netsafe::Fetch(strings::TrimSpace(rawURL), o);
  if (!r) {
    switch (r.error().kind) {
      case netsafe::FetchFailure::kRefused: return Fail(std::string(kNotAllowed));
      case netsafe::FetchFailure::kInvalid: return Fail(std::string(kNotValid));
      case netsafe::FetchFailure::kTooLarge: return Fail(std::string(kTooLarge));
      case netsafe::FetchFailure::kFailed: return Fail(std::string(kRequestFailed));
    }
  }
  // Any status in 200 to 299 counts as success, so a 204 with no body yields an empty string, not
  // an error.
  if (r->status < 200 || r->status > 299) return Failf("JSON URL returned HTTP {}", r->status);
  return std::move(r->body);
}

Result<std::string> Get(std::string_view rawURL) { return fetch(rawURL, policy{}); }

}  // namespace orvane::docsource::jsonurl
