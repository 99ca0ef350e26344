package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.Inet6Address;
import java.net.InetAddress;
import java.net.UnknownHostException;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Deque;
import java.util.List;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class MapHttpTest {
  @ParameterizedTest
  @CsvSource(delimiter = '|', nullValues = "OK", value = {
      "'  https://maps.example.org/wms  '| OK",
      "HTTPS://maps.example.org/wms| OK",
      "http://127.0.0.1:8080/geoserver| OK",
      "''| service URL is required",
      "ftp://maps.example.org/x| service URL must use http or https",
      "maps.example.org/wms| invalid service URL",
      "http://:8080/wms| invalid service URL",
      "https://ann:pw@maps.example.org/| service URL must not include credentials",
      "https://ann@maps.example.org/| service URL must not include credentials",
      "https://@maps.example.org/| service URL must not include credentials",
      // Intranet servers stay reachable; link-local, metadata and unspecified addresses and hosts
      // written as numbers never are.
      "http://10.0.0.5/wms| OK",
      "http://[::1]:8080/wms| OK",
      "http://169.254.169.254/latest/| the service address 169.254.169.254 is link-local, where maps never go",
      "http://[::ffff:169.254.169.254]/| the service address [::ffff:169.254.169.254] is link-local, where maps never go",
      "http://[::ffff:a9fe:a9fe]/| the service address [::ffff:a9fe:a9fe] is link-local, where maps never go",
      "http://[fe80::1%25eth0]/wms| the service address [fe80::1%25eth0] is link-local, where maps never go",
      "http://[FE80::1%25en0]:8080/| the service address [FE80::1%25en0] is link-local, where maps never go",
      "http://[fd00:ec2::254]/| the service address [fd00:ec2::254] is a cloud metadata address, where maps never go",
      "http://100.100.100.200/| the service address 100.100.100.200 is a cloud metadata address, where maps never go",
      "http://METADATA.google.internal./| the service address names a cloud metadata service, which maps never use",
      "http://0.0.0.0:8080/| the service address 0.0.0.0 is unspecified, where maps never go",
      "http://[::]/| the service address [::] is unspecified, where maps never go",
      "http://2130706433/| the service address is written as a number; write the host as a name or as four decimal parts",
      "http://0177.0.0.1/| the service address is written as a number; write the host as a name or as four decimal parts",
      "http://0x7f.1:80/| the service address is written as a number; write the host as a name or as four decimal parts",
      "http://127.1/| the service address is written as a number; write the host as a name or as four decimal parts"})
  void checksServiceAddresses(String url, String expected) {
    assertEquals(expected, MapHttp.check(url));
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      "https://h/wms?SERVICE=WMS&token=abc&LAYERS=a| https://h/wms?SERVICE=WMS&LAYERS=a",
      "https://h/x?Password=p&apiKey=k&key=1| https://h/x",
      "https://ann:pw@h/x?map=a| https://h/x?map=a",
      "https://h/plain| https://h/plain"})
  void dropsCredentialsFromLoggedAddresses(String url, String expected) {
    assertEquals(expected, MapHttp.withoutCredentials(url));
  }

  private static InetAddress ip(String text) throws UnknownHostException {
    return InetAddress.getByName(text);
  }

  @Test
  void aNameIsLookedUpOnceAndTheRequestGoesToTheAddressChecked() throws Exception {
    try (FakeServer server = new FakeServer()) {
      int port = java.net.URI.create(server.url("/")).getPort();
      server.route("/wms", (r, ex) -> FakeServer.png(ex, java.awt.Color.BLUE, 8, 8));
      server.route("/hop", (r, ex) -> FakeServer.redirect(ex, "http://elsewhere.test:" + port + "/wms"));
      // A name whose answer changes between lookups, as with the JVM's name cache off.
      Deque<InetAddress> answers = new ArrayDeque<>(List.of(ip("127.0.0.1"), ip("169.254.169.254")));
      // 169.254.169.254 as an IPv4-mapped IPv6 address, beside an allowed one.
      InetAddress mapped = Inet6Address.getByAddress("mixed.test",
          new byte[] {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, (byte) 0xff, (byte) 0xff, (byte) 169, (byte) 254, (byte) 169, (byte) 254}, -1);
      List<String> lookups = Collections.synchronizedList(new ArrayList<>());
      MapHttp.resolver = host -> {
        lookups.add(host);
        return switch (host) {
          case "maps.test" -> new InetAddress[] {answers.poll()};
          case "mixed.test" -> new InetAddress[] {ip("127.0.0.1"), mapped};
          case "elsewhere.test" -> new InetAddress[] {ip("169.254.169.254")};
          case "zoned.test" -> new InetAddress[] {Inet6Address.getByAddress("zoned.test", ip("fe80::1").getAddress(), 2)};
          default -> throw new UnknownHostException(host);
        };
      };
      try {
        String url = "http://maps.test:" + port + "/wms";
        MapHttp.Response ok = MapHttp.get(url + "?SERVICE=WMS&REQUEST=GetMap", null, MapHttp.Deadline.forMap());
        assertEquals(200, ok.status());
        assertEquals(List.of("maps.test"), lookups, "one lookup for the check and the connection");
        assertEquals("maps.test:" + port, server.on("/wms").get(0).host(), "the name stays the request's host");

        // The next lookup answers the metadata address: refused, and nothing is sent.
        MapHttp.MapException meta = assertThrows(MapHttp.MapException.class,
            () -> MapHttp.get(url + "?SERVICE=WMS", null, MapHttp.Deadline.forMap()));
        assertEquals("the service address maps.test leads to 169.254.169.254, which is link-local, where maps never go ("
            + url + ")", meta.getMessage());
        String[][] refused = {
            {"http://mixed.test:" + port + "/wms", "link-local"},
            {"http://zoned.test:" + port + "/wms", "link-local"},
            {server.url("/hop"), "elsewhere.test leads to 169.254.169.254"},
            {"http://nowhere.test:" + port + "/wms", "the service host nowhere.test is not known"},
        };
        for (String[] c : refused) {
          MapHttp.MapException e = assertThrows(MapHttp.MapException.class, () -> MapHttp.get(c[0], null, MapHttp.Deadline.forMap()));
          assertTrue(e.getMessage().contains(c[1]), c[0] + ": " + e.getMessage());
        }
        assertEquals(1, server.on("/wms").size(), "a refused address was asked");
        assertEquals(1, server.on("/hop").size());
      } finally {
        MapHttp.resolver = InetAddress::getAllByName;
      }
    }
  }

  /** A loopback HTTPS server whose certificate names only localhost, made for the test by keytool. */
  private static com.sun.net.httpserver.HttpsServer https(java.nio.file.Path dir, javax.net.ssl.SSLContext[] trusting)
      throws Exception {
    String pass = java.util.UUID.randomUUID().toString();
    java.nio.file.Path store = dir.resolve("localhost.p12");
    Process p = new ProcessBuilder(java.nio.file.Path.of(System.getProperty("java.home"), "bin", "keytool").toString(),
        "-genkeypair", "-alias", "localhost", "-keyalg", "EC", "-dname", "CN=localhost", "-ext", "san=dns:localhost",
        "-validity", "2", "-storetype", "PKCS12", "-keystore", store.toString(), "-storepass", pass, "-keypass", pass)
        .redirectErrorStream(true).start();
    p.getInputStream().readAllBytes();
    assertEquals(0, p.waitFor());
    java.security.KeyStore ks = java.security.KeyStore.getInstance("PKCS12");
    try (java.io.InputStream in = java.nio.file.Files.newInputStream(store)) {
      ks.load(in, pass.toCharArray());
    }
    javax.net.ssl.KeyManagerFactory kmf = javax.net.ssl.KeyManagerFactory.getInstance("PKIX");
    kmf.init(ks, pass.toCharArray());
    javax.net.ssl.SSLContext serverSide = javax.net.ssl.SSLContext.getInstance("TLS");
    serverSide.init(kmf.getKeyManagers(), null, null);
    java.security.KeyStore trust = java.security.KeyStore.getInstance("PKCS12");
    trust.load(null, null);
    trust.setCertificateEntry("localhost", ks.getCertificate("localhost"));
    javax.net.ssl.TrustManagerFactory tmf = javax.net.ssl.TrustManagerFactory.getInstance("PKIX");
    tmf.init(trust);
    trusting[0] = javax.net.ssl.SSLContext.getInstance("TLS");
    trusting[0].init(null, tmf.getTrustManagers(), null);
    com.sun.net.httpserver.HttpsServer server = com.sun.net.httpserver.HttpsServer.create(
        new java.net.InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
    server.setHttpsConfigurator(new com.sun.net.httpserver.HttpsConfigurator(serverSide));
    server.createContext("/", ex -> {
      byte[] body = ("host " + ex.getRequestHeaders().getFirst("Host")).getBytes(java.nio.charset.StandardCharsets.UTF_8);
      ex.sendResponseHeaders(200, body.length);
      try (java.io.OutputStream out = ex.getResponseBody()) {
        out.write(body);
      }
    });
    server.start();
    return server;
  }

  @Test
  void overTlsTheNameIsWhatTheCertificateMustMatch(@org.junit.jupiter.api.io.TempDir java.nio.file.Path dir) throws Exception {
    javax.net.ssl.SSLContext[] trusting = new javax.net.ssl.SSLContext[1];
    com.sun.net.httpserver.HttpsServer server = https(dir, trusting);
    javax.net.ssl.SSLContext before = javax.net.ssl.SSLContext.getDefault();
    int port = server.getAddress().getPort();
    // Both names lead to the server's loopback address; its certificate names localhost alone.
    MapHttp.resolver = host -> new InetAddress[] {InetAddress.getLoopbackAddress()};
    try {
      MapHttp.MapException untrusted = assertThrows(MapHttp.MapException.class,
          () -> MapHttp.get("https://localhost:" + port + "/wms", null, MapHttp.Deadline.forMap()));
      assertTrue(untrusted.getMessage().endsWith("(https://localhost:" + port + "/wms)"), untrusted.getMessage());

      javax.net.ssl.SSLContext.setDefault(trusting[0]);
      MapHttp.Response ok = MapHttp.get("https://localhost:" + port + "/wms?SERVICE=WMS", null, MapHttp.Deadline.forMap());
      assertEquals("host localhost:" + port, ok.text());
      MapHttp.MapException other = assertThrows(MapHttp.MapException.class,
          () -> MapHttp.get("https://maps.test:" + port + "/wms", null, MapHttp.Deadline.forMap()));
      // The certificate is checked against the name asked for, not against the address.
      assertTrue(other.getMessage().contains("No subject alternative DNS name matching maps.test"), other.getMessage());
    } finally {
      javax.net.ssl.SSLContext.setDefault(before);
      MapHttp.resolver = InetAddress::getAllByName;
      server.stop(0);
    }
  }

  @Test
  void readsBodiesSentWithALengthInChunksOrNone() throws Exception {
    byte[] big = new byte[300_000];
    new java.util.Random(7).nextBytes(big);
    try (FakeServer server = new FakeServer()) {
      server.route("/fixed", (r, ex) -> FakeServer.send(ex, 200, "image/png", big));
      server.route("/chunked", (r, ex) -> {
        ex.getResponseHeaders().set("Content-Type", "image/png");
        ex.sendResponseHeaders(200, 0);
        try (java.io.OutputStream out = ex.getResponseBody()) {
          for (int i = 0; i < big.length; i += 7000) {
            out.write(big, i, Math.min(7000, big.length - i));
            out.flush();
          }
        }
      });
      server.route("/empty", (r, ex) -> ex.sendResponseHeaders(204, -1));
      for (String path : List.of("/fixed", "/chunked")) {
        MapHttp.Response r = MapHttp.get(server.url(path), null, MapHttp.Deadline.forMap());
        assertEquals(200, r.status(), path);
        assertEquals("image/png", r.contentType(), path);
        org.junit.jupiter.api.Assertions.assertArrayEquals(big, r.body(), path);
      }
      MapHttp.Response empty = MapHttp.get(server.url("/empty"), null, MapHttp.Deadline.forMap());
      assertEquals(204, empty.status());
      assertEquals(0, empty.body().length);
      MapHttp.Response form = MapHttp.postForm(server.url("/fixed"), java.util.Map.of("f", "a b&c"), null, MapHttp.Deadline.forMap());
      assertEquals(200, form.status());
      assertEquals("f=a+b%26c", server.on("/fixed").get(1).body());
    }
  }

  /**
   * A loopback server that answers every connection with the bytes given, then streams `more`
   * bytes (if any) and closes; `closed` counts the connections the client closed first.
   */
  private static final class RawServer implements AutoCloseable {
    final java.net.ServerSocket socket = new java.net.ServerSocket(0, 50, InetAddress.getLoopbackAddress());
    final java.util.concurrent.Semaphore closed = new java.util.concurrent.Semaphore(0);
    private final Thread thread;

    RawServer(byte[] answer, long more) throws java.io.IOException {
      thread = new Thread(() -> {
        while (!socket.isClosed()) {
          try (java.net.Socket s = socket.accept()) {
            java.io.InputStream in = s.getInputStream();
            if (answer == null) {
              // never answers: waits for the client to give up
              while (in.read() >= 0) {
                // discard
              }
              closed.release();
              continue;
            }
            for (int crlf = 0; crlf < 4; ) {
              int c = in.read();
              if (c < 0) {
                break;
              }
              crlf = c == (crlf % 2 == 0 ? '\r' : '\n') ? crlf + 1 : 0;
            }
            java.io.OutputStream out = s.getOutputStream();
            out.write(answer);
            byte[] block = new byte[1 << 16];
            for (long left = more; left > 0; left -= block.length) {
              out.write(block, 0, (int) Math.min(block.length, left));
            }
          } catch (java.io.IOException e) {
            closed.release();
          }
        }
      });
      thread.setDaemon(true);
      thread.start();
    }

    String url(String scheme) {
      return scheme + "://127.0.0.1:" + socket.getLocalPort() + "/wms";
    }

    @Override
    public void close() throws java.io.IOException {
      socket.close();
    }
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      // a first chunk, then one whose size would overflow a running total; more than the cap follows
      "'1\\r\\na\\r\\n7fffffffffffffff\\r\\n'| 9000000| response too large",
      "'-5\\r\\nabc\\r\\n0\\r\\n\\r\\n'| 0| the server's answer has an invalid chunk",
      "'5;name=\"v\"\\r\\nabcde\\r\\n3\\r\\nfgh\\r\\n0\\r\\nExpires: 0\\r\\n\\r\\n'| 0| abcdefgh"})
  void readsChunksAndHoldsTheCapOnEveryLength(String chunks, long more, String expected) throws Exception {
    String head = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    String body = chunks.replace("\\r", "\r").replace("\\n", "\n");
    try (RawServer server = new RawServer((head + body).getBytes(java.nio.charset.StandardCharsets.ISO_8859_1), more)) {
      String got;
      try {
        got = MapHttp.get(server.url("http"), null, MapHttp.Deadline.forMap()).text();
      } catch (MapHttp.MapException e) {
        got = e.getMessage();
      }
      assertTrue(got.equals(expected) || got.equals(expected + " (" + server.url("http") + ")"), got);
    }
  }

  @Test
  void aNegativeLengthIsRefused() throws Exception {
    byte[] answer = "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc".getBytes(java.nio.charset.StandardCharsets.ISO_8859_1);
    try (RawServer server = new RawServer(answer, 0)) {
      MapHttp.MapException e = assertThrows(MapHttp.MapException.class,
          () -> MapHttp.get(server.url("http"), null, MapHttp.Deadline.forMap()));
      assertEquals("the server's answer has an invalid length (" + server.url("http") + ")", e.getMessage());
    }
  }

  @Test
  void aStalledTlsHandshakeEndsAtTheDeadlineAndItsConnectionIsClosed() throws Exception {
    MapHttp.requestTimeout = java.time.Duration.ofSeconds(1);
    try (RawServer server = new RawServer(null, 0)) {
      MapHttp.MapException e = assertThrows(MapHttp.MapException.class,
          () -> MapHttp.get(server.url("https"), null, MapHttp.Deadline.forMap()));
      assertEquals("request timed out after 1 s (" + server.url("https") + ")", e.getMessage());
      // the worker let go of the connection rather than waiting on it
      assertTrue(server.closed.tryAcquire(30, java.util.concurrent.TimeUnit.SECONDS));
    } finally {
      MapHttp.requestTimeout = MapHttp.REQUEST_TIMEOUT;
    }
  }

  @Test
  void aStalledLookupEndsAtTheDeadlineAndCountsAgainstTheFillsBudget() throws Exception {
    MapHttp.requestTimeout = java.time.Duration.ofSeconds(1);
    MapFill.budget = java.time.Duration.ofSeconds(1);
    MapHttp.resolver = host -> {
      try {
        Thread.sleep(3000);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
      return new InetAddress[] {InetAddress.getLoopbackAddress()};
    };
    MapFill fill = MapFill.of(null, net.sf.jasperreports.engine.DefaultJasperReportsContext.getInstance());
    MapFill.Binding bound = MapFill.bind(fill);
    try (FakeServer server = new FakeServer()) {
      server.route("/wms", (r, ex) -> FakeServer.png(ex, java.awt.Color.BLUE, 8, 8));
      String url = "http://slow.test:" + java.net.URI.create(server.url("/")).getPort() + "/wms";
      MapHttp.MapException e = assertThrows(MapHttp.MapException.class, () -> MapHttp.get(url, null, MapHttp.Deadline.forMap()));
      assertEquals(MapFill.timeLimitText(), e.getMessage());
      assertTrue(server.requests.isEmpty());
    } finally {
      bound.undo();
      fill.dispose();
      MapHttp.resolver = InetAddress::getAllByName;
      MapHttp.requestTimeout = MapHttp.REQUEST_TIMEOUT;
      MapFill.budget = MapFill.BUDGET;
    }
  }
}
