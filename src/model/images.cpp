/*
 * Turns loosely written image settings into canonical words and decides which source and
 * expression an image element ends up with. InferImageSource sits in the middle: it takes a named
 * source first, then the binding, then the expression text, and both EffectiveImageExpression and
 * ImagePreviewRef branch on its answer. Whether a literal counts as a web address is settled by
 * isHTTPURL, which also keeps the path functions from rewriting addresses.
 */
#include "model/images.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <utility>

#include "base/strings.h"
#include "model/bindings.h"
#include "model/constants.h"

namespace orvane::model {
namespace {

using Aliases = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Compares exactly, so the key must already be folded to the lower-case form of the tables. An
// empty optional means an unknown word and leaves the fallback to the caller.
std::optional<std::string> Lookup(const std::string& key, Aliases table) {
  for (const auto& [alias, canonical] : table) {
    if (key == alias) return std::string(canonical);
  }
  return std::nullopt;
}

std::string FoldKey(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }

std::string FoldKeyWithoutBlanks(std::string_view s) {
  return strings::ToLower(strings::TrimSpace(strings::ReplaceAll(s, " ", "")));
}

// The length check keeps a lone quote from serving as both ends; callers rely on it when they take
// size() - 2.
bool Quoted(std::string_view t) { return t.size() >= 2 && t.front() == '"' && t.back() == '"'; }

bool IsFixedSource(std::string_view s) { return s == ImageSourceStatic || s == ImageSourceURL; }

constexpr std::string_view kEmptyLiteral = "\"\"";

// URL syntax as net/url's parser accepts it, reduced to what decides success.
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int Unhex(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// With host false only the escapes are checked; with host true, unescaped ASCII must also come
// from a fixed set.
bool ValidEscapes(std::string_view s, bool host) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // An escape needs two hex digits: "a%4" stops here because the second is missing. Testing
      // the length first keeps s[i + 2] inside the text.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
      // In a host only non-ASCII bytes and %25 may be escaped.
      if (host && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") return false;
      i += 2;
      continue;
    }
    if (!host || static_cast<unsigned char>(c) >= 0x80) continue;
    if (IsAlpha(c) || IsDigit(c)) continue;
    if (std::string_view("!$&'()*+,;=:[]<>\"-_.~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if (IsAlpha(c) || IsDigit(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool ValidAuthority(std::string_view authority) {
  std::string_view host = authority;
  // Splitting at the last "@" gives "a@b@host" the user info "a@b" and the host "host", which is
  // why ValidUserinfo has "@" in its list.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    if (!ValidUserinfo(authority.substr(0, at))) return false;
    host = authority.substr(at + 1);
  }
  // A bracketed address has colons of its own, so the port is looked for only after the last "]":
  // "[::1]:80" leaves ":80".
  if (!host.empty() && host[0] == '[') {
    const auto close = host.rfind(']');
    if (close == std::string_view::npos) return false;
    if (!ValidOptionalPort(host.substr(close + 1))) return false;
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon))) return false;
  }
  return ValidEscapes(host, true);
}

}  // namespace

std::string NormalizeImageSource(std::string_view s) {
  const std::string key = FoldKey(s);
  // Blank must stay distinct from unknown: InferImageSource reads an empty result as "not set" and
  // goes on to infer.
  if (key.empty()) return "";
  if (auto v = Lookup(key, {{"db", ImageSourceDatabase},
                            {"field", ImageSourceDatabase},
                            {"database", ImageSourceDatabase},
                            {"databasefield", ImageSourceDatabase},
                            {"url", ImageSourceURL},
                            {"http", ImageSourceURL},
                            {"https", ImageSourceURL},
                            {"file", ImageSourceStatic},
                            {"static", ImageSourceStatic},
                            {"staticfile", ImageSourceStatic},
                            {"param", ImageSourceParameter},
                            {"parameter", ImageSourceParameter}})) {
    return *v;
  }
  return std::string(ImageSourceExpression);
}

std::string NormalizeScaleImage(std::string_view s) {
  if (auto v = Lookup(FoldKeyWithoutBlanks(s), {{"", "RetainShape"},
                                                {"retainshape", "RetainShape"},
                                                {"clip", "Clip"},
                                                {"fill", "FillFrame"},
                                                {"fillframe", "FillFrame"},
                                                {"realheight", "RealHeight"},
                                                {"fit", "RealSize"},
                                                {"fitimage", "RealSize"},
                                                {"realsize", "RealSize"}})) {
    return *v;
  }
  // Hands back the original text, not the folded key, so " stretch " keeps its blanks.
  return std::string(s);
}

std::string NormalizeOnErrorType(std::string_view s) {
  if (auto v = Lookup(FoldKey(s), {{"", "Blank"},
                                   {"blank", "Blank"},
                                   {"icon", "Icon"},
                                   {"placeholder", "Icon"},
                                   {"error", "Error"}})) {
    return *v;
  }
  return std::string(s);
}

// Folding turns "Upside Down" into "upsidedown", but a hyphen survives it, so that spelling has
// its own entry.
std::string NormalizeRotation(std::string_view s) {
  if (auto v = Lookup(FoldKeyWithoutBlanks(s), {{"", "None"},
                                                {"none", "None"},
                                                {"left", "Left"},
                                                {"right", "Right"},
                                                {"upsidedown", "UpsideDown"},
                                                {"upside-down", "UpsideDown"}})) {
    return *v;
  }
  return std::string(s);
}

std::string InferImageSource(const Element& e) {
  std::string explicitSource = NormalizeImageSource(e.imageSource);
  if (!explicitSource.empty()) return explicitSource;
  const Expression& b = e.binding;
  // A binding with a type but no content must not decide: a field binding named " " falls through
  // to the text.
  if (!b.type.empty() && !IsEmpty(b)) {
    if (b.type == ExprField) return std::string(ImageSourceDatabase);
    if (b.type == ExprParameter) return std::string(ImageSourceParameter);
    if (b.type == ExprVariable) return std::string(ImageSourceExpression);
    if (b.type == ExprLiteral) {
      return std::string(isHTTPURL(b.literal) ? ImageSourceURL : ImageSourceStatic);
    }
  }
  const std::string t = strings::TrimSpace(e.expression);
  if (t.empty() || t == kEmptyLiteral) return std::string(ImageSourceStatic);
  if (FieldReferenceName(t)) return std::string(ImageSourceDatabase);
  if (ParameterReferenceName(t)) return std::string(ImageSourceParameter);
  if (VariableReferenceName(t)) return std::string(ImageSourceExpression);
  if (!Quoted(t)) return std::string(ImageSourceExpression);
  const std::string inner = unquoteJavaString(std::string_view(t).substr(1, t.size() - 2));
  return std::string(isHTTPURL(inner) ? ImageSourceURL : ImageSourceStatic);
}

// Which of text and binding wins depends on the source: fixed images look at a literal binding
// first, Expression prefers the text, Database and Parameter prefer the binding.
std::string EffectiveImageExpression(const Element& e) {
  if (e.type != ElementImage) return std::string(kEmptyLiteral);
  const std::string source = InferImageSource(e);
  const std::string t = strings::TrimSpace(e.expression);
  const Expression& b = e.binding;
  if (IsFixedSource(source)) {
    if (b.type == ExprLiteral && !strings::TrimSpace(b.literal).empty()) {
      return quoteJavaString(NormalizeJRImagePath(b.literal));
    }
    if (t.empty()) return std::string(kEmptyLiteral);
    // Unescaping must come before the slash change. The literal "C:\\img" first becomes C:\img and
    // then "C:/img"; replacing in the escaped text would give two slashes.
    if (Quoted(t)) {
      return quoteJavaString(
          NormalizeJRImagePath(unquoteJavaString(std::string_view(t).substr(1, t.size() - 2))));
    }
    if (!IsEmpty(b)) return CompileJRXML(b);
    return t;
  }
  if (source == ImageSourceExpression) {
    if (!t.empty()) return t;
    if (!IsEmpty(b)) return CompileJRXML(b);
    return std::string(kEmptyLiteral);
  }
  if (!IsEmpty(b)) return CompileJRXML(b);
  if (!t.empty()) return t;
  return std::string(kEmptyLiteral);
}

std::string ImagePreviewRef(const Element& e) {
  if (e.type != ElementImage || !IsFixedSource(InferImageSource(e))) return "";
  if (e.binding.type == ExprLiteral) {
    // Trimmed but otherwise as entered, so backslashes stay here although EffectiveImageExpression
    // turns them into slashes.
    std::string literal = strings::TrimSpace(e.binding.literal);
    if (!literal.empty()) return literal;
  }
  const Expression parsed = ParseJRXMLExpression(e.expression);
  if (parsed.type == ExprLiteral) return strings::TrimSpace(parsed.literal);
  return "";
}

bool isHTTPURL(std::string_view s) {
  const std::string text = strings::TrimSpace(s);
  std::string_view u = text;
  // Reading as unsigned char keeps bytes of 0x80 and above, as in UTF-8, from comparing as
  // negative and being refused as control characters.
  for (unsigned char c : u) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  std::string_view fragment;
  if (const auto hash = u.find('#'); hash != std::string_view::npos) {
    fragment = u.substr(hash + 1);
    u = u.substr(0, hash);
  }
  if (!ValidEscapes(fragment, false)) return false;
  // The scheme: a letter, then letters, digits, "+", "-" or ".", up to the first ":".
  size_t colon = std::string_view::npos;
  // A colon at index 0 is not accepted, so "://x" has no scheme, and "images/a.png" stops at the
  // slash. "C:/img/a.png" yields the scheme "c" and fails the comparison below.
  for (size_t i = 0; i < u.size(); ++i) {
    const char c = u[i];
    if (IsAlpha(c)) continue;
    if (i > 0 && (IsDigit(c) || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':' && i > 0) colon = i;
    break;
  }
  if (colon == std::string_view::npos) return false;
  const std::string scheme = strings::ToLower(u.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = u.substr(colon + 1);
  if (const auto q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  if (rest.empty() || rest[0] != '/') return true;  // opaque form, as in http:host
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (!ValidAuthority(rest.substr(0, slash))) return false;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return ValidEscapes(rest, false);
}

std::string NormalizeJRImagePath(std::string_view s) {
  std::string t = strings::TrimSpace(s);
  if (t.empty() || isHTTPURL(t)) return t;
  return strings::ReplaceAll(t, "\\", "/");
}

std::string RelativizeImagePath(std::string_view base, std::string_view path) {
  namespace fs = std::filesystem;
  const std::string p = strings::TrimSpace(path);
  if (p.empty() || isHTTPURL(p)) return p;
  const std::string b = strings::TrimSpace(base);
  if (!b.empty()) {
    // Lexical, as the stored path must not depend on links on the way.
    const auto clean = [](const std::string& in, std::error_code& ec) {
      // Relative input is resolved against the current directory, so base "P" and path
      // "P/images/a.png" can be compared.
      fs::path abs = fs::absolute(fs::path(in), ec).lexically_normal();
      // A trailing slash leaves a path without a filename; dropping it makes "/tmp/proj/" equal to
      // "/tmp/proj". A bare root has no relative part and stays.
      if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
      return abs;
    };
    std::error_code ec1;
    std::error_code ec2;
    const fs::path absBase = clean(b, ec1);
    const fs::path absPath = clean(p, ec2);
    if (!ec1 && !ec2) {
      // Works by component, so "/tmp/project" is not taken as lying inside "/tmp/proj". An empty
      // result means there is no relative path, for example across drives.
      const fs::path rel = absPath.lexically_relative(absBase);
      // The whole first component is tested: "../x" lies outside, but a file named "..x.png" lies
      // inside. "." means path and base are the same, and the path is then stored as given.
      if (!rel.empty() && *rel.begin() != ".." && rel != ".") {
        return NormalizeJRImagePath(rel.generic_string());
      }
    }
  }
  return NormalizeJRImagePath(p);
}

}  // namespace orvane::model
