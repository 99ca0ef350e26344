package com.orvane.studio;

import java.io.ByteArrayInputStream;
import java.io.FileOutputStream;
import java.io.FileDescriptor;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;

import com.fasterxml.jackson.databind.DeserializationFeature;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.ObjectMapper;
import com.fasterxml.jackson.databind.node.ObjectNode;

/**
 * What both runners share: the request (standard input, or a file named as the only argument for
 * manual runs), the one reply line on standard output, and keeping everything else (library logs,
 * driver chatter) on standard error, masked like the reply.
 */
final class RunnerSupport {
  // Made on first use: setting up a mapper takes a cold run tens of milliseconds, and start()
  // comes before the work that runs beside it.
  private static final class Json {
    static final ObjectMapper MAPPER = new ObjectMapper().enable(DeserializationFeature.USE_BIG_DECIMAL_FOR_FLOATS);
  }

  static ObjectMapper json() {
    return Json.MAPPER;
  }

  private static PrintStream replyStream;
  private static RedactingStream masked;

  private RunnerSupport() {}

  /**
   * Sets up the process: headless AWT (fonts are measured without a display) and a standard
   * output that carries nothing but the reply.
   */
  static void start() {
    start(new Redactor());
  }

  static synchronized void start(Redactor redactor) {
    System.setProperty("java.awt.headless", "true");
    if (replyStream == null) {
      replyStream = new PrintStream(new FileOutputStream(FileDescriptor.out), true, StandardCharsets.UTF_8);
      // Installed before any library sets up its logging, so every later line passes the mask.
      masked = new RedactingStream(new FileOutputStream(FileDescriptor.err), redactor);
      PrintStream maskedPrint = new PrintStream(masked, true, StandardCharsets.UTF_8);
      System.setErr(maskedPrint);
      System.setOut(maskedPrint);
    }
  }

  /** The request: read from standard input to its end, or from the file a manual run names. */
  static ObjectNode readRequest(String[] args) throws IOException {
    byte[] data;
    if (args.length == 0 || args[0].equals("-")) {
      data = System.in.readAllBytes();
      // Nothing of the request is left for the report's own code to read.
      System.setIn(new ByteArrayInputStream(new byte[0]));
    } else {
      data = Files.readAllBytes(Path.of(args[0]));
    }
    JsonNode node = json().readTree(data);
    if (node == null || !node.isObject()) {
      throw new IOException("the request is not a JSON object");
    }
    return (ObjectNode) node;
  }

  static String text(JsonNode node, String key) {
    JsonNode v = node == null ? null : node.get(key);
    return v == null || v.isNull() ? "" : v.asText();
  }

  /** The reply as one masked JSON line. */
  static String replyLine(Object reply, Redactor redactor) {
    String line;
    try {
      line = json().writeValueAsString(redactor == null || !(reply instanceof Map<?, ?>) ? reply : redactor.redactValue(reply));
    } catch (IOException e) {
      line = "{\"ok\":false,\"category\":\"runtime\",\"message\":\"reply could not be encoded\"}";
    }
    return redactor != null ? redactor.redact(line) : line;
  }

  /** Prints the reply as one line; it is the last line starting with "{" the program reads. */
  static synchronized void reply(Map<String, Object> reply, Redactor redactor) {
    printLine(replyLine(reply, redactor));
  }

  /** Prints one line on the reply stream. */
  static synchronized void printLine(String line) {
    PrintStream out = replyStream != null ? replyStream : System.out;
    System.err.flush();
    out.println(line);
    out.flush();
  }

  /** From now on what the process prints (standard output and error) is kept, masked, for endCapture. */
  static void beginCapture() {
    if (masked != null) {
      masked.capture(new java.io.ByteArrayOutputStream());
    }
  }

  /** What was printed since beginCapture; printing goes to standard error again. */
  static String endCapture() {
    System.out.flush();
    System.err.flush();
    if (masked == null) {
      return "";
    }
    java.io.ByteArrayOutputStream kept = masked.capture(null);
    return kept == null ? "" : kept.toString(StandardCharsets.UTF_8);
  }

  static String stackTrace(Throwable t) {
    StringWriter sw = new StringWriter();
    t.printStackTrace(new PrintWriter(sw));
    return sw.toString().strip();
  }

  static Throwable root(Throwable t) {
    Throwable cur = t;
    while (cur.getCause() != null && cur.getCause() != cur) {
      cur = cur.getCause();
    }
    return cur;
  }

  static <T extends Throwable> T find(Throwable t, Class<T> type) {
    for (Throwable cur = t; cur != null; cur = cur.getCause() == cur ? null : cur.getCause()) {
      if (type.isInstance(cur)) {
        return type.cast(cur);
      }
    }
    return null;
  }

  static String message(Throwable t) {
    String m = t.getMessage();
    if (m == null || m.isBlank()) {
      m = t.getClass().getSimpleName();
    }
    return m.strip();
  }

  private static volatile boolean outOfMemory;

  /** A run ran out of heap: what it left in the process is not to be trusted by the next one. */
  static void markOutOfMemory() {
    outOfMemory = true;
  }

  static boolean ranOutOfMemory() {
    return outOfMemory;
  }

  static long millisSince(long startNanos) {
    return (System.nanoTime() - startNanos) / 1_000_000L;
  }

  /** An output stream that passes whole lines through a redactor. */
  static final class RedactingStream extends OutputStream {
    private final OutputStream target;
    private final Redactor redactor;
    private final java.io.ByteArrayOutputStream line = new java.io.ByteArrayOutputStream();
    private java.io.ByteArrayOutputStream capture;

    RedactingStream(OutputStream target, Redactor redactor) {
      this.target = target;
      this.redactor = redactor;
    }

    @Override
    public synchronized void write(int b) throws IOException {
      line.write(b);
      if (b == '\n') {
        flushLine();
      }
    }

    @Override
    public synchronized void write(byte[] b, int off, int len) throws IOException {
      for (int i = 0; i < len; i++) {
        write(b[off + i]);
      }
    }

    @Override
    public synchronized void flush() throws IOException {
      flushLine();
      target.flush();
    }

    /** Sends the lines to a buffer instead of the target (null: to the target again); answers the buffer it replaces. */
    synchronized java.io.ByteArrayOutputStream capture(java.io.ByteArrayOutputStream buffer) {
      try {
        flushLine();
      } catch (IOException e) {
        // standard error is gone; nothing to keep
      }
      java.io.ByteArrayOutputStream old = capture;
      capture = buffer;
      return old;
    }

    private void flushLine() throws IOException {
      if (line.size() == 0) {
        return;
      }
      String s = line.toString(StandardCharsets.UTF_8);
      line.reset();
      byte[] masked = redactor.redact(s).getBytes(StandardCharsets.UTF_8);
      if (capture != null) {
        capture.write(masked);
      } else {
        target.write(masked);
      }
    }
  }
}
