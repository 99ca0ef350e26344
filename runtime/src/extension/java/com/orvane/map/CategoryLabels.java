package com.orvane.map;

import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.geom.Rectangle2D;
import java.util.List;
import java.util.Locale;

import net.sf.jasperreports.charts.JRChart;
import net.sf.jasperreports.engine.JRParameter;
import net.sf.jasperreports.charts.JRAbstractChartCustomizer;
import org.jfree.chart.JFreeChart;
import org.jfree.chart.axis.AxisSpace;
import org.jfree.chart.axis.CategoryAxis;
import org.jfree.chart.axis.CategoryLabelPositions;
import org.jfree.chart.axis.CategoryLabelWidthType;
import org.jfree.chart.axis.ValueAxis;
import org.jfree.chart.labels.CategoryItemLabelGenerator;
import org.jfree.chart.labels.ItemLabelAnchor;
import org.jfree.chart.labels.ItemLabelPosition;
import org.jfree.chart.plot.CategoryPlot;
import org.jfree.chart.plot.Plot;
import org.jfree.chart.renderer.category.BarRenderer;
import org.jfree.chart.renderer.category.StackedBarRenderer;
import org.jfree.chart.text.TextBlock;
import org.jfree.chart.ui.RectangleEdge;
import org.jfree.chart.ui.TextAnchor;
import org.jfree.data.Range;
import org.jfree.data.category.CategoryDataset;

/**
 * The chart customizer that the writer names on every chart with a category axis, so that every
 * category can be named. Labels that fit side by side stand level and may use their category's
 * whole step along the axis (the bar and its share of the gaps): the chart library alone lets a
 * label have only the width of its bar. Labels that do not fit are turned, by 45 degrees while
 * their neighbours stay apart, else upright, and broken at their words onto the lines their step
 * holds; they are shortened only past the room the chart has for them. Where even upright labels
 * would overlap (two years of weeks on one axis), every n-th is shown, the fewest left out that keep
 * the shown ones apart; an axis beside a horizontal plot shows every n-th label the same way.
 *
 * <p>Labels beside a horizontal plot and labels the design turns itself keep the library's rule.
 * The bars' value labels of every orientation never meet ({@link ValueLabels}).
 */
public final class CategoryLabels extends JRAbstractChartCustomizer {
  /** Of the step, the part a level label may use: a little room stays between neighbours. */
  static final double SHARE = 0.95;
  /** The data area's part of the plot's width: the value axis takes the rest. */
  static final double DATA_SHARE = 0.88;
  /** Of the plot's height, the most that turned labels may take. */
  static final double TURNED_SHARE = 0.7;
  /** The most lines a turned label is wrapped onto where its step holds them. */
  static final int TURNED_LINES = 3;
  private static final double SIN45 = Math.sqrt(0.5);
  /**
   * The distance, in lines, that neighbouring labels of one line keep between their middles: a
   * line holds its font's leading, so boxes that do not overlap leave their letters apart.
   */
  static final double LINE_APART = 1.0;

  @Override
  public void customize(JFreeChart chart, JRChart jasperChart) {
    if (!(chart.getPlot() instanceof CategoryPlot plot)) {
      return;
    }
    if (jasperChart != null && jasperChart.hasProperties()
        && "value".equals(jasperChart.getPropertiesMap().getProperty(CategoryOrder.PROPERTY))) {
      // The report's locale, as the rest of the design orders its texts in.
      Object locale = chart == null ? null : getParameterValue(JRParameter.REPORT_LOCALE);
      CategoryOrder.sort(plot, locale instanceof Locale l ? l : Locale.getDefault());
    }
    for (int i = 0; i < plot.getDomainAxisCount(); i++) {
      CategoryAxis axis = plot.getDomainAxis(i);
      if (axis == null || axis instanceof TurningAxis) {
        continue;
      }
      RectangleEdge edge = plot.getDomainAxisEdge(i);
      boolean turns = RectangleEdge.isTopOrBottom(edge)
          && axis.getCategoryLabelPositions().getLabelPosition(edge).getWidthType()
              == CategoryLabelWidthType.CATEGORY;
      plot.setDomainAxis(i, new TurningAxis(axis, turns), false);
    }
  }

  /** How the labels stand: level, at 45 degrees or upright. */
  enum Turn { LEVEL, HALF, UPRIGHT }

  /**
   * The turn for labels at this step along the axis: level when the widest fits its step, at 45
   * degrees while turned neighbours keep a line apart and the labels lean no further than a
   * quarter of the width, else upright.
   */
  static Turn turnFor(double step, double widest, double lineHeight, double width) {
    if (widest <= SHARE * step) {
      return Turn.LEVEL;
    }
    if (step * SIN45 >= 1.1 * lineHeight && widest * SIN45 <= width / 4) {
      return Turn.HALF;
    }
    return Turn.UPRIGHT;
  }

  /**
   * Which labels are shown: every n-th, from the first, with n the least for which the shown
   * labels stand apart at some turn, given the step between neighbouring categories.
   */
  static int everyFor(double step, double widest, double lineHeight, double width, int count) {
    for (int every = 1; every < count; every++) {
      double s = step * every;
      if (turnFor(s, widest, lineHeight, width) != Turn.UPRIGHT || s >= LINE_APART * lineHeight) {
        return every;
      }
    }
    return Math.max(1, count);
  }

  /** A category axis that picks its labels' turn from the room it is drawn in. */
  static final class TurningAxis extends CategoryAxis {
    private static final long serialVersionUID = 1L;
    /** The longest a turned label may be; none while the labels stand level. */
    private double longest = -1;
    /** Whether the labels' turn is chosen here (an axis below or above the plot). */
    private final boolean turns;
    /** Every n-th label is shown, from the first; the others are left blank. */
    private int every = 1;
    /** The categories' places along the axis, while only some labels are shown. */
    private final java.util.Map<Comparable<?>, Integer> places = new java.util.HashMap<>();

    TurningAxis(CategoryAxis from, boolean turns) {
      super(from.getLabel());
      this.turns = turns;
      setVisible(from.isVisible());
      setLabelFont(from.getLabelFont());
      setLabelPaint(from.getLabelPaint());
      setLabelInsets(from.getLabelInsets());
      setLabelAngle(from.getLabelAngle());
      setLabelLocation(from.getLabelLocation());
      setAxisLineVisible(from.isAxisLineVisible());
      setAxisLinePaint(from.getAxisLinePaint());
      setAxisLineStroke(from.getAxisLineStroke());
      setTickLabelsVisible(from.isTickLabelsVisible());
      setTickLabelFont(from.getTickLabelFont());
      setTickLabelPaint(from.getTickLabelPaint());
      setTickLabelInsets(from.getTickLabelInsets());
      setTickMarksVisible(from.isTickMarksVisible());
      setTickMarkInsideLength(from.getTickMarkInsideLength());
      setTickMarkOutsideLength(from.getTickMarkOutsideLength());
      setTickMarkStroke(from.getTickMarkStroke());
      setTickMarkPaint(from.getTickMarkPaint());
      setMinorTickMarksVisible(from.isMinorTickMarksVisible());
      setFixedDimension(from.getFixedDimension());
      setLowerMargin(from.getLowerMargin());
      setUpperMargin(from.getUpperMargin());
      setCategoryMargin(from.getCategoryMargin());
      setMaximumCategoryLabelLines(from.getMaximumCategoryLabelLines());
      setMaximumCategoryLabelWidthRatio(from.getMaximumCategoryLabelWidthRatio());
      setCategoryLabelPositionOffset(from.getCategoryLabelPositionOffset());
      setCategoryLabelPositions(from.getCategoryLabelPositions());
    }

    // The room is known here, before the plot shares its area out; the draw that follows keeps
    // the turn chosen.
    @Override
    public AxisSpace reserveSpace(Graphics2D g2, Plot plot, Rectangle2D plotArea,
        RectangleEdge edge, AxisSpace space) {
      if (turns) {
        choose(g2, plotArea, edge);
      } else if (RectangleEdge.isLeftOrRight(edge)) {
        thin(g2, plotArea);
      }
      AxisSpace reserved = super.reserveSpace(g2, plot, plotArea, edge, space);
      if (plot instanceof CategoryPlot categories && categories.getDomainAxis() == this) {
        ValueLabels.place(g2, categories, this, plotArea, edge, reserved);
      }
      return reserved;
    }

    @Override
    protected TextBlock createLabel(Comparable category, float width, RectangleEdge edge,
        Graphics2D g2) {
      if (every > 1) {
        Integer place = places.get(category);
        if (place != null && place % every != 0) {
          return new TextBlock();
        }
      }
      return super.createLabel(category, longest > 0 ? (float) longest : width, edge, g2);
    }

    /** Remembers the categories' places when only every n-th label is shown. */
    private void keepPlaces(List<?> categories) {
      places.clear();
      if (every > 1) {
        for (int i = 0; i < categories.size(); i++) {
          places.put((Comparable<?>) categories.get(i), i);
        }
      }
    }

    /** Beside a horizontal plot labels stand level, one above the other: every n-th is shown. */
    private void thin(Graphics2D g2, Rectangle2D plotArea) {
      if (!(getPlot() instanceof CategoryPlot plot)) {
        return;
      }
      List<?> categories = plot.getCategoriesForAxis(this);
      int count = categories == null ? 0 : categories.size();
      every = 1;
      if (count > 1) {
        double step = plotArea.getHeight() * DATA_SHARE
            * (1 - getLowerMargin() - getUpperMargin()) / count;
        double lineHeight = g2.getFontMetrics(getTickLabelFont()).getHeight()
            * getMaximumCategoryLabelLines();
        every = Math.max(1, (int) Math.ceil(LINE_APART * lineHeight / step));
        every = Math.min(every, count);
      }
      keepPlaces(categories == null ? List.of() : categories);
    }

    private void choose(Graphics2D g2, Rectangle2D plotArea, RectangleEdge edge) {
      if (!(getPlot() instanceof CategoryPlot plot)) {
        return;
      }
      List<?> categories = plot.getCategoriesForAxis(this);
      int count = categories == null ? 0 : categories.size();
      if (count < 1) {
        return;
      }
      double width = plotArea.getWidth() * DATA_SHARE;
      double step = width * (1 - getLowerMargin() - getUpperMargin()) / count;
      FontMetrics metrics = g2.getFontMetrics(getTickLabelFont());
      double widest = 0;
      for (Object c : categories) {
        widest = Math.max(widest, metrics.getStringBounds(String.valueOf(c), g2).getWidth());
      }
      double lineHeight = metrics.getHeight();
      // Room for the widest label, and a point or two for the measure's rounding.
      double needed = widest + 2;
      every = everyFor(step, widest, lineHeight, plotArea.getWidth(), count);
      keepPlaces(categories);
      double shown = step * every;
      switch (turnFor(shown, widest, lineHeight, plotArea.getWidth())) {
        case LEVEL -> {
          setCategoryLabelPositions(CategoryLabelPositions.STANDARD);
          longest = -1;
          setMaximumCategoryLabelLines(1);
          // The axis's shares of its length, as the library lays categories out: the margins
          // at both ends, then the gaps between categories, the rest split evenly among the
          // bars; a label may have its bar and its share of the gaps.
          double bars = 1 - getLowerMargin() - getUpperMargin()
              - (count > 1 ? getCategoryMargin() : 0);
          if (bars > 0) {
            double bar = bars / count;
            double gap = count > 1 ? getCategoryMargin() / (count - 1) : 0;
            setMaximumCategoryLabelWidthRatio((float) (SHARE * (bar + gap) * every / bar));
          }
        }
        case HALF -> {
          setCategoryLabelPositions(
              CategoryLabelPositions.createUpRotationLabelPositions(Math.PI / 4));
          longest = Math.min(needed, TURNED_SHARE * plotArea.getHeight() / SIN45);
          setMaximumCategoryLabelLines(lines(shown * SIN45, lineHeight));
        }
        case UPRIGHT -> {
          setCategoryLabelPositions(CategoryLabelPositions.UP_90);
          longest = Math.min(needed, TURNED_SHARE * plotArea.getHeight());
          setMaximumCategoryLabelLines(lines(shown, lineHeight));
        }
      }
    }

    /**
     * The lines a turned label may wrap onto: as many as its neighbours' distance holds, so a
     * long name is broken at its words before it is shortened.
     */
    static int lines(double across, double lineHeight) {
      return Math.max(1, Math.min(TURNED_LINES, (int) Math.floor(0.9 * across / lineHeight)));
    }
  }

  /**
   * Value labels of bars that never meet: level over their bars while the widest fits the
   * distance between neighbouring bars, else turned upright over them while a line fits it,
   * else left out; the value axis keeps room above the tallest bar for them, up to three quarters
   * of the data area (a plot too short for that leaves them out). Stacked bars keep the library's rule, which
   * leaves out a label its piece of the bar cannot hold.
   */
  static final class ValueLabels {
    private ValueLabels() {}

    /** Room kept between neighbouring labels. */
    static final double APART = 1;
    /** Of the data area across the bars, the most the labels past the longest bar may take. */
    static final double ROOM_SHARE = 0.75;

    /** How value labels stand: level, turned upright, or left out. */
    enum Stand { LEVEL, UPRIGHT, NONE }

    /** The stand for labels whose neighbours lie `slot` apart along the category axis. */
    static Stand standFor(boolean vertical, double slot, double widest, double lineHeight) {
      if (vertical && widest + APART <= slot) {
        return Stand.LEVEL;
      }
      if (lineHeight + APART <= slot) {
        return vertical ? Stand.UPRIGHT : Stand.LEVEL;
      }
      return Stand.NONE;
    }

    static void place(Graphics2D g2, CategoryPlot plot, CategoryAxis axis, Rectangle2D plotArea,
        RectangleEdge edge, AxisSpace reserved) {
      boolean vertical = RectangleEdge.isTopOrBottom(edge);
      for (int r = 0; r < plot.getRendererCount(); r++) {
        CategoryDataset data = plot.getDataset(r);
        if (!(plot.getRenderer(r) instanceof BarRenderer bar) || bar instanceof StackedBarRenderer
            || data == null || data.getRowCount() == 0 || data.getColumnCount() == 0) {
          continue;
        }
        placeFor(g2, plot, axis, bar, data, plot.getRangeAxisForDataset(r), plotArea, vertical,
            reserved);
      }
    }

    private static void placeFor(Graphics2D g2, CategoryPlot plot, CategoryAxis axis,
        BarRenderer bar, CategoryDataset data, ValueAxis valueAxis, Rectangle2D plotArea,
        boolean vertical, AxisSpace reserved) {
      int rows = data.getRowCount();
      int columns = data.getColumnCount();
      double widest = 0;
      double lineHeight = 0;
      boolean shown = false;
      boolean negative = false;
      for (int row = 0; row < rows; row++) {
        if (!bar.isSeriesItemLabelsVisible(row)) {
          continue;
        }
        CategoryItemLabelGenerator generator = bar.getItemLabelGenerator(row, 0);
        if (generator == null) {
          continue;
        }
        for (int column = 0; column < columns; column++) {
          String text = generator.generateLabel(data, row, column);
          if (text == null || text.isEmpty()) {
            continue;
          }
          FontMetrics metrics = g2.getFontMetrics(bar.getItemLabelFont(row, column));
          widest = Math.max(widest, metrics.getStringBounds(text, g2).getWidth());
          lineHeight = Math.max(lineHeight, metrics.getHeight());
          Number v = data.getValue(row, column);
          negative |= v != null && v.doubleValue() < 0;
          shown = true;
        }
      }
      if (!shown) {
        return;
      }
      // The data area, as the plot shares it out: the plot's area but for the axes' room.
      double wide = plotArea.getWidth() - reserved.getLeft() - reserved.getRight();
      double high = plotArea.getHeight() - reserved.getTop() - reserved.getBottom();
      double along = vertical ? wide : high;
      double across = vertical ? high : wide;
      double margins = axis.getLowerMargin() + axis.getUpperMargin();
      double step = along * (1 - margins) / columns;
      double category = along * (1 - margins - (columns > 1 ? axis.getCategoryMargin() : 0)) / columns;
      // Neighbouring bars of one category lie a bar and its gap apart; a little less where the
      // bars are narrowed to their widest.
      double slot = rows == 1 ? step : 0.9 * category / rows;
      double offset = bar.getItemLabelAnchorOffset();
      Stand stand = standFor(vertical, slot, widest, lineHeight);
      double extent = stand == Stand.UPRIGHT || !vertical ? widest : lineHeight;
      // Past the longest bar the value axis keeps room for the labels, up to three quarters of
      // the data area; only a plot too short for that leaves them out.
      double room = extent + offset + 2 * APART;
      if (stand != Stand.NONE && room > ROOM_SHARE * across) {
        stand = Stand.NONE;
      }
      switch (stand) {
        case NONE -> {
          bar.setDefaultItemLabelsVisible(false, false);
          for (int row = 0; row < rows; row++) {
            bar.setSeriesItemLabelsVisible(row, Boolean.FALSE, false);
          }
          return;
        }
        case UPRIGHT -> {
          bar.setDefaultPositiveItemLabelPosition(new ItemLabelPosition(ItemLabelAnchor.OUTSIDE12,
              TextAnchor.CENTER_LEFT, TextAnchor.CENTER_LEFT, -Math.PI / 2), false);
          bar.setDefaultNegativeItemLabelPosition(new ItemLabelPosition(ItemLabelAnchor.OUTSIDE6,
              TextAnchor.CENTER_RIGHT, TextAnchor.CENTER_RIGHT, -Math.PI / 2), false);
        }
        case LEVEL -> {
          if (vertical) {
            bar.setDefaultPositiveItemLabelPosition(new ItemLabelPosition(
                ItemLabelAnchor.OUTSIDE12, TextAnchor.BOTTOM_CENTER), false);
            bar.setDefaultNegativeItemLabelPosition(new ItemLabelPosition(
                ItemLabelAnchor.OUTSIDE6, TextAnchor.TOP_CENTER), false);
          } else {
            bar.setDefaultPositiveItemLabelPosition(new ItemLabelPosition(
                ItemLabelAnchor.OUTSIDE3, TextAnchor.CENTER_LEFT), false);
            bar.setDefaultNegativeItemLabelPosition(new ItemLabelPosition(
                ItemLabelAnchor.OUTSIDE9, TextAnchor.CENTER_RIGHT), false);
          }
        }
      }
      for (int row = 0; row < rows; row++) {
        bar.setSeriesPositiveItemLabelPosition(row, null, false);
        bar.setSeriesNegativeItemLabelPosition(row, null, false);
      }
      // Room past the longest bar for its label, which the data area would cut: the value
      // axis reaches far enough that the label fits between the bar's end and the axis's.
      if (valueAxis != null) {
        Range range = valueAxis.getRange();
        double lower = range.getLowerBound();
        double upper = range.getUpperBound();
        double most = Double.NEGATIVE_INFINITY;
        double least = Double.POSITIVE_INFINITY;
        for (int row = 0; row < rows; row++) {
          for (int column = 0; column < columns; column++) {
            Number v = data.getValue(row, column);
            if (v != null && !Double.isNaN(v.doubleValue())) {
              most = Math.max(most, v.doubleValue());
              least = Math.min(least, v.doubleValue());
            }
          }
        }
        // The data area drawn is a little shorter than the one reckoned here (by a tenth at
        // most): the labels keep that much more.
        double keep = room + 0.1 * across;
        double fit = across - keep;
        if (fit > 0 && most > 0 && (upper - most) * across < keep * (upper - lower)) {
          upper = (most * across - keep * lower) / fit;
        }
        if (fit > 0 && negative && (least - lower) * across < keep * (upper - lower)) {
          lower = (least * across - keep * upper) / fit;
        }
        if (lower != range.getLowerBound() || upper != range.getUpperBound()) {
          valueAxis.setRange(new Range(lower, upper), true, false);
        }
      }
    }
  }
}
