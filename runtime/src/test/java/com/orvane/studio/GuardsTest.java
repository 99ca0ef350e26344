package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.util.List;
import java.util.Map;

import org.junit.jupiter.api.Test;

class GuardsTest {
  @Test
  void statementCount() {
    record Case(String sql, SqlStatements.Dialect d, boolean multiple) {}
    var pg = SqlStatements.Dialect.POSTGRES;
    var my = SqlStatements.Dialect.MYSQL;
    var ms = SqlStatements.Dialect.SQLSERVER;
    for (Case c : List.of(
        // one statement, with the ends people write
        new Case("SELECT 1", pg, false),
        new Case("SELECT 1;", pg, false),
        new Case("SELECT 1 ; ;\n-- done\n/* end */", pg, false),
        new Case("SELECT ';' AS a, \"x;y\" FROM t -- ; DROP", pg, false),
        new Case("SELECT $$a; b$$, $tag$;$tag$, $1 FROM t", pg, false),
        new Case("SELECT E'it\\'s; here'", pg, false),
        new Case("SELECT 'a\\'; b'", my, false),
        new Case("SELECT `a;b` FROM t # ; DROP", my, false),
        new Case("SELECT [a;b] FROM t", ms, false),
        // more than one
        new Case("COMMIT; INSERT INTO t VALUES (1) RETURNING v", pg, true),
        new Case("SELECT 1;SELECT 2", pg, true),
        new Case("SELECT 'a\\'; DELETE FROM t; --'", pg, true),
        new Case("SELECT 1 /* a */ ; /* b */ DELETE FROM t", pg, true),
        new Case("SELECT [a;b] FROM t", pg, true),
        new Case("SELECT 1; # comment only in MySQL\nDROP TABLE t", pg, true))) {
      assertEquals(c.multiple(), SqlStatements.isMultiple(c.sql(), c.d()), c.sql());
    }
  }

  // The engine reads a binary column as a BLOB (its type says so) or as a stream; SQLite's
  // driver has no BLOB objects, and the guarded connection hands the bytes all the same.
  @Test
  void binaryColumnsReadAsBlobsAndStreams() throws Exception {
    try (Connection c = GuardedConnection.wrap(DriverManager.getConnection("jdbc:sqlite::memory:"),
            SqlStatements.Dialect.OTHER);
        Statement s = c.createStatement()) {
      s.execute("CREATE TABLE p (b BLOB)");
      s.execute("INSERT INTO p VALUES (x'0102ff'), (NULL)");
      try (ResultSet rs = s.executeQuery("SELECT b FROM p")) {
        assertTrue(rs.next());
        assertArrayEquals(new byte[] {1, 2, -1}, rs.getBlob(1).getBytes(1, 3));
        assertArrayEquals(new byte[] {1, 2, -1}, rs.getBinaryStream("b").readAllBytes());
        assertTrue(rs.next());
        assertNull(rs.getBlob(1));
      }
    }
  }

  @Test
  void secretsAreMaskedWhateverTheyHold() throws Exception {
    Redactor r = new Redactor();
    r.add("pa\tss");
    r.addAddress("jdbc:nosuch://bob:Hunter%402@db.example:5432/x?user=bob&password=tab\there;pwd=other");
    String[] leaks = {"pa\tss", "Hunter%402", "Hunter@2", "tab\there", "other", "bob:"};
    List<String> texts = List.of(
        "No suitable driver found for jdbc:nosuch://bob:Hunter%402@db.example:5432/x?user=bob&password=tab\there;pwd=other",
        "login with pa\tss failed", "Hunter@2 rejected",
        "jdbc:postgresql://alice:unknown-one@h/db and password=unknown\ttwo");
    for (String t : texts) {
      String masked = r.redact(t);
      for (String leak : leaks) {
        assertFalse(masked.contains(leak), masked);
      }
      assertFalse(masked.contains("unknown-one") || masked.contains("unknown\ttwo"), masked);
    }
    // The reply is masked before it is encoded, so escaped forms never slip through.
    String line = RunnerSupport.json().writeValueAsString(r.redactValues(Map.of("message", "x pa\tss y", "errors",
        List.of(Map.of("message", "tab\there")))));
    assertFalse(line.contains("pa\\tss") || line.contains("tab\\there"), line);
    assertTrue(line.contains("***"), line);
  }
}
