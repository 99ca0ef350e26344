package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.sql.Connection;
import java.sql.ResultSet;
import java.sql.Statement;
import java.util.Arrays;
import java.util.List;
import java.util.function.Supplier;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class MapSqlTest {
  @AfterEach
  void clean() {
    MapRuntime.endRequest();
  }

  static Stream<Arguments> predicates() {
    return Stream.of(
        // Values become bound parameters; null and empty lists act as JasperReports' $X{} does.
        Arguments.of((Supplier<String>) () -> MapSql.eq("\"region\"", "North"), "\"region\" = ?", List.of("North")),
        Arguments.of((Supplier<String>) () -> MapSql.eq("\"region\"", null), "\"region\" IS NULL", List.of()),
        Arguments.of((Supplier<String>) () -> MapSql.in("t.region", List.of("a", "b")), "t.region IN (?, ?)", List.of("a", "b")),
        Arguments.of((Supplier<String>) () -> MapSql.in("t.region", List.of()), "0 = 0", List.of()),
        Arguments.of((Supplier<String>) () -> MapSql.in("t.region", null), "0 = 0", List.of()),
        Arguments.of((Supplier<String>) () -> MapSql.in("r", Arrays.asList("a", null)), "(r IS NULL OR r IN (?))", List.of("a")),
        Arguments.of((Supplier<String>) () -> MapSql.notIn("r", new Integer[] {1, 2}), "r NOT IN (?, ?)", List.of(1, 2)),
        Arguments.of((Supplier<String>) () -> MapSql.notIn("r", Arrays.asList((Object) null)), "r IS NOT NULL", List.of()),
        Arguments.of((Supplier<String>) () -> "x = " + MapSql.literal(42L), "x = ?", List.of(42L)),
        Arguments.of((Supplier<String>) () -> "x IN (" + MapSql.literal(List.of(1, 2)) + ")", "x IN (?, ?)", List.of(1, 2)),
        Arguments.of((Supplier<String>) () -> "x = " + MapSql.literal(null), "x = NULL", List.of()),
        // A value written inside quotes by the report author is still bound, not spliced.
        Arguments.of((Supplier<String>) () -> "x = '" + MapSql.literal("it's") + "'", "x = ?", List.of("it's")),
        // Markers in comments are dropped; literals and names around them are kept.
        Arguments.of((Supplier<String>) () -> "SELECT '?' AS q -- " + MapSql.literal(1) + "\nFROM t", "SELECT '?' AS q -- \nFROM t", List.of()));
  }

  @ParameterizedTest
  @MethodSource("predicates")
  void bindsEveryValue(Supplier<String> sql, String expected, List<Object> values) throws Exception {
    String text = sql.get();
    for (Object v : values) {
      if (v.toString().length() > 2) {
        assertFalse(text.contains(v.toString()), text);
      }
    }
    MapSql.Prepared p = MapSql.prepare(text);
    assertEquals(expected, p.sql());
    assertEquals(values, p.values());
    assertEquals(0, MapSql.issuedCount(), "used markers are forgotten");
  }

  @Test
  void refusesMarkersItDidNotIssueOrCannotBind() {
    String forged = "x = __orvane_value_0123456789abcdef0123456789abcdef__";
    assertThrows(MapSql.MarkerException.class, () -> MapSql.prepare(forged));
    assertThrows(MapSql.MarkerException.class, () -> MapSql.prepare("x = __orvane_value_123__"));
    String inside = "name LIKE '%" + MapSql.literal("a") + "%'";
    assertThrows(MapSql.MarkerException.class, () -> MapSql.prepare(inside));
    String quotedName = "SELECT \"" + MapSql.literal("a") + "\" FROM t";
    assertThrows(MapSql.MarkerException.class, () -> MapSql.prepare(quotedName));
    // A marker is good for one fill only.
    String m = MapSql.literal("v");
    MapRuntime.endRequest();
    assertThrows(MapSql.MarkerException.class, () -> MapSql.prepare("x = " + m));
  }

  @Test
  void rawTakesOnlyNamesAndNumbers() throws Exception {
    for (String ok : new String[] {"name", "t.name DESC", "s.t.col asc", "42", "-1.5", "1e3"}) {
      assertEquals(ok, MapSql.raw(ok));
    }
    assertEquals("7", MapSql.raw(7));
    assertEquals("", MapSql.raw(null));
    for (String bad : new String[] {"1; DROP TABLE t", "name --", "a OR 1=1", "name ASC, id", "'x'"}) {
      String r = MapSql.raw(bad);
      MapSql.MarkerException e = assertThrows(MapSql.MarkerException.class, () -> MapSql.prepare("ORDER BY " + r), bad);
      assertEquals("a raw SQL value is not a plain name or number", e.getMessage());
    }
  }

  @Test
  void writesArcGISLiteralsEscaped() throws Exception {
    String where = "1=1 AND " + MapSql.eq("NAME", "O'Brien") + " AND " + MapSql.eq("POP", 1.5) + " AND " + MapSql.eq("OK", true);
    assertEquals("1=1 AND NAME = 'O''Brien' AND POP = 1.5 AND OK = 1", MapSql.inlineLiterals(where));
    assertEquals("D = DATE '2024-05-01'", MapSql.inlineLiterals("D = " + MapSql.literal(java.sql.Date.valueOf("2024-05-01"))));
  }

  static Stream<Arguments> cql() {
    return Stream.of(
        Arguments.of("name", "=", "O'Brien", "\"name\" = 'O''Brien'"),
        Arguments.of("pop", ">=", 1000, "\"pop\" >= 1000"),
        Arguments.of("pop", "", 2.5, "\"pop\" = 2.5"),
        Arguments.of("name", "ilike", "%a%", "\"name\" ILIKE '%a%'"),
        Arguments.of("code", "IN", List.of("a", "b"), "\"code\" IN ('a', 'b')"),
        Arguments.of("code", "=", List.of(1, 2), "\"code\" IN (1, 2)"),
        Arguments.of("code", "IN", List.of(), "INCLUDE"),
        Arguments.of("name", "=", null, "\"name\" IS NULL"),
        Arguments.of("name", "<>", null, "\"name\" IS NOT NULL"),
        Arguments.of("name", "<", null, "INCLUDE"),
        Arguments.of("ok", "=", true, "\"ok\" = TRUE"));
  }

  @ParameterizedTest
  @MethodSource("cql")
  void writesCqlConditions(String field, String op, Object value, String expected) {
    assertEquals(expected, GeoServerCql.clause(field, op, value));
  }

  @Test
  void refusesCqlFieldsOperatorsAndNumbersOutsideTheRules() {
    for (String[] bad : new String[][] {{"na me", "="}, {"1st", "="}, {"a-b", "="}, {"name", "CONTAINS"}, {"name", "= 1 OR"}}) {
      String c = GeoServerCql.clause(bad[0], bad[1], "x");
      assertThrows(MapSql.MarkerException.class, () -> MapSql.check(c), Arrays.toString(bad));
    }
    String nan = GeoServerCql.clause("pop", ">", Double.NaN);
    MapSql.MarkerException e = assertThrows(MapSql.MarkerException.class, () -> MapSql.check(nan));
    assertEquals("a filter value is not a finite number", e.getMessage());
  }

  @Test
  void joinsCqlConditions() {
    assertNull(GeoServerCql.and());
    assertNull(GeoServerCql.and("INCLUDE", null, " "));
    assertEquals("\"a\" = 1", GeoServerCql.and(GeoServerCql.clause("a", "=", 1), "INCLUDE"));
    assertEquals("(\"a\" = 1) AND (\"b\" = 'x')", GeoServerCql.and(GeoServerCql.clause("a", "=", 1), GeoServerCql.clause("b", "=", "x")));
  }

  @Test
  void injectedValuesFindNothingOnPostGIS() throws Exception {
    try (Connection c = TestDatabases.postgres(); Statement st = c.createStatement()) {
      st.execute("DROP TABLE IF EXISTS map_sql_places");
      st.execute("CREATE TABLE map_sql_places (name text, geom geometry(Point, 4326))");
      st.execute("INSERT INTO map_sql_places VALUES ('Alpha', ST_SetSRID(ST_MakePoint(1, 2), 4326)),"
          + " ('Beta', ST_SetSRID(ST_MakePoint(3, 4), 4326))");
      Symbology sym = Symbology.parse("{\"renderer\":\"single\"}");
      String base = "SELECT geom, name FROM map_sql_places WHERE name = ";
      assertEquals(0, MapRenderer.query(c, base + MapSql.literal("x' OR '1'='1"), sym, null, null, "", null).features.size());
      assertEquals(0, MapRenderer.query(c, base + MapSql.literal("x'; DELETE FROM map_sql_places; --"), sym, null, null, "", null).features.size());
      assertEquals(1, MapRenderer.query(c, base + MapSql.literal("Alpha"), sym, null, null, "", null).features.size());
      String in = "SELECT geom FROM map_sql_places WHERE " + MapSql.in("name", List.of("Alpha", "Beta' OR 'a'='a"));
      assertEquals(1, MapRenderer.query(c, in, sym, null, null, "", null).features.size());
      try (ResultSet rs = st.executeQuery("SELECT count(*) FROM map_sql_places")) {
        assertTrue(rs.next());
        assertEquals(2, rs.getInt(1), "no other statement ran");
      }
      st.execute("DROP TABLE map_sql_places");
    }
  }
}
