package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

import org.junit.jupiter.api.Test;

// QGIS project names, WMS versions and CRS names: the map library accepts exactly the project
// names the designer stores, normalises versions as the designer does and reads the same EPSG code
// from a CRS name. The cases are shared with the designer's own test, whose values are the ones
// stored and handed on.
class MapServiceRulesTest {
  @Test
  void sameRulesAsTheDesigner() throws Exception {
    Path base = Path.of(System.getProperty("basedir", System.getProperty("user.dir")));
    Path cases = base.resolve("../src/provider/qgis/testdata/map_rules.tsv").normalize();
    List<String> lines = Files.readAllLines(cases, StandardCharsets.UTF_8);
    int checked = 0;
    for (String line : lines) {
      if (line.startsWith("#") || line.isEmpty()) {
        continue;
      }
      String[] f = line.split("\t", -1);
      assertEquals(3, f.length, line);
      switch (f[0]) {
        case "project" -> {
          if (f[2].startsWith("invalid QGIS project")) {
            assertFalse(QGISMapRenderer.projectAllowed(f[1].strip()), f[1]);
          } else {
            assertTrue(QGISMapRenderer.projectAllowed(f[2]), f[2]);
          }
        }
        case "version" -> assertEquals(f[2], WMSMapRenderer.version(f[1]), f[1]);
        case "crs" -> assertEquals(Integer.parseInt(f[2]), Geo.epsg(f[1]), f[1]);
        default -> fail("unknown rule " + f[0]);
      }
      checked++;
    }
    assertTrue(checked > 10, "no cases in " + cases);
  }
}
