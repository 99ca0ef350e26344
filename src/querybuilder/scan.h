// A statement cut into code and the parts where SQL words mean nothing: comments, string
// literals, quoted identifiers and dollar-quoted bodies. The lexing rules are those of the
// trailing-semicolon trimmer of sqldialect. Module-internal.
#pragma once

#include <string_view>
#include <vector>

namespace orvane::querybuilder {

enum class SpanKind { kCode, kLineComment, kBlockComment, kQuoted };

// [begin, end) of the text; the spans of a text follow each other and cover it.
struct Span {
  SpanKind kind;
  size_t begin;
  size_t end;
};

std::vector<Span> scanSQL(std::string_view sql);

// The text ends inside a line comment, so anything appended to it on the same line is lost.
bool endsInLineComment(std::string_view sql);

}  // namespace orvane::querybuilder
