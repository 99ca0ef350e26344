/*
 * Works on text as UTF-8 bytes and follows Go's rules for trimming, case mapping, comparing,
 * splitting, quoting and parsing numbers. Non-ASCII text goes through Decode or DecodeLast, which
 * turn an invalid byte into U+FFFD with width 1, so a scan moves on by at least one byte and can
 * still tell a bad byte from a real U+FFFD, whose width is 3. Bytes below 0x80 take shorter paths
 * that skip decoding. The trimming helpers work out byte offsets, and the public functions copy
 * the chosen range into a new string. No state is kept between calls.
 */
#include "base/strings.h"

#include <utf8proc.h>

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace orvane::strings {

namespace {

constexpr char32_t kRuneError = 0xFFFD;
constexpr char32_t kMaxRune = 0x10FFFF;
// Bytes below this value are whole characters; a byte at or above it belongs to a longer sequence
// or is invalid.
constexpr unsigned char kRuneSelf = 0x80;

// A code point and the number of bytes it took. kRuneError with width 1 marks an invalid byte.
struct Rune {
  char32_t r;
  size_t width;
};

// char may be signed, in which case bytes from 0x80 up would be negative and the range comparisons
// would go wrong.
inline unsigned char Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Go's utf8.DecodeRuneInString at offset i (i < s.size()): an invalid sequence gives
// U+FFFD with width 1.
inline Rune Decode(std::string_view s, size_t i) {
  const unsigned char b0 = Byte(s, i);
  if (b0 < kRuneSelf) return {b0, 1};
  const size_t n = s.size() - i;
  // Tests the byte k places after i against a range. It doesn't check the length, so n is compared
  // first at each use.
  auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    const unsigned char b = Byte(s, i + k);
    return b >= lo && b <= hi;
  };
  // 0x80 to 0xBF are continuation bytes without a start, and 0xC0 and 0xC1 could begin nothing but
  // overlong forms of ASCII.
  if (b0 < 0xC2) return {kRuneError, 1};
  if (b0 < 0xE0) {
    if (n < 2 || !cont(1)) return {kRuneError, 1};
    // C3 A9 gives 3 << 6 | 0x29, which is U+00E9.
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (Byte(s, i + 1) & 0x3F)), 2};
  }
  if (b0 < 0xF0) {
    // After E0 a second byte below A0 would be an overlong form of a value under 0x800; after ED
    // one above 9F would give a surrogate, U+D800 to U+DFFF. Both are refused.
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (n < 2 || !cont(1, lo, hi)) return {kRuneError, 1};
    if (n < 3 || !cont(2)) return {kRuneError, 1};
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (Byte(s, i + 1) & 0x3F) << 6 |
                                  (Byte(s, i + 2) & 0x3F)),
            3};
  }
  if (b0 < 0xF5) {
    // After F0 the second byte must be at least 90, or the value would fit in three bytes; after
    // F4 it must be at most 8F, or the value would pass U+10FFFF.
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (n < 2 || !cont(1, lo, hi)) return {kRuneError, 1};
    if (n < 3 || !cont(2)) return {kRuneError, 1};
    if (n < 4 || !cont(3)) return {kRuneError, 1};
    return {static_cast<char32_t>((b0 & 0x07) << 18 | (Byte(s, i + 1) & 0x3F) << 12 |
                                  (Byte(s, i + 2) & 0x3F) << 6 | (Byte(s, i + 3) & 0x3F)),
            4};
  }
  return {kRuneError, 1};
}

// Go's utf8.DecodeLastRuneInString over s[0:end] (end > 0).
inline Rune DecodeLast(std::string_view s, size_t end) {
  const unsigned char last = Byte(s, end - 1);
  if (last < kRuneSelf) return {last, 1};
  // A sequence has at most four bytes, so the search for its first byte goes back no further than
  // that.
  const size_t lim = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > lim && (Byte(s, start) & 0xC0) == 0x80) --start;
  Rune d = Decode(s.substr(0, end), start);
  // The sequence found must end exactly at end. For E2 82 AC 82 the decode from the start covers
  // three of the four bytes, so the last 82 is a lone invalid byte, and the next call, with end 3,
  // finds U+20AC.
  if (start + d.width != end) return {kRuneError, 1};
  return d;
}

// The range from tab to carriage return also covers newline, vertical tab and form feed.
inline bool IsASCIISpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= kRuneSelf) return false;
  }
  return true;
}

// Appends r as one to four bytes. Whatever value comes in, the bytes added are valid UTF-8.
inline void Encode(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
    return;
  }
  // Surrogates and values past the maximum are replaced before the length is chosen, so they come
  // out as the three bytes of U+FFFD.
  if ((r >= 0xD800 && r <= 0xDFFF) || r > kMaxRune) r = kRuneError;
  if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// ASCII is mapped by arithmetic; other runes go to utf8proc one for one, so a mapping that needs
// several characters is not made.
inline char32_t LowerRune(char32_t r) {
  if (r < kRuneSelf) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

inline char32_t UpperRune(char32_t r) {
  if (r < kRuneSelf) return (r >= 'a' && r <= 'z') ? r - ('a' - 'A') : r;
  // utf8proc maps U+00DF to U+1E9E; Unicode's simple mapping (and Go) keeps it.
  if (r == 0xDF) return r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

// The fold orbits that the lower/upper pair does not describe (Go's caseOrbit, less the
// entries that agree with that pair).
struct FoldPair {
  char32_t from;
  char32_t to;
};
// Keep this sorted by from: SimpleFold finds entries by binary search. An entry that maps to
// itself, such as U+0130, folds with no other rune.
constexpr FoldPair kCaseOrbit[] = {
    {0x00DF, 0x1E9E}, {0x00E5, 0x212B}, {0x0130, 0x0130}, {0x0131, 0x0131}, {0x01C4, 0x01C5},
    {0x01C7, 0x01C8}, {0x01CA, 0x01CB}, {0x01F1, 0x01F2}, {0x03A3, 0x03C2}, {0x03B2, 0x03D0},
    {0x03B5, 0x03F5}, {0x03B8, 0x03D1}, {0x03B9, 0x1FBE}, {0x03BA, 0x03F0}, {0x03BC, 0x00B5},
    {0x03C0, 0x03D6}, {0x03C1, 0x03F1}, {0x03C2, 0x03C3}, {0x03C6, 0x03D5}, {0x03C9, 0x2126},
    {0x03D1, 0x03F4}, {0x03F4, 0x0398}, {0x0432, 0x1C80}, {0x0434, 0x1C81}, {0x043E, 0x1C82},
    {0x0441, 0x1C83}, {0x0442, 0x1C84}, {0x044A, 0x1C86}, {0x0463, 0x1C87}, {0x1C84, 0x1C85},
    {0x1E61, 0x1E9B}, {0x1FBE, 0x0345}, {0x2126, 0x03A9}, {0x212A, 0x004B}, {0x212B, 0x00C5},
    {0xA64B, 0x1C88},
};

// Go's unicode.SimpleFold: the next rune of r's case-folding orbit.
char32_t SimpleFold(char32_t r) {
  if (r > kMaxRune) return r;
  if (r < kRuneSelf) {
    if (r >= 'A' && r <= 'Z') return r + ('a' - 'A');
    // k and s have a third member outside ASCII: K leads to k, then to U+212A, and from there
    // through the table back to K. For s the third one is U+017F.
    if (r == 'k') return 0x212A;
    if (r == 's') return 0x017F;
    if (r >= 'a' && r <= 'z') return r - ('a' - 'A');
    return r;
  }
  const auto* end = std::end(kCaseOrbit);
  const auto* it = std::lower_bound(std::begin(kCaseOrbit), end, r,
                                    [](const FoldPair& p, char32_t v) { return p.from < v; });
  // The table goes before the lower/upper pair. Capital sigma U+03A3 leads to U+03C2 and that to
  // U+03C3; the last has no entry, so its upper case closes the circle.
  if (it != end && it->from == r) return it->to;
  const char32_t l = LowerRune(r);
  if (l != r) return l;
  return UpperRune(r);
}

// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and the ASCII space.
inline bool IsPrintRune(char32_t r) {
  if (r < kRuneSelf) return r >= 0x20 && r < 0x7F;
  // The range test depends on the order of utf8proc's category constants, where letters come first
  // and other symbols last. Separators lie after them, so a no-break space isn't printable.
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

// Go's IndexRune semantics for cut sets: U+FFFD matches any invalid byte or U+FFFD.
bool SetHasRune(std::string_view set, char32_t r) {
  for (size_t i = 0; i < set.size();) {
    const Rune d = Decode(set, i);
    if (d.r == r) return true;
    i += d.width;
  }
  return false;
}

// Membership of ASCII bytes in constant time. Has checks the range first because bitset's test
// throws for a position of 128 or more.
struct AsciiSet {
  std::bitset<128> bits;
  bool Has(unsigned char c) const { return c < kRuneSelf && bits.test(c); }
};

// Returns false at the first non-ASCII byte with the set partly filled; the set is usable only
// after true, and the callers otherwise compare rune by rune.
bool MakeAsciiSet(std::string_view chars, AsciiSet& set) {
  for (char ch : chars) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= kRuneSelf) return false;
    set.bits.set(c);
  }
  return true;
}

// Returns the byte offset of the first rune not in cutset, which is s.size() when all of them are.
// An empty cutset trims nothing.
size_t TrimLeftIndex(std::string_view s, std::string_view cutset) {
  if (s.empty() || cutset.empty()) return 0;
  AsciiSet set;
  size_t i = 0;
  if (MakeAsciiSet(cutset, set)) {
    while (i < s.size() && set.Has(Byte(s, i))) ++i;
    return i;
  }
  // An invalid byte decodes to U+FFFD, so a cutset that holds U+FFFD or an invalid byte of its own
  // trims invalid bytes too.
  while (i < s.size()) {
    const Rune d = Decode(s, i);
    if (!SetHasRune(cutset, d.r)) break;
    i += d.width;
  }
  return i;
}

// The mirror of TrimLeftIndex: returns the offset just past the last rune to keep, 0 when
// everything is trimmed.
size_t TrimRightIndex(std::string_view s, std::string_view cutset) {
  size_t end = s.size();
  if (s.empty() || cutset.empty()) return end;
  AsciiSet set;
  if (MakeAsciiSet(cutset, set)) {
    while (end > 0 && set.Has(Byte(s, end - 1))) --end;
    return end;
  }
  while (end > 0) {
    const Rune d = DecodeLast(s, end);
    if (!SetHasRune(cutset, d.r)) break;
    end -= d.width;
  }
  return end;
}

size_t SpaceLeftIndex(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = Byte(s, i);
    if (c < kRuneSelf) {
      if (!IsASCIISpace(c)) break;
      ++i;
      continue;
    }
    // U+0085 written as C2 85 is white space here, while a lone byte 85 is invalid, decodes to
    // U+FFFD and stops the scan.
    const Rune d = Decode(s, i);
    if (!IsSpaceRune(d.r)) break;
    i += d.width;
  }
  return i;
}

// The scan doesn't go below start. For text of nothing but white space start equals s.size(), so
// the loop is skipped and the caller gets an empty range.
size_t SpaceRightIndex(std::string_view s, size_t start) {
  size_t end = s.size();
  while (end > start) {
    const unsigned char c = Byte(s, end - 1);
    if (c < kRuneSelf) {
      if (!IsASCIISpace(c)) break;
      --end;
      continue;
    }
    const Rune d = DecodeLast(s, end);
    if (!IsSpaceRune(d.r)) break;
    end -= d.width;
  }
  return end;
}

// Applies mapping to each rune and encodes the result again. The length can change, because a
// mapped rune may need more or fewer bytes and an invalid byte grows into the three bytes of
// U+FFFD.
template <class F>
std::string MapRunes(std::string_view s, F mapping) {
  std::string out;
  out.reserve(s.size() + 4);
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = Byte(s, i);
    if (c < kRuneSelf) {
      out.push_back(static_cast<char>(mapping(c)));
      ++i;
      continue;
    }
    const Rune d = Decode(s, i);
    Encode(out, mapping(d.r));
    i += d.width;
  }
  return out;
}

constexpr char kLowerHex[] = "0123456789abcdef";

// Writes exactly the given number of digits, highest first and padded with zeros: 7 with two
// digits gives "07". Bits above them are dropped.
void AppendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kLowerHex[(v >> shift) & 0xF]);
}

// Splits into single runes, the last piece taking the rest: "abc" with n = 2 gives "a" and "bc". A
// negative n means no limit. Invalid bytes become pieces of their own, kept as they are.
std::vector<std::string> Explode(std::string_view s, int n) {
  const size_t l = RuneCount(s);
  size_t count = (n < 0 || static_cast<size_t>(n) > l) ? l : static_cast<size_t>(n);
  std::vector<std::string> out;
  out.reserve(count);
  size_t i = 0;
  // Written as k + 1 < count because count - 1 would wrap around for empty text, where count is 0.
  for (size_t k = 0; k + 1 < count; ++k) {
    const size_t w = Decode(s, i).width;
    out.emplace_back(s.substr(i, w));
    i += w;
  }
  if (count > 0) out.emplace_back(s.substr(i));
  return out;
}

}  // namespace

bool IsSpaceRune(char32_t r) {
  if (r <= 0xFF) {
    switch (r) {
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
      case ' ':
      case 0x85:
      case 0xA0:
        return true;
      default:
        return false;
    }
  }
  // The range stops before U+200B, so a zero-width space is not white space.
  if (r >= 0x2000 && r <= 0x200A) return true;
  switch (r) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

// The left end is found first and handed to the right scan as its lower bound, so the length below
// can't wrap.
std::string TrimSpace(std::string_view s) {
  const size_t start = SpaceLeftIndex(s);
  const size_t end = SpaceRightIndex(s, start);
  return std::string(s.substr(start, end - start));
}

std::string TrimLeftSpace(std::string_view s) { return std::string(s.substr(SpaceLeftIndex(s))); }

std::string TrimRightSpace(std::string_view s) {
  return std::string(s.substr(0, SpaceRightIndex(s, 0)));
}

// Pure ASCII is changed in place in one copy of the same length. Other text goes through MapRunes,
// which also replaces invalid bytes with U+FFFD.
std::string ToLower(std::string_view s) {
  if (IsASCII(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
  }
  return MapRunes(s, LowerRune);
}

// Works as ToLower does. The mapping is rune for rune, so U+00DF stays as it is and does not
// become "SS".
std::string ToUpper(std::string_view s) {
  if (IsASCII(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return out;
  }
  return MapRunes(s, UpperRune);
}

// Compares without building folded copies: bytes while both sides are ASCII, then runes from the
// first place where either is not.
bool EqualFold(std::string_view s, std::string_view t) {
  size_t i = 0;
  for (; i < s.size() && i < t.size(); ++i) {
    unsigned char sr = Byte(s, i);
    unsigned char tr = Byte(t, i);
    if ((sr | tr) >= kRuneSelf) break;
    if (sr == tr) continue;
    // With the smaller value in sr one test is enough, since capitals come before small letters in
    // ASCII.
    if (tr < sr) std::swap(sr, tr);
    if (sr >= 'A' && sr <= 'Z' && tr == sr + 'a' - 'A') continue;
    return false;
  }
  // One side has ended with everything before it equal, so the texts match exactly when both end
  // here.
  if (i == s.size() || i == t.size()) return s.size() == t.size();

  // From here the sides need their own offsets, as matching runes can differ in width: k takes one
  // byte and U+212A three.
  size_t j = i;
  while (i < s.size()) {
    if (j >= t.size()) return false;
    const Rune ds = Decode(s, i);
    const Rune dt = Decode(t, j);
    i += ds.width;
    j += dt.width;
    char32_t sr = ds.r;
    char32_t tr = dt.r;
    if (sr == tr) continue;
    if (tr < sr) std::swap(sr, tr);
    if (tr < kRuneSelf) {
      if (sr >= 'A' && sr <= 'Z' && tr == sr + 'a' - 'A') continue;
      return false;
    }
    // Walks the fold orbit upwards from the smaller rune until it meets or passes tr, or comes
    // back to sr. For K and U+212A the steps are k, then U+212A, a match.
    char32_t r = SimpleFold(sr);
    while (r != sr && r < tr) r = SimpleFold(r);
    if (r == tr) continue;
    return false;
  }
  return j == t.size();
}

// The right end is measured on what the left trim leaves, so text made up of cutset runes gives an
// empty string and the two ends can't cross.
std::string Trim(std::string_view s, std::string_view cutset) {
  const size_t start = TrimLeftIndex(s, cutset);
  const std::string_view rest = s.substr(start);
  return std::string(rest.substr(0, TrimRightIndex(rest, cutset)));
}

std::string TrimLeft(std::string_view s, std::string_view cutset) {
  return std::string(s.substr(TrimLeftIndex(s, cutset)));
}

std::string TrimRight(std::string_view s, std::string_view cutset) {
  return std::string(s.substr(0, TrimRightIndex(s, cutset)));
}

// Removes the prefix once and as a whole: "aab" without the prefix "a" is "ab", while TrimLeft
// with the cutset "a" gives "b".
std::string TrimPrefix(std::string_view s, std::string_view prefix) {
  if (HasPrefix(s, prefix)) s.remove_prefix(prefix.size());
  return std::string(s);
}

std::string TrimSuffix(std::string_view s, std::string_view suffix) {
  if (HasSuffix(s, suffix)) s.remove_suffix(suffix.size());
  return std::string(s);
}

bool HasPrefix(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool HasSuffix(std::string_view s, std::string_view suffix) {
  // The length is checked first because the subtraction below would wrap for a suffix longer than
  // s.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool Contains(std::string_view s, std::string_view sub) {
  return s.find(sub) != std::string_view::npos;
}

bool ContainsAny(std::string_view s, std::string_view chars) {
  if (chars.empty() || s.empty()) return false;
  AsciiSet set;
  // When chars is pure ASCII the bytes of s can be tested directly, since no byte of a longer
  // UTF-8 sequence is below 0x80.
  if (MakeAsciiSet(chars, set)) {
    for (char c : s) {
      if (set.Has(static_cast<unsigned char>(c))) return true;
    }
    return false;
  }
  for (size_t i = 0; i < s.size();) {
    const Rune d = Decode(s, i);
    if (SetHasRune(chars, d.r)) return true;
    i += d.width;
  }
  return false;
}

// The position counts bytes, not runes, and is -1 when sub is absent. An empty sub is found at 0.
int64_t Index(std::string_view s, std::string_view sub) {
  const size_t pos = s.find(sub);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

// An empty sub is found at s.size(), the end of the text.
int64_t LastIndex(std::string_view s, std::string_view sub) {
  const size_t pos = s.rfind(sub);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

int64_t Count(std::string_view s, std::string_view sub) {
  // Empty text matches before each rune and once at the end, so "abc" gives 4. Replace relies on
  // this count.
  if (sub.empty()) return static_cast<int64_t>(RuneCount(s)) + 1;
  int64_t n = 0;
  // The search resumes after the whole match, so matches don't overlap: "aa" occurs twice in
  // "aaaa".
  for (size_t pos = s.find(sub); pos != std::string_view::npos; pos = s.find(sub, pos + sub.size()))
    ++n;
  return n;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  return SplitN(s, sep, -1);
}

// A negative n means no limit, 0 gives no pieces, and a positive n is the most pieces returned.
std::vector<std::string> SplitN(std::string_view s, std::string_view sep, int n) {
  if (n == 0) return {};
  if (sep.empty()) return Explode(s, n);
  std::vector<std::string> out;
  size_t limit = n < 0 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(n);
  size_t start = 0;
  // Stops one short of the limit to leave room for the unsplit rest: "a,b,c" with n = 2 gives "a"
  // and "b,c".
  while (out.size() + 1 < limit) {
    const size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) break;
    out.emplace_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
  // Added even when empty, so "a," gives "a" and "", and empty text gives one empty piece.
  out.emplace_back(s.substr(start));
  return out;
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  // Found once for the whole text, so that for pure ASCII the loops below needn't look for longer
  // sequences.
  const bool ascii = IsASCII(s);
  while (i < s.size()) {
    // Skip white space, then take the run up to the next white space.
    while (i < s.size()) {
      if (ascii || Byte(s, i) < kRuneSelf) {
        if (!IsASCIISpace(Byte(s, i))) break;
        ++i;
      } else {
        const Rune d = Decode(s, i);
        if (!IsSpaceRune(d.r)) break;
        i += d.width;
      }
    }
    // Trailing white space ends here without adding an empty field: "  a b " gives "a" and "b".
    if (i >= s.size()) break;
    const size_t start = i;
    while (i < s.size()) {
      if (ascii || Byte(s, i) < kRuneSelf) {
        if (IsASCIISpace(Byte(s, i))) break;
        ++i;
      } else {
        const Rune d = Decode(s, i);
        if (IsSpaceRune(d.r)) break;
        i += d.width;
      }
    }
    out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  if (parts.empty()) return {};
  // parts.size() - 1 needs the check for an empty list above, or it would wrap. The total is
  // exact, so the text is built in one allocation.
  size_t total = sep.size() * (parts.size() - 1);
  for (const auto& p : parts) total += p.size();
  std::string out;
  out.reserve(total);
  out += parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    out += sep;
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view replacement) {
  return Replace(s, old, replacement, -1);
}

std::string Replace(std::string_view s, std::string_view old, std::string_view replacement, int n) {
  if (old == replacement || n == 0) return std::string(s);
  // Counting first bounds the loop below, so the find for a non-empty old succeeds in every round.
  const int64_t m = Count(s, old);
  if (m == 0) return std::string(s);
  const int64_t limit = (n < 0 || m < n) ? m : n;
  std::string out;
  // Room for the whole of s plus the insertions. The removed bytes aren't subtracted, so this can
  // be more than needed.
  out.reserve(s.size() + static_cast<size_t>(limit) * replacement.size());
  size_t start = 0;
  for (int64_t i = 0; i < limit; ++i) {
    size_t j = start;
    if (old.empty()) {
      // With an empty old the first insertion goes before the text and later ones after one more
      // rune: "ab" with "-" becomes "-a-b-".
      if (i > 0 && start < s.size()) j += Decode(s, start).width;
    } else {
      j = s.find(old, start);
    }
    out.append(s.substr(start, j - start));
    out.append(replacement);
    start = j + old.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string Repeat(std::string_view s, int count) {
  // Negative counts leave here, before the conversion to size_t would turn them into huge sizes.
  if (count <= 0 || s.empty()) return {};
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.append(s);
  return out;
}

// Writes s as a double-quoted literal in Go's style: printable runes stay as they are, the rest
// become escapes.
std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = Byte(s, i);
    if (c < kRuneSelf) {
      ++i;
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
      } else if (c >= 0x20 && c < 0x7F) {
        out.push_back(static_cast<char>(c));
      } else {
        switch (c) {
          case '\a':
            out += "\\a";
            break;
          case '\b':
            out += "\\b";
            break;
          case '\f':
            out += "\\f";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          case '\v':
            out += "\\v";
            break;
          // Control characters without a short form and 0x7F come here, the latter as \x7f.
          default:
            out += "\\x";
            AppendHex(out, c, 2);
        }
      }
      continue;
    }
    const Rune d = Decode(s, i);
    // ASCII was handled above, so width 1 means an invalid byte. Its value is written as \x and
    // two digits, which keeps it apart from a real U+FFFD, printed as itself.
    if (d.width == 1) {
      out += "\\x";
      AppendHex(out, c, 2);
    } else if (IsPrintRune(d.r)) {
      out.append(s.substr(i, d.width));
    } else if (d.r < 0x10000) {
      out += "\\u";
      AppendHex(out, d.r, 4);
    } else {
      out += "\\U";
      AppendHex(out, d.r, 8);
    }
    i += d.width;
  }
  out.push_back('"');
  return out;
}

bool ValidUTF8(std::string_view s) {
  size_t i = 0;
  // ASCII a block at a time: whole documents are checked on every read.
  while (i + 32 <= s.size()) {
    // Copied with memcpy because the text may start at an address not aligned for 64-bit reads.
    uint64_t w[4];
    std::memcpy(w, s.data() + i, 32);
    // The mask picks the top bit of each byte, which is set exactly for non-ASCII. i stays at the
    // start of the block, so the finer loops below go through it again.
    if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
    i += 32;
  }
  while (i + 8 <= s.size()) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  for (; i < s.size();) {
    if (Byte(s, i) < kRuneSelf) {
      ++i;
      continue;
    }
    const Rune d = Decode(s, i);
    // ASCII was skipped above, so width 1 can only be an invalid sequence; a real U+FFFD has width
    // 3 and passes.
    if (d.width == 1) return false;
    i += d.width;
  }
  return true;
}

// Valid text is copied byte for byte. Two invalid bytes in a row give two U+FFFD, so the result
// can be up to three times as long as s.
std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (Byte(s, i) < kRuneSelf) {
      out.push_back(s[i++]);
      continue;
    }
    const Rune d = Decode(s, i);
    if (d.width == 1) {
      Encode(out, kRuneError);
    } else {
      out.append(s.substr(i, d.width));
    }
    i += d.width;
  }
  return out;
}

char32_t DecodeRune(std::string_view s, size_t& pos) {
  // At the end pos stays where it is and the result looks like a decoding error, so a loop must
  // compare pos with the size to know when to stop.
  if (pos >= s.size()) return kRuneError;
  const Rune d = Decode(s, pos);
  pos += d.width;
  return d.r;
}

void AppendRune(std::string& out, char32_t r) { Encode(out, r); }

// Counts runes by their widths; an invalid byte counts as one, which matches the pieces Explode
// makes.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    i += Byte(s, i) < kRuneSelf ? 1 : Decode(s, i).width;
  }
  return n;
}

// Takes an optional sign and decimal digits and nothing else: blanks, underscores or a lone sign
// give no value.
std::optional<int64_t> ParseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  // The negative side reaches one further, to 2^63, so the smallest int64_t can be parsed.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    // Checked before multiplying, so v can't overflow. At 922337203685477580 a next digit 7 is
    // accepted and an 8 refused, unless the number is negative.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // Negated while unsigned, because 2^63 has no positive int64_t to negate; the conversion gives
  // the smallest value.
  if (neg) return static_cast<int64_t>(0 - v);
  return static_cast<int64_t>(v);
}

namespace {

inline char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Length of the common prefix of s and the lower-case word, ignoring case.
size_t CommonPrefixFold(std::string_view s, std::string_view word) {
  size_t n = 0;
  while (n < s.size() && n < word.size() && LowerASCII(s[n]) == word[n]) ++n;
  return n;
}

// Go's underscoreOK: underscores only between digits or after a base prefix.
bool UnderscoreOK(std::string_view s) {
  // The kind of the last character: '^' at the start, '0' for a digit or base prefix, '_' for an
  // underscore, '!' for anything else.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    const char b = LowerASCII(s[1]);
    if (b == 'b' || b == 'o' || b == 'x') {
      i = 2;
      // The prefix counts as a digit, which makes "0x_1" acceptable.
      saw = '0';
      hex = b == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    const char lc = LowerASCII(c);
    if ((c >= '0' && c <= '9') || (hex && lc >= 'a' && lc <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      // Refuses a leading or doubled underscore, as in "_1" and "1__0". The check further down
      // refuses one before a point or exponent, as in "1_.5".
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

// Checks the syntax itself while building a plain copy, and leaves the conversion to from_chars,
// which would not take underscores, a leading plus or a 0x prefix.
std::optional<double> ParseFloat(std::string_view s) {
  if (s.empty()) return std::nullopt;

  // Infinities and NaN (a sign is allowed before an infinity only).
  {
    size_t k = 0;
    double sign = 1;
    if (s[0] == '+' || s[0] == '-') {
      sign = s[0] == '-' ? -1 : 1;
      k = 1;
    }
    const std::string_view rest = s.substr(k);
    if (!rest.empty() && (rest[0] == 'i' || rest[0] == 'I')) {
      const size_t n = CommonPrefixFold(rest, "infinity");
      // The whole rest must be "inf" or "infinity" in any case; "infin" matches five letters and
      // is refused.
      if ((n == 3 || n == 8) && n == rest.size())
        return sign * std::numeric_limits<double>::infinity();
      return std::nullopt;
    }
    if (k == 0 && (s[0] == 'n' || s[0] == 'N')) {
      if (s.size() == 3 && CommonPrefixFold(s, "nan") == 3)
        return std::numeric_limits<double>::quiet_NaN();
      return std::nullopt;
    }
  }

  // Syntax as Go's readFloat; the digits are collected without underscores for from_chars.
  size_t i = 0;
  bool neg = false;
  // The sign is kept out of the copy and put back at the end, so "-0" gives negative zero.
  if (s[i] == '+' || s[i] == '-') {
    neg = s[i] == '-';
    ++i;
  }
  bool hex = false;
  // Asks for at least one character after 0x. The prefix is left out of the copy because the hex
  // format of from_chars expects none.
  if (i + 2 < s.size() && s[i] == '0' && LowerASCII(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  // Hex needs another exponent letter because e is one of its digits.
  const char expChar = hex ? 'p' : 'e';
  bool underscores = false;
  bool sawDot = false;
  bool sawDigits = false;
  long digitsBeforeDot = 0;   // digits from the first non-zero one up to the point
  long leadingFracZeros = 0;  // zeros after the point before any non-zero digit
  bool nonZero = false;
  std::string clean;
  clean.reserve(s.size());
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      // A second point ends the number here and is refused later as leftover text.
      if (sawDot) break;
      sawDot = true;
      clean.push_back('.');
      continue;
    }
    const char lc = LowerASCII(c);
    const bool digit = (c >= '0' && c <= '9') || (hex && lc >= 'a' && lc <= 'f');
    if (!digit) break;
    sawDigits = true;
    clean.push_back(c);
    if (c != '0') nonZero = true;
    // These two counts serve just the size estimate below: "0012.5" has 2 digits before the point,
    // "0.003" has 2 zeros after it.
    if (nonZero && !sawDot) ++digitsBeforeDot;
    if (!nonZero && sawDot) ++leadingFracZeros;
  }
  if (!sawDigits) return std::nullopt;
  long exp = 0;
  if (i < s.size() && LowerASCII(s[i]) == expChar) {
    clean.push_back(expChar);
    ++i;
    if (i >= s.size()) return std::nullopt;
    int esign = 1;
    if (s[i] == '+') {
      ++i;
    } else if (s[i] == '-') {
      esign = -1;
      clean.push_back('-');
      ++i;
    }
    // At least one digit must follow the letter and sign, so "1e", "1e+" and "1e_5" are refused.
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_'); ++i) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      clean.push_back(s[i]);
      // Stops growing once it has six digits, so a very long exponent can't overflow. The copy
      // keeps all the digits for from_chars.
      if (exp < 100000) exp = exp * 10 + (s[i] - '0');
    }
    exp *= esign;
  } else if (hex) {
    // A hex number must have an exponent: "0x1p4" is 16, "0x1" is refused.
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // Placement is checked on the original text, because the copy no longer shows where the
  // underscores were.
  if (underscores && !UnderscoreOK(s)) return std::nullopt;

  double v = 0;
  const auto format = hex ? std::chars_format::hex : std::chars_format::general;
  const auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v, format);
  if (ec == std::errc::result_out_of_range) {
    // Rough magnitude of the leading digit: huge values are a range error, tiny ones become zero.
    const long unit = hex ? 4 : 1;
    // The error alone doesn't say whether the value was too large or too small. "1e400" gives 1 +
    // 400 and is refused; "1e-400" gives 1 - 400 and becomes zero. A hex digit counts as 4 because
    // a p exponent is a power of two.
    const long magnitude =
        (digitsBeforeDot > 0 ? digitsBeforeDot * unit : -leadingFracZeros * unit) + exp;
    if (magnitude > 0) return std::nullopt;
    v = 0;
  } else if (ec != std::errc() || ptr != clean.data() + clean.size()) {
    return std::nullopt;
  }
  // Digits must not produce an infinity; that value comes from the words handled at the top.
  if (std::isinf(v)) return std::nullopt;
  return neg ? -v : v;
}

// Accepts just these spellings, so "tRUE", "yes" or "true" with a blank give no value, which
// callers can tell apart from false.
std::optional<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return std::nullopt;
}

}  // namespace orvane::strings
