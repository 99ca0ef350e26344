import "../../kit/fields.css";
import "./inspector.css";
import { useShallow } from "zustand/react/shallow";
import { choosePanel, panelSubtitle } from "../../logic/inspector/panels";
import { useDesigner } from "../../store/store";
import { ElementPanel } from "./ElementPanel";
import { Guard } from "../../kit/guard";
import { BandPanel, CalculatedPanel, GroupPanel, MultiPanel, PagePanel, VariablePanel } from "./panels";

// The property inspector of the right-hand panel: the panel of whatever is selected.
export function Inspector() {
  const sel = useDesigner(
    useShallow((s) => ({
      report: s.report,
      selectedElementId: s.selectedElementId,
      selectedElementIds: s.selectedElementIds,
      selectedGroupId: s.selectedGroupId,
      selectedBandId: s.selectedBandId,
      selectedCalculatedFieldId: s.selectedCalculatedFieldId,
      selectedVariableId: s.selectedVariableId,
    })),
  );
  const { kind, record } = choosePanel(sel);
  if (kind === "none") {
    return <div className="inspector" data-testid="inspector"><div className="insp-empty">No report loaded.</div></div>;
  }
  const report = sel.report;
  const subtitle = panelSubtitle(kind, record, sel.selectedElementIds.length);
  return (
    <div className="inspector" data-testid="inspector">
      <div className="insp-header">
        <span className="insp-title">Properties</span>
        {subtitle && <span className="insp-subtitle" data-testid="inspector-subtitle">{subtitle}</span>}
      </div>
      <div className="insp-body" key={kind + ":" + (record?.id ?? "")}>
        <Guard what="Properties">
        {kind === "multiple" && <MultiPanel />}
        {kind === "page" && <PagePanel report={report} />}
        {kind === "band" && <BandPanel band={record} report={report} />}
        {kind === "group" && <GroupPanel group={record} />}
        {kind === "calculated" && <CalculatedPanel field={record} />}
        {kind === "variable" && <VariablePanel variable={record} report={report} />}
        {kind === "element" && <ElementPanel el={record} report={report} />}
        </Guard>
      </div>
    </div>
  );
}
