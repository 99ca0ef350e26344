package com.orvane.print;

import java.io.IOException;
import java.io.InputStream;
import java.sql.Connection;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Properties;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JRDataset;
import net.sf.jasperreports.engine.JRParameter;
import net.sf.jasperreports.engine.JRPropertiesMap;
import net.sf.jasperreports.engine.JRPropertiesUtil;
import net.sf.jasperreports.engine.ParameterContributor;
import net.sf.jasperreports.engine.ParameterContributorContext;
import net.sf.jasperreports.engine.ParameterContributorFactory;
import net.sf.jasperreports.extensions.ExtensionsRegistry;
import net.sf.jasperreports.extensions.ExtensionsRegistryFactory;

/**
 * What this jar adds to a fill besides fonts and classes, wherever it is on the class path (the
 * designer's runner, a JasperReports server, a program of the user's own):
 *
 * <ul>
 * <li>The library's own properties that the jar's extension properties name after
 * {@link #DEFAULT_PREFIX} (the chart renderer, the PDF glyph-renderer blocks), set as defaults
 * where the installation leaves them unset or at the value the library ships: they are read only
 * from the one jasperreports.properties an installation has, which is not this jar's to give.</li>
 * <li>SQLite dates read and bound as SQLite reads them ({@link SqliteDates}) on the connection of
 * every report the designer wrote (the report property {@link #DESIGNER_PROPERTY}).</li>
 * </ul>
 */
public final class PrintExtensions implements ExtensionsRegistryFactory {
  /** The prefix of this jar's properties that give a library property its default. */
  static final String DEFAULT_PREFIX = "orvane.print.default.";
  /** The report property the designer writes on every design. */
  static final String DESIGNER_PROPERTY = "orvane.jrxml.target";

  private static Properties shipped;

  @Override
  public ExtensionsRegistry createRegistry(String registryId, JRPropertiesMap properties) {
    applyDefaults(DefaultJasperReportsContext.getInstance(), properties);
    List<ParameterContributorFactory> contributors = List.of(PrintExtensions::contributors);
    return new ExtensionsRegistry() {
      @Override
      @SuppressWarnings("unchecked")
      public <T> List<T> getExtensions(Class<T> extensionType) {
        return ParameterContributorFactory.class.equals(extensionType) ? (List<T>) contributors : null;
      }
    };
  }

  /** Sets each named property where the context has none, or the library's own value. */
  static void applyDefaults(DefaultJasperReportsContext context, JRPropertiesMap properties) {
    for (JRPropertiesUtil.PropertySuffix p : JRPropertiesUtil.getProperties(properties, DEFAULT_PREFIX)) {
      String name = p.getSuffix();
      String current = context.getProperty(name);
      if (current == null || current.equals(shipped().getProperty(name))) {
        context.setProperty(name, p.getValue());
      }
    }
  }

  /** The library's default.jasperreports.properties. */
  private static synchronized Properties shipped() {
    if (shipped == null) {
      shipped = new Properties();
      try (InputStream in = JRPropertiesUtil.class.getResourceAsStream("/default.jasperreports.properties")) {
        if (in != null) {
          shipped.load(in);
        }
      } catch (IOException e) {
        // every property then counts as the installation's own
      }
    }
    return shipped;
  }

  private static List<ParameterContributor> contributors(ParameterContributorContext context) {
    JRDataset dataset = context.getDataset();
    // A dataset run and a sub-report take the connection of the report that runs them.
    if (dataset == null || !dataset.isMainDataset() || dataset.getPropertiesMap() == null
        || dataset.getPropertiesMap().getProperty(DESIGNER_PROPERTY) == null) {
      return Collections.emptyList();
    }
    return List.of(new ParameterContributor() {
      @Override
      public void contributeParameters(Map<String, Object> parameters) {
        if (parameters.get(JRParameter.REPORT_CONNECTION) instanceof Connection c) {
          parameters.put(JRParameter.REPORT_CONNECTION, SqliteDates.of(c));
        }
      }

      @Override
      public void dispose() {}
    });
  }
}
