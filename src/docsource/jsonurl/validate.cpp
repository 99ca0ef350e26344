/*
 * Decides from its text alone whether a web address may be used as a JSON source. Validate parses
 * the address and hands the result to screen, which tries the host first as a blocked name, then
 * as an IP literal and last as a number that only resembles one. That order matters: an ambiguous
 * number is what remains after the literal parser has refused it. Errors come in two fixed texts,
 * one for a malformed address and one for an address that the rules turn down. No state is kept
 * between calls.
 */
#include "docsource/jsonurl/validate.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>

#include "base/strings.h"

namespace orvane::docsource::jsonurl {
namespace {

std::unexpected<Error> NotValid() { return Fail(std::string(kNotValid)); }
std::unexpected<Error> NotAllowed() { return Fail(std::string(kNotAllowed)); }

// False for an empty string, so ParseIP can index and convert a part that has passed.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Go's net.ParseIP forms only: dotted quad without leading zeros, or an IPv6 text.
std::optional<std::vector<uint8_t>> ParseIP(std::string_view host) {
  const std::string h(host);
  unsigned char buf[16];
  if (h.find(':') == std::string::npos) {
    const auto parts = strings::Split(h, ".");
    if (parts.size() != 4) return std::nullopt;
    std::vector<uint8_t> out;
    for (const auto& p : parts) {
      // Three digits at most keep std::stoi in range, so it cannot throw. A leading zero is
      // refused because some readers take it as octal, where 0177 is 127.
      if (!AllDigits(p) || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return std::nullopt;
      const int v = std::stoi(p);
      if (v > 255) return std::nullopt;
      out.push_back(static_cast<uint8_t>(v));
    }
    return out;
  }
  if (::inet_pton(AF_INET6, h.c_str(), buf) != 1) return std::nullopt;
  return std::vector<uint8_t>(buf, buf + 16);
}

bool InPrefix(const std::vector<uint8_t>& ip, std::initializer_list<uint8_t> prefix, int bits) {
  std::vector<uint8_t> p(prefix);
  for (int i = 0; i < bits; ++i) {
    const int byte = i / 8, bit = 7 - i % 8;
    if (((ip[byte] >> bit) & 1) != ((p[byte] >> bit) & 1)) return false;
  }
  return true;
}

}  // namespace

Result<url::ParsedURL> parseURL(std::string_view rawURL) {
  const std::string s = strings::TrimSpace(rawURL);
  if (s.empty() || s.find_first_of(" \t\r\n") != std::string::npos) return NotValid();
  auto u = url::ParseURL(s);
  if (!u || u->scheme.empty()) return NotValid();
  if (u->hasUser) return NotAllowed();
  if (u->scheme != "http" && u->scheme != "https") return NotAllowed();
  if (!u->opaque.empty() || u->host.empty() || u->Hostname().empty()) return NotValid();
  return *u;
}

Status screen(const url::ParsedURL& u, bool permitPrivate) {
  // Repeats two checks of parseURL, since screen is declared in the header and can be given a URL
  // that did not come from there.
  if (u.hasUser || (u.scheme != "http" && u.scheme != "https")) return NotAllowed();
  std::string host = strings::ToLower(u.Hostname());
  // In DNS a final dot does not change the name, so one is dropped before the comparisons. A host
  // that was only a dot becomes empty and is refused next.
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || host.find('%') != std::string::npos) return NotValid();
  if (blockedHost(host)) return NotAllowed();
  if (auto ip = ParseIP(host)) {
    if (allowedIP(*ip, permitPrivate)) return Ok();
    return NotAllowed();
  }
  if (ambiguousNumericHost(host)) return NotAllowed();
  return Ok();
}

Status Validate(std::string_view rawURL) {
  ORVANE_ASSIGN(auto u, parseURL(rawURL));
  return screen(u, false);
}

// Expects the form that screen prepares: lower case, no final dot. Names match whole; the suffixes
// start with a dot so that they match at a label boundary: printer.local is blocked, printerlocal
// is not.
bool blockedHost(std::string_view host) {
  static constexpr std::string_view kNames[] = {
      "metadata",  // generic instance-metadata name
      "metadata.google.internal",
      "metadata.goog",
      "instance-data",  // another cloud's metadata name
      "kubernetes",
      "kubernetes.default",
      "kubernetes.default.svc",
      "localhost",
      "localhost.localdomain",
  };
  static constexpr std::string_view kSuffixes[] = {".localhost", ".localdomain", ".local",
                                                   ".internal"};
  for (auto n : kNames) {
    if (host == n) return true;
  }
  for (auto s : kSuffixes) {
    if (strings::HasSuffix(host, s)) return true;
  }
  return false;
}

// Some resolvers read a bare number as a 32-bit address: 2130706433 is 127.0.0.1. Four numeric
// parts count only when ParseIP refuses them, as with 1.2.3.256.
bool ambiguousNumericHost(std::string_view host) {
  if (host.empty()) return false;
  if (AllDigits(host)) return true;
  const auto parts = strings::Split(host, ".");
  if (parts.size() != 4) return false;
  for (const auto& p : parts) {
    if (!AllDigits(p)) return false;
  }
  return !ParseIP(host).has_value();
}

bool allowedIP(const std::vector<uint8_t>& in, bool permitPrivate) {
  if (in.size() != 4 && in.size() != 16) return false;
  std::vector<uint8_t> ip = in;
  // An IPv4-mapped IPv6 address is judged as IPv4.
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (ip.size() == 16 && std::equal(kMapped, kMapped + 12, ip.begin()))
    ip = std::vector<uint8_t>(in.begin() + 12, in.end());
  // Forms that carry an IPv4 address reach it: judge them by the address they carry. Teredo
  // tunnels to an address we cannot see.
  if (ip.size() == 16) {
    static const uint8_t kNAT64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    // The addresses :: and ::1 also begin with twelve zero bytes. They are left out here so that
    // the unspecified and loopback checks further down judge them as IPv6.
    const bool compatible = std::all_of(ip.begin(), ip.begin() + 12, [](uint8_t b) { return b == 0; }) &&
                            !(ip[12] == 0 && ip[13] == 0 && ip[14] == 0 && ip[15] <= 1);
    if (ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0 && ip[3] == 0) return false;
    if (compatible || std::equal(kNAT64, kNAT64 + 12, ip.begin())) {
      ip = std::vector<uint8_t>(in.begin() + 12, in.end());
    } else if (ip[0] == 0x20 && ip[1] == 0x02) {
      // The IPv4 address sits in bytes 2 to 5: 2002:7f00:1:: gives 7f 00 00 01, which is
      // 127.0.0.1.
      ip = std::vector<uint8_t>(in.begin() + 2, in.begin() + 6);
    }
  }
  if (ip.size() == 4) {
    struct Net {
      std::initializer_list<uint8_t> prefix;
      int bits;
    };
    // permitPrivate has no effect on these ranges; it lifts just the ones in priv.
    const Net always[] = {{{0, 0, 0, 0}, 8},     {{169, 254, 0, 0}, 16}, {{224, 0, 0, 0}, 4},
                          {{240, 0, 0, 0}, 4},   {{100, 64, 0, 0}, 10},  {{192, 0, 0, 0}, 24},
                          {{192, 0, 2, 0}, 24},  {{198, 18, 0, 0}, 15},  {{198, 51, 100, 0}, 24},
                          {{203, 0, 113, 0}, 24}};
    for (const auto& n : always) {
      if (InPrefix(ip, n.prefix, n.bits)) return false;
    }
    const Net priv[] = {
        {{127, 0, 0, 0}, 8}, {{10, 0, 0, 0}, 8}, {{172, 16, 0, 0}, 12}, {{192, 168, 0, 0}, 16}};
    for (const auto& n : priv) {
      if (!permitPrivate && InPrefix(ip, n.prefix, n.bits)) return false;
    }
    return true;
  }
  const bool unspecified = std::all_of(ip.begin(), ip.end(), [](uint8_t b) { return b == 0; });
  if (unspecified) return false;
  if (InPrefix(ip, {0xfe, 0x80}, 10) || ip[0] == 0xff) return false;
  if (InPrefix(ip, {0x20, 0x01, 0x0d, 0xb8}, 32) || (ip[0] == 0x01 && ip[1] == 0x00)) return false;
  const bool loopback =
      std::all_of(ip.begin(), ip.end() - 1, [](uint8_t b) { return b == 0; }) && ip[15] == 1;
  // Masking the lowest bit lets fc and fd both match, which is fc00::/7, the unique local range.
  if (!permitPrivate && (loopback || (ip[0] & 0xfe) == 0xfc)) return false;
  return true;
}

}  // namespace orvane::docsource::jsonurl
