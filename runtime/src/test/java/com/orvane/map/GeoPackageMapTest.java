package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.awt.Image;
import java.awt.image.BufferedImage;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.Statement;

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
}
