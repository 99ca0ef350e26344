// The page's visual query: tables, joins and select entries as the report stores them, and the
// operations the data explorer and the report wizard share. DOM-free; every operation answers a
// copy and leaves its argument alone.
import { newId } from "../../store/canvas";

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

export interface VisualQuery {
  mode: string;
  connectionId: string;
  tables: QueryTable[];
  joins: QueryJoin[];
  select: SelectField[];
  filters: any[];
  groupBy: any[];
  orderBy: any[];
  manualSql?: string;
  generatedSql?: string;
  geometryColumn?: string;
}

export interface ColumnInfo {
  name: string;
  dataType?: string;
  udtName?: string;
  isPrimaryKey?: boolean;
  isGeometry?: boolean;
  geometryType?: string;
}

export interface TableDescription {
  schema: string;
  name: string;
  type?: string;
  columns: ColumnInfo[];
  source?: string;
  format?: string;
  selectNonGeometry?: boolean;
}

export function emptyVisualQuery(connectionId = ""): VisualQuery {
  return { mode: "visual", connectionId, tables: [], joins: [], select: [], filters: [], groupBy: [], orderBy: [] };
}

function copyQuery(q: VisualQuery): VisualQuery {
  return {
    ...q,
    tables: (q.tables ?? []).map((t) => ({ ...t })),
    joins: (q.joins ?? []).map((j) => ({ ...j })),
    select: (q.select ?? []).map((s) => ({ ...s })),
    filters: [...(q.filters ?? [])],
    groupBy: [...(q.groupBy ?? [])],
    orderBy: [...(q.orderBy ?? [])],
  };
}

// "o0" for the first table orders, "c1" for the second table customers.
function tableAlias(name: string, index: number): string {
  let base = name;
  if (base.startsWith("/")) base = base.split("/").filter(Boolean).pop() ?? "";
  const letter = /[A-Za-z]/.exec(base)?.[0]?.toLowerCase() ?? "t";
  return letter + index;
}

export function addQueryTable(query: VisualQuery, table: TableDescription): VisualQuery {
  const q = copyQuery(query);
  const external = table.type === "EXTERNAL_FILE";
  const t: QueryTable = {
    id: newId(),
    schema: table.schema ?? "",
    name: table.name,
    alias: external ? table.name : tableAlias(table.name, q.tables.length),
  };
  if (external) {
    t.objectType = "EXTERNAL_FILE";
    t.source = table.source ?? "";
    t.format = table.format || "auto";
  }
  q.tables.push(t);
  for (const c of table.columns) {
    q.select.push({ id: newId(), tableId: t.id, column: c.name, selected: !!table.selectNonGeometry && !c.isGeometry });
  }
  if (!q.geometryColumn) {
    const g = table.columns.find((c) => c.isGeometry);
    if (g) q.geometryColumn = g.name;
  }
  return q;
}

const outputName = (s: SelectField) => (s.alias && s.alias.trim()) || s.column;
const identifierPart = (s: string) => s.replace(/[^A-Za-z0-9_]/g, "_");

// Aliases this module writes: the table's alias, an underscore, the column, maybe "_2".
function generatedAlias(q: VisualQuery, s: SelectField): boolean {
  const t = q.tables.find((x) => x.id === s.tableId);
  const base = identifierPart(t?.alias || t?.name || "t") + "_" + s.column;
  return !!s.alias && (s.alias === base || new RegExp("^" + base.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "_\\d+$").test(s.alias));
}

export function disambiguateAliases(query: VisualQuery): VisualQuery {
  const q = copyQuery(query);
  const counts = new Map<string, number>();
  for (const s of q.select) {
    if (!s.selected) continue;
    const key = (generatedAlias(q, s) ? s.column : outputName(s)).toLowerCase();
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const taken = new Set<string>();
  for (const s of q.select) {
    const own = generatedAlias(q, s);
    const collides = s.selected && (counts.get((own ? s.column : outputName(s)).toLowerCase()) ?? 0) > 1 && (own || !s.alias);
    if (collides) {
      const t = q.tables.find((x) => x.id === s.tableId);
      const base = identifierPart(t?.alias || t?.name || "t") + "_" + s.column;
      let alias = base;
      for (let n = 2; taken.has(alias); n++) alias = base + "_" + n;
      taken.add(alias);
      s.alias = alias;
    } else if (own) {
      delete s.alias;
    }
  }
  return q;
}

export function selectByFieldKeys(query: VisualQuery, keys: Iterable<string>): VisualQuery {
  const want = new Set(keys);
  const q = copyQuery(query);
  for (const s of q.select) s.selected = want.has(s.tableId + "." + s.column);
  return disambiguateAliases(q);
}

export function setTableJoin(query: VisualQuery, tableId: string, join: Partial<QueryJoin>): VisualQuery {
  const q = copyQuery(query);
  const at = q.joins.findIndex((j) => j.rightTableId === tableId);
  const next: QueryJoin = {
    id: join.id || (at >= 0 ? q.joins[at].id : "") || newId(),
    type: join.type || "INNER",
    leftTableId: join.leftTableId ?? "",
    leftColumn: join.leftColumn ?? "",
    rightTableId: tableId,
    rightColumn: join.rightColumn ?? "",
  };
  if (join.autoDetected) next.autoDetected = true;
  if (at >= 0) q.joins[at] = next;
  else q.joins.push(next);
  return q;
}

const complete = (j: QueryJoin) => !!(j.leftTableId && j.rightTableId && j.leftColumn && j.rightColumn);

function reachable(q: VisualQuery): Set<string> {
  const seen = new Set<string>();
  if (!q.tables.length) return seen;
  const stack = [q.tables[0].id];
  while (stack.length) {
    const id = stack.pop()!;
    if (seen.has(id)) continue;
    seen.add(id);
    for (const j of q.joins) {
      if (!complete(j)) continue;
      if (j.leftTableId === id) stack.push(j.rightTableId);
      if (j.rightTableId === id) stack.push(j.leftTableId);
    }
  }
  return seen;
}

export function unlinkedTables(query: VisualQuery): string[] {
  const seen = reachable(query);
  return query.tables.filter((t) => !seen.has(t.id)).map((t) => t.id);
}

export function removeQueryTable(query: VisualQuery, tableId: string): VisualQuery {
  const q = copyQuery(query);
  if (q.tables[0]?.id === tableId) {
    q.tables = [];
    q.joins = [];
    q.select = [];
    q.geometryColumn = "";
    return q;
  }
  const drop = (ids: Set<string>) => {
    q.tables = q.tables.filter((t) => !ids.has(t.id));
    q.joins = q.joins.filter((j) => !ids.has(j.leftTableId) && !ids.has(j.rightTableId));
    q.select = q.select.filter((s) => !ids.has(s.tableId));
  };
  drop(new Set([tableId]));
  // Tables that hung on the removed one go with it.
  const seen = reachable(q);
  drop(new Set(q.tables.filter((t) => !seen.has(t.id)).map((t) => t.id)));
  if (q.geometryColumn && !q.select.some((s) => s.column === q.geometryColumn)) q.geometryColumn = "";
  return q;
}

export async function appendSuggestedJoins(
  suggest: (connectionId: string, tables: QueryTable[], added: QueryTable) => Promise<QueryJoin[] | null | undefined>,
  connectionId: string,
  query: VisualQuery,
  tablesSoFar: QueryTable[],
  added: QueryTable,
): Promise<VisualQuery> {
  const q = copyQuery(query);
  try {
    const joins = (await suggest(connectionId, tablesSoFar, added)) ?? [];
    for (const j of joins) q.joins.push({ ...j, id: j.id || newId() });
  } catch {
    // No suggestion: the user defines the relationship.
  }
  return q;
}

export function hasQueryTable(query: VisualQuery, schema: string, name: string): boolean {
  const s = (schema ?? "").toLowerCase();
  const n = (name ?? "").toLowerCase();
  return (query.tables ?? []).some((t) => (t.schema ?? "").toLowerCase() === s && (t.name ?? "").toLowerCase() === n);
}
