package com.orvane.print;

import java.lang.reflect.Field;
import java.util.List;
import java.util.Map;
import java.util.Objects;

import net.sf.jasperreports.charts.fill.JRFillChart;
import net.sf.jasperreports.components.table.fill.TableJasperReport;
import net.sf.jasperreports.engine.JRDataset;
import net.sf.jasperreports.engine.JRFont;
import net.sf.jasperreports.engine.JRPropertiesMap;
import net.sf.jasperreports.engine.JRStyle;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperReport;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.ParameterContributor;
import net.sf.jasperreports.engine.base.JRBaseStyle;
import net.sf.jasperreports.engine.fill.JRFillDataset;
import net.sf.jasperreports.engine.fill.JRFillElement;
import net.sf.jasperreports.engine.style.StyleProvider;
import net.sf.jasperreports.engine.style.StyleProviderContext;
import net.sf.jasperreports.engine.style.StyleProviderFactory;

/**
 * What a design the designer wrote before it named its print settings prints with, given to that
 * design's fill alone, so that it prints on a server as the designer's preview prints it. Such a
 * design carries the designer's property {@link PrintExtensions#DESIGNER_PROPERTY} but no chart
 * render type ({@link #RENDER_TYPE_PROPERTY}, which the designer now writes on every report), and
 * names the report fonts by the names the designer offers (SansSerif, Arial, Times New Roman, …)
 * or by the families' plain names, or not at all (the library's default font, SansSerif).
 *
 * <ul>
 * <li>Each text element prints in the report fonts' set or family of its font's name
 * ({@link ReportFontNames#of}); the printed element names that, so the export finds it too.</li>
 * <li>Each chart draws in the render type {@link PrintExtensions#RENDER_TYPE}.</li>
 * <li>The print lays out Thai and Lao through Java's glyphs ({@link #GLYPH_BLOCKS_PROPERTY}).</li>
 * </ul>
 *
 * A report without the property, or one that names the settings itself, is left as it is.
 */
public final class EarlierDesigns implements StyleProviderFactory {
  static final String RENDER_TYPE_PROPERTY = "net.sf.jasperreports.chart.render.type";
  static final String GLYPH_BLOCKS_PROPERTY = "net.sf.jasperreports.export.pdf.glyph.renderer.blocks.orvane";
  static final String GLYPH_BLOCKS = "thai,lao";

  /** Whether the report (a table's: the report holding the table) is an earlier design. */
  static boolean isEarlier(JasperReport report) {
    while (report instanceof TableJasperReport table) {
      report = table.getParentReport();
    }
    return report != null && isEarlier(report.getPropertiesMap());
  }

  static boolean isEarlier(JRPropertiesMap properties) {
    return properties != null && properties.getProperty(PrintExtensions.DESIGNER_PROPERTY) != null
        && properties.getProperty(RENDER_TYPE_PROPERTY) == null;
  }

  @Override
  public StyleProvider getStyleProvider(StyleProviderContext context, JasperReportsContext jasperReportsContext) {
    if (!(context.getElement() instanceof JRFillElement element) || element.getFiller() == null
        || !isEarlier(element.getFiller().getJasperReport())) {
      return null;
    }
    if (element instanceof JRFont font) {
      return new FontNames(font, jasperReportsContext);
    }
    if (element instanceof JRFillChart chart && ChartRenderType.FIELD != null) {
      return new ChartRenderType(chart);
    }
    return null;
  }

  /** The print settings of the earlier design whose main dataset this is; none for any other. */
  static List<ParameterContributor> contributors(JRDataset dataset) {
    if (!(dataset instanceof JRFillDataset fill) || !dataset.isMainDataset() || !isEarlier(dataset.getPropertiesMap())
        || fill.getFiller() == null) {
      return List.of();
    }
    return List.of(new ParameterContributor() {
      @Override
      public void contributeParameters(Map<String, Object> parameters) {
        JasperPrint print = fill.getFiller().getJasperPrint();
        if (print != null && print.getProperty(GLYPH_BLOCKS_PROPERTY) == null) {
          print.setProperty(GLYPH_BLOCKS_PROPERTY, GLYPH_BLOCKS);
        }
      }

      @Override
      public void dispose() {}
    });
  }

  /** A provider that reads no field or variable of the report. */
  abstract static class ReadsNothing implements StyleProvider {
    @Override
    public String[] getFields() {
      return null;
    }

    @Override
    public String[] getVariables() {
      return null;
    }
  }

  /**
   * The report fonts' name for a text element's font. Asked as the element's style is evaluated,
   * after the library has dropped the provided style of the last evaluation, so the element's own
   * resolution (its font, its style and conditional style, the default font) gives the name the
   * design names.
   */
  static final class FontNames extends ReadsNothing {
    private final JRFont font;
    private final JasperReportsContext context;
    private String name;
    private JRStyle style;

    FontNames(JRFont font, JasperReportsContext context) {
      this.font = font;
      this.context = context;
    }

    @Override
    public JRStyle getStyle(byte evaluation) {
      String named = font.getFontName();
      if (!Objects.equals(named, name)) {
        name = named;
        String own = ReportFontNames.of(context, named);
        style = own == null || own.equals(named) ? null : fontStyle(own);
      }
      return style;
    }
  }

  private static JRStyle fontStyle(String fontName) {
    JRBaseStyle s = new JRBaseStyle();
    s.setFontName(fontName);
    return s;
  }

  static final class ChartRenderType extends ReadsNothing {
    // The library reads a chart's render type only from the design and the properties, once, as
    // the chart's fill object is made; its field is set before the chart's first evaluation.
    static final Field FIELD = renderTypeField();

    private static Field renderTypeField() {
      try {
        Field f = JRFillChart.class.getDeclaredField("renderType");
        f.setAccessible(true);
        return f.getType() == String.class ? f : null;
      } catch (ReflectiveOperationException | RuntimeException e) {
        // another version of the library: the chart draws as the installation has it
        return null;
      }
    }

    private final JRFillChart chart;
    private boolean set;

    ChartRenderType(JRFillChart chart) {
      this.chart = chart;
    }

    @Override
    public JRStyle getStyle(byte evaluation) {
      if (!set) {
        set = true;
        try {
          FIELD.set(chart, PrintExtensions.RENDER_TYPE);
        } catch (ReflectiveOperationException | RuntimeException e) {
          // left as the installation has it
        }
      }
      return null;
    }
  }
}
