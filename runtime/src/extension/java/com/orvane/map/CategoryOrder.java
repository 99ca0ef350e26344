package com.orvane.map;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Locale;

import com.ibm.icu.text.Collator;
import com.ibm.icu.text.RuleBasedCollator;
import com.ibm.icu.util.ULocale;

import org.jfree.chart.plot.CategoryPlot;
import org.jfree.data.category.CategoryDataset;
import org.jfree.data.category.DefaultCategoryDataset;

/**
 * The categories of a chart whose rows come in no order the user chose, in their own order
 * rather than as the rows met them: numbers by value, other labels (dates written as the data
 * holds them among them) in the locale's collation with their digits read as numbers, and the
 * category of no value last.
 */
final class CategoryOrder {
  /** The chart property that asks for it. */
  static final String PROPERTY = "orvane.chart.category.order";
  static final String NO_VALUE = "(no value)";

  private CategoryOrder() {}

  static void sort(CategoryPlot plot, Locale locale) {
    for (int i = 0; i < plot.getDatasetCount(); i++) {
      if (plot.getDataset(i) instanceof DefaultCategoryDataset d) {
        plot.setDataset(i, sorted(d, locale));
      }
    }
  }

  static DefaultCategoryDataset sorted(CategoryDataset d, Locale locale) {
    List<Comparable> columns = new ArrayList<>(d.getColumnKeys());
    columns.sort(comparator(columns, locale));
    DefaultCategoryDataset out = new DefaultCategoryDataset();
    for (Comparable column : columns) {
      for (Object row : d.getRowKeys()) {
        out.addValue(d.getValue((Comparable) row, column), (Comparable) row, column);
      }
    }
    return out;
  }

  static Comparator<Comparable> comparator(List<Comparable> keys, Locale locale) {
    boolean numbers = true;
    for (Comparable k : keys) {
      if (!NO_VALUE.equals(String.valueOf(k)) && number(k) == null) numbers = false;
    }
    Collator collator = Collator.getInstance(ULocale.forLocale(locale == null ? Locale.getDefault() : locale));
    if (collator instanceof RuleBasedCollator rules) {
      rules = (RuleBasedCollator) rules.cloneAsThawed();
      rules.setNumericCollation(true);
      collator = rules;
    }
    Collator texts = collator;
    boolean byNumber = numbers;
    Comparator<Comparable> values = (a, b) -> byNumber
        ? Double.compare(number(a), number(b))
        : texts.compare(String.valueOf(a), String.valueOf(b));
    return (a, b) -> {
      boolean na = NO_VALUE.equals(String.valueOf(a));
      boolean nb = NO_VALUE.equals(String.valueOf(b));
      if (na || nb) return Boolean.compare(na, nb);
      return values.compare(a, b);
    };
  }

  private static Double number(Comparable key) {
    if (key instanceof Number n) return n.doubleValue();
    try {
      double d = Double.parseDouble(String.valueOf(key).strip());
      return Double.isNaN(d) ? null : d;
    } catch (NumberFormatException e) {
      return null;
    }
  }
}
