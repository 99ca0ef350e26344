import { describe, expect, it } from "vitest";
import { bandGrownTo, bandRoom, insertPlace, noRoomError } from "./room";
import { freePlace } from "./wizardPlace";

// A4: 842 high with margins of 20, so 802 points for the bands.
const report = (bands: any[], extra: object = {}) => ({
  page: { width: 595, height: 842, marginTop: 20, marginBottom: 20, marginLeft: 20, marginRight: 20 },
  bands, elements: {}, ...extra,
});
const band = (id: string, type: string, height: number) => ({ id, type, height, items: [] });
const frame = [band("ph", "pageHeader", 40), band("ch", "columnHeader", 20), band("pf", "pageFooter", 30)];

describe("room on the page", () => {
  it.each<[string, any, string, number]>([
    ["a detail band shares the page with the page frame", report([...frame, band("d", "detail", 20)]), "d", 712],
    ["the summary stands alone", report([...frame, band("s", "summary", 760)]), "s", 802],
    ["the summary with the page header and footer", report([...frame, band("s", "summary", 100)], { summaryWithPageHeaderAndFooter: true }), "s", 732],
    ["a page footer leaves room for the tallest body band", report([...frame, band("t", "title", 300), band("d", "detail", 100)]), "pf", 442],
    ["no page: no limit", { bands: [band("d", "detail", 20)] }, "d", Infinity],
  ])("%s", (_, r, id, want) => expect(bandRoom(r, id)).toBe(want));

  it("refuses a band past the page, naming the band", () => {
    const r = report([band("s", "summary", 760)]);
    expect(noRoomError(r, "s", 802)).toBe("");
    expect(noRoomError(r, "s", 828)).toBe("the page has no room below the Summary band: it can be at most 802 points high and would need 828");
    expect(() => bandGrownTo(r, "s", 1060)).toThrow(/no room below the Summary band/);
    expect(bandGrownTo(r, "s", 700)).toBeNull();
    expect(bandGrownTo(r, "s", 790.2)).toMatchObject({ id: "s", height: 791 });
  });

  it("an insert takes the next free place and grows the band to hold it", () => {
    const r = { ...report([band("pf", "pageFooter", 30)]), elements: { a: { id: "a", bandId: "pf", bounds: { x: 0, y: 0, width: 500, height: 20 } } } };
    expect(insertPlace(r, "pf", 100, 20, { snap: false, size: 0 })).toMatchObject({ x: 0, y: 28, band: { id: "pf", height: 48 } });
    expect(insertPlace(r, "pf", 40, 20, { snap: false, size: 0 })).toMatchObject({ x: 508, y: 0, band: null });
  });

  // A 555-point printable width with a table at the left of the detail band.
  const withTable = (more: Record<string, any> = {}) => ({
    ...report([band("d", "detail", 100)]),
    elements: { t: { id: "t", bandId: "d", bounds: { x: 0, y: 10, width: 270, height: 40 } }, ...more },
  });
  it.each<[string, any, { x: number; y: number }, number, { x: number; y: number }]>([
    ["a free place is kept", withTable(), { x: 280, y: 10 }, 200, { x: 280, y: 10 }],
    ["a click on the table goes beside it", withTable(), { x: 100, y: 20 }, 200, { x: 278, y: 20 }],
    ["a click near the right edge stays inside the printable width", withTable(), { x: 300, y: 0 }, 280, { x: 275, y: 0 }],
    ["no room beside: below everything in the band", withTable(), { x: 300, y: 0 }, 420, { x: 135, y: 58 }],
    ["beside but taken: below", withTable({ n: { id: "n", bandId: "d", bounds: { x: 300, y: 60, width: 40, height: 30 } } }), { x: 0, y: 30 }, 200, { x: 0, y: 98 }],
    ["frame children are the frame's", withTable({ c: { id: "c", bandId: "d", parentElementId: "t", bounds: { x: 300, y: 0, width: 40, height: 30 } } }), { x: 300, y: 0 }, 100, { x: 300, y: 0 }],
  ])("a wizard's element: %s", (_, r, at, width, want) => expect(freePlace(r, "d", at, width, 40)).toEqual(want));
});
