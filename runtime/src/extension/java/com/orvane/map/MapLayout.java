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

  // A service map's legend, fetched from the service when a legend first asks for it.
  private java.util.function.Supplier<List<MapDecorations.Entry>> serviceLegend;

  MapLayout(List<MapDecorations.Entry> legend, double metresPerPoint, String reason) {
    this.legend = List.copyOf(legend);
    this.metresPerPoint = metresPerPoint;
    this.reason = reason;
  }

  /** A service map's layout: its scale, and its legend as the service draws it. */
  static MapLayout ofService(double metresPerPoint, java.util.function.Supplier<List<MapDecorations.Entry>> legend) {
    MapLayout l = new MapLayout(List.of(), metresPerPoint, null);
    l.serviceLegend = legend;
    return l;
  }

  /** The legend's lines: the map's classes, or the service's legend of each layer. */
  synchronized List<MapDecorations.Entry> legend() {
    if (serviceLegend == null) {
      return legend;
    }
    List<MapDecorations.Entry> fetched = List.copyOf(serviceLegend.get());
    serviceLegend = () -> fetched;
    return fetched;
  }

  static MapLayout failed(String reason) {
    return new MapLayout(List.of(), 0, reason);
  }

  interface Work {
    MapLayout make() throws MapHttp.MapException, MapSql.MarkerException;
  }

  /** The layout the work makes, or the failed one that tells why it could not. */
  static MapLayout explained(Work work) {
    try {
      return work.make();
    } catch (MapHttp.MapException | MapSql.MarkerException e) {
      return failed(e.getMessage());
    } catch (RuntimeException e) {
      return failed("the map could not be drawn: " + e.getClass().getSimpleName());
    }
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
