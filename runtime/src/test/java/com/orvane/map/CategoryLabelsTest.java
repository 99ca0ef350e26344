package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Graphics2D;
import java.awt.geom.Rectangle2D;
import java.awt.image.BufferedImage;
import java.util.ArrayList;
import java.util.List;

import org.jfree.chart.ChartFactory;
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

  // The labels the axis draws on a data area of the given width.
  private static List<String> labels(JFreeChart chart, double width) {
    Graphics2D g2 = new BufferedImage(10, 10, BufferedImage.TYPE_INT_RGB).createGraphics();
    CategoryPlot plot = chart.getCategoryPlot();
    CategoryAxis axis = plot.getDomainAxis();
    RectangleEdge edge = plot.getDomainAxisEdge();
    Rectangle2D area = new Rectangle2D.Double(0, 0, width, width);
    List<String> out = new ArrayList<>();
    for (Object t : axis.refreshTicks(g2, new AxisState(), area, edge)) {
      out.add(((TextLine) ((CategoryTick) t).getLabel().getLines().get(0)).getFirstTextFragment().getText());
    }
    return out;
  }

  // The width of the first city's label in the axis font.
  private static double labelWidth(JFreeChart chart) {
    Graphics2D g2 = new BufferedImage(10, 10, BufferedImage.TYPE_INT_RGB).createGraphics();
    return g2.getFontMetrics(chart.getCategoryPlot().getDomainAxis().getTickLabelFont())
        .getStringBounds(CITIES[0], g2).getWidth();
  }

  @Test
  void aLabelIsShortenedOnlyWhenItPassesItsStep() {
    // Six categories: each bar has 0.7 / 6 of the axis and each step 0.7 / 6 + 0.2 / 5 of it,
    // so on this width "Bogota" is wider than its bar but well within its step.
    JFreeChart plain = chart(PlotOrientation.VERTICAL, CITIES);
    double width = labelWidth(plain) / 0.13;
    assertTrue(labels(plain, width).get(0).endsWith("..."), labels(plain, width).toString());

    JFreeChart fitted = chart(PlotOrientation.VERTICAL, CITIES);
    new CategoryLabels().customize(fitted, null);
    assertEquals(List.of(CITIES), labels(fitted, width));
    assertTrue(labels(fitted, width / 2).get(0).endsWith("..."), labels(fitted, width / 2).toString());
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
