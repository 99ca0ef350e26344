package com.orvane.map;

import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.geom.Rectangle2D;
import java.util.List;

import net.sf.jasperreports.charts.JRChart;
import net.sf.jasperreports.charts.JRChartCustomizer;
import org.jfree.chart.JFreeChart;
import org.jfree.chart.axis.AxisSpace;
import org.jfree.chart.axis.CategoryAxis;
import org.jfree.chart.axis.CategoryLabelPositions;
import org.jfree.chart.axis.CategoryLabelWidthType;
import org.jfree.chart.plot.CategoryPlot;
import org.jfree.chart.plot.Plot;
import org.jfree.chart.text.TextBlock;
import org.jfree.chart.ui.RectangleEdge;

/**
 * The chart customizer that the writer names on every chart with a category axis, so that every
 * category can be named. Labels that fit side by side stand level and may use their category's
 * whole step along the axis (the bar and its share of the gaps): the chart library alone lets a
 * label have only the width of its bar. Labels that do not fit are turned, by 45 degrees while
 * their neighbours stay apart, else upright; they are shortened only past the room the chart has
 * for them.
 *
 * <p>Labels beside a horizontal plot and labels the design turns itself keep the library's rule.
 */
public final class CategoryLabels implements JRChartCustomizer {
  /** Of the step, the part a level label may use: a little room stays between neighbours. */
  static final double SHARE = 0.95;
  /** The data area's part of the plot's width: the value axis takes the rest. */
  static final double DATA_SHARE = 0.88;
  /** Of the plot's height, the most that turned labels may take. */
  static final double TURNED_SHARE = 0.45;
  private static final double SIN45 = Math.sqrt(0.5);

  @Override
  public void customize(JFreeChart chart, JRChart jasperChart) {
    if (!(chart.getPlot() instanceof CategoryPlot plot)) {
      return;
    }
    for (int i = 0; i < plot.getDomainAxisCount(); i++) {
      CategoryAxis axis = plot.getDomainAxis(i);
      if (axis == null || axis instanceof TurningAxis) {
        continue;
      }
      RectangleEdge edge = plot.getDomainAxisEdge(i);
      if (!RectangleEdge.isTopOrBottom(edge)
          || axis.getCategoryLabelPositions().getLabelPosition(edge).getWidthType()
              != CategoryLabelWidthType.CATEGORY) {
        continue;
      }
      plot.setDomainAxis(i, new TurningAxis(axis), false);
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

  /** A category axis that picks its labels' turn from the room it is drawn in. */
  static final class TurningAxis extends CategoryAxis {
    private static final long serialVersionUID = 1L;
    /** The longest a turned label may be; none while the labels stand level. */
    private double longest = -1;

    TurningAxis(CategoryAxis from) {
      super(from.getLabel());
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
      choose(g2, plotArea, edge);
      return super.reserveSpace(g2, plot, plotArea, edge, space);
    }

    @Override
    protected TextBlock createLabel(Comparable category, float width, RectangleEdge edge,
        Graphics2D g2) {
      return super.createLabel(category, longest > 0 ? (float) longest : width, edge, g2);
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
      switch (turnFor(step, widest, lineHeight, plotArea.getWidth())) {
        case LEVEL -> {
          setCategoryLabelPositions(CategoryLabelPositions.STANDARD);
          longest = -1;
          // The axis's shares of its length, as the library lays categories out: the margins
          // at both ends, then the gaps between categories, the rest split evenly among the
          // bars; a label may have its bar and its share of the gaps.
          double bars = 1 - getLowerMargin() - getUpperMargin()
              - (count > 1 ? getCategoryMargin() : 0);
          if (bars > 0) {
            double bar = bars / count;
            double gap = count > 1 ? getCategoryMargin() / (count - 1) : 0;
            setMaximumCategoryLabelWidthRatio((float) (SHARE * (bar + gap) / bar));
          }
        }
        case HALF -> {
          setCategoryLabelPositions(
              CategoryLabelPositions.createUpRotationLabelPositions(Math.PI / 4));
          longest = Math.min(needed, TURNED_SHARE * plotArea.getHeight() / SIN45);
        }
        case UPRIGHT -> {
          setCategoryLabelPositions(CategoryLabelPositions.UP_90);
          longest = Math.min(needed, TURNED_SHARE * plotArea.getHeight());
        }
      }
    }
  }
}
