package com.orvane.map;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.GraphicsEnvironment;
import java.awt.RenderingHints;
import java.awt.Shape;
import java.awt.font.FontRenderContext;
import java.awt.font.TextAttribute;
import java.awt.font.TextLayout;
import java.awt.geom.AffineTransform;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.text.AttributedString;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.Iterator;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

import javax.imageio.ImageIO;
import javax.imageio.ImageReader;
import javax.imageio.stream.ImageInputStream;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.fonts.FontFamily;
import net.sf.jasperreports.engine.fonts.FontSet;
import net.sf.jasperreports.engine.fonts.FontSetInfo;
import net.sf.jasperreports.engine.fonts.FontUtil;

import com.orvane.print.ReportFontNames;

/** Picture sizes, decoding of service pictures, the report fonts and the "Map unavailable" picture. */
final class MapImages {
  private MapImages() {}

  static final int MAX_SIDE = 2048;
  // Service pictures larger than this are refused before their pixels are decoded.
  static final int MAX_DECODE_SIDE = 4096;
  static final long MAX_DECODE_PIXELS = 16L * 1024 * 1024;

  /** Twice the element size, each side at most 2048 px, keeping the shape. */
  static int[] pixelSize(int w, int h) {
    int pw = Math.max(1, w) * 2;
    int ph = Math.max(1, h) * 2;
    double f = Math.min(1.0, Math.min((double) MAX_SIDE / pw, (double) MAX_SIDE / ph));
    return new int[] {Math.max(1, (int) Math.round(pw * f)), Math.max(1, (int) Math.round(ph * f))};
  }

  static BufferedImage decode(byte[] body) throws MapHttp.MapException {
    try (ImageInputStream in = ImageIO.createImageInputStream(new ByteArrayInputStream(body))) {
      Iterator<ImageReader> readers = in == null ? null : ImageIO.getImageReaders(in);
      if (readers == null || !readers.hasNext()) {
        throw new MapHttp.MapException("the service did not return a picture it could read");
      }
      ImageReader r = readers.next();
      try {
        r.setInput(in, true, true);
        int w = r.getWidth(0);
        int h = r.getHeight(0);
        if (w <= 0 || h <= 0 || w > MAX_DECODE_SIDE || h > MAX_DECODE_SIDE || (long) w * h > MAX_DECODE_PIXELS) {
          throw new MapHttp.MapException("the service picture is too large (" + w + " × " + h + " px)");
        }
        BufferedImage img = r.read(0);
        if (img == null) {
          throw new MapHttp.MapException("the service did not return a picture it could read");
        }
        return img;
      } finally {
        r.dispose();
      }
    } catch (IOException | RuntimeException e) {
      throw new MapHttp.MapException("the service picture could not be decoded: " + e.getMessage());
    }
  }

  // ---- fonts -----------------------------------------------------------------------------------

  private static final Map<String, Font> BASES = new HashMap<>();
  private static List<Font> fallbacks;
  private static Set<String> systemFamilies;

  /**
   * A font of the family at a size: the report fonts' face of that family (of a font set, its first
   * family), a family of the system's own fonts as itself, the bundled sans-serif for any other.
   */
  static synchronized Font font(String family, float size, boolean bold, boolean italic) {
    int style = (bold ? Font.BOLD : 0) | (italic ? Font.ITALIC : 0);
    String name = family == null ? "" : family.strip();
    Font base = BASES.computeIfAbsent(name.toLowerCase(Locale.ROOT) + "\u0000" + style, k -> resolve(name, style));
    return base.deriveFont(size);
  }

  private static Font resolve(String name, int style) {
    String low = name.toLowerCase(Locale.ROOT);
    String family = reportFamily(ReportFontNames.of(DefaultJasperReportsContext.getInstance(), name));
    if (family == null) {
      if (low.startsWith("times")) {
        family = reportFamily(ReportFontNames.SERIF);
      } else if (low.contains("mono") || low.startsWith("courier")) {
        family = reportFamily(ReportFontNames.MONO);
      } else if (!low.isEmpty() && systemFamilies().contains(low)) {
        return new Font(name, style, 1);
      } else {
        family = reportFamily(ReportFontNames.SANS);
      }
    }
    Font f = family == null ? null
        : FontUtil.getInstance(DefaultJasperReportsContext.getInstance()).getAwtFontFromBundles(family, style, 1f, null, true);
    return f != null ? f : new Font(Font.SANS_SERIF, style, 1);
  }

  /** The report fonts' family that prints the name (ignoring case): a family, or a font set's first one. */
  private static String reportFamily(String name) {
    JasperReportsContext context = DefaultJasperReportsContext.getInstance();
    for (FontFamily f : context.getExtensions(FontFamily.class)) {
      if (f.getName() != null && f.getName().equalsIgnoreCase(name)) {
        return f.getName();
      }
    }
    for (FontSet s : context.getExtensions(FontSet.class)) {
      if (s.getName() != null && s.getName().equalsIgnoreCase(name)) {
        FontSetInfo info = FontUtil.getInstance(context).getFontSetInfo(s.getName(), null, true);
        if (info != null && info.getPrimaryFamily() != null) {
          return info.getPrimaryFamily().getFontFamily().getName();
        }
      }
    }
    return null;
  }

  private static Set<String> systemFamilies() {
    if (systemFamilies == null) {
      Set<String> s = new HashSet<>();
      try {
        for (String n : GraphicsEnvironment.getLocalGraphicsEnvironment().getAvailableFontFamilyNames(Locale.ROOT)) {
          s.add(n.toLowerCase(Locale.ROOT));
        }
      } catch (RuntimeException | Error e) {
        // no system fonts: the bundled ones serve
      }
      systemFamilies = s;
    }
    return systemFamilies;
  }

  /** The regular face of every report font family, in their order: what draws the characters a font lacks. */
  private static synchronized List<Font> fallbacks() {
    if (fallbacks == null) {
      List<Font> list = new ArrayList<>();
      for (FontFamily f : DefaultJasperReportsContext.getInstance().getExtensions(FontFamily.class)) {
        Font font = f.getNormalFace() == null ? null : f.getNormalFace().getFont();
        if (font != null) {
          list.add(font);
        }
      }
      fallbacks = list;
    }
    return fallbacks;
  }

  /** The text laid out as fallbackRuns gives it; null when the font draws the whole text itself. */
  static TextLayout fallbackLayout(String text, Font font, FontRenderContext frc) {
    if (text.isEmpty() || font.canDisplayUpTo(text) < 0) {
      return null;
    }
    return new TextLayout(fallbackRuns(text, font).getIterator(), frc);
  }

  /**
   * The text in runs of fonts: a run of one script the font cannot draw whole in the first report
   * font that draws all of it (so that a word of Arabic script comes from one face and joins);
   * else each character the font lacks in the first report font that has it (at the font's size
   * and style), or as "\uFFFD" in the font when none has it.
   */
  static AttributedString fallbackRuns(String text, Font font) {
    StringBuilder shown = new StringBuilder(text.length());
    List<Font> runFonts = new ArrayList<>();
    List<Integer> runEnds = new ArrayList<>();
    Map<Font, Font> sized = new HashMap<>();
    Font[] whole = new Font[text.length()];
    for (int start = 0; start < text.length(); ) {
      int end = scriptRunEnd(text, start);
      String run = text.substring(start, end);
      if (font.canDisplayUpTo(run) >= 0) {
        for (Font fb : fallbacks()) {
          if (fb.canDisplayUpTo(run) < 0) {
            java.util.Arrays.fill(whole, start, end, sized.computeIfAbsent(fb, b -> b.deriveFont(font.getStyle(), font.getSize2D())));
            break;
          }
        }
      }
      start = end;
    }
    for (int i = 0; i < text.length(); ) {
      int cp = text.codePointAt(i);
      Font f = whole[i] != null ? whole[i] : font;
      i += Character.charCount(cp);
      if (f == font && !font.canDisplay(cp)) {
        f = null;
        for (Font fb : fallbacks()) {
          if (fb.canDisplay(cp)) {
            f = sized.computeIfAbsent(fb, b -> b.deriveFont(font.getStyle(), font.getSize2D()));
            break;
          }
        }
        if (f == null) {
          f = font;
          cp = font.canDisplay(REPLACEMENT) ? REPLACEMENT : '?';
        }
      }
      if (runFonts.isEmpty() || runFonts.get(runFonts.size() - 1) != f) {
        runFonts.add(f);
        runEnds.add(0);
      }
      shown.appendCodePoint(cp);
      runEnds.set(runEnds.size() - 1, shown.length());
    }
    AttributedString runs = new AttributedString(shown.toString());
    int from = 0;
    for (int r = 0; r < runFonts.size(); r++) {
      runs.addAttribute(TextAttribute.FONT, runFonts.get(r), from, runEnds.get(r));
      from = runEnds.get(r);
    }
    return runs;
  }

  private static final char REPLACEMENT = '\uFFFD';

  /** The end of the run of one script from start: common and inherited characters join it. */
  private static int scriptRunEnd(String text, int start) {
    Character.UnicodeScript script = null;
    int i = start;
    while (i < text.length()) {
      int cp = text.codePointAt(i);
      Character.UnicodeScript s = Character.UnicodeScript.of(cp);
      if (s != Character.UnicodeScript.COMMON && s != Character.UnicodeScript.INHERITED
          && s != Character.UnicodeScript.UNKNOWN) {
        if (script == null) {
          script = s;
        } else if (s != script) {
          break;
        }
      }
      i += Character.charCount(cp);
    }
    return i;
  }

  /** The text's width in the font, as drawText draws it. */
  static double width(Graphics2D g, Font font, String text) {
    TextLayout l = fallbackLayout(text, font, g.getFontRenderContext());
    return l == null ? g.getFontMetrics(font).stringWidth(text) : l.getAdvance();
  }

  /** Draws the text in the graphics' font, its baseline starting at (x, y). */
  static void drawText(Graphics2D g, String text, double x, double y) {
    TextLayout l = fallbackLayout(text, g.getFont(), g.getFontRenderContext());
    if (l == null) {
      g.drawString(text, (float) x, (float) y);
    } else {
      l.draw(g, (float) x, (float) y);
    }
  }

  /** The outline of the text as drawText draws it at (x, y). */
  static Shape outline(String text, Font font, FontRenderContext frc, double x, double y) {
    TextLayout l = fallbackLayout(text, font, frc);
    if (l == null) {
      l = new TextLayout(text, font, frc);
    }
    return l.getOutline(AffineTransform.getTranslateInstance(x, y));
  }

  // ---- the picture of a map that could not be drawn ---------------------------------------------

  interface Drawing {
    BufferedImage draw() throws MapHttp.MapException, MapSql.MarkerException;
  }

  /**
   * Why the map just drawn in this fill could not be drawn ("Map unavailable: " and the reason),
   * or null when it was drawn; read once. The report prints it as text over the map's frame, where
   * a reader can read the whole of it (the server's address and what went wrong).
   */
  static String message() {
    return MapFill.current().takeFailure();
  }

  /** The drawing, or the picture of a map that could not be drawn; a map never fails the fill. */
  static BufferedImage safely(int w, int h, Drawing d) {
    MapFill.current().takeFailure();
    try {
      return d.draw();
    } catch (MapHttp.MapException | MapSql.MarkerException e) {
      return unavailable(w, h, e.getMessage());
    } catch (RuntimeException | OutOfMemoryError e) {
      return unavailable(w, h, "the map could not be drawn: " + e.getClass().getSimpleName());
    }
  }

  /**
   * The frame of a map that could not be drawn; the reason is logged and kept for message(),
   * through which the report prints it over the frame as text.
   */
  static BufferedImage unavailable(int w, int h, String reason) {
    String text = "Map unavailable: " + reason;
    MapLog.line(text);
    MapFill.current().fail(text);
    int[] px = pixelSize(w <= 0 ? 400 : w, h <= 0 ? 300 : h);
    BufferedImage img = new BufferedImage(px[0], px[1], BufferedImage.TYPE_INT_RGB);
    Graphics2D g = img.createGraphics();
    try {
      g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
      g.setColor(new Color(0xF2, 0xF2, 0xF2));
      g.fillRect(0, 0, px[0], px[1]);
      g.setColor(new Color(0xB0, 0xB0, 0xB0));
      g.setStroke(new BasicStroke(2f));
      g.drawRect(1, 1, px[0] - 3, px[1] - 3);
    } finally {
      g.dispose();
    }
    return img;
  }
}
