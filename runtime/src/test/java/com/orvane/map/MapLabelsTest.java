package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Graphics2D;
import java.awt.geom.Rectangle2D;
import java.awt.image.BufferedImage;
import java.sql.Connection;
import java.sql.Statement;
import java.util.ArrayList;
import java.util.List;

import org.junit.jupiter.api.Test;

class MapLabelsTest {
  // Ten districts side by side in two rows of five, named as a city's are (up to 25 letters).
  private static final String[] DISTRICTS = {"Stare Miasto", "Grzegórzki", "Prądnik Czerwony", "Prądnik Biały",
      "Mistrzejowice", "Łagiewniki-Borek Fałęcki", "Podgórze Duchackie", "Bieżanów-Prokocim Nowy", "Wzgórza Krzesławickie",
      "Swoszowice Dolne i Górne"};

  private static String district(int i) {
    // Uneven widths, as real districts have; the first row a little taller than the second.
    double[] xs = {0, 1800, 3100, 5200, 6400, 8000};
    double x0 = xs[i % 5];
    double x1 = xs[i % 5 + 1];
    double y0 = i < 5 ? 2000 : 0;
    double y1 = i < 5 ? 4200 : 2000;
    return "POLYGON((" + x0 + " " + y0 + "," + x1 + " " + y0 + "," + x1 + " " + y1 + "," + x0 + " " + y1 + "," + x0 + " " + y0 + "))";
  }

  private static String symbology(String placement, boolean halo) {
    return "{\"renderer\":\"single\",\"singleSymbol\":{\"fillColor\":\"#eeeeee\",\"outlineColor\":\"#333333\",\"outlineWidth\":1,"
        + "\"opacity\":1},\"labels\":{\"enabled\":true,\"field\":\"name\",\"fontSize\":10,\"fontColor\":\"#0000ff\",\"halo\":" + halo
        + ",\"placement\":\"" + placement + "\"}}";
  }

  /** The labels a map of these layers places, and the picture's size in pixels. */
  private record Placed(List<MapPainter.PlacedLabel> labels, int width, int height) {}

  private static Placed place(List<MapCanvas.Layer> layers, int w, int h) throws Exception {
    List<MapCanvas.Scene> scenes = MapCanvas.scenes(layers, w, h, "none", "");
    MapPainter.View view = scenes.get(0).view();
    BufferedImage img = new BufferedImage(view.width, view.height, BufferedImage.TYPE_INT_ARGB);
    Graphics2D g = img.createGraphics();
    try {
      MapPainter p = new MapPainter(g, view, layers.get(0).sym());
      p.paintLayer(scenes.get(0).features());
      return new Placed(new ArrayList<>(p.placedLabels()), view.width, view.height);
    } finally {
      g.dispose();
    }
  }

  private static Placed place(List<String> wkts, List<String> names, String sym, int w, int h) throws Exception {
    List<MapPainter.Feature> fs = new ArrayList<>();
    for (int i = 0; i < wkts.size(); i++) {
      fs.add(new MapPainter.Feature(GeometryCodec.decodeOrNull("SRID=3857;" + wkts.get(i)), null, names.get(i)));
    }
    return place(List.of(new MapCanvas.Layer(fs, 3857, Symbology.parse(sym), "", false, true)), w, h);
  }

  /** No label crosses the picture's frame and no two labels' boxes meet. */
  private static void assertClear(Placed p) {
    List<MapPainter.PlacedLabel> labels = p.labels();
    for (MapPainter.PlacedLabel l : labels) {
      Rectangle2D b = l.box();
      assertTrue(b.getMinX() >= 0 && b.getMinY() >= 0 && b.getMaxX() <= p.width() && b.getMaxY() <= p.height(),
          l.text() + " crosses the frame: " + b);
    }
    for (int i = 0; i < labels.size(); i++) {
      for (int j = i + 1; j < labels.size(); j++) {
        assertFalse(labels.get(i).box().intersects(labels.get(j).box()),
            labels.get(i).text() + " meets " + labels.get(j).text());
      }
    }
  }

  private static List<String> texts(Placed p) {
    return p.labels().stream().map(MapPainter.PlacedLabel::text).toList();
  }

  private static List<String> districts() {
    List<String> out = new ArrayList<>();
    for (int i = 0; i < DISTRICTS.length; i++) {
      out.add(district(i));
    }
    return out;
  }

  @Test
  void districtLabelsStayInsideTheFrameAndApart() throws Exception {
    // At the centres of ten adjacent districts, on maps from roomy to cramped, with and without halo.
    for (int[] size : new int[][] {{400, 300}, {300, 200}, {220, 150}}) {
      for (boolean halo : new boolean[] {false, true}) {
        Placed p = place(districts(), List.of(DISTRICTS), symbology("center", halo), size[0], size[1]);
        assertClear(p);
        assertTrue(p.labels().size() >= 6, size[0] + "x" + size[1] + ": " + texts(p));
      }
    }
    // On the roomy map every district is named.
    assertEquals(DISTRICTS.length, place(districts(), List.of(DISTRICTS), symbology("center", false), 400, 300).labels().size());
  }

  @Test
  void aLabelThatWouldOverlapMovesAroundItsFeatureOrIsLeftOut() throws Exception {
    String sym = symbology("right", false);
    // Two points side by side: the second's label would run into the first's, so it takes another side.
    Placed two = place(List.of("POINT(0 0)", "POINT(300 0)", "POINT(-2000 -1500)", "POINT(2000 1500)"),
        List.of("Prądnik Czerwony", "Mistrzejowice", "", ""), sym, 300, 200);
    assertClear(two);
    assertEquals(List.of("Prądnik Czerwony", "Mistrzejowice"), texts(two));
    assertTrue(two.labels().get(1).box().getMinY() != two.labels().get(0).box().getMinY()
        || two.labels().get(1).box().getMaxX() <= two.labels().get(0).box().getMinX(), "moved");
    // Many points on one spot: one label, the earlier row's; the others are left out.
    List<String> pts = new ArrayList<>();
    List<String> names = new ArrayList<>();
    for (int i = 0; i < 30; i++) {
      pts.add("POINT(" + i + " 0)");
      names.add("Place " + i);
    }
    pts.add("POINT(-3000 -2000)");
    pts.add("POINT(3000 2000)");
    names.add("");
    names.add("");
    Placed crowd = place(pts, names, sym, 300, 200);
    assertClear(crowd);
    assertEquals("Place 0", crowd.labels().get(0).text());
    assertTrue(crowd.labels().size() < 30);
  }

  @Test
  void theLargerAreaIsNamedFirstAndEdgeLabelsMoveInside() throws Exception {
    // A small area listed first under a large one's label: the large area keeps its centre.
    String sym = symbology("center", false);
    Placed p = place(List.of("POLYGON((4900 4900,5100 4900,5100 5100,4900 5100,4900 4900))",
        "POLYGON((0 0,10000 0,10000 10000,0 10000,0 0))"), List.of("Small", "The Large District"), sym, 300, 300);
    assertClear(p);
    assertEquals("The Large District", p.labels().get(0).text());
    // A point on the frame's right edge: its label is moved inside, not cut.
    Placed edge = place(List.of("POINT(0 0)", "POINT(1000 0)"), List.of("", "Łagiewniki-Borek Fałęcki"), symbology("right", true), 200, 100);
    assertClear(edge);
    assertEquals(List.of("Łagiewniki-Borek Fałęcki"), texts(edge));
  }

  @Test
  void postgisDistrictsPlaceTheirLabelsApart() throws Exception {
    try (Connection pg = TestDatabases.postgres(); Statement st = pg.createStatement()) {
      st.execute("DROP TABLE IF EXISTS map_label_districts");
      st.execute("CREATE TABLE map_label_districts (name text, geom geometry(Polygon, 2180))");
      try {
        for (int i = 0; i < DISTRICTS.length; i++) {
          // Kraków's districts in Poland's grid, about 8 km across.
          st.execute("INSERT INTO map_label_districts VALUES (" + "'" + DISTRICTS[i].replace("'", "''") + "'" + ", ST_Translate(ST_GeomFromText('"
              + district(i) + "', 2180), 566000, 244000))");
        }
        Symbology sym = Symbology.parse(symbology("center", true));
        List<MapCanvas.Layer> layers = MapRenderer.layers(pg, "SELECT geom, name FROM map_label_districts", null, sym, "");
        Placed p = place(layers, 300, 200);
        assertClear(p);
        assertTrue(p.labels().size() >= 8, texts(p).toString());
      } finally {
        st.execute("DROP TABLE IF EXISTS map_label_districts");
      }
    }
  }
}
