package com.orvane.map;

import java.nio.charset.StandardCharsets;

import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.CoordinateXY;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.GeometryFactory;
import org.locationtech.jts.geom.LineString;
import org.locationtech.jts.geom.LinearRing;
import org.locationtech.jts.geom.Point;
import org.locationtech.jts.geom.Polygon;
import org.locationtech.jts.geom.impl.CoordinateArraySequence;

/**
 * Reads the hex EWKB text PostGIS sends for every geometry straight from the text, without the
 * bytes between: points, lines, polygons and their multi forms in two dimensions, with or without
 * an SRID. The result is the geometry the general WKB reader gives for the same value. Anything
 * else (Z or M values, collections, a ring that is not closed, bytes left over, text that is not
 * hex) answers null, and the general way reads it.
 */
final class HexEwkb {
  private static final byte[] DIGIT = new byte[256];

  static {
    java.util.Arrays.fill(DIGIT, (byte) -1);
    for (int i = 0; i < 10; i++) {
      DIGIT['0' + i] = (byte) i;
    }
    for (int i = 0; i < 6; i++) {
      DIGIT['a' + i] = (byte) (10 + i);
      DIGIT['A' + i] = (byte) (10 + i);
    }
  }

  // Thrown for any value this reader leaves to the general one; it carries no stack.
  private static final class Other extends RuntimeException {
    Other() {
      super(null, null, false, false);
    }
  }

  private static final Other OTHER = new Other();

  private final GeometryFactory factory;
  private final byte[] s;
  private int pos;
  private boolean little;

  private HexEwkb(GeometryFactory factory, byte[] s) {
    this.factory = factory;
    this.s = s;
  }

  /** The geometry of hex EWKB text, or null when the general reader must read it. */
  static Geometry read(GeometryFactory factory, String text) {
    if (text.length() < 10 || (text.length() & 1) != 0) {
      return null;
    }
    HexEwkb r = new HexEwkb(factory, text.getBytes(StandardCharsets.ISO_8859_1));
    try {
      Geometry g = r.geometry(0);
      return r.pos == r.s.length ? g : null;
    } catch (Other e) {
      return null;
    }
  }

  private int octet() {
    if (pos + 2 > s.length) {
      throw OTHER;
    }
    int hi = DIGIT[s[pos] & 0xff];
    int lo = DIGIT[s[pos + 1] & 0xff];
    if ((hi | lo) < 0) {
      throw OTHER;
    }
    pos += 2;
    return hi << 4 | lo;
  }

  private int int32() {
    int a = octet();
    int b = octet();
    int c = octet();
    int d = octet();
    return little ? a | b << 8 | c << 16 | d << 24 : a << 24 | b << 16 | c << 8 | d;
  }

  private double float64() {
    long v = 0;
    if (little) {
      for (int i = 0; i < 8; i++) {
        v |= (long) octet() << (8 * i);
      }
    } else {
      for (int i = 0; i < 8; i++) {
        v = v << 8 | octet();
      }
    }
    return Double.longBitsToDouble(v);
  }

  /** A count of items of `chars` hex characters each that the rest of the text can hold. */
  private int count(int chars) {
    int n = int32();
    if (n < 0 || (long) n * chars > s.length - pos) {
      throw OTHER;
    }
    return n;
  }

  private Geometry geometry(int srid) {
    int order = octet();
    if (order > 1) {
      throw OTHER;
    }
    little = order == 1;
    int type = int32();
    // Only the SRID flag besides the plain two-dimensional type numbers.
    if ((type & ~0x20000000) > 6 || (type & ~0x20000000) < 1) {
      throw OTHER;
    }
    if ((type & 0x20000000) != 0) {
      srid = int32();
    }
    Geometry g;
    switch (type & 0xffff) {
      case 1 -> {
        double x = float64();
        double y = float64();
        if (Double.isNaN(x) || Double.isNaN(y)) {
          throw OTHER;
        }
        g = factory.createPoint(new CoordinateArraySequence(new Coordinate[] {new CoordinateXY(x, y)}, 2, 0));
      }
      case 2 -> {
        int n = count(32);
        if (n == 1) {
          throw OTHER;
        }
        g = factory.createLineString(sequence(n));
      }
      case 3 -> g = polygon();
      case 4 -> {
        Point[] parts = new Point[count(42)];
        for (int i = 0; i < parts.length; i++) {
          parts[i] = part(Point.class, srid);
        }
        g = factory.createMultiPoint(parts);
      }
      case 5 -> {
        LineString[] parts = new LineString[count(18)];
        for (int i = 0; i < parts.length; i++) {
          parts[i] = part(LineString.class, srid);
        }
        g = factory.createMultiLineString(parts);
      }
      default -> {
        Polygon[] parts = new Polygon[count(18)];
        for (int i = 0; i < parts.length; i++) {
          parts[i] = part(Polygon.class, srid);
        }
        g = factory.createMultiPolygon(parts);
      }
    }
    if (srid != 0) {
      g.setSRID(srid);
    }
    return g;
  }

  private <T extends Geometry> T part(Class<T> kind, int srid) {
    Geometry g = geometry(srid);
    if (!kind.isInstance(g)) {
      throw OTHER;
    }
    return kind.cast(g);
  }

  private Polygon polygon() {
    int rings = count(8);
    if (rings == 0) {
      throw OTHER;
    }
    LinearRing shell = ring();
    LinearRing[] holes = rings > 1 ? new LinearRing[rings - 1] : null;
    for (int i = 0; i < rings - 1; i++) {
      holes[i] = ring();
    }
    return factory.createPolygon(shell, holes);
  }

  private LinearRing ring() {
    int n = count(32);
    CoordinateArraySequence seq = sequence(n);
    if (n < 4 || seq.getX(0) != seq.getX(n - 1) || seq.getY(0) != seq.getY(n - 1)) {
      throw OTHER;
    }
    return factory.createLinearRing(seq);
  }

  private CoordinateArraySequence sequence(int n) {
    Coordinate[] cs = new Coordinate[n];
    for (int i = 0; i < n; i++) {
      double x = float64();
      double y = float64();
      cs[i] = new CoordinateXY(x, y);
    }
    return new CoordinateArraySequence(cs, 2, 0);
  }
}
