package com.orvane.map;

import java.util.List;
import java.util.Map;

import net.sf.jasperreports.engine.ParameterContributor;
import net.sf.jasperreports.engine.ParameterContributorContext;
import net.sf.jasperreports.engine.ParameterContributorFactory;

/**
 * Gives every fill the map library's state of its own ({@link MapFill}): bound to the filling
 * thread when the fill's datasets start and dropped when they are disposed. It contributes no
 * parameter; a report that draws no map is not touched. The extension's registry lists it.
 */
public final class MapFills implements ParameterContributorFactory {
  @Override
  public List<ParameterContributor> getContributors(ParameterContributorContext context) {
    return List.of(new ParameterContributor() {
      private MapFill fill;

      @Override
      public void contributeParameters(Map<String, Object> parameters) {
        if (fill == null) {
          fill = MapFill.begin(context.getJasperReportsContext());
        }
      }

      @Override
      public void dispose() {
        if (fill != null) {
          MapFill.end(fill);
          fill = null;
        }
      }
    });
  }
}
