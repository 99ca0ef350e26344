#include "base/url.h"

#include <cctype>
#include <map>
#include <vector>

#include "base/strings.h"

namespace orvane::url {
namespace {

enum class Mode { kPath, kHost, kUserinfo, kFragment };

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool ShouldEscape(char c, Mode mode) {
  if (IsAlnum(c)) return false;
  if (mode == Mode::kHost) {
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '[':
      case ']':
      case '<':
      case '>':
      case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (mode) {
        case Mode::kPath:
          return c == '?';
        case Mode::kUserinfo:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kFragment:
          return false;
        case Mode::kHost:
          return true;
      }
      return true;
    default:
      break;
  }
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!':
      case '(':
      case ')':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexValue(s[i + 1]);
      int lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
      continue;
    }
    if (mode == Mode::kHost && static_cast<unsigned char>(c) < 0x80 && ShouldEscape(c, mode)) {
      return std::nullopt;
    }
    out.push_back(c);
  }
  return out;
}

std::string Escape(std::string_view s, Mode mode) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (ShouldEscape(c, mode)) {
      auto u = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Go's validEncoded for paths.
bool ValidEncodedPath(std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '@':
      case '[':
      case ']':
      case '%':
        continue;
      default:
        if (ShouldEscape(c, Mode::kPath)) return false;
    }
  }
  return true;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!ValidOptionalPort(host.substr(close + 1))) return std::nullopt;
  } else {
    size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && !ValidOptionalPort(host.substr(colon))) {
      return std::nullopt;
    }
  }
  return Unescape(host, Mode::kHost);
}

}  // namespace

std::optional<ParsedURL> ParseURL(std::string_view raw) {
  ParsedURL u;
  std::string_view rest = raw;
  size_t hash = rest.find('#');
  std::string_view frag;
  if (hash != std::string_view::npos) {
    frag = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    u.hasFragment = true;
  }
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  // Scheme.
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing protocol scheme
      for (size_t k = 0; k < i; ++k) {
        char s = rest[k];
        u.scheme.push_back((s >= 'A' && s <= 'Z') ? static_cast<char>(s - 'A' + 'a') : s);
      }
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    u.forceQuery = true;
    rest = rest.substr(0, rest.size() - 1);
  } else {
    size_t q = rest.find('?');
    if (q != std::string_view::npos) {
      u.rawQuery = std::string(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }
  }
  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      if (u.hasFragment) {
        auto f = Unescape(frag, Mode::kFragment);
        if (!f) return std::nullopt;
        u.fragment = *f;
      }
      return u;
    }
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return std::nullopt;  // first path segment in URL cannot contain colon
    }
  }
  if ((!u.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    if (slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    } else {
      rest = {};
    }
    size_t at = authority.rfind('@');
    std::string_view hostPart = authority;
    if (at != std::string_view::npos) {
      u.hasUser = true;
      u.user = std::string(authority.substr(0, at));
      hostPart = authority.substr(at + 1);
      if (!Unescape(u.user, Mode::kUserinfo)) return std::nullopt;
    }
    auto host = ParseHost(hostPart);
    if (!host) return std::nullopt;
    u.host = *host;
  } else if (!u.scheme.empty() && !rest.empty() && rest[0] == '/') {
    u.omitHost = true;
  }
  auto path = Unescape(rest, Mode::kPath);
  if (!path) return std::nullopt;
  u.path = *path;
  if (Escape(u.path, Mode::kPath) != rest) u.rawPath = std::string(rest);
  if (u.hasFragment) {
    auto f = Unescape(frag, Mode::kFragment);
    if (!f) return std::nullopt;
    u.fragment = *f;
  }
  return u;
}

std::string ParsedURL::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    const size_t close = h.find(']');
    return std::string(close == std::string_view::npos ? h.substr(1) : h.substr(1, close - 1));
  }
  const size_t colon = h.find(':');
  return std::string(colon == std::string_view::npos ? h : h.substr(0, colon));
}

std::string ParsedURL::String() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if ((!scheme.empty() || !host.empty() || hasUser) && !(omitHost && host.empty() && !hasUser)) {
      if (!host.empty() || !path.empty() || hasUser) out += "//";
      if (hasUser) {
        out += user;
        out += '@';
      }
      out += Escape(host, Mode::kHost);
    }
    std::string escapedPath;
    if (!rawPath.empty() && ValidEncodedPath(rawPath)) {
      auto decoded = Unescape(rawPath, Mode::kPath);
      escapedPath = (decoded && *decoded == path) ? rawPath : Escape(path, Mode::kPath);
    } else {
      escapedPath = Escape(path, Mode::kPath);
    }
    if (!escapedPath.empty() && escapedPath[0] != '/' && !host.empty()) out += '/';
    if (out.empty()) {
      // A relative path whose first segment holds a colon needs "./" to stay a path.
      size_t colon = escapedPath.find(':');
      size_t slash = escapedPath.find('/');
      if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) out += "./";
    }
    out += escapedPath;
  }
  if (forceQuery || !rawQuery.empty()) {
    out += '?';
    out += rawQuery;
  }
  if (!fragment.empty()) {
    out += '#';
    out += Escape(fragment, Mode::kFragment);
  }
  return out;
}

namespace {

// Query parameter names that carry credentials; compared in lower case without "-", "_", ".".
int HexDigitOf(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

bool IsCredentialParam(std::string_view rawName) {
  std::string name;
  for (size_t i = 0; i < rawName.size(); ++i) {
    char c = rawName[i];
    if (c == '%' && i + 2 < rawName.size()) {
      int hi = HexDigitOf(rawName[i + 1]);
      int lo = HexDigitOf(rawName[i + 2]);
      if (hi >= 0 && lo >= 0) {
        c = static_cast<char>(hi * 16 + lo);
        i += 2;
      }
    }
    if (c == '-' || c == '_' || c == '.' || c == '+') continue;
    name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  static const char* const kExact[] = {"pass",   "pwd",      "key",   "sig",  "auth",
                                       "authorization", "code", "jwt", "session", "sid"};
  for (const char* e : kExact) {
    if (name == e) return true;
  }
  static const char* const kParts[] = {"password", "passwd", "secret", "token", "apikey",
                                       "accesskey", "privatekey", "signature", "credential"};
  for (const char* p : kParts) {
    if (name.find(p) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string StripURLCredentials(std::string_view url) {
  std::string s(url);
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || s.compare(colon + 1, 2, "//") != 0) return s;
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                         c == '.'));
    if (!ok) return s;
  }
  size_t authStart = colon + 3;
  size_t authEnd = s.find_first_of("/?#", authStart);
  if (authEnd == std::string::npos) authEnd = s.size();
  size_t at = s.rfind('@', authEnd == 0 ? 0 : authEnd - 1);
  std::string out = s.substr(0, authStart);
  if (at != std::string::npos && at >= authStart && at < authEnd) {
    out.append(s, at + 1, authEnd - at - 1);
  } else {
    out.append(s, authStart, authEnd - authStart);
  }
  size_t q = s.find('?', authEnd);
  size_t hash = s.find('#', authEnd);
  if (q != std::string::npos && hash != std::string::npos && hash < q) q = std::string::npos;
  size_t pathEnd = q != std::string::npos ? q : (hash != std::string::npos ? hash : s.size());
  out.append(s, authEnd, pathEnd - authEnd);
  if (q != std::string::npos) {
    size_t queryEnd = hash != std::string::npos ? hash : s.size();
    std::vector<std::string> kept;
    for (const auto& part : strings::Split(std::string_view(s).substr(q + 1, queryEnd - q - 1), "&")) {
      if (part.empty()) continue;
      std::string_view name = std::string_view(part).substr(0, part.find('='));
      if (!IsCredentialParam(name)) kept.push_back(part);
    }
    if (!kept.empty()) {
      out.push_back('?');
      out.append(strings::Join(kept, "&"));
    }
  }
  if (hash != std::string::npos) out.append(s, hash, std::string::npos);
  return out;
}

std::string QueryEscape(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      auto u = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::string EncodeQuery(const std::map<std::string, std::string>& values) {
  std::string out;
  for (const auto& [k, v] : values) {
    if (!out.empty()) out.push_back('&');
    out += QueryEscape(k);
    out.push_back('=');
    out += QueryEscape(v);
  }
  return out;
}

std::optional<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = HexValue(s[i + 1]);
      const int lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

QueryValues ParseQuery(std::string_view raw) {
  QueryValues out;
  for (const auto& part : strings::Split(raw, "&")) {
    if (part.empty()) continue;
    const size_t eq = part.find('=');
    auto key = QueryUnescape(std::string_view(part).substr(0, eq));
    auto value = QueryUnescape(eq == std::string::npos ? std::string_view() : std::string_view(part).substr(eq + 1));
    if (!key || !value) continue;
    out[*key].push_back(*value);
  }
  return out;
}

std::string EncodeQuery(const QueryValues& values) {
  std::string out;
  for (const auto& [k, vs] : values) {
    for (const auto& v : vs) {
      if (!out.empty()) out.push_back('&');
      out += QueryEscape(k);
      out.push_back('=');
      out += QueryEscape(v);
    }
  }
  return out;
}

std::string PathEscape(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (IsAlnum(c) || std::string_view("-_.~$&+:=@").find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      auto u = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

}  // namespace orvane::url
