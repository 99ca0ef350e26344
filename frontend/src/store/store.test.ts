import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../bridge/transport";
import { deferred, flush, scriptedBridge, type Handlers } from "../test/scripted";
import { makeStore, TYPED_SYNC_MS } from "./store";

afterEach(() => setTransport(null));

const flags = { CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false };
const report = (name: string, extra: object = {}) => ({ name, bands: [{ id: "b1", type: "detail", items: [] }], elements: {}, query: { mode: "visual" }, ...extra });

describe("ordering", () => {
  it("applies only the answer to the latest query edit, even when the first arrives last", async () => {
    const first = deferred<any>();
    const second = deferred<any>();
    const answers = [first, second];
    scriptedBridge({ SyncQuery: () => answers.shift()!.promise });
    const s = makeStore();
    s.setState({ report: report("R") });
    const a = s.getState().setLocalQuery({ mode: "sql", sql: "select 1" });
    const b = s.getState().setLocalQuery({ mode: "sql", sql: "select 2" });
    second.resolve(report("second"));
    await b;
    first.resolve(report("first"));
    await a;
    expect(s.getState().report.name).toBe("second");
  });

  it("sends typed SQL once the typing pauses, and before any other call, without an older answer undoing a key", async () => {
    const pause = () => new Promise((r) => setTimeout(r, TYPED_SYNC_MS + 20));
    const first = deferred<any>();
    const answers = [first.promise];
    const bridge = scriptedBridge({
      ...flags,
      SyncQuery: (q: any) => answers.shift() ?? report("R", { query: q }),
      SaveReport: () => ({ report: report("saved"), compile: { ok: true } }),
      ListTables: () => [],
      GetProjectPath: () => "/p",
    });
    const s = makeStore();
    s.setState({ report: report("R") });
    const type = (sql: string) => s.getState().typeLocalQuery({ mode: "sql", manualSql: sql });
    type("S");
    type("SE");
    await s.getState().loadTables("c1", "public").catch(() => {});
    expect(bridge.names()).toEqual(["ListTables"]);
    await pause();
    expect(bridge.calls.filter((c) => c.name === "SyncQuery").map((c) => (c.args[0] as any).manualSql)).toEqual(["SE"]);
    // A key typed while that sync is on its way: its older answer leaves the new text alone.
    type("SEL");
    first.resolve(report("R", { query: { mode: "sql", manualSql: "SE" } }));
    await flush();
    expect(s.getState().report.query.manualSql).toBe("SEL");
    // A save sends the waiting text first, and then saves.
    await s.getState().saveReport();
    const names = bridge.names().filter((n) => n !== "ListTables");
    expect(names.slice(0, 3)).toEqual(["SyncQuery", "SyncQuery", "SaveReport"]);
    expect((bridge.calls.filter((c) => c.name === "SyncQuery")[1].args[0] as any).manualSql).toBe("SEL");
    await pause();
    expect(bridge.names().filter((n) => n === "SyncQuery").length).toBe(names.filter((n) => n === "SyncQuery").length);
  });

  it("runs element updates one at a time, and a failed one does not block the next", async () => {
    const gate = deferred<any>();
    const order: string[] = [];
    scriptedBridge({
      ...flags,
      UpdateElement: async (el) => {
        order.push("start " + el.id);
        if (el.id === "e1") {
          await gate.promise;
          order.push("fail e1");
          throw new Error("element e1 not found");
        }
        order.push("done " + el.id);
        return report("after " + el.id);
      },
    });
    const s = makeStore();
    const one = s.getState().updateElement({ id: "e1" });
    const two = s.getState().updateElement({ id: "e2" });
    await flush();
    expect(order).toEqual(["start e1"]);
    gate.resolve(null);
    await expect(one).rejects.toThrow("element e1 not found");
    await two;
    expect(order).toEqual(["start e1", "fail e1", "start e2", "done e2"]);
    expect(s.getState().report.name).toBe("after e2");
  });
});

describe("status texts", () => {
  const save = (compile: object) => ({
    ...flags,
    SyncQuery: (q: any) => report("R", { query: q }),
    SaveReportAs: () => ({ report: report("Saved"), compile }),
    GetProjectPath: () => "/tmp/p",
  });
  it.each([
    ["blank report", { ...flags, NewReport: (n: string) => report(n) }, (s: any) => s.createBlankReport(""), "New blank report"],
    ["blank report fails", { NewReport: () => { throw new Error(""); } }, (s: any) => s.createBlankReport(""), "Failed to create report"],
    ["from template", { ...flags, NewReportFromTemplate: () => report("T") }, (s: any) => s.createFromTemplate("gis-report", ""), "New report from gis-report"],
    ["template fails", { NewReportFromTemplate: () => { throw new Error("template \"x\" not found"); } }, (s: any) => s.createFromTemplate("x", ""), "template \"x\" not found"],
    ["saved", save({ ok: true, jasperPath: "/tmp/p/out/Sales.jasper" }), (s: any) => s.saveReportAs(), "Saved · Sales.jasper ready"],
    ["saved, compile failed", save({ ok: false, error: { message: "bad field" } }), (s: any) => s.saveReportAs(), "Saved project, but compile failed: bad field"],
    ["saved, SQL kept", { ...save({ ok: true, jasperPath: "/tmp/p/S.jasper" }), SaveReportAs: () => ({ report: report("Saved"), compile: { ok: true, jasperPath: "/tmp/p/S.jasper" }, queryNote: "the stored SQL was kept" }) }, (s: any) => s.saveReportAs(), "Saved · S.jasper ready · the stored SQL was kept"],
    ["save fails", { SyncQuery: (q: any) => report("R", { query: q }), SaveReportAs: () => { throw new Error("disk full"); } }, (s: any) => s.saveReportAs(), "Save failed: disk full"],
    ["export wrote", { SyncQuery: (q: any) => report("R", { query: q }), ExportJRXML: () => true } satisfies Handlers, (s: any) => s.exportJRXML(), "JRXML + Jasper exported"],
    ["export cancelled", { SyncQuery: (q: any) => report("R", { query: q }), ExportJRXML: () => false } satisfies Handlers, (s: any) => s.exportJRXML(), "Export cancelled"],
    ["compiled", { SyncQuery: (q: any) => report("R", { query: q }), CompileReport: () => ({ ok: true, jasperPath: "/tmp/orvane-report-compile-1/regions-map.jasper" }) } satisfies Handlers, (s: any) => s.compileReport(), "Compiled /tmp/orvane-report-compile-1/regions-map.jasper"],
    ["export not bound", { SyncQuery: (q: any) => report("R", { query: q }) }, (s: any) => s.exportJRXML(), /^Export failed: unknown bound operation/],
    ["one warning", { ValidateReport: () => [{}] }, (s: any) => s.runValidation(), "1 warning"],
    ["no warnings", { ValidateReport: () => null }, (s: any) => s.runValidation(), "No validation warnings"],
    ["undo", { ...flags, Undo: () => report("U") }, (s: any) => s.undo(), "Undo"],
    ["init fails", { GetReport: () => { throw new Error("no session"); } }, (s: any) => s.init(), "no session"],
  ])("%s", async (_why, handlers, act, status) => {
    scriptedBridge(handlers as any);
    const s = makeStore();
    s.setState({ report: report("R") });
    await act(s.getState());
    if (status instanceof RegExp) expect(s.getState().status).toMatch(status);
    else expect(s.getState().status).toBe(status);
  });

  it("an open that completed a stopped save says so in place of its verb", async () => {
    const notice = "The last save of the project in /p was stopped before all its files were replaced; opening completed it (p.jrxml)";
    const said: string[] = [];
    for (const text of ["", notice]) {
      const handlers: Handlers = { ...flags, OpenReport: () => report("O"), GetProjectPath: () => "/p", GetSubreportKey: () => "", TakeProjectNotice: () => text };
      scriptedBridge(handlers);
      const s = makeStore();
      await s.getState().openReport();
      said.push(s.getState().status);
    }
    expect(said).toEqual(["Opened /p", notice]);
  });

  it("a failed compile on save still marks the page clean and shows the Preview tab", async () => {
    scriptedBridge({ ...flags, SyncQuery: () => null, SaveReport: () => ({ report: report("S"), compile: { ok: false, error: {} } }), GetProjectPath: () => "/p" });
    const s = makeStore();
    s.setState({ report: report("R"), dirty: true });
    expect(await s.getState().saveReport()).toBe(true);
    expect(s.getState()).toMatchObject({ dirty: false, mainTab: "preview", projectPath: "/p",
      status: "Saved project, but compile failed: Compilation failed — report.jasper was not written" });
  });

  it("init loads the session and preselects the report's connection", async () => {
    scriptedBridge({
      ...flags,
      GetReport: () => report("Init", { dataSource: { provider: "postgis", connectionId: "c1" } }),
      GetProjectPath: () => "",
      GetSubreportKey: () => "",
      IsDirty: () => false,
      ListConnections: () => [{ id: "c1", name: "Main", provider: "postgis" }],
    });
    const s = makeStore();
    await s.getState().init();
    expect(s.getState()).toMatchObject({ status: "Ready", projectPath: "", selectedConnectionId: "c1", pasteBandId: "b1", canUndo: true });
    expect(s.getState().report.parameters).toEqual([]);
  });

  it("a report made from a template starts the Data tab's picker on its own connection", async () => {
    scriptedBridge({ ...flags, NewReportFromTemplate: () => report("T", { dataSource: { provider: "postgis", connectionId: "c2" } }) });
    const s = makeStore();
    const connections = [{ id: "c1", name: "One", provider: "postgis" }, { id: "c2", name: "Two", provider: "postgis" }];
    s.setState({ report: report("R"), connections, selectedConnectionId: "c1" });
    await s.getState().createFromTemplate("gis-report", "");
    expect(s.getState().selectedConnectionId).toBe("c2");
  });
});

describe("plain rules", () => {
  it("keeps zoom and grid in range", () => {
    const s = makeStore().getState;
    s().setZoom(2); s().zoomIn(); expect(s().zoom).toBe(2);
    s().setZoom(0.8); s().zoomOut(); expect(s().zoom).toBe(0.75);
    s().setZoom(3); expect(s().zoom).toBe(2);
    s().setGridSize(1.4); expect(s().gridSize).toBe(2);
    s().setGridSize(100); expect(s().gridSize).toBe(64);
  });

  it("selectElement(none) keeps the band selection; additive toggles", () => {
    const s = makeStore().getState;
    s().setSelectedBandId("b1");
    s().selectElement(null);
    expect(s().selectedBandId).toBe("b1");
    s().selectElement("a");
    s().selectElement("b", { additive: true });
    s().selectElement("a", { additive: true });
    expect(s()).toMatchObject({ selectedElementIds: ["b"], selectedElementId: "b", selectedBandId: null });
  });

  it("choosing a WMS connection only selects it", async () => {
    const b = scriptedBridge({});
    const s = makeStore();
    const r = report("R", { dataSource: { provider: "postgis", connectionId: "c1" } });
    s.setState({ report: r, connections: [{ id: "w", name: "Maps", provider: "WMS" }] });
    await s.getState().setSelectedConnectionId("w");
    expect(s.getState().selectedConnectionId).toBe("w");
    expect(s.getState().report).toBe(r);
    expect(b.calls).toEqual([]);
  });

  it("choosing a connection binds the report to it with its method; listings take its id", async () => {
    const s = makeStore();
    // The page's own report when it sends the query on.
    let sent: any = null;
    const b = scriptedBridge({
      SyncQuery: (q) => ((sent = s.getState().report.dataSource), report("R", { query: q })), ListColumns: () => [{ name: "a" }],
      ListSchemas: () => [{ name: "main" }, { name: "aux" }], ListTables: () => [{ schema: "main", name: "t", type: "table" }],
    });
    s.setState({ report: report("R"), connections: [{ id: "d", name: "Lake", provider: "duckdb", options: { mode: "Data_Files" } }] });
    await s.getState().setSelectedConnectionId("d");
    expect(sent).toMatchObject({ connectionId: "d", connectionName: "Lake", provider: "duckdb", connectionMethod: "files" });
    expect(b.calls[0]).toMatchObject({ name: "SyncQuery", args: [{ connectionId: "d" }] });
    await s.getState().loadColumns("d", "main", "t");
    await s.getState().loadColumns({ id: "d" }, "main", "t");
    expect(b.calls.filter((c) => c.name === "ListColumns").map((c) => c.args)).toEqual([["d", "main", "t"]]);
    expect(await s.getState().loadSchemas("d")).toEqual(["main", "aux"]);
    await s.getState().loadTables("d", "main");
    expect(s.getState().schemaTables["d:main"]).toHaveLength(1);
    expect(b.calls.filter((c) => c.name === "ListSchemas" || c.name === "ListTables").map((c) => c.args)).toEqual([["d"], ["d", "main"]]);
  });

  it("a report with a query moves to another connection, or stays on its own with the reason", async () => {
    const held = report("R", { dataSource: { provider: "postgis", connectionId: "pg" }, query: { mode: "sql", manualSql: "select 1", connectionId: "pg" } });
    const moved = report("R", { dataSource: { provider: "duckdb", connectionId: "d" }, query: { mode: "sql", manualSql: "select 1", connectionId: "d" }, fields: [{ name: "n" }] });
    let refuse = true;
    const b = scriptedBridge({
      SyncQuery: () => held,
      IsDirty: () => false,
      CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false,
      ChangeReportConnection: () => {
        if (refuse) throw new Error("The report stays on its connection: database file is not in the report");
        return moved;
      },
    });
    const s = makeStore();
    const connections = [{ id: "pg", name: "PG", provider: "postgis" }, { id: "d", name: "Lake", provider: "duckdb" }];
    s.setState({ report: held, connections, selectedConnectionId: "pg", reportPreviewPDF: new Uint8Array([1]) });
    await s.getState().setSelectedConnectionId("d");
    expect(s.getState()).toMatchObject({ selectedConnectionId: "pg", status: "The report stays on its connection: database file is not in the report" });
    expect(s.getState().report.dataSource.connectionId).toBe("pg");
    expect(s.getState().reportPreviewPDF).not.toBeNull();
    refuse = false;
    await s.getState().setSelectedConnectionId("d");
    expect(s.getState()).toMatchObject({ selectedConnectionId: "d", dirty: true, status: "The report now runs on Lake · 1 field" });
    expect(s.getState().report.dataSource).toMatchObject({ provider: "duckdb", connectionId: "d" });
    expect(s.getState().reportPreviewPDF).toBeNull();
    expect(b.calls.filter((c) => c.name === "ChangeReportConnection").map((c) => c.args)).toEqual([["d"], ["d"]]);
  });

  it("parameters come normalised: lists stay lists, selection, default list and lookup filled in", () => {
    const s = makeStore();
    s.getState().setReport(report("R", { parameters: [
      { name: "who", type: "String", defaultValues: ["Smith, John"], selection: "multiple" },
      { name: "bare", type: "Double", selection: "odd", lookup: { enabled: 1, sql: "select 1" } },
    ] }));
    const [who, bare] = s.getState().report.parameters;
    expect(who).toMatchObject({ type: "Text", defaultValues: ["Smith, John"], selection: "multiple" });
    expect(bare).toMatchObject({ type: "Decimal", selection: "single", defaultValues: [] });
    expect(bare.lookup).toEqual({ enabled: true, datasource: "Current Report Dataset", sql: "select 1", displayField: "", valueField: "", dependsOn: [] });
  });
});

describe("asking before work is lost", () => {
  const dirtyStore = () => {
    const s = makeStore();
    s.setState({ report: report("Sales"), dirty: true });
    return s;
  };
  it.each([
    ["cancel", null, []],
    ["discard", null, ["go"]],
    ["save", { report: report("Sales"), compile: { ok: true } }, ["go"]],
    ["save", null, []],
  ] as const)("%s (save answers %o) goes on: %o", async (choice, saved, went) => {
    const b = scriptedBridge({ ...flags, IsDirty: () => true, SyncQuery: () => null, SaveReport: () => saved, GetProjectPath: () => "/p" });
    const s = dirtyStore();
    const order: string[] = [];
    await s.getState().unlessUnsaved(() => order.push("go"));
    expect(s.getState().discardPrompt?.name).toBe("Sales");
    await s.getState().answerDiscard(choice);
    expect(order).toEqual(went);
    expect(s.getState().discardPrompt).toBeNull();
    // Save writes before the next step runs; the others never save.
    expect(b.names().includes("SaveReport")).toBe(choice === "save");
    if (choice === "save" && saved) expect(s.getState().dirty).toBe(false);
  });
});

describe("totals that change band", () => {
  const pasted = { name: "R", bands: [{ id: "b1", type: "summary", items: ["t1"] }], elements: { t1: { id: "t1" } }, query: { mode: "visual" } };
  it.each([[true, 1], [false, 0]])("paste offers the scope update; confirmed %s → %i sync", async (answer, syncs) => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(answer);
    const b = scriptedBridge({
      ...flags, HasClipboard: () => true, PasteElements: () => pasted,
      TotalElementsNeedingScopeSync: (ids: string[]) => ids,
      SyncTotalElementsToBandDefaults: () => ({ ...pasted, name: "Synced" }),
    });
    const s = makeStore();
    s.setState({ report: report("R"), hasClipboard: true, pasteBandId: "b1" });
    await s.getState().paste();
    expect(confirm).toHaveBeenCalledWith(expect.stringMatching(/^Update this Total\u2019s aggregation scope to match its new band\?\n\nGroup Footer → Current Group, Summary → Report\.\nChoose Cancel to keep the current scope\.$/));
    expect(b.calls.filter((c) => c.name === "SyncTotalElementsToBandDefaults").map((c) => c.args)).toEqual(syncs ? [[["t1"]]] : []);
    expect(s.getState().status).toBe(syncs ? "Total scope updated for band" : "Pasted");
    confirm.mockRestore();
  });

  it("asks nothing when no total needs it", async () => {
    const confirm = vi.spyOn(window, "confirm");
    scriptedBridge({ TotalElementsNeedingScopeSync: () => [] });
    await makeStore().getState().maybeSyncTotalScopeForElements(["a"]);
    expect(confirm).not.toHaveBeenCalled();
    confirm.mockRestore();
  });
});

describe("applyQuery", () => {
  it("refreshes Undo/Redo and the stale-preview banner", async () => {
    scriptedBridge({ ...flags, UpdateQuery: (q: any) => report("R", { query: { ...q, generatedSql: "SELECT 2" } }) });
    const s = makeStore();
    s.setState({ report: report("R"), canUndo: false, reportPreviewPDF: new Uint8Array([1]), reportPreviewFingerprint: "old" });
    await s.getState().applyQuery({ mode: "visual" });
    expect(s.getState()).toMatchObject({ canUndo: true, reportPreviewStale: true, dirty: true });
  });

  // The explorer's "+" sends the query and applies it at once: the sync's answer, from before
  // the apply, must not bring the old fields back when it arrives last.
  it("keeps the applied fields over a sync answer that arrives after them", async () => {
    const sync = deferred<any>();
    scriptedBridge({
      ...flags,
      SyncQuery: () => sync.promise,
      UpdateQuery: (q: any) => report("R", { query: { ...q, manualSql: "SELECT xid" }, fields: [{ name: "xid" }] }),
    });
    const s = makeStore();
    s.setState({ report: report("R", { fields: [{ name: "old" }] }) });
    const q = { mode: "sql", manualSql: "SELECT xid" };
    const local = s.getState().setLocalQuery(q);
    await s.getState().applyQuery(q);
    sync.resolve(report("R", { query: q, fields: [{ name: "old" }] }));
    await local;
    expect(s.getState().report.fields.map((f: any) => f.name)).toEqual(["xid"]);
    expect(s.getState().status).toBe("Query applied — SQL ready for preview");
  });

  it("leaves the report and the status as they were when the fields cannot be read", async () => {
    const refusal = "Could not read the fields of this query: Unknown column 'nope'";
    scriptedBridge({ ...flags, UpdateQuery: () => Promise.reject(new Error(refusal)) });
    const s = makeStore();
    const before = report("R", { fields: [{ name: "xid" }] });
    s.setState({ report: before, status: "Ready" });
    await expect(s.getState().applyQuery({ mode: "sql", manualSql: "SELECT nope" })).rejects.toThrow(refusal);
    expect(s.getState()).toMatchObject({ report: before, status: "Ready" });
  });
});
