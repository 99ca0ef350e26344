import { boundsOf, pageMetrics, type Point, type Rect } from "./geometry";

const GAP = 8;
const meets = (a: Rect, b: Rect) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// Where a wizard's element of that size goes when asked for `at`: there when it meets nothing in
// the band; else beside what it meets, when it fits the printable width there; else below
// everything in the band. The x keeps the element inside the printable width.
export function freePlace(report: any, bandId: string, at: Point, width: number, height: number): Point {
  const contentWidth = pageMetrics(report?.page).contentWidth;
  const others = Object.values<any>(report?.elements ?? {}).filter((e) => e?.bandId === bandId && !e.parentElementId).map(boundsOf);
  const x = Math.max(0, Math.min(at.x, contentWidth - width));
  const box = (px: number, py: number): Rect => ({ x: px, y: py, width, height });
  const met = others.filter((o) => meets(box(x, at.y), o));
  if (!met.length) return { x, y: at.y };
  const beside = Math.max(...met.map((o) => o.x + o.width)) + GAP;
  if (beside + width <= contentWidth + 0.5 && !others.some((o) => meets(box(beside, at.y), o))) return { x: beside, y: at.y };
  return { x, y: Math.max(...others.map((o) => o.y + o.height)) + GAP };
}
