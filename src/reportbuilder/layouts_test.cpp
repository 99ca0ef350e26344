/*
 * Checks what Build makes of small specs in each layout: which elements stand in which band,
 * where, and with what content. F, Geom and With put a spec together, Built turns it into a report
 * and runs the general checks on it, and In, Named, OfKind and GroupBand find the parts to
 * compare. The finders return pointers into the report, so a test keeps the report in a variable
 * while it reads them. Many tests walk a table of cases whose what text names the failing one.
 * Most expected positions follow from the content width, 572 on a Letter page and 555 on A4.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "model/bands.h"
#include "model/constants.h"
#include "reportbuilder/report_checks.h"
#include "reportbuilder/reportbuilder.h"

namespace orvane::reportbuilder {
namespace {

using model::Element;
using model::Report;

// Class and temporal stay unset, so a test that needs them fills them in afterwards.
FieldSpec F(std::string name, std::string dataType) {
  FieldSpec f;
  f.name = std::move(name);
  f.dataType = std::move(dataType);
  return f;
}

// Marks the field as a geometry in both ways, by data type and by flag.
FieldSpec Geom(std::string name = "geom") {
  FieldSpec f = F(std::move(name), "geometry");
  f.isGeometry = true;
  return f;
}

Spec With(std::vector<FieldSpec> fields, std::string layout = "tabular") {
  Spec s;
  s.schema = "main";
  s.table = "sales";
  s.layout = std::move(layout);
  // The names are taken before the fields are moved into allFields, so each field passed in is
  // also selected. A test that needs a known but unselected field narrows selectedFields or adds
  // to allFields afterwards.
  for (const auto& f : fields) s.selectedFields.push_back(f.name);
  s.allFields = std::move(fields);
  return s;
}

// The band's elements in drawing order.
std::vector<const Element*> In(const Report& r, const model::Band* band) {
  std::vector<const Element*> out;
  if (band == nullptr) return out;
  // A band that lists an id with no element makes at throw, so a dangling id fails the test
  // instead of being skipped.
  for (const auto& id : band->items) out.push_back(&r.elements.at(id));
  return out;
}
std::vector<const Element*> In(const Report& r, std::string_view type) {
  return In(r, model::BandByType(r, type));
}
// The helpers' pointers point into the report: a report built in the call would be gone
// before they are read.
std::vector<const Element*> In(const Report&&, const model::Band*) = delete;
// A const Report&& parameter takes temporaries, const or not, while a named report still picks the
// const Report& overload.
std::vector<const Element*> In(const Report&&, std::string_view) = delete;

// Gives the first match in the order of the elements container, not in drawing order, so it suits
// names that occur once in a report. The result is nullptr when none matches.
const Element* Named(const Report& r, std::string_view name) {
  for (const auto& [id, e] : r.elements) {
    if (e.name == name) return &e;
  }
  return nullptr;
}
const Element* Named(const Report&&, std::string_view) = delete;

const Element* OfKind(const Report& r, std::string_view kind) {
  for (const auto& [id, e] : r.elements) {
    if (e.type == kind) return &e;
  }
  return nullptr;
}
const Element* OfKind(const Report&&, std::string_view) = delete;

// Only a band tied to a group counts. With several groups this would be the first such band in
// report order.
const model::Band* GroupBand(const Report& r, std::string_view type) {
  for (const auto& b : r.bands) {
    if (b.type == type && !b.groupId.empty()) return &b;
  }
  return nullptr;
}
const model::Band* GroupBand(const Report&&, std::string_view) = delete;

Report Built(const Spec& s, const std::string& what) {
  Report r = Build(s);
  // The general checks run before a test looks at its own details, so each report built through
  // here has gone through them.
  checks::Sound(r, what);
  return r;
}

std::vector<double> Xs(const std::vector<const Element*>& elements) {
  std::vector<double> out;
  for (const auto* e : elements) out.push_back(e->bounds.x);
  return out;
}

TEST(Tabular, ColumnsCaptionsAndValues) {
  Report r = Built(With({F("a", "text"), F("b", "text"), F("c", "double"), F("d", "text")}),
                   "Letter, four");
  auto header = In(r, model::BandColumnHeader);
  auto detail = In(r, model::BandDetail);
  // Four columns share 572, so they start 143 apart. Each cell is 2 narrower than its column,
  // which gives the 141 below.
  EXPECT_EQ(Xs(header), (std::vector<double>{0, 143, 286, 429}));
  EXPECT_EQ(Xs(detail), (std::vector<double>{0, 143, 286, 429}));
  for (const auto* e : header) {
    EXPECT_EQ(e->bounds.y, 4);
    EXPECT_EQ(e->bounds.width, 141);
    EXPECT_EQ(e->bounds.height, 16);
    EXPECT_TRUE(e->font->bold);
    EXPECT_EQ(e->styleName, "TableHeader");
    // A caption wider than its column wraps rather than being cut.
    EXPECT_TRUE(e->stretchWithOverflow);
  }
  for (const auto* e : detail) {
    EXPECT_EQ(e->bounds.y, 3);
    EXPECT_EQ(e->bounds.width, 141);
    EXPECT_EQ(e->styleName, "TableCell");
    // The element carries its field's raw name, so the expected reference can be put together from
    // it.
    EXPECT_EQ(e->expression, "$F{" + e->name + "}");
    EXPECT_FALSE(e->font->bold);
  }
  EXPECT_EQ(header[0]->text, "A");
  EXPECT_EQ(model::BandByType(r, model::BandColumnHeader)->height, 24);
  EXPECT_EQ(model::BandByType(r, model::BandDetail)->height, 22);

  Spec a4 = With({F("a", "text"), F("b", "text"), F("c", "text")});
  a4.page.size = "A4";
  Report onA4 = Built(a4, "A4, three");
  for (const auto* e : In(onA4, model::BandDetail)) {
    // On A4 555 over three columns is 185, less 2.
    EXPECT_EQ(e->bounds.width, 183);
  }
}

// Each total's value under its column at y 6, and one "Total" caption for all of them.
TEST(Tabular, Totals) {
  // Here valueXs holds the left edge of each numeric column in field order, and caption tells
  // whether the word Total is printed. That needs a first column without a total: when qty stands
  // first, its sum takes the place and there is no caption.
  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
    bool formatNumbers;
    std::vector<double> valueXs;
    std::vector<std::string> patterns;
    bool caption;
  } cases[] = {
      {"amount third of four",
       {F("a", "text"), F("b", "text"), F("amount", "double"), F("d", "text")},
       true, {286}, {"#,##0.##"}, true},
      {"first two of four",
       {F("qty", "integer"), F("price", "double"), F("c", "text"), F("d", "text")},
       false, {0, 143}, {"", ""}, false},
      {"formatted integer", {F("name", "text"), F("qty", "integer")}, true, {286}, {"#,##0"}, true},
      {"six numeric", {F("a", "text"), F("n1", "integer"), F("n2", "integer"), F("n3", "double"),
                       F("n4", "double"), F("n5", "integer"), F("n6", "integer")},
       false, {572.0 / 7, 2 * 572.0 / 7, 3 * 572.0 / 7, 4 * 572.0 / 7, 5 * 572.0 / 7, 6 * 572.0 / 7},
       {"", "", "", "", "", ""}, true},
  };
  for (const auto& c : cases) {
    Spec s = With(c.fields);
    s.formatNumbers = c.formatNumbers;
    Report r = Built(s, c.what);
    const model::Band* summary = model::BandByType(r, model::BandSummary);
    EXPECT_EQ(summary->height, 28) << c.what;
    std::vector<double> xs;
    std::vector<std::string> patterns;
    std::vector<std::string> captions;
    // Field elements are the sums. Whatever else stands in the band is collected as a caption, so
    // a stray element makes the comparison of captions fail.
    for (const auto* e : In(r, summary)) {
      if (e->type == model::ElementField) {
        xs.push_back(e->bounds.x);
        patterns.push_back(e->pattern);
        EXPECT_EQ(e->bounds.y, 6) << c.what;
        EXPECT_EQ(e->bounds.height, 20) << c.what;
        EXPECT_TRUE(e->stretchWithOverflow) << c.what;
        // A width such as 572 / 7 has no exact double value, so widths and edges are compared with
        // a tolerance.
        EXPECT_NEAR(e->bounds.width, 572.0 / c.fields.size() - 2, 1e-9) << c.what;
      } else {
        captions.push_back(e->text);
        EXPECT_EQ(e->bounds.x, 0) << c.what;
      }
    }
    ASSERT_EQ(xs.size(), c.valueXs.size()) << c.what;
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.valueXs[i], 1e-9) << c.what;
    EXPECT_EQ(patterns, c.patterns) << c.what;
    EXPECT_EQ(captions, c.caption ? std::vector<std::string>{"Total"} : std::vector<std::string>{})
        << c.what;
    // Reset type Report means that the sum runs over the whole report.
    for (const auto& v : r.variables) {
      EXPECT_EQ(v.calculation, "Sum");
      EXPECT_EQ(v.resetType, "Report");
    }
  }
}

// A binary column's cell is its picture, bound to the field, in the value's box; the row grows
// to the picture's height at the column's width, and a NULL or unreadable one prints nothing.
// Nothing totals it. On a label the picture is fitted into its cell.
TEST(Tabular, PictureCells) {
  FieldSpec photo = F("photo", "binary");
  // [B is Java's name for the class of a byte array.
  photo.class_ = "[B";
  Report r = Built(With({F("name", "text"), photo, F("qty", "integer")}), "a picture column");
  auto detail = In(r, model::BandDetail);
  ASSERT_EQ(detail.size(), 3u);
  // Cells stand in field order, so the second one is the photo's.
  const Element& cell = *detail[1];
  EXPECT_EQ(cell.type, model::ElementImage);
  EXPECT_EQ(cell.binding.type, model::ExprField);
  EXPECT_EQ(cell.binding.field, "photo");
  EXPECT_EQ(cell.imageSource, "Database");
  EXPECT_EQ(cell.scaleImage, "RealHeight");
  EXPECT_EQ(cell.onErrorType, "Blank");
  EXPECT_NEAR(cell.bounds.x, 572.0 / 3, 1e-9);
  EXPECT_EQ(cell.bounds.y, 3);
  EXPECT_NEAR(cell.bounds.width, 572.0 / 3 - 2, 1e-9);
  EXPECT_EQ(In(r, model::BandColumnHeader)[1]->text, "Photo");
  ASSERT_EQ(r.variables.size(), 1u);
  EXPECT_EQ(r.variables[0].expression, "$F{qty}");

  Spec labels = With({F("name", "text"), photo}, "labels");
  // With captions on, the label goes through the branch that puts the picture beside its caption.
  labels.autoCreateLabels = true;
  const Report sheet = Built(labels, "a picture on a label");
  const Element* image = OfKind(sheet, model::ElementImage);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->scaleImage, "RetainShape");
  EXPECT_EQ(image->binding.field, "photo");
}

TEST(Tabular, OptionsOnValues) {
  // The data type of these three is date, and temporal alone tells a time, a date with time and a
  // year apart. The plain field d leaves it unset and prints as a date.
  FieldSpec at = F("at", "date");
  at.temporal = "time";
  FieldSpec seen = F("seen", "date");
  seen.temporal = "datetime";
  FieldSpec year = F("year", "date");
  year.temporal = "year";
  Spec s = With({F("n", "integer"), F("d", "date"), F("t", "text"), F("b", "boolean"), at, seen, year});
  // Number formatting is not asked for, so the integer's pattern stays empty while the dates get
  // theirs.
  s.formatDates = true;
  s.showNullValues = true;
  Report shown = Built(s, "dates, nulls shown");
  std::vector<std::string> patterns;
  for (const auto* e : In(shown, model::BandDetail)) {
    patterns.push_back(e->pattern);
    EXPECT_FALSE(e->blankWhenNull);
  }
  // A time of day prints its time, never a day of 1970; a date and time both; a year its year.
  EXPECT_EQ(patterns, (std::vector<std::string>{"", "yyyy-MM-dd", "", "", "HH:mm:ss",
                                                "yyyy-MM-dd HH:mm:ss", "yyyy"}));
  // Only this flag changes between the two reports, so the difference in blankWhenNull comes from
  // it alone.
  s.showNullValues = false;
  Report blank = Built(s, "nulls blank");
  for (const auto* e : In(blank, model::BandDetail)) {
    EXPECT_TRUE(e->blankWhenNull);
  }

  Report none = Built(With({F("t", "text")}), "no numeric");
  // Without totals the summary band stays 40 high and empty; a row of totals sets it to 28.
  EXPECT_EQ(model::BandByType(none, model::BandSummary)->height, 40);
  EXPECT_TRUE(In(none, model::BandSummary).empty());
}

TEST(Tabular, MapBlock) {
  // The detail height follows from the map: 27 + 200 + 8 = 235 below a row of values, and 8 + 200
  // + 8 = 216 when the geometry is the only field and there is no row. Without a map the band
  // stays at 22.
  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
    bool includeMap;
    std::string extent;
    double mapY;  // -1: no map
    double detail;
    const char* extentMode;
  } cases[] = {
      {"a row of values", {F("a", "text"), Geom()}, true, "fullDataset", 27, 235, "entireDataset"},
      {"geometry only", {Geom()}, true, "perGroup", 8, 216, "currentGroup"},
      {"capital P", {F("a", "text"), Geom()}, true, "PerGroup", 27, 235, "entireDataset"},
      {"fixed", {F("a", "text"), Geom()}, true, "fixed", 27, 235, "fixed"},
      {"map off", {F("a", "text"), Geom()}, false, "", -1, 22, ""},
      {"no geometry", {F("a", "text")}, true, "", -1, 22, ""},
  };
  for (const auto& c : cases) {
    Spec s = With(c.fields);
    s.includeMap = c.includeMap;
    // The extent is matched by exact case: PerGroup is not taken for perGroup and gives
    // entireDataset.
    s.mapExtent = c.extent;
    // The column is named in the case without a geometry field as well, which shows that the name
    // alone does not bring a map.
    s.geometryColumn = "geom";
    Report r = Built(s, c.what);
    EXPECT_EQ(model::BandByType(r, model::BandDetail)->height, c.detail) << c.what;
    const Element* map = OfKind(r, model::ElementMap);
    if (c.mapY < 0) {
      EXPECT_EQ(map, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(map, nullptr) << c.what;
    EXPECT_EQ(map->bandId, model::BandByType(r, model::BandDetail)->id);
    EXPECT_EQ(map->bounds.x, 0);
    EXPECT_EQ(map->bounds.y, c.mapY) << c.what;
    EXPECT_EQ(map->bounds.width, 572);
    EXPECT_EQ(map->bounds.height, 200);
    EXPECT_EQ(map->extentMode, c.extentMode) << c.what;
    EXPECT_EQ(map->geometryColumn, "geom");
    EXPECT_EQ(map->styleName, "MapTitle");
    EXPECT_FALSE(map->showLegend || map->showScaleBar || map->showNorthArrow);
  }
}

TEST(Grouped, GroupAndOptions) {
  Spec s = With({F("region", "text"), F("qty", "integer"), F("unit_price", "double")}, "grouped");
  // The spaces are trimmed away: name, field and expression below are built from region.
  s.groupBy = " region ";
  Report r = Built(s, "plain");
  ASSERT_EQ(r.groups.size(), 1u);
  const model::Group& g = r.groups[0];
  EXPECT_EQ(g.name, "region");
  EXPECT_EQ(g.fieldName, "region");
  EXPECT_EQ(g.expression, "$F{region}");
  EXPECT_EQ(g.sortOrder, "Ascending");
  EXPECT_TRUE(g.keepTogether);
  EXPECT_FALSE(g.startNewPage || g.reprintHeaderOnEachPage);
  // The group's two bands enclose the detail band and lie inside the column header and column
  // footer.
  std::vector<std::string> order;
  for (const auto& b : r.bands) order.push_back(b.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Title", "Page Header", "Column Header",
                                             "region Header", "Detail", "region Footer",
                                             "Column Footer", "Page Footer", "Summary"}));
  // The group makes no report totals, and without the option no group totals.
  EXPECT_TRUE(In(r, GroupBand(r, model::BandGroupFooter)).empty());
  EXPECT_EQ(GroupBand(r, model::BandGroupFooter)->height, 30);
  EXPECT_TRUE(r.variables.empty());

  s.pageBreakPerGroup = true;
  s.repeatHeaders = true;
  s.groupTotals = true;
  s.formatNumbers = true;
  Report t = Built(s, "totals");
  EXPECT_TRUE(t.groups[0].startNewPage && t.groups[0].reprintHeaderOnEachPage);
  // Each entry holds what the element prints, a pattern for a sum and a text for its label, with
  // its place and type. The second pair repeats the first shifted by 212: 0 and 104 become 212 and
  // 316.
  std::vector<std::tuple<std::string, double, double, std::string>> footer;
  for (const auto* e : In(t, GroupBand(t, model::BandGroupFooter))) {
    footer.emplace_back(e->type == model::ElementField ? e->pattern : e->text, e->bounds.x,
                        e->bounds.y, e->type);
  }
  EXPECT_EQ(footer, (std::vector<std::tuple<std::string, double, double, std::string>>{
                        {"Total Qty", 0, 4, "staticText"},
                        {"#,##0", 104, 4, "field"},
                        {"Total Unit Price", 212, 4, "staticText"},
                        {"#,##0.##", 316, 4, "field"}}));
  // The reset at the group, found by its name, is what makes these sums group totals.
  for (const auto& v : t.variables) {
    EXPECT_EQ(v.resetType, "Group");
    EXPECT_EQ(v.resetGroup, "region");
  }
}

TEST(Grouped, Maps) {
  // Given a geometry, mapPerGroup alone decides about the header: it brings a map there even with
  // includeMap off, and with both on no second map goes to the summary. The header is 200 high
  // with a map and 30 without.
  struct Case {
    const char* what;
    bool mapPerGroup, includeMap, geometry;
    double header;
    int headerMaps, summaryMaps;
  } cases[] = {
      {"per group", true, true, true, 200, 1, 0},
      {"per group, map off", true, false, true, 200, 1, 0},
      {"per group, no geometry", true, true, false, 30, 0, 0},
      {"summary map", false, true, true, 30, 0, 1},
  };
  for (const auto& c : cases) {
    std::vector<FieldSpec> fields = {F("zone", "text"), F("owner", "text")};
    if (c.geometry) fields.push_back(Geom());
    Spec s = With(fields, "grouped");
    s.groupBy = "zone";
    s.mapPerGroup = c.mapPerGroup;
    s.includeMap = c.includeMap;
    s.mapExtent = "perGroup";
    Report r = Built(s, c.what);
    const model::Band* header = GroupBand(r, model::BandGroupHeader);
    EXPECT_EQ(header->height, c.header) << c.what;
    int inHeader = 0, inSummary = 0;
    for (const auto* e : In(r, header)) {
      if (e->type != model::ElementMap) continue;
      ++inHeader;
      EXPECT_EQ(e->bounds.y, 28);
      EXPECT_EQ(e->bounds.width, 572);
      EXPECT_EQ(e->bounds.height, 160);
      EXPECT_EQ(e->extentMode, "currentGroup");
    }
    for (const auto* e : In(r, model::BandSummary)) {
      if (e->type != model::ElementMap) continue;
      ++inSummary;
      EXPECT_EQ(e->bounds.y, 8);
      // The map stands at 8 and is 200 high, with 8 left below it.
      EXPECT_EQ(model::BandByType(r, model::BandSummary)->height, 216);
    }
    EXPECT_EQ(inHeader, c.headerMaps) << c.what;
    EXPECT_EQ(inSummary, c.summaryMaps) << c.what;
  }
}

// A group-by field that is known but not among the report's fields is selected and declared; one
// the report cannot print gives a group without a key.
TEST(Grouped, KeysOutsideTheSelection) {
  FieldSpec region = F("region", "text");
  region.class_ = "java.lang.String";
  FieldSpec id = F("id", "integer");
  Spec s = With({F("city", "text"), region, id}, "grouped");
  // Narrowing the selection to city leaves region and id known but unselected, so grouping by id
  // has to select and declare it.
  s.selectedFields = {"city"};
  s.groupBy = "id";
  Report r = Built(s, "known");
  EXPECT_EQ(r.groups[0].fieldName, "id");
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[1].name, "id");
  // The spec gives id no class, so the class declared here follows from its data type, integer.
  EXPECT_EQ(r.fields[1].class_, "java.lang.Integer");
  ASSERT_EQ(r.query.select.size(), 2u);
  EXPECT_EQ(r.query.select[1].column, "id");
  EXPECT_TRUE(r.query.select[1].selected);
  // Not a column: only the page header band's column, not a detail column.
  EXPECT_EQ(In(r, model::BandDetail).size(), 1u);

  // The first key is not among the known fields; the second would close a $F{...} reference early.
  // Both still give a group, but with no field, no expression and nothing in its header.
  for (const char* key : {"nowhere", "a}b"}) {
    s.groupBy = key;
    Report k = Built(s, key);
    EXPECT_EQ(k.groups[0].fieldName, "") << key;
    EXPECT_EQ(k.groups[0].expression, "") << key;
    EXPECT_TRUE(In(k, GroupBand(k, model::BandGroupHeader)).empty()) << key;
  }
}

TEST(MasterDetail, KeyAndCaptions) {
  // The last three strings are the expected key, parent caption and detail caption, the latter
  // empty when the child table is blank. The cases follow the order of choice: parentKey goes
  // before primaryKey, primaryKey before the first field, and table stands in for a missing
  // parentTable.
  struct Case {
    const char* what;
    std::string parentKey, primaryKey, parentTable, table, childTable;
    std::string key, parent, detail;
  } cases[] = {
      {"primary key", "", "id", "customer_accounts", "orders", "order_lines", "id",
       "Parent: Customer Accounts", "Detail source: Order Lines"},
      {"first field", "", "", "", "orders", "x", "name", "Parent: Orders", "Detail source: X"},
      {"parent key first", "id", "name", "p", "", "  ", "id", "Parent: P", ""},
  };
  for (const auto& c : cases) {
    Spec s = With({F("name", "text"), F("id", "integer")}, "masterDetail");
    s.masterDetail.parentKey = c.parentKey;
    s.primaryKey = c.primaryKey;
    s.masterDetail.parentTable = c.parentTable;
    s.table = c.table;
    s.masterDetail.childTable = c.childTable;
    // Totals, a map and visible nulls are all asked for, yet the checks at the end of the loop
    // expect no variables, no map and cells that stay blank on null: this layout does not follow
    // those options.
    s.groupTotals = s.includeMap = true;
    s.showNullValues = true;
    s.allFields.push_back(Geom());
    Report r = Built(s, c.what);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].name, "Master");
    EXPECT_EQ(r.groups[0].fieldName, c.key) << c.what;
    EXPECT_TRUE(r.groups[0].reprintHeaderOnEachPage);
    const model::Band* header = GroupBand(r, model::BandGroupHeader);
    EXPECT_EQ(header->height, 36);
    auto items = In(r, header);
    // Two elements for the key come with the group itself, and the parent caption is added after
    // them.
    ASSERT_EQ(items.size(), 3u) << c.what;
    EXPECT_EQ(items[2]->text, c.parent) << c.what;
    EXPECT_EQ(items[2]->bounds.x, 252);
    EXPECT_EQ(items[2]->bounds.y, 8);
    // To the right of 252 there is 572 - 252 = 320 left, so the caption has its full 200.
    EXPECT_EQ(items[2]->bounds.width, 200);
    EXPECT_EQ(items[2]->font->size, 9);
    auto summary = In(r, model::BandSummary);
    EXPECT_EQ(summary.empty() ? "" : summary[0]->text, c.detail) << c.what;
    if (!summary.empty()) {
      EXPECT_EQ(summary[0]->bounds.x, 0);
      EXPECT_EQ(summary[0]->bounds.y, 4);
      EXPECT_EQ(summary[0]->bounds.width, 572);
    }
    for (const auto* e : In(r, model::BandDetail)) EXPECT_TRUE(e->blankWhenNull);
    EXPECT_TRUE(r.variables.empty());
    EXPECT_EQ(OfKind(r, model::ElementMap), nullptr);
  }
}

// Two tables that both have an id; the parent's is not selected, so it is selected under its own
// name and grouped on.
TEST(MasterDetail, UnselectedParentKey) {
  Spec s;
  s.layout = "masterDetail";
  s.masterDetail.parentTable = "customers";
  s.masterDetail.childTable = "orders";
  // The name id fits a column in both tables; parentTable is what points to the one in customers.
  s.primaryKey = "id";
  s.query = model::QueryDefinition{};
  s.query->tables = {{.id = "c", .name = "customers", .alias = "c"},
                     {.id = "o", .name = "orders", .alias = "o"}};
  // The third entry is the customers' id: it is part of the query but not selected.
  s.query->select = {{.id = "1", .tableId = "c", .column = "name", .selected = true},
                     {.id = "2", .tableId = "o", .column = "id", .selected = true},
                     {.id = "3", .tableId = "c", .column = "id"}};
  auto known = [](std::string table, std::string column, std::string cls) {
    FieldSpec f;
    f.name = column;
    f.column = column;
    f.tableId = std::move(table);
    f.class_ = std::move(cls);
    return f;
  };
  // The two ids differ in class, so the Integer expected below shows that the customers' id was
  // declared and not the orders' one.
  s.allFields = {known("c", "name", "java.lang.String"), known("o", "id", "java.lang.Long"),
                 known("c", "id", "java.lang.Integer")};
  Report r = Built(s, "two ids");
  EXPECT_EQ(r.groups[0].fieldName, "c_id");
  EXPECT_EQ(r.fields.back().name, "c_id");
  EXPECT_EQ(r.fields.back().class_, "java.lang.Integer");
  // The existing entry is switched on and given the alias c_id, because orders already uses the
  // name id. No second entry is added, so the count stays at 3.
  EXPECT_TRUE(r.query.select[2].selected);
  EXPECT_EQ(r.query.select[2].alias, "c_id");
  EXPECT_EQ(r.query.select.size(), 3u);
}

TEST(Labels, Sheets) {
  // A label's values are format, rows, columns, width, height and horizontal gap; those left out
  // keep their defaults. The expected ys are the tops of the rows, from 8 in steps of 18 while at
  // least 20 is left. On a label 144 high the last row starts at 116, since the next one at 134
  // would lie past 124.
  struct Case {
    const char* what;
    LabelSpec label;
    double width, height, top, left;
    int64_t columns;
    double columnWidth, spacing, band;
    std::vector<double> ys;
  } cases[] = {
      {"empty format", {}, 612, 792, 36, 13.5, 3, 189, 9, 72, {8, 26, 44}},
      {"avery5163", {"avery5163", 5, 2}, 612, 792, 36, 18, 2, 288, 0, 144,
       {8, 26, 44, 62, 80, 98, 116}},
      {"custom 4 x 144", {"custom", 1, 4, 144, 90, 6}, 594, 90, 0, 0, 4, 144, 6, 90, {8, 26, 44, 62}},
      {"custom zeros", {"custom"}, 288, 72, 0, 0, 1, 288, 0, 72, {8, 26, 44}},
      {"custom 30 high", {"custom", 0, 2, 100, 30}, 200, 72, 0, 0, 2, 100, 0, 72, {8, 26, 44}},
      {"Custom", {"Custom", 0, 4, 144, 90}, 612, 792, 36, 13.5, 3, 189, 9, 72, {8, 26, 44}},
  };
  for (const auto& c : cases) {
    std::vector<FieldSpec> fields;
    // Nine fields are more than the tallest label here can hold, so ys shows where the rows were
    // cut off.
    for (int i = 0; i < 9; ++i) fields.push_back(F("f" + std::to_string(i), "text"));
    Spec s = With(fields, "labels");
    // A custom label without sizes becomes 288 by 72, and one 30 high is raised to 72 while its
    // width of 100 is kept. Custom with a capital ends up as the three-column sheet, its sizes
    // ignored.
    s.labels = c.label;
    // The label format sets a page of its own. If this page's size or margins survived, the
    // comparisons below would fail.
    s.page = {"A4", "Landscape", 50, 50, 50, 50};
    Report r = Built(s, c.what);
    const model::Page& p = r.page;
    EXPECT_EQ(p.width, c.width) << c.what;
    EXPECT_EQ(p.height, c.height) << c.what;
    EXPECT_EQ(p.marginTop, c.top) << c.what;
    EXPECT_EQ(p.marginBottom, c.top) << c.what;
    EXPECT_EQ(p.marginLeft, c.left) << c.what;
    EXPECT_EQ(p.columnCount, c.columns) << c.what;
    EXPECT_EQ(p.columnWidth, c.columnWidth) << c.what;
    EXPECT_EQ(p.columnSpacing, c.spacing) << c.what;
    EXPECT_EQ(model::BandByType(r, model::BandDetail)->height, c.band) << c.what;
    std::vector<double> ys;
    for (const auto* e : In(r, model::BandDetail)) ys.push_back(e->bounds.y);
    EXPECT_EQ(ys, c.ys) << c.what;
    for (const auto& b : r.bands) {
      if (b.type != model::BandDetail) {
        EXPECT_EQ(b.height, 0) << c.what << " " << b.name;
      }
    }
  }
}

TEST(Labels, Captions) {
  Spec s = With({F("first_name", "text"), F("n", "integer")}, "labels");
  s.autoCreateLabels = true;
  s.formatNumbers = true;
  Report captions = Built(s, "captions");
  // Caption and value alternate: items 0 and 1 belong to first_name, items 2 and 3 to n.
  auto items = In(captions, model::BandDetail);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]->text, "First Name:");
  EXPECT_EQ(items[0]->bounds.x, 4);
  // The default sheet has columns 189 wide: 0.35 x 189 = 66.15 for the caption, 4 + 66.15 = 70.15
  // as the start of the value, and 0.6 x 189 = 113.4 for its width.
  EXPECT_NEAR(items[0]->bounds.width, 66.15, 1e-9);
  EXPECT_EQ(items[0]->bounds.height, 14);
  EXPECT_NEAR(items[1]->bounds.x, 70.15, 1e-9);
  EXPECT_NEAR(items[1]->bounds.width, 113.4, 1e-9);
  EXPECT_EQ(items[1]->styleName, "Body");
  EXPECT_EQ(items[3]->pattern, "#,##0");
  EXPECT_EQ(items[3]->bounds.y, 26);
  s.autoCreateLabels = false;
  Report plain = Built(s, "plain");
  items = In(plain, model::BandDetail);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->bounds.x, 4);
  // The column's 189 less 4 on either side.
  EXPECT_EQ(items[0]->bounds.width, 181);
  EXPECT_EQ(items[0]->bounds.height, 16);
}

TEST(Summary, ChartListAndTotals) {
  // The chart takes the first text field, or one without a type, as its category and the first
  // numeric field as its value. Without a numeric field it counts records. Booleans and dates
  // serve as neither, so their chart has no category, value or series, though both still become
  // list columns.
  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
    std::string category, value, series;
    size_t columns;
    std::vector<std::string> totals;
  } cases[] = {
      {"two text, two numeric",
       {F("region", "text"), F("city", "text"), F("sales", "double"), F("units", "integer")},
       "region", "sales", "sales", 4, {"Total Sales", "Total Units"}},
      {"text only", {F("city", "text"), F("note", "")}, "city", "__record_count__", "Count", 2, {}},
      {"boolean and date", {F("ok", "boolean"), F("day", "date")}, "", "", "", 2, {}},
      {"a picture, which no list column prints",
       {F("city", "text"), F("photo", "binary"), F("sales", "double")}, "city", "sales", "sales", 2,
       {"Total Sales"}},
      {"eight fields",
       {F("a", "text"), F("b", "text"), F("c", "text"), F("d", "text"), F("e", "text"),
        F("f", "text"), F("g", "text"), F("h", "text")},
       "a", "__record_count__", "Count", 6, {}},
  };
  for (const auto& c : cases) {
    Report r = Built(With(c.fields, "summary"), c.what);
    const Element* chart = Named(r, "Summary Chart");
    const Element* list = Named(r, "Summary Table");
    ASSERT_TRUE(chart && list) << c.what;
    EXPECT_EQ(chart->categoryExpression, c.category) << c.what;
    EXPECT_EQ(chart->valueExpression, c.value) << c.what;
    EXPECT_EQ(chart->series.empty() ? "" : chart->series[0].name, c.series) << c.what;
    // The spec sets no title, so it comes from the table name sales.
    EXPECT_EQ(chart->title, "Sales");
    EXPECT_EQ(chart->chartType, "bar");
    EXPECT_EQ(list->type, model::ElementList);
    EXPECT_EQ(list->columns.size(), c.columns) << c.what;
    for (const auto& col : list->columns) EXPECT_NEAR(col.width, 572.0 / c.columns, 1e-9);
    EXPECT_TRUE(list->headerFont->bold);
    EXPECT_FALSE(list->detailFont->bold);
    std::vector<std::string> totals;
    // The totals' labels are the only static texts in this band, so collecting those gives the
    // totals in field order.
    for (const auto* e : In(r, model::BandSummary)) {
      if (e->type == model::ElementStaticText) totals.push_back(e->text);
    }
    EXPECT_EQ(totals, c.totals) << c.what;
    for (std::string_view type :
         {model::BandColumnHeader, model::BandDetail, model::BandColumnFooter}) {
      EXPECT_EQ(model::BandByType(r, type)->height, 0) << c.what;
    }
  }
}

// The totals' rows at the top, the chart 8 under them, the list 10 under the chart and last.
TEST(Summary, Order) {
  // With labels 100 wide a Letter page takes two pairs in a row: five totals need rows at 4, 28
  // and 52, which end at 72 and put the chart at 80. The landscape page takes three pairs, so
  // twelve totals need four rows, ending at 96. The band is 306 more than the chart's top: 190
  // down to the list, 100 for the list and 16 below.
  struct Case {
    const char* what;
    int numeric;
    PageSpec page;
    double chartY, band;
  } cases[] = {
      {"no totals", 0, {}, 8, 314},
      {"one", 1, {}, 32, 338},
      {"two in one row", 2, {}, 32, 338},
      {"five", 5, {}, 80, 386},
      {"twelve, Letter landscape", 12, {"Letter", "Landscape"}, 104, 410},
  };
  for (const auto& c : cases) {
    std::vector<FieldSpec> fields = {F("city", "text")};
    for (int i = 0; i < c.numeric; ++i) fields.push_back(F("n" + std::to_string(i), "integer"));
    Spec s = With(fields, "summary");
    s.page = c.page;
    Report r = Built(s, c.what);
    auto items = In(r, model::BandSummary);
    // Two elements for each total, then the chart and the list.
    ASSERT_EQ(items.size(), 2u * c.numeric + 2) << c.what;
    const Element* chart = items[items.size() - 2];
    const Element* list = items.back();
    EXPECT_EQ(chart->name, "Summary Chart");
    EXPECT_EQ(chart->bounds.y, c.chartY) << c.what;
    EXPECT_EQ(list->bounds.y, c.chartY + 190) << c.what;
    EXPECT_EQ(model::BandByType(r, model::BandSummary)->height, c.band) << c.what;
    // The last two items are left out, being the chart and the list themselves. The totals have to
    // end at least 8 above the chart.
    for (size_t i = 0; i + 2 < items.size(); ++i) {
      EXPECT_LE(items[i]->bounds.y + items[i]->bounds.height, c.chartY - 8) << c.what;
    }
  }
}

TEST(MapReport, Sheet) {
  // The figures follow from the content width: the map takes 0.68 of it, the legend starts 12
  // after the map and the scale bar 56 after it, and both run to the right edge. On A4 that is
  // 0.68 x 555 = 377.4, then 389.4 for the legend's x and 555 - 389.4 = 165.6 for its width.
  struct Case {
    const char* what;
    std::string size;
    int fields;
    double map, legendX, legendW, scaleX, scaleW;
    size_t columns;
  } cases[] = {
      {"Letter", "Letter", 7, 388.96, 400.96, 171.04, 444.96, 127.04, 5},
      {"A4", "A4", 2, 377.4, 389.4, 165.6, 433.4, 121.6, 2},
  };
  for (const auto& c : cases) {
    std::vector<FieldSpec> fields;
    for (int i = 0; i < c.fields; ++i) fields.push_back(F("f" + std::to_string(i), "text"));
    fields.push_back(Geom());
    Spec s = With(fields, "mapReport");
    s.page.size = c.size;
    s.geometryColumn = "geom";
    s.mapExtent = "fixed";
    Report r = Built(s, c.what);
    const double W = contentWidth(r);
    auto items = In(r, model::BandDetail);
    ASSERT_EQ(items.size(), 5u);
    // The names rest on the order in which the builder adds the elements, so a change of that
    // order has to be followed here.
    const Element &map = *items[0], &legend = *items[1], &arrow = *items[2], &scale = *items[3],
                  &table = *items[4];
    EXPECT_NEAR(map.bounds.width, c.map, 1e-9) << c.what;
    EXPECT_EQ(map.bounds.height, 280);
    EXPECT_EQ(map.extentMode, "fixed");
    EXPECT_EQ(map.geometryColumn, "geom");
    EXPECT_NEAR(legend.bounds.x, c.legendX, 1e-9) << c.what;
    EXPECT_NEAR(legend.bounds.width, c.legendW, 1e-9) << c.what;
    EXPECT_EQ(legend.mapElementId, map.id);
    EXPECT_EQ(legend.styleName, "LegendTitle");
    EXPECT_NEAR(arrow.bounds.x, c.legendX, 1e-9);
    EXPECT_EQ(arrow.bounds.y, 160);
    // The arrow is tied to no map, while the legend and the scale bar carry the map's id.
    EXPECT_EQ(arrow.mapElementId, "");
    EXPECT_NEAR(scale.bounds.x, c.scaleX, 1e-9) << c.what;
    EXPECT_NEAR(scale.bounds.width, c.scaleW, 1e-9) << c.what;
    EXPECT_EQ(scale.mapElementId, map.id);
    EXPECT_EQ(table.name, "Feature Table");
    EXPECT_EQ(table.bounds.y, 296);
    EXPECT_EQ(table.bounds.width, W);
    // Seven text fields are cut to five columns, and two stay two; in both cases they share the
    // full width.
    EXPECT_EQ(table.columns.size(), c.columns);
    for (const auto& col : table.columns) EXPECT_NEAR(col.width, W / c.columns, 1e-9);
    EXPECT_EQ(model::BandByType(r, model::BandDetail)->height, 400);
    EXPECT_EQ(model::BandByType(r, model::BandColumnHeader)->height, 0);
  }
  // Without a geometry field the sheet still has its five elements. The map then names no column,
  // and with no extent given it covers the whole dataset.
  Spec bare = With({F("a", "text")}, "mapReport");
  Report r = Built(bare, "no geometry");
  EXPECT_EQ(In(r, model::BandDetail).size(), 5u);
  EXPECT_EQ(OfKind(r, model::ElementMap)->geometryColumn, "");
  EXPECT_EQ(OfKind(r, model::ElementMap)->extentMode, "entireDataset");
}

// A column whose name would close a reference and open another never reaches an expression.
TEST(Names, ReferenceBreakingColumnInEveryLayout) {
  // Put into $F{...} as it stands, this name reads $F{a} + "x" + $F{b}: two references and a
  // string instead of one field. Finding $F{a} or $V{a} in the output would mean that it got
  // through.
  const std::string bad = R"(a} + "x" + $F{b)";
  for (const char* layout :
       {"tabular", "grouped", "masterDetail", "labels", "summary", "mapReport"}) {
    Spec s = With({F(bad, "integer"), F("city", "text"), F("qty", "integer")}, layout);
    // The name is offered as group key and as primary key. Since parentKey stays blank below, the
    // master-detail layout comes to it as well.
    s.groupBy = bad;
    s.primaryKey = bad;
    s.masterDetail = {.parentTable = "p", .childTable = "c"};
    s.groupTotals = true;
    s.autoCreateLabels = true;
    Report r = Built(s, layout);
    EXPECT_EQ(r.fields.front().name, bad) << layout;  // still selected and declared
    auto xml = jrxml::Generate(r);
    ASSERT_TRUE(xml) << layout;
    EXPECT_EQ(xml->find("$F{a}"), std::string::npos) << layout;
    EXPECT_EQ(xml->find("$V{a}"), std::string::npos) << layout;
    // Where a layout makes a group, the group is kept but has no key field; where it makes none,
    // this loop checks nothing.
    for (const auto& g : r.groups) EXPECT_EQ(g.fieldName, "") << layout;
  }
}

}  // namespace
}  // namespace orvane::reportbuilder
