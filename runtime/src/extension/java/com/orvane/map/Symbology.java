package com.orvane.map;

import java.awt.Color;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.ObjectMapper;

/** The symbology text of a map element: renderer, classification, ramp, symbol, categories, legend and labels. */
final class Symbology {
  String renderer = "single";
  String field = "";
  String classification = "quantile";
  int classes = 5;
  String colorRamp = "Blues";
  Color fill = parseColor("#26a69a", Color.GRAY);
  Color outline = parseColor("#00796b", Color.DARK_GRAY);
  double outlineWidth = 1.5;
  double opacity = 0.35;
  String shape = "circle";
  final List<Category> categories = new ArrayList<>();
  boolean showLegend;
  boolean showScaleBar;
  boolean showNorthArrow;
  boolean showCopyright;
  String copyright = "";
  Labels labels;
  /** The layers a map draws, in drawing order (the first at the bottom); one or none for a one-layer map. */
  final List<Layer> layers = new ArrayList<>();
  /** The title of the map's (first) layer, which its legend names; empty when unknown. */
  String title = "";

  /** One drawn layer: its legend title and whether its features count for the map's extent. */
  record Layer(String title, boolean extent) {}

  record Category(String value, String label, Color fill, Color outline) {}

  static final class Labels {
    boolean enabled;
    String field = "";
    String fontFamily = "SansSerif";
    double fontSize = 10;
    boolean bold;
    boolean italic;
    Color fontColor = Color.BLACK;
    boolean halo;
    Color haloColor = Color.WHITE;
    double haloWidth = 2;
    String placement = "right";
    double offsetX;
    double offsetY;
    boolean avoidOverlap;
    double minScale;
    double maxScale;
  }

  private static final ObjectMapper JSON = new ObjectMapper();

  /** The symbology of a JSON text; the defaults for an empty or unreadable text. */
  static Symbology parse(String json) {
    Symbology s = new Symbology();
    if (json == null || json.isBlank()) {
      return s;
    }
    JsonNode n;
    try {
      n = JSON.readTree(json);
    } catch (java.io.IOException e) {
      MapLog.line("symbology is not valid JSON; the default symbol is used");
      return s;
    }
    if (n == null || !n.isObject()) {
      return s;
    }
    s.renderer = text(n, "renderer", s.renderer).strip().toLowerCase(Locale.ROOT);
    s.field = text(n, "field", "").strip();
    s.classification = text(n, "classification", s.classification).strip().toLowerCase(Locale.ROOT);
    int classes = n.path("classes").asInt(s.classes);
    s.classes = classes <= 0 ? 5 : Math.max(2, Math.min(12, classes));
    s.colorRamp = text(n, "colorRamp", s.colorRamp).strip();
    JsonNode sym = n.path("singleSymbol");
    if (sym.isObject()) {
      s.fill = parseColor(text(sym, "fillColor", ""), s.fill);
      s.outline = parseColor(text(sym, "outlineColor", ""), s.outline);
      if (sym.has("outlineWidth")) {
        s.outlineWidth = Math.max(0, Math.min(20, sym.path("outlineWidth").asDouble(s.outlineWidth)));
      }
      if (sym.has("opacity")) {
        s.opacity = Math.max(0, Math.min(1, sym.path("opacity").asDouble(s.opacity)));
      }
      s.shape = text(sym, "shape", s.shape).strip().toLowerCase(Locale.ROOT);
    }
    for (JsonNode c : n.path("categories")) {
      String value = text(c, "value", "");
      String label = text(c, "label", "");
      Color f = c.hasNonNull("fillColor") && !text(c, "fillColor", "").isBlank() ? parseColor(text(c, "fillColor", ""), null) : null;
      Color o = c.hasNonNull("outlineColor") && !text(c, "outlineColor", "").isBlank() ? parseColor(text(c, "outlineColor", ""), null) : null;
      s.categories.add(new Category(value, label.isBlank() ? value : label, f, o));
    }
    s.showLegend = n.path("showLegend").asBoolean(false);
    s.showScaleBar = n.path("showScaleBar").asBoolean(false);
    s.showNorthArrow = n.path("showNorthArrow").asBoolean(false);
    s.showCopyright = n.path("showCopyright").asBoolean(false);
    s.copyright = text(n, "copyright", "").strip();
    for (JsonNode layer : n.path("layers")) {
      s.layers.add(new Layer(text(layer, "title", "").strip(), layer.path("extent").asBoolean(true)));
    }
    if (!s.layers.isEmpty()) {
      s.title = s.layers.get(0).title();
    }
    JsonNode l = n.path("labels");
    if (l.isObject()) {
      Labels lc = new Labels();
      lc.enabled = l.path("enabled").asBoolean(false);
      lc.field = text(l, "field", "").strip();
      lc.fontFamily = text(l, "fontFamily", lc.fontFamily);
      double fs = l.path("fontSize").asDouble(lc.fontSize);
      lc.fontSize = fs <= 0 ? 10 : Math.max(4, Math.min(72, fs));
      lc.bold = l.path("bold").asBoolean(false);
      lc.italic = l.path("italic").asBoolean(false);
      lc.fontColor = parseColor(text(l, "fontColor", ""), lc.fontColor);
      lc.halo = l.path("halo").asBoolean(false);
      lc.haloColor = parseColor(text(l, "haloColor", ""), lc.haloColor);
      double hw = l.path("haloWidth").asDouble(lc.haloWidth);
      lc.haloWidth = hw <= 0 ? 2 : Math.min(20, hw);
      lc.placement = text(l, "placement", lc.placement).strip();
      lc.offsetX = l.path("offsetX").asDouble(0);
      lc.offsetY = l.path("offsetY").asDouble(0);
      lc.avoidOverlap = l.path("avoidOverlap").asBoolean(false);
      lc.minScale = Math.max(0, l.path("minScale").asDouble(0));
      lc.maxScale = Math.max(0, l.path("maxScale").asDouble(0));
      s.labels = lc;
    }
    return s;
  }

  /** The title of layer i of a map: its own, else a plain "Layer n". */
  String layerTitle(int i) {
    String t = i < layers.size() ? layers.get(i).title() : "";
    return t.isEmpty() ? "Layer " + (i + 1) : t;
  }

  /**
   * The symbology one layer of a map draws with: the map's own for the classified layer, else a
   * plain outline; the map's labels only on the labelled layer. Legend and decorations belong to
   * the whole map and are drawn once, over every layer.
   */
  Symbology forLayer(boolean classified, boolean labelled) {
    Symbology s = new Symbology();
    if (classified) {
      s.renderer = renderer;
      s.field = field;
      s.classification = classification;
      s.classes = classes;
      s.colorRamp = colorRamp;
      s.fill = fill;
      s.outline = outline;
      s.outlineWidth = outlineWidth;
      s.opacity = opacity;
      s.shape = shape;
      s.categories.addAll(categories);
    } else {
      s.fill = new Color(0, 0, 0, 0);
      s.outline = PLAIN_OUTLINE;
      s.outlineWidth = 1;
    }
    s.labels = labelled ? labels : null;
    return s;
  }

  private static final Color PLAIN_OUTLINE = new Color(0x55, 0x55, 0x55);

  Labels activeLabels() {
    return labels != null && labels.enabled && !labels.field.isEmpty() ? labels : null;
  }

  boolean graduated() {
    return renderer.equals("graduated") || renderer.equals("choropleth");
  }

  private static String text(JsonNode n, String key, String fallback) {
    JsonNode v = n.get(key);
    return v == null || v.isNull() ? fallback : v.asText(fallback);
  }

  /** "#rrggbb" or "#rrggbbaa"; the fallback for anything else. */
  static Color parseColor(String s, Color fallback) {
    if (s == null) {
      return fallback;
    }
    String t = s.strip();
    if (t.startsWith("#")) {
      t = t.substring(1);
    }
    try {
      if (t.length() == 6) {
        return new Color(Integer.parseInt(t, 16));
      }
      if (t.length() == 8) {
        long v = Long.parseLong(t, 16);
        return new Color((int) (v >> 24) & 0xff, (int) (v >> 16) & 0xff, (int) (v >> 8) & 0xff, (int) v & 0xff);
      }
      if (t.length() == 3) {
        int r = Integer.parseInt(t.substring(0, 1), 16);
        int g = Integer.parseInt(t.substring(1, 2), 16);
        int b = Integer.parseInt(t.substring(2, 3), 16);
        return new Color(r * 17, g * 17, b * 17);
      }
    } catch (NumberFormatException e) {
      return fallback;
    }
    return fallback;
  }

  // ---- colour ramps ----------------------------------------------------------------------------

  private static final int[] BLUES = {0xdeebf7, 0xc6dbef, 0x9ecae1, 0x6baed6, 0x4292c6, 0x2171b5, 0x08519c, 0x08306b};
  private static final int[] GREENS = {0xe5f5e0, 0xc7e9c0, 0xa1d99b, 0x74c476, 0x41ab5d, 0x238b45, 0x006d2c, 0x00441b};
  private static final int[] REDS = {0xfee0d2, 0xfcbba1, 0xfc9272, 0xfb6a4a, 0xef3b2c, 0xcb181d, 0xa50f15, 0x67000d};
  private static final int[] VIRIDIS = {0x440154, 0x482878, 0x3e4989, 0x31688e, 0x26828e, 0x1f9e89, 0x35b779, 0x6ece58, 0xb5de2b, 0xfde725};
  private static final int[] SPECTRAL = {0x9e0142, 0xd53e4f, 0xf46d43, 0xfdae61, 0xfee08b, 0xffffbf, 0xe6f598, 0xabdda4, 0x66c2a5, 0x3288bd, 0x5e4fa2};

  private int[] stops() {
    return switch (colorRamp) {
      case "Greens" -> GREENS;
      case "Reds" -> REDS;
      case "Viridis" -> VIRIDIS;
      case "Spectral" -> SPECTRAL;
      default -> BLUES;
    };
  }

  /** The ramp's colour at t in [0, 1]. */
  Color ramp(double t) {
    int[] s = stops();
    double x = Math.max(0, Math.min(1, t)) * (s.length - 1);
    int i = (int) Math.floor(x);
    if (i >= s.length - 1) {
      return new Color(s[s.length - 1]);
    }
    double f = x - i;
    Color a = new Color(s[i]);
    Color b = new Color(s[i + 1]);
    return new Color((int) Math.round(a.getRed() + (b.getRed() - a.getRed()) * f),
        (int) Math.round(a.getGreen() + (b.getGreen() - a.getGreen()) * f),
        (int) Math.round(a.getBlue() + (b.getBlue() - a.getBlue()) * f));
  }

  /** The colour of class i of n. */
  Color classColor(int i, int n) {
    return ramp(n <= 1 ? 1 : (double) i / (n - 1));
  }
}
