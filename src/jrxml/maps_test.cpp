/*
 * Checks how map elements of a report model become SQL text, Java expressions and JRXML records. A
 * fixture holds one report; a test adds elements to it, edits them in place through the returned
 * references, then emits them and compares the result with exact text or a fragment of it.
 * Emission reads the report as well as the element, so groups, parameters, query filters and
 * linked maps set on the shared report change what the same element yields. Helpers that build SQL
 * or Java text are also called directly, to pin down quoting, escaping and rejected input apart
 * from the emitter.
 */
#include "jrxml/maps.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "jrxml/emitter.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/maps.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

// Googletest builds a fresh instance for each test, so changes to the report do not carry over
// from one test to the next. Within a test they accumulate: a group or filter added halfway
// affects the emissions after it.
class MapsTest : public ::testing::Test {
 protected:
  // The pointer from BandByType is dereferenced unchecked, so a new report has to come with a
  // detail band.
  MapsTest() : r(model::NewReport("R")), detail(model::BandByType(r, model::BandDetail)->id) {}

  // Adds an element stripped of its default styling and returns a reference into r.elements. Tests
  // keep these references while adding more elements, so the container must not move its entries
  // on insertion. An empty band means the detail band.
  model::Element& Add(std::string_view kind, std::string_view band = {}) {
    model::Element e = model::NewElement(kind, band.empty() ? detail : band, 0, 0);
    // Clearing symbology, labels and decoration flags gives the tests a common starting point:
    // expected calls can then end in kDefaultSymbology and "none", and a placeholder gets no
    // footer row unless the test asks for one.
    e.symbology.reset();
    e.labels.reset();
    e.showLegend = e.showScaleBar = e.showNorthArrow = false;
    // The id is copied out first because the element is moved into the report on the next line.
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements[id];
  }
  // Emits with a new ReportEmitter, so edits made to the element or report since the last call are
  // picked up. The message record is accepted but dropped; callers see the picture or frame alone.
  Element One(const model::Element& e) {
    ReportEmitter em(r);
    auto out = em.elementXML(e);
    // A map the library draws is followed by the text of its message.
    const bool message = out.size() == 2 && out[1].expression == kMessage;
    EXPECT_EQ(out.size(), message ? 2u : 1u);
    // EXPECT_EQ does not end the function, so an empty result still arrives here and must not be
    // indexed.
    return out.empty() ? Element{} : out[0];
  }
  static constexpr std::string_view kMessage = "com.orvane.map.MapRenderer.message()";
  // A record without an expression, such as a placeholder frame, gives an empty string, which
  // makes a later search for text fail instead of reading an empty optional.
  std::string Expr(const model::Element& e) { return One(e).expression.value_or(""); }

  // Must stay declared before detail: members are initialised in declaration order, and the
  // initialiser of detail reads r.
  model::Report r;
  std::string detail;
};

// The Java string literal emitted for a map without symbology, outer quotes included. Being a raw
// string, its backslashes are part of the expected text: they escape the JSON quotes inside the
// Java literal.
constexpr std::string_view kDefaultSymbology =
    R"("{\"renderer\":\"single\",\"classification\":\"quantile\",\"classes\":5,\"colorRamp\":\"Blues\",\"singleSymbol\":{\"fillColor\":\"#26a69a\",\"outlineColor\":\"#00796b\",\"outlineWidth\":1.5,\"opacity\":0.35,\"shape\":\"circle\"}}")";

TEST_F(MapsTest, TableMapCall) {
  model::Element& m = Add(model::ElementMap);
  m.source = "postgis";
  m.schema = "public";
  m.table = "roads";
  m.geometryColumn = "geom";
  // A zero size falls back to 400 by 300 in the call.
  m.bounds.width = 0;
  m.bounds.height = 0;
  Element rec = One(m);
  EXPECT_EQ(rec.kind, "image");
  EXPECT_EQ(rec.scaleImage, "FillFrame");
  EXPECT_EQ(rec.expression.value_or(""),
            "com.orvane.map.MapRenderer.render((java.sql.Connection)$P{REPORT_CONNECTION}, "
            "\"SELECT \\\"geom\\\" FROM \\\"public\\\".\\\"roads\\\"\", 400, 300, " +
                std::string(kDefaultSymbology) + ", \"none\", \"\")");
  // Sizes are cut to whole numbers before the fallback is applied: 250.7 becomes 250, while 0.4
  // becomes 0 and therefore 300.
  m.bounds.width = 250.7;
  m.bounds.height = 0.4;
  EXPECT_NE(Expr(m).find("\", 250, 300, "), std::string::npos);
}

// The SQL a map hands the library, by dialect and setting.
TEST_F(MapsTest, MapSQLTable) {
  struct Case {
    std::string source, schema, table, geom, filter, symField, want;
  };
  // A filter that already starts with "where" is appended as written, otherwise WHERE is put in
  // front. Snowflake splits "db.sch" into two quoted names where PostGIS keeps it as one. The
  // Snowflake geometry alias gains "_1" when the column itself has that name in another case. A
  // symbology field equal to the geometry column, ignoring case ("GEOM" and "geom"), is not
  // selected twice.
  const Case cases[] = {
      {"postgis", "public", "roads", "geom", "where id > 1", "",
       R"(SELECT "geom" FROM "public"."roads" where id > 1)"},
      {"postgis", "", "roads", "geom", "id > 1", "", R"(SELECT "geom" FROM "roads" WHERE id > 1)"},
      {"db2_spatial", "", "roads", "geom", "", "",
       R"(SELECT db2gse.ST_AsText("geom") AS "geom" FROM "roads")"},
      {"sqlserver_spatial", "", "roads", "geom", "", "",
       "SELECT [geom].STAsBinary() AS [geom] FROM [roads]"},
      {"snowflake_spatial", "db.sch", "roads", "geom", "", "",
       R"(SELECT ST_ASWKB("geom") AS "__orvane_geometry_wkb" FROM "db"."sch"."roads")"},
      {"snowflake_spatial", "", "roads", "__ORVANE_GEOMETRY_WKB", "", "",
       R"(SELECT ST_ASWKB("__ORVANE_GEOMETRY_WKB") AS "__orvane_geometry_wkb_1" FROM "roads")"},
      {"postgis", "db.sch", "roads", "geom", "", "GEOM", R"(SELECT "geom" FROM "db.sch"."roads")"},
      {"postgis", "", "roads", "geom", "", "pop", R"(SELECT "geom", "pop" FROM "roads")"},
  };
  for (const Case& c : cases) {
    model::Element& m = Add(model::ElementMap);
    m.source = c.source;
    m.schema = c.schema;
    m.table = c.table;
    m.geometryColumn = c.geom;
    m.filter = c.filter;
    // Without a symbology field the optional stays unset, so those cases also cover a map that has
    // no symbology at all.
    if (!c.symField.empty()) {
      m.symbology = model::MapSymbology{};
      m.symbology->field = c.symField;
    }
    m.labels = model::MapLabelConfig{};
    m.labels->field = "name";  // disabled labels add nothing
    EXPECT_EQ(resolveMapSQL(&r, nullptr, m), c.want) << c.source << " " << c.table;
  }
}

TEST_F(MapsTest, CoordinateSQL) {
  r.query.mode = "sql";
  // The two trailing semicolons have to go before the statement is wrapped as a derived table,
  // where they would be a syntax error. The assertion on base below shows that AuthoritativeSQL
  // leaves them in, so it is resolveMapSQL that strips them.
  r.query.manualSql = "SELECT * FROM places ORDER BY name;;";
  model::Element& m = Add(model::ElementMap);
  // Surrounding spaces and letter case in the location source are ignored.
  m.locationSource = " Coordinates ";
  m.latitudeField = "lat";
  m.longitudeField = "lon";
  ASSERT_TRUE(model::UsesCoordinateLocations(m));
  const std::string base = model::AuthoritativeSQL(r);
  ASSERT_EQ(base, "SELECT * FROM places ORDER BY name;;");
  EXPECT_EQ(resolveMapSQL(&r, nullptr, m),
            "SELECT \"lat\", \"lon\" FROM (\nSELECT * FROM places ORDER BY name\n) AS "
            "orvane_report_dataset");
  // Oracle does not accept AS before a table alias, so the alias follows the parenthesis directly.
  r.dataSource.provider = "oracle";
  EXPECT_EQ(resolveMapSQL(&r, nullptr, m),
            "SELECT \"lat\", \"lon\" FROM (\nSELECT * FROM places ORDER BY name\n) "
            "orvane_report_dataset");
  // SQL Server rejects ORDER BY in a derived table that has no TOP or similar clause, so the
  // ordering is dropped here and kept for the other providers.
  r.dataSource.provider = "sqlserver";
  EXPECT_EQ(resolveMapSQL(&r, nullptr, m),
            "SELECT [lat], [lon] FROM (\nSELECT * FROM places\n) AS orvane_report_dataset");
  r.dataSource.provider = "";
  // For a coordinate map the call ends with the coordinate system and the two column names, in the
  // order latitude, longitude.
  EXPECT_NE(Expr(m).find(", \"EPSG:4326\", \"lat\", \"lon\")"), std::string::npos);
  // An explicit report dataset source overrides the location source, which is still set to
  // coordinates at this point.
  m.source = "ReportDataset";
  EXPECT_FALSE(model::UsesCoordinateLocations(m));
}

TEST_F(MapsTest, EnsureField) {
  const auto& pg = sqldialect::ForProvider("postgis");
  const auto& my = sqldialect::ForProvider("mysql");
  struct Case {
    std::string sql, field, want;
    const sqldialect::Dialect* d;
  };
  // The field goes in as the first column, after DISTINCT if there is one. It counts as present
  // when a column, the last part of a qualified name or an alias matches it ignoring case, or when
  // the list holds a star, even a qualified one such as q.*. Columns of a subquery do not count,
  // so "pop" inside the parentheses still leads to an insertion. The WITH statement and a blank
  // field leave the text unchanged.
  const Case cases[] = {
      {"SELECT geom, population FROM t", "pop", "SELECT \"pop\", geom, population FROM t", &pg},
      {"SELECT geom, t.pop FROM t", "POP", "SELECT geom, t.pop FROM t", &pg},
      {"SELECT geom, x AS pop FROM t", "pop", "SELECT geom, x AS pop FROM t", &pg},
      {"SELECT DISTINCT geom FROM t", "pop", "SELECT DISTINCT \"pop\", geom FROM t", &pg},
      {"select * from t", "pop", "select * from t", &pg},
      {"SELECT q.* FROM t q", "pop", "SELECT q.* FROM t q", &pg},
      {"SELECT geom FROM (SELECT pop FROM t) s", "pop",
       "SELECT \"pop\", geom FROM (SELECT pop FROM t) s", &pg},
      {"SELECT geom FROM t", "pop", "SELECT `pop`, geom FROM t", &my},
      {"WITH a AS (SELECT 1) SELECT * FROM a", "pop", "WITH a AS (SELECT 1) SELECT * FROM a", &pg},
      {"SELECT geom FROM t", " ", "SELECT geom FROM t", &pg},
  };
  for (const Case& c : cases) EXPECT_EQ(ensureFieldInSQL(c.sql, c.field, *c.d), c.want) << c.sql;
}

TEST_F(MapsTest, SQLToJava) {
  struct Case {
    std::string sql, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"SELECT 1", "\"SELECT 1\""},
      {"SELECT * FROM t WHERE a = $P{n}",
       "\"SELECT * FROM t WHERE a = \" + com.orvane.map.MapSql.literal($P{n})"},
      {"WHERE $X{IN, t.region, regions}",
       "\"WHERE \" + com.orvane.map.MapSql.in(\"t.region\", $P{regions})"},
      {"WHERE $x{notin , c, p} AND 1", "\"WHERE \" + com.orvane.map.MapSql.notIn(\"c\", $P{p}) + \" AND 1\""},
      {"ORDER BY $P!{where}", "\"ORDER BY \" + com.orvane.map.MapSql.raw($P{where})"},
      {"WHERE $X{IN, only}", "\"WHERE \\u0024X{IN, only}\""},
      {"WHERE $X{INSIDE, a, b}", "\"WHERE \\u0024X{INSIDE, a, b}\""},
      {"a = $P{n", "\"a = \\u0024P{n\""},
      {"x = $P{a} AND y = \"q\"\n",
       "\"x = \" + com.orvane.map.MapSql.literal($P{a}) + \" AND y = \\\"q\\\"\\n\""},
  };
  for (const Case& c : cases) EXPECT_EQ(sqlToJavaExpression(c.sql), c.want) << c.sql;
}

TEST_F(MapsTest, FiltersGoIntoTheStatement) {
  model::AddGroupWithOptions(r, model::GroupOptions{.name = "Region", .fieldName = "region"});
  // Points into r.bands, so it is used right away to place the map and not kept past changes to
  // the bands.
  const model::Band* footer = nullptr;
  for (const auto& b : r.bands) {
    if (b.type == model::BandGroupFooter) footer = &b;
  }
  ASSERT_NE(footer, nullptr);
  model::Element& m = Add(model::ElementMap, footer->id);
  m.source = "postgis";
  m.extentMode = "currentGroup";
  // The OR shows why the old condition needs parentheses: AND binds tighter, so without them rows
  // with a = 1 from other groups would pass. The new condition also has to land before ORDER BY.
  m.mapSql = "SELECT geom FROM t WHERE a = 1 OR b = 2 ORDER BY a";
  const std::string want =
      "\"SELECT geom FROM t WHERE (a = 1 OR b = 2)\\nAND \" + "
      "com.orvane.map.MapSql.eq(\"\\\"region\\\"\", $F{region}) + \"\\nORDER BY a\"";
  EXPECT_NE(Expr(m).find(want), std::string::npos) << Expr(m);
  Element rec = One(m);
  // The map is evaluated with its group, so $F{region} has that group's value when the SQL is
  // built.
  EXPECT_EQ(rec.evaluationTime, "Group");
  EXPECT_FALSE(rec.evaluationGroup.empty());
  // A WHERE inside a subquery only: the filter gets its own top-level WHERE.
  m.mapSql = "SELECT geom FROM (SELECT * FROM t WHERE x = 1) s";
  EXPECT_NE(Expr(m).find("\"SELECT geom FROM (SELECT * FROM t WHERE x = 1) s\\nWHERE \" + "
                         "com.orvane.map.MapSql.eq("),
            std::string::npos)
      << Expr(m);
  // The extent mode is matched by exact case. This spelling is not recognised, so the map gets
  // neither the group filter nor the group evaluation time.
  m.extentMode = "CurrentGroup";
  rec = One(m);
  EXPECT_EQ(rec.evaluationTime, "");
  EXPECT_EQ(Expr(m).find("MapSql.eq"), std::string::npos);
}

TEST_F(MapsTest, ParameterFiltersFromDependentLookups) {
  model::Parameter region;
  region.name = "Region";
  region.type = "string";
  // The dependency on another parameter is what makes a filter on Region reach a map with its own
  // SQL. Plain has no lookup, and its filter is left out of that map.
  region.lookup = model::ParameterLookup{.enabled = true, .dependsOn = {"Country"}};
  model::Parameter other;
  other.name = "Plain";
  other.type = "string";
  r.parameters = {region, other};
  r.query.filters = {
      model::FilterClause{.column = "region", .operator_ = "=", .isParam = true, .paramName = "Region"},
      model::FilterClause{.column = "kind", .operator_ = "=", .isParam = true, .paramName = "Plain"},
  };
  model::Element& m = Add(model::ElementMap);
  m.source = "postgis";
  m.mapSql = "SELECT geom FROM t";
  EXPECT_NE(Expr(m).find("\"SELECT geom FROM t\\nWHERE \" + com.orvane.map.MapSql.eq(\"\\\"region\\\"\", $P{Region})"),
            std::string::npos)
      << Expr(m);
  EXPECT_EQ(Expr(m).find("Plain"), std::string::npos);
  // SQL that already uses the parameter is not filtered by it a second time.
  m.mapSql = "SELECT geom FROM t WHERE region = $P{Region}";
  EXPECT_EQ(Expr(m).find("MapSql.eq"), std::string::npos) << Expr(m);

  // A map over the report's dataset shows what the report prints: every parameter filter.
  r.query.tables = {model::QueryTable{.name = "t"}};
  model::Element& d = Add(model::ElementMap);
  d.source = "reportDataset";
  d.geometryColumn = "geom";
  EXPECT_NE(Expr(d).find("com.orvane.map.MapSql.eq(\"\\\"kind\\\"\", $P{Plain})"),
            std::string::npos)
      << Expr(d);

  // A map over another table applies its own filter mappings, with the values bound.
  model::Element& o = Add(model::ElementMap);
  o.source = "postgis";
  o.table = "parcels";
  o.geometryColumn = "geom";
  // The second and third entries name Plain too, but "bad col" is not a plain identifier and ";
  // DROP" is not a known operator, so both are discarded. Of the rest, "=" and "in" become eq and
  // in calls, while ">=" is written into the SQL text with the value passed through literal.
  o.filterMappings = {{"Plain", "zone", "="},     {"Min", "area", ">="}, {"Plain", "bad col", "="},
                      {"Plain", "x", "; DROP"}, {"Many", "kind", "in"}};
  // The search starts one past the first hit, so it looks for a second use of Plain. One use is
  // expected, from the zone mapping; the report's own filter on Plain does not apply to a map over
  // another table.
  EXPECT_EQ(Expr(o).find("Plain})", Expr(o).find("Plain})") + 1), std::string::npos);
  const std::string expr = Expr(o);
  for (const char* part : {"com.orvane.map.MapSql.eq(\"\\\"zone\\\"\", $P{Plain})",
                           "\"\\\"area\\\" >= \" + com.orvane.map.MapSql.literal($P{Min})",
                           "com.orvane.map.MapSql.in(\"\\\"kind\\\"\", $P{Many})"}) {
    EXPECT_NE(expr.find(part), std::string::npos) << part << "\n" << expr;
  }
  EXPECT_EQ(expr.find("DROP"), std::string::npos) << expr;
  EXPECT_EQ(expr.find("bad col"), std::string::npos) << expr;
}

TEST_F(MapsTest, GeoServerOperatorsAndIdentifiers) {
  // Column and operator end up in the filter text, so a mapping is dropped as a whole if either is
  // unacceptable: P1 and P6 for the operator, P2 for the space, P3 for the leading digit. An empty
  // operator, as in P4, means "=".
  std::vector<model::GeoServerFilterMapping> ms = {
      {"P1", "name", "= 1) OR (1"}, {"P2", "bad field", "="}, {"P3", "1x", "="},
      {"P4", "ok", ""},           {"P5", "k", "ilike"},      {"P6", "j", "BETWEEN"}};
  EXPECT_EQ(geoServerCqlJavaExpression(ms),
            "com.orvane.map.GeoServerCql.and(com.orvane.map.GeoServerCql.clause(\"ok\", \"=\", $P{P4}), "
            "com.orvane.map.GeoServerCql.clause(\"k\", \"ilike\", $P{P5}))");
  // With no mapping left the result is the Java literal null, which can stand directly as an
  // argument of the render call.
  EXPECT_EQ(geoServerCqlJavaExpression({}), "null");
  EXPECT_EQ(geoServerCqlJavaExpression({{"P1", "name", "= 1) OR (1"}}), "null");
}

TEST_F(MapsTest, ServiceCalls) {
  model::Element& w = Add(model::ElementMap);
  w.source = "wms";
  w.serviceUrl = " http://h/wms ";
  w.bounds = {0, 0, 120, 40};
  // An address without a layer is not enough to ask for a picture, so a placeholder is emitted.
  EXPECT_EQ(One(w).kind, "frame");
  w.layers = {model::MapLayer{.name = "Roads", .enabled = true}};
  w.connectionId = "c-1";
  w.connectionName = "Shared";
  // Extent values are written in the shortest form that the general number format gives: -1.5e6
  // becomes -1.5e+06 and 180 has no decimals.
  w.extent = model::MapExtent{-1.5e6, 0.5, 1e6, 180};
  // The address is trimmed, and the connection is passed by id, not by name. The casts give the
  // two nulls a type, since a bare null does not tell Java which overload is meant.
  EXPECT_EQ(Expr(w),
            "com.orvane.map.WMSMapRenderer.render(\"http://h/wms\", \"Roads\", \"\", 120, 40, \"c-1\", "
            "\"-1.5e+06,0.5,1e+06,180\", \"EPSG:4326\", \"auto\", \"image/png\", \"none\", "
            "(java.sql.Connection)null, (java.lang.String)null)");

  model::Element& g = Add(model::ElementMap);
  g.source = "geoserver";
  g.bounds = {0, 0, 120, 40};
  g.layers = {model::MapLayer{.name = "states", .enabled = true, .schema = "topp"}};
  EXPECT_EQ(One(g).kind, "frame");  // no address
  g.serviceUrl = "http://h/geoserver";
  // Appears as the false after the coordinate system; the QGIS call below shows the default, true.
  // The unset extent is sent as the whole world in degrees.
  g.zoomToFiltered = false;
  EXPECT_EQ(Expr(g),
            "com.orvane.map.GeoServerMapRenderer.render(\"http://h/geoserver\", \"topp\", \"states\", "
            "\"\", 120, 40, \"\", null, \"-180,-90,180,90\", \"EPSG:4326\", false, \"none\")");

  model::Element& q = Add(model::ElementMap);
  q.source = "qgisServer";
  q.bounds = {0, 0, 120, 40};
  q.qgisLayer = "parcels";
  // The directory part is cut off and planning.qgz alone reaches the call. There is no service
  // address here: a connection id is enough for a real call.
  q.qgisProject = "C:\\maps\\planning.qgz";
  q.connectionId = "q";
  EXPECT_EQ(Expr(q),
            "com.orvane.map.QGISMapRenderer.render(\"\", \"planning.qgz\", \"parcels\", \"\", 120, 40, "
            "\"q\", null, \"-180,-90,180,90\", \"EPSG:4326\", true, \"none\", \"\")");
  // A name containing ".." or starting with a dot gives an empty string, not a repaired name.
  EXPECT_EQ(sanitizeQGISProject("a..b.qgz"), "");
  EXPECT_EQ(sanitizeQGISProject(".hidden"), "");

  model::Element& a = Add(model::ElementMap);
  a.source = "arcgis";
  a.bounds = {0, 0, 120, 40};
  a.serviceUrl = "http://h/arcgis";
  a.table = "t";
  // The native name "0" is sent in place of the display name "L".
  a.layers = {model::MapLayer{.name = "L", .enabled = true, .nativeName = "0"}};
  // This filter is sent as text, not as bound SQL, so the marker is escaped and not replaced by
  // the parameter's value.
  a.filter = "NAME = $P{x}";
  EXPECT_EQ(Expr(a), "com.orvane.map.ArcGISMapRenderer.render(\"http://h/arcgis\", \"0\", "
                     "\"NAME = \\u0024P{x}\", 120, 40, \"\", \"-180,-90,180,90\", \"EPSG:4326\", " +
                         std::string(kDefaultSymbology) + ", \"none\")");
}

// A map the library draws prints, when it could not be drawn, the library's message inside its
// frame, fitted to it, at the map's own time and condition; a placeholder frame has none.
TEST_F(MapsTest, MessageOfAMapThatCannotDraw) {
  model::Element& w = Add(model::ElementMap);
  w.source = "wms";
  w.serviceUrl = "http://h/wms";
  w.wmsLayers = "roads";
  w.bounds = {30, 10, 240, 120};
  w.printWhenExpression = "$P{REPORT_LOCALE} != null";
  ReportEmitter em(r);
  auto out = em.elementXML(w);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, "image");
  const Element& text = out[1];
  EXPECT_EQ(text.kind, "textField");
  EXPECT_EQ(text.expression, kMessage);
  EXPECT_EQ(text.textAdjust, "ScaleFont");
  EXPECT_EQ(text.blankWhenNull, true);
  EXPECT_EQ(text.printWhenExpression, out[0].printWhenExpression);
  // The message box is the map's box inset by 6 on each side: 30 + 6 = 36, 10 + 6 = 16, 240 - 12 =
  // 228 and 120 - 12 = 108.
  EXPECT_EQ(std::vector<int64_t>({text.x, text.y, text.width, text.height}),
            std::vector<int64_t>({36, 16, 228, 108}));

  model::Element& placeholder = Add(model::ElementMap);
  placeholder.source = "vectorTiles";
  EXPECT_EQ(em.elementXML(placeholder).size(), 1u);
}

TEST_F(MapsTest, PlaceholdersAndDecorations) {
  struct Case {
    std::string source, url, title;
  };
  // Every case lacks something needed for drawing, such as an address, a layer or a table; the WMS
  // one has its address but no layer. The title is derived from the source, with an empty source
  // treated as the report dataset.
  const Case cases[] = {{"vectorTiles", "", "MAP · VECTOR TILES"},
                        {"xyz", "", "MAP · XYZ"},
                        {"wms", "http://h", "MAP · WMS"},
                        {"PostGIS", "", "MAP · POSTGIS"},
                        {"qgisServer", "", "MAP · QGIS SERVER"},
                        {"", "", "MAP · REPORT DATASET"}};
  for (const Case& c : cases) {
    model::Element& m = Add(model::ElementMap);
    m.source = c.source;
    m.serviceUrl = c.url;
    Element rec = One(m);
    ASSERT_EQ(rec.kind, "frame") << c.source;
    // A fatal assertion, because the next line indexes the first child.
    ASSERT_FALSE(rec.elements.empty());
    EXPECT_EQ(rec.elements[0].text.value_or(""), c.title);
  }
  model::Element& x = Add(model::ElementMap);
  x.source = "xyz";
  x.serviceUrl = "http://tiles/x.png";
  x.embedId = "emb";
  Element xr = One(x);
  EXPECT_EQ(xr.kind, "image");
  // Tiles keep their proportions in the box, unlike the database map above, which is asked for at
  // the box size and fills it.
  EXPECT_EQ(xr.scaleImage, "RetainShape");
  EXPECT_EQ(xr.key, "emb");
  ASSERT_EQ(xr.properties.size(), 2u);
  EXPECT_EQ(xr.properties[1].value, "map");

  model::Element& p = Add(model::ElementMap);
  p.source = "vectorTiles";
  p.bounds = {0, 0, 200, 60};
  // Gives five children: the title, three rows for the enabled layers and a footer naming the
  // active decorations. The disabled layer takes no row, so C is at index 3 with y 52 and the
  // footer follows 14 lower at 66.
  p.layers = {{.name = "A", .enabled = true}, {.name = "off"}, {.name = "B", .enabled = true},
              {.name = "C", .enabled = true}};
  p.showLegend = true;
  p.showCopyright = true;
  Element pr = One(p);
  ASSERT_EQ(pr.elements.size(), 5u);
  EXPECT_EQ(pr.elements[1].text.value_or(""), "• A");
  EXPECT_EQ(pr.elements[3].y, 52);
  EXPECT_EQ(pr.elements[4].y, 66);
  EXPECT_EQ(pr.elements[4].text.value_or(""), "Legend · ©");
  // The map's width less 16, that is 200 - 16. The legend placeholder below loses 8 instead: 100 -
  // 8 = 92.
  EXPECT_EQ(pr.elements[4].width, 184);

  model::Element& l = Add(model::ElementLegend);
  l.bounds = {0, 0, 100, 50};
  Element lr = One(l);
  ASSERT_EQ(lr.elements.size(), 1u);
  EXPECT_EQ(lr.elements[0].text.value_or(""), "LEGEND");
  EXPECT_EQ(lr.elements[0].width, 92);
  model::Element& n = Add(model::ElementScaleBar);
  // A decoration narrower than its title keeps the title inside it.
  n.bounds = {0, 0, 12, 30};
  EXPECT_EQ(One(n).elements[0].x + One(n).elements[0].width, 12);
}

// Decorations linked to a map are pictures the map library draws from that map's own call; a
// north arrow needs no map.
TEST_F(MapsTest, DecorationsDrawnFromTheirMap) {
  model::Element& m = Add(model::ElementMap);
  m.source = "postgis";
  m.table = "roads";
  m.geometryColumn = "geom";
  m.bounds = {0, 0, 300, 200};
  const std::string mapCall = Expr(m);
  ASSERT_TRUE(strings::HasPrefix(mapCall, "com.orvane.map.MapRenderer.render("));
  // 34 is the length of the prefix asserted above, so the arguments are kept and only the method
  // name changes from render to layout. The WMS prefix further down is three characters longer,
  // hence 37 there.
  const std::string layout = "com.orvane.map.MapRenderer.layout(" + mapCall.substr(34);

  model::Element& l = Add(model::ElementLegend);
  // Decoration sizes are cut to whole numbers like map sizes, so 120.6 appears as 120.
  l.bounds = {0, 0, 120.6, 80};
  l.mapElementId = m.id;
  l.title = "Roads";
  l.font = model::Font{.family = "Serif", .size = 9, .bold = true};
  l.foregroundColor = "#112233";
  Element lr = One(l);
  EXPECT_EQ(lr.kind, "image");
  EXPECT_TRUE(lr.elements.empty());
  EXPECT_EQ(lr.expression.value_or(""),
            "com.orvane.map.MapDecorations.legend(" + layout +
                ", 120, 80, \"Roads\", \"Serif\", 9.0, true, \"#112233\", \"\")");

  model::Element& wms = Add(model::ElementMap);
  wms.source = "wms";
  wms.serviceUrl = "http://h/wms";
  wms.wmsLayers = "roads";
  wms.bounds = {0, 0, 400, 300};
  model::Element& sb = Add(model::ElementScaleBar);
  sb.bounds = {0, 0, 150, 30};
  sb.mapElementId = wms.id;
  sb.units = "imperial";
  // Without a font the call carries SansSerif and size 0.0, and an empty colour becomes black.
  sb.font.reset();
  sb.foregroundColor.clear();
  // A service map's decorations take its own call, as layout: the box it asks for and the
  // server's legend.
  const std::string wmsCall = Expr(wms);
  ASSERT_TRUE(strings::HasPrefix(wmsCall, "com.orvane.map.WMSMapRenderer.render("));
  const std::string wmsLayout = "com.orvane.map.WMSMapRenderer.layout(" + wmsCall.substr(37);
  EXPECT_EQ(Expr(sb), "com.orvane.map.MapDecorations.scaleBar(" + wmsLayout +
                          ", 150, 30, \"imperial\", \"SansSerif\", 0.0, \"#000000\", \"\")");
  l.mapElementId = wms.id;
  EXPECT_EQ(One(l).kind, "image");
  EXPECT_TRUE(strings::HasPrefix(Expr(l), "com.orvane.map.MapDecorations.legend(" + wmsLayout));

  model::Element& n = Add(model::ElementNorthArrow);
  n.bounds = {0, 0, 40, 40};
  n.font.reset();
  n.foregroundColor = "#0A1F44";
  EXPECT_EQ(Expr(n), "com.orvane.map.MapDecorations.northArrow(40, 40, \"SansSerif\", 0.0, "
                     "\"#0A1F44\", \"\")");

  // A decoration of a map drawn per group is evaluated with that group.
  model::AddGroupWithOptions(r, model::GroupOptions{.name = "Region", .fieldName = "region"});
  // Holds a copy of the id, so it does not depend on the band list staying as it is while elements
  // are added.
  std::string header;
  for (const auto& b : r.bands) {
    if (b.type == model::BandGroupHeader) header = b.id;
  }
  model::Element& gm = Add(model::ElementMap, header);
  gm.source = "postgis";
  gm.table = "roads";
  gm.geometryColumn = "geom";
  gm.extentMode = "currentGroup";
  model::Element& gl = Add(model::ElementLegend, header);
  gl.mapElementId = gm.id;
  Element glr = One(gl);
  EXPECT_EQ(glr.evaluationTime, "Group");
  // Both must name the same group, or the legend would be built from a different group's
  // $F{region} than the map it describes.
  EXPECT_EQ(glr.evaluationGroup, One(gm).evaluationGroup);
  EXPECT_NE(glr.expression.value_or("").find("$F{region}"), std::string::npos);
}

// Every enabled layer of an SQL map is drawn, the first at the bottom: the first as the map's
// own SQL, each further one reading every column, so the symbology finds its field on the layer
// that has it. One enabled layer keeps the one-layer call.
TEST_F(MapsTest, EveryEnabledLayerOfAnSQLMap) {
  model::Element& m = Add(model::ElementMap);
  m.source = "postgis";
  m.bounds = {0, 0, 200, 100};
  // With a layer list the tables come from the layers, so the element's own table and geometry
  // column stay empty. The second enabled layer travels in the trailing String array, and its
  // legend title falls back to its name because it has none.
  m.layers = {model::MapLayer{.name = "regions", .enabled = true, .title = "Regions",
                              .schema = "public", .table = "regions", .geometryColumn = "geom"},
              model::MapLayer{.name = "off", .enabled = false, .table = "off", .geometryColumn = "g"},
              model::MapLayer{.name = "sites", .enabled = true, .table = "sites",
                              .geometryColumn = "pt"}};
  m.symbology = model::MapSymbology{.renderer = "categorized", .field = "kind"};
  const std::string call = Expr(m);
  EXPECT_TRUE(strings::HasPrefix(
      call, "com.orvane.map.MapRenderer.render((java.sql.Connection)$P{REPORT_CONNECTION}, "
            "\"SELECT \\\"geom\\\", orvane_layer.* FROM \\\"public\\\".\\\"regions\\\" orvane_layer\", 200, "
            "100, "))
      << call;
  EXPECT_TRUE(strings::HasSuffix(
      call, ", \"none\", \"\", new String[] {\"SELECT \\\"pt\\\", orvane_layer.* FROM "
            "\\\"sites\\\" orvane_layer\"})"))
      << call;
  EXPECT_NE(call.find(R"(\"layers\":[{\"title\":\"Regions\"},{\"title\":\"sites\"}])"),
            std::string::npos)
      << call;
  EXPECT_EQ(call.find("off"), std::string::npos) << call;
  // The linked legend reads the same layers.
  model::Element& l = Add(model::ElementLegend);
  l.mapElementId = m.id;
  EXPECT_NE(Expr(l).find("com.orvane.map.MapRenderer.layout("), std::string::npos);
  EXPECT_NE(Expr(l).find("new String[] {"), std::string::npos);

  // Converted geometries of a further layer take the alias the library reads first.
  m.source = "sqlserver_spatial";
  EXPECT_NE(Expr(m).find("[pt].STAsBinary() AS [__orvane_geometry_wkb], orvane_layer.* FROM "
                         "[sites] orvane_layer"),
            std::string::npos)
      << Expr(m);

  m.source = "postgis";
  // With one enabled layer the SQL names its columns again, geometry and symbology field, in place
  // of orvane_layer.*.
  m.layers[2].enabled = false;
  EXPECT_EQ(Expr(m).find("new String[]"), std::string::npos);
  EXPECT_NE(Expr(m).find(R"(SELECT \"geom\", \"kind\" FROM)"), std::string::npos) << Expr(m);
  // The one layer left still names the legend by its record's title.
  EXPECT_NE(Expr(m).find(R"(\"layers\":[{\"title\":\"Regions\"}])"), std::string::npos) << Expr(m);
}

// A service map asks for every enabled layer in one request, each with its own style, and hands
// the library the decorations to draw over the service's picture.
TEST_F(MapsTest, ServiceMapsListEveryEnabledLayer) {
  model::Element& w = Add(model::ElementMap);
  w.source = "wms";
  w.serviceUrl = "http://h/wms";
  w.bounds = {0, 0, 120, 40};
  // Styles are matched to layers by position, so "regions", which has no style, still leaves an
  // empty entry: ",dots" puts the style on the second layer. The native name replaces the name in
  // the request, while the legend uses the title or, failing that, the name.
  w.layers = {model::MapLayer{.name = "regions", .enabled = true, .title = "Regions"},
              model::MapLayer{.name = "rivers", .enabled = false},
              model::MapLayer{.name = "Sites", .enabled = true, .nativeName = "ws:sites",
                              .styleName = "dots"}};
  EXPECT_TRUE(strings::HasPrefix(
      Expr(w), "com.orvane.map.WMSMapRenderer.render(\"http://h/wms\", \"regions,ws:sites\", \",dots\", "))
      << Expr(w);
  EXPECT_TRUE(strings::HasSuffix(Expr(w), ", (java.sql.Connection)null, (java.lang.String)null)"));
  w.showLegend = true;
  w.showNorthArrow = true;
  // The decoration settings are one extra argument at the end, present only when a decoration is
  // on; the check before this one shows the call ending at the nulls.
  EXPECT_TRUE(strings::HasSuffix(
      Expr(w), R"(, (java.sql.Connection)null, (java.lang.String)null, "{\"showLegend\":true,\"showNorthArrow\":true,\"layers\":[{\"title\":\"Regions\"},{\"title\":\"Sites\"}]}"))"))
      << Expr(w);

  model::Element& g = Add(model::ElementMap);
  g.source = "geoserver";
  g.serviceUrl = "http://h/geoserver";
  g.layers = w.layers;
  // The first layer's schema becomes an argument of its own and is not put in front of the layer
  // names. The list was copied, so the WMS map keeps its layers as they were.
  g.layers[0].schema = "topp";
  EXPECT_NE(Expr(g).find(R"("topp", "regions,ws:sites", ",dots", )"), std::string::npos) << Expr(g);

  model::Element& q = Add(model::ElementMap);
  q.source = "qgisServer";
  q.serviceUrl = "http://h/qgis";
  q.layers = w.layers;
  // A style set on the element replaces the styles of the layers, so "dots" does not appear.
  q.style = "plain";
  EXPECT_NE(Expr(q).find(R"("regions,ws:sites", "plain", )"), std::string::npos) << Expr(q);
  // The element's own list stands.
  q.wmsLayers = "only";
  EXPECT_NE(Expr(q).find(R"("", "only", "plain", )"), std::string::npos) << Expr(q);
}

TEST_F(MapsTest, SymbologyCarriesTheMapsOwnDecorations) {
  model::Element& m = Add(model::ElementMap);
  m.showScaleBar = m.showNorthArrow = m.showCopyright = true;
  // The quotes are escaped twice, first for JSON and then for the Java literal, which gives three
  // backslashes before each inner quote.
  m.copyrightText = "© Survey \"2024\"";
  const std::string sym = symbologyJavaExpression(m);
  EXPECT_NE(sym.find(R"(\"showScaleBar\":true,\"showNorthArrow\":true,\"showCopyright\":true,)"
                     R"(\"copyright\":\"© Survey \\\"2024\\\"\")"),
            std::string::npos)
      << sym;
  m.showScaleBar = m.showNorthArrow = m.showCopyright = false;
  EXPECT_EQ(symbologyJavaExpression(m), kDefaultSymbology);
}

}  // namespace
}  // namespace orvane::jrxml
