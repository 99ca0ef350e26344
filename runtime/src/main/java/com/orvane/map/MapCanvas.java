package com.orvane.map;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.util.ArrayList;
import java.util.List;

import org.locationtech.jts.geom.Envelope;
import org.locationtech.jts.geom.Geometry;

/** Draws features that carry their own reference system: picks the view, the basemap and the symbology. */
final class MapCanvas {
  private MapCanvas() {}

  /**
   * The reference system the picture is drawn in: Web Mercator under a basemap, else the
   * projection asked for when the data can be moved to it, else the data's own.
   */
  static int outputSrid(int dataSrid, String projection, String basemap) {
    boolean movable = Geo.isGeographic(dataSrid) || Geo.isMercator(dataSrid);
    if (Basemap.wanted(basemap) && movable) {
      return Geo.WEB_MERCATOR;
    }
    int asked = Geo.epsg(projection);
    if (movable && (Geo.isGeographic(asked) || Geo.isMercator(asked))) {
      return asked;
    }
    return dataSrid;
  }

  /** The data's reference system: the geometries' own, else the projection, else lon/lat when it fits. */
  static int dataSrid(List<MapPainter.Feature> features, String projection) {
    for (MapPainter.Feature f : features) {
      if (f.geometry().getSRID() != 0) {
        return f.geometry().getSRID();
      }
    }
    int p = Geo.epsg(projection);
    if (p != 0) {
      return p;
    }
    Envelope e = new Envelope();
    for (MapPainter.Feature f : features) {
      e.expandToInclude(f.geometry().getEnvelopeInternal());
    }
    return Geo.lonLatRange(e) ? Geo.WGS84 : 0;
  }

  /** The features moved to the output reference system and the view that shows them. */
  record Scene(List<MapPainter.Feature> features, MapPainter.View view) {}

  /** extent, when given, is in the data's reference system; otherwise the features' own extent with a margin is shown. */
  static Scene scene(List<MapPainter.Feature> features, int dataSrid, Envelope extent, int w, int h, String basemap, String projection) {
    return scene(features, dataSrid, extent, w, h, basemap, projection, outputSrid(dataSrid, projection, basemap));
  }

  private static Scene scene(List<MapPainter.Feature> features, int dataSrid, Envelope extent, int w, int h, String basemap,
      String projection, int out) {
    List<MapPainter.Feature> moved = new ArrayList<>(features.size());
    Envelope e = new Envelope();
    for (MapPainter.Feature f : features) {
      Geometry g = f.geometry();
      int from = g.getSRID() != 0 ? g.getSRID() : dataSrid;
      if (from != out) {
        g = Geo.transform(g, from, out);
      }
      moved.add(g == f.geometry() ? f : new MapPainter.Feature(g, f.value(), f.label()));
      e.expandToInclude(g.getEnvelopeInternal());
    }
    Envelope box = extent != null ? Geo.transform(extent, dataSrid, out) : MapPainter.paddedExtent(e, out);
    int[] px = MapImages.pixelSize(w, h);
    double scale = (double) px[0] / Math.max(1, w);
    return new Scene(moved, new MapPainter.View(box, px[0], px[1], scale, out));
  }

  /** The picture of the features at twice the element size. */
  static BufferedImage draw(List<MapPainter.Feature> features, int dataSrid, Envelope extent, int w, int h,
      Symbology sym, String basemap, String projection, MapHttp.Deadline deadline) {
    Scene scene = scene(features, dataSrid, extent, w, h, basemap, projection);
    return picture(scene.view(), basemap, deadline, (g, img) ->
        new MapPainter(g, scene.view(), sym).basemap(basemap).image(img).paint(scene.features()));
  }

  private interface Painting {
    void paint(Graphics2D g, BufferedImage img);
  }

  /** A white picture of the view with the basemap under what the painting draws. */
  private static BufferedImage picture(MapPainter.View view, String basemap, MapHttp.Deadline deadline, Painting painting) {
    BufferedImage img = new BufferedImage(view.width, view.height, BufferedImage.TYPE_INT_ARGB);
    Graphics2D g = img.createGraphics();
    try {
      g.setColor(Color.WHITE);
      g.fillRect(0, 0, view.width, view.height);
      Basemap.draw(g, view, basemap, deadline);
      painting.paint(g, img);
    } finally {
      g.dispose();
    }
    return img;
  }

  /** One layer of a map: its features (in their own system), the symbology it draws with, its legend title. */
  record Layer(List<MapPainter.Feature> features, int dataSrid, Symbology sym, String title, boolean classified,
      boolean extent) {}

  /** The layers moved to the output system of the first with features; the view shows those counting for the extent. */
  private static List<Scene> scenes(List<Layer> layers, int w, int h, String basemap, String projection) {
    int dataSrid = layers.get(0).dataSrid();
    for (Layer l : layers) {
      if (!l.features().isEmpty()) {
        dataSrid = l.dataSrid();
        break;
      }
    }
    Envelope counted = new Envelope();
    Envelope all = new Envelope();
    List<Scene> moved = new ArrayList<>();
    for (Layer l : layers) {
      Scene s = scene(l.features(), l.dataSrid() != 0 ? l.dataSrid() : dataSrid, null, w, h, basemap,
          projection, outputSrid(dataSrid, projection, basemap));
      for (MapPainter.Feature f : s.features()) {
        all.expandToInclude(f.geometry().getEnvelopeInternal());
        if (l.extent()) {
          counted.expandToInclude(f.geometry().getEnvelopeInternal());
        }
      }
      moved.add(s);
    }
    Envelope box = counted.isNull() ? all : counted;
    int out = moved.get(0).view().srid;
    int[] px = MapImages.pixelSize(w, h);
    MapPainter.View view = new MapPainter.View(MapPainter.paddedExtent(box, out), px[0], px[1], (double) px[0] / Math.max(1, w), out);
    List<Scene> shown = new ArrayList<>();
    for (Scene s : moved) {
      shown.add(new Scene(s.features(), view));
    }
    return shown;
  }

  /** The legend of a map of several layers: the classes of the classified one under its title, one swatch for each other. */
  private static List<MapDecorations.Entry> legend(Layer layer, List<MapDecorations.Entry> own, List<MapDecorations.Entry> out) {
    if (layer.classified()) {
      out.add(MapDecorations.Entry.heading(layer.title()));
      out.addAll(own);
    } else if (!own.isEmpty()) {
      out.add(new MapDecorations.Entry(layer.title(), own.get(0).fill(), own.get(0).outline()));
    }
    return out;
  }

  /** The picture of several layers, each over the one before, with one legend for all. */
  static BufferedImage draw(List<Layer> layers, int w, int h, Symbology sym, String basemap, String projection,
      MapHttp.Deadline deadline) {
    List<Scene> scenes = scenes(layers, w, h, basemap, projection);
    MapPainter.View view = scenes.get(0).view();
    return picture(view, basemap, deadline, (g, img) -> {
      List<MapDecorations.Entry> entries = new ArrayList<>();
      for (int i = 0; i < layers.size(); i++) {
        MapPainter p = new MapPainter(g, view, layers.get(i).sym()).basemap(basemap).image(img);
        p.paintLayer(scenes.get(i).features());
        legend(layers.get(i), p.legendEntries(), entries);
      }
      new MapPainter(g, view, sym).basemap(basemap).finish(entries, null);
    });
  }

  static MapLayout layout(List<Layer> layers, int w, int h, Symbology sym, String basemap, String projection) {
    List<Scene> scenes = scenes(layers, w, h, basemap, projection);
    MapPainter.View view = scenes.get(0).view();
    BufferedImage scratch = new BufferedImage(1, 1, BufferedImage.TYPE_INT_ARGB);
    Graphics2D g = scratch.createGraphics();
    try {
      List<MapDecorations.Entry> entries = new ArrayList<>();
      for (int i = 0; i < layers.size(); i++) {
        legend(layers.get(i), new MapPainter(g, view, layers.get(i).sym()).legend(scenes.get(i).features()), entries);
      }
      return new MapLayout(entries, view.metresPerPixel() * view.scale, null);
    } finally {
      g.dispose();
    }
  }

  /** What the map's legend and scale bar elements show: its classes and its scale. */
  static MapLayout layout(List<MapPainter.Feature> features, int dataSrid, Envelope extent, int w, int h,
      Symbology sym, String basemap, String projection) {
    Scene scene = scene(features, dataSrid, extent, w, h, basemap, projection);
    MapPainter.View view = scene.view();
    BufferedImage scratch = new BufferedImage(1, 1, BufferedImage.TYPE_INT_ARGB);
    Graphics2D g = scratch.createGraphics();
    try {
      List<MapDecorations.Entry> legend = new MapPainter(g, view, sym).legend(scene.features());
      return new MapLayout(legend, view.metresPerPixel() * view.scale, null);
    } finally {
      g.dispose();
    }
  }
}
