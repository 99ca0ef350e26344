import { describe, expect, it } from "vitest";
import {
  alignedElements, drawnBounds, fitWidthZoom, gridFromInput, marqueeOutcome, movedBounds, nextFreePlace,
  pageLabel, passedThreshold, reparentMoved, resizedBounds, zoomChoices,
} from "./geometry";
import {
  bandLook, borderOf, chartSummary, FAINT_OUTLINE, codeDisplayText, crosstabGrid, elementDisplayText, fillOf, frequencyColumns, gridColour,
  lineStyle, opacityOf, subreportLines,
} from "./drawing";
import { imageLabel, imageSourceText } from "../imagePreview";
import { imageSource } from "../inspector/media";

const grid8 = { snap: true, size: 8 };
const el = (id: string, x: number, y: number, w: number, h: number, extra: object = {}) =>
  ({ id, type: "rectangle", bandId: "b1", visible: true, bounds: { x, y, width: w, height: h }, ...extra });

describe("gestures", () => {
  it.each([
    [0.4, 0, false],
    [0, -0.4, false],
    [0.6, 0, true],
    [0, -0.5, true],
  ])("a movement of %s, %s starts a gesture: %s", (dx, dy, starts) => {
    expect(passedThreshold(dx, dy)).toBe(starts);
  });

  it("a 0.6 move on grid 8 snaps back to where it was; x never goes below 0", () => {
    expect(movedBounds({ x: 16, y: 8, width: 50, height: 20 }, 0.6, 0, grid8)).toMatchObject({ x: 16, y: 8 });
    expect(movedBounds({ x: 4, y: 4, width: 50, height: 20 }, -30, -30, grid8)).toMatchObject({ x: 0, y: 0 });
  });

  it.each([
    // why: a tiny line drag becomes the default line
    ["line", { x: 10, y: 10 }, { x: 12, y: 12 }, { x: 10, y: 10, width: 100, height: 2 }],
    // why: taller than wide makes a vertical line
    ["line", { x: 10, y: 10 }, { x: 20, y: 40 }, { x: 10, y: 10, width: 2, height: 30 }],
    ["line", { x: 50, y: 10 }, { x: 10, y: 15 }, { x: 10, y: 10, width: 40, height: 2 }],
    // why: other shapes are at least 8 by 8, dragged in any direction
    ["rectangle", { x: 30, y: 30 }, { x: 27, y: 10 }, { x: 27, y: 10, width: 8, height: 20 }],
  ])("drawing a %s from %o to %o", (tool, a, b, want) => {
    expect(drawnBounds(tool, a, b)).toEqual(want);
  });

  it.each([
    // why: w past the right edge stops at 8 with the right edge fixed
    ["w", 200, 0, false, { x: 92, y: 10, width: 8, height: 40 }],
    ["n", 0, 100, false, { x: 50, y: 42, width: 50, height: 8 }],
    ["se", 10, 5, false, { x: 50, y: 10, width: 60, height: 45 }],
    // why: a line keeps its height unsnapped, down to 1
    ["s", 0, -39.5, true, { x: 50, y: 10, width: 50, height: 1 }],
  ])("resize with %s by %s, %s", (handle, dx, dy, line, want) => {
    expect(resizedBounds({ x: 50, y: 10, width: 50, height: 40 }, handle as any, dx, dy, { snap: false, size: 8 }, line)).toEqual(want);
  });

  it("the w handle past the edge with snapping still leaves width 8", () => {
    expect(resizedBounds({ x: 48, y: 8, width: 48, height: 16 }, "w", 500, 0, grid8, false)).toMatchObject({ x: 88, width: 8 });
  });
});

describe("marquee", () => {
  const elements = { a: el("a", 0, 0, 20, 20), b: el("b", 40, 0, 20, 20), c: el("c", 10, 10, 5, 5, { parentElementId: "b" }) };
  const ids = ["a", "b", "c"];
  it.each([
    ["1 by 1 selects the band", { x: 5, y: 5 }, { x: 6, y: 6 }, false, ["x"], { kind: "band" }],
    ["1 by 1 with Ctrl changes nothing", { x: 5, y: 5 }, { x: 6, y: 6 }, true, ["x"], { kind: "none" }],
    // why: touching edges do not count, the child is hit at its page position
    ["touching is no hit", { x: 20, y: 0 }, { x: 40, y: 30 }, false, [], { kind: "band" }],
    ["hits by absolute bounds", { x: 45, y: 8 }, { x: 60, y: 30 }, false, [], { kind: "select", ids: ["b", "c"] }],
    ["additive keeps the old selection without repeats", { x: 0, y: 0 }, { x: 30, y: 30 }, true, ["b", "a"], { kind: "select", ids: ["b", "a"] }],
  ])("%s", (_why, a, b, additive, selected, want) => {
    expect(marqueeOutcome(a, b, additive, ids, elements, selected)).toEqual(want);
  });
});

describe("re-parenting at the end of a move", () => {
  const report = (elements: Record<string, any>) => ({
    bands: [
      { id: "b1", items: Object.values(elements).filter((e: any) => e.bandId === "b1").map((e: any) => e.id) },
      { id: "b2", items: Object.values(elements).filter((e: any) => e.bandId === "b2").map((e: any) => e.id) },
    ],
    elements,
  });
  const frame = (id: string, band: string, x: number, y: number, extra: object = {}) =>
    el(id, x, y, 100, 100, { type: "frame", bandId: band, ...extra });

  it("enters the topmost visible frame at the same page position, and leaves it again", () => {
    const elements = { f: frame("f", "b1", 100, 50), hidden: frame("hidden", "b1", 100, 50, { visible: false }), e: el("e", 120, 60, 20, 20) };
    const [inside] = reparentMoved([elements.e], report(elements));
    expect(inside).toMatchObject({ parentElementId: "f", bounds: { x: 20, y: 10 } });
    const moved = { ...inside, bounds: { ...inside.bounds, x: 150 } };
    const [out] = reparentMoved([moved], report({ ...elements, e: inside }));
    expect(out.parentElementId).toBeUndefined();
    expect(out.bounds).toMatchObject({ x: 250, y: 60 });
  });

  it("takes each element's candidates from its own band", () => {
    // Both frames cover the same spot; each element may only enter the frame of its own band.
    const elements = {
      f1: frame("f1", "b1", 0, 0), f2: frame("f2", "b2", 0, 0),
      a: el("a", 10, 10, 10, 10), b: el("b", 10, 10, 10, 10, { bandId: "b2" }),
    };
    const out = reparentMoved([elements.a, elements.b], report(elements));
    expect(out.map((e) => e.parentElementId)).toEqual(["f1", "f2"]);
  });

  it("never drops a frame into its own descendant", () => {
    const elements = { outer: frame("outer", "b1", 0, 0), inner: frame("inner", "b1", 10, 10, { parentElementId: "outer" }) };
    const moved = { ...elements.outer, bounds: { ...elements.outer.bounds, x: 5 } };
    expect(reparentMoved([moved], report(elements))[0].parentElementId).toBeUndefined();
  });
});

describe("placement", () => {
  it.each([
    ["sameWidth from a 5 wide first", "sameWidth", [el("a", 0, 0, 5, 10), el("b", 10, 0, 30, 10), el("c", 20, 0, 50, 10)], (r: any[]) => r.map((e) => e.bounds.width), [8, 8, 8]],
    ["right edges meet", "right", [el("a", 0, 0, 10, 10), el("b", 50, 0, 30, 10)], (r: any[]) => r.map((e) => e.bounds.x), [70, 50]],
    ["centerV", "centerV", [el("a", 0, 0, 10, 10), el("b", 0, 30, 10, 30)], (r: any[]) => r.map((e) => e.bounds.y), [25, 15]],
    ["a line keeps a thin height", "sameHeight", [el("a", 0, 0, 10, 2), el("b", 0, 30, 10, 30, { type: "line" })], (r: any[]) => r.map((e) => e.bounds.height), [8, 2]],
  ])("%s", (_why, op, sel, pick, want) => {
    expect(pick(alignedElements(sel, op as any))).toEqual(want);
  });

  it.each([
    ["empty band", {}, 160, { x: 0, y: 0 }],
    ["right of the last one when it fits", { a: el("a", 0, 0, 100, 20), b: el("b", 300, 0, 100, 20) }, 160, { x: 408, y: 0 }],
    ["a new row 8 below when it does not", { a: el("a", 300, 0, 200, 20) }, 160, { x: 0, y: 28 }],
  ])("next free place: %s", (_why, elements, width, want) => {
    expect(nextFreePlace("b1", elements, 572, width, 20)).toEqual(want);
  });

  it.each([
    [{ width: 595.5, height: 841 }, "A4 Portrait"],
    [{ width: 792, height: 612, orientation: "Landscape" }, "Letter Landscape"],
    [{ width: 600, height: 800 }, "600 × 800 Portrait"],
  ])("page %o reads %s", (page, label) => expect(pageLabel(page)).toBe(label));

  it.each([["100", 64], ["1", 2], ["", 8], ["0", 8], ["12", 12]])("grid field %s gives %s", (text, g) =>
    expect(gridFromInput(text)).toBe(g));

  it("Fit Width and the zoom list", () => {
    expect(fitWidthZoom(840, 612)).toBeCloseTo(1.176, 3);
    expect(fitWidthZoom(null, 612)).toBe(1);
    expect(fitWidthZoom(5000, undefined)).toBe(2);
    expect(zoomChoices(1.1)).toContain(1.1);
    expect(zoomChoices(1)).toHaveLength(6);
  });
});

describe("drawing", () => {
  it.each([
    ["half alpha fills opaque", { type: "rectangle", backgroundColor: "#FF000080" }, "#FF0000"],
    ["alpha 00 is unfilled", { type: "rectangle", backgroundColor: "#FF000000" }, ""],
    ["fill off wins over a colour", { type: "staticText", backgroundColor: "#FF0000", fillEnabled: false }, ""],
    ["an unfilled image gets its grey", { type: "image", backgroundColor: "#FFFFFF00" }, "#F1F3F4"],
  ])("fill: %s", (_why, e, want) => expect(fillOf(e)).toBe(want));

  it.each([
    [{ type: "staticText", border: { width: 2, style: "solid", color: "#f00" } }, 2, "4px solid #f00"],
    [{ type: "barcode", border: { width: 0, style: "none" } }, 1, "1px dashed #9aa0a6"],
    [{ type: "subreport" }, 1, "1px dashed #5B8DEF"],
    [{ type: "field" }, 1, FAINT_OUTLINE],
    [{ type: "chart" }, 1, FAINT_OUTLINE],
  ])("border of %o at zoom %s", (e, z, want) => expect(borderOf(e, z)).toBe(want));

  it("lines: direction from the box; hidden elements are faint", () => {
    expect(lineStyle({ bounds: { width: 100, height: 100 } }, 1).horizontal).toBe(true);
    expect(lineStyle({ bounds: { width: 2, height: 50 }, direction: "vertical" }, 1).horizontal).toBe(false);
    expect(opacityOf({ visible: false, opacity: 0.8 })).toBe(0.35);
    expect(opacityOf({ visible: true, opacity: 0 })).toBe(1);
  });

  it.each([
    ["30-character quoted literal", { type: "barcode", expression: '"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"' }, "ABCDEFGHIJKLMNOPQR…"],
    ["bound literal", { type: "barcode", binding: { type: "literal", literal: "B".repeat(30) } }, "B".repeat(18) + "…"],
    ["empty QR code", { type: "qrcode", expression: '""' }, "QR Code"],
    ["short quoted", { type: "barcode", expression: '"12345"' }, "12345"],
    ["field", { type: "barcode", expression: "$F{code}" }, "code"],
  ])("code text: %s", (_why, e, want) => expect(codeDisplayText(e)).toBe(want));

  it.each([
    [{ type: "staticText", text: "" }, "Label"],
    [{ type: "field", binding: { type: "parameter", parameter: "city" } }, "city"],
    [{ type: "field", expression: "$V{total}" }, "total"],
    [{ type: "field", text: "$F{x} + 1" }, "<Field>"],
    [{ type: "map", name: "" }, "map"],
    [{ type: "field", binding: { type: "" }, text: "Page n of m", expression: '"Page " + $V{MASTER_CURRENT_PAGE} + " of " + $V{MASTER_TOTAL_PAGES}' }, "Page 1 of 1"],
    [{ type: "field", binding: { type: "" }, text: "Total", expression: '"Total " + $V{PAGE_COUNT}' }, "Total 1"],
    [{ type: "field", binding: { type: "" }, text: "Sum", expression: '"a+b" + $V{PAGE_NUMBER}' }, "Sum"],
  ])("display text of %o", (e, want) => expect(elementDisplayText(e)).toBe(want));

  it.each([
    [undefined, "#e5e7eb"], ["#FFFFFF", "#e5e7eb"], ["#1F3A5F", "rgba(255, 255, 255, 0.12)"], ["#000000FF", "rgba(255, 255, 255, 0.12)"],
    ["rgba(200, 220, 238, 0.35)", "#e5e7eb"],
  ])("the grid over %s is %s", (fill, want) => expect(gridColour(fill)).toBe(want));

  it("crosstab: at most four header cells after the corner; grand total cells", () => {
    const g = crosstabGrid({ crosstabColumnGroups: [1, 2, 3, 4, 5].map((i) => ({ name: "c" + i })), crosstabRowGroups: [{ field: "region" }] });
    expect(g[0].map((c) => c.text)).toEqual(["Crosstab", "c1", "c2", "c3", "c4"]);
    expect(g.map((r) => r[0].text)).toEqual(["Crosstab", "region", "Grand Total"]);
    expect(g[2][0]).toMatchObject({ background: "#1F4E9A", color: "#fff" });
  });

  it.each([
    ["Grand Total", "Razem", "Razem"], ["", "Razem", "Razem"], ["Ogółem", "Razem", "Ogółem"], ["Grand Total", "region Total", "Grand Total"],
  ])("crosstab: grand total label %j with the group's %j shows %j, as it prints", (grand, group, shown) => {
    const g = crosstabGrid({ crosstabGrandTotalLabel: grand, crosstabRowGroups: [{ field: "region", totalLabel: group }] });
    expect(g[g.length - 1][0].text).toBe(shown);
  });

  it.each([
    [{}, ["Category", "Count", "%"]],
    [{ frequencyShowPercent: false, frequencyShowBar: true, title: "Odour" }, ["Odour", "Count", "Bar"]],
    [{ frequencyShowCount: false, frequencyShowPercent: true, categoryExpression: "$F{o}" }, ["$F{o}", "%"]],
    [{ frequencyShowRunningTotal: true }, ["Category", "Count", "%", "Running", "Running %"]],
    [{ frequencyShowRunningTotal: true, frequencyShowPercent: false }, ["Category", "Count", "Running"]],
  ])("frequency table columns of %o", (e, want) => expect(frequencyColumns(e)).toEqual(want));

  it("subreport and chart lines", () => {
    expect(subreportLines({ subreportReportKey: "orders", subreportParameters: [{}, {}] })).toEqual(["orders", "reports/orders.jasper", "2 parameters"]);
    expect(subreportLines({ subreportParameters: [{}] })[2]).toBe("1 parameter");
    const c = chartSummary({ chartType: "bar", series: [{ name: "A" }, { valueExpression: "$F{b}", chartType: "line", secondaryAxis: true }] });
    expect(c).toMatchObject({ typeLine: "bar + overlay", summary: "A (bar), $F{b} (line²)", background: "transparent" });
    expect(chartSummary({ categoryExpression: "$F{c}", backgroundColor: "#112233FF" })).toMatchObject({ summary: "$F{c} → …", background: "#112233" });
  });

  it("band colours come from the previewed theme unless the band refuses it", () => {
    const theme = { bands: { detail: { background: " #1E1E1E ", borderColor: "#333", borderWidth: 1 }, pageFooter: { background: "#aaa" } } };
    expect(bandLook({ type: "detail", backgroundColor: "#FFFFFF" }, theme).background).toBe("#1E1E1E");
    expect(bandLook({ type: "columnFooter" }, theme).background).toBe("#aaa");
    expect(bandLook({ type: "detail", backgroundColor: "#FF000080", useThemeBackground: false }, theme).background).toBe("#FF0000");
    expect(bandLook({ type: "groupColumnHeader", backgroundColor: "#FFFFFF00" }, null).background).toBe("rgba(200, 220, 238, 0.35)");
  });
});

describe("image preview lookup", () => {
  const report = { parameters: [{ name: "logo", defaultValue: " images/logo.png " }, { name: "n", defaultValue: "42" }] };
  it.each([
    ["expression names a parameter, none bound", { expression: "$P{logo}" }, "Parameter", "", "Parameter"],
    ["bound parameter with a picture path", { binding: { type: "parameter", parameter: "logo" } }, "Parameter", "images/logo.png", "$P{logo}"],
    ["bound parameter that is no path", { binding: { type: "parameter", parameter: "n" } }, "Parameter", "", "$P{n}"],
    ["web literal", { binding: { type: "literal", literal: "HTTPS://x.test/a.png" } }, "URL", "HTTPS://x.test/a.png", "HTTPS://x.test/a.png"],
    ["quoted path with escaped quote", { expression: '"img/a\\"b.png"' }, "Static", 'img/a"b.png', 'a"b.png'],
    ["long expression", { expression: "$P{base} + \"/pictures/\" + $F{name}" }, "Expression", "", "$P{base} + \"/pictures/\" + $F…"],
    ["database", { imageSource: "Database" }, "Database", "", "Image Field"],
  ])("%s", (_why, e, source, text, label) => {
    expect(imageSource(e)).toBe(source);
    expect(imageSourceText(e, report)).toBe(text);
    expect(imageLabel(e, report)).toBe(label);
  });
});
