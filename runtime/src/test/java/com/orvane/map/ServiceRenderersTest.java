package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Color;
import java.awt.Image;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.List;
import java.util.Map;
import java.util.zip.CRC32;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;


class ServiceRenderersTest {
  private static final Color BLUE = new Color(0, 0, 255);
  private static FakeServer server;
  private static FakeServer other;

  @BeforeAll
  static void start() throws IOException {
    server = new FakeServer();
    other = new FakeServer();
    other.route("/", (r, ex) -> FakeServer.png(ex, BLUE, 8, 8));
    MapHttp.requestTimeout = Duration.ofSeconds(2);
  }

  @AfterAll
  static void stop() {
    server.close();
    other.close();
    MapHttp.requestTimeout = MapHttp.REQUEST_TIMEOUT;
  }

  @BeforeEach
  void reset() {
    server.requests.clear();
    other.requests.clear();
  }

  @AfterEach
  void clean() {
    MapRuntime.endRequest();
  }

  static int rgb(Image img, int x, int y) {
    return ((BufferedImage) img).getRGB(x, y) & 0xffffff;
  }

  private static String unavailable(String log) {
    for (String line : log.split("\n")) {
      int i = line.indexOf("Map unavailable: ");
      if (i >= 0) {
        return line.substring(i + "Map unavailable: ".length()).strip();
      }
    }
    return null;
  }

  private static void credential(String kind, String key, String base, String user, String password, String project) {
    ServiceCredentials.install(kind, Map.of(key, new ServiceCredentials.Credential(base, user, password, project)));
  }

  @Test
  void wmsAsksInTheAxisOrderOfEachVersionAndLogsTheAddress() {
    server.route("/wms", (r, ex) -> FakeServer.png(ex, BLUE, 16, 8));
    credential(ServiceCredentials.WMS, "conn", server.url("/"), "ann", "s3cret", "");
    String log = FakeServer.stderrOf(() -> {
      Image img = WMSMapRenderer.render(server.url("/wms?token=abc&map=x"), "roads", "dark", 200, 100, "conn",
          "-10,-5,10,5", "EPSG:4326", "1.3.0", "image/png", "none", null, null);
      assertEquals(0x0000ff, rgb(img, 200, 100));
      WMSMapRenderer.render(server.url("/wms"), "roads", "", 200, 100, "", "-10,-5,10,5", "", "1.1.1", "jpg", "none", null, null);
    });
    List<FakeServer.Request> got = server.on("/wms");
    assertEquals(2, got.size());
    FakeServer.Request v13 = got.get(0);
    assertEquals("-5,-10,5,10", v13.param("BBOX"));
    assertEquals("EPSG:4326", v13.param("CRS"));
    assertEquals("1.3.0", v13.param("VERSION"));
    assertEquals("GetMap", v13.param("REQUEST"));
    assertEquals("roads", v13.param("LAYERS"));
    assertEquals("dark", v13.param("STYLES"));
    assertEquals("400", v13.param("WIDTH"));
    assertEquals("200", v13.param("HEIGHT"));
    assertEquals("x", v13.param("MAP"));
    assertTrue(v13.authorization().startsWith("Basic "), "the saved login goes to its own server");
    FakeServer.Request v11 = got.get(1);
    assertEquals("-10,-5,10,5", v11.param("BBOX"));
    assertEquals("EPSG:4326", v11.param("SRS"));
    assertEquals("image/jpeg", v11.param("FORMAT"));
    assertNull(v11.authorization());
    assertTrue(log.contains("WMS GetMap URL: " + server.url("/wms?map=x&SERVICE=WMS")), log);
    assertFalse(log.contains("token=abc"), log);
    assertFalse(log.contains("s3cret"), log);
  }

  @Test
  void servicePicturesLieOverTheBasemap() {
    server.route("/tiles/", (r, ex) -> FakeServer.png(ex, new Color(0, 200, 0), 256, 256));
    server.route("/overlay", (r, ex) -> FakeServer.png(ex, new Color(0, 0, 0, 0), 16, 16));
    System.setProperty("orvane.basemap.osm", server.url("/tiles/{z}/{x}/{y}.png"));
    try {
      Image img = FakeServer.quiet(() -> WMSMapRenderer.render(server.url("/overlay"), "a", "", 100, 100, "", "5,45,15,55",
          "EPSG:4326", "1.3.0", "image/png", "osm", null, null));
      assertEquals(0x00c800, rgb(img, 100, 100));
      FakeServer.Request r = server.on("/overlay").get(0);
      assertEquals("EPSG:3857", r.param("CRS"));
      assertEquals("TRUE", r.param("TRANSPARENT"));
      assertFalse(server.on("/tiles/").isEmpty());
    } finally {
      System.clearProperty("orvane.basemap.osm");
    }
  }

  @Test
  void wmsAutoFallsBackAfterAnExceptionReport() {
    server.route("/auto", (r, ex) -> {
      if ("1.3.0".equals(r.param("VERSION"))) {
        FakeServer.send(ex, 200, "application/vnd.ogc.se_xml", ("<?xml version=\"1.0\"?><ServiceExceptionReport>"
            + "<ServiceException code=\"InvalidCRS\">CRS not supported</ServiceException></ServiceExceptionReport>").getBytes(StandardCharsets.UTF_8));
      } else {
        FakeServer.png(ex, BLUE, 4, 4);
      }
    });
    Image img = FakeServer.quiet(() -> WMSMapRenderer.render(server.url("/auto"), "a", "", 100, 100, "", "0,0,10,10",
        "EPSG:4326", "auto", "image/png", "none", null, null));
    assertEquals(0x0000ff, rgb(img, 10, 10));
    assertEquals(List.of("1.3.0", "1.1.1"), server.on("/auto").stream().map(r -> r.param("VERSION")).toList());

    String log = FakeServer.stderrOf(() -> WMSMapRenderer.render(server.url("/auto"), "a", "", 100, 100, "", "0,0,10,10",
        "EPSG:4326", "1.3.0", "image/png", "none", null, null));
    assertEquals("the service reported: CRS not supported", unavailable(log));
  }

  @Test
  void geoServerUsesTheWorkspaceServiceAndTheCqlFilter() {
    server.route("/geoserver/topp/wms", (r, ex) -> FakeServer.png(ex, BLUE, 4, 4));
    server.route("/geoserver/topp/wfs", (r, ex) -> FakeServer.json(ex,
        "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[12,48]}},"
            + "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[10,46],[11,46],[11,47],[10,46]]]}}]}"));
    String cql = GeoServerCql.and(GeoServerCql.clause("STATE_NAME", "=", "O'Hio"), GeoServerCql.clause("POP", ">", 5));
    Image img = FakeServer.quiet(() -> GeoServerMapRenderer.render(server.url("/geoserver/wms/"), "topp", "states", "pop",
        100, 100, "", cql, "-180,-90,180,90", "EPSG:4326", true, "none"));
    assertEquals(0x0000ff, rgb(img, 5, 5));
    FakeServer.Request wfs = server.on("/geoserver/topp/wfs").get(0);
    assertEquals(cql, wfs.param("CQL_FILTER"));
    assertEquals("states", wfs.param("TYPENAME"));
    FakeServer.Request map = server.on("/geoserver/topp/wms").get(0);
    assertEquals("(\"STATE_NAME\" = 'O''Hio') AND (\"POP\" > 5)", map.param("CQL_FILTER"));
    assertEquals("states", map.param("LAYERS"));
    assertEquals("pop", map.param("STYLES"));
    // Zoomed to the two features (10..12 by 46..48) with a margin, in latitude-first order.
    String[] bbox = map.param("BBOX").split(",");
    assertTrue(Double.parseDouble(bbox[0]) < 46 && Double.parseDouble(bbox[0]) > 45, map.param("BBOX"));
    assertTrue(Double.parseDouble(bbox[3]) > 12 && Double.parseDouble(bbox[3]) < 13.5, map.param("BBOX"));

    // A refused operator never reaches the server.
    server.requests.clear();
    String log = FakeServer.stderrOf(() -> GeoServerMapRenderer.render(server.url("/geoserver"), "topp", "states", "",
        100, 100, "", GeoServerCql.clause("a", "DROP", 1), "-180,-90,180,90", "EPSG:4326", true, "none"));
    assertEquals("the filter operator \"DROP\" is not supported", unavailable(log));
    assertTrue(server.requests.isEmpty());
  }

  // Layers over the first are drawn whole: the filter is the first layer's, each further layer
  // takes INCLUDE, and a style that is not one per layer leaves each its default. A server that
  // has no legend picture for a layer leaves the legend its title.
  @Test
  void geoServerLayersOverTheFirstAndTheirLegend() {
    server.route("/geoserver/topp/wms", (r, ex) -> {
      if ("GetLegendGraphic".equals(r.param("REQUEST"))) {
        FakeServer.send(ex, 200, "application/vnd.ogc.se_xml",
            "<ServiceExceptionReport><ServiceException>no legend</ServiceException></ServiceExceptionReport>"
                .getBytes(StandardCharsets.UTF_8));
      } else {
        FakeServer.png(ex, BLUE, 4, 4);
      }
    });
    String cql = GeoServerCql.clause("POP", ">", 5);
    String decorations = "{\"showLegend\":true,\"layers\":[{\"title\":\"States\"},{\"title\":\"Rivers\"}]}";
    FakeServer.quiet(() -> GeoServerMapRenderer.render(server.url("/geoserver"), "topp", "states,rivers", "pop", 100, 100, "",
        cql, "-180,-90,180,90", "EPSG:4326", false, "none", decorations));
    FakeServer.Request map = server.on("/geoserver/topp/wms").get(0);
    assertEquals("states,rivers", map.param("LAYERS"));
    assertEquals(cql + ";INCLUDE", map.param("CQL_FILTER"));
    assertEquals("", map.param("STYLES"));
    assertEquals(3, server.on("/geoserver/topp/wms").size(), "the map and one legend request a layer");

    MapLayout layout = FakeServer.quiet(() -> GeoServerMapRenderer.layout(server.url("/geoserver"), "topp", "states,rivers",
        "pop", 100, 100, "", cql, "-180,-90,180,90", "EPSG:4326", false, "none", decorations));
    List<MapDecorations.Entry> legend = FakeServer.quiet(layout::legend);
    assertEquals(List.of("States", "Rivers"), legend.stream().map(MapDecorations.Entry::label).toList());
    assertTrue(legend.stream().allMatch(e -> e.picture() == null && e.fill() == null));
    assertTrue(layout.metresPerPoint > 0);
  }

  @Test
  void qgisSendsProjectFilterAndTheSavedLogin() {
    server.route("/qgis", (r, ex) -> FakeServer.png(ex, BLUE, 4, 4));
    credential(ServiceCredentials.QGIS, "Planning", server.url("/qgis/"), "ann", "pw", "planning.qgz");
    Image img = FakeServer.quiet(() -> QGISMapRenderer.render("", "", "parcels", "", 100, 100, "Planning",
        GeoServerCql.clause("owner", "=", "x"), "0,0,10,10", "EPSG:3857", false, "none", "owners"));
    assertEquals(0x0000ff, rgb(img, 5, 5));
    FakeServer.Request r = server.on("/qgis").get(0);
    assertEquals("planning.qgz", r.param("MAP"));
    assertEquals("owners:\"owner\" = 'x'", r.param("FILTER"));
    assertEquals("parcels", r.param("LAYERS"));
    assertEquals("EPSG:3857", r.param("CRS"));
    assertEquals("0,0,10,10", r.param("BBOX"));
    assertTrue(r.authorization() != null && r.authorization().startsWith("Basic "));
  }

  @Test
  void loginsNeverReachAnotherServer() {
    credential(ServiceCredentials.WMS, "conn", server.url("/"), "ann", "pw", "");
    // The element's own address is on another server: no login goes there.
    FakeServer.quiet(() -> WMSMapRenderer.render(other.url("/wms"), "a", "", 50, 50, "conn", "0,0,1,1", "EPSG:3857",
        "1.3.0", "image/png", "none", null, null));
    assertNull(other.requests.get(0).authorization());
    // A redirect from the saved server to another one loses the login.
    server.route("/moved", (r, ex) -> FakeServer.redirect(ex, other.url("/elsewhere")));
    other.requests.clear();
    Image img = FakeServer.quiet(() -> WMSMapRenderer.render(server.url("/moved"), "a", "", 50, 50, "conn", "0,0,1,1",
        "EPSG:3857", "1.3.0", "image/png", "none", null, null));
    assertEquals(0x0000ff, rgb(img, 2, 2));
    assertTrue(server.on("/moved").get(0).authorization() != null);
    assertNull(other.on("/elsewhere").get(0).authorization());
    // ArcGIS: no token is asked for a server the login does not belong to.
    credential(ServiceCredentials.ARCGIS, "gis", server.url("/arcgis/rest/services/x/FeatureServer"), "ann", "pw", "");
    other.route("/arcgis", (r, ex) -> FakeServer.json(ex, "{\"features\":[]}"));
    FakeServer.quiet(() -> ArcGISMapRenderer.render(other.url("/arcgis/rest/services/x/FeatureServer"), "0", "1=1", 50, 50,
        "gis", "-180,-90,180,90", "EPSG:4326", "", "none"));
    assertTrue(server.on("/arcgis").isEmpty());
    assertTrue(other.requests.stream().noneMatch(r -> r.body().contains("pw") || r.params().containsKey("TOKEN")));
  }

  @Test
  void arcgisFetchesATokenByPostAndPagesThroughTheLayer() {
    server.route("/arcgis/tokens/", (r, ex) -> FakeServer.json(ex, "{\"token\":\"T0K\",\"expires\":1}"));
    server.route("/arcgis/rest/services/parcels/FeatureServer/3", (r, ex) -> {
      if (!"T0K".equals(r.param("token"))) {
        FakeServer.json(ex, "{\"error\":{\"code\":499,\"message\":\"Token Required\"}}");
      } else if (r.path().endsWith("/query")) {
        int offset = Integer.parseInt(r.param("resultOffset"));
        StringBuilder sb = new StringBuilder("{\"exceededTransferLimit\":" + (offset < 4) + ",\"features\":[");
        for (int i = offset; i < Math.min(offset + 2, 5); i++) {
          double x = i * 2;
          sb.append(i > offset ? "," : "").append("{\"attributes\":{\"NAME\":\"p").append(i).append("\"},\"geometry\":{\"rings\":[[[")
              .append(x).append(",0],[").append(x).append(",1],[").append(x + 1).append(",1],[").append(x + 1).append(",0],[").append(x).append(",0]]]}}");
        }
        FakeServer.json(ex, sb.append("]}").toString());
      } else {
        FakeServer.json(ex, "{\"id\":3,\"name\":\"Parcels\",\"maxRecordCount\":2,\"geometryType\":\"esriGeometryPolygon\"}");
      }
    });
    String service = server.url("/arcgis/rest/services/parcels/FeatureServer");
    credential(ServiceCredentials.ARCGIS, "gis", service, "ann", "pw", "");
    String sym = "{\"renderer\":\"single\",\"singleSymbol\":{\"fillColor\":\"#ff0000\",\"outlineColor\":\"#ff0000\",\"outlineWidth\":0,\"opacity\":1}}";
    String where = "1=1 AND " + MapSql.eq("OWNER", "O'Brien");
    Image img = FakeServer.quiet(() -> ArcGISMapRenderer.render(service + "/3/query?where=x", "3", where, 100, 20, "gis",
        "-180,-90,180,90", "EPSG:3857", sym, "none"));
    FakeServer.Request token = server.on("/arcgis/tokens/").get(0);
    assertEquals("POST", token.method());
    assertEquals("ann", token.param("username"));
    assertEquals("pw", token.param("password"));
    assertNull(token.rawQuery());
    List<FakeServer.Request> queries = server.on("/arcgis/rest/services/parcels/FeatureServer/3/query");
    assertEquals(List.of("0", "2", "4"), queries.stream().map(r -> r.param("resultOffset")).toList());
    for (FakeServer.Request q : queries) {
      assertEquals("POST", q.method());
      assertNull(q.rawQuery(), "nothing travels in the address");
      assertEquals("1=1 AND OWNER = 'O''Brien'", q.param("where"));
    }
    // Five unit squares in a row from x 0 to 9: red inside the first square, white in the gaps.
    BufferedImage b = (BufferedImage) img;
    int red = 0;
    for (int x = 0; x < b.getWidth(); x++) {
      if ((b.getRGB(x, b.getHeight() / 2) & 0xffffff) == 0xff0000) {
        red++;
      }
    }
    assertTrue(red > b.getWidth() / 3 && red < b.getWidth() * 2 / 3, "red columns: " + red);
  }

  @Test
  void arcgisRefreshesAnExpiredTokenOnceAndLogsInOnlyOverHttps() {
    java.util.concurrent.atomic.AtomicInteger issued = new java.util.concurrent.atomic.AtomicInteger();
    server.route("/arcgis/tokens/", (r, ex) -> FakeServer.json(ex, "{\"token\":\"T" + issued.incrementAndGet() + "\"}"));
    server.route("/arcgis/rest/services/roads/MapServer", (r, ex) -> {
      if (!"T2".equals(r.param("token"))) {
        FakeServer.json(ex, "{\"error\":{\"code\":498,\"message\":\"Invalid Token\"}}");
      } else if (r.path().endsWith("/query")) {
        FakeServer.json(ex, "{\"features\":[{\"attributes\":{},\"geometry\":{\"paths\":[[[0,0],[5,5]]]}}]}");
      } else if (r.path().endsWith("/MapServer")) {
        FakeServer.json(ex, "{\"layers\":[{\"id\":7,\"name\":\"Main Roads\"}]}");
      } else {
        FakeServer.json(ex, "{\"maxRecordCount\":1000}");
      }
    });
    String service = server.url("/arcgis/rest/services/roads/MapServer");
    credential(ServiceCredentials.ARCGIS, "gis", service, "ann", "pw", "");
    String log = FakeServer.stderrOf(() -> ArcGISMapRenderer.render(service, "main roads", "1=1", 50, 50, "gis",
        "-180,-90,180,90", "EPSG:3857", "", "none"));
    assertNull(unavailable(log), log);
    assertEquals(2, issued.get(), "one refresh");
    assertTrue(server.on("/arcgis/rest/services/roads/MapServer/7/query").size() == 1, "the layer found by its name");

    String plain = "http://gis.invalid/arcgis/rest/services/roads/MapServer";
    credential(ServiceCredentials.ARCGIS, "gis", plain, "ann", "pw", "");
    log = FakeServer.stderrOf(() -> ArcGISMapRenderer.render(plain, "7", "1=1", 50, 50, "gis", "-180,-90,180,90",
        "EPSG:3857", "", "none"));
    assertEquals("an ArcGIS login is sent only over https", unavailable(log));
  }

  @Test
  void refusesWhatIsTooSlowTooLargeOrTooFar() throws IOException {
    server.route("/stall", (r, ex) -> {
      ex.getResponseHeaders().set("Content-Type", "image/png");
      ex.sendResponseHeaders(200, 0);
      OutputStream out = ex.getResponseBody();
      out.write(new byte[] {(byte) 0x89, 'P', 'N', 'G'});
      out.flush();
      sleep(6000);
    });
    server.route("/huge", (r, ex) -> {
      ex.getResponseHeaders().set("Content-Type", "image/png");
      ex.sendResponseHeaders(200, 0);
      try (OutputStream out = ex.getResponseBody()) {
        byte[] chunk = new byte[1 << 20];
        for (int i = 0; i < 20; i++) {
          out.write(chunk);
        }
      }
    });
    byte[] giant = giantPng(60_000, 60_000);
    server.route("/giant", (r, ex) -> FakeServer.send(ex, 200, "image/png", giant));
    server.route("/loop", (r, ex) -> FakeServer.redirect(ex, server.url("/loop")));
    server.route("/html", (r, ex) -> FakeServer.send(ex, 200, "text/html", "<html>login</html>".getBytes(StandardCharsets.UTF_8)));
    server.route("/creds", (r, ex) -> FakeServer.redirect(ex, "http://ann:pw@127.0.0.1:1/x"));
    Map<String, String> cases = new java.util.LinkedHashMap<>();
    // The reason first, then the address without its long query.
    cases.put("/stall", "request timed out after 2 s (" + server.url("/stall") + ")");
    cases.put("/huge", "response too large (" + server.url("/huge") + ")");
    cases.put("/giant", "the service picture is too large (60000 × 60000 px)");
    cases.put("/loop", "stopped after too many redirects");
    cases.put("/creds", "service URL must not include credentials");
    cases.put("/html", "the service did not return a picture (HTTP 200, text/html)");
    for (Map.Entry<String, String> c : cases.entrySet()) {
      long t0 = System.nanoTime();
      String log = FakeServer.stderrOf(() -> WMSMapRenderer.render(server.url(c.getKey()), "a", "", 50, 50, "", "0,0,1,1",
          "EPSG:3857", "1.3.0", "image/png", "none", null, null));
      String reason = unavailable(log);
      assertTrue(reason != null && reason.startsWith(c.getValue()), c.getKey() + ": " + reason);
      if (c.getKey().equals("/stall")) {
        assertTrue(System.nanoTime() - t0 < 5_000_000_000L);
      }
    }
    assertEquals(5, server.on("/loop").size(), "the first request and four redirects");
    assertTrue(!unavailableLogHasSecret(), "no login in messages");
    String log = FakeServer.stderrOf(() -> WMSMapRenderer.render("ftp://127.0.0.1/x", "a", "", 50, 50, "", "0,0,1,1",
        "EPSG:3857", "1.3.0", "image/png", "none", null, null));
    assertEquals("service URL must use http or https", unavailable(log));
  }

  private static boolean unavailableLogHasSecret() {
    String log = FakeServer.stderrOf(() -> WMSMapRenderer.render(server.url("/creds"), "a", "", 50, 50, "", "0,0,1,1",
        "EPSG:3857", "1.3.0", "image/png", "none", null, null));
    return log.contains("ann:pw");
  }

  private static void sleep(long ms) {
    try {
      Thread.sleep(ms);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  // A valid PNG header that declares a picture far too large to decode.
  static byte[] giantPng(int w, int h) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    DataOutputStream d = new DataOutputStream(out);
    d.write(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    ByteArrayOutputStream ihdr = new ByteArrayOutputStream();
    DataOutputStream i = new DataOutputStream(ihdr);
    i.writeBytes("IHDR");
    i.writeInt(w);
    i.writeInt(h);
    i.write(new byte[] {8, 6, 0, 0, 0});
    byte[] chunk = ihdr.toByteArray();
    d.writeInt(chunk.length - 4);
    d.write(chunk);
    CRC32 crc = new CRC32();
    crc.update(chunk);
    d.writeInt((int) crc.getValue());
    d.writeInt(0);
    d.writeBytes("IEND");
    CRC32 end = new CRC32();
    end.update("IEND".getBytes(StandardCharsets.US_ASCII));
    d.writeInt((int) end.getValue());
    return out.toByteArray();
  }
}
