package com.orvane.map;

/**
 * The end of a request of the designer's runner. What a fill keeps ends with the fill itself
 * ({@link MapFill}); this forgets what outlives fills: the state of map calls made outside a fill
 * on this thread, per-connection facts and the map-service logins the runner installed.
 */
public final class MapRuntime {
  private MapRuntime() {}

  /** Forgets this thread's state outside fills, per-connection facts and the map-service logins. */
  public static void endRequest() {
    MapFill.endLoose();
    OrvaneFunctions.clearConnectionState();
    ServiceCredentials.clear();
  }
}
