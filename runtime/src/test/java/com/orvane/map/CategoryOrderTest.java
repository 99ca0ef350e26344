package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import java.util.Locale;

import org.jfree.data.category.DefaultCategoryDataset;
import org.junit.jupiter.api.Test;

class CategoryOrderTest {
  private static List<Object> order(Locale locale, String... keys) {
    DefaultCategoryDataset d = new DefaultCategoryDataset();
    for (int i = 0; i < keys.length; i++) {
      d.addValue(i, "s", keys[i]);
      d.addValue(i * 10, "t", keys[i]);
    }
    DefaultCategoryDataset sorted = CategoryOrder.sorted(d, locale);
    // Each value stays with its category.
    for (int i = 0; i < keys.length; i++) {
      assertEquals(i, sorted.getValue("s", keys[i]).intValue());
      assertEquals(i * 10, sorted.getValue("t", keys[i]).intValue());
    }
    return List.copyOf(sorted.getColumnKeys());
  }

  @Test
  void categoriesComeInTheirOwnOrder() {
    assertEquals(List.of("-1.5", "2", "10", "(no value)"), order(Locale.ROOT, "10", "(no value)", "2", "-1.5"));
    assertEquals(List.of("2024-01-05", "2024-02-01", "2024-11-30"),
        order(Locale.ROOT, "2024-11-30", "2024-01-05", "2024-02-01"));
    // The root order: Ł among the L's, Ć among the C's.
    assertEquals(List.of("Ćmielów", "Czersk", "Łódź", "Lublin", "Malbork", "(no value)"),
        order(Locale.ROOT, "Łódź", "(no value)", "Malbork", "Czersk", "Lublin", "Ćmielów"));
    assertEquals(List.of("Czersk", "Ćmielów", "Lublin", "Łódź", "Zamość", "Żagań"),
        order(Locale.forLanguageTag("pl-PL"), "Żagań", "Łódź", "Ćmielów", "Zamość", "Lublin", "Czersk"));
  }
}
