// A tokenizer for worksheet XML as spreadsheet programs write it, in front of expat. It takes
// the plain subset writers use: an XML declaration in UTF-8, elements and attributes with ASCII
// names, text, character references and the five predefined entities, comments and CDATA
// sections. Everything else (a document type, processing instructions, other encodings,
// non-ASCII names, a token other than a comment longer than a mebibyte) and everything it cannot be sure is well
// formed ends the scan as unsure, and the part is read again by expat, which decides as it
// always did. What the scanner takes it hands to the same handlers expat would call, with the
// same texts: attribute values normalised, line ends folded, references replaced.
//
// The handler gives: void start(std::string_view local, const char** atts) (attribute names and
// values, null-terminated), void end(std::string_view local), void text(std::string_view) and
// bool stopped() const (a handler ended the read with its message).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::docsource::excelfile {

template <class Handler>
class SheetScanner {
 public:
  enum State { kGoing, kStopped, kUnsure, kDone };

  explicit SheetScanner(Handler& h) : h_(h) {}

  // Room for n more bytes after the pending ones, to be filled and then given to take.
  char* space(size_t n) {
    if (begin_ > 0) {
      std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (buf_.size() < end_ + n) buf_.resize(end_ + n);
    return buf_.data() + end_;
  }

  // n bytes written into space: every complete token among the pending bytes is read.
  State take(size_t n) {
    end_ += n;
    if (state_ != kGoing) return state_;
    scan(false);
    if (state_ == kGoing && end_ - begin_ > kMaxPending) state_ = kUnsure;
    return state_;
  }

  // The end of the part: done when it was a whole document.
  State finish() {
    if (state_ != kGoing) return state_;
    scan(true);
    if (state_ == kGoing) state_ = begin_ == end_ && epilog_ && !inComment_ ? kDone : kUnsure;
    return state_;
  }

 private:
  static constexpr size_t kMaxPending = 1 << 20;
  enum Tok { kOk, kMore, kBad };

  Handler& h_;
  std::vector<char> buf_;
  size_t begin_ = 0, end_ = 0;
  State state_ = kGoing;
  bool atStart_ = true;  // nothing read yet but perhaps a byte order mark
  bool epilog_ = false;  // the root element has ended
  bool declAllowed_ = false;  // the next token may be the XML declaration
  bool inComment_ = false;    // within a comment read in part
  std::string names_;    // the open elements' names, one after another
  std::vector<uint32_t> nameEnds_;
  std::string text_;  // a decoded text
  std::string attrText_;
  std::vector<uint32_t> attrOff_;
  std::vector<const char*> atts_;

  static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
  static bool nameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  }
  static bool nameChar(unsigned char c) {
    return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }

  // The length of the UTF-8 sequence of a character XML allows at q, 0 when it is none, -1 when
  // the bytes end inside it.
  static int utf8(const char* q, const char* e) {
    const auto b = [&](ptrdiff_t i) { return static_cast<unsigned char>(q[i]); };
    const unsigned char c = b(0);
    int n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return 0;
    }
    for (int i = 1; i < n; ++i) {
      if (q + i >= e) return -1;
      const unsigned char d = b(i);
      if (d < (i == 1 ? lo : 0x80) || d > (i == 1 ? hi : 0xBF)) return 0;
    }
    if (c == 0xEF && b(1) == 0xBF && b(2) >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return n;
  }

  // One character of text at q that XML allows, other than markup: its length, 0 when not
  // allowed, -1 when the bytes end inside it.
  static int character(const char* q, const char* e) {
    const unsigned char c = static_cast<unsigned char>(*q);
    if (c >= 0x20 && c < 0x80) return 1;
    if (c == '\n' || c == '\t' || c == '\r') return 1;
    if (c < 0x20) return 0;
    return utf8(q, e);
  }

  static void appendUTF8(std::string& out, uint32_t v) {
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (v >> 6)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (v >> 12)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (v >> 18)));
      out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
  }

  // The reference at q (just past '&') within [q, e), appended to out; false when it is none
  // the scanner knows.
  static bool reference(const char*& q, const char* e, std::string& out) {
    const char* semi = static_cast<const char*>(std::memchr(q, ';', static_cast<size_t>(e - q)));
    if (!semi) return false;
    const std::string_view ref(q, static_cast<size_t>(semi - q));
    q = semi + 1;
    if (ref.size() >= 2 && ref[0] == '#') {
      uint32_t v = 0;
      const bool hex = ref[1] == 'x';
      const size_t from = hex ? 2 : 1;
      if (ref.size() == from) return false;
      for (size_t i = from; i < ref.size(); ++i) {
        const char c = ref[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else return false;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x10FFFF) return false;
      }
      if (v < 0x20 ? (v != '\t' && v != '\n' && v != '\r') : (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF) {
        return false;
      }
      appendUTF8(out, v);
      return true;
    }
    if (ref == "lt") out.push_back('<');
    else if (ref == "gt") out.push_back('>');
    else if (ref == "amp") out.push_back('&');
    else if (ref == "quot") out.push_back('"');
    else if (ref == "apos") out.push_back('\'');
    else return false;
    return true;
  }

  // A name at q; its end, or null (with more telling whether the bytes ended inside it).
  static const char* name(const char* q, const char* e, bool& more) {
    more = false;
    if (q >= e) {
      more = true;
      return nullptr;
    }
    if (!nameStart(static_cast<unsigned char>(*q))) return nullptr;
    ++q;
    while (q < e && nameChar(static_cast<unsigned char>(*q))) ++q;
    if (q >= e) {
      more = true;
      return nullptr;
    }
    if (static_cast<unsigned char>(*q) >= 0x80) return nullptr;
    return q;
  }

  static std::string_view localName(std::string_view n) {
    const size_t c = n.rfind(':');
    return c == std::string_view::npos ? n : n.substr(c + 1);
  }

  void scan(bool final) {
    const char* const base = buf_.data();
    const char* p = base + begin_;
    const char* const e = base + end_;
    if (atStart_ && p < e) {
      static const char kBOM[] = "\xEF\xBB\xBF";
      const size_t have = std::min<size_t>(3, static_cast<size_t>(e - p));
      if (std::memcmp(p, kBOM, have) == 0) {
        if (have < 3 && !final) return;
        if (have == 3) p += 3;
      }
      atStart_ = false;
      declAllowed_ = true;
    }
    while (p < e) {
      const char* q = p;
      const Tok t = inComment_ ? commentRest(q, e) : *p == '<' ? markup(q, e) : chars(q, e, final);
      if (t == kMore) {
        if (inComment_) p = q;
        break;
      }
      if (t == kBad) {
        state_ = kUnsure;
        return;
      }
      declAllowed_ = false;
      p = q;
      if (h_.stopped()) {
        state_ = kStopped;
        return;
      }
    }
    begin_ = static_cast<size_t>(p - base);
  }

  // Text from p to the next markup.
  Tok chars(const char*& p, const char* e, bool final) {
    const bool outside = nameEnds_.empty();
    const char* q = p;
    bool decode = false;
    if (outside) {
      while (q < e && isSpace(*q)) ++q;
      if (q < e && *q != '<') return kBad;
      p = q;
      return kOk;
    }
    while (q < e) {
      const unsigned char c = static_cast<unsigned char>(*q);
      if (c == '<') break;
      if (c >= 0x20 && c < 0x80) {
        if (c == '&') {
          decode = true;
        } else if (c == ']') {
          if (e - q < 3) return final ? kBad : kMore;
          if (q[1] == ']' && q[2] == '>') return kBad;
        }
        ++q;
        continue;
      }
      const int n = character(q, e);
      if (n < 0) return final ? kBad : kMore;
      if (n == 0) return kBad;
      if (c == '\r') decode = true;
      q += n;
    }
    if (q >= e) return kMore;  // the text goes on, or the part ends inside an element
    if (!decode) {
      h_.text(std::string_view(p, static_cast<size_t>(q - p)));
      p = q;
      return kOk;
    }
    text_.clear();
    const char* r = p;
    while (r < q) {
      const char c = *r;
      if (c == '&') {
        ++r;
        if (!reference(r, q, text_)) return kBad;
      } else if (c == '\r') {
        text_.push_back('\n');
        ++r;
        if (r < q && *r == '\n') ++r;
      } else {
        text_.push_back(c);
        ++r;
      }
    }
    h_.text(text_);
    p = q;
    return kOk;
  }

  Tok markup(const char*& p, const char* e) {
    if (e - p < 2) return kMore;
    const char c = p[1];
    if (c == '/') return endTag(p, e);
    if (c == '!') {
      if (e - p < 4) return kMore;
      if (p[2] == '-' && p[3] == '-') return comment(p, e);
      if (e - p < 9) return kMore;
      if (std::memcmp(p, "<![CDATA[", 9) == 0 && !nameEnds_.empty()) return cdata(p, e);
      return kBad;
    }
    if (c == '?') return declAllowed_ ? declaration(p, e) : kBad;
    return startTag(p, e);
  }

  Tok endTag(const char*& p, const char* e) {
    bool more;
    const char* n = name(p + 2, e, more);
    if (!n) return more ? kMore : kBad;
    const char* q = n;
    while (q < e && isSpace(*q)) ++q;
    if (q >= e) return kMore;
    if (*q != '>' || nameEnds_.empty()) return kBad;
    const size_t start = nameEnds_.size() > 1 ? nameEnds_[nameEnds_.size() - 2] : 0;
    const std::string_view open = std::string_view(names_).substr(start);
    const std::string_view closing(p + 2, static_cast<size_t>(n - p - 2));
    if (open != closing) return kBad;
    names_.resize(start);
    nameEnds_.pop_back();
    if (nameEnds_.empty()) epilog_ = true;
    p = q + 1;
    h_.end(localName(closing));
    return kOk;
  }

  Tok comment(const char*& p, const char* e) {
    p += 4;
    inComment_ = true;
    return commentRest(p, e);
  }

  // The rest of a comment from p: kOk past its end, or kMore with p past what is read of it so
  // far, so that a long comment is not held.
  Tok commentRest(const char*& p, const char* e) {
    const char* q = p;
    while (q < e) {
      if (*q == '-') {
        if (e - q < 3) break;
        if (q[1] == '-') {
          if (q[2] != '>') return kBad;
          p = q + 3;
          inComment_ = false;
          return kOk;
        }
        ++q;
        continue;
      }
      const int n = character(q, e);
      if (n < 0) break;
      if (n == 0) return kBad;
      q += n;
    }
    p = q;
    return kMore;
  }

  Tok cdata(const char*& p, const char* e) {
    const char* q = p + 9;
    bool decode = false;
    while (q < e) {
      if (*q == ']') {
        if (e - q < 3) return kMore;
        if (q[1] == ']' && q[2] == '>') break;
        ++q;
        continue;
      }
      const int n = character(q, e);
      if (n < 0) return kMore;
      if (n == 0) return kBad;
      if (*q == '\r') decode = true;
      q += n;
    }
    if (q >= e) return kMore;
    const char* from = p + 9;
    p = q + 3;
    if (q == from) return kOk;
    if (!decode) {
      h_.text(std::string_view(from, static_cast<size_t>(q - from)));
      return kOk;
    }
    text_.clear();
    for (const char* r = from; r < q; ++r) {
      if (*r == '\r') {
        text_.push_back('\n');
        if (r + 1 < q && r[1] == '\n') ++r;
      } else {
        text_.push_back(*r);
      }
    }
    h_.text(text_);
    return kOk;
  }

  // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, as writers put it, the encoding
  // and standalone declarations optional.
  Tok declaration(const char*& p, const char* e) {
    const char* close = nullptr;
    for (const char* q = p + 2; q + 1 < e; ++q) {
      if (q[0] == '?' && q[1] == '>') {
        close = q;
        break;
      }
      if (q - p > 512) return kBad;
    }
    if (!close) return kMore;
    std::string_view d(p + 2, static_cast<size_t>(close - p - 2));
    if (!d.starts_with("xml") || d.size() < 4 || !isSpace(d[3])) return kBad;
    d.remove_prefix(3);
    const char* order[] = {"version", "encoding", "standalone"};
    size_t next = 0;
    bool first = true;
    for (;;) {
      size_t i = 0;
      while (i < d.size() && isSpace(d[i])) ++i;
      if (i == d.size()) break;
      if (i == 0) return kBad;
      d.remove_prefix(i);
      const size_t eq = d.find('=');
      if (eq == std::string_view::npos) return kBad;
      std::string_view key = d.substr(0, eq);
      while (!key.empty() && isSpace(key.back())) key.remove_suffix(1);
      d.remove_prefix(eq + 1);
      while (!d.empty() && isSpace(d[0])) d.remove_prefix(1);
      if (d.empty() || (d[0] != '"' && d[0] != '\'')) return kBad;
      const size_t endq = d.find(d[0], 1);
      if (endq == std::string_view::npos) return kBad;
      const std::string_view value = d.substr(1, endq - 1);
      d.remove_prefix(endq + 1);
      while (next < 3 && key != order[next]) {
        if (first) return kBad;  // the version comes first
        ++next;
      }
      if (next == 3) return kBad;
      first = false;
      if (next == 0 && value != "1.0") return kBad;
      if (next == 1 && !(value.size() == 5 && (value[0] | 0x20) == 'u' && (value[1] | 0x20) == 't' &&
                         (value[2] | 0x20) == 'f' && value[3] == '-' && value[4] == '8')) {
        return kBad;
      }
      if (next == 2 && value != "yes" && value != "no") return kBad;
      ++next;
      if (!d.empty() && !isSpace(d[0])) return kBad;
    }
    if (first) return kBad;
    p = close + 2;
    return kOk;
  }

  Tok startTag(const char*& p, const char* e) {
    bool more;
    const char* n = name(p + 1, e, more);
    if (!n) return more ? kMore : kBad;
    const std::string_view tag(p + 1, static_cast<size_t>(n - p - 1));
    attrText_.clear();
    attrOff_.clear();
    const char* q = n;
    bool selfClose = false;
    for (;;) {
      const char* s = q;
      while (q < e && isSpace(*q)) ++q;
      if (q >= e) return kMore;
      if (*q == '>') {
        ++q;
        break;
      }
      if (*q == '/') {
        if (q + 1 >= e) return kMore;
        if (q[1] != '>') return kBad;
        q += 2;
        selfClose = true;
        break;
      }
      if (q == s) return kBad;  // attributes are set apart by white space
      const char* an = name(q, e, more);
      if (!an) return more ? kMore : kBad;
      const std::string_view attrName(q, static_cast<size_t>(an - q));
      q = an;
      while (q < e && isSpace(*q)) ++q;
      if (q >= e) return kMore;
      if (*q != '=') return kBad;
      ++q;
      while (q < e && isSpace(*q)) ++q;
      if (q >= e) return kMore;
      const char quote = *q;
      if (quote != '"' && quote != '\'') return kBad;
      ++q;
      for (size_t i = 0; i < attrOff_.size(); i += 2) {
        if (std::string_view(attrText_.data() + attrOff_[i]) == attrName) return kBad;
      }
      attrOff_.push_back(static_cast<uint32_t>(attrText_.size()));
      attrText_.append(attrName);
      attrText_.push_back('\0');
      attrOff_.push_back(static_cast<uint32_t>(attrText_.size()));
      for (;;) {
        if (q >= e) return kMore;
        const unsigned char c = static_cast<unsigned char>(*q);
        if (c == static_cast<unsigned char>(quote)) break;
        if (c == '<' || c == '\r') return kBad;
        if (c == '&') {
          const char* r = q + 1;
          const char* stop = r;
          while (stop < e && *stop != ';' && *stop != quote && stop - r < 16) ++stop;
          if (stop >= e) return kMore;
          if (*stop != ';') return kBad;
          if (!reference(r, stop + 1, attrText_)) return kBad;
          q = r;
          continue;
        }
        const int len = character(q, e);
        if (len < 0) return kMore;
        if (len == 0) return kBad;
        if (c == '\n' || c == '\t') {
          attrText_.push_back(' ');
        } else {
          attrText_.append(q, static_cast<size_t>(len));
        }
        q += len;
      }
      attrText_.push_back('\0');
      ++q;
      if (q >= e) return kMore;
    }
    if (nameEnds_.empty() && epilog_) return kBad;  // a second root
    atts_.clear();
    for (uint32_t off : attrOff_) atts_.push_back(attrText_.data() + off);
    atts_.push_back(nullptr);
    const std::string_view local = localName(tag);
    if (selfClose) {
      p = q;
      if (nameEnds_.empty()) epilog_ = true;
      h_.start(local, atts_.data());
      if (h_.stopped()) return kOk;
      h_.end(local);
      return kOk;
    }
    names_.append(tag);
    nameEnds_.push_back(static_cast<uint32_t>(names_.size()));
    p = q;
    h_.start(local, atts_.data());
    return kOk;
  }
};

}  // namespace orvane::docsource::excelfile
