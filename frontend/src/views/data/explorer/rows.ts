// The explorer tree as a flat list of rows, so only the rows in view need drawing.
export const TYPE_GROUPS: { key: string; label: string; types: string[] }[] = [
  { key: "table", label: "Tables", types: ["table", ""] },
  { key: "view", label: "Views", types: ["view"] },
  { key: "materialized_view", label: "Materialized Views", types: ["materialized_view"] },
  { key: "alias", label: "Aliases", types: ["alias", "nickname"] },
  { key: "synonym", label: "Synonyms", types: ["synonym"] },
];

export const usesTypeGroups = (provider: string) => provider === "oracle" || provider === "db2";

export function badge(type: string): string {
  switch (type) {
    case "view": return "V";
    case "materialized_view": return "MV";
    case "synonym": return "S";
    case "EXTERNAL_FILE": return "F";
    default: return "T";
  }
}

export function schemaHeading(provider: string): string {
  const h: Record<string, string> = {
    mysql: "Databases", snowflake: "Databases / Schemas", arcgis: "Layers", geoserver: "Workspaces",
    cassandra: "Keyspaces", bigquery: "Datasets", duckdb: "Schemas / Files",
  };
  return h[provider] ?? "Schemas";
}

export type Row =
  | { kind: "schema"; key: string; schema: string; open: boolean }
  | { kind: "group"; key: string; schema: string; group: string; label: string; count: number; open: boolean }
  | { kind: "table"; key: string; schema: string; table: any; open: boolean; depth: number }
  | { kind: "column"; key: string; column: any; depth: number }
  | { kind: "error"; key: string; text: string; depth: number };

export interface TreeState {
  schemas: string[];
  openSchemas: Record<string, boolean>;
  openGroups: Record<string, boolean>; // schema + "\u0000" + group
  openTables: Record<string, boolean>; // schema + "." + table
  errors: Record<string, string>; // schema, or schema + "." + table
}

export const groupKey = (schema: string, group: string) => schema + "\u0000" + group;

export function treeRows(
  s: TreeState, provider: string, connectionId: string, schemaTables: Record<string, any[]>, tableColumns: Record<string, any[]>,
): Row[] {
  const rows: Row[] = [];
  const tableRows = (schema: string, tables: any[], depth: number) => {
    for (const t of tables) {
      const key = schema + "." + t.name;
      const open = !!s.openTables[key];
      rows.push({ kind: "table", key: "t:" + key, schema, table: t, open, depth });
      if (s.errors[key]) rows.push({ kind: "error", key: "e:" + key, text: s.errors[key], depth: depth + 1 });
      if (!open) continue;
      for (const c of tableColumns[connectionId + ":" + key] ?? []) rows.push({ kind: "column", key: "c:" + key + "." + c.name, column: c, depth: depth + 1 });
    }
  };
  for (const schema of s.schemas) {
    const open = !!s.openSchemas[schema];
    rows.push({ kind: "schema", key: "s:" + schema, schema, open });
    if (s.errors[schema]) rows.push({ kind: "error", key: "e:" + schema, text: s.errors[schema], depth: 1 });
    if (!open) continue;
    const tables = schemaTables[connectionId + ":" + schema] ?? [];
    if (!usesTypeGroups(provider)) {
      tableRows(schema, tables, 1);
      continue;
    }
    for (const g of TYPE_GROUPS) {
      const inGroup = tables.filter((t) => g.types.includes(String(t.type ?? "").toLowerCase()));
      if (!inGroup.length) continue;
      const gOpen = !!s.openGroups[groupKey(schema, g.key)];
      rows.push({ kind: "group", key: "g:" + groupKey(schema, g.key), schema, group: g.key, label: g.label, count: inGroup.length, open: gOpen });
      if (gOpen) tableRows(schema, inGroup, 2);
    }
  }
  return rows;
}
