// A statement cut into code and the parts where SQL words mean nothing: comments, string
// literals, quoted identifiers and dollar-quoted bodies. One scanner serves the trailing-semicolon
// trimmer, the row-limit wrappers and the query builder's marker and keyword searches.
#pragma once

#include <string_view>
#include <vector>

namespace orvane::sqldialect {

enum class SpanKind { kCode, kLineComment, kBlockComment, kQuoted };

// [begin, end) of the text; the spans of a text follow each other and cover it.
struct Span {
  SpanKind kind;
  size_t begin;
  size_t end;
};

// hashComments: "#" also opens a line comment (MySQL).
std::vector<Span> ScanSQL(std::string_view sql, bool hashComments = false);

// The text ends inside a line comment, so anything appended to it on the same line is lost.
bool EndsInLineComment(std::string_view sql, bool hashComments = false);

}  // namespace orvane::sqldialect
