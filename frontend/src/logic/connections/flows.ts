import { api } from "../../bridge/api";
import { kindOf, loadForm, type ArcGISLayer, type FormState } from "./forms";
import { duckdbMode, failureText, testSummary, type ConnectionConfig, type TestAnswer } from "./readings";
import { cleartextRefusal, mergeDocumentAnswer, normaliseForSave, savedText, testRecord } from "./save";

export interface DialogState extends FormState {
  // The saved connection the form was loaded from (none for a new one).
  loadedFrom: ConnectionConfig | null;
  success: string;
  error: string;
  testing: boolean;
  browsing: boolean;
  // The last save found the connection deleted by another window: keep it as new, or drop the edit.
  deletedElsewhere?: boolean;
}

// What the flows use of the designer store.
export interface Designer {
  report: any;
  connections?: ConnectionConfig[];
  connectionEditor: any;
  refreshConnections: () => Promise<void>;
  setSelectedConnectionId: (id: string) => Promise<void> | void;
  loadColumns: (connectionId: string, schema: string, table: string) => Promise<any[]>;
  setLocalQuery: (query: any) => Promise<void>;
  applyQuery: (query: any) => Promise<void>;
}

export interface Flow {
  get: () => DialogState;
  set: (fn: (s: DialogState) => DialogState) => void;
  designer: () => Designer;
  // Called after the form was reloaded, so the dialog sees it already loaded from that connection.
  setEditor: (c: ConnectionConfig | null) => void;
}

export function newId(): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === "function") return c.randomUUID();
  const b = c.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export function dialogState(c: ConnectionConfig | null): DialogState {
  return { ...loadForm(c), loadedFrom: c, success: "", error: "", testing: false, browsing: false };
}

// The form reloaded for another connection under edit; the banner texts stay.
const reloaded = (s: DialogState, c: ConnectionConfig | null): DialogState =>
  ({ ...dialogState(c), success: s.success, error: s.error });

export function chooseConnection(f: Flow, c: ConnectionConfig | null) {
  f.set(() => dialogState(c));
  f.setEditor(c);
}

// The report's query over the one chosen ArcGIS layer, its columns all selected but the geometry.
export function layerQuery(query: any, connectionId: string, layer: string, columns: any[]) {
  const tableId = newId();
  const table = { id: tableId, schema: "layers", name: layer, alias: layer ? layer[0].toLowerCase() : "l" };
  const select = columns.map((col) => ({ id: newId(), tableId, column: col.name, alias: "", selected: !col.isGeometry }));
  const out = { ...query, connectionId, tables: [table], joins: [], select };
  const geometry = columns.find((col) => col.isGeometry);
  if (!out.geometryColumn && geometry) out.geometryColumn = geometry.name;
  return out;
}

export async function save(f: Flow) {
  f.set((s) => ({ ...s, error: "", deletedElsewhere: false }));
  const s = f.get();
  const copy: ConnectionConfig = { ...s.form, options: { ...s.form.options } };
  const isNew = !copy.id;
  if (isNew) copy.id = newId();
  const checked = normaliseForSave(copy, s.headers, isNew);
  if ("error" in checked) {
    f.set((x) => ({ ...x, error: checked.error }));
    return;
  }
  try {
    // The service leaves out an empty user name, password and option list.
    const answer: ConnectionConfig = { username: "", password: "", options: {}, ...(await api.saveConnection(checked.record)) };
    const kind = kindOf(checked.record);
    if (["csv", "json", "excel", "xml"].includes(kind)) f.set((x) => ({ ...x, form: mergeDocumentAnswer(x.form, answer) }));
    const d = f.designer();
    await d.refreshConnections();
    // A report bound to another connection keeps it: saving a connection is no edit of the report.
    const own = String(d.report?.dataSource?.connectionId || d.report?.query?.connectionId || "");
    if (kind !== "wms" && kind !== "qgis" && (!own || own === answer.id || kind === "arcgis")) await f.designer().setSelectedConnectionId(answer.id);
    const layer = answer.options?.selectedLayerName ?? checked.record.options?.selectedLayerName;
    const report = f.designer().report;
    if (kind === "arcgis" && report && layer) {
      const columns = (await f.designer().loadColumns(answer.id, "layers", layer)) ?? [];
      const query = layerQuery(f.designer().report?.query ?? report.query ?? {}, answer.id, layer, columns);
      await f.designer().setLocalQuery(query);
      await f.designer().applyQuery(query);
    }
    f.set((x) => ({ ...reloaded(x, answer), success: savedText(checked.record) }));
    f.setEditor(answer);
  } catch (e) {
    const error = failureText(e);
    f.set((x) => ({ ...x, error, deletedElsewhere: deletedElsewhere(error) }));
    // A settings folder gone missing is offered to be made anew where the list is shown.
    if (/The settings folder .* no longer exists/.test(error)) await f.designer().refreshConnections().catch(() => {});
  }
}

export const deletedElsewhere = (error: string) => / was deleted in another window\./.test(error);

// The edit of a connection another window deleted, kept: saved as a new connection.
export async function saveAsNew(f: Flow) {
  f.set((s) => ({ ...s, form: { ...s.form, id: "" }, loadedFrom: null, deletedElsewhere: false }));
  await save(f);
}

// The edit of a connection another window deleted, dropped: the list as it is now, a new form.
export async function dropEdit(f: Flow) {
  await f.designer().refreshConnections().catch(() => {});
  chooseConnection(f, null);
  f.set((s) => ({ ...s, success: "The edit was dropped; the connection stays deleted." }));
}

// What a test found, applied to the form: the discovered collections and the GeoPackage flag.
export function applyTestAnswer(s: DialogState, a: TestAnswer): DialogState {
  const kind = kindOf(s.form);
  const o = { ...s.form.options };
  let next: DialogState = { ...s, success: testSummary(a) };
  const list = Array.isArray(a.collections) && a.collections.length ? a.collections.map(String) : null;
  const pick = (key: string) => (list && list.includes(o[key]) ? o[key] : list![0]);
  if (list && kind === "json") next = { ...next, jsonCollections: list, form: { ...s.form, options: { ...o, collection: pick("collection") } } };
  if (list && kind === "excel") next = { ...next, excelSheets: list, form: { ...s.form, options: { ...o, sheet: pick("sheet") } } };
  if (list && kind === "xml") next = { ...next, xmlCollections: list, form: { ...s.form, options: { ...o, collection: pick("collection") } } };
  if (kind === "sqlite" && a.message) {
    next = { ...next, form: { ...next.form, options: { ...next.form.options, geopackage: /geopackage/i.test(a.message) ? "true" : "false" } } };
  }
  return next;
}

export async function test(f: Flow) {
  f.set((s) => ({ ...s, testing: true, success: "", error: "" }));
  try {
    const s = f.get();
    const refusal = cleartextRefusal(s.form);
    if (refusal) {
      f.set((x) => ({ ...x, error: refusal }));
      return;
    }
    const answer: TestAnswer = (await api.testConnection(testRecord(s.form, s.headers))) ?? {};
    f.set((x) => applyTestAnswer(x, answer));
  } catch (e) {
    f.set((x) => ({ ...x, error: failureText(e) }));
  } finally {
    f.set((x) => ({ ...x, testing: false }));
  }
}

export async function duplicate(f: Flow) {
  const id = f.get().form.id;
  if (!id) return;
  try {
    const copy: ConnectionConfig = { username: "", password: "", options: {}, ...(await api.duplicateConnection(id)) };
    await f.designer().refreshConnections();
    f.set((x) => ({ ...reloaded(x, copy), error: "", success: "Connection duplicated." }));
    f.setEditor(copy);
  } catch (e) {
    f.set((x) => ({ ...x, error: failureText(e) }));
  }
}

export async function remove(f: Flow) {
  const id = f.get().form.id;
  if (!id) return;
  try {
    await api.deleteConnection(id);
    await f.designer().refreshConnections();
    f.set((x) => ({ ...reloaded(x, null), error: "", success: "Connection deleted." }));
    f.setEditor(null);
  } catch (e) {
    f.set((x) => ({ ...x, error: failureText(e) }));
  }
}

export const detectionLine = (serviceType: string, count: number) =>
  "Detected " + serviceType + " (" + count + " " + (count === 1 ? "layer" : "layers") + ").";

// Ticking a queryable layer selects it; unticking the selected one clears the choice.
export function tickLayer(s: DialogState, layer: ArcGISLayer, on: boolean, serviceType?: string): DialogState {
  const o = { ...s.form.options };
  if (!on) {
    if (o.selectedLayerId === String(layer.id)) {
      delete o.selectedLayerId;
      delete o.selectedLayerName;
    }
    return { ...s, form: { ...s.form, options: o } };
  }
  if (layer.supportsQuery === false) return s;
  o.selectedLayerId = String(layer.id);
  o.selectedLayerName = layer.name;
  o.serviceType = serviceType || s.arcgis?.serviceType || o.serviceType || "";
  return { ...s, form: { ...s.form, name: s.form.name || layer.name, options: o } };
}

export async function browse(f: Flow) {
  f.set((s) => ({ ...s, browsing: true, success: "", error: "" }));
  try {
    const answer = await api.browseArcGISLayers(f.get().form);
    if (!answer) {
      f.set((x) => ({ ...x, arcgis: null, error: "No service metadata returned" }));
      return;
    }
    const layers: ArcGISLayer[] = Array.isArray(answer.layers) ? answer.layers : [];
    const serviceType = String(answer.serviceType ?? "");
    f.set((x) => {
      let next: DialogState = { ...x, arcgis: { serviceType, layers }, success: detectionLine(serviceType || "service", layers.length) };
      const stored = x.form.options.selectedLayerId;
      const only = layers.length === 1 ? layers[0] : null;
      if (only && only.supportsQuery !== false && !layers.some((l) => String(l.id) === stored)) {
        next = tickLayer(next, only, true, serviceType);
      }
      return next;
    });
  } catch (e) {
    f.set((x) => ({ ...x, arcgis: null, error: failureText(e) }));
  } finally {
    f.set((x) => ({ ...x, browsing: false }));
  }
}

// A picker's answer, or its refusal in the banner.
export async function pick(f: Flow, call: () => Promise<any>, apply: (s: DialogState, path: string) => DialogState) {
  try {
    const path = String((await call()) ?? "");
    if (path) f.set((x) => apply(x, path));
  } catch (e) {
    f.set((x) => ({ ...x, error: failureText(e) }));
  }
}

export const isFilesMode = (c: ConnectionConfig) => kindOf(c) === "duckdb" && duckdbMode(c) === "files";
