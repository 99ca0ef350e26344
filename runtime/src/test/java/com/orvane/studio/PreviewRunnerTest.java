package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.Map;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;

import net.sf.jasperreports.engine.JRException;
import net.sf.jasperreports.engine.JRResultSetDataSource;
import net.sf.jasperreports.engine.JRRuntimeException;

class PreviewRunnerTest {
  @TempDir
  Path dir;

  private ObjectNode request(Path jasper) {
    ObjectNode r = RunnerSupport.json().createObjectNode();
    r.put("jasper", jasper.toString());
    r.put("pdf", dir.resolve("work/preview-1.pdf").toString());
    r.putObject("parameters");
    return r;
  }

  private static void param(ObjectNode request, String name, String type, String value) {
    ObjectNode p = ((ObjectNode) request.get("parameters")).putObject(name);
    p.put("type", type);
    p.put("value", value);
  }

  private static ArrayNode threeRows(ObjectNode request) {
    ArrayNode rows = request.putArray("collectionData");
    String[][] data = {{"Apple", "3", "2024-03-01"}, {"Banana", "5", "2024-03-02"}, {"Cherry", "7", "2024-03-03"}};
    for (String[] d : data) {
      ObjectNode row = rows.addObject();
      row.put("name", d[0]);
      row.put("qty", Integer.parseInt(d[1]));
      row.put("sold_on", d[2]);
    }
    return rows;
  }

  @Test
  void fillsFromCollectionRows() throws Exception {
    Path jasper = Fixtures.compiled(dir, "items-collection.jrxml", null, null);
    ObjectNode request = request(jasper);
    param(request, "Region", "Text", "West");
    threeRows(request);
    Map<String, Object> reply = PreviewRunner.preview(request);
    assertEquals(true, reply.get("ok"), reply.toString());
    assertEquals(1, reply.get("pages"));
    String text = Fixtures.pdfText(dir.resolve("work/preview-1.pdf"));
    for (String want : new String[] {"Items report", "Apple qty 3 on 2024-03-01", "Banana qty 5 on 2024-03-02",
        "Cherry qty 7 on 2024-03-03", "Total 15 in West"}) {
      assertTrue(text.contains(want), want + " not in " + text);
    }
  }

  @Test
  void rowsReachADesignWithoutQueryAndTheOptionalModulesRender() throws Exception {
    Path jasper = Fixtures.compiled(dir, "components.jrxml", null, null);
    ObjectNode request = request(jasper);
    request.putArray("collectionData").addObject().put("any", 1);
    Map<String, Object> reply = PreviewRunner.preview(request);
    assertEquals(true, reply.get("ok"), reply.toString());
    assertEquals(1, reply.get("pages"));
    assertTrue(Fixtures.pdfText(dir.resolve("work/preview-1.pdf")).contains("functions ok 42"));
  }

  @Test
  void emptyRowsGiveNoPages() throws Exception {
    Path jasper = Fixtures.compiled(dir, "items-collection.jrxml", null, null);
    ObjectNode request = request(jasper);
    request.putArray("collectionData");
    Map<String, Object> reply = PreviewRunner.preview(request);
    assertEquals(true, reply.get("ok"), reply.toString());
    assertEquals(0, reply.get("pages"));
  }

  @Test
  void aValueTheDriverCannotReadNamesItsFieldAndColumn() {
    Map<String, Object> reply = PreviewRunner.newReply("x.pdf");
    SQLException driver = new SQLException("Bad value for type BigDecimal : 1,234.56");
    JRException read = new JRException(
        JRResultSetDataSource.EXCEPTION_MESSAGE_KEY_RESULT_SET_FIELD_VALUE_NOT_RETRIEVED,
        new Object[] {"paid", "java.math.BigDecimal"}, driver);
    PreviewRunner.classifyFill(reply, new JRRuntimeException(read));
    assertEquals("sql", reply.get("category"));
    assertEquals("Field \"paid\" (column \"paid\") cannot be read as java.math.BigDecimal: "
        + "Bad value for type BigDecimal : 1,234.56", reply.get("message"));
  }

  @Test
  void failuresCarryTheirCategory() throws Exception {
    // A field the rows lack.
    Path extra = Fixtures.compiled(dir, "items-collection.jrxml", "<field name=\"qty\"", "<field name=\"price\" class=\"java.lang.Double\"/>\n  <field name=\"qty\"");
    ObjectNode r1 = request(extra);
    threeRows(r1);
    Map<String, Object> missingField = PreviewRunner.preview(r1);
    assertEquals("missing_field", missingField.get("category"), missingField.toString());
    assertTrue(((String) missingField.get("message")).contains("\"price\""));

    // An expression that fails while filling is named.
    Path throwing = Fixtures.compiled(dir, "items-collection.jrxml", "\" in \" + $P{Region}", "\" in \" + Integer.parseInt($P{Region})");
    ObjectNode r2 = request(throwing);
    threeRows(r2);
    Map<String, Object> failing = PreviewRunner.preview(r2);
    assertEquals("runtime", failing.get("category"), failing.toString());
    assertTrue(((String) failing.get("message")).startsWith("The expression \"\"Total \" + $V{TotalQty}"), failing.toString());

    // A value that is not of the declared class.
    Path typed = Fixtures.compiled(dir, "items-collection.jrxml", "<parameter name=\"Region\" class=\"java.lang.String\">",
        "<parameter name=\"Limit\" class=\"java.lang.Integer\"/>\n  <parameter name=\"Region\" class=\"java.lang.String\">");
    ObjectNode r3 = request(typed);
    param(r3, "Limit", "Integer", "ten");
    threeRows(r3);
    Map<String, Object> invalid = PreviewRunner.preview(r3);
    assertEquals("runtime", invalid.get("category"));
    assertEquals("Parameter \"Limit\" expects a whole number; \"ten\" is not one", invalid.get("message"));

    // No compiled report.
    Map<String, Object> none = PreviewRunner.preview(request(dir.resolve("none.jasper")));
    assertEquals("runtime", none.get("category"));
  }

  @Test
  void connectionFailuresAreSqlAndSecretsAreMasked() throws Exception {
    Path jasper = Fixtures.compiled(dir, "items.jrxml", null, null);
    ObjectNode request = request(jasper);
    request.put("jdbcUrl", "jdbc:postgresql://127.0.0.1:1/none?connectTimeout=2");
    request.put("jdbcDriver", "org.postgresql.Driver");
    request.put("username", "someone");
    request.put("password", "Very$ecret\"pw");
    Map<String, Object> reply = PreviewRunner.preview(request);
    assertEquals("sql", reply.get("category"), reply.toString());
    assertTrue(((String) reply.get("message")).startsWith("Cannot connect to the database: "));

    Redactor redactor = new Redactor();
    PreviewRunner.collectSecrets(request, redactor);
    String line = RunnerSupport.json().writeValueAsString(Map.of("message", "login Very$ecret\"pw failed"));
    assertFalse(redactor.redact(line).contains("Very$ecret"), redactor.redact(line));
    // The logins of the other connections the report reads are masked alike.
    ObjectNode keyed = request.putObject("connections").putObject("pg-tour");
    keyed.put("jdbcUrl", "jdbc:postgresql://bob:Url$ecret@h/x");
    keyed.put("password", "Keyed$ecret");
    Redactor all = new Redactor();
    PreviewRunner.collectSecrets(request, all);
    String masked = all.redact("Keyed$ecret at jdbc:postgresql://bob:Url$ecret@h/x and Very$ecret\"pw");
    assertFalse(masked.contains("$ecret"), masked);
    request.remove("connections");

    request.put("jdbcDriver", "com.example.NoSuchDriver");
    Map<String, Object> noDriver = PreviewRunner.preview(request);
    assertEquals("sql", noDriver.get("category"));
    assertEquals("The JDBC driver com.example.NoSuchDriver is not in the report runtime", noDriver.get("message"));
  }

  @Test
  void fillsFromPostgreSQL() throws Exception {
    String host = System.getenv("ORVANE_TEST_PG_HOST");
    if (!Fixtures.inCI()) {
      assumeTrue(host != null && !host.isEmpty(), "PostgreSQL not available (run under scripts/testenv)");
    }
    assertTrue(host != null && !host.isEmpty(), "ORVANE_TEST_PG_HOST is not set");
    String url = "jdbc:postgresql://" + host + ":" + System.getenv("ORVANE_TEST_PG_PORT") + "/"
        + System.getenv("ORVANE_TEST_PG_DATABASE");
    String user = System.getenv("ORVANE_TEST_PG_USER");
    String password = System.getenv("ORVANE_TEST_PG_PASSWORD");
    try (Connection c = DriverManager.getConnection(url, user, password); Statement st = c.createStatement()) {
      st.execute("DROP SCHEMA IF EXISTS runtime_junit CASCADE");
      st.execute("CREATE SCHEMA runtime_junit");
      st.execute("CREATE TABLE runtime_junit.orvane_items (name text, qty integer, sold_on date, region text)");
      st.execute("INSERT INTO runtime_junit.orvane_items VALUES ('Plum', 2, '2024-05-01', 'North'),"
          + " ('Quince', 4, '2024-05-02', 'North'), ('Rhubarb', 9, '2024-05-03', 'South')");
    }
    Path jasper = Fixtures.compiled(dir, "items.jrxml", null, null);
    ObjectNode request = request(jasper);
    request.put("jdbcUrl", url + "?currentSchema=runtime_junit");
    request.put("jdbcDriver", "org.postgresql.Driver");
    request.put("username", user);
    request.put("password", password);
    param(request, "Region", "Text", "North");
    Map<String, Object> reply = PreviewRunner.preview(request);
    assertEquals(true, reply.get("ok"), reply.toString());
    assertEquals(1, reply.get("pages"));
    String text = Fixtures.pdfText(dir.resolve("work/preview-1.pdf"));
    assertTrue(text.contains("Plum qty 2 on 2024-05-01"), text);
    assertTrue(text.contains("Quince qty 4 on 2024-05-02"), text);
    assertFalse(text.contains("Rhubarb"), text);
    assertTrue(text.contains("Total 6 in North"), text);

    // The preview connection only reads.
    Path writes = Fixtures.compiled(dir, "items.jrxml", "SELECT name, qty, sold_on FROM orvane_items WHERE region = $P{Region} ORDER BY name",
        "INSERT INTO orvane_items VALUES ('Intruder', 1, '2024-01-01', $P{Region}) RETURNING name, qty, sold_on");
    ObjectNode w = request.deepCopy();
    w.put("jasper", writes.toString());
    Map<String, Object> refused = PreviewRunner.preview(w);
    assertEquals("sql", refused.get("category"), refused.toString());
    assertTrue(((String) refused.get("message")).contains("read-only"), refused.toString());

    // Drivers split statements: a COMMIT would end the read-only transaction and let the write through.
    for (String q : new String[] {"COMMIT; INSERT INTO orvane_items VALUES ('Intruder', 1, '2024-01-01', $P{Region}) RETURNING name, qty, sold_on",
        "SELECT name, qty, sold_on FROM orvane_items WHERE region = $P{Region} $P!{Tail}"}) {
      Path split = Fixtures.compiledWith(dir, "items.jrxml", Map.of(
          "SELECT name, qty, sold_on FROM orvane_items WHERE region = $P{Region} ORDER BY name", q,
          "<parameter name=\"Region\" class=\"java.lang.String\">",
          "<parameter name=\"Tail\" class=\"java.lang.String\"/>\n  <parameter name=\"Region\" class=\"java.lang.String\">"));
      ObjectNode sr = request.deepCopy();
      sr.put("jasper", split.toString());
      param(sr, "Tail", "Text", "; COMMIT; INSERT INTO orvane_items VALUES ('Intruder', 1, '2024-01-01', 'North')");
      Map<String, Object> multi = PreviewRunner.preview(sr);
      assertEquals("sql", multi.get("category"), multi.toString());
      assertEquals(GuardedConnection.MULTIPLE_STATEMENTS, multi.get("message"), multi.toString());
    }
    try (Connection c = DriverManager.getConnection(url, user, password); Statement st = c.createStatement();
        java.sql.ResultSet rs = st.executeQuery("SELECT count(*) FROM runtime_junit.orvane_items WHERE name = 'Intruder'")) {
      rs.next();
      assertEquals(0, rs.getInt(1), "a refused query wrote a row");
    }

    // A statement gets the time left of the run, not more.
    Path slow = Fixtures.compiled(dir, "items.jrxml", "SELECT name, qty, sold_on FROM orvane_items WHERE region = $P{Region} ORDER BY name",
        "SELECT name, qty, sold_on FROM orvane_items, pg_sleep(30) WHERE region = $P{Region}");
    ObjectNode sl = request.deepCopy();
    sl.put("jasper", slow.toString());
    System.setProperty(Deadline.PROPERTY, Long.toString(System.currentTimeMillis() + 7_000));
    long started = System.nanoTime();
    Map<String, Object> stopped;
    try {
      stopped = PreviewRunner.preview(sl);
    } finally {
      System.clearProperty(Deadline.PROPERTY);
    }
    assertEquals("sql", stopped.get("category"), stopped.toString());
    assertTrue(((String) stopped.get("message")).contains("cancel"), stopped.toString());
    assertTrue(System.nanoTime() - started < 20_000_000_000L, "the statement ran past the run's end");

    // A field the query does not return.
    Path extra = Fixtures.compiled(dir, "items.jrxml", "<field name=\"qty\"", "<field name=\"price\" class=\"java.lang.Double\"/>\n  <field name=\"qty\"");
    ObjectNode m = request.deepCopy();
    m.put("jasper", extra.toString());
    Map<String, Object> missing = PreviewRunner.preview(m);
    assertEquals("missing_field", missing.get("category"), missing.toString());

    // A broken query.
    Path broken = Fixtures.compiled(dir, "items.jrxml", "FROM orvane_items", "FROM no_such_table");
    ObjectNode b = request.deepCopy();
    b.put("jasper", broken.toString());
    Map<String, Object> sql = PreviewRunner.preview(b);
    assertEquals("sql", sql.get("category"), sql.toString());
    assertTrue(((String) sql.get("message")).contains("no_such_table"), sql.toString());
  }

  @Test
  void fillsFromDuckDBFilesAndDatabase() throws Exception {
    Path jasper = Fixtures.compiled(dir, "items.jrxml", null, null);
    Path csv = Fixtures.write(dir, "items.csv",
        "name,qty,sold_on,region\nFig,1,2024-06-01,North\nGrape,2,2024-06-02,North\nKiwi,3,2024-06-03,East\n");
    ObjectNode files = request(jasper);
    param(files, "Region", "Text", "North");
    ObjectNode session = files.putObject("duckdbSession");
    session.put("mode", "files");
    ObjectNode entry = session.putArray("files").addObject();
    entry.put("alias", "orvane_items");
    entry.put("source", csv.toString());
    entry.put("format", "csv");
    session.put("authType", "none");
    Map<String, Object> reply = PreviewRunner.preview(files);
    assertEquals(true, reply.get("ok"), reply.toString());
    String text = Fixtures.pdfText(dir.resolve("work/preview-1.pdf"));
    assertTrue(text.contains("Fig qty 1 on 2024-06-01") && text.contains("Grape qty 2 on 2024-06-02"), text);
    assertFalse(text.contains("Kiwi"), text);

    Path db = dir.resolve("items.duckdb");
    Class.forName("org.duckdb.DuckDBDriver");
    try (Connection c = DriverManager.getConnection("jdbc:duckdb:" + db); Statement st = c.createStatement()) {
      st.execute("CREATE TABLE orvane_items AS SELECT * FROM read_csv_auto('" + csv + "')");
    }
    ObjectNode database = request(jasper);
    param(database, "Region", "Text", "East");
    database.putObject("duckdbSession").put("mode", "database").put("databasePath", db.toString());
    Map<String, Object> fromDb = PreviewRunner.preview(database);
    assertEquals(true, fromDb.get("ok"), fromDb.toString());
    assertTrue(Fixtures.pdfText(dir.resolve("work/preview-1.pdf")).contains("Kiwi qty 3 on 2024-06-03"));

    database.putObject("duckdbSession").put("mode", "database").put("databasePath", dir.resolve("none.duckdb").toString());
    assertEquals("sql", PreviewRunner.preview(database).get("category"));
  }

  @Test
  void duckDBHttpSecrets() {
    ObjectNode s = RunnerSupport.json().createObjectNode();
    s.put("authType", "basic").put("username", "u").put("password", "p'w");
    assertEquals("CREATE SECRET orvane_http (TYPE http, EXTRA_HTTP_HEADERS MAP {'Authorization': 'Basic "
        + DataConnections.basicToken("u", "p'w") + "'})", DataConnections.httpSecret(s));
    s.put("authType", "headers").put("password", "{\"X-Api-Key\":\"k'1\",\"Other\":\"o\",\"Blank\":\" \"}");
    s.putArray("httpHeaderKeys").add("x-api-key").add("Blank");
    assertEquals("CREATE SECRET orvane_http (TYPE http, EXTRA_HTTP_HEADERS MAP {'X-Api-Key': 'k''1'})",
        DataConnections.httpSecret(s));
    s.put("authType", "none");
    assertEquals(null, DataConnections.httpSecret(s));
    assertEquals("read_parquet('s3://b/x''y.parquet')", DataConnections.reader("auto", "s3://b/x'y.parquet"));
    assertEquals("'https://h/data'", DataConnections.reader("", "https://h/data"));
  }
}
