package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.SQLException;
import java.sql.Statement;
import java.time.Duration;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JREmptyDataSource;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperReport;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.SimpleJasperReportsContext;
import net.sf.jasperreports.engine.fill.JRFiller;
import net.sf.jasperreports.engine.fill.ReportFiller;

/**
 * Fills on JasperReports' own API, on a pool of one reused thread as a server's fill threads run
 * them, ending every way a fill ends: a fill that throws inside a list or a table and one cancelled while a
 * list's map waits leave nothing the next tenant's fill sees; sub-reports, which the library's
 * default runner fills on threads of its own, share their master's one time budget, service and
 * SQL time alike.
 */
class FillBoundsTest {
  private static FakeServer server;
  private static ExecutorService pool;

  @TempDir
  static Path dir;

  @BeforeAll
  static void start() throws Exception {
    server = new FakeServer();
    server.route("/allowed/wms", (r, ex) -> FakeServer.png(ex, java.awt.Color.BLUE, 8, 8));
    server.route("/denied/", (r, ex) -> FakeServer.png(ex, java.awt.Color.RED, 8, 8));
    server.route("/stall", (r, ex) -> {
      try {
        Thread.sleep(5000);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    });
    pool = Executors.newFixedThreadPool(1);
  }

  @AfterAll
  static void stop() {
    pool.shutdownNow();
    server.close();
  }

  @BeforeEach
  void shortBudgets() {
    server.requests.clear();
    MapHttp.requestTimeout = Duration.ofSeconds(1);
    MapFill.budget = Duration.ofSeconds(1);
  }

  @AfterEach
  void budgets() {
    MapHttp.requestTimeout = MapHttp.REQUEST_TIMEOUT;
    MapFill.budget = MapFill.BUDGET;
  }

  // ---- designs --------------------------------------------------------------------------------

  private static String report(String name, String head, String title, String detail) {
    return "<jasperReport name=\"" + name + "\" language=\"java\" pageWidth=\"400\" pageHeight=\"2000\" columnWidth=\"360\""
        + " leftMargin=\"20\" rightMargin=\"20\" topMargin=\"20\" bottomMargin=\"20\" whenNoDataType=\"AllSectionsNoDetail\">"
        + "<property name=\"orvane.jrxml.target\" value=\"7.0.1\"/>" + head
        + "<title height=\"30\">" + title + "</title>"
        + (detail == null ? "" : "<detail><band height=\"30\">" + detail + "</band></detail>")
        + "</jasperReport>";
  }

  private static String text(String expression) {
    return "<element kind=\"textField\" x=\"0\" y=\"0\" width=\"360\" height=\"30\" textAdjust=\"StretchHeight\">"
        + "<expression><![CDATA[" + expression + "]]></expression></element>";
  }

  /**
   * A list, or a table (which the library fills as a sub-report), over rows of its own, with the
   * report's connection as $P{db}, whose one text field is the expression.
   */
  private static String rowsOf(String kind, int rows, String expression) {
    String run = "<datasetRun subDataset=\"rows\"><parameter name=\"db\"><expression><![CDATA[$P{REPORT_CONNECTION}]]>"
        + "</expression></parameter><dataSourceExpression><![CDATA[new net.sf.jasperreports.engine.JREmptyDataSource("
        + rows + ")]]></dataSourceExpression></datasetRun>";
    String body = kind.equals("list") ? "<contents height=\"30\">" + text(expression) + "</contents>"
        : "<column kind=\"single\" width=\"360\"><detailCell height=\"30\">" + text(expression) + "</detailCell></column>";
    return "<element kind=\"component\" x=\"0\" y=\"0\" width=\"360\" height=\"30\"><component kind=\"" + kind + "\">"
        + run + body + "</component></element>";
  }

  private static String wms(String url) {
    return SharedServerTest.wmsMap(url);
  }

  private static String sqlMap(String connection, String sql) {
    return "(com.orvane.map.MapRenderer.render(" + connection + ", " + sql + ", 200, 100, \"\", \"none\", \"EPSG:4326\","
        + " \"lat\", \"lon\") == null ? \"\" : \"drawn \") + com.orvane.map.MapRenderer.message()";
  }

  private static String quoted(String s) {
    return "\"" + s + "\"";
  }

  private static JasperReport compile(String jrxml) throws Exception {
    return SharedServerTest.compile(jrxml);
  }

  private static List<String> texts(JasperPrint print) {
    return SharedServerTest.texts(print);
  }

  private static Connection sqlite(String name) throws Exception {
    Connection c = DriverManager.getConnection("jdbc:sqlite:" + dir.resolve(name + ".db"));
    try (Statement st = c.createStatement()) {
      st.execute("CREATE TABLE IF NOT EXISTS places (lat REAL, lon REAL)");
      st.execute("DELETE FROM places");
      st.execute("INSERT INTO places VALUES (48.1, 11.5)");
    }
    return c;
  }

  private static <T> T onPool(Callable<T> call) throws Exception {
    return pool.submit(call).get(60, TimeUnit.SECONDS);
  }

  private static SimpleJasperReportsContext filtered() {
    SimpleJasperReportsContext context = new SimpleJasperReportsContext(DefaultJasperReportsContext.getInstance());
    context.setProperty("net.sf.jasperreports.repository.url.filter.enabled", "true");
    context.setProperty("net.sf.jasperreports.repository.url.whitelist.maps",
        java.util.regex.Pattern.quote(server.url("/allowed/")) + ".*");
    return context;
  }

  private static final String ROWS = "<dataset name=\"rows\"><parameter name=\"db\" class=\"java.sql.Connection\"/></dataset>";

  // ---- a fill that fails or is cancelled, then another tenant's ------------------------------------

  /**
   * The next tenant's fill on the pool's thread: it reads no message of an earlier fill, its maps
   * have a budget of their own and follow its own URL filter, and the thread keeps nothing after it.
   */
  private static void nextTenantSeesNothing(Thread earlier) throws Exception {
    JasperReport tenant = compile(report("Tenant", "", text("\"message \" + com.orvane.map.MapRenderer.message()"),
        text(wms("(new String[] {" + quoted(server.url("/allowed/wms")) + ", " + quoted(server.url("/denied/wms"))
            + "})[$V{REPORT_COUNT} - 1]"))));
    JasperReportsContext context = filtered();
    Object[] got = onPool(() -> {
      JasperPrint print = JRFiller.createReportFiller(context, tenant).fill(new HashMap<>(), new JREmptyDataSource(2));
      MapFill left = MapFill.current();
      return new Object[] {Thread.currentThread(), texts(print), left.nanosLeft(), MapSql.issuedCount()};
    });
    assertEquals(earlier, got[0], "not the same thread");
    @SuppressWarnings("unchecked")
    List<String> texts = (List<String>) got[1];
    assertEquals("message null", texts.get(0));
    assertEquals("drawn null", texts.get(1));
    assertTrue(texts.get(2).startsWith("drawn Map unavailable: the server's URL filter does not allow"), texts.get(2));
    assertTrue(server.on("/denied").isEmpty(), "an address the fill's URL filter refuses was asked");
    assertEquals(Long.MAX_VALUE, (long) got[2], "the thread still points at a fill");
    assertEquals(0, (int) got[3], "markers of a fill are left on the thread");
  }

  @ParameterizedTest
  @ValueSource(strings = {"list", "table"})
  void aFillThatThrowsInsideAListOrTableLeavesNothing(String kind) throws Exception {
    // Row 1 spends the fill's budget on a stalled service; row 2 issues a marker, fails a map
    // over a table of its own without reading why, and throws.
    String unread = "(com.orvane.map.MapRenderer.render($P{db}, \"SELECT lat, lon FROM payroll_secret_table WHERE lat = \""
        + " + com.orvane.map.MapSql.literal(1), 200, 100, \"\", \"none\", \"EPSG:4326\", \"lat\", \"lon\") == null ? \"\" : \"\")";
    String row = "$V{REPORT_COUNT} == 1 ? " + wms(quoted(server.url("/stall"))) + " : " + unread
        + " + String.valueOf(Integer.parseInt(\"boom\"))";
    JasperReport failing = compile(report("Failing", ROWS, rowsOf(kind, 2, row), null));
    try (Connection c = sqlite("failing-" + kind)) {
      Object[] failed = onPool(() -> {
        try {
          JRFiller.createReportFiller(DefaultJasperReportsContext.getInstance(), failing)
              .fill(new HashMap<>(Map.of("REPORT_CONNECTION", c)));
          return new Object[] {Thread.currentThread(), null};
        } catch (Exception | Error e) {
          return new Object[] {Thread.currentThread(), e};
        }
      });
      assertNotNull(failed[1], "the fill did not fail");
      assertEquals(1, server.on("/stall").size());
      nextTenantSeesNothing((Thread) failed[0]);
    }
  }

  @Test
  void aFillCancelledWhileAListsMapWaitsLeavesNothing() throws Exception {
    MapHttp.requestTimeout = Duration.ofSeconds(20);
    MapFill.budget = Duration.ofSeconds(20);
    String row = "$V{REPORT_COUNT} == 1 ? " + sqlMap("$P{db}", quoted("SELECT lat, lon FROM hidden_table WHERE lat = ")
        + " + com.orvane.map.MapSql.literal(2)") + " : " + wms(quoted(server.url("/stall")));
    JasperReport waiting = compile(report("Waiting", ROWS, rowsOf("list", 5, row), null));
    try (Connection c = sqlite("cancelled")) {
      ReportFiller filler = JRFiller.createReportFiller(DefaultJasperReportsContext.getInstance(), waiting);
      Future<Thread> fill = pool.submit(() -> {
        try {
          filler.fill(new HashMap<>(Map.of("REPORT_CONNECTION", c)));
        } catch (Exception | Error e) {
          // cancelled
        }
        return Thread.currentThread();
      });
      for (int i = 0; i < 500 && server.on("/stall").isEmpty(); i++) {
        Thread.sleep(20);
      }
      assertEquals(1, server.on("/stall").size(), "the list's map did not start");
      filler.cancelFill();
      Thread thread = fill.get(10, TimeUnit.SECONDS);
      assertEquals(1, server.on("/stall").size(), "the cancelled fill went on");
      nextTenantSeesNothing(thread);
    }
  }

  // ---- sub-reports on threads of their own ----------------------------------------------------------

  /** A master whose detail rows each fill the sub-report, which prints its thread and its map. */
  private static List<String> subreports(int rows, String subMap, Connection c) throws Exception {
    JasperReport sub = compile(report("Sub", "<parameter name=\"n\" class=\"java.lang.Integer\"/>",
        text("Thread.currentThread().getName() + \"|\" + " + subMap), null));
    String element = "<element kind=\"subreport\" x=\"0\" y=\"0\" width=\"360\" height=\"30\">"
        + "<connectionExpression><![CDATA[$P{REPORT_CONNECTION}]]></connectionExpression>"
        + "<expression><![CDATA[$P{sub}]]></expression>"
        + "<parameter name=\"n\"><expression><![CDATA[$V{REPORT_COUNT}]]></expression></parameter></element>";
    JasperReport master = compile(report("Master", "<parameter name=\"sub\" class=\"net.sf.jasperreports.engine.JasperReport\"/>",
        text("Thread.currentThread().getName()"), element));
    Map<String, Object> params = new HashMap<>();
    params.put("sub", sub);
    params.put("REPORT_CONNECTION", c);
    List<String> texts = onPool(() -> texts(JRFiller.createReportFiller(DefaultJasperReportsContext.getInstance(), master)
        .fill(params, new JREmptyDataSource(rows))));
    assertEquals(rows + 1, texts.size(), texts.toString());
    List<String> maps = new ArrayList<>();
    for (String t : texts.subList(1, texts.size())) {
      String[] parts = t.split("\\|", 2);
      assertNotEquals(texts.get(0), parts[0], "the sub-report ran on its master's thread");
      maps.add(parts[1]);
    }
    return maps;
  }

  @Test
  void subReportsShareTheirMastersOneBudget() throws Exception {
    MapHttp.requestTimeout = Duration.ofMillis(1500);
    MapFill.budget = Duration.ofSeconds(2);
    AtomicInteger naps = new AtomicInteger();
    try (Connection c = sqlite("subreports")) {
      // A query that takes 700 ms a row.
      org.sqlite.Function.create(c, "nap", new org.sqlite.Function() {
        @Override
        protected void xFunc() throws SQLException {
          naps.incrementAndGet();
          try {
            Thread.sleep(700);
          } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
          }
          result(1);
        }
      });
      String[][] cases = {
          {wms(quoted(server.url("/stall"))), "stall"},
          {sqlMap("$P{REPORT_CONNECTION}", "\"SELECT lat, lon FROM places WHERE nap() = \" + com.orvane.map.MapSql.literal($P{n} * 0 + 1) + \" AND \" + $P{n} + \" > 0\""),
              "nap"},
      };
      for (String[] k : cases) {
        server.requests.clear();
        naps.set(0);
        List<String> maps = subreports(6, k[0], c);
        int ran = k[1].equals("stall") ? server.on("/stall").size() : naps.get();
        // 2 s of budget: two stalled requests (1.5 s and what is left) or three queries of 700 ms.
        assertTrue(ran >= 1 && ran <= (k[1].equals("stall") ? 2 : 3), k[1] + ": " + ran + " ran");
        for (int i = ran; i < maps.size(); i++) {
          assertTrue(maps.get(i).contains("the report's maps reached their time limit of 2 s"), k[1] + " " + i + ": " + maps);
        }
      }
    }
  }
}
