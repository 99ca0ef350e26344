#include <expat.h>
#include <re2/re2.h>

#include <algorithm>
#include <unordered_map>

#include "base/strings.h"
#include "docsource/xmlfile/xml.h"

namespace orvane::docsource::xmlfile {

namespace {

constexpr size_t kMaxElements = 2000000;
constexpr int kMaxDepth = 32;
constexpr size_t kMaxValue = 1048576;
constexpr size_t kMaxAttrs = 512;
constexpr size_t kMaxName = 256;
const char kNotValid[] = "XML document is not valid";
const char kDTD[] = "XML documents with a DTD or entity declaration are not supported";
const char kXMLNamespace[] = "http://www.w3.org/XML/1998/namespace";

void appendRune(std::string& out, char32_t r) { strings::AppendRune(out, r); }

// UTF-16 to UTF-8; unpaired surrogates and a lone last byte become U+FFFD.
std::string decodeUTF16(std::string_view b, bool big) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  auto unit = [&](size_t at) -> uint32_t {
    const auto x = static_cast<unsigned char>(b[at]), y = static_cast<unsigned char>(b[at + 1]);
    return big ? (x << 8 | y) : (y << 8 | x);
  };
  while (i + 1 < b.size()) {
    uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < b.size()) {
      const uint32_t v = unit(i);
      if (v >= 0xDC00 && v < 0xE000) {
        i += 2;
        appendRune(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
    appendRune(out, u);
  }
  if (i < b.size()) appendRune(out, 0xFFFD);
  return out;
}

const char32_t kCP1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                              0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Single-byte code pages from 256-entry tables.
std::string decodeCodePage(std::string_view b, int page) {
  char32_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<char32_t>(i);
  if (page == 1252) {
    for (int i = 0; i < 32; ++i) table[0x80 + i] = kCP1252[i];
  } else if (page == 15) {
    for (int i = 0x80; i < 0xA0; ++i) table[i] = 0xFFFD;
    table[0xA4] = 0x20AC;
    table[0xA6] = 0x0160;
    table[0xA8] = 0x0161;
    table[0xB4] = 0x017D;
    table[0xB8] = 0x017E;
    table[0xBC] = 0x0152;
    table[0xBD] = 0x0153;
    table[0xBE] = 0x0178;
  }
  std::string out;
  out.reserve(b.size() + b.size() / 4);
  for (unsigned char c : b) appendRune(out, table[c]);
  return out;
}


// The declaration text from "<?xml" up to its "?>", or empty.
std::string_view xmlDeclaration(std::string_view t, size_t& at) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
  if (t.size() - i < 5 || !strings::EqualFold(t.substr(i, 5), "<?xml")) return {};
  const size_t end = t.find("?>", i);
  if (end == std::string_view::npos) return {};
  at = i;
  return t.substr(i, end - i);
}

const re2::RE2 kEncodingValue(R"re((?i)[ \t\n\f\r]encoding[ \t\n\f\r]*=[ \t\n\f\r]*(?:"([^"']+)"|'([^"']+)'))re");
const re2::RE2 kEncodingAttr(R"re((?i)[ \t\n\f\r]+encoding[ \t\n\f\r]*=[ \t\n\f\r]*(?:"[^"]*"|'[^']*'))re");

std::string declaredEncoding(std::string_view t) {
  size_t at = 0;
  std::string_view decl = xmlDeclaration(t, at);
  if (decl.empty()) return "";
  std::string dq, sq;
  if (!re2::RE2::PartialMatch(re2::StringPiece(decl.data(), decl.size()), kEncodingValue, &dq, &sq)) {
    return "";
  }
  return strings::TrimSpace(dq.empty() ? sq : dq);
}

bool inList(std::string_view label, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (label == n) return true;
  }
  return false;
}

}  // namespace

Result<std::string> normalize(std::string bytes) {
  if (bytes.size() > kMaxXMLBytes) return Failf("XML file exceeds the {} byte limit", kMaxXMLBytes);
  std::string_view b = bytes;
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  bool utf16 = false;
  std::string text;
  auto at = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
    utf16 = true;
    text = decodeUTF16(b.substr(2), true);
  } else if (b.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
    utf16 = true;
    text = decodeUTF16(b.substr(2), false);
  } else if (b.size() >= 8 && at(0) == 0x3C && at(1) == 0 && at(2) == 0x3F && at(3) == 0) {
    utf16 = true;
    text = decodeUTF16(b, false);
  } else if (b.size() >= 8 && at(0) == 0 && at(1) == 0x3C && at(2) == 0 && at(3) == 0x3F) {
    utf16 = true;
    text = decodeUTF16(b, true);
  } else {
    // Bytes already in their final encoding are taken over, not copied.
    if (b.size() != bytes.size()) bytes.erase(0, bytes.size() - b.size());
    text = std::move(bytes);
  }
  const std::string declared = declaredEncoding(text);
  const std::string label = strings::ToLower(declared);
  const bool isUTF8 = inList(label, {"utf-8", "utf8"});
  const bool isUTF16 = inList(label, {"utf-16", "utf16", "utf-16be", "utf-16le", "utf16be", "utf16le"});
  const bool isASCII = inList(label, {"ascii", "us-ascii", "ansi_x3.4-1968"});
  int page = 0;
  if (inList(label, {"iso-8859-1", "iso8859-1", "latin1", "latin-1", "l1", "csisolatin1"})) page = 1;
  if (inList(label, {"iso-8859-15", "iso8859-15", "latin9", "latin-9", "l9"})) page = 15;
  if (inList(label, {"windows-1252", "cp1252", "cswindows1252"})) page = 1252;
  if (utf16) {
    if (!label.empty() && !isUTF16) {
      return Failf("XML encoding {} does not match the UTF-16 document", strings::Quote(declared));
    }
    if (!strings::ValidUTF8(text)) return Fail(kNotValid);
  } else if (label.empty() || isUTF8) {
    if (!strings::ValidUTF8(text)) return Fail(kNotValid);
  } else if (isASCII) {
    for (unsigned char c : text) {
      if (c >= 0x80) {
        return Failf("XML encoding {} does not match the document bytes", strings::Quote(declared));
      }
    }
  } else if (isUTF16) {
    return Fail("UTF-16 XML requires a byte-order mark or a UTF-16 signature");
  } else if (page != 0) {
    text = decodeCodePage(text, page);
    if (!strings::ValidUTF8(text)) {
      return Failf("XML encoding {} could not be decoded", strings::Quote(declared));
    }
  } else {
    return Failf("XML encoding {} is not supported", strings::Quote(declared));
  }
  for (size_t at = text.find("<!"); at != std::string::npos; at = text.find("<!", at + 2)) {
    const std::string_view rest = std::string_view(text).substr(at + 2);
    if ((rest.size() >= 7 && strings::EqualFold(rest.substr(0, 7), "doctype")) ||
        (rest.size() >= 6 && strings::EqualFold(rest.substr(0, 6), "entity"))) {
      return Fail(kDTD);
    }
  }
  size_t declAt = 0;
  const std::string_view decl = xmlDeclaration(text, declAt);
  if (!decl.empty()) {
    std::string rewritten(decl);
    if (re2::RE2::GlobalReplace(&rewritten, kEncodingAttr, "") > 0) {
      text.replace(declAt, decl.size(), rewritten);
    }
  }
  return text;
}

std::vector<std::string> childSegments(const std::vector<const qname*>& names) {
  std::unordered_map<std::string, std::vector<const std::string*>> spaces;
  for (const qname* n : names) {
    auto& list = spaces[n->local];
    bool seen = false;
    for (const auto* s : list) seen = seen || *s == n->space;
    if (!seen) list.push_back(&n->space);
  }
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const qname* n : names) {
    if (spaces[n->local].size() >= 2) {
      out.push_back("{" + n->space + "}" + n->local);
    } else {
      out.push_back(n->local);
    }
  }
  return out;
}

std::vector<uint32_t> tree::children(uint32_t n) const {
  std::vector<uint32_t> out;
  eachPiece(n, [&](const piece& p) {
    if (p.child != kNoNode) out.push_back(p.child);
  });
  return out;
}

bool tree::leaf(uint32_t n) const {
  for (uint32_t p = nodes[n].firstPiece; p != kNoNode; p = pieces[p].next) {
    if (pieces[p].child != kNoNode) return false;
  }
  return true;
}

std::string tree::directText(uint32_t n) const {
  std::string out;
  eachPiece(n, [&](const piece& p) {
    if (p.child == kNoNode) out += view(p.off, p.len);
  });
  return out;
}

namespace {
void appendAll(const tree& t, uint32_t n, std::string& out) {
  t.eachPiece(n, [&](const tree::piece& p) {
    if (p.child != kNoNode) {
      appendAll(t, p.child, out);
    } else {
      out += t.view(p.off, p.len);
    }
  });
}
}  // namespace

std::string tree::allText(uint32_t n) const {
  std::string out;
  appendAll(*this, n, out);
  return out;
}

bool tree::mixed(uint32_t n) const {
  bool child = false, text = false;
  eachPiece(n, [&](const piece& p) {
    if (p.child != kNoNode) {
      child = true;
    } else if (!strings::TrimSpace(view(p.off, p.len)).empty()) {
      text = true;
    }
  });
  return child && text;
}

// ---- tree parse on expat, namespace processing off: prefixes are resolved here.

namespace {

struct Builder {
  XML_Parser parser = nullptr;
  std::string error;
  std::shared_ptr<tree> out = std::make_shared<tree>();
  std::unordered_map<std::string, uint32_t> nameIds;  // space '\x01' local
  struct open {
    uint32_t node;
    uint32_t lastPiece;
    size_t ownText;  // bytes of the element's own text
  };
  std::vector<open> stack;
  // Per open element: its prefix bindings (prefix "" is the default namespace).
  std::vector<std::vector<std::pair<std::string, std::string>>> scopes;
  size_t count = 0;
  bool inRun = false;  // the last piece of the innermost element is a run still growing

  void fail(std::string m) {
    if (error.empty()) error = std::move(m);
    XML_StopParser(parser, XML_FALSE);
  }

  std::string lookup(std::string_view prefix) const {
    for (size_t i = scopes.size(); i-- > 0;) {
      for (const auto& [p, uri] : scopes[i]) {
        if (p == prefix) return uri;
      }
    }
    if (prefix == "xml") return kXMLNamespace;
    return prefix.empty() ? "" : std::string(prefix);
  }

  Status checkName(std::string_view local) {
    if (local.empty() || local.size() > kMaxName) {
      return Fail("XML document has a field name that is too long");
    }
    if (local.find_first_of(".@{}") != std::string_view::npos) {
      return Failf("XML element name {} cannot be used as a field", strings::Quote(local));
    }
    return Ok();
  }

  uint32_t intern(std::string space, std::string_view local) {
    std::string key = space + '\x01' + std::string(local);
    auto [it, fresh] = nameIds.try_emplace(std::move(key), static_cast<uint32_t>(out->names.size()));
    if (fresh) out->names.push_back({std::move(space), std::string(local)});
    return it->second;
  }

  uint32_t nameOf(std::string_view n, bool element) {
    if (size_t c = n.find(':'); c != std::string_view::npos) return intern(lookup(n.substr(0, c)), n.substr(c + 1));
    return intern(element ? lookup("") : std::string(), n);
  }

  uint32_t addPiece(open& parent, uint32_t child, uint32_t off, uint32_t len) {
    const auto at = static_cast<uint32_t>(out->pieces.size());
    out->pieces.push_back({kNoNode, child, off, len});
    if (parent.lastPiece == kNoNode) {
      out->nodes[parent.node].firstPiece = at;
    } else {
      out->pieces[parent.lastPiece].next = at;
    }
    parent.lastPiece = at;
    return at;
  }

  void start(const XML_Char* name, const XML_Char** atts) {
    inRun = false;
    if (++count > kMaxElements) return fail("XML document has too many elements");
    if (stack.size() >= static_cast<size_t>(kMaxDepth)) return fail("XML document is nested too deeply");
    std::vector<std::pair<std::string, std::string>> scope;
    for (size_t i = 0; atts[i]; i += 2) {
      std::string_view n = atts[i];
      if (n == "xmlns") scope.emplace_back("", atts[i + 1]);
      else if (n.starts_with("xmlns:")) scope.emplace_back(std::string(n.substr(6)), atts[i + 1]);
    }
    scopes.push_back(std::move(scope));
    tree& t = *out;
    const uint32_t nm = nameOf(name, true);
    if (auto st = checkName(t.names[nm].local); !st) return fail(st.error().message());
    tree::node e{nm, static_cast<uint32_t>(t.attrs.size()), 0, kNoNode};
    for (size_t i = 0; atts[i]; i += 2) {
      std::string_view an = atts[i];
      if (an == "xmlns" || an.starts_with("xmlns:")) continue;
      const uint32_t a = nameOf(an, false);
      if (auto st = checkName(t.names[a].local); !st) return fail(st.error().message());
      std::string_view value = atts[i + 1];
      if (value.size() > kMaxValue) return fail(fmt::format("XML value exceeds the {} byte limit", kMaxValue));
      t.attrs.push_back({a, static_cast<uint32_t>(t.text.size()), static_cast<uint32_t>(value.size())});
      t.text.append(value);
      if (++e.attrCount > kMaxAttrs) return fail("XML document has too many fields");
    }
    const auto id = static_cast<uint32_t>(t.nodes.size());
    if (stack.empty() && id != 0) return fail(kNotValid);
    t.nodes.push_back(e);
    if (!stack.empty()) addPiece(stack.back(), id, 0, 0);
    stack.push_back({id, kNoNode, 0});
  }

  void end() {
    inRun = false;
    if (stack.empty()) return fail(kNotValid);
    stack.pop_back();
    scopes.pop_back();
  }

  void text(const XML_Char* s, int len) {
    std::string_view t(s, static_cast<size_t>(len));
    if (stack.empty()) {
      if (!strings::TrimSpace(t).empty()) fail(kNotValid);
      return;
    }
    open& e = stack.back();
    tree& tr = *out;
    // Nothing else reaches the buffer while a run grows, so the run stays one range.
    if (!inRun || e.lastPiece == kNoNode || tr.pieces[e.lastPiece].child != kNoNode) {
      addPiece(e, kNoNode, static_cast<uint32_t>(tr.text.size()), 0);
      inRun = true;
    }
    tree::piece& run = tr.pieces[e.lastPiece];
    tr.text.append(t);
    run.len += static_cast<uint32_t>(t.size());
    e.ownText += t.size();
    if (run.len > kMaxValue || e.ownText > kMaxValue) {
      fail(fmt::format("XML value exceeds the {} byte limit", kMaxValue));
    }
  }
};

void onStart(void* d, const XML_Char* name, const XML_Char** atts) {
  static_cast<Builder*>(d)->start(name, atts);
}
void onEnd(void* d, const XML_Char*) { static_cast<Builder*>(d)->end(); }
void onText(void* d, const XML_Char* s, int len) { static_cast<Builder*>(d)->text(s, len); }
void onBreak(void* d) { static_cast<Builder*>(d)->inRun = false; }
void onComment(void* d, const XML_Char*) { onBreak(d); }
void onPI(void* d, const XML_Char*, const XML_Char*) { onBreak(d); }
void onDoctype(void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Builder*>(d)->fail(kDTD);
}
void onEntityDecl(void* d, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                  const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<Builder*>(d)->fail(kDTD);
}
void onXMLDecl(void* d, const XML_Char* version, const XML_Char*, int) {
  if (version && std::string_view(version) != "1.0") static_cast<Builder*>(d)->fail(kNotValid);
}

}  // namespace

Result<std::shared_ptr<const tree>> parseTree(std::string_view text) {
  Builder b;
  // Every element has a start tag, so the tags bound the arrays from above; reserving a share
  // of that keeps the arrays from doubling past the input.
  const auto tags = static_cast<size_t>(std::count(text.begin(), text.end(), '<'));
  b.out->nodes.reserve(std::min(tags / 2 + 1, kMaxElements));
  b.out->pieces.reserve(std::min(tags, 2 * kMaxElements));
  b.parser = XML_ParserCreate("UTF-8");
  if (b.parser == nullptr) return Fail(kNotValid);
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, onStart, onEnd);
  XML_SetCharacterDataHandler(b.parser, onText);
  XML_SetCommentHandler(b.parser, onComment);
  XML_SetProcessingInstructionHandler(b.parser, onPI);
  XML_SetStartCdataSectionHandler(b.parser, nullptr);
  XML_SetStartDoctypeDeclHandler(b.parser, onDoctype);
  XML_SetEntityDeclHandler(b.parser, onEntityDecl);
  XML_SetXmlDeclHandler(b.parser, onXMLDecl);
  // No external entity is ever fetched.
  XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  const XML_Status st = XML_Parse(b.parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
  XML_ParserFree(b.parser);
  if (!b.error.empty()) return Fail(b.error);
  if (st != XML_STATUS_OK || b.out->nodes.empty() || !b.stack.empty()) return Fail(kNotValid);
  b.out->text.shrink_to_fit();
  return std::shared_ptr<const tree>(std::move(b.out));
}

}  // namespace orvane::docsource::xmlfile
