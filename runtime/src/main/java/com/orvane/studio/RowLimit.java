package com.orvane.studio;

import java.util.Map;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JRDataSource;
import net.sf.jasperreports.engine.JRDataset;
import net.sf.jasperreports.engine.JRException;
import net.sf.jasperreports.engine.JRField;
import net.sf.jasperreports.engine.JRQuery;
import net.sf.jasperreports.engine.JRRuntimeException;
import net.sf.jasperreports.engine.JRValueParameter;
import net.sf.jasperreports.engine.JasperReport;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.SimpleJasperReportsContext;
import net.sf.jasperreports.engine.query.JRQueryExecuter;
import net.sf.jasperreports.engine.query.JRQueryExecuterFactoryBundle;
import net.sf.jasperreports.engine.query.QueryExecutionContext;
import net.sf.jasperreports.engine.query.QueryExecuterFactory;
import net.sf.jasperreports.engine.util.JRQueryExecuterUtils;

/**
 * A preview's row cap on the report's own SQL query: the fill reads at most the limit of its
 * rows, and one more is looked at to tell whether the cap left any out. The datasets that read
 * the report's rows again through the same query (a crosstab's, say) are held to the same rows.
 */
final class RowLimit implements JRQueryExecuterFactoryBundle {
  private final int limit;
  private final String reportQuery;
  private volatile boolean reached;

  private RowLimit(int limit, String reportQuery) {
    this.limit = limit;
    this.reportQuery = reportQuery;
  }

  /** Puts the cap on the context's SQL queries; null (nothing done) for a limit below 1. */
  static RowLimit install(SimpleJasperReportsContext context, JasperReport report, int limit) {
    if (limit < 1) {
      return null;
    }
    RowLimit cap = new RowLimit(limit, textOf(report.getQuery()));
    context.setExtensions(JRQueryExecuterFactoryBundle.class, java.util.List.of(cap));
    return cap;
  }

  /** Whether the report's query had rows past the cap. */
  boolean reached() {
    return reached;
  }

  private static String textOf(JRQuery query) {
    return query == null || query.getText() == null ? null : query.getText().strip();
  }

  private boolean capped(JRDataset dataset) {
    if (dataset.isMainDataset()) {
      return true;
    }
    String text = textOf(dataset.getQuery());
    return text != null && text.equals(reportQuery);
  }

  @Override
  public String[] getLanguages() {
    return new String[] {"sql", "SQL"};
  }

  @Override
  public QueryExecuterFactory getQueryExecuterFactory(String language) {
    if (language == null || !language.strip().equalsIgnoreCase("sql")) {
      return null;
    }
    QueryExecuterFactory base;
    try {
      base = JRQueryExecuterUtils.getInstance(DefaultJasperReportsContext.getInstance()).getExecuterFactory(language);
    } catch (JRException e) {
      throw new JRRuntimeException(e);
    }
    return new Factory(base);
  }

  private final class Factory implements QueryExecuterFactory {
    private final QueryExecuterFactory base;

    Factory(QueryExecuterFactory base) {
      this.base = base;
    }

    @Override
    public Object[] getBuiltinParameters() {
      return base.getBuiltinParameters();
    }

    @Override
    public boolean supportsQueryParameterType(String className) {
      return base.supportsQueryParameterType(className);
    }

    @Override
    public JRQueryExecuter createQueryExecuter(JasperReportsContext context, JRDataset dataset,
        Map<String, ? extends JRValueParameter> parameters) throws JRException {
      return held(base.createQueryExecuter(context, dataset, parameters), dataset);
    }

    @Override
    public JRQueryExecuter createQueryExecuter(QueryExecutionContext context, JRDataset dataset,
        Map<String, ? extends JRValueParameter> parameters) throws JRException {
      return held(base.createQueryExecuter(context, dataset, parameters), dataset);
    }

    private JRQueryExecuter held(JRQueryExecuter executer, JRDataset dataset) {
      if (!capped(dataset)) {
        return executer;
      }
      boolean main = dataset.isMainDataset();
      return new JRQueryExecuter() {
        @Override
        public JRDataSource createDatasource() throws JRException {
          JRDataSource rows = executer.createDatasource();
          return rows == null ? null : new Held(rows, main);
        }

        @Override
        public void close() {
          executer.close();
        }

        @Override
        public boolean cancelQuery() throws JRException {
          return executer.cancelQuery();
        }
      };
    }
  }

  private final class Held implements JRDataSource {
    private final JRDataSource rows;
    private final boolean main;
    private int read;
    private boolean past;

    Held(JRDataSource rows, boolean main) {
      this.rows = rows;
      this.main = main;
    }

    @Override
    public boolean next() throws JRException {
      if (read >= limit) {
        if (!past) {
          past = true;
          if (main && rows.next()) {
            reached = true;
          }
        }
        return false;
      }
      if (!rows.next()) {
        return false;
      }
      read++;
      return true;
    }

    @Override
    public Object getFieldValue(JRField field) throws JRException {
      return rows.getFieldValue(field);
    }
  }
}
