package com.orvane.studio;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.JsonNodeFactory;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.Reader;
import java.math.BigDecimal;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.sql.Blob;
import java.sql.Clob;
import java.sql.Connection;
import java.sql.Driver;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Timestamp;
import java.sql.Types;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetDateTime;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.Base64;
import java.util.Iterator;
import java.util.Map;
import java.util.Properties;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The program's database client for the sources it reaches only through their vendors' JDBC
 * drivers. One long-lived process: each standard input line is a request with an id, each
 * standard output line the reply carrying that id. A session is one JDBC connection; its requests
 * run in order on a thread of its own, so sessions overlap, and a cancel is acted on at once.
 * Logins arrive only on the pipe; they are never logged and are masked out of every message.
 */
public final class JdbcHelper {
  private static final JsonNodeFactory NODES = JsonNodeFactory.instance;
  private static final DateTimeFormatter STAMP = DateTimeFormatter.ofPattern("yyyy-MM-dd HH:mm:ss.SSSSSSSSS");

  private final Redactor redactor = new Redactor();
  private final Map<Long, Session> sessions = new ConcurrentHashMap<>();
  private final ExecutorService opens = Executors.newCachedThreadPool(daemon("jdbc-open"));
  private final AtomicLong nextSession = new AtomicLong(1);

  private JdbcHelper() {}

  public static void main(String[] args) throws Exception {
    JdbcHelper helper = new JdbcHelper();
    RunnerSupport.start(helper.redactor);
    helper.serve(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    // The program closed the pipe: every connection goes with the process.
    Runtime.getRuntime().halt(0);
  }

  private static java.util.concurrent.ThreadFactory daemon(String name) {
    return r -> {
      Thread t = new Thread(r, name);
      t.setDaemon(true);
      return t;
    };
  }

  private void serve(Reader in) throws Exception {
    BufferedReader lines = new BufferedReader(in, 1 << 16);
    String line;
    while ((line = lines.readLine()) != null) {
      if (line.isBlank()) {
        continue;
      }
      ObjectNode req;
      try {
        req = (ObjectNode) RunnerSupport.json().readTree(line);
      } catch (Exception e) {
        continue;
      }
      dispatch(req);
    }
  }

  private void dispatch(ObjectNode req) {
    long id = req.path("id").asLong();
    String op = req.path("op").asText();
    if (op.equals("open")) {
      opens.execute(() -> answer(id, () -> open(req)));
      return;
    }
    Session s = sessions.get(req.path("session").asLong());
    if (s == null) {
      fail(id, new SQLException("no such session"));
      return;
    }
    if (op.equals("cancel")) {
      s.cancel();
      return;
    }
    s.worker.execute(() -> answer(id, () -> s.handle(op, req)));
  }

  interface Work {
    ObjectNode run() throws Exception;
  }

  private void answer(long id, Work work) {
    ObjectNode reply;
    try {
      reply = work.run();
      reply.put("ok", true);
    } catch (Throwable t) {
      fail(id, t);
      return;
    }
    reply.put("id", id);
    send(reply);
  }

  private void fail(long id, Throwable t) {
    ObjectNode reply = NODES.objectNode();
    reply.put("id", id);
    reply.put("ok", false);
    SQLException sql = RunnerSupport.find(t, SQLException.class);
    String message = sql != null ? sql.getMessage() : RunnerSupport.message(t);
    reply.put("error", redactor.redact(message == null ? t.toString() : message));
    if (sql != null) {
      if (sql.getSQLState() != null) {
        reply.put("sqlState", sql.getSQLState());
      }
      reply.put("vendorCode", sql.getErrorCode());
    }
    send(reply);
  }

  private synchronized void send(ObjectNode reply) {
    try {
      RunnerSupport.printLine(RunnerSupport.json().writeValueAsString(reply));
    } catch (Exception e) {
      RunnerSupport.printLine("{\"id\":" + reply.path("id").asLong() + ",\"ok\":false,\"error\":\"reply not written\"}");
    }
  }

  private ObjectNode open(ObjectNode req) throws Exception {
    String url = req.path("url").asText();
    String driverClass = req.path("driver").asText();
    String user = req.path("user").asText();
    String password = req.path("password").asText();
    if (!password.isEmpty()) {
      redactor.add(password);
    }
    Properties props = new Properties();
    Iterator<Map.Entry<String, JsonNode>> fields = req.path("properties").fields();
    while (fields.hasNext()) {
      Map.Entry<String, JsonNode> f = fields.next();
      props.setProperty(f.getKey(), f.getValue().asText());
      if (Redactor.isCredentialKey(f.getKey())) {
        redactor.add(f.getValue().asText());
      }
    }
    if (!user.isEmpty()) {
      props.setProperty("user", user);
    }
    if (!password.isEmpty()) {
      props.setProperty("password", password);
    }
    String key = req.path("privateKey").asText();
    if (!key.isEmpty()) {
      // The key arrives as PKCS#8 bytes and reaches the driver only as its key object.
      byte[] der = Base64.getDecoder().decode(key);
      props.put("privateKey", java.security.KeyFactory.getInstance("RSA")
          .generatePrivate(new java.security.spec.PKCS8EncodedKeySpec(der)));
      java.util.Arrays.fill(der, (byte) 0);
    }
    int loginTimeout = req.path("loginTimeout").asInt(30);
    Driver driver;
    try {
      driver = (Driver) Class.forName(driverClass).getDeclaredConstructor().newInstance();
    } catch (ClassNotFoundException e) {
      throw new SQLException("JDBC driver class " + driverClass + " not found", "08001");
    }
    Connection c;
    synchronized (DriverManager.class) {
      DriverManager.setLoginTimeout(Math.max(1, loginTimeout));
    }
    c = driver.connect(url, props);
    if (c == null) {
      throw new SQLException("the JDBC driver " + driverClass + " does not accept the address", "08001");
    }
    long id = nextSession.getAndIncrement();
    Session s = new Session(id, c, req.path("readOnly").asBoolean(false));
    sessions.put(id, s);
    ObjectNode reply = NODES.objectNode();
    reply.put("session", id);
    return reply;
  }

  /** One connection, its open statement and its cursor. */
  private final class Session {
    final long id;
    final Connection conn;
    final boolean readOnlyHandle;
    final ExecutorService worker;
    volatile Statement running;
    ResultSet cursor;
    Statement cursorStatement;
    int columnCount;
    int[] kinds;
    boolean readOnlyRun;

    Session(long id, Connection conn, boolean readOnly) {
      this.id = id;
      this.conn = conn;
      this.readOnlyHandle = readOnly;
      this.worker = Executors.newSingleThreadExecutor(daemon("jdbc-session-" + id));
    }

    void cancel() {
      Statement st = running;
      if (st != null) {
        try {
          st.cancel();
        } catch (Exception ignored) {
          // The statement ended meanwhile.
        }
      }
    }

    ObjectNode handle(String op, ObjectNode req) throws Exception {
      switch (op) {
        case "query":
          return query(req);
        case "next":
          return page(req.path("page").asInt(512));
        case "end":
          endCursor();
          return NODES.objectNode();
        case "exec":
          return exec(req);
        case "describe":
          return describe(req);
        case "ping":
          return ping(req);
        case "begin":
          conn.setAutoCommit(false);
          if (req.path("readOnly").asBoolean(false)) {
            conn.setReadOnly(true);
          }
          return NODES.objectNode();
        case "commit":
          conn.commit();
          resetTransaction();
          return NODES.objectNode();
        case "rollback":
          conn.rollback();
          resetTransaction();
          return NODES.objectNode();
        case "close":
          close();
          return NODES.objectNode();
        default:
          throw new SQLException("unknown request " + op);
      }
    }

    private void resetTransaction() throws SQLException {
      if (conn.isReadOnly()) {
        conn.setReadOnly(false);
      }
      conn.setAutoCommit(true);
    }

    private ObjectNode ping(ObjectNode req) throws SQLException {
      int seconds = Math.max(1, (int) Math.ceil(req.path("timeoutMs").asLong(5000) / 1000.0));
      if (!conn.isValid(seconds)) {
        throw new SQLException("the connection is no longer valid", "08003");
      }
      return NODES.objectNode();
    }

    private PreparedStatement prepare(ObjectNode req) throws SQLException {
      PreparedStatement st = conn.prepareStatement(req.path("sql").asText());
      long timeoutMs = req.path("timeoutMs").asLong(0);
      if (timeoutMs > 0) {
        st.setQueryTimeout((int) Math.max(1, Math.ceil(timeoutMs / 1000.0)));
      }
      bind(st, req.path("args"));
      return st;
    }

    private ObjectNode query(ObjectNode req) throws Exception {
      endCursor();
      boolean readOnly = readOnlyHandle || req.path("readOnly").asBoolean(false);
      if (readOnly) {
        conn.setAutoCommit(false);
        conn.setReadOnly(true);
        readOnlyRun = true;
      }
      PreparedStatement st = null;
      try {
        st = prepare(req);
        if (readOnly) {
          ResultSetMetaData described = null;
          boolean answered = true;
          try {
            described = st.getMetaData();
          } catch (SQLException e) {
            // Some drivers describe only after running; the read-only transaction still holds.
            answered = false;
          }
          if (answered && described == null) {
            throw new SQLException("a read-only run takes one query that returns rows", "42000");
          }
        }
        int page = req.path("page").asInt(128);
        st.setFetchSize(Math.max(page, 128));
        running = st;
        ResultSet rs;
        try {
          rs = st.executeQuery();
        } finally {
          running = null;
        }
        cursorStatement = st;
        cursor = rs;
        ResultSetMetaData md = rs.getMetaData();
        columnCount = md.getColumnCount();
        kinds = new int[columnCount];
        ObjectNode reply = NODES.objectNode();
        reply.set("columns", columns(md));
        for (int i = 0; i < columnCount; i++) {
          kinds[i] = md.getColumnType(i + 1);
        }
        ObjectNode rows = page(page);
        reply.setAll(rows);
        return reply;
      } catch (Exception e) {
        if (st != null && cursorStatement != st) {
          closeQuietly(st);
        }
        endCursor();
        throw e;
      }
    }

    private ObjectNode page(int size) throws SQLException {
      ObjectNode reply = NODES.objectNode();
      ArrayNode rows = reply.putArray("rows");
      if (cursor == null) {
        reply.put("done", true);
        return reply;
      }
      boolean done = false;
      running = cursorStatement;
      try {
        for (int n = 0; n < size; n++) {
          if (!cursor.next()) {
            done = true;
            break;
          }
          ArrayNode row = rows.addArray();
          for (int i = 1; i <= columnCount; i++) {
            row.add(cell(cursor, i, kinds[i - 1]));
          }
        }
      } finally {
        running = null;
      }
      reply.put("done", done);
      if (done) {
        endCursor();
      }
      return reply;
    }

    private void endCursor() {
      if (cursor != null) {
        closeQuietly(cursor);
        cursor = null;
      }
      if (cursorStatement != null) {
        closeQuietly(cursorStatement);
        cursorStatement = null;
      }
      if (readOnlyRun) {
        readOnlyRun = false;
        try {
          conn.rollback();
          resetTransaction();
        } catch (SQLException ignored) {
          // A broken connection shows on its next request.
        }
      }
    }

    private ObjectNode exec(ObjectNode req) throws Exception {
      endCursor();
      if (readOnlyHandle) {
        throw new SQLException("the connection is read-only", "25006");
      }
      try (PreparedStatement st = prepare(req)) {
        running = st;
        try {
          long n = st.executeLargeUpdate();
          ObjectNode reply = NODES.objectNode();
          reply.put("affected", n);
          return reply;
        } finally {
          running = null;
        }
      }
    }

    private ObjectNode describe(ObjectNode req) throws SQLException {
      try (PreparedStatement st = conn.prepareStatement(req.path("sql").asText())) {
        ResultSetMetaData md = st.getMetaData();
        ObjectNode reply = NODES.objectNode();
        reply.set("columns", md == null ? NODES.arrayNode() : columns(md));
        reply.put("rows", md != null);
        return reply;
      }
    }

    private void close() {
      endCursor();
      sessions.remove(id);
      try {
        conn.close();
      } catch (SQLException ignored) {
        // Closing is best effort.
      }
      worker.shutdown();
    }
  }

  private static void closeQuietly(AutoCloseable c) {
    try {
      c.close();
    } catch (Exception ignored) {
      // Already closed.
    }
  }

  static ArrayNode columns(ResultSetMetaData md) throws SQLException {
    ArrayNode out = NODES.arrayNode();
    for (int i = 1; i <= md.getColumnCount(); i++) {
      ObjectNode c = out.addObject();
      c.put("name", md.getColumnLabel(i));
      c.put("type", typeName(md, i));
      // An exact decimal's places (Db2's DECIMAL(10,2) is named "DECIMAL" alone); none for a
      // NUMBER of no fixed precision.
      int kind = md.getColumnType(i);
      if ((kind == Types.DECIMAL || kind == Types.NUMERIC) && md.getPrecision(i) > 0) {
        c.put("scale", Math.max(0, md.getScale(i)));
      }
    }
    return out;
  }

  /** The server's type name in upper case; a NUMBER of fixed precision keeps its arguments. */
  static String typeName(ResultSetMetaData md, int i) throws SQLException {
    String name = md.getColumnTypeName(i);
    name = name == null ? "" : name.toUpperCase(java.util.Locale.ROOT);
    if (name.equals("NUMBER")) {
      int precision = md.getPrecision(i);
      if (precision > 0) {
        return "NUMBER(" + precision + "," + Math.max(0, md.getScale(i)) + ")";
      }
    }
    return name;
  }

  static JsonNode cell(ResultSet rs, int i, int kind) throws SQLException {
    Object v;
    switch (kind) {
      case Types.DATE:
      case Types.TIMESTAMP:
        Timestamp ts = rs.getTimestamp(i);
        return ts == null ? NODES.nullNode() : stamp(ts.toLocalDateTime());
      case Types.TIMESTAMP_WITH_TIMEZONE:
        try {
          OffsetDateTime odt = rs.getObject(i, OffsetDateTime.class);
          return odt == null ? NODES.nullNode() : stamp(odt.withOffsetSameInstant(ZoneOffset.UTC).toLocalDateTime());
        } catch (SQLException e) {
          v = rs.getObject(i);
        }
        break;
      case Types.TIME:
        v = rs.getString(i);
        break;
      case Types.BLOB:
        Blob b = rs.getBlob(i);
        return b == null ? NODES.nullNode() : bytes(b.getBytes(1, (int) Math.min(b.length(), Integer.MAX_VALUE)));
      case Types.CLOB:
      case Types.NCLOB:
        Clob c = rs.getClob(i);
        return c == null ? NODES.nullNode() : NODES.textNode(c.getSubString(1, (int) Math.min(c.length(), Integer.MAX_VALUE)));
      default:
        v = rs.getObject(i);
    }
    if (v == null) {
      return NODES.nullNode();
    }
    if (v instanceof Boolean bool) {
      return NODES.booleanNode(bool);
    }
    if (v instanceof Long || v instanceof Integer || v instanceof Short || v instanceof Byte) {
      return NODES.numberNode(((Number) v).longValue());
    }
    if (v instanceof Double || v instanceof Float) {
      double d = ((Number) v).doubleValue();
      if (Double.isFinite(d)) {
        return NODES.numberNode(d);
      }
      ObjectNode o = NODES.objectNode();
      o.put("double", Double.toString(d));
      return o;
    }
    if (v instanceof BigDecimal dec) {
      return NODES.textNode(dec.toPlainString());
    }
    if (v instanceof BigInteger big) {
      return NODES.textNode(big.toString());
    }
    if (v instanceof byte[] raw) {
      return bytes(raw);
    }
    if (v instanceof Timestamp t) {
      return stamp(t.toLocalDateTime());
    }
    if (v instanceof java.sql.Date d) {
      return stamp(d.toLocalDate().atStartOfDay());
    }
    if (v instanceof LocalDateTime ldt) {
      return stamp(ldt);
    }
    if (v instanceof LocalDate ld) {
      return stamp(ld.atStartOfDay());
    }
    if (v instanceof LocalTime lt) {
      return NODES.textNode(lt.toString());
    }
    if (v instanceof OffsetDateTime odt) {
      return stamp(odt.withOffsetSameInstant(ZoneOffset.UTC).toLocalDateTime());
    }
    if (v instanceof Blob b) {
      return bytes(b.getBytes(1, (int) Math.min(b.length(), Integer.MAX_VALUE)));
    }
    if (v instanceof Clob c) {
      return NODES.textNode(c.getSubString(1, (int) Math.min(c.length(), Integer.MAX_VALUE)));
    }
    if (v instanceof java.sql.SQLXML x) {
      return NODES.textNode(x.getString());
    }
    return NODES.textNode(String.valueOf(v));
  }

  private static ObjectNode stamp(LocalDateTime t) {
    ObjectNode o = NODES.objectNode();
    o.put("ts", t.format(STAMP));
    return o;
  }

  private static ObjectNode bytes(byte[] b) {
    ObjectNode o = NODES.objectNode();
    o.put("bytes", Base64.getEncoder().encodeToString(b));
    return o;
  }

  /** Arguments as the program typed them: null, booleans, integers, doubles, texts, bytes, stamps. */
  static void bind(PreparedStatement st, JsonNode args) throws SQLException {
    int i = 1;
    for (JsonNode a : args) {
      if (a.isNull()) {
        st.setNull(i, Types.NULL);
      } else if (a.isBoolean()) {
        st.setBoolean(i, a.asBoolean());
      } else if (a.isIntegralNumber()) {
        st.setLong(i, a.asLong());
      } else if (a.isNumber()) {
        st.setDouble(i, a.asDouble());
      } else if (a.isTextual()) {
        st.setString(i, a.asText());
      } else if (a.has("bytes")) {
        st.setBytes(i, Base64.getDecoder().decode(a.get("bytes").asText()));
      } else if (a.has("ts")) {
        st.setTimestamp(i, Timestamp.valueOf(LocalDateTime.parse(a.get("ts").asText(), STAMP)));
      } else if (a.has("double")) {
        st.setDouble(i, Double.parseDouble(a.get("double").asText()));
      } else {
        st.setNull(i, Types.NULL);
      }
      i++;
    }
  }
}
