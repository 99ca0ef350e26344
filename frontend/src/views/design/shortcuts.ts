// Keyboard shortcuts of the design view, listened to on the whole window while the tab is shown.
import { useEffect } from "react";
import { store, reportFailure } from "../../store/store";

// Keys belong to the control that has the focus when it is any form control or editable
// content, a list or a menu, or lies in the right-hand panel; a dialog or drawer takes them all.
export function shortcutsBlocked(target: EventTarget | null, doc: Document = document): boolean {
  if (doc.querySelector("[role=dialog], .kit-overlay, [data-drawer]")) return true;
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return false;
  if (el.closest("input, select, textarea, [contenteditable=''], [contenteditable=true], [role=listbox], [role=menu], [role=menubar], [aria-haspopup]")) return true;
  if (el.isContentEditable) return true;
  return !!el.closest("[data-testid=right-panel]");
}

type Action = () => unknown;

export function shortcutFor(e: { key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }): Action | null {
  const st = store.getState();
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (ctrl) {
    if (key === "z") return e.shiftKey ? st.redo : st.undo;
    if (key === "y") return st.redo;
    if (key === "c") return st.copySelected;
    if (key === "x") return st.cutSelected;
    if (key === "v") return st.paste;
    return null;
  }
  switch (key) {
    case "Delete":
    case "Backspace":
      return st.deleteSelected;
    case "ArrowLeft": return () => st.nudgeSelected(-1, 0);
    case "ArrowRight": return () => st.nudgeSelected(1, 0);
    case "ArrowUp": return () => st.nudgeSelected(0, -1);
    case "ArrowDown": return () => st.nudgeSelected(0, 1);
    case "Escape":
      return () => {
        if (store.getState().editingFrameId) st.setEditingFrameId(null);
        else {
          st.selectElement(null);
          st.setDesignTool("select");
        }
      };
  }
  return null;
}

export function useDesignShortcuts() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (shortcutsBlocked(e.target)) return;
      const action = shortcutFor(e);
      if (!action) return;
      e.preventDefault();
      Promise.resolve().then(action).catch(reportFailure);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
