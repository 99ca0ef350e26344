/*
 * Builds JSON text and takes it apart again for the record templates of the header. Writer appends
 * to one string and keeps a stack of open containers, from which keys and values inside a
 * container learn whether a comma and a line break come first; after a key, the value goes
 * straight behind the colon. Begin and End calls must pair, and a key must be followed by one
 * value. Reader moves one position forward over text it does not own. The first syntax error sends
 * that position to the end, so later reads fail and loops stop, whereas a type error is noted and
 * reading goes on. CopyValue and Parse run these two classes over whole values.
 */
#include "base/json.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/numfmt.h"
#include "base/strings.h"

namespace orvane::json {

// ---------------------------------------------------------------------------------------------
// Writer

namespace {
constexpr char kHex[] = "0123456789abcdef";

void AppendU(std::string& out, unsigned code) {
  out += "\\u";
  out.push_back(kHex[(code >> 12) & 0xF]);
  out.push_back(kHex[(code >> 8) & 0xF]);
  out.push_back(kHex[(code >> 4) & 0xF]);
  out.push_back(kHex[code & 0xF]);
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte starts no valid sequence.
size_t Utf8Len(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The bytes left from i on. Each branch compares n with the sequence length before cont looks
  // ahead, so a sequence cut off by the end of s gives 0 instead of a read past it.
  size_t n = s.size() - i;
  auto cont = [&](size_t k) { return (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || !cont(1) || !cont(2)) return 0;
    auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xF0 && c1 < 0x90) return 0;
    // F4 followed by 90 or more would lie above U+10FFFF, the last code point.
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Runs put(p) on room for `most` more bytes at the end of out; put answers its end.
template <class F>
inline void AppendWith(std::string& out, size_t most, F&& put) {
  size_t at = out.size();
  // The string is sized for the largest case and then cut to what put really wrote, so `most` has
  // to be a true upper bound. The first `at` bytes keep their content. put writes through a raw
  // pointer and must not touch out itself.
  out.resize_and_overwrite(at + most, [&](char* p, size_t) { return static_cast<size_t>(put(p + at) - p); });
}

// Copies n bytes to d, short runs without a call; d has room for n bytes.
inline char* CopyBytes(char* d, const char* s, size_t n) {
  if (n <= 16) {
    // Two copies that may overlap cover every length of a range without a loop: for n = 11 the
    // first writes bytes 0 to 7 and the second bytes 3 to 10. The source and the destination
    // themselves must not overlap.
    if (n >= 8) {
      std::memcpy(d, s, 8);
      std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(d, s, 4);
      std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n > 0) {
      // For n = 1 all three lines write the same byte, for n = 2 they write bytes 0, 1 and 1, for
      // n = 3 bytes 0, 1 and 2.
      d[0] = s[0];
      d[n / 2] = s[n / 2];
      d[n - 1] = s[n - 1];
    }
    return d + n;
  }
  if (n <= 32) {
    std::memcpy(d, s, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
    return d + n;
  }
  std::memcpy(d, s, n);
  return d + n;
}

// The line break and indentation at `levels` deep, grown in pad as needed; 0 in compact form.
inline size_t PadLength(std::string& pad, const std::string& indent, size_t levels) {
  if (indent.empty()) return 0;
  // One byte for the line break plus the indentation: with two spaces and three levels, 7. pad
  // starts as a lone line break and never shrinks, so callers use just its first `want` bytes.
  size_t want = 1 + indent.size() * levels;
  while (pad.size() < want) pad += indent;
  return want;
}

// The separator before a member or item: a comma unless it is the first, then the line break.
template <class Level>
inline char* Separator(char* p, Level& level, const std::string& pad, size_t n) {
  // The caller must have made room for n + 1 bytes. Clearing `first` here also tells Close that
  // the container is not empty.
  if (!level.first) *p++ = ',';
  level.first = false;
  return CopyBytes(p, pad.data(), n);
}
}  // namespace

// Bytes written as they stand: printable ASCII other than the escaped ones.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> t{};
  // 0x7F counts as plain too. Entries from 0x80 up stay false, which sends those bytes on to the
  // UTF-8 check.
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return t;
}();

namespace {
// The length of the leading run of bytes written as they stand.
size_t PlainPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && kPlainByte[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

// s[start, i) is the run that is accepted but not yet copied. Plain bytes and valid UTF-8
// sequences merely extend it; an escape first flushes it and then restarts it behind the escaped
// byte. The scan begins at `plain`, which the caller has already checked, while start stays 0 so
// that this prefix is copied too.
void AppendQuotedSlow(std::string& out, std::string_view s, size_t plain) {
  out.push_back('"');
  size_t start = 0;
  for (size_t i = plain; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (kPlainByte[c]) {
      ++i;
      while (i < s.size() && kPlainByte[static_cast<unsigned char>(s[i])]) ++i;
      continue;
    }
    if (c < 0x80) {
      out.append(s.substr(start, i - start));
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: AppendU(out, c); break;
      }
      ++i;
      start = i;
      continue;
    }
    size_t n = Utf8Len(s, i);
    if (n == 0) {
      out.append(s.substr(start, i - start));
      out += "\\ufffd";
      // Moves on by a single byte, so a sequence cut short after E2 80 gives two replacement
      // characters, one for each byte.
      ++i;
      start = i;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8/A9) break JavaScript string literals.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      out.append(s.substr(start, i - start));
      // The last byte is A8 or A9, and its low bit picks between 2028 and 2029.
      AppendU(out, 0x2028 | (static_cast<unsigned char>(s[i + 2]) & 1));
      i += 3;
      start = i;
      continue;
    }
    i += n;
  }
  out.append(s.substr(start));
  out.push_back('"');
}

}  // namespace

// Text without anything to escape, the case handled here, needs exactly its own size plus two
// quotes. Otherwise the length of the plain prefix is handed on so that it is not scanned twice.
void AppendQuoted(std::string& out, std::string_view s) {
  size_t plain = PlainPrefix(s);
  if (plain < s.size()) return AppendQuotedSlow(out, s, plain);
  AppendWith(out, s.size() + 2, [&](char* p) {
    *p++ = '"';
    p = CopyBytes(p, s.data(), s.size());
    *p++ = '"';
    return p;
  });
}

// Checks first and copies afterwards: valid text is taken over in one assignment, and the repair
// loop runs only from the first bad byte. s must not view out's own text, since the repair
// rewrites out while it still reads s.
void CopyText(std::string_view s, std::string& out) {
  size_t i = 0;
  // ASCII eight bytes at a time.
  while (i + 8 <= s.size()) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // A set high bit means a non-ASCII byte somewhere in these eight. The loop below goes through
    // them one character at a time.
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < s.size()) {
    size_t n = static_cast<unsigned char>(s[i]) < 0x80 ? 1 : Utf8Len(s, i);
    if (n == 0) break;
    i += n;
  }
  if (i == s.size()) {
    out.assign(s.data(), s.size());
    return;
  }
  // As AppendQuoted writes it: every byte that starts no valid sequence is U+FFFD.
  out.assign(s.data(), i);
  while (i < s.size()) {
    size_t n = Utf8Len(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.data() + i, n);
      i += n;
    }
  }
}

// Goes through the text on purpose, so that dst gets what a reader would get: integers turn into
// doubles, and binary or discarded values into null. The reader views w's buffer, so w has to live
// until ReadAny is done.
void CopyValue(const Value& src, Value& dst) {
  if (src.is_null()) {
    dst = nullptr;
    return;
  }
  Writer w;
  w.Any(src);
  Reader r(w.out());
  r.ReadAny(dst);
}

void Writer::BeforeValue() {
  // Key and PlainKey have already written the comma and the line break for this member, so its
  // value must not write them again.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  size_t pad = PadLength(pad_, indent_, levels_.size());
  AppendWith(out_, 1 + pad, [&](char* p) { return Separator(p, levels_.back(), pad_, pad); });
}

void Writer::Open(char c) {
  // Has to run before the new level is pushed, because the separator belongs to the enclosing
  // container.
  BeforeValue();
  out_.push_back(c);
  levels_.push_back(Level{});
}

void Writer::Close(char c) {
  // Read before the level is popped. An empty container closes right behind its opening bracket,
  // as {} or []; otherwise the closing bracket goes on a new line at the depth of the parent.
  // Needs an open level.
  bool empty = levels_.back().first;
  levels_.pop_back();
  size_t pad = empty ? 0 : PadLength(pad_, indent_, levels_.size());
  AppendWith(out_, pad + 1, [&](char* p) {
    p = CopyBytes(p, pad_.data(), pad);
    *p++ = c;
    return p;
  });
}

// Valid only inside an open object, as it uses levels_.back() unchecked. It writes the separator
// itself instead of calling BeforeValue, and then sets after_key_ for the value that follows.
void Writer::Key(std::string_view key) {
  size_t pad = PadLength(pad_, indent_, levels_.size());
  AppendWith(out_, 1 + pad, [&](char* p) { return Separator(p, levels_.back(), pad_, pad); });
  AppendQuoted(out_, key);
  out_.push_back(':');
  if (!indent_.empty()) out_.push_back(' ');
  after_key_ = true;
}

void Writer::PlainKey(std::string_view key) {
  size_t pad = PadLength(pad_, indent_, levels_.size());
  bool space = !indent_.empty();
  // The 5 extra bytes are the comma, two quotes, the colon and the space. The key is copied raw,
  // so a quote or backslash in it would break the document.
  AppendWith(out_, pad + key.size() + 5, [&](char* p) {
    p = Separator(p, levels_.back(), pad_, pad);
    *p++ = '"';
    p = CopyBytes(p, key.data(), key.size());
    *p++ = '"';
    *p++ = ':';
    if (space) *p++ = ' ';
    return p;
  });
  after_key_ = true;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuoted(out_, s);
}

void Writer::Double(double v) {
  BeforeValue();
  // Whole numbers (most sizes and positions) have the integer's text; -0 keeps its sign.
  if (v == std::trunc(v) && std::fabs(v) < 1e15 && (v != 0 || !std::signbit(v))) {
    AppendWith(out_, 24, [&](char* p) { return std::to_chars(p, p + 24, static_cast<int64_t>(v)).ptr; });
    return;
  }
  // Reached by fractions, by whole numbers from 1e15 up in magnitude, by -0, and by NaN and the
  // infinities, which fail the test above.
  numfmt::AppendJSONFloat(out_, v);
}

void Writer::Int(int64_t v) {
  BeforeValue();
  // The longest int64_t text has 20 characters, sign included, so to_chars cannot run out of room.
  AppendWith(out_, 24, [&](char* p) { return std::to_chars(p, p + 24, v).ptr; });
}

void Writer::Bool(bool v) {
  BeforeValue();
  AppendWith(out_, 5, [&](char* p) {
    if (v) return CopyBytes(p, "true", 4);
    return CopyBytes(p, "false", 5);
  });
}

bool Writer::Written(const WrittenForm& form) {
  // Must come before BeforeValue: on false nothing has been written and after_key_ still stands,
  // so the caller can go on to write the record member by member.
  if (!indent_.empty() && indent_ != "  ") return false;
  BeforeValue();
  std::string scratch;
  // The form's first line stands where BeforeValue left off, and its later lines move in by two
  // spaces for each open level: 4 with two levels open. scratch holds the text when the form has
  // none ready for that depth.
  const std::string& text = indent_.empty() ? form.compact() : form.IndentedBy(2 * levels_.size(), scratch);
  AppendWith(out_, text.size(), [&](char* p) { return CopyBytes(p, text.data(), text.size()); });
  return true;
}

void Writer::Null() {
  BeforeValue();
  AppendWith(out_, 4, [&](char* p) { return CopyBytes(p, "null", 4); });
}

// Calls itself for the items of arrays and objects, so the nesting of v sets the depth of the call
// stack.
void Writer::Any(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      Null();
      break;
    case Value::value_t::boolean:
      Bool(v.get<bool>());
      break;
    case Value::value_t::number_integer:
      Int(v.get<int64_t>());
      break;
    case Value::value_t::number_unsigned: {
      auto u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) {
        Int(static_cast<int64_t>(u));
      } else {
        // Int takes a signed number, so anything above INT64_MAX is rounded to the nearest double:
        // 18446744073709551615 is written from the double 2^64.
        Double(static_cast<double>(u));
      }
      break;
    }
    case Value::value_t::number_float:
      Double(v.get<double>());
      break;
    case Value::value_t::string:
      String(v.get_ref<const std::string&>());
      break;
    case Value::value_t::array:
      BeginArray();
      for (const auto& item : v) Any(item);
      EndArray();
      break;
    case Value::value_t::object:
      BeginObject();
      // The default object of nlohmann::json is a sorted map, so members come out in key order and
      // not in the order they were added.
      for (auto it = v.begin(); it != v.end(); ++it) {
        Key(it.key());
        Any(it.value());
      }
      EndObject();
      break;
    case Value::value_t::binary:
      Null();
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {
// The first byte from p that is not white space.
const char* SkipSpaceRun(const char* p, const char* end) {
  while (p < end) {
    // Indentation comes in runs of spaces: skip the whole run in words.
    if (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      uint64_t other = w ^ 0x2020202020202020ULL;
      if (other == 0) {
        p += 8;
        continue;
      }
      // The lowest byte that differs from a space is the first one in memory on a little-endian
      // machine. For two spaces and a line break, the two low bytes of `other` are zero and p
      // moves by 2, on to the line break, which the test below takes.
      p += std::countr_zero(other) / 8;
    }
    if (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') {
      ++p;
    } else {
      break;
    }
  }
  return p;
}
}  // namespace

// Used only here, and mostly standing on the token already: inline.
inline void Reader::SkipSpace() {
  // A byte above the space cannot be white space. Lower bytes that are not white space stop the
  // run as well, and the caller then refuses them.
  if (pos_ < in_.size() && static_cast<unsigned char>(in_[pos_]) > ' ') return;
  pos_ = static_cast<size_t>(SkipSpaceRun(in_.data() + pos_, in_.data() + in_.size()) - in_.data());
}

// Keeps the first message only, with the offset taken before pos_ moves to the end. Returning
// false lets callers report and leave in one statement.
bool Reader::SyntaxError(std::string_view what) {
  if (syntax_error_.empty()) {
    syntax_error_ = fmt::format("invalid character {} at offset {}", what, pos_);
  }
  pos_ = in_.size();
  return false;
}

void Reader::TypeError(std::string_view what, std::string_view key, std::string_view want) {
  // Later type errors are dropped. The position stays where it is, so the caller still has to step
  // over the value.
  if (type_error_.empty()) {
    type_error_ = fmt::format("json: cannot unmarshal {} into field {} of type {}", what,
                              strings::Quote(key), want);
  }
}

// Judges by the first byte alone and consumes nothing but white space; the Read methods check the
// rest. After a syntax error it answers kInvalid, not kEnd.
Reader::Kind Reader::Peek() {
  if (failed()) return Kind::kInvalid;
  SkipSpace();
  if (pos_ >= in_.size()) return Kind::kEnd;
  char c = in_[pos_];
  switch (c) {
    case 'n': return Kind::kNull;
    case 't':
    case 'f': return Kind::kBool;
    case '"': return Kind::kString;
    case '{': return Kind::kObject;
    case '[': return Kind::kArray;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return Kind::kNumber;
      return Kind::kInvalid;
  }
}

bool Reader::Literal(std::string_view word) {
  // What follows the word is not looked at: in truex the x is left for the next call to refuse.
  if (in_.substr(pos_, word.size()) != word) return SyntaxError("in literal");
  pos_ += word.size();
  return true;
}

bool Reader::ReadNull() {
  SkipSpace();
  return Literal("null");
}

bool Reader::ReadBool(bool& v) {
  SkipSpace();
  if (pos_ < in_.size() && in_[pos_] == 't') {
    v = true;
    return Literal("true");
  }
  v = false;
  return Literal("false");
}

// Follows the JSON grammar without converting anything. A leading zero ends the whole part, so 01
// yields the text 0 and leaves the 1 for the next call to refuse. text views the document and
// lasts as long as that does.
inline bool Reader::ScanNumber(std::string_view& text) {
  size_t start = pos_;
  auto digit = [&](size_t p) { return p < in_.size() && in_[p] >= '0' && in_[p] <= '9'; };
  if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
  if (!digit(pos_)) return SyntaxError("in numeric literal");
  if (in_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit(pos_)) ++pos_;
  }
  if (pos_ < in_.size() && in_[pos_] == '.') {
    ++pos_;
    if (!digit(pos_)) return SyntaxError("after decimal point in numeric literal");
    while (digit(pos_)) ++pos_;
  }
  if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
    if (!digit(pos_)) return SyntaxError("in exponent of numeric literal");
    while (digit(pos_)) ++pos_;
  }
  text = in_.substr(start, pos_ - start);
  return true;
}

bool Reader::ReadNumberText(std::string_view& text) {
  SkipSpace();
  return ScanNumber(text);
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace {
// The high bit of each byte of the eight at p that is a quote, a backslash or a control byte
// (and, past the first such byte, perhaps of others).
inline uint64_t SpecialBytes(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
  // Subtracting sets the high bit of a byte that was zero after the XOR, or of one below 0x20, and
  // the masks with the inverted words remove bytes that had it set before: 0x1F - 0x20 gives 0xFF,
  // and ~0x1F keeps its high bit. A borrow can flag later bytes wrongly, so callers use just the
  // lowest flag, which on a little-endian machine is the first byte in memory.
  return (((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w)) & kHigh;
}
}  // namespace

// Expects pos_ on the opening quote, which callers have checked. in_[start, pos_) is the run not
// yet copied; it is flushed at an escape and at the closing quote, so text without escapes is
// appended in one piece.
inline bool Reader::ParseStringInto(std::string& out) {
  out.clear();
  ++pos_;  // opening quote
  size_t start = pos_;
  while (true) {
    if (pos_ >= in_.size()) return SyntaxError("in string literal (unterminated)");
    char c = in_[pos_];
    if (c == '"') {
      out.append(in_.substr(start, pos_ - start));
      ++pos_;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20) return SyntaxError("in string literal");
    if (c != '\\') {
      ++pos_;
      // Skip plain bytes eight at a time (no quote, backslash or control byte among them).
      while (pos_ + 8 <= in_.size()) {
        uint64_t special = SpecialBytes(in_.data() + pos_);
        if (special) {
          // Stops on the special byte itself, and the head of the outer loop decides what it is.
          pos_ += std::countr_zero(special) / 8;
          break;
        }
        pos_ += 8;
      }
      continue;
    }
    out.append(in_.substr(start, pos_ - start));
    ++pos_;
    if (pos_ >= in_.size()) return SyntaxError("in string escape code");
    char e = in_[pos_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        // Reads four hex digits at p without moving pos_, so the low half of a pair can be tried
        // and given up.
        auto hex4 = [&](size_t p, char32_t& v) {
          if (p + 4 > in_.size()) return false;
          v = 0;
          for (size_t k = 0; k < 4; ++k) {
            int h = HexValue(in_[p + k]);
            if (h < 0) return false;
            v = v * 16 + static_cast<char32_t>(h);
          }
          return true;
        };
        char32_t r = 0;
        if (!hex4(pos_, r)) return SyntaxError("in \\u hexadecimal character escape");
        pos_ += 4;
        if (r >= 0xD800 && r < 0xDC00) {
          char32_t lo = 0;
          if (pos_ + 1 < in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == 'u' &&
              hex4(pos_ + 2, lo) && lo >= 0xDC00 && lo < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
            pos_ += 6;
          } else {
            // pos_ stays behind the first escape, so whatever follows a lone high surrogate is
            // decoded on its own.
            r = 0xFFFD;
          }
        } else if (r >= 0xDC00 && r < 0xE000) {
          r = 0xFFFD;
        }
        strings::AppendRune(out, r);
        break;
      }
      default:
        return SyntaxError("in string escape code");
    }
    start = pos_;
  }
}

bool Reader::ReadString(std::string& out) {
  SkipSpace();
  if (pos_ >= in_.size() || in_[pos_] != '"') return SyntaxError("looking for beginning of string");
  return ParseStringInto(out);
}

bool Reader::BeginObject() {
  SkipSpace();
  if (pos_ >= in_.size() || in_[pos_] != '{') return SyntaxError("looking for beginning of object");
  ++pos_;
  first_.push_back(true);
  // Skip, ReadAny and the record templates recurse once per level, so this limit also bounds the
  // call stack. Level 10000 is still accepted.
  if (++depth_ > 10000) return SyntaxError("exceeded max depth");
  return true;
}

// Leaves pos_ on the key's opening quote when it returns true. False means either that the closing
// brace was consumed or that there was an error, and callers tell the two apart with failed().
inline bool Reader::BeforeKey() {
  if (failed()) return false;
  SkipSpace();
  if (pos_ >= in_.size()) return SyntaxError("in object (unterminated)");
  if (first_.back()) {
    first_.back() = false;
    if (in_[pos_] == '}') {
      ++pos_;
      first_.pop_back();
      --depth_;
      return false;
    }
  } else {
    if (in_[pos_] == '}') {
      ++pos_;
      first_.pop_back();
      --depth_;
      return false;
    }
    if (in_[pos_] != ',') return SyntaxError("after object key:value pair");
    ++pos_;
    SkipSpace();
  }
  // Also refuses a comma before the closing brace, because a key has to follow the comma.
  if (pos_ >= in_.size() || in_[pos_] != '"') return SyntaxError("looking for beginning of object key string");
  return true;
}

inline bool Reader::AfterKey() {
  SkipSpace();
  if (pos_ >= in_.size() || in_[pos_] != ':') return SyntaxError("after object key");
  ++pos_;
  return true;
}

bool Reader::NextKey(std::string& key) {
  if (!BeforeKey()) return false;
  if (!ParseStringInto(key)) return false;
  return AfterKey();
}

bool Reader::NextKey(std::string_view& key) {
  if (!BeforeKey()) return false;
  // A key without escapes is read in place.
  size_t p = pos_ + 1;
  while (p + 8 <= in_.size()) {
    uint64_t special = SpecialBytes(in_.data() + p);
    if (special) {
      p += std::countr_zero(special) / 8;
      break;
    }
    p += 8;
  }
  while (p < in_.size()) {
    auto c = static_cast<unsigned char>(in_[p]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++p;
  }
  // If the scan stopped at the closing quote, the key has no escapes and is viewed in place. On an
  // escape, a control byte or the end of input, pos_ has not moved, so ParseStringInto starts over
  // from the opening quote and reports any error.
  if (p < in_.size() && in_[p] == '"') {
    key = in_.substr(pos_ + 1, p - pos_ - 1);
    pos_ = p + 1;
  } else {
    if (!ParseStringInto(key_buf_)) return false;
    // The value behind this key may hold escaped keys of its own, which overwrite key_buf_.
    key = key_buf_;
  }
  return AfterKey();
}

namespace {
// text with every line after the first `base` spaces further in.
std::string Indent(std::string_view text, size_t base) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(base, ' ');
  }
  return out;
}
}  // namespace

WrittenForm::WrittenForm(std::string compact, std::string indented)
    : compact_(std::move(compact)), indented_(std::move(indented)) {
  if (size_t nl = indented_.find('\n'); nl != std::string::npos) {
    // For an indented text whose second line is indented by two spaces this gives 2. A text
    // without a line break, such as {}, leaves own_ at 0.
    own_ = indented_.find_first_not_of(' ', nl + 1) - (nl + 1);
  }
  // Its texts are empty strings, numbers, false and null: every bracket nests.
  for (int open = 0; char c : compact_) {
    if (c == '{' || c == '[') depth_ = std::max(depth_, ++open);
    if (c == '}' || c == ']') --open;
  }
  // Twelve texts, for 0 to 22 further spaces.
  for (size_t depth = 0; depth < 12; ++depth) ready_.push_back(Indent(indented_, 2 * depth));
}

// The result refers either to a text kept in the form or to scratch, so scratch must outlive its
// use. An odd base, or one from 24 up, takes the scratch path.
const std::string& WrittenForm::IndentedBy(size_t base, std::string& scratch) const {
  if (base % 2 == 0 && base / 2 < ready_.size()) return ready_[base / 2];
  scratch = Indent(indented_, base);
  return scratch;
}

size_t Reader::MatchWritten(const WrittenForm& form) {
  // Read key by key, it would pass the depth limit.
  if (failed() || depth_ + form.depth() > 10000) return 0;
  SkipSpace();
  std::string_view rest = in_.substr(pos_);
  if (rest.size() < 2 || rest[0] != '{') return 0;
  std::string_view text = form.compact();
  std::string scratch;
  if (rest[1] == '\n') {
    // Indented: the spaces of the second line beyond the form's own are the depth's.
    size_t spaces = 0;
    while (2 + spaces < rest.size() && rest[2 + spaces] == ' ') ++spaces;
    // Too little indentation cannot be this form, and the subtraction below would wrap around.
    // With own() at 2 and 8 spaces found, the base is 6, that is, three levels deep.
    if (spaces < form.own()) return 0;
    text = form.IndentedBy(spaces - form.own(), scratch);
  }
  return rest.size() >= text.size() && SameBytes(rest.data(), text.data(), text.size()) ? text.size() : 0;
}

bool Reader::BeginArray() {
  SkipSpace();
  if (pos_ >= in_.size() || in_[pos_] != '[') return SyntaxError("looking for beginning of array");
  ++pos_;
  first_.push_back(true);
  if (++depth_ > 10000) return SyntaxError("exceeded max depth");
  return true;
}

// When it returns true, pos_ stands where the item should begin. A missing item, as in [,1], is
// refused when that item is read.
bool Reader::NextItem() {
  if (failed()) return false;
  SkipSpace();
  if (pos_ >= in_.size()) return SyntaxError("in array (unterminated)");
  if (in_[pos_] == ']') {
    ++pos_;
    first_.pop_back();
    --depth_;
    return false;
  }
  if (first_.back()) {
    first_.back() = false;
    return true;
  }
  if (in_[pos_] != ',') return SyntaxError("after array element");
  ++pos_;
  SkipSpace();
  if (pos_ < in_.size() && in_[pos_] == ']') return SyntaxError("']' after comma in array");
  return true;
}

// Parses the value in full, so a skipped value must still be valid JSON. After an earlier failure
// Peek gives kInvalid, and SyntaxError then keeps the first message.
bool Reader::Skip() {
  switch (Peek()) {
    case Kind::kNull: return ReadNull();
    case Kind::kBool: {
      bool b;
      return ReadBool(b);
    }
    case Kind::kNumber: {
      std::string_view t;
      return ReadNumberText(t);
    }
    case Kind::kString: {
      std::string s;
      return ReadString(s);
    }
    case Kind::kObject: {
      if (!BeginObject()) return false;
      std::string key;
      while (NextKey(key)) {
        if (!Skip()) return false;
      }
      return !failed();
    }
    case Kind::kArray: {
      if (!BeginArray()) return false;
      while (NextItem()) {
        if (!Skip()) return false;
      }
      return !failed();
    }
    case Kind::kEnd: return SyntaxError("unexpected end of JSON input");
    case Kind::kInvalid:
    default: return SyntaxError("looking for beginning of value");
  }
}

bool Reader::ReadAny(Value& out) {
  switch (Peek()) {
    case Kind::kNull:
      out = nullptr;
      return ReadNull();
    case Kind::kBool: {
      bool b = false;
      if (!ReadBool(b)) return false;
      out = b;
      return true;
    }
    case Kind::kNumber: {
      std::string_view t;
      if (!ReadNumberText(t)) return false;
      double d = 0;
      if (!ParseNumber(t, d)) {
        // A number out of a double's range, such as 1e400, is well-formed text: it becomes null
        // and reading goes on. current_key_ is not updated inside a Value, so the message names
        // the record field being read.
        TypeError(t, current_key_, "float64");
        out = nullptr;
        return true;
      }
      out = d;
      return true;
    }
    case Kind::kString: {
      std::string s;
      if (!ReadString(s)) return false;
      out = std::move(s);
      return true;
    }
    case Kind::kObject: {
      out = Value::object();
      if (!BeginObject()) return false;
      std::string key;
      while (NextKey(key)) {
        Value item;
        if (!ReadAny(item)) return false;
        // A repeated key overwrites the earlier item, so the last one wins.
        out[key] = std::move(item);
      }
      return !failed();
    }
    case Kind::kArray: {
      out = Value::array();
      if (!BeginArray()) return false;
      while (NextItem()) {
        Value item;
        if (!ReadAny(item)) return false;
        out.push_back(std::move(item));
      }
      return !failed();
    }
    case Kind::kEnd: return SyntaxError("unexpected end of JSON input");
    default: return SyntaxError("looking for beginning of value");
  }
}

bool Reader::Finish() {
  SkipSpace();
  if (pos_ < in_.size()) return SyntaxError("after top-level value");
  return !failed();
}

// ---------------------------------------------------------------------------------------------

bool ParseNumber(std::string_view text, double& out) {
  // Up to 15 digits with no exponent (most sizes and positions): the digits as a whole number
  // and one division by a power of ten, both exact, give the correctly rounded value.
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  bool negative = !text.empty() && text[0] == '-';
  size_t i = negative ? 1 : 0, digits = 0, point = 0;
  uint64_t whole = 0;
  // Lets a 16th digit be counted, which then fails the test below. whole therefore never has more
  // than 16 digits and cannot overflow.
  for (; i < text.size() && digits <= 15; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      whole = whole * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
    } else if (c == '.' && point == 0 && digits > 0) {
      point = digits;
    } else {
      break;
    }
  }
  if (i == text.size() && digits > 0 && digits <= 15 && (point == 0 || point < digits)) {
    double v = static_cast<double>(whole);
    // point is the number of digits before the dot: 12.50 gives whole = 1250, digits = 4 and point
    // = 2, so 1250 / 1e2 = 12.5.
    if (point) v /= kPow10[digits - point];
    // Negating the double and not the integer keeps the sign of -0.
    out = negative ? -v : v;
    return true;
  }
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed; a value out of range fails too.
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// Takes plain integers only: 1.0 and 1e3 stop at the dot or the e and fail, as does a value beyond
// int64_t.
bool ParseNumber(std::string_view text, int64_t& out) {
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

bool FoldEqual(std::string_view a, std::string_view b) { return strings::EqualFold(a, b); }

Result<Value> Parse(std::string_view data) {
  // Declared at this level because data, and through it the reader, may view it until the end of
  // the function.
  std::string repaired;
  if (!strings::ValidUTF8(data)) {
    repaired = strings::ToValidUTF8(data);
    data = repaired;
  }
  Reader r(data);
  Value v;
  r.ReadAny(v);
  if (!r.failed()) r.Finish();
  // Type errors are not looked at here, so a document with a number out of range still succeeds,
  // with null in its place.
  if (r.failed()) return Fail(r.syntax_error());
  return v;
}

}  // namespace orvane::json
