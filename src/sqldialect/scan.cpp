#include "sqldialect/scan.h"

namespace orvane::sqldialect {
namespace {

bool identStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool identCont(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

// From an opening quote: the position after the closing one (a doubled quote stays inside), or
// the end of the text.
size_t afterQuoted(std::string_view s, size_t start, char quote) {
  for (size_t i = start + 1; i < s.size(); ++i) {
    if (s[i] != quote) continue;
    if (i + 1 < s.size() && s[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return s.size();
}

// At a "$": the position after the dollar-quoted body it opens, or 0 when it opens none.
size_t afterDollarQuote(std::string_view s, size_t start) {
  size_t i = start + 1;
  if (i < s.size() && s[i] != '$') {
    if (!identStart(s[i])) return 0;
    while (i < s.size() && identCont(s[i])) ++i;
    if (i >= s.size() || s[i] != '$') return 0;
  } else if (i >= s.size()) {
    return 0;
  }
  std::string_view delim = s.substr(start, i - start + 1);
  size_t close = s.find(delim, start + delim.size());
  return close == std::string_view::npos ? s.size() : close + delim.size();
}

}  // namespace

std::vector<Span> ScanSQL(std::string_view s, bool hashComments) {
  std::vector<Span> spans;
  size_t code = 0;  // start of the pending code run
  auto add = [&](SpanKind kind, size_t begin, size_t end) {
    if (code < begin) spans.push_back({SpanKind::kCode, code, begin});
    spans.push_back({kind, begin, end});
    code = end;
  };
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if ((c == '-' && next == '-') || (hashComments && c == '#')) {
      size_t nl = s.find('\n', i);
      size_t end = nl == std::string_view::npos ? s.size() : nl + 1;
      add(SpanKind::kLineComment, i, end);
      i = end;
    } else if (c == '/' && next == '*') {
      size_t close = s.find("*/", i + 2);
      size_t end = close == std::string_view::npos ? s.size() : close + 2;
      add(SpanKind::kBlockComment, i, end);
      i = end;
    } else if (c == '\'' || c == '"' || c == '`') {
      size_t end = afterQuoted(s, i, c);
      add(SpanKind::kQuoted, i, end);
      i = end;
    } else if (size_t end = c == '$' ? afterDollarQuote(s, i) : 0; end > 0) {
      add(SpanKind::kQuoted, i, end);
      i = end;
    } else if (size_t close = c == '[' ? s.find(']', i + 1) : std::string_view::npos;
               close != std::string_view::npos) {
      add(SpanKind::kQuoted, i, close + 1);
      i = close + 1;
    } else {
      ++i;
    }
  }
  if (code < s.size()) spans.push_back({SpanKind::kCode, code, s.size()});
  return spans;
}

bool EndsInLineComment(std::string_view sql, bool hashComments) {
  auto spans = ScanSQL(sql, hashComments);
  return !spans.empty() && spans.back().kind == SpanKind::kLineComment &&
         sql[spans.back().end - 1] != '\n';
}

}  // namespace orvane::sqldialect
