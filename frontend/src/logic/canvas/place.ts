// Where new elements go in a band: never over another element's box, but beside or below it, with
// the band grown to hold them. Every way of adding an element asks here.
import { boundsOf, nextFreePlace, pageMetrics, snapTo, type Grid, type Point, type Rect } from "./geometry";
import { bandGrownTo } from "./room";

const GAP = 8;
const NO_SNAP: Grid = { snap: false, size: 0 };
const meets = (a: Rect, b: Rect) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// The place for an element of that size asked for at `at`, among the boxes `others`, in a row
// `room` wide: `at` when it covers none; else right of what it covers, step by step while it fits
// the row; else below every box, at the asked x. Places found are snapped up to the grid, so
// snapping them again keeps them clear.
export function freePlace(others: Rect[], at: Point, width: number, height: number, room: number, g: Grid): Point {
  const step = g.snap && g.size > 0 ? g.size : 0;
  const up = (v: number) => (step ? Math.ceil(v / step - 1e-9) * step : v);
  const last = Math.max(0, room - width);
  const x0 = Math.max(0, Math.min(snapTo(at.x, g), step ? Math.floor(last / step) * step : last));
  const y = Math.max(0, snapTo(at.y, g));
  const box = (x: number): Rect => ({ x, y, width, height });
  for (let x = x0; x === x0 || x + width <= room + 0.5;) {
    const met = others.filter((o) => meets(box(x), o));
    if (!met.length) return { x, y };
    x = up(Math.max(...met.map((o) => o.x + o.width)) + GAP);
  }
  return { x: x0, y: up(Math.max(...others.map((o) => o.y + o.height)) + GAP) };
}

// The band's top-level boxes (a frame's children lie inside its box), but those of `skip`.
export function bandBoxes(report: any, bandId: string, skip: string[] = []): Rect[] {
  return Object.entries<any>(report?.elements ?? {})
    .filter(([id, e]) => e?.bandId === bandId && !e.parentElementId && !skip.includes(id))
    .map(([, e]) => boundsOf(e));
}

export interface Placed extends Point {
  band: any | null; // the band grown to hold the element, or null
}

// Where a new element goes when asked for `at` (band coordinates): among the children of the
// frame being edited when it goes into one, else among the band's elements, the band grown to
// hold it (the page's refusal thrown when it cannot grow).
export function placeInBand(report: any, bandId: string, at: Point, width: number, height: number, g: Grid, frame?: any): Placed {
  if (frame) {
    const f = boundsOf(frame);
    const kids = Object.values<any>(report?.elements ?? {}).filter((e) => e?.parentElementId === frame.id).map(boundsOf);
    const p = freePlace(kids, { x: at.x - f.x, y: at.y - f.y }, width, height, f.width, g);
    return { x: p.x + f.x, y: p.y + f.y, band: null };
  }
  const p = freePlace(bandBoxes(report, bandId), at, width, height, pageMetrics(report?.page).contentWidth, g);
  return { ...p, band: bandGrownTo(report, bandId, p.y + height) };
}

// The sizes the session gives the elements the tools and the Insert menu make.
const INSERT_SIZES: Record<string, [number, number]> = {
  list: [360, 80], barcode: [220, 45], qrcode: [120, 120], staticText: [120, 20], field: [100, 20], image: [100, 80],
  rectangle: [150, 80], roundedRectangle: [150, 80], ellipse: [120, 80], frame: [280, 160],
};
export const insertSize = (type: string): [number, number] => INSERT_SIZES[type] ?? [100, 20];

// The next free place of the band for an inserted element: right of its last element, or on a
// new row, and clear of every other box.
export function insertPlace(report: any, bandId: string, width: number, height: number, g: Grid): Placed {
  const w = Math.min(width, pageMetrics(report?.page).contentWidth);
  return placeInBand(report, bandId, nextFreePlace(bandId, report?.elements ?? {}, pageMetrics(report?.page).contentWidth, w, height, g), w, height, g);
}

function boxOf(rects: Rect[]): Rect | null {
  if (!rects.length) return null;
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  return { x, y, width: Math.max(...rects.map((r) => r.x + r.width)) - x, height: Math.max(...rects.map((r) => r.y + r.height)) - y };
}

// Elements that move as one: those whose frame is not among them.
const tops = (els: any[]) => {
  const ids = new Set(els.map((e) => e?.id));
  return els.filter((e) => e && !ids.has(e.parentElementId));
};

// The offset to paste the copied elements with: 10, 10 when their box covers nothing there, else
// the box's free place; with the band grown to hold it. Copies the page did not see take 10, 10.
export function pasteOffset(report: any, bandId: string, copied: any[] | null): { dx: number; dy: number; band: any | null } {
  const b = boxOf(tops(copied ?? []).map(boundsOf));
  if (!b) return { dx: 10, dy: 10, band: null };
  const p = freePlace(bandBoxes(report, bandId), { x: b.x + 10, y: b.y + 10 }, b.width, b.height, pageMetrics(report?.page).contentWidth, NO_SNAP);
  return { dx: p.x - b.x, dy: p.y - b.y, band: bandGrownTo(report, bandId, p.y + b.height) };
}

// Pasted elements that still cover others (a clipboard filled before the page was loaded) moved
// together to their free place, with the band grown; null when they cover nothing.
export function settlePasted(report: any, bandId: string, added: string[]): { moved: any[]; band: any | null } | null {
  const els = tops(added.map((id) => report?.elements?.[id]));
  const b = boxOf(els.map(boundsOf));
  if (!b) return null;
  const p = freePlace(bandBoxes(report, bandId, added), b, b.width, b.height, pageMetrics(report?.page).contentWidth, NO_SNAP);
  if (p.x === b.x && p.y === b.y) return null;
  const moved = els.map((e) => ({ ...e, bounds: { ...e.bounds, x: boundsOf(e).x + p.x - b.x, y: boundsOf(e).y + p.y - b.y } }));
  return { moved, band: bandGrownTo(report, bandId, p.y + b.height) };
}
