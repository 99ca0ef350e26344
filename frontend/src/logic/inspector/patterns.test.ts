import { describe, expect, it } from "vitest";
import { patternFault, patternKindOf, type PatternKind } from "./patterns";

describe("format patterns", () => {
  it("are read as the library's formats read them", () => {
    const cases: [string, PatternKind, boolean][] = [
      ["#,##0.00", "number", true], ["0.0.0", "number", false], ["0.0.0", "either", true], ["'x", "either", false],
      ["##0'%'", "number", true], ["#,##0 EUR", "number", true], ["#.#0", "number", false], ["0.00E0", "number", true],
      ["0E", "number", false], ["#,##0;(#,##0)", "number", true], ["yyyy-MM-dd", "date", true], ["yyyy-MM-dd'", "date", false],
      ["dd 'de' MMMM", "date", true], ["yyyy-bb", "date", false], ["", "number", true],
    ];
    for (const [pattern, kind, ok] of cases) expect([pattern, patternFault(pattern, kind) === ""]).toEqual([pattern, ok]);
    expect(patternFault("0.0.0", "number")).toBe("Multiple decimal separators");
  });

  it("take their kind from the field or calculated field shown", () => {
    const report = { fields: [{ name: "qty", class: "java.lang.Integer" }, { name: "day", class: "java.sql.Timestamp" }, { name: "city", class: "java.lang.String" }], calculatedFields: [{ name: "total", type: "Decimal" }] };
    expect(["qty", "day", "city", "total", "", "nope"].map((n) => patternKindOf(report, n))).toEqual(["number", "date", "either", "number", "either", "either"]);
  });
});
