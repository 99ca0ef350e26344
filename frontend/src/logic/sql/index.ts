// The SQL editor's dialect and completion, kept apart from the editor itself.
export type EditorDialect =
  | "PostgreSQL" | "MySQL" | "MariaSQL" | "SQLite" | "MSSQL" | "Cassandra" | "PLSQL" | "BigQuery" | "StandardSQL";

const norm = (s: unknown) => String(s ?? "").trim().toLowerCase();

// The editor's dialect: the report data source's provider, else the query connection's.
export function editorDialect(report: any, connections: any[]): EditorDialect {
  let provider = norm(report?.dataSource?.provider);
  if (!provider) provider = norm(connections.find((c) => c.id === report?.query?.connectionId)?.provider);
  switch (provider) {
    case "mysql": return "MySQL";
    case "mariadb": return "MariaSQL";
    case "sqlite": case "geopackage": case "gpkg": return "SQLite";
    case "sqlserver": case "mssql": return "MSSQL";
    case "cassandra": return "Cassandra";
    case "oracle": return "PLSQL";
    case "bigquery": return "BigQuery";
    case "db2": case "snowflake": return "StandardSQL";
    default: return "PostgreSQL";
  }
}

// schema → table → column names; a dotted schema becomes nested levels.
export type CompletionSchema = { [name: string]: CompletionSchema | string[] };

export function defaultSchema(schemas: string[]): string | undefined {
  for (const want of ["public", "main", "dbo"]) {
    const hit = schemas.find((s) => s.toLowerCase() === want);
    if (hit) return hit;
  }
  return schemas.length ? schemas[0].split(".")[0] : undefined;
}

// The completion schema from the store's caches: tables of connection+":"+schema, columns of
// connection+":"+schema+"."+table.
export function completionSchema(
  connectionId: string, schemas: string[], schemaTables: Record<string, any[]>, tableColumns: Record<string, any[]>,
): CompletionSchema {
  const out: CompletionSchema = {};
  for (const schema of knownSchemas(connectionId, schemas, schemaTables)) {
    let level = out;
    for (const part of schema.split(".")) {
      if (!level[part] || Array.isArray(level[part])) level[part] = {};
      level = level[part] as CompletionSchema;
    }
    for (const t of schemaTables[connectionId + ":" + schema] ?? []) {
      const cols = tableColumns[connectionId + ":" + schema + "." + t.name];
      level[t.name] = (cols ?? []).map((c: any) => String(c.name));
    }
  }
  return out;
}

// The listed schemas, else those the table cache holds for the connection.
export function knownSchemas(connectionId: string, schemas: string[], schemaTables: Record<string, any[]>): string[] {
  if (schemas.length) return schemas;
  const prefix = connectionId + ":";
  return Object.keys(schemaTables).filter((k) => k.startsWith(prefix)).map((k) => k.slice(prefix.length));
}

const IDENT = String.raw`(?:"(?:[^"]|"")*"|\x60(?:[^\x60]|\x60\x60)*\x60|\[[^\]]*\]|[A-Za-z_][A-Za-z0-9_$]*)`;
const QUALIFIER = new RegExp(String.raw`(${IDENT}(?:\s*\.\s*${IDENT}){0,3})\s*\.\s*([A-Za-z0-9_$]*|"[^"]*)$`);

export function unquote(id: string): string {
  if (id.startsWith('"')) return id.slice(1, -1).replace(/""/g, '"');
  if (id.startsWith("`")) return id.slice(1, -1).replace(/``/g, "`");
  if (id.startsWith("[")) return id.slice(1, -1);
  return id;
}

function splitParts(chain: string): string[] {
  return Array.from(chain.matchAll(new RegExp(IDENT, "g")), (m) => unquote(m[0]));
}

// The qualifier before the cursor ("o." or "sales.orders.cu"): its name parts and what is typed
// after the point; null when the text does not end with one.
export function qualifierBefore(text: string): { parts: string[]; partial: string } | null {
  const tail = text.slice(-500);
  const m = QUALIFIER.exec(tail);
  if (!m) return null;
  return { parts: splitParts(m[1]), partial: m[2] };
}

const NOT_ALIASES = new Set(
  ("where join inner left right full cross outer on group order limit offset union except intersect having window " +
    "qualify using pivot unpivot select from and or fetch lateral natural as set when then else end into values " +
    "update delete insert with by asc desc").split(" "),
);

// The table an alias stands for in the statement's FROM and JOIN clauses.
export function resolveAlias(sql: string, alias: string): string[] | null {
  const re = new RegExp(String.raw`\b(?:from|join)\s+(${IDENT}(?:\s*\.\s*${IDENT}){0,3})(?:\s+as)?\s+(${IDENT})`, "gi");
  for (const m of sql.matchAll(re)) {
    const name = unquote(m[2]);
    if (NOT_ALIASES.has(name.toLowerCase())) continue;
    if (name.toLowerCase() === alias.toLowerCase()) return splitParts(m[1]);
  }
  return null;
}

// The tables a qualifier may name: one part is a table name in any known schema, several are
// schema parts and a table.
export function candidateTables(
  parts: string[], connectionId: string, schemas: string[], schemaTables: Record<string, any[]>,
): { schema: string; table: string }[] {
  const known = knownSchemas(connectionId, schemas, schemaTables);
  const tablesOf = (s: string) => schemaTables[connectionId + ":" + s] ?? [];
  if (parts.length === 1) {
    const want = parts[0].toLowerCase();
    return known.flatMap((s) => tablesOf(s).filter((t) => String(t.name).toLowerCase() === want).map((t) => ({ schema: s, table: t.name })));
  }
  const table = parts[parts.length - 1];
  const schemaName = parts.slice(0, -1).join(".").toLowerCase();
  const schema = known.find((s) => s.toLowerCase() === schemaName);
  if (!schema) return [];
  const listed = tablesOf(schema).find((t) => String(t.name).toLowerCase() === table.toLowerCase());
  return [{ schema, table: listed ? listed.name : table }];
}

// The qualifier's name parts once an alias of the statement is replaced by its table.
export function qualifierTables(sql: string, parts: string[]): string[] {
  if (parts.length === 1) return resolveAlias(sql, parts[0]) ?? parts;
  return parts;
}

// The columns a qualifier names in the completion schema: the alias's table, or a table of that
// name in any schema, or schema parts and a table; null when it names no table.
export function qualifierColumns(schema: CompletionSchema, sql: string, parts: string[]): string[] | null {
  const path = qualifierTables(sql, parts);
  const lower = (s: string) => s.toLowerCase();
  const child = (level: CompletionSchema, name: string) => {
    const key = Object.keys(level).find((k) => lower(k) === lower(name));
    return key === undefined ? undefined : level[key];
  };
  if (path.length > 1) {
    let level: CompletionSchema | string[] | undefined = schema;
    for (const part of path) level = level && !Array.isArray(level) ? child(level, part) : undefined;
    return Array.isArray(level) ? level : null;
  }
  const found: string[] = [];
  let any = false;
  const walk = (level: CompletionSchema) => {
    for (const [k, v] of Object.entries(level)) {
      if (Array.isArray(v)) {
        if (lower(k) === lower(path[0])) {
          any = true;
          for (const c of v) if (!found.includes(c)) found.push(c);
        }
      } else walk(v);
    }
  };
  walk(schema);
  return any ? found : null;
}

// The tables the statement's FROM and JOIN clauses name (also those listed after a comma), as
// name parts.
export function fromTables(sql: string): string[][] {
  const chain = String.raw`${IDENT}(?:\s*\.\s*${IDENT}){0,3}`;
  const re = new RegExp(String.raw`(\bfrom|\bjoin|,)\s+(${chain})`, "gi");
  const out: string[][] = [];
  let inFrom = false;
  const clause = /\b(select|from|join|where|group|order|having|limit|on|union)\b/gi;
  for (const m of sql.matchAll(re)) {
    if (m[1] === ",") {
      // A comma continues a FROM list only when FROM is the clause it stands in.
      const head = sql.slice(0, m.index);
      const last = [...head.matchAll(clause)].pop()?.[1]?.toLowerCase();
      inFrom = last === "from" || last === "join";
      if (!inFrom) continue;
    }
    const parts = splitParts(m[2]);
    if (parts.length === 1 && NOT_ALIASES.has(parts[0].toLowerCase())) continue;
    if (!out.some((p) => p.join(".").toLowerCase() === parts.join(".").toLowerCase())) out.push(parts);
  }
  return out;
}

// Whether the text before the cursor ends inside a WHERE clause.
export function inWhereClause(before: string): boolean {
  const last = [...before.matchAll(/\b(select|from|join|where|group|order|having|limit|on|union)\b/gi)].pop();
  return last?.[1]?.toLowerCase() === "where";
}

// The bare column names a WHERE clause may use: those of the tables the statement reads.
export function whereColumns(schema: CompletionSchema, sql: string, before: string): string[] {
  if (!inWhereClause(before)) return [];
  const out: string[] = [];
  for (const parts of fromTables(sql)) {
    for (const c of qualifierColumns(schema, sql, parts) ?? []) if (!out.includes(c)) out.push(c);
  }
  return out;
}
