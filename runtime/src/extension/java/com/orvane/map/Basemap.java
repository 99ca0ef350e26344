package com.orvane.map;

import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.util.Locale;
import java.util.Map;

/**
 * XYZ tile backgrounds in Web Mercator. Each basemap's tile address is a setting: the system
 * property "orvane.basemap.NAME" or the variable ORVANE_BASEMAP_NAME (NAME as osm, esri_imagery,
 * openfreemap_light, openfreemap_dark; upper case for the variable), else "orvane.basemap.tiles" /
 * ORVANE_BASEMAP_TILES for all of them, else the public default. Addresses hold {z}, {x} and {y}.
 */
final class Basemap {
  private Basemap() {}

  private static final Map<String, String> DEFAULTS = Map.of(
      "osm", "https://tile.openstreetmap.org/{z}/{x}/{y}.png",
      "esri_imagery", "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}",
      "openfreemap_light", "https://basemaps.cartocdn.com/light_all/{z}/{x}/{y}.png",
      "openfreemap_dark", "https://basemaps.cartocdn.com/dark_all/{z}/{x}/{y}.png");
  private static final Map<String, String> CREDITS = Map.of(
      "osm", "© OpenStreetMap contributors",
      "esri_imagery", "Imagery © Esri",
      "openfreemap_light", "© OpenStreetMap contributors © CARTO",
      "openfreemap_dark", "© OpenStreetMap contributors © CARTO");
  static final int TILE = 256;
  static final int MAX_TILES = 100;

  /** The normalised basemap name, or "none". */
  static String normalize(String basemap) {
    String b = basemap == null ? "" : basemap.strip().toLowerCase(Locale.ROOT);
    return DEFAULTS.containsKey(b) ? b : "none";
  }

  static boolean wanted(String basemap) {
    return !normalize(basemap).equals("none");
  }

  static String template(String name) {
    String v = System.getProperty("orvane.basemap." + name);
    if (v == null || v.isBlank()) {
      v = System.getenv("ORVANE_BASEMAP_" + name.toUpperCase(Locale.ROOT));
    }
    if (v == null || v.isBlank()) {
      v = System.getProperty("orvane.basemap.tiles");
    }
    if (v == null || v.isBlank()) {
      v = System.getenv("ORVANE_BASEMAP_TILES");
    }
    return v == null || v.isBlank() ? DEFAULTS.get(name) : v.strip();
  }

  /**
   * Draws the basemap under a Web Mercator view. A failing tile stops the basemap with a log line;
   * the map itself is still drawn.
   */
  static void draw(Graphics2D g, MapPainter.View view, String basemap, MapHttp.Deadline deadline) {
    String name = normalize(basemap);
    if (name.equals("none") || !Geo.isMercator(view.srid)) {
      return;
    }
    String template = template(name);
    double worldPerPixel = view.world.getWidth() / view.width;
    int z = (int) Math.floor(Math.log(2 * Geo.MERCATOR_MAX / (TILE * worldPerPixel)) / Math.log(2));
    z = Math.max(0, Math.min(19, z));
    int n = 1 << z;
    double tileWorld = 2 * Geo.MERCATOR_MAX / n;
    int x0 = (int) Math.floor((view.world.getMinX() + Geo.MERCATOR_MAX) / tileWorld);
    int x1 = (int) Math.floor((view.world.getMaxX() + Geo.MERCATOR_MAX) / tileWorld);
    int y0 = (int) Math.floor((Geo.MERCATOR_MAX - view.world.getMaxY()) / tileWorld);
    int y1 = (int) Math.floor((Geo.MERCATOR_MAX - view.world.getMinY()) / tileWorld);
    y0 = Math.max(0, y0);
    y1 = Math.min(n - 1, y1);
    if ((long) (x1 - x0 + 1) * (y1 - y0 + 1) > MAX_TILES) {
      MapLog.line("basemap skipped: the map needs too many tiles");
      return;
    }
    g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
    for (int ty = y0; ty <= y1; ty++) {
      for (int tx = x0; tx <= x1; tx++) {
        int wx = Math.floorMod(tx, n);
        String url = template.replace("{z}", Integer.toString(z)).replace("{x}", Integer.toString(wx)).replace("{y}", Integer.toString(ty));
        BufferedImage tile;
        try {
          tile = tile(url, deadline);
        } catch (MapHttp.MapException e) {
          MapLog.line("basemap unavailable: " + e.getMessage());
          return;
        }
        double minX = -Geo.MERCATOR_MAX + tx * tileWorld;
        double maxY = Geo.MERCATOR_MAX - ty * tileWorld;
        int px0 = (int) Math.floor(view.px(minX));
        int py0 = (int) Math.floor(view.py(maxY));
        int px1 = (int) Math.ceil(view.px(minX + tileWorld));
        int py1 = (int) Math.ceil(view.py(maxY - tileWorld));
        g.drawImage(tile, px0, py0, px1 - px0, py1 - py0, null);
      }
    }
    credit(g, view, CREDITS.get(name));
  }

  private static BufferedImage tile(String url, MapHttp.Deadline deadline) throws MapHttp.MapException {
    // Tiles are kept for the fill that fetched them.
    MapFill fill = MapFill.current();
    BufferedImage hit = fill.tile(url);
    if (hit != null) {
      return hit;
    }
    MapHttp.Response r = MapHttp.get(url, null, deadline);
    if (r.status() < 200 || r.status() > 299) {
      throw new MapHttp.MapException("tile server answered HTTP " + r.status());
    }
    BufferedImage img = MapImages.decode(r.body());
    fill.keepTile(url, img);
    return img;
  }

  private static void credit(Graphics2D g, MapPainter.View view, String text) {
    if (text == null) {
      return;
    }
    Font f = MapImages.font("SansSerif", (float) (6 * view.scale), false, false);
    g.setFont(f);
    FontMetrics fm = g.getFontMetrics();
    int w = (int) Math.ceil(MapImages.width(g, f, text)) + 6;
    int h = fm.getHeight() + 2;
    g.setColor(new Color(255, 255, 255, 190));
    g.fillRect(0, view.height - h, w, h);
    g.setColor(new Color(0x33, 0x33, 0x33));
    MapImages.drawText(g, text, 3, view.height - fm.getDescent() - 1);
  }
}
