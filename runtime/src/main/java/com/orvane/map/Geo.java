package com.orvane.map;

import java.util.Locale;
import java.util.Set;

import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.CoordinateSequence;
import org.locationtech.jts.geom.CoordinateSequenceFilter;
import org.locationtech.jts.geom.Envelope;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.LineString;
import org.locationtech.jts.geom.Polygon;

/** Lon/lat and Web Mercator: the two reference systems the map library converts between. */
final class Geo {
  private Geo() {}

  static final int WGS84 = 4326;
  static final int WEB_MERCATOR = 3857;
  static final double MERCATOR_R = 6378137.0;
  static final double MERCATOR_MAX = Math.PI * MERCATOR_R;
  // Radius of the sphere with the WGS84 ellipsoid's surface area, and the mean radius for lengths.
  static final double AUTHALIC_R = 6371007.181;
  static final double MEAN_R = 6371008.8;

  private static final Set<Integer> GEOGRAPHIC = Set.of(4326, 4269, 4258, 4283, 4167, 4674, 4612, 6318, 4617, 4148);
  private static final Set<Integer> MERCATOR = Set.of(3857, 900913, 3785, 102100, 102113);

  static boolean isGeographic(int srid) {
    return GEOGRAPHIC.contains(srid);
  }

  static boolean isMercator(int srid) {
    return MERCATOR.contains(srid);
  }

  static boolean lonLatRange(Envelope e) {
    return !e.isNull() && e.getMinX() >= -180 && e.getMaxX() <= 180 && e.getMinY() >= -90 && e.getMaxY() <= 90;
  }

  // The name forms whose last number is the code, each with the character before that number;
  // a version (digits and dots) may stand between the form and that character.
  private static final String[][] EPSG_FORMS = {
    {"URN:OGC:DEF:CRS:EPSG:", ":"}, {"URN:X-OGC:DEF:CRS:EPSG:", ":"},
    {"HTTP://WWW.OPENGIS.NET/DEF/CRS/EPSG/", "/"}, {"HTTPS://WWW.OPENGIS.NET/DEF/CRS/EPSG/", "/"},
    {"HTTP://WWW.OPENGIS.NET/GML/SRS/EPSG.XML#", "#"}, {"HTTPS://WWW.OPENGIS.NET/GML/SRS/EPSG.XML#", "#"},
  };

  /**
   * The EPSG code of a CRS name ("EPSG:4326", "urn:ogc:def:crs:EPSG::3857",
   * "http://www.opengis.net/def/crs/EPSG/0/4258", "CRS:84", a bare number); 0 when none.
   */
  static int epsg(String projection) {
    if (projection == null) {
      return 0;
    }
    String p = projection.strip().toUpperCase(Locale.ROOT);
    if (p.equals("CRS:84") || p.equals("OGC:CRS84") || p.endsWith("CRS84")) {
      return WGS84;
    }
    String code = p;
    if (p.startsWith("EPSG:")) {
      code = p.substring(5);
    }
    for (String[] form : EPSG_FORMS) {
      if (p.startsWith(form[0])) {
        String rest = p.substring(form[0].length());
        int at = rest.lastIndexOf(form[1]);
        if (at >= 0 && !rest.substring(0, at).matches("[0-9.]*")) {
          return 0;
        }
        code = rest.substring(at + 1);
      }
    }
    if (code.isEmpty() || code.length() > 9 || !code.chars().allMatch(c -> c >= '0' && c <= '9')) {
      return 0;
    }
    return Integer.parseInt(code);
  }

  static double mercX(double lon) {
    return Math.toRadians(lon) * MERCATOR_R;
  }

  static double mercY(double lat) {
    double l = Math.max(-85.0511287798, Math.min(85.0511287798, lat));
    return Math.log(Math.tan(Math.PI / 4 + Math.toRadians(l) / 2)) * MERCATOR_R;
  }

  static double lon(double x) {
    return Math.toDegrees(x / MERCATOR_R);
  }

  static double lat(double y) {
    return Math.toDegrees(2 * Math.atan(Math.exp(y / MERCATOR_R)) - Math.PI / 2);
  }

  /** A copy of g moved from one reference system to the other; g itself when no move is needed or known. */
  static Geometry transform(Geometry g, int from, int to) {
    boolean toMerc = isGeographic(from) && isMercator(to);
    boolean toGeo = isMercator(from) && isGeographic(to);
    if (!toMerc && !toGeo) {
      return g;
    }
    Geometry c = g.copy();
    c.apply(new CoordinateSequenceFilter() {
      @Override
      public void filter(CoordinateSequence seq, int i) {
        double x = seq.getX(i);
        double y = seq.getY(i);
        if (toMerc) {
          seq.setOrdinate(i, 0, mercX(x));
          seq.setOrdinate(i, 1, mercY(y));
        } else {
          seq.setOrdinate(i, 0, lon(x));
          seq.setOrdinate(i, 1, lat(y));
        }
      }

      @Override
      public boolean isDone() {
        return false;
      }

      @Override
      public boolean isGeometryChanged() {
        return true;
      }
    });
    c.setSRID(to);
    c.geometryChanged();
    return c;
  }

  static Envelope transform(Envelope e, int from, int to) {
    if (isGeographic(from) && isMercator(to)) {
      return new Envelope(mercX(e.getMinX()), mercX(e.getMaxX()), mercY(e.getMinY()), mercY(e.getMaxY()));
    }
    if (isMercator(from) && isGeographic(to)) {
      return new Envelope(lon(e.getMinX()), lon(e.getMaxX()), lat(e.getMinY()), lat(e.getMaxY()));
    }
    return e;
  }

  /** Area in square metres of a lon/lat geometry on the sphere of equal surface. */
  static double sphericalArea(Geometry g) {
    double sum = 0;
    for (int i = 0; i < g.getNumGeometries(); i++) {
      Geometry part = g.getGeometryN(i);
      if (part instanceof Polygon p) {
        double a = Math.abs(ringArea(p.getExteriorRing().getCoordinates()));
        for (int h = 0; h < p.getNumInteriorRing(); h++) {
          a -= Math.abs(ringArea(p.getInteriorRingN(h).getCoordinates()));
        }
        sum += Math.max(0, a);
      } else if (part != g) {
        sum += sphericalArea(part);
      }
    }
    return sum;
  }

  private static double ringArea(Coordinate[] cs) {
    double total = 0;
    for (int i = 0; i + 1 < cs.length; i++) {
      double l1 = Math.toRadians(cs[i].x);
      double l2 = Math.toRadians(cs[i + 1].x);
      double p1 = Math.toRadians(cs[i].y);
      double p2 = Math.toRadians(cs[i + 1].y);
      total += (l2 - l1) * (2 + Math.sin(p1) + Math.sin(p2));
    }
    return total * AUTHALIC_R * AUTHALIC_R / 2;
  }

  /** Length in metres of a lon/lat geometry's lines and ring outlines, along great circles. */
  static double sphericalLength(Geometry g) {
    double sum = 0;
    for (int i = 0; i < g.getNumGeometries(); i++) {
      Geometry part = g.getGeometryN(i);
      if (part instanceof LineString l) {
        sum += pathLength(l.getCoordinates());
      } else if (part instanceof Polygon p) {
        sum += pathLength(p.getExteriorRing().getCoordinates());
        for (int h = 0; h < p.getNumInteriorRing(); h++) {
          sum += pathLength(p.getInteriorRingN(h).getCoordinates());
        }
      } else if (part != g) {
        sum += sphericalLength(part);
      }
    }
    return sum;
  }

  private static double pathLength(Coordinate[] cs) {
    double d = 0;
    for (int i = 0; i + 1 < cs.length; i++) {
      d += haversine(cs[i], cs[i + 1]);
    }
    return d;
  }

  static double haversine(Coordinate a, Coordinate b) {
    double p1 = Math.toRadians(a.y);
    double p2 = Math.toRadians(b.y);
    double dp = p2 - p1;
    double dl = Math.toRadians(b.x - a.x);
    double h = Math.sin(dp / 2) * Math.sin(dp / 2) + Math.cos(p1) * Math.cos(p2) * Math.sin(dl / 2) * Math.sin(dl / 2);
    return 2 * MEAN_R * Math.asin(Math.min(1, Math.sqrt(h)));
  }
}
