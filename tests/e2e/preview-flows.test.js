// The Preview tab and the Data tab's panes against the real program, its JasperReports
// runtime and a SQLite file made here: the stale banner, compile errors, the Data Preview
// limit, the parameter editor's save, and a preview over a PostGIS table of the test server.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, recordRequests, opId, reportOver as reportOverIn, townsParameters } from "./harness.js";

let run, browser, page, call, conn, foreign;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  foreign = recordRequests(page, run.address);
  call = callIn(page);
  const db = resolve(run.home, "flows.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1])
c.execute("create table towns (country text, town text)")
c.executemany("insert into towns values (?,?)", [("Chile","Maipu"),("Peru","Miraflores")])
c.execute("create table big (n integer, label text)")
c.executemany("insert into big values (?,?)", [(i, "row %d" % i) for i in range(150)])
c.commit()`, db]);
  conn = (await call("SaveConnection", { name: "Flows", provider: "sqlite", database: db })).ok;
  assert.ok(conn?.id);
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

// A new report over the SQLite file with one text field in the detail band; answers its id.
const reportOver = (sql, fields, patch = {}, more = undefined) =>
  reportOverIn(page, { name: "Flows", connection: { ...conn, provider: "sqlite", name: "" }, sql, fields, patch, more });

// The PDF the page holds, through pdftotext (with word boxes when asked).
async function pdfText(bbox = false) {
  const bytes = await page.evaluate(() => [...window.orvaneStore.getState().reportPreviewPDF]);
  const file = resolve(run.home, "shown.pdf");
  writeFileSync(file, Buffer.from(bytes));
  return execFileSync("pdftotext", [...(bbox ? ["-bbox"] : []), file, "-"], { encoding: "utf8" });
}

// The left edge of the first word in the PDF's word boxes.
const wordLeft = (html, word) => Number(new RegExp(`xMin="([\\d.]+)"[^>]*>${word}<`).exec(html)?.[1]);

// Waits for the first page drawn; a failure says what the page shows instead.
const drawn = () => page.waitForSelector("[data-testid=pdf-view][data-drawn='1']", { timeout: 60000 })
  .catch(async (e) => assert.fail(e.message + "\n" + (await shown())));
const shown = () => page.evaluate(() => {
  const s = window.orvaneStore.getState();
  return JSON.stringify({ status: s.status, preview: s.reportPreviewStatus, error: s.reportPreviewError, tab: s.mainTab }).slice(0, 1500);
});

test("moving an element after a preview shows the stale banner; Keep Current hides it, Refresh Preview draws the move", async () => {
  const id = await reportOver("SELECT country, town FROM towns ORDER BY town", ["country", "town"]);
  await page.click("[data-tab=preview]");
  await drawn();
  const before = wordLeft(await pdfText(true), "Maipu");
  assert.ok(before > 0);
  const banner = "text=The report has changed. Refresh Preview?";

  // Entering Preview again without a change keeps the PDF and shows no banner.
  await page.click("[data-tab=design]");
  await page.click("[data-tab=preview]");
  assert.equal(await page.isVisible(banner), false);

  const move = async (x) => {
    await page.click("[data-tab=design]");
    await page.evaluate(async ([id, x]) => {
      const st = window.orvaneStore.getState();
      const el = st.report.elements[id];
      await st.updateElement({ ...el, id, bounds: { ...el.bounds, x } });
    }, [id, x]);
    await page.click("[data-tab=preview]");
    await page.waitForSelector(banner);
  };
  await move(150);
  await page.click("button:text-is('Keep Current')");
  await page.waitForSelector(banner, { state: "detached" });
  assert.equal(wordLeft(await pdfText(true), "Maipu"), before, "Keep Current keeps the old PDF");

  await move(200);
  await page.click("button:text-is('Refresh Preview')");
  await page.waitForFunction(() => {
    const s = window.orvaneStore.getState();
    return !s.reportPreviewLoading && !s.reportPreviewStale && s.reportPreviewPDF;
  }, null, { timeout: 120000 });
  await drawn();
  const after = wordLeft(await pdfText(true), "Maipu");
  assert.ok(Math.abs(after - before - 190) < 1, `moved from ${before} to ${after}`);
  assert.equal(await page.isVisible(banner), false);
});

test("editing a calculated field's formula after a preview shows the stale banner; Refresh Preview prints the new value", async () => {
  await reportOver("SELECT country, town FROM towns ORDER BY town", ["country", "town"], {}, async (id) => {
    assert.ok((await call("UpsertCalculatedField", { id: "", name: "label", expression: '"Town " + town', type: "Text", language: "calc" })).ok);
    const el = (await call("GetReport")).ok.elements[id];
    assert.ok((await call("UpdateElement", { ...el, id, binding: { type: "variable", variable: "label" } })).ok);
  });
  await page.click("[data-tab=preview]");
  await drawn();
  assert.match(await pdfText(), /Town Maipu/);
  assert.equal(await page.isVisible("text=The report has changed. Refresh Preview?"), false);

  await page.click("[data-tab=design]");
  await page.evaluate(async () => {
    const st = window.orvaneStore.getState();
    const calc = st.report.calculatedFields.find((c) => c.name === "label");
    await st.upsertCalculatedField({ ...calc, expression: '"Place " + town' });
  });
  await page.click("[data-tab=preview]");
  await page.waitForSelector("text=The report has changed. Refresh Preview?");
  await page.click("button:text-is('Refresh Preview')");
  await page.waitForSelector("text=The report has changed. Refresh Preview?", { state: "detached" });
  await page.waitForFunction(() => !window.orvaneStore.getState().reportPreviewLoading, null, { timeout: 120000 });
  await drawn();
  const text = await pdfText();
  assert.match(text, /Place Maipu/);
  assert.doesNotMatch(text, /Town Maipu/);
});

test("a text field whose Java does not compile fails Compile Report with the runtime's line and column", async () => {
  await reportOver("SELECT country, town FROM towns", ["country", "town"], { expression: "$F{town}.missing()", binding: {} });
  await page.click(".menu-title:text-is('File')");
  await page.click("[role=menuitem]:text-is('Compile Report')");
  await page.waitForSelector("[data-testid=preview-error]", { timeout: 60000 })
    .catch(async (e) => assert.fail(e.message + "\n" + (await shown())));
  assert.equal(await page.textContent("[data-testid=preview-error] .title"), "Compilation error");
  const badges = await page.$$eval("[data-testid=preview-error] .badge", (b) => b.map((x) => x.textContent));
  assert.ok(badges.some((b) => /^Line \d+, col \d+$/.test(b)), JSON.stringify(badges));
  assert.match(await page.textContent("[data-testid=preview-error]"), /missing/);
});

test("a compile error names the text field by its name and band, and clicking it selects the field", async () => {
  const id = await reportOver("SELECT country AS region, town FROM towns", ["region", "town"], { name: "Total", expression: "$F{region} +", binding: {} });
  await page.click(".menu-title:text-is('File')");
  await page.click("[role=menuitem]:text-is('Compile Report')");
  const owned = await page.waitForSelector("[data-testid=diagnostic-element]", { timeout: 60000 })
    .catch(async (e) => assert.fail(e.message + "\n" + (await shown())));
  const text = await owned.textContent();
  assert.match(text, /text field "Total" in the Detail band/i);
  assert.ok(!text.includes(id), text);
  assert.ok(!(await page.textContent("[data-testid=preview-error]")).includes(id));
  await owned.click();
  await page.waitForFunction((want) => {
    const s = window.orvaneStore.getState();
    return s.mainTab === "design" && s.selectedElementId === want;
  }, id).catch(async (e) => assert.fail(e.message + "\n" + (await shown())));
});

test("the Data Preview of a 150-row table shows the first 100 rows and says it was cut", async () => {
  await reportOver("SELECT n, label FROM big ORDER BY n", ["n", "label"]);
  const queries = [];
  const count = (r) => r.url().endsWith("/__orvane/call/" + opId("PreviewQuery")) && queries.push(r);
  page.on("request", count);
  // The toolbar's Preview Data, from the Design tab: the pane opens and runs the query once.
  await page.click(".toolbar button:text-is('Preview Data')");
  const footer = "[data-testid=data-preview-footer]";
  await page.waitForFunction((f) => /^\d+ rows/.test(document.querySelector(f)?.textContent ?? ""), footer, { timeout: 60000 });
  page.off("request", count);
  assert.equal(queries.length, 1);
  assert.match(await page.textContent(footer), /^100 rows \(truncated at 100\)/);
  const rows = await page.$$eval("[data-testid=data-preview-pane] tbody tr", (r) => r.map((x) => x.firstChild.textContent));
  assert.equal(rows.length, 100);
  assert.deepEqual([rows[0], rows[99]], ["0", "99"]);
});

test("the parameter editor stores split defaults, and keeps a name the service refuses open with its message", async () => {
  const report = (await call("NewReport", "Params")).ok;
  const r = { ...report };
  r.dataSource = { ...r.dataSource, provider: "sqlite", connectionId: conn.id, connectionName: "" };
  // Manual SQL over a visual query whose columns the editor offers for binding: the service injects
  // the bound parameter into the SQL, and refuses a name the report engine cannot take.
  r.query = { ...r.query, mode: "sql", manualSql: "SELECT country, town FROM towns", connectionId: conn.id,
    tables: [{ id: "t1", schema: "", name: "towns", alias: "" }],
    select: [{ id: "s1", tableId: "t1", column: "country", selected: true }, { id: "s2", tableId: "t1", column: "town", selected: true }] };
  assert.ok((await call("SetReport", r)).ok);
  await page.evaluate((rep) => window.orvaneStore.getState().setReport(rep), (await call("GetReport")).ok);
  await page.click("[data-tab=data]");
  await page.click(".panebar button:text-is('Parameters')");
  const editor = "[data-testid=param-editor]";

  await page.click("button:text-is('Add Parameter')");
  await page.fill(`${editor} input[aria-label=Name]`, "p_region");
  await page.check(`${editor} label:has-text('Multiple Values') input`);
  await page.click(`${editor} [role=tab]:text-is('Default')`);
  await page.fill(`${editor} input[aria-label='Default 1']`, "Mtn, Pacific");
  await page.click(`${editor} button:text-is('Save')`);
  await page.waitForSelector(editor, { state: "detached", timeout: 60000 })
    .catch(async (e) => assert.fail(e.message + "\n" + (await page.textContent(editor))));
  const saved = (await call("GetReport")).ok.parameters.find((p) => p.name === "p_region");
  assert.equal(saved?.selection, "multiple");
  assert.deepEqual(saved.defaultValues, ["Mtn", "Pacific"]);

  await page.click("button:text-is('Add Parameter')");
  await page.fill(`${editor} input[aria-label=Name]`, "1p");
  await page.check(`${editor} label:has-text('Add/update WHERE filter') input`);
  await page.click(`${editor} button:text-is('Save')`);
  await page.waitForSelector(`${editor} [role=alert]`, { timeout: 60000 });
  assert.match(await page.textContent(`${editor} [role=alert]`), /invalid parameter name/);
  assert.equal(await page.isEnabled(`${editor} button:text-is('Save')`), true);
  assert.equal((await call("GetReport")).ok.parameters.some((p) => p.name === "1p"), false);
  await page.click(`${editor} button:text-is('Cancel')`);
  await page.click("[data-testid=param-discard-confirm] button:text-is('Discard')");
});

const pg = process.env.ORVANE_TEST_PG_HOST && {
  host: process.env.ORVANE_TEST_PG_HOST, port: Number(process.env.ORVANE_TEST_PG_PORT),
  username: process.env.ORVANE_TEST_PG_USER, password: process.env.ORVANE_TEST_PG_PASSWORD,
  database: process.env.ORVANE_TEST_PG_DATABASE,
};
const psql = (sql) => execFileSync("psql", ["-v", "ON_ERROR_STOP=1", "-q", "-h", pg.host, "-p", String(pg.port), "-U", pg.username, "-d", pg.database, "-c", sql],
  { env: { ...process.env, PGPASSWORD: pg.password }, encoding: "utf8" });

test("the towns report over a PostGIS table previews through its lookups", { skip: !pg && "no PostgreSQL server (run under scripts/testenv)" }, async () => {
  const table = "e2e_towns_" + process.pid;
  psql(`CREATE TABLE ${table} (country text, city text, town text, geom geometry(Point, 4326));
    INSERT INTO ${table} VALUES ('Chile','Santiago','Maipu',ST_SetSRID(ST_MakePoint(-70.7,-33.5),4326)),
      ('Chile','Valparaiso','Vina',ST_SetSRID(ST_MakePoint(-71.5,-33.0),4326)),
      ('Peru','Lima','Miraflores',ST_SetSRID(ST_MakePoint(-77.0,-12.1),4326));`);
  try {
    const saved = (await call("SaveConnection", { name: "Towns PG", provider: "postgis", ...pg }));
    assert.ok(saved.ok?.id, JSON.stringify(saved));
    await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
    await reportOverIn(page, {
      name: "Towns PG", connection: { id: saved.ok.id, name: "Towns PG", provider: "postgis" },
      sql: `SELECT country, city, town FROM ${table} WHERE $X{IN, country, country} ORDER BY town`,
      fields: ["country", "city", "town"], parameters: townsParameters(table),
    });
    await page.click("[data-tab=preview]");
    await page.waitForSelector("[data-testid=param-prompt]");
    await page.waitForSelector("select[aria-label=country] option[value=Peru]", { state: "attached", timeout: 60000 })
      .catch(async (e) => assert.fail(e.message + "\n" + (await page.textContent("[data-testid=param-prompt]"))));
    await page.selectOption("select[aria-label=country]", ["Chile"]);
    await page.waitForSelector("select[aria-label=city] option[value=Valparaiso]", { state: "attached", timeout: 60000 });
    assert.deepEqual(await page.$$eval("select[aria-label=city] option", (o) => o.map((x) => x.value)), ["", "Santiago", "Valparaiso"]);
    await page.click("text=Generate Preview");
    await drawn();
    const text = await pdfText();
    assert.match(text, /Maipu[\s\S]*Vina/);
    assert.doesNotMatch(text, /Miraflores/);
  } finally {
    psql(`DROP TABLE IF EXISTS ${table}`);
  }
});

test("every request of the page went to the host", () => {
  assert.deepEqual(foreign(), []);
});
