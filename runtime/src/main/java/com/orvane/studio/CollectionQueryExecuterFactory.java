package com.orvane.studio;

import java.util.List;
import java.util.Map;

import net.sf.jasperreports.engine.JRDataSource;
import net.sf.jasperreports.engine.JRDataset;
import net.sf.jasperreports.engine.JRException;
import net.sf.jasperreports.engine.JRParameter;
import net.sf.jasperreports.engine.JRValueParameter;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.query.JRQueryExecuter;
import net.sf.jasperreports.engine.query.QueryExecuterFactory;

/**
 * The query languages "collection" and "cassandra": the program runs those queries itself and
 * hands the rows over in the fill parameter {@link #ROWS_PARAMETER}; the query text is not run
 * here. Without rows the dataset is empty.
 */
public final class CollectionQueryExecuterFactory implements QueryExecuterFactory {
  public static final String LANGUAGE_COLLECTION = "collection";
  public static final String LANGUAGE_CASSANDRA = "cassandra";
  /** Fill parameter holding the rows: a java.util.List of java.util.Map, column to value. */
  public static final String ROWS_PARAMETER = "ORVANE_COLLECTION_ROWS";

  static final CollectionQueryExecuterFactory INSTANCE = new CollectionQueryExecuterFactory();

  static boolean handles(String language) {
    return language != null
        && (LANGUAGE_COLLECTION.equalsIgnoreCase(language.strip()) || LANGUAGE_CASSANDRA.equalsIgnoreCase(language.strip()));
  }

  @Override
  public Object[] getBuiltinParameters() {
    return new Object[0];
  }

  @Override
  public JRQueryExecuter createQueryExecuter(JasperReportsContext context, JRDataset dataset,
      Map<String, ? extends JRValueParameter> parameters) {
    return new Executer(rows(parameters));
  }

  @Override
  public boolean supportsQueryParameterType(String className) {
    return true;
  }

  @SuppressWarnings("unchecked")
  private static List<Map<String, Object>> rows(Map<String, ? extends JRValueParameter> parameters) {
    if (parameters == null) {
      return List.of();
    }
    JRValueParameter all = parameters.get(JRParameter.REPORT_PARAMETERS_MAP);
    Object map = all == null ? null : all.getValue();
    Object rows = map instanceof Map<?, ?> m ? m.get(ROWS_PARAMETER) : null;
    return rows instanceof List<?> l ? (List<Map<String, Object>>) l : List.of();
  }

  private static final class Executer implements JRQueryExecuter {
    private final List<Map<String, Object>> rows;

    Executer(List<Map<String, Object>> rows) {
      this.rows = rows;
    }

    @Override
    public JRDataSource createDatasource() throws JRException {
      return new CollectionDataSource(rows);
    }

    @Override
    public void close() {}

    @Override
    public boolean cancelQuery() {
      return false;
    }
  }
}
