/*
 * Builds reports from small specs and checks the resulting model: names, page, fields, query,
 * chosen layout and the fixed title and footer elements. Reading a spec from JSON and validating
 * it are tested first, on their own. Most later tests go through Build, so they also cover the
 * resolving and query steps behind it; page setup is called directly on a new report. Expected
 * numbers are written out, which makes a change to a preset or a default show up here.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"
#include "reportbuilder/report_checks.h"
#include "reportbuilder/reportbuilder.h"

namespace orvane::reportbuilder {
namespace {

// Does not set isGeometry, even for the type "geometry"; tests that need the flag set it
// themselves.
FieldSpec F(std::string name, std::string dataType, std::string cls = "") {
  FieldSpec f;
  f.name = std::move(name);
  f.dataType = std::move(dataType);
  f.class_ = std::move(cls);
  return f;
}

std::vector<std::string> Names(const std::vector<model::Field>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.name);
  return out;
}

// An empty object gives a usable spec without a query, and nested objects may be partial too. The
// JSON key "class" fills class_, since class is a C++ keyword.
TEST(Spec, EveryKeyIsOptional) {
  auto empty = json::UnmarshalAs<Spec>("{}");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_FALSE(empty->query);
  auto spec = json::UnmarshalAs<Spec>(
      R"({"table":"t","allFields":[{"name":"n","class":"java.lang.Long","isPrimaryKey":true}],
          "labels":{"format":"custom","columns":4},"page":{"size":"A4"},
          "query":{"tables":[{"id":"t1","name":"t"}]}})");
  ASSERT_TRUE(spec) << spec.error().message();
  EXPECT_EQ(spec->allFields[0].class_, "java.lang.Long");
  EXPECT_TRUE(spec->allFields[0].isPrimaryKey);
  EXPECT_EQ(spec->labels.columns, 4);
  ASSERT_TRUE(spec->query);
  EXPECT_EQ(spec->query->tables[0].id, "t1");
}

TEST(Validate, MessagesInOrder) {
  struct Case {
    const char* what;
    Spec spec;
    const char* error;  // empty: valid
  };
  Spec fields;
  fields.selectedFields = {"a"};
  Spec grouped = fields;
  grouped.layout = "grouped";
  grouped.groupBy = "  ";
  Spec groupedCap = grouped;
  groupedCap.layout = "Grouped";
  Spec master = fields;
  master.layout = "masterDetail";
  master.masterDetail.parentTable = "p";
  master.masterDetail.childTable = " ";
  Spec known;
  // Known fields are enough to pass the field check, so this spec fails on the missing group-by
  // field instead.
  known.allFields = {F("a", "text")};
  known.layout = "grouped";
  const Case cases[] = {
      {"nothing", Spec{}, "select at least one field"},
      {"known fields only", known, "choose a group-by field"},
      {"grouped, blank group-by", grouped, "choose a group-by field"},
      {"Grouped is no layout word", groupedCap, ""},
      {"child table blank", master, "choose parent and child tables"},
      {"tabular", fields, ""},
  };
  for (const auto& c : cases) {
    Status s = ValidateSpec(c.spec);
    // Success is mapped to the empty string, which lets one comparison cover valid and failing
    // cases.
    EXPECT_EQ(s ? std::string() : s.error().message(), c.error) << c.what;
  }
}

// The report name and the title share their first two sources but end differently: with neither
// name nor table they are "Untitled Report" and "Report".
TEST(Build, NamesAndTitles) {
  struct Case {
    const char* name;
    const char* table;
    const char* report;
    const char* title;
  } cases[] = {
      {"", "parcel_owners", "Parcel Owners", "Parcel Owners"},
      {"  ", "", "Untitled Report", "Report"},
      {" Sales ", "parcels", "Sales", "Sales"},
  };
  for (const auto& c : cases) {
    Spec s;
    s.name = c.name;
    s.table = c.table;
    s.selectedFields = {"a"};
    EXPECT_EQ(Build(s).name, c.report);
    EXPECT_EQ(ensureTitle(s), c.title);
  }
  EXPECT_EQ(prettyName("ROAD__SEGMENT_id"), "Road Segment Id");
  EXPECT_EQ(prettyName(""), "");
  // The first letter takes two bytes in UTF-8 and must be raised as one character; the outer
  // blanks disappear.
  EXPECT_EQ(prettyName(" élan_VITAL "), "Élan Vital");
}

// The four numbers of a page are top, bottom, left and right. The expected column is the width
// less the side margins: 842 - 40 = 802 for A4 landscape and 612 - 72 = 540 for sides of 36. In
// the last two cases the sums 300 + 312 and 500 + 292 just equal the page side, which is enough to
// bring the margins back to 20.
TEST(Build, Pages) {
  struct Case {
    const char* what;
    PageSpec page;
    double width, height;
    const char* orientation;
    double top, bottom, left, right, column;
  } cases[] = {
      {"A4 landscape, margins 0", {" A4", "landscape"}, 842, 595, "Landscape", 20, 20, 20, 20, 802},
      {"Letter, sides 36", {"Letter", "", 0, 0, 36, 36}, 612, 792, "Portrait", 20, 20, 36, 36, 540},
      {"unknown words", {"B5", "sideways", -3}, 612, 792, "Portrait", 20, 20, 20, 20, 572},
      // Margins that leave no room keep the preset's.
      {"sides eat the page", {"", "", 400, 400, 300, 312}, 612, 792, "Portrait", 20, 20, 20, 20, 572},
      {"top and bottom too", {"", "", 500, 292}, 612, 792, "Portrait", 20, 20, 20, 20, 572},
  };
  for (const auto& c : cases) {
    model::Report r = model::NewReport("x");
    applyPage(r, c.page.size, c.page.orientation, c.page.marginTop, c.page.marginBottom,
              c.page.marginLeft, c.page.marginRight);
    const model::Page& p = r.page;
    EXPECT_EQ(p.width, c.width) << c.what;
    EXPECT_EQ(p.height, c.height) << c.what;
    EXPECT_EQ(p.orientation, c.orientation) << c.what;
    EXPECT_EQ(p.marginTop, c.top) << c.what;
    EXPECT_EQ(p.marginBottom, c.bottom) << c.what;
    EXPECT_EQ(p.marginLeft, c.left) << c.what;
    EXPECT_EQ(p.marginRight, c.right) << c.what;
    EXPECT_EQ(p.columnWidth, c.column) << c.what;
    EXPECT_EQ(p.columnCount, 1) << c.what;
  }
}

TEST(Build, ResolvedFields) {
  FieldSpec geom = F("geom", "", "java.lang.String");
  // The flag is set against a String class and an empty data type, to show that the flag alone
  // decides.
  geom.isGeometry = true;
  Spec none;
  none.allFields = {F("id", "integer"), F("name", "text"), geom};
  // Without a selection the flagged geometry is left out.
  EXPECT_EQ(Names(Build(none).fields), (std::vector<std::string>{"id", "name"}));

  Spec chosen = none;
  // The name is trimmed, the empty entry is dropped, and the repeated id stays as two fields.
  chosen.selectedFields = {" x ", "", "geom", "id", "id"};
  chosen.allFields.push_back(F("id", "double"));  // a later duplicate wins
  model::Report r = Build(chosen);
  ASSERT_EQ(Names(r.fields), (std::vector<std::string>{"x", "geom", "id", "id"}));
  // x is not among the known fields, so it becomes a text field.
  EXPECT_EQ(r.fields[0].class_, "java.lang.String");
  EXPECT_EQ(r.fields[0].dataType, "text");
  EXPECT_EQ(r.fields[1].class_, "java.lang.Object");
  EXPECT_EQ(r.fields[1].dataType, "geometry");
  // Comes from the double entry added last, not from the integer one.
  EXPECT_EQ(r.fields[2].class_, "java.lang.Double");

  // Blank classes come from the data type, blank data types from the class.
  Spec classes;
  // An unknown type gets the String class but keeps its own word as data type, and the blanks
  // around a given class are trimmed.
  classes.allFields = {F("d", "date"), F("b", "binary"), F("i", "", "java.lang.Long"),
                       F("u", "unknown"), F("k", "boolean", " java.lang.Boolean ")};
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& f : Build(classes).fields) got.emplace_back(f.class_, f.dataType);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"java.sql.Timestamp", "date"},
                     {"[B", "binary"},
                     {"java.lang.Long", "integer"},
                     {"java.lang.String", "unknown"},
                     {"java.lang.Boolean", "boolean"}}));
}

// Both tables have a column called name, told apart by table and by the alias order_name. No entry
// is selected; the tests switch on those they need.
model::QueryDefinition TwoTables() {
  model::QueryDefinition q;
  q.tables = {{.id = "c", .schema = "main", .name = "customers", .alias = "c"},
              {.id = "o", .schema = "main", .name = "orders", .alias = "o"}};
  q.select = {{.id = "s1", .tableId = "c", .column = "name"},
              {.id = "s2", .tableId = "o", .column = "item", .alias = "Item"},
              {.id = "s3", .tableId = "o", .column = "name", .alias = "order_name"}};
  return q;
}

TEST(Build, FieldsFromAQuery) {
  Spec s;
  s.connectionId = "conn";
  s.geometryColumn = "g";
  s.query = TwoTables();
  s.query->select[1].selected = true;
  s.query->select[2].selected = true;
  FieldSpec item = F("Item", "integer");
  // Table and column link this known field to entry s2, which is where the Integer class below
  // comes from. order_name has no known field and falls back to String.
  item.tableId = "o";
  item.column = "item";
  s.allFields = {item};
  model::Report r = Build(s);
  ASSERT_EQ(Names(r.fields), (std::vector<std::string>{"Item", "order_name"}));
  EXPECT_EQ(r.fields[0].class_, "java.lang.Integer");
  EXPECT_EQ(r.fields[1].class_, "java.lang.String");
  // The query came without mode, connection and geometry column, so they are filled in: the mode
  // by default, the other two from the spec.
  EXPECT_EQ(r.query.mode, "visual");
  EXPECT_EQ(r.query.connectionId, "conn");
  EXPECT_EQ(r.query.geometryColumn, "g");

  // Nothing selected: the entries of the resolved fields are selected again.
  Spec unselected = s;
  unselected.query->select[1].selected = false;
  unselected.query->select[2].selected = false;
  unselected.selectedFields = {"name"};
  // No known field is called name, so it resolves to a text field without table or column, and the
  // bare name is the one key the entries are compared with.
  model::Report u = Build(unselected);
  EXPECT_EQ(Names(u.fields), (std::vector<std::string>{"name"}));
  std::vector<bool> selected;
  for (const auto& e : u.query.select) selected.push_back(e.selected);
  // The name matches both tables' column.
  EXPECT_EQ(selected, (std::vector<bool>{true, false, true}));
  // One entry already selected: the selection stays.
  Spec one = unselected;
  // The fields now come from this entry rather than from selectedFields, and the query keeps its
  // selection unchanged.
  one.query->select[2].selected = true;
  selected.clear();
  for (const auto& e : Build(one).query.select) selected.push_back(e.selected);
  EXPECT_EQ(selected, (std::vector<bool>{false, false, true}));
}

TEST(Build, NewQueryAndDataSource) {
  Spec s;
  s.schema = "public";
  s.table = "parcels";
  // Blanks count as no provider, so the default is used.
  s.provider = "  ";
  s.connectionId = "c1";
  FieldSpec owner = F("Owner", "text");
  owner.column = "owner_name";
  FieldSpec geom = F("shape", "geometry");
  geom.isGeometry = true;
  s.allFields = {owner, F("area", "double"), geom};
  // shape has to be selected by name, since a flagged geometry is left out of the default fields.
  s.selectedFields = {"Owner", "area", "shape"};
  model::Report r = Build(s);
  EXPECT_EQ(r.dataSource.provider, "postgis");
  EXPECT_EQ(r.dataSource.connectionId, "c1");
  ASSERT_EQ(r.query.tables.size(), 1u);
  EXPECT_EQ(r.query.tables[0].alias, "parcels");
  EXPECT_EQ(r.query.tables[0].schema, "public");
  ASSERT_EQ(r.query.select.size(), 3u);
  EXPECT_EQ(r.query.select[0].column, "owner_name");
  // The field name differs from its column, so it becomes the alias; area has no separate column
  // and gets none.
  EXPECT_EQ(r.query.select[0].alias, "Owner");
  EXPECT_EQ(r.query.select[1].column, "area");
  EXPECT_EQ(r.query.select[1].alias, "");
  // The spec names no geometry column, so the first flagged field supplies it.
  EXPECT_EQ(r.query.geometryColumn, "shape");
  // The table's id is generated anew on a build, so the entries are compared with it instead of a
  // fixed text.
  for (const auto& e : r.query.select) EXPECT_EQ(e.tableId, r.query.tables[0].id);
  EXPECT_EQ(r.themeName, "classic");

  Spec bare;
  // Neither schema nor table is given: the query has nothing to select from but still has its
  // mode.
  bare.selectedFields = {"a"};
  bare.provider = "sqlite";
  model::Report b = Build(bare);
  EXPECT_EQ(b.dataSource.provider, "sqlite");
  EXPECT_TRUE(b.query.tables.empty());
  EXPECT_TRUE(b.query.select.empty());
  EXPECT_EQ(b.query.mode, "visual");
}

TEST(Build, LayoutChoice) {
  FieldSpec geom = F("geom", "geometry");
  geom.isGeometry = true;
  struct Case {
    const char* layout;
    bool includeMap;
    bool legend;  // the map report's decorations
    size_t groups;
  } cases[] = {
      {"", true, true, 0},        {"", false, false, 0},         {"mapReport", false, true, 0},
      {"Grouped", false, false, 0}, {"grouped", false, false, 1}, {"labelz", false, false, 0},
  };
  for (const auto& c : cases) {
    Spec s;
    s.allFields = {F("name", "text"), geom};
    // Both are selected by name, because the automatic choice of a map looks at the resolved
    // fields, and geom would be missing by default.
    s.selectedFields = {"name", "geom"};
    s.layout = c.layout;
    s.groupBy = "name";
    s.includeMap = c.includeMap;
    model::Report r = Build(s);
    // A legend tells the map report from the others and a group tells the grouped one. "Grouped"
    // and "labelz" show neither, as unknown words give the tabular layout.
    bool legend = false;
    for (const auto& [id, e] : r.elements) legend = legend || e.type == model::ElementLegend;
    EXPECT_EQ(legend, c.legend) << c.layout;
    EXPECT_EQ(r.groups.size(), c.groups) << c.layout;
    checks::Sound(r, c.layout);
  }
}

// The number box is 160 wide at the right edge: 572 - 160 = 412 on Letter and 802 - 160 = 642 on
// A4 landscape. Margins of 256 leave 612 - 512 = 100, so the box starts at 0 and shrinks to 100.
TEST(Build, TitleAndPageNumbers) {
  struct Case {
    const char* what;
    PageSpec page;
    double x, width;
  } cases[] = {
      {"Letter", {}, 412, 160},
      {"A4 landscape", {"A4", "Landscape"}, 642, 160},
      {"content 100 wide", {"", "", 0, 0, 256, 256}, 0, 100},
  };
  for (const auto& c : cases) {
    Spec s;
    s.selectedFields = {"a"};
    s.page = c.page;
    model::Report r = Build(s);
    const model::Band* footer = model::BandByType(r, model::BandPageFooter);
    // Must stop the test on failure, because the next line reads the first item.
    ASSERT_EQ(footer->items.size(), 1u);
    // A band lists element ids; the elements themselves are kept in the report's map.
    const model::Element& n = r.elements.at(footer->items[0]);
    EXPECT_EQ(n.name, "PageNumber");
    EXPECT_EQ(n.text, "Page n of m");
    EXPECT_EQ(n.expression,
              R"("Page " + $V{MASTER_CURRENT_PAGE} + " of " + $V{MASTER_TOTAL_PAGES})");
    EXPECT_EQ(n.evaluationTime, "Master");
    EXPECT_EQ(n.font->size, 9);
    EXPECT_EQ(n.bounds.x, c.x) << c.what;
    EXPECT_EQ(n.bounds.y, 6);
    EXPECT_EQ(n.bounds.width, c.width) << c.what;
    EXPECT_EQ(footer->height, 28);

    const model::Band* title = model::BandByType(r, model::BandTitle);
    EXPECT_EQ(title->height, 48);
    const model::Element& t = r.elements.at(title->items[0]);
    // The spec has neither name nor table, so the title is the last fallback.
    EXPECT_EQ(t.text, "Report");
    EXPECT_EQ(t.bounds.x, 0);
    EXPECT_EQ(t.bounds.y, 10);
    EXPECT_EQ(t.bounds.width, contentWidth(r)) << c.what;
    // addTitle sets no font itself; size and weight come with the Heading1 style it asks for.
    EXPECT_EQ(t.font->size, 18);
    EXPECT_TRUE(t.font->bold);
    checks::Sound(r, c.what);
  }
  // The page total depends on the evaluation time, so it has to reach the generated XML and not
  // just the model.
  auto xml = jrxml::Generate(Build(Spec{.selectedFields = {"a"}}));
  ASSERT_TRUE(xml);
  EXPECT_NE(xml->find(R"(evaluationTime="Master")"), std::string::npos);
}

}  // namespace
}  // namespace orvane::reportbuilder
