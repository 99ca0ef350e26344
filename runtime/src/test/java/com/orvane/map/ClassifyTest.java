package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.stream.Stream;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class ClassifyTest {
  private static final double[] VALUES = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 51, 52, 100};

  static Stream<Arguments> methods() {
    return Stream.of(
        Arguments.of("equal_interval", 4, new double[] {25.75, 50.5, 75.25, 100}),
        Arguments.of("quantile", 2, new double[] {7, 100}),
        // Three natural groups: 1..10, 50..52 and 100.
        Arguments.of("natural_breaks", 3, new double[] {10, 52, 100}),
        // Whole standard deviations around the mean, cut to the data's range.
        Arguments.of("standard_deviation", 2, new double[] {22.0, 100}),
        Arguments.of("quantile", 5, new double[] {3, 6, 9, 51, 100}));
  }

  @ParameterizedTest
  @MethodSource("methods")
  void breaksKnownData(String method, int classes, double[] expected) {
    assertArrayEquals(expected, Classify.breaks(VALUES, classes, method), 1e-9);
  }

  @ParameterizedTest
  @MethodSource("methods")
  void everyValueFallsInAClass(String method, int classes, double[] unused) {
    double[] b = Classify.breaks(VALUES, classes, method);
    assertEquals(0, Classify.classOf(b, VALUES[0]));
    assertEquals(b.length - 1, Classify.classOf(b, VALUES[VALUES.length - 1]));
    assertEquals(1, Classify.breaks(new double[] {4, 4, 4}, classes, method).length, "one value, one class");
  }
}
