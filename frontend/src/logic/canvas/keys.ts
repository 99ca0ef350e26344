// The design canvas by keys: which band or element a key selects next, what a key resize gives,
// and the words that tell assistive technology what is selected.
import { bandItemIds, boundsOf, MIN_LINE_HEIGHT, MIN_SIZE, type Grid } from "./geometry";

export interface Selection {
  bandId: string | null;
  elementIds: string[];
  editingFrameId: string | null;
}

// The band the selection names: the selected band, else the band of the last selected element,
// else that of the frame being edited.
export function bandOfSelection(report: any, sel: Pick<Selection, "bandId" | "elementIds"> & { editingFrameId?: string | null }): string | null {
  const bands: any[] = report?.bands ?? [];
  const els = report?.elements ?? {};
  const last = sel.elementIds[sel.elementIds.length - 1];
  const frame = sel.editingFrameId ? els[sel.editingFrameId] : null;
  for (const id of [sel.bandId, last ? els[last]?.bandId : null, frame?.bandId]) {
    if (id && bands.some((b) => b.id === id)) return id;
  }
  return null;
}

// The band before (-1) or after (1) the one the selection names; from no band, the first or last.
export function stepBand(report: any, sel: Selection, dir: 1 | -1): string | null {
  const bands: any[] = report?.bands ?? [];
  if (!bands.length) return null;
  const from = bandOfSelection(report, sel);
  const i = bands.findIndex((b) => b.id === from);
  if (i < 0) return bands[dir > 0 ? 0 : bands.length - 1].id;
  return bands[Math.min(bands.length - 1, Math.max(0, i + dir))].id;
}

// The elements that share a level: the band's top-level elements, or one frame's children, in
// reading order (top to bottom, then left to right; the band's item order breaks ties).
export function levelOf(report: any, bandId: string, parentId: string | null): string[] {
  const items = bandItemIds(report?.bands?.find((b: any) => b.id === bandId));
  const els = report?.elements ?? {};
  return items
    .map((id, i) => ({ id, i, el: els[id] }))
    .filter((x) => x.el && (x.el.parentElementId || null) === parentId)
    .sort((a, b) => boundsOf(a.el).y - boundsOf(b.el).y || boundsOf(a.el).x - boundsOf(b.el).x || a.i - b.i)
    .map((x) => x.id);
}

// The element before (-1) or after (1) the selected one among its level. With no element
// selected: the first or last child of the frame being edited, else of the selected band's
// top level. Stays at the ends; null when there is nothing to select.
export function stepElement(report: any, sel: Selection, dir: 1 | -1): string | null {
  const els = report?.elements ?? {};
  const last = sel.elementIds[sel.elementIds.length - 1];
  const el = last ? els[last] : null;
  let level: string[];
  if (el) level = levelOf(report, el.bandId, el.parentElementId || null);
  else {
    const frame = sel.editingFrameId ? els[sel.editingFrameId] : null;
    const bandId = frame?.bandId ?? bandOfSelection(report, sel);
    if (!bandId) return null;
    level = levelOf(report, bandId, frame ? frame.id : null);
  }
  if (!level.length) return null;
  const i = el ? level.indexOf(el.id) : -1;
  if (i < 0) return level[dir > 0 ? 0 : level.length - 1];
  return level[Math.min(level.length - 1, Math.max(0, i + dir))];
}

// An element grown or shrunk by keys: dw, dh grid steps with snapping on, else points; the
// top left corner stays, and the size keeps the canvas's minimum.
// What a key step asks of the store.
export interface KeyStepStore {
  beginGesture(): Promise<unknown>;
  updateElementsSilent(elements: any[]): Promise<unknown>;
  refreshHistoryFlags(): Promise<unknown>;
}

// One key press is one undo step; the repeats of a held key continue its step. Key steps run one
// after the other, each from the answer to the one before.
let keySteps: Promise<unknown> = Promise.resolve();
export function keyStep(store: () => KeyStepStore, selected: () => any[], continues: boolean, change: (els: any[]) => any[]) {
  const step = async () => {
    const els = selected();
    if (!els.length) return;
    if (!continues) await store().beginGesture();
    await store().updateElementsSilent(change(els));
    await store().refreshHistoryFlags();
  };
  const next = keySteps.then(step, step);
  keySteps = next.catch(() => undefined);
  return next;
}

// The element moved by one key press: a grid step, or a point without snapping; never off the band's top or left.
export function keyNudged(el: any, dx: number, dy: number, g: Grid): any {
  const step = g.snap && g.size > 0 ? g.size : 1;
  const b = boundsOf(el);
  return { ...el, bounds: { ...el.bounds, x: Math.max(0, b.x + dx * step), y: Math.max(0, b.y + dy * step) } };
}

export function keyResized(el: any, dw: number, dh: number, g: Grid): any {
  const step = g.snap && g.size > 0 ? g.size : 1;
  const b = boundsOf(el);
  const minH = el?.type === "line" ? MIN_LINE_HEIGHT : MIN_SIZE;
  return { ...el, bounds: { ...el.bounds, width: Math.max(MIN_SIZE, b.width + dw * step), height: Math.max(minH, b.height + dh * step) } };
}

const KIND_NAMES: Record<string, string> = {
  staticText: "Label", field: "Text Field", image: "Image", table: "Table", list: "List", chart: "Chart",
  crosstab: "Crosstab", frequencyTable: "Frequency Table", map: "Map", barcode: "Barcode", qrcode: "QR Code",
  subreport: "Subreport", rectangle: "Rectangle", roundedRectangle: "Rounded Rectangle", ellipse: "Ellipse",
  line: "Line", frame: "Frame",
};
export const kindName = (type: string) => KIND_NAMES[type] ?? type;

const bandName = (report: any, id: string | null | undefined) => {
  const b = report?.bands?.find((x: any) => x.id === id);
  return b ? String(b.name || b.type) : "";
};

// What is selected, in words: "Band Summary", "Text Field city in Detail, x 0, y 0, 100 × 20".
export function selectionWords(report: any, sel: Selection): string {
  if (!report) return "";
  const els = report.elements ?? {};
  const ids = sel.elementIds.filter((id) => els[id]);
  const frame = sel.editingFrameId ? els[sel.editingFrameId] : null;
  const inside = frame ? ", inside frame " + (frame.name || kindName(frame.type)) : "";
  if (ids.length > 1) return ids.length + " elements selected in " + bandName(report, els[ids[ids.length - 1]].bandId) + inside;
  if (ids.length === 1) {
    const el = els[ids[0]];
    const b = boundsOf(el);
    const name = String(el.name || el.text || "").trim();
    return kindName(el.type) + (name ? " " + name : "") + " in " + bandName(report, el.bandId) + inside +
      ", x " + Math.round(b.x) + ", y " + Math.round(b.y) + ", " + Math.round(b.width) + " × " + Math.round(b.height);
  }
  if (frame) return "Inside frame " + (frame.name || kindName(frame.type)) + " in " + bandName(report, frame.bandId) + ", nothing selected";
  const band = bandName(report, sel.bandId);
  return band ? "Band " + band : "Nothing selected";
}
