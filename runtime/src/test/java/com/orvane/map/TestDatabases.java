package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.SQLException;

/** Connections to the servers scripts/testenv starts; outside CI a missing server skips the test. */
final class TestDatabases {
  private TestDatabases() {}

  static Connection postgres() throws SQLException {
    return open("PG", "postgresql");
  }

  static Connection mariadb() throws SQLException {
    return open("MYSQL", "mariadb");
  }

  private static Connection open(String kind, String scheme) throws SQLException {
    String host = System.getenv("ORVANE_TEST_" + kind + "_HOST");
    if (!"true".equals(System.getenv("CI"))) {
      assumeTrue(host != null && !host.isEmpty(), kind + " server not available (run under scripts/testenv)");
    }
    assertTrue(host != null && !host.isEmpty(), "ORVANE_TEST_" + kind + "_HOST is not set");
    String url = "jdbc:" + scheme + "://" + host + ":" + System.getenv("ORVANE_TEST_" + kind + "_PORT") + "/"
        + System.getenv("ORVANE_TEST_" + kind + "_DATABASE");
    return DriverManager.getConnection(url, System.getenv("ORVANE_TEST_" + kind + "_USER"),
        System.getenv("ORVANE_TEST_" + kind + "_PASSWORD"));
  }
}
