import java.io.File;
import java.sql.Connection;
import java.sql.DriverManager;
import java.time.LocalDate;
import java.time.ZoneId;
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
 * Test harness: a saved design filled as a JasperReports server or a user's own program fills
 * it, on JasperReports' jars and the report extension, with no class of the designer's runner:
 * relative sub-reports and images through a repository on the design's folder, the report's
 * connection a plain sqlite-jdbc one.
 *
 * <p>Arguments: the design (.jrxml, compiled here, or .jasper), the PDF, the SQLite file, then
 * parameters as name=yyyy-MM-dd (a java.util.Date at the day's start).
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
    File design = new File(args[0]).getAbsoluteFile();
    SimpleJasperReportsContext context = new SimpleJasperReportsContext(DefaultJasperReportsContext.getInstance());
    context.setExtensions(RepositoryService.class,
        List.of(new FileRepositoryService(context, design.getParent(), false)));
    context.setExtensions(PersistenceServiceFactory.class, List.of(FileRepositoryPersistenceServiceFactory.getInstance()));

    JasperReport report = design.getName().endsWith(".jrxml")
        ? JasperCompileManager.getInstance(context).compile(design.getPath())
        : (JasperReport) JRLoader.loadObject(design);
    Map<String, Object> params = new HashMap<>();
    for (int i = 3; i < args.length; i++) {
      String[] kv = args[i].split("=", 2);
      params.put(kv[0], Date.from(LocalDate.parse(kv[1]).atStartOfDay(ZoneId.systemDefault()).toInstant()));
    }
    JasperPrint print;
    try (Connection connection = DriverManager.getConnection("jdbc:sqlite:" + args[2])) {
      print = JasperFillManager.getInstance(context).fill(report, params, connection);
    }
    JRPdfExporter exporter = new JRPdfExporter(context);
    exporter.setExporterInput(new SimpleExporterInput(print));
    exporter.setExporterOutput(new SimpleOutputStreamExporterOutput(args[1]));
    exporter.exportReport();
  }
}
