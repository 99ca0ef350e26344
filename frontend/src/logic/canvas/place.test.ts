import { describe, expect, it } from "vitest";
import { freePlace, insertPlace, pasteOffset, placeInBand, settlePasted } from "./place";

const NO_SNAP = { snap: false, size: 0 };
const rect = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
const el = (id: string, band: string, x: number, y: number, width: number, height: number, extra: object = {}) =>
  ({ id, bandId: band, bounds: { x, y, width, height }, ...extra });
// A4 with margins of 20: 555 points of printable width.
const report = (height: number, ...els: any[]) => ({
  page: { width: 595, height: 842, marginTop: 20, marginBottom: 20, marginLeft: 20, marginRight: 20 },
  bands: [{ id: "d", type: "summary", height, items: els.map((e) => e.id) }],
  elements: Object.fromEntries(els.map((e) => [e.id, e])),
});

describe("the free place", () => {
  const table = rect(0, 10, 270, 40);
  it.each<[string, any[], { x: number; y: number }, number, any, { x: number; y: number }]>([
    ["a free place is kept", [table], { x: 280, y: 10 }, 200, NO_SNAP, { x: 280, y: 10 }],
    ["a click on the table goes beside it", [table], { x: 100, y: 20 }, 200, NO_SNAP, { x: 278, y: 20 }],
    ["beside, snapped up to the grid so it stays clear", [table], { x: 100, y: 20 }, 200, { snap: true, size: 8 }, { x: 280, y: 24 }],
    ["a click near the right edge stays inside the printable width", [table], { x: 300, y: 0 }, 280, NO_SNAP, { x: 275, y: 0 }],
    ["no room beside: below everything, at the asked x", [table], { x: 300, y: 0 }, 420, NO_SNAP, { x: 135, y: 58 }],
    ["beside what it meets, and beside the next one too", [table, rect(300, 60, 40, 30)], { x: 0, y: 30 }, 200, NO_SNAP, { x: 348, y: 30 }],
    ["a row with no gap wide enough: below the lowest box", [table, rect(300, 60, 100, 30)], { x: 0, y: 30 }, 200, NO_SNAP, { x: 0, y: 98 }],
    ["wider than the page: below, at the left", [table], { x: 40, y: 0 }, 600, NO_SNAP, { x: 0, y: 58 }],
  ])("%s", (_, others, at, width, g, want) => expect(freePlace(others, at, width, 40, 555, g)).toEqual(want));

  it("a new row under the last element does not land on a taller one beside it", () => {
    // A chart and a field on its right: the next row under the field still lies on the chart.
    const r = report(190, el("chart", "d", 0, 0, 280, 180), el("f", "d", 300, 0, 100, 20));
    expect(insertPlace(r, "d", 300, 20, NO_SNAP)).toMatchObject({ x: 0, y: 188, band: { id: "d", height: 208 } });
  });

  it("a wizard's element asked for on top of a chart goes below it, the band grown; frame children are the frame's", () => {
    const r = report(200, el("chart", "d", 0, 0, 280, 180), el("kid", "d", 10, 300, 40, 40, { parentElementId: "chart" }));
    expect(placeInBand(r, "d", { x: 100, y: 50 }, 360, 140, NO_SNAP)).toEqual({ x: 100, y: 188, band: expect.objectContaining({ height: 328 }) });
    // Inside an edited frame its children count, in the frame's coordinates; the band is not grown.
    const frame = el("fr", "d", 100, 20, 200, 100, { type: "frame" });
    const inFrame = report(200, frame, el("c", "d", 0, 0, 120, 30, { parentElementId: "fr" }));
    expect(placeInBand(inFrame, "d", { x: 110, y: 25 }, 60, 20, NO_SNAP, frame)).toEqual({ x: 228, y: 25, band: null });
  });

  it("refuses to grow a band past the page", () => {
    const r = report(700, el("chart", "d", 0, 0, 555, 700));
    expect(() => placeInBand(r, "d", { x: 0, y: 0 }, 280, 180, NO_SNAP)).toThrow(/no room below the Summary band/);
  });
});

describe("pasting", () => {
  const a = el("a", "d", 0, 0, 100, 20);
  const child = el("c", "d", 5, 5, 10, 10, { parentElementId: "a" });
  it.each<[string, any, any[] | null, { dx: number; dy: number }]>([
    ["a copy beside its original, frame children moving with their frame", report(100, a, child), [a, child], { dx: 108, dy: 10 }],
    ["a cut element 10, 10 from where it was", report(100), [a], { dx: 10, dy: 10 }],
    ["a clipboard the page did not see", report(100, a), null, { dx: 10, dy: 10 }],
  ])("%s", (_, r, copied, want) => expect(pasteOffset(r, "d", copied)).toMatchObject({ ...want, band: null }));

  it("moves pasted elements off what they cover, keeping their layout", () => {
    const r = report(100, a, el("p", "d", 10, 10, 100, 20), el("q", "d", 10, 40, 50, 20));
    const settled = settlePasted(r, "d", ["p", "q"]);
    expect(settled?.moved.map((e) => [e.id, e.bounds.x, e.bounds.y])).toEqual([["p", 108, 10], ["q", 108, 40]]);
    expect(settlePasted(report(100, a, el("p", "d", 200, 10, 100, 20)), "d", ["p"])).toBeNull();
  });
});
