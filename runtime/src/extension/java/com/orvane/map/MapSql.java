package com.orvane.map;

import java.lang.reflect.Array;
import java.math.BigDecimal;
import java.math.BigInteger;
import java.security.SecureRandom;
import java.sql.PreparedStatement;
import java.sql.SQLException;
import java.sql.Timestamp;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.OffsetDateTime;
import java.time.ZoneId;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.Calendar;
import java.util.Collection;
import java.util.Date;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Values of report parameters and fields inside map SQL. The methods never put a value into the
 * SQL text: each value becomes a random marker that this fill remembers, and the renderers bind
 * the value in the marker's place (JDBC) or write it as an escaped literal (ArcGIS where clauses).
 * A marker this fill did not issue makes the map unavailable. Null and empty collections behave as
 * in JasperReports' $X{} clauses.
 */
public final class MapSql {
  private MapSql() {}

  private static final SecureRandom RANDOM = new SecureRandom();
  private static final String VALUE = "__orvane_value_";
  private static final String REFUSED = "__orvane_refused_";
  private static final Pattern MARKER = Pattern.compile("__orvane_(value|refused)_([0-9a-f]{32})__");
  private static final Pattern RAW = Pattern.compile(
      "(?:[A-Za-z_][A-Za-z0-9_$]*(?:\\.[A-Za-z_][A-Za-z0-9_$]*)*|[+-]?\\d+(?:\\.\\d+)?(?:[eE][+-]?\\d+)?)(?:\\s+(?i:ASC|DESC))?");

  /** Why a value could not be used; carried by a refusal marker to the renderer. */
  record Refusal(String reason) {}

  /** SQL with "?" in place of each marker and the values to bind, in order. */
  record Prepared(String sql, List<Object> values) {}

  /** Thrown when a marker is unknown, refused or in a place where it cannot be bound. */
  static final class MarkerException extends Exception {
    MarkerException(String message) {
      super(message);
    }
  }

  private static String issue(String kind, Object value) {
    byte[] b = new byte[16];
    RANDOM.nextBytes(b);
    String m = kind + HexFormat.of().formatHex(b) + "__";
    MapFill.current().markers.put(m, value);
    return m;
  }

  static String refuse(String reason) {
    return issue(REFUSED, new Refusal(reason));
  }

  static int issuedCount() {
    return MapFill.current().markers.size();
  }

  /** The SQL literal of a value: NULL for null, a list of values for a collection or array. */
  public static String literal(Object value) {
    if (value == null) {
      return "NULL";
    }
    List<Object> items = items(value);
    if (items != null) {
      if (items.isEmpty()) {
        return "NULL";
      }
      List<String> ms = new ArrayList<>();
      for (Object o : items) {
        ms.add(o == null ? "NULL" : issue(VALUE, o));
      }
      return String.join(", ", ms);
    }
    return issue(VALUE, value);
  }

  /** The predicate of $X{IN, column, values}. */
  public static String in(String column, Object values) {
    return inClause(column, values, false);
  }

  /** The predicate of $X{NOTIN, column, values}. */
  public static String notIn(String column, Object values) {
    return inClause(column, values, true);
  }

  /** column = value; IS NULL for null; IN for a collection. */
  public static String eq(String column, Object value) {
    if (value == null) {
      return column + " IS NULL";
    }
    if (items(value) != null) {
      return in(column, value);
    }
    return column + " = " + issue(VALUE, value);
  }

  /** A raw SQL piece: only a plain or dotted name, or a number, with an optional ASC or DESC. */
  public static String raw(Object value) {
    if (value == null) {
      return "";
    }
    String s = value instanceof Number n ? numberText(n) : value.toString();
    if (s == null) {
      return refuse("a raw SQL value is not a finite number");
    }
    if (s.isBlank()) {
      return "";
    }
    if (!RAW.matcher(s.strip()).matches()) {
      return refuse("a raw SQL value is not a plain name or number");
    }
    return s.strip();
  }

  private static String inClause(String column, Object values, boolean negate) {
    List<Object> items = values == null ? List.of() : items(values);
    if (items == null) {
      items = List.of(values);
    }
    List<String> ms = new ArrayList<>();
    boolean hasNull = false;
    for (Object o : items) {
      if (o == null) {
        hasNull = true;
      } else {
        ms.add(issue(VALUE, o));
      }
    }
    if (ms.isEmpty() && !hasNull) {
      return "0 = 0";
    }
    String list = String.join(", ", ms);
    if (!negate) {
      if (ms.isEmpty()) {
        return column + " IS NULL";
      }
      return hasNull ? "(" + column + " IS NULL OR " + column + " IN (" + list + "))" : column + " IN (" + list + ")";
    }
    if (ms.isEmpty()) {
      return column + " IS NOT NULL";
    }
    return hasNull ? "(" + column + " IS NOT NULL AND " + column + " NOT IN (" + list + "))" : column + " NOT IN (" + list + ")";
  }

  static List<Object> items(Object value) {
    if (value instanceof Collection<?> c) {
      return new ArrayList<>(c);
    }
    if (value != null && value.getClass().isArray() && !(value instanceof byte[])) {
      int n = Array.getLength(value);
      List<Object> out = new ArrayList<>(n);
      for (int i = 0; i < n; i++) {
        out.add(Array.get(value, i));
      }
      return out;
    }
    return null;
  }

  /** Fails when the text holds a refusal or a marker this fill did not issue. */
  static void check(String text) throws MarkerException {
    if (text == null) {
      return;
    }
    Matcher m = MARKER.matcher(text);
    while (m.find()) {
      Object v = MapFill.current().markers.get(m.group());
      if (v == null) {
        throw new MarkerException("the map query holds a value marker this report did not issue");
      }
      if (v instanceof Refusal r) {
        throw new MarkerException(r.reason());
      }
    }
    String rest = m.replaceAll("");
    if (rest.contains(VALUE) || rest.contains(REFUSED)) {
      throw new MarkerException("the map query holds a value marker this report did not issue");
    }
  }

  /**
   * Replaces each marker by "?" for binding. A marker that is a whole quoted text ('marker')
   * takes the quotes' place; one inside a longer quoted text or a quoted name is refused; one in
   * a comment is dropped.
   */
  static Prepared prepare(String sql) throws MarkerException {
    check(sql);
    List<Object> values = new ArrayList<>();
    List<String> used = new ArrayList<>();
    StringBuilder out = new StringBuilder(sql.length());
    int i = 0;
    int n = sql.length();
    while (i < n) {
      char c = sql.charAt(i);
      if (c == '\'') {
        int end = quotedEnd(sql, i, '\'');
        String body = sql.substring(i + 1, Math.max(i + 1, end - 1));
        Matcher m = MARKER.matcher(body);
        if (m.matches()) {
          out.append('?');
          values.add(take(m.group(), used));
        } else if (m.reset().find()) {
          throw new MarkerException("a report value is placed inside a quoted SQL text; use the value without quotes");
        } else {
          out.append(sql, i, end);
        }
        i = end;
      } else if (c == '"' || c == '`') {
        int end = quotedEnd(sql, i, c);
        if (MARKER.matcher(sql.substring(i, end)).find()) {
          throw new MarkerException("a report value is placed inside a quoted SQL name");
        }
        out.append(sql, i, end);
        i = end;
      } else if (c == '-' && i + 1 < n && sql.charAt(i + 1) == '-') {
        int end = sql.indexOf('\n', i);
        end = end < 0 ? n : end;
        out.append(dropMarkers(sql.substring(i, end), used));
        i = end;
      } else if (c == '/' && i + 1 < n && sql.charAt(i + 1) == '*') {
        int end = sql.indexOf("*/", i + 2);
        end = end < 0 ? n : end + 2;
        out.append(dropMarkers(sql.substring(i, end), used));
        i = end;
      } else if (c == '_' && sql.startsWith(VALUE, i)) {
        Matcher m = MARKER.matcher(sql).region(i, n);
        if (!m.lookingAt()) {
          throw new MarkerException("the map query holds a value marker this report did not issue");
        }
        out.append('?');
        values.add(take(m.group(), used));
        i = m.end();
      } else {
        out.append(c);
        i++;
      }
    }
    forget(used);
    return new Prepared(out.toString(), values);
  }

  private static String dropMarkers(String comment, List<String> used) {
    Matcher m = MARKER.matcher(comment);
    while (m.find()) {
      used.add(m.group());
    }
    return m.replaceAll("");
  }

  // Markers are forgotten once used, so the store holds only what is still to be rendered.
  private static void forget(List<String> used) {
    Map<String, Object> issued = MapFill.current().markers;
    for (String m : used) {
      issued.remove(m);
    }
  }

  private static Object take(String marker, List<String> used) throws MarkerException {
    Object v = MapFill.current().markers.get(marker);
    used.add(marker);
    if (v == null || v instanceof Refusal) {
      throw new MarkerException("the map query holds a value marker this report did not issue");
    }
    return v;
  }

  // End (exclusive) of a quoted run that starts at i; a doubled quote stays inside.
  private static int quotedEnd(String s, int i, char q) {
    int j = i + 1;
    while (j < s.length()) {
      if (s.charAt(j) == q) {
        if (j + 1 < s.length() && s.charAt(j + 1) == q) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      j++;
    }
    return s.length();
  }

  /** Binds each value with the JDBC type of its Java class. */
  static void bind(PreparedStatement ps, List<Object> values) throws SQLException {
    for (int k = 0; k < values.size(); k++) {
      Object v = values.get(k);
      int p = k + 1;
      if (v instanceof String s) {
        ps.setString(p, s);
      } else if (v instanceof Integer || v instanceof Short || v instanceof Byte) {
        ps.setInt(p, ((Number) v).intValue());
      } else if (v instanceof Long l) {
        ps.setLong(p, l);
      } else if (v instanceof BigDecimal d) {
        ps.setBigDecimal(p, d);
      } else if (v instanceof BigInteger b) {
        ps.setBigDecimal(p, new BigDecimal(b));
      } else if (v instanceof Double || v instanceof Float) {
        ps.setDouble(p, ((Number) v).doubleValue());
      } else if (v instanceof Boolean b) {
        ps.setBoolean(p, b);
      } else if (v instanceof java.sql.Date d) {
        ps.setDate(p, d);
      } else if (v instanceof Timestamp t) {
        ps.setTimestamp(p, t);
      } else if (v instanceof java.sql.Time t) {
        ps.setTime(p, t);
      } else if (v instanceof Date d) {
        ps.setTimestamp(p, new Timestamp(d.getTime()));
      } else if (v instanceof Calendar c) {
        ps.setTimestamp(p, new Timestamp(c.getTimeInMillis()));
      } else if (v instanceof LocalDate || v instanceof LocalDateTime || v instanceof OffsetDateTime) {
        ps.setObject(p, v);
      } else if (v instanceof byte[] b) {
        ps.setBytes(p, b);
      } else {
        ps.setString(p, v.toString());
      }
    }
  }

  private static final DateTimeFormatter ARCGIS_TS = DateTimeFormatter.ofPattern("yyyy-MM-dd HH:mm:ss", Locale.ROOT);

  /** A where clause for ArcGIS with each marker written as an escaped literal. */
  static String inlineLiterals(String where) throws MarkerException {
    check(where);
    Matcher m = MARKER.matcher(where);
    StringBuilder out = new StringBuilder();
    List<String> used = new ArrayList<>();
    while (m.find()) {
      m.appendReplacement(out, Matcher.quoteReplacement(arcgisLiteral(take(m.group(), used))));
    }
    m.appendTail(out);
    forget(used);
    return out.toString();
  }

  static String arcgisLiteral(Object v) {
    if (v instanceof Boolean b) {
      return b ? "1" : "0";
    }
    if (v instanceof Number n) {
      String t = numberText(n);
      return t == null ? "NULL" : t;
    }
    if (v instanceof java.sql.Date d) {
      return "DATE '" + d.toLocalDate() + "'";
    }
    if (v instanceof LocalDate d) {
      return "DATE '" + d + "'";
    }
    if (v instanceof Date d) {
      return "TIMESTAMP '" + LocalDateTime.ofInstant(d.toInstant(), ZoneId.systemDefault()).format(ARCGIS_TS) + "'";
    }
    if (v instanceof LocalDateTime d) {
      return "TIMESTAMP '" + d.format(ARCGIS_TS) + "'";
    }
    if (v instanceof OffsetDateTime d) {
      return "TIMESTAMP '" + d.withOffsetSameInstant(ZoneOffset.UTC).format(ARCGIS_TS) + "'";
    }
    return "'" + v.toString().replace("'", "''") + "'";
  }

  /** A plain decimal of a finite number; null for NaN and infinities. */
  static String numberText(Number n) {
    if (n instanceof Double || n instanceof Float) {
      double d = n.doubleValue();
      if (Double.isNaN(d) || Double.isInfinite(d)) {
        return null;
      }
      if (d == Math.rint(d) && Math.abs(d) < 1e15) {
        return Long.toString((long) d);
      }
      return BigDecimal.valueOf(d).toPlainString();
    }
    if (n instanceof BigDecimal b) {
      return b.toPlainString();
    }
    return n.toString();
  }
}
