/*
 * Makes HTTP requests whose remote address is screened by a policy before a socket is opened. The
 * public entry points build a request and options and hand them to Chain, which runs Perform once
 * per hop and decides on each redirect itself, because curl is told not to follow any. During a
 * hop, curl's callbacks share one Hop record: OpenSocket applies the policy, OnHeader and OnBody
 * collect the answer under the size caps, and OnProgress watches for cancellation and the
 * deadline. Perform then turns that record and curl's result code into a HopResult. With pinLookup
 * set, names are resolved and screened before curl starts, and curl gets the screened list.
 */
#include "netsafe/netsafe.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/base64.h"
#include "base/strings.h"
#include "base/url.h"

namespace orvane::netsafe {
namespace {

bool InV4(uint32_t a, uint32_t net, int bits) {
  const uint32_t mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
  return (a & mask) == (net & mask);
}

// True unless the address falls in one of the listed ranges. The caller must pass host byte order,
// since the table is written that way; a network-order value would be compared with the wrong
// ranges.
bool PublicV4(uint32_t a) {
  static const struct {
    uint32_t net;
    int bits;
  } kBlocked[] = {
      {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},
      {0xA9FE0000, 16}, {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24},
      {0xC0586300, 24}, {0xC0A80000, 16}, {0xC6120000, 15}, {0xC6336400, 24},
      {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
  };
  for (const auto& b : kBlocked) {
    if (InV4(a, b.net, b.bits)) return false;
  }
  return true;
}

// Works on the raw network-order bytes. The embedded IPv4 forms are settled first by the IPv4
// table, and the remaining checks are prefix tests on the leading bytes.
bool PublicV6(const in6_addr& addr) {
  const uint8_t* b = addr.s6_addr;
  static const uint8_t kZero[16] = {};
  if (std::memcmp(b, kZero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return false;  // :: and ::1
  // IPv4-mapped and NAT64 forms carry an IPv4 address.
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const uint8_t kNat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, kMapped, 12) == 0 || std::memcmp(b, kNat64, 12) == 0) {
    return PublicV4(uint32_t(b[12]) << 24 | uint32_t(b[13]) << 16 | uint32_t(b[14]) << 8 | b[15]);
  }
  if ((b[0] & 0xfe) == 0xfc) return false;                  // unique local fc00::/7
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // link-local fe80::/10
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;  // site-local fec0::/10
  if (b[0] == 0xff) return false;                           // multicast
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // docs
  if (b[0] == 0x01 && b[1] == 0x00 && std::memcmp(b + 2, kZero, 6) == 0) return false;  // discard
  return true;
}


}  // namespace

// Address families other than IPv4 and IPv6 are refused. The IPv4 value is converted with ntohl
// because PublicV4 compares in host order.
bool IsPublicAddress(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    return PublicV4(ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr));
  }
  if (addr->sa_family == AF_INET6) {
    return PublicV6(reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr);
  }
  return false;
}

// A policy that accepts whatever it is given, loopback and private ranges included.
bool AnyAddress(const sockaddr*) { return true; }

namespace {

// Turns "GET" into "Get" for the start of an error message. The cast to unsigned char is needed
// because toupper is undefined for negative char values.
std::string MethodWord(std::string_view method) {
  std::string w = strings::ToLower(method);
  if (!w.empty()) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
  return w;
}

// Builds errors of the form Get "address": message. The address goes through StripURLCredentials
// first, so callers can pass the request's URL as it is.
std::unexpected<Error> RequestFailure(std::string_view method, std::string_view address,
                                      std::string_view message) {
  return Failf("{} \"{}\": {}", MethodWord(method), url::StripURLCredentials(address), message);
}

// Two origins are equal when scheme, host and port all match. Chain uses this to decide whether
// logins and bodies may go along with a redirect.
struct Origin {
  std::string scheme, host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(std::string_view address) {
  auto u = url::ParseURL(address);
  if (!u || u->Hostname().empty()) return std::nullopt;
  Origin o{u->scheme, strings::ToLower(u->Hostname()), {}};
  const std::string& h = u->host;
  const size_t colon = h.rfind(':');
  // A colon counts as the port separator only if no ']' follows it. In "[::1]" the last colon is
  // inside the brackets and there is no port; in "[::1]:8080" the port is 8080.
  if (colon != std::string::npos && h.find(']', colon) == std::string::npos) {
    o.port = h.substr(colon + 1);
  }
  if (o.port.empty()) o.port = o.scheme == "https" ? "443" : "80";
  return o;
}

// Covers the statuses that name a new location to go to. 304 is left out, so it comes back to the
// caller as an ordinary answer.
bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Fills in the reason when the status line had none, as with HTTP/2. An unlisted status gives an
// empty string, and StatusText then shows the number alone.
std::string StandardReason(long status) {
  static const std::map<long, const char*> kReasons = {
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"},
      {206, "Partial Content"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {413, "Request Entity Too Large"}, {415, "Unsupported Media Type"},
      {429, "Too Many Requests"}, {498, "Invalid Token"}, {499, "Token Required"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  auto it = kReasons.find(status);
  return it == kReasons.end() ? std::string() : it->second;
}

// The buffer starts as "?", which is what a family other than IPv4 or IPv6 yields.
std::string AddressText(const sockaddr* addr) {
  char buf[INET6_ADDRSTRLEN] = "?";
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf);
  } else if (addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

// One request of a chain, without following anything.
struct Hop {
  // This and the stop token are borrowed from the options and the request, so both must outlive
  // the transfer.
  const AddressPolicy* allow;
  const std::stop_token* stop;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  int64_t maxBytes;
  // With prefix set, a body over maxBytes is cut there and counts as a success instead of failing
  // as too large.
  bool prefix;
  // When above zero, a non-2xx answer keeps at most this many body bytes, and maxBytes then
  // governs successes and redirects.
  int64_t errorBytes;
  Response response;
  bool redirect = false;  // the headers said 3xx: the body is not kept
  int64_t redirectBytes = 0;
  int64_t declared = -1;  // Content-Length of the answer, -1 when none
  bool errorFull = false;  // an error body's first errorBytes are read
  bool tooLarge = false;
  bool prefixFull = false;
  bool cancelled = false;
  bool expired = false;
  std::string refused;  // the address the policy refused
};

// curl calls this with the very address it is about to connect to, so the check covers literal
// addresses and names that curl resolved itself. An empty policy refuses everything. The refused
// address is recorded because curl would otherwise report just a failed connection.
curl_socket_t OpenSocket(void* p, curlsocktype, curl_sockaddr* a) {
  auto* h = static_cast<Hop*>(p);
  const sockaddr* addr = &a->addr;
  if (!*h->allow || !(*h->allow)(addr)) {
    h->refused = AddressText(addr);
    return CURL_SOCKET_BAD;
  }
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

// curl delivers one header line per call. Returning n continues the transfer; any other count
// makes curl abort it with a write error.
size_t OnHeader(char* data, size_t, size_t n, void* p) {
  auto* h = static_cast<Hop*>(p);
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (strings::HasPrefix(line, "HTTP/")) {
    // A new status line (after a 100 Continue, say) starts the response again.
    h->response.headers.clear();
    h->response.reason.clear();
    const size_t sp = line.find(' ');
    h->response.status = 0;
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      const size_t sp2 = rest.find(' ');
      // "HTTP/1.1 404 Not Found" splits into status 404 and reason "Not Found". A line with no
      // second space leaves the reason empty for Perform to fill in.
      h->response.status = std::strtol(std::string(rest.substr(0, sp2)).c_str(), nullptr, 10);
      if (sp2 != std::string_view::npos) h->response.reason = strings::TrimSpace(rest.substr(sp2 + 1));
    }
    // Set while the headers arrive, so OnBody already knows whether to keep or drop the first body
    // byte.
    h->redirect = IsRedirect(h->response.status);
    h->declared = -1;
    return n;
  }
  if (line.empty()) {
    // The end of the headers: a success whose declared length is over the cap stops here.
    const long st = h->response.status;
    // With a cap of 1000, a 200 declaring 5000 bytes stops before any body is read. A 404
    // declaring the same goes on, because OnBody cuts error bodies short. In prefix mode a long
    // body is expected, so it goes on too.
    if (h->errorBytes > 0 && st >= 200 && st <= 299 && h->declared > h->maxBytes && !h->prefix) {
      h->tooLarge = true;
      return 0;
    }
    return n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::string value = strings::TrimSpace(line.substr(colon + 1));
    if (strings::EqualFold(name, "Content-Length")) {
      char* end = nullptr;
      const long long v = std::strtoll(value.c_str(), &end, 10);
      // The value must be a whole non-negative number. Something like "12abc" leaves the length
      // undeclared, and the byte count in OnBody is then the limit that applies.
      if (end != value.c_str() && *end == '\0' && v >= 0) h->declared = v;
    }
    h->response.headers.emplace_back(std::move(name), std::move(value));
  }
  return n;
}

// Three cases in order: a redirect's body is counted and dropped, an error body is cut at
// errorBytes, and the rest is kept up to maxBytes. Returning 0 for a non-empty chunk ends the
// transfer, and the flag set beforehand tells Perform why.
size_t OnBody(char* data, size_t, size_t n, void* p) {
  auto* h = static_cast<Hop*>(p);
  if (h->redirect) {
    // Dropped, but counted: a redirect's body is no way around the cap.
    h->redirectBytes += static_cast<int64_t>(n);
    if (h->redirectBytes > h->maxBytes) {
      h->tooLarge = true;
      return 0;
    }
    return n;
  }
  std::string& body = h->response.body;
  const long st = h->response.status;
  if (h->errorBytes > 0 && (st < 200 || st > 299)) {
    const auto most = static_cast<size_t>(h->errorBytes);
    // With errorBytes 4096 and 4000 bytes held, room is 96: a chunk of 200 adds 96 bytes and stops
    // the transfer. A chunk that exactly fills the room stops it as well, since nothing further
    // would be kept.
    const size_t room = most - std::min(body.size(), most);
    body.append(data, std::min(n, room));
    if (n < room) return n;
    h->errorFull = true;
    return 0;
  }
  const auto limit = static_cast<size_t>(h->maxBytes);
  // A body of exactly the limit passes; the first byte beyond it trips this. The stored body never
  // exceeds the limit, so the subtraction below cannot wrap.
  if (body.size() + n > limit) {
    if (h->prefix) {
      body.append(data, limit - body.size());
      h->prefixFull = true;
    } else {
      h->tooLarge = true;
    }
    return 0;  // stops the transfer
  }
  body.append(data, n);
  return n;
}

// curl calls this repeatedly during a transfer, and a non-zero result aborts it. The flags let
// Perform tell a cancelled request from an expired one, as curl's code is the same for both.
int OnProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* h = static_cast<Hop*>(p);
  if (h->stop->stop_requested()) {
    h->cancelled = true;
    return 1;
  }
  if (h->deadline && std::chrono::steady_clock::now() >= *h->deadline) {
    h->expired = true;
    return 1;
  }
  return 0;
}

using Clock = std::chrono::steady_clock;

// An address text as a socket address for the policy.
bool toSockaddr(const std::string& text, sockaddr_storage& out) {
  std::memset(&out, 0, sizeof out);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  // inet_pton accepts numeric text only, so a host name fails both attempts. PinLookup relies on
  // that to tell a literal address from a name that needs a lookup.
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    return true;
  }
  return false;
}

// The lookup on a thread of its own, so a resolver that never answers cannot outlast the
// time limit; its late answer is dropped.
Result<std::vector<std::string>> boundedLookup(const Lookup& lookup, const std::string& host,
                                               Clock::time_point deadline) {
  // Held by shared_ptr in both the caller and the thread, because either may finish first. After a
  // timeout the thread still has a valid place to write its late answer.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    Result<std::vector<std::string>> result = std::unexpected(Error("lookup failed"));
  };
  // Threads still waiting on the resolver, over every request.
  static std::atomic<int> pending{0};
  // fetch_add returns the count before the increment, so exactly kMaxPendingLookups threads may be
  // pending at once. A refused attempt must take its own increment back, or the count would creep
  // up for good.
  if (pending.fetch_add(1) >= kMaxPendingLookups) {
    pending.fetch_sub(1);
    return std::unexpected(Error("too many name lookups pending"));
  }
  auto shared = std::make_shared<Shared>();
  // The lookup and host are captured by copy, since the detached thread can outlive the caller's
  // references.
  std::thread([shared, lookup, host] {
    Result<std::vector<std::string>> r = std::unexpected(Error("lookup failed"));
    if (lookup) {
      r = lookup(host);
    } else {
      bool ok = false;
      auto list = SystemLookup(host, ok);
      if (ok) r = std::move(list);
    }
    // Released once the resolver has returned, not when the waiter gives up, so a stuck resolver
    // keeps its place in the count.
    pending.fetch_sub(1);
    std::lock_guard lock(shared->mu);
    shared->result = std::move(r);
    shared->done = true;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  // The predicate is checked under the lock, which covers spurious wakeups and an answer that
  // arrived before the wait began.
  if (!shared->cv.wait_until(lock, deadline, [&] { return shared->done; })) {
    return std::unexpected(Error("lookup timed out"));
  }
  return shared->result;
}

struct UrlParts {
  std::string scheme, host, port;
};

// Uses curl's own URL parser, so the host that is screened and pinned is the host curl will read
// from the same text. On false, out may be partly filled and must not be used.
bool splitURL(const std::string& url, UrlParts& out) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* part = nullptr;
  if (ok && curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    out.scheme = part;
    curl_free(part);
  } else {
    ok = false;
  }
  if (ok && curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    out.host = part;
    curl_free(part);
  } else {
    ok = false;
  }
  // CURLU_DEFAULT_PORT supplies the scheme's port when the URL has none, such as 443 for https.
  // The pinned entry needs a port to match.
  if (ok && curl_url_get(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    out.port = part;
    curl_free(part);
  } else {
    ok = false;
  }
  curl_url_cleanup(u);
  return ok;
}


// Owns the curl handle and the two lists handed to it. curl does not copy those lists, so they
// must live until the transfer is over. One object serves a whole chain, which lets later hops
// reuse connections unless freshConnections is set.
struct CurlHandle {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
  CurlHandle() {
    static std::once_flag init;
    // curl's global setup has to run once before handles are made; call_once keeps concurrent
    // first requests from racing on it.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl = curl_easy_init();
  }
  ~CurlHandle() {
    clearLists();
    if (curl) curl_easy_cleanup(curl);
  }
  void clearLists() {
    if (headers) curl_slist_free_all(headers);
    if (resolve) curl_slist_free_all(resolve);
    headers = resolve = nullptr;
  }
  // A handle of its own: no connection and no cached lookup of an earlier request carries over.
  void renew() {
    if (curl) curl_easy_cleanup(curl);
    curl = curl_easy_init();
  }
};

// What one hop ended with, before the chain decides.
struct HopResult {
  Response response;
  std::string redirectTo;  // absolute; set for a redirect
  // Can contain host names from curl's error buffer, which is why the plain text is kept beside
  // it.
  std::string failure;     // transport failure text
  std::string plain;       // the same without any address or host
  std::string refused;     // address refused by the policy
  bool tooLarge = false;
  bool invalid = false;    // the address could not be read
  bool scheme = false;     // not http or https
};

// The request's host looked up under the time limit, every address put to the policy, and the
// list curl dials pinned to them. False with the reason in out.
bool PinLookup(CurlHandle& c, const std::string& url, const ClientOptions& options, Clock::time_point end,
               HopResult& out) {
  UrlParts parts;
  if (!splitURL(url, parts)) {
    out.invalid = true;
    return false;
  }
  if (parts.scheme != "http" && parts.scheme != "https") {
    out.scheme = true;
    return false;
  }
  const std::string& host = parts.host;
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  // curl returns an IPv6 host in brackets, but inet_pton and the resolver need it without them.
  const std::string bare = bracketed ? host.substr(1, host.size() - 2) : host;
  // Refuses text that does not parse as an address as well as one the policy rejects, and records
  // it so that Chain reports a refusal.
  auto allowed = [&](const std::string& text) {
    sockaddr_storage sa;
    if (toSockaddr(text, sa) && options.allow && options.allow(reinterpret_cast<sockaddr*>(&sa))) return true;
    out.refused = text;
    return false;
  };
  sockaddr_storage literal;
  // A literal address needs no lookup and no pinned entry. OpenSocket still checks it when curl
  // connects.
  if (toSockaddr(bare, literal)) return allowed(bare);
  auto addrs = boundedLookup(options.lookup, bare, end);
  if (!addrs || addrs->empty()) {
    out.failure = out.plain = addrs ? "name lookup failed" : addrs.error().message();
    return false;
  }
  std::string pinned;
  for (const auto& a : *addrs) {
    // One refused address rejects the whole host, even if the others would pass.
    if (!allowed(a)) return false;
    // Builds curl's comma-separated address list, with IPv6 entries in brackets so their colons
    // are not taken for separators. The finished entry reads host:port:address,[address].
    pinned += (pinned.empty() ? "" : ",") + (a.find(':') != std::string::npos ? "[" + a + "]" : a);
  }
  c.resolve = curl_slist_append(nullptr, (bare + ":" + parts.port + ":" + pinned).c_str());
  return true;
}

// Runs one request and reports how it ended without judging redirects. end is the chain's shared
// deadline, and callerEnd says whether it came from the request itself rather than the timeout
// option.
HopResult Perform(CurlHandle& c, const Request& req, const ClientOptions& options,
                  std::chrono::steady_clock::time_point end, bool callerEnd,
                  const BodyRead& read) {
  HopResult out;
  if (options.freshConnections) c.renew();
  CURL* curl = c.curl;
  if (curl == nullptr) {
    out.failure = out.plain = "http client unavailable";
    return out;
  }
  // Clears the previous hop's options but keeps open connections. It comes before clearLists so
  // the handle no longer points at the lists being freed.
  curl_easy_reset(curl);
  c.clearLists();
  Hop hop{&options.allow, &req.stop, end, read.maxBytes, read.prefix, read.errorBytes, {}};
  char errbuf[CURL_ERROR_SIZE] = {};
  // Must follow clearLists, which would otherwise free the pinned list that this call stores in
  // c.resolve.
  if (options.pinLookup && !PinLookup(c, req.url, options, end, out)) return out;
  // Measured after the lookup, so time spent resolving comes out of the same budget.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      end - std::chrono::steady_clock::now());
  // curl takes a timeout of 0 to mean no limit, so a spent budget has to end here.
  if (left.count() <= 0) {
    out.failure = out.plain = "context deadline exceeded";
    return out;
  }
  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Each redirect has to return to Chain for the hop check and the removal of logins.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  if (options.connectTimeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min(left, options.connectTimeout).count()));
  }
  if (options.freshConnections) {
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  }
  if (c.resolve) curl_easy_setopt(curl, CURLOPT_RESOLVE, c.resolve);
  if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
  // Keeps curl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A proxy would be the address screened in place of the real one.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // With errorBytes the header callback checks the declared length, only for a success.
  if (!read.prefix && read.errorBytes <= 0) {
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(read.maxBytes));
  }
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &hop);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &hop);
  for (const auto& [name, value] : req.headers) {
    c.headers = curl_slist_append(c.headers, (name + ": " + value).c_str());
  }
  // curl's own "Expect: 100-continue" would hold small form bodies back for a second.
  c.headers = curl_slist_append(c.headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, c.headers);
  if (req.method == "POST") {
    const std::string& body = req.body ? *req.body : std::string();
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The size is set before the copy so that curl copies exactly that many bytes. Without it curl
    // would stop at the first zero byte in the body.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else if (req.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  const CURLcode rc = curl_easy_perform(curl);
  char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    // The text belongs to the handle, so it is copied before the next hop resets it.
    hop.response.contentType = type;
  }
  char* where = nullptr;
  // curl resolves a relative Location against the request's URL, so this is an absolute address.
  if (hop.redirect && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &where) == CURLE_OK &&
      where != nullptr) {
    out.redirectTo = where;
  }
  // Our own reasons come before curl's code, because a callback that stops the transfer surfaces
  // in curl as a generic connect, write or abort error.
  if (!hop.refused.empty()) {
    out.refused = hop.refused;
  } else if (hop.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    out.tooLarge = true;
  } else if (hop.cancelled) {
    out.failure = out.plain = "context canceled";
  } else if (hop.expired || (rc == CURLE_OPERATION_TIMEDOUT && callerEnd)) {
    out.failure = out.plain = "context deadline exceeded";
  } else if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && (hop.prefixFull || hop.errorFull))) {
    out.failure = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    out.plain = curl_easy_strerror(rc);
  }
  if (hop.response.reason.empty()) hop.response.reason = StandardReason(hop.response.status);
  hop.response.url = req.url;
  out.response = std::move(hop.response);
  return out;
}

// Why a chain failed, for callers that answer with fixed texts: the kind, and the reason without
// any address or host.
struct ChainFailure {
  FetchFailure kind = FetchFailure::kFailed;
  std::string plain;
};

// The chain: the first request, then each redirect the hop check lets through. Logins and bodies
// stay with the first request's scheme, host and port.
Result<Response> Chain(const Request& first, const ClientOptions& options, const BodyRead& wanted,
                       ChainFailure* why) {
  // Records the kind and address-free reason for callers that passed why; Client::Do passes null
  // and gets just the error.
  auto failed = [why](FetchFailure kind, std::string plain) {
    if (why) *why = {kind, std::move(plain)};
  };
  BodyRead read = wanted;
  if (read.maxBytes <= 0) read.maxBytes = DefaultMaxBodyBytes;
  // One end time for the whole chain: redirects share the budget instead of each starting a new
  // one. An earlier deadline in the request replaces it.
  auto end = std::chrono::steady_clock::now() +
             (options.timeout.count() > 0 ? options.timeout : kDefaultTimeout);
  const bool callerEnd = first.deadline && *first.deadline < end;
  if (callerEnd) end = *first.deadline;
  CurlHandle c;
  if (c.curl == nullptr) return Fail("http client unavailable");
  const auto origin = OriginOf(first.url);
  Request req = first;
  // made is the number of the redirect being considered, starting at 1. A hop check with a limit
  // of 3 lets three redirects through and refuses when made is 4.
  for (int made = 1;; ++made) {
    HopResult r = Perform(c, req, options, end, callerEnd, read);
    if (!r.refused.empty()) {
      failed(FetchFailure::kRefused, "address is not allowed");
      return Failf("address {} is not allowed", r.refused);
    }
    if (r.invalid) {
      failed(FetchFailure::kInvalid, "address is not valid");
      return RequestFailure(req.method, req.url, "address is not valid");
    }
    if (r.scheme) {
      failed(FetchFailure::kRefused, "scheme is not allowed");
      return RequestFailure(req.method, req.url, "scheme is not allowed");
    }
    if (r.tooLarge) {
      failed(FetchFailure::kTooLarge, "response is too large");
      return RequestFailure(req.method, req.url, "response too large");
    }
    if (!r.failure.empty()) {
      failed(FetchFailure::kFailed, r.plain);
      return RequestFailure(req.method, req.url, r.failure);
    }
    // A redirect status without a Location cannot be followed, so it is returned as the final
    // answer.
    if (!IsRedirect(r.response.status) || r.response.Header("Location").empty()) {
      return std::move(r.response);
    }
    // The hop check runs before anything about the request changes and before the target is
    // contacted. With no check set, the redirect is allowed.
    if (Status ok = options.hop ? options.hop(r.redirectTo, made) : Ok(); !ok) {
      failed(FetchFailure::kRefused, ok.error().message());
      return RequestFailure(req.method, r.redirectTo.empty() ? req.url : r.redirectTo,
                            ok.error().message());
    }
    const long status = r.response.status;
    // These statuses turn a POST into a GET without a body, while 307 and 308 repeat the method
    // and body unchanged.
    if ((status == 301 || status == 302 || status == 303) && req.method != "HEAD") {
      req.method = "GET";
      req.body.reset();
    }
    // Compared with the first request's origin, not the previous hop's. Going from http to https
    // on the same host counts as leaving, since scheme and port differ.
    const bool home = origin && OriginOf(r.redirectTo) == origin;
    if (!home) {
      // A body still present here would be sent to a different server, so the chain ends instead.
      if (req.body) {
        failed(FetchFailure::kRefused, "redirect to another server refused");
        return RequestFailure(req.method, r.redirectTo, "redirect to another server refused");
      }
      // The headers are removed from the working request, so they stay off even if a later
      // redirect leads back to the first origin.
      std::erase_if(req.headers, [](const auto& h) {
        return strings::EqualFold(h.first, "Authorization") || strings::EqualFold(h.first, "Cookie");
      });
    }
    req.url = r.redirectTo;
  }
}

}  // namespace

// Surrounding spaces are ignored for the check only; the caller's text is not changed. Requires a
// host, http or https, and no user part.
Status ValidateServiceURL(std::string_view address) {
  const std::string trimmed = strings::TrimSpace(address);
  if (trimmed.empty()) return Fail("service URL is required");
  auto u = url::ParseURL(trimmed);
  if (!u || u->Hostname().empty()) return Fail("invalid service URL");
  if (u->scheme != "http" && u->scheme != "https") return Fail("service URL must use http or https");
  if (u->hasUser) return Fail("service URL must not include credentials");
  return Ok();
}

// Fits ClientOptions::hop. Redirect number kMaxServiceRedirects is still allowed and the next one
// is not; each target must meet the same rules as a service URL.
Status ServiceHopCheck(std::string_view target, int made) {
  if (made > kMaxServiceRedirects) return Fail("stopped after too many redirects");
  if (target.empty()) return Fail("invalid service URL");
  return ValidateServiceURL(target);
}

// Gives "404 Not Found", or just "404" when there is no reason text.
std::string Response::StatusText() const {
  return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason;
}

// Names match without regard to case and the first match wins. A missing header and one with an
// empty value both return "".
std::string Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (strings::EqualFold(k, name)) return v;
  }
  return "";
}

// A zero or negative timeout becomes the default, here and in the other constructor, so options_
// holds a positive timeout.
Client::Client(std::chrono::milliseconds timeout) {
  options_.timeout = timeout.count() > 0 ? timeout : kDefaultTimeout;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {
  if (options_.timeout.count() <= 0) options_.timeout = kDefaultTimeout;
}

// Each call gets its own curl handle inside Chain, so calls on one client share no connection.
Result<Response> Client::Do(const Request& request, BodyRead read) const {
  return Chain(request, options_, read, nullptr);
}

Result<Response> Client::Get(std::string_view url, Headers headers, BodyRead read) const {
  Request r;
  r.url = std::string(url);
  r.headers = std::move(headers);
  return Do(r, read);
}

// The body is set here, so a 307 or 308 to another origin fails rather than passing the form on.
Result<Response> Client::PostForm(std::string_view url,
                                  const std::map<std::string, std::string>& form, Headers headers,
                                  BodyRead read) const {
  Request r;
  r.method = "POST";
  r.url = std::string(url);
  r.headers = std::move(headers);
  r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  r.body = url::EncodeQuery(form);
  return Do(r, read);
}

// Reads until the source returns 0 bytes or the limit is passed. A limit of zero or less means the
// default.
Result<std::string> ReadLimited(const ByteSource& source, int64_t maxBytes) {
  if (maxBytes <= 0) maxBytes = DefaultMaxBodyBytes;
  // One byte more than the limit tells a full body from an oversized one. With a limit of 10 it
  // reads up to 11: ten bytes followed by the end are accepted, an eleventh is an error.
  const auto cap = static_cast<size_t>(maxBytes) + 1;
  std::string out;
  char buf[64 * 1024];
  while (out.size() < cap) {
    ORVANE_ASSIGN(size_t n, source(buf, std::min(sizeof buf, cap - out.size())));
    if (n == 0) break;
    out.append(buf, n);
  }
  if (out.size() > static_cast<size_t>(maxBytes)) return Fail("response too large");
  return out;
}

// The user name is trimmed but the password is used exactly as given. A blank user name yields "",
// which ApplyBasicAuth takes as nothing to apply.
std::string BasicAuthHeader(std::string_view username, std::string_view password) {
  const std::string user = strings::TrimSpace(username);
  if (user.empty()) return "";
  return "Basic " + base64::Encode(user + ":" + std::string(password));
}

// Replaces existing Authorization headers whatever their letter case, so the request carries one
// login. With a blank user name the request is left as it was.
void ApplyBasicAuth(Request& request, std::string_view username, std::string_view password) {
  std::string header = BasicAuthHeader(username, password);
  if (header.empty()) return;
  std::erase_if(request.headers,
                [](const auto& h) { return strings::EqualFold(h.first, "Authorization"); });
  request.headers.emplace_back("Authorization", std::move(header));
}

// Leaves pinLookup unset, so curl resolves names itself and the policy is applied as each socket
// is opened.
Result<FetchResponse> Get(std::string_view url, const FetchOptions& options) {
  ClientOptions o;
  o.timeout = options.timeout;
  o.allow = options.allow;
  const int limit = options.maxRedirects;
  // A limit of 0 refuses the first redirect, since made starts at 1.
  o.hop = [limit](std::string_view target, int made) -> Status {
    if (made > limit) return Fail("stopped after too many redirects");
    auto u = url::ParseURL(target);
    if (!u || (u->scheme != "http" && u->scheme != "https")) return Fail("redirect to a non-web address refused");
    return Ok();
  };
  Request r;
  r.url = std::string(url);
  ChainFailure why;
  BodyRead read{static_cast<int64_t>(options.maxBytes), false};
  auto got = Chain(r, o, read, &why);
  FetchResponse out;
  if (!got) {
    // An oversized body is reported as a result with tooLarge set, not as an error. Other failures
    // are passed on unchanged.
    if (why.kind != FetchFailure::kTooLarge) return std::unexpected(got.error());
    out.tooLarge = true;
    return out;
  }
  out.status = got->status;
  out.contentType = std::move(got->contentType);
  out.body = std::move(got->body);
  return out;
}

// Blocks for as long as the system resolver takes, which is why boundedLookup runs it on its own
// thread. Addresses keep the resolver's order with repeats dropped. On failure ok is false and the
// list is empty.
std::vector<std::string> SystemLookup(std::string_view host, bool& ok) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for one socket type stops getaddrinfo from listing every address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string h(host);
  ok = ::getaddrinfo(h.c_str(), nullptr, &hints, &res) == 0;
  std::vector<std::string> out;
  for (addrinfo* a = ok ? res : nullptr; a; a = a->ai_next) {
    const std::string text = AddressText(a->ai_addr);
    bool seen = false;
    for (const auto& o : out) seen = seen || o == text;
    if (!seen) out.push_back(text);
  }
  if (res) ::freeaddrinfo(res);
  return out;
}

namespace {
// Enough of an error page to know it is one; the rest is never read.
constexpr int64_t kErrorBodyBytes = 4096;
}  // namespace

// The stricter variant: names are looked up under the deadline and pinned, and each hop uses a new
// handle and connection. Unlike Get, an oversized answer is an error with its own kind.
std::expected<FetchResponse, FetchError> Fetch(std::string_view url, const GuardedOptions& options) {
  ClientOptions o;
  o.timeout = options.timeout;
  o.allow = options.allow;
  o.pinLookup = true;
  o.lookup = options.lookup;
  o.connectTimeout = options.connectTimeout;
  o.freshConnections = true;
  o.caFile = options.caFile;
  o.hop = [limit = options.maxRedirects, screen = options.screenRedirect](std::string_view target,
                                                                         int made) -> Status {
    // The count is tested before the screen, so a chain that is too long never reaches it. Without
    // a screen, targets within the limit pass here and are still checked by PinLookup.
    if (made > limit) return Fail("too many redirects");
    return screen ? screen(target) : Ok();
  };
  Request req;
  req.url = std::string(url);
  for (const auto& h : options.headers) {
    // Splits at the first colon, so a value may contain colons itself. Entries without a colon are
    // skipped.
    const size_t colon = h.find(':');
    if (colon == std::string::npos) continue;
    req.headers.emplace_back(h.substr(0, colon), strings::TrimSpace(std::string_view(h).substr(colon + 1)));
  }
  ChainFailure why;
  auto got = Chain(req, o, {static_cast<int64_t>(options.maxBytes), false, kErrorBodyBytes}, &why);
  if (!got) {
    // A screen that finds the target unreadable says so; other refusals stay refusals.
    if (why.kind == FetchFailure::kRefused && why.plain.find("not valid") != std::string::npos) {
      // The kind depends on the words "not valid" in the refusal text, so rewording a screen's
      // message can change what callers receive.
      why.kind = FetchFailure::kInvalid;
    }
    return std::unexpected(FetchError{why.kind, std::move(why.plain)});
  }
  FetchResponse out;
  out.status = got->status;
  out.contentType = std::move(got->contentType);
  // For other statuses the body stays empty, though the status and content type are still
  // returned.
  if (out.status >= 200 && out.status <= 299) out.body = std::move(got->body);
  return out;
}

}  // namespace orvane::netsafe
