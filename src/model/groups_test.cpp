/*
 * Runs the group operations on fresh reports and checks the groups, bands and elements they leave.
 * A new report starts with seven bands, with Detail at index 3, and the fixed band indexes below
 * count from there. Several tests compare the whole list of band names, which shows both the kind
 * and the owner of a band, so one comparison covers the nesting. Put adds an element to a band,
 * and Options builds group settings for a name and a field.
 */
#include "model/groups.h"

#include <gtest/gtest.h>

#include "model/bands.h"
#include "model/new_report.h"
#include "model/scope.h"

namespace orvane::model {
namespace {

using Ids = std::vector<std::string>;

Ids BandNames(const Report& r) {
  Ids out;
  for (const auto& b : r.bands) out.push_back(b.name);
  return out;
}

std::string Put(Report& r, std::string_view kind, const std::string& bandId) {
  Element e = NewElement(kind, bandId, 0, 0);
  // Read before the element is moved into the report.
  std::string id = e.id;
  AddElement(r, std::move(e));
  return id;
}

// Seeding is off unless asked for, so that tests about bands do not get label and value elements
// too.
GroupOptions Options(std::string name, std::string field, bool autoPopulate = false) {
  GroupOptions o;
  o.name = std::move(name);
  o.fieldName = std::move(field);
  o.autoPopulate = autoPopulate;
  return o;
}

TEST(Groups, TwoGroupsNestAroundDetailAndRemovingTheOuterRenumbers) {
  Report r = NewReport("r");
  Group& first = AddGroupWithOptions(r, Options("", ""));
  // With neither a name nor a field, the name is numbered from the group count.
  EXPECT_EQ(first.name, "Group1");
  EXPECT_EQ(first.order, 0);
  EXPECT_EQ(first.sortOrder, "Ascending");
  EXPECT_EQ(BandNames(r), (Ids{"Title", "Page Header", "Column Header", "Group1 Header", "Detail",
                               "Group1 Footer", "Column Footer", "Page Footer", "Summary"}));
  // Copied now, because the next AddGroup may move the storage that `first` refers to.
  const std::string outerId = first.id;
  const std::string outerHeader = first.headerBandId;

  Group& second = AddGroup(r, "Region", "$F{region}", outerId);
  EXPECT_EQ(second.order, 1);
  EXPECT_EQ(second.parentId, outerId);
  EXPECT_TRUE(second.keepTogether);
  EXPECT_TRUE(second.reprintHeaderOnEachPage);
  EXPECT_FALSE(second.startNewPage);
  // The later group lies inside the earlier one: its header follows that of Group1 and its footer
  // comes before.
  EXPECT_EQ(BandNames(r), (Ids{"Title", "Page Header", "Column Header", "Group1 Header",
                               "Region Header", "Detail", "Region Footer", "Group1 Footer",
                               "Column Footer", "Page Footer", "Summary"}));
  for (const auto& g : r.groups) {
    EXPECT_EQ(BandByID(r, g.headerBandId)->type, BandGroupHeader);
    EXPECT_EQ(BandByID(r, g.headerBandId)->groupId, g.id);
    EXPECT_EQ(BandByID(r, g.footerBandId)->type, BandGroupFooter);
    EXPECT_EQ(BandByID(r, g.footerBandId)->height, 30);
  }
  // A third group shows that numbering counts named groups too; it is removed at once to restore
  // the pair.
  EXPECT_EQ(AddGroupWithOptions(r, Options("", "")).name, "Group3");
  // The id passed here lives in the group being removed, the case for which RemoveGroup makes its
  // own copy.
  RemoveGroup(r, r.groups[2].id);

  std::string frame = Put(r, "frame", outerHeader);
  // A child inside a frame in the outer header: removing the group must take both, which the empty
  // element map confirms.
  Element child = NewElement("staticText", outerHeader, 0, 0);
  child.parentElementId = frame;
  AddElement(r, child);
  RemoveGroup(r, outerId);
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].name, "Region");
  EXPECT_EQ(r.groups[0].order, 0);
  EXPECT_TRUE(r.elements.empty());
  EXPECT_EQ(BandNames(r), (Ids{"Title", "Page Header", "Column Header", "Region Header", "Detail",
                               "Region Footer", "Column Footer", "Page Footer", "Summary"}));

  // An unknown id must leave the remaining group in place.
  RemoveGroup(r, "unknown");
  EXPECT_EQ(r.groups.size(), 1u);
}

TEST(Groups, WithoutDetailBandsAreAppended) {
  Report r = NewReport("r");
  // Six bands are left without Detail, so the header and footer land at the end, at 6 and 7.
  std::erase_if(r.bands, [](const Band& b) { return b.type == BandDetail; });
  AddGroup(r, "g", "", "");
  ASSERT_EQ(r.bands.size(), 8u);
  EXPECT_EQ(r.bands[6].name, "g Header");
  EXPECT_EQ(r.bands[7].name, "g Footer");
}

TEST(Groups, AutoPopulatedHeaderAndValueReference) {
  Report r = NewReport("r");
  // The blanks around the field are trimmed, and the result serves as name, field and reference.
  Group& g = AddGroupWithOptions(r, Options("", " region ", true));
  EXPECT_EQ(g.name, "region");
  EXPECT_EQ(g.fieldName, "region");
  EXPECT_EQ(g.expression, "$F{region}");
  const Band* header = BandByID(r, g.headerBandId);
  ASSERT_EQ(header->items.size(), 2u);
  const Element& label = r.elements.at(header->items[0]);
  EXPECT_EQ(label.type, "staticText");
  EXPECT_EQ(label.text, "region:");
  EXPECT_EQ(label.name, "region Label");
  EXPECT_TRUE(label.font->bold);
  // The text needs less than the minimum width of 80, so the value below starts at 80 + 4 = 84.
  EXPECT_EQ(json::Marshal(label.bounds), R"({"x":0,"y":4,"width":80,"height":20})");
  const Element& value = r.elements.at(header->items[1]);
  EXPECT_EQ(value.type, "field");
  EXPECT_EQ(value.name, "region");
  EXPECT_EQ(value.text, "<region>");
  EXPECT_EQ(json::Marshal(value.binding), R"({"type":"field","field":"region"})");
  EXPECT_TRUE(value.expression.empty());
  EXPECT_EQ(json::Marshal(value.bounds), R"({"x":84,"y":4,"width":160,"height":20})");

  // Neither of these two names is a plain field: a calculated field and a summary expression are
  // both referenced as $V{...}.
  r.calculatedFields.push_back(CalculatedField{"c1", "margin", "a-b", "Decimal", ""});
  r.summaryExpressions.push_back(
      SummaryExpression{"s1", "share", "x", "Decimal", "Report", "", "", ""});
  Group& calc = AddGroupWithOptions(r, Options("By margin", "margin", true));
  EXPECT_EQ(calc.expression, "$V{margin}");
  const Element& bound = r.elements.at(BandByID(r, calc.headerBandId)->items[1]);
  EXPECT_EQ(json::Marshal(bound.binding), R"({"type":"variable","variable":"margin"})");
  EXPECT_EQ(AddGroupWithOptions(r, Options("", "share")).expression, "$V{share}");

  GroupOptions explicitExpr = Options("", "region", false);
  // An explicit expression is trimmed and wins over the field, and without seeding the header
  // stays empty.
  explicitExpr.expression = " $F{other} ";
  explicitExpr.sortOrder = "Descending";
  Group& e = AddGroupWithOptions(r, explicitExpr);
  EXPECT_EQ(e.expression, "$F{other}");
  EXPECT_EQ(e.sortOrder, "Descending");
  EXPECT_TRUE(BandByID(r, e.headerBandId)->items.empty());
}

TEST(Groups, ReorderRebuildsBands) {
  Report r = NewReport("r");
  // The id is copied at once, since the returned reference may not survive the next AddGroup.
  std::string a = AddGroup(r, "A", "", "").id;
  std::string b = AddGroup(r, "B", "", "").id;
  std::string c = AddGroup(r, "C", "", "").id;
  // The unknown id uses up position 0, so b gets 1 and a gets 2. The unlisted c follows with its
  // list position, which is also 2.
  ReorderGroups(r, {"unknown", b, a});
  ASSERT_EQ(r.groups.size(), 3u);
  EXPECT_EQ(r.groups[0].id, b);
  EXPECT_EQ(r.groups[0].order, 1);
  EXPECT_EQ(r.groups[1].id, a);
  EXPECT_EQ(r.groups[1].order, 2);
  EXPECT_EQ(r.groups[2].id, c);
  EXPECT_EQ(r.groups[2].order, 2);
  // Ties keep list order after the exchange sort here: B, A, C outermost first.
  EXPECT_EQ(BandNames(r), (Ids{"Title", "Page Header", "Column Header", "B Header", "A Header",
                               "C Header", "Detail", "C Footer", "A Footer", "B Footer",
                               "Column Footer", "Page Footer", "Summary"}));
  // With every id known, C becomes outermost: its header comes right after the three leading
  // bands, and its footer closes the group bands at index 9.
  ReorderGroups(r, {c, b, a});
  EXPECT_EQ(BandNames(r)[3], "C Header");
  EXPECT_EQ(BandNames(r)[9], "C Footer");
}

TEST(Groups, UpdateRenamesAndCanonicalisesRepeatMode) {
  struct Case {
    const char* repeat;
    const char* want;
  };
  // Spelling counts: "everyPage" is kept, while "EveryPage" is unknown and gets the default.
  const Case cases[] = {{"firstPage", "never"},
                        {"everyPage", "everyPage"},
                        {"EveryPage", "tabularContinuation"},
                        {"never", "never"},
                        {"", "tabularContinuation"}};
  for (const auto& c : cases) {
    Report r = NewReport("r");
    Group g = AddGroup(r, "A", "", "");
    g.name = "Customer";
    g.groupColumnHeaderRepeat = c.repeat;
    // The cleared id and the negative order ask UpdateGroup to keep the stored values.
    g.headerBandId.clear();
    g.order = -1;
    UpdateGroup(r, g);
    EXPECT_EQ(r.groups[0].groupColumnHeaderRepeat, c.want) << c.repeat;
    EXPECT_EQ(r.groups[0].order, 0);
    EXPECT_FALSE(r.groups[0].headerBandId.empty());
    EXPECT_EQ(BandByID(r, r.groups[0].headerBandId)->name, "Customer Header");
    EXPECT_EQ(BandByID(r, r.groups[0].footerBandId)->name, "Customer Footer");
  }
  Report r = NewReport("r");
  // An update for an unknown id is ignored and does not add a group.
  Group ghost;
  ghost.id = "ghost";
  UpdateGroup(r, ghost);
  EXPECT_TRUE(r.groups.empty());
}

TEST(Groups, ColumnHeaderOffAndOnAgain) {
  Report r = NewReport("r");
  AddGroup(r, "Outer", "", "");
  // A copy, so the report changes only when UpdateGroup is called.
  Group g = AddGroup(r, "Inner", "", "");
  g.showGroupColumnHeader = true;
  UpdateGroup(r, g);
  const std::string firstBand = r.groups[1].columnHeaderBandId;
  ASSERT_FALSE(firstBand.empty());
  EXPECT_EQ(r.groups[1].groupColumnHeaderRepeat, "tabularContinuation");
  EXPECT_EQ(BandNames(r)[5], "Inner Column Header");
  EXPECT_EQ(BandByID(r, firstBand)->height, 25);
  std::string inside = Put(r, "staticText", firstBand);

  // Taken afresh from the report, because the earlier copy does not hold the id of the band just
  // created.
  g = r.groups[1];
  g.showGroupColumnHeader = false;
  UpdateGroup(r, g);
  // Hiding deletes the band together with the element put inside it.
  EXPECT_EQ(BandByID(r, firstBand), nullptr);
  EXPECT_EQ(r.elements.count(inside), 0u);
  EXPECT_TRUE(r.groups[1].columnHeaderBandId.empty());

  g = r.groups[1];
  g.showGroupColumnHeader = true;
  UpdateGroup(r, g);
  // The old band is gone, so showing the header again must create one under a new id.
  EXPECT_NE(r.groups[1].columnHeaderBandId, firstBand);
  EXPECT_EQ(BandNames(r), (Ids{"Title", "Page Header", "Column Header", "Outer Header",
                               "Inner Header", "Inner Column Header", "Detail", "Inner Footer",
                               "Outer Footer", "Column Footer", "Page Footer", "Summary"}));
  EXPECT_TRUE(ShouldEmitGroupColumnHeader(r, r.groups[1]));
  EXPECT_FALSE(ShouldEmitGroupColumnHeader(r, r.groups[0]));
}

TEST(Groups, RebuildDropsHiddenColumnHeadersAndStrayBands) {
  Report r = NewReport("r");
  Group& g = AddGroup(r, "A", "", "");
  // Needs the stored group, not a copy, since the new band id is written into it.
  ensureGroupColumnHeader(r, g);
  EXPECT_EQ(BandNames(r)[4], "A Column Header");
  // Only the flag changes here; the band stays in the list until the rebuild.
  r.groups[0].showGroupColumnHeader = false;
  Band stray;
  stray.id = "stray";
  stray.type = std::string(BandGroupHeader);
  // No group asks for this header, so the rebuild must leave it out.
  stray.groupId = "no-such-group";
  r.bands.insert(r.bands.begin(), stray);
  // A copy of the detail band at the end of the list. The last one found is kept, so "Detail 2"
  // takes the place of "Detail" in the expected names.
  Band extraDetail = *BandByType(r, BandDetail);
  extraDetail.id = "second-detail";
  extraDetail.name = "Detail 2";
  r.bands.push_back(extraDetail);
  rebuildGroupBands(r);
  EXPECT_EQ(BandNames(r), (Ids{"Title", "Page Header", "Column Header", "A Header", "Detail 2",
                               "A Footer", "Column Footer", "Page Footer", "Summary"}));
}

TEST(Groups, ShouldEmitColumnHeaderHidesForMapOrChartOnlyDetail) {
  struct Case {
    const char* detailKind;
    bool hideMap;
    bool hideChart;
    bool want;
  };
  // Each hide flag acts on its own kind alone: a map under the chart flag still shows the header,
  // and a table is affected by neither.
  const Case cases[] = {{"map", true, false, false},
                        {"map", false, true, true},
                        {"chart", false, true, false},
                        {"chart", true, false, true},
                        {"table", true, true, true}};
  for (const auto& c : cases) {
    Report r = NewReport("r");
    Group& g = AddGroup(r, "A", "", "");
    ensureGroupColumnHeader(r, g);
    g.hideColumnHeaderForMapOnly = c.hideMap;
    g.hideColumnHeaderForChartOnly = c.hideChart;
    // Set in every case, including those where the header is expected to show, so it must not
    // affect the answer.
    g.hideColumnHeaderIfNoDetail = true;
    Put(r, c.detailKind, BandByType(r, BandDetail)->id);
    EXPECT_EQ(ShouldEmitGroupColumnHeader(r, g), c.want) << c.detailKind;
  }
  Report r = NewReport("r");
  // A copy whose flag is on but whose id leads to no band, so the answer must be no.
  Group g = AddGroup(r, "A", "", "");
  g.showGroupColumnHeader = true;
  g.columnHeaderBandId = "missing";
  EXPECT_FALSE(ShouldEmitGroupColumnHeader(r, g));
}

TEST(Groups, EnsureColumnHeaderForMove) {
  Report r = NewReport("r");
  // An unknown group gives an error instead of a band id, and the message quotes the id that was
  // asked for.
  auto missing = EnsureGroupColumnHeaderForMove(r, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), R"(group "nope" not found)");
  EXPECT_FALSE(EnsureGroupColumnHeaderForMove(r, ""));

  std::string id = AddGroup(r, "A", "", "").id;
  auto band = EnsureGroupColumnHeaderForMove(r, id);
  ASSERT_TRUE(band);
  const Group& g = r.groups[0];
  EXPECT_EQ(g.columnHeaderBandId, *band);
  // The header was hidden before the call, so all three hide settings are switched on.
  EXPECT_TRUE(g.hideColumnHeaderIfNoDetail && g.hideColumnHeaderForMapOnly &&
              g.hideColumnHeaderForChartOnly);
  // Index 4 lies directly behind the group header at 3, where Detail was pushed back by one more
  // place.
  EXPECT_EQ(r.bands[4].id, *band);
  EXPECT_EQ(r.bands[4].type, BandGroupColumnHeader);

  // A group that already shows its column header keeps its hide settings and band.
  r.groups[0].hideColumnHeaderForMapOnly = false;
  auto again = EnsureGroupColumnHeaderForMove(r, id);
  EXPECT_EQ(*again, *band);
  EXPECT_FALSE(r.groups[0].hideColumnHeaderForMapOnly);
}

TEST(NormalizeAggregate, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Aliases match in any case and with outer blanks, while an unknown word returns with its blanks
  // intact.
  const Case cases[] = {{" avg ", "Average"},   {"sum", "Sum"},           {"Average", "Average"},
                        {"COUNT", "Count"},     {"min", "Lowest"},        {"minimum", "Lowest"},
                        {"Lowest", "Lowest"},   {"max", "Highest"},       {"MAXIMUM", "Highest"},
                        {"highest", "Highest"}, {" median ", " median "}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(NormalizeAggregate(c.in), c.want) << c.in;
}

TEST(SanitizeVarName, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The two letters outside ASCII take two bytes each but give one underscore each. That literal
  // is split before its last letter because "e" would otherwise be read as part of the hex escape.
  const Case cases[] = {{"Sales Amount", "Sales_Amount"},
                        {"2024 total", "V_2024_total"},
                        {"", "agg"},
                        {"Gr\xc3\xb6\xc3\x9f"
                         "e",
                         "Gr__e"},
                        {"a_b", "a_b"},
                        {"__", "__"}};
  for (const auto& c : cases) EXPECT_EQ(sanitizeVarName(c.in), c.want) << c.in;
}

TEST(Groups, RemovingMovesWhatResetOnItToReportScope) {
  Report r = NewReport("R");
  Group& g = AddGroupWithOptions(r, Options("By City", "city"));
  const std::string id = g.id;
  // Both groups use the same field, so only their names and ids tell them apart.
  AddGroupWithOptions(r, Options("Other", "city"));
  r.variables.push_back(Variable{.name = "t", .calculation = "Sum", .resetType = "Group", .resetGroup = "By City"});
  // This variable resets on the group that stays, so it must keep its setting.
  r.variables.push_back(Variable{.name = "o", .calculation = "Sum", .resetType = "group", .resetGroup = "Other"});
  r.summaryExpressions.push_back(SummaryExpression{.name = "s", .scope = "Group", .groupId = id});
  RemovedGroup removed = RemoveGroup(r, id);
  // Variables are listed before summary expressions, and "o" is missing because it was not moved.
  EXPECT_EQ(removed.movedToReport, (Ids{"t", "s"}));
  EXPECT_EQ(r.variables[0].resetType, "Report");
  EXPECT_EQ(r.variables[0].resetGroup, "");
  EXPECT_EQ(r.variables[1].resetGroup, "Other");
  EXPECT_EQ(r.summaryExpressions[0].scope, "Report");
  EXPECT_TRUE(RemoveGroup(r, "nope").movedToReport.empty());
}

}  // namespace
}  // namespace orvane::model
