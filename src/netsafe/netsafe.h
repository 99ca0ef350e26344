// Outbound HTTP for downloads the user's documents name: http and https only, redirects
// followed a bounded number of times and re-checked, every connection's address screened when
// it is made (private, loopback and reserved addresses refused), an overall time limit and a
// cap on the body.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// ---- a GET that follows its redirects itself, so a caller can screen each target

// Every address of a host name, as text.
using Lookup = std::function<Result<std::vector<std::string>>(std::string_view host)>;
std::vector<std::string> SystemLookup(std::string_view host, bool& ok);

struct GuardedOptions {
  std::chrono::milliseconds timeout{30000};  // lookups, connects, redirects and the body together
  std::chrono::milliseconds connectTimeout{10000};  // each connect with its TLS handshake
  size_t maxBytes = 32u << 20;
  int maxRedirects = 5;
  AddressPolicy allow = IsPublicAddress;  // every looked-up and every dialled address
  // Each redirect target before it is followed; an error refuses it.
  std::function<Status(std::string_view url)> screenRedirect;
  Lookup lookup;        // empty: the system resolver (bounded by the time limit all the same)
  std::string caFile;   // empty: the system's certificates
  std::vector<std::string> headers;  // "Name: value"
};

enum class FetchFailure { kRefused, kInvalid, kFailed, kTooLarge };

struct FetchError {
  FetchFailure kind;
  std::string message;  // no URL, host or address
};

// HTTP/1.1, one connection per hop and no reuse. The host's addresses are looked up here,
// each must pass allow, and the connection is pinned to them (a name resolving differently at
// connect time cannot slip through); the connect-time check stays. A status outside 2xx is a
// response, not an error.
std::expected<Response, FetchError> Fetch(std::string_view url, const GuardedOptions& options);

}  // namespace orvane::netsafe
