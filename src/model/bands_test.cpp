/*
 * Exercises the helpers for bands, element placement, query text, datasets, sub-reports and file
 * stems against reports built in memory, plus one JSON fixture for a parent cycle. The small
 * helpers at the top find a band's id, place an element and count its listings. An element lives
 * in two places, the report's element map and its band's items, so the placement tests look at
 * both after a change. Table-driven cases that modify a report start from a fresh one, so no row
 * depends on the row before it.
 */
#include "model/bands.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "model/frames.h"
#include "model/groups.h"
#include "model/new_report.h"

namespace orvane::model {
namespace {

using Ids = std::vector<std::string>;

// Dereferences the lookup unchecked, so the type must exist outside any group. The id is returned
// by value and stays usable after the band list changes.
std::string BandOf(const Report& r, std::string_view type) { return BandByType(r, type)->id; }

std::string Put(Report& r, std::string_view kind, const std::string& bandId, Rect bounds,
                const std::string& parent = "") {
  // NewElement takes only the position; the next line overwrites the bounds to set width and
  // height as well.
  Element e = NewElement(kind, bandId, bounds.x, bounds.y);
  e.bounds = bounds;
  e.parentElementId = parent;
  // The id has to be copied before the element is moved into AddElement, because the tests use it
  // as their handle afterwards.
  std::string id = e.id;
  AddElement(r, std::move(e));
  return id;
}

// Adds up repeats inside one band as well as listings in different bands, so a result of 1 proves
// that the id is listed and that no stale entry remains.
size_t Listings(const Report& r, const std::string& id) {
  size_t n = 0;
  for (const auto& b : r.bands) n += std::count(b.items.begin(), b.items.end(), id);
  return n;
}

// A failed load is recorded under the fixture's name but does not stop the test: the caller gets
// an empty Report and needs an ASSERT of its own before relying on the content.
Report LoadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/src/model/testdata/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  auto r = UnmarshalReport(ss.str());
  EXPECT_TRUE(r) << name;
  return r ? *r : Report{};
}

TEST(BandLookups, ByIdAndTypeSkipGroupBands) {
  Report r = NewReport("r");
  // The group brings its own header band, yet the lookup below must not find it, since bands of a
  // group are passed over.
  AddGroup(r, "g", "$F{a}", "");
  EXPECT_EQ(BandByType(r, BandGroupHeader), nullptr);
  // "Detail" is the band's name, not its type, and the type has to match exactly.
  EXPECT_EQ(BandByType(r, "Detail"), nullptr);
  ASSERT_NE(BandByType(r, BandDetail), nullptr);
  EXPECT_EQ(BandByType(r, BandDetail)->name, "Detail");
  // Compares addresses, not contents: the lookup must hand out the band in the list itself, so
  // that writing through the pointer changes the report.
  EXPECT_EQ(BandByID(r, r.bands[3].id), &r.bands[3]);
  EXPECT_EQ(BandByID(r, "nope"), nullptr);

  Band b;
  EXPECT_TRUE(UsesThemeBackground(b));
  b.useThemeBackground = false;
  EXPECT_FALSE(UsesThemeBackground(b));
}

TEST(IsGeometry, ByDataTypeOrClass) {
  struct Case {
    const char* dataType;
    const char* cls;
    bool want;
  };
  // Either the data type or the class is enough, but both match exactly: a capital G or a leading
  // blank fails.
  const Case cases[] = {{"geometry", "", true},
                        {"", "org.locationtech.jts.geom.Geometry", true},
                        {"", "com.vividsolutions.jts.geom.Geometry", true},
                        {"Geometry", "java.lang.String", false},
                        {"", " org.locationtech.jts.geom.Geometry", false}};
  for (const auto& c : cases) {
    Field f;
    f.dataType = c.dataType;
    f.class_ = c.cls;
    EXPECT_EQ(IsGeometry(f), c.want) << c.dataType << "|" << c.cls;
  }
}

TEST(AddElement, UnknownBandAndReplacedIds) {
  Report r = NewReport("r");
  std::string detail = BandOf(r, BandDetail);
  std::string summary = BandOf(r, BandSummary);

  // An element with an unknown band is still stored in the map; it is merely listed nowhere.
  Element loose = NewElement("staticText", "no-such-band", 0, 0);
  AddElement(r, loose);
  EXPECT_EQ(r.elements.count(loose.id), 1u);
  EXPECT_EQ(Listings(r, loose.id), 0u);

  std::string a = Put(r, "field", detail, {0, 0, 10, 10});
  std::string b = Put(r, "field", detail, {0, 0, 10, 10});
  // A copy with the same id, so adding it replaces the stored element. The id leaves its old place
  // and goes to the end, which turns a, b into b, a.
  Element again = r.elements.at(a);
  again.name = "renamed";
  AddElement(r, again);
  EXPECT_EQ(BandByID(r, detail)->items, (Ids{b, a}));
  EXPECT_EQ(r.elements.at(a).name, "renamed");

  // The old listing is in a different band from the new one, so unlisting has to search beyond the
  // band the element now names.
  again.bandId = summary;
  AddElement(r, again);
  EXPECT_EQ(BandByID(r, detail)->items, (Ids{b}));
  EXPECT_EQ(BandByID(r, summary)->items, (Ids{a}));
  EXPECT_EQ(Listings(r, a), 1u);

  // Moving a listed element to no band unlists it.
  again.bandId = "gone";
  AddElement(r, again);
  EXPECT_EQ(Listings(r, a), 0u);
}

TEST(RemoveElement, NestedFramesGoWithTheirFrame) {
  Report r = NewReport("r");
  std::string detail = BandOf(r, BandDetail);
  std::string keep = Put(r, "staticText", detail, {0, 0, 10, 10});
  std::string outer = Put(r, "frame", detail, {0, 0, 200, 100});
  std::string inner = Put(r, "frame", detail, {10, 10, 100, 50}, outer);
  // The text sits two levels below the outer frame, so removal has to follow parents all the way
  // down and not just take direct children.
  std::string text = Put(r, "staticText", detail, {1, 1, 10, 10}, inner);
  BandByID(r, detail)->items.push_back(text);  // listed twice by a careless writer

  RemoveElement(r, "unknown");
  EXPECT_EQ(r.elements.size(), 4u);

  RemoveElement(r, outer);
  EXPECT_EQ(r.elements.size(), 1u);
  EXPECT_EQ(r.elements.count(keep), 1u);
  EXPECT_EQ(BandByID(r, detail)->items, (Ids{keep}));
}

TEST(RemoveElement, ParentCycleEndsForEveryMember) {
  const Report loaded = LoadFixture("structure_parent_cycle.json");
  // Stops here if the fixture did not load, since the rows below would be meaningless on an empty
  // report.
  ASSERT_EQ(loaded.elements.size(), 5u);
  struct Case {
    const char* remove;
    Ids left;
  };
  // a and b are frames parented on each other; t sits in a; s is its own parent.
  const Case cases[] = {{"a", {"s", "u"}},
                        {"b", {"s", "u"}},
                        {"t", {"a", "b", "s", "u"}},
                        {"s", {"a", "b", "t", "u"}}};
  for (const auto& c : cases) {
    // Each row removes from its own clone, so the loaded report stays intact for the next one.
    Report r = CloneReport(loaded);
    RemoveElement(r, c.remove);
    Ids left;
    for (const auto& [id, e] : r.elements) left.push_back(id);
    EXPECT_EQ(left, c.left) << c.remove;
    EXPECT_EQ(r.bands[0].items, c.left) << c.remove;
  }
}

TEST(ShiftBandItems, ForwardAndBackward) {
  struct Case {
    bool forward;
    Ids ids;
    Ids want;
  };
  // Selected ids keep their order among themselves. Forward with A and B gives C, A, B, as if B
  // passed C first and A followed. With A and C, C is already at the end, so only A moves, giving
  // B, A, C. The unknown id x is ignored.
  const Case cases[] = {
      {true, {"A", "B"}, {"C", "A", "B"}}, {false, {"C"}, {"A", "C", "B"}},
      {true, {"C"}, {"A", "B", "C"}},      {false, {"A"}, {"A", "B", "C"}},
      {true, {}, {"A", "B", "C"}},         {false, {"B", "C", "x"}, {"B", "C", "A"}},
      {true, {"A", "C"}, {"B", "A", "C"}},
  };
  for (const auto& c : cases) {
    Report r = NewReport("r");
    // These ids have no elements behind them; shifting works on the items lists alone.
    r.bands[3].items = {"A", "B", "C"};
    r.bands[0].items = {"A", "Z"};  // the same id in another band moves there too
    c.forward ? BringElementsForward(r, c.ids) : SendElementsBackward(r, c.ids);
    EXPECT_EQ(r.bands[3].items, c.want);
  }
  // The loop above checks one band only; this covers the other, where A passes Z.
  Report r = NewReport("r");
  r.bands[0].items = {"A", "Z"};
  BringElementsForward(r, {"A"});
  EXPECT_EQ(r.bands[0].items, (Ids{"Z", "A"}));
}

TEST(MoveElementsToBand, MovesSkipsAndFails) {
  Report r = NewReport("r");
  std::string detail = BandOf(r, BandDetail);
  std::string summary = BandOf(r, BandSummary);
  std::string a = Put(r, "staticText", detail, {5, 6, 10, 10});
  std::string b = Put(r, "staticText", summary, {0, 0, 10, 10});

  // The quote inside the band id must come out escaped in the message, and the failed call must
  // leave the element in its band.
  auto err = MoveElementsToBand(r, {a}, "no\"band");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), R"(band "no\"band" not found)");
  EXPECT_EQ(r.elements.at(a).bandId, detail);

  // Mixes an element already in the target, an id that does not exist and one from another band.
  // The missing id is skipped without failing the move.
  ASSERT_TRUE(MoveElementsToBand(r, {b, "missing", a}, summary));
  EXPECT_EQ(BandByID(r, summary)->items, (Ids{b, a}));
  EXPECT_TRUE(BandByID(r, detail)->items.empty());
  EXPECT_EQ(r.elements.at(a).bandId, summary);
  EXPECT_EQ(r.elements.at(a).bounds.x, 5);
}

// One element that cannot stand in the target band keeps all of them where they were.
TEST(MoveElementsToBand, PlacementErrorMovesNothing) {
  Report r = NewReport("r");
  Dataset ds;
  ds.name = "stats";
  ds.query = "select 1";
  // A dataset analysed per current group restricts where an element using it may stand, which is
  // what makes the move below fail.
  ds.analysis = AnalysisSpec{};
  ds.analysis->scope = "currentGroup";
  ds.analysis->groupField = "region";
  ASSERT_TRUE(UpsertDataset(r, ds));
  std::string detail = BandOf(r, BandDetail);
  std::string pageHeader = BandOf(r, BandPageHeader);
  std::string plain = Put(r, "staticText", detail, {0, 0, 10, 10});
  std::string chart = Put(r, "chart", detail, {0, 0, 10, 10});
  r.elements.at(chart).datasetName = "stats";

  // The element that could move comes first, so moving one by one and stopping at the error would
  // already have displaced it. The checks after this show that it stayed.
  auto err = MoveElementsToBand(r, {plain, chart}, pageHeader);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(),
            "Current Group analysis must be placed in the group's Header or Footer");
  EXPECT_EQ(r.elements.at(plain).bandId, detail);
  EXPECT_EQ(r.elements.at(chart).bandId, detail);
  EXPECT_EQ(BandByID(r, detail)->items, (Ids{plain, chart}));
  EXPECT_TRUE(BandByID(r, pageHeader)->items.empty());
}

TEST(DetailContainsOnly, MapsAndCharts) {
  struct Case {
    std::vector<std::pair<const char*, bool>> items;  // kind, visible
    bool mapOnly;
    bool chartOnly;
  };
  // Hidden elements count neither way: a visible map beside a hidden text is still map-only, but a
  // hidden map alone is not, as at least one visible element is needed.
  const Case cases[] = {
      {{}, false, false},
      {{{"map", true}}, true, false},
      {{{"map", true}, {"staticText", false}}, true, false},
      {{{"map", false}}, false, false},
      {{{"chart", true}, {"chart", true}}, false, true},
      {{{"chart", true}, {"map", true}}, false, false},
  };
  for (const auto& c : cases) {
    Report r = NewReport("r");
    std::string detail = BandOf(r, BandDetail);
    for (const auto& [kind, visible] : c.items) {
      std::string id = Put(r, kind, detail, {0, 0, 10, 10});
      r.elements.at(id).visible = visible;
    }
    // An id without an element must be ignored in every row; in the first row it is the sole
    // entry, and both answers stay false.
    BandByID(r, detail)->items.push_back("dangling");
    EXPECT_EQ(DetailIsMapOnly(r), c.mapOnly);
    EXPECT_EQ(DetailIsChartOnly(r), c.chartOnly);
  }
}

TEST(QueryText, ActiveAuthoritativeAndSync) {
  struct Case {
    const char* mode;
    const char* manual;
    const char* generated;
    const char* queryString;
    const char* active;
    const char* authoritative;
  };
  // In the second row the manual text is blank but not empty, so it is still the active one;
  // trimmed it is empty, and the query string wins over the generated text. The mode is compared
  // exactly, so "SQL" uses the generated text.
  const Case cases[] = {
      {"sql", " select 1 ", "select 2", "", " select 1 ", "select 1"},
      {"sql", "   ", "select 2", " select 3 ", "   ", "select 3"},
      {"sql", "", "select 2", "select 3", "select 2", "select 2"},
      {"SQL", "select 1", " select 2\n", "", " select 2\n", "select 2"},
      {"visual", "", "", " x ", "", "x"},
  };
  for (const auto& c : cases) {
    Report r = NewReport("r");
    r.query.mode = c.mode;
    r.query.manualSql = c.manual;
    r.query.generatedSql = c.generated;
    r.queryString = c.queryString;
    EXPECT_EQ(ActiveSQL(r.query), c.active);
    EXPECT_EQ(AuthoritativeSQL(r), c.authoritative);
    // Must follow the AuthoritativeSQL check, because it overwrites the query string with the
    // active text even when that is blank: in the last row " x " becomes empty.
    SyncQueryString(r);
    EXPECT_EQ(r.queryString, c.active);
  }
}

TEST(Datasets, UpsertAndDelete) {
  Report r = NewReport("r");
  Dataset d;
  d.name = "  sales  ";
  d.query = " select 1 ";
  auto stored = UpsertDataset(r, d);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ((*stored)->name, "sales");
  EXPECT_EQ((*stored)->query, " select 1 ");
  EXPECT_FALSE((*stored)->id.empty());
  // Copied out because the returned pointer refers to a stored record and may not outlive the
  // later inserts.
  std::string id = (*stored)->id;

  struct Bad {
    const char* name;
    const char* query;
    const char* id;
    const char* message;
  };
  // A new dataset may not take an existing name, whether it comes without an id or with a
  // different one. Names and queries of blanks alone count as missing.
  const Bad bad[] = {
      {"sales", "select 2", "", R"(dataset name "sales" already exists)"},
      {"sales", "select 2", "other-id", R"(dataset name "sales" already exists)"},
      {"  ", "select 2", "", "dataset name is required"},
      {"x", " \t ", "", "dataset query is required"},
  };
  for (const auto& c : bad) {
    Dataset e;
    e.name = c.name;
    e.query = c.query;
    e.id = c.id;
    auto res = UpsertDataset(r, e);
    ASSERT_FALSE(res) << c.message;
    EXPECT_EQ(res.error().message(), c.message);
  }

  Dataset other;
  // Differs from "sales" in case only and is accepted as a separate name.
  other.name = "Sales";
  other.query = "select 3";
  ASSERT_TRUE(UpsertDataset(r, other));
  Dataset replaced;
  // Reusing the id replaces the record in place, at index 0, and keeping its own name is no clash.
  replaced.id = id;
  replaced.name = "sales";
  replaced.query = "select 4";
  ASSERT_TRUE(UpsertDataset(r, replaced));
  Dataset chosen;
  chosen.id = "chosen-id";
  chosen.name = "third";
  chosen.query = "select 5";
  ASSERT_TRUE(UpsertDataset(r, chosen));
  // Three records after all this also shows that the rejected datasets left nothing behind.
  ASSERT_EQ(r.datasets.size(), 3u);
  EXPECT_EQ(r.datasets[0].query, "select 4");
  EXPECT_EQ(r.datasets[2].id, "chosen-id");

  EXPECT_EQ(DeleteDataset(r, "").error().message(), "dataset id is required");
  EXPECT_EQ(DeleteDataset(r, "nope").error().message(), R"(dataset "nope" not found)");
  EXPECT_TRUE(DeleteDataset(r, id));
  EXPECT_EQ(r.datasets.size(), 2u);
}

TEST(DataTypeFromJavaClass, Table) {
  struct Case {
    const char* cls;
    const char* want;
  };
  // Blanks around byte[] do not matter, whereas Integer with a trailing blank falls through to
  // text. An empty class and Object give unknown.
  const Case cases[] = {
      {"java.lang.Long", "integer"},
      {"java.math.BigDecimal", "double"},
      {"", "unknown"},
      {"java.lang.Object", "unknown"},
      {"  byte[]  ", "binary"},
      {"[B", "binary"},
      {"java.util.UUID", "text"},
      {"java.lang.Character", "text"},
      {"java.sql.Time", "text"},
      {"java.lang.Integer ", "text"},
      {"java.sql.Timestamp", "date"},
      {"java.lang.Boolean", "boolean"},
      {"org.locationtech.jts.geom.Geometry", "geometry"},
      {" net.sf.jasperreports.renderers.Renderable", "binary"},
  };
  for (const auto& c : cases) EXPECT_EQ(DataTypeFromJavaClass(c.cls), c.want) << c.cls;
}

TEST(Subreports, TargetsByCanonicalStem) {
  Report r = NewReport("main");
  auto doc = std::make_shared<const Report>(NewReport("child"));
  // Of the three entries one is kept: "..." has an empty stem, and "absent" has no document.
  SetSubreportTargets(r, {{"Child Report.jrxml", doc}, {"...", doc}, {"absent", nullptr}});
  EXPECT_EQ(r.subreports.size(), 1u);
  EXPECT_EQ(SubreportTarget(r, "child-report"), doc);
  EXPECT_EQ(SubreportTarget(r, "  CHILD_report.jasper"), doc);
  EXPECT_EQ(SubreportTarget(r, "absent"), nullptr);
  EXPECT_EQ(SubreportTarget(r, ""), nullptr);
  // Loaded documents are not part of the JSON form.
  EXPECT_TRUE(CloneReport(r).subreports.empty());
  // An empty map clears the earlier targets, so setting replaces and does not merge.
  SetSubreportTargets(r, {});
  EXPECT_TRUE(r.subreports.empty());
}

TEST(CanonicalArtifactStem, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A dot before a slash starts no extension, so "dir.v2/report" keeps its v2. Non-ASCII
  // characters act as separators. Some literals are split after a hex escape because a following b
  // or e would be read as another hex digit.
  const Case cases[] = {
      {"My Report.jrxml", "my-report"},
      {"reports/Sales_Q1 (final).jasper", "reports-sales-q1-final"},
      {"__\xc3\x9c"
       "ber  Bericht__",
       "ber-bericht"},
      {".jasper", ""},
      {"name.", "name"},
      {"dir.v2/report", "dir-v2-report"},
      {"a\\b.c", "a-b"},
      {"  Tab\tand\xe2\x80\x83"
       "em  ",
       "tab-and-em"},
      {"x---y", "x-y"},
      {"", ""},
      {"Caf\xc3\xa9 Cr\xc3\xa8me", "caf-cr-me"},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalArtifactStem(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace orvane::model
