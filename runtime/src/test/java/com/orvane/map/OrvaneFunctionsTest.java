package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.math.BigDecimal;
import java.sql.Timestamp;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.ZoneId;
import java.util.Date;
import java.util.function.Function;
import java.util.stream.Stream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class OrvaneFunctionsTest {
  private static Date local(int y, int m, int d) {
    return Date.from(LocalDate.of(y, m, d).atStartOfDay(ZoneId.systemDefault()).toInstant());
  }

  static Stream<Arguments> conversions() {
    Function<Object, Object> toInteger = OrvaneFunctions::toInteger;
    Function<Object, Object> toLong = OrvaneFunctions::toLong;
    Function<Object, Object> toDouble = OrvaneFunctions::toDouble;
    Function<Object, Object> toDecimal = OrvaneFunctions::toDecimal;
    Function<Object, Object> toBoolean = OrvaneFunctions::toBoolean;
    Function<Object, Object> toStringValue = OrvaneFunctions::toStringValue;
    Function<Object, Object> toDate = OrvaneFunctions::toDate;
    Function<Object, Object> toTimestamp = OrvaneFunctions::toTimestamp;
    return Stream.of(
        Arguments.of(toInteger, " 42 ", 42),
        Arguments.of(toInteger, 12.9, 12),
        Arguments.of(toInteger, -12.9, -12),
        Arguments.of(toInteger, "3000000000", null),
        Arguments.of(toInteger, "abc", null),
        Arguments.of(toInteger, true, 1),
        Arguments.of(toLong, "3000000000", 3000000000L),
        Arguments.of(toLong, new BigDecimal("7.5"), 7L),
        Arguments.of(toLong, "", null),
        Arguments.of(toDouble, "1e3", 1000.0),
        Arguments.of(toDouble, 5, 5.0),
        Arguments.of(toDouble, new BigDecimal("0.25"), 0.25),
        Arguments.of(toDouble, "x", null),
        Arguments.of(toDecimal, 0.1, new BigDecimal("0.1")),
        Arguments.of(toDecimal, "+2.50", new BigDecimal("2.50")),
        Arguments.of(toDecimal, Double.NaN, null),
        Arguments.of(toBoolean, "Yes", true),
        Arguments.of(toBoolean, "off", false),
        Arguments.of(toBoolean, 0, false),
        Arguments.of(toBoolean, 2.5, true),
        Arguments.of(toBoolean, "maybe", null),
        Arguments.of(toStringValue, 1.0, "1"),
        Arguments.of(toStringValue, 12.5, "12.5"),
        Arguments.of(toStringValue, 1e20, "100000000000000000000"),
        Arguments.of(toStringValue, new BigDecimal("1E+3"), "1000"),
        Arguments.of(toStringValue, 7, "7"),
        Arguments.of(toStringValue, java.sql.Date.valueOf("2024-03-01"), "2024-03-01"),
        Arguments.of(toStringValue, Timestamp.valueOf("2024-03-01 10:20:30.5"), "2024-03-01 10:20:30.5"),
        Arguments.of(toStringValue, local(2024, 3, 1), "2024-03-01"),
        Arguments.of(toDate, "2024-03-01", local(2024, 3, 1)),
        Arguments.of(toDate, "2024/03/01", local(2024, 3, 1)),
        Arguments.of(toDate, "2024-03-01T00:00:00Z", Date.from(java.time.Instant.parse("2024-03-01T00:00:00Z"))),
        Arguments.of(toDate, LocalDate.of(2024, 3, 1), local(2024, 3, 1)),
        Arguments.of(toDate, "31.03.2024", null),
        Arguments.of(toTimestamp, "2024-03-01 10:20:30", Timestamp.valueOf(LocalDateTime.of(2024, 3, 1, 10, 20, 30))),
        Arguments.of(toTimestamp, "2024-03-01T10:20:30.123+02:00", Timestamp.from(java.time.Instant.parse("2024-03-01T08:20:30.123Z"))),
        Arguments.of(toTimestamp, 0L, new Timestamp(0)));
  }

  @ParameterizedTest
  @MethodSource("conversions")
  void converts(Function<Object, Object> f, Object in, Object want) {
    Object got = f.apply(in);
    assertEquals(want, got, () -> "input " + in);
    if (want != null) {
      assertEquals(want.getClass(), got.getClass());
    }
  }

  @Test
  void everyConverterIsNullSafe() {
    assertNull(OrvaneFunctions.toInteger(null));
    assertNull(OrvaneFunctions.toLong(null));
    assertNull(OrvaneFunctions.toDouble(null));
    assertNull(OrvaneFunctions.toDecimal(null));
    assertNull(OrvaneFunctions.toBoolean(null));
    assertNull(OrvaneFunctions.toStringValue(null));
    assertNull(OrvaneFunctions.toDate(null));
    assertNull(OrvaneFunctions.toTimestamp(null));
  }

  @Test
  void resultClassesAreTheDeclaredOnes() {
    assertEquals(Date.class, OrvaneFunctions.toDate(java.sql.Date.valueOf("2024-01-01")).getClass());
    assertEquals(Timestamp.class, OrvaneFunctions.toTimestamp(new Date(0)).getClass());
  }
}
