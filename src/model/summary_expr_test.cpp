/*
 * Checks how summary expressions, formulas over aggregates such as SUM(Sales) / COUNT(*), are
 * turned into report variables. An expression needs one total variable for each distinct aggregate
 * and one result variable that reads them as $V{name}, so the tests look at names, classes, list
 * order and sharing of these. Adding also places a field with a label, which must follow renames
 * and go away on delete. Failing calls are checked against the serialised report, since they may
 * not leave half of their work behind.
 */
#include "model/summary_expr.h"

#include <gtest/gtest.h>

#include "model/bands.h"
#include "model/groups.h"
#include "model/scope.h"
#include "model/new_report.h"
#include "model/totals.h"

namespace orvane::model {
namespace {

// Starts with no variables, groups or elements, so the tests can count exactly what an expression
// adds. Two numeric and two text fields cover both arithmetic and text aggregates.
Report Shop() {
  Report r = NewReport("Shop");
  r.fields = {Field{"", "Sales", "java.lang.Double", "double", ""},
              Field{"", "Persons", "java.lang.Integer", "integer", ""},
              Field{"", "city", "java.lang.String", "text", ""},
              Field{"", "region", "java.lang.String", "text", ""}};
  return r;
}

// An empty id asks for a new expression, while passing an existing one makes the upsert an update.
// The scope stays unset, which ends up as "Report".
SummaryExpression Expr(std::string name, std::string formula, std::string id = "") {
  SummaryExpression e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.expression = std::move(formula);
  e.type = "Decimal";
  return e;
}

// The pointer leads into r.variables, so it holds only until a variable is added, moved or erased.
const Variable* Var(const Report& r, std::string_view name) { return VariableByName(r, name); }

TEST(SummaryExpressions, RatioOfASumAndTheRowCount) {
  Report r = Shop();
  auto placed = AddSummaryExpression(r, Expr("Sales per row", "SUM(Sales) / COUNT(*)"));
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_EQ(placed->expression.name, "Sales_per_row");
  EXPECT_EQ(placed->expression.label, "Sales per row");
  EXPECT_EQ(placed->expression.scope, "Report");

  const Variable* sum = Var(r, "Sum_Sales_Report");
  const Variable* count = Var(r, "Count_All_Report");
  const Variable* result = Var(r, "Sales_per_row");
  ASSERT_TRUE(sum && count && result);
  // Count counts the rows whose expression is not null, so the constant 1 makes COUNT(*) count
  // each row without depending on a field.
  EXPECT_EQ(count->expression, "new java.lang.Integer(1)");
  EXPECT_EQ(count->calculation, "Count");
  EXPECT_EQ(count->class_, "java.lang.Integer");
  // "Nothing" marks a variable that is computed from others rather than accumulated.
  // IsTotalVariable relies on it to tell the result from the totals it reads.
  EXPECT_EQ(result->calculation, "Nothing");
  EXPECT_EQ(result->resetType, "None");
  EXPECT_EQ(result->class_, "java.lang.Double");
  EXPECT_NE(result->expression.find("$V{Sum_Sales_Report}"), std::string::npos);
  EXPECT_NE(result->expression.find("/ ("), std::string::npos) << result->expression;
  EXPECT_LT(result->expression.find("$V{Sum_Sales_Report}"),
            result->expression.find("$V{Count_All_Report}"));
  EXPECT_NE(result->id, placed->expression.id);

  EXPECT_EQ(placed->field.binding.variable, "Sales_per_row");
  EXPECT_EQ(r.elements.at(placed->field.id).bandId, BandByType(r, BandSummary)->id);

  // An ordinary total of the same field reuses the aggregate.
  auto total = AddTotal(r, TotalOptions{"Sales", "sum", "", "", "", "", ""});
  // The lower-case "sum" becomes "Sum" and the blank scope becomes Report, so EnsureTotalVariable
  // finds the variable made for SUM(Sales). Nothing is appended then, which also keeps the pointer
  // sum valid for the next check.
  ASSERT_TRUE(total);
  EXPECT_EQ(total->variable.id, sum->id);
}

TEST(SummaryExpressions, RepeatedAggregatesShareOneVariable) {
  Report r = Shop();
  ASSERT_TRUE(UpsertSummaryExpression(r, Expr("twice", "SUM(Sales) + SUM(Sales)")));
  // One total plus the result: the second SUM(Sales) must not add a variable, though the result
  // text reads the total twice.
  ASSERT_EQ(r.variables.size(), 2u);
  const std::string& text = Var(r, "twice")->expression;
  size_t first = text.find("$V{Sum_Sales_Report}");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("$V{Sum_Sales_Report}", first + 1), std::string::npos);
}

TEST(SummaryExpressions, FailuresChangeNothing) {
  struct Case {
    std::string name, formula, error;
  } cases[] = {
      {"rowfield", "Sales * 2",
       "Row field \u201cSales\u201d is not allowed; wrap it in SUM/AVG/COUNT/MIN/MAX"},
      {"avgstar", "AVG(*)", "AVG(*) is not supported; use COUNT(*)"},
      {"noagg", "1 + 2", "Expression must include at least one aggregate (SUM/AVG/COUNT/MIN/MAX)"},
      {"trailing", "SUM(Sales) )", "Invalid expression"},
      {"Sum_Sales_Report", "SUM(Persons)",
       "name \"Sum_Sales_Report\" conflicts with an existing total variable"},
      {"city", "SUM(Sales)", "name \"city\" conflicts with a dataset field"},
      {"taken", "SUM(Persons)", "name \"taken\" conflicts with an existing variable"},
      {"  ", "SUM(Sales)", "name required"},
      {"blank", "  ", "expression required"},
  };
  for (const auto& c : cases) {
    Report r = Shop();
    // Creates both "Sum_Sales_Report" and "taken", which the two cases with these names need in
    // order to have something to conflict with.
    ASSERT_TRUE(UpsertSummaryExpression(r, Expr("taken", "SUM(Sales)")));
    // Comparing the whole serialised report catches a stray total, element or expression that a
    // count of variables alone would miss.
    const std::string before = MarshalReport(r);
    auto got = AddSummaryExpression(r, Expr(c.name, c.formula));
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.error) << c.name;
    EXPECT_EQ(MarshalReport(r), before) << c.name;
  }

  Report r = Shop();
  auto v = ValidateSummaryExpression("SUM(Sales) )", r);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind, "invalid_expression");
  EXPECT_TRUE(ValidateSummaryExpression("SUM(Sales) / COUNT(*)", r));
}

TEST(SummaryExpressions, ADuplicateFoundLateCreatesNoVariables) {
  Report r = Shop();
  ASSERT_TRUE(UpsertSummaryExpression(r, Expr("ratio", "SUM(Sales)")));
  // Without its result variable the expression no longer fails on the variable name, so the later
  // check against the stored expressions is the one that answers. MAX(Persons) needs a total the
  // report does not have, so creating totals before that check would show in the comparison.
  std::erase_if(r.variables, [](const Variable& v) { return v.name == "ratio"; });
  const std::string before = MarshalReport(r);
  auto again = UpsertSummaryExpression(r, Expr("ratio", "MAX(Persons)"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "summary expression \"ratio\" already exists");
  EXPECT_EQ(MarshalReport(r), before);
}

TEST(SummaryExpressions, MinimumOfATextFieldIsText) {
  Report r = Shop();
  auto e = Expr("first", "MIN(city) + \"!\"");
  e.type = "Text";
  ASSERT_TRUE(UpsertSummaryExpression(r, e));
  EXPECT_EQ(Var(r, "Lowest_city_Report")->class_, "java.lang.String");
  const std::string& text = Var(r, "first")->expression;
  // Numeric conversion of a String total would not compile, so a text result has to read the
  // variable directly.
  EXPECT_EQ(text.find("doubleValue"), std::string::npos) << text;
  EXPECT_NE(text.find("$V{Lowest_city_Report} + \"!\""), std::string::npos) << text;
}

TEST(SummaryExpressions, GroupScopeUsesTheGroupTotalsAndFooter) {
  Report r = Shop();
  GroupOptions o;
  o.name = "Region";
  o.fieldName = "region";
  const std::string gid = AddGroupWithOptions(r, o).id;
  auto e = Expr("avg", "SUM(Sales) / COUNT(*)");
  // No group is named, so Region has to be picked for the reset of the totals and for the footer
  // the field lands in.
  e.scope = "Group";
  auto placed = AddSummaryExpression(r, e);
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_TRUE(Var(r, "Sum_Sales_Region"));
  EXPECT_EQ(Var(r, "Count_All_Region")->resetGroup, "Region");
  EXPECT_EQ(r.elements.at(placed->field.id).bandId, GroupByID(r, gid)->footerBandId);
}

TEST(SummaryExpressions, UpdatingRenamesTheResultAndKeepsItAfterItsTotals) {
  Report r = Shop();
  auto added = AddSummaryExpression(r, Expr("ratio", "SUM(Sales)"));
  ASSERT_TRUE(added);
  const std::string id = added->expression.id;

  auto updated = UpsertSummaryExpression(r, Expr("share", "SUM(Sales) / MAX(Persons)", id));
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->id, id);
  ASSERT_EQ(r.summaryExpressions.size(), 1u);
  EXPECT_EQ(r.summaryExpressions[0].name, "share");
  EXPECT_EQ(Var(r, "ratio"), nullptr);
  // Sum_Sales_Report from the first formula, Highest_Persons_Report from the second and the
  // renamed result. The sum is reused, and the new total was added after the result, which
  // therefore has to move to the end.
  ASSERT_EQ(r.variables.size(), 3u);
  EXPECT_EQ(r.variables.back().name, "share");  // after Highest_Persons_Report, which it reads
  const Element& field = r.elements.at(added->field.id);
  EXPECT_EQ(field.binding.variable, "share");
  EXPECT_EQ(field.text, "<share>");
  int labels = 0;
  // Exactly one label shows that the old one was renamed, neither left behind under "ratio Label"
  // nor doubled.
  for (const auto& [eid, el] : r.elements) labels += el.name == "share Label";
  EXPECT_EQ(labels, 1);
}

TEST(SummaryExpressions, DeletingRemovesItsPairAndResultButKeepsTheTotals) {
  Report r = Shop();
  auto added = AddSummaryExpression(r, Expr("ratio", "SUM(Sales) / COUNT(*)"));
  ASSERT_TRUE(added);
  Element lookalike = NewElement(ElementStaticText, BandByType(r, BandTitle)->id, 0, 0);
  // Carries the expression's name but is neither bound to the variable nor called "ratio Label",
  // so a delete that went by the bare name would wrongly take it.
  lookalike.name = "ratio";
  AddElement(r, lookalike);

  ASSERT_TRUE(DeleteSummaryExpression(r, added->expression.id));
  EXPECT_TRUE(r.summaryExpressions.empty());
  EXPECT_EQ(Var(r, "ratio"), nullptr);
  EXPECT_TRUE(Var(r, "Sum_Sales_Report"));
  EXPECT_TRUE(Var(r, "Count_All_Report"));
  ASSERT_EQ(r.elements.size(), 1u);
  EXPECT_TRUE(r.elements.count(lookalike.id));
  EXPECT_EQ(DeleteSummaryExpression(r, "nope").error().message(), "summary expression not found");
}

TEST(SummaryExpressions, CompiledResultVariablesAreNotStored) {
  Report r = Shop();
  // Both are pushed straight into the list, past the checks of an upsert. The second one uses a
  // row field without an aggregate, so compiling has to skip it and still return the first.
  r.summaryExpressions.push_back(Expr("ok", "SUM(Sales)", "e1"));
  r.summaryExpressions.push_back(Expr("bad", "Sales", "e2"));
  auto list = CompiledSummaryExpressionVariables(r);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "e1");
  EXPECT_EQ(list[0].calculation, "Nothing");
  EXPECT_EQ(Var(r, "ok"), nullptr);
  EXPECT_TRUE(Var(r, "Sum_Sales_Report"));  // the missing total was created
  EXPECT_EQ(SummaryExpressionByName(r, " ok ")->id, "e1");
}

}  // namespace
}  // namespace orvane::model
