package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Color;
import java.awt.Image;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.sql.Connection;
import java.sql.Statement;
import java.util.HashSet;
import java.util.Set;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

class MapRendererTest {
  private static final String RED = "{\"renderer\":\"single\",\"singleSymbol\":{\"fillColor\":\"#ff0000\",\"outlineColor\":\"#ff0000\",\"outlineWidth\":0,\"opacity\":1}}";
  private static Connection pg;

  @BeforeAll
  static void tables() throws Exception {
    pg = TestDatabases.postgres();
    try (Statement st = pg.createStatement()) {
      st.execute("DROP TABLE IF EXISTS map_render_areas");
      st.execute("CREATE TABLE map_render_areas (name text, pop integer, kind text, geom geometry(Polygon, 4326))");
      st.execute("INSERT INTO map_render_areas VALUES"
          + " ('West', 10, 'farm', ST_MakeEnvelope(0, 0, 10, 10, 4326)),"
          + " ('Middle', 20, 'town', ST_MakeEnvelope(10, 0, 20, 10, 4326)),"
          + " ('East', 30, 'farm', ST_MakeEnvelope(20, 0, 30, 10, 4326))");
      st.execute("DROP TABLE IF EXISTS map_render_sites");
      st.execute("CREATE TABLE map_render_sites (site text, lat double precision, lon double precision)");
      st.execute("INSERT INTO map_render_sites VALUES ('A', 48.1, 11.5), ('B', 48.2, 11.7), ('C', NULL, 11.6)");
    }
  }

  @AfterAll
  static void drop() throws Exception {
    if (pg != null) {
      try (Statement st = pg.createStatement()) {
        st.execute("DROP TABLE IF EXISTS map_render_areas");
        st.execute("DROP TABLE IF EXISTS map_render_sites");
      }
      pg.close();
    }
    System.clearProperty("orvane.basemap.tiles");
  }

  @AfterEach
  void clean() {
    MapRuntime.endRequest();
  }

  static int rgb(Image img, double fx, double fy) {
    BufferedImage b = (BufferedImage) img;
    return b.getRGB((int) (fx * (b.getWidth() - 1)), (int) (fy * (b.getHeight() - 1))) & 0xffffff;
  }

  @Test
  void drawsTheRowsAtTwiceTheElementSize() {
    String sql = "SELECT geom FROM map_render_areas WHERE name = " + MapSql.literal("Middle");
    Image img = MapRenderer.render(pg, sql, 200, 200, RED, "none", "");
    BufferedImage b = (BufferedImage) img;
    assertEquals(400, b.getWidth());
    assertEquals(400, b.getHeight());
    assertEquals(0xff0000, rgb(img, 0.5, 0.5));
    // The 10 x 10 square fills the picture but for the margin.
    assertEquals(0xffffff, rgb(img, 0.01, 0.5));
    assertEquals(0xff0000, rgb(img, 0.1, 0.5));
    BufferedImage big = (BufferedImage) MapRenderer.render(pg, "SELECT geom FROM map_render_areas", 1500, 500, RED, "none", "");
    assertEquals(2048, big.getWidth(), "at most 2048 px a side");
  }

  @Test
  void classifiesLabelsAndExplainsItsLegend() {
    String sym = "{\"renderer\":\"graduated\",\"field\":\"pop\",\"classification\":\"equal_interval\",\"classes\":3,"
        + "\"colorRamp\":\"Reds\",\"singleSymbol\":{\"fillColor\":\"#26a69a\",\"outlineColor\":\"#000000\",\"outlineWidth\":0,\"opacity\":1},"
        + "\"showLegend\":true,\"labels\":{\"enabled\":true,\"field\":\"name\",\"fontSize\":12,\"fontColor\":\"#0000ff\",\"placement\":\"center\"}}";
    Image img = MapRenderer.render(pg, "SELECT geom, pop, name FROM map_render_areas", 300, 100, sym, "none", "");
    int west = rgb(img, 0.2, 0.25);
    int middle = rgb(img, 0.5, 0.25);
    int east = rgb(img, 0.8, 0.25);
    assertTrue(green(west) > green(middle) && green(middle) > green(east), "a darker red for a larger value");
    BufferedImage b = (BufferedImage) img;
    assertTrue(count(b, 0, 0, b.getWidth(), b.getHeight(), 0x0000ff) > 50, "labels in their colour");
    Set<Integer> corner = colours(b, b.getWidth() * 3 / 4, b.getHeight() * 3 / 5, b.getWidth(), b.getHeight());
    assertTrue(corner.size() > 3, "a legend in the corner");

    String categorized = "{\"renderer\":\"categorized\",\"field\":\"kind\",\"singleSymbol\":{\"fillColor\":\"#000000\","
        + "\"outlineColor\":\"#000000\",\"outlineWidth\":0,\"opacity\":1},\"categories\":[{\"value\":\"town\",\"fillColor\":\"#00ff00\"}]}";
    Image cat = MapRenderer.render(pg, "SELECT geom, kind FROM map_render_areas", 300, 100, categorized, "none", "");
    assertEquals(0x00ff00, rgb(cat, 0.5, 0.5));
    assertEquals(rgb(cat, 0.2, 0.5), rgb(cat, 0.8, 0.5));
    assertNotEquals(0x00ff00, rgb(cat, 0.2, 0.5));
  }

  @Test
  void drawsCoordinatesOverBasemapTiles() throws IOException {
    try (FakeServer tiles = new FakeServer()) {
      tiles.route("/tiles/", (r, ex) -> FakeServer.png(ex, new Color(0, 200, 0), 256, 256));
      System.setProperty("orvane.basemap.tiles", tiles.url("/tiles/{z}/{x}/{y}.png"));
      String sql = "SELECT site, lat, lon FROM map_render_sites";
      Image img = MapRenderer.render(pg, sql, 200, 150, RED, "osm", "", "lat", "lon");
      assertEquals(0x00c800, rgb(img, 0.02, 0.02));
      int served = tiles.requests.size();
      assertTrue(served > 0);
      assertTrue(tiles.requests.get(0).path().matches("/tiles/\\d+/\\d+/\\d+\\.png"), tiles.requests.get(0).path());
      BufferedImage b = (BufferedImage) img;
      assertTrue(count(b, 0, 0, b.getWidth(), b.getHeight(), 0xff0000) > 20, "the two sites");
      // Tiles are kept for the rest of the request, and only for it.
      MapRenderer.render(pg, sql, 200, 150, RED, "osm", "", "lat", "lon");
      assertEquals(served, tiles.requests.size());
      MapRuntime.endRequest();
      MapRenderer.render(pg, sql, 200, 150, RED, "osm", "", "lat", "lon");
      assertEquals(2 * served, tiles.requests.size());
    }
  }

  // A single symbol's legend line is the layer's title: the layer record's, else the table's name.
  @Test
  void theLegendNamesTheLayer() {
    String titled = RED.substring(0, RED.length() - 1) + ",\"layers\":[{\"title\":\"Areas\"}]}";
    String[][] cases = {
        {"SELECT geom FROM map_render_areas", RED, "", "map_render_areas"},
        {"SELECT geom FROM map_render_areas", titled, "", "Areas"},
        {"SELECT site, lat, lon FROM map_render_sites", RED, "lat", "map_render_sites"},
    };
    for (String[] c : cases) {
      MapLayout layout = c[2].isEmpty() ? MapRenderer.layout(pg, c[0], 200, 100, c[1], "none", "")
          : MapRenderer.layout(pg, c[0], 200, 100, c[1], "none", "", "lat", "lon");
      assertEquals(java.util.List.of(c[3]), layout.legend.stream().map(MapDecorations.Entry::label).toList(), c[0]);
    }
  }

  @Test
  void explainsAMapItCannotDraw() {
    String[][] cases = {
        {"SELECT geom FROM map_render_areas WHERE name = " + MapSql.literal("nowhere"), "the map query returned no features"},
        {"SELECT geom FROM no_such_table", "the map query failed: ERROR: relation \"no_such_table\" does not exist"},
        {"SELECT geom FROM map_render_areas WHERE name = __orvane_value_00000000000000000000000000000000__",
            "the map query holds a value marker this report did not issue"},
    };
    for (String[] c : cases) {
      String log = FakeServer.stderrOf(() -> {
        Image img = MapRenderer.render(pg, c[0], 100, 50, RED, "none", "");
        assertEquals(200, ((BufferedImage) img).getWidth());
      });
      assertTrue(log.contains("Map unavailable: " + c[1]), log);
    }
    String log = FakeServer.stderrOf(() -> MapRenderer.render(null, "SELECT 1", 100, 50, RED, "none", ""));
    assertTrue(log.contains("Map unavailable: the report has no database connection"), log);
  }

  @Test
  void aFailingMapLeavesTheFillsTransactionUsable() throws Exception {
    pg.setAutoCommit(false);
    try {
      FakeServer.quiet(() -> MapRenderer.render(pg, "SELECT geom FROM no_such_table", 100, 50, RED, "none", ""));
      try (Statement st = pg.createStatement(); java.sql.ResultSet rs = st.executeQuery("SELECT count(*) FROM map_render_areas")) {
        assertTrue(rs.next());
        assertEquals(3, rs.getInt(1));
      }
    } finally {
      pg.rollback();
      pg.setAutoCommit(true);
    }
  }

  private static int green(int rgb) {
    return (rgb >> 8) & 0xff;
  }

  static int count(BufferedImage b, int x0, int y0, int x1, int y1, int rgb) {
    int n = 0;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        if ((b.getRGB(x, y) & 0xffffff) == rgb) {
          n++;
        }
      }
    }
    return n;
  }

  private static Set<Integer> colours(BufferedImage b, int x0, int y0, int x1, int y1) {
    Set<Integer> s = new HashSet<>();
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        s.add(b.getRGB(x, y) & 0xffffff);
      }
    }
    return s;
  }
}
