package com.orvane.studio;

import java.awt.GraphicsEnvironment;
import java.io.File;
import java.io.IOException;
import java.math.BigInteger;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.sql.Connection;
import java.sql.SQLException;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import com.ibm.icu.lang.UScript;
import com.orvane.map.Connections;
import com.orvane.map.MapRuntime;
import com.orvane.map.ServiceCredentials;
import com.orvane.print.MissingGlyphs;
import com.orvane.print.ReportFontNames;
import com.orvane.print.ReportFontsChartRendererFactory;
import com.orvane.print.SqliteIntegers;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JRDataset;
import net.sf.jasperreports.engine.JRException;
import net.sf.jasperreports.engine.JRExpression;
import net.sf.jasperreports.engine.JRField;
import net.sf.jasperreports.engine.JRFont;
import net.sf.jasperreports.engine.JRParameter;
import net.sf.jasperreports.engine.JRQuery;
import net.sf.jasperreports.engine.JRQueryChunk;
import net.sf.jasperreports.engine.JRResultSetDataSource;
import net.sf.jasperreports.engine.JRRuntimeException;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperReport;
import net.sf.jasperreports.engine.JRPrintPage;
import net.sf.jasperreports.engine.JRVirtualizable;
import net.sf.jasperreports.engine.SimpleJasperReportsContext;
import net.sf.jasperreports.engine.export.JRExportProgressMonitor;
import net.sf.jasperreports.engine.fill.FillListener;
import net.sf.jasperreports.engine.fill.JRExpressionEvalException;
import net.sf.jasperreports.engine.fill.JRFiller;
import net.sf.jasperreports.engine.fill.JRSwapFileVirtualizer;
import net.sf.jasperreports.engine.fill.ReportFiller;
import net.sf.jasperreports.engine.util.JRSwapFile;
import net.sf.jasperreports.engine.fonts.FontFace;
import net.sf.jasperreports.engine.fonts.FontFamily;
import net.sf.jasperreports.engine.fonts.FontInfo;
import net.sf.jasperreports.engine.fonts.FontSetInfo;
import net.sf.jasperreports.engine.fonts.FontUtil;
import net.sf.jasperreports.engine.util.JRLoader;
import net.sf.jasperreports.engine.util.JRStyledTextParser;
import net.sf.jasperreports.export.SimpleExporterInput;
import net.sf.jasperreports.export.SimpleOutputStreamExporterOutput;
import net.sf.jasperreports.pdf.JRPdfExporter;
import net.sf.jasperreports.pdf.SimplePdfReportConfiguration;
import net.sf.jasperreports.repo.FileRepositoryPersistenceServiceFactory;
import net.sf.jasperreports.repo.FileRepositoryService;
import net.sf.jasperreports.repo.PersistenceServiceFactory;
import net.sf.jasperreports.repo.RepositoryService;

/**
 * Fills a compiled report and writes it as PDF.
 *
 * <p>Request on standard input: "jasper", "pdf", "parameters" (name to {"type", "value"})
 * and the data: "collectionData" (rows), or "duckdbSession", or "jdbcUrl" with "jdbcDriver",
 * "username", "password" and "jdbcProperties"; the other database connections the report reads in
 * "connections" (connection key to the same keys); map-service logins in
 * "geoserverAuth", "qgisAuth", "wmsAuth" and "arcgisAuth"; "rowLimit", the most rows of the
 * report's SQL query the fill reads. Reply, the last line on standard output: ok, pages, pdf, category
 * ("sql", "missing_field", "missing_parameter" or "runtime"), message, stackTrace, and
 * rowLimitReached when the query had rows past the limit. No secret of the request is ever printed.
 */
public final class PreviewRunner {
  private PreviewRunner() {}

  public static void main(String[] args) {
    Redactor redactor = new Redactor();
    RunnerSupport.start(redactor);
    startFontLoading();
    Map<String, Object> reply;
    if (args.length > 1) {
      reply = newReply("");
      fail(reply, "runtime", "usage: PreviewRunner [request.json] (the request comes on standard input without one)", null);
    } else {
      ObjectNode request = null;
      try {
        request = RunnerSupport.readRequest(args);
      } catch (IOException | RuntimeException e) {
        reply = newReply("");
        fail(reply, "runtime", "Cannot read the preview request: " + RunnerSupport.message(e), null);
        awaitFonts();
        RunnerSupport.reply(reply, redactor);
        System.exit(1);
        return;
      }
      collectSecrets(request, redactor);
      reply = preview(request);
    }
    awaitFonts();
    RunnerSupport.reply(reply, redactor);
    System.out.flush();
    System.exit(Boolean.TRUE.equals(reply.get("ok")) ? 0 : 1);
  }

  // Setting up the fonts is the longest single step of a cold fill and needs nothing of the
  // request: runs of their own start it at once, beside reading the request and the report, and
  // the fill waits for them. One lists the font families and creates the faces of the default
  // font that nearly every text uses (the default font is a font set, and the library's lookup of
  // a set's name reads the names of every face, which creates them all); the other lists the
  // font families of the system for styled text, which opens every font file the system has and
  // sets up the font manager the faces are created by. It lists them before the library's styled
  // text parser asks (which first waits for the report font families), so that the longest of
  // these steps starts at once. Only these two threads touch the fonts until then.
  private static final BackgroundStep fontLoader = new BackgroundStep();
  private static final BackgroundStep systemFonts = new BackgroundStep();
  // The tables of writing systems that the font sets split each text by (ICU4J's) load beside
  // them; the fill's first look at a text's script waits for them if it comes first.
  private static final BackgroundStep scriptTables = new BackgroundStep();

  static void startFontLoading() {
    fontLoader.start("font-loader", () -> {
      DefaultJasperReportsContext context = DefaultJasperReportsContext.getInstance();
      // The report fonts' set that the default font (SansSerif) prints in.
      String name = ReportFontNames.of(context, context.getProperty(JRFont.DEFAULT_FONT_NAME));
      FontUtil fonts = FontUtil.getInstance(context);
      List<FontFamily> families = new ArrayList<>();
      FontInfo info = fonts.getFontInfo(name, null);
      if (info != null) {
        families.add(info.getFontFamily());
      } else {
        FontSetInfo set = fonts.getFontSetInfo(name, null, true);
        if (set != null) {
          set.getFamilies().forEach(f -> families.add(f.getFontFamily()));
        }
      }
      for (FontFamily family : families) {
        for (FontFace face : new FontFace[] {family.getNormalFace(), family.getBoldFace()}) {
          if (face != null) {
            face.getFont();
          }
        }
      }
    });
    systemFonts.start("system-fonts", () -> {
      GraphicsEnvironment.getLocalGraphicsEnvironment().getAvailableFontFamilyNames();
      JRStyledTextParser.getInstance();
    });
    scriptTables.start("script-tables", () -> {
      UScript.getCodeFromName("Latin");
      UScript.getScript('a');
    });
  }

  static void awaitFonts() {
    fontLoader.await();
    systemFonts.await();
  }

  /** Runs one preview and answers the reply record; the caller masks secrets before printing it. */
  public static Map<String, Object> preview(ObjectNode request) {
    String pdf = RunnerSupport.text(request, "pdf");
    Map<String, Object> reply = newReply(pdf);
    try {
      previewInto(reply, request);
    } catch (Throwable t) {
      fail(reply, "runtime", "Preview runner failed: " + RunnerSupport.message(t), t);
    } finally {
      Connections.closeAll();
      MapRuntime.endRequest();
    }
    return reply;
  }

  private static void previewInto(Map<String, Object> reply, ObjectNode request) {
    String jasper = RunnerSupport.text(request, "jasper");
    String pdf = RunnerSupport.text(request, "pdf");
    if (jasper.isBlank()) {
      fail(reply, "runtime", "The preview request names no compiled report (\"jasper\")", null);
      return;
    }
    if (pdf.isBlank()) {
      fail(reply, "runtime", "The preview request names no PDF file (\"pdf\")", null);
      return;
    }
    File jasperFile = new File(jasper);
    if (!jasperFile.isFile()) {
      fail(reply, "runtime", "The compiled report " + jasper + " does not exist; compile the report first", null);
      return;
    }
    JasperReport report;
    try {
      report = (JasperReport) JRLoader.loadObject(jasperFile);
    } catch (JRException | RuntimeException e) {
      fail(reply, "runtime", "Cannot load the compiled report " + jasper + ": " + RunnerSupport.message(e), e);
      return;
    }

    Map<String, Object> params;
    try {
      params = ParameterValues.convert(report, request.get("parameters"));
    } catch (ParameterValues.InvalidValueException e) {
      fail(reply, "runtime", e.getMessage(), null);
      return;
    }
    installCredentials(request);
    installConnections(request.get("connections"));

    awaitFonts();
    SimpleJasperReportsContext context = context(jasperFile);
    JsonNode limit = request.get("rowLimit");
    RowLimit rowLimit = RowLimit.install(context, report, limit == null ? 0 : limit.asInt(0));
    // Pages past the first few wait in a swap file in the PDF's own folder (the render's), so a
    // report of any length fills in a bounded heap, as a report server would fill it.
    JRSwapFileVirtualizer virtualizer = virtualizer(Path.of(pdf));
    params.put(JRParameter.REPORT_VIRTUALIZER, virtualizer);
    try {
      fillAndWrite(reply, request, report, params, context, virtualizer);
    } finally {
      virtualizer.cleanup();
    }
    if (Boolean.TRUE.equals(reply.get("ok")) && rowLimit != null && rowLimit.reached()) {
      reply.put("rowLimitReached", true);
    }
  }

  private static void fillAndWrite(Map<String, Object> reply, ObjectNode request, JasperReport report,
      Map<String, Object> params, SimpleJasperReportsContext context, JRSwapFileVirtualizer virtualizer) {
    String pdf = RunnerSupport.text(request, "pdf");
    Progress progress = new Progress(MissingGlyphs.forContext(context),
        virtualizer instanceof BudgetSwapVirtualizer b ? b : null);
    JasperPrint print;
    Connection connection = null;
    try {
      JsonNode rowsNode = request.get("collectionData");
      String jdbcUrl = RunnerSupport.text(request, "jdbcUrl").strip();
      JsonNode duckdb = request.get("duckdbSession");
      if (rowsNode != null && !rowsNode.isNull()) {
        List<Map<String, Object>> rows = rows(rowsNode);
        params.put(CollectionQueryExecuterFactory.ROWS_PARAMETER, rows);
        JRQuery query = report.getQuery();
        if (query == null || !CollectionQueryExecuterFactory.handles(query.getLanguage())) {
          params.put(JRParameter.REPORT_DATA_SOURCE, new CollectionDataSource(rows));
        }
      } else if (duckdb != null && duckdb.isObject()) {
        connection = DataConnections.openDuckDB(duckdb);
      } else if (!jdbcUrl.isEmpty()) {
        String refused = multipleStatements(report, params, SqlStatements.dialectOf(jdbcUrl));
        if (refused != null) {
          fail(reply, "sql", refused, null);
          return;
        }
        connection = DataConnections.openJdbc(jdbcUrl, RunnerSupport.text(request, "jdbcDriver"),
            RunnerSupport.text(request, "username"), RunnerSupport.text(request, "password"),
            request.get("jdbcProperties"));
      }
      ReportFiller filler = JRFiller.createReportFiller(context, report);
      filler.addFillListener(progress);
      print = connection != null ? filler.fill(params, connection) : filler.fill(params);
    } catch (OutOfMemoryError e) {
      outOfMemory(reply, progress, false, e);
      return;
    } catch (DataConnections.ConnectFailure e) {
      fail(reply, "sql", e.getMessage(), e);
      return;
    } catch (IllegalArgumentException e) {
      fail(reply, "runtime", e.getMessage(), e);
      return;
    } catch (JRException | RuntimeException e) {
      OutOfMemoryError oom = RunnerSupport.find(e, OutOfMemoryError.class);
      if (oom != null) {
        outOfMemory(reply, progress, false, oom);
      } else {
        classifyFill(reply, e, report);
      }
      return;
    } finally {
      DataConnections.close(connection);
      Connections.closeAll();
    }

    int pages = print.getPages().size();
    try {
      progress.finish(print);
      // The pages are final: the swapped ones are only read back from here on.
      virtualizer.setReadOnly(true);
      writePdf(context, print, Path.of(pdf), progress);
    } catch (OutOfMemoryError e) {
      print = null;
      outOfMemory(reply, progress, true, e);
      return;
    } catch (IOException | JRException | RuntimeException e) {
      OutOfMemoryError oom = RunnerSupport.find(e, OutOfMemoryError.class);
      if (oom != null) {
        print = null;
        outOfMemory(reply, progress, true, oom);
      } else {
        fail(reply, "runtime", "Cannot write the PDF " + pdf + ": " + RunnerSupport.message(e), e);
      }
      return;
    }
    reply.put("ok", true);
    reply.put("pages", pages);
  }

  /**
   * The refusal for a report whose SQL query (or a dataset's) holds more than one statement, as
   * the library would send it; null when every query is one statement.
   */
  static String multipleStatements(JasperReport report, Map<String, Object> params, SqlStatements.Dialect dialect) {
    List<JRQuery> queries = new ArrayList<>();
    queries.add(report.getQuery());
    if (report.getDatasets() != null) {
      for (JRDataset d : report.getDatasets()) {
        queries.add(d.getQuery());
      }
    }
    for (JRQuery q : queries) {
      if (q == null || q.getChunks() == null) {
        continue;
      }
      String lang = q.getLanguage() == null ? "sql" : q.getLanguage().strip().toLowerCase(Locale.ROOT);
      if (!lang.equals("sql") && !lang.equals("plsql")) {
        continue;
      }
      StringBuilder sql = new StringBuilder();
      for (JRQueryChunk chunk : q.getChunks()) {
        if (chunk.getType() == JRQueryChunk.TYPE_TEXT) {
          sql.append(chunk.getText());
        } else if (chunk.getType() == JRQueryChunk.TYPE_PARAMETER_CLAUSE) {
          // $P!{name} puts the value itself into the SQL.
          Object v = q == report.getQuery() ? params.get(chunk.getText()) : null;
          sql.append(v == null ? "" : v.toString());
        } else {
          sql.append('?');
        }
      }
      if (GuardedConnection.check(sql.toString(), dialect) != null) {
        return GuardedConnection.MULTIPLE_STATEMENTS;
      }
    }
    return null;
  }

  /** Sub-reports are found beside the compiled report and in its "reports" folder. */
  static SimpleJasperReportsContext context(File jasperFile) {
    SimpleJasperReportsContext context = new SimpleJasperReportsContext(DefaultJasperReportsContext.getInstance());
    File dir = jasperFile.getAbsoluteFile().getParentFile();
    List<RepositoryService> repos = new ArrayList<>();
    repos.add(new FileRepositoryService(context, dir.getPath(), false));
    File reports = new File(dir, "reports");
    if (reports.isDirectory()) {
      repos.add(new FileRepositoryService(context, reports.getPath(), false));
    }
    context.setExtensions(RepositoryService.class, repos);
    context.setExtensions(PersistenceServiceFactory.class, List.of(FileRepositoryPersistenceServiceFactory.getInstance()));
    designerSettings(context);
    return context;
  }

  /**
   * What the designer's reports name for themselves (the report fonts' own names, the charts'
   * render type, the PDF's glyph-laid scripts), applied in the preview to every design, so that a
   * design saved before it named them prints as it always did.
   */
  static void designerSettings(SimpleJasperReportsContext context) {
    ReportFontNames.addDesignerNames(context);
    context.setProperty(DRAW_RENDERER_PROPERTY, ReportFontsChartRendererFactory.class.getName());
    context.setProperty(GLYPH_BLOCKS_PROPERTY, "thai,lao");
    ReportFontsChartRendererFactory.drawTurnedLabelsAsText();
  }

  static final String DRAW_RENDERER_PROPERTY = "net.sf.jasperreports.chart.renderer.factory.draw";
  static final String GLYPH_BLOCKS_PROPERTY = "net.sf.jasperreports.export.pdf.glyph.renderer.blocks.orvane";

  // Pages the virtualizer keeps in memory at least; past them it swaps the least recently used
  // once the heap in use passes its budget.
  static final int VIRTUALIZER_PAGES = 100;
  // The heap the pages may take before they are swapped: half the heap, at most 768 MiB.
  static final long PAGE_BUDGET_CAP = 768L << 20;

  static JRSwapFileVirtualizer virtualizer(Path pdf) {
    Path dir = pdf.toAbsolutePath().getParent();
    String swapDir = dir != null && Files.isDirectory(dir) ? dir.toString() : System.getProperty("java.io.tmpdir");
    long budget = Math.min(Runtime.getRuntime().maxMemory() / 2, PAGE_BUDGET_CAP);
    // Blocks of 4 KiB, the file grown 1,024 blocks at a time; removed by cleanup.
    return new BudgetSwapVirtualizer(VIRTUALIZER_PAGES, new JRSwapFile(swapDir, 4096, 1024), budget);
  }

  /**
   * JasperReports' swap-file virtualizer that swaps only while the heap in use is past a budget:
   * a report whose pages fit keeps them all in memory and pays nothing for the swap file (a page
   * written out and read back costs more than filling it), a longer one keeps its heap near the
   * budget, as the plain virtualizer would keep it near its page count.
   */
  static final class BudgetSwapVirtualizer extends JRSwapFileVirtualizer {
    private final long budget;

    BudgetSwapVirtualizer(int pages, JRSwapFile swap, long budget) {
      super(pages, swap, true);
      this.budget = budget;
    }

    private volatile boolean swapped;

    // The library looks for pages to swap each time a page's block is kept or read back, and
    // walks every page in memory past its count to find them: the heap is judged once for that
    // walk, never per page (per page, the walk over thousands of kept pages cost a tenth of a
    // long fill and found none while under the budget).
    @Override
    protected void evict() {
      Runtime rt = Runtime.getRuntime();
      if (rt.totalMemory() - rt.freeMemory() > budget) {
        super.evict();
      }
    }

    @Override
    protected void pageOut(JRVirtualizable o) throws IOException {
      swapped = true;
      super.pageOut(o);
    }

    /** Whether any page went to the swap file. */
    boolean swapped() {
      return swapped;
    }
  }

  /**
   * How far a run got: pages filled, and pages written to the PDF. It also replaces the characters
   * the fonts cannot print on each page as the fill finishes it (and again when a late-evaluated
   * text on it is set), while the page is in memory: a pass over every page after the fill would
   * read each swapped page back and write it out again.
   */
  static final class Progress implements FillListener, JRExportProgressMonitor {
    volatile int filled;
    volatile int exported;
    private final MissingGlyphs glyphs;
    private final BudgetSwapVirtualizer pages;

    Progress(MissingGlyphs glyphs, BudgetSwapVirtualizer pages) {
      this.glyphs = glyphs;
      this.pages = pages;
    }

    @Override
    public void pageGenerated(JasperPrint print, int pageIndex) {
      filled = Math.max(filled, pageIndex + 1);
      if (pageIndex > 0 && glyphs != null) {
        glyphs.replace(print.getPages().get(pageIndex - 1));
      }
    }

    // A late-evaluated text (a page total, "of N pages") is set on every page at the end; once
    // pages are swapped, reading each back for it would cost more than the fill, so those texts
    // are checked only while every page is in memory.
    @Override
    public void pageUpdated(JasperPrint print, int pageIndex) {
      if (glyphs != null && (pages == null || !pages.swapped())) {
        glyphs.replace(print.getPages().get(pageIndex));
      }
    }

    /** The last page, which no later page finished. */
    void finish(JasperPrint print) {
      List<JRPrintPage> pages = print.getPages();
      if (glyphs != null && !pages.isEmpty()) {
        glyphs.replace(pages.get(pages.size() - 1));
      }
    }

    @Override
    public void afterPageExport() {
      exported++;
    }
  }

  /**
   * A run that ran out of heap: what it reached and the limit, so the user can act (a filter, a
   * smaller report); the process answering it is not used again.
   */
  static void outOfMemory(Map<String, Object> reply, Progress progress, boolean exporting, OutOfMemoryError e) {
    RunnerSupport.markOutOfMemory();
    long mb = Runtime.getRuntime().maxMemory() / (1024 * 1024);
    String reached;
    if (exporting) {
      reached = String.format(Locale.ROOT, "writing the PDF, after %,d of its %,d pages", progress.exported, progress.filled);
    } else if (progress.filled == 0) {
      reached = "before the first page was filled";
    } else {
      reached = String.format(Locale.ROOT, "while filling page %,d", progress.filled);
    }
    fail(reply, "runtime", "The preview ran out of memory " + reached + " (the report runner's memory limit is "
        + String.format(Locale.ROOT, "%,d", mb) + " MB); filter the report's rows or split it", e);
    reply.put("pages", exporting ? progress.filled : 0);
    reply.put("pagesReached", progress.filled);
  }

  private static void writePdf(SimpleJasperReportsContext context, JasperPrint print, Path target, Progress progress)
      throws IOException, JRException {
    Path dir = target.toAbsolutePath().getParent();
    if (dir != null) {
      Files.createDirectories(dir);
    }
    Path tmp = Files.createTempFile(dir, "." + target.getFileName() + ".", ".tmp");
    try {
      JRPdfExporter exporter = new JRPdfExporter(context);
      exporter.setExporterInput(new SimpleExporterInput(print));
      SimplePdfReportConfiguration configuration = new SimplePdfReportConfiguration();
      configuration.setProgressMonitor(progress);
      exporter.setConfiguration(configuration);
      exporter.setExporterOutput(new SimpleOutputStreamExporterOutput(tmp.toFile()));
      exporter.exportReport();
      try {
        Files.move(tmp, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
      } catch (AtomicMoveNotSupportedException e) {
        Files.move(tmp, target, StandardCopyOption.REPLACE_EXISTING);
      }
    } finally {
      Files.deleteIfExists(tmp);
    }
  }

  static List<Map<String, Object>> rows(JsonNode node) {
    if (!node.isArray()) {
      throw new IllegalArgumentException("The preview request's \"collectionData\" is not a list of rows");
    }
    List<Map<String, Object>> rows = new ArrayList<>();
    for (JsonNode row : node) {
      if (!row.isObject()) {
        throw new IllegalArgumentException("The preview request's \"collectionData\" holds a row that is not an object");
      }
      Map<String, Object> m = new LinkedHashMap<>();
      Iterator<Map.Entry<String, JsonNode>> it = row.fields();
      while (it.hasNext()) {
        Map.Entry<String, JsonNode> e = it.next();
        m.put(e.getKey(), value(e.getValue()));
      }
      rows.add(m);
    }
    return rows;
  }

  private static Object value(JsonNode v) {
    if (v == null || v.isNull() || v.isMissingNode()) {
      return null;
    }
    if (v.isBoolean()) {
      return v.booleanValue();
    }
    if (v.isIntegralNumber()) {
      BigInteger b = v.bigIntegerValue();
      return b.bitLength() < 64 ? (Object) b.longValue() : b;
    }
    if (v.isNumber()) {
      return v.decimalValue();
    }
    if (v.isTextual()) {
      return v.textValue();
    }
    return v.toString();
  }

  private static void installCredentials(ObjectNode request) {
    installCredentials(request, "geoserverAuth", ServiceCredentials.GEOSERVER);
    installCredentials(request, "qgisAuth", ServiceCredentials.QGIS);
    installCredentials(request, "wmsAuth", ServiceCredentials.WMS);
    installCredentials(request, "arcgisAuth", ServiceCredentials.ARCGIS);
  }

  private static void installCredentials(ObjectNode request, String key, String kind) {
    JsonNode node = request.get(key);
    if (node == null || !node.isObject()) {
      return;
    }
    Map<String, ServiceCredentials.Credential> entries = new HashMap<>();
    Iterator<Map.Entry<String, JsonNode>> it = node.fields();
    while (it.hasNext()) {
      Map.Entry<String, JsonNode> e = it.next();
      JsonNode c = e.getValue();
      entries.put(e.getKey(), new ServiceCredentials.Credential(RunnerSupport.text(c, "baseUrl"),
          RunnerSupport.text(c, "username"), RunnerSupport.text(c, "password"), RunnerSupport.text(c, "project")));
    }
    ServiceCredentials.install(kind, entries);
  }

  /** The keyed connections, each opened when an element first asks for it. */
  static void installConnections(JsonNode node) {
    Map<String, Connections.Opener> openers = new HashMap<>();
    if (node != null && node.isObject()) {
      Iterator<Map.Entry<String, JsonNode>> it = node.fields();
      while (it.hasNext()) {
        Map.Entry<String, JsonNode> e = it.next();
        JsonNode c = e.getValue();
        openers.put(e.getKey(), () -> openConnection(c));
      }
    }
    Connections.install(openers, DataConnections::close);
  }

  /** A connection described as the request describes the report's own: DuckDB or JDBC. */
  static Connection openConnection(JsonNode c) throws DataConnections.ConnectFailure {
    JsonNode duckdb = c.get("duckdbSession");
    if (duckdb != null && duckdb.isObject()) {
      return DataConnections.openDuckDB(duckdb);
    }
    return DataConnections.openJdbc(RunnerSupport.text(c, "jdbcUrl").strip(), RunnerSupport.text(c, "jdbcDriver"),
        RunnerSupport.text(c, "username"), RunnerSupport.text(c, "password"), c.get("jdbcProperties"));
  }

  /** Every secret the request carries, so none of them leaves the runner. */
  static void collectSecrets(JsonNode request, Redactor redactor) {
    collectConnectionSecrets(request, redactor);
    JsonNode keyed = request.get("connections");
    if (keyed != null && keyed.isObject()) {
      keyed.forEach(c -> collectConnectionSecrets(c, redactor));
    }
    for (String key : new String[] {"geoserverAuth", "qgisAuth", "wmsAuth", "arcgisAuth"}) {
      JsonNode node = request.get(key);
      if (node != null && node.isObject()) {
        node.forEach(c -> redactor.add(RunnerSupport.text(c, "password")));
      }
    }
  }

  /** The secrets of one connection: its password, its address's login, its driver properties and DuckDB's. */
  private static void collectConnectionSecrets(JsonNode request, Redactor redactor) {
    redactor.add(RunnerSupport.text(request, "password"));
    redactor.addAddress(RunnerSupport.text(request, "jdbcUrl"));
    JsonNode props = request.get("jdbcProperties");
    if (props != null && props.isObject()) {
      Iterator<Map.Entry<String, JsonNode>> it = props.fields();
      while (it.hasNext()) {
        Map.Entry<String, JsonNode> e = it.next();
        if (Redactor.isCredentialKey(e.getKey())) {
          redactor.add(e.getValue().asText());
        }
      }
    }
    JsonNode duck = request.get("duckdbSession");
    if (duck != null && duck.isObject()) {
      String password = RunnerSupport.text(duck, "password");
      redactor.add(password);
      redactor.add(DataConnections.basicToken(RunnerSupport.text(duck, "username"), password));
      DataConnections.headerValues(duck).values().forEach(redactor::add);
    }
  }

  private static final Set<String> MISSING_FIELD_KEYS = Set.of(
      "data.result.set.unknown.column.name", "data.result.set.unknown.column.label",
      "data.common.unknown.column.name", "data.sorted.field.not.found",
      "data.array.list.field.not.found", "data.table.model.unknown.column.name");
  private static final Set<String> MISSING_PARAMETER_KEYS = Set.of(
      "scriptlets.parameter.not.found", "fill.dataset.no.such.snapshot.parameter");
  private static final Set<String> SQL_KEYS = Set.of(
      "query.statement.execute.error", "query.statement.prepare.error",
      "query.statement.timeout.limit.exceeded", "query.multi.parameters.cannot.contain.null.values");

  static void classifyFill(Map<String, Object> reply, Throwable e) {
    classifyFill(reply, e, null);
  }

  /** Sorts a fill failure into the categories the program shows, with a message to act on. */
  static void classifyFill(Map<String, Object> reply, Throwable e, JasperReport report) {
    Connections.Unavailable unavailable = RunnerSupport.find(e, Connections.Unavailable.class);
    if (unavailable != null) {
      fail(reply, "sql", unavailable.getMessage(), e);
      return;
    }
    CollectionDataSource.MissingFieldException mf = RunnerSupport.find(e, CollectionDataSource.MissingFieldException.class);
    if (mf != null) {
      fail(reply, "missing_field", mf.getMessage(), e);
      return;
    }
    for (Throwable cur = e; cur != null; cur = cur.getCause() == cur ? null : cur.getCause()) {
      String key = messageKey(cur);
      Object[] args = messageArgs(cur);
      String arg = args != null && args.length > 0 && args[0] != null ? args[0].toString() : "";
      if (key != null && MISSING_FIELD_KEYS.contains(key)) {
        fail(reply, "missing_field", "Field \"" + arg + "\" is not a column of the query result; "
            + "add the column to the query or remove the field", e);
        return;
      }
      if (FIELD_VALUE_KEY.equals(key) && args != null && args.length >= 2) {
        SqliteIntegers.DoesNotFit wide = RunnerSupport.find(e, SqliteIntegers.DoesNotFit.class);
        if (wide != null) {
          fail(reply, "sql", "Field \"" + arg + "\" (column \"" + wide.column() + "\"): "
              + wide.detail(), e);
          return;
        }
        // The driver's own words name neither the field nor the column.
        SQLException sql = RunnerSupport.find(e, SQLException.class);
        String detail = sql != null ? DataConnections.sqlMessage(sql)
            : RunnerSupport.message(RunnerSupport.root(cur));
        fail(reply, "sql", "Field \"" + arg + "\" (column \"" + columnOf(report, arg)
            + "\") cannot be read as " + args[1] + ": " + detail, e);
        return;
      }
      if (key != null && MISSING_PARAMETER_KEYS.contains(key)) {
        fail(reply, "missing_parameter", "Parameter \"" + arg + "\" is not defined in the report", e);
        return;
      }
      if (key != null && SQL_KEYS.contains(key)) {
        SQLException sql = RunnerSupport.find(e, SQLException.class);
        String detail = sql != null ? DataConnections.sqlMessage(sql) : RunnerSupport.message(cur);
        if (key.equals("query.multi.parameters.cannot.contain.null.values")) {
          detail = "a multiple-selection parameter holds an empty value";
        }
        fail(reply, "sql", "The report query failed: " + detail, e);
        return;
      }
    }
    SQLException sql = RunnerSupport.find(e, SQLException.class);
    if (sql != null) {
      fail(reply, "sql", "The report query failed: " + DataConnections.sqlMessage(sql), e);
      return;
    }
    JRExpressionEvalException eval = RunnerSupport.find(e, JRExpressionEvalException.class);
    if (eval != null) {
      JRExpression x = eval.getExpression();
      String text = x == null || x.getText() == null ? "" : x.getText().strip();
      Throwable root = RunnerSupport.root(eval);
      fail(reply, "runtime", "The expression \"" + text + "\" failed: " + RunnerSupport.message(root), e);
      return;
    }
    fail(reply, "runtime", "Filling the report failed: " + RunnerSupport.message(RunnerSupport.root(e)), e);
  }

  private static final String FIELD_VALUE_KEY =
      JRResultSetDataSource.EXCEPTION_MESSAGE_KEY_RESULT_SET_FIELD_VALUE_NOT_RETRIEVED;

  /** The result column a field reads: its column label or name property, else its own name. */
  static String columnOf(JasperReport report, String field) {
    if (report == null) {
      return field;
    }
    List<JRDataset> datasets = new ArrayList<>(List.of(report.getMainDataset()));
    if (report.getDatasets() != null) {
      datasets.addAll(List.of(report.getDatasets()));
    }
    for (JRDataset d : datasets) {
      for (JRField f : d.getFields() == null ? new JRField[0] : d.getFields()) {
        if (!f.getName().equals(field) || !f.hasProperties()) {
          continue;
        }
        for (String p : new String[] {JRResultSetDataSource.PROPERTY_FIELD_COLUMN_LABEL,
            JRResultSetDataSource.PROPERTY_FIELD_COLUMN_NAME}) {
          String column = f.getPropertiesMap().getProperty(p);
          if (column != null && !column.isBlank()) {
            return column;
          }
        }
      }
    }
    return field;
  }

  private static String messageKey(Throwable t) {
    if (t instanceof JRException j) {
      return j.getMessageKey();
    }
    if (t instanceof JRRuntimeException j) {
      return j.getMessageKey();
    }
    return null;
  }

  private static Object[] messageArgs(Throwable t) {
    if (t instanceof JRException j) {
      return j.getArgs();
    }
    if (t instanceof JRRuntimeException j) {
      return j.getArgs();
    }
    return null;
  }

  static Map<String, Object> newReply(String pdf) {
    Map<String, Object> r = new LinkedHashMap<>();
    r.put("ok", false);
    r.put("pages", 0);
    r.put("pdf", pdf);
    r.put("category", "");
    r.put("message", "");
    r.put("stackTrace", "");
    return r;
  }

  static void fail(Map<String, Object> reply, String category, String message, Throwable cause) {
    reply.put("ok", false);
    reply.put("category", category);
    reply.put("message", message);
    if (cause != null) {
      reply.put("stackTrace", RunnerSupport.stackTrace(cause));
    }
  }
}
