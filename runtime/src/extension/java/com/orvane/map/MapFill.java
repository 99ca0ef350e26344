package com.orvane.map;

import java.awt.image.BufferedImage;
import java.time.Duration;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicLong;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JasperReportsContext;

/**
 * What the map library keeps while one report fills: the rows of its recent maps (by connection,
 * SQL and bound values), the basemap tiles it fetched, why its last map could not be drawn, the
 * value markers its expressions issued and the time its maps have spent waiting on services and
 * databases. A fill's state is bound to the filling thread when the fill starts (the extension's
 * parameter contributor, {@link MapFills}) and dropped when the fill ends, so that nothing of one
 * report is seen by the next one a server fills on the same thread.
 *
 * <p>Calls made outside any fill (a program that calls the renderers itself) share one state per
 * thread until {@link MapRuntime#endRequest()}, without the fill's shared time budget.
 */
final class MapFill {
  /** The time all maps of one fill may spend on their services and queries. */
  static final Duration BUDGET = Duration.ofSeconds(60);
  // Tests shorten the budget so that a stalled service costs them seconds.
  static volatile Duration budget = BUDGET;

  private static final ThreadLocal<MapFill> BOUND = new ThreadLocal<>();
  private static final ThreadLocal<MapFill> LOOSE = new ThreadLocal<>();

  // Whether the maps share the fill's budget: calls outside a fill have each map's own limit only.
  private final boolean bounded;
  // How many fills (a report and the sub-reports and dataset runs inside it) share this state.
  private int depth;

  final Map<String, Object> markers = new ConcurrentHashMap<>();
  private final Map<RowsKey, MapRenderer.Rows> rows = new LinkedHashMap<>(8, 0.75f, true) {
    @Override
    protected boolean removeEldestEntry(Map.Entry<RowsKey, MapRenderer.Rows> e) {
      return size() > 4;
    }
  };
  private final Map<String, BufferedImage> tiles = new LinkedHashMap<>(64, 0.75f, true) {
    @Override
    protected boolean removeEldestEntry(Map.Entry<String, BufferedImage> e) {
      return size() > 256;
    }
  };
  private volatile String failure;
  // The context of the fill, whose properties (the library's URL filter) the maps follow.
  private volatile JasperReportsContext context;
  private final AtomicLong spent = new AtomicLong();

  private MapFill(boolean bounded) {
    this.bounded = bounded;
  }

  /** The state of the fill running on this thread; outside a fill, this thread's own. */
  static MapFill current() {
    MapFill f = BOUND.get();
    if (f != null) {
      return f;
    }
    f = LOOSE.get();
    if (f == null) {
      f = new MapFill(false);
      LOOSE.set(f);
    }
    return f;
  }

  /** Starts a fill on this thread: a report's own state, or its master's for a fill inside it. */
  static MapFill begin(JasperReportsContext context) {
    MapFill f = BOUND.get();
    if (f == null) {
      f = new MapFill(true);
      f.context = context;
      BOUND.set(f);
    }
    f.depth++;
    return f;
  }

  /** Ends a fill begun on this thread; the outermost one drops the state. */
  static void end(MapFill f) {
    if (BOUND.get() != f) {
      return;
    }
    if (--f.depth <= 0) {
      BOUND.remove();
    }
  }

  /** Forgets the state of calls made outside a fill on this thread. */
  static void endLoose() {
    LOOSE.remove();
  }

  /** The fill's context; outside a fill, the library's default one. */
  JasperReportsContext context() {
    JasperReportsContext c = context;
    return c != null ? c : DefaultJasperReportsContext.getInstance();
  }

  // ---- rows ----------------------------------------------------------------------------------

  /** The rows read on a connection for a key (the SQL, its values and how they are read). */
  synchronized MapRenderer.Rows rows(Object connection, String key) {
    return rows.get(new RowsKey(connection, key));
  }

  synchronized void keepRows(Object connection, String key, MapRenderer.Rows r) {
    rows.put(new RowsKey(connection, key), r);
  }

  /** A connection compared by identity: two connections of the same SQL are two sources. */
  private record RowsKey(Object connection, String key) {
    @Override
    public boolean equals(Object o) {
      return o instanceof RowsKey k && k.connection == connection && k.key.equals(key);
    }

    @Override
    public int hashCode() {
      return System.identityHashCode(connection) * 31 + key.hashCode();
    }
  }

  // ---- tiles ---------------------------------------------------------------------------------

  synchronized BufferedImage tile(String url) {
    return tiles.get(url);
  }

  synchronized void keepTile(String url, BufferedImage img) {
    tiles.put(url, img);
  }

  // ---- the last failure ----------------------------------------------------------------------

  void fail(String message) {
    failure = message;
  }

  /** Why the last map could not be drawn, read once. */
  String takeFailure() {
    String m = failure;
    failure = null;
    return m;
  }

  // ---- time ----------------------------------------------------------------------------------

  /** Adds time a map spent waiting. */
  void charge(long nanos) {
    if (nanos > 0) {
      spent.addAndGet(nanos);
    }
  }

  /** The time the fill's maps have left, in nanoseconds; zero or less when it is used up. */
  long nanosLeft() {
    return bounded ? budget.toNanos() - spent.get() : Long.MAX_VALUE;
  }

  /** The text of a map that finds the fill's time used up. */
  static String timeLimitText() {
    return "the report's maps reached their time limit of " + Math.max(1, budget.toSeconds()) + " s";
  }
}
