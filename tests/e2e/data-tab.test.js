// The Data tab in the real program over the PostgreSQL test server and a SQLite file: the
// explorer, the visual query and its SQL, the SQL editor's completion, a parameter filter, the
// analysis builder with an inserted table in the PDF, and custom datasets.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, testPostgres, psqlOn } from "./harness.js";

const pg = testPostgres();
const keyring = process.env.ORVANE_TEST_SECRET_SERVICE === "1";
const skip = !(pg && keyring) && "needs the PostgreSQL server and the Secret Service (run under scripts/testenv)";
const schema = "e2e_data_" + process.pid;
const psql = pg && psqlOn(pg);

let run, browser, page, call, pgId, sqliteId;
const st = (fn, arg) => page.evaluate(fn, arg);
const status = () => page.textContent("[data-testid=status]");
const tree = () => page.locator("[data-testid=explorer-tree]");

before(async () => {
  if (skip) return;
  psql(`CREATE EXTENSION IF NOT EXISTS postgis; DROP SCHEMA IF EXISTS ${schema} CASCADE; CREATE SCHEMA ${schema};
    CREATE TABLE ${schema}.customers (id int PRIMARY KEY, name text, region text);
    CREATE TABLE ${schema}.orders (id int PRIMARY KEY, customer_id int REFERENCES ${schema}.customers(id), amount numeric(10,2));
    CREATE TABLE ${schema}.parcels (id int PRIMARY KEY, geom geometry(Point,4326), price numeric(10,2));
    INSERT INTO ${schema}.customers VALUES (1,'Ada','North'),(2,'Bo','Smith, John'),(3,'Cy','South'),(4,'Di','North');
    INSERT INTO ${schema}.orders VALUES (10,1,5.50),(11,2,7.25),(12,3,9.00);
    INSERT INTO ${schema}.parcels VALUES (1,ST_SetSRID(ST_MakePoint(1,2),4326),100),(2,ST_SetSRID(ST_MakePoint(3,4),4326),250.5),(3,ST_SetSRID(ST_MakePoint(5,6),4326),80);`);
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
  pgId = (await call("SaveConnection", { name: "Shop PG", provider: "postgis", sslMode: "disable", ...pg })).ok.id;
  assert.ok((await call("SaveConnection", { name: "Tiles WMS", provider: "wms", host: "http://127.0.0.1:9/wms" })).ok);
  const file = resolve(run.home, "stock.db");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1]); c.execute("CREATE TABLE items (sku TEXT, label TEXT, qty INTEGER)")
c.executemany("INSERT INTO items VALUES (?,?,?)", [("A1","Bolt",4),("B2","Nut",9)])
c.execute("CREATE TABLE parcels (id INTEGER, geom BLOB, price REAL)"); c.commit()`, file]);
  sqliteId = (await call("SaveConnection", { name: "Stock", provider: "sqlite", database: file })).ok.id;
  await st(() => window.orvaneStore.getState().refreshConnections());
  await page.click("[data-tab=data]");
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
  if (!skip) psql(`DROP SCHEMA IF EXISTS ${schema} CASCADE`);
});

// A new blank report on the page, with the explorer on the connection.
async function freshReport(connectionId) {
  const r = (await call("NewReport", "Data")).ok;
  await st((rep) => window.orvaneStore.getState().setReport(rep), r);
  await page.selectOption("select[aria-label=Connection]", "");
  await page.selectOption("select[aria-label=Connection]", connectionId);
  await page.click("[data-tab=data]");
}
// Expanded flags outlive a change of connection: only a closed schema is clicked.
async function openSchema(name) {
  const row = tree().locator(`[data-schema='${name}']`);
  if ((await row.locator(".dx-arrow svg").getAttribute("data-glyph")) === "chevron-right") await row.click();
}
async function addTable(name) {
  const before = await st(() => window.orvaneStore.getState().report.query.tables.length);
  await tree().locator(`[data-table='${name}'] button[title='Add to query']`).click();
  await page.waitForFunction((n) => {
    const s = window.orvaneStore.getState();
    return s.report.query.tables.length === n && s.status.startsWith("Query applied");
  }, before + 1);
}
const pane = (label) => page.click(`.panebar button:text-is('${label}')`);
const queryState = () => st(() => window.orvaneStore.getState().report.query);

test("explorer, visual query, SQL and preview over PostgreSQL", { skip }, async () => {
  await freshReport(pgId);
  const options = await page.$$eval("select[aria-label=Connection] option", (o) => o.map((x) => x.textContent));
  assert.ok(options.includes("Shop PG") && options.includes("Stock"), options.join());
  assert.ok(!options.includes("Tiles WMS"));
  await openSchema(schema);
  for (const t of ["customers", "orders", "parcels"]) {
    assert.equal(await tree().locator(`[data-table='${t}'] .dx-badge`).textContent(), "T");
  }
  await tree().locator("[data-table='customers'] .dx-item").click();
  await page.waitForSelector("[data-column='id'] .dx-mark");
  assert.equal(await tree().locator("[data-column='id'] .dx-mark").textContent(), "PK");

  await pane("Query Builder");
  await addTable("customers");
  await addTable("orders");
  const chips = await page.$$eval(".qp-chip input[aria-label=Alias]", (i) => i.map((x) => x.value));
  assert.deepEqual(chips, ["c", "o1"]);
  assert.equal(await page.locator("[data-join-id]").count(), 1);
  assert.equal(await page.locator("[data-join-id] .qp-fk").textContent(), "FK");
  assert.equal(await page.textContent("[data-testid=query-subtitle]"), "2 table(s) · 6 field(s)");
  const compiled = (await call("CompileQuery", await queryState())).ok.generatedSql;
  assert.match(compiled, /JOIN/);
  assert.equal(await page.textContent("[data-testid=query-footer]"), compiled);

  await page.click(".query-pane button:text-is('Apply')");
  await page.waitForFunction(() => document.querySelector("[data-testid=status]").textContent === "Query applied — SQL ready for preview");
  const fields = await st(() => window.orvaneStore.getState().report.fields.map((f) => f.name));
  assert.deepEqual(fields, (await call("GetReport")).ok.fields.map((f) => f.name));
  assert.ok(fields.includes("amount"), fields.join());
  await page.click(".query-pane button:text-is('Preview Data')");
  await page.waitForSelector("[data-testid=data-preview-pane] tbody tr");
  assert.equal(await page.locator("[data-testid=data-preview-pane] tbody tr").count(), 3);

  // Removing orders removes its join.
  await pane("Query Builder");
  await page.locator(".qp-chip", { hasText: "orders" }).locator("button[title='Remove table']").click();
  await page.waitForFunction(() => window.orvaneStore.getState().report.query.tables.length === 1);
  assert.equal(await page.locator("[data-join-id]").count(), 0);

  // The SQL editor starts from the compiled SQL and completes an alias's columns.
  const visualSql = (await call("CompileQuery", await queryState())).ok.generatedSql;
  await page.click(".query-pane button:text-is('Edit SQL')");
  await page.waitForSelector(".cm-content[aria-label='SQL editor']");
  await page.waitForFunction((want) => document.querySelector(".cm-content").innerText.replace(/\n/g, " ").includes(want.replace(/\n/g, " ").split(" ")[0]), visualSql);
  assert.equal((await queryState()).manualSql, visualSql);
  await page.click(".cm-content");
  await page.keyboard.press("Control+a");
  await page.keyboard.type("SELECT * FROM orders o WHERE o.");
  // The list shown while the keyword was typed may still be up: wait for the alias's columns.
  await page.waitForFunction(() => [...document.querySelectorAll(".cm-tooltip-autocomplete li")].some((x) => x.textContent.includes("customer_id"))).catch(() => {});
  const offered = await page.$$eval(".cm-tooltip-autocomplete li", (l) => l.map((x) => x.textContent));
  assert.ok(offered.includes("customer_id") && offered.includes("amount"), offered.join());
  await page.keyboard.press("Escape");
  await page.click(".query-pane button:text-is('Visual Mode')");
  await page.click("[data-testid=visual-mode-confirm] button:text-is('Discard')");
  await page.waitForFunction(() => window.orvaneStore.getState().report.query.mode === "visual");
  assert.equal((await queryState()).manualSql, "SELECT * FROM orders o WHERE o.");
  assert.equal((await queryState()).tables.length, 1);
});

test("a multiple parameter on a filter previews exactly its values", { skip }, async () => {
  await freshReport(pgId);
  await openSchema(schema);
  await pane("Query Builder");
  await addTable("customers");
  const r = (await call("UpsertParameter", { id: "", name: "regions", type: "Text", selection: "multiple", prompt: "Regions", defaultValues: ["North", "Smith, John"] })).ok;
  await st((rep) => window.orvaneStore.getState().setReport(rep), r);
  await page.click(".query-pane button:text-is('+ Add Filter')");
  await page.fill("[data-filter-id] input[aria-label='Filter column']", "region");
  await page.locator("[data-filter-id] label", { hasText: "Param" }).locator("input").check();
  await page.waitForSelector("[data-filter-id] select[aria-label=Parameter]");
  await page.selectOption("[data-filter-id] select[aria-label=Parameter]", "regions");
  assert.equal(await page.inputValue("[data-filter-id] select[aria-label=Operator]"), "IN");
  await page.click(".query-pane button:text-is('Apply')");
  await page.waitForFunction(() => window.orvaneStore.getState().status.startsWith("Query applied"));
  const sql = (await queryState()).generatedSql;
  assert.match(sql, /\$X\{IN, [^,]+, regions\}/);
  await page.click(".query-pane button:text-is('Preview Data')");
  await page.waitForSelector("[data-testid=data-preview-pane] tbody tr");
  const cells = await page.$$eval("[data-testid=data-preview-pane] tbody tr", (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  const regionAt = (await page.$$eval("[data-testid=data-preview-pane] thead th", (h) => h.map((x) => x.textContent))).indexOf("region");
  assert.deepEqual(cells.map((c) => c[regionAt]).sort(), ["North", "North", "Smith, John"]);
});

test("a SQLite file: its main schema, a table added, applied and previewed", { skip }, async () => {
  await freshReport(sqliteId);
  await openSchema("main");
  await page.waitForSelector("[data-table='items']");
  await pane("Query Builder");
  await addTable("items");
  await page.click(".query-pane button:text-is('Preview Data')");
  await page.waitForSelector("[data-testid=data-preview-pane] tbody tr");
  assert.deepEqual(await page.$$eval("[data-testid=data-preview-pane] tbody tr", (r) => r.map((x) => x.cells[1].textContent)), ["Bolt", "Nut"]);
});

test("analysis builder on parcels, inserted into the report's PDF; custom datasets", { skip }, async () => {
  await freshReport(pgId);
  await openSchema(schema);
  await pane("Query Builder");
  await addTable("parcels");
  // The table's geometry column comes selected: it is a field of the report.
  assert.ok(await page.locator(".qp-select tr", { hasText: "p.geom" }).locator("input[type=checkbox]").isChecked());
  await page.click(".query-pane button:text-is('Apply')");
  await page.waitForFunction(() => window.orvaneStore.getState().report.fields.some((f) => f.name === "geom"));
  await pane("Analysis Builder");
  const mean = Number(psql(`SELECT avg(price) FROM ${schema}.parcels`).trim());
  await page.selectOption("select[aria-label=Field]", "price");
  // The geometry details of parcels.geom.
  // Until they arrive every geometry analysis is offered; a point offers no area statistics.
  await page.waitForFunction(() => {
    const offered = [...document.querySelectorAll("select[aria-label='Analysis Type'] option")].map((o) => o.value);
    return offered.includes("pointDistribution") && !offered.includes("areaStats");
  });
  await page.selectOption("select[aria-label='Analysis Type']", "geometrySummary");
  assert.equal((await page.textContent("[data-testid=geometry-box]")).trim(), "Geometry: geom · POINT · SRID 4326");
  await page.selectOption("select[aria-label='Analysis Type']", "summaryStats");
  await page.selectOption("select[aria-label=Field]", "price");
  await page.click(".analysis-pane button:text-is('Preview')");
  await page.waitForSelector("[data-testid=analysis-preview] tbody tr");
  const head = await page.$$eval("[data-testid=analysis-preview] thead th", (h) => h.map((x) => x.textContent));
  const row = await page.$$eval("[data-testid=analysis-preview] tbody tr", (r) => r.map((x) => [...x.cells].map((c) => c.textContent)));
  assert.equal(row.length, 1);
  assert.ok(Math.abs(Number(row[0][head.indexOf("mean")]) - mean) < 1e-6, row[0].join());

  await page.waitForFunction(() => document.querySelector("input[aria-label='Analysis Name']").value !== "");
  const analysisName = await page.inputValue("input[aria-label='Analysis Name']");
  // The form as left while another tab was looked at.
  await page.click("[data-tab=design]");
  await page.click("[data-tab=data]");
  await pane("Analysis Builder");
  assert.equal(await page.inputValue("select[aria-label='Analysis Type']"), "summaryStats");
  assert.equal(await page.inputValue("select[aria-label=Field]"), "price");
  assert.equal(await page.inputValue("input[aria-label='Analysis Name']"), analysisName);
  await page.waitForSelector("[data-testid=analysis-preview] tbody tr");
  await page.click(".analysis-pane button:text-is('Create Analysis')");
  await page.waitForSelector("[data-testid=analysis-success]");
  assert.equal(await page.textContent("[data-testid=analysis-success]"), "Analysis created. Optionally insert a presentation into the report.");
  await page.click(".analysis-pane button:text-is('Insert as Table')");
  await page.waitForFunction(() => window.orvaneStore.getState().mainTab === "design");
  assert.match(await status(), /^Inserted .+ Table into .+\.$/);
  const list = await st(() => {
    const r = window.orvaneStore.getState().report;
    const summary = r.bands.find((b) => b.type === "summary");
    const el = Object.values(r.elements).find((e) => e.type === "list");
    return { width: el?.bounds?.width, band: el?.bandId === summary?.id, dataset: el?.datasetName };
  });
  assert.deepEqual(list, { width: 480, band: true, dataset: analysisName });
  await page.click("[data-tab=preview]");
  await page.waitForFunction(() => {
    const s = window.orvaneStore.getState();
    return !s.reportPreviewLoading && (s.reportPreviewPDF || s.reportPreviewError);
  }, null, { timeout: 120000 });
  const bytes = await st(() => [...(window.orvaneStore.getState().reportPreviewPDF ?? [])]);
  assert.ok(bytes.length, JSON.stringify(await st(() => window.orvaneStore.getState().reportPreviewError)));
  const file = resolve(run.home, "analysis.pdf");
  writeFileSync(file, Buffer.from(bytes));
  const text = execFileSync("pdftotext", [file, "-"], { encoding: "utf8" });
  assert.ok(text.includes(String(Math.round(mean * 100) / 100)) || text.includes(mean.toFixed(2)) || text.includes(String(mean)), text);

  // Custom datasets, with the report moved onto the SQLite file, which has a parcels table too.
  await page.click("[data-tab=data]");
  await page.selectOption("select[aria-label=Connection]", sqliteId);
  await page.waitForFunction(() => window.orvaneStore.getState().status.startsWith("The report now runs on Stock"));
  await pane("Custom Datasets");
  await page.fill("[data-testid=datasets-pane] input[aria-label=Name]", "Stock Items");
  await page.fill("[data-testid=datasets-pane] textarea[aria-label=SQL]", "SELECT sku, label, qty FROM items");
  await page.click("[data-testid=datasets-pane] button:text-is('Discover fields')");
  await page.waitForSelector("[data-testid=datasets-success]", { timeout: 60000 }).catch(async (e) => assert.fail(e.message + " " + (await page.textContent("[data-testid=datasets-pane]"))));
  assert.equal(await page.textContent("[data-testid=datasets-success]"), "Discovered 3 fields.");
  await page.fill("[data-testid=datasets-pane] input[aria-label=Name]", analysisName);
  await page.click("[data-testid=datasets-pane] button:text-is('Save')");
  assert.equal(await page.textContent("[data-testid=datasets-error]"), `Dataset name "${analysisName}" already exists`);
  await page.fill("[data-testid=datasets-pane] input[aria-label=Name]", "Stock Items");
  page.once("dialog", (d) => {
    assert.equal(d.message(), 'Delete dataset "Stock Items"? Charts using it will show it as missing.');
    d.accept();
  });
  await page.click("[data-testid=datasets-pane] button:text-is('Delete')");
  await page.waitForSelector("[data-testid=datasets-success]");
  assert.equal(await page.textContent("[data-testid=datasets-success]"), "Dataset deleted.");
  assert.ok(!(await st(() => window.orvaneStore.getState().report.datasets.map((d) => d.name))).includes("Stock Items"));

  // A MySQL report shows only the notice.
  await st(() => {
    const s = window.orvaneStore.getState();
    s.setReport({ ...s.report, dataSource: { ...s.report.dataSource, provider: "mysql" } });
  });
  await pane("Analysis Builder");
  assert.equal((await page.textContent("[data-testid=analysis-pane]")).trim(), "Analysis BuilderAnalysis Builder is currently available for PostgreSQL/PostGIS data sources only.");
});
