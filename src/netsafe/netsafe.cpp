#include "netsafe/netsafe.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane::netsafe {
namespace {

bool InV4(uint32_t a, uint32_t net, int bits) {
  const uint32_t mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
  return (a & mask) == (net & mask);
}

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

std::string AddressText(const sockaddr* addr) {
  char buf[INET6_ADDRSTRLEN] = "?";
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf);
  } else if (addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

struct Transfer {
  const FetchOptions* options;
  Response response;
  std::string refused;
};

curl_socket_t OpenSocket(void* p, curlsocktype, curl_sockaddr* a) {
  auto* t = static_cast<Transfer*>(p);
  const sockaddr* addr = &a->addr;
  if (!t->options->allow || !t->options->allow(addr)) {
    t->refused = AddressText(addr);
    return CURL_SOCKET_BAD;
  }
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

size_t OnBody(char* data, size_t, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  if (t->response.body.size() + n > t->options->maxBytes) {
    t->response.tooLarge = true;
    return 0;  // stops the transfer
  }
  t->response.body.append(data, n);
  return n;
}

}  // namespace

bool IsPublicAddress(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    return PublicV4(ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr));
  }
  if (addr->sa_family == AF_INET6) {
    return PublicV6(reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr);
  }
  return false;
}

Result<Response> Get(std::string_view url, const FetchOptions& options) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return Fail("http client unavailable");
  Transfer t{&options, {}, {}};
  const std::string u(url);
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, u.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A proxy would be the address screened in place of the real one.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.response.status);
  char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    t.response.contentType = type;
  }
  curl_easy_cleanup(curl);
  if (rc == CURLE_FILESIZE_EXCEEDED) t.response.tooLarge = true;
  if (t.response.tooLarge) {
    t.response.body.clear();
    return t.response;
  }
  if (!t.refused.empty()) return Failf("address {} is not allowed", t.refused);
  if (rc != CURLE_OK) {
    return Failf("get {}: {}", u, errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
  }
  return t.response;
}

std::vector<std::string> SystemLookup(std::string_view host, bool& ok) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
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

using Clock = std::chrono::steady_clock;

std::unexpected<FetchError> fetchFail(FetchFailure kind, std::string m) {
  return std::unexpected(FetchError{kind, std::move(m)});
}

// An address text as a socket address for the policy.
bool toSockaddr(const std::string& text, sockaddr_storage& out) {
  std::memset(&out, 0, sizeof out);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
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
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    Result<std::vector<std::string>> result = std::unexpected(Error("lookup failed"));
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, lookup, host] {
    Result<std::vector<std::string>> r = std::unexpected(Error("lookup failed"));
    if (lookup) {
      r = lookup(host);
    } else {
      bool ok = false;
      auto list = SystemLookup(host, ok);
      if (ok) r = std::move(list);
    }
    std::lock_guard lock(shared->mu);
    shared->result = std::move(r);
    shared->done = true;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  if (!shared->cv.wait_until(lock, deadline, [&] { return shared->done; })) {
    return std::unexpected(Error("lookup timed out"));
  }
  return shared->result;
}

struct Hop {
  const GuardedOptions* options;
  Response response;
  bool refused = false;
};

curl_socket_t openGuarded(void* p, curlsocktype, curl_sockaddr* a) {
  auto* h = static_cast<Hop*>(p);
  if (!h->options->allow || !h->options->allow(&a->addr)) {
    h->refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

size_t onGuardedBody(char* data, size_t, size_t n, void* p) {
  auto* h = static_cast<Hop*>(p);
  if (h->response.body.size() + n > h->options->maxBytes) {
    h->response.tooLarge = true;
    return 0;
  }
  h->response.body.append(data, n);
  return n;
}

struct UrlParts {
  std::string scheme, host, port;
};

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
  if (ok && curl_url_get(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    out.port = part;
    curl_free(part);
  } else {
    ok = false;
  }
  curl_url_cleanup(u);
  return ok;
}

}  // namespace

std::expected<Response, FetchError> Fetch(std::string_view rawURL, const GuardedOptions& options) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const auto deadline = Clock::now() + options.timeout;
  std::string url(rawURL);
  for (int hop = 0;; ++hop) {
    UrlParts parts;
    if (!splitURL(url, parts)) return fetchFail(FetchFailure::kInvalid, "address is not valid");
    const std::string scheme = parts.scheme;
    if (scheme != "http" && scheme != "https") return fetchFail(FetchFailure::kRefused, "scheme is not allowed");
    std::string host = parts.host;
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    const std::string bare = bracketed ? host.substr(1, host.size() - 2) : host;
    sockaddr_storage sa;
    curl_slist* resolve = nullptr;
    if (toSockaddr(bare, sa)) {
      if (!options.allow || !options.allow(reinterpret_cast<sockaddr*>(&sa))) {
        return fetchFail(FetchFailure::kRefused, "address is not allowed");
      }
    } else {
      auto addrs = boundedLookup(options.lookup, bare, deadline);
      if (!addrs || addrs->empty()) return fetchFail(FetchFailure::kFailed, "name lookup failed");
      std::string pinned;
      for (const auto& a : *addrs) {
        if (!toSockaddr(a, sa) || !options.allow || !options.allow(reinterpret_cast<sockaddr*>(&sa))) {
          return fetchFail(FetchFailure::kRefused, "address is not allowed");
        }
        pinned += (pinned.empty() ? "" : ",") + (a.find(':') != std::string::npos ? "[" + a + "]" : a);
      }
      resolve = curl_slist_append(nullptr, (bare + ":" + parts.port + ":" + pinned).c_str());
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      curl_slist_free_all(resolve);
      return fetchFail(FetchFailure::kFailed, "time limit reached");
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
      curl_slist_free_all(resolve);
      return fetchFail(FetchFailure::kFailed, "http client unavailable");
    }
    Hop h{&options, {}, false};
    curl_slist* headers = nullptr;
    for (const auto& hd : options.headers) headers = curl_slist_append(headers, hd.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min(left, options.connectTimeout).count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &openGuarded);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &h);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onGuardedBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &h);
    if (resolve) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &h.response.status);
    char* location = nullptr;
    std::string next;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) next = location;
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) h.response.contentType = type;
    curl_easy_cleanup(curl);
    curl_slist_free_all(resolve);
    curl_slist_free_all(headers);
    if (rc == CURLE_FILESIZE_EXCEEDED || h.response.tooLarge) {
      return fetchFail(FetchFailure::kTooLarge, "response is too large");
    }
    if (h.refused) return fetchFail(FetchFailure::kRefused, "address is not allowed");
    if (rc != CURLE_OK) return fetchFail(FetchFailure::kFailed, curl_easy_strerror(rc));
    const long status = h.response.status;
    if (status >= 300 && status < 400 && !next.empty()) {
      if (hop + 1 > options.maxRedirects) return fetchFail(FetchFailure::kRefused, "too many redirects");
      if (options.screenRedirect) {
        if (auto st = options.screenRedirect(next); !st) {
          const bool invalid = st.error().message().find("not valid") != std::string::npos;
          return fetchFail(invalid ? FetchFailure::kInvalid : FetchFailure::kRefused, st.error().message());
        }
      }
      url = next;
      continue;
    }
    if (status < 200 || status > 299) h.response.body.clear();
    return h.response;
  }
}

}  // namespace orvane::netsafe
