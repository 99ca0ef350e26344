/*
 * Exercises the total functions on in-memory reports: creating a total with its label and field,
 * moving it between report and group scope, updating and deleting it, and adapting its class to
 * retyped fields. Apart from the expression-parsing test and the class-following one, the tests
 * start from the report Sales builds and shape their requests with the small helpers. A placed
 * field is tied to its variable by its binding, while its label is found by the variable's name
 * plus " Label" within the band, so many expectations look up or count element names. AddTotal
 * hands back copies, so later changes are read from the report itself through the stored ids.
 */
#include "model/totals.h"

#include <gtest/gtest.h>

#include "model/bands.h"
#include "model/calculated_fields.h"
#include "model/groups.h"
#include "model/scope.h"
#include "model/summary_expr.h"
#include "model/new_report.h"

namespace orvane::model {
namespace {

// The classes differ on purpose: BigDecimal keeps its class when averaged, Integer and Long do
// not, and the String field can be counted but offers no numbers to add.
Report Sales() {
  Report r = NewReport("Sales");
  r.fields = {Field{"", "amount", "java.math.BigDecimal", "double", ""},
              Field{"", "qty", "java.lang.Integer", "integer", ""},
              Field{"", "big", "java.lang.Long", "integer", ""},
              Field{"", "region", "java.lang.String", "text", ""}};
  return r;
}

// Callers that go on changing the report copy the id or footer band id out of the result first, so
// nothing depends on the reference outliving a change to the groups. The space in the default name
// matters too: it becomes an underscore in generated variable names, as in "Sum_amount_Region_1".
Group& AddRegionGroup(Report& r, std::string name = "Region 1") {
  GroupOptions o;
  o.name = std::move(name);
  o.fieldName = "region";
  return AddGroupWithOptions(r, o);
}

// Arguments left empty reach AddTotal as blanks, which stand for a Sum over the whole report. The
// placement band is not a parameter; tests that need one set placeBandId on the returned options.
TotalOptions Total(std::string field, std::string calc = "", std::string scope = "",
                   std::string group = "") {
  TotalOptions o;
  o.fieldName = std::move(field);
  o.calculation = std::move(calc);
  o.scope = std::move(scope);
  o.groupId = std::move(group);
  return o;
}

// Names are not unique among elements, so this returns the first match in the map's order and
// suits only names expected once; CountNamed is for the rest. A miss records a non-fatal failure,
// and the test carries on with an empty element.
const Element& ByName(const Report& r, std::string_view name) {
  for (const auto& [id, e] : r.elements) {
    if (e.name == name) return e;
  }
  // Static because the function returns a reference: a plain local would be gone by the time the
  // caller reads it.
  static const Element none;
  ADD_FAILURE() << "no element " << name;
  return none;
}

// Compares the whole name, so "Sum_amount_Report" does not count "Sum_amount_Report Label". Each
// comparison adds 0 or 1.
int CountNamed(const Report& r, std::string_view name) {
  int n = 0;
  for (const auto& [id, e] : r.elements) n += e.name == name;
  return n;
}

// Covers one total from end to end. The short spelling "avg" must come out as "Average" in the
// calculation, the variable name and the label text alike.
TEST(Totals, AverageOfAmountCreatesTheReportTotalAndItsPair) {
  Report r = Sales();
  auto placed = AddTotal(r, Total("amount", "avg"));
  ASSERT_TRUE(placed) << placed.error().message();
  // Refers to the copy inside the result, not to an entry of r.variables, so it stays valid while
  // the report changes further down.
  const Variable& v = placed->variable;
  EXPECT_EQ(v.name, "Average_amount_Report");
  EXPECT_EQ(v.class_, "java.math.BigDecimal");
  EXPECT_EQ(v.expression, "$F{amount}");
  EXPECT_EQ(v.calculation, "Average");
  EXPECT_EQ(v.resetType, "Report");
  EXPECT_EQ(v.resetGroup, "");
  EXPECT_EQ(v.incrementType, "None");
  ASSERT_EQ(r.variables.size(), 1u);

  // No band was asked for, so the pair must land in the default band of the report scope, the
  // summary band.
  const Band* summary = BandByType(r, BandSummary);
  ASSERT_NE(summary, nullptr);
  const Element& label = ByName(r, "Average_amount_Report Label");
  EXPECT_EQ(label.text, "Average(amount)");
  EXPECT_EQ(label.bandId, summary->id);
  EXPECT_TRUE(label.font && label.font->bold);
  EXPECT_EQ(placed->field.binding.type, "variable");
  EXPECT_EQ(placed->field.binding.variable, v.name);
  EXPECT_EQ(placed->field.text, "<Average_amount_Report>");
  EXPECT_EQ(r.elements.at(placed->field.id).bandId, summary->id);

  // Counting works on a text field, and the class is Integer because a count does not take on the
  // class of the values it counts.
  auto count = AddTotal(r, Total("region", "COUNT"));
  ASSERT_TRUE(count);
  EXPECT_EQ(count->variable.calculation, "Count");
  EXPECT_EQ(count->variable.class_, "java.lang.Integer");
}

// Calls EnsureTotalVariable directly, which takes the calculation as given, so the table uses the
// full spellings and not "avg" or "max". The empty scope means a report total.
TEST(Totals, VariableClassFollowsCalculationAndField) {
  struct Case {
    std::string field, calc, want;
  } cases[] = {
      {"amount", "Count", "java.lang.Integer"},
      {"qty", "Sum", "java.lang.Integer"},
      // Averages and spreads of whole numbers are not truncated.
      {"qty", "Average", "java.lang.Double"},
      {"big", "Average", "java.lang.Double"},
      {"qty", "StandardDeviation", "java.lang.Double"},
      {"qty", "Variance", "java.lang.Double"},
      {"qty", "Highest", "java.lang.Integer"},
      {"amount", "Average", "java.math.BigDecimal"},
      {"ratio", "Average", "java.lang.Double"},
      {"count", "Average", "java.lang.Double"},
  };
  // A fresh report per case keeps an earlier total from being reused and its class from being
  // mistaken for this case's result.
  for (const auto& c : cases) {
    Report r = Sales();
    // The last two cases total calculated fields, so both must exist before the call. Averaging
    // gives Double for "ratio" (Decimal) as well as for "count" (Integer).
    ASSERT_TRUE(UpsertCalculatedField(r, CalculatedField{"", "ratio", "amount / 2", "Decimal", ""}));
    ASSERT_TRUE(UpsertCalculatedField(r, CalculatedField{"", "count", "qty + 1", "Integer", ""}));
    auto t = EnsureTotalVariable(r, c.field, c.calc, "", "");
    ASSERT_TRUE(t) << c.field << " " << c.calc;
    EXPECT_EQ(t->variable.class_, c.want) << c.field << " " << c.calc;
  }
}

// Two requests share a variable only when field, calculation and reset all agree. Differing in the
// calculation or in the group alone is enough to get a separate one.
TEST(Totals, EqualTotalsShareOneVariableOthersGetTheirOwn) {
  Report r = Sales();
  Group& g1 = AddRegionGroup(r, "Region 1");
  const std::string g1id = g1.id;
  Group& g2 = AddRegionGroup(r, "Region 2");
  const std::string g2id = g2.id;

  auto a = AddTotal(r, Total("amount", "sum"));
  // "SUM" with an explicit "Report" scope must equal "sum" with a blank one: both are normalized
  // before the search for an existing total.
  auto b = AddTotal(r, Total("amount", "SUM", "Report"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->variable.id, b->variable.id);
  EXPECT_EQ(r.variables.size(), 1u);
  EXPECT_EQ(CountNamed(r, "Sum_amount_Report"), 2);  // a second pair all the same

  ASSERT_TRUE(AddTotal(r, Total("amount", "max")));
  auto g = AddTotal(r, Total("amount", "sum", "Group", g1id));
  auto h = AddTotal(r, Total("amount", "sum", "Group", g2id));
  ASSERT_TRUE(g && h);
  EXPECT_EQ(g->variable.name, "Sum_amount_Region_1");
  EXPECT_EQ(g->variable.resetGroup, "Region 1");
  EXPECT_EQ(h->variable.name, "Sum_amount_Region_2");
  // The report sum, the report "max" total and one sum for each of the two groups: four variables
  // for five AddTotal calls, as the second call reused the first variable.
  EXPECT_EQ(r.variables.size(), 4u);
  // A group total without a requested band goes to the footer of its own group.
  EXPECT_EQ(r.elements.at(g->field.id).bandId, GroupByID(r, g1id)->footerBandId);
}

// The name is already held by a variable that is not a total, so it can be neither reused nor
// duplicated. The suffix is an underscore and eight further characters; its text is not fixed, so
// only the length and the prefix are checked.
TEST(Totals, GeneratedNameTakenByAnotherVariableGetsASuffix) {
  Report r = Sales();
  Variable other;
  other.id = "x";
  other.name = "Sum_amount_Report";
  other.calculation = "Nothing";
  r.variables.push_back(other);
  auto t = AddTotal(r, Total("amount"));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->variable.name.size(), std::string("Sum_amount_Report_").size() + 8);
  EXPECT_TRUE(t->variable.name.starts_with("Sum_amount_Report_"));
}

TEST(Totals, ResetScopes) {
  Report r = Sales();
  // Must run before a group is added: with a group present, a blank id would pick one and succeed.
  EXPECT_EQ(resolveTotalReset(r, "Group", "").error().message(),
            "no group available for current-group total");
  AddRegionGroup(r, "Outer");
  const std::string inner = AddRegionGroup(r, "Inner").id;
  ReorderGroups(r, {inner});  // Inner outermost now: Outer has the highest order

  // An id of blanks counts as no id, so the innermost group is chosen. After the reordering that
  // is "Outer", which shows that the order decides and not the name or the sequence of creation.
  auto picked = resolveTotalReset(r, "Group", " ");
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->resetGroup, "Outer");
  auto byId = resolveTotalReset(r, "Group", " " + inner + " ");
  ASSERT_TRUE(byId);
  EXPECT_EQ(byId->resetGroup, "Inner");
  // An unknown id is an error and does not fall back to the innermost group.
  EXPECT_EQ(resolveTotalReset(r, "Group", "nope").error().message(), "group not found");
  // The scope is compared exactly: lower-case "group" gives a report reset, and the valid group id
  // beside it is ignored.
  auto lower = resolveTotalReset(r, "group", inner);
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->resetType, "Report");
  EXPECT_FALSE(lower->group);
}

// A refused request must leave no trace, whichever check refuses it. The "unknown group" case has
// a group in the report, so its error comes from the id and not from a lack of groups.
TEST(Totals, FailedAddChangesNothing) {
  struct Case {
    std::string name;
    TotalOptions options;
    bool withGroup;
    std::string error;
  } cases[] = {
      {"blank field", Total("  "), true, "field name required"},
      {"unknown group", Total("amount", "", "Group", "nope"), true, "group not found"},
      {"no group", Total("amount", "", "Group"), false,
       "no group available for current-group total"},
      {"missing band", [] {
         TotalOptions o = Total("amount", "avg");
         o.placeBandId = "no-such-band";
         return o;
       }(),
       true, "placement band missing"},
  };
  for (const auto& c : cases) {
    Report r = Sales();
    if (c.withGroup) AddRegionGroup(r);
    // Comparing the serialized report before and after also catches partial work, such as a
    // variable appended before the placement band turned out to be missing.
    const std::string before = MarshalReport(r);
    auto t = AddTotal(r, c.options);
    ASSERT_FALSE(t) << c.name;
    EXPECT_EQ(t.error().message(), c.error) << c.name;
    EXPECT_EQ(MarshalReport(r), before) << c.name;
  }
}

// AddGroupAggregate takes the calculation in loose spelling like AddTotal: "MIN" becomes "Lowest"
// in the variable name and the label.
TEST(Totals, GroupAggregateIsAGroupTotal) {
  Report r = Sales();
  const std::string g = AddRegionGroup(r, "Region").id;
  auto t = AddGroupAggregate(r, g, "qty", "MIN");
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->variable.name, "Lowest_qty_Region");
  EXPECT_EQ(t->variable.resetType, "Group");
  EXPECT_EQ(ByName(r, "Lowest_qty_Region Label").text, "Lowest(qty)");
  EXPECT_EQ(AddGroupAggregate(r, "nope", "qty", "MIN").error().message(), "group not found");
}

// Once the group sum resets per report, it equals the existing report sum. The existing variable
// stays, the moved one goes, and its field and label are rebound and renamed.
TEST(Totals, MovingAVariableOntoAnEqualTotalMergesThem) {
  Report r = Sales();
  const std::string g = AddRegionGroup(r, "Region").id;
  auto report = AddTotal(r, Total("amount"));
  auto group = AddTotal(r, Total("amount", "", "Group", g));
  ASSERT_TRUE(report && group);

  ASSERT_TRUE(SetVariableTotalScope(r, group->variable.id, "Report", ""));
  ASSERT_EQ(r.variables.size(), 1u);
  EXPECT_EQ(r.variables[0].name, "Sum_amount_Report");
  const Element& moved = r.elements.at(group->field.id);
  EXPECT_EQ(moved.binding.variable, "Sum_amount_Report");
  EXPECT_EQ(moved.name, "Sum_amount_Report");
  // One label belonged to the report total from the start and the other was renamed by the merge;
  // both pairs remain on the report.
  EXPECT_EQ(CountNamed(r, "Sum_amount_Report Label"), 2);
  EXPECT_EQ(CountNamed(r, "Sum_amount_Region Label"), 0);
}

// With no equal total in the target scope, the variable is changed in place: it keeps its id,
// while its name, reset, bound field and label follow the group.
TEST(Totals, MovingAVariableRenamesItAndItsElements) {
  Report r = Sales();
  const std::string g = AddRegionGroup(r, "Region").id;
  auto t = AddTotal(r, Total("amount", "avg"));
  ASSERT_TRUE(t);
  ASSERT_TRUE(SetVariableTotalScope(r, t->variable.id, "Group", g));
  ASSERT_EQ(r.variables.size(), 1u);
  const Variable& v = r.variables[0];
  EXPECT_EQ(v.id, t->variable.id);
  EXPECT_EQ(v.name, "Average_amount_Region");
  EXPECT_EQ(v.resetType, "Group");
  EXPECT_EQ(v.resetGroup, "Region");
  EXPECT_EQ(r.elements.at(t->field.id).text, "<Average_amount_Region>");
  EXPECT_EQ(CountNamed(r, "Average_amount_Region Label"), 1);

  // The id is looked up before the kind is checked, so an unknown id and a variable that
  // calculates "Nothing" give different errors.
  EXPECT_EQ(SetVariableTotalScope(r, "nope", "", "").error().message(), "variable not found");
  Variable plain;
  plain.id = "p";
  plain.name = "plain";
  plain.calculation = "Nothing";
  r.variables.push_back(plain);
  EXPECT_EQ(SetVariableTotalScope(r, "p", "", "").error().message(), "not a total variable");
}

// A summary expression reads its totals by name: it follows a total that is renamed or merged,
// and a total it reads cannot be deleted from under it.
TEST(Totals, SummaryExpressionsFollowTheirTotals) {
  // Finds the variable holding a summary expression's result. The result is not itself a total, so
  // totals are skipped, and the marker text makes a miss visible in the assertions.
  auto resultOf = [](const Report& r, std::string_view name) {
    for (const auto& v : r.variables) {
      if (v.name == name && !IsTotalVariable(v)) return v.expression;
    }
    return std::string("(none)");
  };
  // A missing name yields the list's size, which is greater than every real index.
  auto indexOf = [](const Report& r, std::string_view name) {
    for (size_t i = 0; i < r.variables.size(); ++i) {
      if (r.variables[i].name == name) return i;
    }
    return r.variables.size();
  };
  // Adding this creates the report sums of amount and qty that it reads, plus a result variable
  // named "Per_unit", with the space replaced. The blocks below each build their own report from
  // it.
  SummaryExpression ratio;
  ratio.name = "Per unit";
  ratio.expression = "SUM(amount) / SUM(qty)";
  ratio.type = "Decimal";

  {  // renamed
    Report r = Sales();
    const std::string g = AddRegionGroup(r, "Region").id;
    ASSERT_TRUE(AddSummaryExpression(r, ratio));
    const Variable* sum = VariableByName(r, "Sum_amount_Report");
    ASSERT_NE(sum, nullptr);
    ASSERT_TRUE(SetVariableTotalScope(r, sum->id, "Group", g));
    const std::string x = resultOf(r, "Per_unit");
    // Checking that the new name is present and the old one absent shows that the reference was
    // replaced, not just added to.
    EXPECT_NE(x.find("$V{Sum_amount_Region}"), std::string::npos) << x;
    EXPECT_EQ(x.find("Sum_amount_Report"), std::string::npos) << x;
  }
  {  // merged into an equal total that stands after the result
    Report r = Sales();
    const std::string g = AddRegionGroup(r, "Region").id;
    auto group = AddTotal(r, Total("amount", "", "Group", g));
    ASSERT_TRUE(group);
    ASSERT_TRUE(AddSummaryExpression(r, ratio));
    // Added after the summary expression so that the equal total stands behind the result
    // variable. Merging the report sum of qty into it would leave "Per_unit" reading a variable
    // that comes later in the list.
    auto late = AddTotal(r, Total("qty", "", "Group", g));
    ASSERT_TRUE(late);
    const Variable* sumQty = VariableByName(r, "Sum_qty_Report");
    ASSERT_NE(sumQty, nullptr);
    ASSERT_TRUE(SetVariableTotalScope(r, sumQty->id, "Group", g));
    EXPECT_EQ(VariableByName(r, "Sum_qty_Report"), nullptr);
    const std::string x = resultOf(r, "Per_unit");
    EXPECT_NE(x.find("$V{Sum_qty_Region}"), std::string::npos) << x;
    // The merge therefore has to restore the order as well as the name: a result stands after the
    // totals it reads.
    EXPECT_GT(indexOf(r, "Per_unit"), indexOf(r, "Sum_qty_Region"));
  }
  {  // deleted
    Report r = Sales();
    ASSERT_TRUE(AddSummaryExpression(r, ratio));
    // The id is copied because the same variable is deleted for real further down, after the
    // refusal.
    const std::string id = VariableByName(r, "Sum_qty_Report")->id;
    auto refused = DeleteVariable(r, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "variable \"Sum_qty_Report\" is used by summary expression \"Per unit\"");
    EXPECT_NE(VariableByName(r, "Sum_qty_Report"), nullptr);
    // Removing the expression lifts the block but leaves its total in place; otherwise the next
    // call would fail with "variable not found".
    ASSERT_TRUE(DeleteSummaryExpression(r, r.summaryExpressions[0].id));
    EXPECT_TRUE(DeleteVariable(r, id));
  }
}

// Moving an element does not change what it totals. The mismatch with the new band is only
// reported, until the sync call rebinds the field.
TEST(Totals, AFieldDroppedIntoAGroupFooterFollowsItsBand) {
  Report r = Sales();
  const Group& g = AddRegionGroup(r, "Region");
  const std::string footer = g.footerBandId;
  auto t = AddTotal(r, Total("amount"));
  ASSERT_TRUE(t);
  EXPECT_FALSE(TotalElementNeedsScopeSync(r, t->field.id));
  // The result holds a bool of its own: success with false means that nothing needed changing, so
  // both the result and its value are checked.
  auto unchanged = SyncTotalElementToBandDefault(r, t->field.id);
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(*unchanged);

  // Only the field is moved, not its label, which separates the pair across two bands.
  ASSERT_TRUE(MoveElementsToBand(r, {t->field.id}, footer));
  EXPECT_TRUE(TotalElementNeedsScopeSync(r, t->field.id));
  auto synced = SyncTotalElementToBandDefault(r, t->field.id);
  ASSERT_TRUE(synced);
  EXPECT_TRUE(*synced);
  const Element& e = r.elements.at(t->field.id);
  EXPECT_EQ(e.binding.variable, "Sum_amount_Region");
  EXPECT_EQ(e.name, "Sum_amount_Region");
  // After the rebind the scope matches the band, so a repeated check finds nothing left to do.
  EXPECT_FALSE(TotalElementNeedsScopeSync(r, t->field.id));
  // The label stayed in the summary band, so it keeps its name.
  EXPECT_EQ(CountNamed(r, "Sum_amount_Report Label"), 1);
  EXPECT_EQ(r.variables.size(), 2u);  // the report total is left in the list

  EXPECT_EQ(SetElementTotalScope(r, "nope", "", "").error().message(), "total field not found");
  // The label is a real element but is not bound to a total, so it is refused with the same
  // message as an unknown id.
  const std::string label = ByName(r, "Sum_amount_Report Label").id;
  EXPECT_EQ(SetElementTotalScope(r, label, "", "").error().message(), "total field not found");
}

// The reference has to be the entire expression: blanks around it or inside the braces are
// trimmed, but "$F{a} + 1" gives nothing. "$P{...}" is not a source either.
TEST(Totals, SourceFieldFromExpression) {
  struct Case {
    std::string in, want;
  } cases[] = {{"$F{ amount }", "amount"}, {" $V{ratio} ", "ratio"}, {"amount", ""},
               {"$P{x}", ""},              {"$F{}", ""},            {"$F{a} + 1", ""}};
  for (const auto& c : cases) EXPECT_EQ(SourceFieldFromExpression(c.in), c.want) << c.in;
}

// Three pairs share one variable, two in the summary band and one in the group footer, so the
// deletion has to reach across bands.
TEST(Totals, DeletingAVariableRemovesOnlyItsFieldsAndTheirLabels) {
  Report r = Sales();
  const Group& g = AddRegionGroup(r, "Region");
  const std::string footer = g.footerBandId;
  auto a = AddTotal(r, Total("amount"));
  auto b = AddTotal(r, Total("amount"));
  TotalOptions inFooter = Total("amount");
  inFooter.placeBandId = footer;
  auto c = AddTotal(r, inFooter);
  ASSERT_TRUE(a && b && c);
  // A user's own texts that merely share the names.
  Element lookalike = NewElement(ElementStaticText, footer, 300, 0);
  lookalike.name = "Sum_amount_Report";
  AddElement(r, lookalike);
  // Named exactly like a label of the total, but the title band holds no field bound to it. Labels
  // go only together with a bound field in their own band, so this one stays.
  Element lonelyLabel = NewElement(ElementStaticText, BandByType(r, BandTitle)->id, 0, 0);
  lonelyLabel.name = "Sum_amount_Report Label";
  AddElement(r, lonelyLabel);

  // The padded id shows that blanks around it are trimmed.
  ASSERT_TRUE(DeleteVariable(r, " " + a->variable.id + " "));
  EXPECT_TRUE(r.variables.empty());
  EXPECT_FALSE(r.elements.count(a->field.id));
  EXPECT_FALSE(r.elements.count(b->field.id));
  EXPECT_FALSE(r.elements.count(c->field.id));
  EXPECT_TRUE(r.elements.count(lookalike.id));
  EXPECT_TRUE(r.elements.count(lonelyLabel.id));
  // Three fields and three labels are gone from eight elements, which leaves the two texts added
  // by hand.
  EXPECT_EQ(r.elements.size(), 2u);
  EXPECT_EQ(DeleteVariable(r, a->variable.id).error().message(), "variable not found");
}

TEST(Totals, UpdateVariableMatchesByIdAndRefusesTakenNames) {
  Report r = Sales();
  // Both variables start with a group reset, so that a changed or kept reset shows up in the later
  // checks.
  auto make = [](std::string id, std::string name) {
    Variable v;
    v.id = std::move(id);
    v.name = std::move(name);
    v.class_ = "java.lang.Double";
    v.expression = "$F{amount}";
    v.calculation = "Sum";
    v.resetType = "Group";
    v.resetGroup = "G";
    return v;
  };
  r.variables = {make("a", "A"), make("b", "B")};

  // Only the id and name are filled in; the refusal must leave both stored variables as they were.
  Variable renameOntoA;
  renameOntoA.id = "b";
  renameOntoA.name = "A";
  EXPECT_EQ(UpdateVariable(r, renameOntoA).error().message(), "variable \"A\" already exists");
  EXPECT_EQ(r.variables[0].id, "a");
  EXPECT_EQ(r.variables[1].name, "B");

  // The name "A" exists, yet the update fails: once an id is given, the name is not used as a
  // second way to find the variable.
  Variable unknownId;
  unknownId.id = "zzz";
  unknownId.name = "A";
  EXPECT_EQ(UpdateVariable(r, unknownId).error().message(), "variable not found");

  // Without an id the name selects the variable. The calculation is normalized on the way in, so
  // "avg" is stored as "Average".
  Variable byName;
  byName.name = "B";
  byName.calculation = "avg";
  byName.resetType = "Report";
  ASSERT_TRUE(UpdateVariable(r, byName));
  EXPECT_EQ(r.variables[1].id, "b");
  EXPECT_EQ(r.variables[1].calculation, "Average");
  EXPECT_EQ(r.variables[1].resetType, "Report");
  EXPECT_EQ(r.variables[1].resetGroup, "");  // taken together with the reset type
  EXPECT_EQ(r.variables[1].expression, "$F{amount}");

  // The reset type is blank here, so the stored "Report" survives, and an expression of blanks
  // counts as blank and does not overwrite the stored one.
  Variable rename;
  rename.id = "b";
  rename.name = "C";
  rename.expression = "  ";
  ASSERT_TRUE(UpdateVariable(r, rename));
  EXPECT_EQ(r.variables[1].name, "C");
  EXPECT_EQ(r.variables[1].expression, "$F{amount}");
  EXPECT_EQ(r.variables[1].resetType, "Report");
}

}  // namespace
}  // namespace orvane::model

namespace orvane::model {
namespace {

// Fields re-read in other classes (SQLite integers as Long, money as BigDecimal, MySQL TIME as
// text): each re-typed field records its first class, and what totals it, derives from it or
// measures it in a crosstab declares a class that holds the new values; totals that already
// hold them keep their classes.
TEST(FollowFieldClasses, TotalsCalculatedFieldsAndCrosstabsFollowRetypedFields) {
  Report r = NewReport("Older");
  r.fields = {Field{"", "qty", "java.lang.Integer", "integer", ""},
              Field{"", "amount", "java.lang.Double", "double", ""},
              Field{"", "at", "java.sql.Time", "date", ""},
              Field{"", "label", "java.lang.String", "text", ""}};
  // A copy taken before the fields are retyped; FollowFieldClasses finds out what changed by
  // comparing against it by name.
  const std::vector<Field> before = r.fields;
  // In each row, "before" is the class the variable declares at first and "after" the one expected
  // once the fields have changed. Rows with equal values are classes to be kept: BigDecimal and
  // Object already hold Long values, a count does not depend on the field, and "$F{qty} * 2" is
  // not a plain field reference.
  struct Case {
    std::string expression, calculation, before, after;
  } cases[] = {
      {"$F{qty}", "Sum", "java.lang.Integer", "java.lang.Long"},
      {"$F{qty}", "Sum", "java.math.BigDecimal", "java.math.BigDecimal"},
      {"$F{qty}", "Average", "java.lang.Double", "java.lang.Double"},
      {"$F{qty}", "Average", "java.lang.Integer", "java.lang.Double"},
      {"$F{qty}", "Highest", "java.lang.Integer", "java.lang.Long"},
      {"$F{qty}", "Lowest", "java.lang.Integer", "java.lang.Long"},
      {"$F{qty}", "First", "java.lang.Integer", "java.lang.Long"},
      {"$F{qty}", "Count", "java.lang.Integer", "java.lang.Integer"},
      {"$F{qty}", "Highest", "java.lang.Object", "java.lang.Object"},
      {"$F{amount}", "Sum", "java.lang.Double", "java.math.BigDecimal"},
      {"$F{amount}", "Average", "java.lang.Double", "java.math.BigDecimal"},
      {"$F{amount}", "Highest", "java.lang.Double", "java.math.BigDecimal"},
      {"$F{at}", "Lowest", "java.sql.Time", "java.lang.String"},
      {"$F{at}", "Count", "", "java.lang.Integer"},
      {"$F{label}", "Sum", "java.lang.String", "java.lang.Double"},
      {"$V{twice}", "Sum", "java.lang.Integer", "java.lang.Long"},
      {"$V{twice}", "Highest", "java.lang.Integer", "java.lang.Long"},
      {"$F{qty} * 2", "Sum", "java.lang.Integer", "java.lang.Integer"},
      {"$F{qty}", "Nothing", "java.lang.Integer", "java.lang.Integer"},
  };
  for (const auto& c : cases) {
    // Pushed directly, because EnsureTotalVariable would choose the class itself. The variables
    // all share the name "v", so the checks below match them to the table by index.
    r.variables.push_back({"", "v", c.before, c.expression, c.calculation, "Report"});
  }
  // "twice" is an Integer reading qty, so it has to widen to Long, and the totals over "$V{twice}"
  // with it. "shout" reads a text field whose class stays the same and must keep its type.
  CalculatedField twice;
  twice.name = "twice";
  twice.expression = "qty * 2";
  twice.type = "Integer";
  CalculatedField text;
  text.name = "shout";
  text.expression = "UPPER(label)";
  text.type = "Text";
  ASSERT_TRUE(UpsertCalculatedField(r, twice));
  ASSERT_TRUE(UpsertCalculatedField(r, text));
  Element crosstab = NewElement(ElementCrosstab, r.bands.front().id, 0, 0);
  crosstab.crosstabRowGroups = {CrosstabGroup{"g", "byQty", "qty", "", "java.lang.Integer"}};
  // The three measures differ in why they change: "total" declares the field's former class and
  // takes the new one, "most" is a maximum and takes the field's class although it declared
  // Number, and "mine" declares another class for a sum and is left alone.
  CrosstabMeasure sum{"m1", "total", "amount", "", "java.lang.Double", "Sum"};
  CrosstabMeasure most{"m2", "most", "qty", "", "java.lang.Number", "Maximum"};
  CrosstabMeasure mine{"m3", "mine", "qty", "", "java.math.BigDecimal", "Sum"};
  crosstab.crosstabMeasures = {sum, most, mine};
  const std::string crosstabId = crosstab.id;
  AddElement(r, crosstab);

  // Retypes three of the four fields: qty to Long, amount to BigDecimal and at to String. "label"
  // stays as it was, so no former class may be recorded for it.
  r.fields[0].class_ = "java.lang.Long";
  r.fields[1].class_ = "java.math.BigDecimal";
  r.fields[2] = Field{"", "at", "java.lang.String", "text", ""};
  FollowFieldClasses(r, before);

  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r.variables[i].class_, cases[i].after)
        << cases[i].expression << " " << cases[i].calculation << " " << cases[i].before;
  }
  EXPECT_EQ(r.fields[0].formerClass, "java.lang.Integer");
  EXPECT_EQ(r.fields[1].formerClass, "java.lang.Double");
  EXPECT_EQ(r.fields[2].formerClass, "java.sql.Time");
  EXPECT_EQ(r.fields[3].formerClass, "");
  EXPECT_EQ(CalculatedFieldByName(r, "twice")->type, "Long");
  EXPECT_EQ(CalculatedFieldByName(r, "shout")->type, "Text");
  const Element& x = r.elements.at(crosstabId);
  EXPECT_EQ(x.crosstabRowGroups[0].valueClass, "java.lang.Long");
  EXPECT_EQ(x.crosstabMeasures[0].valueClass, "java.math.BigDecimal");
  EXPECT_EQ(x.crosstabMeasures[1].valueClass, "java.lang.Long");
  EXPECT_EQ(x.crosstabMeasures[2].valueClass, "java.math.BigDecimal");

  // Read again in the same classes the record stays (a fresh reading carries none); read back
  // in the first class it goes.
  std::vector<Field> now = r.fields;
  // Imitates a fresh reading, which knows no former classes. The copy in "now" was taken before
  // the clearing, so the records can still be carried over from there.
  for (auto& f : r.fields) f.formerClass.clear();
  // Amount returns to the class recorded as its former one, so that record is dropped, while qty
  // stays Long and gets its Integer record back.
  r.fields[1].class_ = "java.lang.Double";
  FollowFieldClasses(r, now);
  EXPECT_EQ(r.fields[0].formerClass, "java.lang.Integer");
  EXPECT_EQ(r.fields[1].formerClass, "");
  // A decimal sum holds binary fractions exactly.
  EXPECT_EQ(r.variables[9].class_, "java.math.BigDecimal");
}

}  // namespace
}  // namespace orvane::model
