package com.orvane.map;

import java.awt.Image;
import java.net.URI;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;

import org.locationtech.jts.algorithm.Orientation;
import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.Envelope;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.GeometryFactory;
import org.locationtech.jts.geom.LineString;
import org.locationtech.jts.geom.LinearRing;
import org.locationtech.jts.geom.Point;
import org.locationtech.jts.geom.Polygon;

import com.fasterxml.jackson.databind.JsonNode;

/**
 * Maps of an ArcGIS feature or map service layer: its features are read page by page through
 * the layer's query operation (at most 10,000) and drawn with the element's symbology. Every
 * request is a POST, so a token travels only in request bodies; tokens are fetched over https
 * (loopback excepted) and only for the saved connection's own server.
 */
public final class ArcGISMapRenderer {
  private ArcGISMapRenderer() {}

  static final int MAX_FEATURES = 10_000;
  static final String ONLINE_DOMAIN = "arcgis.com";
  static final String ONLINE_TOKEN_URL = "https://www.arcgis.com/sharing/rest/generateToken";
  static final String REFERER = "https://orvane.app/report-designer";

  public static Image render(String url, String layer, String where, int width, int height, String connectionKey,
      String bbox, String projection, String symbology, String basemap) {
    MapHttp.Deadline deadline = MapHttp.Deadline.forMap();
    return MapImages.safely(width, height, () -> {
      Read r = read(url, layer, where, connectionKey, bbox, projection, symbology, deadline);
      if (r.features().isEmpty()) {
        return MapImages.unavailable(width, height, "the ArcGIS layer returned no features");
      }
      return MapCanvas.draw(r.features(), r.srid(), r.box(), width, height, r.sym(), basemap, projection, deadline);
    });
  }

  /** The legend classes and scale of the map the same arguments draw, for the legend and scale bar elements linked to it. */
  public static MapLayout layout(String url, String layer, String where, int width, int height, String connectionKey,
      String bbox, String projection, String symbology, String basemap) {
    return MapLayout.explained(() -> {
      Read r = read(url, layer, where, connectionKey, bbox, projection, symbology, MapHttp.Deadline.forMap());
      if (r.features().isEmpty()) {
        return MapLayout.failed("the ArcGIS layer returned no features");
      }
      return MapCanvas.layout(r.features(), r.srid(), r.box(), width <= 0 ? 400 : width, height <= 0 ? 300 : height, r.sym(),
          basemap, projection);
    });
  }

  /** The layer's features in the map's system, the box to show (null: fit the features) and the symbology. */
  private record Read(List<MapPainter.Feature> features, int srid, Envelope box, Symbology sym) {}

  private static Read read(String url, String layer, String where, String connectionKey, String bbox, String projection,
      String symbology, MapHttp.Deadline deadline) throws MapHttp.MapException, MapSql.MarkerException {
    ServiceCredentials.Credential cred = ServiceCredentials.lookup(ServiceCredentials.ARCGIS, ServiceMaps.trim(connectionKey));
    String service = cleanServiceUrl(ServiceMaps.trim(url).isEmpty() && cred != null ? cred.baseUrl() : url);
    String bad = MapHttp.check(service);
    if (bad != null) {
      throw new MapHttp.MapException(bad);
    }
    if (ServiceMaps.trim(layer).isEmpty()) {
      throw new MapHttp.MapException("the ArcGIS map names no layer");
    }
    String clause = MapSql.inlineLiterals(where == null || where.isBlank() ? "1=1" : where.strip());
    Session s = new Session(service, cred, deadline);
    String layerUrl = s.layerUrl(layer.strip());
    JsonNode info = s.call(layerUrl, new LinkedHashMap<>());
    int pageSize = info.path("maxRecordCount").asInt(1000);
    pageSize = pageSize <= 0 ? 1000 : Math.min(pageSize, 2000);
    int srid = WMSMapRenderer.srid(projection);
    Envelope box = ServiceMaps.parseBox(bbox);
    boolean fit = box == null || ServiceMaps.trim(bbox).equals(ServiceMaps.WORLD);
    Symbology sym = Symbology.parse(symbology);
    if (sym.title.isEmpty()) {
      // The legend names the service's layer.
      sym.title = info.path("name").asText(layer.strip()).strip();
    }
    return new Read(s.features(layerUrl, clause, fit ? null : box, srid, pageSize, sym), srid, fit ? null : box, sym);
  }

  /** The service address without query, fragment and anything below the FeatureServer or MapServer segment. */
  static String cleanServiceUrl(String url) {
    String t = ServiceMaps.trim(url);
    if (t.isEmpty()) {
      return t;
    }
    String lower = t.toLowerCase(Locale.ROOT);
    if (!lower.startsWith("http://") && !lower.startsWith("https://")) {
      t = "https://" + t.replaceFirst("^/+", "");
    } else {
      // The scheme is written in lower case, as the designer stores it.
      int colon = t.indexOf(':');
      t = t.substring(0, colon).toLowerCase(Locale.ROOT) + t.substring(colon);
    }
    int cut = t.indexOf('?');
    t = cut >= 0 ? t.substring(0, cut) : t;
    cut = t.indexOf('#');
    t = cut >= 0 ? t.substring(0, cut) : t;
    if (t.endsWith("/")) {
      t = t.substring(0, t.length() - 1);
    }
    lower = t.toLowerCase(Locale.ROOT);
    for (String seg : new String[] {"/featureserver/", "/mapserver/"}) {
      int i = lower.indexOf(seg);
      if (i >= 0) {
        t = t.substring(0, i + seg.length() - 1);
        lower = t.toLowerCase(Locale.ROOT);
      }
    }
    return t;
  }

  /** The token service of a server: ArcGIS Online's for its own domain, else the server's /arcgis/tokens/. */
  static String tokenEndpoint(URI service) {
    String host = service.getHost() == null ? "" : service.getHost().toLowerCase(Locale.ROOT);
    if (host.equals(ONLINE_DOMAIN) || host.endsWith("." + ONLINE_DOMAIN)) {
      return ONLINE_TOKEN_URL;
    }
    String scheme = service.getScheme() == null ? "https" : service.getScheme();
    String authority = service.getRawAuthority();
    return scheme + "://" + authority + "/arcgis/tokens/";
  }

  /** Why a login may not go to the address (null when it may): only https, loopback excepted. */
  static String loginRefusal(String address) {
    URI e = MapHttp.parseOrNull(address);
    if (e == null || !("https".equalsIgnoreCase(e.getScheme()) || ("http".equalsIgnoreCase(e.getScheme()) && MapHttp.isLoopback(e)))) {
      return "an ArcGIS login is sent only over https";
    }
    return null;
  }

  /** One map's conversation with the service: its login, the token and the requests. */
  private static final class Session {
    final String service;
    final URI origin;
    final ServiceCredentials.Credential cred;
    final MapHttp.Deadline deadline;
    String token = "";
    boolean refreshed;

    Session(String service, ServiceCredentials.Credential cred, MapHttp.Deadline deadline) throws MapHttp.MapException {
      this.service = service;
      this.origin = MapHttp.parseOrNull(service);
      this.deadline = deadline;
      // A login belongs to its saved server: an element address elsewhere gets none.
      boolean own = cred != null && MapHttp.sameOrigin(MapHttp.parseOrNull(cred.baseUrl()), origin);
      this.cred = own ? cred : null;
      if (this.cred != null && !ServiceMaps.trim(cred.username()).isEmpty() && !ServiceMaps.trim(cred.password()).isEmpty()) {
        token = fetchToken();
      }
    }

    private String fetchToken() throws MapHttp.MapException {
      String endpoint = tokenEndpoint(origin);
      URI e = MapHttp.parseOrNull(endpoint);
      String refused = loginRefusal(endpoint);
      if (refused != null) {
        throw new MapHttp.MapException(refused);
      }
      if (!endpoint.equals(ONLINE_TOKEN_URL) && !MapHttp.sameOrigin(e, origin)) {
        throw new MapHttp.MapException("the ArcGIS token service is on another server");
      }
      Map<String, String> form = new TreeMap<>();
      form.put("expiration", "60");
      form.put("f", "json");
      form.put("password", cred.password().strip());
      form.put("referer", REFERER);
      form.put("username", cred.username().strip());
      MapHttp.Response r = MapHttp.postForm(endpoint, form, null, deadline);
      JsonNode n = json(r);
      if (n.has("error")) {
        String m = n.path("error").path("message").asText("");
        throw new MapHttp.MapException("ArcGIS login failed: " + (m.isBlank() ? "token generation failed" : ServiceMaps.shorten(m)));
      }
      String t = n.path("token").asText("");
      if (t.isBlank()) {
        throw new MapHttp.MapException("ArcGIS login failed: token generation failed");
      }
      return t;
    }

    /** A POST with f=json and the token in the body; one token refresh on 498 or 499. */
    JsonNode call(String url, Map<String, String> params) throws MapHttp.MapException {
      Map<String, String> form = new LinkedHashMap<>(params);
      form.put("f", "json");
      if (!token.isEmpty()) {
        form.put("token", token);
      }
      MapHttp.Response r = MapHttp.postForm(url, form, null, deadline);
      JsonNode n = json(r);
      JsonNode err = n.path("error");
      if (err.isObject()) {
        int code = err.path("code").asInt(0);
        if ((code == 498 || code == 499) && cred != null && !refreshed && !ServiceMaps.trim(cred.password()).isEmpty()) {
          refreshed = true;
          token = fetchToken();
          return call(url, params);
        }
        String m = err.path("message").asText("");
        throw new MapHttp.MapException("ArcGIS: " + (m.isBlank() ? "arcgis request failed" : ServiceMaps.shorten(m)));
      }
      return n;
    }

    private JsonNode json(MapHttp.Response r) throws MapHttp.MapException {
      try {
        JsonNode n = ServiceMaps.JSON.readTree(r.body());
        if (n == null || !n.isObject()) {
          throw new MapHttp.MapException("the ArcGIS service did not answer JSON (HTTP " + r.status() + ")");
        }
        return n;
      } catch (java.io.IOException e) {
        throw new MapHttp.MapException("the ArcGIS service did not answer JSON (HTTP " + r.status() + ")");
      }
    }

    /** The address of a layer given by id, or by name from the service's layer list. */
    String layerUrl(String layer) throws MapHttp.MapException {
      if (layer.matches("\\d+")) {
        return service + "/" + layer;
      }
      JsonNode n = call(service, new LinkedHashMap<>());
      for (String list : new String[] {"layers", "tables"}) {
        for (JsonNode l : n.path(list)) {
          if (l.path("name").asText("").strip().equalsIgnoreCase(layer)) {
            return service + "/" + l.path("id").asLong();
          }
        }
      }
      throw new MapHttp.MapException("the ArcGIS service has no layer \"" + ServiceMaps.shorten(layer) + "\"");
    }

    List<MapPainter.Feature> features(String layerUrl, String where, Envelope box, int srid, int pageSize, Symbology sym)
        throws MapHttp.MapException {
      List<MapPainter.Feature> out = new ArrayList<>();
      Symbology.Labels labels = sym.activeLabels();
      GeometryFactory gf = GeometryCodec.FACTORY;
      for (int offset = 0; out.size() < MAX_FEATURES; ) {
        Map<String, String> p = new LinkedHashMap<>();
        p.put("where", where);
        p.put("outFields", "*");
        p.put("returnGeometry", "true");
        p.put("outSR", Integer.toString(srid));
        if (box != null) {
          p.put("geometry", ServiceMaps.num(box.getMinX()) + "," + ServiceMaps.num(box.getMinY()) + ","
              + ServiceMaps.num(box.getMaxX()) + "," + ServiceMaps.num(box.getMaxY()));
          p.put("geometryType", "esriGeometryEnvelope");
          p.put("inSR", Integer.toString(srid));
          p.put("spatialRel", "esriSpatialRelIntersects");
        }
        int want = Math.min(pageSize, MAX_FEATURES - out.size());
        p.put("resultOffset", Integer.toString(offset));
        p.put("resultRecordCount", Integer.toString(want));
        JsonNode n = call(layerUrl + "/query", p);
        JsonNode list = n.path("features");
        int got = 0;
        for (JsonNode f : list) {
          got++;
          Geometry g = esriGeometry(f.path("geometry"), gf);
          if (g == null || g.isEmpty()) {
            continue;
          }
          g.setSRID(srid);
          JsonNode attrs = f.path("attributes");
          out.add(new MapPainter.Feature(g, attribute(attrs, sym.field), labels == null ? null : attribute(attrs, labels.field)));
          if (out.size() >= MAX_FEATURES) {
            break;
          }
        }
        offset += got;
        boolean more = n.path("exceededTransferLimit").asBoolean(false) || got >= want;
        if (got == 0 || !more) {
          break;
        }
      }
      return out;
    }
  }

  private static Object attribute(JsonNode attrs, String field) {
    if (field == null || field.isEmpty()) {
      return null;
    }
    JsonNode v = attrs.get(field);
    if (v == null) {
      var it = attrs.fieldNames();
      while (it.hasNext()) {
        String k = it.next();
        if (k.equalsIgnoreCase(field)) {
          v = attrs.get(k);
          break;
        }
      }
    }
    if (v == null || v.isNull()) {
      return null;
    }
    if (v.isNumber()) {
      return v.isIntegralNumber() ? (Object) v.asLong() : (Object) v.asDouble();
    }
    if (v.isBoolean()) {
      return v.asBoolean();
    }
    return v.asText();
  }

  /** A JTS geometry of an Esri JSON geometry; null when it has none. */
  static Geometry esriGeometry(JsonNode g, GeometryFactory gf) {
    if (g == null || !g.isObject()) {
      return null;
    }
    if (g.has("x") && g.has("y") && g.get("x").isNumber()) {
      return gf.createPoint(new Coordinate(g.get("x").asDouble(), g.get("y").asDouble()));
    }
    if (g.has("points")) {
      List<Point> pts = new ArrayList<>();
      for (JsonNode p : g.get("points")) {
        pts.add(gf.createPoint(coord(p)));
      }
      return gf.createMultiPoint(pts.toArray(new Point[0]));
    }
    if (g.has("paths")) {
      List<LineString> lines = new ArrayList<>();
      for (JsonNode path : g.get("paths")) {
        Coordinate[] cs = coords(path);
        if (cs.length >= 2) {
          lines.add(gf.createLineString(cs));
        }
      }
      return lines.size() == 1 ? lines.get(0) : gf.createMultiLineString(lines.toArray(new LineString[0]));
    }
    if (g.has("rings")) {
      // Outer rings run clockwise, holes counter-clockwise; a hole joins the shell that holds it.
      List<LinearRing> shells = new ArrayList<>();
      List<List<LinearRing>> holes = new ArrayList<>();
      List<LinearRing> loose = new ArrayList<>();
      for (JsonNode ring : g.get("rings")) {
        Coordinate[] cs = coords(ring);
        if (cs.length < 3) {
          continue;
        }
        if (!cs[0].equals2D(cs[cs.length - 1])) {
          Coordinate[] c = java.util.Arrays.copyOf(cs, cs.length + 1);
          c[cs.length] = new Coordinate(cs[0]);
          cs = c;
        }
        if (cs.length < 4) {
          continue;
        }
        LinearRing r = gf.createLinearRing(cs);
        if (Orientation.isCCW(cs)) {
          loose.add(r);
        } else {
          shells.add(r);
          holes.add(new ArrayList<>());
        }
      }
      for (LinearRing h : loose) {
        boolean placed = false;
        for (int i = 0; i < shells.size() && !placed; i++) {
          if (gf.createPolygon(shells.get(i)).contains(h.getStartPoint())) {
            holes.get(i).add(h);
            placed = true;
          }
        }
        if (!placed) {
          shells.add(h);
          holes.add(new ArrayList<>());
        }
      }
      Polygon[] polys = new Polygon[shells.size()];
      for (int i = 0; i < polys.length; i++) {
        polys[i] = gf.createPolygon(shells.get(i), holes.get(i).toArray(new LinearRing[0]));
      }
      return polys.length == 1 ? polys[0] : gf.createMultiPolygon(polys);
    }
    return null;
  }

  private static Coordinate coord(JsonNode p) {
    return new Coordinate(p.path(0).asDouble(), p.path(1).asDouble());
  }

  private static Coordinate[] coords(JsonNode list) {
    Coordinate[] cs = new Coordinate[list.size()];
    for (int i = 0; i < cs.length; i++) {
      cs[i] = coord(list.get(i));
    }
    return cs;
  }
}
