import { describe, expect, it } from "vitest";
import { printedColumnWidths } from "./tableWidth";

const table = (width: number, widths: number[]) => ({
  type: "table", bounds: { x: 0, y: 0, width, height: 40 }, columns: widths.map((w, i) => ({ id: "c" + i, width: w })),
});

describe("the widths a table's columns print at", () => {
  it.each<[string, number, number[], number[]]>([
    ["narrowed: the columns follow in proportion", 270, [100, 100, 100], [90, 90, 90]],
    ["an unset column counts 80", 115, [100, 0, 50], [50, 40, 25]],
    ["columns that fit keep their widths", 400, [100, 0, 50], [100, 80, 50]],
    ["a table without a width keeps them too", 0, [100, 100], [100, 100]],
  ])("%s", (_, width, widths, want) => expect(printedColumnWidths(table(width, widths))).toEqual(want));
});
