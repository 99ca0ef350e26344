package com.orvane.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.text.SimpleDateFormat;
import java.util.List;
import java.util.Map;
import java.util.TimeZone;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Date-times without a zone on the report's connection, as the extension gives it to a fill: in
 * every zone each prints its clock, and one inside the hour that zone's clocks skip stops naming
 * its column instead of printing the hour after it; a time of day with a zone prints its clock.
 */
class WallClocksTest {
  private static final Map<String, String> SKIPPED = Map.of(
      "America/New_York", "2024-03-10 02:30:00", "Europe/Berlin", "2024-03-31 02:30:00");

  @Test
  void sqliteAndDuckDBClocksPrintAsHeldOrStopNamingTheColumn(@TempDir Path dir) throws Exception {
    Path file = dir.resolve("clocks.db");
    try (Connection c = DriverManager.getConnection("jdbc:sqlite:" + file); Statement st = c.createStatement()) {
      st.execute("CREATE TABLE t (id INTEGER, seen DATETIME)");
      st.execute("INSERT INTO t VALUES (1, '2024-03-10 01:59:59.5'), (2, '2024-11-03 01:30:00'),"
          + " (3, '2024-03-31 03:00:00'), (4, '2024-03-10 02:30:00'), (5, '2024-03-31 02:30:00')");
    }
    Zones.each(List.of("UTC", "America/New_York", "Europe/Berlin"), zone -> {
      SimpleDateFormat clock = new SimpleDateFormat("yyyy-MM-dd HH:mm:ss.SSS");
      for (String url : List.of("jdbc:sqlite:" + file, "jdbc:duckdb:")) {
        try (Connection c = SqliteDates.of(DriverManager.getConnection(url)); Statement st = c.createStatement()) {
          String from = "FROM t";
          if (url.startsWith("jdbc:duckdb")) {
            from = "FROM (VALUES (1, TIMESTAMP '2024-03-10 01:59:59.5'), (2, TIMESTAMP '2024-11-03 01:30:00'),"
                + " (3, TIMESTAMP '2024-03-31 03:00:00'), (4, TIMESTAMP '2024-03-10 02:30:00'),"
                + " (5, TIMESTAMP '2024-03-31 02:30:00')) v(id, seen)";
          }
          try (ResultSet rs = st.executeQuery("SELECT id, seen " + from + " ORDER BY id")) {
            List<String> held = List.of("2024-03-10 01:59:59.500", "2024-11-03 01:30:00.000",
                "2024-03-31 03:00:00.000", "2024-03-10 02:30:00.000", "2024-03-31 02:30:00.000");
            while (rs.next()) {
              String want = held.get(rs.getInt(1) - 1);
              String where = zone + " " + url + " " + want;
              if (want.startsWith(SKIPPED.getOrDefault(zone, "-"))) {
                SQLException e = assertThrows(SQLException.class, () -> rs.getTimestamp("seen"), where);
                assertEquals("Column \"seen\" holds " + SKIPPED.get(zone) + ", a time the clocks of " + zone
                    + " skip", e.getMessage(), where);
                // Its day still prints.
                assertEquals(want.substring(0, 10), new SimpleDateFormat("yyyy-MM-dd").format(rs.getDate(2)), where);
              } else {
                assertEquals(want, clock.format(rs.getTimestamp(2)), where);
              }
            }
          }
        }
      }
    });
  }

  @Test
  void timesOfDayWithAZonePrintTheirClock() throws Exception {
    Zones.each(List.of("UTC", "America/New_York", "Europe/Berlin"), zone -> {
      try (Connection c = SqliteDates.of(DriverManager.getConnection("jdbc:duckdb:"));
           Statement st = c.createStatement();
           ResultSet rs = st.executeQuery("SELECT TIMETZ '08:30:00+02', TIMETZ '23:59:59-05:30', "
               + "CAST(NULL AS TIMETZ), TIMESTAMPTZ '2024-03-10 07:30:00+00'")) {
        assertTrue(rs.next());
        assertEquals("08:30:00", rs.getTime(1).toString(), zone);
        assertEquals("23:59:59", rs.getTime(2).toString(), zone);
        assertNull(rs.getTime(3), zone);
        // An instant is no wall clock: it prints in the zone.
        SimpleDateFormat utc = new SimpleDateFormat("yyyy-MM-dd HH:mm:ss");
        utc.setTimeZone(TimeZone.getTimeZone("UTC"));
        assertEquals("2024-03-10 07:30:00", utc.format(rs.getTimestamp(4)), zone);
      }
    });
  }
}
