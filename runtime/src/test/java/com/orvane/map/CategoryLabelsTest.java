package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Graphics2D;
import java.awt.Shape;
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
import org.jfree.chart.entity.CategoryItemEntity;
import org.jfree.chart.entity.CategoryLabelEntity;
import org.jfree.chart.labels.ItemLabelPosition;
import org.jfree.chart.labels.StandardCategoryItemLabelGenerator;
import org.jfree.chart.plot.CategoryPlot;
import org.jfree.chart.renderer.category.BarRenderer;
import org.jfree.chart.text.TextUtils;
import org.jfree.data.category.CategoryDataset;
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

  /** A titled bar chart with its legend, as a new chart element is, of these values. */
  private static JFreeChart titled(PlotOrientation orientation, String[] categories, double[] values) {
    DefaultCategoryDataset data = new DefaultCategoryDataset();
    for (int i = 0; i < categories.length; i++) {
      data.addValue(values[i], "Weight", categories[i]);
    }
    JFreeChart chart = ChartFactory.createBarChart("Chart", null, null, data, orientation, true, false, false);
    // The report's faces, as the runtime draws charts with.
    chart.getCategoryPlot().getDomainAxis().setTickLabelFont(MapImages.font("SansSerif", 10f, false, false));
    chart.getCategoryPlot().getRenderer().setDefaultItemLabelFont(MapImages.font("SansSerif", 10f, false, false));
    return chart;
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
    // Forty upright labels would touch there: every second is shown.
    assertEquals("C38", cut.labels().get(38));
    assertEquals("", cut.labels().get(39));
  }

  @Test
  void labelsBesideAHorizontalPlotKeepTheLibraryRule() {
    JFreeChart horizontal = chart(PlotOrientation.HORIZONTAL, CITIES);
    CategoryAxis axis = horizontal.getCategoryPlot().getDomainAxis();
    float before = axis.getMaximumCategoryLabelWidthRatio();
    new CategoryLabels().customize(horizontal, null);
    assertEquals(before, axis.getMaximumCategoryLabelWidthRatio());
  }

  private static final String[] DEPOTS = {"Gdańsk", "Kraków", "Wrocław", "Łódź",
      "Bielsko-Biała Główna", "Poznań Franowo Płn."};

  @Test
  void theChartToolsChartNamesEveryDepotWhole() {
    // The size of a new chart element, with its title and legend: the names are turned, and
    // broken at their words where one line would be too long, never shortened.
    double[] weights = {12, 30, 18, 7, 25, 21};
    Drawn drawn = draw(titled(PlotOrientation.VERTICAL, DEPOTS, weights), 280, 180);
    assertEquals(List.of(DEPOTS), drawn.labels());
    assertEquals(-Math.PI / 2, drawn.angle(), 1e-9);
  }

  /** The boxes of the value labels a drawn bar chart shows, in the picture's pixels. */
  private static List<Rectangle2D> valueLabels(JFreeChart chart, int width, int height) {
    new CategoryLabels().customize(chart, null);
    BarRenderer bars = (BarRenderer) chart.getCategoryPlot().getRenderer();
    bars.setDefaultItemLabelGenerator(new StandardCategoryItemLabelGenerator());
    bars.setDefaultItemLabelsVisible(true);
    Graphics2D g2 = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB).createGraphics();
    ChartRenderingInfo info = new ChartRenderingInfo();
    chart.draw(g2, new Rectangle2D.Double(0, 0, width, height), info);
    Rectangle2D data = info.getPlotInfo().getDataArea();
    List<Rectangle2D> out = new ArrayList<>();
    if (!bars.isSeriesItemLabelsVisible(0)) {
      return out;
    }
    CategoryDataset values = chart.getCategoryPlot().getDataset();
    g2.setFont(bars.getItemLabelFont(0, 0));
    for (Object e : info.getEntityCollection().getEntities()) {
      if (!(e instanceof CategoryItemEntity item)) {
        continue;
      }
      Rectangle2D bar = item.getArea().getBounds2D();
      int column = values.getColumnIndex(item.getColumnKey());
      ItemLabelPosition at = bars.getPositiveItemLabelPosition(0, column);
      // The library's anchor above a bar.
      double y = bar.getMinY() - bars.getItemLabelAnchorOffset();
      Shape box = TextUtils.calculateRotatedStringBounds(
          bars.getItemLabelGenerator(0, column).generateLabel(values, 0, column), g2,
          (float) bar.getCenterX(), (float) y, at.getTextAnchor(), at.getAngle(), at.getRotationAnchor());
      Rectangle2D b = box.getBounds2D();
      assertTrue(data.contains(b), "inside the data area: " + b + " in " + data);
      out.add(b);
    }
    return out;
  }

  @Test
  void valueLabelsNeverMeet() {
    // 24 genres with close figures, on the wizard's size: neighbours' labels would overlap level.
    double[] figures = new double[GENRES.length];
    for (int i = 0; i < figures.length; i++) {
      figures[i] = i % 2 == 0 ? 29.7 + i : 27.72 + i;
    }
    for (int[] size : new int[][] {{540, 420}, {900, 420}, {280, 180}}) {
      List<Rectangle2D> boxes = valueLabels(titled(PlotOrientation.VERTICAL, GENRES, figures), size[0], size[1]);
      for (int i = 0; i < boxes.size(); i++) {
        for (int j = i + 1; j < boxes.size(); j++) {
          assertTrue(!boxes.get(i).intersects(boxes.get(j)), size[0] + ": " + boxes.get(i) + " meets " + boxes.get(j));
        }
      }
      // Every bar is labelled where a turned line fits between neighbours.
      assertEquals(size[0] == 280 ? 0 : GENRES.length, boxes.size(), size[0] + "x" + size[1]);
    }
    // A short chart still labels every bar: the value axis makes the room, the bars keep a
    // quarter of the plot. Past that the labels are left out.
    for (int height : new int[] {125, 140, 160}) {
      List<Rectangle2D> shortChart = valueLabels(titled(PlotOrientation.VERTICAL, CITIES,
          new double[] {1250.5, 2300.25, 3100, 4075.75, 5200, 6010.5}), 420, height);
      assertEquals(CITIES.length, shortChart.size(), "height " + height);
    }
    assertEquals(0, valueLabels(titled(PlotOrientation.VERTICAL, CITIES,
        new double[] {1250.5, 2300.25, 3100, 4075.75, 5200, 6010.5}), 420, 100).size());
    // Six bars with room: level labels over each.
    List<Rectangle2D> level = valueLabels(titled(PlotOrientation.VERTICAL, CITIES, new double[] {1250.5, 2300.25, 3100, 4075.75, 5200, 6010.5}), 420, 240);
    assertEquals(CITIES.length, level.size());
    assertTrue(level.get(0).getWidth() > level.get(0).getHeight());
  }

  /** The boxes of the category labels a drawn chart shows, in the picture's pixels. */
  private static List<Shape> categoryLabels(JFreeChart chart, int width, int height) {
    new CategoryLabels().customize(chart, null);
    Graphics2D g2 = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB).createGraphics();
    ChartRenderingInfo info = new ChartRenderingInfo();
    chart.draw(g2, new Rectangle2D.Double(0, 0, width, height), info);
    List<Shape> out = new ArrayList<>();
    for (Object e : info.getEntityCollection().getEntities()) {
      if (e instanceof CategoryLabelEntity label && label.getArea().getBounds2D().getWidth() > 0) {
        out.add(label.getArea());
      }
    }
    return out;
  }

  @Test
  void weeklyDatesOnALineChartNeverOverlap() {
    // Two years of weeks, a half year and a quarter, on a page-wide and a narrow chart: the
    // labels shown keep apart, none is shortened, and most are shown that can be.
    java.time.LocalDate first = java.time.LocalDate.of(2024, 1, 1);
    for (int weeks : new int[] {13, 26, 104}) {
      for (int[] size : new int[][] {{555, 300}, {300, 200}}) {
        DefaultCategoryDataset data = new DefaultCategoryDataset();
        for (int i = 0; i < weeks; i++) {
          data.addValue(100 + (i * 37) % 50, "Cases", first.plusWeeks(i).toString());
        }
        JFreeChart chart = ChartFactory.createLineChart("Cases per week", null, null, data,
            PlotOrientation.VERTICAL, true, false, false);
        chart.getCategoryPlot().getDomainAxis().setTickLabelFont(MapImages.font("SansSerif", 8f, false, false));
        List<Shape> boxes = categoryLabels(chart, size[0], size[1]);
        String at = weeks + " weeks at " + size[0] + "x" + size[1];
        assertTrue(!boxes.isEmpty(), at);
        for (int i = 0; i < boxes.size(); i++) {
          for (int j = i + 1; j < boxes.size(); j++) {
            java.awt.geom.Area meet = new java.awt.geom.Area(boxes.get(i));
            meet.intersect(new java.awt.geom.Area(boxes.get(j)));
            assertTrue(meet.isEmpty(), at + ": " + boxes.get(i).getBounds2D() + " meets " + boxes.get(j).getBounds2D());
          }
        }
        Drawn drawn = draw(chart, size[0], size[1]);
        int shown = 0;
        for (int i = 0; i < weeks; i++) {
          String label = drawn.labels().get(i);
          if (!label.isEmpty()) {
            assertEquals(first.plusWeeks(i).toString(), label, at);
            shown++;
          }
        }
        assertEquals(shown, boxes.size(), at);
        assertEquals(first.toString(), drawn.labels().get(0), at);
        if (weeks == 104) {
          assertTrue(shown >= 10 && shown < weeks, at + ": " + shown);
        }
      }
    }
  }

  @Test
  void labelsBesideAHorizontalPlotOfManyCategoriesNeverOverlap() {
    String[] weeks = new String[104];
    for (int i = 0; i < weeks.length; i++) {
      weeks[i] = java.time.LocalDate.of(2024, 1, 1).plusWeeks(i).toString();
    }
    List<Shape> boxes = categoryLabels(chart(PlotOrientation.HORIZONTAL, weeks), 400, 500);
    assertTrue(boxes.size() > 10 && boxes.size() < weeks.length, "shown: " + boxes.size());
    for (int i = 0; i < boxes.size(); i++) {
      for (int j = i + 1; j < boxes.size(); j++) {
        assertTrue(!boxes.get(i).getBounds2D().intersects(boxes.get(j).getBounds2D()),
            boxes.get(i).getBounds2D() + " meets " + boxes.get(j).getBounds2D());
      }
    }
  }

  @Test
  void everyNthLabelIsTheLeastThatKeepsThemApart() {
    // Level where the widest fits its step; upright while a line fits; else every n-th, the
    // least n.
    assertEquals(1, CategoryLabels.everyFor(60, 40, 10, 500, 8));
    assertEquals(1, CategoryLabels.everyFor(10, 40, 10, 500, 40));
    assertEquals(2, CategoryLabels.everyFor(9.5, 40, 10, 500, 40));
    assertEquals(4, CategoryLabels.everyFor(3.2, 60, 10, 500, 104));
    assertEquals(3, CategoryLabels.everyFor(1, 60, 10, 500, 3));
  }
}
