// The wizard's first step: the connection, the tables and their relationships. DOM-free: the
// view hands in the back-end calls and reads the step's state. Every user action supersedes the
// ones before it, and answers that arrive for a superseded action are dropped.
import {
  addQueryTable, appendSuggestedJoins, emptyVisualQuery, hasQueryTable, removeQueryTable, selectByFieldKeys,
  setTableJoin, type ColumnInfo, type QueryJoin, type QueryTable, type VisualQuery,
} from "../query";
import { fieldEntries, initialTableSelection, reportNameFromTable, type FieldEntry, type WizardState } from "./state";

export interface TableInfo {
  schema?: string;
  name: string;
  type?: string;
  source?: string;
  format?: string;
}

export interface DataStepApi {
  listSchemas(connectionId: string): Promise<{ name: string }[] | null>;
  listTables(connectionId: string, schema: string): Promise<TableInfo[] | null>;
  listColumns(connectionId: string, schema: string, table: string): Promise<ColumnInfo[] | null>;
  previewWizardDataset(connectionId: string, schema: string, table: string): Promise<any>;
  suggestJoins(connectionId: string, tables: QueryTable[], added: QueryTable): Promise<QueryJoin[] | null>;
}

export interface Relationship {
  tableId: string;
  joinId: string;
  type: string;
  leftTableId: string;
  leftColumn: string;
  rightColumn: string;
  columns: Record<string, string[]>;
  isNew: boolean;
}

export interface StepState {
  schemas: string[];
  tables: TableInfo[];
  loading: boolean;
  error: string;
  adding: boolean;
  relationship: Relationship | null;
  fieldsByTable: Record<string, FieldEntry[]>;
}

// The wizard numbers every table's alias and selects by field keys once the table is in.
export const WIZARD_TABLE = { preselect: false, aliasStyle: "numbered" } as const;

export const initialStepState = (): StepState => ({
  schemas: [], tables: [], loading: false, error: "", adding: false, relationship: null, fieldsByTable: {},
});

export const tablesPane = (tables: TableInfo[]) => tables.filter((t) => !t.type || t.type === "table" || t.type === "EXTERNAL_FILE");
export const viewsPane = (tables: TableInfo[]) => tables.filter((t) => t.type === "view" || t.type === "materialized_view");

const errorText = (e: unknown) => String((e as Error)?.message ?? e);

function byTable(fields: FieldEntry[]): Record<string, FieldEntry[]> {
  const out: Record<string, FieldEntry[]> = {};
  for (const f of fields) (out[f.tableId] ??= []).push(f);
  return out;
}

export class DataStep {
  private action = 0;

  constructor(
    private api: DataStepApi,
    private wizard: { get(): WizardState; set(patch: Partial<WizardState>): void },
    private step: { get(): StepState; set(patch: Partial<StepState>): void },
  ) {}

  // A new user action: the answers of every earlier one no longer count.
  private begin(): number {
    this.step.set({ loading: true, error: "" });
    return ++this.action;
  }
  private live(tag: number) {
    return tag === this.action;
  }
  private end(tag: number, error = "") {
    if (this.live(tag)) this.step.set({ loading: false, error });
  }

  // When the step opens: field entries from the state's known fields.
  open() {
    this.step.set({ fieldsByTable: byTable(this.wizard.get().allFields) });
    const s = this.wizard.get();
    if (s.connectionId) void this.loadSchemas(this.begin(), s.connectionId, s.schema);
  }

  async chooseConnection(id: string, provider: string) {
    const tag = this.begin();
    this.step.set({ adding: false, relationship: null, fieldsByTable: {}, schemas: [], tables: [] });
    this.wizard.set({
      connectionId: id, provider, query: emptyVisualQuery(id), schema: "", table: "", tableType: "",
      geometryColumn: "", primaryKey: "", allFields: [], selectedFields: [], previewRowCount: 0,
      previewColumnCount: 0, previewGeometryType: "",
    });
    if (!id) return this.end(tag);
    await this.loadSchemas(tag, id, "");
  }

  private async loadSchemas(tag: number, id: string, current: string) {
    try {
      const list = ((await this.api.listSchemas(id)) ?? []).map((s) => s.name).filter((n) => n && n.trim());
      if (!this.live(tag)) return;
      const schemas = list.length ? list : ["main"];
      this.step.set({ schemas });
      let schema = current;
      if (schemas.length === 1 && schema !== schemas[0]) schema = schemas[0];
      if (schema !== current) this.wizard.set({ schema });
      if (schema) await this.loadTables(tag, id, schema);
      this.end(tag);
    } catch (e) {
      this.end(tag, errorText(e));
    }
  }

  private async loadTables(tag: number, id: string, schema: string) {
    const tables = (await this.api.listTables(id, schema)) ?? [];
    if (this.live(tag)) this.step.set({ tables });
  }

  async chooseSchema(schema: string) {
    const tag = this.begin();
    const s = this.wizard.get();
    this.wizard.set(s.query.tables.length ? { schema } : { schema, table: "", tableType: "" });
    try {
      await this.loadTables(tag, s.connectionId, schema);
      this.end(tag);
    } catch (e) {
      this.end(tag, errorText(e));
    }
  }

  startAdding() {
    this.step.set({ adding: true });
  }
  stopAdding() {
    this.step.set({ adding: false });
  }

  clickTable(entry: TableInfo) {
    if (this.step.get().adding || this.wizard.get().query.tables.length === 0) return this.addTable(entry);
    return this.browse(entry);
  }

  private async preview(tag: number, schema: string, table: string, columns: ColumnInfo[]) {
    const geometry = columns.find((c) => c.isGeometry);
    let info: any = null;
    try {
      info = await this.api.previewWizardDataset(this.wizard.get().connectionId, schema, table);
    } catch {
      info = null;
    }
    if (!this.live(tag)) return false;
    this.wizard.set({
      previewRowCount: Number(info?.rowCount ?? 0) || 0,
      previewColumnCount: Number(info?.columnCount ?? 0) || columns.length,
      previewGeometryType: info?.geometryType || geometry?.geometryType || "",
    });
    return true;
  }

  async browse(entry: TableInfo) {
    const tag = this.begin();
    const s = this.wizard.get();
    const schema = entry.schema || s.schema;
    try {
      const columns = (await this.api.listColumns(s.connectionId, schema, entry.name)) ?? [];
      if (!this.live(tag)) return;
      const key = columns.find((c) => c.isPrimaryKey);
      this.wizard.set({ schema, table: entry.name, tableType: entry.type || "table", primaryKey: key?.name ?? "" });
      await this.preview(tag, schema, entry.name, columns);
      this.end(tag);
    } catch (e) {
      this.end(tag, errorText(e));
    }
  }

  // The selection, select entries and geometry column worked out again from the field entries.
  private reselect(query: VisualQuery, fieldsByTable: Record<string, FieldEntry[]>, previous: string[], fresh: string[]) {
    const s = this.wizard.get();
    const allFields = query.tables.flatMap((t) => fieldsByTable[t.id] ?? []);
    const known = new Set(allFields.map((f) => f.key));
    const selected = previous.filter((k) => known.has(k));
    for (const tableId of fresh) {
      for (const k of initialTableSelection(fieldsByTable[tableId] ?? [])) if (!selected.includes(k)) selected.push(k);
    }
    const q = selectByFieldKeys(query, selected);
    const geometryColumn = q.geometryColumn || allFields.find((f) => f.isGeometry)?.name || s.geometryColumn || "";
    q.geometryColumn = geometryColumn;
    return { query: q, allFields, selectedFields: selected, geometryColumn };
  }

  async addTable(entry: TableInfo) {
    const tag = this.begin();
    const s = this.wizard.get();
    const schema = entry.schema || s.schema;
    if (hasQueryTable(s.query, schema, entry.name)) {
      this.step.set({ adding: false });
      return this.end(tag, "“" + entry.name + "” is already in the report. Self-joins are available in Query Builder.");
    }
    try {
      const columns = (await this.api.listColumns(s.connectionId, schema, entry.name)) ?? [];
      if (!this.live(tag)) return;
      const first = s.query.tables.length === 0;
      const base = s.query.connectionId ? s.query : emptyVisualQuery(s.connectionId);
      let { query, table: added } = addQueryTable(base, {
        schema, name: entry.name, type: entry.type, columns, source: entry.source, format: entry.format,
      }, WIZARD_TABLE);
      const fieldsByTable = { ...this.step.get().fieldsByTable, [added.id]: fieldEntries(added.id, entry.name, columns) };
      if (!first) {
        query = await appendSuggestedJoins(s.connectionId, query, base.tables, added, (c, t, a) => this.api.suggestJoins(c, t, a));
        if (!this.live(tag)) return;
      }
      const worked = this.reselect(query, fieldsByTable, s.selectedFields, [added.id]);
      const geometry = worked.geometryColumn !== "" || worked.allFields.some((f) => f.isGeometry);
      const patch: Partial<WizardState> = {
        ...worked, schema, table: entry.name, tableType: entry.type || "table", includeMap: geometry,
        layout: s.layout === "mapReport" && !geometry ? "tabular" : s.layout,
      };
      if (first) {
        patch.primaryKey = columns.find((c) => c.isPrimaryKey)?.name ?? "";
        patch.groupBy = "";
        if (!s.name || s.name === "Untitled Report") patch.name = reportNameFromTable(entry.name);
      }
      this.wizard.set(patch);
      const joined = worked.query.joins.some((j) => j.rightTableId === added.id);
      this.step.set({
        fieldsByTable, adding: false,
        relationship: first || joined ? null : this.relationshipFor(worked.query, added.id, true, { [added.id]: columns.map((c) => c.name) }),
      });
      await this.preview(tag, schema, entry.name, columns);
      this.end(tag);
    } catch (e) {
      this.end(tag, errorText(e));
    }
  }

  private relationshipFor(query: VisualQuery, tableId: string, isNew: boolean, columns: Record<string, string[]>): Relationship {
    const join = query.joins.find((j) => j.rightTableId === tableId);
    const leftTableId = join?.leftTableId || (query.tables[0]?.id !== tableId ? query.tables[0]?.id : "") || "";
    const cols = { ...columns };
    for (const t of query.tables) {
      cols[t.id] ??= query.select.filter((x) => x.tableId === t.id).map((x) => x.column);
    }
    return {
      tableId, joinId: join?.id ?? "", type: join?.type || "INNER", leftTableId,
      leftColumn: join?.leftColumn || cols[leftTableId]?.[0] || "", rightColumn: join?.rightColumn || cols[tableId]?.[0] || "",
      columns: cols, isNew,
    };
  }

  // "Edit Relationship": the columns of every table from the database where it answers.
  async editRelationship(tableId: string) {
    const tag = this.begin();
    const s = this.wizard.get();
    const columns: Record<string, string[]> = {};
    for (const t of s.query.tables) {
      try {
        const list = await this.api.listColumns(s.connectionId, t.schema, t.name);
        if (list) columns[t.id] = list.map((c) => c.name);
      } catch {
        // The select entries stand in for the listing.
      }
    }
    if (!this.live(tag)) return;
    this.step.set({ relationship: this.relationshipFor(s.query, tableId, false, columns) });
    this.end(tag);
  }

  updateRelationship(patch: Partial<Relationship>) {
    const r = this.step.get().relationship;
    if (!r) return;
    const next = { ...r, ...patch };
    if (patch.leftTableId && patch.leftTableId !== r.leftTableId) {
      const cols = next.columns[patch.leftTableId] ?? [];
      if (!cols.includes(next.leftColumn)) next.leftColumn = cols[0] ?? "";
    }
    this.step.set({ relationship: next });
  }

  saveRelationship(): boolean {
    const r = this.step.get().relationship;
    if (!r) return false;
    if (!r.leftTableId || !r.leftColumn || !r.rightColumn) {
      this.step.set({ error: "Choose left and right columns for the relationship" });
      return false;
    }
    if (r.leftTableId === r.tableId) {
      this.step.set({ error: "Join both sides to different sources" });
      return false;
    }
    const s = this.wizard.get();
    const query = setTableJoin(s.query, r.tableId, {
      id: r.joinId, type: r.type, leftTableId: r.leftTableId, leftColumn: r.leftColumn, rightColumn: r.rightColumn,
    });
    this.wizard.set({ query });
    this.step.set({ relationship: null, error: "" });
    return true;
  }

  cancelRelationship() {
    const r = this.step.get().relationship;
    this.step.set({ relationship: null });
    if (r?.isNew) this.removeTable(r.tableId, false);
  }

  removeTable(tableId: string, clearKey = true) {
    this.action++;
    const s = this.wizard.get();
    const query = removeQueryTable(s.query, tableId);
    const left = new Set(query.tables.map((t) => t.id));
    const fieldsByTable: Record<string, FieldEntry[]> = {};
    for (const [id, f] of Object.entries(this.step.get().fieldsByTable)) if (left.has(id)) fieldsByTable[id] = f;
    const worked = this.reselect(query, fieldsByTable, s.selectedFields, []);
    const first = query.tables[0];
    this.wizard.set({
      ...worked, table: first ? first.name : "", schema: first ? first.schema : s.schema,
      ...(clearKey && !first ? { primaryKey: "" } : {}),
    });
    this.step.set({ fieldsByTable, loading: false });
  }

  // "Current Dataset": the first table of the open report's query.
  async currentDataset(report: any, connections: { id: string; provider?: string }[]) {
    const tag = this.begin();
    const q = report?.query;
    const connectionId = q?.connectionId || report?.dataSource?.connectionId || "";
    const first = q?.tables?.[0];
    if (!connectionId || !first) return this.end(tag, "No current dataset on the open report");
    const provider = connections.find((c) => c.id === connectionId)?.provider ?? report?.dataSource?.provider ?? "";
    this.wizard.set({
      connectionId, provider, schema: first.schema ?? "", table: first.name, tableType: "table",
      geometryColumn: q.geometryColumn ?? "",
    });
    try {
      const columns = (await this.api.listColumns(connectionId, first.schema ?? "", first.name)) ?? [];
      if (!this.live(tag)) return;
      const { query, table: t } = addQueryTable(emptyVisualQuery(connectionId), { schema: first.schema ?? "", name: first.name, columns }, WIZARD_TABLE);
      const fields = fieldEntries(t.id, first.name, columns);
      const selected = fields.filter((f) => !f.isGeometry).slice(0, 8).map((f) => f.key);
      const geometry = fields.find((f) => f.isGeometry);
      this.wizard.set({
        provider: connections.some((c) => c.id === connectionId) ? provider : "",
        query: selectByFieldKeys(query, selected), allFields: fields, selectedFields: selected,
        geometryColumn: geometry?.name ?? "", primaryKey: fields.find((f) => f.isPrimaryKey)?.name ?? "",
        includeMap: !!geometry, name: reportNameFromTable(first.name), previewColumnCount: columns.length,
        previewGeometryType: geometry?.geometryType ?? "",
      });
      this.step.set({ fieldsByTable: { [t.id]: fields } });
      this.end(tag);
    } catch (e) {
      this.end(tag, errorText(e));
    }
  }
}
