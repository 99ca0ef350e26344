package com.orvane.studio;

import java.nio.charset.StandardCharsets;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.ArrayList;
import java.util.Base64;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

import com.fasterxml.jackson.databind.JsonNode;

/**
 * Opens the preview's database connection: a JDBC address with its driver and login, or a DuckDB
 * session (a database file, or data files read through views). Previews only read, so every
 * connection is made read-only where the driver allows it.
 */
final class DataConnections {
  /** A connection that could not be made, with a message a user can act on. */
  static final class ConnectFailure extends Exception {
    private static final long serialVersionUID = 1L;

    ConnectFailure(String message, Throwable cause) {
      super(message, cause);
    }
  }

  private static final int LOGIN_TIMEOUT_SECONDS = 30;

  private DataConnections() {}

  static Connection openJdbc(String url, String driverClass, String username, String password,
      JsonNode extraProperties) throws ConnectFailure {
    loadDriver(driverClass);
    Properties props = new Properties();
    if (!username.isEmpty()) {
      props.setProperty("user", username);
    }
    if (!password.isEmpty()) {
      props.setProperty("password", password);
    }
    if (extraProperties != null && extraProperties.isObject()) {
      Iterator<Map.Entry<String, JsonNode>> it = extraProperties.fields();
      while (it.hasNext()) {
        Map.Entry<String, JsonNode> e = it.next();
        if (!e.getValue().isNull()) {
          props.setProperty(e.getKey(), e.getValue().asText());
        }
      }
    }
    String lower = url.toLowerCase(Locale.ROOT);
    if (lower.startsWith("jdbc:sqlite:")) {
      // SQLITE_OPEN_READONLY: no writes, and a missing file is an error instead of a new database.
      props.setProperty("open_mode", "1");
    } else if (lower.startsWith("jdbc:duckdb:") && !isMemoryDuckDB(url)) {
      props.setProperty("duckdb.read_only", "true");
    }
    Connection c = connect(url, props);
    readOnly(c);
    // SQLite's dates are read by the report extension, as wherever a report fills.
    return GuardedConnection.wrap(c, SqlStatements.dialectOf(url));
  }

  /**
   * Opens a DuckDB session locked before any user SQL runs: the database file read-only,
   * extensions never installed or loaded on their own (httpfs only from the runtime's file, with
   * its signature checked), the data-file views, file access limited to the database's folder or
   * exactly the listed sources, external access off and the configuration locked, so a report
   * query can neither write files nor change settings.
   */
  static Connection openDuckDB(JsonNode session) throws ConnectFailure {
    String mode = RunnerSupport.text(session, "mode").strip().toLowerCase(Locale.ROOT);
    if (!mode.equals("files")) {
      String path = RunnerSupport.text(session, "databasePath").strip();
      if (path.isEmpty()) {
        throw new ConnectFailure("The DuckDB connection names no database file", null);
      }
      Properties props = new Properties();
      props.setProperty("duckdb.read_only", "true");
      Connection c = connectDuckDB("jdbc:duckdb:" + path, props);
      try {
        lockDuckDB(c, "SET allowed_directories = [" + literal(folderOf(path)) + "]");
      } catch (SQLException e) {
        close(c);
        throw new ConnectFailure("Cannot open the DuckDB database: " + sqlMessage(e), e);
      }
      readOnly(c);
      return GuardedConnection.wrap(c, SqlStatements.Dialect.OTHER);
    }
    Connection c = connectDuckDB("jdbc:duckdb:", new Properties());
    try (Statement st = c.createStatement()) {
      st.execute("SET autoinstall_known_extensions = false");
      st.execute("SET autoload_known_extensions = false");
      List<JsonNode> files = new ArrayList<>();
      JsonNode list = session.get("files");
      if (list != null && list.isArray()) {
        list.forEach(files::add);
      }
      boolean remote = files.stream().anyMatch(f -> isRemote(RunnerSupport.text(f, "source")));
      if (remote) {
        String ext = RunnerSupport.text(session, "httpfsExtensionPath").strip();
        if (!ext.isEmpty()) {
          st.execute("LOAD " + literal(ext));
        }
        String secret = httpSecret(session);
        if (secret != null) {
          st.execute(secret);
        }
      }
      StringBuilder allowed = new StringBuilder();
      for (JsonNode f : files) {
        String alias = RunnerSupport.text(f, "alias").strip();
        String source = RunnerSupport.text(f, "source").strip();
        if (alias.isEmpty() || source.isEmpty()) {
          continue;
        }
        st.execute("CREATE VIEW " + identifier(alias) + " AS SELECT * FROM "
            + reader(RunnerSupport.text(f, "format"), source));
        if (allowed.length() > 0) {
          allowed.append(", ");
        }
        allowed.append(literal(source));
      }
      lockDuckDB(c, "SET allowed_paths = [" + allowed + "]");
    } catch (SQLException e) {
      close(c);
      throw new ConnectFailure("Cannot open the DuckDB data files: " + sqlMessage(e), e);
    }
    return GuardedConnection.wrap(c, SqlStatements.Dialect.OTHER);
  }

  /** The locks, in order; after the last one no setting can change again. */
  private static void lockDuckDB(Connection c, String allowedAccess) throws SQLException {
    String[] steps = {
      "SET autoinstall_known_extensions = false",
      "SET autoload_known_extensions = false",
      allowedAccess,
      "SET enable_external_access = false",
      "SET lock_configuration = true",
    };
    for (String step : steps) {
      try (Statement st = c.createStatement()) {
        st.execute(step);
      }
    }
  }

  private static String folderOf(String path) {
    java.nio.file.Path parent = java.nio.file.Path.of(path).toAbsolutePath().normalize().getParent();
    return parent == null ? "/" : parent.toString();
  }

  /** The HTTP secret for remote files, or null for none. */
  static String httpSecret(JsonNode session) {
    String auth = RunnerSupport.text(session, "authType").strip().toLowerCase(Locale.ROOT);
    String user = RunnerSupport.text(session, "username");
    String password = RunnerSupport.text(session, "password");
    Map<String, String> headers = new LinkedHashMap<>();
    switch (auth) {
      case "basic":
        headers.put("Authorization", "Basic " + basicToken(user, password));
        break;
      case "bearer":
        if (password.isEmpty()) {
          return null;
        }
        headers.put("Authorization", "Bearer " + password);
        break;
      case "headers":
        headers.putAll(headerValues(session));
        break;
      default:
        return null;
    }
    if (headers.isEmpty()) {
      return null;
    }
    StringBuilder map = new StringBuilder();
    for (Map.Entry<String, String> e : headers.entrySet()) {
      if (map.length() > 0) {
        map.append(", ");
      }
      map.append(literal(e.getKey())).append(": ").append(literal(e.getValue()));
    }
    return "CREATE SECRET orvane_http (TYPE http, EXTRA_HTTP_HEADERS MAP {" + map + "})";
  }

  static String basicToken(String user, String password) {
    return Base64.getEncoder().encodeToString((user + ":" + password).getBytes(StandardCharsets.UTF_8));
  }

  /** Header authentication: the password holds a JSON object of header name to value. */
  static Map<String, String> headerValues(JsonNode session) {
    Map<String, String> out = new LinkedHashMap<>();
    JsonNode values;
    try {
      values = RunnerSupport.json().readTree(RunnerSupport.text(session, "password"));
    } catch (Exception e) {
      return out;
    }
    if (values == null || !values.isObject()) {
      return out;
    }
    List<String> allowed = null;
    JsonNode keys = session.get("httpHeaderKeys");
    if (keys != null && keys.isArray()) {
      allowed = new ArrayList<>();
      for (JsonNode k : keys) {
        allowed.add(k.asText().strip().toLowerCase(Locale.ROOT));
      }
    }
    Iterator<Map.Entry<String, JsonNode>> it = values.fields();
    while (it.hasNext()) {
      Map.Entry<String, JsonNode> e = it.next();
      String name = e.getKey().strip();
      String value = e.getValue().isNull() ? "" : e.getValue().asText();
      if (name.isEmpty() || value.isBlank()) {
        continue;
      }
      if (allowed != null && !allowed.contains(name.toLowerCase(Locale.ROOT))) {
        continue;
      }
      out.put(name, value);
    }
    return out;
  }

  static String reader(String format, String source) {
    String f = format == null ? "" : format.strip().toLowerCase(Locale.ROOT);
    if (f.isEmpty() || f.equals("auto")) {
      f = formatOf(source);
    }
    switch (f) {
      case "csv", "tsv", "txt":
        return "read_csv_auto(" + literal(source) + ")";
      case "parquet", "parq":
        return "read_parquet(" + literal(source) + ")";
      case "json", "jsonl", "ndjson":
        return "read_json_auto(" + literal(source) + ")";
      default:
        return literal(source);
    }
  }

  private static String formatOf(String source) {
    String s = source.toLowerCase(Locale.ROOT);
    int cut = s.indexOf('?');
    if (cut >= 0) {
      s = s.substring(0, cut);
    }
    cut = s.indexOf('#');
    if (cut >= 0) {
      s = s.substring(0, cut);
    }
    if (s.endsWith(".gz")) {
      s = s.substring(0, s.length() - 3);
    }
    int dot = s.lastIndexOf('.');
    int slash = Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
    return dot > slash ? s.substring(dot + 1) : "";
  }

  static boolean isRemote(String source) {
    String s = source.strip().toLowerCase(Locale.ROOT);
    return s.startsWith("http://") || s.startsWith("https://") || s.startsWith("s3://")
        || s.startsWith("gs://") || s.startsWith("gcs://") || s.startsWith("az://") || s.startsWith("r2://");
  }

  static String literal(String s) {
    return "'" + s.replace("'", "''") + "'";
  }

  static String identifier(String s) {
    return "\"" + s.replace("\"", "\"\"") + "\"";
  }

  static String sqlMessage(Throwable t) {
    SQLException last = null;
    for (Throwable cur = t; cur != null; cur = cur.getCause() == cur ? null : cur.getCause()) {
      if (cur instanceof SQLException s) {
        last = s;
      }
    }
    return RunnerSupport.message(last != null ? last : t);
  }

  static void close(Connection c) {
    if (c == null) {
      return;
    }
    try {
      if (!c.getAutoCommit()) {
        c.rollback();
      }
    } catch (SQLException e) {
      // closing anyway
    }
    try {
      c.close();
    } catch (SQLException e) {
      // nothing more to do
    }
  }

  private static boolean isMemoryDuckDB(String url) {
    String rest = url.substring("jdbc:duckdb:".length()).strip();
    return rest.isEmpty() || rest.startsWith(":memory:");
  }

  private static void loadDriver(String driverClass) throws ConnectFailure {
    if (driverClass == null || driverClass.isBlank()) {
      return;
    }
    try {
      Class.forName(driverClass.strip());
    } catch (ClassNotFoundException | LinkageError e) {
      throw new ConnectFailure("The JDBC driver " + driverClass.strip() + " is not in the report runtime", e);
    }
  }

  /**
   * The DuckDB driver itself: asking DriverManager would first load every driver of the runtime,
   * about a second of each short-lived runner process.
   */
  private static Connection connectDuckDB(String url, Properties props) throws ConnectFailure {
    // Results stream in chunks, so a preview of the first rows never holds the whole table.
    props.setProperty("jdbc_stream_results", "true");
    try {
      java.sql.Driver driver = (java.sql.Driver) Class.forName("org.duckdb.DuckDBDriver")
          .getDeclaredConstructor().newInstance();
      Connection c = driver.connect(url, props);
      if (c == null) {
        throw new ConnectFailure("No JDBC driver accepts the address " + url, null);
      }
      return c;
    } catch (SQLException e) {
      throw new ConnectFailure("Cannot connect to the database: " + sqlMessage(e), e);
    } catch (ReflectiveOperationException | LinkageError e) {
      throw new ConnectFailure("The JDBC driver org.duckdb.DuckDBDriver is not in the report runtime", e);
    }
  }

  private static Connection connect(String url, Properties props) throws ConnectFailure {
    int left = Deadline.statementSeconds();
    int limit = left > 0 ? Math.min(LOGIN_TIMEOUT_SECONDS, left) : LOGIN_TIMEOUT_SECONDS;
    DriverManager.setLoginTimeout(limit);
    // Not every driver keeps to the login limit (PostgreSQL's ignores it), so the wait is ours.
    FutureTask<Connection> task = new FutureTask<>(() -> DriverManager.getConnection(url, props));
    Thread t = new Thread(task, "orvane-connect");
    t.setDaemon(true);
    t.start();
    Connection c;
    try {
      c = task.get(limit, TimeUnit.SECONDS);
    } catch (TimeoutException e) {
      task.cancel(true);
      throw new ConnectFailure("Cannot connect to the database: no answer within " + limit + " s", e);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw new ConnectFailure("Cannot connect to the database: interrupted", e);
    } catch (ExecutionException e) {
      Throwable cause = e.getCause();
      if (cause instanceof SQLException sql) {
        throw new ConnectFailure("Cannot connect to the database: " + sqlMessage(sql), sql);
      }
      throw new ConnectFailure("Cannot connect to the database: " + RunnerSupport.message(cause), cause);
    }
    if (c == null) {
      throw new ConnectFailure("No JDBC driver accepts the address " + url, null);
    }
    return c;
  }

  private static void readOnly(Connection c) {
    try {
      c.setAutoCommit(false);
    } catch (SQLException | RuntimeException e) {
      // some drivers only run in auto-commit
    }
    try {
      c.setReadOnly(true);
    } catch (SQLException | RuntimeException e) {
      // drivers without the flag (or that set it at open) are read-only by their open mode
    }
  }
}
