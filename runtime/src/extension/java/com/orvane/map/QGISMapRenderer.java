package com.orvane.map;

import java.awt.Image;
import java.util.Map;
import java.util.regex.Pattern;

import org.locationtech.jts.geom.Envelope;

/** Maps from QGIS Server: WMS GetMap on a project (MAP) with FILTER=layer:condition. */
public final class QGISMapRenderer {
  private QGISMapRenderer() {}

  // The designer's rule for stored project names: up to 200 name characters and a .qgs/.qgz ending.
  private static final Pattern PROJECT = Pattern.compile("[A-Za-z0-9][A-Za-z0-9._-]{0,199}(\\.(?i:qgs|qgz))?");

  /** Whether a project name is one the designer stores (a bare file name, no ".."). */
  static boolean projectAllowed(String name) {
    return PROJECT.matcher(name).matches() && !name.contains("..");
  }

  public static Image render(String url, String project, String layer, String style, int width, int height,
      String connectionKey, String cql, String bbox, String projection, boolean zoomToFiltered, String basemap,
      String filterLayer) {
    return render(url, project, layer, style, width, height, connectionKey, cql, bbox, projection, zoomToFiltered, basemap,
        filterLayer, null);
  }

  /** The map with the legend, scale bar and north arrow that decorations (a symbology text) asks for over it. */
  public static Image render(String url, String project, String layer, String style, int width, int height,
      String connectionKey, String cql, String bbox, String projection, boolean zoomToFiltered, String basemap,
      String filterLayer, String decorations) {
    return ServiceMaps.render(width, height, basemap, decorations,
        d -> prepare(url, project, layer, style, connectionKey, cql, bbox, projection, zoomToFiltered, filterLayer, d));
  }

  /** The scale and legend of the map the same arguments draw, for the legend and scale bar elements linked to it. */
  public static MapLayout layout(String url, String project, String layer, String style, int width, int height,
      String connectionKey, String cql, String bbox, String projection, boolean zoomToFiltered, String basemap,
      String filterLayer) {
    return layout(url, project, layer, style, width, height, connectionKey, cql, bbox, projection, zoomToFiltered, basemap,
        filterLayer, null);
  }

  public static MapLayout layout(String url, String project, String layer, String style, int width, int height,
      String connectionKey, String cql, String bbox, String projection, boolean zoomToFiltered, String basemap,
      String filterLayer, String decorations) {
    return ServiceMaps.layout(width, height, basemap, decorations,
        d -> prepare(url, project, layer, style, connectionKey, cql, bbox, projection, zoomToFiltered, filterLayer, d));
  }

  private static ServiceMaps.Prepared prepare(String url, String project, String layer, String style, String connectionKey,
      String cql, String bbox, String projection, boolean zoomToFiltered, String filterLayer, MapHttp.Deadline deadline)
      throws MapHttp.MapException, MapSql.MarkerException {
    ServiceCredentials.Credential cred = ServiceCredentials.lookup(ServiceCredentials.QGIS, ServiceMaps.trim(connectionKey));
    String endpoint = ServiceMaps.stripSlashes(url);
    if (endpoint.isEmpty() && cred != null) {
      endpoint = ServiceMaps.stripSlashes(cred.baseUrl());
    }
    String bad = MapHttp.check(endpoint);
    if (bad != null) {
      throw new MapHttp.MapException(endpoint.isEmpty() ? "QGIS Server URL is required" : bad);
    }
    if (ServiceMaps.trim(layer).isEmpty()) {
      throw new MapHttp.MapException("the QGIS map names no layer");
    }
    String map = ServiceMaps.trim(project);
    if (map.isEmpty() && cred != null) {
      map = ServiceMaps.trim(cred.project());
    }
    if (!map.isEmpty() && !projectAllowed(map)) {
      throw new MapHttp.MapException("invalid QGIS project");
    }
    String filter = ServiceMaps.filter(cql);
    // The filter names the first layer's fields unless it names its own layer.
    String target = ServiceMaps.trim(filterLayer).isEmpty() ? layer.strip().split(",")[0].strip() : filterLayer.strip();
    int srid = WMSMapRenderer.srid(projection);
    MapHttp.Login login = MapHttp.basicLogin(cred);
    Envelope box = ServiceMaps.boxOrWorld(bbox);
    if (zoomToFiltered && filter != null) {
      Envelope found = ServiceMaps.featureExtent(endpoint, target, "GeoJSON", "EXP_FILTER", filter, srid,
          map.isEmpty() ? Map.of() : Map.of("MAP", map), login, deadline);
      if (found != null) {
        box = MapPainter.paddedExtent(found, srid);
      }
    }
    ServiceMaps.GetMap req = new ServiceMaps.GetMap();
    req.endpoint = endpoint;
    req.layers = layer.strip();
    req.style = ServiceMaps.trim(style);
    req.version = "1.3.0";
    req.login = login;
    if (!map.isEmpty()) {
      req.extra.put("MAP", map);
    }
    if (filter != null) {
      req.extra.put("FILTER", target + ":" + filter);
    }
    return new ServiceMaps.Prepared(req, box, srid);
  }
}
