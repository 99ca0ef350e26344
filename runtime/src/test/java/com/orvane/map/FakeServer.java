package com.orvane.map;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.function.Supplier;

import javax.imageio.ImageIO;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;

/** A loopback HTTP server for the map tests: routes by path prefix and records every request. */
final class FakeServer implements AutoCloseable {
  record Request(String method, String path, String rawQuery, Map<String, String> params, String authorization, String body,
      String host) {
    String param(String name) {
      return params.get(name.toUpperCase(java.util.Locale.ROOT));
    }
  }

  interface Handler {
    void handle(Request r, HttpExchange ex) throws IOException;
  }

  final List<Request> requests = Collections.synchronizedList(new ArrayList<>());
  private final HttpServer server;
  private final ExecutorService pool = Executors.newCachedThreadPool();
  private final Map<String, Handler> routes = new LinkedHashMap<>();

  FakeServer() throws IOException {
    server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
    server.setExecutor(pool);
    server.createContext("/", ex -> {
      try {
        String raw = ex.getRequestURI().getRawQuery();
        String body = new String(ex.getRequestBody().readAllBytes(), StandardCharsets.UTF_8);
        Map<String, String> params = MapHttp.params("?" + (raw == null ? "" : raw));
        if ("POST".equals(ex.getRequestMethod())) {
          params.putAll(MapHttp.params("?" + body));
        }
        Request r = new Request(ex.getRequestMethod(), ex.getRequestURI().getPath(), raw, params,
            ex.getRequestHeaders().getFirst("Authorization"), body, ex.getRequestHeaders().getFirst("Host"));
        requests.add(r);
        Handler h = null;
        for (Map.Entry<String, Handler> e : routes.entrySet()) {
          if (r.path().startsWith(e.getKey())) {
            h = e.getValue();
          }
        }
        if (h == null) {
          send(ex, 404, "text/plain", "not found".getBytes(StandardCharsets.UTF_8));
        } else {
          h.handle(r, ex);
        }
      } catch (IOException | RuntimeException e) {
        // the client went away (timeouts, refused bodies)
      } finally {
        ex.close();
      }
    });
    server.start();
  }

  FakeServer route(String prefix, Handler h) {
    routes.put(prefix, h);
    return this;
  }

  String url(String path) {
    return "http://127.0.0.1:" + server.getAddress().getPort() + path;
  }

  List<Request> on(String prefix) {
    synchronized (requests) {
      return requests.stream().filter(r -> r.path().startsWith(prefix)).toList();
    }
  }

  @Override
  public void close() {
    server.stop(0);
    pool.shutdownNow();
  }

  static void send(HttpExchange ex, int status, String type, byte[] body) throws IOException {
    ex.getResponseHeaders().set("Content-Type", type);
    ex.sendResponseHeaders(status, body.length == 0 ? -1 : body.length);
    try (OutputStream out = ex.getResponseBody()) {
      out.write(body);
    }
  }

  static void json(HttpExchange ex, String json) throws IOException {
    send(ex, 200, "application/json", json.getBytes(StandardCharsets.UTF_8));
  }

  static void redirect(HttpExchange ex, String location) throws IOException {
    ex.getResponseHeaders().set("Location", location);
    ex.sendResponseHeaders(302, -1);
  }

  static void png(HttpExchange ex, Color color, int w, int h) throws IOException {
    send(ex, 200, "image/png", png(color, w, h));
  }

  static byte[] png(Color color, int w, int h) throws IOException {
    BufferedImage img = new BufferedImage(w, h, BufferedImage.TYPE_INT_ARGB);
    Graphics2D g = img.createGraphics();
    g.setColor(color);
    g.fillRect(0, 0, w, h);
    g.dispose();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    ImageIO.write(img, "png", out);
    return out.toByteArray();
  }

  /** Runs the call and gives what it wrote to standard error. */
  static String stderrOf(Runnable call) {
    PrintStream old = System.err;
    ByteArrayOutputStream buf = new ByteArrayOutputStream();
    System.setErr(new PrintStream(buf, true, StandardCharsets.UTF_8));
    try {
      call.run();
    } finally {
      System.setErr(old);
    }
    return buf.toString(StandardCharsets.UTF_8);
  }

  static <T> T quiet(Supplier<T> call) {
    Object[] out = new Object[1];
    stderrOf(() -> out[0] = call.get());
    @SuppressWarnings("unchecked")
    T t = (T) out[0];
    return t;
  }
}
