import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { api } from "./api";
import { bindingId, IDS } from "./ids";
import { connectionMethodOf, resolveConnection, reportConnectionRef, type SavedConnection } from "./connections";
import { waitForBackend } from "./handshake";
import { setTransport } from "./transport";
import { flush, scriptedBridge } from "../test/scripted";

const bin = process.env.ORVANE_BIN || resolve(import.meta.dirname, "../../../build/orvane");

afterEach(() => setTransport(null));

describe("binding ids", () => {
  it("hashes the documented names", () => {
    expect(bindingId("SetReport")).toBe(1852049413);
    expect(bindingId("Undo")).toBe(2201783959);
    expect(bindingId("GetReport")).toBe(1151741137);
    expect(bindingId("UpdateElement")).toBe(2804178116);
  });

  it.runIf(!!process.env.ORVANE_BIN || existsSync(bin))("match the program's table for every operation it binds", () => {
    const table = JSON.parse(execFileSync(bin, ["--print-bindings"], { encoding: "utf8" })) as { name: string; id: number }[];
    expect(table.length).toBeGreaterThan(10);
    for (const { name, id } of table) expect(bindingId(name), name).toBe(id);
    const bound = new Map(table.map((e) => [e.name, e.id]));
    for (const [name, id] of Object.entries(IDS)) if (bound.has(name)) expect(id, name).toBe(bound.get(name));
  });
});

describe("api adapter", () => {
  it("sends the whole report with the summary flags replaced", async () => {
    const b = scriptedBridge({ SetReport: (r) => r });
    await api.setSummaryPagination({ name: "R", summaryNewPage: false, summaryWithPageHeaderAndFooter: true }, true, false);
    expect(b.calls).toEqual([{ name: "SetReport", args: [{ name: "R", summaryNewPage: true, summaryWithPageHeaderAndFooter: false }] }]);
  });

  it("drops the ignored trailing arguments of the catalogue calls", async () => {
    const b = scriptedBridge({ ListSchemas: () => [], ListTables: () => [], ListColumns: () => [] });
    await api.listSchemas("c", "x");
    await api.listTables("c", "s", "x");
    await api.listColumns("c", "s", "t", "x");
    expect(b.calls.map((c) => c.args)).toEqual([["c"], ["c", "s"], ["c", "s", "t"]]);
  });

  it("falls back when the language-aware stubs are missing, and passes other failures on", async () => {
    const b = scriptedBridge({ ValidateCalculatedExpression: (e, t) => `${e} as ${t}` });
    expect(await api.validateCalculatedExpressionLang("a+b", "java.lang.Integer", "groovy")).toBe("a+b as java.lang.Integer");
    expect(await api.inferCalculatedReturnType("x", "java.lang.String")).toBe("java.lang.String");
    expect(await api.inferCalculatedReturnType("x", "")).toBe("java.lang.Object");
    expect(b.names()).toContain("ValidateCalculatedExpressionLang");
    scriptedBridge({ InferCalculatedReturnType: () => { throw new Error("bad expression"); } });
    await expect(api.inferCalculatedReturnType("x", "")).rejects.toThrow("bad expression");
  });

  it("keeps list arguments as lists", async () => {
    const b = scriptedBridge({ UpsertParameter: (p) => p });
    await api.upsertParameter({ name: "who", defaultValues: ["Smith, John", "Doe"] });
    expect((b.calls[0].args[0] as any).defaultValues).toEqual(["Smith, John", "Doe"]);
  });
});

describe("handshake", () => {
  it("starts once, however often the back end says it is ready", async () => {
    const b = scriptedBridge({});
    let runs = 0;
    waitForBackend(() => void runs++);
    await flush();
    expect(b.emitted.map((e) => e.event)).toEqual(["app:frontend-waiting"]);
    b.fire("app:backend-ready");
    b.fire("app:backend-ready");
    expect(runs).toBe(1);
  });
});

const conn = (id: string, name: string, provider: string, options: Record<string, string> = {}): SavedConnection => ({ id, name, provider, options });

describe("resolveConnection", () => {
  const ref = (connectionId: string, connectionName: string, provider = "", connectionMethod = "") => ({ connectionId, connectionName, provider, connectionMethod });
  it.each([
    ["by id", [conn("c1", "Main", "postgis")], ref("c1", "", "postgis"), "id", "c1", "Main", ""],
    ["id of another provider", [conn("c1", "Main", "mysql")], ref("c1", "", "postgis"), "missing", "", "c1", "Connection unavailable: c1"],
    ["ambiguous name", [conn("a", "sales", "postgis"), conn("b", "Sales ", "postgis")], ref("", "Sales"), "ambiguous", "", "Sales",
      "Connection unavailable: Sales (more than one saved connection has this name)"],
    ["unique name, any case", [conn("a", "SALES", "postgis")], ref("", " sales "), "name", "a", "SALES", ""],
    ["name not saved", [conn("a", "Other", "postgis")], ref("", "Sales"), "missing", "", "Sales", "Connection unavailable: Sales"],
    ["nothing named", [conn("a", "Other", "postgis")], ref("", ""), "empty", "", "", ""],
    ["blank name takes the id as label", [conn("a", " ", "postgis")], ref("a", ""), "id", "a", "a", ""],
    ["method must match", [conn("a", "Lake", "duckdb", { mode: "DataFiles" })], ref("", "Lake", "duckdb", "database"), "missing", "", "Lake", "Connection unavailable: Lake"],
  ])("%s", (_why, saved, r, status, executionId, label, message) => {
    expect(resolveConnection(saved, r)).toEqual({ status, executionId, label, message });
  });

  it("knows the connection methods", () => {
    expect(connectionMethodOf(conn("d", "", "DuckDB", { mode: " DataFiles " }))).toBe("files");
    expect(connectionMethodOf(conn("d", "", "duckdb"))).toBe("database");
    expect(connectionMethodOf(conn("c", "", "cassandra"))).toBe("standard");
    expect(connectionMethodOf(conn("c", "", "cassandra", { connectionMethod: "Astra" }))).toBe("astra");
  });

  it("takes the query's connection without provider and method", () => {
    expect(reportConnectionRef({ dataSource: { connectionId: " ", provider: "mysql", connectionName: "X", connectionMethod: "m" }, query: { connectionId: " q1 " } }))
      .toEqual({ connectionId: "q1", connectionName: "X", provider: "", connectionMethod: "" });
  });
});
