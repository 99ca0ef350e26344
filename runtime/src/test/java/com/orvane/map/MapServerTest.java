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

  @Test
  void theRedBoxIsRedOnlyInsideItsBounds() throws Exception {
    if (!"true".equals(System.getenv("CI"))) {
      assumeTrue(Files.isExecutable(MAPSERV), "cgi-mapserver is not installed (scripts/bootstrap installs it)");
    }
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
