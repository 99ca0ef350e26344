package com.orvane.map;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.Shape;
import java.awt.font.FontRenderContext;
import java.awt.geom.Ellipse2D;
import java.awt.geom.Path2D;
import java.awt.geom.Rectangle2D;
import java.awt.image.BufferedImage;
import java.math.BigDecimal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

import org.locationtech.jts.algorithm.InteriorPointArea;
import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.CoordinateSequence;
import org.locationtech.jts.geom.Envelope;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.LineString;
import org.locationtech.jts.geom.Point;
import org.locationtech.jts.geom.Polygon;
import org.locationtech.jts.linearref.LengthIndexedLine;

/** Draws features with a symbology, their labels and a legend onto a map picture. */
final class MapPainter {
  /** One feature: its geometry in the view's reference system, its value and its label value. */
  record Feature(Geometry geometry, Object value, Object label) {}

  /** What the picture shows: a world box in the output reference system on a pixel raster. */
  static final class View {
    final Envelope world;
    final int width;
    final int height;
    final double scale;
    final int srid;
    private final double sx;
    private final double sy;

    /** A view of the box, grown to the raster's shape; scale is pixels per point of the element. */
    View(Envelope box, int width, int height, double scale, int srid) {
      this.width = width;
      this.height = height;
      this.scale = scale;
      this.srid = srid;
      Envelope e = new Envelope(box);
      double aspect = (double) width / height;
      if (e.getWidth() / Math.max(e.getHeight(), 1e-300) > aspect) {
        double h = e.getWidth() / aspect;
        double cy = (e.getMinY() + e.getMaxY()) / 2;
        e = new Envelope(e.getMinX(), e.getMaxX(), cy - h / 2, cy + h / 2);
      } else {
        double w = e.getHeight() * aspect;
        double cx = (e.getMinX() + e.getMaxX()) / 2;
        e = new Envelope(cx - w / 2, cx + w / 2, e.getMinY(), e.getMaxY());
      }
      world = e;
      sx = width / e.getWidth();
      sy = height / e.getHeight();
    }

    double px(double x) {
      return (x - world.getMinX()) * sx;
    }

    double py(double y) {
      return (world.getMaxY() - y) * sy;
    }

    /**
     * Metres on the ground per pixel across the map's middle: along its middle latitude in a
     * geographic or Web Mercator system, the grid distance times the unit in any other.
     */
    double metresPerPixel() {
      return world.getWidth() / width * metresPerUnitX(srid, (world.getMinY() + world.getMaxY()) / 2);
    }
  }

  /** Ground metres of one unit east–west at y in the system. */
  static double metresPerUnitX(int srid, double y) {
    if (Geo.isGeographic(srid)) {
      return Geo.METRES_PER_DEGREE * Math.cos(Math.toRadians(y));
    }
    if (Geo.isMercator(srid)) {
      return Math.cos(Math.toRadians(Geo.lat(y)));
    }
    return Geo.metresPerUnit(srid);
  }

  /** The ground size a map of one point, or of features at one place, shows. */
  static final double SPOT_METRES = 500;

  /** A box around the features with a margin; SPOT_METRES of ground around features at a single place. */
  static Envelope paddedExtent(Envelope e, int srid) {
    Envelope out = new Envelope(e);
    if (out.getWidth() == 0 && out.getHeight() == 0) {
      double y = out.getMinY();
      double x = SPOT_METRES / 2 / Math.max(1e-9, metresPerUnitX(srid, y));
      double north = Geo.isGeographic(srid) ? SPOT_METRES / 2 / Geo.METRES_PER_DEGREE : x;
      out.expandBy(x, north);
    }
    double pad = Math.max(out.getWidth(), out.getHeight()) * 0.05;
    out.expandBy(pad);
    return out;
  }

  private final Symbology sym;
  private final View view;
  private final Graphics2D g;
  private final double s;

  // The basemap wrote its credit along the bottom edge.
  private boolean credited;
  // The picture g draws on, when the painter may draw parts of it on several threads.
  private BufferedImage image;

  MapPainter image(BufferedImage image) {
    this.image = image;
    return this;
  }

  MapPainter basemap(String basemap) {
    credited = Basemap.wanted(basemap) && Geo.isMercator(view.srid);
    return this;
  }

  MapPainter(Graphics2D g, View view, Symbology sym) {
    this.g = g;
    this.view = view;
    this.sym = sym;
    this.s = view.scale;
    g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
    g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
    g.setRenderingHint(RenderingHints.KEY_STROKE_CONTROL, RenderingHints.VALUE_STROKE_PURE);
  }

  // ---- styling ---------------------------------------------------------------------------------

  private record Style(Color fill, Color outline) {}

  private double[] breaks = new double[0];
  private final Map<String, Style> categoryStyles = new LinkedHashMap<>();
  private double minValue;
  private double maxValue;

  void paint(List<Feature> features) {
    paintLayer(features);
    List<MapDecorations.Entry> entries = legendEntries();
    finish(entries, classLegend ? (sym.title.isEmpty() ? sym.field : sym.title) : null);
  }

  /** The features and their labels, without legend or decorations: one layer of a map. */
  void paintLayer(List<Feature> features) {
    prepareStyles(features);
    if (sym.renderer.equals("heatmap")) {
      heatmap(features);
    } else {
      drawFeatures(features);
    }
    Symbology.Labels labels = sym.activeLabels();
    if (labels != null && labelsVisible(labels)) {
      drawLabels(features, labels);
    }
  }

  /** Over the whole map: the legend of these lines (when the symbology asks for one) and the decorations. */
  void finish(List<MapDecorations.Entry> legend, String title) {
    if (sym.showLegend) {
      MapDecorations.drawLegendBox(g, view, legend, title);
    }
    MapDecorations.drawOver(g, view, sym, credited);
  }

  /** The classes of the legend, after the styles of the features are known. */
  List<MapDecorations.Entry> legend(List<Feature> features) {
    prepareStyles(features);
    return legendEntries();
  }

  /** The legend of a map of one layer: its classes under the layer's title, or one swatch named by it. */
  List<MapDecorations.Entry> titledLegend(List<Feature> features) {
    List<MapDecorations.Entry> entries = legend(features);
    if (!classLegend || sym.title.isEmpty()) {
      return entries;
    }
    List<MapDecorations.Entry> out = new ArrayList<>();
    out.add(MapDecorations.Entry.heading(sym.title));
    out.addAll(entries);
    return out;
  }

  private void prepareStyles(List<Feature> features) {
    if (sym.field.isEmpty()) {
      return;
    }
    if (sym.graduated() || sym.renderer.equals("proportional") || sym.renderer.equals("heatmap")) {
      double[] vs = numericValues(features);
      if (vs.length > 0) {
        minValue = vs[0];
        maxValue = vs[vs.length - 1];
        if (sym.graduated()) {
          breaks = Classify.breaks(vs, sym.classes, sym.classification);
        }
      }
    } else if (sym.renderer.equals("categorized")) {
      for (Symbology.Category c : sym.categories) {
        categoryStyles.put(c.value(), null);
      }
      for (Feature f : features) {
        String k = key(f.value());
        if (k != null && !categoryStyles.containsKey(k) && categoryStyles.size() < 64) {
          categoryStyles.put(k, null);
        }
      }
      int n = categoryStyles.size();
      int i = 0;
      Map<String, Symbology.Category> explicit = new HashMap<>();
      for (Symbology.Category c : sym.categories) {
        explicit.put(c.value(), c);
      }
      for (String k : new ArrayList<>(categoryStyles.keySet())) {
        Symbology.Category c = explicit.get(k);
        Color fill = c != null && c.fill() != null ? c.fill() : sym.classColor(i, n);
        Color outline = c != null && c.outline() != null ? c.outline() : sym.outline;
        categoryStyles.put(k, new Style(fill, outline));
        i++;
      }
    }
  }

  static String key(Object v) {
    if (v == null) {
      return null;
    }
    if (v instanceof Number n) {
      BigDecimal d = OrvaneFunctions.toDecimal(n);
      return d == null ? n.toString() : d.stripTrailingZeros().toPlainString();
    }
    return v.toString();
  }

  private static double[] numericValues(List<Feature> features) {
    double[] vs = new double[features.size()];
    int n = 0;
    for (Feature f : features) {
      Double d = OrvaneFunctions.toDouble(f.value());
      if (d != null && !d.isNaN() && !d.isInfinite()) {
        vs[n++] = d;
      }
    }
    vs = Arrays.copyOf(vs, n);
    Arrays.sort(vs);
    return vs;
  }

  private Style styleOf(Feature f) {
    if (sym.field.isEmpty()) {
      return new Style(sym.fill, sym.outline);
    }
    if (sym.graduated() && breaks.length > 0) {
      Double d = OrvaneFunctions.toDouble(f.value());
      if (d == null) {
        return new Style(sym.fill, sym.outline);
      }
      int c = Classify.classOf(breaks, d);
      return new Style(sym.classColor(c, breaks.length), sym.outline);
    }
    if (sym.renderer.equals("categorized")) {
      Style st = categoryStyles.get(key(f.value()));
      return st != null ? st : new Style(sym.fill, sym.outline);
    }
    return new Style(sym.fill, sym.outline);
  }

  private Color withOpacity(Color c) {
    double a = c.getAlpha() / 255.0 * sym.opacity;
    return new Color(c.getRed(), c.getGreen(), c.getBlue(), (int) Math.round(a * 255));
  }

  // Polygons of one style go into one path, drawn with one fill and one stroke: the cost of a
  // fill is per call more than per vertex. Rings are wound one way so holes stay holes and
  // touching features of one class do not cancel each other.
  private void drawFeatures(List<Feature> features) {
    boolean batch = !sym.renderer.equals("proportional");
    Map<Style, List<Polygon>> groups = new LinkedHashMap<>();
    long batched = 0;
    Envelope visible = new Envelope(view.world);
    for (Feature f : features) {
      Geometry geom = f.geometry();
      if (!batch || geom.getDimension() != 2) {
        drawFeature(f);
        continue;
      }
      if (!visible.intersects(geom.getEnvelopeInternal())) {
        continue;
      }
      List<Polygon> group = groups.computeIfAbsent(styleOf(f), k -> new ArrayList<>());
      for (int i = 0; i < geom.getNumGeometries(); i++) {
        Geometry part = geom.getGeometryN(i);
        if (part instanceof Polygon p) {
          group.add(p);
          batched += p.getNumPoints();
        } else if (part.getNumGeometries() > 0 && part != geom) {
          drawFeature(new Feature(part, f.value(), f.label()));
        }
      }
    }
    // The path of each style is built on a core of its own when there are many vertices; each
    // holds its polygons in the order of the features.
    List<Map.Entry<Style, List<Polygon>>> grouped = new ArrayList<>(groups.entrySet());
    Path2D[] built = new Path2D[grouped.size()];
    java.util.stream.IntStream styles = java.util.stream.IntStream.range(0, built.length);
    (batched >= 50_000 ? styles.parallel() : styles).forEach(k -> built[k] = layerPath(grouped.get(k).getValue()));
    Map<Style, Path2D> paths = new LinkedHashMap<>();
    for (int k = 0; k < built.length; k++) {
      paths.put(grouped.get(k).getKey(), built[k]);
    }
    List<Map.Entry<Style, Path2D>> layers = new ArrayList<>(paths.entrySet());
    int bands = bands(batched);
    if (bands <= 1) {
      drawLayers(g, layers);
      return;
    }
    // Each band of rows of the picture is drawn on a core of its own, every layer in the same
    // order: a pixel is only ever touched by its own band, so the picture is the one a single
    // pass draws.
    RenderingHints hints = (RenderingHints) g.getRenderingHints().clone();
    java.awt.Composite composite = g.getComposite();
    java.util.stream.IntStream.range(0, bands).parallel().forEach(b -> {
      int y0 = (int) ((long) view.height * b / bands);
      int y1 = (int) ((long) view.height * (b + 1) / bands);
      Graphics2D bg = image.getSubimage(0, y0, view.width, y1 - y0).createGraphics();
      try {
        bg.setRenderingHints(hints);
        bg.setComposite(composite);
        bg.translate(0, -y0);
        drawLayers(bg, layers);
      } finally {
        bg.dispose();
      }
    });
  }

  // Many vertices on an untransformed picture of our own are drawn in bands; anything else at once.
  private int bands(long vertices) {
    if (image == null || vertices < 50_000 || view.height < 128 || g.getClip() != null
        || !g.getTransform().isIdentity() || image.getWidth() != view.width || image.getHeight() != view.height) {
      return 1;
    }
    int cores = Math.min(Runtime.getRuntime().availableProcessors(), java.util.concurrent.ForkJoinPool.getCommonPoolParallelism() + 1);
    return Math.max(1, Math.min(cores, view.height / 64));
  }

  private void drawLayers(Graphics2D g, List<Map.Entry<Style, Path2D>> layers) {
    float width = (float) Math.max(0.5, sym.outlineWidth * s);
    // A hairline outline is drawn without smoothing: at twice the print size it looks the same
    // and costs a fraction of a smoothed stroke.
    boolean hairline = width <= 1.01f;
    BasicStroke outline = hairline ? new BasicStroke(1f) : new BasicStroke(width, BasicStroke.CAP_ROUND, BasicStroke.JOIN_ROUND);
    for (Map.Entry<Style, Path2D> e : layers) {
      g.setColor(withOpacity(e.getKey().fill()));
      g.fill(e.getValue());
      if (sym.outlineWidth > 0) {
        g.setColor(e.getKey().outline());
        g.setStroke(outline);
        if (hairline) {
          g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_OFF);
          g.draw(e.getValue());
          g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        } else {
          g.draw(e.getValue());
        }
      }
    }
  }

  private Path2D layerPath(List<Polygon> polygons) {
    int points = 0;
    int longest = 0;
    for (Polygon p : polygons) {
      points += p.getNumPoints();
      longest = Math.max(longest, p.getExteriorRing().getNumPoints());
      for (int h = 0; h < p.getNumInteriorRing(); h++) {
        longest = Math.max(longest, p.getInteriorRingN(h).getNumPoints());
      }
    }
    Path2D path = new Path2D.Double(Path2D.WIND_NON_ZERO, Math.max(16, Math.min(points, 1 << 20)));
    double[] xs = new double[longest];
    double[] ys = new double[longest];
    for (Polygon p : polygons) {
      appendRing(path, p.getExteriorRing().getCoordinateSequence(), false, xs, ys);
      for (int h = 0; h < p.getNumInteriorRing(); h++) {
        appendRing(path, p.getInteriorRingN(h).getCoordinateSequence(), true, xs, ys);
      }
    }
    return path;
  }

  // How far a dropped vertex may lie from the outline drawn in its place, in pixels.
  private static final double SIMPLIFY_PX = 0.3;

  /**
   * One ring in pixels, simplified to the picture's pixel size: without the vertices closer than
   * a pixel to the one before, nor those within 0.3 pixels of the line from the last one kept to
   * the next; clockwise on the screen for an outer ring and the other way round for
   * a hole. A ring smaller than a pixel still marks its pixel.
   */
  private void appendRing(Path2D path, CoordinateSequence cs, boolean hole, double[] xs, double[] ys) {
    int n = cs.size();
    if (n == 0) {
      return;
    }
    int m = 0;
    // The vertex after the last one kept, kept only when the next one shows it is needed.
    boolean pending = false;
    double cx = 0;
    double cy = 0;
    double tol2 = SIMPLIFY_PX * SIMPLIFY_PX;
    for (int i = 0; i < n; i++) {
      double x = view.px(cs.getX(i));
      double y = view.py(cs.getY(i));
      if (m > 0 && i < n - 1) {
        double dx = x - (pending ? cx : xs[m - 1]);
        double dy = y - (pending ? cy : ys[m - 1]);
        if (dx * dx + dy * dy < 1.0) {
          continue;
        }
      }
      if (pending) {
        double kx = xs[m - 1];
        double ky = ys[m - 1];
        double lx = x - kx;
        double ly = y - ky;
        double cross = lx * (cy - ky) - ly * (cx - kx);
        if (cross * cross > tol2 * (lx * lx + ly * ly)) {
          xs[m] = cx;
          ys[m] = cy;
          m++;
        }
        pending = false;
      }
      if (m == 0 || i == n - 1) {
        xs[m] = x;
        ys[m] = y;
        m++;
      } else {
        cx = x;
        cy = y;
        pending = true;
      }
    }
    if (m < 4) {
      if (!hole) {
        double x = Math.floor(xs[0]);
        double y = Math.floor(ys[0]);
        path.moveTo(x, y);
        path.lineTo(x + 1, y);
        path.lineTo(x + 1, y + 1);
        path.lineTo(x, y + 1);
        path.closePath();
      }
      return;
    }
    double area = 0;
    for (int i = 0; i < m - 1; i++) {
      area += xs[i] * ys[i + 1] - xs[i + 1] * ys[i];
    }
    // Screen y runs down: a positive sum is clockwise as seen.
    boolean reverse = (area > 0) == hole;
    if (reverse) {
      path.moveTo(xs[m - 1], ys[m - 1]);
      for (int i = m - 2; i >= 0; i--) {
        path.lineTo(xs[i], ys[i]);
      }
    } else {
      path.moveTo(xs[0], ys[0]);
      for (int i = 1; i < m; i++) {
        path.lineTo(xs[i], ys[i]);
      }
    }
    path.closePath();
  }

  private void drawFeature(Feature f) {
    Style st = styleOf(f);
    Geometry geom = f.geometry();
    BasicStroke outline = new BasicStroke((float) Math.max(0.5, sym.outlineWidth * s), BasicStroke.CAP_ROUND, BasicStroke.JOIN_ROUND);
    for (int i = 0; i < geom.getNumGeometries(); i++) {
      Geometry part = geom.getGeometryN(i);
      if (part instanceof Polygon p) {
        Path2D path = polygonPath(p);
        g.setColor(withOpacity(st.fill()));
        g.fill(path);
        if (sym.outlineWidth > 0) {
          g.setColor(st.outline());
          g.setStroke(outline);
          g.draw(path);
        }
      } else if (part instanceof LineString l) {
        Path2D path = new Path2D.Double();
        appendLine(path, l.getCoordinateSequence(), false);
        g.setColor(st.fill().getAlpha() == 0 ? st.outline() : opaque(st.fill()));
        g.setStroke(new BasicStroke((float) Math.max(1, sym.outlineWidth * s), BasicStroke.CAP_ROUND, BasicStroke.JOIN_ROUND));
        g.draw(path);
      } else if (part instanceof Point pt && !pt.isEmpty()) {
        double r = 4 * s;
        if (sym.renderer.equals("proportional")) {
          r = proportionalRadius(f.value());
        }
        Shape marker = marker(view.px(pt.getX()), view.py(pt.getY()), r);
        g.setColor(sym.renderer.equals("proportional") ? withOpacity(st.fill()) : withMinOpacity(st.fill()));
        g.fill(marker);
        if (sym.outlineWidth > 0) {
          g.setColor(st.outline());
          g.setStroke(outline);
          g.draw(marker);
        }
      } else if (part != geom && part.getNumGeometries() > 0) {
        drawFeature(new Feature(part, f.value(), f.label()));
      }
    }
    if (sym.renderer.equals("proportional") && geom.getDimension() == 2) {
      Point c = geom.getCentroid();
      Shape m = new Ellipse2D.Double(view.px(c.getX()) - proportionalRadius(f.value()), view.py(c.getY()) - proportionalRadius(f.value()),
          2 * proportionalRadius(f.value()), 2 * proportionalRadius(f.value()));
      g.setColor(withOpacity(st.fill().darker()));
      g.fill(m);
    }
  }

  // Points stay visible even with a very light fill opacity.
  private Color withMinOpacity(Color c) {
    double a = Math.max(0.6, sym.opacity) * c.getAlpha() / 255.0;
    return new Color(c.getRed(), c.getGreen(), c.getBlue(), (int) Math.round(a * 255));
  }

  private static Color opaque(Color c) {
    return new Color(c.getRed(), c.getGreen(), c.getBlue());
  }

  private double proportionalRadius(Object value) {
    Double d = OrvaneFunctions.toDouble(value);
    double max = Math.max(Math.abs(minValue), Math.abs(maxValue));
    if (d == null || max == 0) {
      return 2 * s;
    }
    return Math.max(2 * s, Math.sqrt(Math.abs(d) / max) * 20 * s);
  }

  private Shape marker(double x, double y, double r) {
    switch (sym.shape) {
      case "square":
        return new Rectangle2D.Double(x - r, y - r, 2 * r, 2 * r);
      case "triangle": {
        Path2D p = new Path2D.Double();
        p.moveTo(x, y - r);
        p.lineTo(x + r, y + r * 0.8);
        p.lineTo(x - r, y + r * 0.8);
        p.closePath();
        return p;
      }
      case "diamond": {
        Path2D p = new Path2D.Double();
        p.moveTo(x, y - r);
        p.lineTo(x + r, y);
        p.lineTo(x, y + r);
        p.lineTo(x - r, y);
        p.closePath();
        return p;
      }
      case "star": {
        Path2D p = new Path2D.Double();
        for (int k = 0; k < 10; k++) {
          double a = -Math.PI / 2 + k * Math.PI / 5;
          double rr = k % 2 == 0 ? r * 1.2 : r * 0.5;
          if (k == 0) {
            p.moveTo(x + rr * Math.cos(a), y + rr * Math.sin(a));
          } else {
            p.lineTo(x + rr * Math.cos(a), y + rr * Math.sin(a));
          }
        }
        p.closePath();
        return p;
      }
      default:
        return new Ellipse2D.Double(x - r, y - r, 2 * r, 2 * r);
    }
  }

  private Path2D polygonPath(Polygon p) {
    Path2D path = new Path2D.Double(Path2D.WIND_EVEN_ODD);
    appendLine(path, p.getExteriorRing().getCoordinateSequence(), true);
    for (int h = 0; h < p.getNumInteriorRing(); h++) {
      appendLine(path, p.getInteriorRingN(h).getCoordinateSequence(), true);
    }
    return path;
  }

  private void appendLine(Path2D path, CoordinateSequence cs, boolean close) {
    int n = cs.size();
    if (n == 0) {
      return;
    }
    path.moveTo(view.px(cs.getX(0)), view.py(cs.getY(0)));
    for (int i = 1; i < n; i++) {
      path.lineTo(view.px(cs.getX(i)), view.py(cs.getY(i)));
    }
    if (close) {
      path.closePath();
    }
  }

  // ---- heat map ----------------------------------------------------------------------------------

  private void heatmap(List<Feature> features) {
    int w = view.width;
    int h = view.height;
    int cell = Math.max(1, (int) Math.round(2 * s));
    int gw = w / cell + 1;
    int gh = h / cell + 1;
    double[] grid = new double[gw * gh];
    double radius = 15 * s / cell;
    int rad = (int) Math.ceil(radius * 2);
    double[] kernel = new double[(2 * rad + 1) * (2 * rad + 1)];
    for (int dy = -rad; dy <= rad; dy++) {
      for (int dx = -rad; dx <= rad; dx++) {
        kernel[(dy + rad) * (2 * rad + 1) + dx + rad] = Math.exp(-(dx * dx + dy * dy) / (2 * radius * radius / 4));
      }
    }
    for (Feature f : features) {
      Point c = f.geometry() instanceof Point p ? p : f.geometry().getCentroid();
      if (c.isEmpty()) {
        continue;
      }
      double weight = 1;
      if (!sym.field.isEmpty()) {
        Double d = OrvaneFunctions.toDouble(f.value());
        weight = d == null ? 0 : Math.max(0, d);
      }
      int cx = (int) (view.px(c.getX()) / cell);
      int cy = (int) (view.py(c.getY()) / cell);
      for (int dy = -rad; dy <= rad; dy++) {
        int y = cy + dy;
        if (y < 0 || y >= gh) {
          continue;
        }
        for (int dx = -rad; dx <= rad; dx++) {
          int x = cx + dx;
          if (x >= 0 && x < gw) {
            grid[y * gw + x] += weight * kernel[(dy + rad) * (2 * rad + 1) + dx + rad];
          }
        }
      }
    }
    double max = 0;
    for (double v : grid) {
      max = Math.max(max, v);
    }
    if (max <= 0) {
      return;
    }
    BufferedImage heat = new BufferedImage(gw, gh, BufferedImage.TYPE_INT_ARGB);
    for (int y = 0; y < gh; y++) {
      for (int x = 0; x < gw; x++) {
        double t = grid[y * gw + x] / max;
        if (t < 0.02) {
          continue;
        }
        Color c = sym.ramp(t);
        int a = (int) Math.round(255 * Math.min(1, 0.25 + t) * Math.max(sym.opacity, 0.5));
        heat.setRGB(x, y, (a << 24) | (c.getRGB() & 0xffffff));
      }
    }
    g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
    g.drawImage(heat, 0, 0, gw * cell, gh * cell, null);
  }

  // ---- labels ----------------------------------------------------------------------------------

  private boolean labelsVisible(Symbology.Labels l) {
    // Ground metres per pixel over paper metres per pixel (a pixel is 1/scale of a point).
    double denominator = view.metresPerPixel() / (0.0254 / 72.0 / s);
    double a = l.minScale;
    double b = l.maxScale;
    if (a > 0 && b > 0) {
      return denominator >= Math.min(a, b) && denominator <= Math.max(a, b);
    }
    if (a > 0) {
      return denominator <= a;
    }
    if (b > 0) {
      return denominator >= b;
    }
    return true;
  }

  /** A label as placed: its text, where its baseline starts and the box it covers, in pixels. */
  record PlacedLabel(String text, double x, double y, Rectangle2D box) {}

  // The labels of the last paint, in the order they were placed.
  private final List<PlacedLabel> placed = new ArrayList<>();

  List<PlacedLabel> placedLabels() {
    return placed;
  }

  /** The sides a label may take around its anchor, the asked-for side first. */
  private static final String[] AROUND = {
      "center", "above", "below", "right", "left", "upperRight", "upperLeft", "lowerRight", "lowerLeft"};

  /**
   * Labels in order of priority (the larger area first, else the earlier row), each on the first
   * free place around its feature: the asked-for side, then the others, then a line further out.
   * A label is kept inside the picture and never covers another label or a point's symbol; one
   * with no free place is left out, and a point keeps its symbol either way.
   */
  private void drawLabels(List<Feature> features, Symbology.Labels l) {
    Font font = MapImages.font(l.fontFamily, (float) (l.fontSize * s), l.bold, l.italic);
    g.setFont(font);
    FontMetrics fm = g.getFontMetrics();
    FontRenderContext frc = g.getFontRenderContext();
    LabelGrid index = new LabelGrid(view.width, view.height, 64);
    BasicStroke haloStroke = new BasicStroke((float) (l.haloWidth * s), BasicStroke.CAP_ROUND, BasicStroke.JOIN_ROUND);
    // The halo is drawn half outside the letters.
    double pad = l.halo ? l.haloWidth * s / 2 : 0;
    int count = features.size();
    String[] texts = new String[count];
    for (int i = 0; i < count; i++) {
      String text = labelText(features.get(i).label());
      if (text != null && !text.isEmpty() && view.world.intersects(features.get(i).geometry().getEnvelopeInternal())) {
        texts[i] = text;
      }
    }
    // The anchors (an area's interior point) cost the most and depend on nothing else: many are
    // found on several cores before the labels are placed in order.
    Coordinate[] anchors = new Coordinate[count];
    double[] areas = new double[count];
    java.util.stream.IntStream range = java.util.stream.IntStream.range(0, count);
    (count >= 2000 ? range.parallel() : range).forEach(i -> {
      if (texts[i] != null) {
        Geometry geom = features.get(i).geometry();
        anchors[i] = anchor(geom, view.world);
        areas[i] = geom.getDimension() == 2 ? geom.getArea() : 0;
      }
    });
    // Every point's symbol is in place before any label is.
    double[] radii = new double[count];
    for (int i = 0; i < count; i++) {
      Geometry geom = features.get(i).geometry();
      if (geom.getDimension() != 0 || geom.isEmpty()) {
        continue;
      }
      radii[i] = sym.renderer.equals("proportional") ? proportionalRadius(features.get(i).value()) : 4 * s;
      for (int k = 0; k < geom.getNumGeometries(); k++) {
        Coordinate c = geom.getGeometryN(k).getCoordinate();
        if (c != null) {
          double px = view.px(c.x);
          double py = view.py(c.y);
          index.add(new Rectangle2D.Double(px - radii[i], py - radii[i], 2 * radii[i], 2 * radii[i]));
        }
      }
    }
    Integer[] order = new Integer[count];
    for (int i = 0; i < count; i++) {
      order[i] = i;
    }
    Arrays.sort(order, (a, b) -> Double.compare(areas[b], areas[a]));
    placed.clear();
    double asc = fm.getAscent();
    double desc = fm.getDescent();
    double lineHeight = asc + desc;
    for (int i : order) {
      Feature f = features.get(i);
      String text = texts[i];
      Coordinate anchor = anchors[i];
      if (text == null || anchor == null) {
        continue;
      }
      double tw = MapImages.width(g, font, text);
      if (tw + 2 * pad > view.width || lineHeight + 2 * pad > view.height) {
        continue;
      }
      double x = view.px(anchor.x) + l.offsetX * s;
      double y = view.py(anchor.y) + l.offsetY * s;
      boolean area = f.geometry().getDimension() == 2;
      // A point's label keeps clear of its symbol.
      double gap = Math.max(3 * s, radii[i] + s);
      // An area's label sits on its interior point unless another side is asked for.
      String asked = area && l.placement.equals("right") ? "center" : l.placement;
      Rectangle2D box = null;
      for (int ring = 0; ring < 2 && box == null; ring++) {
        double far = gap + ring * lineHeight;
        for (int c = -1; c < AROUND.length && box == null; c++) {
          String side = c < 0 ? asked : AROUND[c];
          if (c >= 0 && (side.equals(asked) && ring == 0 || !area && side.equals("center"))) {
            continue;
          }
          double[] at = sideOf(side, x, y, far, tw, asc, desc);
          if (c < 0 && ring == 0 && side.equals("center") && area && l.offsetX == 0 && l.offsetY == 0) {
            insideAreaBox(f.geometry(), at, tw, asc, desc);
          }
          // Moved inside the picture, by no more than the label's own size.
          double bx = Math.max(pad, Math.min(at[0], view.width - pad - tw));
          double top = Math.max(pad, Math.min(at[1] - asc, view.height - pad - lineHeight));
          if (Math.abs(bx - at[0]) > tw || Math.abs(top - (at[1] - asc)) > lineHeight) {
            continue;
          }
          Rectangle2D candidate = new Rectangle2D.Double(bx - pad, top - pad, tw + 2 * pad, lineHeight + 2 * pad);
          if (!index.overlaps(candidate)) {
            box = candidate;
            placed.add(new PlacedLabel(text, bx, top + asc, candidate));
          }
        }
      }
      if (box == null) {
        continue;
      }
      index.add(box);
      PlacedLabel p = placed.get(placed.size() - 1);
      if (l.halo) {
        Shape outline = MapImages.outline(text, font, frc, p.x(), p.y());
        g.setColor(l.haloColor);
        g.setStroke(haloStroke);
        g.draw(outline);
        g.setColor(l.fontColor);
        g.fill(outline);
      } else {
        g.setColor(l.fontColor);
        MapImages.drawText(g, text, p.x(), p.y());
      }
    }
  }

  /** Where a label's baseline starts on one side of its anchor: {x, baseline}. */
  private static double[] sideOf(String side, double x, double y, double gap, double tw, double asc, double desc) {
    return switch (side) {
      case "left" -> new double[] {x - gap - tw, y + (asc - desc) / 2};
      case "above" -> new double[] {x - tw / 2, y - gap - desc};
      case "below" -> new double[] {x - tw / 2, y + gap + asc};
      case "center" -> new double[] {x - tw / 2, y + (asc - desc) / 2};
      case "upperLeft" -> new double[] {x - gap - tw, y - gap - desc};
      case "upperRight" -> new double[] {x + gap, y - gap - desc};
      case "lowerLeft" -> new double[] {x - gap - tw, y + gap + asc};
      case "lowerRight" -> new double[] {x + gap, y + gap + asc};
      default -> new double[] {x + gap, y + (asc - desc) / 2};
    };
  }

  /** A centred area label moved inside the area's box where the text fits in it. */
  private void insideAreaBox(Geometry geom, double[] at, double tw, double asc, double desc) {
    Envelope env = geom.getEnvelopeInternal();
    double x0 = view.px(env.getMinX());
    double x1 = view.px(env.getMaxX());
    double y0 = view.py(env.getMaxY());
    double y1 = view.py(env.getMinY());
    if (tw <= x1 - x0) {
      at[0] = Math.max(x0, Math.min(at[0], x1 - tw));
    }
    if (asc + desc <= y1 - y0) {
      at[1] = Math.max(y0 + asc, Math.min(at[1], y1 - desc));
    }
  }

  private static String labelText(Object v) {
    if (v == null) {
      return null;
    }
    return OrvaneFunctions.toStringValue(v);
  }

  private static Coordinate anchor(Geometry g, Envelope world) {
    if (g == null || g.isEmpty()) {
      return null;
    }
    if (g instanceof Point p) {
      return p.getCoordinate();
    }
    if (g.getDimension() == 2) {
      // An area that runs past the picture is labelled on its part in the picture.
      if (!world.contains(g.getEnvelopeInternal())) {
        try {
          Geometry shown = g.intersection(g.getFactory().toGeometry(world));
          if (!shown.isEmpty() && shown.getDimension() == 2) {
            return InteriorPointArea.getInteriorPoint(shown);
          }
        } catch (RuntimeException e) {
          // An area that cannot be cut keeps its own interior point.
        }
      }
      return InteriorPointArea.getInteriorPoint(g);
    }
    if (g instanceof LineString l) {
      return new LengthIndexedLine(l).extractPoint(l.getLength() / 2);
    }
    return g.getCentroid().getCoordinate();
  }

  /** A coarse grid of placed label boxes, so overlap tests stay cheap for many labels. */
  private static final class LabelGrid {
    private final int cell;
    private final int cols;
    private final int rows;
    private final List<List<Rectangle2D>> cells;

    LabelGrid(int w, int h, int cell) {
      this.cell = cell;
      cols = w / cell + 1;
      rows = h / cell + 1;
      cells = new ArrayList<>(cols * rows);
      for (int i = 0; i < cols * rows; i++) {
        cells.add(null);
      }
    }

    private int clampC(double x) {
      return Math.max(0, Math.min(cols - 1, (int) (x / cell)));
    }

    private int clampR(double y) {
      return Math.max(0, Math.min(rows - 1, (int) (y / cell)));
    }

    boolean overlaps(Rectangle2D r) {
      for (int cy = clampR(r.getMinY()); cy <= clampR(r.getMaxY()); cy++) {
        for (int cx = clampC(r.getMinX()); cx <= clampC(r.getMaxX()); cx++) {
          List<Rectangle2D> l = cells.get(cy * cols + cx);
          if (l != null) {
            for (Rectangle2D o : l) {
              if (o.intersects(r)) {
                return true;
              }
            }
          }
        }
      }
      return false;
    }

    void add(Rectangle2D r) {
      for (int cy = clampR(r.getMinY()); cy <= clampR(r.getMaxY()); cy++) {
        for (int cx = clampC(r.getMinX()); cx <= clampC(r.getMaxX()); cx++) {
          int i = cy * cols + cx;
          if (cells.get(i) == null) {
            cells.set(i, new ArrayList<>());
          }
          cells.get(i).add(r);
        }
      }
    }
  }

  // ---- legend ----------------------------------------------------------------------------------

  // Whether the legend lines are classes (not the layer's one swatch).
  private boolean classLegend;

  /** The legend lines of the features painted last (or whose styles legend() prepared). */
  List<MapDecorations.Entry> legendEntries() {
    List<String> texts = new ArrayList<>();
    List<Color> colors = new ArrayList<>();
    classLegend = true;
    if (sym.graduated() && breaks.length > 0) {
      double lo = minValue;
      for (int i = 0; i < breaks.length; i++) {
        texts.add(number(lo) + " – " + number(breaks[i]));
        colors.add(sym.classColor(i, breaks.length));
        lo = breaks[i];
      }
    } else if (sym.renderer.equals("categorized") && !categoryStyles.isEmpty()) {
      Map<String, String> labels = new HashMap<>();
      for (Symbology.Category c : sym.categories) {
        labels.put(c.value(), c.label());
      }
      for (Map.Entry<String, Style> e : categoryStyles.entrySet()) {
        texts.add(labels.getOrDefault(e.getKey(), e.getKey()));
        colors.add(e.getValue().fill());
      }
    } else if (sym.renderer.equals("heatmap")) {
      texts.add("Low");
      colors.add(sym.ramp(0.1));
      texts.add("High");
      colors.add(sym.ramp(1));
    } else if (sym.renderer.equals("proportional") && !sym.field.isEmpty()) {
      texts.add(number(minValue));
      colors.add(sym.fill);
      texts.add(number(maxValue));
      colors.add(sym.fill);
    } else {
      // A single symbol stands for the layer: its title names it.
      classLegend = false;
      texts.add(!sym.title.isEmpty() ? sym.title : sym.field.isEmpty() ? "Features" : sym.field);
      colors.add(sym.fill);
    }
    List<MapDecorations.Entry> out = new ArrayList<>();
    for (int i = 0; i < texts.size() && i < 16; i++) {
      // The swatch shows the colour a feature of the class shows on the white map.
      Color c = sym.renderer.equals("heatmap") ? colors.get(i) : withOpacity(colors.get(i));
      out.add(new MapDecorations.Entry(texts.get(i), MapDecorations.overWhite(c), sym.outline));
    }
    return out;
  }

  static String number(double d) {
    if (d == Math.rint(d) && Math.abs(d) < 1e15) {
      return Long.toString((long) d);
    }
    return new BigDecimal(d).round(new java.math.MathContext(4)).stripTrailingZeros().toPlainString();
  }
}
