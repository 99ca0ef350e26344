/*
 * Checks the compiled Java text and the error messages character by character, without running any
 * Java. It climbs the same layers as the code: operator names, one condition, the joins within a
 * rule, then first match and visibility across rules. Conditions are tried against a report with
 * typed fields, while the rule and visibility tests pass no report, so each name there is a text
 * field and the expected text stays short. A change in spacing or brackets of the output breaks
 * these tests even if the Java means the same.
 */
#include "model/conditional_formats.h"

#include <gtest/gtest.h>

#include "model/calculated_fields.h"
#include "model/new_report.h"

namespace orvane::model {
namespace {

// A report with a field for each kind of comparison: two numbers, a boolean, a date, a text and
// one with a blank class, which has to fall back to text. The variable and the calculated field
// are there to be read as $V{...}.
Report Typed() {
  Report r = NewReport("r");
  r.fields = {Field{"", "amount", "java.math.BigDecimal", "double", ""},
              Field{"", "qty", "java.lang.Integer", "integer", ""},
              Field{"", "active", "java.lang.Boolean", "boolean", ""},
              Field{"", "day", "java.sql.Date", "date", ""},
              Field{"", "name", "java.lang.String", "text", ""},
              Field{"", "untyped", "", "", ""}};
  Variable total;
  total.name = "Sum_qty_Report";
  total.class_ = "java.lang.Integer";
  total.calculation = "Sum";
  r.variables.push_back(total);
  // The type "Decimal" has to map to a numeric Java class, because the cases on "net" expect a
  // doubleValue() comparison.
  EXPECT_TRUE(UpsertCalculatedField(r, CalculatedField{"", "net", "amount * 2", "Decimal", ""}));
  return r;
}

// Takes JSON text, so a string value needs quotes of its own: "5" is the number 5 and "\"5\"" the
// string. An empty text stands for an absent value.
std::optional<json::Value> V(std::string_view jsonText) {
  if (jsonText.empty()) return std::nullopt;
  return json::Value::parse(jsonText);
}

// Besides the aliases, an unknown word must come back trimmed with its case kept, and a blank one
// must come back empty.
TEST(ConditionalFormats, OperatorAliases) {
  struct Case {
    std::string in, want;
  } cases[] = {{" EQ ", "="},           {"<>", "!="},         {"not equals", "!="},
               {">=", ">="},            {"Contain", "contains"}, {"starts_with", "startsWith"},
               {"Ends With", "endsWith"}, {"Is Not Null", "isNotNull"}, {"is_null", "isNull"},
               {" Between ", "Between"}, {"  ", ""}};
  for (const auto& c : cases) EXPECT_EQ(NormalizeConditionalFormatOperator(c.in), c.want) << c.in;
}

TEST(ConditionalFormats, OneCondition) {
  const Report typed = Typed();
  // One table serves successes and refusals. Value pairs show where the form matters: 12345678901
  // gains ".0" to be a Java literal, "08" loses its zero, and " Oslo " is trimmed for "!=" while
  // "a b " keeps its space for "contains".
  struct Case {
    std::string field, op, value;  // value as JSON, empty for absent
    // False passes no report. Then even "qty" is a text field, and "<=" on it is refused.
    bool withReport;
    std::string want;  // the Java text, or the error message
    bool ok;
  } cases[] = {
      {"amount", ">", "\" 12.5 \"", true,
       "($F{amount} != null && ((java.lang.Number)($F{amount})).doubleValue() > 12.5)", true},
      {"qty", "=", "5", true,
       "($F{qty} != null && ((java.lang.Number)($F{qty})).doubleValue() == 5)", true},
      {"qty", "<", "12345678901", true,
       "($F{qty} != null && ((java.lang.Number)($F{qty})).doubleValue() < 12345678901.0)", true},
      {"qty", ">", "\"08\"", true,
       "($F{qty} != null && ((java.lang.Number)($F{qty})).doubleValue() > 8)", true},
      {"net", ">=", "2.50", true,
       "($V{net} != null && ((java.lang.Number)($V{net})).doubleValue() >= 2.5)", true},
      {"Sum_qty_Report", "!=", "0", true,
       "($V{Sum_qty_Report} != null && ((java.lang.Number)($V{Sum_qty_Report})).doubleValue() != "
       "0)",
       true},
      {"amount", ">", "\"abc\"", true, "invalid numeric value \"abc\"", false},
      {"amount", ">", "\"NaN\"", true, "invalid numeric value \"NaN\"", false},
      {"amount", ">", "\" \"", true, "numeric value required", false},
      {"amount", "=", "", true, "numeric value required", false},
      {"amount", "=", "true", true, "invalid numeric value \"true\"", false},
      {"active", "=", "\"Yes\"", true,
       "($F{active} != null && ((java.lang.Boolean)($F{active})).booleanValue() == true)", true},
      {"active", "!=", "0", true,
       "($F{active} != null && ((java.lang.Boolean)($F{active})).booleanValue() != false)", true},
      {"active", "=", "\"maybe\"", true, "invalid boolean value \"maybe\"", false},
      {"active", "=", "2", true, "invalid boolean value \"2\"", false},
      {"active", ">", "true", true, "operator \">\" needs a numeric or date field", false},
      {"day", "=", "\"2024-01-31\"", true,
       "($F{day} != null && ((java.util.Date)($F{day})).getTime() == "
       "java.sql.Date.valueOf(\"2024-01-31\").getTime())",
       true},
      {"day", "<", "\"2024-01-31T08:30\"", true,
       "($F{day} != null && ((java.util.Date)($F{day})).getTime() < "
       "java.sql.Timestamp.valueOf(\"2024-01-31 08:30:00\").getTime())",
       true},
      {"day", ">", "\"31.01.2024\"", true, "invalid date value \"31.01.2024\"", false},
      {"day", "=", "\"2024-13-01\"", true, "invalid date value \"2024-13-01\"", false},
      {"day", "=", "", true, "date value required", false},
      // Text comparisons: the value is trimmed for equality and kept for the text operators.
      {"untyped", "=", "5", true,
       "($F{untyped} != null && ($F{untyped}).toString().equals(\"5\"))", true},
      {"name", "!=", "\" Oslo \"", true,
       "($F{name} != null && !($F{name}).toString().equals(\"Oslo\"))", true},
      {"name", "contains", "\"a b \"", true,
       "($F{name} != null && ($F{name}).toString().contains(\"a b \"))", true},
      {"name", "starts with", "5", true,
       "($F{name} != null && ($F{name}).toString().startsWith(\"5\"))", true},
      {"name", ">", "5", true, "operator \">\" needs a numeric or date field", false},
      {"qty", "<=", "3", false, "operator \"<=\" needs a numeric or date field", false},
      {"name", "Is Not Null", "\"ignored\"", true, "($F{name} != null)", true},
      {"net", "isnull", "", true, "($V{net} == null)", true},
      {"name", " between ", "1", true, "unsupported operator \" between \"", false},
      {" ", "=", "1", true, "condition field is required", false},
      {"name", " ", "1", true, "condition operator is required", false},
  };
  for (const auto& c : cases) {
    auto got = CompileConditionalFormatCondition(c.field, c.op, V(c.value), "",
                                                 c.withReport ? &typed : nullptr);
    const std::string what = c.field + " " + c.op + " " + c.value;
    // The outcome is settled before the texts are compared, and a wrong one stops the test. The
    // conditional reads error() just when there is no value.
    ASSERT_EQ(got.has_value(), c.ok) << what << ": " << (got ? *got : got.error().message());
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << what;
  }
}

// An equality condition with a string value. The join belongs after this condition, linking it to
// the one that follows.
ConditionalFormatCondition Cond(std::string field, std::string value, std::string join = "") {
  ConditionalFormatCondition c;
  c.field = std::move(field);
  c.operator_ = "=";
  c.value = json::Value(std::move(value));
  c.join = std::move(join);
  return c;
}

// The text expected from Cond when there is no report. The value goes in without escaping, so use
// plain values that need none.
std::string Eq(const std::string& field, const std::string& value) {
  return "($F{" + field + "} != null && ($F{" + field + "}).toString().equals(\"" + value +
         "\"))";
}

// With "and" then "or" the result is "((a && b) || c)"; with "or" then blank it is "((a || b) &&
// c)", where Java's own precedence would group b with c. The third case shows that joins are not
// trimmed: " or" with its leading space counts as "and".
TEST(ConditionalFormats, JoinsFoldFromTheLeft) {
  struct Case {
    std::string join1, join2, want;
  } cases[] = {
      {"and", "OR", "((" + Eq("a", "1") + " && " + Eq("b", "2") + ") || " + Eq("c", "3") + ")"},
      {"Or", "", "((" + Eq("a", "1") + " || " + Eq("b", "2") + ") && " + Eq("c", "3") + ")"},
      {" or", "or", "((" + Eq("a", "1") + " && " + Eq("b", "2") + ") || " + Eq("c", "3") + ")"},
  };
  for (const auto& c : cases) {
    ConditionalFormatRule rule;
    // The last condition carries "or" on purpose: nothing follows it, so it must leave no trace in
    // the result.
    rule.conditions = {Cond("a", "1", c.join1), Cond("b", "2", c.join2), Cond("c", "3", "or")};
    auto got = CompileConditionalFormatRuleConditions(nullptr, rule);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want) << c.join1 << "/" << c.join2;
  }
  // A rule without conditions is an error, not a rule that always matches. The visibility test
  // relies on this for its refused rule.
  EXPECT_EQ(CompileConditionalFormatRuleConditions(nullptr, ConditionalFormatRule{})
                .error()
                .message(),
            "rule has no conditions");
}

ConditionalFormatRule Rule(std::string field, std::string value) {
  ConditionalFormatRule r;
  r.conditions = {Cond(std::move(field), std::move(value))};
  return r;
}

TEST(ConditionalFormats, FirstMatchAndVisibility) {
  // A blank condition gives "false" whatever came before it, a lone condition is trimmed and gets
  // no brackets, and a blank earlier entry leaves no guard behind.
  EXPECT_EQ(CompileFirstMatchCondition("  ", {"x"}), "false");
  EXPECT_EQ(CompileFirstMatchCondition(" c ", {}), "c");
  EXPECT_EQ(CompileFirstMatchCondition("c", {"e1", " ", "e2"}), "!(e1) && !(e2) && (c)");

  ConditionalFormatRule bold = Rule("a", "1");
  bold.bold = true;
  ConditionalFormatRule hide = Rule("b", "2");
  hide.visible = false;
  ConditionalFormatRule hide2 = Rule("c", "3");
  hide2.visible = false;
  ConditionalFormatRule shown = Rule("d", "4");
  shown.visible = true;
  shown.textColor = " #FF0000 ";

  // Neither rule hides, so no print-when text is written, although one of them sets visible to
  // true.
  auto none = CompileConditionalVisibilityExpression({bold, shown}, nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
  auto one = CompileConditionalVisibilityExpression({hide}, nullptr);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, "!(" + Eq("b", "2") + ")");
  // A row the styling rule matches first stays visible.
  auto two = CompileConditionalVisibilityExpression({bold, hide, hide2}, nullptr);
  ASSERT_TRUE(two);
  // The first hide is guarded by the styling rule alone, the second by the styling rule and the
  // first hide. For a = 1 both halves are false, so the outer negation shows the element.
  EXPECT_EQ(*two, "!((!(" + Eq("a", "1") + ") && (" + Eq("b", "2") + ") || !(" + Eq("a", "1") +
                      ") && !(" + Eq("b", "2") + ") && (" + Eq("c", "3") + ")))");
  // Has no conditions, so it cannot compile. Although it would hide and stands first, it must add
  // neither a hide nor a guard, which makes the result equal to that of the hiding rule alone.
  ConditionalFormatRule broken;
  broken.visible = false;
  // A refused rule is left out; the element keeps its other rules.
  auto kept = CompileConditionalVisibilityExpression({broken, hide}, nullptr);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, *one);

  // Blanks around a colour do not make it blank, and hiding by itself is not a style.
  EXPECT_TRUE(HasStyleOverrides(shown));
  EXPECT_FALSE(HasStyleOverrides(hide));
  EXPECT_TRUE(HidesElement(hide));
  EXPECT_FALSE(HidesElement(shown));
  EXPECT_EQ(StyleRules({bold, hide, shown}).size(), 2u);
  // The copy differs from bold in its scope. The hiding rule leaves its scope at the default,
  // which has to count as the element's, so each filter keeps one of the two.
  ConditionalFormatRule row = bold;
  row.scope = "row";
  EXPECT_EQ(ElementRules({row, hide}).size(), 1u);
  EXPECT_EQ(RowRules({row, hide}).size(), 1u);
}

TEST(ConditionalFormats, JavaClasses) {
  // Blanks around a class name are ignored, but the name must otherwise match in full: "Boolean"
  // without its package is refused below.
  for (const char* c : {" int ", "java.lang.Integer", "java.math.BigDecimal", "double"}) {
    EXPECT_TRUE(IsNumericJavaClass(c)) << c;
  }
  for (const char* c : {"java.math.BigInteger", "char", "java.lang.String", ""}) {
    EXPECT_FALSE(IsNumericJavaClass(c)) << c;
  }
  EXPECT_TRUE(isBooleanJavaClass(" boolean"));
  EXPECT_FALSE(isBooleanJavaClass("Boolean"));
}

}  // namespace
}  // namespace orvane::model
