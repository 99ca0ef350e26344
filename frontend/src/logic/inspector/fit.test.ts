import { describe, expect, it } from "vitest";
import { bandFitRefusal, elementFitRefusal } from "./fit";

// A4 with margins of 20: 802 points for the bands.
const report = (extra: object = {}) => ({
  page: { width: 595, height: 842, marginTop: 20, marginBottom: 20, marginLeft: 20, marginRight: 20 },
  bands: [
    { id: "ph", type: "pageHeader", name: "Page Header", height: 40 },
    { id: "d", type: "detail", name: "Detail", height: 40 },
    { id: "pf", type: "pageFooter", name: "", height: 30 },
    { id: "s", type: "summary", name: "Summary", height: 100 },
  ],
  groups: [],
  ...extra,
});
const field = { id: "e", type: "field", name: "Total", bandId: "d", bounds: { x: 0, y: 10, width: 100, height: 20 } };

describe("sizes the inspector refuses as Preview does", () => {
  it.each<[string, any, any, string]>([
    ["a Y past the band", field, { ...field.bounds, y: 30 }, "Text field \"Total\" in the Detail band: its bottom 50 passes its band's height 40"],
    ["a height past the band, in whole points", field, { ...field.bounds, height: 31.2 },
      "Text field \"Total\" in the Detail band: its bottom 41 passes its band's height 40"],
    ["a Y above the band", field, { ...field.bounds, y: -4 }, "Text field \"Total\" in the Detail band: negative position 0, -4"],
    ["a height whose whole points end on the band's edge", field, { ...field.bounds, height: 30.9 }, ""],
    ["a Y that ends on the band's edge", field, { ...field.bounds, y: 20 }, ""],
    ["moving up an element already past the band", { ...field, bounds: { ...field.bounds, y: 50 } }, { ...field.bounds, y: 45 }, ""],
    ["a frame's child", { ...field, parentElementId: "f" }, { ...field.bounds, y: 300 }, ""],
  ])("%s", (_, el, bounds, want) => expect(elementFitRefusal(report(), el, bounds)).toBe(want));

  it.each<[string, any, string, number, string]>([
    ["a detail band past the page", report(), "d", 800,
      "bands detail 800, page header 40, page footer 30 and margins 40 exceed the page height 842"],
    ["the summary alone", report(), "s", 803, "bands summary 803 and margins 40 exceed the page height 842"],
    ["the summary with the page header and footer", report({ summaryWithPageHeaderAndFooter: true }), "s", 740,
      "bands page header 40, summary 740, page footer 30 and margins 40 exceed the page height 842"],
    ["a band that still fits", report(), "d", 732, ""],
    ["a lower band, though the page is already passed", report({ bands: [{ id: "d", type: "detail", height: 900 }] }), "d", 850, ""],
  ])("%s", (_, r, id, height, want) => expect(bandFitRefusal(r, r.bands.find((b: any) => b.id === id), height)).toBe(want));
});
