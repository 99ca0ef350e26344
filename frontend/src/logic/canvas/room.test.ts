import { describe, expect, it } from "vitest";
import { bandGrownTo, bandRoom, noRoomError } from "./room";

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
});
