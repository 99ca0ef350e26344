import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../bridge/transport";
import { scriptedBridge } from "../test/scripted";
import { makeStore } from "./store";

afterEach(() => setTransport(null));

const flags = { CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false };
const box = (id: string, band: string, x: number, y: number, w = 100, h = 20, extra: object = {}) =>
  ({ id, type: "staticText", bandId: band, visible: true, bounds: { x, y, width: w, height: h }, ...extra });
const reportWith = (elements: Record<string, any>) => ({
  name: "R",
  page: { width: 612, height: 792, marginLeft: 20, marginRight: 20 },
  bands: [
    { id: "d", type: "detail", height: 100, items: Object.keys(elements).filter((k) => elements[k].bandId === "d") },
    { id: "pf", type: "pageFooter", height: 40, items: Object.keys(elements).filter((k) => elements[k].bandId === "pf") },
  ],
  elements,
});

describe("canvas actions", () => {
  it("Page X of Y with no band selected goes right of the page footer's last element, or on a new row", async () => {
    const added: any[] = [];
    const grown: any[] = [];
    scriptedBridge({ ...flags, AddElement: (el: any) => (added.push(el), reportWith({ [el.id]: el })), UpdateBand: (b: any) => (grown.push(b), reportWith({})) });
    const s = makeStore();
    s.setState({ report: reportWith({ a: box("a", "pf", 0, 0, 300), b: box("b", "d", 0, 0) }), snapToGrid: false });
    await s.getState().insertPresetTextField("pageXofY");
    s.setState({ report: reportWith({ a: box("a", "pf", 0, 0, 450) }) });
    await s.getState().insertPresetTextField("pageXofY");
    expect(added.map((e) => [e.bandId, e.bounds.x, e.bounds.y, e.bounds.width])).toEqual([["pf", 308, 0, 160], ["pf", 0, 28, 160]]);
    expect(grown.map((b) => [b.id, b.height])).toEqual([["pf", 48]]);
    expect(added[0]).toMatchObject({ binding: { type: "" }, evaluationTime: "Master",
      expression: '"Page " + $V{MASTER_CURRENT_PAGE} + " of " + $V{MASTER_TOTAL_PAGES}' });
    expect(s.getState()).toMatchObject({ status: "Inserted Page X of Y", selectedElementId: added[1].id, designTool: "select" });
  });

  it("nudging on an 8-point grid moves by 8 and never below 0, as one gesture", async () => {
    const b = scriptedBridge({ ...flags, BeginGesture: () => null, UpdateElementsSilent: (els: any[]) => reportWith(Object.fromEntries(els.map((e) => [e.id, e]))) });
    const s = makeStore();
    s.setState({ report: reportWith({ a: box("a", "d", 4, 16) }), selectedElementIds: ["a"], selectedElementId: "a" });
    await s.getState().nudgeSelected(-1, 1);
    expect(s.getState().report.elements.a.bounds).toMatchObject({ x: 0, y: 24 });
    expect(b.names().filter((n) => n === "BeginGesture" || n === "UpdateElementsSilent")).toEqual(["BeginGesture", "UpdateElementsSilent"]);
  });

  it("a field dropped while a frame of its band is edited becomes the frame's child", async () => {
    const added: any[] = [];
    const grown: any[] = [];
    scriptedBridge({
      ...flags, AddElement: (el: any) => (added.push(el), reportWith({ [el.id]: el })), UpdateBand: (b: any) => (grown.push(b), reportWith({})),
      TotalElementsNeedingScopeSync: () => [],
    });
    const s = makeStore();
    const frame = box("f", "d", 40, 16, 200, 80, { type: "frame" });
    s.setState({ report: { ...reportWith({ f: frame }), variables: [{ name: "total" }] }, editingFrameId: "f" });
    await s.getState().insertBoundField("total", "d", 60, 30, undefined);
    expect(added[0]).toMatchObject({ parentElementId: "f", bounds: { x: 24, y: 16 }, binding: { type: "variable", variable: "total" } });
    expect(s.getState().status).toBe("Added variable total");
  });

  it("a new element asked for on top of another lands beside or below it, the band grown; a drawn shape stays where drawn", async () => {
    const created: any[] = [];
    const grown: any[] = [];
    scriptedBridge({
      ...flags,
      UpdateBand: (b: any) => (grown.push(b), reportWith({ chart: box("chart", "d", 0, 0, 280, 90) })),
      CreateElement: (...args: any[]) => (created.push(args), reportWith({ chart: box("chart", "d", 0, 0, 280, 90), n: box("n", "d", args[2], args[3]) })),
    });
    const s = makeStore();
    s.setState({ report: reportWith({ chart: box("chart", "d", 0, 0, 280, 90) }) });
    expect(await s.getState().createElementAt("frequencyTable", "d", 50, 20, 360, 140)).toBe("n");
    await s.getState().createElementAt("rectangle", "d", 50, 20, 100, 40, true);
    expect(created).toEqual([["frequencyTable", "d", 48, 104, 360, 140], ["rectangle", "d", 48, 24, 100, 40]]);
    expect(grown.map((b) => [b.id, b.height])).toEqual([["d", 244]]);
  });

  it("a paste of a copy lands beside the original", async () => {
    const pasted: any[] = [];
    scriptedBridge({ ...flags, CopyElements: () => null, PasteElements: (...args: any[]) => (pasted.push(args), reportWith({ a: box("a", "d", 0, 0) })) });
    const s = makeStore();
    s.setState({ report: reportWith({ a: box("a", "d", 0, 0) }), selectedElementIds: ["a"], selectedElementId: "a", pasteBandId: "d" });
    await s.getState().copySelected();
    await s.getState().paste();
    expect(pasted).toEqual([["d", 108, 10]]);
  });

  it("an answer changing one element keeps the other element objects", async () => {
    const before = reportWith({ a: box("a", "d", 0, 0), b: box("b", "d", 0, 40) });
    scriptedBridge({ ...flags, UpdateElement: (el: any) => reportWith({ a: box("a", "d", 0, 0), b: el }) });
    const s = makeStore();
    s.setState({ report: before });
    const a = s.getState().report.elements.a;
    await s.getState().updateElement(box("b", "d", 8, 40));
    expect(s.getState().report.elements.a).toBe(a);
    expect(s.getState().report.elements.b.bounds.x).toBe(8);
  });
});
