package com.orvane.map;

import java.awt.Image;
import java.util.LinkedHashMap;
import java.util.Locale;
import java.util.Map;

import org.locationtech.jts.geom.Envelope;

/** Maps from GeoServer's workspace WMS ({root}/{workspace}/wms) with a CQL_FILTER of report values. */
public final class GeoServerMapRenderer {
  private GeoServerMapRenderer() {}

  static final int MAX_ZOOM_FEATURES = 10_000;

  public static Image render(String url, String workspace, String layer, String style, int width, int height,
      String connectionKey, String cql, String bbox, String projection, boolean zoomToFiltered, String basemap) {
    MapHttp.Deadline deadline = MapHttp.Deadline.forMap();
    try {
      ServiceCredentials.Credential cred = ServiceCredentials.lookup(ServiceCredentials.GEOSERVER, ServiceMaps.trim(connectionKey));
      String root = root(ServiceMaps.trim(url).isEmpty() && cred != null ? cred.baseUrl() : url);
      String bad = MapHttp.check(root);
      if (bad != null) {
        throw new MapHttp.MapException(bad);
      }
      if (ServiceMaps.trim(layer).isEmpty()) {
        throw new MapHttp.MapException("the GeoServer map names no layer");
      }
      String ws = ServiceMaps.trim(workspace);
      String base = ws.isEmpty() ? root : root + "/" + MapHttp.encode(ws);
      String filter = ServiceMaps.filter(cql);
      int srid = WMSMapRenderer.srid(projection);
      MapHttp.Login login = MapHttp.basicLogin(cred);
      Envelope box = ServiceMaps.parseBox(bbox);
      if (box == null) {
        box = ServiceMaps.parseBox(ServiceMaps.WORLD);
      }
      if (zoomToFiltered && filter != null) {
        Envelope found = featureExtent(base + "/wfs", layer.strip(), filter, srid, login, deadline);
        if (found != null) {
          box = MapPainter.paddedExtent(found, srid);
        }
      }
      ServiceMaps.GetMap req = new ServiceMaps.GetMap();
      req.endpoint = base + "/wms";
      req.layers = layer.strip();
      req.style = ServiceMaps.trim(style);
      req.version = "1.3.0";
      req.login = login;
      if (filter != null) {
        req.extra.put("CQL_FILTER", filter);
      }
      return ServiceMaps.draw(req, box, srid, width, height, basemap, deadline);
    } catch (MapHttp.MapException | MapSql.MarkerException e) {
      return MapImages.unavailable(width, height, e.getMessage());
    } catch (RuntimeException | OutOfMemoryError e) {
      return MapImages.unavailable(width, height, "the map could not be drawn: " + e.getClass().getSimpleName());
    }
  }

  /** The service root: the address without trailing slashes and without a trailing service path. */
  static String root(String url) {
    String r = ServiceMaps.stripSlashes(url);
    int q = r.indexOf('?');
    if (q >= 0) {
      r = ServiceMaps.stripSlashes(r.substring(0, q));
    }
    String lower = r.toLowerCase(Locale.ROOT);
    for (String tail : new String[] {"/wms", "/ows", "/wfs"}) {
      if (lower.endsWith(tail)) {
        return ServiceMaps.stripSlashes(r.substring(0, r.length() - tail.length()));
      }
    }
    return r;
  }

  // WFS 1.0.0 keeps x, y order in every system, so the extent needs no axis handling.
  private static Envelope featureExtent(String wfs, String layer, String filter, int srid, MapHttp.Login login,
      MapHttp.Deadline deadline) throws MapHttp.MapException {
    Map<String, String> p = new LinkedHashMap<>();
    p.put("SERVICE", "WFS");
    p.put("VERSION", "1.0.0");
    p.put("REQUEST", "GetFeature");
    p.put("TYPENAME", layer);
    p.put("OUTPUTFORMAT", "application/json");
    p.put("SRSNAME", "EPSG:" + srid);
    p.put("MAXFEATURES", Integer.toString(MAX_ZOOM_FEATURES));
    p.put("CQL_FILTER", filter);
    MapHttp.Response r = MapHttp.get(MapHttp.withParams(wfs, p), login, deadline);
    if (r.status() < 200 || r.status() > 299) {
      MapLog.line("zoom to filtered features skipped: the feature request answered HTTP " + r.status());
      return null;
    }
    return ServiceMaps.geoJsonExtent(r.body());
  }
}
