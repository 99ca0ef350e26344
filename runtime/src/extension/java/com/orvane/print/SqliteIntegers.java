package com.orvane.print;

import java.sql.ResultSet;
import java.sql.SQLException;

/**
 * SQLite integers read whole. SQLite keeps 64 bits whatever a column is declared as, and the
 * driver hands a 32-, 16- or 8-bit getter the value's low bits: 2147483653 read as an int is
 * -2147483643. A report field declared java.lang.Integer, Short or Byte (an older design's, or one
 * set by hand) reads its column here instead; a value past the class's range stops the fill with
 * {@link DoesNotFit}, naming the column, the value and the class that holds it.
 */
public final class SqliteIntegers {
  private SqliteIntegers() {}

  /** A value past the range of the class a getter reads. */
  public static final class DoesNotFit extends SQLException {
    private static final long serialVersionUID = 1L;
    private final String column;
    private final String detail;

    DoesNotFit(String column, long value, String declared, String wider) {
      this(column, value + " does not fit " + declared + "; change the field's class to " + wider);
    }

    private DoesNotFit(String column, String detail) {
      super("Column \"" + column + "\": " + detail);
      this.column = column;
      this.detail = detail;
    }

    /** The result column. */
    public String column() {
      return column;
    }

    /** The value, the class it does not fit and the one to choose. */
    public String detail() {
      return detail;
    }
  }

  /** Whether the getter reads fewer than 64 bits. */
  static boolean narrow(String getter) {
    return getter.equals("getInt") || getter.equals("getShort") || getter.equals("getByte");
  }

  /** The getter's value, read as 64 bits; DoesNotFit when it lies past the getter's range. */
  static Object read(ResultSet rs, String getter, Object column) throws SQLException {
    long v = column instanceof Integer i ? rs.getLong(i) : rs.getLong((String) column);
    long min;
    long max;
    String declared;
    switch (getter) {
      case "getInt" -> {
        min = Integer.MIN_VALUE;
        max = Integer.MAX_VALUE;
        declared = "java.lang.Integer";
      }
      case "getShort" -> {
        min = Short.MIN_VALUE;
        max = Short.MAX_VALUE;
        declared = "java.lang.Short";
      }
      default -> {
        min = Byte.MIN_VALUE;
        max = Byte.MAX_VALUE;
        declared = "java.lang.Byte";
      }
    }
    if (v < min || v > max) {
      String name = column instanceof Integer i ? rs.getMetaData().getColumnLabel(i) : (String) column;
      throw new DoesNotFit(name, v, declared, wider(v));
    }
    return switch (getter) {
      case "getInt" -> (int) v;
      case "getShort" -> (short) v;
      default -> (byte) v;
    };
  }

  private static String wider(long v) {
    if (v >= Short.MIN_VALUE && v <= Short.MAX_VALUE) {
      return "java.lang.Short";
    }
    if (v >= Integer.MIN_VALUE && v <= Integer.MAX_VALUE) {
      return "java.lang.Integer";
    }
    return "java.lang.Long";
  }
}
