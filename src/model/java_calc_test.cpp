/*
 * Checks generated Java as exact text, from whole formulas down to argument splitting, type casts
 * and return type inference. The formula tables go through Expand, which folds a result or an
 * error into one string, so a row needs just an input and an output. RoundTwo builds the long text
 * that the two-argument ROUND rows share. Since the comparison is by text, a change of spacing or
 * parentheses in the generated code breaks rows even when the Java still means the same.
 */
#include "model/java_calc.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane::model {
namespace {

// The result type is fixed at "Decimal" since it has no effect on the expansion. Errors come back
// as "error: kind: message", so a row pins both the kind and the wording.
std::string Expand(std::string_view text) {
  auto res = CompileJavaCalculatedExpression(text, "Decimal");
  return res ? *res : "error: " + res.error().kind + ": " + res.error().message;
}

// x must be given as it appears in the output, already expanded and, for arithmetic, already
// boxed; s is the raw scale, which is boxed here. The Java goes through String.valueOf so that
// rounding sees the decimal digits: 2.675 at scale 2 gives 2.68, while a BigDecimal made straight
// from the double lies just below 2.675 and would give 2.67.
std::string RoundTwo(const std::string& x, const std::string& s) {
  const std::string so = "(java.lang.Object)(" + s + ")";
  // x is written twice, for the null test and for the value. The scale is also written twice,
  // since it may be a Number or text to parse.
  return "((" + x + ") == null ? null : (java.lang.Double.valueOf(new java.math.BigDecimal("
         "java.lang.String.valueOf(((java.lang.Number)(" + x + ")).doubleValue())).setScale(((" +
         so + ") instanceof java.lang.Number ? ((java.lang.Number)(" + so +
         ")).intValue() : java.lang.Integer.parseInt((" + so +
         ").toString())), java.math.RoundingMode.HALF_UP).doubleValue())))";
}

TEST(JavaCalc, WorkedExamples) {
  const std::string toDouble = "com.orvane.map.OrvaneFunctions.toDouble($F{p})";
  struct Row {
    const char* formula;
    std::string want;
  };
  // Names match in any case, but not after a letter or a dot, so myTO_LONG and
  // java.lang.Math.round stay as they are. The parenthesis must follow ROUND directly. Quoted text
  // is copied untouched, and a quote that is never closed protects the rest of the formula. Commas
  // and parentheses inside quotes or a nested call do not end an argument.
  const Row rows[] = {
      {"TO_INTEGER($F{qty})", "com.orvane.map.OrvaneFunctions.toInteger($F{qty})"},
      {"to_string( $F{code} ) + \"-\" + $F{n}",
       "com.orvane.map.OrvaneFunctions.toStringValue($F{code}) + \"-\" + $F{n}"},
      {"ROUND($F{price})",
       "(($F{price}) == null ? null : (java.lang.Long.valueOf(java.lang.Math.round(((java.lang."
       "Number)($F{price})).doubleValue()))))"},
      {"ROUND(TO_DOUBLE($F{p}), 2)", RoundTwo(toDouble, "2")},
      {"java.lang.Math.round($F{p})", "java.lang.Math.round($F{p})"},
      {"ROUND ($F{p})", "ROUND ($F{p})"},
      {"\"TO_DATE(x)\" + 'TO_LONG(y)'", "\"TO_DATE(x)\" + 'TO_LONG(y)'"},
      {"\"unterminated TO_DATE(x)", "\"unterminated TO_DATE(x)"},
      {"TO_LONG($F{a}) + 1", "com.orvane.map.OrvaneFunctions.toLong($F{a}) + 1"},
      {"to_Decimal($F{a})", "com.orvane.map.OrvaneFunctions.toDecimal($F{a})"},
      {"TO_BOOLEAN($F{a})", "com.orvane.map.OrvaneFunctions.toBoolean($F{a})"},
      {"TO_DATE($F{a})", "com.orvane.map.OrvaneFunctions.toDate($F{a})"},
      {"TO_TIMESTAMP($F{a})", "com.orvane.map.OrvaneFunctions.toTimestamp($F{a})"},
      {"TO_INTEGER(a, )", "com.orvane.map.OrvaneFunctions.toInteger(a)"},
      {"TO_STRING(\"a, b\")", "com.orvane.map.OrvaneFunctions.toStringValue(\"a, b\")"},
      {"TO_STRING(f(a, b))", "com.orvane.map.OrvaneFunctions.toStringValue(f(a, b))"},
      {"TO_STRING(')')", "com.orvane.map.OrvaneFunctions.toStringValue(')')"},
      {"myTO_LONG(x)", "myTO_LONG(x)"},
      // Nested macros expand from the inside.
      {"TO_STRING(ROUND($F{x}, 1))",
       "com.orvane.map.OrvaneFunctions.toStringValue(" + RoundTwo("$F{x}", "1") + ")"},
      {"ROUND($F{a} % 7, $F{d} % 3)",
       RoundTwo("(java.lang.Object)($F{a} % 7)", "$F{d} % 3")},
      // A primitive value is boxed before ROUND tests it against null.
      {"ROUND($F{a} * 2)",
       "(((java.lang.Object)($F{a} * 2)) == null ? null : (java.lang.Long.valueOf(java.lang.Math."
       "round(((java.lang.Number)((java.lang.Object)($F{a} * 2))).doubleValue()))))"},
  };
  // The formula is streamed as the failure label because the rows share this one assertion.
  for (const auto& r : rows) EXPECT_EQ(Expand(r.formula), r.want) << r.formula;
}

// Error messages spell a known macro in capitals however the formula wrote it, so to_long() is
// reported as TO_LONG().
TEST(JavaCalc, Failures) {
  struct Row {
    const char* formula;
    const char* want;
  };
  // An empty first argument still counts, so TO_INTEGER(, a) has two and is refused, while an
  // empty last one is dropped. In TO_LONG(")" the parenthesis is quoted and closes nothing. In the
  // nested row the error comes from the inner TO_DATE(), which is expanded before the call around
  // it.
  const Row rows[] = {
      {"  ", "error: invalid_expression: Invalid expression"},
      {"TO_INTEGER()", "error: invalid_expression: TO_INTEGER() expects 1 argument"},
      {"to_integer(a, b)", "error: invalid_expression: TO_INTEGER() expects 1 argument"},
      {"TO_INTEGER(, a)", "error: invalid_expression: TO_INTEGER() expects 1 argument"},
      {"to_long()", "error: invalid_expression: TO_LONG() expects 1 argument"},
      {"To_Double()", "error: invalid_expression: TO_DOUBLE() expects 1 argument"},
      {"TO_DECIMAL()", "error: invalid_expression: TO_DECIMAL() expects 1 argument"},
      {"TO_BOOLEAN()", "error: invalid_expression: TO_BOOLEAN() expects 1 argument"},
      {"TO_STRING()", "error: invalid_expression: TO_STRING() expects 1 argument"},
      {"TO_DATE()", "error: invalid_expression: TO_DATE() expects 1 argument"},
      {"TO_TIMESTAMP(a, b)", "error: invalid_expression: TO_TIMESTAMP() expects 1 argument"},
      {"ROUND()", "error: invalid_expression: ROUND() expects 1 or 2 argument(s)"},
      {"round(a, b, c)", "error: invalid_expression: ROUND() expects 1 or 2 argument(s)"},
      {"TO_LONG($F{x}", "error: missing_parenthesis: Missing parenthesis"},
      {"TO_LONG(\")\"", "error: missing_parenthesis: Missing parenthesis"},
      {"1 + TO_STRING(TO_DATE()) ", "error: invalid_expression: TO_DATE() expects 1 argument"},
  };
  for (const auto& r : rows) EXPECT_EQ(Expand(r.formula), r.want) << r.formula;

  // Calling the compiler directly reaches the unknown name case. That message repeats the name as
  // given, without capitals.
  auto unknown = compileCastMacro("Frob", {"x"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Unknown cast Frob()");
  // Position 1 holds "b", not an opening parenthesis, which must give a failure.
  EXPECT_FALSE(splitCallArgs("abc", 1));
}

TEST(JavaCalc, SplitCallArgs) {
  // The commas at 8 and 16 lie inside parentheses and quotes, so they do not split, and the quoted
  // ")" at 17 does not close the call. The real closing parenthesis is at 20, hence the end of 21.
  auto res = splitCallArgs("f( a ,(b, c), 'x,)' ) + 1", 1);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->args, (std::vector<std::string>{"a", "(b, c)", "'x,)'"}));
  EXPECT_EQ(res->end, 21u);
  auto empty = splitCallArgs("()", 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->args.empty());
  // The empty first argument is kept to preserve positions, which is what lets the argument count
  // check refuse such a call.
  auto first = splitCallArgs("(, a)", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->args, (std::vector<std::string>{"", "a"}));
}

// An empty type converts to double, whereas an unknown one such as Money converts to text. Type
// names match in any case, and the expression is trimmed before it is wrapped.
TEST(JavaCalc, NullSafeCast) {
  struct Row {
    const char* type;
    const char* want;
  };
  const Row rows[] = {
      {"int", "com.orvane.map.OrvaneFunctions.toInteger(x)"},
      {"Long", "com.orvane.map.OrvaneFunctions.toLong(x)"},
      {"", "com.orvane.map.OrvaneFunctions.toDouble(x)"},
      {"boolean", "com.orvane.map.OrvaneFunctions.toBoolean(x)"},
      {"Text", "com.orvane.map.OrvaneFunctions.toStringValue(x)"},
      {"Date", "com.orvane.map.OrvaneFunctions.toDate(x)"},
      {"timestamp", "com.orvane.map.OrvaneFunctions.toTimestamp(x)"},
      {"Money", "com.orvane.map.OrvaneFunctions.toStringValue(x)"},
  };
  for (const auto& r : rows) EXPECT_EQ(NullSafeCast(" x ", r.type), r.want) << r.type;
}

TEST(JavaCalc, InferJavaReturnType) {
  struct Row {
    const char* expression;
    const char* fallback;
    const char* want;
  };
  // A recognised leading call outranks later arithmetic: daysBetween(...) - 1 stays Long and
  // TO_STRING($F{a}) + 1 stays String. The fallback is trimmed and gives way to a recognised call,
  // as in the TO_DECIMAL row. LocalDateTime begins with LocalDate, so a prefix test that tried the
  // shorter name first would fail its row. Unlike the expansion of ROUND, inference accepts a
  // space before the parenthesis of to_long.
  const Row rows[] = {
      {"", "", "java.lang.Object"},
      {"  ", " java.lang.Integer ", "java.lang.Integer"},
      {"TO_INTEGER($F{a})", "java.lang.String", "java.lang.Integer"},
      {"to_long ($F{a})", "", "java.lang.Long"},
      {"TO_DOUBLE($F{a})", "", "java.lang.Double"},
      {"TO_DECIMAL($F{a})", "java.lang.Double", "java.math.BigDecimal"},
      {"to_boolean($F{a})", "", "java.lang.Boolean"},
      {"TO_STRING($F{a}) + 1", "", "java.lang.String"},
      {"TO_DATE($F{a})", "", "java.util.Date"},
      {"TO_TIMESTAMP($F{a})", "", "java.sql.Timestamp"},
      {"mTO_DATE($F{a})", "java.lang.String", "java.lang.String"},
      {"Integer.parseInt($F{a})", "", "java.lang.Integer"},
      {"String.valueOf($F{a} + 1)", "", "java.lang.String"},
      {"java.lang.Math.round($F{x})", "", "java.lang.Long"},
      {"new java.lang.Double($F{x})", "java.lang.String", "java.lang.String"},
      {"new BigDecimal(\"1\")", "", "java.math.BigDecimal"},
      {"LocalDateTime.now()", "", "java.time.LocalDateTime"},
      {"LocalDate.now()", "", "java.time.LocalDate"},
      {"new java.util.Date()", "", "java.util.Date"},
      // A date pattern's "/" and "-" are no arithmetic.
      {"com.orvane.map.OrvaneFunctions.formatDate($F{d}, \"MM/dd/yyyy\")", "", "java.lang.String"},
      {"com.orvane.map.OrvaneFunctions.daysBetween($F{a}, $F{b}) - 1", "", "java.lang.Long"},
      {"ROUND($F{x})", "", "java.lang.Long"},
      {"round($F{x}, 2)", "", "java.lang.Double"},
      {"$F{a} > 5", "java.lang.String", "java.lang.String"},
      {"$F{a} >= 5", "java.lang.String", "java.lang.Boolean"},
      {"$F{a} && $F{b}", "", "java.lang.Boolean"},
      {"$F{a} * 2", "java.lang.Integer", "java.lang.Double"},
      {"\"a-b\"", "java.lang.String", "java.lang.Double"},
      {"$F{a}", " java.lang.String ", "java.lang.String"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(InferJavaReturnType(r.expression, r.fallback), r.want) << r.expression;
  }
}

}  // namespace
}  // namespace orvane::model
