package com.orvane.map;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.net.URI;
import java.net.URISyntaxException;
import java.net.URLDecoder;
import java.net.URLEncoder;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.net.http.HttpTimeoutException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Base64;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CompletionStage;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Flow;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/**
 * The map library's HTTP: every address and every redirect target passes the service-address
 * check, redirects are followed by hand (at most 4), each request has 20 s and each map 60 s,
 * bodies stop at 8 MiB, no proxy is used and TLS is verified. A login goes only to its own
 * scheme, host and port, and never past a redirect that left them.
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

  private static volatile HttpClient client;

  private static HttpClient client() {
    HttpClient c = client;
    if (c == null) {
      synchronized (MapHttp.class) {
        if (client == null) {
          client = HttpClient.newBuilder()
              .proxy(HttpClient.Builder.NO_PROXY)
              .followRedirects(HttpClient.Redirect.NEVER)
              .connectTimeout(REQUEST_TIMEOUT)
              .version(HttpClient.Version.HTTP_1_1)
              .build();
        }
        c = client;
      }
    }
    return c;
  }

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
      if (fill.nanosLeft() <= 0) {
        throw new MapException(MapFill.timeLimitText());
      }
      if (left <= 0) {
        throw new MapException("the map took longer than " + MAP_TIMEOUT.toSeconds() + " s");
      }
      return Duration.ofNanos(Math.min(Math.min(left, fill.nanosLeft()), requestTimeout.toNanos()));
    }

    /** Fails with the fill's time limit when that is what a request that timed out ran into. */
    void timedOut(long waited) throws MapException {
      if (fill.nanosLeft() - waited <= 0) {
        throw new MapException(MapFill.timeLimitText());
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
      return "the server's URL filter does not allow " + withoutCredentials(u.toString());
    }
    return new UrlFilter(context).allows(url) ? null
        : "the server's URL filter does not allow " + withoutCredentials(url.toExternalForm());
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
      return refusedLiteral(host, literal(h.substring(1, h.length() - 1)));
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
   * Why a request may not go to the host, by the addresses its name gives (null when it may); the
   * name's lookup failing is left to the request to report.
   */
  static String refusedResolved(URI u) {
    String host = u.getHost();
    if (host == null || host.startsWith("[")) {
      return null;
    }
    try {
      for (java.net.InetAddress a : java.net.InetAddress.getAllByName(host)) {
        String kind = refusedKind(a);
        if (kind != null) {
          return "the service address " + host + " leads to " + a.getHostAddress() + ", which is " + kind
              + ", where maps never go";
        }
      }
    } catch (java.net.UnknownHostException | SecurityException e) {
      return null;
    }
    return null;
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
    String resolved = refusedResolved(first);
    if (resolved != null) {
      throw new MapException(resolved);
    }
    URI uri = first;
    boolean loginAllowed = login != null && login.appliesTo(first);
    String body = form;
    for (int hop = 0; ; hop++) {
      HttpRequest.Builder b = HttpRequest.newBuilder(uri).timeout(deadline.forRequest()).header("User-Agent", USER_AGENT);
      if (loginAllowed && login.appliesTo(uri)) {
        b.header("Authorization", login.authorization());
      }
      if (body != null) {
        b.header("Content-Type", "application/x-www-form-urlencoded");
        b.POST(HttpRequest.BodyPublishers.ofString(body, StandardCharsets.UTF_8));
      } else {
        b.GET();
      }
      long started = System.nanoTime();
      Response r;
      try {
        r = exchange(b.build(), deadline);
      } finally {
        deadline.charge(System.nanoTime() - started);
      }
      if (!isRedirect(r.status())) {
        return r;
      }
      String where = r.location();
      if (hop >= MAX_REDIRECTS) {
        throw new MapException(method(body) + " " + quoted(uri) + ": stopped after too many redirects");
      }
      if (where == null || where.isBlank()) {
        throw new MapException(method(body) + " " + quoted(uri) + ": invalid service URL");
      }
      URI next;
      try {
        next = uri.resolve(new URI(where.strip()));
      } catch (URISyntaxException | IllegalArgumentException e) {
        throw new MapException(method(body) + " " + quoted(uri) + ": invalid service URL");
      }
      String nextBad = check(next.toString());
      if (nextBad == null) {
        nextBad = refusedResolved(next);
      }
      if (nextBad != null) {
        throw new MapException(method(body) + " " + quoted(next) + ": " + nextBad);
      }
      if (!sameOrigin(uri, next)) {
        // Logins stay with their origin: once the chain leaves it they are not sent again.
        loginAllowed = false;
        if (body != null) {
          throw new MapException(method(body) + " " + quoted(next) + ": redirect to another server refused");
        }
      }
      if (body != null && r.status() == 303) {
        body = null;
      }
      uri = next;
    }
  }

  private static String method(String body) {
    return body == null ? "Get" : "Post";
  }

  private static String quoted(URI u) {
    return "\"" + withoutCredentials(u.toString()) + "\"";
  }

  private static boolean isRedirect(int s) {
    return s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
  }

  private static Response exchange(HttpRequest request, Deadline deadline) throws MapException {
    Duration timeout = request.timeout().orElse(requestTimeout);
    LimitedSubscriber[] holder = new LimitedSubscriber[1];
    String[] location = new String[1];
    String[] contentType = new String[1];
    CompletableFuture<HttpResponse<byte[]>> f = client().sendAsync(request, info -> {
      location[0] = info.headers().firstValue("Location").orElse(null);
      contentType[0] = info.headers().firstValue("Content-Type").orElse("");
      long declared = info.headers().firstValueAsLong("Content-Length").orElse(-1);
      holder[0] = new LimitedSubscriber(declared > MAX_BODY);
      return holder[0];
    });
    String where = withoutCredentials(request.uri().toString());
    long asked = System.nanoTime();
    try {
      HttpResponse<byte[]> resp = f.get(timeout.toNanos(), TimeUnit.NANOSECONDS);
      return new Response(resp.statusCode(), contentType[0], resp.body(), request.uri(), location[0]);
    } catch (TimeoutException e) {
      f.cancel(true);
      if (holder[0] != null) {
        holder[0].cancel();
      }
      deadline.timedOut(System.nanoTime() - asked);
      throw new MapException(method(request) + " \"" + where + "\": request timed out after " + Math.max(1, Math.round(timeout.toMillis() / 1000.0)) + " s");
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      f.cancel(true);
      throw new MapException(method(request) + " \"" + where + "\": interrupted");
    } catch (ExecutionException e) {
      Throwable c = e.getCause();
      if (c instanceof TooLarge) {
        throw new MapException(method(request) + " \"" + where + "\": response too large");
      }
      if (c instanceof HttpTimeoutException) {
        deadline.timedOut(System.nanoTime() - asked);
        throw new MapException(method(request) + " \"" + where + "\": request timed out after " + Math.max(1, Math.round(timeout.toMillis() / 1000.0)) + " s");
      }
      String m = c == null ? e.getMessage() : c.getMessage();
      if (c instanceof java.net.ConnectException && (m == null || m.isBlank())) {
        m = "connection refused";
      }
      throw new MapException(method(request) + " \"" + where + "\": " + (m == null || m.isBlank() ? c.getClass().getSimpleName() : m));
    }
  }

  private static String method(HttpRequest r) {
    return r.method().equals("POST") ? "Post" : "Get";
  }

  private static final class TooLarge extends IOException {
    TooLarge() {
      super("response too large");
    }
  }

  /** Collects a body up to the cap and gives up at one byte past it. */
  private static final class LimitedSubscriber implements HttpResponse.BodySubscriber<byte[]> {
    private final CompletableFuture<byte[]> result = new CompletableFuture<>();
    private final ByteArrayOutputStream buf = new ByteArrayOutputStream();
    private final boolean tooLarge;
    private volatile Flow.Subscription subscription;

    LimitedSubscriber(boolean tooLarge) {
      this.tooLarge = tooLarge;
    }

    void cancel() {
      Flow.Subscription s = subscription;
      if (s != null) {
        s.cancel();
      }
      result.completeExceptionally(new IOException("cancelled"));
    }

    @Override
    public CompletionStage<byte[]> getBody() {
      return result;
    }

    @Override
    public void onSubscribe(Flow.Subscription s) {
      subscription = s;
      if (tooLarge) {
        s.cancel();
        result.completeExceptionally(new TooLarge());
        return;
      }
      s.request(Long.MAX_VALUE);
    }

    @Override
    public void onNext(List<ByteBuffer> items) {
      if (result.isDone()) {
        return;
      }
      for (ByteBuffer bb : items) {
        if (buf.size() + (long) bb.remaining() > MAX_BODY) {
          subscription.cancel();
          result.completeExceptionally(new TooLarge());
          return;
        }
        byte[] b = new byte[bb.remaining()];
        bb.get(b);
        buf.write(b, 0, b.length);
      }
    }

    @Override
    public void onError(Throwable t) {
      result.completeExceptionally(t);
    }

    @Override
    public void onComplete() {
      result.complete(buf.toByteArray());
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
