import { Inspector } from "../inspector/Inspector";

// The Design tab: canvas in the middle, the right-hand panel with the inspector.
export function DesignTab() {
  return (
    <div className="design-tab" data-testid="design-tab">
      <div className="design-canvas-area" />
      <div className="right-panel" data-testid="right-panel">
        <Inspector />
      </div>
    </div>
  );
}
