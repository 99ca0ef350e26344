package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Font;
import java.awt.font.FontRenderContext;
import java.awt.font.TextAttribute;
import java.awt.font.TextLayout;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.text.AttributedCharacterIterator;
import java.text.AttributedString;
import java.text.CharacterIterator;
import java.text.Normalizer;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import com.orvane.print.ReportFontsText;

import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;

import net.sf.jasperreports.engine.SimpleJasperReportsContext;

class ReportFontsTest {
  @TempDir
  Path dir;

  static final String[] NAMES = {"Dvořák", "Łódź", "Yılmaz", "Ελληνικά", "Москва", "日本商事", "Çelik A.Ş.", "한국어 ひらがな",
      "ירושלים", "दिल्ली", "ਅੰਮ੍ਰਿਤਸਰ", "અમદાવાદ", "ଭୁବନେଶ୍ୱର", "ঢাকা", "சென்னை", "హైదరాబాద్", "ಬೆಂಗಳೂರು", "തിരുവനന്തപുരം",
      "කොළඹ", "กรุงเทพมหานคร", "ວຽງຈັນ", "ភ្នំពេញ", "ရန်ကုန်", "አዲስ አበባ", "Hà Nội", "თბილისი", "Երևան"};
  // Arabic-script names: the text layer holds their contextual forms, equal to them under NFKC.
  static final String[] ARABIC_SCRIPT = {"القاهرة", "تهران", "لاہور", "Lahore لاہور"};
  // The family names a design may hold, each with the style it is printed in.
  static final String[][] FONTS = {{"SansSerif", ""}, {"Serif", ""}, {"Monospaced", ""}, {"Arial", "bold"},
      {"Helvetica", "italic"}, {"Times New Roman", "bold italic"}, {"Courier New", "bold"}};

  private static String style(String s) {
    return (s.contains("bold") ? " bold=\"true\"" : "") + (s.contains("italic") ? " italic=\"true\"" : "");
  }

  /** A report with one text field of the name per font, on a line of its own. */
  private Path compiled(String[][] fonts, String literal) throws Exception {
    StringBuilder band = new StringBuilder();
    int y = 0;
    for (String[] f : fonts) {
      band.append("      <element kind=\"textField\" uuid=\"").append(java.util.UUID.randomUUID())
          .append("\" x=\"0\" y=\"").append(y).append("\" width=\"500\" height=\"16\" fontName=\"").append(f[0]).append('"')
          .append(style(f[1])).append(">\n        <expression><![CDATA[\"").append(f[0]).append(": \" + $F{name}]]></expression>\n")
          .append("      </element>\n");
      y += 16;
    }
    String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        + "<jasperReport name=\"Fonts\" language=\"java\" pageWidth=\"595\" pageHeight=\"842\" columnWidth=\"555\" leftMargin=\"20\""
        + " rightMargin=\"20\" topMargin=\"20\" bottomMargin=\"20\" uuid=\"0b0f5a4e-2f1c-4d7e-9a51-1f3c2b7d9e77\">\n"
        + "  <field name=\"name\" class=\"java.lang.String\"/>\n"
        + "  <title height=\"20\">\n"
        + "    <element kind=\"staticText\" uuid=\"8c2b7a61-1d4e-4f9a-b3c5-6e7f8a9b0c77\" x=\"0\" y=\"0\" width=\"500\" height=\"20\">\n"
        + "      <text><![CDATA[" + literal + "]]></text>\n"
        + "    </element>\n"
        + "  </title>\n"
        + "  <detail>\n    <band height=\"" + y + "\">\n" + band + "    </band>\n  </detail>\n"
        + "</jasperReport>\n";
    Path source = Fixtures.write(dir, "fonts.jrxml", xml);
    Path jasper = dir.resolve("fonts.jasper");
    Map<String, Object> reply = CompileRunner.compile(source.toString(), jasper.toString());
    assertEquals(true, reply.get("ok"), reply.toString());
    return jasper;
  }

  private Path preview(Path jasper, String... names) {
    ObjectNode r = RunnerSupport.json().createObjectNode();
    r.put("jasper", jasper.toString());
    r.put("pdf", dir.resolve("fonts.pdf").toString());
    r.putObject("parameters");
    ArrayNode rows = r.putArray("collectionData");
    for (String n : names) {
      rows.addObject().put("name", n);
    }
    Map<String, Object> reply = PreviewRunner.preview(r);
    assertEquals(true, reply.get("ok"), reply.toString());
    return dir.resolve("fonts.pdf");
  }

  /** pdffonts' rows: name, then whether the font is embedded. */
  private static List<String[]> pdfFonts(Path pdf) throws Exception {
    Process p = new ProcessBuilder("pdffonts", pdf.toString()).redirectErrorStream(true).start();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(p.waitFor(60, TimeUnit.SECONDS) && p.exitValue() == 0, out);
    List<String[]> fonts = new ArrayList<>();
    boolean rows = false;
    for (String line : out.split("\n")) {
      if (line.startsWith("-----")) {
        rows = true;
      } else if (rows && !line.isBlank()) {
        String[] t = line.trim().split("\\s+");
        // ... emb sub uni object-number generation
        fonts.add(new String[] {t[0], t[t.length - 5]});
      }
    }
    return fonts;
  }

  @Test
  void everyFamilyADesignNamesPrintsEveryScriptInEmbeddedFonts() throws Exception {
    List<String> rows = new ArrayList<>(List.of(NAMES));
    rows.addAll(List.of(ARABIC_SCRIPT));
    Path pdf = preview(compiled(FONTS, "Ελληνικά Москва 日本商事 दिल्ली กรุงเทพ"), rows.toArray(String[]::new));
    // pdftotext marks a right-to-left run with embedding controls.
    java.nio.file.Files.copy(pdf, Path.of("/tmp/fonts-test.pdf"), java.nio.file.StandardCopyOption.REPLACE_EXISTING); // DEBUG
    String text = Fixtures.pdfText(pdf).replaceAll("[\u202A-\u202E\u2066-\u2069]", "");
    assertTrue(text.contains("Ελληνικά Москва 日本商事 दिल्ली กรุงเทพ"), text);
    String nfkc = Normalizer.normalize(text, Normalizer.Form.NFKC);
    for (String[] f : FONTS) {
      for (String n : NAMES) {
        assertTrue(text.contains(f[0] + ": " + n), f[0] + ": " + n + " not in\n" + text);
      }
      for (String n : ARABIC_SCRIPT) {
        assertTrue(nfkc.contains(f[0] + ": " + n), f[0] + ": " + n + " not in\n" + nfkc);
      }
    }
    List<String[]> fonts = pdfFonts(pdf);
    List<String> names = new ArrayList<>();
    for (String[] f : fonts) {
      assertEquals("yes", f[1], "not embedded: " + f[0]);
      names.add(f[0].substring(f[0].indexOf('+') + 1));
    }
    for (String want : new String[] {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSerif-BoldItalic",
        "DejaVuSansMono", "DejaVuSansMono-Bold", "DroidSansFallback", "NotoSansArabicUI-Bold", "NotoSansDevanagariUI-Regular",
        "NotoSansThaiUI-Bold", "NotoSansEthiopic-Regular", "NotoSansHebrew-Regular"}) {
      assertTrue(names.contains(want), want + " not in " + names);
    }
  }

  @Test
  void aCharacterNoFontHasPrintsAsAReplacement() throws Exception {
    // Cherokee and a crab are in none of the report fonts; Calibri is none of them, so the text is
    // written in the PDF's standard Helvetica, which holds Windows-1252 only.
    String[][] fonts = {{"SansSerif", ""}, {"Calibri", ""}};
    Path pdf = preview(compiled(fonts, "title ᏣᎳᎩ"), "Łódź ᏣᎳᎩ \uD83E\uDD80 end");
    String text = Fixtures.pdfText(pdf);
    assertTrue(text.contains("title \uFFFD\uFFFD\uFFFD"), text);
    assertTrue(text.contains("SansSerif: Łódź \uFFFD\uFFFD\uFFFD \uFFFD end"), text);
    assertTrue(text.contains("Calibri: ?ód? ??? ? end"), text);
  }

  @Test
  void chartTextsAreLaidOutInTheReportFontsInReadingOrder() {
    // Charts draw through ReportFontsGraphics2D: each family name a design may give a chart's
    // texts draws every name in faces that have all of its letters, a word of Arabic script in one
    // face, right-to-left text from right to left.
    // The preview's context, where designs written before the report fonts had names of their own
    // name them SansSerif, Arial and the others.
    SimpleJasperReportsContext preview = new SimpleJasperReportsContext();
    PreviewRunner.designerSettings(preview);
    ReportFontsText text = new ReportFontsText(preview);
    FontRenderContext frc = new FontRenderContext(null, true, true);
    List<String> names = new ArrayList<>(List.of(NAMES));
    names.addAll(List.of(ARABIC_SCRIPT));
    for (String[] f : FONTS) {
      int style = (f[1].contains("bold") ? Font.BOLD : 0) | (f[1].contains("italic") ? Font.ITALIC : 0);
      Font font = new Font(f[0], style, 10);
      assertTrue(text.isReportFont(font), f[0]);
      for (String n : names) {
        AttributedString runs = text.runs(n, font);
        AttributedCharacterIterator it = runs.getIterator();
        StringBuilder shown = new StringBuilder();
        Set<String> arabicFaces = new HashSet<>();
        for (char c = it.first(); c != CharacterIterator.DONE; c = it.next()) {
          shown.append(c);
          Font face = (Font) it.getAttribute(TextAttribute.FONT);
          int cp = Character.codePointAt(n, Math.min(it.getIndex(), n.length() - 1));
          assertTrue(Character.isLowSurrogate(c) || face.canDisplay(cp), f[0] + " " + n + ": " + face + " lacks " + c);
          if (Character.UnicodeScript.of(c) == Character.UnicodeScript.ARABIC) {
            arabicFaces.add(face.getFontName(Locale.ROOT));
          }
          assertEquals(style, face.getStyle(), f[0] + " " + n);
        }
        assertEquals(n, shown.toString());
        assertTrue(arabicFaces.size() <= 1, n + " in " + arabicFaces);
        TextLayout layout = text.layout(n, font, frc);
        boolean rtl = Character.getDirectionality(n.codePointAt(0)) == Character.DIRECTIONALITY_RIGHT_TO_LEFT
            || Character.getDirectionality(n.codePointAt(0)) == Character.DIRECTIONALITY_RIGHT_TO_LEFT_ARABIC;
        assertEquals(!rtl, layout.isLeftToRight(), n);
        if (rtl) {
          // The first letter is drawn rightmost.
          double first = layout.getLogicalHighlightShape(0, 1).getBounds2D().getCenterX();
          double last = layout.getLogicalHighlightShape(n.length() - 1, n.length()).getBounds2D().getCenterX();
          assertTrue(first > last, n + ": " + first + " <= " + last);
        }
      }
    }
    // A letter no report font has shows as the replacement character; a font that is no report
    // font draws as Java draws it.
    assertEquals("a\uFFFD\uFFFDb", plain(text.runs("aᏣ\uD83E\uDD80b", new Font("SansSerif", Font.PLAIN, 10))));
    assertFalse(text.isReportFont(new Font("Dialog", Font.PLAIN, 10)));
  }

  private static String plain(AttributedString s) {
    StringBuilder b = new StringBuilder();
    AttributedCharacterIterator it = s.getIterator();
    for (char c = it.first(); c != CharacterIterator.DONE; c = it.next()) {
      b.append(c);
    }
    return b.toString();
  }
}
