package com.orvane.map;

import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.OffsetDateTime;
import java.time.ZoneId;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.Calendar;
import java.util.Date;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * CQL conditions on service features for report values, as GeoServer's CQL_FILTER and QGIS
 * Server's FILTER read them. Field and operator are checked again here (plain names and a fixed
 * operator list) and values are written as CQL literals; anything refused makes the map
 * unavailable with the reason, rather than sending a filter that was not meant.
 */
public final class GeoServerCql {
  private GeoServerCql() {}

  private static final Pattern FIELD = Pattern.compile("[A-Za-z_][A-Za-z0-9_]*");
  private static final Set<String> OPERATORS = Set.of("=", "<>", ">", ">=", "<", "<=", "LIKE", "ILIKE", "IN");
  static final String INCLUDE = "INCLUDE";
  private static final DateTimeFormatter INSTANT = DateTimeFormatter.ofPattern("yyyy-MM-dd'T'HH:mm:ss'Z'", Locale.ROOT);

  /** The condition "field operator value"; INCLUDE (no restriction) for a null value or empty list. */
  public static String clause(String field, String operator, Object value) {
    String f = field == null ? "" : field.strip();
    if (!FIELD.matcher(f).matches()) {
      return MapSql.refuse("the filter field " + quoteForMessage(f) + " is not a plain name");
    }
    String op = operator == null || operator.isBlank() ? "=" : operator.strip().toUpperCase(Locale.ROOT);
    if (!OPERATORS.contains(op)) {
      return MapSql.refuse("the filter operator " + quoteForMessage(operator.strip()) + " is not supported");
    }
    String name = "\"" + f + "\"";
    List<Object> items = MapSql.items(value);
    if (op.equals("IN") || (items != null && (op.equals("=") || op.equals("<>")))) {
      List<Object> list = items != null ? items : value == null ? List.of() : List.of(value);
      List<String> lits = new ArrayList<>();
      for (Object o : list) {
        if (o == null) {
          continue;
        }
        String lit = literal(o);
        if (lit == null) {
          return MapSql.refuse("a filter value is not a finite number");
        }
        lits.add(lit);
      }
      if (lits.isEmpty()) {
        return INCLUDE;
      }
      return name + (op.equals("<>") ? " NOT IN (" : " IN (") + String.join(", ", lits) + ")";
    }
    if (items != null) {
      return MapSql.refuse("the filter operator " + op + " takes one value, not a list");
    }
    if (value == null) {
      return switch (op) {
        case "=" -> name + " IS NULL";
        case "<>" -> name + " IS NOT NULL";
        default -> INCLUDE;
      };
    }
    String lit = literal(value);
    if (lit == null) {
      return MapSql.refuse("a filter value is not a finite number");
    }
    return name + " " + op + " " + lit;
  }

  /** The conjunction of the conditions given; null when none restricts anything. */
  public static String and(String... clauses) {
    List<String> parts = new ArrayList<>();
    if (clauses != null) {
      for (String c : clauses) {
        if (c != null && !c.isBlank() && !c.strip().equalsIgnoreCase(INCLUDE)) {
          parts.add(c.strip());
        }
      }
    }
    if (parts.isEmpty()) {
      return null;
    }
    if (parts.size() == 1) {
      return parts.get(0);
    }
    List<String> wrapped = new ArrayList<>();
    for (String p : parts) {
      wrapped.add("(" + p + ")");
    }
    return String.join(" AND ", wrapped);
  }

  /** A CQL literal; null for a number that is not finite. */
  static String literal(Object v) {
    if (v instanceof Boolean b) {
      return b ? "TRUE" : "FALSE";
    }
    if (v instanceof Number n) {
      return MapSql.numberText(n);
    }
    if (v instanceof java.sql.Date d) {
      return quote(d.toLocalDate().toString());
    }
    if (v instanceof LocalDate d) {
      return quote(d.toString());
    }
    if (v instanceof Date d) {
      return quote(INSTANT.format(d.toInstant().atOffset(ZoneOffset.UTC)));
    }
    if (v instanceof Calendar c) {
      return quote(INSTANT.format(c.toInstant().atOffset(ZoneOffset.UTC)));
    }
    if (v instanceof LocalDateTime d) {
      return quote(INSTANT.format(d.atZone(ZoneId.systemDefault()).withZoneSameInstant(ZoneOffset.UTC)));
    }
    if (v instanceof OffsetDateTime d) {
      return quote(INSTANT.format(d.withOffsetSameInstant(ZoneOffset.UTC)));
    }
    return quote(v.toString());
  }

  private static String quote(String s) {
    return "'" + s.replace("'", "''") + "'";
  }

  private static String quoteForMessage(String s) {
    String t = s.length() > 40 ? s.substring(0, 40) + "…" : s;
    return "\"" + t.replace("\"", "\\\"") + "\"";
  }
}
