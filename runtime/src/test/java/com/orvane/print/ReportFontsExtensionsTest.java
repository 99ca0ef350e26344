package com.orvane.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Font;
import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.fonts.FontExtensionsRegistry;
import net.sf.jasperreports.engine.fonts.FontFace;
import net.sf.jasperreports.engine.fonts.FontFamily;
import net.sf.jasperreports.engine.fonts.FontInfo;
import net.sf.jasperreports.engine.fonts.FontSet;
import net.sf.jasperreports.engine.fonts.FontUtil;

class ReportFontsExtensionsTest {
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
    // The jar's own extension properties register the report fonts through this factory.
    FontInfo registered = FontUtil.getInstance(DefaultJasperReportsContext.getInstance()).getFontInfo("DejaVu Sans", null);
    assertInstanceOf(ReportFontsExtensions.DeferredFace.class, registered.getFontFamily().getNormalFace());
    ReportFontsExtensions.FontFilesRegistry deferred = new ReportFontsExtensions.FontFilesRegistry(List.of(FONTS), null);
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
    assertTrue(setNames.contains(ReportFontNames.SANS), setNames.toString());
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
        assertTrue(((ReportFontsExtensions.DeferredFace) g).isPending(), g.getTtf());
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
    FontInfo family = fonts.getFontInfo("Orvane DejaVu Serif", null);
    assertNotNull(family);
    assertEquals("Orvane DejaVu Serif", family.getFontFamily().getName());
    // A face named by its own font name is found through the created fonts.
    FontInfo face = fonts.getFontInfo("DejaVu Sans Mono Bold", null);
    assertNotNull(face);
    assertEquals("Orvane DejaVu Sans Mono", face.getFontFamily().getName());
    assertEquals(Font.BOLD, face.getStyle());
    assertNull(fonts.getFontInfo("No Such Font Anywhere", null));
  }

  // A runtime folder as the build makes it: the font jar in lib/, its faces as files in fonts/.
  private static URLClassLoader runtimeFolder(Path root, byte[] inJar, byte[] asFile) throws Exception {
    Path lib = Files.createDirectories(root.resolve("lib"));
    try (JarOutputStream jar = new JarOutputStream(Files.newOutputStream(lib.resolve("orvane-report-fonts.jar")))) {
      jar.putNextEntry(new JarEntry("com/orvane/fonts/Face.ttf"));
      jar.write(inJar);
      jar.closeEntry();
      jar.putNextEntry(new JarEntry("com/orvane/fonts/fonts.xml"));
      jar.write("<fontFamilies/>".getBytes(StandardCharsets.UTF_8));
      jar.closeEntry();
    }
    if (asFile != null) {
      Path face = Files.createDirectories(root.resolve("fonts/com/orvane/fonts")).resolve("Face.ttf");
      Files.write(face, asFile);
    }
    return new URLClassLoader(new URL[] {lib.resolve("orvane-report-fonts.jar").toUri().toURL()}, null);
  }

  @Test
  void aFaceIsReadFromTheRuntimesFileOfItOnlyWhenThatFileIsTheJarsEntry(@TempDir Path dir) throws Exception {
    byte[] face = "not really a font, but the same bytes".getBytes(StandardCharsets.UTF_8);
    try (URLClassLoader same = runtimeFolder(dir.resolve("same"), face, face);
        URLClassLoader other = runtimeFolder(dir.resolve("other"), face, "another face".getBytes(StandardCharsets.UTF_8));
        URLClassLoader none = runtimeFolder(dir.resolve("none"), face, null)) {
      File found = ReportFontsExtensions.faceFile(same, " com/orvane/fonts/Face.ttf ");
      assertEquals(dir.resolve("same/fonts/com/orvane/fonts/Face.ttf").toFile(), found);
      assertNull(ReportFontsExtensions.faceFile(other, "com/orvane/fonts/Face.ttf"), "a file of another size");
      assertNull(ReportFontsExtensions.faceFile(none, "com/orvane/fonts/Face.ttf"), "no fonts folder");
      assertNull(ReportFontsExtensions.faceFile(same, "com/orvane/fonts/fonts.xml"), "not a face");
      assertNull(ReportFontsExtensions.faceFile(same, "com/orvane/fonts/Missing.ttf"), "no such entry");
      assertNull(ReportFontsExtensions.faceFile(same, null));
    }
    // A face on a class path folder is its own file.
    Path folder = Files.createDirectories(dir.resolve("classes/com/orvane/fonts"));
    Files.write(folder.resolve("Face.ttf"), face);
    try (URLClassLoader classes = new URLClassLoader(new URL[] {dir.resolve("classes").toUri().toURL()}, null)) {
      assertEquals(folder.resolve("Face.ttf").toFile(), ReportFontsExtensions.faceFile(classes, "com/orvane/fonts/Face.ttf"));
    }
  }
}
