package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Color;
import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.sql.Connection;
import java.sql.Statement;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

import net.sf.jasperreports.engine.JRPrintElement;
import net.sf.jasperreports.engine.JRPrintImage;
import net.sf.jasperreports.engine.JRPrintPage;
import net.sf.jasperreports.engine.JRPrintText;
import net.sf.jasperreports.engine.JasperCompileManager;
import net.sf.jasperreports.engine.JasperFillManager;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperReport;

/** The calls the JRXML writer produces, compiled and filled by the real JasperReports. */
class RendererCallsTest {
  @AfterEach
  void clean() {
    MapRuntime.endRequest();
  }

  private static String image(int y, String expression) {
    return "<element kind=\"image\" uuid=\"" + java.util.UUID.randomUUID() + "\" x=\"0\" y=\"" + y
        + "\" width=\"120\" height=\"40\" scaleImage=\"FillFrame\"><expression><![CDATA[" + expression + "]]></expression></element>\n";
  }

  @Test
  void everyCallTextCompilesAndFills() throws Exception {
    try (Connection pg = TestDatabases.postgres(); Statement st = pg.createStatement(); FakeServer server = new FakeServer()) {
      st.execute("DROP TABLE IF EXISTS map_calls");
      st.execute("CREATE TABLE map_calls (name text, region text, lat double precision, lon double precision, geom geometry(Polygon, 4326))");
      st.execute("INSERT INTO map_calls VALUES ('One', 'North', 1, 1, ST_MakeEnvelope(0, 0, 1, 1, 4326)),"
          + " ('Two', 'South', 2, 2, ST_MakeEnvelope(1, 1, 2, 2, 4326))");
      server.route("/", (r, ex) -> FakeServer.png(ex, Color.BLUE, 4, 4));
      server.route("/arcgis", (r, ex) -> FakeServer.json(ex, r.path().endsWith("/query")
          ? "{\"features\":[{\"attributes\":{\"NAME\":\"One\"},\"geometry\":{\"x\":1,\"y\":1}}]}" : "{\"maxRecordCount\":100}"));
      String u = server.url("");
      String sym = "\"{\\\"renderer\\\":\\\"single\\\",\\\"classification\\\":\\\"quantile\\\",\\\"classes\\\":5,\\\"colorRamp\\\":\\\"Blues\\\","
          + "\\\"singleSymbol\\\":{\\\"fillColor\\\":\\\"#26a69a\\\",\\\"outlineColor\\\":\\\"#00796b\\\",\\\"outlineWidth\\\":1.5,\\\"opacity\\\":0.35,\\\"shape\\\":\\\"circle\\\"}}\"";
      String conn = "(java.sql.Connection)$P{REPORT_CONNECTION}";
      String sql = "((\"SELECT \\\"geom\\\", \\\"name\\\" FROM \\\"public\\\".\\\"map_calls\\\"\") + \" WHERE \" + com.orvane.map.MapSql.in(\"\\\"region\\\"\", $P{Regions})) + \" AND \" + com.orvane.map.MapSql.eq(\"\\\"name\\\"\", $F{name})";
      StringBuilder band = new StringBuilder();
      band.append(image(0, "com.orvane.map.MapRenderer.render(" + conn + ", " + sql + ", 120, 40, " + sym + ", \"none\", \"\")"));
      band.append(image(40, "com.orvane.map.MapRenderer.render(" + conn + ", \"SELECT \\\"lat\\\", \\\"lon\\\" FROM (\\nSELECT * FROM map_calls\\n) AS orvane_report_dataset\", 120, 40, "
          + sym + ", \"none\", \"EPSG:4326\", \"lat\", \"lon\")"));
      band.append(image(80, "com.orvane.map.WMSMapRenderer.render(\"" + u + "/wms\", \"roads\", \"\", 120, 40, \"Main WMS\", \"-180,-90,180,90\", \"EPSG:4326\", \"auto\", \"image/png\", \"none\", "
          + conn + ", " + sql + ")"));
      band.append(image(120, "com.orvane.map.WMSMapRenderer.render(\"" + u + "/wms\", \"roads\", \"\", 120, 40, \"\", \"-180,-90,180,90\", \"EPSG:4326\", \"1.1.1\", \"image/jpeg\", \"none\", "
          + "(java.sql.Connection)null, (java.lang.String)null)"));
      band.append(image(160, "com.orvane.map.GeoServerMapRenderer.render(\"" + u + "/geoserver\", \"topp\", \"states\", \"\", 120, 40, \"gs\", "
          + "com.orvane.map.GeoServerCql.and(com.orvane.map.GeoServerCql.clause(\"region\", \"=\", $F{region}), com.orvane.map.GeoServerCql.clause(\"name\", \"IN\", $P{Regions})), "
          + "\"-180,-90,180,90\", \"EPSG:4326\", false, \"none\")"));
      band.append(image(200, "com.orvane.map.QGISMapRenderer.render(\"" + u + "/qgis\", \"planning.qgz\", \"parcels\", \"\", 120, 40, \"q\", null, "
          + "\"-180,-90,180,90\", \"EPSG:4326\", true, \"none\", \"\")"));
      band.append(image(240, "com.orvane.map.ArcGISMapRenderer.render(\"" + u + "/arcgis/rest/services/x/FeatureServer\", \"0\", (\"1=1\") + \" AND \" + com.orvane.map.MapSql.eq(\"NAME\", $F{name}), "
          + "120, 40, \"ag\", \"-180,-90,180,90\", \"EPSG:4326\", " + sym + ", \"none\")"));
      band.append("<element kind=\"textField\" uuid=\"" + java.util.UUID.randomUUID() + "\" x=\"0\" y=\"280\" width=\"500\" height=\"20\"><expression><![CDATA["
          + "com.orvane.map.OrvaneFunctions.geometryType($F{geom}, " + conn + ") + \" \" + Math.round(com.orvane.map.OrvaneFunctions.areaSquareMeters($F{geom}, " + conn + ") / 1e6)"
          + " + \" \" + com.orvane.map.OrvaneFunctions.srid(com.orvane.map.OrvaneFunctions.centroid($F{geom}, " + conn + "), " + conn + ")"
          + " + \" \" + com.orvane.map.OrvaneFunctions.geometryType(com.orvane.map.OrvaneFunctions.buffer($F{geom}, 100.0, " + conn + "), " + conn + ")"
          + "]]></expression></element>\n");
      String jrxml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          + "<jasperReport name=\"MapCalls\" language=\"java\" pageWidth=\"595\" pageHeight=\"842\" columnWidth=\"555\" leftMargin=\"20\" rightMargin=\"20\" topMargin=\"20\" bottomMargin=\"20\" uuid=\""
          + java.util.UUID.randomUUID() + "\">\n"
          + "  <parameter name=\"Regions\" class=\"java.util.Collection\"/>\n"
          + "  <query language=\"SQL\"><![CDATA[SELECT name, region, geom FROM map_calls ORDER BY name]]></query>\n"
          + "  <field name=\"name\" class=\"java.lang.String\"/>\n"
          + "  <field name=\"region\" class=\"java.lang.String\"/>\n"
          + "  <field name=\"geom\" class=\"java.lang.Object\"/>\n"
          + "  <detail>\n    <band height=\"300\">\n" + band + "    </band>\n  </detail>\n</jasperReport>\n";
      JasperReport report = JasperCompileManager.compileReport(new ByteArrayInputStream(jrxml.getBytes(StandardCharsets.UTF_8)));
      Map<String, Object> params = new HashMap<>();
      params.put("Regions", List.of("North", "South"));
      JasperPrint[] filled = new JasperPrint[1];
      String log = FakeServer.stderrOf(() -> {
        try {
          filled[0] = JasperFillManager.fillReport(report, params, pg);
        } catch (Exception e) {
          throw new AssertionError(e);
        }
      });
      assertFalse(log.contains("Map unavailable"), log);
      JasperPrint print = filled[0];
      List<JRPrintImage> images = new ArrayList<>();
      List<String> texts = new ArrayList<>();
      for (JRPrintPage page : print.getPages()) {
        for (JRPrintElement e : page.getElements()) {
          if (e instanceof JRPrintImage i) {
            images.add(i);
          } else if (e instanceof JRPrintText t) {
            texts.add(t.getFullText());
          }
        }
      }
      assertEquals(14, images.size());
      assertTrue(images.stream().allMatch(i -> i.getRenderer() != null));
      assertEquals(2, texts.size());
      assertTrue(texts.get(0).startsWith("Polygon 123"), texts.toString());
      assertTrue(texts.get(0).endsWith(" 4326 Polygon"), texts.toString());
      // The services were asked as the calls say.
      // The WMS map with SQL is zoomed to its row's square (0..1 by 0..1), asked latitude first.
      String[] bbox = server.on("/wms").get(0).param("BBOX").split(",");
      assertEquals(-0.05, Double.parseDouble(bbox[0]), 1e-9);
      assertEquals(1.05, Double.parseDouble(bbox[2]), 1e-9);
      assertEquals("(\"region\" = 'North') AND (\"name\" IN ('North', 'South'))", server.on("/geoserver/topp/wms").get(0).param("CQL_FILTER"));
      assertEquals("planning.qgz", server.on("/qgis").get(0).param("MAP"));
      assertTrue(server.on("/arcgis").stream().anyMatch(r -> "1=1 AND NAME = 'One'".equals(r.param("where"))));
      st.execute("DROP TABLE map_calls");
    }
  }
}
