package com.orvane.map;

import java.util.List;

import org.locationtech.jts.geom.Envelope;

/**
 * What a map's legend and scale bar elements need of the map as it is drawn: the legend's
 * classes and the ground length of one point of the map element. Made by
 * {@link MapRenderer#layout} with the map's own arguments, or from a service map's box.
 */
public final class MapLayout {
  final List<MapDecorations.Entry> legend;
  /** Metres on the ground per point of the map element; 0 when unknown. */
  final double metresPerPoint;
  /** Why the map cannot be drawn; null when it can. */
  final String reason;

  MapLayout(List<MapDecorations.Entry> legend, double metresPerPoint, String reason) {
    this.legend = List.copyOf(legend);
    this.metresPerPoint = metresPerPoint;
    this.reason = reason;
  }

  static MapLayout failed(String reason) {
    return new MapLayout(List.of(), 0, reason);
  }

  /**
   * The scale of a service map drawn over a box ("minx,miny,maxx,maxy" in the projection) at
   * width x height points; a service map shows the box grown to the picture's shape.
   */
  public static MapLayout ofBox(String bbox, String projection, int width, int height) {
    Envelope box = ServiceMaps.boxOrWorld(bbox);
    int srid = Geo.epsg(projection);
    if (srid == 0) {
      srid = Geo.WGS84;
    }
    int w = width <= 0 ? 400 : width;
    int h = height <= 0 ? 300 : height;
    MapPainter.View view = new MapPainter.View(box, w, h, 1, srid);
    return new MapLayout(List.of(), view.metresPerPixel(), null);
  }
}
