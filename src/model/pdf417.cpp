// The PDF417 high-level encoder of barcode4j 2.1, counting codewords only. It follows the
// library step by step, its oddities included (a one-byte run in text mode is shifted, a
// numeric run's lone last digit is dropped, the mixed sub-mode looks ahead by an absolute
// position), since a message fits exactly when the library says it does.
#include "model/pdf417.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/strings.h"

namespace orvane::model {
namespace {

// The library works on the text's UTF-16 code units and its bytes in code page 437.
constexpr char16_t kCP437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// ASCII passes without a lookup. A surrogate unit is not in the table, so a character above U+FFFF
// fails here at its first unit.
bool InCP437(char16_t c) {
  if (c < 128) return true;
  for (char16_t h : kCP437High) {
    if (h == c) return true;
  }
  return false;
}

constexpr int kMixedRaw[30] = {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 38, 13, 9,  44, 58,
                               35, 45, 46, 36, 47, 43, 37, 42, 61, 94, 0,  32, 0,  0,  0};
constexpr int kPunctuationRaw[30] = {59, 60, 62,  64, 91, 92, 93, 95, 96, 126, 33,  13,  9,  44, 58,
                                     10, 45, 46,  36, 47, 34, 124, 42, 40, 41, 63, 123, 125, 39, 0};

// Turns a list of characters by value into a table of values by character: raw[10] is 38, so
// out[38] becomes 10. Zero entries are empty slots, and unlisted characters keep -1. Entries must
// stay below 128.
std::array<int, 128> Inverse(const int (&raw)[30]) {
  std::array<int, 128> out;
  out.fill(-1);
  for (int i = 0; i < 30; ++i) {
    if (raw[i] > 0) out[static_cast<size_t>(raw[i])] = i;
  }
  return out;
}
const std::array<int, 128> kMixed = Inverse(kMixedRaw);
const std::array<int, 128> kPunctuation = Inverse(kPunctuationRaw);

enum Mode { kText, kByte, kNumeric };
enum Submode { kAlpha, kLower, kMixedMode, kPunct };

bool Digit(char16_t c) { return c >= '0' && c <= '9'; }
bool Text(char16_t c) { return c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 126); }
bool AlphaUpper(char16_t c) { return c == ' ' || (c >= 'A' && c <= 'Z'); }
bool AlphaLower(char16_t c) { return c == ' ' || (c >= 'a' && c <= 'z'); }
bool Mixed(char16_t c) { return c < 128 && kMixed[c] != -1; }

// Holds one message and serves one Run: refused_ is never cleared, and refusedAt has a meaning
// only after Run has returned nothing.
class Encoder {
 public:
  explicit Encoder(std::u16string msg) : msg_(std::move(msg)) {}

  // The codewords, or none when the library refuses the text.
  std::optional<size_t> Run() {
    const size_t len = msg_.size();
    size_t p = 0;
    Mode mode = kText;
    Submode sub = kAlpha;
    size_t cw = 0;
    while (p < len) {
      const size_t n = DigitCount(p);
      if (n >= 13) {
        cw += 1 + NumericCodewords(p, n);
        mode = kNumeric;
        sub = kAlpha;
        p += n;
        continue;
      }
      const size_t t = TextCount(p);
      // A message of digits alone, fewer than 13, goes to text mode even below five characters:
      // for "123", n and len are both 3. Past the start of the message n is smaller than len.
      if (t >= 5 || n == len) {
        if (mode != kText) {
          ++cw;
          mode = kText;
          sub = kAlpha;
        }
        // sub goes in by reference, so a text run that follows a shifted byte carries on in the
        // sub-mode where the last one ended.
        cw += TextCodewords(p, t, sub);
        if (refused_) return std::nullopt;
        p += t;
        continue;
      }
      size_t b = BinaryCount(p);
      // BinaryCount also returns 0 on a refusal, so this test must come before 0 is raised to 1.
      if (refused_) return std::nullopt;
      // The look-ahead can give 0 although TextCount found fewer than five characters. With "abcd"
      // before 13 digits, TextCount stops at 4 while BinaryCount takes the first digit as a fifth.
      // Using up one byte anyway keeps the loop moving.
      if (b == 0) b = 1;
      if (b == 1 && mode == kText) {
        cw += 2;  // a shift and the byte
      } else {
        // One codeword for the switch, five for each full six bytes and one for each byte left
        // over: 8 bytes take 1 + 5 + 2 = 8.
        cw += 1 + b / 6 * 5 + b % 6;
        mode = kByte;
        sub = kAlpha;
      }
      p += b;
    }
    return cw;
  }

  // The code unit the library stopped at.
  size_t refusedAt() const { return refusedAt_; }
  char16_t unit(size_t at) const { return msg_[at]; }

 private:
  // The library indexes its 128-entry table with any character here; beyond it, it throws.
  bool Punctuation(size_t at) {
    const char16_t c = msg_[at];
    if (c >= 128) {
      Refuse(at);
      return false;
    }
    return kPunctuation[c] != -1;
  }
  void Refuse(size_t at) {
    if (!refused_) refusedAt_ = at;
    refused_ = true;
  }

  size_t DigitCount(size_t start) const {
    size_t count = 0;
    for (size_t i = start; i < msg_.size() && Digit(msg_[i]); ++i) ++count;
    return count;
  }

  // Digit runs shorter than 13 belong to the text run, while 13 digits end it and are taken back:
  // "AB" before 13 digits brings idx to 15, and 15 - 0 - 13 gives 2.
  size_t TextCount(size_t start) const {
    const size_t len = msg_.size();
    size_t idx = start;
    while (idx < len) {
      char16_t ch = msg_[idx];
      size_t numeric = 0;
      while (numeric < 13 && Digit(ch) && idx < len) {
        ++numeric;
        ++idx;
        if (idx < len) ch = msg_[idx];
      }
      if (numeric >= 13) return idx - start - numeric;
      // The digits may have ended the message, so the loop condition is tested again before
      // msg_[idx] is read.
      if (numeric > 0) continue;
      if (!Text(msg_[idx])) break;
      ++idx;
    }
    return idx - start;
  }

  // Moves idx one unit at a time until 13 digits or five text characters lie ahead, or the message
  // ends. For "é" before "Hello" the byte run is 1 long.
  size_t BinaryCount(size_t start) {
    const size_t len = msg_.size();
    size_t idx = start;
    while (idx < len) {
      char16_t ch = msg_[idx];
      size_t numeric = 0, text = 0;
      while (numeric < 13 && Digit(ch)) {
        ++numeric;
        if (idx + numeric < len) {
          ch = msg_[idx + numeric];
        } else {
          break;
        }
      }
      if (numeric >= 13) return idx - start;
      // ch is not set back to msg_[idx] here. After a digit run the first test sees the character
      // behind the digits, and the following ones go back to idx + 1.
      while (text < 5 && Text(ch)) {
        ++text;
        if (idx + text < len) {
          ch = msg_[idx + text];
        } else {
          break;
        }
      }
      if (text >= 5) return idx - start;
      if (!InCP437(msg_[idx])) {
        Refuse(idx);
        return 0;
      }
      ++idx;
    }
    return idx - start;
  }

  // Counts sub-mode values. A switch adds one and uses continue to test the same character again
  // in the new sub-mode, while break moves on to the next. From kAlpha, "Ab" gives A, a switch and
  // b: 3 values, 2 codewords. count must be at least 1, because the first character is read before
  // any bound is tested.
  size_t TextCodewords(size_t start, size_t count, Submode& sub) {
    size_t values = 0;
    size_t idx = 0;
    for (;;) {
      const char16_t ch = msg_[start + idx];
      switch (sub) {
        case kAlpha:
          if (AlphaUpper(ch)) {
            ++values;
          } else if (AlphaLower(ch)) {
            sub = kLower;
            ++values;
            continue;
          } else if (Mixed(ch)) {
            sub = kMixedMode;
            ++values;
            continue;
          } else {
            values += 2;
          }
          break;
        case kLower:
          if (AlphaLower(ch)) {
            ++values;
          } else if (AlphaUpper(ch)) {
            values += 2;
          } else if (Mixed(ch)) {
            sub = kMixedMode;
            ++values;
            continue;
          } else {
            values += 2;
          }
          break;
        case kMixedMode:
          if (Mixed(ch)) {
            ++values;
          } else if (AlphaUpper(ch)) {
            sub = kAlpha;
            ++values;
            continue;
          } else if (AlphaLower(ch)) {
            sub = kLower;
            ++values;
            continue;
          } else {
            // The left side is a position in the message, but count is the length of this run.
            // With start 10 and count 8 the test fails at once, and the character costs a shift
            // and a value instead of a switch to kPunct.
            if (start + idx + 1 < count && Punctuation(start + idx + 1)) {
              sub = kPunct;
              ++values;
              continue;
            }
            values += 2;
          }
          break;
        case kPunct:
          if (Punctuation(start + idx)) {
            ++values;
          } else {
            // kPunct is left through kAlpha whatever comes next, so a lower-case letter pays a
            // second switch there.
            sub = kAlpha;
            ++values;
            continue;
          }
          break;
      }
      if (++idx >= count) break;
    }
    return (values + 1) / 2;  // two values a codeword, an odd one padded
  }

  // Each run of at most 44 digits, read as "1" and the digits, in base 900.
  size_t NumericCodewords(size_t start, size_t count) const {
    size_t cw = 0;
    // With count 45 the first pass takes 44 digits, then 44 + 1 < 45 fails and the last one is not
    // counted. A full run of 44 makes 15 codewords.
    for (size_t idx = 0; idx + 1 < count;) {
      const size_t len = std::min<size_t>(44, count - idx);
      // The leading 1 keeps zeros at the start of the run from vanishing.
      std::vector<int> digits{1};
      for (size_t i = 0; i < len; ++i) digits.push_back(msg_[start + idx + i] - '0');
      // Each pass is a long division by 900: the remainder is one codeword and the quotient is
      // divided next. The quotient gets no leading zeros, so it is empty once the value is below
      // 900.
      while (!digits.empty()) {
        std::vector<int> quotient;
        int rest = 0;
        for (int d : digits) {
          rest = rest * 10 + d;
          if (!quotient.empty() || rest >= 900) quotient.push_back(rest / 900);
          rest %= 900;
        }
        ++cw;
        digits = std::move(quotient);
      }
      idx += len;
    }
    return cw;
  }

  std::u16string msg_;
  bool refused_ = false;
  size_t refusedAt_ = 0;
};

// The UTF-16 code units of the text, each with the character (UTF-8) it belongs to.
std::u16string Units(std::string_view text, std::vector<std::string_view>* chars) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t r = strings::DecodeRune(text, i);
    const std::string_view ch = text.substr(at, i - at);
    if (r > 0xFFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((r - 0x10000) & 0x3FF)));
      chars->push_back(ch);
    } else {
      out.push_back(static_cast<char16_t>(r));
    }
    chars->push_back(ch);
  }
  return out;
}

// The library's row count for m source codewords, k error-correction codewords and c columns.
int Rows(size_t m, int k, int c) {
  // The result is total / c rounded up. With k = 2 and c = 2, m = 3 makes a total of 6: r starts
  // at 4 and, as 8 >= 8, falls to 3. With m = 4 the total is 7 and r stays 4.
  const int total = static_cast<int>(m) + 1 + k;
  int r = total / c + 1;
  if (c * r >= total + c) --r;
  return r;
}

}  // namespace

// On a refusal codewords stays 0 and unencodable is filled, so callers must look at unencodable
// before they use the count.
PDF417Encoding EncodePDF417(std::string_view text) {
  PDF417Encoding out;
  std::vector<std::string_view> chars;
  Encoder encoder(Units(text, &chars));
  if (auto codewords = encoder.Run()) {
    out.codewords = *codewords;
  } else {
    out.unencodable = std::string(chars[encoder.refusedAt()]);
    out.outsideCodePage = !InCP437(encoder.unit(encoder.refusedAt()));
  }
  return out;
}

std::string PDF417ValueFault(std::string_view value) {
  if (value.empty()) return "PDF417 values cannot be empty";
  const PDF417Encoding e = EncodePDF417(value);
  if (!e.unencodable.empty()) {
    if (e.outsideCodePage) {
      return fmt::format("PDF417 cannot encode {}: it takes the characters of code page 437 only",
                         strings::Quote(e.unencodable));
    }
    return fmt::format("PDF417 cannot encode {} where it stands in this message",
                       strings::Quote(e.unencodable));
  }
  constexpr int kErrorCorrection = 2;  // level 0
  const int rows = Rows(e.codewords, kErrorCorrection, kPDF417Columns);
  if (rows > kPDF417MaxRows) {
    // Counts down to the largest message that fits, for the wording of the fault. With the
    // constants here that is 177, whose total of 180 fills 90 rows of two.
    size_t most = e.codewords;
    while (most > 0 && Rows(most, kErrorCorrection, kPDF417Columns) > kPDF417MaxRows) --most;
    return fmt::format("a PDF417 code of {} columns and at most {} rows holds {} codewords; this "
                       "message needs {}",
                       kPDF417Columns, kPDF417MaxRows, most, e.codewords);
  }
  if (rows < kPDF417MinRows) {
    // Counts up to the smallest message that reaches the minimum. "AB" is one codeword and gives 2
    // rows, so the answer here is 2.
    size_t least = e.codewords;
    while (Rows(least, kErrorCorrection, kPDF417Columns) < kPDF417MinRows) ++least;
    return fmt::format("a PDF417 code of {} columns needs a message of at least {} codewords "
                       "({} rows); this one fills {}",
                       kPDF417Columns, least, kPDF417MinRows, e.codewords);
  }
  return {};
}

}  // namespace orvane::model
