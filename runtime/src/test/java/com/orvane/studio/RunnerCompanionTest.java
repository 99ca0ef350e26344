package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import com.orvane.map.ServiceCredentials;

class RunnerCompanionTest {
  @TempDir
  Path dir;

  private static JsonNode answer(ObjectNode request, Redactor redactor) throws Exception {
    return RunnerSupport.json().readTree(RunnerCompanion.answerInOwnGroup(request.toString(), redactor));
  }

  @Test
  void answersRequestsInTurnAndForgetsEachOnesState() throws Exception {
    Redactor redactor = new Redactor();
    Path jrxml = Fixtures.write(dir, "items.jrxml", Fixtures.jrxml("items-collection.jrxml"));

    ObjectNode compile = RunnerSupport.json().createObjectNode();
    compile.put("id", 1).put("kind", "compile").put("jrxml", jrxml.toString()).put("jasper", dir.resolve("items.jasper").toString());
    JsonNode compiled = answer(compile, redactor);
    assertEquals(1, compiled.get("id").asInt());
    assertTrue(compiled.get("reply").get("ok").asBoolean(), compiled.toString());
    assertTrue(Files.size(dir.resolve("items.jasper")) > 0);

    ObjectNode preview = RunnerSupport.json().createObjectNode();
    preview.put("id", 2).put("kind", "preview").put("deadline", System.currentTimeMillis() + 60_000);
    preview.put("jasper", dir.resolve("items.jasper").toString()).put("pdf", dir.resolve("out.pdf").toString());
    preview.putObject("parameters").putObject("Region").put("type", "Text").put("value", "West");
    preview.putArray("collectionData").addObject().put("name", "Apple").put("qty", 3).put("sold_on", "2024-03-01");
    preview.putObject("wmsAuth").putObject("conn").put("baseUrl", "http://maps.invalid").put("username", "u").put("password", "wms-s3cret-pw");
    JsonNode previewed = answer(preview, redactor);
    assertEquals(2, previewed.get("id").asInt());
    assertTrue(previewed.get("reply").get("ok").asBoolean(), previewed.toString());
    assertEquals(1, previewed.get("reply").get("pages").asInt());
    assertTrue(previewed.has("printed"));
    assertFalse(previewed.has("retire"));
    assertFalse(previewed.toString().contains("wms-s3cret-pw"));
    assertTrue(Fixtures.pdfText(dir.resolve("out.pdf")).contains("Total 3 in West"));

    // Nothing of the preview is left for the next request.
    assertFalse(ServiceCredentials.installed(ServiceCredentials.WMS));
    assertTrue(redactor.isEmpty());
    assertFalse(RunnerCompanion.heapNearlyFull());
    assertNull(System.getProperty(Deadline.PROPERTY));
  }

  @Test
  void aRunThatLeavesAProcessBehindRetiresTheRunner() throws Exception {
    Path jasper = Fixtures.compiled(dir, "items-collection.jrxml", "\"Total \" + $V{TotalQty}",
        "\"Total \" + Runtime.getRuntime().exec(new String[] {\"sleep\", \"30\"}).pid() + $V{TotalQty}");
    ObjectNode preview = RunnerSupport.json().createObjectNode();
    preview.put("id", 3).put("kind", "preview");
    preview.put("jasper", jasper.toString()).put("pdf", dir.resolve("out.pdf").toString());
    preview.putObject("parameters");
    preview.putArray("collectionData").addObject().put("name", "Apple").put("qty", 3).put("sold_on", "2024-03-01");
    try {
      JsonNode a = answer(preview, new Redactor());
      assertTrue(a.get("reply").get("ok").asBoolean(), a.toString());
      assertTrue(a.get("retire").asBoolean(), a.toString());
    } finally {
      ProcessHandle.current().children().forEach(ProcessHandle::destroyForcibly);
    }
  }

  @Test
  void faultyRequestsAreAnsweredNotFatal() throws Exception {
    String[][] cases = {
        {"not json", "{\"id\":", "Cannot read the request"},
        {"unknown kind", "{\"id\":7,\"kind\":\"export\"}", "Unknown request kind \"export\""},
        {"compile without files", "{\"id\":8,\"kind\":\"compile\"}", "names no JRXML file"},
    };
    for (String[] c : cases) {
      JsonNode a = RunnerSupport.json().readTree(RunnerCompanion.answerInOwnGroup(c[1], new Redactor()));
      JsonNode reply = a.get("reply");
      assertFalse(reply.get("ok").asBoolean(), c[0]);
      assertEquals("runtime", reply.get("category").asText(), c[0]);
      assertTrue(reply.get("message").asText().contains(c[2]), c[0] + ": " + reply);
    }
  }
}
