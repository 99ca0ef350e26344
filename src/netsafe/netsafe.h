// Outbound HTTP to addresses that users type or documents name. One client serves every caller:
// http and https only, redirects followed by hand a bounded number of times and each one put to
// the caller's hop check, every connection's address put to the caller's address policy, an
// overall time limit, a cap on the body, no proxy and no cookies. Logins and form bodies stay
// with the scheme, host and port of the first request.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvane::netsafe {

// The standard body limit (8 MiB).
inline constexpr int64_t DefaultMaxBodyBytes = 8388608;
// The overall time limit of a client made with a zero or negative timeout.
inline constexpr std::chrono::milliseconds kDefaultTimeout{20000};
// Redirects a service request may follow; the next one is refused.
inline constexpr int kMaxServiceRedirects = 4;

// True for an address on the public internet: not loopback, private, link-local, shared,
// multicast, documentation or otherwise reserved (IPv4-mapped IPv6 judged as IPv4).
bool IsPublicAddress(const sockaddr* addr);
// Every address: GIS services are often intranet servers, so loopback and private networks pass.
bool AnyAddress(const sockaddr* addr);

// Decides whether a connection to the address may be made.
using AddressPolicy = std::function<bool(const sockaddr* addr)>;

// The address of a web service: absolute http or https, with a host name and no user
// information. Fails with "service URL is required", "invalid service URL", "service URL must
// use http or https" or "service URL must not include credentials".
Status ValidateServiceURL(std::string_view address);

// Asked before a redirect is followed: target is the absolute address of the next request ("" when
// the response named none), made the number of requests of the chain so far, the first included.
// An error refuses the redirect and fails the request with its message.
using HopCheck = std::function<Status(std::string_view target, int made)>;
// Service requests: at most kMaxServiceRedirects redirects, each target through
// ValidateServiceURL ("stopped after too many redirects" for the one past the limit).
Status ServiceHopCheck(std::string_view target, int made);

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  // The caller's own end and cancellation, on top of the client's time limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::stop_token stop;
};

// How much of a body is read: the whole body up to maxBytes, or, with prefix set, its first
// maxBytes bytes and no more (the rest is not read and is no error).
struct BodyRead {
  int64_t maxBytes = DefaultMaxBodyBytes;  // 0 or less: DefaultMaxBodyBytes
  bool prefix = false;
  // Above 0: of an answer whose status is outside 2xx (and that is not followed), at most this
  // many bytes are read and the rest dropped, however long it is or says it is.
  int64_t errorBytes = 0;
};

// Name lookups run on threads of their own so that a resolver that never answers cannot
// outlast a request's time limit; at most this many run at once, a lookup past them fails.
inline constexpr int kMaxPendingLookups = 8;

struct Response {
  long status = 0;
  std::string reason;  // the status line's phrase, or the standard one when the server sent none
  std::string contentType;
  Headers headers;  // of the last response, as received
  std::string body;
  std::string url;  // the address that answered

  // "401 Unauthorized".
  std::string StatusText() const;
  // The first header of that name (compared without case), "" when there is none.
  std::string Header(std::string_view name) const;
};

// Every address of a host name, as text.
using Lookup = std::function<Result<std::vector<std::string>>(std::string_view host)>;
std::vector<std::string> SystemLookup(std::string_view host, bool& ok);

struct ClientOptions {
  std::chrono::milliseconds timeout = kDefaultTimeout;  // connection, redirects and body together
  AddressPolicy allow = AnyAddress;
  HopCheck hop = ServiceHopCheck;
  // Each request's host looked up here first (bounded by the time limit): only http and https,
  // every address must pass allow, and the connection is pinned to them, so a name that resolves
  // otherwise at connect time cannot slip through. The connect-time check stays.
  bool pinLookup = false;
  Lookup lookup;  // with pinLookup; empty: the system resolver
  std::chrono::milliseconds connectTimeout{0};  // each connect with its TLS handshake; 0: no own limit
  bool freshConnections = false;  // HTTP/1.1, a new connection for each request, none kept
  std::string caFile;             // empty: the system's certificates
};

// A fresh client for one caller. Failures read like `Get "<address>": <message>` (the method word
// with a capital, the address without credentials), a body past the limit giving the message
// "response too large"; an address the policy refuses fails with "address <ip> is not allowed".
class Client {
 public:
  // The service client: the given overall timeout (20 s when zero or less), every address, the
  // service hop check.
  explicit Client(std::chrono::milliseconds timeout);
  explicit Client(ClientOptions options);

  Result<Response> Do(const Request& request, BodyRead read = {}) const;
  Result<Response> Get(std::string_view url, Headers headers = {}, BodyRead read = {}) const;
  // A POST of the form, URL-encoded with its keys in alphabetical order.
  Result<Response> PostForm(std::string_view url, const std::map<std::string, std::string>& form,
                            Headers headers = {}, BodyRead read = {}) const;

  const ClientOptions& options() const { return options_; }

 private:
  ClientOptions options_;
};

// Reads a byte source to its end but never more than maxBytes + 1 bytes (0 or less means
// DefaultMaxBodyBytes): "response too large" when more than maxBytes arrived, else the bytes. A
// read failure is returned as it is. The source answers the bytes it put into the buffer, 0 at
// the end.
using ByteSource = std::function<Result<size_t>(char* buffer, size_t size)>;
Result<std::string> ReadLimited(const ByteSource& source, int64_t maxBytes);

// "Basic " and the Base64 of the trimmed user name, ":" and the password as stored; "" when the
// trimmed user name is empty.
std::string BasicAuthHeader(std::string_view username, std::string_view password);
// Sets (replacing) the request's Authorization header to BasicAuthHeader when that is not empty.
void ApplyBasicAuth(Request& request, std::string_view username, std::string_view password);

// --- Downloads the user's documents and pictures name: public addresses only.

struct FetchOptions {
  std::chrono::milliseconds timeout{8000};  // connecting, redirects and the body together
  size_t maxBytes = 8u << 20;
  int maxRedirects = 5;
  AddressPolicy allow = IsPublicAddress;
};

struct FetchResponse {
  long status = 0;
  std::string contentType;
  std::string body;
  // The body (announced or received) was longer than maxBytes; body is then empty.
  bool tooLarge = false;
};

// One GET over the same client, redirects to http and https only. A refused address fails with
// "address <ip> is not allowed".
Result<FetchResponse> Get(std::string_view url, const FetchOptions& options = {});

// ---- guarded downloads: the client with pinned lookups, failures by kind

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

// The client's request with pinned lookups and fresh HTTP/1.1 connections: every host's
// addresses must pass allow before anything is dialled. A status outside 2xx is a response (at
// most 4 KiB of its body read, and dropped), not an error; a redirect's body counts against
// maxBytes.
std::expected<FetchResponse, FetchError> Fetch(std::string_view url, const GuardedOptions& options);

}  // namespace orvane::netsafe
