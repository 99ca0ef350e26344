// The guarded download of a JSON document named by a web address.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "netsafe/netsafe.h"

namespace orvane::docsource::jsonurl {

inline constexpr std::string_view kRequestFailed = "JSON URL request failed";
inline constexpr std::string_view kTooLarge = "JSON response is too large";
inline constexpr size_t kMaxBytes = 33554432;

// What a download may reach and how long it may take. The standard policy: no loopback or
// private address, 32 MiB, 30 seconds, 5 redirects, the system resolver and certificates.
struct policy {
  std::function<bool(const std::vector<uint8_t>& ip)> allowIP;  // empty: allowedIP, no private
  size_t maxBytes = kMaxBytes;
  std::chrono::milliseconds timeout{30000};
  int maxRedirects = 5;
  netsafe::Lookup lookup;
  std::string caFile;
};

// One GET under the standard policy. The address and every redirect target are screened, the
// looked-up addresses of each host must all pass and the connection is pinned to them, and
// every dialled address is checked again. Messages carry neither the address nor its host.
Result<std::string> Get(std::string_view rawURL);
Result<std::string> fetch(std::string_view rawURL, const policy& p);

}  // namespace orvane::docsource::jsonurl
