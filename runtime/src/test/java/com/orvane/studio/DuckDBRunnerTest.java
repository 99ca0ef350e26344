package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.SQLException;
import java.sql.Statement;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class DuckDBRunnerTest {
  @TempDir Path dir;
  Path db;

  @BeforeEach
  void makeDatabase() throws Exception {
    Path folder = Files.createDirectories(dir.resolve("data"));
    db = folder.resolve("sales.duckdb");
    Class.forName("org.duckdb.DuckDBDriver");
    try (Connection c = DriverManager.getConnection("jdbc:duckdb:" + db); Statement st = c.createStatement()) {
      st.execute("CREATE TABLE sales AS SELECT range AS id, range * 2 AS amount FROM range(10)");
    }
  }

  private ObjectNode session() {
    ObjectNode s = RunnerSupport.json().createObjectNode();
    s.put("mode", "database").put("databasePath", db.toString());
    return s;
  }

  // Each statement in a session of its own: a refused one aborts the session's transaction.
  private String refused(String sql) throws Exception {
    try (Connection c = DataConnections.openDuckDB(session())) {
      return assertThrows(SQLException.class, () -> {
        try (Statement st = c.createStatement()) {
          st.execute(sql);
        }
      }, sql).getMessage();
    }
  }

  @Test
  void theOpenedSessionIsLocked() throws Exception {
    String outside = dir.resolve("out.csv").toString();
    assertTrue(refused("COPY sales TO '" + outside + "'")
        .contains("file system operations are disabled by configuration"));
    assertTrue(refused("SELECT * FROM read_csv('/etc/hostname')")
        .contains("file system operations are disabled by configuration"));
    assertTrue(refused("SET enable_external_access = true").contains("the configuration has been locked"));
    String insert = refused("INSERT INTO sales VALUES (1, 1)");
    assertTrue(insert.contains("read-only") || insert.contains("read only"), insert);
    for (String reading : new String[] {"SUMMARIZE sales", "PRAGMA table_info('sales')"}) {
      try (Connection c = DataConnections.openDuckDB(session()); Statement st = c.createStatement()) {
        assertTrue(st.execute(reading), reading);
      }
    }
    assertTrue(!Files.exists(dir.resolve("out.csv")));
  }

  @Test
  void operationsAnswerInTheirShapes() throws Exception {
    ObjectNode columns = session();
    columns.put("op", "columns").put("schema", "main").put("table", "sales");
    JsonNode reply = DuckDBRunner.run(columns);
    assertEquals(true, reply.get("ok").asBoolean(), reply.toString());
    assertEquals("id", reply.get("columns").get(0).get("name").asText());
    assertEquals("BIGINT", reply.get("columns").get(0).get("dataType").asText());

    ObjectNode preview = session();
    preview.put("op", "preview").put("sql", "SELECT id FROM sales WHERE amount > ? ORDER BY id").put("limit", 3);
    preview.putArray("paramValues").add(10);
    reply = DuckDBRunner.run(preview);
    assertEquals("[[6],[7],[8]]", reply.get("rows").toString());
    assertEquals(true, reply.get("truncated").asBoolean());

    ObjectNode describe = session();
    describe.put("op", "describe").put("sql", "SELECT amount / 2 AS half FROM sales");
    reply = DuckDBRunner.run(describe);
    assertEquals("half", reply.get("columns").get(0).get("name").asText());
  }

  @Test
  void previewCellsReadAsTheEngineWritesTheValues() throws Exception {
    String[] values = {
        "TIME '08:30:00'", "TIME '00:00:00.5'", "TIME '23:59:59.999999'", "TIMETZ '08:30:00+02'",
        "TIMETZ '08:30:00.25-05:30'", "DATE '0001-01-01'", "DATE '1582-10-04'", "DATE '9999-12-31'",
        "DATE '0001-01-01' - 1", "TIMESTAMP '2024-01-01 12:00:00'",
        "TIMESTAMP '2024-03-10 02:30:00.25'", "TIMESTAMP '0001-01-01 00:00:00.000001'",
        "TIMESTAMP '9999-12-31 23:59:59.999999'", "TIMESTAMP '0001-01-01' - INTERVAL 1 DAY",
        "TIMESTAMP_NS '2024-03-10 02:30:00.123456789'", "TIMESTAMP_MS '2024-03-10 02:30:00.12'",
        "TIMESTAMP_S '2024-03-10 02:30:00'", "TIMESTAMPTZ '2024-03-10 07:30:00.25+00'",
        "TIMESTAMPTZ '2024-11-03 05:30:00+00'", "TIMESTAMPTZ '1582-10-04 12:00:00+00'",
        "CAST('-0.0000000001' AS DECIMAL(38,10))",
        "CAST('1234567890123456789012345678.0123456789' AS DECIMAL(38,10))",
        "CAST(1 AS DECIMAL(18,2))", "CAST('-170141183460469231731687303715884105727' AS HUGEINT)",
        "CAST('340282366920938463463374607431768211455' AS UHUGEINT)",
        "CAST('18446744073709551615' AS UBIGINT)", "CAST(-9223372036854775808 AS BIGINT)", "true",
        "CAST('123e4567-e89b-12d3-a456-426614174000' AS UUID)", "INTERVAL 1 DAY", "'text'",
    };
    StringBuilder sql = new StringBuilder("SELECT ");
    for (int i = 0; i < values.length; i++) {
      sql.append(i == 0 ? "" : ", ").append(values[i]).append(", CAST(").append(values[i]).append(" AS VARCHAR)");
    }
    ObjectNode preview = session();
    preview.put("op", "preview").put("sql", sql.toString()).put("limit", 1);
    JsonNode reply = DuckDBRunner.run(preview);
    assertEquals(true, reply.get("ok").asBoolean(), reply.toString());
    JsonNode row = reply.get("rows").get(0);
    for (int i = 0; i < values.length; i++) {
      assertEquals(row.get(2 * i + 1).asText(), row.get(2 * i).asText(), values[i]);
    }
  }

  @Test
  void dataFilesAreListedAsExternalFiles() throws Exception {
    Path csv = Files.writeString(dir.resolve("orders.csv"), "id,region\n1,north\n");
    ObjectNode tables = RunnerSupport.json().createObjectNode();
    tables.put("op", "tables").put("mode", "files").put("schema", "files");
    tables.putArray("files").addObject().put("alias", "orders").put("source", csv.toString()).put("format", "csv");
    JsonNode reply = DuckDBRunner.run(tables);
    assertEquals(true, reply.get("ok").asBoolean(), reply.toString());
    JsonNode t = reply.get("tables").get(0);
    assertEquals("orders", t.get("name").asText());
    assertEquals("EXTERNAL_FILE", t.get("type").asText());
    assertEquals("files", t.get("schema").asText());
  }

  @Test
  void failuresCarryTheRemoteSourcesHttpStatus() {
    String[][] cases = {
        {"Cannot open the DuckDB data files: HTTP Error: HTTP GET error on 'https://h/s.csv' (HTTP 401)", "401"},
        {"HTTP Error: HTTP HEAD error on 'https://h/s.parquet' (HTTP 403)", "403"},
        {"IO Error: Unable to connect to URL \"https://h/s.csv\": 404 (Not Found)", "404"},
        {"Binder Error: Referenced column \"HTTP 404\" not found", ""},
        {"Catalog Error: Table with name s does not exist!", ""},
    };
    for (String[] c : cases) {
      JsonNode reply = DuckDBRunner.failure(c[0]);
      assertEquals(false, reply.get("ok").asBoolean());
      assertEquals(c[0], reply.get("error").asText());
      assertEquals(c[1], reply.has("httpStatus") ? reply.get("httpStatus").asText() : "", c[0]);
    }
  }
}
