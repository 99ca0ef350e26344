package com.orvane.print;

import java.awt.Graphics2D;
import java.awt.geom.Rectangle2D;
import java.lang.reflect.Field;

import org.jfree.chart.JFreeChart;
import org.jfree.chart.text.TextUtils;

import net.sf.jasperreports.charts.util.AbstractChartRenderableFactory;
import net.sf.jasperreports.charts.util.ChartHyperlinkProvider;
import net.sf.jasperreports.charts.util.DrawChartRendererImpl;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.renderers.Renderable;

/**
 * The render type of the designer's charts ({@link PrintExtensions#RENDER_TYPE}): the chart is
 * drawn as vector shapes where it is exported, as the library's "draw" type draws it, but its
 * texts are drawn in the report fonts, in reading order and shaped (see
 * {@link ReportFontsGraphics2D}) rather than in the JVM's fonts of the chart's font name, left to
 * right. A turned label is drawn so only where the process lets JFreeChart draw turned strings
 * through Graphics2D.drawString ({@link #drawTurnedLabelsAsText()}, which the designer's runner
 * calls); else JFreeChart lays it out in the chart's own font, as for every other chart.
 */
public class ReportFontsChartRendererFactory extends AbstractChartRenderableFactory {
  /**
   * Makes JFreeChart draw turned labels through Graphics2D.drawString, where the report fonts
   * draw them, rather than through a TextLayout of the chart's font. A setting of the whole
   * process: for the designer's own runner, never done by the extension on a shared server.
   */
  public static void drawTurnedLabelsAsText() {
    TextUtils.setUseDrawRotatedStringWorkaround(false);
  }

  @Override
  public Renderable getRenderable(JasperReportsContext context, JFreeChart chart,
      ChartHyperlinkProvider hyperlinks, Rectangle2D bounds) {
    return new Renderer(chart, hyperlinks);
  }

  static final class Renderer extends DrawChartRendererImpl {
    private static final long serialVersionUID = 1L;

    Renderer(JFreeChart chart, ChartHyperlinkProvider hyperlinks) {
      super(chart, hyperlinks);
    }

    @Override
    public void render(JasperReportsContext context, Graphics2D grx, Rectangle2D rectangle) {
      if (writesText(grx)) {
        // A PDF asked to keep the chart's texts as text (force.svg.shapes false) gets them as the
        // library writes them: in its PDF fonts, left to right.
        super.render(context, grx, rectangle);
      } else {
        super.render(context, new ReportFontsGraphics2D(grx, new ReportFontsText(context)), rectangle);
      }
    }
  }

  /** Whether the graphics is the PDF writer's that writes strings as PDF text, not as shapes. */
  static boolean writesText(Graphics2D grx) {
    Class<?> type = grx.getClass();
    if (!type.getName().equals("com.lowagie.text.pdf.PdfGraphics2D")) {
      return false;
    }
    try {
      Field onlyShapes = type.getDeclaredField("onlyShapes");
      onlyShapes.setAccessible(true);
      return !onlyShapes.getBoolean(grx);
    } catch (ReflectiveOperationException | RuntimeException e) {
      return false;
    }
  }
}
