// The report moved onto the connection the Data tab's picker chose: a report without a query
// only takes its name; one with a query is rebound there by the program (its tables, SQL and
// fields) or stays on its own with the reason.
import { api } from "../bridge/api";
import { recordedConnectionMethod } from "../bridge/connections";
import { errorText, normaliseReport } from "./report";
import { previewInitial } from "./preview";

export interface PickContext {
  set: (p: any) => void;
  get: () => any;
  markStale: () => void;
  preselect: (report: any, connections: any[]) => string;
  syncQueryRequest: (query: any, dirty: boolean | "service") => Promise<unknown>;
  // Makes an answer of a query sync still on its way count for nothing.
  bumpQuerySeq: () => void;
}

const fieldCount = (r: any) => {
  const n = r?.fields?.length ?? 0;
  return n + (n === 1 ? " field" : " fields");
};

export async function pickConnection(id: string, x: PickContext): Promise<unknown> {
  const { report, connections } = x.get();
  if (!report || !id) return;
  const c = connections.find((k: any) => k.id === id);
  if (!c) return;
  const provider = String(c.provider ?? "").trim().toLowerCase();
  if (provider === "wms" || provider === "qgis") return;
  const ds = report.dataSource ?? { provider: "postgis", connectionId: "" };
  if (ds.connectionId === id && report.query?.connectionId === id && ds.provider === c.provider) return;
  const held = String(ds.connectionId || report.query?.connectionId || "");
  if (!held && !report.query?.tables?.length && !String(report.query?.manualSql ?? "").trim()) {
    const query = { ...report.query, connectionId: id };
    const dataSource = { ...ds, connectionId: id, connectionName: c.name, provider: c.provider, connectionMethod: recordedConnectionMethod(c) };
    x.set({ report: { ...report, query, dataSource }, dirty: true });
    x.markStale();
    return x.syncQueryRequest(query, true).catch(() => {});
  }
  await x.get().syncQueryToBackend();
  x.bumpQuerySeq();
  try {
    const r = normaliseReport(await api.changeReportConnection(id));
    // The pages printed from the old database are not this report's any more.
    x.set({ report: r, dirty: true, preview: null, previewError: "", status: "The report now runs on " + (c.name || id) + " · " + fieldCount(r), ...previewInitial() });
    x.markStale();
    await x.get().refreshHistoryFlags();
  } catch (e) {
    x.set({ selectedConnectionId: x.preselect(x.get().report, x.get().connections) || held, status: errorText(e) });
  }
}
