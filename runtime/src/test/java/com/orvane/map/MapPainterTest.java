package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.util.ArrayList;
import java.util.List;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

class MapPainterTest {
  private static List<MapPainter.Feature> features(String kind) {
    List<MapPainter.Feature> out = new ArrayList<>();
    for (int i = 0; i < 12; i++) {
      double x = (i % 4) * 10;
      double y = (i / 4) * 10;
      String wkt = switch (kind) {
        case "point" -> "POINT(" + x + " " + y + ")";
        case "line" -> "LINESTRING(" + x + " " + y + "," + (x + 6) + " " + (y + 4) + ")";
        default -> "POLYGON((" + x + " " + y + "," + (x + 6) + " " + y + "," + (x + 6) + " " + (y + 6) + "," + x + " " + (y + 6) + "," + x + " " + y + "))";
      };
      out.add(new MapPainter.Feature(GeometryCodec.decodeOrNull("SRID=3857;" + wkt), i % 3 == 0 ? "a" : i, "L" + i));
    }
    return out;
  }

  private static int inked(BufferedImage b) {
    int n = 0;
    for (int y = 0; y < b.getHeight(); y++) {
      for (int x = 0; x < b.getWidth(); x++) {
        if ((b.getRGB(x, y) & 0xffffff) != 0xffffff) {
          n++;
        }
      }
    }
    return n;
  }

  @ParameterizedTest
  @CsvSource({
      "single, polygon", "single, line", "single, point",
      "categorized, polygon", "graduated, polygon", "choropleth, polygon", "graduated, line",
      "heatmap, point", "heatmap, polygon", "proportional, point", "proportional, polygon", "unknown, point"})
  void everyRendererDrawsEveryKind(String renderer, String kind) {
    String sym = "{\"renderer\":\"" + renderer + "\",\"field\":\"v\",\"classes\":4,\"colorRamp\":\"Spectral\",\"showLegend\":true,"
        + "\"labels\":{\"enabled\":true,\"field\":\"l\",\"halo\":true,\"avoidOverlap\":true}}";
    BufferedImage b = MapCanvas.draw(features(kind), 3857, null, 200, 150, Symbology.parse(sym), "none", "", MapHttp.Deadline.forMap());
    assertEquals(400, b.getWidth());
    assertTrue(inked(b) > 2000, renderer + " " + kind + ": " + inked(b));
  }

  @ParameterizedTest
  @ValueSource(strings = {"right", "left", "above", "below"})
  void placesLabelsWhereAsked(String placement) {
    String sym = "{\"renderer\":\"single\",\"singleSymbol\":{\"fillColor\":\"#ffffff00\",\"outlineColor\":\"#ffffff\",\"outlineWidth\":0,\"opacity\":0},"
        + "\"labels\":{\"enabled\":true,\"field\":\"l\",\"fontColor\":\"#000000\",\"fontSize\":10,\"placement\":\"" + placement + "\"}}";
    List<MapPainter.Feature> one = List.of(new MapPainter.Feature(GeometryCodec.decodeOrNull("SRID=3857;POINT(0 0)"), null, "Label"));
    BufferedImage b = MapCanvas.draw(one, 3857, new org.locationtech.jts.geom.Envelope(-10, 10, -10, 10), 100, 100,
        Symbology.parse(sym), "none", "", MapHttp.Deadline.forMap());
    long sx = 0;
    long sy = 0;
    int n = 0;
    for (int y = 0; y < b.getHeight(); y++) {
      for (int x = 0; x < b.getWidth(); x++) {
        if ((b.getRGB(x, y) & 0xffffff) == 0) {
          sx += x;
          sy += y;
          n++;
        }
      }
    }
    assertTrue(n > 20);
    double cx = (double) sx / n - 100;
    double cy = (double) sy / n - 100;
    switch (placement) {
      case "right" -> assertTrue(cx > 10 && Math.abs(cy) < 10, cx + "," + cy);
      case "left" -> assertTrue(cx < -10 && Math.abs(cy) < 10, cx + "," + cy);
      case "above" -> assertTrue(cy < -5 && Math.abs(cx) < 10, cx + "," + cy);
      default -> assertTrue(cy > 5 && Math.abs(cx) < 10, cx + "," + cy);
    }
  }
}
