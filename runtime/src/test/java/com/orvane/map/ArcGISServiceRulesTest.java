package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

import org.junit.jupiter.api.Test;

// The ArcGIS service rules of the map library and of the designer are one: the address check,
// the cleaned service address, the token service, where a login may go and the fixed online
// values. The cases are shared with the designer's own test.
class ArcGISServiceRulesTest {
  @Test
  void sameRulesAsTheDesigner() throws Exception {
    Path base = Path.of(System.getProperty("basedir", System.getProperty("user.dir")));
    Path cases = base.resolve("../src/provider/arcgis/testdata/service_rules.tsv").normalize();
    List<String> lines = Files.readAllLines(cases, StandardCharsets.UTF_8);
    int checked = 0;
    for (String line : lines) {
      if (line.isEmpty() || line.startsWith("#")) {
        continue;
      }
      String[] f = line.split("\t", -1);
      assertEquals(3, f.length, line);
      String input = f[1];
      String want = f[2];
      switch (f[0]) {
        case "check" -> assertEquals(want, orDash(MapHttp.check(input)), input);
        case "clean" -> assertEquals(want, ArcGISMapRenderer.cleanServiceUrl(input), input);
        case "token" -> assertEquals(want, ArcGISMapRenderer.tokenEndpoint(new URI(input)), input);
        case "login" -> assertEquals(want, orDash(ArcGISMapRenderer.loginRefusal(input)), input);
        case "setting" -> assertEquals(want, switch (input) {
          case "onlineTokenURL" -> ArcGISMapRenderer.ONLINE_TOKEN_URL;
          case "onlineDomain" -> ArcGISMapRenderer.ONLINE_DOMAIN;
          case "referer" -> ArcGISMapRenderer.REFERER;
          default -> "unknown setting " + input;
        }, input);
        default -> fail("unknown rule " + f[0]);
      }
      checked++;
    }
    assertTrue(checked > 20, "no cases in " + cases);
  }

  private static String orDash(String message) {
    return message == null ? "-" : message;
  }
}
