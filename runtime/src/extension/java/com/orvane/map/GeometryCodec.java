package com.orvane.map;

import java.io.IOException;
import java.io.Reader;
import java.math.BigDecimal;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.sql.Array;
import java.sql.Blob;
import java.sql.Clob;
import java.sql.SQLException;
import java.sql.Struct;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.GeometryFactory;
import org.locationtech.jts.geom.LineString;
import org.locationtech.jts.geom.LinearRing;
import org.locationtech.jts.geom.Point;
import org.locationtech.jts.geom.Polygon;
import org.locationtech.jts.geom.PrecisionModel;
import org.locationtech.jts.io.ByteArrayInStream;
import org.locationtech.jts.io.InStream;
import org.locationtech.jts.io.ParseException;
import org.locationtech.jts.io.WKBReader;
import org.locationtech.jts.io.WKTReader;

/**
 * Turns what a JDBC driver or an expression hands over as a geometry into a JTS geometry: WKB and
 * EWKB (bytes or hex text), WKT and EWKT, MySQL's SRID-prefixed WKB, GeoPackage blobs, Oracle
 * SDO_GEOMETRY structs, PostGIS objects, and JTS geometries themselves.
 */
public final class GeometryCodec {
  private GeometryCodec() {}

  static final GeometryFactory FACTORY = new GeometryFactory(new PrecisionModel(), 0);

  /** Thrown for a value that holds no geometry this codec can read. */
  public static final class DecodeException extends Exception {
    public DecodeException(String message) {
      super(message);
    }
  }

  /** The geometry of a value; null for null. */
  public static Geometry decode(Object value) throws DecodeException {
    if (value == null) {
      return null;
    }
    try {
      if (value instanceof Geometry g) {
        return g;
      }
      if (value instanceof byte[] b) {
        return fromBytes(b);
      }
      if (value instanceof ByteBuffer bb) {
        byte[] b = new byte[bb.remaining()];
        bb.duplicate().get(b);
        return fromBytes(b);
      }
      if (value instanceof Blob blob) {
        long n = blob.length();
        if (n > Integer.MAX_VALUE - 8) {
          throw new DecodeException("geometry blob too large");
        }
        return fromBytes(blob.getBytes(1, (int) n));
      }
      if (value instanceof Clob clob) {
        return fromText(readClob(clob));
      }
      if (value instanceof Struct s) {
        return fromSdo(s);
      }
      if (value instanceof CharSequence cs) {
        return fromText(cs.toString());
      }
      String cls = value.getClass().getName();
      // The PostgreSQL driver hands PostGIS values over as PGobject holding hex EWKB.
      if (cls.equals("org.postgresql.util.PGobject") || cls.startsWith("net.postgis.")) {
        return fromText(pgValue(value));
      }
      // MariaDB's driver builds its own geometry objects; their text form is WKT.
      if (cls.startsWith("org.mariadb.jdbc.type.")) {
        return fromText(value.toString());
      }
    } catch (SQLException | IOException e) {
      throw new DecodeException("cannot read geometry: " + e.getMessage());
    }
    throw new DecodeException("not a geometry: " + value.getClass().getSimpleName());
  }

  /** decode, with null for a value that holds no readable geometry. */
  public static Geometry decodeOrNull(Object value) {
    try {
      return decode(value);
    } catch (DecodeException e) {
      return null;
    }
  }

  private static volatile java.lang.reflect.Method pgGetValue;

  private static String pgValue(Object pg) {
    try {
      java.lang.reflect.Method m = pgGetValue;
      if (m == null || m.getDeclaringClass() != pg.getClass()) {
        m = pg.getClass().getMethod("getValue");
        pgGetValue = m;
      }
      Object v = m.invoke(pg);
      return v == null ? "" : v.toString();
    } catch (ReflectiveOperationException e) {
      return pg.toString();
    }
  }

  private static String readClob(Clob clob) throws SQLException, IOException {
    StringBuilder sb = new StringBuilder();
    try (Reader r = clob.getCharacterStream()) {
      char[] buf = new char[8192];
      int n;
      while ((n = r.read(buf)) > 0) {
        sb.append(buf, 0, n);
      }
    }
    return sb.toString();
  }

  static Geometry fromText(String text) throws DecodeException {
    String t = text.strip();
    if (t.isEmpty()) {
      throw new DecodeException("empty geometry text");
    }
    // Every row of a PostGIS map comes this way.
    Geometry fast = HexEwkb.read(FACTORY, t);
    if (fast != null) {
      return fast;
    }
    if (isHex(t)) {
      return fromBytes(hex(t));
    }
    int srid = 0;
    if (t.regionMatches(true, 0, "SRID=", 0, 5)) {
      int semi = t.indexOf(';');
      if (semi < 0) {
        throw new DecodeException("invalid EWKT");
      }
      try {
        srid = Integer.parseInt(t.substring(5, semi).strip());
      } catch (NumberFormatException e) {
        throw new DecodeException("invalid EWKT SRID");
      }
      t = t.substring(semi + 1);
    }
    try {
      Geometry g = new WKTReader(FACTORY).read(t);
      g.setSRID(srid);
      return g;
    } catch (ParseException e) {
      throw new DecodeException("invalid WKT: " + e.getMessage());
    }
  }

  private static boolean isHex(String t) {
    if (t.length() < 10 || t.length() % 2 != 0) {
      return false;
    }
    for (int i = 0; i < t.length(); i++) {
      char c = t.charAt(i);
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
        return false;
      }
    }
    return true;
  }

  // Called for every row of a PostGIS map: digits by arithmetic, not one parse per byte.
  private static byte[] hex(String t) {
    byte[] b = new byte[t.length() / 2];
    for (int i = 0; i < b.length; i++) {
      b[i] = (byte) ((digit(t.charAt(2 * i)) << 4) | digit(t.charAt(2 * i + 1)));
    }
    return b;
  }

  private static int digit(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  }

  static Geometry fromBytes(byte[] b) throws DecodeException {
    if (b.length >= 8 && b[0] == 'G' && b[1] == 'P') {
      return fromGeoPackage(b);
    }
    // Plain or extended WKB first; MySQL puts a little-endian SRID before the WKB.
    if (b.length >= 5 && (b[0] == 0 || b[0] == 1)) {
      Geometry g = wkbWhole(b, 0);
      if (g != null) {
        return g;
      }
    }
    if (b.length >= 9 && (b[4] == 0 || b[4] == 1)) {
      Geometry g = wkbWhole(b, 4);
      if (g != null) {
        int srid = ByteBuffer.wrap(b, 0, 4).order(ByteOrder.LITTLE_ENDIAN).getInt();
        g.setSRID(srid);
        return g;
      }
    }
    // Some drivers hand hex text over as bytes.
    String asText = new String(b, StandardCharsets.US_ASCII);
    if (isHex(asText.strip())) {
      return fromBytes(hex(asText.strip()));
    }
    if (looksLikeWkt(asText)) {
      return fromText(new String(b, StandardCharsets.UTF_8));
    }
    throw new DecodeException("unrecognised geometry bytes");
  }

  private static boolean looksLikeWkt(String s) {
    String t = s.strip().toUpperCase(Locale.ROOT);
    for (String w : new String[] {"SRID=", "POINT", "LINESTRING", "POLYGON", "MULTI", "GEOMETRYCOLLECTION"}) {
      if (t.startsWith(w)) {
        return true;
      }
    }
    return false;
  }

  /** The WKB at offset when it reads cleanly and uses every byte to the end; else null. */
  private static Geometry wkbWhole(byte[] b, int offset) {
    CountingStream in = new CountingStream(b, offset);
    try {
      Geometry g = new WKBReader(FACTORY).read(in);
      if (in.consumed == b.length - offset) {
        return g;
      }
    } catch (ParseException | IOException | RuntimeException e) {
      // curves, which the general reader does not know
    }
    return CurveWkb.read(FACTORY, b, offset);
  }

  private static final class CountingStream implements InStream {
    private final ByteArrayInStream in;
    int consumed;

    CountingStream(byte[] b, int offset) {
      byte[] part = offset == 0 ? b : java.util.Arrays.copyOfRange(b, offset, b.length);
      in = new ByteArrayInStream(part);
    }

    @Override
    public int read(byte[] buf) throws IOException {
      int n = in.read(buf);
      if (n > 0) {
        consumed += n;
      }
      return n;
    }
  }

  private static Geometry fromGeoPackage(byte[] b) throws DecodeException {
    int flags = b[3] & 0xff;
    if ((flags & 0x20) != 0) {
      throw new DecodeException("extended GeoPackage geometries are not supported");
    }
    ByteOrder order = (flags & 1) != 0 ? ByteOrder.LITTLE_ENDIAN : ByteOrder.BIG_ENDIAN;
    int srid = ByteBuffer.wrap(b, 4, 4).order(order).getInt();
    int envelope = (flags >> 1) & 7;
    int envBytes = switch (envelope) {
      case 0 -> 0;
      case 1 -> 32;
      case 2, 3 -> 48;
      case 4 -> 64;
      default -> throw new DecodeException("invalid GeoPackage envelope");
    };
    int start = 8 + envBytes;
    if (start >= b.length) {
      throw new DecodeException("truncated GeoPackage geometry");
    }
    boolean empty = (flags & 0x10) != 0;
    Geometry g = wkbWhole(b, start);
    if (g == null) {
      if (empty) {
        g = FACTORY.createGeometryCollection();
      } else {
        throw new DecodeException("invalid WKB in GeoPackage geometry");
      }
    }
    g.setSRID(srid);
    return g;
  }

  // Oracle SDO_GEOMETRY: (SDO_GTYPE, SDO_SRID, SDO_POINT(x, y, z), SDO_ELEM_INFO, SDO_ORDINATES).
  static Geometry fromSdo(Struct s) throws SQLException, DecodeException {
    Object[] a = s.getAttributes();
    if (a == null || a.length < 5) {
      throw new DecodeException("not an SDO_GEOMETRY");
    }
    int gtype = intOf(a[0]);
    int srid = a[1] == null ? 0 : intOf(a[1]);
    int dims = gtype / 1000 > 0 ? gtype / 1000 : 2;
    int type = gtype % 100;
    Geometry g;
    if (a[2] instanceof Struct p && (a[3] == null || a[4] == null)) {
      Object[] pa = p.getAttributes();
      g = FACTORY.createPoint(new Coordinate(num(pa[0]), num(pa[1])));
    } else {
      double[] ords = doubles(a[4]);
      double[] info = doubles(a[3]);
      g = sdoElements(type, dims, info, ords);
    }
    g.setSRID(srid);
    return g;
  }

  private static Geometry sdoElements(int type, int dims, double[] info, double[] ords) throws DecodeException {
    List<Point> points = new ArrayList<>();
    List<LineString> lines = new ArrayList<>();
    List<Polygon> polygons = new ArrayList<>();
    LinearRing shell = null;
    List<LinearRing> holes = new ArrayList<>();
    for (int i = 0; i + 2 < info.length; i += 3) {
      int offset = (int) info[i] - 1;
      int etype = (int) info[i + 1];
      int interp = (int) info[i + 2];
      int end = i + 3 < info.length ? (int) info[i + 3] - 1 : ords.length;
      if (offset < 0 || end > ords.length || offset > end) {
        throw new DecodeException("invalid SDO_ELEM_INFO");
      }
      Coordinate[] cs = sdoCoords(ords, offset, end, dims, interp);
      switch (etype) {
        case 1 -> {
          for (Coordinate c : cs) {
            points.add(FACTORY.createPoint(c));
          }
        }
        case 2 -> lines.add(FACTORY.createLineString(cs));
        case 1003, 2003 -> {
          if (interp == 3 && cs.length == 2) {
            cs = rectangle(cs[0], cs[1]);
          }
          LinearRing ring = FACTORY.createLinearRing(closed(cs));
          if (etype == 1003) {
            if (shell != null) {
              polygons.add(FACTORY.createPolygon(shell, holes.toArray(new LinearRing[0])));
              holes.clear();
            }
            shell = ring;
          } else {
            holes.add(ring);
          }
        }
        default -> throw new DecodeException("unsupported SDO element type " + etype);
      }
    }
    if (shell != null) {
      polygons.add(FACTORY.createPolygon(shell, holes.toArray(new LinearRing[0])));
    }
    switch (type) {
      case 1:
        if (points.size() == 1) {
          return points.get(0);
        }
        break;
      case 2:
        if (lines.size() == 1) {
          return lines.get(0);
        }
        break;
      case 3:
        if (polygons.size() == 1) {
          return polygons.get(0);
        }
        break;
      case 5:
        return FACTORY.createMultiPoint(points.toArray(new Point[0]));
      case 6:
        return FACTORY.createMultiLineString(lines.toArray(new LineString[0]));
      case 7:
        return FACTORY.createMultiPolygon(polygons.toArray(new Polygon[0]));
      default:
        break;
    }
    List<Geometry> all = new ArrayList<>(points);
    all.addAll(lines);
    all.addAll(polygons);
    return FACTORY.buildGeometry(all);
  }

  private static Coordinate[] sdoCoords(double[] ords, int from, int to, int dims, int interp) {
    List<Coordinate> out = new ArrayList<>();
    for (int i = from; i + 1 < to; i += dims) {
      out.add(new Coordinate(ords[i], ords[i + 1]));
    }
    if (interp == 2 && out.size() >= 3) {
      return arcs(out);
    }
    return out.toArray(new Coordinate[0]);
  }

  // Circular arcs (three points each, sharing ends) become short straight segments.
  private static Coordinate[] arcs(List<Coordinate> pts) {
    return CurveWkb.arcs(pts).toArray(new Coordinate[0]);
  }

  private static Coordinate[] rectangle(Coordinate ll, Coordinate ur) {
    return new Coordinate[] {new Coordinate(ll.x, ll.y), new Coordinate(ur.x, ll.y), new Coordinate(ur.x, ur.y),
        new Coordinate(ll.x, ur.y), new Coordinate(ll.x, ll.y)};
  }

  private static Coordinate[] closed(Coordinate[] cs) {
    if (cs.length > 0 && !cs[0].equals2D(cs[cs.length - 1])) {
      Coordinate[] c = java.util.Arrays.copyOf(cs, cs.length + 1);
      c[cs.length] = new Coordinate(cs[0]);
      return c;
    }
    return cs;
  }

  private static double[] doubles(Object array) throws SQLException, DecodeException {
    if (array == null) {
      return new double[0];
    }
    Object items = array instanceof Array arr ? arr.getArray() : array;
    if (items instanceof double[] d) {
      return d;
    }
    if (items instanceof Object[] o) {
      double[] d = new double[o.length];
      for (int i = 0; i < o.length; i++) {
        d[i] = num(o[i]);
      }
      return d;
    }
    throw new DecodeException("invalid SDO array");
  }

  private static int intOf(Object o) throws DecodeException {
    return (int) num(o);
  }

  private static double num(Object o) throws DecodeException {
    if (o instanceof Number n) {
      return n instanceof BigDecimal bd ? bd.doubleValue() : n.doubleValue();
    }
    throw new DecodeException("invalid SDO number");
  }
}
