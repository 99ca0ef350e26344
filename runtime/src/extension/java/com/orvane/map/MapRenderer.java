package com.orvane.map;

import java.awt.Image;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Types;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.Geometry;

/**
 * Maps drawn from SQL rows on the report's connection: geometry maps (a geometry column in any
 * form the codec reads) and coordinate maps (a latitude and a longitude column). Values in the SQL
 * come as markers from {@link MapSql} and are bound, never spliced.
 */
public final class MapRenderer {
  private MapRenderer() {}

  static final int MAX_ROWS = 200_000;

  /**
   * Why the map just drawn on this thread, by any of the renderers, could not be drawn, or null
   * when it was drawn: the report prints it as text over the map's frame.
   */
  public static String message() {
    return MapImages.message();
  }

  public static Image render(Connection connection, String sql, int width, int height, String symbology,
      String basemap, String projection) {
    return render(connection, sql, width, height, symbology, basemap, projection, null, null);
  }

  public static Image render(Connection connection, String sql, int width, int height, String symbology,
      String basemap, String projection, String latitudeField, String longitudeField) {
    MapHttp.Deadline deadline = MapHttp.Deadline.forMap();
    return MapImages.safely(width, height, () -> {
      Symbology sym = Symbology.parse(symbology);
      MapCanvas.askedSrid(projection);
      Rows rows = queryOrExplain(connection, sql, sym, latitudeField, longitudeField, projection, sym.title);
      sym.title = rows.name;
      if (rows.features.isEmpty()) {
        throw new MapHttp.MapException(rows.whyEmpty());
      }
      int srid = MapCanvas.dataSrid(rows.features, rows.coordinateSrid != 0 ? "EPSG:" + rows.coordinateSrid : projection);
      return MapCanvas.draw(rows.features, srid, null, width, height, sym, basemap, projection, deadline);
    });
  }

  /**
   * A map of several layers: sql draws the first (at the bottom), each of layers one more over
   * it, in order. The symbology's field classifies the first layer whose rows carry it, its
   * labels go on the first layer whose rows carry the label field; every other layer draws as a
   * plain outline. The legend lists every layer and the view shows them all.
   */
  public static Image render(Connection connection, String sql, int width, int height, String symbology,
      String basemap, String projection, String[] layers) {
    MapHttp.Deadline deadline = MapHttp.Deadline.forMap();
    return MapImages.safely(width, height, () -> {
      Symbology sym = Symbology.parse(symbology);
      return MapCanvas.draw(layers(connection, sql, layers, sym, projection), width, height, sym, basemap, projection, deadline);
    });
  }

  public static MapLayout layout(Connection connection, String sql, int width, int height, String symbology,
      String basemap, String projection, String[] layers) {
    return MapLayout.explained(() -> {
      Symbology sym = Symbology.parse(symbology);
      return MapCanvas.layout(layers(connection, sql, layers, sym, projection), width <= 0 ? 400 : width,
          height <= 0 ? 300 : height, sym, basemap, projection);
    });
  }

  /** The rows of every layer with the symbology each draws with; fails when no layer has a feature. */
  static List<MapCanvas.Layer> layers(Connection connection, String sql, String[] more, Symbology sym, String projection)
      throws MapHttp.MapException, MapSql.MarkerException {
    List<String> sqls = new ArrayList<>();
    sqls.add(sql);
    if (more != null) {
      sqls.addAll(List.of(more));
    }
    MapCanvas.askedSrid(projection);
    List<Rows> rows = new ArrayList<>();
    int classified = -1;
    int labelled = -1;
    boolean any = false;
    for (int i = 0; i < sqls.size(); i++) {
      Rows r = queryOrExplain(connection, sqls.get(i), sym, null, null, projection,
          i < sym.layers.size() ? sym.layers.get(i).title() : "");
      if (classified < 0 && r.valueColumn) {
        classified = rows.size();
      }
      if (labelled < 0 && r.labelColumn) {
        labelled = rows.size();
      }
      any |= !r.features.isEmpty();
      rows.add(r);
    }
    List<String> titles = new ArrayList<>();
    for (int i = 0; i < rows.size(); i++) {
      titles.add(rows.get(i).name.isEmpty() ? sym.layerTitle(i) : rows.get(i).name);
    }
    if (!any) {
      List<String> why = new ArrayList<>();
      for (Rows r : rows) {
        if (r.unreadable > 0) {
          why.add(r.whyEmpty());
        }
      }
      throw new MapHttp.MapException(why.isEmpty() ? NO_FEATURES : String.join("; ", why));
    }
    // A field no layer carries leaves the map's own symbol on the first layer.
    classified = Math.max(0, classified);
    List<MapCanvas.Layer> out = new ArrayList<>();
    for (int i = 0; i < rows.size(); i++) {
      boolean extent = i >= sym.layers.size() || sym.layers.get(i).extent();
      out.add(new MapCanvas.Layer(rows.get(i).features, MapCanvas.dataSrid(rows.get(i).features, projection),
          sym.forLayer(i == classified, i == labelled), titles.get(i), i == classified, extent));
    }
    return out;
  }

  /**
   * The legend classes and scale of the map these arguments draw (the map's own call, with
   * layout in place of render), for the legend and scale bar elements linked to it. The rows
   * are read once for the map and its decorations.
   */
  public static MapLayout layout(Connection connection, String sql, int width, int height, String symbology,
      String basemap, String projection) {
    return layout(connection, sql, width, height, symbology, basemap, projection, null, null);
  }

  public static MapLayout layout(Connection connection, String sql, int width, int height, String symbology,
      String basemap, String projection, String latitudeField, String longitudeField) {
    return MapLayout.explained(() -> {
      Symbology sym = Symbology.parse(symbology);
      MapCanvas.askedSrid(projection);
      Rows rows = queryOrExplain(connection, sql, sym, latitudeField, longitudeField, projection, sym.title);
      sym.title = rows.name;
      if (rows.features.isEmpty()) {
        return MapLayout.failed(rows.whyEmpty());
      }
      int srid = MapCanvas.dataSrid(rows.features, rows.coordinateSrid != 0 ? "EPSG:" + rows.coordinateSrid : projection);
      return MapCanvas.layout(rows.features, srid, null, width <= 0 ? 400 : width, height <= 0 ? 300 : height, sym, basemap,
          projection);
    });
  }

  /** query, with a database failure turned into the reason shown on the picture. */
  static Rows queryOrExplain(Connection connection, String sql, Symbology sym, String latField, String lonField, String projection,
      String title) throws MapSql.MarkerException, MapHttp.MapException {
    try {
      return query(connection, sql, sym, latField, lonField, projection, title);
    } catch (SQLException e) {
      throw new MapHttp.MapException("the map query failed: " + sqlMessage(e));
    }
  }

  static String sqlMessage(SQLException e) {
    String m = e.getMessage();
    if (m == null || m.isBlank()) {
      return "SQL state " + e.getSQLState();
    }
    m = m.strip();
    int nl = m.indexOf('\n');
    return nl > 0 ? m.substring(0, nl).strip() : m;
  }

  static final String NO_FEATURES = "the map query returned no features";

  static final class Rows {
    final List<MapPainter.Feature> features = new ArrayList<>();
    int coordinateSrid;
    // Rows without a location (NULL or empty), and rows whose geometry could not be read.
    int skipped;
    int unreadable;
    // Whether the rows carry the symbology's field and the label field.
    boolean valueColumn;
    boolean labelColumn;
    // The layer's name in its legend and messages: its own title, else the table its locations
    // come from when the driver tells; null when the caller needs none.
    String name;

    /** Why no feature of the rows can be drawn. */
    String whyEmpty() {
      return unreadable > 0 ? unreadableText() : NO_FEATURES;
    }

    String unreadableText() {
      String of = name == null || name.isEmpty() ? "" : " of layer \"" + name + "\"";
      return unreadable == 1 ? "1 row" + of + " holds a geometry this map cannot read"
          : unreadable + " rows" + of + " hold geometries this map cannot read";
    }
  }

  /**
   * Runs the map SQL with its values bound and reads the features. title names the layer; when it
   * is empty the name of the table the rows come from does, null when no name is needed.
   */
  static Rows query(Connection connection, String sql, Symbology sym, String latField, String lonField, String projection,
      String title) throws SQLException, MapSql.MarkerException, MapHttp.MapException {
    if (connection == null) {
      throw new MapHttp.MapException("the report has no database connection");
    }
    return Savepoints.guarded(connection, () -> read(connection, sql, sym, latField, lonField, projection, title));
  }

  private static Rows read(Connection connection, String sql, Symbology sym, String latField, String lonField, String projection,
      String title) throws SQLException, MapSql.MarkerException, MapHttp.MapException {
    if (connection == null) {
      throw new MapHttp.MapException("the report has no database connection");
    }
    if (sql == null || sql.isBlank()) {
      throw new MapHttp.MapException("the map has no SQL");
    }
    MapSql.Prepared p = MapSql.prepare(sql);
    boolean coordinates = latField != null && !latField.isBlank() && lonField != null && !lonField.isBlank();
    Symbology.Labels active = sym.activeLabels();
    String key = String.join("\u0000", p.sql(), String.valueOf(p.values()), sym.field, active == null ? "" : active.field,
        coordinates ? latField.strip() + "\u0000" + lonField.strip() : "", String.valueOf(projection), String.valueOf(title));
    // A map and the legend and scale bar linked to it read the rows once in a fill.
    MapFill fill = MapFill.current();
    Rows seen = fill.rows(connection, key);
    if (seen != null) {
      return seen;
    }
    // The query's time counts against the fill's budget as a service's does.
    String stopped = fill.stopped();
    if (stopped != null) {
      throw new MapHttp.MapException(stopped);
    }
    long started = System.nanoTime();
    Rows rows;
    try {
      rows = readRows(connection, p, sym, coordinates, latField, lonField, projection, title);
    } catch (SQLException e) {
      if (fill.nanosLeft() - (System.nanoTime() - started) <= 0) {
        throw new MapHttp.MapException(fill.stopped() != null ? fill.stopped() : MapFill.timeLimitText());
      }
      throw e;
    } finally {
      fill.charge(System.nanoTime() - started);
    }
    fill.keepRows(connection, key, rows);
    return rows;
  }

  private static Rows readRows(Connection connection, MapSql.Prepared p, Symbology sym, boolean coordinates, String latField,
      String lonField, String projection, String title) throws SQLException, MapHttp.MapException {
    Rows rows = new Rows();
    rows.name = title;
    Symbology.Labels labels = sym.activeLabels();
    try (PreparedStatement ps = connection.prepareStatement(p.sql())) {
      MapSql.bind(ps, p.values());
      limits(ps);
      try (ResultSet rs = ps.executeQuery()) {
        ResultSetMetaData md = rs.getMetaData();
        int valueCol = sym.field.isEmpty() ? -1 : column(md, sym.field);
        int labelCol = labels == null ? -1 : column(md, labels.field);
        rows.valueColumn = valueCol >= 0;
        rows.labelColumn = labelCol >= 0;
        if (coordinates) {
          int latCol = column(md, latField.strip());
          int lonCol = column(md, lonField.strip());
          if (latCol < 0 || lonCol < 0) {
            throw new MapHttp.MapException("the map query has no column " + (latCol < 0 ? latField.strip() : lonField.strip()));
          }
          // Latitudes and longitudes are of the projection when it is geographic, else of WGS 84.
          int srid = Geo.epsg(projection);
          rows.coordinateSrid = Geo.isGeographic(srid) ? srid : Geo.WGS84;
          name(rows, md, latCol);
          while (rs.next()) {
            Double lat = OrvaneFunctions.toDouble(rs.getObject(latCol));
            Double lon = OrvaneFunctions.toDouble(rs.getObject(lonCol));
            if (lat == null || lon == null || lat.isNaN() || lon.isNaN() || lat.isInfinite() || lon.isInfinite()) {
              rows.skipped++;
              continue;
            }
            Geometry pt = GeometryCodec.FACTORY.createPoint(new Coordinate(lon, lat));
            pt.setSRID(rows.coordinateSrid);
            rows.features.add(new MapPainter.Feature(pt, value(rs, valueCol), value(rs, labelCol)));
          }
        } else {
          int geomCol = -1;
          List<Integer> candidates = geometryCandidates(md);
          Decoder geoms = new Decoder();
          List<Object> values = new ArrayList<>();
          List<Object> labelValues = new ArrayList<>();
          java.util.BitSet present = new java.util.BitSet();
          while (rs.next()) {
            if (geomCol < 0) {
              geomCol = pickGeometryColumn(rs, candidates, md.getColumnCount());
              if (geomCol < 0) {
                // A value in the geometry column that no reader knows.
                if (!candidates.isEmpty() && rs.getObject(candidates.get(0)) != null) {
                  rows.unreadable++;
                  name(rows, md, candidates.get(0));
                }
                continue;
              }
              name(rows, md, geomCol);
            }
            Object v = geometryValue(rs, geomCol);
            if (v != null) {
              present.set(values.size());
            }
            // Values that read from the open result (LOBs, structures) are decoded at once.
            geoms.add(v instanceof java.sql.Blob || v instanceof java.sql.Clob || v instanceof java.sql.Struct
                ? GeometryCodec.decodeOrNull(v) : v);
            values.add(value(rs, valueCol));
            labelValues.add(value(rs, labelCol));
          }
          Geometry[] decoded = geoms.finish();
          for (int i = 0; i < decoded.length; i++) {
            Geometry g = decoded[i];
            if (g == null && present.get(i)) {
              rows.unreadable++;
              continue;
            }
            if (g == null || g.isEmpty()) {
              rows.skipped++;
              continue;
            }
            rows.features.add(new MapPainter.Feature(g, values.get(i), labelValues.get(i)));
          }
          ownSystems(connection, rows.features);
        }
      }
    }
    if (rows.skipped > 0) {
      MapLog.line(rows.skipped + " rows without a location were left out");
    }
    if (rows.unreadable > 0 && !rows.features.isEmpty()) {
      MapLog.line(rows.unreadableText() + "; they were left out");
    }
    return rows;
  }

  // A layer without a title of its own takes the name of the table a column comes from, when the
  // driver knows it (PostgreSQL's asks the server).
  private static void name(Rows rows, ResultSetMetaData md, int col) {
    if (rows.name == null || !rows.name.isEmpty()) {
      return;
    }
    try {
      String t = md.getTableName(col);
      rows.name = t == null ? "" : t.strip();
    } catch (SQLException | RuntimeException e) {
      rows.name = "";
    }
  }

  /**
   * A GeoPackage numbers its systems itself: each srs id the rows carry is read from the file's
   * own table of systems and becomes the EPSG code it names, or a system of the file's own.
   */
  private static void ownSystems(Connection connection, List<MapPainter.Feature> features) {
    if (features.isEmpty() || !isGeoPackage(connection)) {
      return;
    }
    java.util.Map<Integer, Integer> ids = new java.util.HashMap<>();
    for (MapPainter.Feature f : features) {
      int id = f.geometry().getSRID();
      if (id <= 0) {
        continue;
      }
      Integer to = ids.get(id);
      if (to == null) {
        try {
          to = ownSystem(connection, id);
        } catch (SQLException e) {
          // a table of systems the map cannot read: the numbers are taken as EPSG codes
          return;
        }
        ids.put(id, to);
      }
      if (to != id) {
        f.geometry().setSRID(to);
      }
    }
  }

  private static int ownSystem(Connection connection, int id) throws SQLException {
    try (PreparedStatement ps = connection.prepareStatement(
        "SELECT organization, organization_coordsys_id, definition FROM gpkg_spatial_ref_sys WHERE srs_id = ?")) {
      ps.setInt(1, id);
      try (ResultSet rs = ps.executeQuery()) {
        Crs c = rs.next() ? Crs.defined(rs.getString(1), rs.getLong(2), rs.getString(3)) : null;
        return c != null ? c.srid : id;
      }
    }
  }

  private static boolean isGeoPackage(Connection connection) {
    try {
      java.sql.DatabaseMetaData md = connection.getMetaData();
      if (!"SQLite".equalsIgnoreCase(md.getDatabaseProductName())) {
        return false;
      }
      try (ResultSet rs = md.getTables(null, null, "gpkg_spatial_ref_sys", null)) {
        return rs.next();
      }
    } catch (SQLException | RuntimeException e) {
      return false;
    }
  }

  // Decoding costs more than reading the rows: once there are many, each full chunk of rows is
  // decoded on another core while the next rows are read; a few rows are decoded at the end.
  private static final class Decoder {
    private static final int CHUNK = 1000;
    private final List<java.util.concurrent.ForkJoinTask<Geometry[]>> parts = new ArrayList<>();
    private final List<Object> pending = new ArrayList<>();

    void add(Object v) {
      pending.add(v);
      if (pending.size() == CHUNK) {
        Object[] chunk = pending.toArray();
        pending.clear();
        parts.add(java.util.concurrent.ForkJoinPool.commonPool().submit(() -> decode(chunk)));
      }
    }

    Geometry[] finish() {
      Geometry[] rest = decode(pending.toArray());
      Geometry[] out = new Geometry[parts.size() * CHUNK + rest.length];
      int at = 0;
      for (java.util.concurrent.ForkJoinTask<Geometry[]> part : parts) {
        Geometry[] done = part.join();
        System.arraycopy(done, 0, out, at, done.length);
        at += done.length;
      }
      System.arraycopy(rest, 0, out, at, rest.length);
      return out;
    }

    private static Geometry[] decode(Object[] values) {
      Geometry[] out = new Geometry[values.length];
      for (int i = 0; i < values.length; i++) {
        Object v = values[i];
        out[i] = v instanceof Geometry g ? g : GeometryCodec.decodeOrNull(v);
      }
      return out;
    }
  }

  // Not every driver takes every limit; the ones it takes apply.
  private static void limits(PreparedStatement ps) {
    try {
      ps.setMaxRows(MAX_ROWS);
    } catch (SQLException e) {
      // no row limit on this driver
    }
    try {
      ps.setFetchSize(2000);
    } catch (SQLException e) {
      // the driver's own fetch size
    }
    try {
      long left = Math.min(MapHttp.MAP_TIMEOUT.toNanos(), MapFill.current().nanosLeft());
      ps.setQueryTimeout((int) Math.max(1, Duration.ofNanos(left).toSeconds()));
    } catch (SQLException e) {
      // no statement time limit on this driver
    }
  }

  private static Object value(ResultSet rs, int col) throws SQLException {
    return col < 0 ? null : rs.getObject(col);
  }

  private static Object geometryValue(ResultSet rs, int col) throws SQLException {
    Object v = rs.getObject(col);
    // MariaDB builds geometry objects without the SRID; the raw bytes carry it.
    if (v != null && v.getClass().getName().startsWith("org.mariadb.jdbc.type.")) {
      byte[] b = rs.getBytes(col);
      return b != null ? b : v;
    }
    return v;
  }

  /** The column of a field name: exact, then in any letter case, then without quotes. */
  static int column(ResultSetMetaData md, String field) throws SQLException {
    if (field == null || field.isBlank()) {
      return -1;
    }
    String f = unquote(field.strip());
    int n = md.getColumnCount();
    for (int i = 1; i <= n; i++) {
      if (md.getColumnLabel(i).equals(f)) {
        return i;
      }
    }
    for (int i = 1; i <= n; i++) {
      if (md.getColumnLabel(i).equalsIgnoreCase(f)) {
        return i;
      }
    }
    return -1;
  }

  private static String unquote(String f) {
    if (f.length() >= 2 && ((f.startsWith("\"") && f.endsWith("\"")) || (f.startsWith("`") && f.endsWith("`"))
        || (f.startsWith("[") && f.endsWith("]")))) {
      return f.substring(1, f.length() - 1);
    }
    return f;
  }

  // Columns that may hold geometries, the WKB alias first.
  private static List<Integer> geometryCandidates(ResultSetMetaData md) throws SQLException {
    List<Integer> alias = new ArrayList<>();
    List<Integer> typed = new ArrayList<>();
    for (int i = 1; i <= md.getColumnCount(); i++) {
      String label = md.getColumnLabel(i).toLowerCase(Locale.ROOT);
      String type = String.valueOf(md.getColumnTypeName(i)).toLowerCase(Locale.ROOT);
      int t = md.getColumnType(i);
      if (label.startsWith("__orvane_geometry_wkb")) {
        alias.add(i);
      } else if (type.contains("geom") || type.contains("geog") || type.contains("sdo") || type.contains("point")
          || type.contains("polygon") || type.contains("linestring") || type.contains("curve") || type.contains("surface")
          || type.contains("circularstring") || t == Types.BINARY || t == Types.VARBINARY
          || t == Types.LONGVARBINARY || t == Types.BLOB || t == Types.STRUCT || t == Types.OTHER) {
        typed.add(i);
      }
    }
    alias.addAll(typed);
    return alias;
  }

  private static int pickGeometryColumn(ResultSet rs, List<Integer> candidates, int count) throws SQLException {
    for (int c : candidates) {
      Object v = geometryValue(rs, c);
      if (v != null && GeometryCodec.decodeOrNull(v) != null) {
        return c;
      }
    }
    // Text columns (WKT from Db2, hex from other tools) and untyped bytes are tried last.
    for (int c = 1; c <= count; c++) {
      if (candidates.contains(c)) {
        continue;
      }
      Object v = rs.getObject(c);
      if ((v instanceof String || v instanceof java.sql.Clob || v instanceof byte[]) && GeometryCodec.decodeOrNull(v) != null) {
        return c;
      }
    }
    return -1;
  }
}
