import { providerDisplay, resolveProvider } from "./catalogue";

// One form record: the saved connection as the service keeps it, with the password as typed.
export interface ConnectionConfig {
  id: string;
  name: string;
  provider: string;
  host?: string;
  port?: number;
  database?: string;
  username: string;
  password: string;
  passwordSet?: boolean;
  sslMode?: string;
  options: Record<string, string>;
  [key: string]: unknown;
}

export interface DataFile {
  alias: string;
  source: string;
  format: string;
}

const low = (v: unknown) => String(v ?? "").toLowerCase();
const lowTrim = (v: unknown) => String(v ?? "").trim().toLowerCase();
const opt = (c: { options?: Record<string, string> }, key: string) => c.options?.[key];

export const duckdbMode = (c: ConnectionConfig): "files" | "database" => (low(opt(c, "mode")) === "files" ? "files" : "database");

export type DuckAuth = "none" | "basic" | "bearer" | "headers";
export function duckdbAuth(value: unknown): DuckAuth {
  const v = lowTrim(value);
  if (["basic", "basic_auth", "basicauth"].includes(v)) return "basic";
  if (["bearer", "bearer_token", "token"].includes(v)) return "bearer";
  if (["headers", "header", "custom", "custom_headers"].includes(v)) return "headers";
  return "none";
}

function jsonList(text: unknown): unknown[] {
  try {
    const v = JSON.parse(String(text ?? ""));
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}

export const headerNames = (c: ConnectionConfig): string[] =>
  jsonList(opt(c, "httpHeaderKeys")).map((x) => (typeof x === "string" ? x : JSON.stringify(x) ?? "").trim()).filter(Boolean);

export function dataFiles(c: ConnectionConfig): DataFile[] {
  return jsonList(opt(c, "files")).flatMap((e: any) => {
    if (!e || typeof e !== "object") return [];
    const text = (v: unknown) => (v == null ? "" : String(v)).trim();
    const source = text(e.source) || text(e.path);
    if (!source) return [];
    return [{ alias: text(e.alias), source, format: text(e.format) || "auto" }];
  });
}

export const cassandraMethod = (c: ConnectionConfig): "astra" | "standard" =>
  ["astra", "datastax", "datastax_astra", "astra_db"].includes(lowTrim(opt(c, "connectionMethod"))) ? "astra" : "standard";

export function wmsVersion(c: ConnectionConfig): "auto" | "1.3.0" | "1.1.1" {
  const v = lowTrim(opt(c, "wmsVersion"));
  if (v === "1.3.0" || v === "1.3") return "1.3.0";
  if (v === "1.1.1" || v === "1.1") return "1.1.1";
  return "auto";
}

export const oracleConnectAs = (c: ConnectionConfig): "sid" | "service" => (opt(c, "oracleConnectAs") === "sid" ? "sid" : "service");

export const jdbcDriver = (c: ConnectionConfig): string => opt(c, "jdbcDriver") || resolveProvider(c.provider)?.driver || "";

export const isRelativeDataPath = (path: unknown): boolean => /^(datasources|data)\//.test(String(path ?? "").replace(/\\/g, "/"));

export const DOCUMENT_KINDS = ["csv", "json", "excel", "xml"];

// The last path segment, after the last slash or backslash.
export const lastSegment = (path: string): string => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

const fileOf = (v: unknown) => {
  const s = String(v ?? "");
  return lastSegment(s) || s;
};

const stripQuery = (s: string) => s.replace(/[?#].*$/, "");

// The second line of a connection in the list.
export function subtitle(c: ConnectionConfig): string {
  const kind = resolveProvider(c.provider)?.id ?? "";
  const host = String(c.host ?? "");
  const db = String(c.database ?? "");
  const o = c.options ?? {};
  const join = (...parts: string[]) => parts.join(" · ");
  const slashDb = (extra: string) => (extra ? "/" + extra : "");
  switch (kind) {
    case "geoserver":
      return host || "GeoServer";
    case "qgis":
      return o.defaultProject ? join(host || "QGIS Server", o.defaultProject) : host || "QGIS Server";
    case "wms":
      return host ? join("WMS", wmsVersion(c)) : "Web Map Service (WMS)";
    case "arcgis":
      return o.selectedLayerId ? join("ArcGIS", o.selectedLayerName ?? "") : host || "ArcGIS Feature Server";
    case "cassandra":
      if (cassandraMethod(c) === "astra") return join("Astra", db || "default_keyspace");
      return join("Cassandra", (host || "hosts") + slashDb(db));
    case "sqlite":
      return join(o.geopackage === "true" ? "GeoPackage" : "SQLite", fileOf(db) || fileOf(host) || "Database file");
    case "bigquery":
      return join("BigQuery", (o.projectId || db || "project") + slashDb(o.defaultDataset ?? ""));
    case "duckdb": {
      if (["files", "file", "datafiles"].includes(low(o.mode))) {
        let list: unknown[];
        try {
          const v = JSON.parse(String(o.files ?? ""));
          if (!Array.isArray(v)) throw new Error();
          list = v;
        } catch {
          return join("DuckDB", "Data Files");
        }
        const first: any = list[0];
        if (!first) return join("DuckDB", "Remote File");
        const source = stripQuery(String(first.source || first.path || ""));
        return join("DuckDB", lastSegment(source) || source);
      }
      return join("DuckDB", fileOf(db) || "Database");
    }
    case "xml": {
      const coll = String(o.collection ?? "").trim();
      return coll ? join("XML", fileOf(db) || "XML file", coll) : join("XML", fileOf(db) || "XML file");
    }
    case "snowflake": {
      const rest = db || o.schema || "";
      return join("Snowflake", host + slashDb(rest));
    }
    case "oracle":
      return join("Oracle", host + "/" + db + " (" + (o.oracleConnectAs === "sid" ? "SID" : "Service") + ")");
    default:
      // A file kind has no host: its path already starts with a slash of its own.
      return join(providerDisplay(c.provider).shortName, host ? host + "/" + db : db);
  }
}

export interface TestAnswer {
  connected?: boolean;
  message?: string;
  serverVersion?: string;
  database?: string;
  driver?: string;
  currentUser?: string;
  currentSchema?: string;
  schemaCount?: number;
  tableCount?: number;
  collections?: string[];
}

export function testSummary(a: TestAnswer): string {
  const message = String(a?.message ?? "");
  if (message.includes("Source:") && message.includes("Fields Found:")) return message;
  const line = (label: string, v: unknown) => (v === undefined || v === null || String(v) === "" ? [] : [label + String(v)]);
  return [
    message || "Connected",
    ...line("Server Version: ", a.serverVersion),
    ...line("Database: ", a.database),
    ...line("Driver: ", a.driver),
    ...line("Current User: ", a.currentUser),
    ...line("Current Schema: ", a.currentSchema),
    ...line("Schemas Found: ", a.schemaCount ?? 0),
    ...line("Tables/Views Found: ", a.tableCount ?? 0),
  ].join("\n");
}

// A failed call in its text form: the error's name, a colon and the service's message.
export function failureText(e: unknown): string {
  const message = String((e as Error)?.message ?? e ?? "");
  const named = (e as Error)?.name;
  if (named === "TypeError" || /^could not parse argument #\d+: |^\S+ expects \d+ arguments, got \d+$/.test(message)) {
    return "TypeError: " + message;
  }
  return "RuntimeError: " + message;
}
