package com.orvane.print;

import java.util.List;
import java.util.TimeZone;

/** Runs a test body once with each zone as the JVM's, then puts the JVM's own zone back. */
public final class Zones {
  private Zones() {}

  /** A test body for one zone. */
  @FunctionalInterface
  public interface Body {
    void run(String zone) throws Exception;
  }

  public static void each(List<String> zones, Body body) throws Exception {
    TimeZone saved = TimeZone.getDefault();
    try {
      for (String zone : zones) {
        TimeZone.setDefault(TimeZone.getTimeZone(zone));
        body.run(zone);
      }
    } finally {
      TimeZone.setDefault(saved);
    }
  }
}
