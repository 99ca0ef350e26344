package com.orvane.print;

import java.lang.reflect.InvocationHandler;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.sql.Connection;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Timestamp;
import java.time.DateTimeException;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetTime;
import java.time.ZoneId;
import java.time.format.DateTimeFormatter;
import java.time.format.DateTimeParseException;
import java.time.zone.ZoneOffsetTransition;
import java.time.zone.ZoneRules;
import java.util.Arrays;
import java.util.Calendar;
import java.util.Locale;

/**
 * Dates and times that name no zone, read as the clock they hold. A java.util.Date is an instant,
 * and a wall clock inside the hour a zone's clocks skip (02:30 on the night they go from 02:00 to
 * 03:00) has none there: made into one it would print another clock, an hour later. Such a clock
 * stops the fill instead, naming its column ({@link Skipped}). A PostgreSQL or DuckDB connection
 * is wrapped so that its date-times without a zone are checked so, and its times of day with a
 * zone ({@code timetz}) read as the clock they hold instead of that clock moved into the JVM's
 * zone. On a MySQL or MariaDB connection, whose driver stops at a skipped clock itself, the year
 * 0000 of a YEAR column reads as no date: the driver makes it 2000.
 */
public final class WallClocks {
  private WallClocks() {}

  private static final DateTimeFormatter CLOCK = DateTimeFormatter.ofPattern("uuuu-MM-dd HH:mm:ss", Locale.ROOT);

  /** A wall clock that the zone's clocks skip. */
  public static final class Skipped extends DateTimeException {
    private static final long serialVersionUID = 1L;

    Skipped(LocalDateTime clock, ZoneId zone) {
      super(text(clock) + ", a time the clocks of " + zone.getId() + " skip");
    }
  }

  /** The clock as the report prints it: seconds, then the fraction it holds. */
  static String text(LocalDateTime t) {
    String s = t.format(CLOCK);
    if (t.getNano() == 0) {
      return s;
    }
    return s + "." + String.format(Locale.ROOT, "%09d", t.getNano()).replaceAll("0+$", "");
  }

  /** Whether the zone has no such local time. */
  public static boolean skipped(LocalDateTime t, ZoneId zone) {
    return zone.getRules().getValidOffsets(t).isEmpty();
  }

  /** The wall clock as a Timestamp of the JVM's zone; {@link Skipped} when it has no such time. */
  public static Timestamp timestamp(LocalDateTime t) {
    ZoneId zone = ZoneId.systemDefault();
    if (skipped(t, zone)) {
      throw new Skipped(t, zone);
    }
    return Timestamp.valueOf(t);
  }

  /** The wall clock at the instant it has in the zone; {@link Skipped} when it has none. */
  public static long epochMillis(LocalDateTime t, ZoneId zone) {
    if (skipped(t, zone)) {
      throw new Skipped(t, zone);
    }
    return t.atZone(zone).toInstant().toEpochMilli();
  }

  /** The SQLException a result set's getter throws for a skipped clock of a column. */
  static SQLException refused(Skipped e, String column) {
    return new SQLException("Column \"" + column + "\" holds " + e.getMessage(), "22007", e);
  }

  /**
   * A PostgreSQL, DuckDB, MySQL or MariaDB connection with its clocks and years read as they are
   * held; any other connection unchanged.
   */
  static Connection of(Connection c, String url) {
    if (url == null) {
      return c;
    }
    String u = url.toLowerCase(Locale.ROOT);
    if (!u.startsWith("jdbc:postgresql:") && !u.startsWith("jdbc:duckdb:") && !u.startsWith("jdbc:mysql:")
        && !u.startsWith("jdbc:mariadb:")) {
      return c;
    }
    return (Connection) proxy(c, Connection.class);
  }

  static boolean isWrapped(Object c) {
    return Proxy.isProxyClass(c.getClass()) && Proxy.getInvocationHandler(c) instanceof Handler;
  }

  private static Object proxy(Object target, Class<?> type) {
    return Proxy.newProxyInstance(WallClocks.class.getClassLoader(), new Class<?>[] {type}, new Handler(target));
  }

  // What a result column holds, by its type name.
  private static final byte UNKNOWN = 0;
  private static final byte OTHER = 1;
  private static final byte CLOCK_ONLY = 2;  // a date and time without a zone
  private static final byte TIME_WITH_ZONE = 3;
  private static final byte YEAR = 4;

  static byte kindOf(String typeName) {
    String t = typeName == null ? "" : typeName.strip().toLowerCase(Locale.ROOT);
    if (t.equals("timetz") || t.equals("time with time zone")) {
      return TIME_WITH_ZONE;
    }
    if (t.equals("year")) {
      return YEAR;
    }
    // PostgreSQL's timestamp, DuckDB's TIMESTAMP, TIMESTAMP_S, _MS and _NS.
    if (t.equals("timestamp") || t.equals("timestamp without time zone") || t.startsWith("timestamp_")) {
      return CLOCK_ONLY;
    }
    return OTHER;
  }

  private static final class Handler implements InvocationHandler {
    private final Object target;
    private byte[] kinds;  // by column, for a result set

    Handler(Object target) {
      this.target = target;
    }

    @Override
    public Object invoke(Object proxy, Method method, Object[] args) throws Throwable {
      if (target instanceof ResultSet rs && args != null && args.length >= 1 && args.length <= 2) {
        String name = method.getName();
        if (name.equals("getTimestamp") || name.equals("getDate") || name.equals("getTime")) {
          int column = args[0] instanceof Integer i ? i : rs.findColumn((String) args[0]);
          byte kind = kind(rs, column);
          if (kind == YEAR && !name.equals("getTime")) {
            int year = rs.getInt(column);
            if (year == 0) {
              return null;
            }
          }
          if (kind == TIME_WITH_ZONE) {
            return ownClock(rs, column, name, args.length == 2 ? (Calendar) args[1] : null);
          }
          // A date prints its day wherever its clock stands.
          if (kind == CLOCK_ONLY && name.equals("getTimestamp")) {
            Object got = call(method, args);
            check(rs, column, (java.util.Date) got, args.length == 2 ? (Calendar) args[1] : null);
            return got;
          }
        }
      }
      Object result = call(method, args);
      // By the declared type: the driver's result set is its own metadata as well.
      Class<?> type = method.getReturnType();
      boolean wrapped = type == ResultSet.class || Statement.class.isAssignableFrom(type)
          || (type == Connection.class && !(target instanceof Connection));
      return wrapped && result != null ? proxy(result, type) : result;
    }

    private Object call(Method method, Object[] args) throws Throwable {
      try {
        return method.invoke(target, args);
      } catch (InvocationTargetException e) {
        throw e.getCause();
      }
    }

    private byte kind(ResultSet rs, int column) throws SQLException {
      if (kinds == null) {
        kinds = new byte[Math.max(rs.getMetaData().getColumnCount() + 1, 1)];
      }
      if (column < 1 || column >= kinds.length) {
        return OTHER;
      }
      if (kinds[column] == UNKNOWN) {
        kinds[column] = kindOf(rs.getMetaData().getColumnTypeName(column));
      }
      return kinds[column];
    }
  }

  /**
   * Stops when the driver's date of a clock column stands where the zone's clocks skip an hour
   * and the clock it holds is one of the skipped ones: the driver has moved it.
   */
  private static void check(ResultSet rs, int column, java.util.Date got, Calendar cal) throws SQLException {
    if (got == null) {
      return;
    }
    ZoneId zone = cal == null ? ZoneId.systemDefault() : cal.getTimeZone().toZoneId();
    if (!nearGap(got.getTime(), zone.getRules())) {
      return;
    }
    LocalDateTime held = held(rs, column);
    if (held != null && skipped(held, zone)) {
      throw refused(new Skipped(held, zone), label(rs, column));
    }
  }

  /** Whether the instant lies within a skipped hour's length of a change that skips one. */
  private static boolean nearGap(long millis, ZoneRules rules) {
    if (rules.isFixedOffset()) {
      return false;
    }
    java.time.Instant at = java.time.Instant.ofEpochMilli(millis);
    for (ZoneOffsetTransition t : Arrays.asList(rules.previousTransition(at.plusMillis(1)), rules.nextTransition(at))) {
      if (t != null && t.isGap()) {
        long from = t.getInstant().toEpochMilli();
        long span = t.getDuration().toMillis();
        if (millis >= from - span && millis < from + span) {
          return true;
        }
      }
    }
    return false;
  }

  /** The date and time a clock column holds, as the driver reads it without a zone. */
  private static LocalDateTime held(ResultSet rs, int column) throws SQLException {
    try {
      return rs.getObject(column, LocalDateTime.class);
    } catch (SQLException | RuntimeException e) {
      String s = rs.getString(column);
      try {
        return s == null ? null : LocalDateTime.parse(s.strip().replace(' ', 'T'));
      } catch (DateTimeParseException unread) {
        return null;
      }
    }
  }

  /** A time of day with a zone as the clock it holds, placed in the calendar's zone when one is given. */
  private static Object ownClock(ResultSet rs, int column, String getter, Calendar cal) throws SQLException {
    LocalTime clock = heldTime(rs, column);
    if (clock == null) {
      return null;
    }
    LocalDateTime at = LocalDate.EPOCH.atTime(clock);
    long millis;
    try {
      millis = cal == null ? epochMillis(at, ZoneId.systemDefault()) : epochMillis(at, cal.getTimeZone().toZoneId());
    } catch (Skipped e) {
      throw refused(e, label(rs, column));
    }
    return switch (getter) {
      case "getTime" -> new java.sql.Time(millis);
      case "getDate" -> new java.sql.Date(millis);
      default -> {
        Timestamp t = new Timestamp(millis);
        t.setNanos(clock.getNano());
        yield t;
      }
    };
  }

  private static LocalTime heldTime(ResultSet rs, int column) throws SQLException {
    try {
      OffsetTime t = rs.getObject(column, OffsetTime.class);
      return t == null ? null : t.toLocalTime();
    } catch (SQLException | RuntimeException e) {
      String s = rs.getString(column);
      if (s == null) {
        return null;
      }
      // 08:30:00+02, 08:30:00.5-03:30
      String t = s.strip();
      int zone = Math.max(t.lastIndexOf('+'), t.lastIndexOf('-'));
      try {
        return LocalTime.parse(zone > 0 ? t.substring(0, zone) : t);
      } catch (DateTimeParseException unread) {
        return null;
      }
    }
  }

  private static String label(ResultSet rs, int column) {
    try {
      ResultSetMetaData m = rs.getMetaData();
      String l = m.getColumnLabel(column);
      return l == null || l.isBlank() ? m.getColumnName(column) : l;
    } catch (SQLException e) {
      return String.valueOf(column);
    }
  }
}
