package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.text.SimpleDateFormat;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.util.Date;
import java.util.List;
import java.util.Map;
import java.util.TimeZone;
import java.util.UUID;

import org.junit.jupiter.api.Test;

import com.orvane.print.Zones;

import net.sf.jasperreports.engine.JRException;
import net.sf.jasperreports.engine.design.JRDesignField;

class CollectionDataSourceTest {
  private static JRDesignField field(String name, Class<?> type) {
    JRDesignField f = new JRDesignField();
    f.setName(name);
    f.setValueClassName(type == byte[].class ? "byte[]" : type.getName());
    return f;
  }

  @Test
  void civilTextsBecomeTheDeclaredClasses() throws Exception {
    Map<String, Object> row = Map.of(
        "d", "0907-03-05",
        "midnight", "2024-05-01T00:00:00Z",
        "t", "07:05:09.000001500",
        "dt", "2024-05-01T12:00:00.5",
        "spaced", "2024-05-01 12:00:00",
        "id", "123e4567-e89b-12d3-a456-426614174000",
        "bytes", "AQI=",
        "blank", "");
    var source = new CollectionDataSource(List.of(row));
    assertTrue(source.next());
    assertEquals(LocalDate.of(907, 3, 5), source.getFieldValue(field("d", LocalDate.class)));
    assertEquals(LocalDate.of(2024, 5, 1), source.getFieldValue(field("midnight", LocalDate.class)));
    assertEquals(LocalTime.of(7, 5, 9, 1500), source.getFieldValue(field("t", LocalTime.class)));
    assertEquals(LocalDateTime.of(2024, 5, 1, 12, 0, 0, 500_000_000),
        source.getFieldValue(field("dt", LocalDateTime.class)));
    assertEquals(LocalDateTime.of(2024, 5, 1, 12, 0),
        source.getFieldValue(field("spaced", LocalDateTime.class)));
    assertEquals(UUID.fromString("123e4567-e89b-12d3-a456-426614174000"),
        source.getFieldValue(field("id", UUID.class)));
    assertArrayEquals(new byte[] {1, 2}, (byte[]) source.getFieldValue(field("bytes", byte[].class)));
    assertNull(source.getFieldValue(field("blank", LocalDate.class)));
  }

  @Test
  void malformedTextsNameTheFieldAndRow() {
    for (var c : List.of(
        Map.entry(LocalDate.class, "2024-13-01"),
        Map.entry(LocalTime.class, "25:00"),
        Map.entry(LocalDateTime.class, "yesterday"),
        Map.entry(UUID.class, "not-a-uuid"),
        Map.entry(byte[].class, "***"))) {
      var source = new CollectionDataSource(List.of(Map.of("v", c.getValue())));
      source.next();
      JRException e = assertThrows(JRException.class, () -> source.getFieldValue(field("v", c.getKey())));
      assertTrue(e.getMessage().contains("\"" + c.getValue() + "\" in row 1"), e.getMessage());
    }
  }

  // The program sends NaN and the infinities as Java's texts for them; dates before the Gregorian
  // calendar print as their ISO texts read, in any zone, as a JDBC driver's dates do.
  @Test
  void nonFiniteNumbersAndOldDatesKeepTheirValues() throws Exception {
    Zones.each(List.of("UTC", "America/New_York", "Asia/Tokyo"), zone -> {
      var source = new CollectionDataSource(List.of(Map.of(
          "nan", "NaN", "inf", "Infinity", "neg", "-Infinity",
          "first", "0001-01-01", "last", "1582-10-04", "switch", "1582-10-15", "now", "2024-03-31",
          "stamp", "0001-01-01T10:20:30Z", "local", "1000-06-30 23:59:59.25")));
      assertTrue(source.next());
      assertTrue(((Double) source.getFieldValue(field("nan", Double.class))).isNaN());
      assertEquals(Double.POSITIVE_INFINITY, source.getFieldValue(field("inf", Double.class)));
      assertEquals(Float.NEGATIVE_INFINITY, source.getFieldValue(field("neg", Float.class)));
      SimpleDateFormat day = new SimpleDateFormat("yyyy-MM-dd");
      for (String f : List.of("first", "last", "switch", "now")) {
        for (Class<?> type : List.of(java.sql.Date.class, Date.class, java.sql.Timestamp.class)) {
          Date d = (Date) source.getFieldValue(field(f, type));
          assertEquals(Map.of("first", "0001-01-01", "last", "1582-10-04", "switch", "1582-10-15",
              "now", "2024-03-31").get(f), day.format(d), zone + " " + f + " " + type);
        }
      }
      SimpleDateFormat clock = new SimpleDateFormat("yyyy-MM-dd HH:mm:ss.SSS");
      clock.setTimeZone(TimeZone.getTimeZone("UTC"));
      if (zone.equals("UTC")) {
        assertEquals("0001-01-01 10:20:30.000",
            clock.format(source.getFieldValue(field("stamp", java.sql.Timestamp.class))));
      }
      clock.setTimeZone(TimeZone.getDefault());
      Object local = source.getFieldValue(field("local", java.sql.Timestamp.class));
      assertEquals("1000-06-30 23:59:59.250", clock.format(local), zone);
      assertEquals("1000-06-30 23:59:59.25", com.orvane.map.OrvaneFunctions.toStringValue(local));
      assertEquals("0001-01-01", com.orvane.map.OrvaneFunctions.toStringValue(
          source.getFieldValue(field("first", Date.class))));
      assertEquals(0L, com.orvane.map.OrvaneFunctions.daysBetween(
          source.getFieldValue(field("first", Date.class)), "0001-01-01"));
    });
  }

  // The program sends a document's date-time without a zone as its clock and one with an offset
  // as its instant in UTC: in every zone the first prints as its text reads, the second as that
  // instant there. A clock the zone skips stops the row naming the field and the column.
  @Test
  void wallClocksPrintAsWrittenAndInstantsInTheZone() throws Exception {
    Zones.each(List.of("UTC", "America/New_York", "Europe/Berlin"), zone -> {
      SimpleDateFormat clock = new SimpleDateFormat("yyyy-MM-dd HH:mm:ss.SSS");
      record Case(String text, String wall) {}
      for (Case c : List.of(
          new Case("2024-02-29T23:59:59.999999", "2024-02-29 23:59:59.999"),
          new Case("2024-03-10T01:59:59", "2024-03-10 01:59:59.000"),
          new Case("2024-03-31T03:00:00", "2024-03-31 03:00:00.000"),
          new Case("2024-11-03T01:30:00", "2024-11-03 01:30:00.000"),
          new Case("2024-10-27T02:30:00", "2024-10-27 02:30:00.000"),
          new Case("9999-12-31T23:59:59.999999999", "9999-12-31 23:59:59.999"))) {
        var source = new CollectionDataSource(List.of(Map.of("seen", c.text())));
        assertTrue(source.next());
        for (Class<?> type : List.of(java.sql.Timestamp.class, Date.class)) {
          assertEquals(c.wall(), clock.format(source.getFieldValue(field("seen", type))), zone + " " + c.text());
        }
      }
      var instant = new CollectionDataSource(List.of(Map.of("seen", "2024-01-05T08:00:00Z")));
      assertTrue(instant.next());
      SimpleDateFormat there = new SimpleDateFormat("yyyy-MM-dd HH:mm:ss");
      there.setTimeZone(TimeZone.getTimeZone("UTC"));
      assertEquals("2024-01-05 08:00:00",
          there.format(instant.getFieldValue(field("seen", java.sql.Timestamp.class))), zone);

      String skipped = Map.of("America/New_York", "2024-03-10T02:30:00", "Europe/Berlin", "2024-03-31T02:30:00",
          "UTC", "").get(zone);
      if (!skipped.isEmpty()) {
        var source = new CollectionDataSource(List.of(Map.of("when", "2024-01-01", "seen", skipped)));
        assertTrue(source.next());
        JRDesignField f = field("Seen at", java.sql.Timestamp.class);
        f.setDescription("seen");
        JRException e = assertThrows(JRException.class, () -> source.getFieldValue(f));
        assertEquals("Field \"Seen at\" (column \"seen\") holds " + skipped.replace('T', ' ')
            + ", a time the clocks of " + zone + " skip, in row 1", e.getMessage());
        // As text it prints as written; a day prints its day.
        assertEquals(skipped, source.getFieldValue(field("seen", String.class)));
        assertEquals("2024-01-01", new SimpleDateFormat("yyyy-MM-dd").format(
            source.getFieldValue(field("when", java.sql.Date.class))));
      }
    });
  }
}
