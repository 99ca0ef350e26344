package com.orvane.map;

import java.awt.Image;
import java.util.Locale;
import java.util.Map;

import org.locationtech.jts.geom.Envelope;

/** Maps from GeoServer's workspace WMS ({root}/{workspace}/wms) with a CQL_FILTER of report values. */
public final class GeoServerMapRenderer {
  private GeoServerMapRenderer() {}

  public static Image render(String url, String workspace, String layer, String style, int width, int height,
      String connectionKey, String cql, String bbox, String projection, boolean zoomToFiltered, String basemap) {
    return render(url, workspace, layer, style, width, height, connectionKey, cql, bbox, projection, zoomToFiltered, basemap,
        null);
  }

  /** The map with the legend, scale bar and north arrow that decorations (a symbology text) asks for over it. */
  public static Image render(String url, String workspace, String layer, String style, int width, int height,
      String connectionKey, String cql, String bbox, String projection, boolean zoomToFiltered, String basemap,
      String decorations) {
    return ServiceMaps.render(width, height, basemap, decorations,
        d -> prepare(url, workspace, layer, style, connectionKey, cql, bbox, projection, zoomToFiltered, d));
  }

  /** The scale and legend of the map the same arguments draw, for the legend and scale bar elements linked to it. */
  public static MapLayout layout(String url, String workspace, String layer, String style, int width, int height,
      String connectionKey, String cql, String bbox, String projection, boolean zoomToFiltered, String basemap) {
    return layout(url, workspace, layer, style, width, height, connectionKey, cql, bbox, projection, zoomToFiltered, basemap,
        null);
  }

  public static MapLayout layout(String url, String workspace, String layer, String style, int width, int height,
      String connectionKey, String cql, String bbox, String projection, boolean zoomToFiltered, String basemap,
      String decorations) {
    return ServiceMaps.layout(width, height, basemap, decorations,
        d -> prepare(url, workspace, layer, style, connectionKey, cql, bbox, projection, zoomToFiltered, d));
  }

  private static ServiceMaps.Prepared prepare(String url, String workspace, String layer, String style, String connectionKey,
      String cql, String bbox, String projection, boolean zoomToFiltered, MapHttp.Deadline deadline)
      throws MapHttp.MapException, MapSql.MarkerException {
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
    String layers = layer.strip();
    // The filter names the first layer's fields: the layers over it are drawn whole.
    String first = layers.split(",")[0].strip();
    Envelope box = ServiceMaps.boxOrWorld(bbox);
    if (zoomToFiltered && filter != null) {
      Envelope found = ServiceMaps.featureExtent(base + "/wfs", first, "application/json", "CQL_FILTER", filter, srid,
          Map.of(), login, deadline);
      if (found != null) {
        box = MapPainter.paddedExtent(found, srid);
      }
    }
    ServiceMaps.GetMap req = new ServiceMaps.GetMap();
    req.endpoint = base + "/wms";
    req.layers = layers;
    req.style = ServiceMaps.trim(style);
    req.version = "1.3.0";
    req.login = login;
    if (filter != null) {
      int count = layers.split(",").length;
      req.extra.put("CQL_FILTER", filter + ";INCLUDE".repeat(count - 1));
    }
    return new ServiceMaps.Prepared(req, box, srid);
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
}
