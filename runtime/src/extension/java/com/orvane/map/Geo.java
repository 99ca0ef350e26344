package com.orvane.map;

import java.util.Locale;

import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.CoordinateSequence;
import org.locationtech.jts.geom.CoordinateSequenceFilter;
import org.locationtech.jts.geom.Envelope;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.LineString;
import org.locationtech.jts.geom.Polygon;

/**
 * Coordinates between reference systems: lon/lat and Web Mercator by their formulas, every other
 * system through the projection library ({@link Crs}).
 */
final class Geo {
  private Geo() {}

  static final int WGS84 = Crs.WGS84;
  static final int WEB_MERCATOR = Crs.WEB_MERCATOR;
  static final double MERCATOR_R = 6378137.0;
  static final double MERCATOR_MAX = Math.PI * MERCATOR_R;
  // Web Mercator is defined up to this latitude, where its square world ends.
  static final double MERCATOR_MAX_LAT = 85.0511287798;
  // Radius of the sphere with the WGS84 ellipsoid's surface area, and the mean radius for lengths.
  static final double AUTHALIC_R = 6371007.181;
  static final double MEAN_R = 6371008.8;
  // Metres of one degree of latitude, and of longitude at the equator.
  static final double METRES_PER_DEGREE = 111_320;

  static boolean isGeographic(int srid) {
    Crs c = Crs.of(srid);
    return c != null && c.geographic;
  }

  static boolean isMercator(int srid) {
    Crs c = Crs.of(srid);
    return c != null && c.mercator;
  }

  /** Metres of one unit of a projected system; 1 for systems no registry knows. */
  static double metresPerUnit(int srid) {
    Crs c = Crs.of(srid);
    return c == null || c.geographic ? 1 : c.metresPerUnit;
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
    double l = Math.max(-MERCATOR_MAX_LAT, Math.min(MERCATOR_MAX_LAT, lat));
    return Math.log(Math.tan(Math.PI / 4 + Math.toRadians(l) / 2)) * MERCATOR_R;
  }

  static double lon(double x) {
    return Math.toDegrees(x / MERCATOR_R);
  }

  static double lat(double y) {
    return Math.toDegrees(2 * Math.atan(Math.exp(y / MERCATOR_R)) - Math.PI / 2);
  }

  /**
   * Moves points from one system to another, in place; answers false for a point the target
   * system cannot show. One mover serves one thread.
   */
  interface Mover {
    boolean move(double[] xy);
  }

  private static final Mover STAY = xy -> true;

  /** The mover between two systems; null when either is unknown or cannot be moved. */
  static Mover mover(int from, int to) {
    if (from == to) {
      return STAY;
    }
    Crs f = Crs.of(from);
    Crs t = Crs.of(to);
    if (f == null || t == null || !f.movable() || !t.movable()) {
      return null;
    }
    if (f.mercator && t.mercator) {
      return STAY;
    }
    // Web Mercator is reached from and left for lon/lat on WGS 84 by its formulas.
    Mover inner = library(f.mercator ? Crs.of(WGS84) : f, t.mercator ? Crs.of(WGS84) : t);
    return xy -> {
      if (f.mercator) {
        xy[0] = lon(xy[0]);
        xy[1] = lat(xy[1]);
      }
      if (!inner.move(xy)) {
        return false;
      }
      if (t.mercator) {
        xy[0] = mercX(xy[0]);
        xy[1] = mercY(xy[1]);
      }
      return Double.isFinite(xy[0]) && Double.isFinite(xy[1]);
    };
  }

  private static Mover library(Crs from, Crs to) {
    if (from.srid == to.srid) {
      return STAY;
    }
    org.locationtech.proj4j.CoordinateTransform ct =
        new org.locationtech.proj4j.BasicCoordinateTransform(from.system(), to.system());
    org.locationtech.proj4j.ProjCoordinate in = new org.locationtech.proj4j.ProjCoordinate();
    org.locationtech.proj4j.ProjCoordinate out = new org.locationtech.proj4j.ProjCoordinate();
    return xy -> {
      in.x = xy[0];
      in.y = xy[1];
      in.z = Double.NaN;
      try {
        ct.transform(in, out);
      } catch (org.locationtech.proj4j.Proj4jException | ArithmeticException e) {
        return false;
      }
      xy[0] = out.x;
      xy[1] = out.y;
      return Double.isFinite(out.x) && Double.isFinite(out.y);
    };
  }

  /** Whether geometries can be moved from one system to the other. */
  static boolean canMove(int from, int to) {
    return mover(from, to) != null;
  }

  /** A copy of g moved from one reference system to the other; g itself when no move is needed or known. */
  static Geometry transform(Geometry g, int from, int to) {
    Mover m = from == to ? null : mover(from, to);
    if (m == null) {
      return g;
    }
    Geometry c = transform(g, m);
    if (c == null) {
      return g;
    }
    c.setSRID(to);
    return c;
  }

  /** A copy of g moved by the mover; null when one of its points cannot be moved. */
  static Geometry transform(Geometry g, Mover m) {
    Geometry c = g.copy();
    double[] xy = new double[2];
    boolean[] failed = {false};
    c.apply(new CoordinateSequenceFilter() {
      @Override
      public void filter(CoordinateSequence seq, int i) {
        xy[0] = seq.getX(i);
        xy[1] = seq.getY(i);
        if (Double.isNaN(xy[0]) || Double.isNaN(xy[1])) {
          return;
        }
        if (!m.move(xy)) {
          failed[0] = true;
          return;
        }
        seq.setOrdinate(i, 0, xy[0]);
        seq.setOrdinate(i, 1, xy[1]);
      }

      @Override
      public boolean isDone() {
        return failed[0];
      }

      @Override
      public boolean isGeometryChanged() {
        return true;
      }
    });
    if (failed[0]) {
      return null;
    }
    c.geometryChanged();
    return c;
  }

  /** The box around e moved to the other system (its edges followed, since they bend there); e itself when it cannot be moved. */
  static Envelope transform(Envelope e, int from, int to) {
    if (from == to || e.isNull()) {
      return e;
    }
    Mover m = mover(from, to);
    if (m == null) {
      return e;
    }
    Envelope out = new Envelope();
    int steps = 16;
    double[] xy = new double[2];
    for (int i = 0; i <= steps; i++) {
      double fx = e.getMinX() + e.getWidth() * i / steps;
      double fy = e.getMinY() + e.getHeight() * i / steps;
      double[][] edge = {{fx, e.getMinY()}, {fx, e.getMaxY()}, {e.getMinX(), fy}, {e.getMaxX(), fy}};
      for (double[] p : edge) {
        xy[0] = p[0];
        xy[1] = p[1];
        if (m.move(xy)) {
          out.expandToInclude(xy[0], xy[1]);
        }
      }
    }
    return out.isNull() ? e : out;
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
