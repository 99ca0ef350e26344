import { describe, expect, it } from "vitest";
import { bandOfSelection, keyResized, selectionWords, stepBand, stepElement } from "./keys";

const el = (id: string, bandId: string, x: number, y: number, extra: object = {}) =>
  ({ id, type: "staticText", name: id, bandId, bounds: { x, y, width: 100, height: 20 }, ...extra });
// Title with two labels; Detail with a frame (two children) and a field right of it; an empty summary.
const report = {
  bands: [
    { id: "t", type: "title", name: "Title", items: ["t2", "t1"] },
    { id: "d", type: "detail", name: "Detail", items: ["f", "c2", "c1", "city"] },
    { id: "s", type: "summary", name: "Summary", items: [] },
  ],
  elements: {
    t1: el("t1", "t", 0, 0), t2: el("t2", "t", 120, 0),
    f: el("f", "d", 0, 0, { type: "frame", name: "Box" }),
    c1: el("c1", "d", 0, 0, { parentElementId: "f" }), c2: el("c2", "d", 40, 0, { parentElementId: "f" }),
    city: el("city", "d", 200, 4, { type: "field" }),
  },
};
const sel = (bandId: string | null, elementIds: string[] = [], editingFrameId: string | null = null) => ({ bandId, elementIds, editingFrameId });

describe("moving the selection by keys", () => {
  it.each([
    // why: from nothing, Down starts at the first band and Up at the last
    [sel(null), 1, "t"], [sel(null), -1, "s"],
    [sel("t"), 1, "d"], [sel("d"), -1, "t"],
    // why: the ends stay where they are
    [sel("s"), 1, "s"], [sel("t"), -1, "t"],
    // why: from an element, the band next to the element's band
    [sel(null, ["city"]), 1, "s"], [sel(null, ["c1"]), -1, "t"],
  ] as const)("band from %j by %d: %s", (s, dir, want) => expect(stepBand(report, s, dir)).toBe(want));

  it.each([
    // why: reading order, not item order: t1 lies left of t2
    [sel("t"), 1, "t1"], [sel("t"), -1, "t2"], [sel(null, ["t1"]), 1, "t2"], [sel(null, ["t2"]), 1, "t2"],
    // why: a frame's children are not part of the band's level; entering the frame walks them
    [sel(null, ["f"]), 1, "city"], [sel(null, [], "f"), 1, "c1"], [sel(null, ["c1"], "f"), 1, "c2"], [sel(null, ["c2"]), -1, "c1"],
    // why: an empty band has nothing to select
    [sel("s"), 1, null], [sel(null), 1, null],
  ] as const)("element from %j by %d: %s", (s, dir, want) => expect(stepElement(report, s, dir)).toBe(want));

  it("the band the selection names: the band, else the last element's, else the edited frame's", () => {
    expect(bandOfSelection(report, sel("s", ["t1"]))).toBe("s");
    expect(bandOfSelection(report, sel(null, ["t1", "city"]))).toBe("d");
    expect(bandOfSelection(report, sel(null, [], "f"))).toBe("d");
    expect(bandOfSelection(report, sel("gone"))).toBeNull();
  });
});

describe("resizing by keys", () => {
  it.each([
    // why: grid steps with snapping, points without; never below the canvas's minimum sizes
    [el("a", "d", 0, 0), 1, 0, true, [108, 20]],
    [el("a", "d", 0, 0), -13, -3, true, [8, 8]],
    [el("a", "d", 0, 0), 0, 1, false, [100, 21]],
    [{ ...el("l", "d", 0, 0), type: "line", bounds: { x: 0, y: 0, width: 100, height: 2 } }, 0, -5, false, [100, 1]],
  ])("%j by %d, %d (snap %s)", (e, dw, dh, snap, [w, h]) => {
    const r = keyResized(e, dw, dh, { snap, size: 8 });
    expect([r.bounds.width, r.bounds.height, r.bounds.x, r.bounds.y]).toEqual([w, h, e.bounds.x, e.bounds.y]);
  });
});

describe("what is said of the selection", () => {
  it.each([
    [sel("s"), "Band Summary"],
    [sel(null, ["city"]), "Text Field city in Detail, x 200, y 4, 100 × 20"],
    [sel(null, ["c2"], "f"), "Label c2 in Detail, inside frame Box, x 40, y 0, 100 × 20"],
    [sel(null, [], "f"), "Inside frame Box in Detail, nothing selected"],
    [sel(null, ["t1", "t2"]), "2 elements selected in Title"],
    [sel(null), "Nothing selected"],
  ])("%j", (s, words) => expect(selectionWords(report, s)).toBe(words));
});
