package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.sql.Array;
import java.sql.Connection;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Struct;
import java.util.Map;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.io.ByteOrderValues;
import org.locationtech.jts.io.WKBReader;
import org.locationtech.jts.io.WKBWriter;
import org.locationtech.jts.io.WKTReader;

class GeometryCodecTest {
  // The direct hex reader gives what the general WKB reader gives, in both byte orders, with and
  // without an SRID; what it does not read it leaves to the general reader.
  @Test
  void hexEwkbReadsAsTheGeneralReader() throws Exception {
    String[] shapes = {"POINT (1.5 -2)", "LINESTRING (0 0, 1 1, 2 0.5)", "LINESTRING EMPTY",
        "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0), (1 1, 1 2, 2 2, 1 1))", "MULTIPOINT ((1 2), (3 4))",
        "MULTILINESTRING ((0 0, 1 1), (2 2, 3 1))", "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))"};
    for (String wkt : shapes) {
      for (int order : new int[] {ByteOrderValues.LITTLE_ENDIAN, ByteOrderValues.BIG_ENDIAN}) {
        for (int srid : new int[] {0, 4326}) {
          Geometry shape = new WKTReader(GeometryCodec.FACTORY).read(wkt);
          shape.setSRID(srid);
          String hex = WKBWriter.toHex(new WKBWriter(2, order, srid != 0).write(shape));
          Geometry want = new org.locationtech.jts.io.WKBReader(GeometryCodec.FACTORY).read(WKBReader.hexToBytes(hex));
          String what = wkt + " order " + order + " srid " + srid;
          for (String text : new String[] {hex, hex.toLowerCase(java.util.Locale.ROOT)}) {
            Geometry got = HexEwkb.read(GeometryCodec.FACTORY, text);
            assertTrue(got != null && got.equalsExact(want), what);
            assertEquals(want.getClass(), got.getClass(), what);
            assertEquals(want.getSRID(), got.getSRID(), what);
            for (int i = 0; i < want.getNumGeometries(); i++) {
              assertEquals(want.getGeometryN(i).getSRID(), got.getGeometryN(i).getSRID(), what);
            }
            if (!want.isEmpty()) {
              assertEquals(want.getCoordinate().getClass(), got.getCoordinate().getClass(), what);
            }
            assertTrue(GeometryCodec.decode(text).equalsExact(want), what);
          }
        }
      }
    }
    Geometry z = new WKTReader(GeometryCodec.FACTORY).read("POINT Z (1 2 3)");
    String hexZ = WKBWriter.toHex(new WKBWriter(3).write(z));
    String collection = WKBWriter.toHex(new WKBWriter().write(new WKTReader(GeometryCodec.FACTORY).read(
        "GEOMETRYCOLLECTION (POINT (1 2))")));
    // A polygon whose one ring of three points is not closed.
    String open = "0103000000" + "01000000" + "03000000" + "0000000000000000".repeat(2) + "000000000000F03F"
        + "0000000000000000" + "000000000000F03F".repeat(2);
    String point = WKBWriter.toHex(new WKBWriter().write(new WKTReader(GeometryCodec.FACTORY).read("POINT (1 2)")));
    for (String other : new String[] {hexZ, collection, point + "00", point.substring(0, point.length() - 2),
        point.replace('F', 'G'), "SRID=4326;POINT(1 2)", open}) {
      assertNull(HexEwkb.read(GeometryCodec.FACTORY, other), other);
    }
    assertEquals(3.0, GeometryCodec.decode(hexZ).getCoordinate().getZ(), 0);
    assertEquals(1, GeometryCodec.decode(collection).getNumGeometries());
  }

  private static final String SQUARE = "POLYGON((0 0,1 0,1 1,0 1,0 0))";

  @Test
  void decodesPostGISValuesInEveryForm() throws Exception {
    try (Connection c = TestDatabases.postgres(); Statement st = c.createStatement();
        ResultSet rs = st.executeQuery("SELECT g, ST_AsBinary(g) AS wkb, ST_AsEWKB(g) AS ewkb, ST_AsText(g) AS wkt,"
            + " ST_AsEWKT(g) AS ewkt, encode(ST_AsEWKB(g), 'hex') AS hex"
            + " FROM (SELECT ST_GeomFromText('" + SQUARE + "', 3857) AS g) q")) {
      assertTrue(rs.next());
      for (String col : new String[] {"g", "ewkb", "ewkt", "hex"}) {
        Geometry g = GeometryCodec.decode(rs.getObject(col));
        assertEquals(3857, g.getSRID(), col);
        assertEquals(1.0, g.getArea(), 1e-12, col);
      }
      for (String col : new String[] {"wkb", "wkt"}) {
        Geometry g = GeometryCodec.decode(rs.getObject(col));
        assertEquals(0, g.getSRID(), col);
        assertEquals("Polygon", g.getGeometryType(), col);
      }
    }
  }

  // Curves in every form PostGIS writes them (ISO WKB with Z, M or both; extended WKB with an
  // SRID; the driver's hex) read as PostGIS's own fine linearisation of them, nested ones too.
  @ParameterizedTest
  @ValueSource(strings = {"CIRCULARSTRING(0 0,1 1,2 0,3 -1,4 0)", "COMPOUNDCURVE(CIRCULARSTRING(0 0,1 1,2 0),(2 0,4 0,4 2))",
      "CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,0 0))",
      "CURVEPOLYGON(COMPOUNDCURVE(CIRCULARSTRING(0 0,2 2,4 0),(4 0,0 0)),(1 0.5,3 0.5,2 1,1 0.5))",
      "MULTICURVE((0 0,1 1),CIRCULARSTRING(2 0,3 1,4 0))",
      "MULTISURFACE(CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,0 0)),((10 10,12 10,12 12,10 10)))",
      "GEOMETRYCOLLECTION(POINT(1 1),CIRCULARSTRING(0 0,1 1,2 0),CURVEPOLYGON(CIRCULARSTRING(5 5,6 5,5 5)))"})
  void readsCurvesAsPostGISLinearisesThem(String wkt) throws Exception {
    String g = "ST_GeomFromText('" + wkt + "', 3857)";
    String[] forms = {"ST_AsBinary(" + g + ")", "ST_AsEWKB(" + g + ")", "ST_AsBinary(ST_Force3DZ(" + g + "))",
        "ST_AsBinary(ST_Force3DM(" + g + "))", "ST_AsBinary(ST_Force4D(" + g + "), 'XDR')", "ST_AsEWKB(ST_Force4D(" + g + "))",
        g};
    try (Connection c = TestDatabases.postgres(); Statement st = c.createStatement()) {
      for (String form : forms) {
        try (ResultSet rs = st.executeQuery("SELECT " + form + ", ST_AsBinary(ST_CurveToLine(" + g + ", 1e-6, 1)), "
            + "GeometryType(ST_CurveToLine(" + g + "))")) {
          assertTrue(rs.next());
          Geometry got = GeometryCodec.decode(rs.getObject(1));
          Geometry want = new WKBReader(GeometryCodec.FACTORY).read(rs.getBytes(2));
          assertEquals(rs.getString(3), got.getGeometryType().toUpperCase(java.util.Locale.ROOT), form);
          assertTrue(new org.locationtech.jts.algorithm.distance.DiscreteHausdorffDistance(got, want).distance() < 1e-3, form);
          assertEquals(want.getArea(), got.getArea(), 1e-3 * Math.max(1, want.getArea()), form);
          assertEquals(form.startsWith("ST_AsEWKB") || form.equals(g) ? 3857 : 0, got.getSRID(), form);
        }
      }
    }
  }

  @Test
  void decodesMariaDBGeometries() throws Exception {
    try (Connection c = TestDatabases.mariadb(); Statement st = c.createStatement();
        ResultSet rs = st.executeQuery("SELECT ST_GeomFromText('POINT(7 3)', 4326) AS p,"
            + " ST_GeomFromText('" + SQUARE + "', 3857) AS sq, ST_AsBinary(ST_GeomFromText('" + SQUARE + "')) AS wkb")) {
      assertTrue(rs.next());
      // The driver's own geometry object (text form) and the raw SRID-prefixed bytes.
      Geometry viaObject = GeometryCodec.decode(rs.getObject("p"));
      assertEquals(7, viaObject.getCoordinate().x, 0);
      assertEquals(3, viaObject.getCoordinate().y, 0);
      Geometry viaBytes = GeometryCodec.decode(rs.getBytes("p"));
      assertEquals(4326, viaBytes.getSRID());
      assertEquals(7, viaBytes.getCoordinate().x, 0);
      Geometry square = GeometryCodec.decode(rs.getBytes("sq"));
      assertEquals(3857, square.getSRID());
      assertEquals(1.0, square.getArea(), 1e-12);
      assertEquals(1.0, GeometryCodec.decode(rs.getBytes("wkb")).getArea(), 1e-12);
    }
  }

  @Test
  void decodesGeoPackageBlobs() throws Exception {
    Geometry square = new WKTReader().read(SQUARE);
    byte[] wkb = new WKBWriter(2, ByteOrderValues.LITTLE_ENDIAN).write(square);
    // Header: magic, version 0, flags (little-endian, xy envelope), SRID, envelope.
    ByteBuffer b = ByteBuffer.allocate(8 + 32 + wkb.length).order(ByteOrder.LITTLE_ENDIAN);
    b.put((byte) 'G').put((byte) 'P').put((byte) 0).put((byte) 0b0000_0011).putInt(4326);
    b.putDouble(0).putDouble(1).putDouble(0).putDouble(1).put(wkb);
    Geometry g = GeometryCodec.decode(b.array());
    assertEquals(4326, g.getSRID());
    assertEquals(1.0, g.getArea(), 1e-12);

    ByteBuffer big = ByteBuffer.allocate(8 + wkb.length).order(ByteOrder.BIG_ENDIAN);
    big.put((byte) 'G').put((byte) 'P').put((byte) 0).put((byte) 0).putInt(3857).put(wkb);
    assertEquals(3857, GeometryCodec.decode(big.array()).getSRID());
  }

  @Test
  void decodesOracleSdoStructs() throws Exception {
    Struct point = sdo(2001, 8307, sdo(5.5, 6.5, null), null, null);
    Geometry p = GeometryCodec.decode(point);
    assertEquals(8307, p.getSRID());
    assertEquals("Point", p.getGeometryType());
    assertEquals(5.5, p.getCoordinate().x, 0);

    // A polygon with a hole, a rectangle polygon and a two-part multipolygon.
    Struct holed = sdo(2003, 4326, null, array(1, 1003, 1, 11, 2003, 1),
        array(0, 0, 10, 0, 10, 10, 0, 10, 0, 0, 2, 2, 2, 4, 4, 4, 4, 2, 2, 2));
    assertEquals(96.0, GeometryCodec.decode(holed).getArea(), 1e-9);
    Struct rect = sdo(2003, 0, null, array(1, 1003, 3), array(1, 1, 3, 4));
    assertEquals(6.0, GeometryCodec.decode(rect).getArea(), 1e-9);
    Struct multi = sdo(2007, 0, null, array(1, 1003, 3, 5, 1003, 3), array(0, 0, 1, 1, 5, 5, 7, 7));
    Geometry mp = GeometryCodec.decode(multi);
    assertEquals("MultiPolygon", mp.getGeometryType());
    assertEquals(5.0, mp.getArea(), 1e-9);
    Struct line = sdo(2002, 0, null, array(1, 2, 1), array(0, 0, 3, 4));
    assertEquals(5.0, GeometryCodec.decode(line).getLength(), 1e-9);
  }

  @Test
  void refusesWhatIsNoGeometry() {
    assertNull(GeometryCodec.decodeOrNull(null));
    for (Object bad : new Object[] {"hello", new byte[] {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, 42, "POLYGON((0 0, 1"}) {
      assertThrows(GeometryCodec.DecodeException.class, () -> GeometryCodec.decode(bad), String.valueOf(bad));
    }
  }

  static Struct sdo(Object... attributes) {
    return new Struct() {
      @Override
      public String getSQLTypeName() {
        return "MDSYS.SDO_GEOMETRY";
      }

      @Override
      public Object[] getAttributes() {
        return attributes;
      }

      @Override
      public Object[] getAttributes(Map<String, Class<?>> map) {
        return attributes;
      }
    };
  }

  static Array array(double... values) {
    java.math.BigDecimal[] items = new java.math.BigDecimal[values.length];
    for (int i = 0; i < values.length; i++) {
      items[i] = java.math.BigDecimal.valueOf(values[i]);
    }
    return new Array() {
      @Override
      public String getBaseTypeName() {
        return "NUMBER";
      }

      @Override
      public int getBaseType() {
        return java.sql.Types.NUMERIC;
      }

      @Override
      public Object getArray() {
        return items;
      }

      @Override
      public Object getArray(Map<String, Class<?>> map) {
        return items;
      }

      @Override
      public Object getArray(long index, int count) {
        throw new UnsupportedOperationException();
      }

      @Override
      public Object getArray(long index, int count, Map<String, Class<?>> map) {
        throw new UnsupportedOperationException();
      }

      @Override
      public ResultSet getResultSet() throws SQLException {
        throw new SQLException("unsupported");
      }

      @Override
      public ResultSet getResultSet(Map<String, Class<?>> map) throws SQLException {
        throw new SQLException("unsupported");
      }

      @Override
      public ResultSet getResultSet(long index, int count) throws SQLException {
        throw new SQLException("unsupported");
      }

      @Override
      public ResultSet getResultSet(long index, int count, Map<String, Class<?>> map) throws SQLException {
        throw new SQLException("unsupported");
      }

      @Override
      public void free() {}
    };
  }
}
