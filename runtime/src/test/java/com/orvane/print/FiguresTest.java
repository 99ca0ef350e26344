package com.orvane.print;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.math.BigDecimal;
import java.text.DecimalFormat;
import java.text.DecimalFormatSymbols;
import java.util.Locale;

import org.junit.jupiter.api.Test;

class FiguresTest {
  private static String print(String pattern, Object value) {
    return new DecimalFormat(pattern, DecimalFormatSymbols.getInstance(Locale.ROOT)).format(value);
  }

  /** Figures keep four significant digits and never read as a whole number they are not. */
  @Test
  void figuresKeepTheirMeaning() {
    Object[][] cases = {
      {0.99698, "0.997"},
      {0.99996, "0.99996"},
      {0.9999999, "0.9999999"},
      {-0.5, "-0.5"},
      {0.30000000000000004, "0.3"},
      {0.0000123456, "0.00001235"},
      {12345.678, "12,345.68"},
      {2.8829999999999996e10, "28,830,000,000"},
      {999.99996, "999.99996"},
      {1.0, "1"},
      {217L, "217"},
      {new BigDecimal("0.10"), "0.1"},
      {0.0, "0"},
    };
    for (Object[] c : cases) {
      assertEquals(c[1], print(Figures.pattern(c[0]), c[0]), String.valueOf(c[0]));
    }
    assertEquals("#,##0.##", Figures.pattern(null));
    assertEquals("#,##0.##", Figures.pattern(Double.NaN));
    assertEquals("#,##0.##", Figures.pattern("text"));
  }

  /** Shares print as whole percents from 1 to 99 and with their decimals elsewhere. */
  @Test
  void sharesBelowOnePercentKeepTheirDecimals() {
    Object[][] cases = {
      {0.46082949308755761, "0.46%"},
      {0.004, "0.004%"},
      {33.333333333333336, "33%"},
      {75.0, "75%"},
      {1.0, "1%"},
      {99.6, "99.6%"},
      {99.96, "99.96%"},
      {100.0, "100%"},
      {0.0, "0%"},
    };
    for (Object[] c : cases) {
      assertEquals(c[1], print(Figures.percentPattern(c[0]), c[0]), String.valueOf(c[0]));
    }
    assertEquals("##0'%'", Figures.percentPattern(null));
  }
}
