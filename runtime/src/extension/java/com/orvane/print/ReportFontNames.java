package com.orvane.print;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.SimpleJasperReportsContext;
import net.sf.jasperreports.engine.fonts.FontFace;
import net.sf.jasperreports.engine.fonts.FontFamily;
import net.sf.jasperreports.engine.fonts.FontSet;
import net.sf.jasperreports.engine.fonts.SimpleFontFace;
import net.sf.jasperreports.engine.fonts.SimpleFontFamily;
import net.sf.jasperreports.engine.fonts.SimpleFontSet;

/**
 * The names of the report fonts. Their families and font sets carry names of their own ("Orvane
 * ..."), so that a report that names SansSerif, Arial or any other font prints on a server with
 * this jar as it prints without it. The designer's reports name the sets {@link #SANS},
 * {@link #SERIF} and {@link #MONO} for the families the designer offers, and a family of the
 * report fonts by its name here.
 */
public final class ReportFontNames {
  private ReportFontNames() {}

  public static final String PREFIX = "Orvane ";
  public static final String SANS = "Orvane Sans";
  public static final String SERIF = "Orvane Serif";
  public static final String MONO = "Orvane Mono";

  /** The designer's family names and the set each prints in. */
  private static final Map<String, String> SETS = Map.of("SansSerif", SANS, "Arial", SANS, "Helvetica", SANS,
      "Serif", SERIF, "Times New Roman", SERIF, "Monospaced", MONO, "Courier New", MONO);

  /**
   * The report fonts' name for a family name of the designer: its set, or the report fonts'
   * family of that name when the context has one; else the name itself.
   */
  public static String of(JasperReportsContext context, String name) {
    if (name == null) {
      return null;
    }
    String set = SETS.get(name);
    if (set != null) {
      return set;
    }
    for (FontFamily f : context.getExtensions(FontFamily.class)) {
      if ((PREFIX + name).equals(f.getName())) {
        return f.getName();
      }
    }
    return name;
  }

  /**
   * Gives the context the report fonts also under the names designs written before the fonts had
   * names of their own used (SansSerif, Arial, … and the families' plain names), so that such a
   * design prints in the designer's preview as it always did.
   */
  public static void addDesignerNames(SimpleJasperReportsContext context) {
    List<FontFamily> families = new ArrayList<>(context.getExtensions(FontFamily.class));
    List<FontSet> sets = new ArrayList<>(context.getExtensions(FontSet.class));
    for (FontFamily f : List.copyOf(families)) {
      if (f instanceof SimpleFontFamily own && own.getName() != null && own.getName().startsWith(PREFIX)) {
        families.add(renamed(context, own, own.getName().substring(PREFIX.length())));
      }
    }
    for (FontSet s : List.copyOf(sets)) {
      for (Map.Entry<String, String> e : SETS.entrySet()) {
        if (e.getValue().equals(s.getName())) {
          SimpleFontSet alias = new SimpleFontSet();
          alias.setName(e.getKey());
          alias.setFamilies(s.getFamilies());
          if (s instanceof SimpleFontSet own) {
            alias.setExportFonts(own.getExportFonts());
          }
          sets.add(alias);
        }
      }
    }
    context.setExtensions(FontFamily.class, families);
    context.setExtensions(FontSet.class, sets);
  }

  private static SimpleFontFamily renamed(JasperReportsContext context, SimpleFontFamily f, String name) {
    SimpleFontFamily r = new SimpleFontFamily(context);
    r.setName(name);
    r.setNormalFace(face(f.getNormalFace()));
    r.setBoldFace(face(f.getBoldFace()));
    r.setItalicFace(face(f.getItalicFace()));
    r.setBoldItalicFace(face(f.getBoldItalicFace()));
    r.setPdfEncoding(f.getPdfEncoding());
    r.setPdfEmbedded(f.isPdfEmbedded());
    r.setDefaultExportFont(f.getDefaultExportFont());
    r.setExportFonts(f.getExportFonts());
    r.setLocales(f.getLocales());
    return r;
  }

  private static SimpleFontFace face(FontFace f) {
    return f instanceof SimpleFontFace s ? s : null;
  }
}
