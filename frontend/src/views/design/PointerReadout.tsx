import { pointerText } from "../../logic/status";
import { useCanvas } from "./canvasStore";

// The pointer's position in points for the status bar; it lives in the canvas's own store so
// moving the mouse redraws this text alone.
export function PointerReadout() {
  const p = useCanvas((c) => c.mouseReport);
  return <span data-testid="mouse-report">{pointerText(p)}</span>;
}
