package com.orvane.map;

/** The map library's per-request state, cleared when a request ends so the next one starts clean. */
public final class MapRuntime {
  private MapRuntime() {}

  /** Forgets value markers, the rows of recent maps, cached tiles, per-connection facts and the map-service logins. */
  public static void endRequest() {
    MapSql.clear();
    MapRenderer.forgetRows();
    Basemap.clear();
    OrvaneFunctions.clearConnectionState();
    ServiceCredentials.clear();
  }
}
