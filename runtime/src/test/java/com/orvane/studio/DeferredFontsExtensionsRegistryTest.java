package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Font;
import java.util.ArrayList;
import java.util.List;

import org.junit.jupiter.api.Test;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.fonts.FontExtensionsRegistry;
import net.sf.jasperreports.engine.fonts.FontFace;
import net.sf.jasperreports.engine.fonts.FontFamily;
import net.sf.jasperreports.engine.fonts.FontInfo;
import net.sf.jasperreports.engine.fonts.FontSet;
import net.sf.jasperreports.engine.fonts.FontUtil;
import net.sf.jasperreports.extensions.ExtensionsEnvironment;

class DeferredFontsExtensionsRegistryTest {
  private static final String FONTS = "com/orvane/fonts/fonts.xml";

  private static List<FontFace> faces(FontFamily f) {
    List<FontFace> faces = new ArrayList<>();
    faces.add(f.getNormalFace());
    faces.add(f.getBoldFace());
    faces.add(f.getItalicFace());
    faces.add(f.getBoldItalicFace());
    return faces;
  }

  @Test
  void listsTheLibrarysFamiliesAndCreatesEachFaceOnFirstUse() {
    assertInstanceOf(DeferredFontsExtensionsRegistry.class, ExtensionsEnvironment.getSystemExtensionsRegistry());
    DeferredFontsExtensionsRegistry.FontFilesRegistry deferred =
        new DeferredFontsExtensionsRegistry.FontFilesRegistry(List.of(FONTS));
    List<FontFamily> mine = deferred.getExtensions(FontFamily.class);
    List<FontFamily> library = new FontExtensionsRegistry(List.of(FONTS)).getExtensions(FontFamily.class);
    assertEquals(library.size(), mine.size());
    assertTrue(library.size() >= 4);
    List<String> setNames = new ArrayList<>();
    for (FontSet s : new FontExtensionsRegistry(List.of(FONTS)).getExtensions(FontSet.class)) {
      setNames.add(s.getName());
    }
    List<String> mySetNames = new ArrayList<>();
    for (FontSet s : deferred.getExtensions(FontSet.class)) {
      mySetNames.add(s.getName());
    }
    assertEquals(setNames, mySetNames);
    assertTrue(setNames.contains("SansSerif"), setNames.toString());
    for (int i = 0; i < library.size(); i++) {
      FontFamily want = library.get(i);
      FontFamily got = mine.get(i);
      assertEquals(want.getName(), got.getName());
      assertEquals(want.getPdfEncoding(), got.getPdfEncoding());
      assertEquals(want.isPdfEmbedded(), got.isPdfEmbedded());
      assertEquals(want.getExportFont("net.sf.jasperreports.html"), got.getExportFont("net.sf.jasperreports.html"));
      List<FontFace> wantFaces = faces(want);
      List<FontFace> gotFaces = faces(got);
      for (int k = 0; k < 4; k++) {
        FontFace w = wantFaces.get(k);
        FontFace g = gotFaces.get(k);
        assertEquals(w == null, g == null, want.getName() + " face " + k);
        if (w == null) {
          continue;
        }
        assertEquals(w.getTtf(), g.getTtf());
        assertEquals(w.getPdf(), g.getPdf());
        // Not created until asked for, then the same font the library creates at once.
        assertTrue(((DeferredFontsExtensionsRegistry.DeferredFace) g).isPending(), g.getTtf());
        Font font = g.getFont();
        assertNotNull(font);
        assertEquals(w.getFont().getFontName(), font.getFontName());
        assertEquals(w.getFont().getNumGlyphs(), font.getNumGlyphs());
        assertEquals(w.getName(), g.getName());
      }
    }
  }

  @Test
  void fontLookupsAnswerAsWithTheLibrarysRegistry() {
    FontUtil fonts = FontUtil.getInstance(DefaultJasperReportsContext.getInstance());
    FontInfo family = fonts.getFontInfo("DejaVu Serif", null);
    assertNotNull(family);
    assertEquals("DejaVu Serif", family.getFontFamily().getName());
    // A face named by its own font name is found through the created fonts.
    FontInfo face = fonts.getFontInfo("DejaVu Sans Mono Bold", null);
    assertNotNull(face);
    assertEquals("DejaVu Sans Mono", face.getFontFamily().getName());
    assertEquals(Font.BOLD, face.getStyle());
    assertNull(fonts.getFontInfo("No Such Font Anywhere", null));
  }
}
