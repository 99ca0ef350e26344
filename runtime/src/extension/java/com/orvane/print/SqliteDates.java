package com.orvane.print;

import java.lang.reflect.InvocationHandler;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.time.Instant;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.YearMonth;
import java.time.ZoneId;
import java.time.ZoneOffset;
import java.util.Calendar;
import java.util.Locale;

/**
 * SQLite dates as SQLite itself reads them. SQLite has no date type: a column declared DATE holds
 * ISO-8601 text in any of its forms, Unix seconds or milliseconds, or a Julian day number, and the
 * driver reads text in one layout only and binds a date as milliseconds, which never equals a text.
 * Here a date is read the way SQLite's date functions read it (the date and time datetime() gives,
 * held as that wall-clock time, so the report prints what sqlite3 shows) and a date parameter is
 * bound as the ISO text SQLite writes, so it compares as the same query typed into sqlite3.
 * Integers read by a narrower getter are read whole ({@link SqliteIntegers}).
 */
public final class SqliteDates {
  private SqliteDates() {}

  // The range of SQLite's dates, Julian day 0 (4714 BC) to 9999-12-31, in milliseconds since the
  // epoch.
  private static final long MIN_MILLIS = -210866760000000L;
  private static final long MAX_MILLIS = 253402300799999L;
  // Julian day numbers up to 9999-12-31 and Unix seconds, as SQLite's "auto" modifier tells them.
  private static final double MAX_JULIAN_DAY = 5373484.5;
  private static final double MAX_UNIX_SECONDS = 253402300799.0;
  private static final double MIN_UNIX_SECONDS = -210866760000.0;

  /** The connection with its dates read and bound as SQLite's. */
  static Connection wrap(Connection c) {
    return (Connection) proxy(c, Connection.class);
  }

  /**
   * An SQLite connection with its dates read and bound as SQLite's; any other connection, and one
   * already so, unchanged. Every connection a report of the designer reads goes through here, in
   * the designer's preview and wherever this jar is on the class path, so a plain sqlite-jdbc
   * connection (jdbc:sqlite:file) fills to the same rows and values. A PostgreSQL or DuckDB
   * connection reads its clocks as {@link WallClocks} does.
   */
  public static Connection of(Connection c) {
    if (c == null || (Proxy.isProxyClass(c.getClass()) && Proxy.getInvocationHandler(c) instanceof Handler)
        || WallClocks.isWrapped(c)) {
      return c;
    }
    try {
      String url = c.getMetaData().getURL();
      // Another database's clocks without a zone are read as they are held.
      return url != null && url.regionMatches(true, 0, "jdbc:sqlite:", 0, 12) ? wrap(c) : WallClocks.of(c, url);
    } catch (SQLException | RuntimeException e) {
      return c;
    }
  }

  /**
   * The date and time a value holds, as datetime(value) reads it (numbers also as milliseconds);
   * null for null and for anything that is no date.
   */
  static LocalDateTime read(Object value) {
    if (value instanceof Number n) {
      return fromNumber(n.doubleValue());
    }
    if (value instanceof String s) {
      return fromText(s);
    }
    return null;
  }

  static LocalDateTime fromNumber(double r) {
    double millis;
    if (Double.isNaN(r)) {
      return null;
    } else if (r >= 0 && r < MAX_JULIAN_DAY) {
      millis = (r - 2440587.5) * 86400000.0;
    } else if (r >= MIN_UNIX_SECONDS && r <= MAX_UNIX_SECONDS) {
      millis = r * 1000.0;
    } else {
      millis = r;
    }
    long ms = Math.round(millis);
    if (ms < MIN_MILLIS || ms > MAX_MILLIS) {
      return null;
    }
    return LocalDateTime.ofEpochSecond(Math.floorDiv(ms, 1000), (int) Math.floorMod(ms, 1000) * 1_000_000,
        ZoneOffset.UTC);
  }

  /** YYYY-MM-DD, then optionally blanks or a T and a time; or a time alone (on 2000-01-01). */
  static LocalDateTime fromText(String text) {
    Cursor c = new Cursor(text);
    int year = c.digits(4, 0, 9999);
    if (year >= 0 && c.take('-')) {
      int month = c.digits(2, 1, 12);
      if (month < 0 || !c.take('-')) {
        return null;
      }
      int day = c.digits(2, 1, 31);
      if (day < 0) {
        return null;
      }
      // A day the month does not have (February 30) is no date: SQLite itself reads it as
      // March 2 in julianday() and prints it unchanged in datetime().
      if (day > YearMonth.of(year, month).lengthOfMonth()) {
        return null;
      }
      LocalDateTime date = LocalDate.of(year, month, day).atStartOfDay();
      while (c.space() || c.at('T')) {
        c.pos++;
      }
      if (c.done()) {
        return inRange(date);
      }
      LocalDateTime time = time(c, date);
      return time == null ? null : inRange(time);
    }
    c = new Cursor(text);
    LocalDateTime time = time(c, LocalDate.of(2000, 1, 1).atStartOfDay());
    if (time != null) {
      return inRange(time);
    }
    try {
      String t = text.strip();
      // A number written as text, as SQLite reads it; hex and words are no dates.
      if (!t.isEmpty() && t.chars().allMatch(ch -> (ch >= '0' && ch <= '9') || ".+-eE".indexOf(ch) >= 0)) {
        return fromNumber(Double.parseDouble(t));
      }
    } catch (NumberFormatException e) {
      // not a number either
    }
    return null;
  }

  /** HH:MM[:SS[.fraction]], then an optional zone (Z or ±HH:MM), then only blanks. */
  private static LocalDateTime time(Cursor c, LocalDateTime day) {
    int hour = c.digits(2, 0, 24);
    if (hour < 0 || !c.take(':')) {
      return null;
    }
    int minute = c.digits(2, 0, 59);
    if (minute < 0) {
      return null;
    }
    int second = 0;
    long millis = 0;
    if (c.take(':')) {
      second = c.digits(2, 0, 59);
      if (second < 0) {
        return null;
      }
      if (c.at('.') && c.pos + 1 < c.text.length() && Character.isDigit(c.text.charAt(c.pos + 1))) {
        c.pos++;
        double fraction = 0;
        double scale = 1;
        while (c.pos < c.text.length() && Character.isDigit(c.text.charAt(c.pos))) {
          fraction = fraction * 10 + (c.text.charAt(c.pos++) - '0');
          scale *= 10;
        }
        millis = Math.min(999, Math.round(fraction / scale * 1000.0));
      }
    }
    LocalDateTime at = day.plusHours(hour).plusMinutes(minute).plusSeconds(second).plusNanos(millis * 1_000_000);
    while (c.space()) {
      c.pos++;
    }
    if (c.at('Z') || c.at('z')) {
      c.pos++;
    } else if (c.at('+') || c.at('-')) {
      int sign = c.at('-') ? -1 : 1;
      c.pos++;
      int zh = c.digits(2, 0, 14);
      if (zh < 0 || !c.take(':')) {
        return null;
      }
      int zm = c.digits(2, 0, 59);
      if (zm < 0) {
        return null;
      }
      at = at.minusMinutes(sign * (zh * 60L + zm));
    }
    while (c.space()) {
      c.pos++;
    }
    return c.done() ? at : null;
  }

  private static LocalDateTime inRange(LocalDateTime t) {
    long ms = t.toInstant(ZoneOffset.UTC).toEpochMilli();
    return ms < MIN_MILLIS || ms > MAX_MILLIS ? null : t;
  }

  private static final class Cursor {
    final String text;
    int pos;

    Cursor(String text) {
      this.text = text;
    }

    boolean at(char ch) {
      return pos < text.length() && text.charAt(pos) == ch;
    }

    boolean space() {
      return pos < text.length() && " \t\n\u000b\f\r".indexOf(text.charAt(pos)) >= 0;
    }

    boolean take(char ch) {
      if (!at(ch)) {
        return false;
      }
      pos++;
      return true;
    }

    boolean done() {
      return pos == text.length();
    }

    /** Exactly n digits within [min, max], or -1. */
    int digits(int n, int min, int max) {
      if (pos + n > text.length()) {
        return -1;
      }
      int v = 0;
      for (int i = 0; i < n; i++) {
        char ch = text.charAt(pos + i);
        if (ch < '0' || ch > '9') {
          return -1;
        }
        v = v * 10 + (ch - '0');
      }
      if (v < min || v > max) {
        return -1;
      }
      pos += n;
      return v;
    }
  }

  // ---- binding ----------------------------------------------------------------------------

  /** The text SQLite writes for a date value: date(), datetime() or time(), milliseconds when set. */
  static String text(Object value, Calendar cal) {
    ZoneId zone = cal == null ? ZoneId.systemDefault() : cal.getTimeZone().toZoneId();
    if (value instanceof LocalDate d) {
      return d.toString();
    }
    if (value instanceof LocalDateTime t) {
      return dateTime(t);
    }
    if (value instanceof LocalTime t) {
      return clock(t);
    }
    if (!(value instanceof java.util.Date d)) {
      return null;
    }
    // java.sql.Date and Time refuse toInstant().
    LocalDateTime t = LocalDateTime.ofInstant(Instant.ofEpochMilli(d.getTime()), zone);
    if (d instanceof java.sql.Date) {
      return t.toLocalDate().toString();
    }
    if (d instanceof java.sql.Time) {
      return clock(t.toLocalTime());
    }
    if (d instanceof java.sql.Timestamp ts) {
      return dateTime(t.withNano(ts.getNanos()));
    }
    return t.toLocalTime().equals(LocalTime.MIDNIGHT) ? t.toLocalDate().toString() : dateTime(t);
  }

  private static String dateTime(LocalDateTime t) {
    return t.toLocalDate() + " " + clock(t.toLocalTime());
  }

  private static String clock(LocalTime t) {
    String s = String.format(Locale.ROOT, "%02d:%02d:%02d", t.getHour(), t.getMinute(), t.getSecond());
    int ms = t.getNano() / 1_000_000;
    return ms == 0 ? s : s + String.format(Locale.ROOT, ".%03d", ms);
  }

  // ---- the proxies ------------------------------------------------------------------------

  private static Object proxy(Object target, Class<?> type) {
    return Proxy.newProxyInstance(SqliteDates.class.getClassLoader(), new Class<?>[] {type},
        new Handler(target));
  }

  private static final class Handler implements InvocationHandler {
    private final Object target;

    Handler(Object target) {
      this.target = target;
    }

    @Override
    public Object invoke(Object proxy, Method method, Object[] args) throws Throwable {
      String name = method.getName();
      if (target instanceof PreparedStatement ps && args != null && args.length >= 2
          && args[0] instanceof Integer index && name.startsWith("set")) {
        Calendar cal = args.length == 3 && args[2] instanceof Calendar c ? c : null;
        boolean dated = switch (name) {
          case "setDate", "setTime", "setTimestamp" -> true;
          case "setObject" -> args[1] instanceof java.util.Date || args[1] instanceof LocalDate
              || args[1] instanceof LocalDateTime || args[1] instanceof LocalTime;
          default -> false;
        };
        if (dated && args[1] != null) {
          ps.setString(index, text(args[1], cal));
          return null;
        }
      }
      if (target instanceof ResultSet rs && args != null && args.length >= 1
          && (name.equals("getDate") || name.equals("getTimestamp") || name.equals("getTime"))) {
        Object raw = args[0] instanceof Integer i ? rs.getObject(i) : rs.getObject((String) args[0]);
        Calendar cal = args.length == 2 ? (Calendar) args[1] : null;
        try {
          return dated(read(raw), name, cal);
        } catch (WallClocks.Skipped e) {
          throw WallClocks.refused(e, args[0] instanceof Integer i ? rs.getMetaData().getColumnLabel(i) : (String) args[0]);
        }
      }
      if (target instanceof ResultSet rs && args != null && args.length == 1
          && SqliteIntegers.narrow(name)) {
        return SqliteIntegers.read(rs, name, args[0]);
      }
      Object result;
      try {
        result = method.invoke(target, args);
      } catch (InvocationTargetException e) {
        throw e.getCause();
      }
      // By the declared type: the driver's result set is its own metadata as well.
      Class<?> type = method.getReturnType();
      boolean wrapped = type == ResultSet.class || Statement.class.isAssignableFrom(type)
          || (type == Connection.class && !(target instanceof Connection));
      return wrapped && result != null ? proxy(result, type) : result;
    }
  }

  /** The wall-clock time as the asked class, placed in the calendar's zone when one is given. */
  private static Object dated(LocalDateTime t, String getter, Calendar cal) {
    if (t == null) {
      return null;
    }
    if (getter.equals("getTime")) {
      LocalTime clock = t.toLocalTime();
      if (cal == null) {
        return java.sql.Time.valueOf(clock);
      }
      ZoneId zone = cal.getTimeZone().toZoneId();
      return new java.sql.Time(LocalDate.EPOCH.atTime(clock).atZone(zone).toInstant().toEpochMilli());
    }
    if (getter.equals("getDate")) {
      // A date keeps its time of day, as the driver's own dates do, and prints its day wherever
      // its clock stands.
      return new java.sql.Date(cal == null ? java.sql.Timestamp.valueOf(t).getTime()
          : t.atZone(cal.getTimeZone().toZoneId()).toInstant().toEpochMilli());
    }
    // A clock the zone skips has no instant there: it stops the fill rather than print another.
    if (cal == null) {
      return WallClocks.timestamp(t);
    }
    java.sql.Timestamp stamp = new java.sql.Timestamp(WallClocks.epochMillis(t, cal.getTimeZone().toZoneId()));
    stamp.setNanos(t.getNano());
    return stamp;
  }
}
