import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../../bridge/transport";
import { deferred, flush, scriptedBridge } from "../../test/scripted";
import { WAIT_MS } from "../../test/setup";
import { store } from "../../store/store";
import { parseFieldDrop } from "../../logic/canvas/drop";
import { querySummary, parameterType, fieldType } from "../../logic/explorer";
import { Canvas } from "./Canvas";
import { canvasStore } from "./canvasStore";
import { keyPlace, shortcutFor, shortcutsBlocked, useDesignShortcuts } from "./shortcuts";
import { useStyleList } from "../themes/StylesPanel";
import { Explorer } from "./explorer/Explorer";
import { ValidationPanel } from "./ValidationPanel";

const fresh = store.getState();
beforeEach(() => store.setState(fresh, true));
afterEach(() => {
  cleanup();
  setTransport(null);
  canvasStore.setState({ overrides: {}, menu: null, outline: null, bandHeight: null, dropBandId: null });
});

const box = (i: number) => ({ id: "e" + i, type: "staticText", bandId: "d", visible: true, text: "T" + i,
  bounds: { x: (i % 20) * 25, y: Math.floor(i / 20) * 12, width: 20, height: 10 } });
function bigReport(n = 500) {
  const elements = Object.fromEntries(Array.from({ length: n }, (_, i) => [box(i).id, box(i)]));
  return { name: "Big", page: { width: 612, height: 792, marginLeft: 20, marginRight: 20, marginTop: 20, marginBottom: 20 },
    bands: [{ id: "d", type: "detail", name: "Detail", height: 400, items: Object.keys(elements) }], elements,
    fields: [], groups: [], parameters: [], variables: [], calculatedFields: [] };
}

describe("a 500-element report", () => {
  // React's Profiler round each box: onRender fires only for boxes that rendered.
  it("an answer changing one element re-renders that box alone; a drag only the dragged box", async () => {
    const { ElementBox } = await import("./Canvas");
    scriptedBridge({ UpdateElement: (el: any) => ({ ...bigReport(), elements: { ...bigReport().elements, [el.id]: el } }),
      CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false });
    store.getState().setReport(bigReport());
    const rendered: string[] = [];
    const ids = Object.keys(bigReport().elements);
    render(
      <div>
        {ids.map((id) => (
          <Profiler key={id} id={id} onRender={(pid) => rendered.push(pid)}>
            <ElementBox id={id} zoom={1} childKey="" />
          </Profiler>
        ))}
      </div>,
    );
    rendered.length = 0;
    await act(() => store.getState().updateElement({ ...box(7), bounds: { ...box(7).bounds, x: 300 } }));
    expect([...new Set(rendered)]).toEqual(["e7"]);
    rendered.length = 0;
    act(() => canvasStore.setState({ overrides: { e9: { ...box(9), bounds: { ...box(9).bounds, x: 50 } } } }));
    act(() => canvasStore.setState({ overrides: { e9: { ...box(9), bounds: { ...box(9).bounds, x: 60 } } } }));
    expect([...new Set(rendered)]).toEqual(["e9"]);
  });
});

describe("gestures on the canvas", () => {
  function setup() {
    const b = scriptedBridge({
      BeginGesture: () => null, CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false,
      UpdateElementsSilent: (els: any[]) => ({ ...bigReport(3), elements: { ...bigReport(3).elements, ...Object.fromEntries(els.map((e) => [e.id, e])) } }),
    });
    store.getState().setReport(bigReport(3));
    render(<Canvas />);
    return b;
  }
  const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));

  it("press and release without movement sends nothing; a drag sends one begin and one update", async () => {
    const b = setup();
    const el = document.querySelector("[data-element-id=e1]")!;
    fireEvent.mouseDown(el, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.mouseUp(window, { clientX: 100, clientY: 100 });
    await flush();
    expect(b.names()).toEqual([]);
    expect(store.getState().selectedElementIds).toEqual(["e1"]);
    fireEvent.mouseDown(el, { button: 0, clientX: 100, clientY: 100 });
    for (let i = 1; i <= 20; i++) fireEvent.mouseMove(window, { clientX: 100 + i, clientY: 100 + i });
    await act(frame);
    fireEvent.mouseUp(window, { clientX: 120, clientY: 120 });
    await act(async () => { await flush(); await flush(); });
    expect(b.names().filter((n) => !/^Can|Has/.test(n))).toEqual(["BeginGesture", "UpdateElementsSilent"]);
    expect(store.getState().report.elements.e1.bounds).toMatchObject({ x: 48, y: 24 });
  });
});

describe("shortcuts", () => {
  it.each([
    ["a check box", "<input type=checkbox id=t>", "blocked"],
    ["a select", "<select id=t></select>", "blocked"],
    ["editable content", "<div contenteditable=true id=t></div>", "blocked"],
    ["a button in the right-hand panel", "<div data-testid=right-panel><button id=t></button></div>", "blocked"],
    ["a tree's row", "<div role=tree><div role=treeitem tabindex=0 id=t></div></div>", "blocked"],
    ["a menu bar title", "<div role=menubar><button role=menuitem id=t></button></div>", "blocked"],
    ["a heading button of the Explorer", "<div data-testid=design-explorer><button id=t>Reports</button></div>", "control"],
    ["the canvas", "<div id=report-canvas-scroll tabindex=0><div id=t></div></div>", "canvas"],
    ["nothing (the body)", "", "page"],
    ["anything while a dialog is open", "<div id=t></div><div role=dialog></div>", "blocked"],
  ])("with the focus on %s the keys land on: %s", (_why, html, place) => {
    document.body.innerHTML = html;
    expect(keyPlace(document.getElementById("t") ?? document.body)).toBe(place);
    expect(shortcutsBlocked(document.getElementById("t") ?? document.body)).toBe(place === "blocked");
    document.body.innerHTML = "";
  });

  it("off the canvas only undo and redo act: arrows, Delete, Escape and the clipboard keys leave the selection alone", () => {
    store.setState({ selectedElementIds: ["e1"], selectedElementId: "e1" });
    const k = (key: string, more: object = {}) => ({ key, ctrlKey: false, metaKey: false, shiftKey: false, ...more });
    for (const e of [k("ArrowRight"), k("ArrowUp", { shiftKey: true }), k("Delete"), k("Escape"), k("c", { ctrlKey: true }), k("v", { ctrlKey: true }), k("Enter")]) {
      expect(shortcutFor(e, "control")).toBeNull();
    }
    expect(shortcutFor(k("z", { ctrlKey: true }), "control")).toBe(store.getState().undo);
    expect(shortcutFor(k("y", { ctrlKey: true }), "control")).toBe(store.getState().redo);
    expect(shortcutFor(k("ArrowRight"), "page")).not.toBeNull();
    // Alt+arrows choose bands and elements on the canvas only; with nothing selected the arrows scroll.
    expect(shortcutFor(k("ArrowDown", { altKey: true }), "page")).toBeNull();
    store.setState({ selectedElementIds: [], selectedElementId: null });
    expect(shortcutFor(k("ArrowDown"), "canvas")).toBeNull();
  });
});

describe("the canvas by keys", () => {
  const withFrame = () => {
    const r: any = bigReport(2);
    r.bands = [{ id: "t", type: "title", name: "Title", height: 40, items: [] }, { ...r.bands[0], items: ["f", "e0", "e1", "k"] }];
    r.elements.f = { id: "f", type: "frame", name: "Box", bandId: "d", visible: true, bounds: { x: 300, y: 100, width: 120, height: 60 } };
    r.elements.k = { id: "k", type: "staticText", name: "Kid", bandId: "d", parentElementId: "f", visible: true, bounds: { x: 4, y: 4, width: 40, height: 10 } };
    return r;
  };
  function Page() {
    useDesignShortcuts();
    return <Canvas />;
  }
  function setup() {
    let current = withFrame();
    const b = scriptedBridge({
      BeginGesture: () => null, CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false,
      UpdateElementsSilent: (els: any[]) => (current = { ...current, elements: { ...current.elements, ...Object.fromEntries(els.map((e) => [e.id, e])) } }),
    });
    store.getState().setReport(current);
    render(<Page />);
    const canvas = screen.getByRole("application", { name: "Report canvas" });
    canvas.focus();
    const press = async (key: string, more: object = {}) => {
      fireEvent.keyDown(document.activeElement ?? canvas, { key, ...more });
      await act(async () => { await flush(); await flush(); await flush(); });
    };
    const said = () => screen.getByTestId("canvas-selection").textContent;
    return { b, canvas, press, said };
  }

  it("is one Tab stop that selects bands and elements, enters a frame and leaves it by Escape, says what it selected, opens menus by keys", async () => {
    const { canvas, press, said } = setup();
    expect(canvas.tabIndex).toBe(0);
    await press("ArrowDown", { altKey: true });
    expect(said()).toBe("Band Title");
    await press("ArrowDown", { altKey: true });
    expect(store.getState()).toMatchObject({ selectedBandId: "d", pasteBandId: "d" });
    await press("ArrowRight", { altKey: true });
    expect(said()).toBe("Label T0 in Detail, x 0, y 0, 20 × 10");
    await press("ArrowRight", { altKey: true });
    await press("ArrowRight", { altKey: true });
    expect(store.getState().selectedElementIds).toEqual(["f"]);
    await press("Enter");
    expect(store.getState()).toMatchObject({ editingFrameId: "f", selectedElementIds: ["k"] });
    expect(said()).toBe("Label Kid in Detail, inside frame Box, x 4, y 4, 40 × 10");
    await press("Escape");
    expect(store.getState()).toMatchObject({ editingFrameId: null, selectedElementIds: ["f"] });
    await press("Escape");
    expect(store.getState()).toMatchObject({ selectedElementIds: [], selectedBandId: "d" });
    expect(said()).toBe("Band Detail");
    expect(document.activeElement).toBe(canvas);
    // The menu key opens the band's menu on its first item; Escape gives the focus back.
    await press("F10", { shiftKey: true });
    expect(document.activeElement?.textContent).toBe("Insert List");
    await press("Escape");
    await vi.waitFor(() => expect(document.activeElement).toBe(canvas), { timeout: WAIT_MS });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("arrows move and Shift+arrows resize the selection, one undo step per press however long the key is held", async () => {
    const { b, press } = setup();
    store.setState({ selectedElementIds: ["e1"], selectedElementId: "e1" });
    await press("ArrowRight");
    await press("ArrowRight", { repeat: true });
    await press("ArrowDown", { shiftKey: true });
    const sent = b.names().filter((n) => n === "BeginGesture" || n === "UpdateElementsSilent");
    expect(sent).toEqual(["BeginGesture", "UpdateElementsSilent", "UpdateElementsSilent", "BeginGesture", "UpdateElementsSilent"]);
    expect(store.getState().report.elements.e1.bounds).toEqual({ x: 41, y: 0, width: 20, height: 18 });
  });

  it("a tool chosen before Enter places its element at the free place of the band the selection names", async () => {
    const created: any[] = [];
    const { press } = setup();
    scriptedBridge({
      CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false, UpdateBand: () => withFrame(),
      CreateElement: (...args: any[]) => (created.push(args), withFrame()),
    });
    store.setState({ selectedBandId: "t", designTool: "label" });
    await press("Enter");
    await vi.waitFor(() => expect(created).toHaveLength(1), { timeout: WAIT_MS });
    expect(created[0].slice(0, 4)).toEqual(["staticText", "t", 0, 0]);
    expect(store.getState().designTool).toBe("select");
  });
});

describe("field drops", () => {
  it.each([
    ['{"name":"city","kind":"field"}', "", { name: "city", kind: "field" }],
    ["", '{"name":"total","kind":"variable"}', { name: "total", kind: "variable" }],
    ['{"name":"x"}', "", { name: "x" }],
    ['{"name":""}', "", null],
    ["", "plain name", { name: "plain name" }],
    ["", "  ", null],
    ["42", "", null],
  ])("custom %j, plain %j", (custom, plain, want) => expect(parseFieldDrop(custom, plain)).toEqual(want));
});

describe("drops on bands", () => {
  const report = () => ({ ...bigReport(0), bands: [
    { id: "d", type: "detail", name: "Detail", height: 100, items: [] },
    { id: "s", type: "summary", name: "Summary", height: 60, items: [] },
    { id: "b", type: "background", name: "Background", height: 60, items: [] },
  ] });
  const data = (entries: Record<string, string>) => ({
    types: Object.keys(entries), getData: (k: string) => entries[k] ?? "", dropEffect: "none",
  });
  it.each([
    // why: a calculated field on Summary opens the total wizard and inserts nothing
    ["s", { name: "margin", kind: "calculated" }, { totalWizardOpen: true, totalWizardFieldName: "margin", totalWizardPreferredScope: "Report" }, 0],
    ["d", { name: "margin", kind: "calculated" }, { totalWizardOpen: false }, 1],
    // why: a band that takes no fields ignores the drop
    ["b", { name: "city", kind: "field" }, { totalWizardOpen: false }, 0],
  ])("on band %s: %j", async (band, payload, state, inserts) => {
    const b = scriptedBridge({ AddElement: () => report(), CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false });
    store.getState().setReport(report());
    render(<Canvas />);
    const node = document.querySelector(`[data-band-content="${band}"]`)!;
    const dt = data({ "application/x-orvane-report-field": JSON.stringify(payload) });
    fireEvent.dragOver(node, { dataTransfer: dt });
    fireEvent.drop(node, { dataTransfer: dt });
    await act(flush);
    expect(store.getState()).toMatchObject(state);
    // The insert first loads the placement rules.
    await vi.waitFor(() => expect(b.names().filter((n) => n === "AddElement")).toHaveLength(inserts), { timeout: WAIT_MS });
  });
});

describe("explorer texts", () => {
  it.each([
    [{ query: { mode: "visual", tables: [{ schema: "public", name: "roads" }, { schema: "", name: "towns" }] } }, "public.roads, towns"],
    [{ query: { mode: "sql", manualSql: "x".repeat(100) } }, "x".repeat(80) + "…"],
    [{ query: { mode: "sql", manualSql: "  " } }, "Manual SQL (empty)"],
    [{ query: { mode: "visual", tables: [] } }, "No tables in query"],
    [{}, "No query applied"],
  ])("query summary of %j", (r, want) => expect(querySummary(r)).toBe(want));

  it("types", () => {
    expect(parameterType({ type: "String", selection: "multiple" })).toBe("Text · Multi");
    expect([{ class: "java.lang.Long" }, { class: "org.locationtech.jts.geom.Geometry" }, { class: "java.lang.Object" }, { dataType: "date" }].map(fieldType))
      .toEqual(["integer", "geometry", "unknown", "date"]);
  });

  it("a report never saved lists itself as the main report; a geometry field cannot be placed", async () => {
    scriptedBridge({ ListProjectReports: () => null, AddElement: () => { throw new Error("must not insert"); } });
    store.getState().setReport({ ...bigReport(0), name: "", fields: [{ name: "geom", class: "org.locationtech.jts.geom.Geometry" }] });
    render(<Explorer />);
    await act(flush);
    expect(screen.getByText("Main report")).toBeTruthy();
    const row = screen.getByTitle("geom (geometry) — cannot place as Text Field");
    expect(row.getAttribute("draggable")).toBeNull();
    fireEvent.doubleClick(row);
    fireEvent.contextMenu(row);
    expect(screen.queryByText("Insert into Detail")).toBeNull();
  });

  it("moving the first group down sends the order with the first two swapped", async () => {
    const b = scriptedBridge({ ListProjectReports: () => [], ReorderGroups: () => bigReport(0), CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false });
    store.getState().setReport({ ...bigReport(0), groups: [{ id: "g2", name: "B", order: 2 }, { id: "g1", name: "A", order: 1 }] });
    render(<Explorer />);
    const ups = screen.getAllByTitle("Move up (outer)") as HTMLButtonElement[];
    expect(ups[0].disabled).toBe(true);
    fireEvent.click(screen.getAllByTitle("Move down (inner)")[0]);
    await act(flush);
    expect(b.calls.find((c) => c.name === "ReorderGroups")?.args).toEqual([["g2", "g1"]]);
  });
});

describe("validation panel", () => {
  it("two findings; a row with an element selects it, one without changes nothing", () => {
    store.setState({ validationOpen: true, validationIssues: [{ message: "Query text", code: "q" }, { message: "Overlap", elementId: "e2" }], selectedElementIds: ["e1"], selectedElementId: "e1" });
    render(<ValidationPanel />);
    expect(screen.getByTestId("validation-count").textContent).toBe("2 warnings");
    fireEvent.click(screen.getByText("Query text"));
    expect(store.getState().selectedElementIds).toEqual(["e1"]);
    fireEvent.click(screen.getByText("Overlap"));
    expect(store.getState().selectedElementIds).toEqual(["e2"]);
  });

  it("an edit after the run marks the list out of date; the next run clears the mark", async () => {
    scriptedBridge({ ValidateReport: () => [] });
    store.setState({ report: bigReport(2), validationOpen: true, validationIssues: [{ message: "Overlap", elementId: "e1" }] });
    render(<ValidationPanel />);
    expect(screen.queryByTestId("validation-stale")).toBeNull();
    act(() => store.setState({ report: { ...bigReport(1) } }));
    expect(screen.getByTestId("validation-stale").textContent).toMatch(/^Out of date/);
    await act(() => store.getState().runValidation());
    expect(screen.queryByTestId("validation-stale")).toBeNull();
    expect(screen.getByTestId("validation-count").textContent).toBe("No warnings");
  });
});

describe("styles panel ordering", () => {
  it("a reload answered after a newer change is dropped, and updates go one at a time", async () => {
    const reload = deferred<any[]>();
    const firstUpdate = deferred<any>();
    const sent: any[] = [];
    let loads = 0;
    scriptedBridge({
      GetReportStyles: () => (++loads === 1 ? reload.promise : [{ name: "Body", font: { size: 14 } }]),
      UpdateReportStyle: (st: any) => (sent.push(st), sent.length === 1 ? firstUpdate.promise : bigReport(0)),
      CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false,
    });
    store.getState().setReport(bigReport(0));
    let hook: ReturnType<typeof useStyleList> | null = null;
    function Probe() {
      hook = useStyleList();
      return null;
    }
    render(<Probe />);
    await act(async () => { void hook![1]({ name: "Body", font: { size: 12 } }); });
    await act(async () => { void hook![1]({ name: "Body", font: { size: 13 } }); });
    await act(async () => reload.resolve([{ name: "Body", font: { size: 9 } }]));
    expect(hook![0]).toEqual([{ name: "Body", font: { size: 13 } }]);
    expect(sent).toHaveLength(1);
    await act(async () => { firstUpdate.resolve(bigReport(0)); await flush(); await flush(); });
    expect(sent.map((x) => x.font.size)).toEqual([12, 13]);
  });
});
