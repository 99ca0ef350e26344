package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.util.concurrent.TimeUnit;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.locationtech.jts.geom.Envelope;

/**
 * Layers of curved geometries, in PostGIS and in a GeoPackage that ogr2ogr copies them into:
 * each prints its features, a mixed layer every row, and a layer whose rows cannot be read says so.
 */
class MapCurvesTest {
  private static final String RED = "{\"singleSymbol\":{\"fillColor\":\"#ff0000\",\"outlineColor\":\"#ff0000\",\"outlineWidth\":2,\"opacity\":1}}";

  // Each layer, its rows, and points (x y) on its features where a straight reading of the
  // control points would leave the map white.
  private static final String[][] LAYERS = {
      {"map_curves_compound", "COMPOUNDCURVE(CIRCULARSTRING(0 0,5 5,10 0),(10 0,10 -5))", "5 4.95, 1.5 3.5"},
      {"map_curves_polygon", "CURVEPOLYGON(CIRCULARSTRING(0 0,10 0,0 0))", "5 0, 5 4.6, 8.4 3"},
      {"map_curves_surface", "MULTISURFACE(CURVEPOLYGON(CIRCULARSTRING(0 0,10 0,0 0)),((20 -5,30 -5,30 5,20 -5)))",
          "5 4.6, 28 2"},
      {"map_curves_mixed", "POINT(-10 0);POLYGON((20 -5,30 -5,30 5,20 -5));CURVEPOLYGON(CIRCULARSTRING(0 0,10 0,0 0))"
          + ";MULTILINESTRING((0 -8,30 -8))", "-10 0, 28 2, 5 4.6, 15 -8"},
  };

  private static Connection pg;
  @TempDir
  static Path dir;
  private static Path gpkg;

  @BeforeAll
  static void tables() throws Exception {
    pg = TestDatabases.postgres();
    try (Statement st = pg.createStatement()) {
      for (String[] l : LAYERS) {
        st.execute("DROP TABLE IF EXISTS " + l[0]);
        st.execute("CREATE TABLE " + l[0] + " (id serial PRIMARY KEY, geom geometry(Geometry, 3857))");
        for (String wkt : l[1].split(";")) {
          st.execute("INSERT INTO " + l[0] + " (geom) VALUES (ST_GeomFromText('" + wkt + "', 3857))");
        }
      }
      st.execute("DROP TABLE IF EXISTS map_curves_tin");
      st.execute("CREATE TABLE map_curves_tin (id serial PRIMARY KEY, geom geometry(Geometry, 3857))");
      st.execute("INSERT INTO map_curves_tin (geom) VALUES (ST_GeomFromText('TIN(((0 0,0 1,1 0,0 0)))', 3857)),"
          + " (ST_GeomFromText('TIN(((5 5,5 6,6 5,5 5)))', 3857)), (NULL)");
    }
  }

  @AfterAll
  static void drop() throws Exception {
    if (pg != null) {
      try (Statement st = pg.createStatement()) {
        for (String[] l : LAYERS) {
          st.execute("DROP TABLE IF EXISTS " + l[0]);
        }
        st.execute("DROP TABLE IF EXISTS map_curves_tin");
      }
      pg.close();
    }
  }

  @AfterEach
  void clean() {
    MapRuntime.endRequest();
  }

  /** The layers copied by ogr2ogr into a GeoPackage (its geometry blobs hold the curves as they are). */
  private static synchronized Connection geoPackage() throws Exception {
    if (gpkg == null) {
      boolean ci = "true".equals(System.getenv("CI"));
      assumeTrue(ci || Files.isExecutable(Path.of("/usr/bin/ogr2ogr")), "ogr2ogr is not installed (scripts/bootstrap installs it)");
      Path out = dir.resolve("curves.gpkg");
      String conn = "PG:host=" + System.getenv("ORVANE_TEST_PG_HOST") + " port=" + System.getenv("ORVANE_TEST_PG_PORT")
          + " dbname=" + System.getenv("ORVANE_TEST_PG_DATABASE") + " user=" + System.getenv("ORVANE_TEST_PG_USER");
      java.util.List<String> cmd = new java.util.ArrayList<>(java.util.List.of("ogr2ogr", "-f", "GPKG", out.toString(), conn));
      for (String[] l : LAYERS) {
        cmd.add(l[0]);
      }
      cmd.add("map_curves_tin");
      ProcessBuilder pb = new ProcessBuilder(cmd).redirectErrorStream(true);
      pb.environment().put("PGPASSWORD", System.getenv("ORVANE_TEST_PG_PASSWORD"));
      Process p = pb.start();
      String log = new String(p.getInputStream().readAllBytes(), java.nio.charset.StandardCharsets.UTF_8);
      assertTrue(p.waitFor(60, TimeUnit.SECONDS) && p.exitValue() == 0, log);
      gpkg = out;
    }
    return DriverManager.getConnection("jdbc:sqlite:" + gpkg);
  }

  private static Connection source(String kind) throws Exception {
    return kind.equals("postgis") ? pg : geoPackage();
  }

  @ParameterizedTest
  @ValueSource(strings = {"postgis", "geopackage"})
  void everyCurvedFeaturePrints(String kind) throws Exception {
    Connection c = source(kind);
    try {
      for (String[] l : LAYERS) {
        String sql = "SELECT geom FROM " + l[0];
        BufferedImage b = (BufferedImage) MapRenderer.render(c, sql, 200, 100, RED, "none", "");
        Envelope e = new Envelope();
        try (Statement st = pg.createStatement();
            ResultSet rs = st.executeQuery("SELECT ST_XMin(e), ST_XMax(e), ST_YMin(e), ST_YMax(e) FROM (SELECT "
                + "ST_Extent(ST_CurveToLine(geom)) e FROM " + l[0] + ") x")) {
          rs.next();
          e = new Envelope(rs.getDouble(1), rs.getDouble(2), rs.getDouble(3), rs.getDouble(4));
        }
        MapPainter.View view = new MapPainter.View(MapPainter.paddedExtent(e, 3857), 400, 200, 2, 3857);
        for (String probe : l[2].split(",")) {
          String[] xy = probe.strip().split(" ");
          int x = (int) view.px(Double.parseDouble(xy[0]));
          int y = (int) view.py(Double.parseDouble(xy[1]));
          assertEquals(0xff0000, b.getRGB(x, y) & 0xffffff, kind + " " + l[0] + " at " + probe);
        }
      }
    } finally {
      if (c != pg) {
        c.close();
      }
    }
  }

  // Rows that hold what no reader knows are counted: the map names them instead of "no features",
  // and beside features that print the log says how many were left out.
  @ParameterizedTest
  @ValueSource(strings = {"postgis", "geopackage"})
  void rowsThatCannotBeReadAreCounted(String kind) throws Exception {
    Connection c = source(kind);
    try {
      String log = FakeServer.stderrOf(() -> MapRenderer.render(c, "SELECT geom FROM map_curves_tin", 100, 50, RED, "none", ""));
      assertTrue(log.contains("Map unavailable: 2 rows of layer \"map_curves_tin\" hold geometries this map cannot read"), log);
      MapLayout layout = MapRenderer.layout(c, "SELECT geom FROM map_curves_tin", 100, 50, RED, "none", "");
      assertEquals("2 rows of layer \"map_curves_tin\" hold geometries this map cannot read", layout.reason);
      String mixed = "SELECT geom FROM map_curves_tin UNION ALL SELECT geom FROM map_curves_polygon";
      String drawn = FakeServer.stderrOf(() -> MapRenderer.render(c, mixed, 100, 50, RED, "none", ""));
      assertTrue(drawn.contains("2 rows") && drawn.contains("hold geometries this map cannot read; they were left out"), drawn);
      assertTrue(!drawn.contains("Map unavailable"), drawn);
    } finally {
      if (c != pg) {
        c.close();
      }
    }
  }
}
