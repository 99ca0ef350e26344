package com.orvane.studio;

import java.io.BufferedReader;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.lang.management.ManagementFactory;
import java.lang.management.MemoryPoolMXBean;
import java.lang.management.MemoryType;
import java.lang.management.MemoryUsage;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import com.orvane.map.MapRuntime;

/**
 * The runners kept warm in one process: one JSON request per line on standard input, the compile
 * runner's or the preview runner's keys plus "id", "kind" ("compile" or "preview") and "deadline"
 * (Unix milliseconds, the run's end). Each is answered by one line on standard output:
 * {"id", "printed": what the run printed, "reply": the runner's reply}. A first line
 * {"ready": true} says the process is up. Requests run one at a time; after each the map library's
 * per-request state and the request's secrets are forgotten. Each runs on a thread of a thread group
 * of its own; a run that leaves a thread of that group or a child process behind could read or
 * outlive the next requests, so its answer carries "retire": true and the program replaces this
 * process. So does a heap whose live data (as the last collection left it) passes three quarters
 * of its limit. The process ends with its input.
 */
public final class RunnerCompanion {
  private RunnerCompanion() {}

  public static void main(String[] args) throws IOException {
    Redactor redactor = new Redactor();
    RunnerSupport.start(redactor);
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    // Nothing of the requests is left for the reports' own code to read.
    System.setIn(new ByteArrayInputStream(new byte[0]));
    RunnerSupport.printLine("{\"ready\":true}");
    String line;
    while ((line = in.readLine()) != null) {
      if (!line.isBlank()) {
        RunnerSupport.printLine(answerInOwnGroup(line, redactor));
      }
    }
  }

  private static long requests;

  /**
   * Runs one request line on a thread of a new thread group and answers the reply line: id,
   * printed, retire (when the run left a thread of its group or a child process) and, last, reply.
   */
  static String answerInOwnGroup(String line, Redactor redactor) {
    ThreadGroup group = new ThreadGroup("request-" + (++requests));
    List<Map<String, Object>> out = new ArrayList<>();
    Thread run = new Thread(group, () -> out.add(answer(line, redactor)), "request-" + requests);
    run.start();
    while (true) {
      try {
        run.join();
        break;
      } catch (InterruptedException e) {
        // keep waiting: the program ends a hung run by killing the process
      }
    }
    Map<String, Object> answer = out.isEmpty() ? failure(null, "Runner failed", null) : out.get(0);
    Map<String, Object> ordered = new LinkedHashMap<>();
    ordered.put("id", answer.get("id"));
    ordered.put("printed", answer.getOrDefault("printed", ""));
    // A driver's timer or cleaner thread may take a moment to end after its connection closed.
    long until = System.nanoTime() + 300_000_000L;
    while (group.activeCount() > 0 && System.nanoTime() < until) {
      try {
        Thread.sleep(10);
      } catch (InterruptedException e) {
        break;
      }
    }
    if (group.activeCount() > 0 || ProcessHandle.current().children().findAny().isPresent() || heapNearlyFull()
        || RunnerSupport.ranOutOfMemory()) {
      ordered.put("retire", true);
    }
    ordered.put("reply", answer.get("reply"));
    try {
      return RunnerSupport.replyLine(ordered, redactor);
    } finally {
      redactor.clear();
    }
  }

  /** Live heap data after the last collection above three quarters of the heap's limit. */
  static boolean heapNearlyFull() {
    long max = Runtime.getRuntime().maxMemory();
    if (max == Long.MAX_VALUE) {
      return false;
    }
    long live = 0;
    for (MemoryPoolMXBean pool : ManagementFactory.getMemoryPoolMXBeans()) {
      MemoryUsage after = pool.getType() == MemoryType.HEAP ? pool.getCollectionUsage() : null;
      if (after != null) {
        live += after.getUsed();
      }
    }
    return live > max / 4 * 3;
  }

  /** Runs one request line: its id, reply and what it printed. */
  static Map<String, Object> answer(String line, Redactor redactor) {
    JsonNode id = null;
    RunnerSupport.beginCapture();
    Map<String, Object> answer;
    try {
      ObjectNode request;
      try {
        JsonNode node = RunnerSupport.json().readTree(line);
        if (node == null || !node.isObject()) {
          throw new IOException("the request is not a JSON object");
        }
        request = (ObjectNode) node;
      } catch (IOException | RuntimeException e) {
        answer = failure(null, "Cannot read the request: " + RunnerSupport.message(e), null);
        answer.put("printed", RunnerSupport.endCapture());
        return answer;
      }
      id = request.get("id");
      String deadline = RunnerSupport.text(request, "deadline").strip();
      if (deadline.isEmpty()) {
        System.clearProperty(Deadline.PROPERTY);
      } else {
        System.setProperty(Deadline.PROPERTY, deadline);
      }
      String kind = RunnerSupport.text(request, "kind");
      answer = new LinkedHashMap<>();
      answer.put("id", id);
      if (kind.equals("compile")) {
        answer.put("reply", CompileRunner.compile(RunnerSupport.text(request, "jrxml"), RunnerSupport.text(request, "jasper")));
      } else if (kind.equals("preview")) {
        PreviewRunner.collectSecrets(request, redactor);
        answer.put("reply", PreviewRunner.preview(request));
      } else {
        answer = failure(id, "Unknown request kind \"" + kind + "\" (compile or preview)", null);
      }
    } catch (Throwable t) {
      answer = failure(id, "Runner failed: " + RunnerSupport.message(t), t);
    } finally {
      System.clearProperty(Deadline.PROPERTY);
      MapRuntime.endRequest();
    }
    answer.put("printed", RunnerSupport.endCapture());
    return answer;
  }

  private static Map<String, Object> failure(JsonNode id, String message, Throwable cause) {
    Map<String, Object> reply = PreviewRunner.newReply("");
    PreviewRunner.fail(reply, "runtime", message, cause);
    Map<String, Object> answer = new LinkedHashMap<>();
    answer.put("id", id);
    answer.put("reply", reply);
    return answer;
  }
}
