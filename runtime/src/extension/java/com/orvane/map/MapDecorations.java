package com.orvane.map;

import java.awt.AlphaComposite;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.Image;
import java.awt.RenderingHints;
import java.awt.geom.Path2D;
import java.awt.geom.Rectangle2D;
import java.awt.image.BufferedImage;
import java.util.List;
import java.util.Locale;

/**
 * Legends, scale bars and north arrows: drawn inside a map picture, and as pictures of their
 * own for the legend, scale bar and north arrow elements linked to a map.
 */
public final class MapDecorations {
  private MapDecorations() {}

  /**
   * One legend line: a class with its label and the colour its features show; a heading when it
   * has no fill; a title over a picture of the service's own legend when it has a picture.
   */
  record Entry(String label, Color fill, Color outline, BufferedImage picture) {
    Entry(String label, Color fill, Color outline) {
      this(label, fill, outline, null);
    }

    static Entry heading(String label) {
      return new Entry(label, null, null, null);
    }
  }

  /** A scale bar: its length in points and the round ground length it stands for. */
  record Bar(double lengthPt, double value, String unit) {
    String label() {
      return MapPainter.number(value) + " " + unit;
    }
  }

  static Color overWhite(Color c) {
    double a = c.getAlpha() / 255.0;
    return new Color((int) Math.round(c.getRed() * a + 255 * (1 - a)), (int) Math.round(c.getGreen() * a + 255 * (1 - a)),
        (int) Math.round(c.getBlue() * a + 255 * (1 - a)));
  }

  // ---- the elements' pictures ---------------------------------------------------------------------

  /** The legend of the map the layout describes, in a picture of w x h points. */
  public static Image legend(MapLayout layout, int w, int h, String title, String fontFamily, double fontSize, boolean bold,
      String color, String background) {
    return picture(w, h, background, (g, s, pw, ph) -> {
      Color text = Symbology.parseColor(color, Color.BLACK);
      double size = fontSize > 0 ? fontSize : 9;
      Font font = MapImages.font(fontFamily, (float) (size * s), false, false);
      Font titleFont = MapImages.font(fontFamily, (float) (size * s), bold, false);
      String t = title == null || title.isBlank() ? null : title.strip();
      double pad = 4 * s;
      g.clip(new Rectangle2D.Double(pad, pad, pw - 2 * pad, ph - 2 * pad));
      List<Entry> entries = layout == null ? List.of() : layout.legend();
      double k = pictureScale(g, entries, t, titleFont, font, s, pw - 2 * pad, ph - 2 * pad);
      drawLegend(g, pad, pad, entries, t, titleFont, font, text, s, k);
    });
  }

  /** A scale bar for the map the layout describes, in the units ("metric" or "imperial"), at most w points long. */
  public static Image scaleBar(MapLayout layout, int w, int h, String units, String fontFamily, double fontSize, String color,
      String background) {
    return picture(w, h, background, (g, s, pw, ph) -> {
      if (layout == null || !(layout.metresPerPoint > 0)) {
        return;
      }
      double pad = 3 * s;
      Bar bar = bar(layout.metresPerPoint, (pw - 2 * pad) / s, units);
      if (bar == null) {
        return;
      }
      Font font = MapImages.font(fontFamily, (float) ((fontSize > 0 ? Math.min(fontSize, 9) : 8) * s), false, false);
      double[] size = scaleBarSize(g, bar, font, s);
      drawScaleBar(g, pad, Math.max(0, (ph - size[1]) / 2), bar, font, Symbology.parseColor(color, Color.BLACK), s);
    });
  }

  /** A north arrow with "N" over it; the maps keep north up. */
  public static Image northArrow(int w, int h, String fontFamily, double fontSize, String color, String background) {
    return picture(w, h, background, (g, s, pw, ph) -> {
      double side = Math.min(pw, ph);
      Font font = MapImages.font(fontFamily, (float) Math.min(side * 0.34, (fontSize > 0 ? fontSize : 10) * s * 1.2), true, false);
      drawNorthArrow(g, (pw - side) / 2, (ph - side) / 2, side, side, font, Symbology.parseColor(color, Color.BLACK));
    });
  }

  private interface Drawing {
    void draw(Graphics2D g, double scale, double width, double height);
  }

  private static Image picture(int w, int h, String background, Drawing d) {
    int[] px = MapImages.pixelSize(w <= 0 ? 100 : w, h <= 0 ? 40 : h);
    BufferedImage img = new BufferedImage(px[0], px[1], BufferedImage.TYPE_INT_ARGB);
    Graphics2D g = img.createGraphics();
    try {
      g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
      g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
      g.setRenderingHint(RenderingHints.KEY_STROKE_CONTROL, RenderingHints.VALUE_STROKE_PURE);
      Color bg = background == null || background.isBlank() || background.strip().toLowerCase(Locale.ROOT).equals("transparent")
          ? null : Symbology.parseColor(background, null);
      if (bg != null) {
        g.setColor(bg);
        g.fillRect(0, 0, px[0], px[1]);
      }
      d.draw(g, (double) px[0] / Math.max(1, w <= 0 ? 100 : w), px[0], px[1]);
    } catch (RuntimeException e) {
      MapLog.line("map decoration could not be drawn: " + e.getClass().getSimpleName());
    } finally {
      g.dispose();
    }
    return img;
  }

  // ---- inside a map picture ------------------------------------------------------------------------

  /** The legend in a box at the picture's lower right; a service's pictures at most half the map wide and high. */
  static void drawLegendBox(Graphics2D g, MapPainter.View view, List<Entry> entries, String title) {
    double s = view.scale;
    Font font = MapImages.font("SansSerif", (float) (8 * s), false, false);
    double pad = 4 * s;
    double k = pictureScale(g, entries, title, font, font, s, view.width * 0.5, view.height * 0.5);
    double[] size = legendSize(g, entries, title, font, font, s, k);
    double bw = size[0] + 2 * pad;
    double bh = size[1] + 2 * pad;
    double x0 = view.width - bw - 6 * s;
    double y0 = view.height - bh - 6 * s;
    g.setComposite(AlphaComposite.SrcOver);
    g.setColor(new Color(255, 255, 255, 220));
    g.fill(new Rectangle2D.Double(x0, y0, bw, bh));
    g.setColor(new Color(0x80, 0x80, 0x80));
    g.setStroke(new BasicStroke((float) (0.5 * s)));
    g.draw(new Rectangle2D.Double(x0, y0, bw, bh));
    drawLegend(g, x0 + pad, y0 + pad, entries, title, font, font, Color.BLACK, s, k);
  }

  /**
   * The copyright, scale bar and north arrow the symbology asks for, over a map picture of the
   * view; credited when a basemap wrote its credit along the bottom edge.
   */
  static void drawOver(Graphics2D g, MapPainter.View view, Symbology sym, boolean credited) {
    double s = view.scale;
    double margin = 6 * s;
    double bottom = view.height - margin;
    if (credited) {
      // Above the basemap's credit line.
      g.setFont(MapImages.font("SansSerif", (float) (6 * s), false, false));
      bottom -= g.getFontMetrics().getHeight() + 2;
    }
    if (sym.showCopyright && !sym.copyright.isEmpty()) {
      Font f = MapImages.font("SansSerif", (float) (6 * s), false, false);
      g.setFont(f);
      FontMetrics fm = g.getFontMetrics();
      double w = MapImages.width(g, f, sym.copyright) + 4 * s;
      double h = fm.getHeight() + 2 * s;
      g.setColor(new Color(255, 255, 255, 190));
      g.fill(new Rectangle2D.Double(margin, bottom - h, w, h));
      g.setColor(new Color(0x33, 0x33, 0x33));
      MapImages.drawText(g, sym.copyright, margin + 2 * s, bottom - s - fm.getDescent());
      bottom -= h + 2 * s;
    }
    if (sym.showScaleBar) {
      double widthPt = view.width / s;
      double maxPt = Math.max(40, Math.min(widthPt / 3, 160));
      Bar bar = bar(view.metresPerPixel() * s, maxPt, "metric");
      if (bar != null) {
        Font f = MapImages.font("SansSerif", (float) (7 * s), false, false);
        double[] size = scaleBarSize(g, bar, f, s);
        double pad = 3 * s;
        double x0 = margin;
        double y0 = bottom - size[1] - 2 * pad;
        g.setColor(new Color(255, 255, 255, 200));
        g.fill(new Rectangle2D.Double(x0, y0, size[0] + 2 * pad, size[1] + 2 * pad));
        drawScaleBar(g, x0 + pad, y0 + pad, bar, f, Color.BLACK, s);
      }
    }
    if (sym.showNorthArrow) {
      double size = Math.max(18, Math.min(32, Math.min(view.width, view.height) / s / 8)) * s;
      Font f = MapImages.font("SansSerif", (float) (size * 0.4), true, false);
      double x0 = view.width - margin - size;
      double y0 = margin;
      g.setColor(new Color(255, 255, 255, 200));
      g.fill(new Rectangle2D.Double(x0, y0, size, size));
      drawNorthArrow(g, x0, y0, size, size, f, Color.BLACK);
    }
  }

  // ---- legend -------------------------------------------------------------------------------------

  private static double swatch(FontMetrics fm, double s) {
    return Math.max(10 * s, fm.getAscent() * 0.9);
  }

  /** Width and height of a legend block, in pixels, its pictures drawn at k pixels per picture pixel. */
  static double[] legendSize(Graphics2D g, List<Entry> entries, String title, Font titleFont, Font font, double s, double k) {
    FontMetrics fm = g.getFontMetrics(font);
    double sw = swatch(fm, s);
    double lh = Math.max(fm.getHeight(), sw + 2 * s);
    double w = 0;
    double h = 0;
    if (title != null) {
      FontMetrics tm = g.getFontMetrics(titleFont);
      w = MapImages.width(g, titleFont, title);
      h = tm.getHeight() + s;
    }
    for (Entry e : entries) {
      if (e.fill() == null) {
        w = Math.max(w, MapImages.width(g, font, e.label()));
      } else {
        w = Math.max(w, sw + 4 * s + MapImages.width(g, font, e.label()));
      }
      h += lh;
      if (e.picture() != null) {
        w = Math.max(w, e.picture().getWidth() * k);
        h += e.picture().getHeight() * k + s;
      }
    }
    return new double[] {w, h};
  }

  /**
   * The pixels per picture pixel at which the legend's pictures fit in maxW x maxH: the map's
   * own scale (a service's legend is drawn for the screen, one pixel a point), less when needed.
   */
  static double pictureScale(Graphics2D g, List<Entry> entries, String title, Font titleFont, Font font, double s, double maxW,
      double maxH) {
    double picW = 0;
    double picH = 0;
    for (Entry e : entries) {
      if (e.picture() != null) {
        picW = Math.max(picW, e.picture().getWidth());
        picH += e.picture().getHeight();
      }
    }
    if (picW == 0) {
      return s;
    }
    double text = legendSize(g, entries, title, titleFont, font, s, 0)[1];
    double k = Math.min(s, maxW / picW);
    if (maxH - text > 0) {
      k = Math.min(k, (maxH - text) / picH);
    }
    return Math.max(k, 0.05 * s);
  }

  static void drawLegend(Graphics2D g, double x, double y, List<Entry> entries, String title, Font titleFont, Font font, Color text,
      double s, double k) {
    FontMetrics fm = g.getFontMetrics(font);
    double sw = swatch(fm, s);
    double lh = Math.max(fm.getHeight(), sw + 2 * s);
    if (title != null) {
      g.setFont(titleFont);
      FontMetrics tm = g.getFontMetrics();
      g.setColor(text);
      MapImages.drawText(g, title, x, y + tm.getAscent());
      y += tm.getHeight() + s;
    }
    g.setFont(font);
    g.setStroke(new BasicStroke((float) (0.5 * s)));
    float base = (float) ((lh + fm.getAscent() - fm.getDescent()) / 2);
    for (Entry e : entries) {
      if (e.fill() == null) {
        g.setColor(text);
        MapImages.drawText(g, e.label(), x, y + base);
      } else {
        Rectangle2D box = new Rectangle2D.Double(x, y + (lh - sw) / 2, sw, sw);
        g.setColor(e.fill());
        g.fill(box);
        g.setColor(e.outline());
        g.draw(box);
        g.setColor(text);
        MapImages.drawText(g, e.label(), x + sw + 4 * s, y + base);
      }
      y += lh;
      if (e.picture() != null) {
        double pw = e.picture().getWidth() * k;
        double ph = e.picture().getHeight() * k;
        Object hint = g.getRenderingHint(RenderingHints.KEY_INTERPOLATION);
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        g.drawImage(e.picture(), (int) Math.round(x), (int) Math.round(y), (int) Math.round(pw), (int) Math.round(ph), null);
        if (hint != null) {
          g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, hint);
        }
        y += ph + s;
      }
    }
  }

  // ---- scale bar ------------------------------------------------------------------------------------

  /**
   * The longest round length (1, 2 or 5 times a power of ten, in m or km, ft or mi) that fits
   * in maxPt points at metresPerPoint; null when there is no scale.
   */
  static Bar bar(double metresPerPoint, double maxPt, String units) {
    if (!(metresPerPoint > 0) || Double.isInfinite(metresPerPoint) || !(maxPt > 0)) {
      return null;
    }
    double ground = metresPerPoint * maxPt;
    boolean imperial = units != null && units.strip().toLowerCase(Locale.ROOT).equals("imperial");
    String unit;
    double unitMetres;
    if (imperial) {
      boolean miles = ground >= 1609.344;
      unit = miles ? "mi" : "ft";
      unitMetres = miles ? 1609.344 : 0.3048;
    } else {
      boolean km = ground >= 1000;
      unit = km ? "km" : "m";
      unitMetres = km ? 1000 : 1;
    }
    double v = ground / unitMetres;
    double p = Math.pow(10, Math.floor(Math.log10(v)));
    double nice = v >= 5 * p ? 5 * p : v >= 2 * p ? 2 * p : p;
    // Powers of ten below one come out as 0.30000000000000004 and the like.
    nice = Double.parseDouble(String.format(Locale.ROOT, "%.12g", nice));
    return new Bar(nice * unitMetres / metresPerPoint, nice, unit);
  }

  static double[] scaleBarSize(Graphics2D g, Bar bar, Font font, double s) {
    FontMetrics fm = g.getFontMetrics(font);
    return new double[] {bar.lengthPt() * s, 4 * s + 2 * s + fm.getAscent() + fm.getDescent()};
  }

  /** The bar from x: two halves, the first filled, with the length's label under its right end. */
  static void drawScaleBar(Graphics2D g, double x, double y, Bar bar, Font font, Color c, double s) {
    double len = bar.lengthPt() * s;
    double th = 4 * s;
    // The outline lies inside the bar, so the bar's ink is exactly its length.
    double lw = Math.max(1, 0.75 * s);
    g.setStroke(new BasicStroke((float) lw));
    g.setColor(Color.WHITE);
    g.fill(new Rectangle2D.Double(x, y, len, th));
    g.setColor(c);
    g.fill(new Rectangle2D.Double(x, y, len / 2, th));
    g.draw(new Rectangle2D.Double(x + lw / 2, y + lw / 2, len - lw, th - lw));
    g.setFont(font);
    FontMetrics fm = g.getFontMetrics();
    float base = (float) (y + th + 2 * s + fm.getAscent());
    g.drawString("0", (float) x, base);
    String label = bar.label();
    g.drawString(label, (float) (x + len - fm.stringWidth(label)), base);
  }

  // ---- north arrow ----------------------------------------------------------------------------------

  static void drawNorthArrow(Graphics2D g, double x, double y, double w, double h, Font font, Color c) {
    g.setFont(font);
    FontMetrics fm = g.getFontMetrics();
    double textH = fm.getAscent();
    double cx = x + w / 2;
    g.setColor(c);
    g.drawString("N", (float) (cx - fm.stringWidth("N") / 2.0), (float) (y + textH));
    double top = y + textH + h * 0.06;
    double bottom = y + h * 0.96;
    double half = Math.min(w * 0.25, (bottom - top) * 0.3);
    double notch = bottom - (bottom - top) * 0.2;
    Path2D left = new Path2D.Double();
    left.moveTo(cx, top);
    left.lineTo(cx - half, bottom);
    left.lineTo(cx, notch);
    left.closePath();
    Path2D right = new Path2D.Double();
    right.moveTo(cx, top);
    right.lineTo(cx + half, bottom);
    right.lineTo(cx, notch);
    right.closePath();
    g.fill(left);
    g.setColor(Color.WHITE);
    g.fill(right);
    g.setColor(c);
    g.setStroke(new BasicStroke((float) Math.max(1, w / 40), BasicStroke.CAP_ROUND, BasicStroke.JOIN_ROUND));
    g.draw(left);
    g.draw(right);
  }
}
