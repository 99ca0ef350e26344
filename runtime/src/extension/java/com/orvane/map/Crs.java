package com.orvane.map;

import java.util.Locale;
import java.util.Map;
import java.util.Optional;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;

import org.locationtech.proj4j.CRSFactory;
import org.locationtech.proj4j.CoordinateReferenceSystem;

/**
 * A coordinate reference system as maps use it: whether it is in degrees, the metres of one of
 * its units, and the projection library's definition that moves coordinates into and out of it.
 * Systems come from the EPSG registry by code, read when a code is first asked for, or from a
 * GeoPackage's own definition under a number of their own.
 */
final class Crs {
  final int srid;
  final String name;
  final boolean geographic;
  /** Metres of one unit of a projected system; 1 for a geographic one. */
  final double metresPerUnit;
  final boolean mercator;
  // The library's definition; null for a system it cannot build (a definition known only by its kind).
  private final CoordinateReferenceSystem system;

  private Crs(int srid, String name, boolean geographic, double metresPerUnit, boolean mercator,
      CoordinateReferenceSystem system) {
    this.srid = srid;
    this.name = name;
    this.geographic = geographic;
    this.metresPerUnit = metresPerUnit;
    this.mercator = mercator;
    this.system = system;
  }

  static final int WGS84 = 4326;
  static final int WEB_MERCATOR = 3857;
  // Web Mercator under the names services and older tools give it.
  private static final Set<Integer> MERCATOR_CODES = Set.of(3857, 900913, 3785, 102100, 102113);

  private static final Crs LONLAT = new Crs(WGS84, "EPSG:4326", true, 1, false, null);

  private static final Map<Integer, Optional<Crs>> KNOWN = new ConcurrentHashMap<>();
  // Systems defined by a data source itself, under numbers far above every EPSG code.
  private static final int FIRST_LOCAL = 2_000_000_000;
  private static final Map<String, Crs> LOCAL = new ConcurrentHashMap<>();
  private static final Map<Integer, Crs> LOCAL_BY_ID = new ConcurrentHashMap<>();
  private static final AtomicInteger NEXT_LOCAL = new AtomicInteger(FIRST_LOCAL);

  /** The system of a code; null when no registry knows it. */
  static Crs of(int srid) {
    if (srid == WGS84) {
      return LONLAT;
    }
    if (srid <= 0) {
      return null;
    }
    if (srid >= FIRST_LOCAL) {
      return LOCAL_BY_ID.get(srid);
    }
    return KNOWN.computeIfAbsent(srid, Crs::lookup).orElse(null);
  }

  private static Optional<Crs> lookup(int srid) {
    String name = "EPSG:" + srid;
    if (MERCATOR_CODES.contains(srid)) {
      return Optional.of(new Crs(srid, name, false, 1, true, null));
    }
    CoordinateReferenceSystem s = fromRegistry(name);
    if (s == null && srid >= ESRI_FIRST) {
      // ArcGIS services give their own systems (102003, 54030, ...) as well-known ids beside EPSG's.
      s = fromRegistry("ESRI:" + srid);
    }
    return Optional.ofNullable(s == null ? null : fromLibrary(srid, name, s));
  }

  // Esri's own well-known ids start here; every EPSG code lies below.
  private static final int ESRI_FIRST = 32768;

  private static CoordinateReferenceSystem fromRegistry(String name) {
    try {
      return Library.FACTORY.createFromName(name);
    } catch (RuntimeException e) {
      // An unknown code (Proj4jException), or a definition the library cannot build.
      return null;
    }
  }

  private static Crs fromLibrary(int srid, String name, CoordinateReferenceSystem s) {
    boolean geographic = Boolean.TRUE.equals(s.isGeographic());
    double perUnit = geographic ? 1 : 1 / s.getProjection().getFromMetres();
    return new Crs(srid, name, geographic, perUnit > 0 && Double.isFinite(perUnit) ? perUnit : 1, false, s);
  }

  /** The library's definition of the system, built on first use; null when it has none. */
  CoordinateReferenceSystem system() {
    if (system != null) {
      return system;
    }
    if (srid == WGS84) {
      return Library.WGS84_SYSTEM;
    }
    return null;
  }

  /** Whether coordinates can be moved into and out of this system. */
  boolean movable() {
    return mercator || srid == WGS84 || system != null;
  }

  // The projection library's classes load when a system other than lon/lat or Web Mercator is first needed.
  static final class Library {
    private Library() {}

    static final CRSFactory FACTORY = new CRSFactory();
    static final CoordinateReferenceSystem WGS84_SYSTEM =
        FACTORY.createFromParameters("EPSG:4326", "+proj=longlat +datum=WGS84 +no_defs");
  }

  // ---- a data source's own definitions ------------------------------------------------------------

  /**
   * The system a GeoPackage defines for one of its srs ids: the EPSG system it names (its
   * organisation and code, or the authority at the head of its WKT), else one known by the WKT's
   * kind and unit alone, which cannot be moved to another system. null when nothing fits.
   */
  static Crs defined(String organization, long code, String wkt) {
    if (organization != null && organization.strip().equalsIgnoreCase("EPSG") && code > 0 && code < Integer.MAX_VALUE) {
      Crs c = of((int) code);
      if (c != null) {
        return c;
      }
    }
    if (wkt == null || wkt.isBlank()) {
      return null;
    }
    Wkt.Summary s = Wkt.summary(wkt);
    if (s == null) {
      return null;
    }
    if (s.epsg() > 0) {
      Crs c = of(s.epsg());
      if (c != null) {
        return c;
      }
    }
    String key = wkt.strip();
    return LOCAL.computeIfAbsent(key, k -> {
      int id = NEXT_LOCAL.getAndIncrement();
      String label = s.name().isEmpty() ? "a GeoPackage system" : s.name();
      Crs c = new Crs(id, label, s.geographic(), s.geographic() ? 1 : s.metresPerUnit(), false, null);
      LOCAL_BY_ID.put(id, c);
      return c;
    });
  }

  /** What a WKT definition says of itself: its kind, name, unit and EPSG authority. */
  static final class Wkt {
    private Wkt() {}

    record Summary(boolean geographic, String name, double metresPerUnit, int epsg) {}

    /** keyword[arg, ...]: each argument a text (quotes removed), a bare word or number, or a node. */
    record Node(String keyword, java.util.List<Object> args) {
      Node child(String... keywords) {
        for (Object a : args) {
          if (a instanceof Node n && Set.of(keywords).contains(n.keyword)) {
            return n;
          }
        }
        return null;
      }

      String text(int i) {
        return i < args.size() && !(args.get(i) instanceof Node) ? (String) args.get(i) : "";
      }
    }

    private static final Set<String> GEOGRAPHIC = Set.of("GEOGCS", "GEOGCRS", "GEOGRAPHICCRS", "GEODCRS", "GEODETICCRS");
    private static final Set<String> PROJECTED = Set.of("PROJCS", "PROJCRS", "PROJECTEDCRS");
    private static final int MAX_DEPTH = 32;

    /** null for text that is no geographic or projected system. */
    static Summary summary(String wkt) {
      Node root = parse(wkt);
      if (root != null && (root.keyword.equals("COMPD_CS") || root.keyword.equals("COMPOUNDCRS"))) {
        // The horizontal part of a system with heights.
        Node horizontal = root.child(GEOGRAPHIC.toArray(new String[0]));
        root = horizontal != null ? horizontal : root.child(PROJECTED.toArray(new String[0]));
      }
      if (root == null) {
        return null;
      }
      boolean geographic = GEOGRAPHIC.contains(root.keyword);
      if (!geographic && !PROJECTED.contains(root.keyword)) {
        return null;
      }
      int epsg = 0;
      Node id = root.child("AUTHORITY", "ID");
      if (id != null && id.text(0).equalsIgnoreCase("EPSG")) {
        epsg = (int) number(id.text(1), 0);
      }
      double unit = 1;
      if (!geographic) {
        Node u = root.child("UNIT", "LENGTHUNIT");
        if (u == null && root.child("AXIS") != null) {
          // WKT 2 may give a projected system's unit inside its axes only.
          u = root.child("AXIS").child("LENGTHUNIT");
        }
        if (u != null) {
          unit = number(u.text(1), 1);
        }
      }
      return new Summary(geographic, root.text(0), unit, epsg);
    }

    static Node parse(String wkt) {
      Parser p = new Parser(wkt.strip());
      try {
        Node n = p.node(0);
        return p.at == p.s.length() ? n : null;
      } catch (IllegalArgumentException e) {
        return null;
      }
    }

    private static final class Parser {
      final String s;
      int at;

      Parser(String s) {
        this.s = s;
      }

      Node node(int depth) {
        if (depth > MAX_DEPTH) {
          throw new IllegalArgumentException("too deep");
        }
        String keyword = word();
        skip();
        if (at >= s.length() || (s.charAt(at) != '[' && s.charAt(at) != '(')) {
          throw new IllegalArgumentException("bracket expected");
        }
        char close = s.charAt(at) == '[' ? ']' : ')';
        at++;
        java.util.List<Object> args = new java.util.ArrayList<>();
        while (true) {
          skip();
          if (at >= s.length()) {
            throw new IllegalArgumentException("unclosed");
          }
          char c = s.charAt(at);
          if (c == '"') {
            int end = at + 1;
            StringBuilder b = new StringBuilder();
            // A doubled quote stands for one inside a text.
            while (end < s.length() && (s.charAt(end) != '"' || (end + 1 < s.length() && s.charAt(end + 1) == '"'))) {
              b.append(s.charAt(end));
              end += s.charAt(end) == '"' ? 2 : 1;
            }
            if (end >= s.length()) {
              throw new IllegalArgumentException("unclosed text");
            }
            args.add(b.toString());
            at = end + 1;
          } else {
            int mark = at;
            String w = word();
            skip();
            if (at < s.length() && (s.charAt(at) == '[' || s.charAt(at) == '(') && !w.isEmpty()) {
              at = mark;
              args.add(node(depth + 1));
            } else {
              args.add(w);
            }
          }
          skip();
          if (at < s.length() && s.charAt(at) == ',') {
            at++;
          } else if (at < s.length() && s.charAt(at) == close) {
            at++;
            skip();
            return new Node(keyword.toUpperCase(Locale.ROOT), args);
          } else {
            throw new IllegalArgumentException("separator expected");
          }
        }
      }

      private String word() {
        int start = at;
        while (at < s.length() && ",[]()\"".indexOf(s.charAt(at)) < 0 && !Character.isWhitespace(s.charAt(at))) {
          at++;
        }
        return s.substring(start, at);
      }

      private void skip() {
        while (at < s.length() && Character.isWhitespace(s.charAt(at))) {
          at++;
        }
      }
    }

    private static double number(String s, double fallback) {
      try {
        double d = Double.parseDouble(s.strip());
        return d > 0 && Double.isFinite(d) ? d : fallback;
      } catch (NumberFormatException e) {
        return fallback;
      }
    }
  }
}
