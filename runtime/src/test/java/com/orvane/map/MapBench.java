package com.orvane.map;

import java.awt.Image;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.Statement;
import java.util.Arrays;

/**
 * Benchmark (scripts/bench-map, run by make bench): 10,000 polygons of about 50 vertices from
 * PostGIS, graduated and labelled, drawn at 800 x 600; prints the warm median of 15 draws and adds
 * it to the table of `make bench` (figure, goal, measured, met or missed). Goal: 200 ms.
 */
public final class MapBench {
  private MapBench() {}

  public static void main(String[] args) throws Exception {
    String url = "jdbc:postgresql://" + System.getenv("ORVANE_TEST_PG_HOST") + ":" + System.getenv("ORVANE_TEST_PG_PORT") + "/"
        + System.getenv("ORVANE_TEST_PG_DATABASE");
    try (Connection c = DriverManager.getConnection(url, System.getenv("ORVANE_TEST_PG_USER"), System.getenv("ORVANE_TEST_PG_PASSWORD"));
        Statement st = c.createStatement()) {
      st.execute("DROP TABLE IF EXISTS map_bench");
      st.execute("CREATE TABLE map_bench AS SELECT i AS id, 'P' || i AS name, (i * 7919) % 1000 AS pop,"
          + " ST_Buffer(ST_SetSRID(ST_MakePoint((i % 100) * 0.1, (i / 100) * 0.1), 4326), 0.04, 12) AS geom"
          + " FROM generate_series(0, 9999) AS i");
      String sym = "{\"renderer\":\"graduated\",\"field\":\"pop\",\"classification\":\"quantile\",\"classes\":5,\"colorRamp\":\"Viridis\","
          + "\"singleSymbol\":{\"fillColor\":\"#26a69a\",\"outlineColor\":\"#00796b\",\"outlineWidth\":0.5,\"opacity\":0.8},"
          + "\"showLegend\":true,\"labels\":{\"enabled\":true,\"field\":\"name\",\"fontSize\":6,\"placement\":\"center\",\"avoidOverlap\":true}}";
      String sql = "SELECT \"geom\", \"pop\", \"name\" FROM \"map_bench\"";
      int vertices;
      try (var rs = st.executeQuery("SELECT avg(ST_NPoints(geom)) FROM map_bench")) {
        rs.next();
        vertices = (int) Math.round(rs.getDouble(1));
      }
      for (int i = 0; i < 3; i++) {
        render(c, sql, sym);
      }
      long[] ms = new long[15];
      for (int i = 0; i < ms.length; i++) {
        long t0 = System.nanoTime();
        render(c, sql, sym);
        ms[i] = (System.nanoTime() - t0) / 1_000_000;
      }
      Arrays.sort(ms);
      long median = ms[ms.length / 2];
      System.out.printf("map_bench: 10000 polygons x %d vertices, graduated + labels, 800x600: median %d ms (min %d, max %d); goal <= 200 ms: %s%n",
          vertices, median, ms[0], ms[ms.length - 1], median <= 200 ? "met" : "MISSED");
      figure("map, 10,000 polygons, graduated with labels, 800 \u00d7 600", "\u2264 200 ms",
          median + " ms (" + ms[0] + "\u2013" + ms[ms.length - 1] + ")", median <= 200);
      st.execute("DROP TABLE map_bench");
    }
  }

  /** One line of the table `make bench` ends with, appended to the file ORVANE_BENCH_TABLE names. */
  private static void figure(String figure, String goal, String measured, boolean met) throws java.io.IOException {
    String path = System.getenv("ORVANE_BENCH_TABLE");
    if (path == null || path.isEmpty()) {
      return;
    }
    java.nio.file.Files.writeString(java.nio.file.Path.of(path), String.join("\t", figure, goal, measured, met ? "met" : "missed") + "\n",
        java.nio.charset.StandardCharsets.UTF_8, java.nio.file.StandardOpenOption.CREATE, java.nio.file.StandardOpenOption.APPEND);
  }

  private static void render(Connection c, String sql, String sym) {
    Image img = MapRenderer.render(c, sql, 800, 600, sym, "none", "");
    if (img.getWidth(null) != 1600) {
      throw new IllegalStateException("unexpected picture");
    }
    MapRuntime.endRequest();
  }
}
