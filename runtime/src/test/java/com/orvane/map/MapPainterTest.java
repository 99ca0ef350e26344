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
  void everyRendererDrawsEveryKind(String renderer, String kind) throws Exception {
    String sym = "{\"renderer\":\"" + renderer + "\",\"field\":\"v\",\"classes\":4,\"colorRamp\":\"Spectral\",\"showLegend\":true,"
        + "\"labels\":{\"enabled\":true,\"field\":\"l\",\"halo\":true,\"avoidOverlap\":true}}";
    BufferedImage b = MapCanvas.draw(features(kind), 3857, null, 200, 150, Symbology.parse(sym), "none", "", MapHttp.Deadline.forMap());
    assertEquals(400, b.getWidth());
    assertTrue(inked(b) > 2000, renderer + " " + kind + ": " + inked(b));
  }

  @ParameterizedTest
  @ValueSource(strings = {"right", "left", "above", "below"})
  void placesLabelsWhereAsked(String placement) throws Exception {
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

  private static BufferedImage drawOne(String wkt, String sym, double half) throws Exception {
    List<MapPainter.Feature> one = List.of(new MapPainter.Feature(GeometryCodec.decodeOrNull("SRID=3857;" + wkt), 1, "Label"));
    return MapCanvas.draw(one, 3857, new org.locationtech.jts.geom.Envelope(-half, half, -half, half), 100, 100,
        Symbology.parse(sym), "none", "", MapHttp.Deadline.forMap());
  }

  private static double[] blackCentre(BufferedImage b) {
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
    return new double[] {(double) sx / n, (double) sy / n, n};
  }

  @ParameterizedTest
  @ValueSource(strings = {"right", "center"})
  void centresAnAreasLabelOnItsInteriorPoint(String placement) throws Exception {
    String sym = "{\"renderer\":\"single\",\"singleSymbol\":{\"fillColor\":\"#ffffff\",\"outlineWidth\":0,\"opacity\":0},"
        + "\"labels\":{\"enabled\":true,\"field\":\"l\",\"fontColor\":\"#000000\",\"fontSize\":10,\"placement\":\"" + placement + "\"}}";
    double[] c = blackCentre(drawOne("POLYGON((-6 -6,6 -6,6 6,-6 6,-6 -6))", sym, 10));
    assertTrue(c[2] > 20);
    assertTrue(Math.abs(c[0] - 100) < 4 && Math.abs(c[1] - 100) < 4, c[0] + "," + c[1]);
    // A label that fits the area's box is moved inside it; here the interior point is central,
    // so a box hugging the left edge keeps the text from running past the right edge.
    double[] tall = blackCentre(drawOne("POLYGON((-9 -9,9 -9,9 -7,-9 -7,-9 -9))", sym, 10));
    assertTrue(tall[1] > 160 && tall[1] < 190, "inside the strip: " + tall[1]);
  }

  @org.junit.jupiter.api.Test
  void holesStayEmptyAndClassesShareOnePathWithoutCancelling() throws Exception {
    String sym = "{\"renderer\":\"single\",\"singleSymbol\":{\"fillColor\":\"#ff0000\",\"outlineWidth\":0,\"opacity\":1}}";
    List<MapPainter.Feature> fs = new ArrayList<>();
    // Rings wound both ways, one with a hole, and two touching squares of one class.
    for (String wkt : new String[] {"POLYGON((-8 -8,-8 -2,-2 -2,-2 -8,-8 -8))", "POLYGON((-2 -8,4 -8,4 -2,-2 -2,-2 -8))",
        "POLYGON((0 0,9 0,9 9,0 9,0 0),(3 3,3 6,6 6,6 3,3 3))"}) {
      fs.add(new MapPainter.Feature(GeometryCodec.decodeOrNull("SRID=3857;" + wkt), null, null));
    }
    BufferedImage b = MapCanvas.draw(fs, 3857, new org.locationtech.jts.geom.Envelope(-10, 10, -10, 10), 100, 100,
        Symbology.parse(sym), "none", "", MapHttp.Deadline.forMap());
    java.util.function.BiFunction<Double, Double, Integer> at = (x, y) -> b.getRGB((int) ((x + 10) * 10), (int) ((10 - y) * 10)) & 0xffffff;
    assertEquals(0xff0000, at.apply(-5.0, -5.0));
    assertEquals(0xff0000, at.apply(1.0, -5.0));
    assertEquals(0xff0000, at.apply(1.5, 1.5));
    assertEquals(0xffffff, at.apply(4.5, 4.5));
  }

  private static int inkedIn(BufferedImage b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        if ((b.getRGB(x, y) & 0xffffff) != 0xffffff) {
          n++;
        }
      }
    }
    return n;
  }

  @org.junit.jupiter.api.Test
  void drawsTheScaleBarNorthArrowAndCopyrightInsideThePicture() throws Exception {
    String base = "{\"renderer\":\"single\",\"singleSymbol\":{\"fillColor\":\"#ffffff\",\"outlineWidth\":0,\"opacity\":0}";
    String on = base + ",\"showScaleBar\":true,\"showNorthArrow\":true,\"showCopyright\":true,\"copyright\":\"(c) Survey\"}";
    // 200 x 150 points of 100 km across: the picture is 400 x 300 pixels.
    List<MapPainter.Feature> one = List.of(new MapPainter.Feature(GeometryCodec.decodeOrNull("SRID=3857;POINT(0 0)"), null, null));
    org.locationtech.jts.geom.Envelope box = new org.locationtech.jts.geom.Envelope(-50_000, 50_000, -37_500, 37_500);
    BufferedImage off = MapCanvas.draw(one, 3857, box, 200, 150, Symbology.parse(base + "}"), "none", "", MapHttp.Deadline.forMap());
    BufferedImage b = MapCanvas.draw(one, 3857, box, 200, 150, Symbology.parse(on), "none", "", MapHttp.Deadline.forMap());
    int[][] corners = {{0, 200, 100, 300}, {320, 0, 400, 80}};
    for (int[] c : corners) {
      assertTrue(inkedIn(off, c[0], c[1], c[2], c[3]) < 50, "nothing drawn when off");
      assertTrue(inkedIn(b, c[0], c[1], c[2], c[3]) > 150, "corner " + java.util.Arrays.toString(c));
    }
  }

  @ParameterizedTest
  @CsvSource({
      // metres per point, longest bar in points, units, round length, unit
      "10, 90, metric, 500, m",
      "10, 150, metric, 1, km",
      "2.5, 100, metric, 200, m",
      "1000, 100, metric, 100, km",
      "0.001, 100, metric, 0.1, m",
      "10, 100, imperial, 2000, ft",
      "100, 100, imperial, 5, mi"})
  void scaleBarsTakeTheLongestRoundLengthThatFits(double mpp, double max, String units, double value, String unit) {
    MapDecorations.Bar bar = MapDecorations.bar(mpp, max, units);
    assertEquals(value, bar.value(), 1e-9);
    assertEquals(unit, bar.unit());
    assertTrue(bar.lengthPt() <= max + 1e-9 && bar.lengthPt() > max / 5, bar.toString());
    double metres = value * (unit.equals("km") ? 1000 : unit.equals("mi") ? 1609.344 : unit.equals("ft") ? 0.3048 : 1);
    assertEquals(metres / mpp, bar.lengthPt(), 1e-6);
  }

  @org.junit.jupiter.api.Test
  void theLegendElementShowsTheMapsClassColours() throws Exception {
    String sym = "{\"renderer\":\"graduated\",\"field\":\"v\",\"classes\":3,\"colorRamp\":\"Viridis\","
        + "\"singleSymbol\":{\"outlineWidth\":0,\"opacity\":0.8}}";
    List<MapPainter.Feature> fs = new ArrayList<>();
    for (int i = 0; i < 3; i++) {
      double x = i * 10;
      fs.add(new MapPainter.Feature(GeometryCodec.decodeOrNull("SRID=3857;POLYGON((" + x + " 0," + (x + 8) + " 0," + (x + 8) + " 8," + x + " 8," + x + " 0))"),
          (i + 1) * 10, null));
    }
    Symbology s = Symbology.parse(sym);
    BufferedImage map = MapCanvas.draw(fs, 3857, null, 300, 100, s, "none", "", MapHttp.Deadline.forMap());
    MapLayout layout = MapCanvas.layout(fs, 3857, null, 300, 100, s, "none", "");
    assertEquals(3, layout.legend.size());
    BufferedImage legend = (BufferedImage) MapDecorations.legend(layout, 120, 80, "Legend", "SansSerif", 9, true, "#000000", "#ffffff");
    java.util.Set<Integer> swatches = new java.util.HashSet<>();
    for (int y = 0; y < legend.getHeight(); y++) {
      swatches.add(legend.getRGB(12, y) & 0xffffff);
    }
    for (int i = 0; i < 3; i++) {
      int x = (int) (map.getWidth() * (0.05 + 0.9 * (i * 10 + 4) / 28.0));
      int px = map.getRGB(x, map.getHeight() / 2) & 0xffffff;
      assertTrue(swatches.contains(px), "class " + i + " colour " + Integer.toHexString(px) + " in the legend");
    }
  }
}
