import "@fontsource/dejavu-sans/400.css";
import "@fontsource/dejavu-sans/700.css";
import "@fontsource/dejavu-sans/400-italic.css";
import "@fontsource/dejavu-sans/700-italic.css";
import "@fontsource/dejavu-mono/400.css";
import "@fontsource/dejavu-mono/700.css";
import { useEdgeDrag } from "../../kit/edgeDrag";
import { Guard } from "../../kit/guard";
import { store, useDesigner } from "../../store/store";
import { Inspector } from "../inspector/Inspector";
import { StylesPanel } from "../themes/StylesPanel";
import { ThemeDrawer } from "../themes/ThemeDrawer";
import { Canvas } from "./Canvas";
import { Explorer } from "./explorer/Explorer";
import { useDesignShortcuts } from "./shortcuts";
import { SummaryDialog } from "./SummaryDialog";
import { DesignToolbar } from "./Toolbar";
import { ValidationPanel } from "./ValidationPanel";
import "./design.css";

export const clampLeft = (w: number) => Math.min(420, Math.max(160, w));
export const clampRight = (w: number) => Math.min(420, Math.max(220, w));

// The Design tab: toolbar; explorer, canvas over the validation panel, and the right-hand panel.
export function DesignTab() {
  useDesignShortcuts();
  const [left, startLeft] = useEdgeDrag(220, clampLeft, 1);
  const [right, startRight] = useEdgeDrag(280, clampRight, -1);
  const tab = useDesigner((x) => x.rightInspectorTab);
  return (
    <div className="design-tab" data-testid="design-tab">
      <DesignToolbar />
      <div className="design-body">
        <div className="design-left" style={{ width: left }}><Guard what="Explorer"><Explorer /></Guard></div>
        <div className="edge" onMouseDown={startLeft} />
        <div className="design-canvas-area">
          <Guard what="Canvas"><Canvas /></Guard>
          <Guard what="Validation panel"><ValidationPanel /></Guard>
        </div>
        <div className="edge" onMouseDown={startRight} />
        <div className="right-panel" data-testid="right-panel" style={{ width: right }}>
          <div className="right-tabs">
            <button className={tab === "properties" ? "current" : ""} onClick={() => store.getState().setRightInspectorTab("properties")}>Properties</button>
            <button className={tab === "styles" ? "current" : ""} onClick={() => store.getState().setRightInspectorTab("styles")}>Styles</button>
          </div>
          <div className="right-body"><Guard key={tab} what={tab === "styles" ? "Styles panel" : "Properties panel"}>{tab === "styles" ? <StylesPanel /> : <Inspector />}</Guard></div>
        </div>
      </div>
      <Guard what="Summary dialog" floating onClose={() => store.getState().setSummaryOpen(false)}><SummaryDialog /></Guard>
      <Guard what="Theme browser" floating onClose={() => store.getState().setThemeBrowserOpen(false)}><ThemeDrawer /></Guard>
    </div>
  );
}
