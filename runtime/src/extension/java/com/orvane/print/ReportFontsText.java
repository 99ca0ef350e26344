package com.orvane.print;

import java.awt.Font;
import java.awt.font.FontRenderContext;
import java.awt.font.TextAttribute;
import java.awt.font.TextLayout;
import java.text.AttributedCharacterIterator;
import java.text.AttributedCharacterIterator.Attribute;
import java.text.AttributedString;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.fonts.AwtFontAttribute;
import net.sf.jasperreports.engine.fonts.FontInfo;
import net.sf.jasperreports.engine.fonts.FontUtil;
import net.sf.jasperreports.engine.util.JRStyledText;
import net.sf.jasperreports.engine.util.JRStyledTextUtil;
import net.sf.jasperreports.engine.util.JRTextAttribute;

/**
 * Lays a text out in the report fonts as the library lays out a text element: a font set's name
 * (SansSerif, Arial, ...) splits the text into runs, each in the first of the set's families that
 * has the whole run (a word of Arabic script from one face, so that it joins); a family's name
 * draws in that family; any other name in the Java font of that name. A character none of the
 * set's faces has shows as U+FFFD, as in a text element. The layout is bidirectional and shaped.
 * One instance serves one drawing (it keeps the font sets it has looked up); not thread safe.
 */
public final class ReportFontsText {
  private static final int CACHE_LIMIT = 512;

  private final JRStyledTextUtil styledTextUtil;
  private final FontUtil fontUtil;
  private final JasperReportsContext context;
  private final Map<String, String> reportNames = new HashMap<>();
  private final Map<Key, AttributedString> laidOut = new LinkedHashMap<>(64, 0.75f, true) {
    @Override
    protected boolean removeEldestEntry(Map.Entry<Key, AttributedString> eldest) {
      return size() > CACHE_LIMIT;
    }
  };

  private record Key(String text, Font font) {}

  public ReportFontsText(JasperReportsContext context) {
    this.context = context;
    this.styledTextUtil = JRStyledTextUtil.getInstance(context);
    this.fontUtil = FontUtil.getInstance(context);
  }

  /** Whether the font's family is one of the report fonts (a family or a font set). */
  public boolean isReportFont(Font font) {
    return reportName(font) != null;
  }

  /**
   * The report font's name the font stands for: its name (a font of a name the JVM lacks, Arial
   * say, keeps it, its family being Dialog), else its family, each as the report fonts name it
   * ({@link ReportFontNames#of}: the charts of designs written before the report fonts had names
   * of their own name SansSerif, Arial and the others); null when neither is a report font.
   */
  private String reportName(Font font) {
    for (String name : new String[] {font.getName(), font.getFamily(Locale.ROOT)}) {
      String own = reportNames.computeIfAbsent(name, n -> {
        String r = ReportFontNames.of(context, n);
        return fontUtil.getFontInfo(r, null) != null || fontUtil.getFontSetInfo(r, null, true) != null ? r : "";
      });
      if (!own.isEmpty()) {
        return own;
      }
    }
    return null;
  }

  /** The text in runs of report font faces at the font's size and style. */
  public AttributedString runs(String text, Font font) {
    Key key = new Key(text, font);
    AttributedString cached = laidOut.get(key);
    if (cached != null) {
      return cached;
    }
    AttributedString out = build(text, font);
    laidOut.put(key, out);
    return out;
  }

  public TextLayout layout(String text, Font font, FontRenderContext frc) {
    return new TextLayout(runs(text, font).getIterator(), frc);
  }

  private AttributedString build(String text, Font font) {
    String family = text.isEmpty() ? null : reportName(font);
    if (family == null) {
      AttributedString plain = new AttributedString(text);
      if (!text.isEmpty()) {
        plain.addAttribute(TextAttribute.FONT, font);
      }
      return plain;
    }
    Map<Attribute, Object> attributes = new HashMap<>();
    attributes.put(TextAttribute.FAMILY, family);
    attributes.put(TextAttribute.SIZE, font.getSize2D());
    attributes.put(TextAttribute.WEIGHT, font.isBold() ? TextAttribute.WEIGHT_BOLD : TextAttribute.WEIGHT_REGULAR);
    attributes.put(TextAttribute.POSTURE, font.isItalic() ? TextAttribute.POSTURE_OBLIQUE : TextAttribute.POSTURE_REGULAR);
    JRStyledText resolved = styledTextUtil.resolveFonts(new JRStyledText(null, text, attributes), null);

    StringBuilder shown = new StringBuilder(text.length());
    List<Font> fonts = new ArrayList<>(text.length());
    AttributedCharacterIterator it = resolved.getAttributedString().getIterator();
    for (int index = 0; index < text.length(); ) {
      it.setIndex(index);
      int limit = Math.min(it.getRunLimit(), text.length());
      Map<Attribute, Object> run = it.getAttributes();
      FontInfo info = (FontInfo) run.get(JRTextAttribute.FONT_INFO);
      Object runFamily = run.get(TextAttribute.FAMILY);
      Font runFont = fontUtil.getAwtFontFromBundles(
          new AwtFontAttribute(runFamily == null ? family : runFamily.toString(), info),
          font.getStyle(), font.getSize2D(), null, true);
      if (runFont == null) {
        runFont = font;
      }
      for (int i = index; i < limit; ) {
        int cp = text.codePointAt(i);
        i += Character.charCount(cp);
        // No face of the set has it: the replacement character, as a text element prints it.
        if (info == null && !runFont.canDisplay(cp) && !Character.isWhitespace(cp)
            && Character.getType(cp) != Character.FORMAT) {
          cp = runFont.canDisplay(MissingGlyphs.REPLACEMENT) ? MissingGlyphs.REPLACEMENT : '?';
        }
        int before = shown.length();
        shown.appendCodePoint(cp);
        for (int k = before; k < shown.length(); ++k) {
          fonts.add(runFont);
        }
      }
      index = limit;
    }
    AttributedString out = new AttributedString(shown.toString());
    int start = 0;
    for (int i = 1; i <= fonts.size(); ++i) {
      if (i == fonts.size() || fonts.get(i) != fonts.get(start)) {
        out.addAttribute(TextAttribute.FONT, fonts.get(start), start, i);
        start = i;
      }
    }
    return out;
  }
}
