import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../bridge/transport";
import { deferred, flush, scriptedBridge } from "../test/scripted";
import { makeStore } from "./store";

afterEach(() => setTransport(null));

const flags = { CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false };
const report = (extra: object = {}) => ({ name: "R", bands: [], elements: { e: { id: "e", x: 1 } }, query: { mode: "visual" }, ...extra });
const ok = (pages: number) => ({ ok: true, pdf: btoa("%PDF-1.4"), pageCount: pages });

function setup(handlers: object = {}, r: object = report()) {
  const bridge = scriptedBridge({ ...flags, SyncQuery: () => null, PreviewReport: () => ok(3), ...handlers });
  const s = makeStore();
  s.getState().setReport(r);
  return { s, bridge, st: () => s.getState() };
}

describe("entering the Preview tab", () => {
  it("generates without visible parameters, then reuses", async () => {
    const { st, bridge } = setup();
    expect(st().enterPreviewTab()).toBe("generate");
    await flush();
    expect(st().reportPreviewPDF?.length).toBe(8);
    expect([st().reportPreviewPageCount, st().reportPreviewStatus, st().status]).toEqual([3, "Preview ready · 3 pages", "Preview ready"]);
    expect(st().enterPreviewTab()).toBe("reuse");
    expect(bridge.names().filter((n) => n === "PreviewReport")).toHaveLength(1);
  });

  it("prompts for visible parameters and generates nothing", () => {
    const { st, bridge } = setup({}, report({ parameters: [{ id: "1", name: "p", hidden: false }] }));
    expect(st().enterPreviewTab()).toBe("prompt");
    expect(bridge.names()).not.toContain("PreviewReport");
  });

  it("reuses while generating, and a failed preview holds no PDF so entering again generates", async () => {
    const gate = deferred<any>();
    const { st } = setup({ PreviewReport: () => gate.promise });
    expect(st().enterPreviewTab()).toBe("generate");
    await flush();
    expect(st().enterPreviewTab()).toBe("reuse");
    gate.resolve({ ok: false, error: { category: "timeout", errors: [{ line: 2 }] } });
    await flush();
    expect(st().reportPreviewError).toEqual({ category: "timeout", message: "Preview failed", diagnostics: [{ line: 2, message: "Preview failed" }], stackTrace: "" });
    expect([st().reportPreviewPDF, st().reportPreviewStatus]).toEqual([null, "Preview failed"]);
    expect(st().enterPreviewTab()).toBe("generate");
  });
});

describe("a preview ended by opening another report", () => {
  it("leaves the new report's preview state as it is", async () => {
    const gate = deferred<any>();
    const { st } = setup({ PreviewReport: () => gate.promise, NewReport: () => report({ name: "Next" }) });
    const run = st().refreshReportPreview({}, true);
    await flush();
    await st().createBlankReport("Next");
    gate.resolve({ ok: false, error: { category: "runtime", message: "The preview was ended: another report was opened" } });
    await run;
    expect([st().reportPreviewError, st().reportPreviewLoading, st().reportPreviewStatus]).toEqual([null, false, ""]);
  });
});

describe("stale preview", () => {
  it("a moved element marks the held PDF stale; a rename does not", async () => {
    const moved = report({ elements: { e: { id: "e", x: 9 } } });
    const { st } = setup({ UpdateElement: () => moved, SetReport: (r: any) => r });
    await st().refreshReportPreview({}, true);
    st().applyReport({ ...st().report, name: "Renamed" });
    expect(st().reportPreviewStale).toBe(false);
    await st().updateElement({ id: "e" });
    expect(st().reportPreviewStale).toBe(true);
    st().dismissPreviewStale();
    expect(st().enterPreviewTab()).toBe("reuse");
    expect(st().reportPreviewStale).toBe(true);
  });

  it("the report copy the query sync answers is the one the PDF was made of: entering again shows no banner", async () => {
    const named = (q: any) => report({ query: q, dataSource: { provider: "sqlite", connectionId: "c1", connectionName: "Towns" } });
    const { st } = setup({ SyncQuery: named }, report({ dataSource: { provider: "sqlite", connectionId: "c1" } }));
    expect(st().enterPreviewTab()).toBe("generate");
    await flush();
    expect(st().report.dataSource.connectionName).toBe("Towns");
    expect(st().reportPreviewStale).toBe(false);
    expect(st().enterPreviewTab()).toBe("reuse");
    expect(st().reportPreviewStale).toBe(false);
  });

  it("an edit made while the preview runs leaves the new PDF stale", async () => {
    const gate = deferred<any>();
    const { st, s } = setup({ PreviewReport: () => gate.promise });
    const run = st().refreshReportPreview({}, true);
    await flush();
    s.setState({ report: report({ calculatedFields: [{ id: "c", expression: "x * 2" }] }) });
    gate.resolve(ok(1));
    await run;
    expect([st().reportPreviewStatus, st().reportPreviewStale]).toEqual(["Preview ready · 1 page", true]);
  });

  it("does not regenerate an unchanged preview unless forced, and sends typed values", async () => {
    const r = report({ parameters: [{ id: "1", name: "country", selection: "multiple" }, { id: "2", name: "n", type: "Double" }] });
    const { st, bridge } = setup({}, r);
    await st().refreshReportPreview({ country: ["Smith, John", "Pacific"], n: "2.5" }, true);
    await st().refreshReportPreview({});
    const calls = bridge.calls.filter((c) => c.name === "PreviewReport");
    expect(calls).toHaveLength(1);
    expect(calls[0].args[0]).toEqual({ country: { type: "Collection", value: "Smith, John, Pacific", values: ["Smith, John", "Pacific"] }, n: { type: "Decimal", value: "2.5" } });
    expect(bridge.names().indexOf("SyncQuery")).toBeLessThan(bridge.names().indexOf("PreviewReport"));
  });

  it("a failed call is a runtime error; a failed compile shows the compile diagnostics", async () => {
    const { st } = setup({
      PreviewReport: () => { throw new Error("runner gone"); },
      CompileReport: () => ({ ok: false, error: { errors: [{ line: 4, column: 2 }] } }),
    });
    await st().refreshReportPreview({}, true);
    expect(st().reportPreviewError?.category).toBe("runtime");
    expect(st().reportPreviewError?.message).toBe("runner gone");
    await st().compileReport();
    expect([st().mainTab, st().status, st().reportPreviewStatus]).toEqual(["preview", "Compile failed (line 4, col 2)", "Compilation failed"]);
    expect(st().reportPreviewError?.diagnostics).toEqual([{ line: 4, column: 2, message: "Compilation failed" }]);
  });
});

describe("query preview and parameter saves", () => {
  const sqlReport = report({
    dataSource: { provider: "sqlite", connectionId: "c1" },
    query: { mode: "sql", manualSql: " select * from towns " },
    parameters: [{ id: "1", name: "m", selection: "multiple", defaultValues: [" a ", "", "Smith, John"] }, { id: "2", name: "s", defaultValue: "" }],
  });

  it("runs the report SQL with the defaults on the report's connection", async () => {
    const { st, s, bridge } = setup({ PreviewQuery: () => ({ columns: ["a"], rows: [["1"], ["2"]], truncated: false }) }, sqlReport);
    s.setState({ connections: [{ id: "c1", name: "Towns", provider: "sqlite" }] });
    await st().runPreview();
    expect(bridge.calls.find((c) => c.name === "PreviewQuery")?.args).toEqual(["c1", "select * from towns", { m: ["a", "Smith, John"], s: "" }]);
    expect(st().status).toBe("Preview: 2 rows");
    s.setState({ connections: [] });
    await st().runPreview();
    expect([st().preview, st().previewError]).toEqual([null, "Connection unavailable: c1"]);
  });

  it("a refused save reaches the caller and leaves the report; a failed delete is reported", async () => {
    const { st } = setup({
      SaveParameter: () => { throw new Error("invalid parameter name"); },
      DeleteParameter: () => { throw new Error("no such parameter"); },
    }, sqlReport);
    await expect(st().saveParameter({ name: "1p" }, "city", "t1")).rejects.toThrow("invalid parameter name");
    expect(st().report.parameters).toHaveLength(2);
    await st().deleteParameter("1");
    expect(st().status).toBe("Delete failed: no such parameter");
  });
});

describe("a PDF the host serves from its file", () => {
  it("is fetched from its address; a failed fetch is a failed preview", async () => {
    const fetched: string[] = [];
    const real = globalThis.fetch;
    globalThis.fetch = (async (url: string) => {
      fetched.push(url);
      return url.endsWith("gone.pdf") ? new Response("", { status: 404 }) : new Response(new TextEncoder().encode("%PDF-1.7 x"));
    }) as any;
    try {
      const answers = [
        { ok: true, pdfUrl: "/preview-pdf/a.pdf", pdfBytes: 10, pageCount: 2 },
        { ok: true, pdfUrl: "/preview-pdf/gone.pdf", pdfBytes: 10, pageCount: 2 },
      ];
      const { st } = setup({ PreviewReport: () => answers.shift() });
      await st().refreshReportPreview({}, true);
      expect(new TextDecoder().decode(st().reportPreviewPDF!)).toBe("%PDF-1.7 x");
      expect(st().reportPreviewStatus).toBe("Preview ready · 2 pages");
      await st().refreshReportPreview({}, true);
      expect([st().reportPreviewPDF, st().reportPreviewStatus, st().reportPreviewError?.message]).toEqual([
        null, "Preview failed", "Failed to read preview PDF: HTTP 404"]);
      expect(fetched).toEqual(["/preview-pdf/a.pdf", "/preview-pdf/gone.pdf"]);
    } finally {
      globalThis.fetch = real;
    }
  });
});
