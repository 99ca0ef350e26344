package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.sql.Connection;
import java.sql.ResultSet;
import java.sql.Statement;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.locationtech.jts.geom.Envelope;

/**
 * Maps of PostGIS rows drawn in their own or another reference system: each feature lies where
 * PROJ (PostGIS's ST_Transform) puts it, and the scale is that of the ground.
 */
class MapProjectionTest {
  private static final String COLOURS = "{\"renderer\":\"categorized\",\"field\":\"c\",\"singleSymbol\":{\"outlineWidth\":0,\"opacity\":1},"
      + "\"categories\":[{\"value\":\"r\",\"fillColor\":\"#ff0000\"},{\"value\":\"g\",\"fillColor\":\"#00ff00\"},"
      + "{\"value\":\"b\",\"fillColor\":\"#0000ff\"}]}";
  private static final int[] RGB = {0xff0000, 0x00ff00, 0x0000ff};
  private static Connection pg;

  @BeforeAll
  static void tables() throws Exception {
    pg = TestDatabases.postgres();
    try (Statement st = pg.createStatement()) {
      st.execute("CREATE EXTENSION IF NOT EXISTS postgis");
      // Squares of 3 km in UTM 32N, 200 km apart and 1.5° to 3° off the zone's middle meridian.
      table(st, "map_proj_utm", 32632, "('r', ST_Expand(ST_MakePoint(450000, 5400000), 1500)),"
          + " ('g', ST_Expand(ST_MakePoint(650000, 5450000), 1500)),"
          + " ('b', ST_Expand(ST_MakePoint(550000, 5600000), 1500))");
      // Stations on ETRS89 in England and Wales.
      table(st, "map_proj_etrs", 4258, "('r', ST_MakeEnvelope(-3.05, 51.47, -2.95, 51.53)),"
          + " ('g', ST_MakeEnvelope(-0.05, 52.47, 0.05, 52.53)), ('b', ST_MakeEnvelope(-2.05, 53.97, -1.95, 54.03))");
      // North Carolina's box on NAD27, 883 km across, and the same box on the state's grid in US feet.
      table(st, "map_proj_nad27", 4267, "('r', ST_MakeEnvelope(-84.32, 33.88, -75.46, 36.59))");
      table(st, "map_proj_ftus", 2264, "('r', ST_Transform(ST_SetSRID(ST_MakeEnvelope(-84.32, 33.88, -75.46, 36.59), 4267), 2264))");
    }
  }

  private static void table(Statement st, String name, int srid, String rows) throws Exception {
    st.execute("DROP TABLE IF EXISTS " + name);
    st.execute("CREATE TABLE " + name + " (c text, geom geometry(Geometry, " + srid + "))");
    st.execute("INSERT INTO " + name + " SELECT c, ST_SetSRID(g, " + srid + ") FROM (VALUES " + rows + ") v(c, g)");
  }

  @AfterAll
  static void drop() throws Exception {
    if (pg != null) {
      try (Statement st = pg.createStatement()) {
        for (String t : new String[] {"map_proj_utm", "map_proj_etrs", "map_proj_nad27", "map_proj_ftus", "map_proj_spot"}) {
          st.execute("DROP TABLE IF EXISTS " + t);
        }
      }
      pg.close();
    }
  }

  @AfterEach
  void clean() {
    MapRuntime.endRequest();
  }

  @ParameterizedTest
  @CsvSource({
      "map_proj_utm, 32632, EPSG:4326, postgis", "map_proj_utm, 32632, EPSG:3857, postgis",
      "map_proj_etrs, 4258, EPSG:27700, postgis", "map_proj_etrs, 4258, urn:ogc:def:crs:EPSG::27700, postgis",
      "map_proj_utm, 32632, EPSG:4326, geopackage", "map_proj_utm, 32632, EPSG:3857, geopackage",
      "map_proj_etrs, 4258, EPSG:27700, geopackage",
      // Drawn in their own systems: degrees of NAD27, US feet.
      "map_proj_nad27, 4267, '', postgis", "map_proj_ftus, 2264, '', postgis",
      // The designer's label of a database's own numbering names the rows' own system.
      "map_proj_nad27, 4267, Spatial Reference 4267, geopackage"})
  void drawsTheRowsWherePROJPutsThemAtTheGroundsScale(String table, int srid, String projection, String source,
      @org.junit.jupiter.api.io.TempDir java.nio.file.Path dir) throws Exception {
    int out = Geo.epsg(projection) == 0 ? srid : Geo.epsg(projection);
    String sql = "SELECT geom, c FROM " + table;
    try (Connection rows = source.equals("postgis") ? null : geoPackageOf(table, srid, dir)) {
      drawnWherePROJPutsThem(rows == null ? pg : rows, table, sql, out, projection);
    }
  }

  /** A GeoPackage holding the rows of a PostGIS table, its system under the EPSG code it names. */
  private static Connection geoPackageOf(String table, int srid, java.nio.file.Path dir) throws Exception {
    Connection c = java.sql.DriverManager.getConnection("jdbc:sqlite:" + dir.resolve(table + ".gpkg"));
    try (Statement st = c.createStatement()) {
      st.execute("CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY, organization TEXT NOT NULL,"
          + " organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT)");
      st.execute("INSERT INTO gpkg_spatial_ref_sys VALUES ('own', " + srid + ", 'EPSG', " + srid + ", 'undefined', NULL)");
      st.execute("CREATE TABLE " + table + " (fid INTEGER PRIMARY KEY, c TEXT, geom GEOMETRY)");
    }
    try (Statement st = pg.createStatement(); ResultSet rs = st.executeQuery("SELECT c, ST_AsBinary(geom) FROM " + table);
        java.sql.PreparedStatement ps = c.prepareStatement("INSERT INTO " + table + " (c, geom) VALUES (?, ?)")) {
      while (rs.next()) {
        byte[] wkb = rs.getBytes(2);
        ps.setString(1, rs.getString(1));
        ps.setBytes(2, java.nio.ByteBuffer.allocate(8 + wkb.length).order(java.nio.ByteOrder.LITTLE_ENDIAN)
            .put((byte) 'G').put((byte) 'P').put((byte) 0).put((byte) 1).putInt(srid).put(wkb).array());
        ps.executeUpdate();
      }
    }
    return c;
  }

  private static void drawnWherePROJPutsThem(Connection rows, String table, String sql, int out, String projection)
      throws Exception {
    BufferedImage b = (BufferedImage) MapRenderer.render(rows, sql, 200, 200, COLOURS, "none", projection);
    MapPainter.View view = view("SELECT ST_Transform(geom, " + out + ") FROM " + table, out);
    int seen = 0;
    try (Statement st = pg.createStatement();
        ResultSet rs = st.executeQuery("SELECT c, ST_X(p), ST_Y(p) FROM (SELECT c, ST_Transform(ST_PointOnSurface(geom), "
            + out + ") p FROM " + table + ") x")) {
      while (rs.next()) {
        int want = RGB["rgb".indexOf(rs.getString(1))];
        int x = (int) view.px(rs.getDouble(2));
        int y = (int) view.py(rs.getDouble(3));
        assertEquals(want, b.getRGB(x, y) & 0xffffff, table + " " + rs.getString(1) + " at " + x + "," + y);
        seen++;
      }
    }
    assertTrue(seen > 0);

    MapLayout layout = MapRenderer.layout(rows, sql, 200, 200, COLOURS, "none", projection);
    double ground = groundAcross(view, out);
    assertEquals(ground, layout.metresPerPoint * 200, ground * 0.03, table + " in " + out);
  }

  /** The view of a 200 x 200 point map of the geometries the SQL gives in the system. */
  private static MapPainter.View view(String geometries, int srid) throws Exception {
    try (Statement st = pg.createStatement();
        ResultSet rs = st.executeQuery("SELECT ST_XMin(e), ST_XMax(e), ST_YMin(e), ST_YMax(e) FROM (SELECT ST_Extent(g) e FROM ("
            + geometries + ") q(g)) x")) {
      rs.next();
      Envelope e = new Envelope(rs.getDouble(1), rs.getDouble(2), rs.getDouble(3), rs.getDouble(4));
      return new MapPainter.View(MapPainter.paddedExtent(e, srid), 400, 400, 2, srid);
    }
  }

  /** The ground across the view's middle, measured by PostGIS on the ellipsoid. */
  private static double groundAcross(MapPainter.View view, int srid) throws Exception {
    double midY = (view.world.getMinY() + view.world.getMaxY()) / 2;
    String left = "ST_Transform(ST_SetSRID(ST_MakePoint(" + view.world.getMinX() + ", " + midY + "), " + srid + "), 4326)::geography";
    String right = "ST_Transform(ST_SetSRID(ST_MakePoint(" + view.world.getMaxX() + ", " + midY + "), " + srid + "), 4326)::geography";
    try (Statement st = pg.createStatement(); ResultSet rs = st.executeQuery("SELECT ST_Distance(" + left + ", " + right + ")")) {
      rs.next();
      return rs.getDouble(1);
    }
  }

  // A GeoPackage numbers its systems itself: the map reads what each number stands for from the
  // file's table of systems (an EPSG code it names, else its WKT's kind and unit), here North
  // Carolina's box on NAD27 degrees and on the state's grid in US feet.
  @ParameterizedTest
  @CsvSource({"100000, NONE, 4267, ''", "100001, EPSG, 2264, EPSG:4326", "100002, NONE, 2264, ''"})
  void aGeoPackageSystemIsReadFromTheFilesOwnDefinition(int srsId, String organization, int twin, String projection,
      @org.junit.jupiter.api.io.TempDir java.nio.file.Path dir) throws Exception {
    String box = "ST_Transform(ST_SetSRID(ST_MakeEnvelope(-84.32, 33.88, -75.46, 36.59), 4267), " + twin + ")";
    String wkt;
    byte[] wkb;
    try (Statement st = pg.createStatement();
        ResultSet rs = st.executeQuery("SELECT srtext, ST_AsBinary(" + box + ") FROM spatial_ref_sys WHERE srid = " + twin)) {
      rs.next();
      // The definition without the EPSG codes that would name the system.
      wkt = rs.getString(1).replaceAll(",\\s*AUTHORITY\\[[^\\]]*\\]", "");
      wkb = rs.getBytes(2);
    }
    try (Connection c = java.sql.DriverManager.getConnection("jdbc:sqlite:" + dir.resolve("own.gpkg"));
        Statement st = c.createStatement()) {
      st.execute("CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY, organization TEXT NOT NULL,"
          + " organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT)");
      st.execute("CREATE TABLE counties (fid INTEGER PRIMARY KEY, geom MULTIPOLYGON)");
      try (java.sql.PreparedStatement ps = c.prepareStatement("INSERT INTO gpkg_spatial_ref_sys VALUES ('own', ?, ?, ?, ?, NULL)")) {
        ps.setInt(1, srsId);
        ps.setString(2, organization);
        ps.setInt(3, organization.equals("EPSG") ? twin : srsId);
        ps.setString(4, organization.equals("EPSG") ? "undefined" : wkt);
        ps.executeUpdate();
      }
      try (java.sql.PreparedStatement ps = c.prepareStatement("INSERT INTO counties (geom) VALUES (?)")) {
        ps.setBytes(1, java.nio.ByteBuffer.allocate(8 + wkb.length).order(java.nio.ByteOrder.LITTLE_ENDIAN)
            .put((byte) 'G').put((byte) 'P').put((byte) 0).put((byte) 1).putInt(srsId).put(wkb).array());
        ps.executeUpdate();
      }
      int out = projection.isEmpty() ? twin : Geo.epsg(projection);
      MapLayout layout = MapRenderer.layout(c, "SELECT geom FROM counties", 200, 200, COLOURS, "none", projection);
      double ground = groundAcross(view("SELECT ST_Transform(" + box + ", " + out + ")", out), out);
      assertEquals(ground, layout.metresPerPoint * 200, ground * 0.03, srsId + " in " + out);
    }
  }

  // Esri's well-known ids, as ArcGIS services give them, are known beside EPSG's.
  @ParameterizedTest
  @CsvSource({"102003, false", "54030, false", "102100, false"})
  void esriIdsAreKnown(int srid, boolean geographic) throws Exception {
    Crs c = Crs.of(srid);
    assertTrue(c != null && c.movable(), "" + srid);
    assertEquals(geographic, c.geographic);
    assertEquals(0, MapCanvas.askedSrid("EPSG:" + srid) - srid);
  }

  @ParameterizedTest
  @CsvSource({"EPSG:999999", "EPSG:0", "WGS 84"})
  void refusesAProjectionNoRegistryKnows(String projection) {
    String log = FakeServer.stderrOf(() -> MapRenderer.render(pg, "SELECT geom, c FROM map_proj_utm", 100, 50, COLOURS, "none", projection));
    assertTrue(log.contains("Map unavailable: the projection \"" + projection + "\" is not a coordinate reference system the map library knows"), log);
    MapLayout layout = MapRenderer.layout(pg, "SELECT geom, c FROM map_proj_utm", 100, 50, COLOURS, "none", projection);
    assertTrue(layout.reason.contains(projection), layout.reason);
  }

  // A layer of one place shows a few hundred metres of ground around it, whatever its system.
  @ParameterizedTest
  @CsvSource({"27700, POINT(530000 180000)", "4326, POINT(-0.12 51.5)", "3857, 'MULTIPOINT(-13000 6710000, -13000 6710000)'",
      "2264, POINT(2000000 700000)"})
  void aLayerOfOnePlaceShowsAFewHundredMetres(int srid, String wkt) throws Exception {
    try (Statement st = pg.createStatement()) {
      table(st, "map_proj_spot", srid, "('r', ST_GeomFromText('" + wkt + "'))");
    }
    MapLayout layout = MapRenderer.layout(pg, "SELECT geom, c FROM map_proj_spot", 200, 200, COLOURS, "none", "");
    double across = layout.metresPerPoint * 200;
    assertTrue(across > 300 && across < 1000, srid + ": " + across + " m");
  }
}
