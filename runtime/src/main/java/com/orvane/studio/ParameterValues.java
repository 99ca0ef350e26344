package com.orvane.studio;

import java.util.ArrayList;
import java.util.Collection;
import java.util.HashMap;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

import com.fasterxml.jackson.databind.JsonNode;

import net.sf.jasperreports.engine.JRParameter;
import net.sf.jasperreports.engine.JasperReport;

/**
 * Turns the request's parameter texts ({"type", "value"}) into the values the report declares:
 * the declared class wins over the type word; "Collection" values come as a JSON list of items,
 * or as text split at commas.
 */
final class ParameterValues {
  /** A value that cannot become the declared class. */
  static final class InvalidValueException extends Exception {
    private static final long serialVersionUID = 1L;

    InvalidValueException(String message) {
      super(message);
    }
  }

  private ParameterValues() {}

  static Map<String, Object> convert(JasperReport report, JsonNode parameters) throws InvalidValueException {
    Map<String, JRParameter> declared = new HashMap<>();
    if (report != null && report.getParameters() != null) {
      for (JRParameter p : report.getParameters()) {
        if (!p.isSystemDefined()) {
          declared.put(p.getName(), p);
        }
      }
    }
    Map<String, Object> out = new LinkedHashMap<>();
    if (parameters == null || !parameters.isObject()) {
      return out;
    }
    Iterator<Map.Entry<String, JsonNode>> it = parameters.fields();
    while (it.hasNext()) {
      Map.Entry<String, JsonNode> e = it.next();
      String name = e.getKey();
      JsonNode node = e.getValue();
      String type = RunnerSupport.text(node, "type").strip();
      JsonNode listed = node == null ? null : node.get("value");
      List<String> items = null;
      if (listed != null && listed.isArray()) {
        items = new ArrayList<>();
        for (JsonNode item : listed) {
          items.add(item.isNull() ? "" : item.asText());
        }
      }
      String value = items == null ? RunnerSupport.text(node, "value") : String.join(",", items);
      JRParameter p = declared.get(name);
      if (p == null && declared.containsKey(name.strip())) {
        p = declared.get(name.strip());
        name = name.strip();
      }
      Object v = value(name, type, value, items, p);
      if (v != NONE) {
        out.put(name, v);
      }
    }
    return out;
  }

  private static final Object NONE = new Object();

  /** listed: the items when the value came as a JSON list (an item may hold a comma), else null. */
  private static Object value(String name, String type, String value, List<String> listed, JRParameter p)
      throws InvalidValueException {
    Class<?> declared = p == null ? null : p.getValueClass();
    boolean collection = "Collection".equalsIgnoreCase(type)
        || (declared != null && Collection.class.isAssignableFrom(declared));
    if (collection) {
      Class<?> item = p == null ? null : p.getNestedType();
      List<Object> items = new ArrayList<>();
      List<String> parts = listed != null ? listed : List.of(value.split(",", -1));
      for (String part : parts) {
        String t = part.strip();
        if (t.isEmpty()) {
          continue;
        }
        items.add(item == null || item == Object.class || item == String.class ? t : convert(name, t, item));
      }
      if (declared != null && Set.class.isAssignableFrom(declared)) {
        return new LinkedHashSet<>(items);
      }
      return items;
    }
    Class<?> target = declared != null && declared != Object.class ? declared : classOf(type);
    if (value.isBlank()) {
      // Blank text stays text; for other types the parameter has no value (its default applies).
      return target == String.class ? value : NONE;
    }
    if (target == String.class || target == Object.class) {
      return value;
    }
    return convert(name, value.strip(), target);
  }

  private static Object convert(String name, String text, Class<?> target) throws InvalidValueException {
    try {
      Object v = CollectionDataSource.convert(text, target);
      if (v != null) {
        return v;
      }
    } catch (IllegalArgumentException e) {
      // reported below
    }
    throw new InvalidValueException(String.format(Locale.ROOT,
        "Parameter \"%s\" expects %s; \"%s\" is not one", name, describe(target), text));
  }

  private static Class<?> classOf(String type) {
    switch (type) {
      case "Integer":
        return Integer.class;
      case "Long":
        return Long.class;
      case "Decimal":
        return Double.class;
      case "Boolean":
        return Boolean.class;
      case "Date":
        return java.util.Date.class;
      case "DateTime":
        return java.sql.Timestamp.class;
      default:
        return String.class;
    }
  }

  private static String describe(Class<?> c) {
    if (c == Integer.class || c == Long.class || c == Short.class || c == Byte.class || c == java.math.BigInteger.class) {
      return "a whole number";
    }
    if (c == Double.class || c == Float.class || c == java.math.BigDecimal.class || c == Number.class) {
      return "a number";
    }
    if (c == Boolean.class) {
      return "true or false";
    }
    if (c == java.sql.Timestamp.class) {
      return "a date and time (yyyy-MM-dd HH:mm:ss)";
    }
    if (java.util.Date.class.isAssignableFrom(c)) {
      return "a date (yyyy-MM-dd)";
    }
    return "a value of class " + c.getName();
  }
}
