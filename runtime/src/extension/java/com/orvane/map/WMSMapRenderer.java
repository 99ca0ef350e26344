package com.orvane.map;

import java.awt.Image;
import java.sql.Connection;
import java.util.Locale;

import org.locationtech.jts.geom.Envelope;

/** Maps from a Web Map Service (GetMap 1.3.0 or 1.1.1), optionally zoomed to the rows of the map SQL. */
public final class WMSMapRenderer {
  private WMSMapRenderer() {}

  public static Image render(String url, String layers, String style, int width, int height, String connectionKey,
      String bbox, String projection, String version, String format, String basemap, Connection connection, String sql) {
    return render(url, layers, style, width, height, connectionKey, bbox, projection, version, format, basemap, connection, sql,
        null);
  }

  /** The map with the legend, scale bar and north arrow that decorations (a symbology text) asks for over it. */
  public static Image render(String url, String layers, String style, int width, int height, String connectionKey,
      String bbox, String projection, String version, String format, String basemap, Connection connection, String sql,
      String decorations) {
    return ServiceMaps.render(width, height, basemap, decorations,
        d -> prepare(url, layers, style, connectionKey, bbox, projection, version, format, connection, sql));
  }

  /** The scale and legend of the map the same arguments draw, for the legend and scale bar elements linked to it. */
  public static MapLayout layout(String url, String layers, String style, int width, int height, String connectionKey,
      String bbox, String projection, String version, String format, String basemap, Connection connection, String sql) {
    return layout(url, layers, style, width, height, connectionKey, bbox, projection, version, format, basemap, connection, sql,
        null);
  }

  public static MapLayout layout(String url, String layers, String style, int width, int height, String connectionKey,
      String bbox, String projection, String version, String format, String basemap, Connection connection, String sql,
      String decorations) {
    return ServiceMaps.layout(width, height, basemap, decorations,
        d -> prepare(url, layers, style, connectionKey, bbox, projection, version, format, connection, sql));
  }

  private static ServiceMaps.Prepared prepare(String url, String layers, String style, String connectionKey, String bbox,
      String projection, String version, String format, Connection connection, String sql)
      throws MapHttp.MapException, MapSql.MarkerException {
    ServiceCredentials.Credential cred = ServiceCredentials.lookup(ServiceCredentials.WMS, ServiceMaps.trim(connectionKey));
    String endpoint = ServiceMaps.trim(url);
    if (endpoint.isEmpty() && cred != null) {
      endpoint = ServiceMaps.stripSlashes(cred.baseUrl());
    }
    if (ServiceMaps.trim(layers).isEmpty()) {
      throw new MapHttp.MapException("the WMS map names no layer");
    }
    String bad = MapHttp.check(endpoint);
    if (bad != null) {
      throw new MapHttp.MapException(bad);
    }
    int srid = srid(projection);
    Envelope box = ServiceMaps.boxOrWorld(bbox);
    if (connection != null && sql != null && !sql.isBlank()) {
      Envelope rows = ServiceMaps.sqlExtent(connection, sql, srid);
      if (rows != null) {
        box = rows;
      }
    }
    ServiceMaps.GetMap req = new ServiceMaps.GetMap();
    req.endpoint = endpoint;
    req.layers = layers.strip();
    req.style = ServiceMaps.trim(style);
    req.format = ServiceMaps.trim(format).toLowerCase(Locale.ROOT).contains("jp") ? "image/jpeg" : "image/png";
    req.version = version(version);
    req.login = MapHttp.basicLogin(cred);
    return new ServiceMaps.Prepared(req, box, srid);
  }

  static int srid(String projection) {
    int s = Geo.epsg(projection);
    return s != 0 ? s : Geo.WGS84;
  }

  static String version(String v) {
    String t = ServiceMaps.trim(v).toLowerCase(Locale.ROOT);
    return switch (t) {
      case "", "auto" -> "auto";
      case "1.1", "1.1.1" -> "1.1.1";
      case "1.3", "1.3.0" -> "1.3.0";
      default -> ServiceMaps.trim(v);
    };
  }
}
