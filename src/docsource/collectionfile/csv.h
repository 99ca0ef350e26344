// Delimited text files read into a collection table: the header names the columns, every later
// record is a row, every column typed with the shared cell rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "docsource/collectionfile/table.h"

namespace orvane::docsource::collectionfile {

inline constexpr size_t kMaxCSVBytes = 33554432;

// A byte stream the reader pulls from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes into buf; 0 at the end.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // The expected size, used only to size the buffer; 0 when unknown.
  virtual size_t SizeHint() const { return 0; }
};

// A source over bytes held in memory (tests, tools).
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string_view s) : s_(s) {}
  Result<size_t> Read(char* buf, size_t n) override;
  size_t SizeHint() const override { return s_.size(); }

 private:
  std::string_view s_;
  size_t at_ = 0;
};

// A source over an open file descriptor; the caller keeps and closes it.
class FdSource final : public ByteSource {
 public:
  FdSource(int fd, size_t hint) : fd_(fd), hint_(hint) {}
  Result<size_t> Read(char* buf, size_t n) override;
  size_t SizeHint() const override { return hint_; }

 private:
  int fd_;
  size_t hint_;
};

// Everything the source gives, up to `cap` bytes: a reader passes one more than its limit, so that
// a result longer than the limit shows the source is too large. The buffer starts at `first` bytes
// (at most cap) and doubles as it fills. A failed read is the source's own error.
Result<std::string> ReadUpTo(ByteSource& source, size_t cap, size_t first);

struct DelimiterChoice {
  int32_t delimiter = 0;  // 0 with detect
  bool detect = false;
};

// "auto"/"detect"/empty, "comma", "tab"/"tsv"/"\t", "semicolon", "pipe" or the character itself.
Result<DelimiterChoice> ParseDelimiter(std::string_view option);

// Reads and types the whole source (at most kMaxCSVBytes). source may be null; delimiter 0 means
// comma and is ignored with detect; sampleRows below 1 means 200.
Result<Table> ParseCSV(ByteSource* source, int32_t delimiter, bool detect, int sampleRows);
// ParseCSV with every record read, checked and typed, but only the first `keep` rows converted
// into the table: the columns and kinds of the whole file for a query that reads no further.
Result<Table> ParseCSVHead(ByteSource* source, int32_t delimiter, bool detect, size_t keep);

// ---- record reading, shared with the other text readers

// One field of a record: its text (into the source text, or into the reader's own buffer when
// it was unescaped) and whether it began with a double quote.
struct RawField {
  std::string_view text;
  bool quoted = false;
};

// An RFC 4180 reader over text held whole, with a single-byte delimiter, any number of fields
// per record, leading spaces kept and no comments. Strict quoting refuses a bare quote in an
// unquoted field and stray bytes after a closing quote; lazy quoting keeps them as data.
class RecordReader {
 public:
  RecordReader(std::string_view text, char delimiter, bool lazy)
      : text_(text), delim_(delimiter), lazy_(lazy),
        plain_(delimiter != '\n' && delimiter != '\r' && delimiter != '"') {}
  // The next record's fields (valid until the next call): true, or false at the end. A fault
  // gives an error carrying the reader's own text ("parse error on line 2, column 4: ...").
  Result<bool> Next(std::vector<RawField>& fields);

 private:
  struct Line {
    std::string_view content;  // without its line end
    bool newline = false;
  };
  bool readLine(Line& line);

  // A field of the record being read: in the text or in buf_.
  struct Pending {
    bool inBuf;
    size_t off, len;
    bool quoted;
  };

  std::string_view text_;
  char delim_;
  bool lazy_;
  bool plain_;  // the delimiter is no line end or quote, so a quote-free line splits at once
  size_t pos_ = 0;
  int numLine_ = 0;
  std::string buf_;
  std::vector<Pending> pending_;
};

int32_t detectDelimiter(std::string_view text);

}  // namespace orvane::docsource::collectionfile
