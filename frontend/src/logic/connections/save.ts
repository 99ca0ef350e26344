import { firstDataFile, kindOf, type HeaderRow } from "./forms";
import {
  cassandraMethod, duckdbAuth, duckdbMode, isRelativeDataPath, jdbcDriver, oracleConnectAs, wmsVersion,
  type ConnectionConfig,
} from "./readings";

export type Checked = { record: ConnectionConfig } | { error: string };

const blank = (v: unknown) => String(v ?? "").trim() === "";
const trim = (v: unknown) => String(v ?? "").trim();

// Header rows as sent: the trimmed names, and the values of the rows that have both.
export function headerParts(rows: HeaderRow[]) {
  const names = rows.map((r) => r.name.trim()).filter(Boolean);
  const values: Record<string, string> = {};
  for (const r of rows) if (r.name.trim() && r.value.trim() !== "") values[r.name.trim()] = r.value;
  return { names, values, secret: Object.keys(values).length ? JSON.stringify(values) : "" };
}

// The credentials of a remote DuckDB source travel only over TLS.
export const HTTPS_ONLY = "Credentials are sent only over HTTPS: use an https:// address.";

// A DuckDB remote source with credentials that would go out over plain HTTP; empty when none.
export function cleartextRefusal(c: ConnectionConfig): string {
  if (kindOf(c) !== "duckdb" || duckdbMode(c) !== "files" || duckdbAuth(c.options?.authType) === "none") return "";
  const source = firstDataFile(c).source.trim();
  return source && !/^https:\/\//i.test(source) ? HTTPS_ONLY : "";
}

function duckFiles(c: ConnectionConfig, rows: HeaderRow[], isNew: boolean): Checked {
  const entry = firstDataFile(c);
  if (blank(entry.source)) return { error: "Remote source URL is required." };
  const source = entry.source.trim();
  if (!/^https?:\/\//i.test(source)) {
    return { error: "Data Files requires an HTTP or HTTPS URL (local paths are not supported in this phase)." };
  }
  const auth = duckdbAuth(c.options.authType);
  if (cleartextRefusal(c)) return { error: HTTPS_ONLY };
  const files = JSON.stringify([{ alias: entry.alias || "data", source, format: entry.format || "auto" }]);
  const r: ConnectionConfig = { ...c, port: 0, host: "", sslMode: "", database: "", options: { ...c.options } };
  if (auth === "basic") {
    if (blank(c.username)) return { error: "Basic Auth username is required." };
    if (isNew && blank(c.password)) return { error: "Basic Auth password is required." };
  } else if (auth === "bearer") {
    r.username = "";
    if (isNew && blank(c.password)) return { error: "Bearer token is required." };
  } else if (auth === "headers") {
    r.username = "";
    const h = headerParts(rows);
    if (!h.names.length) return { error: "Add at least one custom HTTP header." };
    if (isNew && !Object.keys(h.values).length) return { error: "Enter a value for each custom HTTP header." };
    r.password = h.secret;
    r.options = { ...r.options, mode: "files", authType: "headers", httpHeaderKeys: JSON.stringify(h.names), files };
    return { record: r };
  } else {
    r.username = "";
    r.password = "";
  }
  const { httpHeaderKeys: _drop, ...options } = r.options;
  r.options = { ...options, mode: "files", authType: auth, files };
  return { record: r };
}

const documentPath = (c: ConnectionConfig) => {
  const path = trim(c.database);
  return isRelativeDataPath(path) ? path.replace(/\\/g, "/") : path;
};

function documentRecord(c: ConnectionConfig, database: string, options: Record<string, string>): ConnectionConfig {
  return { ...c, port: 0, host: "", username: "", password: "", sslMode: "", database, options };
}

// "Host is required." or "Database and Username are required.": every missing field at once.
export function requiredText(labels: string[]): string {
  if (!labels.length) return "";
  if (labels.length === 1) return labels[0] + " is required.";
  return labels.slice(0, -1).join(", ") + " and " + labels[labels.length - 1] + " are required.";
}

// The server kinds sign in to a named database: a form left as it opened names no database and no user.
function serverFieldsMissing(c: ConnectionConfig, databaseLabel: string): string {
  const missing: string[] = [];
  if (blank(c.host)) missing.push("Host");
  if (blank(c.database)) missing.push(databaseLabel);
  if (blank(c.username)) missing.push("Username");
  return requiredText(missing);
}

// The record "Save" sends, normalised for its kind, or the first check that fails.
export function normaliseForSave(c: ConnectionConfig, rows: HeaderRow[], isNew: boolean): Checked {
  const kind = kindOf(c);
  const o = c.options ?? {};
  const opts = (extra: Record<string, string>) => ({ ...o, ...extra });
  const ok = (record: ConnectionConfig): Checked => ({ record });
  const driver = (fallback: string) => trim(jdbcDriver(c)) || fallback;
  const withRelative = (path: string, extra: Record<string, string>) =>
    isRelativeDataPath(path) ? { ...extra, resourceFile: path } : extra;
  const server = ["postgis", "mysql", "oracle", "db2", "sqlserver"].includes(kind)
    ? serverFieldsMissing(c, kind === "oracle" ? (oracleConnectAs(c) === "sid" ? "SID" : "Service Name") : "Database") : "";
  if (server) return { error: server };
  switch (kind) {
    case "postgis":
      return ok(c);
    case "mysql":
      return ok({ ...c, options: opts({ jdbcDriver: driver("com.mysql.cj.jdbc.Driver") }) });
    case "oracle": {
      const as = oracleConnectAs(c);
      if (blank(c.database)) return { error: as === "sid" ? "SID is required." : "Service Name is required." };
      return ok({ ...c, options: opts({ jdbcDriver: driver("oracle.jdbc.OracleDriver"), oracleConnectAs: as }) });
    }
    case "db2":
      if (blank(c.database)) return { error: "Database is required." };
      return ok({ ...c, options: opts({ jdbcDriver: driver("com.ibm.db2.jcc.DB2Driver"), db2Platform: o.db2Platform || "luw" }) });
    case "sqlserver":
      if (blank(c.database)) return { error: "Database is required." };
      return ok({
        ...c, sslMode: "",
        options: opts({
          jdbcDriver: driver("com.microsoft.sqlserver.jdbc.SQLServerDriver"), encrypt: o.encrypt || "true",
          trustServerCertificate: o.trustServerCertificate || "false",
        }),
      });
    case "snowflake": {
      if (blank(c.host)) return { error: "Account Identifier is required." };
      if (blank(c.username)) return { error: "Username is required." };
      const authenticator = o.authenticator || "password";
      if (authenticator === "keypair" && blank(o.privateKeyFile)) return { error: "Private key file is required for key-pair authentication." };
      const options: Record<string, string> = opts({
        jdbcDriver: driver("net.snowflake.client.jdbc.SnowflakeDriver"), schema: o.schema || "PUBLIC", warehouse: o.warehouse ?? "",
        role: o.role ?? "", authenticator, privateKeyFile: o.privateKeyFile ?? "",
        snowflakeShowSystemSchemas: o.snowflakeShowSystemSchemas || "false", additionalProperties: o.additionalProperties ?? "",
      });
      if (authenticator === "keypair") options.privateKeyPem = o.privateKeyPem ?? "";
      else if (!o.privateKeyPem) delete options.privateKeyPem;
      return ok({ ...c, port: 443, sslMode: "", options });
    }
    case "cassandra": {
      if (cassandraMethod(c) === "astra") {
        if (blank(c.host)) return { error: "API Endpoint is required." };
        if (!trim(c.host).toLowerCase().startsWith("https://")) return { error: "API Endpoint must be an https:// URL." };
        if (isNew && blank(c.password)) return { error: "Token is required." };
        const { localDatacenter: _drop, ...rest } = o;
        return ok({ ...c, sslMode: "", username: "", port: 0, database: trim(c.database) || "default_keyspace",
          options: { ...rest, connectionMethod: "astra" } });
      }
      if (blank(c.host)) return { error: "Hosts are required." };
      return ok({ ...c, sslMode: "", port: c.port || 9042,
        options: opts({ connectionMethod: "standard", localDatacenter: o.localDatacenter || "datacenter1" }) });
    }
    case "bigquery": {
      const project = trim(o.projectId || c.database);
      if (!project) return { error: "Project ID is required." };
      if (blank(o.credentialsFile) && blank(c.password)) return { error: "Service Account JSON file is required." };
      return ok({
        ...c, port: 0, host: "", username: "", sslMode: "", database: project,
        options: opts({ projectId: project, defaultDataset: o.defaultDataset ?? "", location: o.location ?? "", credentialsFile: o.credentialsFile ?? "" }),
      });
    }
    case "duckdb": {
      if (duckdbMode(c) === "files") return duckFiles(c, rows, isNew);
      if (blank(c.database)) return { error: "DuckDB database file is required." };
      const { httpHeaderKeys: _drop, ...rest } = o;
      return ok({ ...c, port: 0, host: "", sslMode: "", username: "", password: "",
        options: { ...rest, mode: "database", authType: "none", files: "[]" } });
    }
    case "sqlite":
      if (blank(c.database)) return { error: "Database file is required." };
      return ok({ ...c, port: 0, host: "", username: "", password: "", sslMode: "", options: opts({ jdbcDriver: driver("org.sqlite.JDBC") }) });
    case "csv": {
      const path = documentPath(c);
      if (!path) return { error: "CSV file is required." };
      return ok(documentRecord(c, path, withRelative(path, { delimiter: trim(o.delimiter) || "comma" })));
    }
    case "json": {
      if (o.source === "url") {
        if (blank(o.jsonUrl)) return { error: "JSON URL is required." };
        return ok(documentRecord(c, "", { source: "url", jsonUrl: trim(o.jsonUrl), collection: trim(o.collection) }));
      }
      const path = documentPath(c);
      if (!path) return { error: "JSON file is required." };
      return ok(documentRecord(c, path, withRelative(path, { source: "file", collection: trim(o.collection) })));
    }
    case "excel": {
      const path = documentPath(c);
      if (!path) return { error: "Excel file is required." };
      return ok(documentRecord(c, path, withRelative(path, { sheet: trim(o.sheet) })));
    }
    case "xml": {
      const path = documentPath(c);
      if (!path) return { error: "XML file is required." };
      return ok(documentRecord(c, path, withRelative(path, { collection: trim(o.collection) })));
    }
    case "geoserver":
    case "qgis": {
      const key = kind === "geoserver" ? "defaultWorkspace" : "defaultProject";
      if (kind === "qgis" && blank(c.host)) return { error: "QGIS Server URL is required." };
      const options: Record<string, string> = {};
      for (const [k, v] of Object.entries(o)) if (k !== key && typeof v === "string") options[k] = v;
      if (!blank(o[key])) options[key] = trim(o[key]);
      const { options: _old, ...rest } = c;
      const r: ConnectionConfig = { ...rest, port: 0, database: "", sslMode: "" } as ConnectionConfig;
      if (Object.keys(options).length) r.options = options;
      return ok(r);
    }
    case "wms":
      if (blank(c.host)) return { error: "Service URL is required." };
      return ok({ ...c, port: 0, database: "", sslMode: "", options: opts({ wmsVersion: wmsVersion(c) }) });
    case "arcgis":
      if (o.selectedLayerId === undefined) return { error: "Select a layer after browsing the FeatureServer / MapServer." };
      return ok({ ...c, port: 0, database: "", sslMode: "" });
    default:
      return ok(c);
  }
}

// What "Test Connection" sends: the form as it stands, with DuckDB's header secret put together.
export function testRecord(c: ConnectionConfig, rows: HeaderRow[]): ConnectionConfig {
  if (kindOf(c) !== "duckdb" || duckdbMode(c) !== "files") return c;
  const auth = duckdbAuth(c.options.authType);
  if (auth !== "headers") return { ...c, options: { ...c.options, authType: auth } };
  const h = headerParts(rows);
  return { ...c, username: "", password: h.secret, options: { ...c.options, authType: "headers", httpHeaderKeys: JSON.stringify(h.names) } };
}

// The answer's file and options, merged into the form of a document kind after a save.
export function mergeDocumentAnswer(form: ConnectionConfig, answer: ConnectionConfig): ConnectionConfig {
  const kind = kindOf(form);
  const a = answer.options ?? {};
  const options = { ...form.options };
  const database = kind === "json" ? String(answer.database ?? "") : answer.database;
  if (kind === "csv") options.delimiter = a.delimiter || options.delimiter || "comma";
  if (kind === "json") {
    options.source = a.source || options.source || "file";
    if (a.collection !== undefined) options.collection = a.collection;
    if (a.jsonUrl) options.jsonUrl = a.jsonUrl;
  }
  if (kind === "excel" && a.sheet !== undefined) options.sheet = a.sheet;
  if (kind === "xml" && a.collection !== undefined) options.collection = a.collection;
  if (a.resourceFile) options.resourceFile = a.resourceFile;
  else if (!(kind === "json" && options.source === "url")) delete options.resourceFile;
  return { ...form, id: answer.id, database, options };
}

// The text after a save of the record as sent: the credential store is named only when the record
// carried a password (or secret) for it to keep.
export function savedText(c: ConnectionConfig): string {
  const kind = kindOf(c);
  if (kind === "arcgis") return "Connection saved. Layer fields loaded into Report Designer (data is queried live — nothing is imported).";
  if (kind === "duckdb" && duckdbAuth(c.options?.authType) === "none") return "Connection saved.";
  // Kinds that keep no password have nothing in the credential store.
  if (["sqlite", "csv", "json", "excel", "xml"].includes(kind)) return "Connection saved.";
  if (String(c.password ?? "") === "") return "Connection saved.";
  return "Connection saved (password stored in OS credential store).";
}
