#include <optional>

#include "base/numfmt.h"
#include "sqldialect/dialect.h"
#include "sqldialect/scan.h"

namespace orvane::sqldialect {
namespace {

using Pos = std::optional<size_t>;

Pos lastTopLevelSemicolon(std::string_view s) {
  Pos last;
  for (const Span& span : ScanSQL(s)) {
    if (span.kind != SpanKind::kCode) continue;
    size_t i = s.substr(span.begin, span.end - span.begin).rfind(';');
    if (i != std::string_view::npos) last = span.begin + i;
  }
  return last;
}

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
  if (EndsInLineComment(s, hashComments)) s += '\n';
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
