package com.orvane.print;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JREmptyDataSource;
import net.sf.jasperreports.engine.JasperCompileManager;
import net.sf.jasperreports.engine.JasperFillManager;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperPrintManager;
import net.sf.jasperreports.engine.JasperReport;
import net.sf.jasperreports.engine.fonts.FontFamily;
import net.sf.jasperreports.engine.fonts.FontSet;

/**
 * A program of JasperReports' own API alone, as a server fills a design: loaded by the tests in a
 * class loader of the library's jars, with or without the report extension, it names nothing of
 * this project's.
 */
public final class ServerFill {
  private ServerFill() {}

  /**
   * Sets the properties as a server's jasperreports.properties would, compiles the design, fills
   * it over rows empty rows and gives each page's pixels at twice its size.
   */
  public static int[][] pages(String jrxml, Map<String, String> properties, int rows) throws Exception {
    DefaultJasperReportsContext context = DefaultJasperReportsContext.getInstance();
    properties.forEach(context::setProperty);
    JasperReport report = JasperCompileManager.compileReport(new ByteArrayInputStream(jrxml.getBytes(StandardCharsets.UTF_8)));
    JasperPrint print = JasperFillManager.fillReport(report, new HashMap<>(), new JREmptyDataSource(rows));
    int[][] out = new int[print.getPages().size()][];
    for (int i = 0; i < out.length; i++) {
      BufferedImage page = (BufferedImage) JasperPrintManager.printPageToImage(print, i, 2f);
      out[i] = page.getRGB(0, 0, page.getWidth(), page.getHeight(), null, 0, page.getWidth());
    }
    return out;
  }

  /** The names of the font families and font sets the class path's font extensions give. */
  public static List<String> fontNames() {
    List<String> names = new ArrayList<>();
    DefaultJasperReportsContext context = DefaultJasperReportsContext.getInstance();
    context.getExtensions(FontFamily.class).forEach(f -> names.add(f.getName()));
    context.getExtensions(FontSet.class).forEach(s -> names.add(s.getName()));
    return names;
  }
}
