import { describe, expect, it } from "vitest";
import { followTableWidth } from "./tableWidth";

const table = (width: number, widths: number[]) => ({
  id: "t", type: "table", bounds: { x: 0, y: 0, width, height: 40 },
  columns: widths.map((w, i) => ({ id: "c" + i, header: "H" + i, width: w })),
});
const widthsOf = (el: any) => el.columns.map((c: any) => c.width);

describe("a table's width and its columns", () => {
  it.each<[string, number[], number, number[]]>([
    ["three equal columns follow the table down", [100, 100, 100], 270, [90, 90, 90]],
    ["unequal columns keep their proportions in whole points; the rest goes to the last", [100, 0, 50], 200, [86, 69, 45]],
    ["a column that would pass below the floor keeps it", [200, 25], 100, [80, 20]],
    ["columns that still fit are left alone", [100, 100], 250, [100, 100]],
  ])("%s", (_, widths, to, want) => {
    const before = table(widths.reduce((s, w) => s + (w || 80), 0) + 50, widths);
    const after = followTableWidth(before, { ...before, bounds: { ...before.bounds, width: to } });
    expect(widthsOf(after)).toEqual(want);
    expect(widthsOf(after).reduce((s: number, w: number) => s + w, 0)).toBeLessThanOrEqual(to);
  });

  it("refuses a width below its columns' floor, saying so", () => {
    const before = table(300, [100, 100, 100]);
    expect(() => followTableWidth(before, { ...before, bounds: { ...before.bounds, width: 50 } }))
      .toThrow("The table's 3 columns need at least 60 points; it cannot be 50 points wide");
  });

  it("leaves a wider table, an unchanged width and other kinds as they are", () => {
    const before = table(300, [100, 100, 100]);
    for (const after of [{ ...before, bounds: { ...before.bounds, width: 400 } }, { ...before, name: "T" }, { ...before, type: "list", bounds: { ...before.bounds, width: 10 } }]) {
      expect(followTableWidth(before, after)).toBe(after);
    }
    const fresh = { ...table(240, [80, 80, 80]) };
    expect(followTableWidth(undefined, fresh)).toBe(fresh);
  });
});
