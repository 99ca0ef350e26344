package com.orvane.studio;

import com.fasterxml.jackson.databind.node.ObjectNode;
import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.sql.Driver;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;
import java.util.Set;

/**
 * Db2 metadata over JDBC DatabaseMetaData, one request per process: the request (operation, JDBC
 * address, driver, login, schema, table) arrives on standard input, the answer is one JSON line on
 * standard output, diagnostics go to standard error. Spatial layers come from DB2GSE's catalogue.
 */
public final class Db2MetadataRunner {
  private static final Set<String> SYSTEM_SCHEMAS = Set.of("SYSIBM", "SYSCAT", "SYSSTAT", "SYSFUN",
      "SYSPROC", "SYSIBMADM", "SYSTOOLS", "SQLJ", "NULLID", "SYSPUBLIC", "SYS", "SYSIBMINTERNAL",
      "SYSIBMTS", "SYSIBMACC", "IBMCONSOLE", "INFORMATION_SCHEMA", "PG_CATALOG");

  private Db2MetadataRunner() {}

  public static void main(String[] args) {
    Redactor redactor = new Redactor();
    RunnerSupport.start(redactor);
    Map<String, Object> reply = new LinkedHashMap<>();
    List<String> debug = new ArrayList<>();
    try {
      ObjectNode req = RunnerSupport.readRequest(args);
      String password = RunnerSupport.text(req, "password");
      if (!password.isEmpty()) {
        redactor.add(password);
      }
      try (Connection c = connect(req)) {
        answer(c, req, reply, debug);
      }
      reply.put("ok", true);
    } catch (Throwable t) {
      reply.clear();
      reply.put("ok", false);
      reply.put("error", RunnerSupport.message(t));
    }
    reply.put("debug", debug);
    RunnerSupport.reply(reply, redactor);
    System.exit(0);
  }

  private static Connection connect(ObjectNode req) throws Exception {
    String driverClass = RunnerSupport.text(req, "jdbcDriver");
    Driver driver = (Driver) Class.forName(driverClass).getDeclaredConstructor().newInstance();
    Properties props = new Properties();
    props.setProperty("user", RunnerSupport.text(req, "username"));
    props.setProperty("password", RunnerSupport.text(req, "password"));
    DriverManager.setLoginTimeout(30);
    Connection c = driver.connect(RunnerSupport.text(req, "jdbcUrl"), props);
    if (c == null) {
      throw new SQLException("the JDBC driver does not accept the address");
    }
    c.setReadOnly(true);
    return c;
  }

  private static String pattern(String name) {
    return name == null || name.isEmpty() ? null : name;
  }

  static void answer(Connection c, ObjectNode req, Map<String, Object> reply, List<String> debug) throws SQLException {
    DatabaseMetaData md = c.getMetaData();
    String op = RunnerSupport.text(req, "op");
    String schema = RunnerSupport.text(req, "schema");
    String table = RunnerSupport.text(req, "table");
    boolean showSystem = req.path("showSystemSchemas").asBoolean(false);
    reply.put("source", "jdbc-metadata");
    reply.put("driverName", md.getDriverName());
    switch (op) {
      case "diagnose": {
        reply.put("currentUser", md.getUserName());
        String current = c.getSchema();
        reply.put("currentSchema", current == null ? "" : current.trim());
        reply.put("databaseProductVersion", md.getDatabaseProductVersion());
        List<Map<String, Object>> schemas = schemas(md, showSystem);
        int tables = 0;
        for (Map<String, Object> s : schemas) {
          tables += tables(md, (String) s.get("name")).size();
        }
        reply.put("schemas", schemas);
        reply.put("schemaCount", schemas.size());
        reply.put("tableCount", tables);
        break;
      }
      case "schemas":
        reply.put("schemas", schemas(md, showSystem));
        break;
      case "tables":
        reply.put("tables", tables(md, schema));
        break;
      case "columns":
        reply.put("columns", columns(md, schema, table));
        break;
      case "primaryKeys":
        reply.put("primaryKeys", primaryKeys(md, schema, table));
        break;
      case "foreignKeys":
        reply.put("foreignKeys", foreignKeys(md, schema, table));
        break;
      case "geometryLayers":
        reply.put("layers", layers(c, debug));
        reply.put("source", "DB2GSE.ST_GEOMETRY_COLUMNS");
        break;
      default:
        throw new SQLException("unknown operation " + op);
    }
  }

  static List<Map<String, Object>> schemas(DatabaseMetaData md, boolean showSystem) throws SQLException {
    Set<String> names = new LinkedHashSet<>();
    try (ResultSet rs = md.getSchemas()) {
      while (rs.next()) {
        String name = rs.getString("TABLE_SCHEM");
        if (name == null || name.isBlank()) {
          continue;
        }
        name = name.trim();
        if (!showSystem && (SYSTEM_SCHEMAS.contains(name.toUpperCase(Locale.ROOT)) || name.toLowerCase(Locale.ROOT).startsWith("pg_"))) {
          continue;
        }
        names.add(name);
      }
    }
    List<Map<String, Object>> out = new ArrayList<>();
    for (String n : names) {
      out.add(Map.of("name", n));
    }
    return out;
  }

  static List<Map<String, Object>> tables(DatabaseMetaData md, String schema) throws SQLException {
    List<Map<String, Object>> out = new ArrayList<>();
    try (ResultSet rs = md.getTables(null, pattern(schema), "%", new String[] {"TABLE", "VIEW", "MATERIALIZED QUERY TABLE", "MATERIALIZED VIEW", "ALIAS", "SYNONYM", "NICKNAME"})) {
      while (rs.next()) {
        Map<String, Object> t = new LinkedHashMap<>();
        t.put("schema", trim(rs.getString("TABLE_SCHEM")));
        t.put("name", trim(rs.getString("TABLE_NAME")));
        t.put("type", tableType(rs.getString("TABLE_TYPE")));
        out.add(t);
      }
    }
    return out;
  }

  static String tableType(String type) {
    String t = type == null ? "" : type.trim().toUpperCase(Locale.ROOT);
    return switch (t) {
      case "VIEW" -> "view";
      case "MATERIALIZED QUERY TABLE", "MATERIALIZED VIEW" -> "materialized_view";
      case "ALIAS", "SYNONYM" -> "alias";
      case "NICKNAME" -> "nickname";
      default -> "table";
    };
  }

  static List<Map<String, Object>> columns(DatabaseMetaData md, String schema, String table) throws SQLException {
    Set<String> keys = new LinkedHashSet<>(primaryKeys(md, schema, table));
    List<Map<String, Object>> out = new ArrayList<>();
    try (ResultSet rs = md.getColumns(null, pattern(schema), table, "%")) {
      while (rs.next()) {
        String name = trim(rs.getString("COLUMN_NAME"));
        String type = trim(rs.getString("TYPE_NAME"));
        int size = rs.getInt("COLUMN_SIZE");
        boolean sized = !rs.wasNull() && size > 0;
        int scale = rs.getInt("DECIMAL_DIGITS");
        boolean scaled = !rs.wasNull() && scale > 0;
        String upper = type.toUpperCase(Locale.ROOT);
        String dataType = type;
        if (sized && (upper.contains("CHAR") || upper.equals("DECIMAL") || upper.equals("NUMERIC") || upper.equals("GRAPHIC") || upper.equals("VARGRAPHIC"))) {
          dataType = scaled ? type + "(" + size + "," + scale + ")" : type + "(" + size + ")";
        }
        boolean geometry = upper.startsWith("ST_") || upper.contains(".ST_");
        Map<String, Object> col = new LinkedHashMap<>();
        col.put("name", name);
        col.put("dataType", dataType);
        col.put("udtName", type);
        col.put("isNullable", "YES".equalsIgnoreCase(trim(rs.getString("IS_NULLABLE"))));
        col.put("isPrimaryKey", keys.contains(name));
        col.put("isGeometry", geometry);
        out.add(col);
      }
    }
    return out;
  }

  static List<String> primaryKeys(DatabaseMetaData md, String schema, String table) throws SQLException {
    Map<Integer, String> byPosition = new java.util.TreeMap<>();
    try (ResultSet rs = md.getPrimaryKeys(null, pattern(schema), table)) {
      while (rs.next()) {
        byPosition.put(rs.getInt("KEY_SEQ"), trim(rs.getString("COLUMN_NAME")));
      }
    }
    return new ArrayList<>(byPosition.values());
  }

  static List<Map<String, Object>> foreignKeys(DatabaseMetaData md, String schema, String table) throws SQLException {
    List<Map<String, Object>> out = new ArrayList<>();
    try (ResultSet rs = md.getImportedKeys(null, pattern(schema), table)) {
      while (rs.next()) {
        Map<String, Object> fk = new LinkedHashMap<>();
        fk.put("constraintName", trim(rs.getString("FK_NAME")));
        fk.put("sourceSchema", trim(rs.getString("FKTABLE_SCHEM")));
        fk.put("sourceTable", trim(rs.getString("FKTABLE_NAME")));
        fk.put("sourceColumn", trim(rs.getString("FKCOLUMN_NAME")));
        fk.put("targetSchema", trim(rs.getString("PKTABLE_SCHEM")));
        fk.put("targetTable", trim(rs.getString("PKTABLE_NAME")));
        fk.put("targetColumn", trim(rs.getString("PKCOLUMN_NAME")));
        out.add(fk);
      }
    }
    return out;
  }

  static List<Map<String, Object>> layers(Connection c, List<String> debug) throws SQLException {
    List<Map<String, Object>> out = new ArrayList<>();
    try (Statement st = c.createStatement();
        ResultSet rs = st.executeQuery("SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, TYPE_NAME, SRS_ID FROM DB2GSE.ST_GEOMETRY_COLUMNS ORDER BY TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME")) {
      while (rs.next()) {
        Map<String, Object> l = new LinkedHashMap<>();
        l.put("schema", trim(rs.getString(1)));
        l.put("table", trim(rs.getString(2)));
        l.put("geometryColumn", trim(rs.getString(3)));
        l.put("geometryType", "");
        l.put("udtName", trim(rs.getString(4)));
        int srid = rs.getInt(5);
        l.put("srid", rs.wasNull() ? 0 : srid);
        out.add(l);
      }
    }
    debug.add("geometry layers: " + out.size());
    return out;
  }

  private static String trim(String s) {
    return s == null ? "" : s.trim();
  }
}
