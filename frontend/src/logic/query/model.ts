// Operations on a visual query (QueryDefinition). Each takes the query as it is, works on a
// deep copy and gives the new query; a query without a table list counts as an empty one.
import { api } from "../../bridge/api";
import { newId } from "../newId";

export interface QueryTable {
  id: string;
  schema: string;
  name: string;
  alias: string;
  objectType?: string;
  source?: string;
  format?: string;
}
export interface QueryJoin {
  id: string;
  type: string;
  leftTableId: string;
  leftColumn: string;
  rightTableId: string;
  rightColumn: string;
  autoDetected?: boolean;
}
export interface SelectField {
  id: string;
  tableId: string;
  column: string;
  alias?: string;
  aggregate?: string;
  selected: boolean;
}
export interface FilterClause {
  id: string;
  logic: string;
  tableId: string;
  column: string;
  operator: string;
  value?: string;
  value2?: string;
  isParam: boolean;
  paramName?: string;
}
export interface GroupByField { id: string; tableId: string; column: string }
export interface OrderByField { id: string; tableId: string; column: string; descending: boolean }
export interface VisualQuery {
  mode: string;
  connectionId: string;
  tables: QueryTable[];
  joins: QueryJoin[];
  select: SelectField[];
  filters: FilterClause[];
  groupBy: GroupByField[];
  orderBy: OrderByField[];
  manualSql?: string;
  generatedSql?: string;
  geometryColumn?: string;
  [key: string]: unknown;
}

export interface ColumnInfo {
  name: string;
  dataType?: string;
  udtName?: string;
  isPrimaryKey?: boolean;
  isGeometry?: boolean;
  geometryType?: string;
}

// A table row of the explorer or the wizard, with the columns it was listed with.
export interface TableDescription {
  schema: string;
  name: string;
  type?: string;
  source?: string;
  format?: string;
  columns: ColumnInfo[];
}

const LISTS = ["tables", "joins", "select", "filters", "groupBy", "orderBy"] as const;

export function emptyVisualQuery(connectionId = ""): VisualQuery {
  return { mode: "visual", connectionId, tables: [], joins: [], select: [], filters: [], groupBy: [], orderBy: [] };
}

// A deep copy with every list present.
export function copyQuery(query: any): VisualQuery {
  if (!query || !Array.isArray(query.tables)) return emptyVisualQuery(String(query?.connectionId ?? ""));
  const q = structuredClone(query) as VisualQuery;
  for (const k of LISTS) if (!Array.isArray(q[k])) (q as any)[k] = [];
  if (!q.mode) q.mode = "visual";
  return q;
}

const firstLetter = (s: string) => (s.match(/[A-Za-z]/)?.[0] ?? "").toLowerCase();

// "short" (the explorer's): the name's first character, numbered past the first table ("c",
// "o1"). "numbered" (the report wizard's): the name's first letter, numbered from the first
// table on ("o0", "c1"). A path takes its last segment's first letter; "t" stands in for
// none. The number is the first from the table count on that no table uses yet.
export type AliasStyle = "short" | "numbered";

export function nextAlias(query: VisualQuery, name: string, style: AliasStyle = "short"): string {
  let letter: string;
  if (name.startsWith("/")) letter = firstLetter(name.split("/").filter(Boolean).pop() ?? "") || "t";
  else if (style === "numbered") letter = firstLetter(name) || "t";
  else letter = name.charAt(0).toLowerCase() || "t";
  const used = new Set(query.tables.map((t) => String(t.alias ?? "").toLowerCase()));
  const n = query.tables.length;
  if (n === 0 && style === "short") return letter;
  let k = n;
  while (used.has(letter + k)) k++;
  return letter + k;
}

export const isExternalFile = (type?: string) => String(type ?? "").trim().toUpperCase() === "EXTERNAL_FILE";

export interface AddTableOptions {
  // Select every column but geometry; off, no column is selected.
  preselect?: boolean;
  aliasStyle?: AliasStyle;
}

export function addQueryTable(query: any, table: TableDescription, options: AddTableOptions = {}): { query: VisualQuery; table: QueryTable } {
  const { preselect = true, aliasStyle = "short" } = options;
  const q = copyQuery(query);
  const added: QueryTable = { id: newId(), schema: table.schema ?? "", name: table.name, alias: "" };
  if (isExternalFile(table.type)) {
    added.alias = table.name;
    added.objectType = "EXTERNAL_FILE";
    added.source = table.source ?? "";
    added.format = table.format || "auto";
  } else {
    added.alias = nextAlias(q, table.name, aliasStyle);
  }
  q.tables.push(added);
  const geometry = table.columns.find((c) => c.isGeometry);
  // A spatial table gives the query its geometry, selected with the table's other columns.
  const takesGeometry = !!geometry && !q.geometryColumn;
  for (const c of table.columns) {
    const selected = preselect && (!c.isGeometry || (takesGeometry && c === geometry));
    q.select.push({ id: newId(), tableId: added.id, column: c.name, selected });
  }
  if (takesGeometry) q.geometryColumn = geometry!.name;
  return { query: q, table: added };
}

export type SuggestJoins = (connectionId: string, before: QueryTable[], added: QueryTable) => Promise<QueryJoin[] | null | undefined>;

// Joins the back end proposes from foreign keys; a failure proposes none. A proposal without
// an id gets one, so that it can be replaced and removed like any other join.
export async function appendSuggestedJoins(
  connectionId: string, query: any, before: QueryTable[], added: QueryTable,
  suggest: SuggestJoins = (c, b, a) => api.suggestJoins(c, b, a) as Promise<QueryJoin[] | null>,
): Promise<VisualQuery> {
  const q = copyQuery(query);
  try {
    const joins = (await suggest(connectionId, before, added)) ?? [];
    for (const j of joins) q.joins.push(j.id ? j : { ...j, id: newId() });
  } catch {
    // The table stays; the user can join it by hand.
  }
  return q;
}

export function newJoin(left: { tableId: string; column: string }, right: { tableId: string; column: string }, type = "INNER"): QueryJoin {
  return { id: newId(), type: type || "INNER", leftTableId: left.tableId, leftColumn: left.column, rightTableId: right.tableId, rightColumn: right.column, autoDetected: false };
}

export function setTableJoin(query: any, rightTableId: string, join: Partial<QueryJoin>): VisualQuery {
  const q = copyQuery(query);
  const i = q.joins.findIndex((j) => j.rightTableId === rightTableId);
  const next: QueryJoin = {
    id: join.id || (i >= 0 ? q.joins[i].id : newId()),
    type: join.type || "INNER",
    leftTableId: join.leftTableId ?? "",
    leftColumn: join.leftColumn ?? "",
    rightTableId,
    rightColumn: join.rightColumn ?? "",
    autoDetected: join.autoDetected === true,
  };
  if (i >= 0) q.joins[i] = next;
  else q.joins.push(next);
  return q;
}

export function hasQueryTable(query: any, schema: string, name: string): boolean {
  const lower = (s: unknown) => String(s ?? "").toLowerCase();
  return (query?.tables ?? []).some((t: QueryTable) => lower(t.schema) === lower(schema) && lower(t.name) === lower(name));
}

export const tableLabel = (t: Partial<QueryTable> | undefined): string => t?.alias || t?.name || "?";

const complete = (j: QueryJoin) => !!(j.leftTableId && j.rightTableId && j.leftColumn && j.rightColumn);

function connectedIds(tables: QueryTable[], joins: QueryJoin[]): Set<string> {
  const ids = new Set(tables.map((t) => t.id));
  const reached = new Set<string>();
  if (!tables.length) return reached;
  reached.add(tables[0].id);
  for (let grew = true; grew; ) {
    grew = false;
    for (const j of joins) {
      if (!complete(j) || !ids.has(j.leftTableId) || !ids.has(j.rightTableId)) continue;
      const l = reached.has(j.leftTableId), r = reached.has(j.rightTableId);
      if (l !== r) {
        reached.add(l ? j.rightTableId : j.leftTableId);
        grew = true;
      }
    }
  }
  return reached;
}

// The tables that no complete join links to the first table.
export function unlinkedTables(query: any): string[] {
  const q = copyQuery(query);
  const reached = connectedIds(q.tables, q.joins);
  return q.tables.filter((t) => !reached.has(t.id)).map((t) => t.id);
}

export function removeQueryTable(query: any, tableId: string): VisualQuery {
  const q = copyQuery(query);
  if (q.tables[0]?.id === tableId) {
    q.tables = [];
    q.joins = [];
    q.select = [];
    delete q.geometryColumn;
    return q;
  }
  const kept = q.tables.filter((t) => t.id !== tableId);
  const reached = connectedIds(kept, q.joins);
  const removed = new Set(q.tables.filter((t) => !reached.has(t.id)).map((t) => t.id));
  q.tables = q.tables.filter((t) => !removed.has(t.id));
  q.joins = q.joins.filter((j) => !removed.has(j.leftTableId) && !removed.has(j.rightTableId));
  q.select = q.select.filter((s) => !removed.has(s.tableId));
  if (q.geometryColumn && !q.select.some((s) => s.column === q.geometryColumn)) delete q.geometryColumn;
  return q;
}

// The query pane's "×": the table with every join on either side and every entry naming it;
// the geometry column stays as it is.
export function dropTableFromPane(query: any, tableId: string): VisualQuery {
  const q = copyQuery(query);
  q.tables = q.tables.filter((t) => t.id !== tableId);
  q.joins = q.joins.filter((j) => j.leftTableId !== tableId && j.rightTableId !== tableId);
  q.select = q.select.filter((s) => s.tableId !== tableId);
  q.filters = q.filters.filter((f) => f.tableId !== tableId);
  q.groupBy = q.groupBy.filter((g) => g.tableId !== tableId);
  q.orderBy = q.orderBy.filter((o) => o.tableId !== tableId);
  return q;
}

const safeName = (s: string) => s.replace(/[^A-Za-z0-9_]/g, "_");

// Colliding output columns get "<table>_<column>" aliases ("_2", "_3" on repeats); such
// aliases go again once they are no longer needed. Aliases the user typed stay.
export function disambiguateAliases(query: any): VisualQuery {
  const q = copyQuery(query);
  const byId = new Map(q.tables.map((t) => [t.id, t]));
  const auto = (s: SelectField) => safeName(byId.get(s.tableId)?.alias || byId.get(s.tableId)?.name || "t") + "_" + s.column;
  const isAuto = (s: SelectField) => {
    const a = String(s.alias ?? "");
    const base = auto(s);
    return a !== "" && (a === base || a.startsWith(base + "_"));
  };
  const counts = new Map<string, number>();
  for (const s of q.select) {
    if (!s.selected) continue;
    const out = (s.alias && !isAuto(s) ? s.alias : s.column).toLowerCase();
    counts.set(out, (counts.get(out) ?? 0) + 1);
  }
  const seen = new Map<string, number>();
  q.select = q.select.map((s) => {
    const next = { ...s };
    if (!s.selected) {
      if (isAuto(s)) delete next.alias;
      return next;
    }
    if ((counts.get(s.column.toLowerCase()) ?? 0) > 1) {
      const base = auto(s);
      const n = (seen.get(base) ?? 0) + 1;
      seen.set(base, n);
      next.alias = n === 1 ? base : base + "_" + n;
    } else if (isAuto(s)) {
      delete next.alias;
    }
    return next;
  });
  return q;
}

export function selectByFieldKeys(query: any, keys: Iterable<string>): VisualQuery {
  const q = copyQuery(query);
  const wanted = new Set(keys);
  q.select = q.select.map((s) => ({ ...s, selected: wanted.has(s.tableId + "." + s.column) }));
  return disambiguateAliases(q);
}
