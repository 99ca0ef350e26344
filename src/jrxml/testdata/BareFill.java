import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JasperCompileManager;
import net.sf.jasperreports.engine.JasperExportManager;
import net.sf.jasperreports.engine.JasperFillManager;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperReport;
import net.sf.jasperreports.engine.data.JRMapCollectionDataSource;

/**
 * Test harness: a program of JasperReports alone, as a server runs a design, with whatever font
 * jars its class path holds. It compiles the design, fills it from rows of one text field and
 * writes the PDF.
 *
 * <p>Arguments: the JRXML, the PDF, the field's name and a UTF-8 file of its values, one a line;
 * then options, separated by commas: "ignore-missing-fonts" for a server that prints a font the
 * JVM lacks in its default one, "library-chart-drawing" for one that draws the designer's chart
 * render type with the library's own renderer.
 */
public final class BareFill {
  private BareFill() {}

  public static void main(String[] args) throws Exception {
    System.setProperty("java.awt.headless", "true");
    List<String> options = args.length > 4 ? List.of(args[4].split(",")) : List.of();
    if (options.contains("ignore-missing-fonts")) {
      DefaultJasperReportsContext.getInstance().setProperty("net.sf.jasperreports.awt.ignore.missing.font", "true");
    }
    if (options.contains("library-chart-drawing")) {
      // A server without the report extension that draws the designer's chart render type as
      // the library draws its own.
      DefaultJasperReportsContext.getInstance().setProperty("net.sf.jasperreports.chart.renderer.factory.orvane",
          "net.sf.jasperreports.charts.util.DrawChartRendererFactory");
    }
    JasperReport report = JasperCompileManager.compileReport(args[0]);
    List<Map<String, ?>> rows = new ArrayList<>();
    for (String value : Files.readAllLines(Path.of(args[3]), StandardCharsets.UTF_8)) {
      rows.add(Map.of(args[2], value));
    }
    JasperPrint print = JasperFillManager.fillReport(report, new HashMap<>(), new JRMapCollectionDataSource(rows));
    JasperExportManager.exportReportToPdfFile(print, args[1]);
  }
}
