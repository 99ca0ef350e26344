package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class CompileRunnerTest {
  @TempDir
  Path dir;

  @Test
  void compilesAJasperReports7Design() throws Exception {
    Path source = Fixtures.write(dir, "items.jrxml", Fixtures.jrxml("items.jrxml"));
    Path jasper = dir.resolve("out/items.jasper");
    Map<String, Object> reply = CompileRunner.compile(source.toString(), jasper.toString());
    assertEquals(true, reply.get("ok"), reply.toString());
    assertEquals("", reply.get("category"));
    assertEquals(List.of(), reply.get("errors"));
    assertEquals(Files.size(jasper), ((Number) reply.get("bytes")).longValue());
    assertEquals("rw-r--r--", PosixFilePermissions.toString(Files.getPosixFilePermissions(jasper)));
    // Nothing but the compiled file is left beside it.
    try (Stream<Path> files = Files.list(jasper.getParent())) {
      assertEquals(List.of(jasper), files.toList());
    }
  }

  @Test
  void compilesCollectionQueriesAndTheOptionalModules() throws Exception {
    for (String name : List.of("items-collection.jrxml", "components.jrxml")) {
      Fixtures.compiled(dir, name, null, null);
    }
    Fixtures.compiled(dir, "items-collection.jrxml", "language=\"collection\"", "language=\"cassandra\"");
  }

  static Stream<Arguments> faults() {
    return Stream.of(
        // fixture, line, column, texts the diagnostic must hold
        Arguments.of("bad-expression.jrxml", 20, 32,
            List.of("Expression \"\"Item \" + $F{name}.noSuchMethod()\"",
                "textField element 5d9e1c1a-7b3f-4e55-8f0b-2a6c4d1e7f10", "noSuchMethod() is undefined")),
        Arguments.of("missing-field.jrxml", 12, 30, List.of("expression \"$F{missing}\"", "Field not found : missing")),
        Arguments.of("bad-layout.jrxml", 32, 7,
            List.of("textField element 1f2e3d4c-5b6a-4798-8a9b-0c1d2e3f4a32", "Element bottom reaches outside band area")),
        Arguments.of("bad-xml.jrxml", 29, 9, List.of("not well-formed", "</titel>")),
        Arguments.of("unknown-attribute.jrxml", 26, 0, List.of("\"sparkle\"", "<staticText>")),
        Arguments.of("undeclared-parameter.jrxml", 8, 3, List.of("query", "Area")),
        Arguments.of("jr6.jrxml", 2, 1, List.of("JasperReports 6 format")));
  }

  @ParameterizedTest
  @MethodSource("faults")
  void reportFaultsAreDiagnosed(String fixture, int line, int column, List<String> texts) throws Exception {
    Path source = Fixtures.write(dir, fixture, Fixtures.jrxml(fixture));
    Path jasper = dir.resolve("x.jasper");
    Map<String, Object> reply = CompileRunner.compile(source.toString(), jasper.toString());
    assertEquals(false, reply.get("ok"));
    assertEquals("compilation", reply.get("category"));
    List<Map<String, Object>> errors = Fixtures.errors(reply);
    assertEquals(1, errors.size(), errors.toString());
    Map<String, Object> d = errors.get(0);
    assertEquals(line, d.get("line"), d.toString());
    if (column > 0) {
      assertEquals(column, d.get("column"), d.toString());
    }
    for (String t : texts) {
      assertTrue(((String) d.get("message")).contains(t), d + " lacks " + t);
    }
    assertTrue(((String) reply.get("message")).contains((String) d.get("message")));
    assertFalse(Files.exists(jasper));
  }

  @Test
  void runnerFaultsAreRuntime() throws Exception {
    Map<String, Object> missing = CompileRunner.compile(dir.resolve("none.jrxml").toString(), dir.resolve("x.jasper").toString());
    assertEquals("runtime", missing.get("category"));
    assertTrue(((String) missing.get("message")).startsWith("Cannot read the JRXML file"));

    Map<String, Object> noOutput = CompileRunner.compile(Fixtures.write(dir, "a.jrxml", Fixtures.jrxml("items.jrxml")).toString(), "");
    assertEquals("runtime", noOutput.get("category"));

    Path request = Fixtures.write(dir, "request.json", "[1,2]");
    Map<String, Object> badRequest = CompileRunner.run(new String[] {request.toString()});
    assertEquals("runtime", badRequest.get("category"));
    assertTrue(((String) badRequest.get("message")).startsWith("Cannot read the compile request"));
  }

  @Test
  void aDoctypeIsRefused() throws Exception {
    String text = Fixtures.jrxml("items.jrxml").replace("<jasperReport ",
        "<!DOCTYPE jasperReport [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<jasperReport ");
    Map<String, Object> reply = CompileRunner.compile(Fixtures.write(dir, "d.jrxml", text).toString(), dir.resolve("d.jasper").toString());
    assertEquals("compilation", reply.get("category"));
    assertTrue(((String) reply.get("message")).contains("DOCTYPE"));
  }
}
