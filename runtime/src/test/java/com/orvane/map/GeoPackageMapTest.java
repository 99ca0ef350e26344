package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Image;
import java.awt.image.BufferedImage;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.Statement;
import java.util.List;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.locationtech.jts.io.ByteOrderValues;
import org.locationtech.jts.io.WKBWriter;

/** A GeoPackage-style table in SQLite drawn by the SQL renderer with a report value bound. */
class GeoPackageMapTest {
  @AfterEach
  void clean() {
    MapRuntime.endRequest();
  }

  static byte[] gpkg(String wkt, int srid) {
    byte[] wkb = new WKBWriter(2, ByteOrderValues.LITTLE_ENDIAN).write(GeometryCodec.decodeOrNull(wkt));
    return ByteBuffer.allocate(8 + wkb.length).order(ByteOrder.LITTLE_ENDIAN)
        .put((byte) 'G').put((byte) 'P').put((byte) 0).put((byte) 1).putInt(srid).put(wkb).array();
  }

  @Test
  void drawsGeoPackageGeometries() throws Exception {
    try (Connection c = DriverManager.getConnection("jdbc:sqlite::memory:"); Statement st = c.createStatement()) {
      st.execute("CREATE TABLE parcels (name TEXT, geom POLYGON)");
      try (PreparedStatement ps = c.prepareStatement("INSERT INTO parcels VALUES (?, ?)")) {
        ps.setString(1, "keep");
        ps.setBytes(2, gpkg("POLYGON((0 0,4 0,4 4,0 4,0 0))", 4326));
        ps.executeUpdate();
        ps.setString(1, "other");
        ps.setBytes(2, gpkg("POLYGON((10 10,14 10,14 14,10 14,10 10))", 4326));
        ps.executeUpdate();
      }
      String sym = "{\"singleSymbol\":{\"fillColor\":\"#0000ff\",\"outlineColor\":\"#0000ff\",\"outlineWidth\":0,\"opacity\":1}}";
      Image img = MapRenderer.render(c, "SELECT geom FROM parcels WHERE name = " + MapSql.literal("keep"), 100, 100, sym, "none", "");
      BufferedImage b = (BufferedImage) img;
      // Only the first square is drawn, so it fills the picture.
      assertEquals(0x0000ff, b.getRGB(100, 100) & 0xffffff);
      assertEquals(0x0000ff, b.getRGB(20, 180) & 0xffffff);
    }
  }

  // A map and the legend and scale bar linked to it, each with its own value markers, read the
  // rows once; another value reads them again.
  @Test
  void aMapAndItsDecorationsReadTheRowsOnce() throws Exception {
    try (Connection real = DriverManager.getConnection("jdbc:sqlite::memory:"); Statement st = real.createStatement()) {
      st.execute("CREATE TABLE zones (name TEXT, pop INTEGER, geom POLYGON)");
      try (PreparedStatement ps = real.prepareStatement("INSERT INTO zones VALUES (?, ?, ?)")) {
        for (int i = 0; i < 4; i++) {
          ps.setString(1, i < 2 ? "north" : "south");
          ps.setInt(2, i * 10);
          ps.setBytes(3, gpkg("POLYGON((" + i + " 0," + (i + 1) + " 0," + (i + 1) + " 1," + i + " 1," + i + " 0))", 4326));
          ps.executeUpdate();
        }
      }
      int[] prepared = {0};
      Connection c = (Connection) java.lang.reflect.Proxy.newProxyInstance(Connection.class.getClassLoader(),
          new Class<?>[] {Connection.class}, (proxy, m, args) -> {
            if (m.getName().equals("prepareStatement")) {
              prepared[0]++;
            }
            try {
              return m.invoke(real, args);
            } catch (java.lang.reflect.InvocationTargetException e) {
              throw e.getCause();
            }
          });
      String sym = "{\"renderer\":\"graduated\",\"field\":\"pop\",\"classes\":2}";
      java.util.function.Function<String, String> sql = (v) -> "SELECT geom, pop FROM zones WHERE name = " + MapSql.literal(v);
      MapRenderer.render(c, sql.apply("north"), 200, 100, sym, "none", "");
      MapLayout legend = MapRenderer.layout(c, sql.apply("north"), 200, 100, sym, "none", "");
      MapLayout scale = MapRenderer.layout(c, sql.apply("north"), 200, 100, sym, "none", "");
      assertEquals(1, prepared[0]);
      // The classes under the title of the layer, the table the rows come from.
      assertEquals(List.of("zones", "0 – 0", "0 – 10"), legend.legend.stream().map(MapDecorations.Entry::label).toList());
      org.junit.jupiter.api.Assertions.assertTrue(scale.metresPerPoint > 0);
      MapRenderer.layout(c, sql.apply("south"), 200, 100, sym, "none", "");
      assertEquals(2, prepared[0]);
      MapRuntime.endRequest();
      MapRenderer.layout(c, sql.apply("north"), 200, 100, sym, "none", "");
      assertEquals(3, prepared[0]);
    }
  }
  // Every layer prints, the first at the bottom: the symbology classifies the layer that carries
  // its field, the others draw as a plain outline, the view takes in every layer and the legend
  // lists each of them.
  @Test
  void everyLayerPrintsWithOneLegend() throws Exception {
    try (Connection c = DriverManager.getConnection("jdbc:sqlite::memory:"); Statement st = c.createStatement()) {
      st.execute("CREATE TABLE regions (name TEXT, geom POLYGON)");
      st.execute("CREATE TABLE sites (kind TEXT, geom POINT)");
      try (PreparedStatement ps = c.prepareStatement("INSERT INTO regions VALUES (?, ?)")) {
        ps.setString(1, "west");
        ps.setBytes(2, gpkg("POLYGON((0 0,10 0,10 10,0 10,0 0))", 4326));
        ps.executeUpdate();
      }
      try (PreparedStatement ps = c.prepareStatement("INSERT INTO sites VALUES (?, ?)")) {
        ps.setString(1, "inn");
        ps.setBytes(2, gpkg("POINT(5 5)", 4326));
        ps.executeUpdate();
        // Outside every region: the view still shows it.
        ps.setString(1, "shop");
        ps.setBytes(2, gpkg("POINT(18 5)", 4326));
        ps.executeUpdate();
      }
      String sym = "{\"renderer\":\"categorized\",\"field\":\"kind\",\"singleSymbol\":{\"outlineWidth\":0,\"opacity\":1},"
          + "\"categories\":[{\"value\":\"inn\",\"fillColor\":\"#0000ff\"},{\"value\":\"shop\",\"fillColor\":\"#ff0000\"}],"
          + "\"showLegend\":true,\"layers\":[{\"title\":\"Regions\"},{\"title\":\"Sites\"}]}";
      String regions = "SELECT \"geom\", orvane_layer.* FROM \"regions\" orvane_layer";
      String[] over = {"SELECT \"geom\", orvane_layer.* FROM \"sites\" orvane_layer"};
      // Drawn without its legend, whose swatches would show the classes' colours too.
      String plain = sym.replace("\"showLegend\":true,", "");
      BufferedImage b = (BufferedImage) MapRenderer.render(c, regions, 200, 100, plain, "none", "", over);
      double[] blue = centre(b, 0x0000ff);
      double[] red = centre(b, 0xff0000);
      assertTrue(blue[2] > 20 && red[2] > 20, "both sites are drawn");
      assertTrue(red[0] > blue[0] + 100, "the shop lies east of the inn");
      int outline = 0;
      for (int y = 0; y < b.getHeight(); y++) {
        for (int x = 0; x < b.getWidth(); x++) {
          outline += (b.getRGB(x, y) & 0xffffff) == 0x555555 ? 1 : 0;
        }
      }
      assertTrue(outline > 200, "the region is outlined");
      // Inside the region, away from the inn, the plain layer leaves the map white.
      assertEquals(0xffffff, b.getRGB((int) blue[0] - 30, (int) blue[1] + 30) & 0xffffff);

      MapLayout layout = MapRenderer.layout(c, regions, 200, 100, sym, "none", "", over);
      assertEquals(List.of("Regions", "Sites", "inn", "shop"), layout.legend.stream().map(MapDecorations.Entry::label).toList());
      assertEquals(null, layout.legend.get(1).fill(), "the classified layer heads its classes");

      // A first layer without rows (a group with no region) leaves the others drawn.
      BufferedImage sites = (BufferedImage) MapRenderer.render(c, regions + " WHERE 1 = 0", 200, 100, plain, "none", "", over);
      assertTrue(centre(sites, 0xff0000)[2] > 20 && centre(sites, 0x0000ff)[2] > 20);
    }
  }

  // The mean position and the number of the picture's pixels of one colour.
  static double[] centre(BufferedImage b, int rgb) {
    double sx = 0;
    double sy = 0;
    int n = 0;
    for (int y = 0; y < b.getHeight(); y++) {
      for (int x = 0; x < b.getWidth(); x++) {
        if ((b.getRGB(x, y) & 0xffffff) == rgb) {
          sx += x;
          sy += y;
          n++;
        }
      }
    }
    return new double[] {n == 0 ? 0 : sx / n, n == 0 ? 0 : sy / n, n};
  }
}
