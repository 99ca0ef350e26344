/*
 * Turns design records into XML text and back. Both directions run through the records' Describe,
 * which hands its members to a visitor: WriteVisitor appends them to a string, ReadVisitor looks
 * them up in a pugixml node, and nested records recurse through WriteRecord or ReadRecord. The
 * order in which Describe names the members is thus the order in the written file. Writing
 * replaces characters XML does not allow, while reading refuses them before parsing.
 * UnmarshalDesign then checks the declaration and the root name, and a failure at any step returns
 * an error instead of a partly filled design.
 */
#include "jrxml/records.h"

#include <array>
#include <charconv>
#include <cstring>

#include <pugixml.hpp>

#include "base/numfmt.h"
#include "base/strings.h"

namespace orvane::jrxml {
namespace {

// The gaps between the ranges are the other control characters, the surrogates D800 to DFFF, and
// FFFE and FFFF.
bool AllowedInXML(char32_t r) {
  if (r == 0x9 || r == 0xA || r == 0xD) return true;
  if (r >= 0x20 && r <= 0xD7FF) return true;
  if (r >= 0xE000 && r <= 0xFFFD) return true;
  return r >= 0x10000 && r <= 0x10FFFF;
}

// Appends the non-ASCII character at s[pos] (advancing pos), or U+FFFD for an invalid byte or a
// character XML does not allow.
void AppendRuneAt(std::string& out, std::string_view s, size_t& pos) {
  size_t start = pos;
  char32_t r = strings::DecodeRune(s, pos);
  // DecodeRune gives U+FFFD for a bad byte and for a real U+FFFD alike. The distance moved tells
  // them apart: one byte for the bad one, three for the real one, which is then copied unchanged.
  bool invalidByte = r == 0xFFFD && pos - start == 1;
  if (invalidByte || !AllowedInXML(r)) {
    out.append("\xEF\xBF\xBD");
  } else {
    out.append(s.substr(start, pos - start));
  }
}

// The fast path of text that needs no change: printable ASCII, tab and line breaks.
bool PlainASCII(std::string_view s) {
  // Unsigned, because as negative signed values the bytes from 0x80 up would slip past the first
  // test.
  for (unsigned char c : s) {
    if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
  }
  return true;
}

// Appends the text with every character XML does not allow (and every invalid byte) as U+FFFD.
void AppendValid(std::string& out, std::string_view s) {
  if (PlainASCII(s)) {
    out.append(s);
    return;
  }
  size_t pos = 0;
  while (pos < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
        out.push_back(static_cast<char>(c));
      } else {
        out.append("\xEF\xBF\xBD");
      }
      ++pos;
      continue;
    }
    AppendRuneAt(out, s, pos);
  }
}

// The bytes an attribute value cannot hold as they are: markup, controls and non-ASCII.
constexpr auto kAttrSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = c >= 0x80 || c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
  }
  return t;
}();

void AppendAttrEscaped(std::string& out, std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    // Runs that need no escape are copied whole.
    size_t run = pos;
    while (run < s.size() && !kAttrSpecial[static_cast<unsigned char>(s[run])]) ++run;
    out.append(s.data() + pos, run - pos);
    pos = run;
    if (pos >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      switch (c) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&#34;"); break;
        case '\'': out.append("&#39;"); break;
        // A literal tab or line break in an attribute value would be turned into a space when
        // parsed; as a reference it survives.
        case '\t': out.append("&#x9;"); break;
        case '\n': out.append("&#xA;"); break;
        case '\r': out.append("&#xD;"); break;
        // The remaining control characters may not appear in XML 1.0 even as references, so they
        // are replaced.
        default: out.append("\xEF\xBF\xBD");
      }
      ++pos;
      continue;
    }
    AppendRuneAt(out, s, pos);
  }
}

// One CDATA section, or two where the text holds "]]>"; nothing for an empty text.
void AppendCData(std::string& out, std::string_view raw) {
  if (raw.empty()) return;
  // Declared out here because s may go on pointing into it until the end.
  std::string cleaned;
  std::string_view s = raw;
  if (!PlainASCII(raw)) {
    AppendValid(cleaned, raw);
    s = cleaned;
  }
  out.append("<![CDATA[");
  size_t from = 0;
  while (true) {
    size_t at = s.find("]]>", from);
    if (at == std::string_view::npos) {
      out.append(s.substr(from));
      break;
    }
    out.append(s.substr(from, at - from));
    // The end mark is cut after its two brackets, and its last character opens the next section.
    // The text a]]>b becomes the sections a]] and >b, which BodyText joins again.
    out.append("]]]]><![CDATA[>");
    from = at + 3;
  }
  out.append("]]>");
}

// Leaves the tag open so that attributes can follow. Level 0 starts without a line break; deeper
// levels start on a new line, indented by two spaces per level.
void StartTag(std::string& out, int level, std::string_view name) {
  if (level > 0) out.push_back('\n');
  out.append(static_cast<size_t>(level) * 2, ' ');
  out.push_back('<');
  out.append(name);
}

// ownLine is meant for elements with child elements. After text it must be false, or the line
// break and indent would be read back as part of the text.
void EndTag(std::string& out, int level, std::string_view name, bool ownLine) {
  if (ownLine) {
    out.push_back('\n');
    out.append(static_cast<size_t>(level) * 2, ' ');
  }
  out.append("</");
  out.append(name);
  out.push_back('>');
}

template <class T>
void WriteRecord(std::string& out, int level, std::string_view name, const T& record);

// Appends one record, member by member. Attributes have to come first: the first child or body
// closes the start tag, and an attribute written after that would land in the content.
class WriteVisitor {
 public:
  WriteVisitor(std::string& out, int level) : out_(out), level_(level) {}

  void Attr(std::string_view name, const std::string& s, Mark mark) {
    if (mark == OmitEmpty && s.empty()) return;
    PutAttr(name, s);
  }
  void Attr(std::string_view name, const int64_t& i, Mark mark) {
    if (mark == OmitEmpty && i == 0) return;
    out_.push_back(' ');
    out_.append(name);
    out_.append("=\"");
    // The longest value, -9223372036854775808, has 20 characters, so the conversion cannot run out
    // of room.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
    out_.append(digits, static_cast<size_t>(end - digits));
    out_.push_back('"');
  }
  void Attr(std::string_view name, const bool& b, Mark mark) {
    if (mark == OmitEmpty && !b) return;
    PutAttr(name, b ? "true" : "false");
  }
  // Has three states: unset writes nothing, but a set false is written, unlike a plain bool under
  // OmitEmpty.
  void Attr(std::string_view name, const std::optional<bool>& b) {
    if (!b) return;
    PutAttr(name, *b ? "true" : "false");
  }
  void Text(std::string_view name, const CData& text) {
    // Text that is set but empty still gives an empty element, so it reads back as set.
    if (!text) return;
    BeginChild();
    StartTag(out_, level_ + 1, name);
    out_.push_back('>');
    AppendCData(out_, *text);
    EndTag(out_, level_ + 1, name, false);
  }
  template <class T>
  void Child(std::string_view name, const std::optional<T>& child) {
    if (!child) return;
    BeginChild();
    WriteRecord(out_, level_ + 1, name, *child);
  }
  template <class T>
  void Child(std::string_view name, const Boxed<T>& child) {
    if (!child) return;
    BeginChild();
    WriteRecord(out_, level_ + 1, name, *child);
  }
  template <class T>
  void List(std::string_view name, const std::vector<T>& items) {
    // The items stand directly under the record, with no element around them, and an empty list
    // leaves no trace.
    for (const auto& item : items) {
      BeginChild();
      WriteRecord(out_, level_ + 1, name, item);
    }
  }
  // Does not count as a child, so the end tag follows the text on the same line.
  void Body(const std::string& text) {
    CloseStart();
    AppendCData(out_, text);
  }

  void CloseStart() {
    if (!startClosed_) {
      out_.push_back('>');
      startClosed_ = true;
    }
  }
  bool hasChildren() const { return hasChildren_; }

 private:
  void PutAttr(std::string_view name, std::string_view value) {
    out_.push_back(' ');
    out_.append(name);
    out_.append("=\"");
    AppendAttrEscaped(out_, value);
    out_.push_back('"');
  }
  void BeginChild() {
    CloseStart();
    hasChildren_ = true;
  }

  std::string& out_;
  int level_;
  bool startClosed_ = false;
  bool hasChildren_ = false;
};

template <class T>
void WriteRecord(std::string& out, int level, std::string_view name, const T& record) {
  StartTag(out, level, name);
  WriteVisitor v(out, level);
  // Describe takes references to the members; the writer only reads them.
  const_cast<T&>(record).Describe(v);
  // A record without children or body still has its start tag open at this point.
  v.CloseStart();
  EndTag(out, level, name, v.hasChildren());
}

// A property is written either with its body as CDATA or with name and value attributes.
template <>
void WriteRecord<Property>(std::string& out, int level, std::string_view name,
                           const Property& property) {
  StartTag(out, level, name);
  WriteVisitor v(out, level);
  v.Attr("name", property.name, Always);
  // A body of white space alone counts as absent. A real body is written untrimmed, and the value
  // is then left out.
  if (!strings::TrimSpace(property.body).empty()) {
    v.Body(property.body);
  } else {
    v.Attr("value", property.value, Always);
  }
  v.CloseStart();
  EndTag(out, level, name, false);
}

// ---------------------------------------------------------------------------------------------
// Reading

std::string_view LocalName(const char* qualified) {
  std::string_view n(qualified);
  size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Joins the node's own text and CDATA pieces, so a text that was split into sections comes back
// whole. Comments and the text of child elements are left out.
std::string BodyText(const pugi::xml_node& node) {
  std::string out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out.append(c.value());
  }
  return out;
}

// Nesting deeper than this is refused rather than followed: the reader must not run out of
// stack on an outside file.
constexpr int kMaxReadDepth = 512;

template <class T>
bool ReadRecord(const pugi::xml_node& node, T& record, int depth);

// Fills one record from one element. An attribute or element that is absent leaves its member as
// it was. A failure clears ok_ for good, though the remaining members are still read, and the
// caller learns of it through ok.
class ReadVisitor {
 public:
  ReadVisitor(const pugi::xml_node& node, int depth) : node_(node), depth_(depth) {}

  void Attr(std::string_view name, std::string& s, Mark) {
    if (const char* v = Find(name)) s = v;
  }
  void Attr(std::string_view name, int64_t& i, Mark) {
    const char* v = Find(name);
    if (v == nullptr) return;
    // An empty attribute means 0, whereas text that ParseInt refuses fails the record.
    if (*v == '\0') {
      i = 0;
      return;
    }
    auto parsed = strings::ParseInt(strings::TrimSpace(v));
    if (!parsed) {
      ok_ = false;
      return;
    }
    i = *parsed;
  }
  void Attr(std::string_view name, bool& b, Mark) {
    const char* v = Find(name);
    if (v == nullptr) return;
    if (*v == '\0') {
      b = false;
      return;
    }
    auto parsed = strings::ParseBool(strings::TrimSpace(v));
    if (!parsed) {
      ok_ = false;
      return;
    }
    b = *parsed;
  }
  void Attr(std::string_view name, std::optional<bool>& b) {
    const char* v = Find(name);
    if (v == nullptr) return;
    // Present but empty gives a set false; an absent attribute leaves the member unset.
    if (*v == '\0') {
      b = false;
      return;
    }
    auto parsed = strings::ParseBool(strings::TrimSpace(v));
    if (!parsed) {
      ok_ = false;
      return;
    }
    b = *parsed;
  }
  void Text(std::string_view name, CData& text) {
    // The loop runs to the end, so of repeated elements the last one wins.
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element && LocalName(c.name()) == name) text = BodyText(c);
    }
  }
  template <class T>
  void Child(std::string_view name, std::optional<T>& child) {
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || LocalName(c.name()) != name) continue;
      // Created once: a repeated element is read into the same record, so its attributes overwrite
      // earlier ones and its lists grow.
      if (!child) child.emplace();
      if (!ReadRecord(c, *child, depth_ + 1)) ok_ = false;
    }
  }
  template <class T>
  void Child(std::string_view name, Boxed<T>& child) {
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || LocalName(c.name()) != name) continue;
      if (!child) child.emplace();
      if (!ReadRecord(c, *child, depth_ + 1)) ok_ = false;
    }
  }
  template <class T>
  void List(std::string_view name, std::vector<T>& items) {
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || LocalName(c.name()) != name) continue;
      // The item is added first and filled in place. The reference stays good because nested reads
      // add to lists of their own.
      items.emplace_back();
      if (!ReadRecord(c, items.back(), depth_ + 1)) ok_ = false;
    }
  }
  void Body(std::string& text) { text = BodyText(node_); }

  bool ok() const { return ok_; }

 private:
  // Compares names without their prefix, and the last match wins. The pointer belongs to the
  // parsed document, so callers copy the value at once.
  const char* Find(std::string_view name) const {
    const char* found = nullptr;
    for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute()) {
      std::string_view n(a.name());
      // Namespace declarations are not attributes of the record.
      if (n == "xmlns" || strings::HasPrefix(n, "xmlns:")) continue;
      if (LocalName(a.name()) == name) found = a.value();
    }
    return found;
  }

  pugi::xml_node node_;
  int depth_;
  bool ok_ = true;
};

template <class T>
bool ReadRecord(const pugi::xml_node& node, T& record, int depth) {
  // The root has depth 0, so depth 512 is still read and 513 fails. The failure climbs through the
  // enclosing visitors and refuses the whole design.
  if (depth > kMaxReadDepth) return false;
  ReadVisitor v(node, depth);
  record.Describe(v);
  return v.ok();
}

// What a strict XML reader refuses but pugixml lets through: invalid UTF-8 and characters XML
// does not allow.
bool WellFormedText(std::string_view data) {
  size_t pos = 0;
  while (pos < data.size()) {
    unsigned char c = static_cast<unsigned char>(data[pos]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++pos;
      continue;
    }
    size_t start = pos;
    char32_t r = strings::DecodeRune(data, pos);
    // A real U+FFFD in the text moves three bytes and passes.
    if (r == 0xFFFD && pos - start == 1) return false;
    if (!AllowedInXML(r)) return false;
  }
  return true;
}

}  // namespace

std::string ValidXMLText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendValid(out, text);
  return out;
}

void AppendDesign(std::string& out, const Design& design) {
  WriteRecord(out, 0, "jasperReport", design);
}

std::string MarshalDesign(const Design& design) {
  std::string out;
  out.reserve(1 << 16);
  AppendDesign(out, design);
  return out;
}

// The level sets the indent, and above 0 the result begins with a line break.
std::string MarshalElement(const Element& element, int level) {
  std::string out;
  WriteRecord(out, level, "element", element);
  return out;
}

Result<Design> UnmarshalDesign(std::string_view data) {
  if (!WellFormedText(data)) return Fail("invalid character in xml");
  pugi::xml_document doc;
  // The default includes neither extra flag. With parse_ws_pcdata, text made of white space alone
  // is kept; with parse_declaration, the XML declaration becomes a node, without which the loop
  // below would find nothing to check.
  unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration;
  pugi::xml_parse_result parsed = doc.load_buffer(data.data(), data.size(), options,
                                                  pugi::encoding_utf8);
  if (!parsed) return Failf("xml syntax error: {}", parsed.description());
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_declaration) continue;
    // A missing version or encoding reads as an empty string and is accepted.
    std::string_view version = n.attribute("version").value();
    if (!version.empty() && version != "1.0") return Fail("unsupported xml version");
    std::string_view encoding = n.attribute("encoding").value();
    // The buffer was parsed as UTF-8, so another declared encoding is refused even when the bytes
    // are plain ASCII.
    if (!encoding.empty() && !strings::EqualFold(encoding, "utf-8")) {
      return Failf("xml: encoding {} declared but not supported", strings::Quote(encoding));
    }
  }
  pugi::xml_node root = doc.document_element();
  if (!root) return Fail("xml: no root element");
  // Compared without its prefix, so a root such as jr:jasperReport is accepted.
  if (LocalName(root.name()) != "jasperReport") {
    return Failf("expected element type <jasperReport> but have <{}>", LocalName(root.name()));
  }
  Design design;
  if (!ReadRecord(root, design, 0)) return Fail("xml: the design does not fit its records");
  return design;
}

}  // namespace orvane::jrxml
