import { api } from "../../bridge/api";
import {
  applyPickedFile, changeDuckAuth, editRemoteSource, firstDataFile, kindOf, passwordPlaceholder, portEntry,
  setDocumentPath, switchCassandraMethod,
} from "../../logic/connections/forms";
import { browse, detectionLine, pick, tickLayer, type DialogState, type Flow } from "../../logic/connections/flows";
import {
  cassandraMethod, duckdbAuth, duckdbMode, jdbcDriver, oracleConnectAs, wmsVersion, type ConnectionConfig, type DuckAuth,
} from "../../logic/connections/readings";
import { Check, Collapsible, Note, NumberEntry, Radios, Select, Text, type Choice } from "./fields";

type Set = (fn: (s: DialogState) => DialogState) => void;
interface Props {
  s: DialogState;
  set: Set;
  flow: Flow;
}

const c = (value: string, label = value, disabled = false): Choice => ({ value, label, disabled });

const SSL: Record<string, Choice[]> = {
  postgis: ["disable", "allow", "prefer", "require", "verify-ca", "verify-full"].map((v) => c(v)),
  mysql: ["disabled", "preferred", "required", "verify_ca", "verify_identity"].map((v) => c(v)),
  oracle: [c("disable", "TCP (no SSL)"), c("require", "TCPS (SSL)")],
  db2: [c("disable", "No SSL"), c("require", "SSL")],
};
const SSL_LABEL: Record<string, string> = { postgis: "SSL Mode (optional)", mysql: "SSL Mode (optional)", oracle: "SSL / TCPS", db2: "SSL" };

function editors(set: Set) {
  const form = (patch: Partial<ConnectionConfig>) => set((s) => ({ ...s, form: { ...s.form, ...patch } }));
  const opt = (key: string, value: string) => set((s) => ({ ...s, form: { ...s.form, options: { ...s.form.options, [key]: value } } }));
  const flag = (key: string) => (v: boolean) => opt(key, v ? "true" : "false");
  return { form, opt, flag };
}

function Password({ s, set, label = "Password", note }: Props & { label?: string; note?: string }) {
  const { form } = editors(set);
  return <Text label={label} note={note} password value={s.form.password} placeholder={passwordPlaceholder(s.form) || undefined}
    onChange={(password) => form({ password })} />;
}

function ServerForm(p: Props) {
  const { s, set } = p;
  const f = s.form;
  const kind = kindOf(f);
  const { form, opt, flag } = editors(set);
  const o = f.options;
  const sid = oracleConnectAs(f) === "sid";
  const port = Number(f.port ?? 0);
  return (
    <>
      <Text label={kind === "sqlserver" ? "Server" : "Host"} value={f.host} onChange={(host) => form({ host })} />
      <NumberEntry label="Port" shown={port ? String(port) : ""} onChange={(raw) => form({ port: portEntry(kind, raw) })} />
      <Text label="Username" value={f.username} onChange={(username) => form({ username })} />
      <Password {...p} />
      {kind !== "oracle" && <Text label="Database" value={f.database} onChange={(database) => form({ database })} />}
      {kind === "oracle" && (
        <>
          <Radios label="Connection Type" name="oracle-connect-as" value={sid ? "sid" : "service"}
            choices={[{ ...c("service", "Service Name"), note: "(recommended)" }, { ...c("sid", "SID"), note: "(legacy)" }]}
            onChange={(v) => opt("oracleConnectAs", v)} />
          <Text wide label={sid ? "SID" : "Service Name"} value={f.database} placeholder={sid ? "ORCL" : "ORCLPDB1"}
            onChange={(database) => form({ database })} />
        </>
      )}
      {kind === "sqlserver" && (
        <>
          <Check label="Encrypt" note="(optional)" checked={(o.encrypt || "true") === "true"} onChange={flag("encrypt")} />
          <Check label="Trust Server Certificate" note="(optional)" checked={o.trustServerCertificate === "true"} onChange={flag("trustServerCertificate")} />
        </>
      )}
      {SSL[kind] && (
        <Select label={SSL_LABEL[kind]} value={String(f.sslMode ?? "")} choices={SSL[kind]}
          onChange={(sslMode) => set((x) => ({
            ...x,
            form: kind === "oracle"
              ? { ...x.form, sslMode, options: { ...x.form.options, oracleProtocol: sslMode === "require" ? "tcps" : "tcp" } }
              : { ...x.form, sslMode },
          }))} />
      )}
      {kind !== "postgis" && <Text wide mono label="JDBC Driver" value={jdbcDriver(f)} onChange={(v) => opt("jdbcDriver", v)} />}
      {(kind === "oracle" || kind === "db2") && (
        <Collapsible title="Advanced" open={s.advancedOpen} onToggle={() => set((x) => ({ ...x, advancedOpen: !x.advancedOpen }))}>
          {kind === "oracle" ? (
            <>
              <NumberEntry label="Connection Timeout (sec)" shown={o.oracleConnectTimeout ?? "30"} onChange={(v) => opt("oracleConnectTimeout", v)} />
              <NumberEntry label="Fetch Size" shown={o.oracleFetchSize ?? "100"} onChange={(v) => opt("oracleFetchSize", v)} />
              <Check label="Read Only" checked={o.oracleReadOnly === "true"} onChange={flag("oracleReadOnly")} />
              <Check label="Show System Schemas" checked={o.oracleShowSystemSchemas === "true"} onChange={flag("oracleShowSystemSchemas")} />
            </>
          ) : (
            <>
              <NumberEntry label="Connection Timeout (sec)" shown={o.db2ConnectTimeout ?? "30"} onChange={(v) => opt("db2ConnectTimeout", v)} />
              <Select label="Platform" value={o.db2Platform || "luw"} onChange={(v) => opt("db2Platform", v)}
                choices={[c("luw", "Db2 LUW"), c("zos", "Db2 for z/OS (future)", true), c("warehouse", "Db2 Warehouse (future)", true)]} />
              <Check label="Read Only" checked={o.db2ReadOnly === "true"} onChange={flag("db2ReadOnly")} />
              <Check label="Show System Schemas" checked={o.db2ShowSystemSchemas === "true"} onChange={flag("db2ShowSystemSchemas")} />
            </>
          )}
        </Collapsible>
      )}
    </>
  );
}

const Browse = ({ onClick, label = "Browse…" }: { onClick: () => void; label?: string }) => (
  <button type="button" className="kit-button secondary cm-browse" onClick={onClick}>{label}</button>
);

function SnowflakeForm(p: Props) {
  const { s, set, flow } = p;
  const f = s.form;
  const o = f.options;
  const { form, opt, flag } = editors(set);
  const keypair = o.authenticator === "keypair";
  return (
    <>
      <Text wide label="Account Identifier" value={f.host} placeholder="xy12345 or myorg-myaccount or myaccount.eu-central-1"
        onChange={(host) => form({ host })} />
      <Text label="Username" value={f.username} onChange={(username) => form({ username })} />
      <Password {...p} label={keypair ? "Private Key Passphrase" : "Password"} note={keypair ? "(optional)" : undefined} />
      <Text label="Database" note="(optional)" value={f.database} onChange={(database) => form({ database })} />
      <Text label="Schema" note="(optional)" value={o.schema ?? "PUBLIC"} placeholder="PUBLIC" onChange={(v) => opt("schema", v || "PUBLIC")} />
      <Text label="Warehouse" note="(optional)" value={o.warehouse} onChange={(v) => opt("warehouse", v)} />
      <Text label="Role" note="(optional)" value={o.role} onChange={(v) => opt("role", v)} />
      <Select wide label="Authenticator" value={o.authenticator || "password"} onChange={(v) => opt("authenticator", v)} choices={[
        c("password", "Username / Password (snowflake)"), c("keypair", "Key-pair (SNOWFLAKE_JWT)"),
        c("externalbrowser", "External browser / SSO (coming soon)", true), c("oauth", "OAuth (coming soon)", true),
      ]} />
      {keypair && (
        <Text wide mono label="Private Key File" note="(PKCS#8 PEM)" value={o.privateKeyFile} placeholder="C:\keys\rsa_key.p8"
          onChange={(v) => opt("privateKeyFile", v)}
          hint="Uses JDBC private_key_file with authenticator=snowflake_jwt. Passphrase (if the key is encrypted) is stored in the OS credential store."
          after={<Browse onClick={() => void pick(flow, api.pickSnowflakePrivateKeyFile,
            (x, path) => ({ ...x, form: { ...x.form, options: { ...x.form.options, privateKeyFile: path } } }))} />} />
      )}
      <Check wide label="Show system schemas" checked={o.snowflakeShowSystemSchemas === "true"} onChange={flag("snowflakeShowSystemSchemas")} />
      <Collapsible title="Advanced" open={s.advancedOpen} onToggle={() => set((x) => ({ ...x, advancedOpen: !x.advancedOpen }))}>
        <Text mono label="JDBC Driver" value={jdbcDriver(f)} onChange={(v) => opt("jdbcDriver", v)} />
        <Text mono label="Additional JDBC Parameters" value={o.additionalProperties} placeholder="key=value;key2=value2"
          onChange={(v) => opt("additionalProperties", v)} />
      </Collapsible>
    </>
  );
}

function CassandraForm(p: Props) {
  const { s, set } = p;
  const f = s.form;
  const { form, opt } = editors(set);
  const method = cassandraMethod(f);
  const methodSelect = (
    <Select wide label="Connection Method" value={method} choices={[c("standard", "Standard Cassandra"), c("astra", "DataStax Astra")]}
      onChange={(m) => set((x) => ({ ...x, form: switchCassandraMethod(x.form, m as "standard" | "astra") }))} />
  );
  if (method === "astra") {
    return (
      <>
        {methodSelect}
        <Text wide label="API Endpoint" value={f.host} placeholder="https://01234567-abcd-region.apps.astra.example.com"
          hint="Astra Data API HTTPS endpoint (not a CQL contact point)." onChange={(host) => form({ host })} />
        <Text wide label="Token" password value={f.password} placeholder={passwordPlaceholder(f) || "AstraCS:…"}
          hint="Application token — stored in the OS credential store, not in JRXML." onChange={(password) => form({ password })} />
        <Text wide label="Keyspace" value={f.database} placeholder="default_keyspace" onChange={(database) => form({ database })} />
      </>
    );
  }
  const port = Number(f.port ?? 0);
  return (
    <>
      {methodSelect}
      <Text wide label="Hosts" value={f.host} placeholder="cassandra1.example.com, cassandra2.example.com"
        hint="One or more contact points, comma-separated." onChange={(host) => form({ host })} />
      <NumberEntry label="Port" shown={String(port || 9042)} onChange={(raw) => form({ port: portEntry("cassandra", raw) })} />
      <Text label="Keyspace" note="(optional)" value={f.database} placeholder="Leave blank to browse all keyspaces" onChange={(database) => form({ database })} />
      <Text label="Username" note="(optional)" value={f.username} onChange={(username) => form({ username })} />
      <Password {...p} note="(optional)" />
      <Text wide label="Local Datacenter" value={f.options.localDatacenter ?? "datacenter1"} placeholder="datacenter1"
        hint="Required by modern Cassandra drivers for token-aware routing." onChange={(v) => opt("localDatacenter", v)} />
    </>
  );
}

function BigQueryForm({ s, set, flow }: Props) {
  const o = s.form.options;
  const { opt } = editors(set);
  return (
    <>
      <Text wide label="Project ID" value={o.projectId || s.form.database} placeholder="my-gcp-project"
        onChange={(v) => set((x) => ({ ...x, form: { ...x.form, database: v, options: { ...x.form.options, projectId: v } } }))} />
      <Text label="Default Dataset" note="(optional)" value={o.defaultDataset} placeholder="sales" onChange={(v) => opt("defaultDataset", v)} />
      <Text label="Location" note="(optional)" value={o.location} placeholder="US / EU / us-central1" onChange={(v) => opt("location", v)} />
      <Text wide mono label="Service Account JSON" value={o.credentialsFile} placeholder="C:\keys\bq-sa.json"
        hint="Path to a Google service-account JSON key. Credentials are never stored in JRXML." onChange={(v) => opt("credentialsFile", v)}
        after={<Browse onClick={() => void pick(flow, api.pickBigQueryCredentialsFile,
          (x, path) => ({ ...x, form: { ...x.form, options: { ...x.form.options, credentialsFile: path } } }))} />} />
    </>
  );
}

function DuckDBForm(p: Props) {
  const { s, set, flow } = p;
  const f = s.form;
  const { form } = editors(set);
  const files = duckdbMode(f) === "files";
  const entry = firstDataFile(f);
  const auth = duckdbAuth(f.options.authType);
  const mode = (
    <Radios label="Mode" name="duckdb-mode" value={files ? "files" : "database"}
      choices={[c("database", "DuckDB Database"), c("files", "Data Files")]}
      onChange={(m) => set((x) => ({
        ...x,
        form: m === "files"
          ? { ...x.form, database: "", options: { ...x.form.options, mode: "files", files: x.form.options.files || "[]" } }
          : { ...x.form, options: { ...x.form.options, mode: "database" } },
      }))} />
  );
  if (!files) {
    return (
      <>
        {mode}
        <Text wide label="Database File" value={f.database} placeholder="C:\data\analytics.duckdb" onChange={(database) => form({ database })}
          after={<Browse onClick={() => void pick(flow, api.pickDuckDBDatabaseFile, picked(flow))} />} />
      </>
    );
  }
  const rows = s.headers;
  const setRows = (headers: typeof rows) => set((x) => ({ ...x, headers: headers.length ? headers : [{ name: "", value: "" }] }));
  return (
    <>
      {mode}
      <Text label="Remote Source" value={entry.source} placeholder="https://data.example.com/sales.parquet"
        onChange={(v) => set((x) => ({ ...x, form: editRemoteSource(x.form, v, firstDataFile(x.form).format) }))} />
      <Select label="Format" value={entry.format || "auto"}
        choices={[c("auto", "Auto Detect"), c("parquet", "Parquet"), c("csv", "CSV"), c("json", "JSON")]}
        onChange={(v) => set((x) => ({ ...x, form: editRemoteSource(x.form, firstDataFile(x.form).source, v) }))} />
      <Select wide label="Authentication" value={auth}
        choices={[c("none", "None"), c("basic", "Basic Auth"), c("bearer", "Bearer Token"), c("headers", "Custom HTTP Headers")]}
        onChange={(v) => set((x) => changeDuckAuth(x, v as DuckAuth))} />
      {auth === "basic" && (
        <>
          <Text label="Username" value={f.username} onChange={(username) => form({ username })} />
          <Password {...p} />
        </>
      )}
      {auth === "bearer" && <Password {...p} label="Token" />}
      {auth === "headers" && (
        <div className="cm-field wide">
          <div className="cm-headers">
            <span className="cm-label">Header</span>
            <span className="cm-label">Value</span>
            <span />
            {rows.map((r, i) => (
              <div key={i} className="cm-header-row">
                <input className="cm-input" aria-label="Header" placeholder="X-API-Key" value={r.name}
                  onChange={(e) => setRows(rows.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))} />
                <input className="cm-input" type="password" aria-label="Value" autoComplete="new-password"
                  placeholder={passwordPlaceholder(f) || undefined} value={r.value}
                  onChange={(e) => setRows(rows.map((x, j) => (j === i ? { ...x, value: e.target.value } : x)))} />
                <button type="button" className="cm-remove" title="Remove header" onClick={() => setRows(rows.filter((_, j) => j !== i))}>×</button>
              </div>
            ))}
          </div>
          <button type="button" className="fld-link" onClick={() => setRows([...rows, { name: "", value: "" }])}>+ Add Header</button>
        </div>
      )}
      <Note>Query remote Parquet, CSV, or JSON files directly with DuckDB. Credentials stay in the OS credential store — never in JRXML or SQL.</Note>
    </>
  );
}

function SQLiteForm({ s, set, flow }: Props) {
  const { form } = editors(set);
  return (
    <>
      <Text wide label="Database File" value={s.form.database} placeholder="C:\data\cities.sqlite or roads.gpkg"
        onChange={(database) => form({ database })}
        after={<Browse onClick={() => void pick(flow, api.pickSQLiteFile, picked(flow))} />} />
      <Note><code>.sqlite</code>, <code>.db</code> and <code>.gpkg</code> files. GeoPackage is detected automatically — no extra settings.</Note>
    </>
  );
}

// A picked file, named apart from the saved connections.
const picked = (flow: Flow) => (x: DialogState, path: string) => applyPickedFile(x, path, flow.designer().connections ?? []);

const PICKERS: Record<string, () => Promise<any>> = {
  csv: () => api.pickCSVFile(), json: () => api.pickJSONFile(), excel: () => api.pickExcelFile(), xml: () => api.pickXMLFile(),
};

function DocumentForm({ s, set, flow }: Props) {
  const f = s.form;
  const kind = kindOf(f);
  const o = f.options;
  const { opt } = editors(set);
  const browseButton = <Browse label={kind === "csv" ? "Browse…" : "Browse"} onClick={() => void pick(flow, PICKERS[kind], picked(flow))} />;
  const path = (label: string, placeholder: string, also: (x: DialogState) => DialogState = (x) => x) => (
    <Text wide label={label} value={f.database} placeholder={placeholder} after={browseButton}
      onChange={(v) => set((x) => also({ ...x, form: setDocumentPath(x.form, v) }))} />
  );
  if (kind === "csv") {
    return (
      <>
        {path("CSV File", "C:\\data\\customers.csv")}
        <Select wide label="Delimiter" value={o.delimiter || "comma"} onChange={(v) => opt("delimiter", v)}
          choices={[c("comma", "Comma"), c("tab", "Tab"), c("semicolon", "Semicolon"), c("pipe", "Pipe"), c("auto", "Auto")]} />
        <Note><code>.csv</code>, <code>.tsv</code> or <code>.txt</code> file stored on the data source. Desktop keeps the selected file path. The first row must be the header.</Note>
      </>
    );
  }
  if (kind === "json") {
    const url = o.source === "url";
    const stored = o.collection ?? "";
    const choices = s.jsonCollections.length ? s.jsonCollections : stored ? [stored] : ["root"];
    return (
      <>
        <Radios label="Source" name="json-source" value={url ? "url" : "file"} choices={[c("file", "File"), c("url", "URL")]}
          onChange={(v) => set((x) => ({
            ...x,
            jsonCollections: v === "url" ? [] : x.jsonCollections,
            form: { ...x.form, database: v === "url" ? "" : x.form.database, options: { ...x.form.options, source: v } },
          }))} />
        {url ? (
          <Text wide label="JSON URL" value={o.jsonUrl} placeholder="https://api.example.com/customers.json"
            onChange={(v) => set((x) => ({ ...x, jsonCollections: [], form: { ...x.form, database: "", options: { ...x.form.options, jsonUrl: v, source: "url" } } }))} />
        ) : (
          path("File", "C:\\data\\customers.json", (x) => ({ ...x, jsonCollections: [], form: { ...x.form, options: { ...x.form.options, source: "file" } } }))
        )}
        <Select wide label="Record collection" value={stored || choices[0]} choices={choices.map((v) => c(v))} onChange={(v) => opt("collection", v)} />
        <Note>{url
          ? "GET one HTTP or HTTPS JSON document when the report runs. The URL is stored on the data source and is not copied into the report. This is not a REST API connection: no authentication, headers, request body, or pagination."
          : "One .json file stored on the data source. Desktop keeps the selected file path. Test Connection discovers record collections such as root, customers, data, or results."}</Note>
      </>
    );
  }
  if (kind === "excel") {
    const stored = o.sheet ?? "";
    const choices = s.excelSheets.length ? s.excelSheets : stored ? [stored] : [];
    return (
      <>
        {path("File", "C:\\Data\\sales.xlsx", (x) => ({ ...x, excelSheets: [] }))}
        <Select wide label="Worksheet" value={stored || choices[0] || ""} choices={choices.length ? choices.map((v) => c(v)) : [c("", "")]}
          onChange={(v) => opt("sheet", v)} />
        <Note>One .xlsx workbook stored on the data source. Desktop keeps the selected file path. Test Connection discovers visible worksheets. Each worksheet is one record collection.</Note>
      </>
    );
  }
  const stored = o.collection ?? "";
  const choices = s.xmlCollections.length ? s.xmlCollections : stored ? [stored] : [];
  return (
    <>
      {path("File", "C:\\Data\\customers.xml", (x) => ({ ...x, xmlCollections: [] }))}
      <Select wide label="Record collection" value={stored || choices[0] || ""} choices={choices.length ? choices.map((v) => c(v)) : [c("", "")]}
        onChange={(v) => opt("collection", v)} />
      <Note>One .xml file stored on the data source. Desktop keeps the selected file path. Test Connection discovers repeating record elements such as /customers/customer. Filtering uses the collection query, not XPath.</Note>
    </>
  );
}

function MapServerForm(p: Props) {
  const { s, set } = p;
  const f = s.form;
  const kind = kindOf(f);
  const { form, opt } = editors(set);
  const o = f.options ?? {};
  const user = <Text label="Username (optional)" value={f.username} placeholder="Leave blank for anonymous" onChange={(username) => form({ username })} />;
  const pass = <Password {...p} label="Password (optional)" />;
  if (kind === "geoserver") {
    return (
      <>
        <Text label="Base URL" value={f.host} placeholder="https://maps.example.com/geoserver" onChange={(host) => form({ host })} />
        {user}
        {pass}
        <Text wide label="Default workspace (optional)" value={o.defaultWorkspace} onChange={(v) => opt("defaultWorkspace", v)} />
      </>
    );
  }
  if (kind === "qgis") {
    return (
      <>
        <Text wide label="QGIS Server URL" value={f.host} placeholder="https://reports.example.com/qgis/" onChange={(host) => form({ host })}
          hint="A container deployment serves QGIS Server under /qgis/ of the report server's public address; do not use the container's internal host name from the designer." />
        {user}
        {pass}
        <Text wide label="Default project (optional)" value={o.defaultProject} placeholder="planning.qgz"
          hint="Filename only (created in QGIS Desktop). Do not enter a filesystem path." onChange={(v) => opt("defaultProject", v)} />
      </>
    );
  }
  return (
    <>
      <Text wide label="Service URL" value={f.host} placeholder="https://maps.example.com/wms" onChange={(host) => form({ host })}
        hint="Examples: https://maps.example.com/geoserver/wms, https://gis.example.com/cgi-bin/mapserv?map=/maps/base.map" />
      {user}
      {pass}
      <Select wide label="Version" value={wmsVersion(f)} choices={[c("auto", "Auto"), c("1.3.0"), c("1.1.1")]} onChange={(v) => opt("wmsVersion", v)} />
    </>
  );
}

const Lock = () => (
  <svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.75} strokeLinecap="round"
    strokeLinejoin="round" aria-hidden="true" className="cm-lock">
    <rect x="5" y="11" width="14" height="10" rx="2" />
    <path d="M8 11V7.5a4 4 0 0 1 8 0V11" />
  </svg>
);

function ArcGISForm(p: Props) {
  const { s, set, flow } = p;
  const f = s.form;
  const { form } = editors(set);
  const o = f.options ?? {};
  const d = s.arcgis;
  return (
    <>
      <div className="cm-field wide cm-panel">
        <div className="cm-panel-title">Step 1 — Enter Service URL</div>
        <Text wide label="ArcGIS FeatureServer / MapServer URL" value={f.host}
          placeholder="https://services.example.com/arcgis/rest/services/Parcels/FeatureServer" onChange={(host) => form({ host })} />
        <Collapsible title={<><Lock /> Authentication (optional)</>} open={s.authOpen}
          onToggle={() => set((x) => ({ ...x, authOpen: !x.authOpen }))}>
          <div className="cm-pair">
            <Text label="Username" value={f.username} onChange={(username) => form({ username })} />
            <Password {...p} />
          </div>
        </Collapsible>
        <button type="button" className="kit-button secondary cm-browse-layers" disabled={s.browsing || !String(f.host ?? "").trim()}
          onClick={() => void browse(flow)}>{s.browsing ? "Browsing…" : "Browse Layers"}</button>
      </div>
      {(d || o.selectedLayerId !== undefined) && (
        <div className="cm-field wide cm-panel">
          <div className="cm-panel-title">Step 2 — Browse layers</div>
          {d ? (
            <>
              <div>{detectionLine(d.serviceType, d.layers.length)}</div>
              <div className="cm-layers">
                {d.layers.map((l) => {
                  const selected = o.selectedLayerId === String(l.id);
                  const off = l.supportsQuery === false;
                  const meta = (l.type || "Feature Layer") + (l.geometryType ? " · " + l.geometryType : "") + (off ? " · query not supported" : "");
                  return (
                    <label key={l.id} className={"cm-layer" + (selected ? " selected" : "") + (off ? " off" : "")}>
                      <input type="checkbox" checked={selected} disabled={off}
                        onChange={(e) => set((x) => tickLayer(x, l, e.target.checked))} />
                      <span>
                        <span>{l.name || "Layer " + l.id}</span>
                        <span className="cm-muted">{meta}</span>
                      </span>
                    </label>
                  );
                })}
              </div>
            </>
          ) : (
            <div>Selected layer: <b>{o.selectedLayerName}</b> (click Browse Layers to change)</div>
          )}
        </div>
      )}
    </>
  );
}

export function KindForm(p: Props) {
  const kind = kindOf(p.s.form);
  if (["postgis", "mysql", "oracle", "db2", "sqlserver"].includes(kind)) return <ServerForm {...p} />;
  if (kind === "snowflake") return <SnowflakeForm {...p} />;
  if (kind === "cassandra") return <CassandraForm {...p} />;
  if (kind === "bigquery") return <BigQueryForm {...p} />;
  if (kind === "duckdb") return <DuckDBForm {...p} />;
  if (kind === "sqlite") return <SQLiteForm {...p} />;
  if (["csv", "json", "excel", "xml"].includes(kind)) return <DocumentForm {...p} />;
  if (["geoserver", "qgis", "wms"].includes(kind)) return <MapServerForm {...p} />;
  if (kind === "arcgis") return <ArcGISForm {...p} />;
  return null;
}

