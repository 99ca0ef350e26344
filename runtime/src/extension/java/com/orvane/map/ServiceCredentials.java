package com.orvane.map;

import java.util.Collections;
import java.util.HashMap;
import java.util.Map;

/**
 * Map-service logins, by service kind ("geoserver", "qgis", "wms", "arcgis") and connection key.
 * The preview runner (or a program of the user's own) installs them; they live in memory only,
 * are never written or printed, and only the map renderers of this package read them: a report's
 * expressions can install or drop logins, never read one back.
 */
public final class ServiceCredentials {
  public static final String GEOSERVER = "geoserver";
  public static final String QGIS = "qgis";
  public static final String WMS = "wms";
  public static final String ARCGIS = "arcgis";

  /** One login: the service's base address, user name, password and (QGIS) default project. */
  public static final class Credential {
    private final String baseUrl;
    private final String username;
    private final String password;
    private final String project;

    public Credential(String baseUrl, String username, String password, String project) {
      this.baseUrl = baseUrl;
      this.username = username;
      this.password = password;
      this.project = project;
    }

    String baseUrl() {
      return baseUrl;
    }

    String username() {
      return username;
    }

    String password() {
      return password;
    }

    String project() {
      return project;
    }

    @Override
    public String toString() {
      return "Credential[baseUrl=" + baseUrl + "]";
    }
  }

  private static final Map<String, Map<String, Credential>> byKind = new HashMap<>();

  private ServiceCredentials() {}

  /** Replaces the logins of a service kind; none drops them. */
  public static synchronized void install(String kind, Map<String, Credential> entries) {
    if (entries == null || entries.isEmpty()) {
      byKind.remove(kind);
    } else {
      byKind.put(kind, Collections.unmodifiableMap(new HashMap<>(entries)));
    }
  }

  /** Whether any login of the kind is installed. */
  public static synchronized boolean installed(String kind) {
    Map<String, Credential> m = byKind.get(kind);
    return m != null && !m.isEmpty();
  }

  /** The login stored under a connection key, or null. */
  static synchronized Credential lookup(String kind, String key) {
    Map<String, Credential> m = byKind.get(kind);
    if (m == null || key == null) {
      return null;
    }
    Credential c = m.get(key);
    return c != null ? c : m.get(key.strip());
  }

  static synchronized void clear() {
    byKind.clear();
  }
}
