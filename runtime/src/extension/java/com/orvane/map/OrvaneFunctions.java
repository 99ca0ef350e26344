package com.orvane.map;

import java.math.BigDecimal;
import java.math.BigInteger;
import java.math.RoundingMode;
import java.nio.charset.StandardCharsets;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Timestamp;
import java.text.SimpleDateFormat;
import java.time.Instant;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetDateTime;
import java.time.ZoneId;
import java.time.ZonedDateTime;
import java.time.format.DateTimeFormatter;
import java.time.format.DateTimeFormatterBuilder;
import java.time.format.DateTimeParseException;
import java.time.temporal.ChronoField;
import java.time.temporal.ChronoUnit;
import java.util.Calendar;
import java.util.Date;
import java.util.Locale;
import java.util.Map;
import java.util.WeakHashMap;

import com.orvane.print.WallClocks;

import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.Point;
import org.locationtech.jts.io.WKBWriter;

/**
 * Null-safe converters that generated report expressions call (TO_INTEGER() and friends). Each
 * takes any value and gives null for null and for a value it cannot convert, so an expression
 * never fails on odd data.
 *
 * <p>The GIS functions take geometry values in any form {@link GeometryCodec} reads and the
 * report's connection last; like the converters they give null for null or unreadable input.
 * Lengths and distances of lon/lat data are in metres, other data in its own units.
 */
public final class OrvaneFunctions {
  private OrvaneFunctions() {}

  private static final BigDecimal INT_MIN = BigDecimal.valueOf(Integer.MIN_VALUE);
  private static final BigDecimal INT_MAX = BigDecimal.valueOf(Integer.MAX_VALUE);
  private static final BigDecimal LONG_MIN = BigDecimal.valueOf(Long.MIN_VALUE);
  private static final BigDecimal LONG_MAX = BigDecimal.valueOf(Long.MAX_VALUE);

  /** Whole numbers; fractions are cut toward zero as a Java cast does; out of range is null. */
  public static Integer toInteger(Object value) {
    if (value instanceof Integer i) {
      return i;
    }
    if (value instanceof Short || value instanceof Byte) {
      return ((Number) value).intValue();
    }
    BigDecimal d = toDecimal(value);
    if (d == null) {
      return null;
    }
    BigDecimal whole = d.setScale(0, RoundingMode.DOWN);
    if (whole.compareTo(INT_MIN) < 0 || whole.compareTo(INT_MAX) > 0) {
      return null;
    }
    return whole.intValue();
  }

  public static Long toLong(Object value) {
    if (value instanceof Long l) {
      return l;
    }
    if (value instanceof Integer || value instanceof Short || value instanceof Byte) {
      return ((Number) value).longValue();
    }
    BigDecimal d = toDecimal(value);
    if (d == null) {
      return null;
    }
    BigDecimal whole = d.setScale(0, RoundingMode.DOWN);
    if (whole.compareTo(LONG_MIN) < 0 || whole.compareTo(LONG_MAX) > 0) {
      return null;
    }
    return whole.longValue();
  }

  public static Double toDouble(Object value) {
    if (value instanceof Double d) {
      return d;
    }
    if (value instanceof Number n && !(value instanceof BigDecimal) && !(value instanceof BigInteger)) {
      return n.doubleValue();
    }
    if (value instanceof String s) {
      String t = s.strip();
      if (t.isEmpty()) {
        return null;
      }
      try {
        return Double.valueOf(t);
      } catch (NumberFormatException e) {
        return null;
      }
    }
    BigDecimal d = toDecimal(value);
    return d == null ? null : d.doubleValue();
  }

  public static BigDecimal toDecimal(Object value) {
    if (value == null) {
      return null;
    }
    if (value instanceof BigDecimal d) {
      return d;
    }
    if (value instanceof BigInteger b) {
      return new BigDecimal(b);
    }
    if (value instanceof Long || value instanceof Integer || value instanceof Short || value instanceof Byte) {
      return BigDecimal.valueOf(((Number) value).longValue());
    }
    if (value instanceof Double || value instanceof Float) {
      double d = ((Number) value).doubleValue();
      if (Double.isNaN(d) || Double.isInfinite(d)) {
        return null;
      }
      // valueOf keeps the shortest decimal that reads back as the double (0.1, not 0.1000000000000000055...).
      return value instanceof Float ? new BigDecimal(Float.toString((Float) value)) : BigDecimal.valueOf(d);
    }
    if (value instanceof Number n) {
      return toDecimal(n.toString());
    }
    if (value instanceof Boolean b) {
      return b ? BigDecimal.ONE : BigDecimal.ZERO;
    }
    if (value instanceof CharSequence) {
      String t = value.toString().strip();
      if (t.isEmpty()) {
        return null;
      }
      if (t.startsWith("+")) {
        t = t.substring(1);
      }
      try {
        return new BigDecimal(t);
      } catch (NumberFormatException e) {
        return null;
      }
    }
    return null;
  }

  /** true/false, yes/no, y/n, on/off, t/f and 1/0 in any letter case; numbers are true when not zero. */
  public static Boolean toBoolean(Object value) {
    if (value == null) {
      return null;
    }
    if (value instanceof Boolean b) {
      return b;
    }
    if (value instanceof Number) {
      BigDecimal d = toDecimal(value);
      return d == null ? null : d.signum() != 0;
    }
    if (value instanceof CharSequence) {
      switch (value.toString().strip().toLowerCase(Locale.ROOT)) {
        case "true", "t", "yes", "y", "on", "1":
          return Boolean.TRUE;
        case "false", "f", "no", "n", "off", "0":
          return Boolean.FALSE;
        default:
          return null;
      }
    }
    return null;
  }

  private static final DateTimeFormatter TIMESTAMP_TEXT = DateTimeFormatter.ofPattern("yyyy-MM-dd HH:mm:ss");

  /** Text as a person reads it: plain decimals, ISO dates, "yyyy-MM-dd HH:mm:ss" date-times. */
  public static String toStringValue(Object value) {
    if (value == null) {
      return null;
    }
    if (value instanceof String s) {
      return s;
    }
    if (value instanceof BigDecimal d) {
      return d.toPlainString();
    }
    if (value instanceof Double || value instanceof Float) {
      BigDecimal d = toDecimal(value);
      if (d == null) {
        return value.toString();
      }
      d = d.stripTrailingZeros();
      return d.scale() < 0 ? d.setScale(0).toPlainString() : d.toPlainString();
    }
    if (value instanceof java.sql.Date d) {
      return d.toLocalDate().toString();
    }
    if (value instanceof Timestamp t) {
      LocalDateTime ldt = t.toLocalDateTime();
      String base = ldt.format(TIMESTAMP_TEXT);
      int nanos = t.getNanos();
      if (nanos == 0) {
        return base;
      }
      String frac = String.format(Locale.ROOT, "%09d", nanos).replaceAll("0+$", "");
      return base + "." + frac;
    }
    if (value instanceof java.sql.Time t) {
      return t.toLocalTime().toString();
    }
    if (value instanceof Date d) {
      // Its calendar fields, as a report prints it.
      LocalDateTime ldt = new Timestamp(d.getTime()).toLocalDateTime();
      if (ldt.toLocalTime().equals(LocalTime.MIDNIGHT)) {
        return ldt.toLocalDate().toString();
      }
      return ldt.format(TIMESTAMP_TEXT);
    }
    if (value instanceof Calendar c) {
      return toStringValue(c.getTime());
    }
    if (value instanceof byte[] b) {
      return new String(b, StandardCharsets.UTF_8);
    }
    return value.toString();
  }

  public static Date toDate(Object value) {
    Timestamp t = toTimestamp(value);
    return t == null ? null : new Date(t.getTime());
  }

  // java.util.Date counts its days on the Julian calendar before 15 October 1582 and keeps zones
  // of its own, ISO texts count on the Gregorian calendar reckoned back: a date or time without a
  // zone is made of its calendar fields, as the JDBC drivers make theirs, and an instant before
  // 1582 of its local fields, so each prints as its text reads (0001-01-01, not 0001-01-03).
  public static Timestamp toTimestamp(Object value) {
    if (value instanceof Timestamp t) {
      return t;
    }
    LocalDateTime wall = wallClock(value);
    if (wall != null) {
      // A clock the zone skips stops the fill rather than print the hour after it; a day whose
      // midnight it skips still prints its day.
      return dayOnly(value) ? Timestamp.valueOf(wall) : WallClocks.timestamp(wall);
    }
    Instant i = toInstant(value);
    if (i == null) {
      return null;
    }
    LocalDateTime t = julianEra(i);
    return t == null ? Timestamp.from(i) : Timestamp.valueOf(t);
  }

  private static final LocalDate GREGORIAN_START = LocalDate.of(1582, 10, 15);

  private static boolean dayOnly(Object value) {
    return value instanceof java.sql.Date || value instanceof LocalDate
        || (value instanceof CharSequence t && t.toString().strip().length() == 10);
  }

  /** The date and time of a value that names no zone: such a text, a LocalDate or LocalDateTime, a java.sql.Date. */
  private static LocalDateTime wallClock(Object value) {
    if (value instanceof java.sql.Date d) {
      return d.toLocalDate().atStartOfDay();
    }
    if (value instanceof LocalDate d) {
      return d.atStartOfDay();
    }
    if (value instanceof LocalDateTime t) {
      return t;
    }
    if (!(value instanceof CharSequence)) {
      return null;
    }
    String t = value.toString().strip();
    try {
      if (t.length() == 10) {
        return LocalDate.parse(t.replace('/', '-')).atStartOfDay();
      }
      return LocalDateTime.parse(t, LOCAL_DATE_TIME);
    } catch (DateTimeParseException e) {
      return null;
    }
  }

  // A day past 1582-10-15T00:00Z: no zone's local date is before the change after it.
  private static final long JULIAN_ERA_END_SECONDS = -12219292800L + 86400;

  /** The local date and time of an instant before the Gregorian calendar, else null. */
  private static LocalDateTime julianEra(Instant i) {
    if (i.getEpochSecond() > JULIAN_ERA_END_SECONDS) {
      return null;
    }
    LocalDateTime t = LocalDateTime.ofInstant(i, ZoneId.systemDefault());
    return t.toLocalDate().isBefore(GREGORIAN_START) ? t : null;
  }

  /** The local calendar fields of a java.util.Date before the Gregorian calendar, else null. */
  private static LocalDateTime julianFields(Date d) {
    if (Math.floorDiv(d.getTime(), 1000L) > JULIAN_ERA_END_SECONDS) {
      return null;
    }
    LocalDateTime t = d instanceof Timestamp ts ? ts.toLocalDateTime() : new Timestamp(d.getTime()).toLocalDateTime();
    return t.toLocalDate().isBefore(GREGORIAN_START) ? t : null;
  }

  private static Instant instantOf(Date d) {
    LocalDateTime t = julianFields(d);
    if (t != null) {
      return t.atZone(ZoneId.systemDefault()).toInstant();
    }
    // java.sql.Date and Time refuse toInstant().
    return d instanceof Timestamp ts ? ts.toInstant() : Instant.ofEpochMilli(d.getTime());
  }

  /**
   * The date in a SimpleDateFormat pattern, whatever class holds it (java.util.Date and its SQL
   * kinds, the java.time dates some sources give, milliseconds, ISO texts); null when it is none.
   */
  public static String formatDate(Object value, String pattern) {
    Date d = toDate(value);
    return d == null ? null : new SimpleDateFormat(pattern).format(d);
  }

  /**
   * Whole days from start to end, counted on the local calendar, so a change of the clocks between
   * them takes no day off; null without both.
   */
  public static Long daysBetween(Object start, Object end) {
    Instant from = toInstant(start);
    Instant to = toInstant(end);
    if (from == null || to == null) {
      return null;
    }
    ZoneId zone = ZoneId.systemDefault();
    return ChronoUnit.DAYS.between(LocalDateTime.ofInstant(from, zone), LocalDateTime.ofInstant(to, zone));
  }

  // Date texts: 2024-03-31, 2024/03/31, 2024-03-31 14:05[:09[.123]], 2024-03-31T14:05:09,
  // and RFC 3339 with Z or an offset. Texts without a zone are local time.
  private static final DateTimeFormatter LOCAL_DATE_TIME = new DateTimeFormatterBuilder()
      .appendPattern("uuuu-MM-dd")
      .optionalStart().appendLiteral('T').optionalEnd()
      .optionalStart().appendLiteral(' ').optionalEnd()
      .appendPattern("HH:mm")
      .optionalStart().appendPattern(":ss")
      .optionalStart().appendFraction(ChronoField.NANO_OF_SECOND, 1, 9, true).optionalEnd()
      .optionalEnd()
      .toFormatter(Locale.ROOT);

  /** Parses a date or date-time text; null when it is none of the accepted forms. */
  public static Instant parseInstant(String text) {
    if (text == null) {
      return null;
    }
    String t = text.strip();
    if (t.isEmpty()) {
      return null;
    }
    ZoneId zone = ZoneId.systemDefault();
    try {
      if (t.length() == 10) {
        return LocalDate.parse(t.replace('/', '-')).atStartOfDay(zone).toInstant();
      }
    } catch (DateTimeParseException e) {
      return null;
    }
    try {
      return OffsetDateTime.parse(t.replace(' ', 'T')).toInstant();
    } catch (DateTimeParseException e) {
      // no zone: local time below
    }
    try {
      return LocalDateTime.parse(t, LOCAL_DATE_TIME).atZone(zone).toInstant();
    } catch (DateTimeParseException e) {
      return null;
    }
  }

  private static Instant toInstant(Object value) {
    if (value == null) {
      return null;
    }
    if (value instanceof java.sql.Date d) {
      return d.toLocalDate().atStartOfDay(ZoneId.systemDefault()).toInstant();
    }
    if (value instanceof Date d) {
      return instantOf(d);
    }
    if (value instanceof Calendar c) {
      return c.toInstant();
    }
    if (value instanceof Instant i) {
      return i;
    }
    if (value instanceof LocalDate d) {
      return d.atStartOfDay(ZoneId.systemDefault()).toInstant();
    }
    if (value instanceof LocalDateTime d) {
      return d.atZone(ZoneId.systemDefault()).toInstant();
    }
    if (value instanceof OffsetDateTime d) {
      return d.toInstant();
    }
    if (value instanceof ZonedDateTime d) {
      return d.toInstant();
    }
    if (value instanceof Long || value instanceof Integer) {
      // Milliseconds since the epoch, as java.util.Date counts them.
      return Instant.ofEpochMilli(((Number) value).longValue());
    }
    if (value instanceof CharSequence) {
      return parseInstant(value.toString());
    }
    return null;
  }

  // ---- GIS functions -------------------------------------------------------------------------

  /** The geometry of a value, or null. */
  public static Geometry toGeometry(Object value, Connection connection) {
    return GeometryCodec.decodeOrNull(value);
  }

  /** Planar area in the geometry's own units (square degrees for lon/lat). */
  public static Double area(Object geometry, Connection connection) {
    Geometry g = GeometryCodec.decodeOrNull(geometry);
    return g == null ? null : g.getArea();
  }

  /**
   * Area in square metres. Lon/lat data asks PostGIS (geography area on the spheroid) through the
   * connection when it has PostGIS, else uses the sphere of equal surface; Web Mercator is measured
   * after converting to lon/lat; other systems are taken to be in metres.
   */
  public static Double areaSquareMeters(Object geometry, Connection connection) {
    Geometry g = GeometryCodec.decodeOrNull(geometry);
    if (g == null) {
      return null;
    }
    int srid = g.getSRID();
    if (Geo.isMercator(srid)) {
      g = Geo.transform(g, srid, Geo.WGS84);
      srid = Geo.WGS84;
    } else if (srid == 0 && Geo.lonLatRange(g.getEnvelopeInternal())) {
      srid = Geo.WGS84;
    }
    if (!Geo.isGeographic(srid)) {
      return g.getArea();
    }
    Double viaPostgis = postgisGeographyArea(g, srid, connection);
    return viaPostgis != null ? viaPostgis : Geo.sphericalArea(g);
  }

  private static final Map<Connection, Boolean> POSTGIS = new WeakHashMap<>();

  static void clearConnectionState() {
    synchronized (POSTGIS) {
      POSTGIS.clear();
    }
  }

  private static Double postgisGeographyArea(Geometry g, int srid, Connection connection) {
    if (connection == null || !hasPostgis(connection)) {
      return null;
    }
    try {
      return Savepoints.guarded(connection, () -> {
        try (PreparedStatement ps = connection.prepareStatement(
            "SELECT ST_Area(ST_SetSRID(ST_GeomFromWKB(?), ?)::geography)")) {
          ps.setQueryTimeout(20);
          ps.setBytes(1, new WKBWriter().write(g));
          ps.setInt(2, srid);
          try (ResultSet rs = ps.executeQuery()) {
            if (rs.next()) {
              double d = rs.getDouble(1);
              return rs.wasNull() ? null : d;
            }
          }
        }
        return null;
      });
    } catch (SQLException | MapSql.MarkerException | MapHttp.MapException e) {
      MapLog.line("areaSquareMeters: PostGIS area failed, using the spherical area: " + e.getMessage());
    }
    return null;
  }

  // Asked once per connection with a query that cannot fail, so an open transaction is never aborted.
  private static boolean hasPostgis(Connection connection) {
    synchronized (POSTGIS) {
      Boolean known = POSTGIS.get(connection);
      if (known != null) {
        return known;
      }
    }
    boolean has = false;
    try {
      String product = connection.getMetaData().getDatabaseProductName();
      if (product != null && product.toLowerCase(Locale.ROOT).contains("postgresql")) {
        try (PreparedStatement ps = connection.prepareStatement("SELECT 1 FROM pg_extension WHERE extname = 'postgis'")) {
          ps.setQueryTimeout(20);
          try (ResultSet rs = ps.executeQuery()) {
            has = rs.next();
          }
        }
      }
    } catch (SQLException e) {
      has = false;
    }
    synchronized (POSTGIS) {
      POSTGIS.put(connection, has);
    }
    return has;
  }

  /** Length of lines and perimeter of polygons. */
  public static Double length(Object geometry, Connection connection) {
    Geometry g = GeometryCodec.decodeOrNull(geometry);
    if (g == null) {
      return null;
    }
    return Geo.isGeographic(g.getSRID()) ? Geo.sphericalLength(g) : g.getLength();
  }

  /** Shortest distance between two geometries. */
  public static Double distance(Object geometry, Object other, Connection connection) {
    Geometry a = GeometryCodec.decodeOrNull(geometry);
    Geometry b = GeometryCodec.decodeOrNull(other);
    if (a == null || b == null) {
      return null;
    }
    b = sameSystem(a, b);
    if (Geo.isGeographic(a.getSRID())) {
      org.locationtech.jts.geom.Coordinate[] near = org.locationtech.jts.operation.distance.DistanceOp.nearestPoints(a, b);
      return Geo.haversine(near[0], near[1]);
    }
    return a.distance(b);
  }

  public static Geometry centroid(Object geometry, Connection connection) {
    Geometry g = GeometryCodec.decodeOrNull(geometry);
    return g == null ? null : withSrid(g.getCentroid(), g);
  }

  /** "Point", "LineString", "Polygon", "MultiPolygon", ... */
  public static String geometryType(Object geometry, Connection connection) {
    Geometry g = GeometryCodec.decodeOrNull(geometry);
    return g == null ? null : g.getGeometryType();
  }

  /** The geometry grown by a distance; metres for lon/lat data. */
  public static Geometry buffer(Object geometry, Object distance, Connection connection) {
    Geometry g = GeometryCodec.decodeOrNull(geometry);
    Double d = toDouble(distance);
    if (g == null || d == null || d.isNaN() || d.isInfinite()) {
      return null;
    }
    int srid = g.getSRID();
    if (Geo.isGeographic(srid)) {
      // Metres in Web Mercator shrink by cos(latitude); scale the distance to the geometry's latitude.
      double lat = g.getCentroid().getY();
      double scale = 1 / Math.max(0.01, Math.cos(Math.toRadians(lat)));
      Geometry m = Geo.transform(g, srid, Geo.WEB_MERCATOR).buffer(d * scale);
      return Geo.transform(m, Geo.WEB_MERCATOR, srid);
    }
    return withSrid(g.buffer(d), g);
  }

  public static Boolean intersects(Object geometry, Object other, Connection connection) {
    Geometry a = GeometryCodec.decodeOrNull(geometry);
    Geometry b = GeometryCodec.decodeOrNull(other);
    if (a == null || b == null) {
      return null;
    }
    return a.intersects(sameSystem(a, b));
  }

  public static Geometry envelope(Object geometry, Connection connection) {
    Geometry g = GeometryCodec.decodeOrNull(geometry);
    return g == null ? null : withSrid(g.getEnvelope(), g);
  }

  public static Integer srid(Object geometry, Connection connection) {
    Geometry g = GeometryCodec.decodeOrNull(geometry);
    return g == null ? null : g.getSRID();
  }

  /** X of a point; null for other geometries. */
  public static Double x(Object geometry, Connection connection) {
    Geometry g = GeometryCodec.decodeOrNull(geometry);
    return g instanceof Point p && !p.isEmpty() ? p.getX() : null;
  }

  public static Double y(Object geometry, Connection connection) {
    Geometry g = GeometryCodec.decodeOrNull(geometry);
    return g instanceof Point p && !p.isEmpty() ? p.getY() : null;
  }

  private static Geometry sameSystem(Geometry a, Geometry b) {
    if (a.getSRID() != 0 && b.getSRID() != 0 && a.getSRID() != b.getSRID()) {
      return Geo.transform(b, b.getSRID(), a.getSRID());
    }
    return b;
  }

  private static Geometry withSrid(Geometry result, Geometry from) {
    result.setSRID(from.getSRID());
    return result;
  }
}
