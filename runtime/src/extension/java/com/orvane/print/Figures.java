package com.orvane.print;

import java.math.BigDecimal;
import java.math.RoundingMode;

/**
 * The number patterns that the designs name for figures of no known scale (correlations,
 * coefficients, shares): two decimals would print a correlation of 0.99698 as "1", and a whole
 * percent a share of 0.46 % as "0%". A figure keeps its significant digits, no more decimals
 * than it has, and never rounds to a whole number it is not.
 */
public final class Figures {
  private static final int MOST = 15;

  private Figures() {}

  /**
   * The pattern of a figure: four significant digits, at least two decimals where it has them;
   * two decimals for null and for anything but a finite number.
   */
  public static String pattern(Object value) {
    return "#,##0" + decimals(value, 4, 2, ".##");
  }

  /**
   * The pattern of a share in percent: a whole percent from 1 to 99, two significant digits
   * below and beyond, and as many as it takes where that would round to a whole percent it is
   * not (99.96 is no 100).
   */
  public static String percentPattern(Object value) {
    if (value instanceof Number n && Math.abs(n.doubleValue()) >= 1 && Math.abs(n.doubleValue()) <= 99) {
      return "##0'%'";
    }
    return "##0" + decimals(value, 2, 0, "") + "'%'";
  }

  private static String decimals(Object value, int significant, int least, String otherwise) {
    if (!(value instanceof Number n)) return otherwise;
    double d = n.doubleValue();
    if (d == 0 || Double.isNaN(d) || Double.isInfinite(d)) return otherwise;
    BigDecimal exact = value instanceof BigDecimal b ? b : BigDecimal.valueOf(d);
    int has = Math.max(0, exact.stripTrailingZeros().scale());
    int wanted = significant - 1 - (int) Math.floor(Math.log10(Math.abs(d)));
    int places = Math.min(has, Math.max(least, wanted));
    // Rounded there it would read as a whole number: as many decimals as it takes not to.
    if (Math.abs(d) < 1000) {
      while (places < has && whole(exact, places)) places++;
    }
    places = Math.min(places, MOST);
    return places <= 0 ? "" : "." + "#".repeat(places);
  }

  private static boolean whole(BigDecimal value, int places) {
    return value.setScale(places, RoundingMode.HALF_EVEN).stripTrailingZeros().scale() <= 0;
  }
}
