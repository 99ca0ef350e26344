// What the query pane offers and shows for the provider of the report.
export const DOCUMENT_PROVIDERS = ["csv", "json", "excel", "xml"];

const norm = (s: unknown) => String(s ?? "").trim().toLowerCase();

// The report data source's provider, else that of the query's connection, else postgis.
export function queryProvider(report: any, connections: any[]): string {
  const ds = norm(report?.dataSource?.provider);
  if (ds) return ds;
  const c = connections.find((x) => x.id === report?.query?.connectionId);
  return norm(c?.provider) || "postgis";
}

export const isDocumentProvider = (p: string) => DOCUMENT_PROVIDERS.includes(norm(p));

export function effectiveMode(provider: string, query: any): "sql" | "visual" {
  if (provider === "cassandra" || provider === "bigquery") return "sql";
  return query?.mode === "sql" ? "sql" : "visual";
}

const ALL_OPERATORS = ["=", "<>", ">", ">=", "<", "<=", "LIKE", "ILIKE", "BETWEEN", "IN", "IS NULL", "IS NOT NULL"];

export function operatorsFor(provider: string): string[] {
  const p = norm(provider);
  if (isDocumentProvider(p)) return ALL_OPERATORS.filter((o) => !["LIKE", "ILIKE", "BETWEEN"].includes(o));
  if (["mysql", "oracle", "db2", "sqlserver", "sqlite", "duckdb"].includes(p)) return ALL_OPERATORS.filter((o) => o !== "ILIKE");
  return ALL_OPERATORS;
}

export function aggregatesFor(provider: string): string[] {
  return isDocumentProvider(provider) ? [""] : ["", "COUNT", "SUM", "AVG", "MIN", "MAX"];
}

// Astra when the connection method says so; the query's connection decides.
export function isAstra(connection: any): boolean {
  const m = norm(connection?.options?.connectionMethod ?? connection?.connectionMethod);
  return m === "astra" || m === "datastax";
}

export interface PaneTexts {
  title: string;
  subtitle: string | null;
  previewLabel: string;
  emptyPreview: string;
}

export function paneTexts(provider: string, astra: boolean, query: any): PaneTexts {
  const selected = (query?.select ?? []).filter((s: any) => s.selected).length;
  const counts = (query?.tables ?? []).length + " table(s) · " + selected + " field(s)";
  if (provider === "cassandra" && astra)
    return { title: "Astra Table Query", subtitle: "DataStax Astra · Data API", previewLabel: "Astra Query", emptyPreview: "— SELECT … FROM keyspace.table and Apply —" };
  if (provider === "cassandra")
    return { title: "CQL Query Editor", subtitle: "Apache Cassandra · CQL", previewLabel: "CQL Preview", emptyPreview: "— Enter CQL and Apply —" };
  const subtitle = provider === "bigquery" ? "Google BigQuery · GoogleSQL" : provider === "duckdb" ? "DuckDB · SQL" : counts;
  return { title: "Visual Query Builder", subtitle, previewLabel: "SQL Preview", emptyPreview: "— Apply the query to generate SQL —" };
}

export function sqlModeHint(provider: string, astra: boolean): string {
  switch (provider) {
    case "cassandra":
      return astra
        ? "Use SELECT … FROM keyspace.table — Designer maps this to the Astra Data API find command (not CQL). Parameters: WHERE col = $P{name}."
        : "Write a CQL SELECT to build the report dataset. Parameters use $P{name}. Multi-value: $X{IN, column, name} or IN ($P{name}).";
    case "bigquery":
      return "Write GoogleSQL (Standard SQL). Use backtick table refs like `project.dataset.table`. Parameters: $P{name} (bound via BigQuery parameterized queries — not concatenated). Legacy SQL is disabled.";
    case "duckdb":
      return "Write DuckDB SQL. Remote files use read_parquet / read_csv_auto / read_json_auto with the HTTPS URL. Parameters: $P{name}.";
    case "excel":
      return 'Excel collection query. SELECT, WHERE, ORDER BY, $P{name}, and $X{IN, column, name}. Use the worksheet as the table, for example "data"."Orders".';
    case "xml":
      return 'XML collection query. SELECT, WHERE, ORDER BY, $P{name}, and $X{IN, column, name}. Use the record collection as the table, for example "data"."/customers/customer". Attributes use names such as "@id".';
    case "json":
      return 'JSON collection query. SELECT, WHERE, ORDER BY, $P{name}, and $X{IN, column, name}. Use the record collection as the table, for example "data"."customers".';
    default:
      return "Manual SQL mode — the visual builder will not regenerate SQL until you switch back to Visual Mode.";
  }
}

const FUNCTIONS: Record<string, [string, string[]]> = {
  oracle: ["Oracle functions: ", ["SYSDATE", "SYSTIMESTAMP", "NVL()", "COALESCE()", "TO_DATE()", "TO_CHAR()", "TO_NUMBER()", "ROUND()", "TRUNC()", "SUBSTR()", "LENGTH()", "UPPER()", "LOWER()", "DECODE()", "CASE"]],
  db2: ["Db2 functions: ", ["COUNT()", "SUM()", "AVG()", "MIN()", "MAX()", "COALESCE()", "CURRENT DATE", "CURRENT TIME", "CURRENT TIMESTAMP", "SUBSTR()", "UPPER()", "LOWER()", "LENGTH()", "TRIM()"]],
  sqlserver: ["SQL Server functions: ", ["COUNT()", "SUM()", "AVG()", "MIN()", "MAX()", "COALESCE()", "GETDATE()", "SYSDATETIME()", "ISNULL()", "NULLIF()", "SUBSTRING()", "LEN()", "UPPER()", "LOWER()", "LTRIM()", "RTRIM()", "CONVERT()", "CAST()"]],
};

// The boxed note of SQL mode: a bold lead-in and its text; none for most providers.
export function sqlModeNote(provider: string, astra: boolean): [string, string] | null {
  if (provider === "cassandra" && astra) return ["Astra Data API: ", "HTTPS and an application token · table find command · not the native CQL driver · no secure connect bundle"];
  if (provider === "cassandra") return ["CQL: ", "SELECT only · partition key required for most WHERE clauses · ALLOW FILTERING only if you write it · no JOINs"];
  if (provider === "bigquery") return ["BigQuery / GoogleSQL: ", "Standard SQL only · backtick identifiers · nested fields · parameters bound with @name · preview reports bytes processed"];
  if (provider === "duckdb") return ["DuckDB: ", "Native analytical SQL · remote HTTP(S) Parquet/CSV/JSON · read_parquet / read_csv_auto / read_json_auto · column/predicate pushdown"];
  if (provider === "snowflake") return ["Snowflake: ", "Double-quoted identifiers · LIMIT / OFFSET · ST_ASWKB / ST_ASWKT · GEOGRAPHY & GEOMETRY"];
  const f = FUNCTIONS[provider === "mssql" ? "sqlserver" : provider];
  return f ? [f[0], f[1].join(" · ")] : null;
}
