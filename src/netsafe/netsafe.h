// Outbound HTTP for downloads the user's documents name: http and https only, redirects
// followed a bounded number of times and re-checked, every connection's address screened when
// it is made (private, loopback and reserved addresses refused), an overall time limit and a
// cap on the body.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::netsafe {

// True for an address on the public internet: not loopback, private, link-local, shared,
// multicast, documentation or otherwise reserved (IPv4-mapped IPv6 judged as IPv4).
bool IsPublicAddress(const sockaddr* addr);

// Decides whether a connection to the address may be made.
using AddressPolicy = std::function<bool(const sockaddr* addr)>;

struct FetchOptions {
  std::chrono::milliseconds timeout{8000};  // connecting, redirects and the body together
  size_t maxBytes = 8u << 20;
  int maxRedirects = 5;
  AddressPolicy allow = IsPublicAddress;
};

struct Response {
  long status = 0;
  std::string contentType;
  std::string body;
  // The body (announced or received) was longer than maxBytes; body is then incomplete.
  bool tooLarge = false;
};

// One GET. A refused address fails with "address <ip> is not allowed".
Result<Response> Get(std::string_view url, const FetchOptions& options = {});

}  // namespace orvane::netsafe
