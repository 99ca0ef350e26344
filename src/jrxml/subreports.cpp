// The sub-report element: the compiled report it runs, how that report gets its rows, and the
// values passed to its parameters.
#include <unordered_set>

#include "base/strings.h"
#include "jrxml/datasets.h"
#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/element_connection.h"
#include "model/subreports.h"

namespace orvane::jrxml {

// True when the rows should come from the target's own query but the loaded target has none. Other
// modes bring their own rows and give false. So does a target that is not loaded: nothing is known
// of its query, and the connection is kept.
bool ReportEmitter::subreportHasNoQuery(const model::Element& e) {
  std::string mode = model::NormalizeSubreportDataSourceMode(e.subreportDataSource);
  if (mode != model::SubreportDSSame && mode != model::SubreportDSNewQuery) return false;
  auto target = model::SubreportTarget(report_, e.subreportReportKey);
  return target != nullptr && model::AuthoritativeSQL(*target).empty();
}

// Defaults are filled in on a copy, so the stored element stays as saved. An empty result means
// that no element is written.
std::optional<Element> ReportEmitter::subreportXML(const model::Element& element) {
  model::Element e = element;
  model::EnsureSubreportDefaults(&e);
  std::string expression = model::EffectiveSubreportExpression(e);
  // A path that leaves the project's reports folder is not run at all.
  if (expression.empty()) return std::nullopt;

  Element r = baseElement("subreport", e);
  if (e.stretchWithOverflow) {
    r.stretchType = "ElementGroupHeight";
    r.overflowType = "Stretch";
  }
  if (e.keepTogether) r.positionType = "Float";
  // JasperReports prints repeated values by default, so a false must be written out too; removing
  // blank lines is off by default and needs writing only when on.
  r.printRepeatedValues = e.printRepeatedValues;
  if (e.removeLineWhenBlank) r.removeLineWhenBlank = true;
  r.expression = std::move(expression);

  std::string connection = strings::TrimSpace(model::EffectiveConnectionExpression(e));
  std::string dataSource = strings::TrimSpace(model::EffectiveDataSourceExpression(e));
  // At most one row source is set, and the missing query is tested first. Over a connection, a
  // report without a query gets no rows, while JREmptyDataSource supplies a single empty record to
  // print its bands once.
  if (subreportHasNoQuery(e)) {
    r.dataSourceExpression = "new net.sf.jasperreports.engine.JREmptyDataSource()";
  } else if (!connection.empty()) {
    // The sibling's query reads the connection it was saved against.
    if (model::ForeignConnection(report_, e)) connection = elementConnectionExpression(report_, e);
    r.connectionExpression = std::move(connection);
  } else if (!dataSource.empty()) {
    r.dataSourceExpression = std::move(dataSource);
  }

  std::unordered_set<std::string> mapped;
  for (const auto& m : e.subreportParameters) {
    std::string name = strings::TrimSpace(m.subreportParameter);
    if (name.empty()) continue;
    // Names are compared after trimming, so " Year " and "Year" clash. The first mapping stays; a
    // later one is refused and left out.
    if (!mapped.insert(name).second) {
      refuseElement(element, "parameter " + strings::Quote(name) + " is mapped twice");
      continue;
    }
    r.parameters.push_back(SubreportParameter{std::move(name), model::CompileExpression(m)});
  }
  applyConditionalVisibility(r, e);
  return r;
}

}  // namespace orvane::jrxml
