import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.util.HashMap;
import java.util.Map;

import net.sf.jasperreports.engine.JRParameter;
import net.sf.jasperreports.engine.JasperCompileManager;
import net.sf.jasperreports.engine.JasperExportManager;
import net.sf.jasperreports.engine.JasperFillManager;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperReport;
import net.sf.jasperreports.engine.fill.JRSwapFileVirtualizer;
import net.sf.jasperreports.engine.util.JRSwapFile;

/**
 * JasperReports alone, as a program of its own would print a report: compile the JRXML, fill it
 * over JDBC, export the PDF. The benchmarks run it with the JVM's defaults beside the preview.
 *
 * <p>Arguments: JRXML, JDBC address, user, password, PDF path, and "swap" to keep the pages in
 * JasperReports' swap-file virtualizer (100 pages in memory). Prints {"pages": n, "ms": t}.
 */
public final class BareFill {
  public static void main(String[] args) throws Exception {
    long start = System.nanoTime();
    JasperReport report = JasperCompileManager.compileReport(args[0]);
    Map<String, Object> params = new HashMap<>();
    JRSwapFileVirtualizer virtualizer = null;
    if (args.length > 5 && args[5].equals("swap")) {
      Path dir = Path.of(args[4]).toAbsolutePath().getParent();
      virtualizer = new JRSwapFileVirtualizer(100, new JRSwapFile(dir.toString(), 4096, 1024), true);
      params.put(JRParameter.REPORT_VIRTUALIZER, virtualizer);
    }
    JasperPrint print;
    try (Connection connection = DriverManager.getConnection(args[1], args[2], args[3])) {
      print = JasperFillManager.fillReport(report, params, connection);
    }
    if (virtualizer != null) {
      virtualizer.setReadOnly(true);
    }
    JasperExportManager.exportReportToPdfFile(print, args[4]);
    int pages = print.getPages().size();
    if (virtualizer != null) {
      virtualizer.cleanup();
    }
    long ms = (System.nanoTime() - start) / 1_000_000L;
    System.out.println("{\"pages\":" + pages + ",\"ms\":" + ms + ",\"bytes\":" + Files.size(Path.of(args[4])) + "}");
  }
}
