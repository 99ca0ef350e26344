package com.orvane.studio;

import java.util.List;

import net.sf.jasperreports.engine.JRPropertiesMap;
import net.sf.jasperreports.engine.query.JRQueryExecuterFactoryBundle;
import net.sf.jasperreports.engine.query.QueryExecuterFactory;
import net.sf.jasperreports.extensions.ExtensionsRegistry;
import net.sf.jasperreports.extensions.ExtensionsRegistryFactory;

/** Registers the "collection" and "cassandra" query languages (see jasperreports_extension.properties). */
public final class CollectionQueryExtensions implements ExtensionsRegistryFactory {
  private static final JRQueryExecuterFactoryBundle BUNDLE = new JRQueryExecuterFactoryBundle() {
    @Override
    public String[] getLanguages() {
      return new String[] {CollectionQueryExecuterFactory.LANGUAGE_COLLECTION, CollectionQueryExecuterFactory.LANGUAGE_CASSANDRA};
    }

    @Override
    public QueryExecuterFactory getQueryExecuterFactory(String language) {
      return CollectionQueryExecuterFactory.handles(language) ? CollectionQueryExecuterFactory.INSTANCE : null;
    }
  };

  private static final ExtensionsRegistry REGISTRY = new ExtensionsRegistry() {
    @Override
    @SuppressWarnings("unchecked")
    public <T> List<T> getExtensions(Class<T> extensionType) {
      if (JRQueryExecuterFactoryBundle.class.equals(extensionType)) {
        return (List<T>) List.of(BUNDLE);
      }
      return null;
    }
  };

  @Override
  public ExtensionsRegistry createRegistry(String registryId, JRPropertiesMap properties) {
    return REGISTRY;
  }
}
