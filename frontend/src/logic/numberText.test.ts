import { describe, expect, it } from "vitest";
import { cellText, shortestNumber } from "./numberText";

describe("numbers as shown", () => {
  it.each<[unknown, string]>([
    [25733.100000000002, "25733.1"],
    [0.1 + 0.2, "0.3"],
    [388.96, "388.96"],
    [1 / 3, "0.333333333333333"],
    [123456789012345680000, "123456789012345680000"],
    [1e-7, "1e-7"],
    [-2.5, "-2.5"],
    [42, "42"],
    ["388.96000", "388.96000"],
    [null, ""],
  ])("%s shows as %s", (v, want) => expect(cellText(v)).toBe(want));

  it("reads back as the number shown", () => {
    for (const v of [25733.1, 0.3, 1234567.891, 1e21, 5e-324]) expect(Number(shortestNumber(v))).toBe(v);
  });
});
