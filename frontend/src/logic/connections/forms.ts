import { providerDisplay, providerEntry, resolveProvider } from "./catalogue";
import {
  cassandraMethod, dataFiles, DOCUMENT_KINDS, duckdbAuth, headerNames, isRelativeDataPath, lastSegment,
  type ConnectionConfig, type DuckAuth,
} from "./readings";

export interface HeaderRow {
  name: string;
  value: string;
}

// Everything the dialog holds beside the store: the record under edit and what was found for it.
export interface FormState {
  form: ConnectionConfig;
  arcgis: { serviceType: string; layers: ArcGISLayer[] } | null;
  headers: HeaderRow[];
  jsonCollections: string[];
  excelSheets: string[];
  xmlCollections: string[];
  authOpen: boolean;
  advancedOpen: boolean;
}

export interface ArcGISLayer {
  id: number;
  name: string;
  type?: string;
  geometryType?: string;
  supportsQuery?: boolean;
}

const base = (provider: string): ConnectionConfig => ({ id: "", name: "", provider, username: "", password: "", options: {} });

// What a new connection of a kind starts with.
export function defaultsFor(kind: string, method: "standard" | "astra" = "standard"): ConnectionConfig {
  const c = base(kind);
  const server = (port: number, sslMode: string, options: Record<string, string> = {}) =>
    Object.assign(c, { host: "localhost", port, database: "", sslMode, options });
  const empty = (options: Record<string, string>) => Object.assign(c, { host: "", port: 0, database: "", sslMode: "", options });
  switch (kind) {
    case "postgis":
      return server(5432, "prefer");
    case "mysql":
      return server(3306, "preferred", { jdbcDriver: "com.mysql.cj.jdbc.Driver" });
    case "oracle":
      return server(1521, "disable", {
        jdbcDriver: "oracle.jdbc.OracleDriver", oracleConnectAs: "service", oracleProtocol: "tcp", oracleConnectTimeout: "30",
        oracleFetchSize: "100", oracleReadOnly: "false", oracleShowSystemSchemas: "false",
      });
    case "db2":
      return server(50000, "disable", {
        jdbcDriver: "com.ibm.db2.jcc.DB2Driver", db2Platform: "luw", db2ConnectTimeout: "30", db2ReadOnly: "false",
        db2ShowSystemSchemas: "false",
      });
    case "sqlserver":
      return server(1433, "", { jdbcDriver: "com.microsoft.sqlserver.jdbc.SQLServerDriver", encrypt: "true", trustServerCertificate: "false" });
    case "snowflake":
      return Object.assign(empty({
        jdbcDriver: "net.snowflake.client.jdbc.SnowflakeDriver", schema: "PUBLIC", warehouse: "", role: "", additionalProperties: "",
        authenticator: "password", snowflakeShowSystemSchemas: "false",
      }), { port: 443 });
    case "csv":
      return empty({ delimiter: "comma", resourceFile: "" });
    case "json":
      return empty({ source: "file", resourceFile: "", jsonUrl: "", collection: "" });
    case "xml":
      return empty({ resourceFile: "", collection: "" });
    case "excel":
      return empty({ resourceFile: "", sheet: "" });
    case "sqlite":
      return empty({ jdbcDriver: "org.sqlite.JDBC" });
    case "geoserver":
    case "qgis":
    case "arcgis":
      return Object.assign(c, { host: "" });
    case "wms":
      return Object.assign(c, { host: "", options: { wmsVersion: "auto" } });
    case "cassandra":
      return method === "astra"
        ? Object.assign(empty({ connectionMethod: "astra" }), { database: "default_keyspace" })
        : Object.assign(empty({ connectionMethod: "standard", localDatacenter: "datacenter1" }), { host: "localhost", port: 9042 });
    case "bigquery":
      return empty({ projectId: "", defaultDataset: "", location: "", credentialsFile: "" });
    case "duckdb":
      return empty({ mode: "database", files: "[]", authType: "none" });
    default:
      return base(kind);
  }
}

// The form's kind: the catalogue id of the record's provider, PostgreSQL for an empty one.
export const kindOf = (c: { provider?: string }): string => resolveProvider(c.provider)?.id ?? String(c.provider ?? "");

const headerRows = (c: ConnectionConfig): HeaderRow[] => {
  const names = headerNames(c);
  return names.length ? names.map((name) => ({ name, value: "" })) : [{ name: "", value: "" }];
};

// The form as it starts for a connection (or for a new PostgreSQL one).
export function loadForm(c: ConnectionConfig | null | undefined): FormState {
  const form: ConnectionConfig = c ? { ...c, options: { ...(c.options ?? {}) }, password: "" } : defaultsFor("postgis");
  const o = form.options;
  return {
    form,
    arcgis: null,
    headers: headerRows(form),
    jsonCollections: o.collection ? [o.collection] : [],
    excelSheets: o.sheet ? [o.sheet] : [],
    xmlCollections: kindOf(form) === "xml" && o.collection ? [o.collection] : [],
    authOpen: !!String(form.username ?? ""),
    advancedOpen: false,
  };
}

const NO_CREDENTIALS = ["sqlite", "csv", "json", "excel", "xml", "bigquery", "duckdb"];

export function switchKind<S extends FormState>(s: S, kind: string): S {
  if (kind === kindOf(s.form)) return s;
  const next = defaultsFor(kind);
  const keepUser = !NO_CREDENTIALS.includes(kind);
  const form = { ...next, id: s.form.id, name: s.form.name, username: keepUser ? s.form.username : "", password: "" };
  return {
    ...s,
    form,
    arcgis: null,
    advancedOpen: false,
    jsonCollections: kind === "json" ? [] : s.jsonCollections,
    excelSheets: kind === "excel" ? [] : s.excelSheets,
    xmlCollections: kind === "xml" ? [] : s.xmlCollections,
    headers: kind === "duckdb" ? [{ name: "", value: "" }] : s.headers,
  };
}

// Cassandra's method change: the other method's defaults, keeping what still fits.
export function switchCassandraMethod(c: ConnectionConfig, method: "standard" | "astra"): ConnectionConfig {
  if (method === cassandraMethod(c)) return c;
  const next = { ...defaultsFor("cassandra", method), id: c.id, name: c.name };
  const host = String(c.host ?? "");
  const https = host.toLowerCase().startsWith("https://");
  if (method === "astra") {
    return { ...next, password: c.password, host: https ? host : "", database: String(c.database ?? "") || "default_keyspace" };
  }
  return {
    ...next, username: c.username, password: c.password,
    host: https || host === "" ? "localhost" : host,
    database: c.database === "default_keyspace" ? "" : String(c.database ?? ""),
  };
}

const GZ_ENDINGS = [".csv.gz", ".tsv.gz", ".txt.gz", ".json.gz", ".jsonl.gz", ".ndjson.gz"];
const ENDINGS = [".parquet", ".parq", ".csv", ".tsv", ".txt", ".json", ".jsonl", ".ndjson"];

// The alias a remote source gets: its file name without the data ending.
export function remoteAlias(source: string): string {
  const segment = lastSegment(source.trim().replace(/[?#].*$/, ""));
  const lower = segment.toLowerCase();
  const ending = GZ_ENDINGS.find((e) => lower.endsWith(e)) ?? ENDINGS.find((e) => lower.endsWith(e));
  const stem = ending ? segment.slice(0, segment.length - ending.length) : segment;
  return stem || segment || "data";
}

// Editing the remote source or its format rewrites the one data-file entry.
export function editRemoteSource(c: ConnectionConfig, source: string, format: string): ConnectionConfig {
  const options = { ...c.options, mode: "files" };
  if (source.trim() === "") return { ...c, database: "", options: { ...options, files: "[]" } };
  const alias = remoteAlias(source);
  const entry = { alias, source: source.trim(), format: format.toLowerCase() };
  return { ...c, database: "", name: c.name || alias, options: { ...options, files: JSON.stringify([entry]) } };
}

export function changeDuckAuth<S extends FormState>(s: S, auth: DuckAuth): S {
  const c = s.form;
  const options = { ...c.options, authType: auth, httpHeaderKeys: auth === "headers" ? c.options.httpHeaderKeys ?? "[]" : "[]" };
  const blank = s.headers.every((h) => !h.name.trim() && !h.value.trim());
  return {
    ...s,
    form: { ...c, username: auth === "basic" ? c.username : "", password: "", options },
    headers: auth === "headers" && blank ? [{ name: "", value: "" }] : s.headers,
  };
}

const stripEnding = (file: string, endings: string[]) => {
  const lower = file.toLowerCase();
  const e = endings.find((x) => lower.endsWith(x));
  return e ? file.slice(0, file.length - e.length) : file;
};

export const FILE_ENDINGS: Record<string, string[]> = {
  csv: [".csv", ".tsv", ".txt"], json: [".json"], excel: [".xlsx"], xml: [".xml"],
  sqlite: [".sqlite", ".db", ".gpkg"], duckdb: [".duckdb", ".db"],
};

// The name a picked file gives a connection that has none yet.
export const nameFromFile = (path: string, kind: string) => stripEnding(lastSegment(path), FILE_ENDINGS[kind] ?? []);

// A default name no other saved connection holds (names compared trimmed, in any case): the name
// itself, else with the kind ("orders (Excel)"), else with the kind and a count ("orders (Excel 2)").
export function uniqueConnectionName(name: string, kind: string, saved: ConnectionConfig[], ownId = ""): string {
  const taken = new Set(saved.filter((x) => !ownId || x.id !== ownId).map((x) => String(x.name ?? "").trim().toLowerCase()));
  const free = (n: string) => !taken.has(n.trim().toLowerCase());
  if (free(name)) return name;
  const label = providerDisplay(kind).shortName;
  for (let n = 1; ; n++) {
    const candidate = name + " (" + label + (n === 1 ? "" : " " + n) + ")";
    if (free(candidate)) return candidate;
  }
}

// A picked file for the kind; an empty answer (a cancelled dialog) changes nothing. A form without
// a name takes the file's, made unique among the saved connections.
export function applyPickedFile<S extends FormState>(s: S, path: string, saved: ConnectionConfig[] = []): S {
  if (!path) return s;
  const c = s.form;
  const kind = kindOf(c);
  const name = c.name || uniqueConnectionName(nameFromFile(path, kind), kind, saved, c.id);
  if (kind === "sqlite") return { ...s, form: { ...c, database: path, host: "", port: 0, name } };
  if (kind === "duckdb") return { ...s, form: { ...c, database: path, name, options: { ...c.options, mode: "database" } } };
  const options = { ...c.options };
  if (isRelativeDataPath(path)) options.resourceFile = path;
  else delete options.resourceFile;
  const form = { ...c, database: path, host: "", username: "", password: "", port: 0, name, options };
  if (kind === "csv") return { ...s, form: { ...form, options: { ...options, delimiter: options.delimiter || "comma" } } };
  if (kind === "json") {
    const { jsonUrl: _drop, ...rest } = options;
    return { ...s, jsonCollections: [], form: { ...form, options: { ...rest, source: "file", collection: rest.collection ?? "" } } };
  }
  if (kind === "excel") return { ...s, excelSheets: [], form: { ...form, options: { ...options, sheet: "" } } };
  if (kind === "xml") return { ...s, xmlCollections: [], form: { ...form, options: { ...options, collection: "" } } };
  return s;
}

// A document path typed by hand follows the same rule for resourceFile.
export function setDocumentPath(c: ConnectionConfig, path: string): ConnectionConfig {
  const options = { ...c.options };
  if (isRelativeDataPath(path)) options.resourceFile = path;
  else delete options.resourceFile;
  return { ...c, database: path, options };
}

export const isDocumentKind = (kind: string) => DOCUMENT_KINDS.includes(kind);

// The port a kind stores for a blank or zero entry.
export const defaultPort = (kind: string): number => providerEntry(kind)?.port ?? 0;

// The three password placeholders.
export function passwordPlaceholder(c: ConnectionConfig): string {
  const kind = kindOf(c);
  if (["postgis", "mysql", "oracle", "db2", "sqlserver"].includes(kind)) return c.id ? "(unchanged if blank)" : "";
  if (c.passwordSet) return "Saved in the OS credential store — leave blank to keep it";
  return c.id ? "(unchanged if blank)" : "";
}

// The first data-file entry of a DuckDB form (empty when none).
export const firstDataFile = (c: ConnectionConfig) => dataFiles(c)[0] ?? { alias: "", source: "", format: "auto" };

// A port entry: blank or 0 stores the kind's default.
export function portEntry(kind: string, raw: string): number {
  const n = Number(raw.trim());
  return raw.trim() === "" || !Number.isFinite(n) || n === 0 ? defaultPort(kind) : Math.trunc(n);
}

const CREDENTIALS = "Passwords are stored in the OS credential store.";
const NOT_IN_REPORT = "Passwords are stored in the OS credential store (not in the report).";

// The muted line under a kind's form; Excel and XML carry their notes inside the form.
export function footnote(c: ConnectionConfig): string {
  switch (kindOf(c)) {
    case "arcgis":
      return "Live ArcGIS REST connection — features are queried on demand, not imported. " + CREDENTIALS;
    case "wms":
      return "Generic OGC WMS connection (GetCapabilities / GetMap). Optional Basic authentication. " + NOT_IN_REPORT;
    case "geoserver":
      return "GeoServer WMS connection. " + NOT_IN_REPORT;
    case "qgis":
      return "QGIS Server WMS connection. QGIS Desktop designs the map; this connection only consumes WMS. " + NOT_IN_REPORT;
    case "csv":
      return "CSV file stored on the data source. Desktop keeps the selected file path. Values stay typed for collection fill.";
    case "json":
      return "JSON document stored on the data source, or fetched with GET from an HTTP(S) URL when the report runs. File mode follows the same path as CSV. URL mode does not download the document into the report.";
    case "sqlite":
      return "SQLite / GeoPackage file database via Xerial JDBC (org.sqlite.JDBC). No username or password. GeoPackage spatial metadata is detected automatically when gpkg_contents is present.";
    case "bigquery":
      return "Google BigQuery via the official Google Cloud client (GoogleSQL / Standard SQL). Authenticate with a service-account JSON file path — credentials are never written to JRXML. Browse datasets, tables, and fields; preview shows bytes processed when available.";
    case "duckdb":
      return "DuckDB embedded analytics. Open a .duckdb database, or query remote Parquet / CSV / JSON over HTTP/HTTPS directly (no download, no import).";
    case "cassandra":
      return cassandraMethod(c) === "astra"
        ? "DataStax Astra via Data API (HTTPS + application token). Tables are queried through the Data API, not with CQL or the native driver. Tokens are stored in the OS credential store."
        : "Apache Cassandra via native CQL driver (not JDBC/SQL). Browse keyspaces and tables, write SELECT queries, and fill reports from result rows. " + CREDENTIALS;
    case "oracle":
      return "Oracle Database 19c / 21c / 23ai via JDBC Thin (no Oracle Client). Prefer Service Name over SID. " + CREDENTIALS;
    case "db2":
      return "IBM Db2 11.5+ (LUW / Community / Cloud) via JDBC Type 4 (no Db2 Client). " + CREDENTIALS;
    case "sqlserver":
      return "Microsoft SQL Server via Microsoft JDBC Driver (com.microsoft.sqlserver.jdbc.SQLServerDriver). Geometry and geography columns are supported for map reports. " + CREDENTIALS;
    case "snowflake":
      return "Snowflake via official JDBC (net.snowflake.client.jdbc.SnowflakeDriver). Enter the account identifier only — the jdbc:snowflake://… URL is built internally. Supports username/password and key-pair (SNOWFLAKE_JWT + private_key_file). GEOGRAPHY and GEOMETRY columns are supported for map reports. Secrets are stored in the OS credential store.";
    case "mysql":
      return "MySQL 8.0+ / MariaDB 10.6+ with native spatial types. " + CREDENTIALS;
    case "postgis":
      return "PostgreSQL / PostGIS. " + CREDENTIALS;
    default:
      return "";
  }
}
