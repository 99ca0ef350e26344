package com.orvane.studio;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

final class Fixtures {
  private Fixtures() {}

  static String jrxml(String name) throws IOException {
    try (InputStream in = Fixtures.class.getResourceAsStream("/jrxml/" + name)) {
      if (in == null) {
        throw new IOException("no fixture " + name);
      }
      return new String(in.readAllBytes(), StandardCharsets.UTF_8);
    }
  }

  static Path write(Path dir, String name, String text) throws IOException {
    Path p = dir.resolve(name);
    Files.writeString(p, text, StandardCharsets.UTF_8);
    return p;
  }

  /** Compiles a fixture (optionally edited) into dir and answers the .jasper path. */
  static Path compiled(Path dir, String name, String from, String to) throws IOException {
    return compiledWith(dir, name, from == null ? Map.of() : Map.of(from, to));
  }

  /** The same with several edits (each text replaced by its value). */
  static Path compiledWith(Path dir, String name, Map<String, String> edits) throws IOException {
    String text = jrxml(name);
    for (Map.Entry<String, String> e : edits.entrySet()) {
      text = text.replace(e.getKey(), e.getValue());
    }
    Path source = write(dir, name, text);
    Path jasper = dir.resolve(name.replace(".jrxml", ".jasper"));
    Map<String, Object> reply = CompileRunner.compile(source.toString(), jasper.toString());
    if (!Boolean.TRUE.equals(reply.get("ok"))) {
      throw new AssertionError("compile failed: " + reply);
    }
    return jasper;
  }

  @SuppressWarnings("unchecked")
  static List<Map<String, Object>> errors(Map<String, Object> reply) {
    return (List<Map<String, Object>>) reply.get("errors");
  }

  static String pdfText(Path pdf) throws IOException, InterruptedException {
    Process p = new ProcessBuilder("pdftotext", "-layout", pdf.toString(), "-").redirectErrorStream(true).start();
    byte[] out = p.getInputStream().readAllBytes();
    if (!p.waitFor(60, TimeUnit.SECONDS) || p.exitValue() != 0) {
      throw new IOException("pdftotext failed: " + new String(out, StandardCharsets.UTF_8));
    }
    return new String(out, StandardCharsets.UTF_8);
  }

  static boolean inCI() {
    return "true".equals(System.getenv("CI"));
  }
}
