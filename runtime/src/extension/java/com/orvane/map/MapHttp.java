package com.orvane.map;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.net.InetAddress;
import java.net.URI;
import java.net.URISyntaxException;
import java.net.URLDecoder;
import java.net.URLEncoder;
import java.net.UnknownHostException;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Base64;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Future;
import java.util.concurrent.SynchronousQueue;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/**
 * The map library's HTTP: every address and every redirect target passes the service-address
 * check, redirects are followed by hand (at most 4), each request has 20 s and each map 60 s,
 * bodies stop at 8 MiB, no proxy is used and TLS is verified. A host name is looked up once per
 * request, every address it gives is checked, and the request goes to a checked address (the name
 * stays the request's Host and the name TLS verifies), so a name that answers differently the next
 * time cannot lead a request elsewhere. A login goes only to its own scheme, host and port, and
 * never past a redirect that left them.
 */
final class MapHttp {
  private MapHttp() {}

  static final long MAX_BODY = 8L * 1024 * 1024;
  static final Duration REQUEST_TIMEOUT = Duration.ofSeconds(20);
  static final Duration MAP_TIMEOUT = Duration.ofSeconds(60);
  static final int MAX_REDIRECTS = 4;
  static final String USER_AGENT = "Orvane-Report-Designer/1.0";
  // Tests shorten the per-request limit so a stalled server costs them a second, not twenty.
  static volatile Duration requestTimeout = REQUEST_TIMEOUT;

  /** How a host name is looked up: all of its addresses. */
  interface Resolver {
    InetAddress[] resolve(String host) throws UnknownHostException;
  }

  // Tests give names answers of their own.
  static volatile Resolver resolver = InetAddress::getAllByName;

  // Requests run here so that the map waits interruptibly and a stalled socket is closed at its
  // deadline; idle threads end, and none carries a fill thread's inheritable state.
  private static final ExecutorService IO = new ThreadPoolExecutor(0, Integer.MAX_VALUE, 30, TimeUnit.SECONDS,
      new SynchronousQueue<>(), r -> {
        Thread t = new Thread(null, r, "orvane-map-http", 0, false);
        t.setDaemon(true);
        t.setContextClassLoader(null);
        return t;
      });

  /** A failure with a message fit for the picture and the log: no secret in it. */
  static class MapException extends Exception {
    MapException(String message) {
      super(message);
    }
  }

  /**
   * The time left for one map: its own 60 s, and no more than its fill's maps have left of their
   * shared budget ({@link MapFill#budget}).
   */
  static final class Deadline {
    private final long end;
    private final MapFill fill;

    Deadline(Duration d) {
      end = System.nanoTime() + d.toNanos();
      fill = MapFill.current();
    }

    static Deadline forMap() {
      return new Deadline(MAP_TIMEOUT);
    }

    Duration forRequest() throws MapException {
      long left = end - System.nanoTime();
      String stopped = fill.stopped();
      if (stopped != null) {
        throw new MapException(stopped);
      }
      if (left <= 0) {
        throw new MapException("the map took longer than " + MAP_TIMEOUT.toSeconds() + " s");
      }
      return Duration.ofNanos(Math.min(Math.min(left, fill.nanosLeft()), requestTimeout.toNanos()));
    }

    /** Fails with the fill's time limit when that is what a request that timed out ran into. */
    void timedOut(long waited) throws MapException {
      if (fill.nanosLeft() - waited <= 0) {
        throw new MapException(fill.stopped() != null ? fill.stopped() : MapFill.timeLimitText());
      }
    }

    /** Counts the time a request waited against the fill's budget. */
    void charge(long nanos) {
      fill.charge(nanos);
    }
  }

  /** A login for one origin: the Authorization header it sends there. */
  record Login(URI origin, String authorization) {
    @Override
    public String toString() {
      return "Login[" + origin + "]";
    }

    boolean appliesTo(URI uri) {
      return sameOrigin(origin, uri);
    }
  }

  /** Basic login for a saved connection; null without a user name or a usable base address. */
  static Login basicLogin(ServiceCredentials.Credential c) {
    if (c == null || c.username() == null || c.username().isBlank()) {
      return null;
    }
    URI origin = parseOrNull(c.baseUrl());
    if (origin == null || origin.getHost() == null) {
      return null;
    }
    String token = c.username().strip() + ":" + (c.password() == null ? "" : c.password());
    return new Login(origin, "Basic " + Base64.getEncoder().encodeToString(token.getBytes(StandardCharsets.UTF_8)));
  }

  record Response(int status, String contentType, byte[] body, URI uri, String location) {
    String text() {
      return new String(body, StandardCharsets.UTF_8);
    }
  }

  /** The service-address check; null when the address passes, else the reason. */
  static String check(String url) {
    if (url == null || url.isBlank()) {
      return "service URL is required";
    }
    URI u = parseOrNull(url.strip());
    if (u == null || u.getHost() == null || u.getHost().isEmpty()) {
      if (u != null && u.getRawAuthority() != null && u.getRawAuthority().contains("@")) {
        return "service URL must not include credentials";
      }
      // A host of numbers the address grammar does not take (0x7f.1, 127.1) is still one a
      // resolver may read as an address.
      String authority = u == null || u.getRawAuthority() == null ? "" : u.getRawAuthority().replaceFirst(":\\d*$", "");
      String numeric = authority.isEmpty() ? null : refusedHost(authority);
      return numeric != null ? numeric : "invalid service URL";
    }
    String scheme = u.getScheme() == null ? "" : u.getScheme().toLowerCase(Locale.ROOT);
    if (!scheme.equals("http") && !scheme.equals("https")) {
      return "service URL must use http or https";
    }
    if (u.getRawUserInfo() != null || (u.getRawAuthority() != null && u.getRawAuthority().contains("@"))) {
      return "service URL must not include credentials";
    }
    String host = refusedHost(u.getHost());
    if (host != null) {
      return host;
    }
    return urlFilterRefusal(u);
  }

  /**
   * Why the library's URL filter refuses the address (null when it is off or lets it pass): the
   * library's repository decides, by the fill's context, as it does for images and sub-reports.
   */
  static String urlFilterRefusal(URI u) {
    net.sf.jasperreports.engine.JasperReportsContext context = MapFill.current().context();
    if (!net.sf.jasperreports.engine.JRPropertiesUtil.getInstance(context)
        .getBooleanProperty(net.sf.jasperreports.repo.DefaultRepositoryService.PROPERTY_URL_FILTER_ENABLED, false)) {
      return null;
    }
    java.net.URL url;
    try {
      url = u.toURL();
    } catch (java.net.MalformedURLException | IllegalArgumentException e) {
      return "the server's URL filter does not allow " + shortAddress(u);
    }
    return new UrlFilter(context).allows(url) ? null : "the server's URL filter does not allow " + shortAddress(u);
  }

  /** The library's own URL filter, which its repository keeps to itself. */
  private static final class UrlFilter extends net.sf.jasperreports.repo.DefaultRepositoryService {
    UrlFilter(net.sf.jasperreports.engine.JasperReportsContext context) {
      super(context);
    }

    boolean allows(java.net.URL url) {
      return isURLAllowed(url);
    }
  }

  // Names under which cloud platforms serve their instance metadata.
  private static final Set<String> METADATA_HOSTS = Set.of("metadata", "metadata.google.internal", "metadata.goog",
      "instance-data");
  // Metadata services outside the link-local range (one cloud's IPv6 one, another's IPv4 one).
  private static final Set<String> METADATA_ADDRESSES = Set.of("fd00:ec2:0:0:0:0:0:254", "100.100.100.200");
  private static final java.util.regex.Pattern NUMERIC_LABEL = java.util.regex.Pattern.compile("(?i)\\d+|0x[0-9a-f]*");
  private static final java.util.regex.Pattern DOTTED_QUAD = java.util.regex.Pattern.compile(
      "(?:(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){3}(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)");

  /**
   * Why maps never use a host, as written: a metadata service's name, a host written as one
   * number or in octal or hexadecimal parts, an unspecified or link-local address; null when the
   * host may be asked.
   */
  static String refusedHost(String host) {
    String h = host.toLowerCase(Locale.ROOT);
    while (h.endsWith(".")) {
      h = h.substring(0, h.length() - 1);
    }
    if (METADATA_HOSTS.contains(h)) {
      return "the service address names a cloud metadata service, which maps never use";
    }
    if (h.startsWith("[") && h.endsWith("]")) {
      java.net.InetAddress a = bracketed(h);
      return a == null && h.indexOf('%') >= 0 ? "invalid service URL" : refusedLiteral(host, a);
    }
    boolean numeric = !h.isEmpty();
    for (String label : h.split("\\.", -1)) {
      numeric &= NUMERIC_LABEL.matcher(label).matches();
    }
    if (numeric) {
      if (!DOTTED_QUAD.matcher(h).matches()) {
        return "the service address is written as a number; write the host as a name or as four decimal parts";
      }
      return refusedLiteral(host, literal(h));
    }
    return null;
  }

  private static String refusedLiteral(String host, java.net.InetAddress a) {
    String kind = refusedKind(a);
    return kind == null ? null : "the service address " + host + " is " + kind + ", where maps never go";
  }

  /** What makes maps never use an address: "unspecified" or "link-local" (where metadata services answer); else null. */
  static String refusedKind(java.net.InetAddress a) {
    if (a == null) {
      return null;
    }
    byte[] b = a.getAddress();
    if (a instanceof java.net.Inet6Address) {
      boolean mapped = true;
      for (int i = 0; i < 10; i++) {
        mapped &= b[i] == 0;
      }
      if (mapped && b[10] == (byte) 0xff && b[11] == (byte) 0xff) {
        return refusedKind(literal((b[12] & 0xff) + "." + (b[13] & 0xff) + "." + (b[14] & 0xff) + "." + (b[15] & 0xff)));
      }
    } else if ((b[0] & 0xff) == 0) {
      // 0.0.0.0/8 means this host
      return "unspecified";
    }
    if (a.isAnyLocalAddress()) {
      return "unspecified";
    }
    if (METADATA_ADDRESSES.contains(a.getHostAddress())) {
      return "a cloud metadata address";
    }
    return a.isLinkLocalAddress() ? "link-local" : null;
  }

  /** The address of a bracketed IPv6 literal, without its zone (fe80::1%25eth0 is fe80::1); null when none. */
  private static java.net.InetAddress bracketed(String host) {
    String inner = host.substring(1, host.length() - 1);
    int zone = inner.indexOf('%');
    return literal(zone >= 0 ? inner.substring(0, zone) : inner);
  }

  /** The address of an IP literal (no name lookup), or null when the text is none. */
  private static java.net.InetAddress literal(String text) {
    if (text.isEmpty() || !(text.indexOf(':') >= 0 || DOTTED_QUAD.matcher(text).matches())) {
      return null;
    }
    try {
      return java.net.InetAddress.getByName(text);
    } catch (java.net.UnknownHostException e) {
      return null;
    }
  }

  /**
   * The addresses a request to the address may go to: its literal, or every address its name
   * gives in one lookup, each of them checked; fails when the name gives none or any refused one.
   */
  static List<java.net.InetAddress> addresses(URI u) throws MapException {
    String host = u.getHost();
    String h = host.toLowerCase(Locale.ROOT);
    java.net.InetAddress literal = h.startsWith("[") && h.endsWith("]") ? bracketed(h)
        : DOTTED_QUAD.matcher(h).matches() ? literal(h) : null;
    if (literal != null) {
      String kind = refusedKind(literal);
      if (kind != null) {
        throw new MapException(failure("the service address " + host + " is " + kind + ", where maps never go", u));
      }
      return List.of(literal);
    }
    java.net.InetAddress[] all;
    try {
      all = resolver.resolve(host);
    } catch (UnknownHostException | SecurityException e) {
      throw new MapException(failure("the service host " + host + " is not known", u));
    }
    if (all == null || all.length == 0) {
      throw new MapException(failure("the service host " + host + " is not known", u));
    }
    for (java.net.InetAddress a : all) {
      String kind = refusedKind(a);
      if (kind != null) {
        throw new MapException(failure("the service address " + host + " leads to " + a.getHostAddress() + ", which is "
            + kind + ", where maps never go", u));
      }
    }
    return List.of(all);
  }

  static URI parseOrNull(String url) {
    if (url == null) {
      return null;
    }
    try {
      URI u = new URI(url.strip());
      return u.isAbsolute() ? u : null;
    } catch (URISyntaxException e) {
      return null;
    }
  }

  static boolean sameOrigin(URI a, URI b) {
    if (a == null || b == null || a.getScheme() == null || b.getScheme() == null || a.getHost() == null || b.getHost() == null) {
      return false;
    }
    return a.getScheme().equalsIgnoreCase(b.getScheme()) && a.getHost().equalsIgnoreCase(b.getHost()) && port(a) == port(b);
  }

  private static int port(URI u) {
    if (u.getPort() >= 0) {
      return u.getPort();
    }
    return "https".equalsIgnoreCase(u.getScheme()) ? 443 : 80;
  }

  static boolean isLoopback(URI u) {
    String h = u.getHost();
    if (h == null) {
      return false;
    }
    h = h.toLowerCase(Locale.ROOT);
    return h.equals("localhost") || h.startsWith("127.") || h.equals("[::1]") || h.equals("::1");
  }

  static Response get(String url, Login login, Deadline deadline) throws MapException {
    return send(url, null, login, deadline);
  }

  /** A form POST; a body may carry a secret, so it never follows a redirect to another origin. */
  static Response postForm(String url, Map<String, String> form, Login login, Deadline deadline) throws MapException {
    return send(url, encodeForm(form), login, deadline);
  }

  private static Response send(String url, String form, Login login, Deadline deadline) throws MapException {
    String bad = check(url);
    if (bad != null) {
      throw new MapException(bad);
    }
    URI first = parseOrNull(url.strip());
    URI uri = first;
    List<java.net.InetAddress> to = lookUp(first, deadline);
    boolean loginAllowed = login != null && login.appliesTo(first);
    String body = form;
    for (int hop = 0; ; hop++) {
      String authorization = loginAllowed && login.appliesTo(uri) ? login.authorization() : null;
      Duration timeout = deadline.forRequest();
      long started = System.nanoTime();
      Response r;
      try {
        r = exchange(new Exchange(uri, to, body, authorization), timeout, deadline);
      } finally {
        deadline.charge(System.nanoTime() - started);
      }
      if (!isRedirect(r.status())) {
        return r;
      }
      String where = r.location();
      if (hop >= MAX_REDIRECTS) {
        throw new MapException(failure("stopped after too many redirects", uri));
      }
      if (where == null || where.isBlank()) {
        throw new MapException(failure("invalid service URL", uri));
      }
      URI next;
      try {
        next = uri.resolve(new URI(where.strip()));
      } catch (URISyntaxException | IllegalArgumentException e) {
        throw new MapException(failure("invalid service URL", uri));
      }
      String nextBad = check(next.toString());
      if (nextBad != null) {
        throw new MapException(failure(nextBad, next));
      }
      if (!sameOrigin(uri, next)) {
        // Logins stay with their origin: once the chain leaves it they are not sent again.
        loginAllowed = false;
        if (body != null) {
          throw new MapException(failure("redirect to another server refused", next));
        }
      }
      to = lookUp(next, deadline);
      if (body != null && r.status() == 303) {
        body = null;
      }
      uri = next;
    }
  }

  /**
   * {@link #addresses} within the request's time, counted against the fill's budget: a resolver
   * that stalls costs the map no more than a stalled server would. The lookup itself cannot be
   * interrupted; its thread ends when the system's resolver gives up.
   */
  private static List<java.net.InetAddress> lookUp(URI u, Deadline deadline) throws MapException {
    Duration timeout = deadline.forRequest();
    long started = System.nanoTime();
    Future<List<java.net.InetAddress>> f = IO.submit(() -> addresses(u));
    try {
      return f.get(timeout.toNanos(), TimeUnit.NANOSECONDS);
    } catch (TimeoutException e) {
      f.cancel(true);
      deadline.timedOut(System.nanoTime() - started);
      throw new MapException(failure("looking up " + u.getHost() + " timed out after "
          + Math.max(1, Math.round(timeout.toMillis() / 1000.0)) + " s", u));
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      f.cancel(true);
      throw new MapException(deadline.fill.stopped() != null ? deadline.fill.stopped() : failure("interrupted", u));
    } catch (ExecutionException e) {
      if (e.getCause() instanceof MapException m) {
        throw m;
      }
      throw new MapException(failure("the service host " + u.getHost() + " is not known", u));
    } finally {
      deadline.charge(System.nanoTime() - started);
    }
  }

  /** A reason and, after it, the address it concerns, without its query (maps' addresses are long). */
  static String failure(String reason, URI u) {
    return reason + " (" + shortAddress(u) + ")";
  }

  /** The scheme, host (and port) and path of an address. */
  static String shortAddress(URI u) {
    String scheme = u.getScheme() == null ? "" : u.getScheme().toLowerCase(Locale.ROOT) + "://";
    String host = u.getHost() == null ? "" : u.getHost();
    String path = u.getRawPath() == null ? "" : u.getRawPath();
    return scheme + host + (u.getPort() >= 0 ? ":" + u.getPort() : "") + path;
  }

  private static boolean isRedirect(int s) {
    return s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
  }

  private static Response exchange(Exchange x, Duration timeout, Deadline deadline) throws MapException {
    Future<Response> f = IO.submit(() -> x.run(timeout));
    long asked = System.nanoTime();
    try {
      return f.get(timeout.toNanos(), TimeUnit.NANOSECONDS);
    } catch (TimeoutException e) {
      x.abort();
      f.cancel(true);
      deadline.timedOut(System.nanoTime() - asked);
      throw new MapException(failure("request timed out after " + Math.max(1, Math.round(timeout.toMillis() / 1000.0)) + " s", x.uri));
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      x.abort();
      f.cancel(true);
      throw new MapException(deadline.fill.stopped() != null ? deadline.fill.stopped() : failure("interrupted", x.uri));
    } catch (ExecutionException e) {
      Throwable c = e.getCause();
      if (c instanceof TooLarge) {
        throw new MapException(failure("response too large", x.uri));
      }
      if (c instanceof java.net.SocketTimeoutException) {
        deadline.timedOut(System.nanoTime() - asked);
        throw new MapException(failure("request timed out after " + Math.max(1, Math.round(timeout.toMillis() / 1000.0)) + " s", x.uri));
      }
      String m = c == null ? e.getMessage() : c.getMessage();
      if (c instanceof java.net.ConnectException && (m == null || m.isBlank() || m.startsWith("Connection refused"))) {
        m = "connection refused";
      }
      throw new MapException(failure(m == null || m.isBlank() ? c.getClass().getSimpleName() : m, x.uri));
    }
  }

  private static final class TooLarge extends IOException {
    TooLarge() {
      super("response too large");
    }
  }

  /**
   * One HTTP/1.1 request on a connection of its own to a checked address: the host name goes in the
   * Host header and, over TLS, names the server (SNI) and is what its certificate must match.
   */
  private static final class Exchange {
    final URI uri;
    private final List<java.net.InetAddress> addresses;
    private final String body;
    private final String authorization;
    private volatile java.net.Socket socket;
    private volatile boolean aborted;

    Exchange(URI uri, List<java.net.InetAddress> addresses, String body, String authorization) {
      this.uri = uri;
      this.addresses = addresses;
      this.body = body;
      this.authorization = authorization;
    }

    void abort() {
      aborted = true;
      java.net.Socket s = socket;
      if (s != null) {
        try {
          s.close();
        } catch (IOException e) {
          // closing is all that is wanted
        }
      }
    }

    Response run(Duration timeout) throws IOException {
      long end = System.nanoTime() + timeout.toNanos();
      boolean tls = "https".equalsIgnoreCase(uri.getScheme());
      int port = port(uri);
      String host = uri.getHost();
      String name = host.startsWith("[") ? host.substring(1, host.length() - 1) : host;
      try (java.net.Socket s = connect(port, end)) {
        java.net.Socket io = s;
        if (tls) {
          javax.net.ssl.SSLSocket ssl;
          try {
            // The JVM's default TLS setup, as the server's administrator has it.
            ssl = (javax.net.ssl.SSLSocket) javax.net.ssl.SSLContext.getDefault().getSocketFactory().createSocket(s, name, port, true);
          } catch (java.security.NoSuchAlgorithmException e) {
            throw new IOException("TLS is not available", e);
          }
          javax.net.ssl.SSLParameters p = ssl.getSSLParameters();
          p.setEndpointIdentificationAlgorithm("HTTPS");
          String sni = name;
          while (sni.endsWith(".")) {
            sni = sni.substring(0, sni.length() - 1);
          }
          if (!host.startsWith("[") && !DOTTED_QUAD.matcher(sni).matches()) {
            try {
              p.setServerNames(List.of(new javax.net.ssl.SNIHostName(sni)));
            } catch (IllegalArgumentException e) {
              // a name SNI cannot carry; the certificate is still checked against it
            }
          }
          ssl.setSSLParameters(p);
          socket = ssl;
          if (aborted) {
            throw new java.net.SocketException("closed");
          }
          ssl.setSoTimeout(millisLeft(end));
          ssl.startHandshake();
          io = ssl;
        }
        try (java.net.Socket closing = io) {
          write(io.getOutputStream(), port);
          return read(io, end);
        }
      }
    }

    private java.net.Socket connect(int port, long end) throws IOException {
      IOException last = null;
      for (java.net.InetAddress a : addresses) {
        java.net.Socket s = new java.net.Socket(java.net.Proxy.NO_PROXY);
        socket = s;
        if (aborted) {
          s.close();
          throw new java.net.SocketException("closed");
        }
        try {
          s.connect(new java.net.InetSocketAddress(a, port), millisLeft(end));
          s.setSoTimeout(millisLeft(end));
          return s;
        } catch (IOException e) {
          s.close();
          last = e;
          if (e instanceof java.net.SocketTimeoutException || aborted) {
            break;
          }
        }
      }
      throw last != null ? last : new java.net.ConnectException("connection refused");
    }

    private static int millisLeft(long end) throws java.net.SocketTimeoutException {
      long ms = TimeUnit.NANOSECONDS.toMillis(end - System.nanoTime());
      if (ms <= 0) {
        throw new java.net.SocketTimeoutException("timed out");
      }
      return (int) Math.min(Integer.MAX_VALUE, ms);
    }

    private void write(java.io.OutputStream out, int port) throws IOException {
      String path = uri.getRawPath() == null || uri.getRawPath().isEmpty() ? "/" : uri.getRawPath();
      if (uri.getRawQuery() != null) {
        path += "?" + uri.getRawQuery();
      }
      StringBuilder h = new StringBuilder();
      h.append(body == null ? "GET " : "POST ").append(path).append(" HTTP/1.1\r\n");
      h.append("Host: ").append(uri.getHost()).append(uri.getPort() >= 0 ? ":" + port : "").append("\r\n");
      h.append("User-Agent: ").append(USER_AGENT).append("\r\n");
      h.append("Accept: */*\r\n");
      h.append("Connection: close\r\n");
      if (authorization != null) {
        h.append("Authorization: ").append(authorization).append("\r\n");
      }
      byte[] payload = body == null ? null : body.getBytes(StandardCharsets.UTF_8);
      if (payload != null) {
        h.append("Content-Type: application/x-www-form-urlencoded\r\n");
        h.append("Content-Length: ").append(payload.length).append("\r\n");
      }
      h.append("\r\n");
      java.io.OutputStream o = new java.io.BufferedOutputStream(out);
      o.write(h.toString().getBytes(StandardCharsets.ISO_8859_1));
      if (payload != null) {
        o.write(payload);
      }
      o.flush();
    }

    private Response read(java.net.Socket s, long end) throws IOException {
      java.io.InputStream in = new java.io.BufferedInputStream(s.getInputStream());
      int status;
      Map<String, String> headers;
      do {
        s.setSoTimeout(millisLeft(end));
        String line = line(in);
        String[] parts = line.split(" ", 3);
        if (parts.length < 2 || !parts[0].startsWith("HTTP/")) {
          throw new IOException("the server did not answer in HTTP");
        }
        try {
          status = Integer.parseInt(parts[1]);
        } catch (NumberFormatException e) {
          throw new IOException("the server did not answer in HTTP");
        }
        headers = new LinkedHashMap<>();
        for (int n = 0; ; n++) {
          String hl = line(in);
          if (hl.isEmpty()) {
            break;
          }
          if (n > 200) {
            throw new IOException("the server's answer has too many headers");
          }
          int colon = hl.indexOf(':');
          if (colon > 0) {
            headers.putIfAbsent(hl.substring(0, colon).strip().toLowerCase(Locale.ROOT), hl.substring(colon + 1).strip());
          }
        }
      } while (status >= 100 && status < 200);
      byte[] bodyBytes;
      if (status == 204 || status == 304) {
        bodyBytes = new byte[0];
      } else if (headers.getOrDefault("transfer-encoding", "").toLowerCase(Locale.ROOT).contains("chunked")) {
        bodyBytes = chunked(s, in, end);
      } else if (headers.containsKey("content-length")) {
        long length;
        try {
          length = Long.parseLong(headers.get("content-length"));
        } catch (NumberFormatException e) {
          throw new IOException("the server's answer has an invalid length");
        }
        if (length < 0) {
          throw new IOException("the server's answer has an invalid length");
        }
        if (length > MAX_BODY) {
          throw new TooLarge();
        }
        bodyBytes = exactly(s, in, (int) length, end);
      } else {
        bodyBytes = untilEnd(s, in, end);
      }
      return new Response(status, headers.getOrDefault("content-type", ""), bodyBytes, uri, headers.get("location"));
    }

    private static String line(java.io.InputStream in) throws IOException {
      ByteArrayOutputStream b = new ByteArrayOutputStream();
      for (int c; (c = in.read()) != '\n'; ) {
        if (c < 0) {
          throw new IOException("the server closed the connection");
        }
        if (b.size() > 65536) {
          throw new IOException("the server's answer has a header line too long");
        }
        b.write(c);
      }
      String l = b.toString(StandardCharsets.ISO_8859_1);
      return l.endsWith("\r") ? l.substring(0, l.length() - 1) : l;
    }

    private static byte[] exactly(java.net.Socket s, java.io.InputStream in, int length, long end) throws IOException {
      ByteArrayOutputStream out = new ByteArrayOutputStream(Math.min(length, 1 << 16));
      copy(s, in, out, length, end);
      if (out.size() < length) {
        throw new IOException("the server closed the connection");
      }
      return out.toByteArray();
    }

    private static byte[] untilEnd(java.net.Socket s, java.io.InputStream in, long end) throws IOException {
      ByteArrayOutputStream out = new ByteArrayOutputStream();
      copy(s, in, out, MAX_BODY + 1, end);
      if (out.size() > MAX_BODY) {
        throw new TooLarge();
      }
      return out.toByteArray();
    }

    private static final java.util.regex.Pattern HEX = java.util.regex.Pattern.compile("[0-9A-Fa-f]+");

    private static byte[] chunked(java.net.Socket s, java.io.InputStream in, long end) throws IOException {
      ByteArrayOutputStream out = new ByteArrayOutputStream();
      while (true) {
        s.setSoTimeout(millisLeft(end));
        String size = line(in);
        int semi = size.indexOf(';');
        String digits = (semi >= 0 ? size.substring(0, semi) : size).strip();
        if (!HEX.matcher(digits).matches()) {
          throw new IOException("the server's answer has an invalid chunk");
        }
        // More than sixteen digits is past the cap whatever they say, and would overflow.
        long n = digits.replaceFirst("^0+(?=.)", "").length() > 15 ? Long.MAX_VALUE : Long.parseLong(digits, 16);
        if (n == 0) {
          while (!line(in).isEmpty()) {
            // trailers
          }
          return out.toByteArray();
        }
        if (n > MAX_BODY - out.size()) {
          throw new TooLarge();
        }
        int before = out.size();
        copy(s, in, out, n, end);
        if (out.size() - before < n) {
          throw new IOException("the server closed the connection");
        }
        line(in);
      }
    }

    /** Copies up to n bytes, each read waiting no longer than the request has left. */
    private static void copy(java.net.Socket s, java.io.InputStream in, ByteArrayOutputStream out, long n, long end)
        throws IOException {
      byte[] buf = new byte[1 << 16];
      long left = n;
      while (left > 0) {
        s.setSoTimeout(millisLeft(end));
        int r = in.read(buf, 0, (int) Math.min(buf.length, left));
        if (r < 0) {
          return;
        }
        out.write(buf, 0, r);
        left -= r;
      }
    }
  }

  // ---- addresses ------------------------------------------------------------------------------

  private static final Set<String> SECRET_PARAMS = Set.of("token", "password", "pwd", "passwd", "pass", "key",
      "apikey", "api_key", "access_token", "authkey", "auth", "secret", "username", "user", "client_secret");

  private static final java.util.regex.Pattern USER_INFO = java.util.regex.Pattern.compile("^([A-Za-z][A-Za-z0-9+.-]*://)[^/?#@]*@");

  /** The address with user information and credential query parameters removed. */
  static String withoutCredentials(String address) {
    if (address == null) {
      return "";
    }
    String url = USER_INFO.matcher(address).replaceFirst("$1");
    int q = url.indexOf('?');
    if (q < 0) {
      return url;
    }
    int hash = url.indexOf('#', q);
    String query = hash < 0 ? url.substring(q + 1) : url.substring(q + 1, hash);
    List<String> kept = new ArrayList<>();
    for (String pair : query.split("&")) {
      if (pair.isEmpty()) {
        continue;
      }
      int eq = pair.indexOf('=');
      String k = URLDecoder.decode(eq < 0 ? pair : pair.substring(0, eq), StandardCharsets.UTF_8);
      if (!SECRET_PARAMS.contains(k.strip().toLowerCase(Locale.ROOT))) {
        kept.add(pair);
      }
    }
    return url.substring(0, q) + (kept.isEmpty() ? "" : "?" + String.join("&", kept));
  }

  static String encode(String s) {
    return URLEncoder.encode(s, StandardCharsets.UTF_8).replace("+", "%20");
  }

  static String encodeForm(Map<String, String> form) {
    List<String> parts = new ArrayList<>();
    for (Map.Entry<String, String> e : form.entrySet()) {
      parts.add(URLEncoder.encode(e.getKey(), StandardCharsets.UTF_8) + "=" + URLEncoder.encode(e.getValue(), StandardCharsets.UTF_8));
    }
    return String.join("&", parts);
  }

  /** The address with these query parameters set, replacing any of the same name in any letter case. */
  static String withParams(String base, Map<String, String> params) {
    String b = base.strip();
    int hash = b.indexOf('#');
    if (hash >= 0) {
      b = b.substring(0, hash);
    }
    int q = b.indexOf('?');
    String path = q < 0 ? b : b.substring(0, q);
    List<String> kept = new ArrayList<>();
    if (q >= 0) {
      for (String pair : b.substring(q + 1).split("&")) {
        if (pair.isEmpty()) {
          continue;
        }
        int eq = pair.indexOf('=');
        String k = URLDecoder.decode(eq < 0 ? pair : pair.substring(0, eq), StandardCharsets.UTF_8);
        boolean replaced = params.keySet().stream().anyMatch(p -> p.equalsIgnoreCase(k));
        if (!replaced) {
          kept.add(pair);
        }
      }
    }
    for (Map.Entry<String, String> e : params.entrySet()) {
      kept.add(encode(e.getKey()) + "=" + encode(e.getValue()));
    }
    return path + "?" + String.join("&", kept);
  }

  /** The query parameters of an address, decoded, by upper-case name. */
  static Map<String, String> params(String url) {
    Map<String, String> out = new LinkedHashMap<>();
    int q = url.indexOf('?');
    if (q < 0) {
      return out;
    }
    for (String pair : url.substring(q + 1).split("&")) {
      if (pair.isEmpty()) {
        continue;
      }
      int eq = pair.indexOf('=');
      String k = URLDecoder.decode(eq < 0 ? pair : pair.substring(0, eq), StandardCharsets.UTF_8);
      String v = eq < 0 ? "" : URLDecoder.decode(pair.substring(eq + 1), StandardCharsets.UTF_8);
      out.put(k.toUpperCase(Locale.ROOT), v);
    }
    return out;
  }
}
