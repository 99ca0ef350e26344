package com.orvane.print;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;

import org.junit.jupiter.api.Test;

import net.sf.jasperreports.engine.JREmptyDataSource;
import net.sf.jasperreports.engine.JRPrintElement;
import net.sf.jasperreports.engine.JRPrintFrame;
import net.sf.jasperreports.engine.JRPrintImage;
import net.sf.jasperreports.engine.JRPrintText;
import net.sf.jasperreports.engine.JasperCompileManager;
import net.sf.jasperreports.engine.JasperFillManager;
import net.sf.jasperreports.engine.JasperPrint;

/**
 * The fill of a design the designer wrote before it named its print settings, on JasperReports
 * with the extension alone: its texts name the report fonts, its charts draw in their render type
 * and its print lays out Thai and Lao by glyphs; any other report prints what it names.
 */
class EarlierDesignsTest {
  private static final String MARKER = "<property name=\"orvane.jrxml.target\" value=\"7.0.1\"/>";
  private static final String RENDER_TYPE = "<property name=\"net.sf.jasperreports.chart.render.type\" value=\"orvane\"/>";

  /** Texts in the given font, in none and in a style's; a chart; a table of one column. */
  private static String design(String properties, String font, String styleFont, String family) {
    String text = "<text><![CDATA[Dvořák Ελύτης สุนทรภู่ 윤동주]]></text>";
    return "<jasperReport name=\"Earlier\" language=\"java\" pageWidth=\"595\" pageHeight=\"842\" columnWidth=\"555\""
        + " leftMargin=\"20\" rightMargin=\"20\" topMargin=\"20\" bottomMargin=\"20\">"
        + properties
        + "<style name=\"Heading\" fontName=\"" + styleFont + "\" fontSize=\"12.0\"/>"
        + "<dataset name=\"rows\"/>"
        + "<title height=\"300\">"
        + "<element kind=\"staticText\" x=\"0\" y=\"0\" width=\"500\" height=\"20\" fontName=\"" + font + "\">" + text + "</element>"
        + "<element kind=\"staticText\" x=\"0\" y=\"20\" width=\"500\" height=\"20\">" + text + "</element>"
        + "<element kind=\"staticText\" x=\"0\" y=\"40\" width=\"500\" height=\"20\" style=\"Heading\">" + text + "</element>"
        + "<element kind=\"staticText\" x=\"0\" y=\"60\" width=\"500\" height=\"20\" fontName=\"" + family + "\">" + text + "</element>"
        + "<element kind=\"chart\" chartType=\"bar\" x=\"0\" y=\"80\" width=\"300\" height=\"150\" evaluationTime=\"Report\">"
        + "<dataset kind=\"category\"><series><seriesExpression><![CDATA[\"S\"]]></seriesExpression>"
        + "<categoryExpression><![CDATA[\"กวี\"]]></categoryExpression><valueExpression><![CDATA[1]]></valueExpression>"
        + "</series></dataset><plot/></element>"
        + "<element kind=\"component\" x=\"0\" y=\"240\" width=\"300\" height=\"40\">"
        + "<component kind=\"table\"><datasetRun subDataset=\"rows\">"
        + "<dataSourceExpression><![CDATA[new net.sf.jasperreports.engine.JREmptyDataSource(1)]]></dataSourceExpression>"
        + "</datasetRun><column kind=\"single\" width=\"300\"><detailCell height=\"20\">"
        + "<element kind=\"staticText\" x=\"0\" y=\"0\" width=\"300\" height=\"20\" fontName=\"" + font + "\">" + text + "</element>"
        + "</detailCell></column></component></element>"
        + "</title></jasperReport>";
  }

  private static JasperPrint fill(String jrxml) throws Exception {
    return JasperFillManager.fillReport(
        JasperCompileManager.compileReport(new ByteArrayInputStream(jrxml.getBytes(StandardCharsets.UTF_8))),
        new HashMap<>(), new JREmptyDataSource(1));
  }

  private static void collect(List<JRPrintElement> elements, List<String> fonts, List<String> renderers) {
    for (JRPrintElement e : elements) {
      if (e instanceof JRPrintText t) {
        fonts.add(t.getFontName());
      } else if (e instanceof JRPrintImage i) {
        renderers.add(i.getRenderer().getClass().getName());
      } else if (e instanceof JRPrintFrame f) {
        collect(f.getElements(), fonts, renderers);
      }
    }
  }

  @Test
  void anEarlierDesignAloneGetsTheReportFontsAndPrintSettings() throws Exception {
    String ours = ReportFontsChartRendererFactory.Renderer.class.getName();
    String draw = "net.sf.jasperreports.charts.util.DrawChartRendererImpl";
    String glyphs = EarlierDesigns.GLYPH_BLOCKS_PROPERTY;
    // properties, the fonts named (a text's, none, a style's, a family's); the fonts printed (the
    // table's text last), the chart's renderer, the glyph blocks
    Object[][] cases = {
        {MARKER, "Arial", "Times New Roman", "DejaVu Sans",
            List.of("Orvane Sans", "Orvane Sans", "Orvane Serif", "Orvane DejaVu Sans", "Orvane Sans"), ours, "thai,lao"},
        {MARKER, "Courier New", "Serif", "Noto Sans Thai UI",
            List.of("Orvane Mono", "Orvane Sans", "Orvane Serif", "Orvane Noto Sans Thai UI", "Orvane Mono"), ours, "thai,lao"},
        // another program's report, and today's design (its fonts and render type named), as they are
        {"", "SansSerif", "Serif", "Monospaced",
            List.of("SansSerif", "SansSerif", "Serif", "Monospaced", "SansSerif"), draw, null},
        {MARKER + RENDER_TYPE, "Orvane Mono", "Orvane Serif", "Orvane DejaVu Sans",
            List.of("Orvane Mono", "SansSerif", "Orvane Serif", "Orvane DejaVu Sans", "Orvane Mono"), ours, null},
    };
    for (Object[] c : cases) {
      JasperPrint print = fill(design((String) c[0], (String) c[1], (String) c[2], (String) c[3]));
      List<String> fonts = new ArrayList<>();
      List<String> renderers = new ArrayList<>();
      collect(print.getPages().get(0).getElements(), fonts, renderers);
      String name = c[0] + " " + c[1];
      assertEquals(c[4], fonts, name);
      assertEquals(List.of(c[5]), renderers, name);
      assertEquals(c[6], print.getProperty(glyphs), name);
    }
  }
}
