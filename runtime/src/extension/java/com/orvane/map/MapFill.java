package com.orvane.map;

import java.awt.image.BufferedImage;
import java.time.Duration;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicLong;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JRDataset;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.fill.JRFillContext;
import net.sf.jasperreports.engine.fill.JRFillDataset;

/**
 * What the map library keeps while one report fills: the rows of its recent maps (by connection,
 * SQL and bound values), the basemap tiles it fetched, why its last map could not be drawn, the
 * value markers its expressions issued and the time its maps have spent waiting on services and
 * databases.
 *
 * <p>The state lives in the fill: in the library's per-fill cache of the fill context, which the
 * master report and all its sub-reports share (on whatever thread their runner fills them), and
 * which the library disposes when the master fill ends, however it ends. The map calls of a
 * report's expressions find it through the filling thread, which each report's (master's or
 * sub-report's) main dataset points at it from its start to its end, as the library disposes a
 * report's main dataset in every case; the lists and tables inside a report use that pointer
 * and add none, since the library ends their datasets only when they end normally.
 *
 * <p>Calls made outside any fill (a program that calls the renderers itself) share one state per
 * thread until {@link MapRuntime#endRequest()}, without the fill's shared time budget.
 */
final class MapFill implements JRFillContext.FillCacheDisposable {
  /** The time all maps of one fill may spend on their services and queries. */
  static final Duration BUDGET = Duration.ofSeconds(60);
  // Tests shorten the budget so that a stalled service costs them seconds.
  static volatile Duration budget = BUDGET;

  private static final String CACHE_KEY = MapFill.class.getName();
  private static final ThreadLocal<MapFill> BOUND = new ThreadLocal<>();
  private static final ThreadLocal<MapFill> LOOSE = new ThreadLocal<>();

  // Whether the maps share the fill's budget: calls outside a fill have each map's own limit only.
  private final boolean bounded;
  private volatile boolean ended;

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
  private final JasperReportsContext context;
  private final AtomicLong spent = new AtomicLong();

  // The fill context the state lives in, which ends it; null for a dataset outside a report fill.
  private final JRFillContext fillContext;

  private MapFill(boolean bounded, JasperReportsContext context, JRFillContext fillContext) {
    this.bounded = bounded;
    this.context = context;
    this.fillContext = fillContext;
  }

  /** The state of the fill running on this thread; outside a fill, this thread's own. */
  static MapFill current() {
    MapFill f = BOUND.get();
    if (f != null) {
      if (!f.ended) {
        return f;
      }
      BOUND.remove();
    }
    f = LOOSE.get();
    if (f == null) {
      f = new MapFill(false, null, null);
      LOOSE.set(f);
    }
    return f;
  }

  /**
   * The state of the fill a dataset belongs to, kept in its fill context (one for a master and
   * all its sub-reports); a dataset outside a report fill gets one of its own.
   */
  static MapFill of(JRDataset dataset, JasperReportsContext context) {
    if (dataset instanceof JRFillDataset d && d.getFiller() != null && d.getFiller().getFillContext() != null) {
      JRFillContext fill = d.getFiller().getFillContext();
      JasperReportsContext masters = fill.getMasterFiller() != null ? fill.getMasterFiller().getJasperReportsContext() : context;
      return fill.getFillCache(CACHE_KEY, () -> new MapFill(true, masters, fill));
    }
    return new MapFill(true, context, null);
  }

  /** Points this thread at a fill's state; the returned binding puts back what was there. */
  static Binding bind(MapFill f) {
    MapFill before = BOUND.get();
    BOUND.set(f);
    return new Binding(f, before);
  }

  /** A thread's pointer at a fill, undone on the thread that made it. */
  record Binding(MapFill fill, MapFill before) {
    void undo() {
      if (before != null && !before.ended) {
        BOUND.set(before);
      } else {
        BOUND.remove();
      }
    }
  }

  /** Ends the fill: its state is dropped and a map call that still finds it gets nothing of it. */
  @Override
  public void dispose() {
    ended = true;
    markers.clear();
    synchronized (this) {
      rows.clear();
      tiles.clear();
    }
    failure = null;
  }

  boolean inFillContext() {
    return fillContext != null;
  }

  /**
   * Why the fill's maps may not wait any more: the fill was cancelled or has ended, or its budget
   * is spent; null while they may. A cancelled fill is told by its context: the library also
   * interrupts the filling thread, but what the fill runs after a map (laying out its text) can
   * clear that before the library looks at it again.
   */
  String stopped() {
    if (fillContext != null && fillContext.isCanceled()) {
      return "the report's fill was cancelled";
    }
    if (ended) {
      return "the report's fill has ended";
    }
    return nanosLeft() <= 0 ? timeLimitText() : null;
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
    if (ended) {
      return;
    }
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
    if (ended) {
      return;
    }
    tiles.put(url, img);
  }

  // ---- the last failure ----------------------------------------------------------------------

  void fail(String message) {
    failure = ended ? null : message;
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
    if (ended || (fillContext != null && fillContext.isCanceled())) {
      return 0;
    }
    return bounded ? budget.toNanos() - spent.get() : Long.MAX_VALUE;
  }

  /** The text of a map that finds the fill's time used up. */
  static String timeLimitText() {
    return "the report's maps reached their time limit of " + Math.max(1, budget.toSeconds()) + " s";
  }
}
