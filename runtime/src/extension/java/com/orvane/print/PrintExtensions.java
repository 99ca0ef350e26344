package com.orvane.print;

import java.sql.Connection;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JRDataset;
import net.sf.jasperreports.engine.JRParameter;
import net.sf.jasperreports.engine.JRPropertiesMap;
import net.sf.jasperreports.engine.ParameterContributor;
import net.sf.jasperreports.engine.ParameterContributorContext;
import net.sf.jasperreports.engine.ParameterContributorFactory;
import net.sf.jasperreports.engine.style.StyleProviderFactory;
import net.sf.jasperreports.extensions.ExtensionsRegistry;
import net.sf.jasperreports.extensions.ExtensionsRegistryFactory;

import com.orvane.map.MapFills;

/**
 * What this jar adds to a fill besides fonts and classes, wherever it is on the class path (the
 * designer's runner, a JasperReports server, a program of the user's own), and only for the
 * reports that ask for it:
 *
 * <ul>
 * <li>The chart render type {@link #RENDER_TYPE}, which the designer's reports name: charts drawn
 * with their texts in the report fonts ({@link ReportFontsChartRendererFactory}). The library
 * finds a render type's factory only among its context's properties, so the registry names it
 * there under {@link #RENDER_TYPE_PROPERTY} when the installation has not; no other property is
 * set, and the library's own render types stay as the installation has them.</li>
 * <li>The map library's state of each fill, dropped when the fill ends ({@link MapFills}).</li>
 * <li>SQLite dates read and bound as SQLite reads them ({@link SqliteDates}) on the connection of
 * every report the designer wrote (the report property {@link #DESIGNER_PROPERTY}), for that fill
 * only: the caller's parameter map gets its own connection back when the fill ends.</li>
 * <li>What a design the designer wrote before it named its fonts and print settings prints with,
 * for that design's fill only ({@link EarlierDesigns}).</li>
 * </ul>
 */
public final class PrintExtensions implements ExtensionsRegistryFactory {
  /** The report property the designer writes on every design. */
  static final String DESIGNER_PROPERTY = "orvane.jrxml.target";
  /** The chart render type of the designer's reports. */
  public static final String RENDER_TYPE = "orvane";
  static final String RENDER_TYPE_PROPERTY = "net.sf.jasperreports.chart.renderer.factory." + RENDER_TYPE;

  @Override
  public ExtensionsRegistry createRegistry(String registryId, JRPropertiesMap properties) {
    registerRenderType(DefaultJasperReportsContext.getInstance());
    List<ParameterContributorFactory> contributors = List.of(new MapFills(), PrintExtensions::contributors);
    List<StyleProviderFactory> styles = List.of(new EarlierDesigns());
    return new ExtensionsRegistry() {
      @Override
      @SuppressWarnings("unchecked")
      public <T> List<T> getExtensions(Class<T> extensionType) {
        if (ParameterContributorFactory.class.equals(extensionType)) {
          return (List<T>) contributors;
        }
        return StyleProviderFactory.class.equals(extensionType) ? (List<T>) styles : null;
      }
    };
  }

  /** Names this jar's chart render type where the context does not name it yet. */
  static void registerRenderType(DefaultJasperReportsContext context) {
    if (context.getProperty(RENDER_TYPE_PROPERTY) == null) {
      context.setProperty(RENDER_TYPE_PROPERTY, ReportFontsChartRendererFactory.class.getName());
    }
  }

  private static List<ParameterContributor> contributors(ParameterContributorContext context) {
    JRDataset dataset = context.getDataset();
    // A dataset run and a sub-report take the connection of the report that runs them.
    if (dataset == null || !dataset.isMainDataset() || dataset.getPropertiesMap() == null
        || dataset.getPropertiesMap().getProperty(DESIGNER_PROPERTY) == null) {
      return List.of();
    }
    List<ParameterContributor> out = new ArrayList<>(EarlierDesigns.contributors(dataset));
    out.add(new ParameterContributor() {
      private Map<String, Object> parameters;
      private Connection original;
      private Connection wrapped;

      @Override
      public void contributeParameters(Map<String, Object> parameters) {
        if (parameters.get(JRParameter.REPORT_CONNECTION) instanceof Connection c) {
          Connection w = SqliteDates.of(c);
          if (w != c) {
            this.parameters = parameters;
            original = c;
            wrapped = w;
            parameters.put(JRParameter.REPORT_CONNECTION, w);
          }
        }
      }

      @Override
      public void dispose() {
        // The fill has read its parameters; the caller's map is given back as it was.
        if (parameters != null && parameters.get(JRParameter.REPORT_CONNECTION) == wrapped) {
          parameters.put(JRParameter.REPORT_CONNECTION, original);
        }
        parameters = null;
        original = null;
        wrapped = null;
      }
    });
    return out;
  }
}
