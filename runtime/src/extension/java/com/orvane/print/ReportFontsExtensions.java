package com.orvane.print;

import java.awt.Font;
import java.awt.FontFormatException;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.JarURLConnection;
import java.net.URISyntaxException;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

import org.apache.commons.logging.Log;
import org.apache.commons.logging.LogFactory;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JRException;
import net.sf.jasperreports.engine.JRPropertiesMap;
import net.sf.jasperreports.engine.JRPropertiesUtil;
import net.sf.jasperreports.engine.JRRuntimeException;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.fonts.FontExtensionsCollector;
import net.sf.jasperreports.engine.fonts.FontFace;
import net.sf.jasperreports.engine.fonts.FontFamily;
import net.sf.jasperreports.engine.fonts.FontSet;
import net.sf.jasperreports.engine.fonts.FontSetFamily;
import net.sf.jasperreports.engine.fonts.SimpleFontExtensionHelper;
import net.sf.jasperreports.engine.fonts.SimpleFontExtensionsRegistryFactory;
import net.sf.jasperreports.engine.fonts.SimpleFontFace;
import net.sf.jasperreports.engine.fonts.SimpleFontFamily;
import net.sf.jasperreports.engine.fonts.SimpleFontSetFamily;
import net.sf.jasperreports.extensions.ExtensionsRegistry;
import net.sf.jasperreports.extensions.ExtensionsRegistryFactory;
import net.sf.jasperreports.repo.RepositoryUtil;

/**
 * The report fonts as a font extension: the families, font sets, faces, files and their order that
 * the library's own font extension factory lists for the same files, except that each face's AWT
 * font is created when it is first asked for, not all of them when the families are listed
 * (creating a face copies its TrueType file and reads it, and a compile, or a design that names
 * families only, needs few of them or none), and that each font set's primary family leaves the
 * scripts {@link #PROPERTY_PRIMARY_EXCLUDED_SCRIPTS} names to the set's other families.
 */
public final class ReportFontsExtensions implements ExtensionsRegistryFactory {
  @Override
  public ExtensionsRegistry createRegistry(String registryId, JRPropertiesMap properties) {
    List<String> locations = new ArrayList<>();
    for (JRPropertiesUtil.PropertySuffix p : JRPropertiesUtil.getProperties(properties,
        SimpleFontExtensionsRegistryFactory.SIMPLE_FONT_FAMILIES_PROPERTY_PREFIX)) {
      locations.add(p.getValue());
    }
    return new FontFilesRegistry(locations, properties.getProperty(PROPERTY_PRIMARY_EXCLUDED_SCRIPTS));
  }

  /** The families of font extension files, read at the first listing; faces load on use. */
  static final class FontFilesRegistry implements ExtensionsRegistry {
    private static final Log log = LogFactory.getLog(FontFilesRegistry.class);

    private final List<String> locations;
    private final String excludedScripts;
    private List<FontFamily> families;
    private List<FontSet> sets;

    FontFilesRegistry(List<String> locations, String excludedScripts) {
      this.locations = locations;
      this.excludedScripts = excludedScripts;
    }

    @Override
    @SuppressWarnings("unchecked")
    public <T> List<T> getExtensions(Class<T> extensionType) {
      if (FontFamily.class.equals(extensionType)) {
        ensureLoaded();
        return (List<T>) families;
      }
      if (FontSet.class.equals(extensionType)) {
        ensureLoaded();
        return (List<T>) sets;
      }
      return null;
    }

    private synchronized void ensureLoaded() {
      if (families != null) {
        return;
      }
      JasperReportsContext context = DefaultJasperReportsContext.getInstance();
      FontExtensionsCollector collector = new FontExtensionsCollector();
      for (String location : locations) {
        try (InputStream in = RepositoryUtil.getInstance(context).getInputStreamFromLocation(location)) {
          SimpleFontExtensionHelper.getInstance().loadFontExtensions(context, in, collector, false);
        } catch (JRException | IOException | JRRuntimeException e) {
          // as the library does: what was read so far is kept
          log.error("Error loading font extensions from " + location, e);
        }
      }
      List<FontFamily> deferred = new ArrayList<>(collector.getFontFamilies().size());
      for (FontFamily f : collector.getFontFamilies()) {
        if (f instanceof SimpleFontFamily s) {
          s.setNormalFace(DeferredFace.of(context, s.getNormalFace()));
          s.setBoldFace(DeferredFace.of(context, s.getBoldFace()));
          s.setItalicFace(DeferredFace.of(context, s.getItalicFace()));
          s.setBoldItalicFace(DeferredFace.of(context, s.getBoldItalicFace()));
        }
        deferred.add(f);
      }
      List<FontSet> loadedSets = collector.getFontSets();
      excludeFromPrimaries(context, excludedScripts, loadedSets);
      sets = loadedSets;
      families = deferred;
    }
  }

  /**
   * The scripts a font set's primary family (DejaVu in the report fonts) leaves to the set's other
   * families, so that a word of Arabic script or Lao comes from one face (Noto's) and joins, and
   * not partly from DejaVu's letters of it. The extension's own properties name them; an
   * installation's jasperreports.properties may name others (or none, with an empty value).
   */
  public static final String PROPERTY_PRIMARY_EXCLUDED_SCRIPTS = "orvane.fonts.primary.excluded.scripts";

  /**
   * Makes each font set's primary family leave the scripts the property names to the set's other
   * families, when ICU4J (which the library reads a set family's scripts with) is at hand.
   */
  static void excludeFromPrimaries(JasperReportsContext context, String own, List<FontSet> sets) {
    String installed = JRPropertiesUtil.getInstance(context).getProperty(PROPERTY_PRIMARY_EXCLUDED_SCRIPTS);
    String value = installed != null ? installed : own;
    if (value == null || value.isBlank() || !icuPresent()) {
      return;
    }
    for (FontSet set : sets) {
      for (FontSetFamily family : set.getFamilies()) {
        if (family.isPrimary() && family instanceof SimpleFontSetFamily f) {
          for (String script : value.split(",")) {
            String name = script.trim();
            List<String> excluded = f.getExcludedScripts();
            List<String> included = f.getIncludedScripts();
            if (!name.isEmpty() && (excluded == null || !excluded.contains(name))
                && (included == null || !included.contains(name))) {
              f.addExcludedScript(name);
            }
          }
        }
      }
    }
  }

  private static boolean icuPresent() {
    try {
      Class.forName("com.ibm.icu.lang.UScript", false, ReportFontsExtensions.class.getClassLoader());
      return true;
    } catch (ClassNotFoundException | LinkageError e) {
      return false;
    }
  }

  /**
   * The file of a face of a font jar, when the runtime has one: the runtime folder holds each face
   * of its font jar (lib/) also as a file under fonts/, at the face's path in the jar, and a face is
   * created from its file at once, where from the jar it is inflated and copied to a temporary file
   * first (the faces of every script cost a cold preview a third of its time that way). A file
   * whose size is not the jar entry's is not that face; none then, and the face is read from the
   * jar. A face found as a file on the class path is that file.
   */
  static File faceFile(ClassLoader loader, String ttf) {
    if (ttf == null) {
      return null;
    }
    String location = ttf.trim();
    String upper = location.toUpperCase(Locale.ROOT);
    if (!upper.endsWith(".TTF") && !upper.endsWith(".OTF")) {
      return null;
    }
    try {
      URL url = loader.getResource(location);
      if (url == null) {
        return null;
      }
      if ("file".equals(url.getProtocol())) {
        File file = new File(url.toURI());
        return file.isFile() ? file : null;
      }
      if (!"jar".equals(url.getProtocol()) || !(url.openConnection() instanceof JarURLConnection jar)) {
        return null;
      }
      URL jarFile = jar.getJarFileURL();
      if (!"file".equals(jarFile.getProtocol())) {
        return null;
      }
      Path lib = Path.of(jarFile.toURI()).getParent();
      if (lib == null || lib.getParent() == null) {
        return null;
      }
      Path dir = lib.getParent().resolve("fonts");
      Path file = dir.resolve(location).normalize();
      long size = jar.getJarEntry().getSize();
      if (!file.startsWith(dir) || !Files.isRegularFile(file) || size < 0 || Files.size(file) != size) {
        return null;
      }
      return file.toFile();
    } catch (IOException | URISyntaxException | IllegalArgumentException e) {
      return null;
    }
  }

  /** A face whose AWT font is created on first use; a file that is no font fails there. */
  static final class DeferredFace extends SimpleFontFace {
    private final Object lock = new Object();
    private volatile boolean loaded;
    // The font created from the face's file; null when the library created it.
    private Font fromFile;

    private DeferredFace(JasperReportsContext context) {
      super(context);
    }

    static SimpleFontFace of(JasperReportsContext context, FontFace face) {
      if (face == null) {
        return null;
      }
      DeferredFace d = new DeferredFace(context);
      d.setTtf(face.getTtf(), false);
      d.setPdf(face.getPdf());
      d.setEot(face.getEot());
      d.setSvg(face.getSvg());
      d.setWoff(face.getWoff());
      return d;
    }

    boolean isPending() {
      return !loaded;
    }

    @Override
    public Font getFont() {
      if (!loaded) {
        synchronized (lock) {
          if (!loaded) {
            fromFile = createFromFile();
            if (fromFile == null) {
              loadFont();
            }
            loaded = true;
          }
        }
      }
      return fromFile != null ? fromFile : super.getFont();
    }

    private Font createFromFile() {
      File file = faceFile(ReportFontsExtensions.class.getClassLoader(), getTtf());
      if (file == null) {
        return null;
      }
      try {
        return Font.createFont(Font.TRUETYPE_FONT, file);
      } catch (FontFormatException | IOException e) {
        // the library's own reading then says what is wrong with it
        return null;
      }
    }

    @Override
    public String getName() {
      Font font = getFont();
      return font == null ? null : font.getName();
    }
  }
}
