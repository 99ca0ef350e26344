/*
 * Pins down the exact Java text that calc formulas compile to and the errors that bad ones give.
 * Tables of formulas run against the report from SampleReport, and Ok folds value and error into
 * one string for comparison. Two tests drive calcParser directly, calling parseComparison, then
 * skipSpace, then atEnd, because the parser stops quietly at text it cannot continue with. Whole
 * strings are compared, so one changed bracket in the emitted Java fails here even when its
 * meaning stays the same.
 */
#include "model/calc_expr.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane::model {
namespace {

Report SampleReport() {
  Report r;
  r.fields = {{"f1", "price", "java.lang.Double", "double", ""},
              {"f2", "qty", "java.lang.Integer", "integer", ""},
              {"f3", "name", "java.lang.String", "text", ""},
              {"f4", "flag", "java.lang.Boolean", "boolean", ""}};
  r.calculatedFields = {{"c1", "Total", "price * qty", "Decimal", "calc"},
                        {"c2", "Net", "Total - 1", "Decimal", "calc"}};
  return r;
}

// Compiles as if the formula belonged to Net, so a formula that names Net is refused as a
// self-reference. The language is left open and picked from the look of the formula; one
// containing to_string( would be taken for Java, so such rows call the compiler with "calc"
// instead.
CalcResult<std::string> Compile(const Report& r, std::string_view formula,
                                std::string_view type = "Decimal") {
  return CompileCalculatedExpressionLang(formula, &r, "Net", type, "");
}

std::string Ok(const CalcResult<std::string>& res) {
  return res ? *res : "error: " + res.error().message;
}

// Java texts that recur in the expectations.
const std::string kPriceNum = "((java.lang.Number)($F{price})).doubleValue()";
const std::string kQtyNum = "((java.lang.Number)($F{qty})).doubleValue()";
// A null operand makes the whole product null instead of raising an exception on unboxing. These
// constants are built from one another, so each must stay below the ones it uses: they are
// initialised in the order of their definitions.
const std::string kPriceTimesQty = "((($F{price}) == null || ($F{qty}) == null) ? null : "
                                   "new java.lang.Double((" + kPriceNum + ") * (" + kQtyNum + ")))";
const std::string kAbsPrice = "(($F{price}) == null ? null : java.lang.Double.valueOf("
                              "java.lang.Math.abs(" + kPriceNum + ")))";

struct Case {
  const char* formula;
  const char* type;
  std::string want;
};

// In Total / 2, Total is found among the calculated fields and becomes $V{Total}, and the literal
// 2 becomes 2.0, so the division is done on doubles. The null test covers Total alone because a
// literal cannot be null. With Total = 5 the Java gives 2.5.
TEST(CalcExpr, WorkedExamples) {
  const Report r = SampleReport();
  const Case cases[] = {
      {"price * qty", "Decimal", kPriceTimesQty},
      {"Total / 2", "Decimal",
       "((($V{Total}) == null) ? null : new java.lang.Double((((java.lang.Number)($V{Total}))"
       ".doubleValue()) / (2.0)))"},
      {"-qty", "Decimal",
       "(($F{qty}) == null ? null : new java.lang.Double(-(" + kQtyNum + ")))"},
      // abs is null-safe, so its value is an object that may be null.
      {"abs(price) + 1", "Decimal",
       "(((" + kAbsPrice + ") == null) ? null : new java.lang.Double((((java.lang.Number)(" +
           kAbsPrice + ")).doubleValue()) + (1.0)))"},
      {"upper(name)", "Text", "(($F{name}) == null ? null : ($F{name}).toString().toUpperCase())"},
      {"price", "Integer",
       "(($F{price}) == null ? null : new java.lang.Integer(((java.lang.Number)($F{price}))"
       ".intValue()))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ok(Compile(r, c.formula, c.type)), c.want) << c.formula;
  }
}

// A zero divisor gives null, not infinity: a literal zero puts true into the null test, and a
// field divisor gets an extra == 0.0 test. For price * qty as Integer the product is computed as a
// double and cut by intValue() last, so 2.5 * 3 gives 7. White space includes tabs, line ends and
// the single byte A0.
TEST(CalcExpr, EdgeCasesThatCompile) {
  Report r = SampleReport();
  const Case cases[] = {
      {"price = qty", "Boolean",
       "((($F{price}) == null || ($F{qty}) == null) ? null : java.lang.Boolean.valueOf((" +
           kPriceNum + ") == (" + kQtyNum + ")))"},
      {"5. * 2", "Decimal", "new java.lang.Double((5.0) * (2.0))"},
      {".5 + 1", "Decimal", "new java.lang.Double((0.5) + (1.0))"},
      {"qty / 0", "Decimal",
       "((($F{qty}) == null || true) ? null : new java.lang.Double((" + kQtyNum + ") / (0.0)))"},
      {"qty / price", "Decimal",
       "((($F{qty}) == null || ($F{price}) == null || " + kPriceNum +
           " == 0.0) ? null : new java.lang.Double((" + kQtyNum + ") / (" + kPriceNum + ")))"},
      {"price * qty", "Integer",
       "((" + kPriceTimesQty + ") == null ? null : new java.lang.Integer(((java.lang.Number)(" +
           kPriceTimesQty + ")).intValue()))"},
      {"price", "number",
       "(($F{price}) == null ? null : new java.lang.Double(((java.lang.Number)($F{price}))"
       ".doubleValue()))"},
      // An unknown result type is declared as text, so the value is made one.
      {"price", "Money", "com.orvane.map.OrvaneFunctions.toStringValue($F{price})"},
      {"name + \"!\"", "Text", "(($F{name} + \"!\") == null ? null : ($F{name} + \"!\").toString())"},
      {"  price\t*\xA0qty\r\n", "Decimal", kPriceTimesQty},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ok(Compile(r, c.formula, c.type)), c.want) << c.formula;
  }

  // A calculated field wins over a dataset field of the same name.
  r.fields.push_back({"f5", "Total", "java.lang.Double", "double", ""});
  EXPECT_EQ(Ok(Compile(r, "Total", "Decimal")),
            "(($V{Total}) == null ? null : new java.lang.Double(((java.lang.Number)($V{Total}))"
            ".doubleValue()))");
}

// Function names are matched without regard to case but echoed as typed, while field names are
// case-sensitive, so Price is unknown although price exists. Comparisons do not chain: after price
// < qty the leftover < 3 makes the formula invalid. The word sum followed by a bracket is an
// aggregate call; alone it is looked up as a field.
TEST(CalcExpr, Failures) {
  const Report r = SampleReport();
  struct Fail {
    const char* formula;
    std::string_view kind;
    std::string message;
  };
  // An unclosed call is a missing parenthesis only once an argument is complete: upper(name, still
  // waits for its next argument and is an invalid expression. Net * 2 fails because Compile passes
  // Net as the field being edited.
  const Fail cases[] = {
      {"", CalcErrorInvalidExpression, "Invalid expression"},
      {"   ", CalcErrorInvalidExpression, "Invalid expression"},
      {"price +", CalcErrorInvalidExpression, "Invalid expression"},
      {"price qty", CalcErrorInvalidExpression, "Invalid expression"},
      {"price < qty < 3", CalcErrorInvalidExpression, "Invalid expression"},
      {"price == qty", CalcErrorInvalidExpression, "Invalid expression"},
      {"price <> qty", CalcErrorInvalidExpression, "Invalid expression"},
      {"price % 2", CalcErrorInvalidExpression, "Invalid expression"},
      {"(price", CalcErrorMissingParenthesis, "Missing parenthesis"},
      {"upper(name", CalcErrorMissingParenthesis, "Missing parenthesis"},
      {"upper(name qty)", CalcErrorMissingParenthesis, "Missing parenthesis"},
      {"upper(name,", CalcErrorInvalidExpression, "Invalid expression"},
      {"Upper()", CalcErrorInvalidExpression, "Upper() expects 1 argument(s)"},
      {"IfNull(price)", CalcErrorInvalidExpression, "IfNull() expects 2 argument(s)"},
      {"coalesce()", CalcErrorInvalidExpression, "coalesce() requires at least one argument"},
      {"ROUND(price, 1, 2)", CalcErrorInvalidExpression, "ROUND() expects 1 or 2 argument(s)"},
      {"round()", CalcErrorInvalidExpression, "round() expects 1 or 2 argument(s)"},
      {"frobnicate(price)", CalcErrorInvalidExpression, "Unknown function frobnicate()"},
      {"sum(price)", CalcErrorInvalidExpression,
       "Aggregate functions (SUM/AVG/COUNT/\u2026) belong in Summary Expressions, not Calculated "
       "Fields"},
      {"sum", CalcErrorUnknownField, "Unknown field \u201csum\u201d"},
      {"upper(Price)", CalcErrorUnknownField, "Unknown field \u201cPrice\u201d"},
      {"Net * 2", CalcErrorInvalidExpression, "Invalid expression"},
      {"1.2.3", CalcErrorInvalidExpression, "Invalid expression"},
      {"'open", CalcErrorInvalidExpression, "Invalid expression"},
      {"\"ends in a backslash\\", CalcErrorInvalidExpression, "Invalid expression"},
      {"price * #", CalcErrorInvalidExpression, "Invalid expression"},
  };
  for (const auto& c : cases) {
    const auto res = Compile(r, c.formula);
    // Ends the test if a formula compiles, since error() may be read only on a failed result. The
    // streamed *res is evaluated only when the assertion fails, that is, when there is a value.
    ASSERT_FALSE(res) << c.formula << " gave " << *res;
    EXPECT_EQ(res.error().kind, c.kind) << c.formula;
    EXPECT_EQ(res.error().message, c.message) << c.formula;
  }

  // Without a report no name resolves.
  const auto none = CompileCalculatedExpressionLang("price", nullptr, "", "Decimal", "calc");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Unknown field \u201cprice\u201d");
  EXPECT_EQ(CalcExprErrorText(nullptr), "invalid expression");
  EXPECT_EQ(CalcExprErrorText(&none.error()), "Unknown field \u201cprice\u201d");
}

// Literals leave the parser as Java text in double quotes, whichever quote the formula used. So \'
// loses its backslash, an inner double quote gains one, and a real tab is written as backslash t,
// while an escape already spelled as backslash n is kept.
TEST(CalcExpr, StringLiterals) {
  struct Lit {
    const char* source;
    const char* java;
  };
  const Lit cases[] = {
      {R"('It\'s')", R"("It's")"},
      {R"("\n")", R"("n")"},
      {R"("say "hi"")", nullptr},  // the literal ends at the second quote
      {R"('a "b"')", R"("a \"b\"")"},
      {"\"tab\there\"", R"("tab\there")"},
  };
  for (const auto& c : cases) {
    calcParser p(c.source, nullptr, "", false);
    auto node = p.parseComparison();
    ASSERT_TRUE(node) << c.source;
    // atEnd only compares the position with the length, so trailing blanks would count as leftover
    // text without this call.
    p.skipSpace();
    // For "say "hi"" the parser returns the literal "say " and stops at hi. The row must be left
    // here, because node->text cannot be compared with a null pointer.
    if (c.java == nullptr) {
      EXPECT_FALSE(p.atEnd()) << c.source;
      continue;
    }
    EXPECT_TRUE(p.atEnd()) << c.source;
    EXPECT_EQ(node->kind, calcLiteral);
    EXPECT_TRUE(node->isString);
    EXPECT_EQ(node->text, c.java) << c.source;
  }
}

// Comparisons and the text and number functions never fail on a missing value, and every value
// reaches the variable boxed in the result type's class.
TEST(CalcExpr, NullSafeAndBoxed) {
  const Report r = SampleReport();
  // Math.round gives a long for a double, so the Integer rows need an (int) cast before
  // Integer.valueOf and the Long row needs none.
  const std::string priceRound = "java.lang.Math.round(" + kPriceNum + ")";
  // Equality on a text or boolean field uses Objects.equals, so a null name is simply not equal to
  // "Bob"; numeric and ordering comparisons give null when a side is null. Numbers are compared as
  // doubles, which matters for qty = 1000, since == on two boxed Integers compares references.
  // coalesce ends at the first argument that cannot be null: in coalesce(qty, 010, 3000000000) the
  // 010 becomes 10.0, where Java would read octal 8, and the last argument is dropped.
  const Case cases[] = {
      {"name = \"Bob\"", "Boolean",
       "java.lang.Boolean.valueOf(java.util.Objects.equals($F{name}, \"Bob\"))"},
      {"name != \"Bob\"", "Boolean",
       "java.lang.Boolean.valueOf(!java.util.Objects.equals($F{name}, \"Bob\"))"},
      {"flag = true", "Boolean", "java.lang.Boolean.valueOf(java.util.Objects.equals($F{flag}, true))"},
      {"qty > 5", "Boolean",
       "((($F{qty}) == null) ? null : java.lang.Boolean.valueOf((" + kQtyNum + ") > (5.0)))"},
      {"qty >= price", "Boolean",
       "((($F{qty}) == null || ($F{price}) == null) ? null : java.lang.Boolean.valueOf((" + kQtyNum +
           ") >= (" + kPriceNum + ")))"},
      {"qty = 1000", "Boolean",
       "((($F{qty}) == null) ? null : java.lang.Boolean.valueOf((" + kQtyNum + ") == (1000.0)))"},
      {"name < \"M\"", "Boolean",
       "((($F{name}) == null) ? null : java.lang.Boolean.valueOf(((java.lang.Comparable)($F{name}))"
       ".compareTo(\"M\") < 0))"},
      {"trim(name)", "Text", "(($F{name}) == null ? null : ($F{name}).toString().trim())"},
      {"lower(name)", "Text", "(($F{name}) == null ? null : ($F{name}).toString().toLowerCase())"},
      {"length(name)", "Integer",
       "(($F{name}) == null ? null : new java.lang.Integer(($F{name}).toString().length()))"},
      {"upper(\"x\")", "Text", "(\"x\").toString().toUpperCase()"},
      {"upper(5)", "Text", "(((java.lang.Object)(5))).toString().toUpperCase()"},
      {"abs(price)", "Decimal",
       "((" + kAbsPrice + ") == null ? null : new java.lang.Double(((java.lang.Number)(" +
           kAbsPrice + ")).doubleValue()))"},
      {"round(price)", "Integer",
       "(($F{price}) == null ? null : (java.lang.Integer.valueOf((int) " + priceRound + ")))"},
      {"round(price)", "Long",
       "(($F{price}) == null ? null : (java.lang.Long.valueOf(" + priceRound + ")))"},
      {"(round(price))", "Integer",
       "(($F{price}) == null ? null : (java.lang.Integer.valueOf((int) " + priceRound + ")))"},
      {"round(2.5)", "Integer",
       "java.lang.Integer.valueOf((int) java.lang.Math.round(((java.lang.Number)(2.5)).doubleValue()))"},
      {"abs(-3)", "Decimal",
       "java.lang.Double.valueOf((double) java.lang.Math.abs(((java.lang.Number)(new "
       "java.lang.Double(-(3.0)))).doubleValue()))"},
      {"5", "Decimal", "java.lang.Double.valueOf((double) 5.0)"},
      {"5", "Integer", "java.lang.Integer.valueOf((int) 5.0)"},
      {"5", "Long", "java.lang.Long.valueOf((long) 5.0)"},
      {"5", "Text", "java.lang.String.valueOf(5)"},
      {"5", "Money", "java.lang.String.valueOf(5)"},
      {"5", "Boolean", "com.orvane.map.OrvaneFunctions.toBoolean(5)"},
      {"TRUE", "Boolean", "java.lang.Boolean.valueOf(true)"},
      {"false", "Text", "java.lang.String.valueOf(false)"},
      {"null", "Decimal", "null"},
      {"ifnull(qty, 0)", "Integer",
       "(((($F{qty}) == null ? (java.lang.Object)(0) : ($F{qty}))) == null ? null : new "
       "java.lang.Integer(((java.lang.Number)((($F{qty}) == null ? (java.lang.Object)(0) : "
       "($F{qty})))).intValue()))"},
      {"ifnull(7, qty)", "Integer", "java.lang.Integer.valueOf((int) 7)"},
      {"coalesce(name)", "Text", "(($F{name}) == null ? null : ($F{name}).toString())"},
      {"coalesce(name, \"-\")", "Text",
       "(((($F{name}) != null ? (java.lang.Object)($F{name}) : (\"-\"))) == null ? null : "
       "((($F{name}) != null ? (java.lang.Object)($F{name}) : (\"-\"))).toString())"},
      // Leading zeros and numbers beyond int would not be read as written by Java.
      {"coalesce(qty, 010, 3000000000)", "Decimal",
       "(((($F{qty}) != null ? (java.lang.Object)($F{qty}) : (10.0))) == null ? null : new "
       "java.lang.Double(((java.lang.Number)((($F{qty}) != null ? (java.lang.Object)($F{qty}) : "
       "(10.0)))).doubleValue()))"},
      {"to_integer(name)", "Integer", "com.orvane.map.OrvaneFunctions.toInteger($F{name})"},
      {"to_string(qty)", "Text", "com.orvane.map.OrvaneFunctions.toStringValue($F{qty})"},
      {"to_date(name)", "Date", "com.orvane.map.OrvaneFunctions.toDate($F{name})"},
      {"to_timestamp(name)", "DateTime", "com.orvane.map.OrvaneFunctions.toTimestamp($F{name})"},
      {"to_boolean(name)", "Text",
       "((com.orvane.map.OrvaneFunctions.toBoolean($F{name})) == null ? null : "
       "(com.orvane.map.OrvaneFunctions.toBoolean($F{name})).toString())"},
      {"upper(name) + \" \" + trim(name)", "Text",
       "(((($F{name}) == null ? null : ($F{name}).toString().toUpperCase()) + \" \" + (($F{name}) "
       "== null ? null : ($F{name}).toString().trim())) == null ? null : ((($F{name}) == null ? "
       "null : ($F{name}).toString().toUpperCase()) + \" \" + (($F{name}) == null ? null : "
       "($F{name}).toString().trim())).toString())"},
  };
  for (const auto& c : cases) {
    // The language is named because NormalizeCalcLanguage takes an unnamed formula with to_string(
    // for Java, and these rows must reach the calc parser. The type goes into the message since
    // one formula occurs with several types.
    EXPECT_EQ(Ok(CompileCalculatedExpressionLang(c.formula, &r, "Net", c.type, "calc")), c.want)
        << c.formula << " as " << c.type;
  }
}

// Rounding to places goes through the decimal text of the double, so the digits a user sees are
// the ones rounded: 1.005 becomes exactly that BigDecimal and HALF_UP gives 1.01, where the binary
// value, slightly below 1.005, would give 1.00.
TEST(CalcExpr, RoundWithPlaces) {
  const Report r = SampleReport();
  // The emitted Java does not assume that the places are a number: it tests the class at run time
  // and parses anything else as text. The cast to Object is there because instanceof wants a
  // reference, not the primitive 2.
  const std::string s = "(java.lang.Object)(2)";
  const std::string want =
      "(($F{price}) == null ? null : (java.lang.Double.valueOf(new java.math.BigDecimal("
      "java.lang.String.valueOf(((java.lang.Number)($F{price})).doubleValue())).setScale(((" + s +
      ") instanceof java.lang.Number ? ((java.lang.Number)(" + s +
      ")).intValue() : java.lang.Integer.parseInt((" + s +
      ").toString())), java.math.RoundingMode.HALF_UP).doubleValue())))";
  EXPECT_EQ(Ok(CompileCalculatedExpressionLang("round(price, 2)", &r, "", "Decimal", "calc")), want);
  // A primitive first argument is boxed for the null test.
  const auto lit = CompileCalculatedExpressionLang("round(2.345, 2)", &r, "", "Decimal", "calc");
  ASSERT_TRUE(lit);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest uncompared.
  EXPECT_EQ(lit->rfind("((((java.lang.Object)(2.345))) == null ? null : ", 0), 0u) << *lit;
}

// Spellings are trimmed and compared without regard to case, yet an unknown one comes back exactly
// as given, blanks included, and counts as text in both lookups. Data types are coarser than
// classes: Long shares integer with Integer, and DateTime shares date with Date.
TEST(CalcExpr, ResultTypes) {
  struct Row {
    const char* in;
    const char* type;
    const char* javaClass;
    const char* dataType;
  };
  const Row rows[] = {
      {"", "Decimal", "java.lang.Double", "double"},
      {" INT ", "Integer", "java.lang.Integer", "integer"},
      {"integer", "Integer", "java.lang.Integer", "integer"},
      {"Long", "Long", "java.lang.Long", "integer"},
      {"string", "Text", "java.lang.String", "text"},
      {"Text", "Text", "java.lang.String", "text"},
      {"bool", "Boolean", "java.lang.Boolean", "boolean"},
      {"date", "Date", "java.util.Date", "date"},
      {"BigDecimal", "Decimal", "java.lang.Double", "double"},
      {"number", "Decimal", "java.lang.Double", "double"},
      {"float", "Decimal", "java.lang.Double", "double"},
      {"Date & Time", "DateTime", "java.sql.Timestamp", "date"},
      {"date and time", "DateTime", "java.sql.Timestamp", "date"},
      {"timestamp", "DateTime", "java.sql.Timestamp", "date"},
      {" Money ", " Money ", "java.lang.String", "text"},
      {"  ", "  ", "java.lang.String", "text"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(NormalizeCalcResultType(r.in), r.type) << "[" << r.in << "]";
    EXPECT_EQ(JavaClassForCalcType(r.in), r.javaClass) << "[" << r.in << "]";
    EXPECT_EQ(DataTypeForCalcType(r.in), r.dataType) << "[" << r.in << "]";
  }
}

// A known language name decides by itself, so calc with Math.abs(1) stays calc. An unknown one
// such as python is ignored and the formula's look decides. That look is matched narrowly: newer
// is not new, and to_string( counts as Java while the mixed-case To_String( does not.
TEST(CalcExpr, LanguageChoice) {
  struct Row {
    const char* language;
    const char* expression;
    const char* want;
  };
  const Row rows[] = {
      {" Simple ", "$F{a}", "calc"},  {"DSL", "", "calc"},
      {"calc", "Math.abs(1)", "calc"}, {"JASPER", "a + b", "java"},
      {"java", "", "java"},            {"", "a + b", "calc"},
      {"", "", "calc"},                {"python", "$V{x} * 2", "java"},
      {"", "TO_DATE(d)", "java"},      {"", "to_string(d)", "java"},
      {"", "To_String(d)", "calc"},    {"", "new Thing()", "java"},
      {"", "x instanceof y", "java"},  {"", "newer", "calc"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(NormalizeCalcLanguage(r.language, r.expression), r.want)
        << r.language << " / " << r.expression;
  }
  // A Java formula goes to the macro expander, whatever the result type.
  const Report rep = SampleReport();
  // The text is trimmed but gets no conversion to Integer; for Java formulas
  // CompiledCalculatedVariables adds that step with NullSafeCast.
  EXPECT_EQ(Ok(CompileCalculatedExpressionLang(" $F{price} * 2 ", &rep, "", "Integer", "")),
            "$F{price} * 2");
}

TEST(CalcExpr, AggregateMode) {
  const Report r = SampleReport();
  // parseComparison returns after one expression, so whoever calls it must reject leftover text.
  // For SUM(price) ) the parser itself succeeds and the error comes from this lambda.
  auto parse = [&](std::string_view text) -> CalcResult<calcNode> {
    calcParser p(text, &r, "", true);
    auto node = p.parseComparison();
    if (!node) return node;
    p.skipSpace();
    if (!p.atEnd()) return std::unexpected(CalcExprError{"invalid_expression", "Invalid expression"});
    return node;
  };

  auto sum = parse("SUM(price) / count( * )");
  ASSERT_TRUE(sum) << sum.error().message;
  ASSERT_EQ(sum->kind, calcBinary);
  EXPECT_EQ(sum->children[0].kind, calcAggregate);
  EXPECT_EQ(sum->children[0].text, "Sum");
  EXPECT_EQ(sum->children[0].aggField, "price");
  EXPECT_EQ(sum->children[1].text, "Count");
  EXPECT_EQ(sum->children[1].aggField, "*");
  // Aggregate nodes left in the tree come out as variables named after calculation and field. The
  // divisor also gets a zero test, so a count of 0 makes the result null.
  EXPECT_EQ(finishCalcExpr(*sum, &r, "Decimal"),
            "((($V{Sum_price}) == null || ($V{Count_*}) == null || ((java.lang.Number)($V{Count_*}))"
            ".doubleValue() == 0.0) ? null : new java.lang.Double((((java.lang.Number)($V{Sum_price}))"
            ".doubleValue()) / (((java.lang.Number)($V{Count_*})).doubleValue())))");

  for (const char* ok : {"avg(Total)", "Minimum(name)", "highest(qty) + 1", "lowest(price) > 2"}) {
    EXPECT_TRUE(parse(ok)) << ok;
  }

  struct Fail {
    const char* text;
    std::string message;
  };
  // How far the parser gets decides the message: SUM( ends before a field name and asks for one,
  // while SUM(price has its name and lacks the bracket.
  const Fail fails[] = {
      {"price * 2", "Row field \u201cprice\u201d is not allowed; wrap it in SUM/AVG/COUNT/MIN/MAX"},
      {"AVG(*)", "AVG(*) is not supported; use COUNT(*)"},
      {"upper(name)", "Unknown aggregate function upper(); use SUM, AVG, COUNT, MIN, or MAX"},
      {"SUM(1)", "SUM() expects a field name or *"},
      {"SUM()", "SUM() expects a field name"},
      {"SUM(", "SUM() expects a field name"},
      {"SUM(nope)", "Unknown field \u201cnope\u201d"},
      {"SUM(price", "Missing parenthesis"},
      {"SUM(price) )", "Invalid expression"},
  };
  for (const auto& f : fails) {
    auto res = parse(f.text);
    ASSERT_FALSE(res) << f.text;
    EXPECT_EQ(res.error().message, f.message) << f.text;
  }

  // Rewritten aggregates: a text-valued one joins texts, a numeric one is a nullable number.
  calcNode text{calcLiteral, "$V{Lowest_name}", {}, true, false, ""};
  // The + node is built with both type flags false; its operands are the ones marked as text.
  calcNode plus{calcBinary, "+", {text, calcNode{calcLiteral, "\"!\"", {}, true, false, ""}}, false,
                false, ""};
  EXPECT_EQ(finishCalcExpr(plus, &r, "Text"),
            "(($V{Lowest_name} + \"!\") == null ? null : ($V{Lowest_name} + \"!\").toString())");
  // Although its kind is calcLiteral, this value can be null at run time, so it gets the null test
  // that the plain 2 goes without. With 3 in Sum_qty the Java gives 6.0.
  calcNode num{calcLiteral, "$V{Sum_qty}", {}, false, true, ""};
  calcNode times{calcBinary, "*", {num, calcNode{calcLiteral, "2", {}, false, true, ""}}, false,
                 false, ""};
  EXPECT_EQ(finishCalcExpr(times, &r, "Decimal"),
            "((($V{Sum_qty}) == null) ? null : new java.lang.Double((((java.lang.Number)($V{Sum_qty}))"
            ".doubleValue()) * (2.0)))");
}

}  // namespace
}  // namespace orvane::model
