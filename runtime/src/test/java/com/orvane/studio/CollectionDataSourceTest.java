package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.util.List;
import java.util.Map;
import java.util.UUID;

import org.junit.jupiter.api.Test;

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
}
