package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.font.TextAttribute;
import java.awt.image.BufferedImage;
import java.text.AttributedCharacterIterator;
import java.text.AttributedString;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class MapTextTest {
  @ParameterizedTest
  @CsvSource({
      "SansSerif, false, DejaVu Sans",
      "sansserif, true, DejaVu Sans",
      "Arial, false, DejaVu Sans",
      "Serif, false, DejaVu Serif",
      "Times New Roman, true, DejaVu Serif",
      "Monospaced, false, DejaVu Sans Mono",
      "Courier New, false, DejaVu Sans Mono",
      "DejaVu Serif, false, DejaVu Serif",
      "No Such Family, false, DejaVu Sans",
      "'', false, DejaVu Sans"})
  void familiesResolveToTheReportFonts(String family, boolean bold, String face) {
    Font f = MapImages.font(family, 12f, bold, false);
    assertEquals(face, f.getFamily());
    assertEquals(bold, f.isBold());
    assertEquals(12f, f.getSize2D());
  }

  /** The runs' text, each character the run's font cannot draw shown as "!". */
  private static String drawn(AttributedString runs) {
    StringBuilder out = new StringBuilder();
    AttributedCharacterIterator it = runs.getIterator();
    for (char c = it.first(); c != AttributedCharacterIterator.DONE; c = it.next()) {
      Font f = (Font) it.getAttribute(TextAttribute.FONT);
      if (Character.isHighSurrogate(c)) {
        char low = it.next();
        out.append(f.canDisplay(Character.toCodePoint(c, low)) ? new String(new char[] {c, low}) : "!");
      } else {
        out.append(f.canDisplay(c) ? String.valueOf(c) : "!");
      }
    }
    return out.toString();
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      "SansSerif | Dvořák Łódź Yılmaz | Dvořák Łódź Yılmaz",
      "SansSerif | Ελληνικά Москва | Ελληνικά Москва",
      "SansSerif | 日本商事 Co. | 日本商事 Co.",
      "Serif | 서울 東京 | 서울 東京",
      "SansSerif | दिल्ली กรุงเทพ ວຽງຈັນ | दिल्ली กรุงเทพ ວຽງຈັນ",
      "Monospaced | ᏣᎳᎩ \uD83E\uDD80 x | \uFFFD\uFFFD\uFFFD \uFFFD x"})
  void labelsDrawEachCharacterInAFontThatHasIt(String family, String text, String shown) {
    Font font = MapImages.font(family, 10f, false, false);
    assertEquals(shown, drawn(MapImages.fallbackRuns(text, font)));
  }

  @ParameterizedTest
  @CsvSource({"لاہور", "Lahore لاہور", "القاهرة", "کرمانشاه (Kermanshah)"})
  void aWordOfArabicScriptComesFromOneFace(String text) {
    // DejaVu Sans has most Arabic letters but not Urdu's heh goal: the word is drawn in a face
    // that has all of it, so that its letters join.
    AttributedString runs = MapImages.fallbackRuns(text, MapImages.font("SansSerif", 10f, false, false));
    assertEquals(text, drawn(runs));
    java.util.Set<String> faces = new java.util.HashSet<>();
    AttributedCharacterIterator it = runs.getIterator();
    for (char c = it.first(); c != AttributedCharacterIterator.DONE; c = it.next()) {
      if (Character.UnicodeScript.of(c) == Character.UnicodeScript.ARABIC) {
        faces.add(((Font) it.getAttribute(TextAttribute.FONT)).getFontName());
      }
    }
    assertEquals(1, faces.size(), text + " in " + faces);
  }

  @ParameterizedTest
  @CsvSource({"Москва", "日本商事", "ไทย", "لاہور"})
  void widthIsWhatIsDrawn(String text) {
    BufferedImage img = new BufferedImage(200, 40, BufferedImage.TYPE_INT_ARGB);
    Graphics2D g = img.createGraphics();
    Font font = MapImages.font("SansSerif", 16f, false, false);
    g.setFont(font);
    g.setColor(java.awt.Color.BLACK);
    MapImages.drawText(g, text, 0, 30);
    g.dispose();
    int right = -1;
    for (int x = 0; x < img.getWidth(); x++) {
      for (int y = 0; y < img.getHeight(); y++) {
        if ((img.getRGB(x, y) >>> 24) != 0) {
          right = x;
        }
      }
    }
    double width = MapImages.width(img.createGraphics(), font, text);
    assertTrue(right > 0 && right <= width + 1 && right >= width * 0.6, right + " drawn, " + width + " measured");
  }
}
