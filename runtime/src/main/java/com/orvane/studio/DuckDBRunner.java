package com.orvane.studio;

import java.math.BigDecimal;
import java.math.BigInteger;
import java.sql.Array;
import java.sql.Blob;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Struct;
import java.time.DateTimeException;
import java.time.Instant;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetTime;
import java.time.ZoneId;
import java.time.ZoneOffset;
import java.time.ZonedDateTime;
import java.util.Base64;
import java.util.Locale;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.JsonNodeFactory;
import com.fasterxml.jackson.databind.node.ObjectNode;

/**
 * One DuckDB operation for the program: a connection test, the schemas, tables and columns, a
 * preview of a query's first rows, or the columns a query gives. The request is the whole of
 * standard input; the reply is one JSON object on standard output. The session is opened as the
 * preview runner opens it, locked before any of the request's SQL runs.
 */
public final class DuckDBRunner {
  private static final JsonNodeFactory NODES = JsonNodeFactory.instance;
  // The engine words a refused remote read "HTTP GET error on '…' (HTTP 404)", or in older
  // forms "Unable to connect to URL "…": 404 (Not Found)".
  private static final Pattern HTTP_STATUS =
      Pattern.compile("\\(HTTP ([1-5][0-9]{2})\\)|URL \"[^\"]*\": ([1-5][0-9]{2})\\b");

  private DuckDBRunner() {}

  public static void main(String[] args) {
    Redactor redactor = new Redactor();
    RunnerSupport.start(redactor);
    ObjectNode reply;
    try {
      ObjectNode request = RunnerSupport.readRequest(args);
      redactor.add(RunnerSupport.text(request, "password"));
      reply = run(request);
    } catch (DataConnections.ConnectFailure e) {
      reply = failure(e.getMessage());
    } catch (SQLException e) {
      reply = failure(DataConnections.sqlMessage(e));
    } catch (Throwable t) {
      reply = failure(RunnerSupport.message(t));
    }
    RunnerSupport.printLine(redactor.redact(reply.toString()));
    System.exit(0);
  }

  static ObjectNode run(JsonNode request) throws Exception {
    String op = RunnerSupport.text(request, "op");
    boolean files = RunnerSupport.text(request, "mode").strip().toLowerCase(Locale.ROOT).equals("files");
    try (Connection c = DataConnections.openDuckDB(request)) {
      switch (op) {
        case "test":
          return test(c, request, files);
        case "schemas":
          return schemas(c, files);
        case "tables":
          return tables(c, request, files);
        case "columns":
          return columns(c, request, files);
        case "preview":
          return preview(c, request);
        case "describe":
          return describe(c, request);
        default:
          return failure("unknown DuckDB operation: " + op);
      }
    }
  }

  private static ObjectNode ok() {
    ObjectNode o = NODES.objectNode();
    o.put("ok", true);
    return o;
  }

  static ObjectNode failure(String message) {
    ObjectNode o = NODES.objectNode();
    o.put("ok", false);
    o.put("error", message == null || message.isBlank() ? "DuckDB operation failed" : message.strip());
    int status = httpStatus(message);
    if (status > 0) {
      o.put("httpStatus", status);
    }
    return o;
  }

  /** The HTTP status a remote source answered, when the engine's error names one; else 0. */
  static int httpStatus(String message) {
    if (message == null) {
      return 0;
    }
    Matcher m = HTTP_STATUS.matcher(message);
    if (!m.find()) {
      return 0;
    }
    return Integer.parseInt(m.group(1) != null ? m.group(1) : m.group(2));
  }

  private static ObjectNode test(Connection c, JsonNode request, boolean files) throws SQLException {
    ObjectNode o = ok();
    o.put("connected", true);
    o.put("driver", "duckdb/jdbc");
    try (Statement st = c.createStatement();
        ResultSet rs = st.executeQuery("SELECT version(), current_database(), current_schema()")) {
      if (rs.next()) {
        o.put("serverVersion", "DuckDB " + rs.getString(1));
        o.put("database", rs.getString(2));
        o.put("currentSchema", files ? "files" : rs.getString(3));
      }
    }
    ArrayNode schemas = (ArrayNode) schemas(c, files).get("schemas");
    int tables = 0;
    for (JsonNode s : schemas) {
      tables += tables(c, request, s.get("name").asText(), files).size();
    }
    o.put("schemaCount", schemas.size());
    o.put("tableCount", tables);
    o.put("message", files ? "Read " + tables + " data file(s)" : "Connected");
    return o;
  }

  private static ObjectNode schemas(Connection c, boolean files) throws SQLException {
    ObjectNode o = ok();
    ArrayNode list = o.putArray("schemas");
    if (files) {
      list.addObject().put("name", "files");
      return o;
    }
    String sql = "SELECT schema_name FROM information_schema.schemata WHERE catalog_name = current_database()"
        + " AND schema_name NOT IN ('information_schema', 'pg_catalog') ORDER BY schema_name";
    try (Statement st = c.createStatement(); ResultSet rs = st.executeQuery(sql)) {
      while (rs.next()) {
        list.addObject().put("name", rs.getString(1));
      }
    }
    return o;
  }

  private static ObjectNode tables(Connection c, JsonNode request, boolean files) throws SQLException {
    ObjectNode o = ok();
    o.set("tables", tables(c, request, RunnerSupport.text(request, "schema"), files));
    return o;
  }

  private static ArrayNode tables(Connection c, JsonNode request, String schema, boolean files)
      throws SQLException {
    ArrayNode list = NODES.arrayNode();
    if (files) {
      // The data files are the views the session made over them, listed under "files".
      JsonNode entries = request.get("files");
      if (entries != null && entries.isArray()) {
        for (JsonNode f : entries) {
          String alias = RunnerSupport.text(f, "alias").strip();
          if (alias.isEmpty()) {
            continue;
          }
          ObjectNode t = list.addObject();
          t.put("schema", "files");
          t.put("name", alias);
          t.put("type", "EXTERNAL_FILE");
          t.put("source", RunnerSupport.text(f, "source"));
          t.put("format", RunnerSupport.text(f, "format"));
        }
      }
      return list;
    }
    String sql = "SELECT table_schema, table_name, table_type FROM information_schema.tables"
        + " WHERE table_catalog = current_database() AND table_schema = ? ORDER BY table_name";
    try (PreparedStatement ps = c.prepareStatement(sql)) {
      ps.setString(1, schema.isBlank() ? "main" : schema);
      try (ResultSet rs = ps.executeQuery()) {
        while (rs.next()) {
          ObjectNode t = list.addObject();
          t.put("schema", rs.getString(1));
          t.put("name", rs.getString(2));
          String type = rs.getString(3);
          t.put("type", type != null && type.toUpperCase(Locale.ROOT).contains("VIEW") ? "view" : "table");
          t.put("source", "");
          t.put("format", "");
        }
      }
    }
    return list;
  }

  private static ObjectNode columns(Connection c, JsonNode request, boolean files) throws SQLException {
    String schema = RunnerSupport.text(request, "schema");
    String table = RunnerSupport.text(request, "table");
    ObjectNode o = ok();
    ArrayNode list = o.putArray("columns");
    if (files || schema.equals("files")) {
      try (PreparedStatement ps = c.prepareStatement("SELECT * FROM " + DataConnections.identifier(table))) {
        describeInto(ps.getMetaData(), list);
      }
      return o;
    }
    String sql = "SELECT column_name, data_type, is_nullable FROM information_schema.columns"
        + " WHERE table_catalog = current_database() AND table_schema = ? AND table_name = ?"
        + " ORDER BY ordinal_position";
    try (PreparedStatement ps = c.prepareStatement(sql)) {
      ps.setString(1, schema.isBlank() ? "main" : schema);
      ps.setString(2, table);
      try (ResultSet rs = ps.executeQuery()) {
        while (rs.next()) {
          ObjectNode col = list.addObject();
          col.put("name", rs.getString(1));
          col.put("dataType", rs.getString(2));
          col.put("udtName", rs.getString(2));
          col.put("isNullable", "YES".equalsIgnoreCase(rs.getString(3)));
        }
      }
    }
    return o;
  }

  private static void describeInto(ResultSetMetaData md, ArrayNode list) throws SQLException {
    if (md == null) {
      return;
    }
    for (int i = 1; i <= md.getColumnCount(); i++) {
      ObjectNode col = list.addObject();
      col.put("name", md.getColumnLabel(i));
      col.put("dataType", md.getColumnTypeName(i));
      col.put("udtName", md.getColumnTypeName(i));
      col.put("isNullable", md.isNullable(i) != ResultSetMetaData.columnNoNulls);
    }
  }

  private static PreparedStatement prepare(Connection c, JsonNode request) throws SQLException {
    PreparedStatement ps = c.prepareStatement(RunnerSupport.text(request, "sql"));
    JsonNode values = request.get("paramValues");
    if (values != null && values.isArray()) {
      int i = 1;
      for (JsonNode v : values) {
        bind(ps, i++, v);
      }
    }
    return ps;
  }

  private static void bind(PreparedStatement ps, int i, JsonNode v) throws SQLException {
    if (v == null || v.isNull() || v.isContainerNode()) {
      ps.setObject(i, null);
    } else if (v.isBoolean()) {
      ps.setBoolean(i, v.booleanValue());
    } else if (v.isIntegralNumber() && v.canConvertToLong()) {
      ps.setLong(i, v.longValue());
    } else if (v.isNumber()) {
      ps.setBigDecimal(i, v.decimalValue());
    } else {
      ps.setString(i, v.asText());
    }
  }

  private static ObjectNode describe(Connection c, JsonNode request) throws SQLException {
    ObjectNode o = ok();
    ArrayNode list = o.putArray("columns");
    try (PreparedStatement ps = prepare(c, request)) {
      describeInto(ps.getMetaData(), list);
    }
    return o;
  }

  private static ObjectNode preview(Connection c, JsonNode request) throws SQLException {
    int limit = request.path("limit").asInt(100);
    if (limit <= 0) {
      limit = 100;
    }
    ObjectNode o = ok();
    ArrayNode columns = o.putArray("columns");
    ArrayNode rows = o.putArray("rows");
    boolean truncated = false;
    ZoneId zone = sessionZone(c);
    try (PreparedStatement ps = prepare(c, request)) {
      // One row past the limit tells whether more exist; nothing further is read.
      ps.setMaxRows(limit + 1);
      ps.setFetchSize(Math.min(limit + 1, 2048));
      try (ResultSet rs = ps.executeQuery()) {
        ResultSetMetaData md = rs.getMetaData();
        int n = md.getColumnCount();
        String[] types = new String[n + 1];
        for (int i = 1; i <= n; i++) {
          columns.add(md.getColumnLabel(i));
          types[i] = md.getColumnTypeName(i);
        }
        int count = 0;
        while (rs.next()) {
          if (count == limit) {
            truncated = true;
            break;
          }
          ArrayNode row = rows.addArray();
          for (int i = 1; i <= n; i++) {
            row.add(cell(rs, i, types[i], zone));
          }
          count++;
        }
      }
    }
    o.put("truncated", truncated);
    return o;
  }

  /** The zone the session writes instants in; the system's when it names none the JVM knows. */
  private static ZoneId sessionZone(Connection c) {
    try (Statement st = c.createStatement();
        ResultSet rs = st.executeQuery("SELECT current_setting('TimeZone')")) {
      if (rs.next()) {
        return ZoneId.of(rs.getString(1));
      }
    } catch (SQLException | DateTimeException e) {
      // The system's zone is the session's own default.
    }
    return ZoneId.systemDefault();
  }

  /**
   * A cell of a preview row. Date-times are read without the JVM's zone (a driver's
   * java.sql.Timestamp of a time that zone skips is an hour off, and its offsets of instants are
   * those of the wrong side of a daylight-saving change): a timestamp as its clock, an instant as
   * its microseconds since 1970, written in the session's zone.
   */
  static JsonNode cell(ResultSet rs, int i, String type, ZoneId zone) throws SQLException {
    String t = type == null ? "" : type.toUpperCase(Locale.ROOT);
    if (t.equals("TIMESTAMP WITH TIME ZONE")) {
      long micros = rs.getLong(i);
      if (rs.wasNull()) {
        return NODES.nullNode();
      }
      Instant at = Instant.ofEpochSecond(Math.floorDiv(micros, 1_000_000L),
          Math.floorMod(micros, 1_000_000L) * 1000L);
      ZonedDateTime local = at.atZone(zone);
      return NODES.textNode(dateTimeText(local.toLocalDateTime()) + offsetText(local.getOffset()));
    }
    if (t.startsWith("TIMESTAMP") || t.equals("DATETIME")) {
      LocalDateTime v = rs.getObject(i, LocalDateTime.class);
      return v == null ? NODES.nullNode() : NODES.textNode(dateTimeText(v));
    }
    return cell(rs.getObject(i));
  }

  /** A day as DuckDB writes it: years before 1 as "(BC)", years past 9999 in full. */
  static String dayText(LocalDate d) {
    int year = d.getYear();
    String day = String.format(Locale.ROOT, "%04d-%02d-%02d", year > 0 ? year : 1 - year,
        d.getMonthValue(), d.getDayOfMonth());
    return year > 0 ? day : day + " (BC)";
  }

  /** A time of day with its fraction of a second, without trailing zeros, as DuckDB writes it. */
  static String clockText(LocalTime t) {
    String clock = String.format(Locale.ROOT, "%02d:%02d:%02d", t.getHour(), t.getMinute(), t.getSecond());
    int nanos = t.getNano();
    if (nanos == 0) {
      return clock;
    }
    String fraction = String.format(Locale.ROOT, "%09d", nanos).replaceFirst("0+$", "");
    return clock + "." + fraction;
  }

  /** A date and time as DuckDB writes it, the era between the day and the clock. */
  static String dateTimeText(LocalDateTime v) {
    return dayText(v.toLocalDate()) + " " + clockText(v.toLocalTime());
  }

  /** An offset as DuckDB writes it: "+00", "-04", "+05:30"; seconds are not written. */
  static String offsetText(ZoneOffset offset) {
    int seconds = offset.getTotalSeconds();
    int abs = Math.abs(seconds);
    String text = String.format(Locale.ROOT, "%s%02d", seconds < 0 ? "-" : "+", abs / 3600);
    int minutes = abs / 60 % 60;
    return minutes == 0 ? text : text + String.format(Locale.ROOT, ":%02d", minutes);
  }

  /** A cell as JSON: exact numbers keep their digits, nested values their structure. */
  static JsonNode cell(Object v) throws SQLException {
    if (v == null) {
      return NODES.nullNode();
    }
    if (v instanceof Boolean b) {
      return NODES.booleanNode(b);
    }
    if (v instanceof BigDecimal d) {
      // Written in full: -0.0000000001, never -1E-10.
      return NODES.textNode(d.toPlainString());
    }
    if (v instanceof BigInteger i) {
      return NODES.numberNode(i);
    }
    if (v instanceof Long || v instanceof Integer || v instanceof Short || v instanceof Byte) {
      return NODES.numberNode(((Number) v).longValue());
    }
    if (v instanceof Double d) {
      return d.isNaN() || d.isInfinite() ? NODES.textNode(d.toString()) : NODES.numberNode(d);
    }
    if (v instanceof Float f) {
      return f.isNaN() || f.isInfinite() ? NODES.textNode(f.toString()) : NODES.numberNode(f);
    }
    if (v instanceof LocalDate d) {
      return NODES.textNode(dayText(d));
    }
    if (v instanceof LocalTime t) {
      return NODES.textNode(clockText(t));
    }
    if (v instanceof OffsetTime t) {
      return NODES.textNode(clockText(t.toLocalTime()) + offsetText(t.getOffset()));
    }
    if (v instanceof java.sql.Timestamp ts) {
      return NODES.textNode(dateTimeText(ts.toLocalDateTime()));
    }
    if (v instanceof Array a) {
      ArrayNode out = NODES.arrayNode();
      for (Object item : (Object[]) a.getArray()) {
        out.add(cell(item));
      }
      return out;
    }
    if (v instanceof Struct s) {
      return NODES.textNode(String.valueOf(s));
    }
    if (v instanceof Map<?, ?> m) {
      return NODES.textNode(String.valueOf(m));
    }
    if (v instanceof Blob b) {
      byte[] bytes = b.getBytes(1, (int) Math.min(b.length(), Integer.MAX_VALUE));
      return NODES.textNode(Base64.getEncoder().encodeToString(bytes));
    }
    if (v instanceof byte[] bytes) {
      return NODES.textNode(Base64.getEncoder().encodeToString(bytes));
    }
    return NODES.textNode(String.valueOf(v));
  }

}
