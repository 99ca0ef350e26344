/*
 * Turns CSV bytes into a typed table. The source is read into one string and checked for size and
 * UTF-8, then a record reader splits it into fields that are views into that text or into the
 * reader's own buffer. The parser runs the reader twice: the first pass settles each column's kind
 * and checks the row widths, and the second converts cells on the strength of those results. Text
 * and reader must outlive the fields, and a field holds only until the next record is read.
 * Delimiter detection uses the same reader in its lazy mode on a sample.
 */
#include "docsource/collectionfile/csv.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <algorithm>
#include <bit>
#include <set>

#include "base/strings.h"

namespace orvane::docsource::collectionfile {

// The position never passes the end of the string, so the subtraction cannot wrap. Once all is
// read the result is 0, which ReadUpTo takes as the end.
Result<size_t> StringSource::Read(char* buf, size_t n) {
  const size_t k = std::min(n, s_.size() - at_);
  std::memcpy(buf, s_.data() + at_, k);
  at_ += k;
  return k;
}

// Reads until the source gives 0 bytes or cap bytes are held. Reaching the cap is not an error, so
// a caller that must notice too much input passes its limit plus one. The argument first is only a
// starting size: with first 4096 and cap 10000 the buffer grows from 4096 to 8192 to 10000.
Result<std::string> ReadUpTo(ByteSource& source, size_t cap, size_t first) {
  std::string bytes;
  bytes.resize(std::min(cap, first));
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have >= cap) break;
      // With a first of 0 the buffer starts empty and doubling would leave it so; the 1 gets it
      // growing.
      bytes.resize(std::min(cap, std::max<size_t>(have * 2, 1)));
    }
    // A full buffer was enlarged just above, so the request is for at least one byte and a result
    // of 0 can only mean the end. Short reads are fine, as the loop goes on.
    ORVANE_ASSIGN(size_t n, source.Read(bytes.data() + have, bytes.size() - have));
    if (n == 0) break;
    have += n;
  }
  bytes.resize(have);
  return bytes;
}

Result<size_t> FdSource::Read(char* buf, size_t n) {
  for (;;) {
    const ssize_t k = ::read(fd_, buf, n);
    if (k >= 0) return static_cast<size_t>(k);
    // A signal that arrives before any data makes read fail with EINTR; the call is repeated, not
    // reported.
    if (errno == EINTR) continue;
    return Fail(std::strerror(errno));
  }
}

Result<DelimiterChoice> ParseDelimiter(std::string_view option) {
  // A bare tab is tested before trimming, which would strip it to an empty name and turn it into
  // automatic detection.
  if (option == "\t") return DelimiterChoice{'\t', false};
  const std::string name = strings::ToLower(strings::TrimSpace(option));
  // The delimiter 0 is a placeholder here: with the second member true, ParseCSVHead replaces it
  // by the detected one.
  if (name.empty() || name == "auto" || name == "detect") return DelimiterChoice{0, true};
  if (name == "," || name == "comma") return DelimiterChoice{',', false};
  if (name == "\t" || name == "\\t" || name == "tab" || name == "tsv") return DelimiterChoice{'\t', false};
  if (name == ";" || name == "semicolon") return DelimiterChoice{';', false};
  if (name == "|" || name == "pipe") return DelimiterChoice{'|', false};
  return Failf("unsupported CSV delimiter {} (use comma, tab, semicolon, pipe, or auto)",
               strings::Quote(option));
}

// ---- record reader

bool RecordReader::readLine(Line& line) {
  // The line count goes up even when nothing is left, so after the end it stands one past the last
  // line. Next keeps its own posLine for that reason.
  if (pos_ >= text_.size()) {
    ++numLine_;
    line = {};
    return false;
  }
  const size_t nl = text_.find('\n', pos_);
  size_t end = nl == std::string_view::npos ? text_.size() : nl;
  std::string_view content = text_.substr(pos_, end - pos_);
  // A quoted field that runs over the line end needs this to add the line feed back. The carriage
  // return is not kept, so a\r\nb in quotes becomes a\nb.
  line.newline = nl != std::string_view::npos;
  // A carriage return before a line feed, or as the last byte of the text, is no data.
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  line.content = content;
  pos_ = line.newline ? nl + 1 : text_.size();
  ++numLine_;
  return true;
}

namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted field";

// Names the record's first line as well when the fault lies on a later line of a quoted field.
// Columns count bytes from 1.
Error parseError(int startLine, int line, size_t col, std::string_view fault) {
  if (startLine != line) {
    return Error(fmt::format("record on line {}; parse error on line {}, column {}: {}", startLine,
                             line, col, fault));
  }
  return Error(fmt::format("parse error on line {}, column {}: {}", line, col, fault));
}

}  // namespace

// Gives true with one record in fields, false at the end of the text, or an error for a misplaced
// quote. A plain line is split by the word scan, a line without quotes that did not go that way by
// memchr, and a line with quotes by the slower parser at the end. Blank lines between records are
// skipped, but they still count as lines in error messages.
Result<bool> RecordReader::Next(std::vector<RawField>& fields) {
  // Most records are one line without a quote: split in one scan of the line. The vector keeps
  // its elements between records; only the count changes.
  if (plain_ && pos_ < text_.size()) {
    const char* const start = text_.data() + pos_;
    const char* const end = text_.data() + text_.size();
    const char* p = start;
    const char* f = start;
    size_t n = 0;
    bool quote = false;
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    const uint64_t delims = kOnes * static_cast<unsigned char>(delim_);
    for (; p != end; ++p) {
      // Eight bytes at a time up to the next delimiter, line feed or quote.
      while (end - p >= 8) {
        // Copying the eight bytes avoids an unaligned load, and the loop condition keeps the read
        // inside the text.
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t d = w ^ delims, l = w ^ (kOnes * '\n'), q = w ^ (kOnes * '"');
        // The xor turns a matching byte into zero, and this test sets the high bit of zero bytes.
        // A borrow can mark further bytes falsely, but only above a true match, so the lowest mark
        // is exact.
        const uint64_t hit = (((d - kOnes) & ~d) | ((l - kOnes) & ~l) | ((q - kOnes) & ~q)) & kHigh;
        if (hit == 0) {
          p += 8;
          continue;
        }
        // On a little-endian machine the lowest marked byte is the first in the text. In ab,cdefg
        // the comma is byte 2, its mark is bit 23, and 23 >> 3 gives 2.
        p += std::countr_zero(hit) >> 3;
        break;
      }
      if (p == end) break;
      // Either the word scan stopped on one of the three bytes, or fewer than eight are left and
      // ordinary bytes simply pass on to the next round.
      const char c = *p;
      if (c == delim_) {
        if (n < fields.size()) fields[n] = {std::string_view(f, static_cast<size_t>(p - f)), false};
        else fields.push_back({std::string_view(f, static_cast<size_t>(p - f)), false});
        ++n;
        f = p + 1;
      } else if (c == '\n') {
        break;
      } else if (c == '"') {
        // Neither pos_ nor the line count has moved yet, so the code further down reads this line
        // again from its start.
        quote = true;
        break;
      }
    }
    const char* e = p;
    if (e != start && e[-1] == '\r') --e;
    // A line with nothing before its line end is not taken here; the code below skips it as no
    // record.
    if (!quote && e != start) {
      if (n < fields.size()) fields[n] = {std::string_view(f, static_cast<size_t>(e - f)), false};
      else fields.push_back({std::string_view(f, static_cast<size_t>(e - f)), false});
      ++n;
      // Drops fields left over from a wider record before this one.
      if (fields.size() != n) fields.resize(n);
      pos_ = p == end ? text_.size() : static_cast<size_t>(p - text_.data()) + 1;
      ++numLine_;
      return true;
    }
  }
  // Clearing the buffer ends the life of quoted fields handed out for the previous record.
  fields.clear();
  buf_.clear();
  Line line;
  for (;;) {
    if (!readLine(line)) return false;
    if (!line.content.empty()) break;
    // A line holding only its line end is no record.
  }
  // A line without any quote (most of them) is split where it stands.
  if (std::memchr(line.content.data(), '"', line.content.size()) == nullptr) {
    // The vector keeps its elements between records; only the count changes.
    fields.resize(fields.capacity());
    size_t n = 0;
    const char* p = line.content.data();
    const char* const end = p + line.content.size();
    for (;;) {
      const auto* at = static_cast<const char*>(std::memchr(p, delim_, static_cast<size_t>(end - p)));
      if (n == fields.size()) fields.resize(n * 2 + 8);
      // Empty fields are kept: a,,b gives three, and a line ending in a delimiter gives an empty
      // last one.
      fields[n++] = {std::string_view(p, static_cast<size_t>((at ? at : end) - p)), false};
      if (at == nullptr) break;
      p = at + 1;
    }
    fields.resize(n);
    return true;
  }
  // Fields are first noted as offsets, because appending a later quoted field may move buf_ and
  // would leave views into it dangling.
  auto& pending = pending_;
  pending.clear();
  // recLine stays at the record's first line, while posLine follows the lines that a quoted field
  // really reads.
  const int recLine = numLine_;
  int posLine = numLine_;
  size_t col = 1;
  std::string_view l = line.content;
  bool nl = line.newline;
  for (;;) {
    if (l.empty() || l[0] != '"') {
      const size_t i = l.find(delim_);
      std::string_view field = i == std::string_view::npos ? l : l.substr(0, i);
      if (!lazy_) {
        if (size_t j = field.find('"'); j != std::string_view::npos) {
          // For a"b at the start of a line, col is 1 and j is 1, so the error names column 2.
          return std::unexpected(parseError(recLine, numLine_, col + j, kBareQuote));
        }
      }
      // After a trailing delimiter l is empty but still points into the text, so the offset is
      // valid and the last empty field is recorded.
      pending.push_back({false, static_cast<size_t>(field.data() - text_.data()), field.size(), false});
      if (i == std::string_view::npos) break;
      l.remove_prefix(i + 1);
      col += i + 1;
      continue;
    }
    // Quoted field, perhaps over several lines.
    const size_t start = buf_.size();
    l.remove_prefix(1);
    col += 1;
    bool endRecord = false;
    for (;;) {
      const size_t i = l.find('"');
      if (i != std::string_view::npos) {
        buf_.append(l.substr(0, i));
        l.remove_prefix(i + 1);
        col += i + 1;
        // What follows a quote decides its meaning. A second quote stands for one quote character,
        // a delimiter closes the field, and the line's end closes the record. So "a""b",c gives
        // a"b and then c. Before other text the quote is kept as data in lazy mode and is an error
        // otherwise.
        if (!l.empty() && l[0] == '"') {
          buf_.push_back('"');
          l.remove_prefix(1);
          col += 1;
        } else if (!l.empty() && l[0] == delim_) {
          l.remove_prefix(1);
          col += 1;
          break;
        } else if (l.empty()) {
          endRecord = true;
          break;
        } else if (lazy_) {
          buf_.push_back('"');
        } else {
          return std::unexpected(parseError(recLine, numLine_, col - 1, kQuote));
        }
      } else if (!l.empty() || nl) {
        // No quote is left on this line, so the rest of it and its line feed belong to the field.
        // A blank line inside quotes adds just the line feed.
        buf_.append(l);
        if (nl) buf_.push_back('\n');
        col += l.size() + (nl ? 1 : 0);
        if (readLine(line)) {
          ++posLine;
          col = 1;
          l = line.content;
          nl = line.newline;
        } else {
          // At the end of the text both are emptied, which sends the next round to the branch for
          // a field that was never closed.
          l = {};
          nl = false;
        }
      } else {
        // The line comes from posLine because the failed read has already moved numLine_ past the
        // last line. In lazy mode the field simply ends with the text.
        if (!lazy_) return std::unexpected(parseError(recLine, posLine, col, kQuote));
        endRecord = true;
        break;
      }
    }
    pending.push_back({true, start, buf_.size() - start, true});
    if (endRecord) break;
  }
  fields.reserve(pending.size());
  for (const auto& p : pending) {
    // The buffer no longer grows for this record, so views into it now hold until the next call.
    std::string_view base = p.inBuf ? std::string_view(buf_) : text_;
    fields.push_back({base.substr(p.off, p.len), p.quoted});
  }
  return true;
}

// Tries each candidate on up to 20 records and takes the highest score. The comparison is strict,
// so on a tie the earlier candidate wins, and a one-column text, where all score 0, gets the
// comma.
int32_t detectDelimiter(std::string_view text) {
  std::string_view sample = text;
  if (sample.size() > 8192) {
    sample = sample.substr(0, 8192);
    // Cutting at the last line feed keeps a half line out of the sample; its smaller field count
    // would make a regular file look uneven.
    const size_t nl = sample.rfind('\n');
    if (nl != std::string_view::npos && nl != 0) sample = sample.substr(0, nl);
  }
  static const char kCandidates[] = {',', '\t', ';', '|'};
  int32_t best = ',';
  int64_t bestScore = -1;
  std::vector<RawField> fields;
  for (char c : kCandidates) {
    // Lazy mode lets the trial go on when a wrong delimiter puts quotes in the middle of fields.
    RecordReader reader(sample, c, true);
    std::vector<size_t> counts;
    for (int n = 0; n < 20; ++n) {
      auto more = reader.Next(fields);
      if (!more || !*more) break;
      if (fields.size() == 1 && strings::TrimSpace(fields[0].text).empty()) continue;
      counts.push_back(fields.size());
    }
    if (counts.empty()) continue;
    const int64_t first = static_cast<int64_t>(counts[0]);
    bool same = true;
    for (size_t k : counts) same = same && static_cast<int64_t>(k) == first;
    int64_t score = 0;
    if (same && first > 1) {
      // Five records of three fields score 305, while uneven records starting with three score
      // only 3. At most 20 records are counted, so they decide only between equal widths.
      score = first * 100 + static_cast<int64_t>(counts.size());
    } else if (!same && first > 1) {
      score = first;
    }
    if (score > bestScore) {
      bestScore = score;
      best = c;
    }
  }
  return best;
}

// ---- the reader

namespace {

// The length of the text's leading run of ASCII, measured 32 bytes at a time (to a multiple of
// 32): what follows it starts a character.
size_t asciiPrefix(std::string_view s) {
  size_t i = 0;
  while (i + 32 <= s.size()) {
    uint64_t w[4];
    std::memcpy(w, s.data() + i, 32);
    // A byte outside ASCII has its high bit set, and the combined words show it wherever it
    // stands. That block and what follows are left to the full UTF-8 check.
    if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
    i += 32;
  }
  return i;
}

// Cell codes while a column is typed; the first two are skipped in kind inference.
enum Code : uint8_t { kNull, kQuotedEmpty, kText, kInt, kDec, kBool, kDay, kInstant };

Code codeOf(std::string_view kind) {
  if (kind == kInteger) return kInt;
  if (kind == kDecimal) return kDec;
  if (kind == kBoolean) return kBool;
  if (kind == kDate) return kDay;
  if (kind == kDateTime) return kInstant;
  return kText;
}

std::string_view kindOf(Code c) {
  switch (c) {
    case kInt: return kInteger;
    case kDec: return kDecimal;
    case kBool: return kBoolean;
    case kDay: return kDate;
    case kInstant: return kDateTime;
    default: return kString;
  }
}

// Null and the quoted empty text as classify gives them; any other cell as text (its column's
// kind is known by then).
Code nullCode(std::string_view raw, bool quoted) {
  // Quoting matters here: an unquoted empty cell, \N or null in either case is null, while the
  // same words in quotes are text.
  if (quoted && raw.empty()) return kQuotedEmpty;
  if (!quoted && (raw.empty() || raw == "\\N" || (raw.size() == 4 && strings::EqualFold(raw, "null")))) {
    return kNull;
  }
  return kText;
}

// Apart from the null test, quotes do not influence the kind, so a number in quotes still counts
// as a number.
Code classify(std::string_view raw, bool quoted) {
  if (const Code c = nullCode(raw, quoted); c != kText) return c;
  Typed t = typedToken(raw);
  return t.kind.empty() ? kText : codeOf(t.kind);
}


// Whether an unquoted cell surely types as the column's kind so far (so merging it changes
// nothing): the common case, tested without trying every other kind first.
bool fitsKind(Code kind, std::string_view raw) {
  if (raw.empty()) return false;
  switch (kind) {
    case kDec: {
      // Digits around a point, the usual decimal, need no conversion to be known as one.
      size_t i = raw[0] == '-' || raw[0] == '+' ? 1 : 0;
      size_t digits = 0, point = std::string_view::npos;
      for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c >= '0' && c <= '9') {
          ++digits;
        } else if (c == '.' && point == std::string_view::npos) {
          point = i;
        } else {
          break;
        }
      }
      // With fewer than 300 characters before the point, the value stays inside the range of a
      // double, so no conversion is needed to rule out overflow.
      if (i == raw.size() && point != std::string_view::npos && digits > 0 && point < 300) return true;
      [[fallthrough]];
    }
    case kInt:
      if (isIntegerToken(raw)) {
        // Fewer than 19 characters cannot overflow, since the largest 64-bit value has 19 digits.
        // Longer ones are converted, and on overflow the answer is false, which leaves the cell to
        // classify.
        if (raw.size() < 19) return true;
        int64_t v;
        return std::from_chars(raw.data(), raw.data() + raw.size(), v).ec == std::errc();
      }
      return kind == kDec && isDecimalToken(raw);
    case kDay: return isDateOnly(raw);
    case kInstant: {
      DateTime t;
      return parseDateTime(raw, t);
    }
    case kBool: {
      auto is = [&](std::string_view word) {
        if (raw.size() != word.size()) return false;
        for (size_t i = 0; i < raw.size(); ++i) {
          // Setting this bit turns T into t. Only the two cases of a letter give that result, so
          // no other byte matches.
          if ((raw[i] | 0x20) != word[i]) return false;
        }
        return true;
      };
      return is("true") || is("false");
    }
    // A column without a kind yet ends up here, so its first cell is typed by classify.
    default: return false;
  }
}

// The merge of two cell kinds, as mergeKind does it; kNull is no kind yet.
Code mergeCode(Code a, Code b) {
  // Integer and decimal widen to decimal, date and date-time to date-time, and any other mix, such
  // as integer and boolean, becomes text.
  if (a == kNull) return b;
  if (a == b) return a;
  if ((a == kInt && b == kDec) || (a == kDec && b == kInt)) return kDec;
  if ((a == kDay && b == kInstant) || (a == kInstant && b == kDay)) return kInstant;
  return kText;
}

// The decimals a number's text holds written out without an exponent (1.25e-3 holds five, 1.5e3
// none), into the column's most so far.
void notePlaces(int& most, std::string_view raw) {
  constexpr int64_t kCap = 100000;  // far beyond any scale a pattern takes
  const size_t e = raw.find_first_of("eE");
  const std::string_view mantissa = raw.substr(0, e);
  const size_t point = mantissa.find('.');
  // For 1.25e-3 this gives 2 and the exponent adds 3, making 5. For 1.5e3 it gives 1, the exponent
  // takes away 3, and the clamp below lifts -2 to 0.
  int64_t places = point == std::string_view::npos ? 0 : static_cast<int64_t>(mantissa.size() - point - 1);
  if (e != std::string_view::npos) {
    std::string_view exp = raw.substr(e + 1);
    const bool negative = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
    int64_t n = 0;
    // The cap in each round keeps a very long exponent from overflowing n.
    for (char c : exp) n = std::min(kCap, n * 10 + (c - '0'));
    places += negative ? n : -n;
  }
  places = std::clamp<int64_t>(places, 0, kCap);
  if (places > most) most = static_cast<int>(places);
}

// Converts one cell to its column's kind, which the first pass has settled, so the parse results
// are not tested here. A quoted empty cell is an empty string in a text column and null in the
// others.
Value finalize(std::string_view kind, Code code, std::string_view raw) {
  if (code == kNull) return {};
  if (code == kQuotedEmpty) return kind == kString ? Value(std::string()) : Value();
  if (kind == kString) return std::string(raw);
  if (kind == kInteger) {
    int64_t v = 0;
    std::from_chars(raw.data(), raw.data() + raw.size(), v);
    return v;
  }
  if (kind == kDecimal) {
    double v = 0;
    readFloat(raw, v);
    return v;
  }
  if (kind == kBoolean) return raw[0] == 't' || raw[0] == 'T';
  DateTime t;
  parseDateTime(raw, t);
  if (kind == kDate) return Date{t.sec};
  return t;
}

}  // namespace

Result<Table> ParseCSV(ByteSource* source, int32_t delimiter, bool detect, int sampleRows) {
  (void)sampleRows;  // the column kind is the merge of all its cells whatever the sample
  return ParseCSVHead(source, delimiter, detect, SIZE_MAX);
}

// Only the first keep data rows are stored, but the first pass still reads the whole text. Column
// kinds, width errors and the source row count therefore do not depend on keep.
Result<Table> ParseCSVHead(ByteSource* source, int32_t delimiter, bool detect, size_t keep) {
  if (source == nullptr) return Fail("CSV file is empty");
  // One byte beyond the limit is enough to tell an oversized file. The extra byte on the size hint
  // leaves room for the final read that returns 0, so an exact hint needs no regrowth.
  auto read = ReadUpTo(*source, kMaxCSVBytes + 1, std::max<size_t>(source->SizeHint() + 1, 4096));
  if (!read) return Failf("read CSV: {}", read.error().message());
  std::string text = std::move(*read);
  if (text.size() > kMaxCSVBytes) return Failf("CSV file exceeds the {} byte limit", kMaxCSVBytes);
  if (text.empty()) return Fail("CSV file has no header row");
  std::string_view body = text;
  // The UTF-8 byte order mark would otherwise become part of the first header name.
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
    body.remove_prefix(3);
    if (body.empty()) return Fail("CSV file has no header row");
  }
  // The skipped run is pure ASCII and ends between characters, so checking the rest is enough for
  // the whole text.
  if (!strings::ValidUTF8(body.substr(asciiPrefix(body)))) return Fail("CSV file is not valid UTF-8");
  if (detect) {
    // Detection overrides any delimiter passed in. Without it, 0 means a comma.
    delimiter = detectDelimiter(body);
  } else if (delimiter == 0) {
    delimiter = ',';
  }
  if (delimiter > 255 || delimiter < 0) return Fail("CSV delimiter must be a single byte");

  // Two passes over the text: the first reads every record and types the columns, the second
  // converts each cell straight into its typed column, so no cell is held twice.
  RecordReader reader(body, static_cast<char>(delimiter), false);
  std::vector<RawField> fields;
  std::vector<std::string> header;
  std::vector<Code> codes;         // per column, its kind so far (kNull for none yet)
  std::vector<size_t> textBytes;  // per column, so a text column's buffer is sized once
  std::vector<int> places;        // per column, the most decimals a number cell holds
  size_t records = 0, width = 0;
  int badRow = 0;
  size_t badCount = 0;
  for (;;) {
    auto more = reader.Next(fields);
    // Rows are counted as records with the header as row 1, so blank lines make this number differ
    // from the line number in the message.
    if (!more) return Failf("CSV row {}: {}", records + 1, more.error().message());
    if (!*more) break;
    ++records;
    if (records == 1) {
      // The names are copied because the next record reuses the fields.
      for (const auto& f : fields) header.emplace_back(f.text);
      width = header.size();
      codes.assign(width, kNull);
      textBytes.assign(width, 0);
      places.assign(width, 0);
      continue;
    }
    // Only the first row of wrong width is kept, and reading goes on. A quoting error further down
    // or a faulty header is thus reported ahead of it.
    if (badRow != 0) continue;
    if (fields.size() != width) {
      badRow = static_cast<int>(records);
      badCount = fields.size();
      continue;
    }
    for (size_t c = 0; c < width; ++c) {
      const RawField& f = fields[c];
      // Added before the text column is skipped, so the total covers every cell of the column,
      // including those read before its kind turned to text.
      textBytes[c] += f.text.size();
      Code& kind = codes[c];
      if (kind == kText) continue;  // no later cell changes a text column
      if (!f.quoted && fitsKind(kind, f.text)) {
        if (kind == kDec) notePlaces(places[c], f.text);
        continue;
      }
      const Code code = classify(f.text, f.quoted);
      // Empty and null cells say nothing about the kind, so a column of numbers with gaps stays
      // numeric.
      if (code == kNull || code == kQuotedEmpty) continue;
      kind = mergeCode(kind, code);
      if (code == kDec) notePlaces(places[c], f.text);
    }
  }
  if (records == 0) return Fail("CSV file has no header row");
  if (records == 1 && header.size() == 1 && strings::TrimSpace(header[0]).empty()) {
    return Fail("CSV file has no header row");
  }
  Table table;
  table.delimiter = delimiter;
  std::set<std::string, std::less<>> seen;
  std::vector<std::string_view> kinds;
  // A column in which no cell had a kind becomes text, so its quoted empty cells stay empty
  // strings.
  for (Code c : codes) kinds.push_back(c == kNull ? kString : kindOf(c));
  for (size_t i = 0; i < header.size(); ++i) {
    std::string name = strings::TrimSpace(header[i]);
    if (name.empty()) return Failf("CSV header column {} is empty", i + 1);
    // Names are compared after trimming, so a header that differs from another only by outer
    // spaces is a duplicate.
    if (!seen.insert(name).second) return Failf("CSV header {} is duplicated", strings::Quote(name));
    Column column{std::move(name), std::string(kinds[i]), std::nullopt};
    // The scale is the largest number of decimals seen: 1.5 and 2.25 in one column give 2.
    if (kinds[i] == kDecimal) column.scale = places[i];
    table.columns.push_back(std::move(column));
  }
  if (badRow != 0) {
    return Failf("CSV row {} has {} fields, header has {}", badRow, badCount, width);
  }
  header.clear();
  // Counts all data rows, also when fewer are stored; the header is the one taken off.
  table.SetSourceRows(records - 1);
  if (width == 0) return table;
  const size_t rows = std::min(records - 1, keep);
  table.Reserve(rows);
  for (size_t c = 0; c < width; ++c) {
    // The byte total was summed over all rows, so it is passed on only when all of them are kept.
    if (kinds[c] == kString) table.ReserveText(c, rows == records - 1 ? textBytes[c] : 0);
  }
  if (rows == 0) return table;
  RecordReader again(body, static_cast<char>(delimiter), false);
  for (size_t record = 0;; ++record) {
    // Record 0 is the header, so data rows are 1 to rows. Testing before the read stops the reader
    // from splitting a record that would not be stored.
    if (record > rows) break;
    auto more = again.Next(fields);
    if (!more || !*more) break;
    if (record == 0) continue;
    for (size_t c = 0; c < width; ++c) {
      // The index holds because the first pass returned an error for any record of another width.
      const std::string_view raw = fields[c].text;
      const Code code = nullCode(raw, fields[c].quoted);
      // The common cells go straight into their columns; the rest as finalize gives them.
      if (code == kText && codes[c] == kText) {
        table.PushText(raw);
      } else if (code == kText && codes[c] == kInt) {
        int64_t v = 0;
        std::from_chars(raw.data(), raw.data() + raw.size(), v);
        table.PushNumber(ColumnStore::kInt, v);
      } else if (code == kText && codes[c] == kDec) {
        double v = 0;
        readFloat(raw, v);
        // The column takes 64-bit integers, so a decimal is handed over as the bit pattern of its
        // double, not as a rounded number.
        table.PushNumber(ColumnStore::kDec, std::bit_cast<int64_t>(v));
      } else {
        // Nulls, quoted empty cells, booleans, dates and date-times come this way.
        table.Push(finalize(kinds[c], code, raw));
      }
    }
  }
  return table;
}

}  // namespace orvane::docsource::collectionfile
