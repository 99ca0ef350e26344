package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.fasterxml.jackson.databind.node.ObjectNode;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.Statement;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;

/** The metadata runner's five listings, over the local PostgreSQL and its JDBC driver. */
class Db2MetadataRunnerTest {
  @Test
  @SuppressWarnings("unchecked")
  void answersTheListingsWithTheirKeys() throws Exception {
    String host = System.getenv("ORVANE_TEST_PG_HOST");
    if (!Fixtures.inCI()) {
      assumeTrue(host != null && !host.isEmpty(), "PostgreSQL not available (run under scripts/testenv)");
    }
    String url = "jdbc:postgresql://" + host + ":" + System.getenv("ORVANE_TEST_PG_PORT") + "/"
        + System.getenv("ORVANE_TEST_PG_DATABASE");
    String user = System.getenv("ORVANE_TEST_PG_USER");
    String password = System.getenv("ORVANE_TEST_PG_PASSWORD");
    try (Connection c = DriverManager.getConnection(url, user, password); Statement st = c.createStatement()) {
      st.execute("DROP SCHEMA IF EXISTS meta_junit CASCADE");
      st.execute("CREATE SCHEMA meta_junit");
      st.execute("CREATE TABLE meta_junit.region (id integer, code varchar(4), PRIMARY KEY (id, code))");
      st.execute("CREATE TABLE meta_junit.sale (id integer PRIMARY KEY, region_id integer, region_code varchar(4),"
          + " amount numeric(10,2), FOREIGN KEY (region_id, region_code) REFERENCES meta_junit.region (id, code))");
      st.execute("CREATE VIEW meta_junit.big_sale AS SELECT * FROM meta_junit.sale WHERE amount > 100");
    }
    ObjectNode req = RunnerSupport.json().createObjectNode();
    req.put("jdbcUrl", url);
    req.put("jdbcDriver", "org.postgresql.Driver");
    req.put("username", user);
    req.put("password", password);
    req.put("schema", "meta_junit");
    req.put("table", "sale");
    try (Connection c = DriverManager.getConnection(url, user, password)) {
      Map<String, Object> reply = new LinkedHashMap<>();
      List<String> debug = new ArrayList<>();

      req.put("op", "schemas");
      Db2MetadataRunner.answer(c, req, reply, debug);
      List<Map<String, Object>> schemas = (List<Map<String, Object>>) reply.get("schemas");
      assertTrue(schemas.contains(Map.of("name", "meta_junit")), schemas.toString());
      assertTrue(schemas.stream().noneMatch(s -> s.get("name").equals("pg_catalog")), schemas.toString());

      req.put("op", "tables");
      Db2MetadataRunner.answer(c, req, reply, debug);
      List<Map<String, Object>> tables = (List<Map<String, Object>>) reply.get("tables");
      assertEquals(List.of(
          Map.of("schema", "meta_junit", "name", "region", "type", "table"),
          Map.of("schema", "meta_junit", "name", "sale", "type", "table"),
          Map.of("schema", "meta_junit", "name", "big_sale", "type", "view")), tables);

      req.put("op", "columns");
      Db2MetadataRunner.answer(c, req, reply, debug);
      List<Map<String, Object>> columns = (List<Map<String, Object>>) reply.get("columns");
      assertEquals(4, columns.size());
      assertEquals(Map.of("name", "id", "dataType", "int4", "udtName", "int4", "isNullable", false,
          "isPrimaryKey", true, "isGeometry", false), columns.get(0));
      assertEquals("numeric(10,2)", columns.get(3).get("dataType"));

      req.put("op", "primaryKeys");
      req.put("table", "region");
      Db2MetadataRunner.answer(c, req, reply, debug);
      assertEquals(List.of("id", "code"), reply.get("primaryKeys"));

      req.put("op", "foreignKeys");
      req.put("table", "sale");
      Db2MetadataRunner.answer(c, req, reply, debug);
      List<Map<String, Object>> fks = (List<Map<String, Object>>) reply.get("foreignKeys");
      assertEquals(2, fks.size());
      assertEquals("region_id", fks.get(0).get("sourceColumn"));
      assertEquals("id", fks.get(0).get("targetColumn"));
      assertEquals("region_code", fks.get(1).get("sourceColumn"));
      assertEquals("meta_junit", fks.get(1).get("targetSchema"));
      assertEquals("region", fks.get(1).get("targetTable"));
    }
  }
}
