package com.orvane.map;

import net.sf.jasperreports.charts.JRChart;
import net.sf.jasperreports.charts.JRChartCustomizer;
import org.jfree.chart.JFreeChart;
import org.jfree.chart.axis.CategoryAxis;
import org.jfree.chart.axis.CategoryLabelWidthType;
import org.jfree.chart.plot.CategoryPlot;
import org.jfree.chart.ui.RectangleEdge;

/**
 * The chart customizer that the writer names on every chart with a category axis: a category
 * label may use its category's whole step along the axis (the bar and its share of the gaps),
 * so it is shortened only when it would reach its neighbour's label. The chart library alone
 * lets a label have only the width of its bars, and cuts a short label under a narrow bar to
 * "..." with room to spare beside it.
 *
 * <p>Only labels set in the category's width are widened; rotated labels and those beside a
 * horizontal plot keep the library's rule.
 */
public final class CategoryLabels implements JRChartCustomizer {
  /** Of the step, the part a label may use: a little room stays between neighbouring labels. */
  static final double SHARE = 0.95;

  @Override
  public void customize(JFreeChart chart, JRChart jasperChart) {
    if (!(chart.getPlot() instanceof CategoryPlot plot)) {
      return;
    }
    for (int i = 0; i < plot.getDomainAxisCount(); i++) {
      CategoryAxis axis = plot.getDomainAxis(i);
      if (axis == null) {
        continue;
      }
      RectangleEdge edge = plot.getDomainAxisEdge(i);
      if (axis.getCategoryLabelPositions().getLabelPosition(edge).getWidthType()
          != CategoryLabelWidthType.CATEGORY) {
        continue;
      }
      int count = plot.getCategoriesForAxis(axis).size();
      if (count < 1) {
        continue;
      }
      // The axis's shares of its length, as the library lays categories out: the margins at
      // both ends, then the gaps between categories, the rest split evenly among the bars.
      double bars = 1 - axis.getLowerMargin() - axis.getUpperMargin()
          - (count > 1 ? axis.getCategoryMargin() : 0);
      if (bars <= 0) {
        continue;
      }
      double bar = bars / count;
      double gap = count > 1 ? axis.getCategoryMargin() / (count - 1) : 0;
      axis.setMaximumCategoryLabelWidthRatio((float) (SHARE * (bar + gap) / bar));
    }
  }
}
