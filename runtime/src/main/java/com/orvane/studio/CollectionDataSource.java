package com.orvane.studio;

import java.math.BigDecimal;
import java.math.BigInteger;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.format.DateTimeParseException;
import java.util.Base64;
import java.util.ArrayList;
import java.util.Date;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.UUID;

import com.orvane.map.OrvaneFunctions;
import com.orvane.print.WallClocks;

import net.sf.jasperreports.engine.JRException;
import net.sf.jasperreports.engine.JRField;
import net.sf.jasperreports.engine.JRRewindableDataSource;

/**
 * Rows that the program fetched itself (documents, web services, BigQuery, Cassandra), each a map
 * from column name to value. Values are converted to the class each field declares, so date
 * texts become dates and numbers the declared number class.
 */
public final class CollectionDataSource implements JRRewindableDataSource {
  private final List<Map<String, Object>> rows;
  private final Map<String, String> columnOfField = new HashMap<>();
  private int index = -1;

  public CollectionDataSource(List<Map<String, Object>> rows) {
    this.rows = rows == null ? List.of() : rows;
  }

  @Override
  public boolean next() {
    if (index < rows.size()) {
      index++;
    }
    return index < rows.size();
  }

  @Override
  public void moveFirst() {
    index = -1;
  }

  @Override
  public Object getFieldValue(JRField field) throws JRException {
    if (index < 0 || index >= rows.size()) {
      return null;
    }
    Map<String, Object> row = rows.get(index);
    String column = column(field);
    Object value = row.get(column);
    try {
      return convert(value, field.getValueClass());
    } catch (WallClocks.Skipped e) {
      // No instant prints that clock here: the fill stops rather than print another.
      throw new JRException(String.format(Locale.ROOT, "Field \"%s\" (column \"%s\") holds %s, in row %d",
          field.getName(), column, e.getMessage(), index + 1));
    } catch (IllegalArgumentException e) {
      throw new JRException(String.format(Locale.ROOT,
          "Field \"%s\" is declared as %s, but its value \"%s\" in row %d is not one",
          field.getName(), field.getValueClassName(), value, index + 1));
    }
  }

  /** The row key of a field: its name, else its description, each exactly and then in any case. */
  private String column(JRField field) throws MissingFieldException {
    String known = columnOfField.get(field.getName());
    if (known != null) {
      return known;
    }
    Map<String, Object> first = rows.get(0);
    String found = match(first, field.getName());
    if (found == null && field.getDescription() != null && !field.getDescription().isBlank()) {
      found = match(first, field.getDescription().strip());
    }
    if (found == null) {
      throw new MissingFieldException(field.getName(), new ArrayList<>(first.keySet()));
    }
    columnOfField.put(field.getName(), found);
    return found;
  }

  private static String match(Map<String, Object> row, String name) {
    if (row.containsKey(name)) {
      return name;
    }
    for (String key : row.keySet()) {
      if (key != null && key.equalsIgnoreCase(name)) {
        return key;
      }
    }
    return null;
  }

  /** Converts a value to a field class; IllegalArgumentException when it cannot be. */
  static Object convert(Object value, Class<?> type) {
    if (value == null || type == null || type == Object.class) {
      return value;
    }
    if (value instanceof String s && s.isBlank() && type != String.class) {
      return null;
    }
    if (type.isInstance(value) && type != Date.class) {
      return value;
    }
    Object out;
    if (type == String.class) {
      out = OrvaneFunctions.toStringValue(value);
    } else if (type == Integer.class) {
      out = OrvaneFunctions.toInteger(value);
    } else if (type == Long.class) {
      out = OrvaneFunctions.toLong(value);
    } else if (type == Short.class) {
      Integer i = OrvaneFunctions.toInteger(value);
      out = i == null || i < Short.MIN_VALUE || i > Short.MAX_VALUE ? null : i.shortValue();
    } else if (type == Byte.class) {
      Integer i = OrvaneFunctions.toInteger(value);
      out = i == null || i < Byte.MIN_VALUE || i > Byte.MAX_VALUE ? null : i.byteValue();
    } else if (type == Double.class) {
      out = OrvaneFunctions.toDouble(value);
    } else if (type == Float.class) {
      Double d = OrvaneFunctions.toDouble(value);
      out = d == null ? null : d.floatValue();
    } else if (type == BigDecimal.class) {
      out = OrvaneFunctions.toDecimal(value);
    } else if (type == BigInteger.class) {
      BigDecimal d = OrvaneFunctions.toDecimal(value);
      out = d == null ? null : d.toBigInteger();
    } else if (type == Number.class) {
      out = value instanceof Number ? value : OrvaneFunctions.toDecimal(value);
    } else if (type == Boolean.class) {
      out = OrvaneFunctions.toBoolean(value);
    } else if (type == java.sql.Timestamp.class) {
      out = OrvaneFunctions.toTimestamp(value);
    } else if (type == java.sql.Date.class) {
      Date d = OrvaneFunctions.toDate(value);
      out = d == null ? null : new java.sql.Date(d.getTime());
    } else if (type == java.sql.Time.class) {
      Date d = OrvaneFunctions.toDate(value);
      out = d == null ? null : new java.sql.Time(d.getTime());
    } else if (type == Date.class) {
      out = value instanceof Date ? value : OrvaneFunctions.toDate(value);
    } else if (type == LocalDate.class) {
      // Cassandra writes a date as its midnight time stamp in UTC ("2024-05-01T00:00:00Z").
      out = civil(value, t -> LocalDate.parse(t.length() > 10 && t.charAt(10) == 'T' ? t.substring(0, 10) : t));
    } else if (type == LocalTime.class) {
      out = civil(value, LocalTime::parse);
    } else if (type == LocalDateTime.class) {
      // BigQuery's DATETIME text has a 'T'; other sources write a space.
      out = civil(value, t -> LocalDateTime.parse(t.replace(' ', 'T')));
    } else if (type == UUID.class) {
      out = civil(value, UUID::fromString);
    } else if (type == byte[].class) {
      out = civil(value, t -> Base64.getDecoder().decode(t));
    } else if (type.isInstance(value)) {
      out = value;
    } else {
      throw new IllegalArgumentException();
    }
    if (out == null) {
      throw new IllegalArgumentException();
    }
    return out;
  }

  /** Parses a civil text (date, time, UUID, Base64); IllegalArgumentException when it is not one. */
  private static Object civil(Object value, java.util.function.Function<String, Object> parse) {
    if (!(value instanceof String text)) {
      throw new IllegalArgumentException();
    }
    try {
      return parse.apply(text.strip());
    } catch (DateTimeParseException e) {
      throw new IllegalArgumentException(e);
    }
  }

  /** A field that names no column of the rows. */
  static final class MissingFieldException extends JRException {
    private static final long serialVersionUID = 1L;
    final String field;

    MissingFieldException(String field, List<String> columns) {
      super(describe(field, columns));
      this.field = field;
    }

    private static String describe(String field, List<String> columns) {
      List<String> shown = columns.size() > 20 ? columns.subList(0, 20) : columns;
      String list = String.join(", ", shown) + (columns.size() > shown.size() ? ", ..." : "");
      return String.format(Locale.ROOT, "Field \"%s\" is not a column of the data (columns: %s)", field, list);
    }
  }
}
