// Geometry of the design canvas: points on the report, pixels on screen (one point is `zoom` px).

export const BAND_NAME_WIDTH = 88;
export const RULER = 20;
export const RULER_STEP = 50;
export const SHEET_PADDING = 24;
export const MIN_SIZE = 8;
export const MIN_LINE_HEIGHT = 1;
export const MIN_BAND_HEIGHT = 8;
export const MOVE_THRESHOLD = 0.5;
export const CLICK_MARQUEE = 2;
export const DEFAULT_CONTENT_WIDTH = 572;
export const DEFAULT_SHEET_HEIGHT = 400;
export const MAX_FRAME_DEPTH = 64;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface Point {
  x: number;
  y: number;
}
export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";
export const HANDLES: Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

export interface Grid {
  snap: boolean;
  size: number;
}

export const snapTo = (v: number, g: Grid) => (g.snap && g.size > 0 ? Math.round(v / g.size) * g.size : v);

export const boundsOf = (el: any): Rect => {
  const b = el?.bounds ?? {};
  return { x: Number(b.x) || 0, y: Number(b.y) || 0, width: Number(b.width) || 0, height: Number(b.height) || 0 };
};

// Page margins come as marginLeft… on the record; older copies carry a margins map.
export function pageMetrics(page: any) {
  const m = page?.margins ?? {};
  const num = (a: unknown, b: unknown) => Number(a ?? b ?? 0) || 0;
  const width = Number(page?.width) || 0;
  const left = num(page?.marginLeft, m.left);
  const right = num(page?.marginRight, m.right);
  return {
    width,
    top: num(page?.marginTop, m.top),
    bottom: num(page?.marginBottom, m.bottom),
    left,
    right,
    contentWidth: page && width ? width - left - right : DEFAULT_CONTENT_WIDTH,
  };
}

// A mouse offset from the band's content area (px) in points, never negative.
export const toBandPoint = (offsetX: number, offsetY: number, zoom: number): Point => ({
  x: Math.max(0, offsetX / zoom),
  y: Math.max(0, offsetY / zoom),
});

// Position on the band: the element's own plus each ancestor frame's, at most 64 levels deep.
export function absoluteBounds(el: any, elements: Record<string, any>): Rect {
  const r = boundsOf(el);
  let parentId = el?.parentElementId;
  for (let depth = 0; parentId && depth < MAX_FRAME_DEPTH; depth++) {
    const p = elements[parentId];
    if (!p) break;
    const pb = boundsOf(p);
    r.x += pb.x;
    r.y += pb.y;
    parentId = p.parentElementId;
  }
  return r;
}

export const passedThreshold = (dx: number, dy: number) => Math.abs(dx) >= MOVE_THRESHOLD || Math.abs(dy) >= MOVE_THRESHOLD;

export function movedBounds(start: Rect, dx: number, dy: number, g: Grid): Rect {
  return { ...start, x: Math.max(0, snapTo(start.x + dx, g)), y: Math.max(0, snapTo(start.y + dy, g)) };
}

export function resizedBounds(start: Rect, handle: Handle, dx: number, dy: number, g: Grid, isLine: boolean): Rect {
  let { x, y, width, height } = start;
  if (handle.includes("e")) width += dx;
  if (handle.includes("s")) height += dy;
  if (handle.includes("w")) {
    x += dx;
    width -= dx;
  }
  if (handle.startsWith("n")) {
    y += dy;
    height -= dy;
  }
  const minH = isLine ? MIN_LINE_HEIGHT : MIN_SIZE;
  if (width < MIN_SIZE) {
    width = MIN_SIZE;
    if (handle.includes("w")) x = start.x + start.width - MIN_SIZE;
  }
  if (height < minH) {
    height = minH;
    if (handle.startsWith("n")) y = start.y + start.height - minH;
  }
  return {
    x: Math.max(0, snapTo(x, g)),
    y: Math.max(0, snapTo(y, g)),
    width: Math.max(MIN_SIZE, snapTo(width, g)),
    height: isLine ? Math.max(1, height) : Math.max(MIN_SIZE, snapTo(height, g)),
  };
}

export const bandHeightAfter = (start: number, dy: number) => Math.max(MIN_BAND_HEIGHT, start + dy);

// The box a drawing tool makes from its drag; small line drags become a default line.
export function drawnBounds(tool: string, a: Point, b: Point): Rect {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  const width = Math.abs(a.x - b.x);
  const height = Math.abs(a.y - b.y);
  if (tool === "line") {
    if (width < 4 && height < 4) return { x, y, width: 100, height: 2 };
    return width >= height ? { x, y, width, height: 2 } : { x, y, width: 2, height };
  }
  return { x, y, width: Math.max(MIN_SIZE, width), height: Math.max(MIN_SIZE, height) };
}

const overlaps = (a: Rect, b: Rect) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

export type MarqueeOutcome = { kind: "band" } | { kind: "none" } | { kind: "select"; ids: string[] };

// The end of a marquee: a click selects the band (unless additive), otherwise the hits.
export function marqueeOutcome(a: Point, b: Point, additive: boolean, itemIds: string[],
  elements: Record<string, any>, selected: string[]): MarqueeOutcome {
  const rect = { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
  if (rect.width < CLICK_MARQUEE && rect.height < CLICK_MARQUEE) return additive ? { kind: "none" } : { kind: "band" };
  const hits = itemIds.filter((id) => elements[id] && overlaps(absoluteBounds(elements[id], elements), rect));
  if (additive) return { kind: "select", ids: [...selected, ...hits.filter((id) => !selected.includes(id))] };
  return hits.length ? { kind: "select", ids: hits } : { kind: "band" };
}

export const bandItemIds = (band: any): string[] =>
  (band?.items ?? []).map((i: any) => (typeof i === "string" ? i : i?.id)).filter(Boolean);

function isDescendant(id: string, ancestorId: string, elements: Record<string, any>): boolean {
  let p = elements[id]?.parentElementId;
  for (let depth = 0; p && depth < MAX_FRAME_DEPTH; depth++) {
    if (p === ancestorId) return true;
    p = elements[p]?.parentElementId;
  }
  return false;
}

const contains = (r: Rect, p: Point) => p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;

// At the end of a move each element may enter or leave a frame. Candidates come from the
// element's own band, so a frame of another band can never become its parent.
// `moved` are the elements at their new places (frame-relative where they have a parent).
export function reparentMoved(moved: any[], report: any): any[] {
  const elements: Record<string, any> = { ...(report?.elements ?? {}) };
  for (const m of moved) elements[m.id] = m;
  const movedIds = new Set(moved.map((m) => m.id));
  const out: any[] = [];
  for (const m0 of moved) {
    const m = elements[m0.id];
    const band = report?.bands?.find((b: any) => b.id === m.bandId);
    const items = bandItemIds(band);
    const ab = absoluteBounds(m, elements);
    const centre = { x: ab.x + ab.width / 2, y: ab.y + ab.height / 2 };
    let parent: any = null;
    for (let i = items.length - 1; i >= 0; i--) {
      const c = elements[items[i]];
      if (!c || c.type !== "frame" || c.visible === false || movedIds.has(c.id)) continue;
      if ([...movedIds].some((mid) => elements[mid]?.type === "frame" && isDescendant(c.id, mid, elements))) continue;
      if (m.type === "frame" && isDescendant(c.id, m.id, elements)) continue;
      if (contains(absoluteBounds(c, elements), centre)) {
        parent = c;
        break;
      }
    }
    const current = m.parentElementId || "";
    const next = parent?.id ?? "";
    let result = m;
    if (next !== current) {
      const b = boundsOf(m);
      if (parent) {
        const pb = absoluteBounds(parent, elements);
        result = { ...m, parentElementId: parent.id, bounds: { ...b, x: ab.x - pb.x, y: ab.y - pb.y } };
      } else {
        const { parentElementId: _gone, ...rest } = m;
        result = { ...rest, bounds: { ...b, x: ab.x, y: ab.y } };
      }
      elements[m.id] = result;
    }
    out.push(result);
  }
  return out;
}

export type AlignOp = "left" | "right" | "top" | "bottom" | "centerH" | "centerV" | "sameWidth" | "sameHeight";

// New bounds for `alignSelected`: the box round all selected elements as stored.
export function alignedElements(selected: any[], op: AlignOp): any[] {
  if (selected.length < 2) return selected;
  const rs = selected.map(boundsOf);
  const x0 = Math.min(...rs.map((r) => r.x));
  const y0 = Math.min(...rs.map((r) => r.y));
  const x1 = Math.max(...rs.map((r) => r.x + r.width));
  const y1 = Math.max(...rs.map((r) => r.y + r.height));
  const box = { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  const first = rs[0];
  return selected.map((el, i) => {
    const r = { ...rs[i] };
    switch (op) {
      case "left": r.x = box.x; break;
      case "right": r.x = box.x + box.width - r.width; break;
      case "top": r.y = box.y; break;
      case "bottom": r.y = box.y + box.height - r.height; break;
      case "centerH": r.x = box.x + (box.width - r.width) / 2; break;
      case "centerV": r.y = box.y + (box.height - r.height) / 2; break;
      case "sameWidth": r.width = Math.max(MIN_SIZE, first.width); break;
      case "sameHeight": r.height = el.type === "line" ? Math.max(1, first.height) : Math.max(MIN_SIZE, first.height); break;
    }
    return { ...el, bounds: { ...(el.bounds ?? {}), ...r } };
  });
}

// Where a new element goes in a band: right of the last one when it fits, else on a new row.
export function nextFreePlace(bandId: string, elements: Record<string, any>, contentWidth: number,
  width = 100, height = 20, g: Grid = { snap: false, size: 0 }): Point {
  const inBand = Object.values(elements ?? {}).filter((e: any) => e?.bandId === bandId);
  if (!inBand.length) return { x: 0, y: 0 };
  const last = inBand.map(boundsOf).sort((a, b) => a.y - b.y || a.x - b.x).pop()!;
  let x = last.x + last.width + 8;
  let y = last.y;
  if (x + width > contentWidth + 0.5) {
    x = 0;
    y = last.y + Math.max(last.height, height) + 8;
  }
  return { x: Math.max(0, snapTo(x, g)), y: Math.max(0, snapTo(y, g)) };
}

export const FIELD_BANDS = new Set([
  "title", "pageHeader", "columnHeader", "groupColumnHeader", "groupHeader", "detail",
  "groupFooter", "columnFooter", "pageFooter", "summary",
]);
export const acceptsFields = (band: any) => FIELD_BANDS.has(String(band?.type ?? ""));

export const ZOOM_STEPS = [0.5, 0.75, 1, 1.25, 1.5, 2];
export const zoomLabel = (z: number) => Math.round(z * 100) + "%";
// The zoom list offers the steps, and the current zoom when it is not one of them.
export const zoomChoices = (z: number) =>
  ZOOM_STEPS.some((s) => Math.abs(s - z) < 1e-9) ? ZOOM_STEPS : [...ZOOM_STEPS, z].sort((a, b) => a - b);

export function fitWidthZoom(scrollWidth: number | null, pageWidth: number | undefined): number {
  if (scrollWidth == null) return 1;
  const z = (scrollWidth - 120) / (pageWidth || 612);
  return Math.min(2, Math.max(0.5, z));
}

// The grid field: empty or 0 gives 8, otherwise kept within 2…64.
export function gridFromInput(text: string): number {
  const n = Number(text);
  if (!text.trim() || !Number.isFinite(n) || n === 0) return 8;
  return Math.min(64, Math.max(2, Math.round(n)));
}

export function pageSizeName(page: any): "Letter" | "A4" | "Custom" {
  const w = Number(page?.width ?? 0);
  const h = Number(page?.height ?? 0);
  const short = Math.min(w, h);
  const long = Math.max(w, h);
  const near = (a: number, b: number) => Math.abs(a - b) < 2;
  if (near(short, 612) && near(long, 792)) return "Letter";
  if (near(short, 595) && near(long, 842)) return "A4";
  return "Custom";
}

export function pageLabel(page: any): string {
  const name = pageSizeName(page);
  const orientation = page?.orientation || "Portrait";
  if (name !== "Custom") return name + " " + orientation;
  return Math.round(Number(page?.width ?? 0)) + " × " + Math.round(Number(page?.height ?? 0)) + " " + orientation;
}

// Ready-made text fields of the Insert menu.
export interface Preset {
  id: string;
  label: string;
  name: string;
  text: string;
  variable?: string;
  expression?: string;
  evaluationTime?: string;
  pattern: string;
  width: number;
}
export const PRESETS: Preset[] = [
  { id: "pageNumber", label: "Page Number", name: "PageNumber", text: "PAGE_NUMBER", variable: "PAGE_NUMBER", pattern: "", width: 60 },
  // Page totals use the master page variables, filled after the last page ("Master").
  { id: "totalPages", label: "Total Pages", name: "TotalPages", text: "MASTER_TOTAL_PAGES", variable: "MASTER_TOTAL_PAGES",
    evaluationTime: "Master", pattern: "", width: 60 },
  { id: "pageXofY", label: "Page X of Y", name: "PageNumber", text: "Page n of m",
    expression: '"Page " + $V{MASTER_CURRENT_PAGE} + " of " + $V{MASTER_TOTAL_PAGES}', evaluationTime: "Master",
    pattern: "", width: 160 },
  { id: "currentDate", label: "Current Date", name: "CurrentDate", text: "Current Date", expression: "new java.util.Date()", pattern: "MM/dd/yyyy", width: 100 },
  { id: "currentTime", label: "Current Time", name: "CurrentTime", text: "Current Time", expression: "new java.util.Date()", pattern: "HH:mm", width: 80 },
  { id: "dateTime", label: "Date & Time", name: "DateTime", text: "Date & Time", expression: "new java.util.Date()", pattern: "MM/dd/yyyy HH:mm", width: 140 },
];
export const PRESET_HEIGHT = 20;

const plainText = (id: string, name: string, bandId: string, bounds: Rect) => ({
  id,
  type: "field",
  name,
  bandId,
  bounds,
  visible: true,
  foregroundColor: "#000000",
  backgroundColor: "#FFFFFF00",
  border: { width: 0, color: "#000000", style: "none" },
  horizontalAlign: "Left",
  verticalAlign: "Top",
  blankWhenNull: true,
  nullText: "",
  font: { family: "SansSerif", size: 10, bold: false, italic: false, underline: false },
});

export function presetElement(p: Preset, id: string, bandId: string, at: Point) {
  return {
    ...plainText(id, p.name, bandId, { x: at.x, y: at.y, width: p.width, height: PRESET_HEIGHT }),
    text: p.text,
    pattern: p.pattern,
    binding: p.variable ? { type: "variable", variable: p.variable } : { type: "" },
    expression: p.variable ? "" : p.expression ?? "",
    ...(p.evaluationTime ? { evaluationTime: p.evaluationTime } : {}),
  };
}

// The text field a dropped or double-clicked field, calculated field or variable becomes.
export function boundFieldElement(report: any, name: string, kind: string | undefined, id: string, bandId: string,
  at: Point, parentElementId?: string) {
  const known = (list: any[]) => (list ?? []).some((x: any) => x?.name === name);
  const variable = kind === "variable" || kind === "calculated" || known(report?.calculatedFields) || known(report?.variables);
  const el: any = {
    ...plainText(id, name, bandId, { x: at.x, y: at.y, width: 100, height: 20 }),
    text: name,
    expression: "",
    pattern: "",
    binding: variable ? { type: "variable", variable: name } : { type: "field", field: name },
  };
  if (parentElementId) el.parentElementId = parentElementId;
  return el;
}
