package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Graphics2D;
import java.awt.geom.Rectangle2D;
import java.awt.image.BufferedImage;
import java.util.ArrayList;
import java.util.List;

import org.jfree.chart.ChartFactory;
import org.jfree.chart.ChartRenderingInfo;
import org.jfree.chart.JFreeChart;
import org.jfree.chart.axis.AxisState;
import org.jfree.chart.axis.CategoryAxis;
import org.jfree.chart.axis.CategoryTick;
import org.jfree.chart.plot.CategoryPlot;
import org.jfree.chart.plot.PlotOrientation;
import org.jfree.chart.text.TextLine;
import org.jfree.chart.ui.RectangleEdge;
import org.jfree.data.category.DefaultCategoryDataset;
import org.junit.jupiter.api.Test;

class CategoryLabelsTest {
  private static final String[] CITIES = {"Bogota", "Lima", "Quito", "Cusco", "Salta", "Cali"};

  private static JFreeChart chart(PlotOrientation orientation, String[] categories) {
    DefaultCategoryDataset data = new DefaultCategoryDataset();
    for (int i = 0; i < categories.length; i++) {
      data.addValue(i + 1, "Sales", categories[i]);
    }
    return ChartFactory.createBarChart(null, null, null, data, orientation, false, false, false);
  }

  // The chart drawn at the size, customized as the writer names it: the labels its axis drew
  // and the angle they stand at.
  private record Drawn(List<String> labels, double angle) {}

  private static Drawn draw(JFreeChart chart, int width, int height) {
    new CategoryLabels().customize(chart, null);
    Graphics2D g2 = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB).createGraphics();
    ChartRenderingInfo info = new ChartRenderingInfo();
    chart.draw(g2, new Rectangle2D.Double(0, 0, width, height), info);
    CategoryPlot plot = chart.getCategoryPlot();
    CategoryAxis axis = plot.getDomainAxis();
    RectangleEdge edge = plot.getDomainAxisEdge();
    Rectangle2D data = info.getPlotInfo().getDataArea();
    List<String> out = new ArrayList<>();
    double angle = 0;
    for (Object t : axis.refreshTicks(g2, new AxisState(), data, edge)) {
      CategoryTick tick = (CategoryTick) t;
      angle = tick.getAngle();
      StringBuilder text = new StringBuilder();
      for (Object line : tick.getLabel().getLines()) {
        text.append(((TextLine) line).getFirstTextFragment().getText());
      }
      out.add(text.toString());
    }
    return new Drawn(out, angle);
  }


  private static final String[] GENRES = {"Action", "Animation", "Children", "Classics",
      "Comedy", "Documentary", "Drama", "Family", "Foreign", "Games", "Horror", "Music", "New",
      "Sci-Fi", "Sports", "Travel", "Western", "Thriller", "Romance", "Mystery", "Fantasy",
      "Biography", "Historical Epics", "Science Fiction"};

  @Test
  void labelsThatFitStandLevelAndUseTheirWholeStep() {
    // Six short names: each is wider than its bar but within its step.
    Drawn drawn = draw(chart(PlotOrientation.VERTICAL, CITIES), 420, 240);
    assertEquals(List.of(CITIES), drawn.labels());
    assertEquals(0, drawn.angle());
  }

  @Test
  void labelsThatDoNotFitAreTurnedBeforeTheyAreShortened() {
    // On the wizard's chart size, twelve genres lean at 45 degrees and 24 stand upright, whole.
    String[] twelve = java.util.Arrays.copyOf(GENRES, 12);
    Drawn half = draw(chart(PlotOrientation.VERTICAL, twelve), 540, 420);
    assertEquals(List.of(twelve), half.labels());
    assertEquals(-Math.PI / 4, half.angle(), 1e-9);
    Drawn upright = draw(chart(PlotOrientation.VERTICAL, GENRES), 540, 420);
    assertEquals(List.of(GENRES), upright.labels());
    assertEquals(-Math.PI / 2, upright.angle(), 1e-9);

    // Only a name longer than the chart has room for is shortened.
    String[] more = new String[40];
    for (int i = 0; i < more.length; i++) {
      more[i] = "C" + i;
    }
    more[2] = "Protected MPEG-4 video file ".repeat(12).trim();
    Drawn cut = draw(chart(PlotOrientation.VERTICAL, more), 540, 420);
    assertTrue(cut.labels().get(2).endsWith("..."), cut.labels().toString());
    assertEquals("C39", cut.labels().get(39));
  }

  @Test
  void labelsBesideAHorizontalPlotKeepTheLibraryRule() {
    JFreeChart horizontal = chart(PlotOrientation.HORIZONTAL, CITIES);
    CategoryAxis axis = horizontal.getCategoryPlot().getDomainAxis();
    float before = axis.getMaximumCategoryLabelWidthRatio();
    new CategoryLabels().customize(horizontal, null);
    assertEquals(before, axis.getMaximumCategoryLabelWidthRatio());
  }
}
