package com.orvane.studio;

import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.ObjectMapper;
import com.fasterxml.jackson.databind.node.ObjectNode;

/**
 * Test harness: compiles and fills a batch of designs in one JVM with the real runners.
 *
 * <p>Arguments: a JSON file holding an array of {"jrxml", "jasper", "pdf", "rows"} and the file
 * the answers go to, one JSON line per design: compiled, compileMessage, filled, fillMessage,
 * pages. A design that does not compile is not filled.
 */
public final class DesignBatch {
  private DesignBatch() {}

  public static void main(String[] args) throws Exception {
    RunnerSupport.start();
    ObjectMapper json = new ObjectMapper();
    JsonNode items = json.readTree(Files.readAllBytes(Path.of(args[0])));
    try (PrintStream out = new PrintStream(Files.newOutputStream(Path.of(args[1])), true, StandardCharsets.UTF_8)) {
      for (JsonNode item : items) {
        ObjectNode answer = json.createObjectNode();
        Map<String, Object> compiled = CompileRunner.compile(item.get("jrxml").asText(), item.get("jasper").asText());
        boolean ok = Boolean.TRUE.equals(compiled.get("ok"));
        answer.put("compiled", ok);
        answer.put("compileMessage", String.valueOf(compiled.get("message")));
        if (ok) {
          ObjectNode request = json.createObjectNode();
          request.put("jasper", item.get("jasper").asText());
          request.put("pdf", item.get("pdf").asText());
          request.set("parameters", json.createObjectNode());
          request.set("collectionData", item.get("rows"));
          Map<String, Object> filled = PreviewRunner.preview(request);
          answer.put("filled", Boolean.TRUE.equals(filled.get("ok")));
          answer.put("fillMessage", String.valueOf(filled.get("message")));
          answer.put("pages", String.valueOf(filled.get("pages")));
        }
        out.println(json.writeValueAsString(answer));
      }
    }
    System.exit(0);
  }
}
