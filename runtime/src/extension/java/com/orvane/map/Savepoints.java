package com.orvane.map;

import java.sql.Connection;
import java.sql.SQLException;
import java.sql.Savepoint;

/**
 * Runs a map query inside a savepoint when the report's connection is in a transaction, so a
 * failing map query does not abort the transaction the rest of the fill reads from.
 */
final class Savepoints {
  private Savepoints() {}

  interface Call<T> {
    T run() throws SQLException, MapSql.MarkerException, MapHttp.MapException;
  }

  static <T> T guarded(Connection c, Call<T> call) throws SQLException, MapSql.MarkerException, MapHttp.MapException {
    Savepoint sp = null;
    try {
      if (!c.getAutoCommit()) {
        sp = c.setSavepoint();
      }
    } catch (SQLException | RuntimeException e) {
      sp = null;
    }
    try {
      T out = call.run();
      release(c, sp);
      return out;
    } catch (SQLException e) {
      if (sp != null) {
        try {
          c.rollback(sp);
        } catch (SQLException ignored) {
          // the driver's own error stands
        }
      }
      throw e;
    }
  }

  private static void release(Connection c, Savepoint sp) {
    if (sp != null) {
      try {
        c.releaseSavepoint(sp);
      } catch (SQLException e) {
        // not every driver releases savepoints
      }
    }
  }
}
