package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.File;
import java.lang.ref.WeakReference;
import java.lang.reflect.Proxy;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.Statement;
import java.time.Duration;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JREmptyDataSource;
import net.sf.jasperreports.engine.JRParameter;
import net.sf.jasperreports.engine.JRPrintElement;
import net.sf.jasperreports.engine.JRPrintFrame;
import net.sf.jasperreports.engine.JRPrintPage;
import net.sf.jasperreports.engine.JRPrintText;
import net.sf.jasperreports.engine.JasperCompileManager;
import net.sf.jasperreports.engine.JasperFillManager;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperReport;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.SimpleJasperReportsContext;

/**
 * The report extension on a shared JasperReports server: fills on the library's own API, one
 * after another on one thread as a server's fill threads run them. No fill sees another's rows,
 * messages, markers or time; map requests follow the server's address rules; the caller's
 * parameters come back as they were; and an ordinary report prints the same with the jar as
 * without it.
 */
class SharedServerTest {
  private static FakeServer server;
  private static final CountDownLatch RELEASE = new CountDownLatch(1);

  @TempDir
  static Path dir;

  @BeforeAll
  static void start() throws Exception {
    server = new FakeServer();
    server.route("/allowed/wms", (r, ex) -> FakeServer.png(ex, java.awt.Color.BLUE, 8, 8));
    server.route("/allowed/hop", (r, ex) -> FakeServer.redirect(ex, server.url("/denied/wms")));
    server.route("/allowed/meta", (r, ex) -> FakeServer.redirect(ex, "http://169.254.169.254/latest/meta-data/"));
    server.route("/allowed/number", (r, ex) -> FakeServer.redirect(ex, "http://2130706433:" + port() + "/denied/wms"));
    server.route("/denied/", (r, ex) -> FakeServer.png(ex, java.awt.Color.RED, 8, 8));
    server.route("/stall", (r, ex) -> {
      try {
        RELEASE.await(60, TimeUnit.SECONDS);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    });
  }

  @AfterAll
  static void stop() {
    RELEASE.countDown();
    server.close();
    MapHttp.requestTimeout = MapHttp.REQUEST_TIMEOUT;
    MapFill.budget = MapFill.BUDGET;
  }

  @BeforeEach
  void reset() {
    server.requests.clear();
  }

  private static int port() {
    return URI(server.url("/")).getPort();
  }

  private static java.net.URI URI(String s) {
    return java.net.URI.create(s);
  }

  // ---- designs --------------------------------------------------------------------------------

  private static String design(String name, String params, String title, String detail, boolean designer) {
    return "<jasperReport name=\"" + name + "\" language=\"java\" pageWidth=\"400\" pageHeight=\"1200\" columnWidth=\"360\""
        + " leftMargin=\"20\" rightMargin=\"20\" topMargin=\"20\" bottomMargin=\"20\" whenNoDataType=\"AllSectionsNoDetail\">"
        + (designer ? "<property name=\"orvane.jrxml.target\" value=\"7.0.1\"/>" : "")
        + params
        + "<title height=\"40\">" + text(title) + "</title>"
        + (detail == null ? "" : "<detail><band height=\"40\">" + text(detail) + "</band></detail>")
        + "</jasperReport>";
  }

  private static String text(String expression) {
    return "<element kind=\"textField\" x=\"0\" y=\"0\" width=\"360\" height=\"40\" textAdjust=\"StretchHeight\">"
        + "<expression><![CDATA[" + expression + "]]></expression></element>";
  }

  private static final String SITES_MAP = "(com.orvane.map.MapRenderer.render($P{REPORT_CONNECTION}, \"SELECT lat, lon FROM places\","
      + " 200, 100, \"\", \"none\", \"EPSG:4326\", \"lat\", \"lon\") == null ? \"\" : \"drawn \") + com.orvane.map.MapRenderer.message()";

  static String wmsMap(String url) {
    return "(com.orvane.map.WMSMapRenderer.render(" + url + ", \"roads\", \"\", 200, 100, \"\", \"-10,-5,10,5\", \"EPSG:4326\","
        + " \"1.3.0\", \"image/png\", \"none\", (java.sql.Connection) null, (String) null) == null ? \"\" : \"drawn \")"
        + " + com.orvane.map.MapRenderer.message()";
  }

  static JasperReport compile(String jrxml) throws Exception {
    return JasperCompileManager.compileReport(new ByteArrayInputStream(jrxml.getBytes(StandardCharsets.UTF_8)));
  }

  /** The texts a print shows, in order, those inside frames too. */
  static List<String> texts(JasperPrint print) {
    List<String> out = new ArrayList<>();
    for (JRPrintPage page : print.getPages()) {
      collect(page.getElements(), out);
    }
    return out;
  }

  private static void collect(List<JRPrintElement> elements, List<String> out) {
    for (JRPrintElement e : elements) {
      if (e instanceof JRPrintText t) {
        out.add(t.getFullText());
      } else if (e instanceof JRPrintFrame f) {
        collect(f.getElements(), out);
      }
    }
  }

  private static Connection sqlite(String name, boolean withPlaces, String rows) throws Exception {
    Connection c = DriverManager.getConnection("jdbc:sqlite:" + dir.resolve(name + ".db"));
    if (withPlaces) {
      try (Statement st = c.createStatement()) {
        st.execute("CREATE TABLE IF NOT EXISTS places (lat REAL, lon REAL)");
        st.execute("DELETE FROM places");
        st.execute("INSERT INTO places VALUES " + rows);
      }
    }
    return c;
  }

  // ---- nothing of one fill in the next ------------------------------------------------------------

  @Test
  void tenantsOnOneThreadSeeOnlyTheirOwnRowsAndMessages() throws Exception {
    JasperReport tenant = compile(design("Tenant", "", SITES_MAP, null, true));
    try (Connection a = sqlite("tenant-a", true, "(48.1, 11.5), (48.2, 11.7)");
        Connection b = sqlite("tenant-b", false, "")) {
      // The same design and SQL on two databases: the second reads its own, which lacks the table.
      assertEquals(List.of("drawn null"), texts(JasperFillManager.fillReport(tenant, new HashMap<>(), a)));
      List<String> second = texts(JasperFillManager.fillReport(tenant, new HashMap<>(), b));
      assertEquals(1, second.size());
      assertTrue(second.get(0).startsWith("drawn Map unavailable: the map query failed") && second.get(0).contains("places"),
          second.toString());

      // A failed map's reason is the fill's own: a later design on the thread reads none.
      JasperReport payroll = compile(design("Payroll", "", SITES_MAP.replace("places", "payroll_secret_table")
          .replace(" + com.orvane.map.MapRenderer.message()", ""), null, true));
      assertEquals(List.of("drawn "), texts(JasperFillManager.fillReport(payroll, new HashMap<>(), a)));
      JasperReport reader = compile(design("Reader", "", "\"message \" + com.orvane.map.MapRenderer.message()", null, false));
      assertEquals(List.of("message null"), texts(JasperFillManager.fillReport(reader, new HashMap<>(), new JREmptyDataSource(1))));
    }
  }

  @Test
  void markersOfAFillAreGoneWithIt() throws Exception {
    // Each row issues a marker of a large value and never uses it.
    JasperReport report = compile(design("Markers", "<parameter name=\"big\" class=\"java.lang.Object\"/>", "\"m\"",
        "com.orvane.map.MapSql.literal($P{big}).isEmpty() ? \"\" : \"row\"", true));
    List<WeakReference<byte[]>> values = new ArrayList<>();
    for (int fill = 0; fill < 50; fill++) {
      byte[] big = new byte[1 << 20];
      values.add(new WeakReference<>(big));
      Map<String, Object> params = new HashMap<>();
      params.put("big", big);
      JasperPrint print = JasperFillManager.fillReport(report, params, new JREmptyDataSource(400));
      assertEquals(401, texts(print).size());
    }
    for (int i = 0; i < 100 && values.stream().anyMatch(w -> w.get() != null); i++) {
      System.gc();
      Thread.sleep(10);
    }
    assertEquals(0, values.stream().filter(w -> w.get() != null).count(), "values the fills' markers held are still reachable");
    assertEquals(0, MapSql.issuedCount());
  }

  @Test
  void theCallersParametersComeBackAsTheyWere() throws Exception {
    JasperReport report = compile(design("Dates", "", "\"x\"", null, true));
    try (Connection c = sqlite("dates", true, "(1, 2)")) {
      Map<String, Object> params = new HashMap<>();
      JasperFillManager.fillReport(report, params, c);
      assertSame(c, params.get(JRParameter.REPORT_CONNECTION), "the caller's own connection, not the fill's wrapper");
      for (Object v : params.values()) {
        assertFalse(v != null && Proxy.isProxyClass(v.getClass()), String.valueOf(v));
      }
    }
  }

  // ---- addresses and time ---------------------------------------------------------------------------

  /** A fill of one WMS map per address, in a context with the library's URL filter on or off. */
  private static List<String> maps(boolean filter, String... urls) throws Exception {
    SimpleJasperReportsContext context = new SimpleJasperReportsContext(DefaultJasperReportsContext.getInstance());
    if (filter) {
      context.setProperty("net.sf.jasperreports.repository.url.filter.enabled", "true");
      context.setProperty("net.sf.jasperreports.repository.url.whitelist.maps", "http://127\\.0\\.0\\.1:" + port() + "/allowed/.*");
    }
    StringBuilder list = new StringBuilder("new String[] {");
    for (String u : urls) {
      list.append('"').append(u).append("\", ");
    }
    list.append('}');
    JasperReport report = compile(design("Maps", "", "\"maps\"", wmsMap("(" + list + ")[$V{REPORT_COUNT} - 1]"), true));
    return texts(fill(context, report, urls.length)).subList(1, urls.length + 1);
  }

  private static JasperPrint fill(JasperReportsContext context, JasperReport report, int rows) throws Exception {
    return JasperFillManager.getInstance(context).fill(report, new HashMap<>(), new JREmptyDataSource(rows));
  }

  @Test
  void mapRequestsFollowTheServersAddressRules() throws Exception {
    String[][] filtered = {
        {server.url("/allowed/wms"), "drawn null"},
        {server.url("/denied/wms"), "the server's URL filter does not allow"},
        {server.url("/allowed/hop"), "the server's URL filter does not allow"},
    };
    List<String> urls = new ArrayList<>();
    for (String[] c : filtered) {
      urls.add(c[0]);
    }
    List<String> got = maps(true, urls.toArray(String[]::new));
    for (int i = 0; i < filtered.length; i++) {
      assertTrue(got.get(i).contains(filtered[i][1]), filtered[i][0] + ": " + got.get(i));
    }
    assertEquals(1, server.on("/allowed/wms").size());
    assertTrue(server.on("/denied").isEmpty(), "a refused address was asked");

    // Refused whether the filter is on or not, and never asked (0.0.0.0 would reach this host).
    String[][] always = {
        {"http://169.254.169.254/latest/meta-data/", "link-local"},
        {"http://[fe80::1]/wms", "link-local"},
        {"http://metadata.google.internal/computeMetadata/v1/", "metadata"},
        {"http://0.0.0.0:" + port() + "/denied/wms", "unspecified"},
        {"http://2130706433:" + port() + "/denied/wms", "written as a number"},
        {"http://0x7f.1:" + port() + "/denied/wms", "written as a number"},
        {server.url("/allowed/meta"), "link-local"},
        {server.url("/allowed/number"), "written as a number"},
    };
    urls.clear();
    for (String[] c : always) {
      urls.add(c[0]);
    }
    got = maps(false, urls.toArray(String[]::new));
    for (int i = 0; i < always.length; i++) {
      assertTrue(got.get(i).startsWith("drawn Map unavailable: ") && got.get(i).contains(always[i][1]),
          always[i][0] + ": " + got.get(i));
    }
    assertTrue(server.on("/denied").isEmpty(), "a refused address was asked");
  }

  @Test
  void aFillsMapsShareOneTimeBudget() throws Exception {
    MapHttp.requestTimeout = Duration.ofSeconds(2);
    MapFill.budget = Duration.ofSeconds(3);
    try {
      String[] stalled = new String[8];
      java.util.Arrays.fill(stalled, server.url("/stall"));
      List<String> got = maps(false, stalled);
      int asked = server.on("/stall").size();
      assertTrue(asked >= 1 && asked <= 3, asked + " requests");
      for (int i = asked; i < 8; i++) {
        assertTrue(got.get(i).contains("time limit"), i + ": " + got.get(i));
      }
      // The next fill has a budget of its own.
      maps(false, server.url("/stall"));
      assertEquals(asked + 1, server.on("/stall").size());
    } finally {
      MapHttp.requestTimeout = MapHttp.REQUEST_TIMEOUT;
      MapFill.budget = MapFill.BUDGET;
    }
  }

  // ---- an ordinary report ---------------------------------------------------------------------------

  private static final String ORDINARY = "<jasperReport name=\"Ordinary\" language=\"java\" pageWidth=\"400\" pageHeight=\"560\""
      + " columnWidth=\"360\" leftMargin=\"20\" rightMargin=\"20\" topMargin=\"20\" bottomMargin=\"20\">"
      + "<title height=\"500\">"
      + "<element kind=\"staticText\" x=\"0\" y=\"0\" width=\"360\" height=\"120\" fontName=\"SansSerif\" fontSize=\"11.0\">"
      + "<text><![CDATA[A paragraph long enough to wrap over several lines, so that a face with other metrics would"
      + " break it elsewhere and make it taller or shorter than it is in the library's own fonts.]]></text></element>"
      + "<element kind=\"staticText\" x=\"0\" y=\"120\" width=\"360\" height=\"30\" fontName=\"Serif\" fontSize=\"14.0\">"
      + "<text><![CDATA[Times New Roman — ภาษาไทย สวัสดีครับ]]></text></element>"
      + "<element kind=\"staticText\" x=\"0\" y=\"150\" width=\"360\" height=\"30\" fontName=\"Courier New\" fontSize=\"10.0\">"
      + "<text><![CDATA[Courier New 0123456789]]></text></element>"
      + "<element kind=\"chart\" chartType=\"bar\" x=\"0\" y=\"190\" width=\"360\" height=\"300\" evaluationTime=\"Report\">"
      + "<titleExpression><![CDATA[\"Sales ภาษาไทย\"]]></titleExpression>"
      + "<dataset kind=\"category\"><series>"
      + "<seriesExpression><![CDATA[\"Sales\"]]></seriesExpression>"
      + "<categoryExpression><![CDATA[\"Q\" + $V{REPORT_COUNT}]]></categoryExpression>"
      + "<valueExpression><![CDATA[$V{REPORT_COUNT} * 10]]></valueExpression>"
      + "</series></dataset><plot/></element>"
      + "</title></jasperReport>";

  /** A class loader of the test's class path without this project's classes, with the extension or without. */
  private static URLClassLoader server(boolean withJar) throws Exception {
    String path = System.getProperty("surefire.test.class.path", System.getProperty("java.class.path"));
    List<URL> urls = new ArrayList<>();
    String extension = null;
    for (String entry : path.split(File.pathSeparator)) {
      String p = entry.replace('\\', '/');
      if (p.endsWith("/target/extension") || p.endsWith("/target/extension/")) {
        extension = entry;
      } else if (!p.endsWith("/target/classes") && !p.endsWith("/target/classes/")) {
        urls.add(new File(entry).toURI().toURL());
      }
    }
    assertTrue(extension != null, "no extension folder on " + path);
    if (withJar) {
      urls.add(new File(extension).toURI().toURL());
    }
    return new URLClassLoader(urls.toArray(URL[]::new), ClassLoader.getPlatformClassLoader());
  }

  @Test
  @SuppressWarnings("unchecked")
  void anOrdinaryReportPrintsTheSameWithTheJarAsWithoutIt() throws Exception {
    // A font the JVM lacks prints in its default one, as servers are often set up.
    String ignore = "net.sf.jasperreports.awt.ignore.missing.font";
    Map<String, String> none = Map.of(ignore, "true");
    // An administrator's own renderer for the library's default render type.
    Map<String, String> renderer = Map.of(ignore, "true", "net.sf.jasperreports.chart.renderer.factory.draw",
        "net.sf.jasperreports.charts.util.ImageChartRendererFactory");
    List<int[][]> pictures = new ArrayList<>();
    List<List<String>> fonts = new ArrayList<>();
    for (boolean withJar : new boolean[] {false, true}) {
      try (URLClassLoader loader = server(withJar)) {
        Class<?> fill = Class.forName("com.orvane.print.ServerFill", true, loader);
        Thread.currentThread().setContextClassLoader(loader);
        try {
          fonts.add((List<String>) fill.getMethod("fontNames").invoke(null));
          for (Map<String, String> properties : List.of(none, renderer)) {
            pictures.add((int[][]) fill.getMethod("pages", String.class, Map.class, int.class).invoke(null, ORDINARY, properties, 4));
          }
        } finally {
          Thread.currentThread().setContextClassLoader(SharedServerTest.class.getClassLoader());
        }
      }
    }
    assertFalse(fonts.get(0).contains("Orvane Sans"), fonts.get(0).toString());
    assertTrue(fonts.get(1).contains("Orvane Sans"), "the extension did not load: " + fonts.get(1));
    for (String name : List.of("SansSerif", "Serif", "Monospaced", "Arial", "Helvetica", "Times New Roman", "Courier New")) {
      assertFalse(fonts.get(1).contains(name), name + " is a name of the jar's");
    }
    for (int i = 0; i < 2; i++) {
      int[][] without = pictures.get(i);
      int[][] with = pictures.get(2 + i);
      assertEquals(without.length, with.length);
      for (int page = 0; page < without.length; page++) {
        assertArrayEquals(without[page], with[page], "page " + (page + 1) + " of case " + i);
      }
    }
  }
}
