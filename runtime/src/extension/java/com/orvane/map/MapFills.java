package com.orvane.map;

import java.util.List;
import java.util.Map;

import net.sf.jasperreports.engine.JRDataset;
import net.sf.jasperreports.engine.ParameterContributor;
import net.sf.jasperreports.engine.ParameterContributorContext;
import net.sf.jasperreports.engine.ParameterContributorFactory;

/**
 * Gives every fill the map library's state of its own ({@link MapFill}), kept in the fill's
 * context and dropped by the library when the master fill ends. A report's main dataset (the
 * master's, or a sub-report's on the thread its runner gives it) points its filling thread at
 * that state while it runs; the library disposes a main dataset however its fill ends, so no
 * thread keeps a pointer past it. It contributes no parameter; a report that draws no map is not
 * touched. The extension's registry lists it.
 */
public final class MapFills implements ParameterContributorFactory {
  @Override
  public List<ParameterContributor> getContributors(ParameterContributorContext context) {
    JRDataset dataset = context.getDataset();
    // A list's or table's dataset runs on its report's thread, which already points at the fill;
    // the library ends such a dataset only when it ends normally, so it binds nothing.
    if (dataset != null && !dataset.isMainDataset()) {
      return List.of();
    }
    return List.of(new ParameterContributor() {
      private MapFill.Binding binding;

      @Override
      public void contributeParameters(Map<String, Object> parameters) {
        if (binding == null) {
          binding = MapFill.bind(MapFill.of(dataset, context.getJasperReportsContext()));
        }
      }

      @Override
      public void dispose() {
        if (binding != null) {
          MapFill fill = binding.fill();
          binding.undo();
          binding = null;
          // A dataset outside a report fill has no fill context to end its state.
          if (!fill.inFillContext()) {
            fill.dispose();
          }
        }
      }
    });
  }
}
