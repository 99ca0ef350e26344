package com.orvane.map;

import java.time.LocalDateTime;
import java.time.format.DateTimeFormatter;

/** Log lines of the map library on standard error, in the program's own layout. */
final class MapLog {
  private MapLog() {}

  private static final DateTimeFormatter STAMP = DateTimeFormatter.ofPattern("yyyy/MM/dd HH:mm:ss");

  static void line(String message) {
    System.err.println(LocalDateTime.now().format(STAMP) + " map: " + message);
  }

  /** The GetMap address as the program's request log collects it, without credential parameters. */
  static void getMap(String url) {
    System.err.println("WMS GetMap URL: " + MapHttp.withoutCredentials(url));
  }
}
