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
   * The reference system the picture is drawn in: Web Mercator under a basemap (its tiles are
   * drawn in it), else the projection asked for, else the data's own. Data whose system no
   * registry knows stays in it.
   */
  static int outputSrid(int dataSrid, String projection, String basemap) throws MapHttp.MapException {
    int asked = askedSrid(projection);
    if (Basemap.wanted(basemap) && Geo.canMove(dataSrid, Geo.WEB_MERCATOR)) {
      if (asked != 0 && !Geo.isMercator(asked) && !Geo.isGeographic(asked)) {
        MapLog.line("the map is drawn in Web Mercator, its basemap's system, not in " + projection.strip());
      }
      return Geo.WEB_MERCATOR;
    }
    if (asked == 0 || asked == dataSrid) {
      return dataSrid;
    }
    if (Geo.canMove(dataSrid, asked)) {
      return asked;
    }
    MapLog.line("the map's rows are in " + systemName(dataSrid) + ", which cannot be moved to " + projection.strip()
        + "; they are drawn in their own system");
    return dataSrid;
  }

  // The designer's names for a database's own numbering of its systems ("Spatial Reference 100000",
  // "SQL Server SRID 40000"): the map of such a layer is drawn in its rows' own system.
  private static final java.util.regex.Pattern SOURCE_NUMBERING = java.util.regex.Pattern.compile(
      "(?i)(?:IBM )?Spatial Reference \\d+|(?:SQL Server|Oracle) SRID \\d+");

  /** The EPSG code of the projection a map names; 0 for none. A name no registry knows is refused. */
  static int askedSrid(String projection) throws MapHttp.MapException {
    if (projection == null || projection.isBlank() || SOURCE_NUMBERING.matcher(projection.strip()).matches()) {
      return 0;
    }
    int code = Geo.epsg(projection);
    if (code == 0 || Crs.of(code) == null) {
      throw new MapHttp.MapException("the projection \"" + projection.strip() + "\" is not a coordinate reference system the map library knows");
    }
    return code;
  }

  private static String systemName(int srid) {
    Crs c = Crs.of(srid);
    return c != null ? c.name : srid == 0 ? "an undefined system" : "SRID " + srid;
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
  private static Scene scene(List<MapPainter.Feature> features, int dataSrid, Envelope extent, int w, int h, int out,
      String title) throws MapHttp.MapException {
    List<MapPainter.Feature> moved = moved(features, dataSrid, out, title, true);
    Envelope e = new Envelope();
    for (MapPainter.Feature f : moved) {
      e.expandToInclude(f.geometry().getEnvelopeInternal());
    }
    Envelope box = extent != null ? Geo.transform(extent, dataSrid, out) : MapPainter.paddedExtent(e, out);
    int[] px = MapImages.pixelSize(w, h);
    double scale = (double) px[0] / Math.max(1, w);
    return new Scene(moved, new MapPainter.View(box, px[0], px[1], scale, out));
  }

  /**
   * The features in the output system. A feature the output system cannot show (a point
   * beyond a projection's reach) is left out and counted; when every one is, the map says so.
   */
  private static List<MapPainter.Feature> moved(List<MapPainter.Feature> features, int dataSrid, int out, String title,
      boolean alone) throws MapHttp.MapException {
    List<MapPainter.Feature> moved = new ArrayList<>(features.size());
    java.util.Map<Integer, Geo.Mover> movers = new java.util.HashMap<>();
    int lost = 0;
    for (MapPainter.Feature f : features) {
      Geometry g = f.geometry();
      int from = g.getSRID() != 0 ? g.getSRID() : dataSrid;
      if (from != out) {
        Geo.Mover m = movers.computeIfAbsent(from, k -> Geo.mover(k, out));
        if (m != null) {
          g = Geo.transform(g, m);
          if (g == null) {
            lost++;
            continue;
          }
          g.setSRID(out);
        }
      }
      moved.add(g == f.geometry() ? f : new MapPainter.Feature(g, f.value(), f.label()));
    }
    if (lost > 0) {
      String of = title == null || title.isEmpty() ? "" : " of layer \"" + title + "\"";
      String what = (lost == 1 ? "1 feature" + of + " lies" : lost + " features" + of + " lie") + " beyond what "
          + systemName(out) + " can show";
      if (alone && moved.isEmpty()) {
        throw new MapHttp.MapException(what);
      }
      MapLog.line(what + "; left out");
    }
    return moved;
  }

  /** The picture of the features at twice the element size. */
  static BufferedImage draw(List<MapPainter.Feature> features, int dataSrid, Envelope extent, int w, int h,
      Symbology sym, String basemap, String projection, MapHttp.Deadline deadline) throws MapHttp.MapException {
    Scene scene = scene(features, dataSrid, extent, w, h, outputSrid(dataSrid, projection, basemap), sym.title);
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
  static List<Scene> scenes(List<Layer> layers, int w, int h, String basemap, String projection)
      throws MapHttp.MapException {
    int dataSrid = layers.get(0).dataSrid();
    for (Layer l : layers) {
      if (!l.features().isEmpty()) {
        dataSrid = l.dataSrid();
        break;
      }
    }
    int out = outputSrid(dataSrid, projection, basemap);
    Envelope counted = new Envelope();
    Envelope all = new Envelope();
    List<List<MapPainter.Feature>> moved = new ArrayList<>();
    for (Layer l : layers) {
      List<MapPainter.Feature> fs = moved(l.features(), l.dataSrid() != 0 ? l.dataSrid() : dataSrid, out, l.title(), false);
      for (MapPainter.Feature f : fs) {
        all.expandToInclude(f.geometry().getEnvelopeInternal());
        if (l.extent()) {
          counted.expandToInclude(f.geometry().getEnvelopeInternal());
        }
      }
      moved.add(fs);
    }
    if (all.isNull()) {
      throw new MapHttp.MapException("no feature of the map lies within what " + systemName(out) + " can show");
    }
    Envelope box = counted.isNull() ? all : counted;
    int[] px = MapImages.pixelSize(w, h);
    MapPainter.View view = new MapPainter.View(MapPainter.paddedExtent(box, out), px[0], px[1], (double) px[0] / Math.max(1, w), out);
    List<Scene> shown = new ArrayList<>();
    for (List<MapPainter.Feature> fs : moved) {
      shown.add(new Scene(fs, view));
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
      MapHttp.Deadline deadline) throws MapHttp.MapException {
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

  static MapLayout layout(List<Layer> layers, int w, int h, Symbology sym, String basemap, String projection)
      throws MapHttp.MapException {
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
      Symbology sym, String basemap, String projection) throws MapHttp.MapException {
    Scene scene = scene(features, dataSrid, extent, w, h, outputSrid(dataSrid, projection, basemap), sym.title);
    MapPainter.View view = scene.view();
    BufferedImage scratch = new BufferedImage(1, 1, BufferedImage.TYPE_INT_ARGB);
    Graphics2D g = scratch.createGraphics();
    try {
      List<MapDecorations.Entry> legend = new MapPainter(g, view, sym).titledLegend(scene.features());
      return new MapLayout(legend, view.metresPerPixel() * view.scale, null);
    } finally {
      g.dispose();
    }
  }
}
