package com.orvane.map;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.Image;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.sql.Connection;
import java.util.LinkedHashMap;
import java.util.Locale;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import org.locationtech.jts.geom.Envelope;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.ObjectMapper;

/** What the WMS, GeoServer and QGIS Server renderers share: the GetMap request and the picture around it. */
final class ServiceMaps {
  private ServiceMaps() {}

  static final ObjectMapper JSON = new ObjectMapper();
  static final String WORLD = "-180,-90,180,90";
  static final int MAX_ZOOM_FEATURES = 10_000;

  /** One GetMap: endpoint, layers, style, image format, extra parameters, and the login for the endpoint's origin. */
  static final class GetMap {
    String endpoint;
    String layers;
    String style = "";
    String format = "image/png";
    String version = "1.3.0";
    final Map<String, String> extra = new LinkedHashMap<>();
    MapHttp.Login login;
  }

  /** A box "minx,miny,maxx,maxy"; null when the text is not four finite numbers with min below max. */
  static Envelope parseBox(String text) {
    if (text == null) {
      return null;
    }
    String[] p = text.strip().split("\\s*,\\s*");
    if (p.length != 4) {
      return null;
    }
    double[] v = new double[4];
    try {
      for (int i = 0; i < 4; i++) {
        v[i] = Double.parseDouble(p[i]);
        if (Double.isNaN(v[i]) || Double.isInfinite(v[i])) {
          return null;
        }
      }
    } catch (NumberFormatException e) {
      return null;
    }
    if (v[0] >= v[2] || v[1] >= v[3]) {
      return null;
    }
    return new Envelope(v[0], v[2], v[1], v[3]);
  }

  static Envelope boxOrWorld(String bbox) {
    Envelope box = parseBox(bbox);
    return box != null ? box : parseBox(WORLD);
  }

  /**
   * The extent of a layer's features that pass a filter, from a WFS 1.0.0 GetFeature (x, y order
   * in every system, so no axis handling); null when the service gives none.
   */
  static Envelope featureExtent(String endpoint, String layer, String outputFormat, String filterParam, String filter,
      int srid, Map<String, String> extra, MapHttp.Login login, MapHttp.Deadline deadline) throws MapHttp.MapException {
    Map<String, String> p = new LinkedHashMap<>();
    p.put("SERVICE", "WFS");
    p.put("VERSION", "1.0.0");
    p.put("REQUEST", "GetFeature");
    p.put("TYPENAME", layer);
    p.put("OUTPUTFORMAT", outputFormat);
    p.put("SRSNAME", "EPSG:" + srid);
    p.put("MAXFEATURES", Integer.toString(MAX_ZOOM_FEATURES));
    p.put(filterParam, filter);
    p.putAll(extra);
    MapHttp.Response r = MapHttp.get(MapHttp.withParams(endpoint, p), login, deadline);
    if (r.status() < 200 || r.status() > 299) {
      MapLog.line("zoom to filtered features skipped: the feature request answered HTTP " + r.status());
      return null;
    }
    return geoJsonExtent(r.body());
  }

  /** What a service renderer has worked out before it draws: the request, the box and its system. */
  record Prepared(GetMap req, Envelope box, int srid) {}

  interface Preparer {
    Prepared prepare(MapHttp.Deadline deadline) throws MapHttp.MapException, MapSql.MarkerException;
  }

  /**
   * A service map's picture, with the legend, scale bar and north arrow that decorations (the
   * map's symbology text, or null for none) asks for drawn over it.
   */
  static Image render(int w, int h, String basemap, String decorations, Preparer preparer) {
    MapHttp.Deadline deadline = MapHttp.Deadline.forMap();
    return MapImages.safely(w, h, () -> {
      Prepared p = preparer.prepare(deadline);
      return draw(p.req(), p.box(), p.srid(), w, h, basemap, decorations(decorations), deadline);
    });
  }

  /** The scale and the legend of the map the same arguments draw, for the legend and scale bar elements linked to it. */
  static MapLayout layout(int w, int h, String basemap, String decorations, Preparer preparer) {
    return MapLayout.explained(() -> {
      Prepared p = preparer.prepare(MapHttp.Deadline.forMap());
      MapPainter.View view = view(p.box(), p.srid(), w <= 0 ? 400 : w, h <= 0 ? 300 : h, basemap);
      Symbology deco = decorations(decorations);
      return MapLayout.ofService(view.metresPerPixel() * view.scale,
          () -> legend(p.req(), deco, MapHttp.Deadline.forMap()));
    });
  }

  private static Symbology decorations(String text) {
    return text == null || text.isBlank() ? null : Symbology.parse(text);
  }

  private static boolean underlay(String basemap, int srid) {
    return Basemap.wanted(basemap) && (Geo.isGeographic(srid) || Geo.isMercator(srid));
  }

  /** The view a service picture of the box shows: in Web Mercator under a basemap, else in the box's system. */
  static MapPainter.View view(Envelope box, int srid, int w, int h, String basemap) {
    int[] px = MapImages.pixelSize(w, h);
    double scale = (double) px[0] / Math.max(1, w);
    int out = underlay(basemap, srid) ? Geo.WEB_MERCATOR : srid;
    return new MapPainter.View(Geo.transform(box, srid, out), px[0], px[1], scale, out);
  }

  /** The picture of a GetMap service: basemap underneath when asked, the service picture on top, decorations over it. */
  static BufferedImage draw(GetMap req, Envelope box, int srid, int w, int h, String basemap, Symbology deco,
      MapHttp.Deadline deadline) throws MapHttp.MapException {
    MapPainter.View view = view(box, srid, w, h, basemap);
    boolean underlay = underlay(basemap, srid);
    if (underlay) {
      req.format = "image/png";
      req.extra.put("TRANSPARENT", "TRUE");
    }
    BufferedImage picture = fetch(req, view.world, view.srid, view.width, view.height, deadline);
    BufferedImage img = new BufferedImage(view.width, view.height, BufferedImage.TYPE_INT_ARGB);
    Graphics2D g = img.createGraphics();
    try {
      g.setColor(Color.WHITE);
      g.fillRect(0, 0, view.width, view.height);
      if (underlay) {
        Basemap.draw(g, view, basemap, deadline);
      }
      g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
      g.drawImage(picture, 0, 0, view.width, view.height, null);
      if (deco != null) {
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        if (deco.showLegend) {
          MapDecorations.drawLegendBox(g, view, legend(req, deco, deadline), null);
        }
        MapDecorations.drawOver(g, view, deco, underlay && Geo.isMercator(view.srid));
      }
    } finally {
      g.dispose();
    }
    return img;
  }

  // ---- legend -------------------------------------------------------------------------------------

  // Parameters of a GetMap that a legend request does not take.
  private static final java.util.Set<String> MAP_ONLY = java.util.Set.of("CQL_FILTER", "FILTER", "TRANSPARENT");

  /** The GetLegendGraphic address of one layer (and style) of the request's service. */
  static String legendUrl(GetMap req, String layer, String style) {
    Map<String, String> p = new LinkedHashMap<>();
    p.put("SERVICE", "WMS");
    String version = req.version.equals("auto") ? "1.3.0" : req.version;
    p.put("VERSION", version);
    p.put("REQUEST", "GetLegendGraphic");
    p.put("LAYER", layer);
    if (!style.isEmpty()) {
      p.put("STYLE", style);
    }
    p.put("FORMAT", "image/png");
    if (version.equals("1.3.0")) {
      p.put("SLD_VERSION", "1.1.0");
    }
    for (Map.Entry<String, String> e : req.extra.entrySet()) {
      if (!MAP_ONLY.contains(e.getKey())) {
        p.put(e.getKey(), e.getValue());
      }
    }
    return MapHttp.withParams(req.endpoint, p);
  }

  /**
   * The legend of a service map: each layer's title over the service's legend picture of it,
   * fetched through the same client and login as the map; a layer whose service gives no
   * picture is listed by its title alone.
   */
  static java.util.List<MapDecorations.Entry> legend(GetMap req, Symbology deco, MapHttp.Deadline deadline) {
    String[] layers = req.layers.split(",");
    String[] styles = req.style == null ? new String[0] : req.style.split(",", -1);
    java.util.List<MapDecorations.Entry> out = new java.util.ArrayList<>();
    for (int i = 0; i < layers.length; i++) {
      String layer = layers[i].strip();
      if (layer.isEmpty()) {
        continue;
      }
      String style = styles.length == layers.length ? styles[i].strip() : "";
      String title = deco != null && deco.layers.size() == layers.length ? deco.layerTitle(i) : layer;
      BufferedImage picture = null;
      try {
        picture = picture(MapHttp.get(legendUrl(req, layer, style), req.login, deadline));
      } catch (MapHttp.MapException e) {
        MapLog.line("the legend of layer " + layer + " is listed by its title: " + e.getMessage());
      }
      out.add(new MapDecorations.Entry(title, null, null, picture));
    }
    return out;
  }

  /** GetMap with "auto" meaning 1.3.0 first and 1.1.1 after an exception report. */
  private static BufferedImage fetch(GetMap req, Envelope box, int srid, int pw, int ph, MapHttp.Deadline deadline)
      throws MapHttp.MapException {
    if (!req.version.equals("auto")) {
      return fetchVersion(req, req.version, box, srid, pw, ph, deadline);
    }
    try {
      return fetchVersion(req, "1.3.0", box, srid, pw, ph, deadline);
    } catch (ServiceException e) {
      return fetchVersion(req, "1.1.1", box, srid, pw, ph, deadline);
    }
  }

  /** The service answered with an exception report. */
  static final class ServiceException extends MapHttp.MapException {
    ServiceException(String m) {
      super(m);
    }
  }

  /**
   * The STYLES of a GetMap: one entry per layer, or empty for every layer's default when the
   * request's styles do not match its layers one by one.
   */
  static String styles(GetMap req) {
    String style = req.style == null ? "" : req.style;
    int layers = req.layers.split(",").length;
    return layers > 1 && style.split(",", -1).length != layers ? "" : style;
  }

  static String getMapUrl(GetMap req, String version, Envelope box, int srid, int pw, int ph) {
    boolean v13 = !version.startsWith("1.1") && !version.startsWith("1.0");
    Map<String, String> p = new LinkedHashMap<>();
    p.put("SERVICE", "WMS");
    p.put("VERSION", version);
    p.put("REQUEST", "GetMap");
    p.put("LAYERS", req.layers);
    p.put("STYLES", styles(req));
    p.put(v13 ? "CRS" : "SRS", "EPSG:" + srid);
    // WMS 1.3.0 reads EPSG:4326 and other geographic systems in latitude, longitude order.
    boolean latLon = v13 && Geo.isGeographic(srid);
    p.put("BBOX", latLon ? num(box.getMinY()) + "," + num(box.getMinX()) + "," + num(box.getMaxY()) + "," + num(box.getMaxX())
        : num(box.getMinX()) + "," + num(box.getMinY()) + "," + num(box.getMaxX()) + "," + num(box.getMaxY()));
    p.put("WIDTH", Integer.toString(pw));
    p.put("HEIGHT", Integer.toString(ph));
    p.put("FORMAT", req.format);
    p.putAll(req.extra);
    return MapHttp.withParams(req.endpoint, p);
  }

  private static BufferedImage fetchVersion(GetMap req, String version, Envelope box, int srid, int pw, int ph,
      MapHttp.Deadline deadline) throws MapHttp.MapException {
    String url = getMapUrl(req, version, box, srid, pw, ph);
    MapLog.getMap(url);
    MapHttp.Response r = MapHttp.get(url, req.login, deadline);
    return picture(r);
  }

  /** The picture in a response; exception reports and other non-pictures fail with the reason. */
  static BufferedImage picture(MapHttp.Response r) throws MapHttp.MapException {
    String ct = r.contentType() == null ? "" : r.contentType().toLowerCase(Locale.ROOT);
    byte[] b = r.body();
    boolean textual = ct.contains("xml") || ct.startsWith("text/") || ct.contains("json") || startsWithMarkup(b);
    if (textual) {
      String report = exceptionText(r.text());
      if (report != null) {
        throw new ServiceException("the service reported: " + report);
      }
      if (r.status() == 401 || r.status() == 403) {
        throw new MapHttp.MapException("the service refused the login (HTTP " + r.status() + ")");
      }
      throw new MapHttp.MapException("the service did not return a picture (HTTP " + r.status() + ", " + (ct.isEmpty() ? "no content type" : ct) + ")");
    }
    if (r.status() == 401 || r.status() == 403) {
      throw new MapHttp.MapException("the service refused the login (HTTP " + r.status() + ")");
    }
    if (r.status() < 200 || r.status() > 299) {
      throw new MapHttp.MapException("the service answered HTTP " + r.status());
    }
    if (!ct.isEmpty() && !ct.startsWith("image/") && !ct.startsWith("application/octet-stream")) {
      throw new MapHttp.MapException("the service did not return a picture (" + ct + ")");
    }
    return MapImages.decode(b);
  }

  private static boolean startsWithMarkup(byte[] b) {
    for (int i = 0; i < Math.min(b.length, 64); i++) {
      char c = (char) b[i];
      if (c == '<' || c == '{') {
        return true;
      }
      if (!Character.isWhitespace(c) && c != '\uFEFF' && (b[i] & 0xff) != 0xEF && (b[i] & 0xff) != 0xBB && (b[i] & 0xff) != 0xBF) {
        return false;
      }
    }
    return false;
  }

  private static final Pattern EXCEPTION = Pattern.compile(
      "<(?:\\w+:)?(?:ServiceException|ExceptionText)\\b[^>]*>(.*?)</(?:\\w+:)?(?:ServiceException|ExceptionText)>", Pattern.DOTALL);

  /** The text of an OGC exception report, shortened; null when the text is no such report. */
  static String exceptionText(String body) {
    Matcher m = EXCEPTION.matcher(body);
    if (m.find()) {
      return shorten(m.group(1).replace("<![CDATA[", "").replace("]]>", ""));
    }
    if (body.contains("ServiceExceptionReport") || body.contains("ExceptionReport")) {
      return "an exception report";
    }
    return null;
  }

  static String shorten(String s) {
    String t = s.strip().replaceAll("\\s+", " ");
    return t.length() > 200 ? t.substring(0, 200) + "…" : t;
  }

  static String num(double d) {
    if (d == Math.rint(d) && Math.abs(d) < 1e15) {
      return Long.toString((long) d);
    }
    return Double.toString(d);
  }

  // ---- zooming to rows or features ---------------------------------------------------------------

  /** The padded extent of the map SQL's rows in the given system; null when there are none. */
  static Envelope sqlExtent(Connection conn, String sql, int srid) throws MapHttp.MapException, MapSql.MarkerException {
    MapRenderer.Rows rows = MapRenderer.queryOrExplain(conn, sql, new Symbology(), null, null, "EPSG:" + srid, null);
    Envelope e = new Envelope();
    int dataSrid = MapCanvas.dataSrid(rows.features, "EPSG:" + srid);
    for (MapPainter.Feature f : rows.features) {
      int from = f.geometry().getSRID() != 0 ? f.geometry().getSRID() : dataSrid;
      e.expandToInclude(Geo.transform(f.geometry(), from, srid).getEnvelopeInternal());
    }
    return e.isNull() ? null : MapPainter.paddedExtent(e, srid);
  }

  /** The extent of a GeoJSON feature collection's coordinates; null when it has none. */
  static Envelope geoJsonExtent(byte[] body) throws MapHttp.MapException {
    JsonNode n;
    try {
      n = JSON.readTree(body);
    } catch (java.io.IOException e) {
      String report = exceptionText(new String(body, java.nio.charset.StandardCharsets.UTF_8));
      throw new MapHttp.MapException(report != null ? "the service reported: " + report : "the feature answer is not GeoJSON");
    }
    Envelope e = new Envelope();
    for (JsonNode f : n.path("features")) {
      extend(e, f.path("geometry").path("coordinates"));
      for (JsonNode g : f.path("geometry").path("geometries")) {
        extend(e, g.path("coordinates"));
      }
    }
    return e.isNull() ? null : e;
  }

  private static void extend(Envelope e, JsonNode c) {
    if (!c.isArray() || c.isEmpty()) {
      return;
    }
    if (c.get(0).isNumber() && c.size() >= 2) {
      e.expandToInclude(c.get(0).asDouble(), c.get(1).asDouble());
      return;
    }
    for (JsonNode x : c) {
      extend(e, x);
    }
  }

  /** A filter text from the report: null, or checked for refused values. */
  static String filter(String cql) throws MapSql.MarkerException {
    if (cql == null || cql.isBlank() || cql.strip().equalsIgnoreCase(GeoServerCql.INCLUDE)) {
      return null;
    }
    MapSql.check(cql);
    return cql.strip();
  }

  static String trim(String s) {
    return s == null ? "" : s.strip();
  }

  static String stripSlashes(String s) {
    String t = trim(s);
    while (t.endsWith("/")) {
      t = t.substring(0, t.length() - 1);
    }
    return t;
  }
}
