package com.orvane.map;

import java.util.Collections;
import java.util.HashMap;
import java.util.Map;

/**
 * Map-service logins for the current fill, by service kind ("geoserver", "qgis", "wms",
 * "arcgis") and connection key. The preview runner installs them from its request; they live in
 * memory only and are never written or printed.
 */
public final class ServiceCredentials {
  public static final String GEOSERVER = "geoserver";
  public static final String QGIS = "qgis";
  public static final String WMS = "wms";
  public static final String ARCGIS = "arcgis";

  /** One login: the service's base address, user name, password and (QGIS) default project. */
  public record Credential(String baseUrl, String username, String password, String project) {
    @Override
    public String toString() {
      return "Credential[baseUrl=" + baseUrl + ", username=" + username + "]";
    }
  }

  private static final Map<String, Map<String, Credential>> byKind = new HashMap<>();

  private ServiceCredentials() {}

  public static synchronized void install(String kind, Map<String, Credential> entries) {
    if (entries == null || entries.isEmpty()) {
      byKind.remove(kind);
    } else {
      byKind.put(kind, Collections.unmodifiableMap(new HashMap<>(entries)));
    }
  }

  /** The login stored under a connection key, or null. */
  public static synchronized Credential lookup(String kind, String key) {
    Map<String, Credential> m = byKind.get(kind);
    if (m == null || key == null) {
      return null;
    }
    Credential c = m.get(key);
    return c != null ? c : m.get(key.strip());
  }

  public static synchronized Map<String, Credential> all(String kind) {
    Map<String, Credential> m = byKind.get(kind);
    return m == null ? Map.of() : m;
  }

  public static synchronized void clear() {
    byKind.clear();
  }
}
