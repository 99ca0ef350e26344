import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../bridge/transport";
import { scriptedBridge } from "../../test/scripted";
import { makeStore } from "../../store/store";
import { providerDisplay, pickerOrder } from "./catalogue";
import { applyPickedFile, defaultsFor, editRemoteSource, loadForm, portEntry, remoteAlias, switchKind, switchCassandraMethod } from "./forms";
import { applyTestAnswer, browse, dialogState, dropEdit, duplicate, remove, save, saveAsNew, test, type DialogState, type Flow } from "./flows";
import { failureText, isRelativeDataPath, subtitle, testSummary, type ConnectionConfig } from "./readings";
import { normaliseForSave, testRecord } from "./save";

afterEach(() => setTransport(null));

const conn = (provider: string, patch: Partial<ConnectionConfig> = {}, options: Record<string, string> = {}): ConnectionConfig => {
  const d = defaultsFor(provider);
  return { ...d, ...patch, options: { ...d.options, ...options } };
};
const duck = (source: string, authType = "none", patch: Partial<ConnectionConfig> = {}) =>
  conn("duckdb", patch, { mode: "files", authType, files: JSON.stringify([{ alias: "", source, format: "auto" }]) });
const checkOf = (c: ConnectionConfig, isNew = true, rows = [{ name: "", value: "" }]) => {
  const r = normaliseForSave(c, rows, isNew);
  return "error" in r ? r.error : "ok";
};

describe("save checks", () => {
  const FILES_ONLY = "Data Files requires an HTTP or HTTPS URL (local paths are not supported in this phase).";
  const HTTPS = "Credentials are sent only over HTTPS: use an https:// address.";
  it.each<[string, ConnectionConfig, boolean, string]>([
    ["Oracle without a service name", conn("oracle", { username: "u" }), true, "Service Name is required."],
    ["Oracle without a SID", conn("oracle", { username: "u" }, { oracleConnectAs: "sid" }), true, "SID is required."],
    ["Oracle with a service name", conn("oracle", { database: "ORCLPDB1", username: "u" }), true, "ok"],
    ["Astra over http://", conn("cassandra", { host: "http://db.example.com", password: "t" }, { connectionMethod: "astra" }), true, "API Endpoint must be an https:// URL."],
    ["Astra without endpoint", conn("cassandra", { host: " " }, { connectionMethod: "astra" }), true, "API Endpoint is required."],
    ["new Astra without token", conn("cassandra", { host: "https://db.example.com" }, { connectionMethod: "astra" }), true, "Token is required."],
    ["saved Astra without token", conn("cassandra", { id: "a1", host: "https://db.example.com" }, { connectionMethod: "astra" }), false, "ok"],
    ["standard Cassandra without hosts", conn("cassandra", { host: "" }), true, "Hosts are required."],
    ["DuckDB local path", duck("/srv/data/sales.parquet"), true, FILES_ONLY],
    ["DuckDB file: address", duck("file:///srv/data/sales.parquet"), true, FILES_ONLY],
    ["DuckDB without source", conn("duckdb", {}, { mode: "files" }), true, "Remote source URL is required."],
    ["DuckDB HTTPS in capitals", duck("HTTPS://data.example.com/x.parquet"), true, "ok"],
    ["DuckDB http:// without credentials", duck("http://data.example.com/x.parquet"), true, "ok"],
    ["DuckDB http:// with Basic", duck("http://data.example.com/x.parquet", "basic", { username: "u", password: "p" }), true, HTTPS],
    ["DuckDB http:// with a token", duck("http://data.example.com/x.parquet", "bearer", { password: "t" }), true, HTTPS],
    ["DuckDB Basic without user", duck("https://data.example.com/x.parquet", "basic", { password: "p" }), true, "Basic Auth username is required."],
    ["new DuckDB Basic without password", duck("https://data.example.com/x.parquet", "basic", { username: "u" }), true, "Basic Auth password is required."],
    ["saved DuckDB Basic without password", duck("https://data.example.com/x.parquet", "basic", { id: "d1", username: "u" }), false, "ok"],
    ["new DuckDB bearer without token", duck("https://data.example.com/x.parquet", "bearer"), true, "Bearer token is required."],
    ["DuckDB headers without a name", duck("https://data.example.com/x.parquet", "headers", { id: "d1" }), false, "Add at least one custom HTTP header."],
    ["DuckDB database without file", conn("duckdb"), true, "DuckDB database file is required."],
    ["ArcGIS without a layer", conn("arcgis", { host: "https://services.example.com/FeatureServer" }), true, "Select a layer after browsing the FeatureServer / MapServer."],
    ["BigQuery without project", conn("bigquery", {}, { credentialsFile: "/k.json" }), true, "Project ID is required."],
    ["BigQuery without credentials", conn("bigquery", {}, { projectId: "p" }), true, "Service Account JSON file is required."],
    ["BigQuery with project in database", conn("bigquery", { database: "p" }, { credentialsFile: "/k.json" }), true, "ok"],
    ["QGIS without URL", conn("qgis"), true, "QGIS Server URL is required."],
    ["WMS without URL", conn("wms"), true, "Service URL is required."],
    ["GeoServer without URL", conn("geoserver"), true, "ok"],
    ["PostgreSQL without a host", conn("postgis", { host: "", database: "gis", username: "u" }), true, "Host is required."],
    ["Db2 without database", conn("db2", { username: "u" }), true, "Database is required."],
    ["SQL Server without database", conn("sqlserver", { username: "u" }), true, "Database is required."],
    ["Snowflake without account", conn("snowflake", { username: "u" }), true, "Account Identifier is required."],
    ["Snowflake key-pair without file", conn("snowflake", { host: "acct", username: "u" }, { authenticator: "keypair" }), true, "Private key file is required for key-pair authentication."],
    ["SQLite without file", conn("sqlite"), true, "Database file is required."],
    ["CSV without file", conn("csv"), true, "CSV file is required."],
    ["JSON URL without URL", conn("json", {}, { source: "url" }), true, "JSON URL is required."],
    ["PostgreSQL as the form opens", conn("postgis"), true, "Database and Username are required."],
    ["MySQL without host, database or user", conn("mysql", { host: " " }), true, "Host, Database and Username are required."],
    ["PostgreSQL without user", conn("postgis", { database: "gis" }), true, "Username is required."],
    ["Oracle as the form opens", conn("oracle"), true, "Service Name and Username are required."],
    ["PostgreSQL filled in", conn("postgis", { database: "gis", username: "u" }), true, "ok"],
    ["Excel without file", conn("excel"), true, "Excel file is required."],
    ["XML without file", conn("xml"), true, "XML file is required."],
  ])("%s", (_, c, isNew, want) => expect(checkOf(c, isNew)).toBe(want));

  it("a saved DuckDB header connection needs names only; the values travel as the secret", () => {
    const c = duck("https://data.example.com/x.parquet", "headers", { id: "d1" });
    expect(checkOf(c, true, [{ name: "X-Key", value: "" }])).toBe("Enter a value for each custom HTTP header.");
    const r = normaliseForSave(c, [{ name: " X-Key ", value: "s3cret " }, { name: "X-Empty", value: " " }], true) as { record: ConnectionConfig };
    expect(r.record.password).toBe('{"X-Key":"s3cret "}');
    expect(r.record.options).toMatchObject({ mode: "files", authType: "headers", httpHeaderKeys: '["X-Key","X-Empty"]' });
    expect(JSON.parse(r.record.options.files)).toEqual([{ alias: "data", source: "https://data.example.com/x.parquet", format: "auto" }]);
    const saved = normaliseForSave(c, [{ name: "X-Key", value: "" }], false) as { record: ConnectionConfig };
    expect(saved.record.password).toBe("");
  });

  it("normalises what is sent", () => {
    const csv = normaliseForSave(conn("csv", { database: " datasources\\abc\\t.csv ", username: "u", password: "p" }, { delimiter: " " }), [], true) as any;
    expect(csv.record).toMatchObject({ database: "datasources/abc/t.csv", username: "", password: "", port: 0,
      options: { delimiter: "comma", resourceFile: "datasources/abc/t.csv" } });
    const plain = normaliseForSave(conn("csv", { database: "/home/u/t.csv" }, { resourceFile: "old" }), [], true) as any;
    expect(plain.record.options).toEqual({ delimiter: "comma" });
    const cass = normaliseForSave(conn("cassandra", { port: 0, sslMode: "x" }, { localDatacenter: "" }), [], true) as any;
    expect(cass.record).toMatchObject({ port: 9042, sslMode: "", options: { connectionMethod: "standard", localDatacenter: "datacenter1" } });
    const geo = normaliseForSave({ ...conn("geoserver"), options: {} }, [], true) as any;
    expect(geo.record.options).toBeUndefined();
    const ws = normaliseForSave(conn("geoserver", {}, { defaultWorkspace: " topp " }), [], true) as any;
    expect(ws.record.options).toEqual({ defaultWorkspace: "topp" });
    const bq = normaliseForSave(conn("bigquery", { host: "h", username: "u" }, { projectId: " p1 ", credentialsFile: "/k.json" }), [], true) as any;
    expect(bq.record).toMatchObject({ host: "", username: "", database: "p1", options: { projectId: "p1" } });
  });

  it("a blank or zero port entry stores the kind's default", () => {
    expect([portEntry("cassandra", ""), portEntry("cassandra", "0"), portEntry("oracle", " "), portEntry("postgis", "6543")])
      .toEqual([9042, 9042, 1521, 6543]);
  });
});

describe("subtitles", () => {
  it.each<[string, ConnectionConfig, string]>([
    ["PostgreSQL", conn("postgis", { host: "127.0.0.1", database: "orvane_test" }), "PostgreSQL · 127.0.0.1/orvane_test"],
    ["an alias", conn("postgres", { host: "h", database: "d" }), "PostgreSQL · h/d"],
    ["an unknown kind", { ...conn("postgis", { host: "h", database: "d" }), provider: "teradata" }, "PostgreSQL · h/d"],
    ["Oracle by SID", conn("oracle", { host: "db", database: "ORCL" }, { oracleConnectAs: "sid" }), "Oracle · db/ORCL (SID)"],
    ["Oracle by service", conn("oracle", { host: "db", database: "PDB1" }), "Oracle · db/PDB1 (Service)"],
    ["a GeoPackage", conn("sqlite", { database: "/tmp/x/towns.gpkg" }, { geopackage: "true" }), "GeoPackage · towns.gpkg"],
    ["a SQLite file", conn("sqlite", { database: "C:\\data\\towns.sqlite" }), "SQLite · towns.sqlite"],
    ["DuckDB remote file", duck("https://data.example.com/x.parquet?sig=1"), "DuckDB · x.parquet"],
    ["DuckDB without files", conn("duckdb", {}, { mode: "files", files: "[]" }), "DuckDB · Remote File"],
    ["DuckDB unreadable files", conn("duckdb", {}, { mode: "files", files: "{" }), "DuckDB · Data Files"],
    ["DuckDB database", conn("duckdb", { database: "/d/a.duckdb" }), "DuckDB · a.duckdb"],
    ["Astra", conn("cassandra", {}, { connectionMethod: "DataStax" }), "Astra · default_keyspace"],
    ["Cassandra", conn("cassandra", { host: "c1,c2", database: "ks" }), "Cassandra · c1,c2/ks"],
    ["BigQuery", conn("bigquery", {}, { projectId: "p", defaultDataset: "sales" }), "BigQuery · p/sales"],
    ["XML with collection", conn("xml", { database: "/x/c.xml" }, { collection: " /a/b " }), "XML · c.xml · /a/b"],
    ["Snowflake", conn("snowflake", { host: "acct" }), "Snowflake · acct/PUBLIC"],
    ["WMS", conn("wms", { host: "https://m.example.com/wms" }, { wmsVersion: "1.3" }), "WMS · 1.3.0"],
    ["WMS without host", conn("wms"), "Web Map Service (WMS)"],
    ["a CSV file: one slash, the path's own", conn("csv", { database: "/data/orders.csv" }), "CSV · /data/orders.csv"],
    ["QGIS with project", conn("qgis", {}, { defaultProject: "p.qgz" }), "QGIS Server · p.qgz"],
    ["ArcGIS with layer", conn("arcgis", { host: "h" }, { selectedLayerId: "0", selectedLayerName: "Parcels" }), "ArcGIS · Parcels"],
    ["ArcGIS without", conn("arcgis"), "ArcGIS Feature Server"],
  ])("%s", (_, c, want) => expect(subtitle(c)).toBe(want));

  it.each([
    ["https://x.example.com/sales.csv.gz", "sales"],
    ["https://x.example.com/x.parquet?sig=1", "x"],
    ["https://x.example.com/dir/", "data"],
    ["https://x.example.com/a.NDJSON#frag", "a"],
    ["https://x.example.com/.csv", ".csv"],
  ])("remote source %s has the alias %s", (source, alias) => expect(remoteAlias(source)).toBe(alias));

  it("a remote source edit names a nameless form after its alias", () => {
    const c = editRemoteSource(conn("duckdb", { database: "/old.duckdb" }), " https://x.example.com/Sales.Parquet ", "Parquet");
    expect(c).toMatchObject({ database: "", name: "Sales", options: { mode: "files" } });
    expect(JSON.parse(c.options.files)).toEqual([{ alias: "Sales", source: "https://x.example.com/Sales.Parquet", format: "parquet" }]);
    expect(editRemoteSource(c, "  ", "auto").options.files).toBe("[]");
  });
});

describe("catalogue", () => {
  it("resolves aliases and keeps unknown ids as they are", () => {
    expect(["", " PostgreSQL ", "mariadb", "MSSQL", "gpkg"].map((id) => providerDisplay(id).id)).toEqual(["postgis", "postgis", "mysql", "sqlserver", "sqlite"]);
    expect(providerDisplay("teradata")).toMatchObject({ label: "teradata", icon: "database", group: null });
    expect(providerDisplay("arcgis")).toMatchObject({ label: "ArcGIS Feature Server", icon: "map-pin", colour: "#0891b2" });
    const order = pickerOrder().map((e) => e.id);
    expect([order.length, order[0], order[order.length - 1]]).toEqual([18, "postgis", "arcgis"]);
  });
});

describe("test summary", () => {
  it("lists what the service found, one line each", () => {
    expect(testSummary({ message: "Connected", serverVersion: "PostgreSQL 15.4 · PostGIS 3.4", database: "db", driver: "", schemaCount: 2, tableCount: 0 }))
      .toBe("Connected\nServer Version: PostgreSQL 15.4 · PostGIS 3.4\nDatabase: db\nSchemas Found: 2\nTables/Views Found: 0");
    expect(testSummary({ message: "", currentUser: "u", currentSchema: "s", schemaCount: 1, tableCount: 3 }))
      .toBe("Connected\nCurrent User: u\nCurrent Schema: s\nSchemas Found: 1\nTables/Views Found: 3");
    const doc = "Source: a.csv\nFields Found: 3";
    expect(testSummary({ message: doc, schemaCount: 1, tableCount: 1 })).toBe(doc);
  });
});

describe("form changes", () => {
  const saved = { ...conn("postgis", { id: "c1", name: "Sales", username: "ann", host: "db" }), passwordSet: true };
  it("a kind switch keeps id, name and user name, and drops credentials for file kinds", () => {
    const s = loadForm(saved);
    expect(switchKind(s, "mysql").form).toMatchObject({ id: "c1", name: "Sales", username: "ann", password: "", provider: "mysql", port: 3306, host: "localhost" });
    for (const k of ["sqlite", "csv", "bigquery", "duckdb"]) expect(switchKind({ ...s, form: { ...s.form, password: "x" } }, k).form).toMatchObject({ id: "c1", name: "Sales", username: "", password: "" });
    expect(switchKind(s, "postgis")).toBe(s);
  });

  it("loads a connection without its password, and Cassandra's method change keeps what fits", () => {
    expect(loadForm({ ...saved, password: "leak" }).form.password).toBe("");
    const astra = switchCassandraMethod(conn("cassandra", { id: "k", name: "K", username: "u", password: "p", host: "c1" }), "astra");
    expect(astra).toMatchObject({ id: "k", name: "K", username: "", password: "p", host: "", database: "default_keyspace" });
    expect(switchCassandraMethod({ ...astra, host: "https://a.example.com" }, "standard")).toMatchObject({ host: "localhost", database: "", port: 9042 });
  });

  it("after a test picks the first discovered collection when the stored one is absent", () => {
    const json = dialogState(conn("json", { id: "j" }, { collection: "gone" }));
    expect(applyTestAnswer(json, { collections: ["root", "customers"] })).toMatchObject({ jsonCollections: ["root", "customers"], form: { options: { collection: "root" } } });
    const kept = dialogState(conn("excel", {}, { sheet: "B" }));
    expect(applyTestAnswer(kept, { collections: ["A", "B"] }).form.options.sheet).toBe("B");
    const xml = dialogState(conn("xml"));
    expect(applyTestAnswer(xml, { collections: ["/a/b"] }).form.options.collection).toBe("/a/b");
  });

  it.each([["Connected (GeoPackage)", "true"], ["Connected (SQLite)", "false"], ["", "was"]])("a SQLite test answering %j sets geopackage %s", (message, want) => {
    const s = dialogState(conn("sqlite", {}, { geopackage: "was" }));
    expect(applyTestAnswer(s, { message }).form.options.geopackage).toBe(want);
  });

  it("a picked file names the connection and follows the data-path rule", () => {
    const s = dialogState(conn("csv", { host: "h", username: "u", password: "p" }));
    expect(applyPickedFile(s, "/home/u/Towns.TSV").form).toMatchObject({ name: "Towns", database: "/home/u/Towns.TSV", host: "", username: "", password: "" });
    expect(applyPickedFile(s, "").form).toBe(s.form);
    expect(applyPickedFile(dialogState(conn("sqlite")), "/d/towns.gpkg").form.name).toBe("towns");
    const j = applyPickedFile(dialogState(conn("json", {}, { jsonUrl: "u", source: "url" })), "data/x.json");
    expect(j.form.options).toEqual({ source: "file", collection: "", resourceFile: "data/x.json" });
    expect([isRelativeDataPath("datasources\\a\\b.csv"), isRelativeDataPath("/data/x.csv")]).toEqual([true, false]);
  });

  it("a picked file's name is unique among the saved connections and carries the kind when the file's name is taken", () => {
    const saved: ConnectionConfig[] = [];
    const files: [string, string, string][] = [
      ["csv", "/d/orders.csv", "orders"], ["excel", "/d/orders.xlsx", "orders (Excel)"], ["json", "/d/orders.json", "orders (JSON)"],
      ["xml", "/d/orders.xml", "orders (XML)"], ["sqlite", "/d/orders.sqlite", "orders (SQLite / GeoPackage)"], ["excel", "/e/Orders.xlsx", "Orders (Excel 2)"],
    ];
    for (const [kind, path, want] of files) {
      const name = applyPickedFile(dialogState(conn(kind)), path, saved).form.name;
      expect(name).toBe(want);
      saved.push(conn(kind, { id: "c" + saved.length, name, database: path }));
    }
    // The connection under edit does not clash with itself, and a name typed first is kept.
    expect(applyPickedFile(dialogState(conn("csv", { id: "c0" })), "/d/orders.csv", saved).form.name).toBe("orders");
    expect(applyPickedFile(dialogState(conn("csv", { name: "Mine" })), "/d/orders.csv", saved).form.name).toBe("Mine");
  });

  it("the test sends DuckDB's header values as the secret", () => {
    const c = duck("https://x.example.com/a.parquet", "custom", { username: "u" });
    expect(testRecord(c, [{ name: " X-A ", value: "1" }, { name: "", value: "2" }])).toMatchObject({
      username: "", password: '{"X-A":"1"}', options: { authType: "headers", httpHeaderKeys: '["X-A"]' },
    });
  });
});

function harness(initial: ConnectionConfig | null, handlers: Parameters<typeof scriptedBridge>[0], designer = makeStore()) {
  const bridge = scriptedBridge(handlers);
  let s: DialogState = dialogState(initial);
  const f: Flow = {
    get: () => s,
    set: (fn) => {
      s = fn(s);
    },
    designer: () => designer.getState() as any,
    setEditor: (c) => designer.setState({ connectionEditor: c }),
  };
  return { f, bridge, designer, state: () => s, edit: (fn: (s: DialogState) => DialogState) => f.set(fn) };
}

describe("flows over the bridge", () => {
  it("a failed test shows the service's text in its text form, and the form keeps what was typed", async () => {
    const h = harness(conn("postgis", { host: "127.0.0.1", port: 1, password: "pw" }), {
      TestConnection: () => Promise.reject(new Error("connection failed: refused")),
    });
    h.edit((s) => ({ ...s, form: { ...s.form, password: "typed" } }));
    await test(h.f);
    expect(h.state()).toMatchObject({ error: "RuntimeError: connection failed: refused", success: "", testing: false, form: { password: "typed" } });
    expect(failureText(new Error("could not parse argument #1: bad"))).toBe("TypeError: could not parse argument #1: bad");
  });

  it("credentials for a plain-HTTP DuckDB source are refused before anything is sent", async () => {
    const h = harness(duck("http://x.example.com/a.parquet", "bearer", { password: "tok" }), { TestConnection: () => ({}), SaveConnection: (c) => c });
    await test(h.f);
    expect(h.state().error).toBe("Credentials are sent only over HTTPS: use an https:// address.");
    await save(h.f);
    expect(h.state().error).toBe("Credentials are sent only over HTTPS: use an https:// address.");
    expect(h.bridge.names()).toEqual([]);
  });

  it("a save gives a new id, refreshes the list, selects the connection and reloads the form from the answer", async () => {
    const stored: any[] = [];
    const h = harness(null, {
      SaveConnection: (c) => {
        const { password: _p, ...rest } = c;
        stored.push({ ...rest, passwordSet: true });
        return stored[stored.length - 1];
      },
      ListConnections: () => stored,
    });
    h.edit((s) => ({ ...s, form: { ...s.form, name: "Sales", database: "sales", username: "u", password: "pw" } }));
    await save(h.f);
    const sent = h.bridge.calls[0].args[0] as ConnectionConfig;
    expect(sent.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(sent.password).toBe("pw");
    expect(h.state()).toMatchObject({ success: "Connection saved (password stored in OS credential store).", form: { id: sent.id, password: "" } });
    expect(h.designer.getState()).toMatchObject({ selectedConnectionId: sent.id, connectionEditor: { id: sent.id } });
    expect(h.designer.getState().connections).toHaveLength(1);
    expect(h.bridge.names()).toEqual(["SaveConnection", "ListConnections"]);
  });

  it("saving another connection leaves a report bound elsewhere as it was, and unmodified", async () => {
    const designer = makeStore();
    const report = { name: "R", bands: [], elements: {}, query: { connectionId: "c-own" }, dataSource: { provider: "postgis", connectionId: "c-own" } };
    designer.setState({ report, dirty: false, selectedConnectionId: "c-own" });
    const h = harness(null, { SaveConnection: (c) => c, ListConnections: (): any[] => [] }, designer);
    h.edit((s) => ({ ...s, form: { ...s.form, database: "other", username: "u" } }));
    await save(h.f);
    expect(h.state().error).toBe("");
    expect(designer.getState()).toMatchObject({ dirty: false, selectedConnectionId: "c-own", report: { dataSource: { connectionId: "c-own" } } });
  });

  it("a connection another window deleted is kept as a new one, or its edit dropped, as the user says", async () => {
    const deleted = 'The connection "Sales" was deleted in another window. Save it as a new connection, or drop this edit.';
    const sent: string[] = [];
    const handlers = {
      SaveConnection: (c: ConnectionConfig) => {
        sent.push(c.id);
        return c.id === "c1" ? Promise.reject(new Error(deleted)) : c;
      },
      ListConnections: (): any[] => [],
    };
    const kept = harness(conn("postgis", { id: "c1", name: "Sales", database: "shop", username: "u" }), handlers);
    await save(kept.f);
    expect(kept.state()).toMatchObject({ deletedElsewhere: true, error: "RuntimeError: " + deleted });
    await saveAsNew(kept.f);
    expect(sent).toHaveLength(2);
    expect(sent[1]).not.toBe("c1");
    expect(kept.state()).toMatchObject({ error: "", form: { name: "Sales", database: "shop" } });
    expect(kept.state().deletedElsewhere).toBeFalsy();

    const dropped = harness(conn("postgis", { id: "c1", name: "Sales", database: "shop", username: "u" }), handlers);
    await save(dropped.f);
    await dropEdit(dropped.f);
    expect(dropped.bridge.names()).toEqual(["SaveConnection", "ListConnections"]);
    expect(dropped.state()).toMatchObject({ loadedFrom: null, error: "", success: "The edit was dropped; the connection stays deleted." });
    expect(dropped.state().deletedElsewhere).toBeFalsy();
    expect(dropped.state().form.id).toBe("");
  });

  it.each<[string, ConnectionConfig, string, string]>([
    ["a SQLite file", conn("sqlite", { database: "/d/towns.sqlite" }), "", "Connection saved."],
    ["a CSV file", conn("csv", { database: "/data/orders.csv" }), "", "Connection saved."],
    ["a JSON file", conn("json", { database: "/data/a.json" }), "", "Connection saved."],
    ["PostgreSQL without a password", conn("postgis", { database: "gis", username: "u" }), "", "Connection saved."],
    ["PostgreSQL with a password", conn("postgis", { database: "gis", username: "u" }), "pw", "Connection saved (password stored in OS credential store)."],
    ["WMS without a password", conn("wms", { host: "https://maps.example.com/wms" }), "", "Connection saved."],
    ["WMS with a password", conn("wms", { host: "https://maps.example.com/wms", username: "u" }), "pw", "Connection saved (password stored in OS credential store)."],
  ])("the saved text of %s", async (_, c, typed, want) => {
    const h = harness(c, { SaveConnection: (x) => x, ListConnections: (): any[] => [] });
    h.edit((s) => ({ ...s, form: { ...s.form, password: typed } }));
    await save(h.f);
    expect(h.state().success).toBe(want);
  });

  it("an ArcGIS save with a layer puts that layer alone into the report's query and applies it", async () => {
    const designer = makeStore();
    const report = { name: "R", bands: [], elements: {}, query: { mode: "visual", connectionId: "", tables: [{ id: "t0" }], joins: [{ id: "j" }], select: [{ id: "s" }], filters: [{ id: "f" }] },
      dataSource: { provider: "postgis", connectionId: "" } };
    designer.setState({ report });
    const answer = { ...conn("arcgis", { id: "a1", name: "Parcels", host: "https://s.example.com/FeatureServer" }, { selectedLayerId: "3", selectedLayerName: "Parcels", serviceType: "FeatureServer" }) };
    const h = harness(null, {
      BrowseArcGISLayers: () => ({ serviceType: "FeatureServer", layers: [{ id: 3, name: "Parcels", type: "Feature Layer", geometryType: "esriGeometryPolygon", supportsQuery: true }] }),
      SaveConnection: () => answer,
      ListConnections: () => [answer],
      ListColumns: () => [{ name: "objectid", isGeometry: false }, { name: "shape", isGeometry: true }],
      SyncQuery: () => designer.getState().report,
      UpdateQuery: (q) => ({ ...report, query: q }),
      CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false,
    }, designer);
    h.edit((s) => ({ ...s, form: { ...defaultsFor("arcgis"), host: "https://s.example.com/FeatureServer" } }));
    await browse(h.f);
    expect(h.state()).toMatchObject({ success: "Detected FeatureServer (1 layer).", form: { name: "Parcels", options: { selectedLayerId: "3", serviceType: "FeatureServer" } } });
    await save(h.f);
    expect(h.state().success).toBe("Connection saved. Layer fields loaded into Report Designer (data is queried live — nothing is imported).");
    expect(h.bridge.calls.find((c) => c.name === "ListColumns")!.args).toEqual(["a1", "layers", "Parcels"]);
    const applied = h.bridge.calls.find((c) => c.name === "UpdateQuery")!.args[0] as any;
    expect(applied.tables).toEqual([{ id: applied.tables[0].id, schema: "layers", name: "Parcels", alias: "p" }]);
    expect(applied).toMatchObject({ connectionId: "a1", joins: [], filters: [{ id: "f" }], geometryColumn: "shape" });
    expect(applied.select.map((x: any) => [x.column, x.selected, x.tableId === applied.tables[0].id])).toEqual([["objectid", true, true], ["shape", false, true]]);
  });

  it("a browse without an answer, and failed duplicates and deletes, show their text", async () => {
    const h = harness(conn("arcgis", { id: "a1", host: "h" }), {
      BrowseArcGISLayers: () => null,
      DuplicateConnection: () => Promise.reject(new Error('connection "a1" not found')),
      DeleteConnection: () => Promise.reject(new Error("permission denied")),
    });
    await browse(h.f);
    expect(h.state()).toMatchObject({ error: "No service metadata returned", browsing: false, arcgis: null });
    await duplicate(h.f);
    expect(h.state().error).toBe('RuntimeError: connection "a1" not found');
    await remove(h.f);
    expect(h.state()).toMatchObject({ error: "RuntimeError: permission denied", form: { id: "a1" } });
  });

  it("duplicate and delete move the form to the copy and back to a new connection", async () => {
    const copy = conn("postgis", { id: "c2", name: "Sales (Copy)" });
    const h = harness(conn("postgis", { id: "c1", name: "Sales" }), { DuplicateConnection: () => copy, DeleteConnection: () => null, ListConnections: () => [copy] });
    await duplicate(h.f);
    expect(h.state()).toMatchObject({ success: "Connection duplicated.", form: { id: "c2", name: "Sales (Copy)" } });
    await remove(h.f);
    expect(h.state()).toMatchObject({ success: "Connection deleted.", form: { id: "", provider: "postgis", port: 5432 } });
    expect(h.designer.getState().connectionEditor).toBeNull();
    expect(h.bridge.calls.filter((c) => c.name === "DeleteConnection").map((c) => c.args)).toEqual([["c2"]]);
  });
});
