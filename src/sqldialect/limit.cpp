#include <optional>

#include "base/numfmt.h"
#include "sqldialect/dialect.h"

namespace orvane::sqldialect {
namespace {

using Pos = std::optional<size_t>;

bool isSQLIdentStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isSQLIdentCont(unsigned char c) { return isSQLIdentStart(c) || (c >= '0' && c <= '9'); }

// From an opening quote at `start`: the position of the closing quote (a doubled quote is part
// of the text), or none when the text ends first.
Pos skipQuoted(std::string_view s, size_t start, char quote) {
  for (size_t i = start + 1; i < s.size(); ++i) {
    if (s[i] != quote) continue;
    if (i + 1 < s.size() && s[i + 1] == quote) {
      ++i;
      continue;
    }
    return i;
  }
  return std::nullopt;
}

Pos skipSingleQuoted(std::string_view s, size_t start) { return skipQuoted(s, start, '\''); }

enum class Dollar { kNone, kClosed, kUnclosed };

// At a "$": whether it opens a dollar-quoted body, and where the body's last byte is.
Dollar skipDollarQuote(std::string_view s, size_t start, size_t& last) {
  std::string_view delim;
  if (start + 1 < s.size() && s[start + 1] == '$') {
    delim = s.substr(start, 2);
  } else {
    size_t i = start + 1;
    if (i >= s.size() || !isSQLIdentStart(static_cast<unsigned char>(s[i]))) return Dollar::kNone;
    ++i;
    while (i < s.size() && isSQLIdentCont(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size() || s[i] != '$') return Dollar::kNone;
    delim = s.substr(start, i - start + 1);
  }
  size_t close = s.find(delim, start + delim.size());
  if (close == std::string_view::npos) return Dollar::kUnclosed;
  last = close + delim.size() - 1;
  return Dollar::kClosed;
}

struct ScanResult {
  Pos lastSemicolon;
  bool endsInLineComment = false;  // the text ends inside a line comment
};

// hashComments: "#" also opens a line comment (MySQL).
ScanResult scan(std::string_view s, bool hashComments) {
  ScanResult r;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    bool dash = c == '-' && i + 1 < s.size() && s[i + 1] == '-';
    if (dash || (hashComments && c == '#')) {
      size_t nl = s.find('\n', i);
      if (nl == std::string_view::npos) {
        r.endsInLineComment = true;
        return r;
      }
      i = nl + 1;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return r;
      i = end + 2;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      Pos close = c == '\'' ? skipSingleQuoted(s, i) : skipQuoted(s, i, c);
      if (!close) return r;
      i = *close + 1;
      continue;
    }
    if (c == '$') {
      size_t last = 0;
      Dollar d = skipDollarQuote(s, i, last);
      if (d == Dollar::kUnclosed) return r;
      if (d == Dollar::kClosed) {
        i = last + 1;
        continue;
      }
      ++i;
      continue;
    }
    if (c == '[') {
      size_t close = s.find(']', i + 1);
      i = close == std::string_view::npos ? i + 1 : close + 1;
      continue;
    }
    if (c == ';') r.lastSemicolon = i;
    ++i;
  }
  return r;
}

Pos lastTopLevelSemicolon(std::string_view s) { return scan(s, false).lastSemicolon; }

bool onlySpaceAndComments(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t nl = s.find('\n', i);
      if (nl == std::string_view::npos) return true;
      i = nl + 1;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return true;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// The statement to put inside a wrapper. A statement that ends in a line comment gets a line
// feed, or the comment would swallow the wrapper's tail.
std::string inner(std::string_view sql, bool hashComments = false) {
  std::string s = TrimTrailingSemicolon(sql);
  if (scan(s, hashComments).endsInLineComment) s += '\n';
  return s;
}

}  // namespace

std::string TrimTrailingSemicolon(std::string_view sql) {
  size_t end = sql.size();
  while (true) {
    Pos semi = lastTopLevelSemicolon(sql.substr(0, end));
    if (!semi || !onlySpaceAndComments(sql.substr(*semi + 1, end - *semi - 1))) break;
    end = *semi;
  }
  while (end > 0) {
    char c = sql[end - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    --end;
  }
  return std::string(sql.substr(0, end));
}

std::string WrapLimit(std::string_view sql, int64_t n) {
  return "SELECT * FROM (" + inner(sql) + ") AS _orvane_preview LIMIT " + numfmt::Int(n);
}

std::string AppendLimit(std::string_view sql, int64_t n) {
  return inner(sql) + " LIMIT " + numfmt::Int(n);
}

std::string WrapLimitDialect(const Dialect* dialect, std::string_view sql, int64_t n) {
  std::string id = dialect ? dialect->ID() : std::string();
  if (id == "oracle") {
    return "SELECT * FROM (" + inner(sql) + ") orvane_preview FETCH NEXT " + numfmt::Int(n) +
           " ROWS ONLY";
  }
  if (id == "sqlserver") {
    return "SELECT TOP " + numfmt::Int(n) + " * FROM (" + inner(sql) + ") AS orvane_preview";
  }
  if (id == "db2") {
    return "SELECT * FROM (" + inner(sql) + ") AS orvane_preview FETCH FIRST " + numfmt::Int(n) +
           " ROWS ONLY";
  }
  if (id == "mysql") {
    return "SELECT * FROM (" + inner(sql, true) + ") AS _orvane_preview LIMIT " + numfmt::Int(n);
  }
  return WrapLimit(sql, n);
}

std::string WrapLimitRownum(std::string_view sql, int64_t n) {
  return "SELECT * FROM (" + inner(sql) + ") orvane_preview WHERE ROWNUM <= " + numfmt::Int(n);
}

}  // namespace orvane::sqldialect
