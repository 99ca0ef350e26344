/*
 * Tests scope defaults, lookups and the placement rules for current-group analyses against a
 * report that Doc builds afresh in each test. Tables of cases place an element in a band, run one
 * function and compare the resulting scope or the full error message, so the wording of the
 * messages is pinned too. The last test goes through the calls that add and move elements, showing
 * that a move applies the same placement rule.
 */
#include "model/scope.h"

#include <gtest/gtest.h>

#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"

namespace orvane::model {
namespace {

// A report with a group on "region" (with a column header), a group without a key and a
// current-group analysis dataset on "region".
struct Doc {
  Report r = NewReport("scope");
  // Ids are kept instead of pointers, because adding to the report's lists may move the entries.
  std::string regionId, keylessId;

  Doc() {
    GroupOptions o;
    o.fieldName = "region";
    regionId = AddGroupWithOptions(r, o).id;
    // The expression does not end in "}", so GroupKey returns an empty key for this group.
    keylessId = AddGroup(r, "free", "$F{a} + 1", "").id;
    ensureGroupColumnHeader(r, *GroupByID(r, regionId));
    // Only "stats" and "nofield" count as current-group. "capital" differs in letter case and so
    // resolves to the entire dataset, and the blank group field of "nofield" trims to nothing.
    AddDataset("stats", "currentGroup", "region");
    AddDataset("whole", "entireDataset", "region");
    AddDataset("capital", "CurrentGroup", "region");
    AddDataset("nofield", "currentGroup", "  ");
  }
  // A separate void function because ASSERT_TRUE returns from the function it is in, which gtest
  // does not support inside a constructor.
  void AddDataset(const char* name, const char* scope, const char* groupField) {
    Dataset d;
    d.name = name;
    d.query = "select 1";
    d.analysis = AnalysisSpec{};
    d.analysis->scope = scope;
    d.analysis->groupField = groupField;
    ASSERT_TRUE(UpsertDataset(r, d));
  }
  // Inside Doc this name hides the model's Band type. The result is dereferenced unchecked, so the
  // report must have a band of the given type.
  std::string Band(std::string_view type) { return BandByType(r, type)->id; }
  const Group& G(const std::string& id) { return *GroupByID(r, id); }
  Element Make(std::string_view kind, const std::string& band, const char* dataset = "") {
    Element e = NewElement(kind, band, 0, 0);
    e.datasetName = dataset;
    return e;
  }
};

TEST(BandContext, ScopeAndExtentDefaults) {
  Doc d;
  const std::string footer = d.G(d.regionId).footerBandId;
  const std::string header = d.G(d.regionId).headerBandId;
  const std::string colHeader = d.G(d.regionId).columnHeaderBandId;
  struct Case {
    const char* kind;
    std::string band;
    const char* scope;   // preset
    const char* extent;  // preset, "-" keeps NewElement's
    const char* wantScope;
    const char* wantExtent;
  };
  // The map rows show that an empty or entire-dataset extent gives way to the group in a header,
  // while "custom" stays. Static text and images get no scope even in a group footer, and neither
  // does a chart whose band does not exist.
  const Case cases[] = {
      {"chart", footer, "", "-", "currentGroup", ""},
      {"chart", d.Band(BandSummary), "", "-", "entireReport", ""},
      {"chart", footer, "currentPage", "-", "currentPage", ""},
      {"chart", d.Band(BandSummary), "currentPage", "-", "currentPage", ""},
      {"table", colHeader, "", "-", "currentGroup", ""},
      {"list", d.Band(BandDetail), "", "-", "entireReport", ""},
      {"crosstab", header, "", "-", "currentGroup", ""},
      {"frequencyTable", d.Band(BandTitle), "", "-", "entireReport", ""},
      {"map", header, "", "", "currentGroup", "currentGroup"},
      {"map", header, "", "-", "currentGroup", "currentGroup"},
      {"map", header, "", "custom", "currentGroup", "custom"},
      {"map", d.Band(BandDetail), "", "-", "entireReport", "entireDataset"},
      {"staticText", footer, "", "", "", ""},
      {"image", footer, "", "", "", ""},
      {"chart", "no-band", "", "-", "", ""},
  };
  for (const auto& c : cases) {
    Element e = d.Make(c.kind, c.band);
    e.datasetScope = c.scope;
    // Wrapped in a string_view to compare the characters; comparing two const char* would compare
    // addresses.
    if (std::string_view(c.extent) != "-") e.extentMode = c.extent;
    ApplyBandContextDefaults(d.r, e);
    SCOPED_TRACE(std::string(c.kind) + " in " + c.band);
    EXPECT_EQ(e.datasetScope, c.wantScope);
    // Kinds other than map with "-" keep whatever extent NewElement gave them, so wantExtent is
    // not compared in those rows.
    if (std::string_view(c.kind) == "map" || std::string_view(c.extent) != "-") {
      EXPECT_EQ(e.extentMode, c.wantExtent);
    }
  }

  Element chart = d.Make("chart", footer);
  EXPECT_EQ(ResolveDatasetScope(d.r, chart), "currentGroup");
  chart.bandId = d.Band(BandSummary);
  EXPECT_EQ(ResolveDatasetScope(d.r, chart), "entireReport");
  // With an unknown band the resolver still answers "entireReport", while ApplyBandContextDefaults
  // leaves the scope empty, as the last table row shows.
  chart.bandId = "gone";
  EXPECT_EQ(ResolveDatasetScope(d.r, chart), "entireReport");
  chart.datasetScope = "custom";
  EXPECT_EQ(ResolveDatasetScope(d.r, chart), "custom");
}

TEST(BandContext, EnclosingGroup) {
  Doc d;
  EXPECT_EQ(EnclosingGroup(d.r, d.Make("chart", d.Band(BandDetail))), nullptr);
  EXPECT_EQ(EnclosingGroup(d.r, d.Make("chart", "gone")), nullptr);
  const Group* g = EnclosingGroup(d.r, d.Make("chart", d.G(d.regionId).columnHeaderBandId));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->id, d.regionId);
  // The enclosing group is found through the band's groupId, so a group without a key still
  // counts.
  EXPECT_EQ(EnclosingGroup(d.r, d.Make("chart", d.G(d.keylessId).footerBandId))->id, d.keylessId);
}

TEST(Lookups, GroupsAndDatasets) {
  Doc d;
  // Has no fieldName, so it can only be found through its expression, whose outer blanks are
  // trimmed for the comparison.
  Group byExpr;
  byExpr.id = "by-expr";
  byExpr.expression = " $F{city} ";
  d.r.groups.push_back(byExpr);

  EXPECT_EQ(GroupByFieldName(d.r, "  city ")->id, "by-expr");
  EXPECT_EQ(GroupByFieldName(d.r, "City"), nullptr);
  EXPECT_EQ(GroupByFieldName(d.r, " region")->id, d.regionId);
  EXPECT_EQ(GroupByFieldName(d.r, "  "), nullptr);
  EXPECT_EQ(GroupByID(d.r, ""), nullptr);
  // Compares addresses to show that the lookup points into the report's own list and not at a
  // copy.
  EXPECT_EQ(GroupByID(d.r, "by-expr"), &d.r.groups.back());

  Dataset blank;
  blank.id = "blank-id";
  blank.name = "blank";
  blank.query = "   ";
  d.r.datasets.push_back(blank);
  // A query of blanks leaves the dataset findable by name but not runnable.
  EXPECT_NE(DatasetByName(d.r, "blank"), nullptr);
  EXPECT_EQ(RunnableDataset(d.r, "blank"), nullptr);
  // The plain lookup takes the padded name literally and fails, while RunnableDataset trims it and
  // succeeds.
  EXPECT_EQ(DatasetByName(d.r, " stats"), nullptr);
  EXPECT_EQ(RunnableDataset(d.r, " stats ")->name, "stats");
  EXPECT_EQ(DatasetByID(d.r, "blank-id")->name, "blank");
  EXPECT_EQ(DatasetByID(d.r, ""), nullptr);

  const std::string statsId = DatasetByName(d.r, "stats")->id;
  EXPECT_FALSE(DatasetNameExists(d.r, "stats", statsId));
  EXPECT_TRUE(DatasetNameExists(d.r, "stats", ""));
  EXPECT_FALSE(DatasetNameExists(d.r, "", ""));
  // Copied out before the push_back, which may move the list's entries. With the original's id
  // ignored, the twin of the same name is what makes the last check true.
  Dataset twin = *DatasetByName(d.r, "stats");
  twin.id = "twin";
  d.r.datasets.push_back(twin);
  EXPECT_TRUE(DatasetNameExists(d.r, "stats", statsId));
}

TEST(AnalysisScope, ResolveAndGroupKey) {
  AnalysisSpec a;
  EXPECT_EQ(ResolveAnalysisScope(a), "entireDataset");
  // Scope matching is case-sensitive, so this spelling falls back to the entire dataset.
  a.scope = "CurrentGroup";
  EXPECT_EQ(ResolveAnalysisScope(a), "entireDataset");
  a.scope = "currentGroup";
  a.groupField = " region ";
  EXPECT_EQ(ResolveAnalysisScope(a), "currentGroup");
  EXPECT_TRUE(IsCurrentGroupAnalysis(a));
  EXPECT_FALSE(IsCurrentGroupAnalysis(std::nullopt));
  EXPECT_EQ(ResolveAnalysisScope(std::nullopt), "entireDataset");
  EXPECT_EQ(AnalysisGroupField(a), "region");

  struct Case {
    const char* field;
    const char* expression;
    const char* want;
  };
  // A field name wins over the expression. After that, only an expression made of one non-empty $F
  // reference yields a key: a sum of two, a $V reference and "$F{}" all give "".
  const Case cases[] = {{" region ", "$F{other}", "region"},
                        {"", " $F{city} ", "city"},
                        {"", "$F{a} + $F{b}", ""},
                        {"", "$V{total}", ""},
                        {"", "$F{}", ""},
                        {"", "", ""}};
  for (const auto& c : cases) {
    Group g;
    g.fieldName = c.field;
    g.expression = c.expression;
    EXPECT_EQ(GroupKey(g), c.want) << c.expression;
  }
}

TEST(AnalysisPlacement, Rules) {
  Doc d;
  // "orphan" has a group band's type but no groupId, and "stale" names a group that is not in the
  // report. Both must end in the same message, since neither leads to a group.
  Band orphan;
  orphan.id = "orphan";
  orphan.type = std::string(BandGroupFooter);
  d.r.bands.push_back(orphan);
  Band stale = orphan;
  stale.id = "stale";
  stale.groupId = "deleted-group";
  d.r.bands.push_back(stale);
  GroupOptions other;
  other.fieldName = "city";
  const std::string cityFooter = AddGroupWithOptions(d.r, other).footerBandId;

  const std::string step3 =
      "Current Group analysis cannot be placed in the Detail band; use the group's Header or "
      "Footer";
  const std::string step4 = "Current Group analysis must be placed in the group's Header or Footer";
  struct Case {
    const char* dataset;
    std::string band;
    std::string want;  // empty: allowed
  };
  // "stats" is allowed in the keyless group because there is no key to contradict it. "nofield" in
  // the city footer gets the missing-field message, not a mismatch, and the padded " stats " is
  // still recognised.
  const Case cases[] = {
      {"stats", d.G(d.regionId).footerBandId, ""},
      {"stats", d.G(d.regionId).headerBandId, ""},
      {"stats", d.G(d.regionId).columnHeaderBandId, ""},
      {"stats", d.G(d.keylessId).footerBandId, ""},
      {"stats", d.Band(BandPageHeader), step4},
      {"stats", d.Band(BandSummary), step4},
      {"stats", d.Band(BandDetail), step3},
      {"stats", "gone", "Current Group analysis requires a group Header or Footer band"},
      {"stats", "orphan", "Current Group analysis must be placed in a Jasper group band"},
      {"stats", "stale", "Current Group analysis must be placed in a Jasper group band"},
      {"stats", cityFooter,
       R"(Current Group analysis for "region" must be placed in the "region" group Header or Footer)"},
      {"nofield", cityFooter, "Current Group analysis is missing a group field"},
      {" stats ", d.Band(BandDetail), step3},
      {"whole", d.Band(BandDetail), ""},
      {"capital", d.Band(BandPageHeader), ""},
      {"unknown", d.Band(BandDetail), ""},
      {"", d.Band(BandDetail), ""},
  };
  for (const auto& c : cases) {
    auto st = ValidateAnalysisElementPlacement(d.r, d.Make("chart", c.band, c.dataset));
    SCOPED_TRACE(std::string(c.dataset) + " in " + c.band);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << st.error().message();
    } else {
      // Asserted before error() is read, since a case that wrongly passes has no error to compare.
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.want);
    }
  }
}

TEST(AnalysisPlacement, MoveToPageHeaderFailsDropInFooterScopes) {
  Doc d;
  const std::string footer = d.G(d.regionId).footerBandId;
  Element chart = d.Make("chart", footer, "stats");
  // Called before the element is added, so the chart takes the footer's group scope.
  ApplyBandContextDefaults(d.r, chart);
  EXPECT_EQ(chart.datasetScope, "currentGroup");
  std::string id = chart.id;
  AddElement(d.r, chart);

  auto moved = MoveElementsToBand(d.r, {id}, d.Band(BandPageHeader));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(),
            "Current Group analysis must be placed in the group's Header or Footer");
  // A refused move must leave the element in its old band. The header of the same group is then
  // accepted, because the rule concerns the group and not the particular band.
  EXPECT_EQ(d.r.elements.at(id).bandId, footer);
  EXPECT_TRUE(MoveElementsToBand(d.r, {id}, d.G(d.regionId).headerBandId));
}

}  // namespace
}  // namespace orvane::model
