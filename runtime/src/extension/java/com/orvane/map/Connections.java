package com.orvane.map;

import java.sql.Connection;
import java.util.HashMap;
import java.util.Map;
import java.util.function.Consumer;

import com.orvane.print.SqliteDates;

/**
 * The database connections a report reads besides its own, by connection key: a map over another
 * database, a dataset run or a sub-report saved against another connection. Reports call
 * {@link #get} where they need one. The designer's runner installs an opener per key for the
 * fill; each key's connection is opened when first asked for and kept until {@link #closeAll}.
 * A caller outside the designer passes a {@code java.sql.Connection} as the report parameter
 * {@code "orvane.connection." + key}. A key that neither supplies fails the element: it never
 * reads the report's own connection instead. An SQLite connection reads and binds its dates as
 * the report's own does ({@link SqliteDates}).
 */
public final class Connections {
  /** The parameter name, before the key, under which a caller supplies a connection. */
  public static final String PARAMETER_PREFIX = "orvane.connection.";

  /** Opens one key's connection. */
  @FunctionalInterface
  public interface Opener {
    Connection open() throws Exception;
  }

  /** A connection an element needs that this run does not have, or could not open. */
  public static final class Unavailable extends IllegalStateException {
    private static final long serialVersionUID = 1L;

    Unavailable(String message, Throwable cause) {
      super(message, cause);
    }
  }

  /** One key's opener and, once asked for, its connection or the failure to open it. */
  private static final class Entry {
    final Opener opener;
    Connection connection;
    Exception failure;

    Entry(Opener opener) {
      this.opener = opener;
    }
  }

  private static final Map<String, Entry> byKey = new HashMap<>();
  private static Consumer<Connection> closer = Connections::closeQuietly;

  private Connections() {}

  /**
   * Installs the openers of a run, replacing those of any earlier one. The closer ends each opened
   * connection at {@link #closeAll}.
   */
  public static synchronized void install(Map<String, Opener> openers, Consumer<Connection> close) {
    closeAll();
    openers.forEach((key, opener) -> byKey.put(key, new Entry(opener)));
    closer = close != null ? close : Connections::closeQuietly;
  }

  /**
   * The connection of a key for the element named by owner ("Map \"Regions\""); name is how the
   * user knows the connection. Fails with a message naming both when the run has none.
   */
  public static Connection get(String key, String owner, String name, Map<?, ?> parameters) {
    String k = key == null ? "" : key.strip();
    Object supplied = parameters == null ? null : parameters.get(PARAMETER_PREFIX + k);
    if (supplied instanceof Connection c) {
      return SqliteDates.of(c);
    }
    String what = owner + ": connection \"" + (name == null || name.isBlank() ? k : name.strip()) + "\"";
    synchronized (Connections.class) {
      Entry e = byKey.get(k);
      if (e == null) {
        throw new Unavailable(what + " is not supplied to this run", null);
      }
      if (e.connection == null && e.failure == null) {
        try {
          e.connection = SqliteDates.of(e.opener.open());
        } catch (Exception failure) {
          e.failure = failure;
        }
      }
      if (e.failure != null) {
        // Asked again by the next element or group: the same answer, without a second attempt.
        throw new Unavailable(what + ": " + message(e.failure), e.failure);
      }
      return e.connection;
    }
  }

  /** Closes every connection opened in this run and forgets the openers. */
  public static synchronized void closeAll() {
    for (Entry e : byKey.values()) {
      if (e.connection != null) {
        closer.accept(e.connection);
        e.connection = null;
      }
    }
    byKey.clear();
  }

  private static String message(Throwable t) {
    String m = t.getMessage();
    return m == null || m.isBlank() ? t.getClass().getSimpleName() : m.strip();
  }

  private static void closeQuietly(Connection c) {
    try {
      c.close();
    } catch (Exception e) {
      // nothing more to do
    }
  }
}
