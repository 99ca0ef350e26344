// Keyboard shortcuts of the design view, listened to on the whole window while the tab is shown,
// and the design canvas's own keys while it has the focus.
import { useEffect } from "react";
import { store, reportFailure } from "../../store/store";
import { bandOfSelection, stepBand, stepElement, type Selection } from "../../logic/canvas/keys";

export const CANVAS_ID = "report-canvas-scroll";

// Where a key lands: "canvas" when the canvas has the focus, "page" when nothing has it (the
// body), "control" on any other control, "blocked" where the control uses the keys itself
// (form controls, editable content, lists, trees, menus, the right-hand panel) or a dialog,
// drawer or menu is open. Keys that act on the canvas selection act only on "canvas" and "page".
export type KeyPlace = "canvas" | "page" | "control" | "blocked";

const OWN_KEYS = "input, select, textarea, [contenteditable=''], [contenteditable=true], [role=listbox], [role=option], " +
  "[role=menu], [role=menubar], [role=menuitem], [role=tree], [role=treeitem], [role=grid], [role=tablist], [role=slider], " +
  "[role=spinbutton], [role=radiogroup], [role=combobox], [aria-haspopup]";

export function keyPlace(target: EventTarget | null, doc: Document = document): KeyPlace {
  if (doc.querySelector("[role=dialog], [role=alertdialog], .kit-overlay, [data-drawer]")) return "blocked";
  const el = target as HTMLElement | null;
  if (!el || el === doc.body || el === doc.documentElement || (el as unknown) === doc) return "page";
  if (typeof el.closest !== "function") return "page";
  if (el.closest(OWN_KEYS) || el.isContentEditable || el.closest("[data-testid=right-panel]")) return "blocked";
  if (el.closest("#" + CANVAS_ID)) return "canvas";
  return "control";
}

export const shortcutsBlocked = (target: EventTarget | null, doc: Document = document) => keyPlace(target, doc) === "blocked";

type Action = () => unknown;
type KeyEvent = { key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey?: boolean; repeat?: boolean };

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1],
};

const selection = (): Selection => {
  const st = store.getState();
  return { bandId: st.selectedBandId, elementIds: st.selectedElementIds, editingFrameId: st.editingFrameId };
};

// Escape, one level out: the frame being edited is left with the frame selected; selected
// elements give way to their band; the tool goes back to the pointer.
function escape() {
  const st = store.getState();
  const frameId = st.editingFrameId;
  if (frameId) {
    st.setEditingFrameId(null);
    if (st.report?.elements?.[frameId]) st.setSelectedElementIds([frameId]);
    return;
  }
  const band = st.selectedElementIds.length ? bandOfSelection(st.report, selection()) : null;
  st.selectElement(null);
  if (band) st.setSelectedBandId(band);
  st.setDesignTool("select");
}

function selectBand(id: string | null) {
  if (!id) return;
  const st = store.getState();
  st.setEditingFrameId(null);
  st.setSelectedBandId(id);
  st.setPasteBandId(id);
  hooks?.reveal();
}

function selectElementStep(dir: 1 | -1) {
  const st = store.getState();
  const id = stepElement(st.report, selection(), dir);
  if (!id) return;
  st.setSelectedElementIds([id]);
  st.setPasteBandId(st.report.elements[id].bandId);
  hooks?.reveal();
}

// What the canvas view does for its keys: Enter and F2 open what the selection names; reveal
// scrolls a selection made by keys into view; the menu key opens the selection's context menu.
export interface CanvasKeyHooks {
  open: () => unknown;
  reveal: () => void;
  menu: () => unknown;
}
let hooks: CanvasKeyHooks | null = null;
export const setCanvasKeyHooks = (h: CanvasKeyHooks | null) => void (hooks = h);

export function shortcutFor(e: KeyEvent, place: KeyPlace = "page"): Action | null {
  if (place === "blocked") return null;
  const st = store.getState();
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  // Undo and redo belong to the report, wherever the focus is; the rest to the canvas selection.
  if (ctrl && !e.altKey) {
    if (key === "z") return e.shiftKey ? st.redo : st.undo;
    if (key === "y") return st.redo;
  }
  if (place === "control") return null;
  if (ctrl) {
    if (e.altKey || e.shiftKey) return null;
    if (key === "c") return st.copySelected;
    if (key === "x") return st.cutSelected;
    if (key === "v") return st.paste;
    return null;
  }
  const arrow = ARROWS[key];
  if (arrow) {
    const [dx, dy] = arrow;
    // Alt with an arrow moves the selection: Up and Down between bands, Left and Right between
    // the elements of a level. Only on the canvas: the page has no selection cursor to show.
    if (e.altKey) {
      if (place !== "canvas" || e.shiftKey) return null;
      return dy ? () => selectBand(stepBand(st.report, selection(), dy as 1 | -1)) : () => selectElementStep(dx as 1 | -1);
    }
    // Nothing to move: the arrows scroll the canvas.
    if (!st.selectedElementIds.length) return null;
    const continues = !!e.repeat;
    return e.shiftKey ? () => st.resizeSelected(dx, dy, continues) : () => st.nudgeSelected(dx, dy, continues);
  }
  if (key === "ContextMenu" || (e.shiftKey && key === "F10")) return place === "canvas" && hooks ? hooks.menu : null;
  if (e.altKey || e.shiftKey && key !== "Delete" && key !== "Backspace") return null;
  switch (key) {
    case "Delete":
    case "Backspace":
      return st.selectedElementIds.length ? st.deleteSelected : null;
    case "Escape":
      return escape;
    case "Enter":
    case "F2":
      return place === "canvas" && hooks ? hooks.open : null;
  }
  return null;
}

export function useDesignShortcuts() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const action = shortcutFor(e, keyPlace(e.target));
      if (!action) return;
      e.preventDefault();
      Promise.resolve().then(action).catch(reportFailure);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
