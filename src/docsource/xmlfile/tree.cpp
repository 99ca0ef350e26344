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

// ---- reading on expat, namespace processing off: prefixes are resolved here.

namespace {

// The text goes to expat in pieces of this size, so expat never holds a copy of the document.
constexpr size_t kChunk = 65536;

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameMap = std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>>;

struct attrView {
  uint32_t name;
  std::string_view value;
};

// One pass over the text under the document limits, namespaces resolved and names interned;
// what the pass keeps is the sink's: sink.open(name, ordinal, attrs), sink.text(run, fresh),
// sink.close(). A fault met by the sink or the limits stops the pass.
template <class Sink>
class Scan {
 public:
  Scan(Sink& sink, std::vector<qname>& names) : sink_(sink), names_(names) {}

  Status run(std::string_view text) {
    parser_ = XML_ParserCreate("UTF-8");
    if (parser_ == nullptr) return Fail(kNotValid);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, onStart, onEnd);
    XML_SetCharacterDataHandler(parser_, onText);
    XML_SetCommentHandler(parser_, onComment);
    XML_SetProcessingInstructionHandler(parser_, onPI);
    XML_SetStartCdataSectionHandler(parser_, nullptr);
    XML_SetStartDoctypeDeclHandler(parser_, onDoctype);
    XML_SetEntityDeclHandler(parser_, onEntityDecl);
    XML_SetXmlDeclHandler(parser_, onXMLDecl);
    // No external entity is ever fetched.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_Status st = XML_STATUS_OK;
    for (size_t at = 0;;) {
      const size_t n = std::min(kChunk, text.size() - at);
      const bool last = at + n == text.size();
      st = XML_Parse(parser_, text.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
      at += n;
      if (st != XML_STATUS_OK || last) break;
    }
    XML_ParserFree(parser_);
    parser_ = nullptr;
    if (!error_.empty()) return Fail(error_);
    if (finished_) return Ok();
    if (st != XML_STATUS_OK || count_ == 0 || !frames_.empty()) return Fail(kNotValid);
    return Ok();
  }

  void fail(std::string m) {
    if (error_.empty()) error_ = std::move(m);
    stop();
  }
  // Ends the pass early, without fault: the sink has what it wants.
  void finish() {
    finished_ = true;
    stop();
  }

 private:
  struct frame {
    size_t ownText;     // bytes of the element's own text
    uint32_t bindings;  // prefix bindings the element declares
  };

  // Expat may still report an event after being stopped (the end of an empty element): it is
  // ignored.
  void stop() {
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  static Scan& of(void* d) { return *static_cast<Scan*>(d); }
  static void onStart(void* d, const XML_Char* name, const XML_Char** atts) { of(d).start(name, atts); }
  static void onEnd(void* d, const XML_Char*) { of(d).end(); }
  static void onText(void* d, const XML_Char* s, int len) { of(d).chars(s, len); }
  static void onComment(void* d, const XML_Char*) { of(d).inRun_ = false; }
  static void onPI(void* d, const XML_Char*, const XML_Char*) { of(d).inRun_ = false; }
  static void onDoctype(void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) { of(d).fail(kDTD); }
  static void onEntityDecl(void* d, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                           const XML_Char*, const XML_Char*) {
    of(d).fail(kDTD);
  }
  static void onXMLDecl(void* d, const XML_Char* version, const XML_Char*, int) {
    if (version && std::string_view(version) != "1.0") of(d).fail(kNotValid);
  }

  // The innermost element's binding of the prefix; of two on one element ("xmlns:" binds the
  // default too) the first.
  std::string lookup(std::string_view prefix) const {
    const binding* found = nullptr;
    for (size_t i = bindings_.size(); i-- > 0;) {
      if (found && bindings_[i].depth != found->depth) break;
      if (bindings_[i].prefix == prefix) found = &bindings_[i];
    }
    if (found) return found->space;
    if (prefix == "xml") return kXMLNamespace;
    return prefix.empty() ? "" : std::string(prefix);
  }

  static Status checkName(std::string_view local) {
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
    auto [it, fresh] = nameIds_.try_emplace(std::move(key), static_cast<uint32_t>(names_.size()));
    if (fresh) names_.push_back({std::move(space), std::string(local)});
    return it->second;
  }

  // The name's id; names as written are remembered until a prefix binding comes or goes.
  uint32_t nameOf(std::string_view n, bool element) {
    NameMap& seen = element ? elementIds_ : attrIds_;
    if (auto it = seen.find(n); it != seen.end()) return it->second;
    uint32_t id;
    if (size_t c = n.find(':'); c != std::string_view::npos) {
      id = intern(lookup(n.substr(0, c)), n.substr(c + 1));
    } else {
      id = intern(element ? lookup("") : std::string(), n);
    }
    seen.emplace(std::string(n), id);
    return id;
  }

  void forgetNames() {
    elementIds_.clear();
    attrIds_.clear();
  }

  void start(const XML_Char* name, const XML_Char** atts) {
    if (stopped_) return;
    inRun_ = false;
    if (++count_ > kMaxElements) return fail("XML document has too many elements");
    if (frames_.size() >= static_cast<size_t>(kMaxDepth)) return fail("XML document is nested too deeply");
    uint32_t declared = 0;
    for (size_t i = 0; atts[i]; i += 2) {
      std::string_view n = atts[i];
      if (!n.starts_with("xmlns")) continue;
      if (n.size() == 5 || n[5] == ':') {
        bindings_.push_back({std::string(n.substr(std::min<size_t>(n.size(), 6))), atts[i + 1], frames_.size()});
        ++declared;
      }
    }
    if (declared) forgetNames();
    frames_.push_back({0, declared});
    const uint32_t nm = nameOf(name, true);
    if (auto st = checkName(names_[nm].local); !st) return fail(st.error().message());
    attrs_.clear();
    for (size_t i = 0; atts[i]; i += 2) {
      std::string_view an = atts[i];
      if (an.starts_with("xmlns") && (an.size() == 5 || an[5] == ':')) continue;
      const uint32_t a = nameOf(an, false);
      if (auto st = checkName(names_[a].local); !st) return fail(st.error().message());
      std::string_view value = atts[i + 1];
      if (value.size() > kMaxValue) return fail(fmt::format("XML value exceeds the {} byte limit", kMaxValue));
      attrs_.push_back({a, value});
      if (attrs_.size() > kMaxAttrs) return fail("XML document has too many fields");
    }
    if (frames_.size() == 1 && count_ != 1) return fail(kNotValid);
    sink_.open(*this, nm, static_cast<uint32_t>(count_ - 1), std::span<const attrView>(attrs_));
  }

  void end() {
    if (stopped_) return;
    inRun_ = false;
    if (frames_.empty()) return fail(kNotValid);
    sink_.close(*this);
    if (const uint32_t declared = frames_.back().bindings) {
      bindings_.resize(bindings_.size() - declared);
      forgetNames();
    }
    frames_.pop_back();
  }

  void chars(const XML_Char* s, int len) {
    if (stopped_) return;
    std::string_view t(s, static_cast<size_t>(len));
    if (frames_.empty()) {
      if (!strings::TrimSpace(t).empty()) fail(kNotValid);
      return;
    }
    // Text runs until an element starts or ends, or a comment or instruction comes between.
    const bool fresh = !inRun_;
    run_ = fresh ? t.size() : run_ + t.size();
    inRun_ = true;
    frame& e = frames_.back();
    e.ownText += t.size();
    sink_.text(*this, t, fresh);
    if (run_ > kMaxValue || e.ownText > kMaxValue) fail(fmt::format("XML value exceeds the {} byte limit", kMaxValue));
  }

  Sink& sink_;
  std::vector<qname>& names_;
  XML_Parser parser_ = nullptr;
  std::string error_;
  bool finished_ = false;
  bool stopped_ = false;
  NameMap nameIds_;  // space '\x01' local
  NameMap elementIds_, attrIds_;
  struct binding {
    std::string prefix;  // "" for the default namespace
    std::string space;
    size_t depth;  // of the element declaring it
  };
  std::vector<binding> bindings_;
  std::vector<frame> frames_;
  std::vector<attrView> attrs_;
  size_t count_ = 0;
  size_t run_ = 0;
  bool inRun_ = false;
};

// Keeps the outline: an element's entry is made when it ends, once it is known whether it has
// attributes or child elements.
class OutlineSink {
 public:
  explicit OutlineSink(outline& o) : o_(o) {}

  void open(Scan<OutlineSink>&, uint32_t name, uint32_t ordinal, std::span<const attrView> attrs) {
    open_.push_back({name, ordinal, kNoNode, kNoNode, static_cast<uint32_t>(leafNames_.size()), !attrs.empty(), false, false});
  }
  void text(Scan<OutlineSink>&, std::string_view, bool) {}
  void close(Scan<OutlineSink>&) {
    const element e = open_.back();
    open_.pop_back();
    const bool plain = !e.attrs && !e.elementChild;
    uint32_t id = kNoNode;
    if (!plain) {
      id = static_cast<uint32_t>(o_.nodes.size());
      o_.nodes.push_back({e.name, e.ordinal, e.firstKid, kNoNode, leafSet(e.leafStart), e.attrs, e.leafChild});
    }
    leafNames_.resize(e.leafStart);
    if (open_.empty()) {
      o_.root = id;
      o_.rootName = e.name;
      return;
    }
    element& parent = open_.back();
    parent.elementChild = true;
    if (!e.elementChild) parent.leafChild = true;
    if (plain) {
      if (seen_.size() <= e.name) seen_.resize(e.name + 1, 0);
      // A repeat is only missed when a deeper element used the mark between; the set is
      // sorted and made unique when it is kept.
      if (seen_[e.name] != parent.ordinal + 1) {
        seen_[e.name] = parent.ordinal + 1;
        leafNames_.push_back(e.name);
      }
    } else if (parent.lastKid == kNoNode) {
      parent.firstKid = parent.lastKid = id;
    } else {
      o_.nodes[parent.lastKid].next = id;
      parent.lastKid = id;
    }
  }

 private:
  struct element {
    uint32_t name, ordinal;
    uint32_t firstKid, lastKid;
    uint32_t leafStart;  // where its plain children's names start in leafNames_
    bool attrs, elementChild, leafChild;
  };

  uint32_t leafSet(uint32_t from) {
    std::sort(leafNames_.begin() + from, leafNames_.end());
    leafNames_.erase(std::unique(leafNames_.begin() + from, leafNames_.end()), leafNames_.end());
    key_.assign(reinterpret_cast<const char*>(leafNames_.data() + from), (leafNames_.size() - from) * sizeof(uint32_t));
    if (auto it = sets_.find(std::string_view(key_)); it != sets_.end()) return it->second;
    const auto id = static_cast<uint32_t>(o_.leafSets.size());
    o_.leafSets.emplace_back(leafNames_.begin() + from, leafNames_.end());
    sets_.emplace(key_, id);
    return id;
  }

  outline& o_;
  std::vector<element> open_;
  std::vector<uint32_t> leafNames_;
  std::vector<uint32_t> seen_;  // per name: the ordinal + 1 of the element that last took it as a plain child
  NameMap sets_;
  std::string key_;
};

// Builds the tree of each listed element and hands it on when the element ends.
class RecordSink {
 public:
  RecordSink(std::span<const uint32_t> ordinals, const std::function<Status(const tree&)>& each)
      : ordinals_(ordinals), each_(each) {}
  tree t;
  Status fault = Ok();

  void open(Scan<RecordSink>&, uint32_t name, uint32_t ordinal, std::span<const attrView> attrs) {
    if (open_.empty()) {
      if (next_ >= ordinals_.size() || ordinal != ordinals_[next_]) return;
      t.nodes.clear();
      t.attrs.clear();
      t.pieces.clear();
      t.text.clear();
    }
    tree::node e{name, static_cast<uint32_t>(t.attrs.size()), static_cast<uint32_t>(attrs.size()), kNoNode};
    for (const auto& a : attrs) {
      t.attrs.push_back({a.name, static_cast<uint32_t>(t.text.size()), static_cast<uint32_t>(a.value.size())});
      t.text.append(a.value);
    }
    const auto id = static_cast<uint32_t>(t.nodes.size());
    t.nodes.push_back(e);
    if (!open_.empty()) addPiece(open_.back(), id, 0, 0);
    open_.push_back({id, kNoNode});
  }
  void text(Scan<RecordSink>&, std::string_view s, bool fresh) {
    if (open_.empty()) return;
    building& e = open_.back();
    if (fresh) addPiece(e, kNoNode, static_cast<uint32_t>(t.text.size()), 0);
    t.text.append(s);
    t.pieces[e.lastPiece].len += static_cast<uint32_t>(s.size());
  }
  void close(Scan<RecordSink>& scan) {
    if (open_.empty()) return;
    open_.pop_back();
    if (!open_.empty()) return;
    if (auto st = each_(t); !st) {
      fault = std::move(st);
      return scan.finish();
    }
    if (++next_ == ordinals_.size()) scan.finish();
  }

 private:
  struct building {
    uint32_t node;
    uint32_t lastPiece;
  };
  void addPiece(building& parent, uint32_t child, uint32_t off, uint32_t len) {
    const auto at = static_cast<uint32_t>(t.pieces.size());
    t.pieces.push_back({kNoNode, child, off, len});
    if (parent.lastPiece == kNoNode) {
      t.nodes[parent.node].firstPiece = at;
    } else {
      t.pieces[parent.lastPiece].next = at;
    }
    parent.lastPiece = at;
  }

  std::span<const uint32_t> ordinals_;
  const std::function<Status(const tree&)>& each_;
  std::vector<building> open_;
  size_t next_ = 0;
};

}  // namespace

Result<outline> scanOutline(std::string_view text) {
  outline o;
  OutlineSink sink(o);
  Scan<OutlineSink> scan(sink, o.names);
  ORVANE_TRY(scan.run(text));
  return o;
}

Status eachRecordTree(std::string_view text, std::span<const uint32_t> ordinals,
                      const std::function<Status(const tree&)>& each) {
  if (ordinals.empty()) return Ok();
  RecordSink sink(ordinals, each);
  Scan<RecordSink> scan(sink, sink.t.names);
  ORVANE_TRY(scan.run(text));
  return std::move(sink.fault);
}

}  // namespace orvane::docsource::xmlfile
