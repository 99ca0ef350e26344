package com.orvane.map;

import java.awt.Image;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.regex.Pattern;

import org.locationtech.jts.geom.Envelope;

/** Maps from QGIS Server: WMS GetMap on a project (MAP) with FILTER=layer:condition. */
public final class QGISMapRenderer {
  private QGISMapRenderer() {}

  private static final Pattern PROJECT = Pattern.compile("[A-Za-z0-9][A-Za-z0-9._-]{0,199}");

  public static Image render(String url, String project, String layer, String style, int width, int height,
      String connectionKey, String cql, String bbox, String projection, boolean zoomToFiltered, String basemap,
      String filterLayer) {
    MapHttp.Deadline deadline = MapHttp.Deadline.forMap();
    try {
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
      if (!map.isEmpty() && (!PROJECT.matcher(map).matches() || map.contains(".."))) {
        throw new MapHttp.MapException("invalid QGIS project");
      }
      String filter = ServiceMaps.filter(cql);
      String target = ServiceMaps.trim(filterLayer).isEmpty() ? layer.strip() : filterLayer.strip();
      int srid = WMSMapRenderer.srid(projection);
      MapHttp.Login login = MapHttp.basicLogin(cred);
      Envelope box = ServiceMaps.parseBox(bbox);
      if (box == null) {
        box = ServiceMaps.parseBox(ServiceMaps.WORLD);
      }
      if (zoomToFiltered && filter != null) {
        Envelope found = featureExtent(endpoint, map, target, filter, srid, login, deadline);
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
      return ServiceMaps.draw(req, box, srid, width, height, basemap, deadline);
    } catch (MapHttp.MapException | MapSql.MarkerException e) {
      return MapImages.unavailable(width, height, e.getMessage());
    } catch (RuntimeException | OutOfMemoryError e) {
      return MapImages.unavailable(width, height, "the map could not be drawn: " + e.getClass().getSimpleName());
    }
  }

  private static Envelope featureExtent(String endpoint, String map, String layer, String filter, int srid,
      MapHttp.Login login, MapHttp.Deadline deadline) throws MapHttp.MapException {
    Map<String, String> p = new LinkedHashMap<>();
    p.put("SERVICE", "WFS");
    p.put("VERSION", "1.0.0");
    p.put("REQUEST", "GetFeature");
    p.put("TYPENAME", layer);
    p.put("OUTPUTFORMAT", "GeoJSON");
    p.put("SRSNAME", "EPSG:" + srid);
    p.put("MAXFEATURES", Integer.toString(GeoServerMapRenderer.MAX_ZOOM_FEATURES));
    p.put("EXP_FILTER", filter);
    if (!map.isEmpty()) {
      p.put("MAP", map);
    }
    MapHttp.Response r = MapHttp.get(MapHttp.withParams(endpoint, p), login, deadline);
    if (r.status() < 200 || r.status() > 299) {
      MapLog.line("zoom to filtered features skipped: the feature request answered HTTP " + r.status());
      return null;
    }
    return ServiceMaps.geoJsonExtent(r.body());
  }
}
