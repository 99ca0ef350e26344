package com.orvane.print;

import java.awt.Font;
import java.awt.font.TextAttribute;
import java.nio.charset.Charset;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.IllegalCharsetNameException;
import java.nio.charset.UnsupportedCharsetException;
import java.text.AttributedCharacterIterator;
import java.util.ArrayList;
import java.util.BitSet;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

import net.sf.jasperreports.engine.JRCommonText;
import net.sf.jasperreports.engine.JRPrintElement;
import net.sf.jasperreports.engine.JRPrintFrame;
import net.sf.jasperreports.engine.JRPrintPage;
import net.sf.jasperreports.engine.JRPrintText;
import net.sf.jasperreports.engine.JRStyledTextAttributeSelector;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.fonts.FontFace;
import net.sf.jasperreports.engine.fonts.FontFamily;
import net.sf.jasperreports.engine.fonts.FontInfo;
import net.sf.jasperreports.engine.fonts.FontSetFamilyInfo;
import net.sf.jasperreports.engine.fonts.FontSetInfo;
import net.sf.jasperreports.engine.fonts.FontUtil;
import net.sf.jasperreports.engine.util.JRStyledText;
import net.sf.jasperreports.engine.util.JRStyledTextUtil;
import net.sf.jasperreports.engine.util.JRTextAttribute;

/**
 * The PDF writer leaves out, without a word, every character that the font it writes a text in
 * has no glyph for. Before the export such a character becomes the replacement character U+FFFD
 * (or "?" where the font lacks that too), so that a lost letter shows.
 */
public final class MissingGlyphs {
  static final char REPLACEMENT = '\uFFFD';

  private final JasperReportsContext context;
  private final FontUtil fonts;
  private final Map<String, Printer> printers = new HashMap<>();
  private final Map<Font, Printer> facePrinters = new IdentityHashMap<>();
  private JRStyledTextUtil styled;

  private MissingGlyphs(JasperReportsContext context) {
    this.context = context;
    this.fonts = FontUtil.getInstance(context);
  }

  /** Replaces, in every text of the print, the characters its font cannot print. */
  static void replace(JasperReportsContext context, JasperPrint print) {
    MissingGlyphs m = new MissingGlyphs(context);
    for (JRPrintPage page : print.getPages()) {
      m.walk(page.getElements());
    }
  }

  /** The same one page at a time, as the fill finishes each (pages may be swapped out after). */
  public static MissingGlyphs forContext(JasperReportsContext context) {
    return new MissingGlyphs(context);
  }

  public void replace(JRPrintPage page) {
    walk(page.getElements());
  }

  private void walk(List<JRPrintElement> elements) {
    if (elements == null) {
      return;
    }
    for (JRPrintElement e : elements) {
      if (e instanceof JRPrintFrame f) {
        walk(f.getElements());
      } else if (e instanceof JRPrintText t) {
        fix(t);
      }
    }
  }

  private void fix(JRPrintText t) {
    String text = t.getOriginalText();
    if (text == null || text.isEmpty()) {
      return;
    }
    if (t.getMarkup() == null || JRCommonText.MARKUP_NONE.equals(t.getMarkup())) {
      Printer p = printer(t.getFontName(), style(t.isBold(), t.isItalic()), t.getPdfFontName(), t.getPdfEncoding());
      replace(t, text, cp -> p.prints(cp) ? 0 : p.replacement);
    } else {
      Map<Integer, Character> missing = missingInStyled(t);
      if (!missing.isEmpty()) {
        replace(t, text, cp -> missing.getOrDefault(cp, (char) 0));
      }
    }
  }

  /** The replacement for a character, or 0 when it prints. */
  private interface Replacement {
    char of(int codePoint);
  }

  /**
   * Sets the text with its unprintable characters replaced, one mark for each (a surrogate pair
   * too: the truncation index follows, and the exporter measures the line breaks again).
   */
  private static void replace(JRPrintText t, String text, Replacement replacement) {
    StringBuilder out = null;
    Integer truncate = t.getTextTruncateIndex();
    int shorter = 0;
    for (int i = 0; i < text.length(); ) {
      int cp = text.codePointAt(i);
      int n = Character.charCount(cp);
      char r = replacement.of(cp);
      if (r != 0 && out == null) {
        out = new StringBuilder(text.length());
        out.append(text, 0, i);
      }
      if (r != 0) {
        out.append(r);
        if (n == 2 && (truncate == null || i < truncate)) {
          shorter++;
        }
      } else if (out != null) {
        out.appendCodePoint(cp);
      }
      i += n;
    }
    if (out == null) {
      return;
    }
    t.setText(out.toString());
    if (out.length() != text.length()) {
      if (truncate != null) {
        t.setTextTruncateIndex(truncate - shorter);
      }
      t.setLineBreakOffsets(null);
    }
  }

  /**
   * Styled and HTML texts: the characters one of their runs cannot print, with the fonts of the
   * runs as the exporter resolves them; such a character is replaced wherever the text holds it.
   */
  private Map<Integer, Character> missingInStyled(JRPrintText t) {
    if (styled == null) {
      styled = JRStyledTextUtil.getInstance(context);
    }
    Map<Integer, Character> missing = new HashMap<>();
    JRStyledText st = styled.getProcessedStyledText(t, JRStyledTextAttributeSelector.getAllSelector(context), null);
    if (st == null || st.length() == 0) {
      return missing;
    }
    String shown = st.getText();
    AttributedCharacterIterator it = st.getAttributedString().getIterator();
    for (int index = 0; index < shown.length(); ) {
      it.setIndex(index);
      int end = it.getRunLimit();
      Printer p = printer(it.getAttributes(), t);
      for (int i = index; i < end; ) {
        int cp = shown.codePointAt(i);
        if (!p.prints(cp)) {
          missing.put(cp, p.replacement);
        }
        i += Character.charCount(cp);
      }
      index = end;
    }
    return missing;
  }

  private Printer printer(Map<AttributedCharacterIterator.Attribute, Object> a, JRPrintText t) {
    Object info = a.get(JRTextAttribute.FONT_INFO);
    boolean bold = TextAttribute.WEIGHT_BOLD.equals(a.get(TextAttribute.WEIGHT));
    boolean italic = TextAttribute.POSTURE_OBLIQUE.equals(a.get(TextAttribute.POSTURE));
    if (info instanceof FontInfo fi) {
      Font f = fi.getFontFace() == null ? null : fi.getFontFace().getFont();
      if (f != null) {
        return facePrinters.computeIfAbsent(f, k -> new Printer(List.of(k), null));
      }
    }
    Object family = a.get(TextAttribute.FAMILY);
    Object pdfFont = a.get(JRTextAttribute.PDF_FONT_NAME);
    Object pdfEncoding = a.get(JRTextAttribute.PDF_ENCODING);
    return printer(family instanceof String s ? s : t.getFontName(), style(bold, italic),
        pdfFont instanceof String s ? s : t.getPdfFontName(), pdfEncoding instanceof String s ? s : t.getPdfEncoding());
  }

  private static int style(boolean bold, boolean italic) {
    return (bold ? Font.BOLD : 0) | (italic ? Font.ITALIC : 0);
  }

  /** What prints a text of the family: its faces (a font set's, all its families'), or a PDF font. */
  private Printer printer(String family, int style, String pdfFont, String pdfEncoding) {
    String key = family + "\u0000" + style + "\u0000" + pdfFont + "\u0000" + pdfEncoding;
    Printer p = printers.get(key);
    if (p == null) {
      p = newPrinter(family, style, pdfFont, pdfEncoding);
      printers.put(key, p);
    }
    return p;
  }

  private Printer newPrinter(String family, int style, String pdfFont, String pdfEncoding) {
    if (family == null) {
      return Printer.ALL;
    }
    FontInfo info = fonts.getFontInfo(family, null);
    Font familyFace = info == null ? null : face(info.getFontFamily(), info.getFontFace(), style);
    if (familyFace != null) {
      return new Printer(List.of(familyFace), null);
    }
    // A family without faces of its own is written in a standard font, as any other name.
    FontSetInfo set = info != null ? null : fonts.getFontSetInfo(family, null, true);
    if (set != null) {
      // The primary family's face first: it prints the replacement character.
      List<Font> faces = new ArrayList<>();
      if (set.getPrimaryFamily() != null) {
        addFace(faces, face(set.getPrimaryFamily().getFontFamily(), null, style));
      }
      for (FontSetFamilyInfo member : set.getFamilies()) {
        FontFamily f = member.getFontFamily();
        for (FontFace face : new FontFace[] {f.getBoldItalicFace(), f.getBoldFace(), f.getItalicFace(), f.getNormalFace()}) {
          if (face != null && usedFor(face, f, style)) {
            addFace(faces, face.getFont());
          }
        }
      }
      return faces.isEmpty() ? Printer.ALL : new Printer(faces, null);
    }
    // Neither: the exporter writes one of the PDF standard fonts in its single-byte encoding.
    if (pdfFont == null || !isStandardFont(pdfFont) || pdfEncoding == null) {
      return Printer.ALL;
    }
    try {
      return new Printer(List.of(), Charset.forName(pdfEncoding.strip()).newEncoder());
    } catch (IllegalCharsetNameException | UnsupportedCharsetException e) {
      return Printer.ALL;
    }
  }

  private static void addFace(List<Font> faces, Font f) {
    if (f != null && !faces.contains(f)) {
      faces.add(f);
    }
  }

  // A font set tries a bold italic text's bold italic faces, then its bold, its italic and its
  // regular ones; a regular text only the regular ones.
  private static boolean usedFor(FontFace face, FontFamily f, int style) {
    if (face == f.getNormalFace()) {
      return true;
    }
    if (face == f.getBoldItalicFace()) {
      return style == (Font.BOLD | Font.ITALIC);
    }
    if (face == f.getBoldFace()) {
      return (style & Font.BOLD) != 0;
    }
    return (style & Font.ITALIC) != 0;
  }

  /** The face of the family the exporter writes a text of the style in, as the library picks it. */
  private static Font face(FontFamily family, FontFace named, int style) {
    if (named != null) {
      return named.getFont();
    }
    FontFace face = null;
    if (style == (Font.BOLD | Font.ITALIC)) {
      face = family.getBoldItalicFace();
    }
    if ((face == null || face.getFont() == null) && (style & Font.BOLD) != 0) {
      face = family.getBoldFace();
    }
    if ((face == null || face.getFont() == null) && (style & Font.ITALIC) != 0) {
      face = family.getItalicFace();
    }
    if (face == null || face.getFont() == null) {
      face = family.getNormalFace();
    }
    return face == null ? null : face.getFont();
  }

  private static boolean isStandardFont(String pdfFont) {
    String f = pdfFont.strip().toLowerCase(Locale.ROOT);
    return f.startsWith("helvetica") || f.startsWith("times") || f.startsWith("courier");
  }

  /** Whether a character prints: in one of the faces, or in the standard font's encoding. */
  private static final class Printer {
    static final Printer ALL = new Printer(null, null);

    private final List<Font> faces;
    private final CharsetEncoder encoding;
    private final BitSet known = new BitSet();
    private final BitSet printable = new BitSet();
    final char replacement;

    Printer(List<Font> faces, CharsetEncoder encoding) {
      this.faces = faces;
      this.encoding = encoding;
      char r = '?';
      if (faces != null && !faces.isEmpty() && faces.get(0).canDisplay(REPLACEMENT)) {
        r = REPLACEMENT;
      }
      this.replacement = r;
    }

    boolean prints(int cp) {
      if (faces == null || cp == '\n' || cp == '\r' || cp == '\t') {
        return true;
      }
      if (known.get(cp)) {
        return printable.get(cp);
      }
      boolean ok;
      if (encoding != null) {
        ok = Character.isBmpCodePoint(cp) && encoding.canEncode((char) cp);
      } else {
        ok = false;
        for (Font f : faces) {
          if (f.canDisplay(cp)) {
            ok = true;
            break;
          }
        }
      }
      known.set(cp);
      printable.set(cp, ok);
      return ok;
    }
  }
}
