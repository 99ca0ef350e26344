// Calculated fields written in Java: the cast macros (TO_INTEGER() ... TO_TIMESTAMP(), ROUND())
// and the class a Java formula returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/calc_expr.h"

namespace orvane::model {

// The formula with its macros expanded; the result type plays no part.
CalcResult<std::string> CompileJavaCalculatedExpression(std::string_view expression,
                                                        std::string_view resultType);

// Replaces every macro call outside string literals, innermost first.
CalcResult<std::string> ExpandCastMacros(std::string_view text);

struct CallArgs {
  std::vector<std::string> args;  // trimmed; an empty last argument is dropped
  size_t end = 0;                 // just after the closing parenthesis
};
// The arguments of the call whose "(" is at position.
CalcResult<CallArgs> splitCallArgs(std::string_view text, size_t position);

// The Java text of one macro call. The arguments must be object-valued Java expressions.
CalcResult<std::string> compileCastMacro(std::string_view name,
                                         const std::vector<std::string>& args);

// The converter call for a result type; unknown types are text, as they are declared.
std::string NullSafeCast(std::string_view text, std::string_view resultType);

// The Java class a Java formula evaluates to, else the fallback ("java.lang.Object" when empty).
std::string InferJavaReturnType(std::string_view expression, std::string_view fallback);

}  // namespace orvane::model
