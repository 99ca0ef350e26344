package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.sql.Connection;
import java.util.function.Function;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.locationtech.jts.geom.Geometry;

class GisFunctionsTest {
  private static final String UNIT_3857 = "SRID=3857;POLYGON((0 0,1 0,1 1,0 1,0 0))";
  private static final String DEGREE_4326 = "SRID=4326;POLYGON((0 0,1 0,1 1,0 1,0 0))";
  private static final double DEGREE_SQUARE_M2 = 1.2364e10;

  @AfterEach
  void clean() {
    MapRuntime.endRequest();
  }

  static Stream<Arguments> knownShapes() {
    Function<Object, Object> area = g -> OrvaneFunctions.area(g, null);
    Function<Object, Object> length = g -> OrvaneFunctions.length(g, null);
    Function<Object, Object> type = g -> OrvaneFunctions.geometryType(g, null);
    Function<Object, Object> srid = g -> OrvaneFunctions.srid(g, null);
    Function<Object, Object> x = g -> OrvaneFunctions.x(g, null);
    Function<Object, Object> y = g -> OrvaneFunctions.y(g, null);
    Function<Object, Object> centroid = g -> OrvaneFunctions.centroid(g, null).toText();
    Function<Object, Object> envelope = g -> OrvaneFunctions.envelope(g, null).toText();
    Function<Object, Object> bufferArea = g -> Math.round(OrvaneFunctions.buffer(g, 1.0, null).getArea() * 100) / 100.0;
    return Stream.of(
        Arguments.of(area, UNIT_3857, 1.0),
        Arguments.of(area, "POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 2,1 1))", 15.0),
        Arguments.of(length, "LINESTRING(0 0,3 4)", 5.0),
        Arguments.of(length, UNIT_3857, 4.0),
        Arguments.of(type, UNIT_3857, "Polygon"),
        Arguments.of(type, "MULTIPOINT((0 0),(1 1))", "MultiPoint"),
        Arguments.of(srid, UNIT_3857, 3857),
        Arguments.of(srid, "POINT(1 2)", 0),
        Arguments.of(x, "POINT(1.5 -2)", 1.5),
        Arguments.of(y, "POINT(1.5 -2)", -2.0),
        Arguments.of(x, UNIT_3857, null),
        Arguments.of(centroid, UNIT_3857, "POINT (0.5 0.5)"),
        Arguments.of(envelope, "LINESTRING(0 0,2 3)", "POLYGON ((0 0, 0 3, 2 3, 2 0, 0 0))"),
        // JTS draws a circle with 32 segments.
        Arguments.of(bufferArea, "POINT(0 0)", 3.12));
  }

  @ParameterizedTest
  @MethodSource("knownShapes")
  void givesKnownValues(Function<Object, Object> f, String wkt, Object expected) {
    Object got = f.apply(wkt);
    if (expected instanceof Double d && got instanceof Double g) {
      assertEquals(d, g, 1e-9);
    } else {
      assertEquals(expected, got);
    }
  }

  @Test
  void measuresLonLatDataInMetres() {
    double sphere = OrvaneFunctions.areaSquareMeters(DEGREE_4326, null);
    assertEquals(DEGREE_SQUARE_M2, sphere, DEGREE_SQUARE_M2 * 0.005);
    // Without an SRID, data in lon/lat range counts as lon/lat; Web Mercator is measured on the ground.
    assertEquals(sphere, OrvaneFunctions.areaSquareMeters("POLYGON((0 0,1 0,1 1,0 1,0 0))", null), 1);
    Geometry merc = Geo.transform(OrvaneFunctions.toGeometry(DEGREE_4326, null), 4326, 3857);
    assertEquals(sphere, OrvaneFunctions.areaSquareMeters(merc, null), sphere * 1e-6);
    assertEquals(1.0, OrvaneFunctions.areaSquareMeters("SRID=32632;POLYGON((0 0,1 0,1 1,0 1,0 0))", null), 1e-12);
    assertEquals(111_195, OrvaneFunctions.length("SRID=4326;LINESTRING(0 0,1 0)", null), 10);
    assertEquals(111_195, OrvaneFunctions.distance("SRID=4326;POINT(0 0)", "SRID=4326;POINT(0 1)", null), 10);
    Geometry buffered = OrvaneFunctions.buffer("SRID=4326;POINT(10 50)", 1000.0, null);
    assertEquals(4326, buffered.getSRID());
    assertEquals(Math.PI * 1e6, OrvaneFunctions.areaSquareMeters(buffered, null), Math.PI * 1e6 * 0.02);
  }

  @Test
  void asksPostGISForTheGeographyArea() throws Exception {
    try (Connection c = TestDatabases.postgres()) {
      double viaPostgis = OrvaneFunctions.areaSquareMeters(DEGREE_4326, c);
      assertEquals(DEGREE_SQUARE_M2, viaPostgis, DEGREE_SQUARE_M2 * 0.005);
      // The spheroid's area differs from the sphere's: PostGIS answered.
      assertTrue(Math.abs(viaPostgis - OrvaneFunctions.areaSquareMeters(DEGREE_4326, null)) > 1e6);
      assertTrue(c.isValid(2));
    }
  }

  @Test
  void comparesAndToleratesNulls() {
    assertTrue(OrvaneFunctions.intersects("POLYGON((0 0,2 0,2 2,0 2,0 0))", "POINT(1 1)", null));
    assertFalse(OrvaneFunctions.intersects("POLYGON((0 0,2 0,2 2,0 2,0 0))", "POINT(3 3)", null));
    // Geometries of the two systems are compared in the first one's.
    assertTrue(OrvaneFunctions.intersects("SRID=4326;POLYGON((0 0,2 0,2 2,0 2,0 0))",
        Geo.transform(OrvaneFunctions.toGeometry("SRID=4326;POINT(1 1)", null), 4326, 3857), null));
    assertEquals(5.0, OrvaneFunctions.distance("POINT(0 0)", "POINT(3 4)", null), 1e-12);
    assertNull(OrvaneFunctions.area(null, null));
    assertNull(OrvaneFunctions.areaSquareMeters("not a geometry", null));
    assertNull(OrvaneFunctions.intersects("POINT(0 0)", null, null));
    assertNull(OrvaneFunctions.buffer("POINT(0 0)", null, null));
    assertNull(OrvaneFunctions.toGeometry("", null));
  }
}
