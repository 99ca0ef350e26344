package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.awt.Image;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** A real WMS: MapServer run as CGI behind the loopback server, drawing one red box. */
class MapServerTest {
  private static final Path MAPSERV = Path.of("/usr/lib/cgi-bin/mapserv");

  @TempDir
  Path dir;

  @AfterEach
  void clean() {
    MapRuntime.endRequest();
  }

  private static void needMapServer() {
    if (!"true".equals(System.getenv("CI"))) {
      assumeTrue(Files.isExecutable(MAPSERV), "cgi-mapserver is not installed (scripts/bootstrap installs it)");
    }
  }

  @Test
  void theRedBoxIsRedOnlyInsideItsBounds() throws Exception {
    needMapServer();
    Path map = dir.resolve("red.map");
    Files.writeString(map, String.join("\n",
        "MAP", "  NAME \"red\"", "  EXTENT -180 -90 180 90", "  IMAGECOLOR 255 255 255",
        "  PROJECTION", "    \"init=epsg:4326\"", "  END",
        "  WEB", "    METADATA", "      \"wms_title\" \"red\"", "      \"wms_enable_request\" \"*\"",
        "      \"wms_srs\" \"EPSG:4326 EPSG:3857\"", "    END", "  END",
        "  OUTPUTFORMAT", "    NAME \"png\"", "    DRIVER AGG/PNG", "    MIMETYPE \"image/png\"", "    IMAGEMODE RGB",
        "    EXTENSION \"png\"", "    FORMATOPTION \"QUANTIZE_FORCE=OFF\"", "  END",
        "  LAYER", "    NAME \"box\"", "    TYPE POLYGON", "    STATUS ON",
        "    PROJECTION", "      \"init=epsg:4326\"", "    END",
        "    METADATA", "      \"wms_title\" \"box\"", "    END",
        "    FEATURE", "      POINTS 10 10 30 10 30 20 10 20 10 10 END", "    END",
        "    CLASS", "      STYLE", "        COLOR 255 0 0", "      END", "    END",
        "  END", "END", ""));
    Path conf = dir.resolve("mapserver.conf");
    Files.writeString(conf, "CONFIG\n  ENV\n    MS_MAPFILE \"" + map + "\"\n  END\nEND\n");
    try (FakeServer server = new FakeServer()) {
      serve(server, conf);
      for (String version : new String[] {"1.3.0", "1.1.1"}) {
        Image img = FakeServer.quiet(() -> WMSMapRenderer.render(server.url("/cgi-bin/mapserv"), "box", "", 200, 100, "",
            "0,0,40,20", "EPSG:4326", version, "image/png", "none", null, null));
        BufferedImage b = (BufferedImage) img;
        assertEquals(400, b.getWidth());
        assertEquals(200, b.getHeight());
        // lon 10..30 and lat 10..20 of a 40 x 20 degree view: x 100..300, y 0..100.
        int inside = 0;
        for (int y = 0; y < b.getHeight(); y++) {
          for (int x = 0; x < b.getWidth(); x++) {
            boolean red = (b.getRGB(x, y) & 0xffffff) == 0xff0000;
            boolean innerBox = x >= 102 && x < 298 && y >= 2 && y < 98;
            boolean outerBox = x >= 98 && x < 302 && y < 102;
            if (innerBox) {
              assertTrue(red, version + ": not red inside at " + x + "," + y);
              inside++;
            } else if (!outerBox) {
              assertTrue(!red, version + ": red outside at " + x + "," + y);
            }
          }
        }
        assertTrue(inside > 18000);
      }
      assertEquals("0,0,20,40", server.requests.get(0).param("BBOX"));
    }
  }

  // Two layers in one GetMap, with the legend from the server's own legend pictures, a scale
  // bar true to the box's ground distance and a north arrow drawn over the service picture.
  @Test
  void aServiceMapCarriesItsLegendScaleBarAndNorthArrow() throws Exception {
    needMapServer();
    Path fonts = dir.resolve("fonts.txt");
    Files.writeString(fonts, "sans /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n");
    Path map = dir.resolve("two.map");
    Files.writeString(map, String.join("\n",
        "MAP", "  NAME \"two\"", "  EXTENT -180 -90 180 90", "  IMAGECOLOR 255 255 255", "  FONTSET \"" + fonts + "\"",
        "  PROJECTION", "    \"init=epsg:4326\"", "  END",
        "  WEB", "    METADATA", "      \"wms_title\" \"two\"", "      \"wms_enable_request\" \"*\"",
        "      \"wms_srs\" \"EPSG:4326\"", "    END", "  END",
        "  OUTPUTFORMAT", "    NAME \"png\"", "    DRIVER AGG/PNG", "    MIMETYPE \"image/png\"", "    IMAGEMODE RGB",
        "    EXTENSION \"png\"", "    FORMATOPTION \"QUANTIZE_FORCE=OFF\"", "  END",
        "  LEGEND", "    KEYSIZE 20 10", "    LABEL", "      FONT \"sans\"", "      SIZE 8", "    END", "  END",
        layer("box", "10 10 30 10 30 20 10 20 10 10", "255 0 0"),
        // Outside the box asked for: its colour shows only in the legend.
        layer("dot", "100 50 110 50 110 60 100 60 100 50", "0 160 0"),
        "END", ""));
    Path conf = dir.resolve("mapserver.conf");
    Files.writeString(conf, "CONFIG\n  ENV\n    MS_MAPFILE \"" + map + "\"\n  END\nEND\n");
    String decorations = "{\"showLegend\":true,\"showScaleBar\":true,\"showNorthArrow\":true,"
        + "\"layers\":[{\"title\":\"Box\"},{\"title\":\"Dot\"}]}";
    try (FakeServer server = new FakeServer()) {
      serve(server, conf);
      BufferedImage b = (BufferedImage) FakeServer.quiet(() -> WMSMapRenderer.render(server.url("/cgi-bin/mapserv"), "box,dot",
          "", 200, 100, "", "0,0,40,20", "EPSG:4326", "1.3.0", "image/png", "none", null, null, decorations));
      assertEquals("GetMap", server.requests.get(0).param("REQUEST"));
      assertEquals("box,dot", server.requests.get(0).param("LAYERS"));
      assertEquals(List.of("box", "dot"), server.requests.stream().filter(r -> "GetLegendGraphic".equals(r.param("REQUEST")))
          .map(r -> r.param("LAYER")).toList());
      assertEquals(0xff0000, b.getRGB(200, 50) & 0xffffff, "the box is drawn");

      int green = 0;
      for (int y = 100; y < 200; y++) {
        for (int x = 200; x < 400; x++) {
          int p = b.getRGB(x, y);
          green += ((p >> 16) & 0xff) < 80 && ((p >> 8) & 0xff) > 120 && (p & 0xff) < 80 ? 1 : 0;
        }
      }
      assertTrue(green > 20, "the server's legend picture of the second layer, in the lower right");

      assertTrue(dark(b, 340, 0, 400, 60) > 100, "a north arrow in the upper right");

      // The bar's outline is one dark run as long as the bar; its ground length is the round
      // length (1, 2 or 5 times a power of ten) the bar stands for.
      int bar = 0;
      for (int y = 100; y < 200; y++) {
        int run = 0;
        for (int x = 0; x < 200; x++) {
          run = dark(b, x, y, x + 1, y + 1) == 1 ? run + 1 : 0;
          bar = Math.max(bar, run);
        }
      }
      double metresPerPixel = 40 * 111_320 * Math.cos(Math.toRadians(10)) / 400;
      double ground = bar * metresPerPixel;
      double round = Math.pow(10, Math.floor(Math.log10(ground)));
      double nearest = round;
      for (double m : new double[] {1, 2, 5, 10}) {
        nearest = Math.abs(m * round - ground) < Math.abs(nearest - ground) ? m * round : nearest;
      }
      assertEquals(nearest, ground, nearest * 0.02, "a " + bar + " px bar of " + ground + " m");
      assertTrue(bar > 40, "a scale bar in the lower left");
    }
  }

  private static String layer(String name, String points, String color) {
    return String.join("\n", "  LAYER", "    NAME \"" + name + "\"", "    TYPE POLYGON", "    STATUS ON",
        "    PROJECTION", "      \"init=epsg:4326\"", "    END", "    METADATA", "      \"wms_title\" \"" + name + "\"", "    END",
        "    FEATURE", "      POINTS " + points + " END", "    END",
        "    CLASS", "      NAME \"" + name + "\"", "      STYLE", "        COLOR " + color, "      END", "    END", "  END");
  }

  // The number of pixels in the box x0..x1, y0..y1 darker than mid grey.
  private static int dark(BufferedImage b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        int p = b.getRGB(x, y);
        n += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 3 * 100 ? 1 : 0;
      }
    }
    return n;
  }

  /** MapServer behind the loopback server, each request run as a CGI call with the map file of conf. */
  private static void serve(FakeServer server, Path conf) {
    server.route("/cgi-bin/mapserv", (r, ex) -> {
      ProcessBuilder pb = new ProcessBuilder(MAPSERV.toString());
      Map<String, String> env = pb.environment();
      env.put("MAPSERVER_CONFIG_FILE", conf.toString());
      env.put("REQUEST_METHOD", "GET");
      env.put("QUERY_STRING", r.rawQuery() == null ? "" : r.rawQuery());
      env.put("SERVER_NAME", "127.0.0.1");
      env.put("GATEWAY_INTERFACE", "CGI/1.1");
      Process p = pb.redirectErrorStream(false).start();
      byte[] out = p.getInputStream().readAllBytes();
      try {
        p.waitFor(30, TimeUnit.SECONDS);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
      int split = indexOf(out, "\r\n\r\n".getBytes(StandardCharsets.US_ASCII));
      String head = new String(out, 0, Math.max(0, split), StandardCharsets.US_ASCII);
      String type = "application/octet-stream";
      for (String line : head.split("\r\n")) {
        if (line.regionMatches(true, 0, "Content-Type:", 0, 13)) {
          type = line.substring(13).strip();
        }
      }
      ByteArrayOutputStream body = new ByteArrayOutputStream();
      body.write(out, split + 4, out.length - split - 4);
      FakeServer.send(ex, 200, type, body.toByteArray());
    });
  }

  private static int indexOf(byte[] hay, byte[] needle) throws IOException {
    outer:
    for (int i = 0; i + needle.length <= hay.length; i++) {
      for (int j = 0; j < needle.length; j++) {
        if (hay[i + j] != needle[j]) {
          continue outer;
        }
      }
      return i;
    }
    throw new IOException("no CGI header end in " + new String(hay, 0, Math.min(hay.length, 300), StandardCharsets.UTF_8));
  }
}
