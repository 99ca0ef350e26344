package com.orvane.map;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.FontFormatException;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.GraphicsEnvironment;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Iterator;
import java.util.List;
import java.util.Locale;
import java.util.Set;

import javax.imageio.ImageIO;
import javax.imageio.ImageReader;
import javax.imageio.stream.ImageInputStream;

/** Picture sizes, decoding of service pictures, the bundled fonts and the "Map unavailable" picture. */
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

  private static final String FONT_DIR = "/net/sf/jasperreports/fonts/dejavu/";
  private static Font[] sans;
  private static Font[] serif;
  private static Font[] mono;
  private static Set<String> systemFamilies;

  /** A font of the family at a size; DejaVu (bundled) for the generic and unknown families. */
  static synchronized Font font(String family, float size, boolean bold, boolean italic) {
    if (sans == null) {
      sans = load("DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSans-BoldOblique");
      serif = load("DejaVuSerif", "DejaVuSerif-Bold", "DejaVuSerif-Italic", "DejaVuSerif-BoldItalic");
      mono = load("DejaVuSansMono", "DejaVuSansMono-Bold", "DejaVuSansMono-Oblique", "DejaVuSansMono-BoldOblique");
    }
    int style = (bold ? 1 : 0) + (italic ? 2 : 0);
    String f = family == null ? "" : family.strip().toLowerCase(Locale.ROOT);
    Font[] set = sans;
    if (f.equals("serif") || f.contains("dejavu serif") || f.startsWith("times")) {
      set = serif;
    } else if (f.equals("monospaced") || f.contains("mono") || f.startsWith("courier")) {
      set = mono;
    } else if (!f.isEmpty() && !f.equals("sansserif") && !f.startsWith("dejavu") && systemFamilies().contains(f)) {
      return new Font(family.strip(), (bold ? Font.BOLD : 0) | (italic ? Font.ITALIC : 0), 1).deriveFont(size);
    }
    Font base = set[style] != null ? set[style] : set[0];
    if (base == null) {
      return new Font(Font.SANS_SERIF, (bold ? Font.BOLD : 0) | (italic ? Font.ITALIC : 0), 1).deriveFont(size);
    }
    return base.deriveFont(size);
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

  private static Font[] load(String... names) {
    Font[] out = new Font[names.length];
    for (int i = 0; i < names.length; i++) {
      try (InputStream in = MapImages.class.getResourceAsStream(FONT_DIR + names[i] + ".ttf")) {
        if (in != null) {
          out[i] = Font.createFont(Font.TRUETYPE_FONT, in);
        }
      } catch (IOException | FontFormatException e) {
        out[i] = null;
      }
    }
    return out;
  }

  // ---- the picture of a map that could not be drawn ---------------------------------------------

  interface Drawing {
    BufferedImage draw() throws MapHttp.MapException, MapSql.MarkerException;
  }

  /** The drawing, or the picture that says why it failed; a map never fails the fill. */
  static BufferedImage safely(int w, int h, Drawing d) {
    try {
      return d.draw();
    } catch (MapHttp.MapException | MapSql.MarkerException e) {
      return unavailable(w, h, e.getMessage());
    } catch (RuntimeException | OutOfMemoryError e) {
      return unavailable(w, h, "the map could not be drawn: " + e.getClass().getSimpleName());
    }
  }

  /** A picture that says why the map is missing; the reason is also logged. */
  static BufferedImage unavailable(int w, int h, String reason) {
    String text = "Map unavailable: " + reason;
    MapLog.line(text);
    int[] px = pixelSize(w <= 0 ? 400 : w, h <= 0 ? 300 : h);
    BufferedImage img = new BufferedImage(px[0], px[1], BufferedImage.TYPE_INT_RGB);
    Graphics2D g = img.createGraphics();
    try {
      g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
      g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
      g.setColor(new Color(0xF2, 0xF2, 0xF2));
      g.fillRect(0, 0, px[0], px[1]);
      g.setColor(new Color(0xB0, 0xB0, 0xB0));
      g.setStroke(new BasicStroke(2f));
      g.drawRect(1, 1, px[0] - 3, px[1] - 3);
      float size = Math.max(10f, Math.min(28f, px[0] / 30f));
      g.setFont(font("SansSerif", size, false, false));
      g.setColor(new Color(0x55, 0x55, 0x55));
      FontMetrics fm = g.getFontMetrics();
      List<String> lines = wrap(text, fm, px[0] - 24);
      int lh = fm.getHeight();
      int y = Math.max(fm.getAscent() + 4, (px[1] - lh * lines.size()) / 2 + fm.getAscent());
      for (String line : lines) {
        g.drawString(line, Math.max(12, (px[0] - fm.stringWidth(line)) / 2), y);
        y += lh;
      }
    } finally {
      g.dispose();
    }
    return img;
  }

  private static List<String> wrap(String text, FontMetrics fm, int width) {
    List<String> lines = new ArrayList<>();
    StringBuilder cur = new StringBuilder();
    for (String word : Arrays.asList(text.split(" "))) {
      String next = cur.length() == 0 ? word : cur + " " + word;
      if (fm.stringWidth(next) > width && cur.length() > 0) {
        lines.add(cur.toString());
        cur = new StringBuilder(word);
      } else {
        cur = new StringBuilder(next);
      }
    }
    if (cur.length() > 0) {
      lines.add(cur.toString());
    }
    return lines;
  }
}
