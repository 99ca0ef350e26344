import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../bridge/transport";
import { deferred, flush, scriptedBridge } from "../test/scripted";
import { makeStore } from "./store";

afterEach(() => setTransport(null));

const flags = { CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false };
const el = { id: "e1", type: "field", text: "", bounds: { x: 0, y: 0, width: 100, height: 20 }, font: { family: "SansSerif", size: 10 } };
const base = () => ({
  name: "R",
  bands: [{ id: "b1", type: "detail", height: 30, items: ["e1"] }],
  groups: [{ id: "g1", name: "G", expression: "$F{a}" }],
  elements: { e1: { ...el } },
  query: { mode: "visual" },
});

// A service that keeps one live report and answers each call after the test lets it.
function slowService() {
  let live: any = base();
  const gates: ReturnType<typeof deferred<void>>[] = [];
  const hold = async (apply: () => void) => {
    const g = deferred<void>();
    gates.push(g);
    await g.promise;
    apply();
    return structuredClone(live);
  };
  const bridge = scriptedBridge({
    ...flags,
    UpdateElement: (e: any) => hold(() => (live.elements[e.id] = e)),
    UpdateBand: (b: any) => hold(() => (live.bands = live.bands.map((x: any) => (x.id === b.id ? b : x)))),
    UpdateGroup: (g: any) => hold(() => (live.groups = live.groups.map((x: any) => (x.id === g.id ? g : x)))),
  });
  const release = async () => {
    for (let i = 0; i < 40; i++) {
      await flush();
      gates.shift()?.resolve();
    }
  };
  return { bridge, release, live: () => live };
}

describe("inspector commits", () => {
  it.each([
    ["X then Y", (s: any) => {
      s.patchElement("e1", (l: any) => ({ bounds: { ...l.bounds, x: 40 } }));
      s.patchElement("e1", (l: any) => ({ bounds: { ...l.bounds, y: 60 } }));
    }, (r: any) => expect(r.elements.e1.bounds).toMatchObject({ x: 40, y: 60, width: 100 })],
    ["Bold then Italic", (s: any) => {
      s.patchElement("e1", (l: any) => ({ font: { ...l.font, bold: true } }));
      s.patchElement("e1", (l: any) => ({ font: { ...l.font, italic: true } }));
    }, (r: any) => expect(r.elements.e1.font).toMatchObject({ bold: true, italic: true, family: "SansSerif" })],
    ["text then Bold", (s: any) => {
      for (const t of ["H", "He", "Hel"]) s.patchElement("e1", { text: t });
      s.patchElement("e1", (l: any) => ({ font: { ...l.font, bold: true } }));
    }, (r: any) => expect(r.elements.e1).toMatchObject({ text: "Hel", font: { bold: true } })],
    ["band keystrokes", (s: any) => {
      for (const h of [1, 12, 120]) s.patchBand("b1", { height: h });
    }, (r: any) => expect(r.bands[0].height).toBe(120)],
    ["group name keystrokes", (s: any) => {
      for (const n of ["R", "Re", "Reg"]) s.patchGroup("g1", { name: n });
      s.patchGroup("g1", { keepTogether: true });
    }, (r: any) => expect(r.groups[0]).toMatchObject({ name: "Reg", keepTogether: true, expression: "$F{a}" })],
  ])("%s made before the first answer keeps every change", async (_, edit, check) => {
    const svc = slowService();
    const s = makeStore();
    s.setState({ report: base() });
    edit(s.getState());
    await svc.release();
    check(svc.live());
    check(s.getState().report);
  });

  it("a failed commit shows the service's message, leaves the report and does not hold up the next", async () => {
    const r = base();
    let n = 0;
    scriptedBridge({
      ...flags,
      UpdateElement: (e: any) => {
        if (n++ === 0) throw new Error("bounds out of range");
        return { ...r, elements: { e1: e } };
      },
    });
    const s = makeStore();
    s.setState({ report: r });
    const first = s.getState().patchElement("e1", { text: "a" });
    const second = s.getState().patchElement("e1", { name: "n" });
    await expect(first).rejects.toThrow("bounds out of range");
    expect(s.getState().status).toBe("bounds out of range");
    await second;
    expect(s.getState().report.elements.e1).toMatchObject({ name: "n", text: "" });
  });
});
