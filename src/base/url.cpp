#include "base/url.h"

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

}  // namespace orvane::url
