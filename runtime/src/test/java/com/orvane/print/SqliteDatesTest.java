package com.orvane.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.Statement;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.Calendar;
import java.util.List;
import java.util.TimeZone;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class SqliteDatesTest {
  private static final DateTimeFormatter STAMP = DateTimeFormatter.ofPattern("uuuu-MM-dd HH:mm:ss.SSS");

  /** Every form reads as SQLite's own strftime(..., 'auto') reads it (milliseconds as that instant in seconds). */
  @Test
  void readsEveryFormAsSqliteDoes() throws Exception {
    List<Object> values = List.of("2025-03-14", "2025-03-14 10:05", "2025-03-14T10:05:09.25",
        "2025-03-14 10:05:09.123456", "2025-03-14T23:30:00Z", "2025-03-14T01:30:00+02:00",
        "2025-03-14 10:05:09 -05:30", "2025-03-14T", "10:30", "2460748.5", "14/03/2025",
        "2025-3-14", "2025-03-14 25:00", "2025-03-14 10:05 +2", "soon", "", 1741910400L, -86400L,
        2460748L, 2460748.75, 1741910400.5, 1e20);
    try (Connection c = DriverManager.getConnection("jdbc:sqlite::memory:");
         PreparedStatement auto = c.prepareStatement("SELECT strftime('%Y-%m-%d %H:%M:%f', ?, 'auto')");
         PreparedStatement millis = c.prepareStatement(
             "SELECT strftime('%Y-%m-%d %H:%M:%f', ? / 1000.0, 'unixepoch')")) {
      for (Object v : values) {
        auto.setObject(1, v);
        assertEquals(answer(auto), stamp(SqliteDates.read(v)), String.valueOf(v));
      }
      for (long ms : new long[] {1741948509250L, 253402300799000L}) {
        millis.setLong(1, ms);
        assertEquals(answer(millis), stamp(SqliteDates.read(ms)), String.valueOf(ms));
      }
    }
    // SQLite prints February 30 as it stands but counts it as March 2; it is no date.
    assertNull(SqliteDates.read("2025-02-30"));
    assertNull(SqliteDates.read(null));
    assertNull(SqliteDates.read(new byte[] {1}));
  }

  /**
   * Through a plain sqlite-jdbc connection as the extension gives it to a fill: a date column in
   * any form reads as its date and time and a text that is no date as null, whichever getter
   * asks; date parameters of every class keep the rows the same query written with SQLite's texts
   * keeps.
   */
  @Test
  void theReportConnectionReadsAndBindsSqliteDates(@TempDir Path dir) throws Exception {
    Path file = dir.resolve("orders.db");
    try (Connection c = DriverManager.getConnection("jdbc:sqlite:" + file); Statement st = c.createStatement()) {
      st.execute("CREATE TABLE orders (id INTEGER, d DATE)");
      st.execute("INSERT INTO orders VALUES (1, '2025-01-01'), (2, '2025-01-15 09:00'), (3, '2025-01-31'),"
          + " (4, '2025-01-31 10:00'), (5, '2025-02-01'), (6, 'unknown'), (7, 1738368000)");
    }
    try (Connection c = SqliteDates.of(DriverManager.getConnection("jdbc:sqlite:" + file));
         Statement st = c.createStatement();
         ResultSet rs = st.executeQuery("SELECT d FROM orders ORDER BY id")) {
      assertEquals("d", rs.getMetaData().getColumnName(1));
      List<String> read = new ArrayList<>();
      while (rs.next()) {
        java.sql.Timestamp t = rs.getTimestamp(1);
        java.sql.Date d = rs.getDate("d");
        java.sql.Timestamp utc = rs.getTimestamp(1, Calendar.getInstance(TimeZone.getTimeZone("UTC")));
        if (t == null) {
          assertNull(d);
          assertNull(utc);
          read.add("null");
          continue;
        }
        assertEquals(t.getTime(), d.getTime());
        assertEquals(t.toLocalDateTime(), LocalDateTime.ofInstant(utc.toInstant(), java.time.ZoneOffset.UTC));
        read.add(t.toLocalDateTime().toString() + " " + rs.getTime(1));
      }
      assertEquals(List.of("2025-01-01T00:00 00:00:00", "2025-01-15T09:00 09:00:00", "2025-01-31T00:00 00:00:00",
          "2025-01-31T10:00 10:00:00", "2025-02-01T00:00 00:00:00", "null", "2025-02-01T00:00 00:00:00"), read);
    }

    record Case(String where, Object from, Object to, String literalFrom, String literalTo) {}
    List<Case> cases = List.of(
        new Case("d BETWEEN ? AND ?", java.sql.Date.valueOf("2025-01-01"), java.sql.Date.valueOf("2025-01-31"),
            "2025-01-01", "2025-01-31"),
        new Case("d >= ? AND d < ?", new java.util.Date(java.sql.Date.valueOf("2025-01-01").getTime()),
            java.sql.Date.valueOf("2025-02-01"), "2025-01-01", "2025-02-01"),
        new Case("d BETWEEN ? AND ?", java.sql.Timestamp.valueOf("2025-01-15 09:00:00"),
            java.sql.Timestamp.valueOf("2025-01-31 09:59:59.5"), "2025-01-15 09:00:00", "2025-01-31 09:59:59.500"),
        new Case("d BETWEEN ? AND ?", LocalDate.of(2025, 1, 15), LocalDateTime.of(2025, 1, 31, 10, 0),
            "2025-01-15", "2025-01-31 10:00:00"));
    try (Connection plain = DriverManager.getConnection("jdbc:sqlite:" + file);
         Connection c = SqliteDates.of(DriverManager.getConnection("jdbc:sqlite:" + file))) {
      for (Case k : cases) {
        String sql = "SELECT id FROM orders WHERE " + k.where() + " ORDER BY id";
        List<Integer> want;
        try (PreparedStatement p = plain.prepareStatement(sql)) {
          p.setString(1, k.literalFrom());
          p.setString(2, k.literalTo());
          want = ids(p);
        }
        try (PreparedStatement p = c.prepareStatement(sql)) {
          p.setObject(1, k.from());
          if (k.to() instanceof java.sql.Timestamp ts) {
            p.setTimestamp(2, ts);
          } else if (k.to() instanceof java.sql.Date d) {
            p.setDate(2, d);
          } else {
            p.setObject(2, k.to());
          }
          assertEquals(want, ids(p), k.toString());
        }
        assertEquals(false, want.isEmpty(), k.toString());
      }
    }
  }

  private static List<Integer> ids(PreparedStatement p) throws Exception {
    List<Integer> out = new ArrayList<>();
    try (ResultSet rs = p.executeQuery()) {
      while (rs.next()) {
        out.add(rs.getInt(1));
      }
    }
    return out;
  }

  private static String answer(PreparedStatement p) throws Exception {
    try (ResultSet rs = p.executeQuery()) {
      rs.next();
      String s = rs.getString(1);
      return s == null ? "NULL" : s;
    }
  }

  private static String stamp(LocalDateTime t) {
    return t == null ? "NULL" : t.format(STAMP);
  }
}
