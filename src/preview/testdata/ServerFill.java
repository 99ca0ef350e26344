import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.time.LocalDate;
import java.time.ZoneId;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Date;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JasperCompileManager;
import net.sf.jasperreports.engine.JasperFillManager;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperReport;
import net.sf.jasperreports.engine.SimpleJasperReportsContext;
import net.sf.jasperreports.engine.util.JRLoader;
import net.sf.jasperreports.export.SimpleExporterInput;
import net.sf.jasperreports.export.SimpleOutputStreamExporterOutput;
import net.sf.jasperreports.pdf.JRPdfExporter;
import net.sf.jasperreports.repo.FileRepositoryPersistenceServiceFactory;
import net.sf.jasperreports.repo.FileRepositoryService;
import net.sf.jasperreports.repo.PersistenceServiceFactory;
import net.sf.jasperreports.repo.RepositoryService;

/**
 * Test harness: saved designs filled as a JasperReports server or a user's own program fills
 * them, on JasperReports' jars and the report extension, with no class of the designer's runner:
 * relative sub-reports and images through a repository on the design's folder, the report's
 * connection a plain JDBC one.
 *
 * <p>Arguments: the design (.jrxml, compiled here, or .jasper), the PDF, the connection (a JDBC
 * address, or a SQLite file), then parameters as name=value: yyyy-MM-dd is a java.util.Date at
 * the day's start, a JDBC address a java.sql.Connection (a keyed connection), anything else a
 * text. A single argument names a file of such runs, one a line, tab-separated, all filled in
 * this one JVM.
 */
public final class ServerFill {
  private ServerFill() {}

  public static void main(String[] args) throws Exception {
    System.setProperty("java.awt.headless", "true");
    try {
      Class.forName("com.orvane.studio.PreviewRunner");
      throw new IllegalStateException("the designer's runner is on the class path");
    } catch (ClassNotFoundException expected) {
      // as on a server
    }
    if (args.length != 1) {
      fill(args);
      return;
    }
    List<String> failed = new ArrayList<>();
    for (String line : Files.readAllLines(Path.of(args[0]), StandardCharsets.UTF_8)) {
      if (line.isBlank()) continue;
      String[] run = line.split("\t");
      try {
        fill(run);
      } catch (Exception e) {
        failed.add(run[0] + ": " + e);
        e.printStackTrace();
      }
    }
    if (!failed.isEmpty()) throw new IllegalStateException(String.join("\n", failed));
  }

  private static Connection connect(String address) throws Exception {
    return DriverManager.getConnection(
        address.startsWith("jdbc:") ? address : "jdbc:sqlite:" + address);
  }

  private static void fill(String[] args) throws Exception {
    File design = new File(args[0]).getAbsoluteFile();
    SimpleJasperReportsContext context =
        new SimpleJasperReportsContext(DefaultJasperReportsContext.getInstance());
    context.setExtensions(RepositoryService.class,
        List.of(new FileRepositoryService(context, design.getParent(), false)));
    context.setExtensions(PersistenceServiceFactory.class,
        List.of(FileRepositoryPersistenceServiceFactory.getInstance()));

    JasperReport report = design.getName().endsWith(".jrxml")
        ? JasperCompileManager.getInstance(context).compile(design.getPath())
        : (JasperReport) JRLoader.loadObject(design);
    Map<String, Object> params = new HashMap<>();
    List<Connection> keyed = new ArrayList<>();
    try (Connection connection = connect(args[2])) {
      for (String arg : Arrays.asList(args).subList(3, args.length)) {
        String[] kv = arg.split("=", 2);
        Object value = kv[1];
        if (kv[1].matches("\\d{4}-\\d{2}-\\d{2}")) {
          value = Date.from(
              LocalDate.parse(kv[1]).atStartOfDay(ZoneId.systemDefault()).toInstant());
        } else if (kv[1].startsWith("jdbc:")) {
          Connection c = connect(kv[1]);
          keyed.add(c);
          value = c;
        }
        params.put(kv[0], value);
      }
      JasperPrint print = JasperFillManager.getInstance(context).fill(report, params, connection);
      JRPdfExporter exporter = new JRPdfExporter(context);
      exporter.setExporterInput(new SimpleExporterInput(print));
      exporter.setExporterOutput(new SimpleOutputStreamExporterOutput(args[1]));
      exporter.exportReport();
    } finally {
      for (Connection c : keyed) c.close();
    }
  }
}
