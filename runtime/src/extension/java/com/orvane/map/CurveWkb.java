package com.orvane.map;

import java.util.ArrayList;
import java.util.List;

import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.CoordinateXY;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.GeometryFactory;
import org.locationtech.jts.geom.LineString;
import org.locationtech.jts.geom.LinearRing;
import org.locationtech.jts.geom.Point;
import org.locationtech.jts.geom.Polygon;

/**
 * Reads the WKB that holds curves (CircularString, CompoundCurve, CurvePolygon, MultiCurve,
 * MultiSurface, also inside the other types), in ISO and PostGIS extended form, with or without
 * Z and M: arcs become short straight segments, curved rings rings of them. Only x and y are kept.
 * The general WKB reader reads every value without curves; this one reads the rest.
 */
final class CurveWkb {
  private static final int MAX_DEPTH = 32;

  private final byte[] b;
  private final java.nio.ByteBuffer buf;
  private int pos;
  // The SRID of extended WKB, which its outermost geometry carries.
  private int srid;

  private CurveWkb(byte[] b, int offset) {
    this.b = b;
    this.buf = java.nio.ByteBuffer.wrap(b);
    this.pos = offset;
  }

  /** The geometry of the WKB at offset when it reads cleanly to the last byte; else null. */
  static Geometry read(GeometryFactory factory, byte[] b, int offset) {
    CurveWkb r = new CurveWkb(b, offset);
    try {
      Geometry g = r.geometry(0).toGeometry(factory);
      if (r.pos != b.length) {
        return null;
      }
      g.setSRID(r.srid);
      return g;
    } catch (Bad e) {
      return null;
    } catch (IllegalArgumentException e) {
      // JTS refused what was read (a ring too short to close, say).
      return null;
    }
  }

  private static final class Bad extends Exception {
    Bad() {
      super(null, null, false, false);
    }
  }

  private static final Bad BAD = new Bad();

  // What one WKB geometry reads as: a point, a path (a linearised curve), an area, or parts.
  private sealed interface Part permits PointPart, PathPart, AreaPart, Parts {
    Geometry toGeometry(GeometryFactory f);
  }

  private record PointPart(Coordinate c) implements Part {
    public Geometry toGeometry(GeometryFactory f) {
      return c == null ? f.createPoint() : f.createPoint(c);
    }
  }

  private record PathPart(List<Coordinate> cs) implements Part {
    public Geometry toGeometry(GeometryFactory f) {
      return f.createLineString(cs.toArray(new Coordinate[0]));
    }
  }

  private record AreaPart(List<List<Coordinate>> rings) implements Part {
    public Geometry toGeometry(GeometryFactory f) {
      if (rings.isEmpty()) {
        return f.createPolygon();
      }
      LinearRing shell = f.createLinearRing(closed(rings.get(0)));
      LinearRing[] holes = new LinearRing[rings.size() - 1];
      for (int i = 1; i < rings.size(); i++) {
        holes[i - 1] = f.createLinearRing(closed(rings.get(i)));
      }
      return f.createPolygon(shell, holes);
    }
  }

  // type: 4 multi point, 5 and 11 multi line, 6 and 12 multi polygon, 7 collection.
  private record Parts(int type, List<Part> parts) implements Part {
    public Geometry toGeometry(GeometryFactory f) {
      List<Geometry> gs = new ArrayList<>();
      for (Part p : parts) {
        gs.add(p.toGeometry(f));
      }
      return switch (type) {
        case 4 -> f.createMultiPoint(gs.toArray(new Point[0]));
        case 5, 11 -> f.createMultiLineString(gs.toArray(new LineString[0]));
        case 6, 12 -> f.createMultiPolygon(gs.toArray(new Polygon[0]));
        default -> f.createGeometryCollection(gs.toArray(new Geometry[0]));
      };
    }
  }

  private Part geometry(int depth) throws Bad {
    if (depth > MAX_DEPTH) {
      throw BAD;
    }
    int order = octet();
    if (order > 1) {
      throw BAD;
    }
    buf.order(order == 1 ? java.nio.ByteOrder.LITTLE_ENDIAN : java.nio.ByteOrder.BIG_ENDIAN);
    long word = int32() & 0xffffffffL;
    boolean z = (word & 0x80000000L) != 0;
    boolean m = (word & 0x40000000L) != 0;
    if ((word & 0x20000000L) != 0) {
      int s = int32();
      if (depth == 0) {
        srid = s;
      }
    }
    int iso = (int) (word & 0x0fffffffL);
    int type = iso % 1000;
    int dims = iso / 1000;
    if (dims > 3) {
      throw BAD;
    }
    z |= dims == 1 || dims == 3;
    m |= dims == 2 || dims == 3;
    int ordinates = 2 + (z ? 1 : 0) + (m ? 1 : 0);
    return switch (type) {
      case 1 -> {
        Coordinate c = coordinate(ordinates);
        yield new PointPart(Double.isNaN(c.x) || Double.isNaN(c.y) ? null : c);
      }
      case 2 -> new PathPart(points(ordinates));
      case 8 -> new PathPart(arcs(points(ordinates)));
      case 3 -> {
        int rings = count(4);
        List<List<Coordinate>> rs = new ArrayList<>();
        for (int i = 0; i < rings; i++) {
          rs.add(points(ordinates));
        }
        yield new AreaPart(rs);
      }
      case 9 -> new PathPart(compound(depth));
      case 10 -> {
        int rings = count(9);
        List<List<Coordinate>> rs = new ArrayList<>();
        for (int i = 0; i < rings; i++) {
          rs.add(curve(depth + 1));
        }
        yield new AreaPart(rs);
      }
      case 4, 5, 6, 7, 11, 12 -> {
        int n = count(9);
        List<Part> parts = new ArrayList<>();
        for (int i = 0; i < n; i++) {
          Part p = geometry(depth + 1);
          boolean fits = switch (type) {
            case 4 -> p instanceof PointPart;
            case 5, 11 -> p instanceof PathPart;
            case 6, 12 -> p instanceof AreaPart;
            default -> true;
          };
          if (!fits) {
            throw BAD;
          }
          parts.add(p);
        }
        yield new Parts(type, parts);
      }
      default -> throw BAD;
    };
  }

  // The pieces of a compound curve, joined end to start.
  private List<Coordinate> compound(int depth) throws Bad {
    int n = count(9);
    List<Coordinate> out = new ArrayList<>();
    for (int i = 0; i < n; i++) {
      Part p = geometry(depth + 1);
      if (!(p instanceof PathPart path)) {
        throw BAD;
      }
      List<Coordinate> cs = path.cs();
      int from = !out.isEmpty() && !cs.isEmpty() && out.get(out.size() - 1).equals2D(cs.get(0)) ? 1 : 0;
      out.addAll(cs.subList(from, cs.size()));
    }
    return out;
  }

  // A ring of a curve polygon: a line, an arc string or a compound curve.
  private List<Coordinate> curve(int depth) throws Bad {
    Part p = geometry(depth);
    if (!(p instanceof PathPart path)) {
      throw BAD;
    }
    return path.cs();
  }

  private List<Coordinate> points(int ordinates) throws Bad {
    int n = count(8 * ordinates);
    List<Coordinate> cs = new ArrayList<>(n);
    for (int i = 0; i < n; i++) {
      cs.add(coordinate(ordinates));
    }
    return cs;
  }

  private Coordinate coordinate(int ordinates) throws Bad {
    double x = float64();
    double y = float64();
    for (int i = 2; i < ordinates; i++) {
      float64();
    }
    return new CoordinateXY(x, y);
  }

  /** A count of items of at least `bytes` bytes each that the rest of the value can hold. */
  private int count(int bytes) throws Bad {
    long n = int32() & 0xffffffffL;
    if (n > (b.length - pos) / bytes) {
      throw BAD;
    }
    return (int) n;
  }

  private int octet() throws Bad {
    return b[advance(1)] & 0xff;
  }

  private int int32() throws Bad {
    return buf.getInt(advance(4));
  }

  private double float64() throws Bad {
    return buf.getDouble(advance(8));
  }

  /** The position of the next n bytes, which the value must hold. */
  private int advance(int n) throws Bad {
    if (pos + n > b.length) {
      throw BAD;
    }
    pos += n;
    return pos - n;
  }

  private static Coordinate[] closed(List<Coordinate> cs) {
    List<Coordinate> ring = new ArrayList<>(cs);
    if (!ring.isEmpty() && !ring.get(0).equals2D(ring.get(ring.size() - 1))) {
      ring.add(new CoordinateXY(ring.get(0)));
    }
    return ring.toArray(new Coordinate[0]);
  }

  // ---- arcs ---------------------------------------------------------------------------------------

  // How far a chord may stray from its arc, as a part of the radius: under a tenth of a pixel for
  // an arc as wide as the picture.
  private static final double ARC_TOLERANCE = 1e-4;
  private static final double ARC_STEP = 2 * Math.acos(1 - ARC_TOLERANCE);
  private static final int MAX_ARC_STEPS = 4096;

  /** The points of a string of arcs, each through three points sharing its ends with the next. */
  static List<Coordinate> arcs(List<Coordinate> pts) {
    if (pts.size() < 3) {
      return pts;
    }
    List<Coordinate> out = new ArrayList<>();
    out.add(pts.get(0));
    int i = 0;
    for (; i + 2 < pts.size(); i += 2) {
      arc(pts.get(i), pts.get(i + 1), pts.get(i + 2), out);
    }
    // A string of an even count ends with a straight piece.
    for (i++; i < pts.size(); i++) {
      out.add(pts.get(i));
    }
    return out;
  }

  /** Appends the arc from a through b to c, without a itself, as short straight segments. */
  static void arc(Coordinate a, Coordinate b, Coordinate c, List<Coordinate> out) {
    double bx = b.x - a.x;
    double by = b.y - a.y;
    double cx = c.x - a.x;
    double cy = c.y - a.y;
    double ux;
    double uy;
    double sweep;
    if (cx == 0 && cy == 0) {
      // A whole circle: its diameter runs from a to b.
      ux = bx / 2;
      uy = by / 2;
      sweep = 2 * Math.PI;
    } else {
      double d = 2 * (bx * cy - by * cx);
      double bb = bx * bx + by * by;
      double cc = cx * cx + cy * cy;
      if (Math.abs(d) <= 1e-12 * (bb + cc)) {
        out.add(b);
        out.add(c);
        return;
      }
      ux = (cy * bb - by * cc) / d;
      uy = (bx * cc - cx * bb) / d;
      double t0 = Math.atan2(-uy, -ux);
      double t1 = Math.atan2(by - uy, bx - ux);
      double t2 = Math.atan2(cy - uy, cx - ux);
      sweep = turn(t2 - t0);
      if (turn(t1 - t0) > sweep) {
        sweep -= 2 * Math.PI;
      }
    }
    double r = Math.hypot(ux, uy);
    double t0 = Math.atan2(-uy, -ux);
    int steps = (int) Math.min(MAX_ARC_STEPS, Math.max(2, Math.ceil(Math.abs(sweep) / ARC_STEP)));
    for (int k = 1; k < steps; k++) {
      double t = t0 + sweep * k / steps;
      out.add(new CoordinateXY(a.x + ux + r * Math.cos(t), a.y + uy + r * Math.sin(t)));
    }
    out.add(c);
  }

  private static double turn(double a) {
    double x = a % (2 * Math.PI);
    return x < 0 ? x + 2 * Math.PI : x;
  }
}
