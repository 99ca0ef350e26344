// The report wizard against the real program: from a saved SQLite connection to a grouped report
// on the Design tab that saves, compiles and previews; cancelled, it changes nothing. Under
// scripts/testenv also a map report over a PostGIS table.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, openReady, statusText } from "./harness.js";

let run, browser, page, call, towns;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  await page.setViewportSize({ width: 1400, height: 1000 });
  call = callIn(page);
  const db = join(run.home, "towns.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1])
c.execute("create table countries (name text primary key)")
c.execute("create table towns (id integer primary key, country text references countries(name), city text, town text, population integer)")
c.execute("create table notes (id integer, body text)")
c.executemany("insert into countries values (?)", [("Chile",),("Peru",)])
c.executemany("insert into towns values (?,?,?,?,?)", [(1,"Chile","Santiago","Maipu",500),(2,"Chile","Valparaiso","Vina",300),(3,"Peru","Lima","Miraflores",100)])
c.commit()`, db]);
  towns = (await call("SaveConnection", { name: "Towns", provider: "sqlite", database: db })).ok;
  assert.ok(towns?.id);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

const wizard = "[data-testid=report-wizard]";
const subtitle = () => page.textContent(`${wizard} .kit-dialog-subtitle`);
const button = (text) => page.click(`${wizard} .kit-dialog-footer button:text-is('${text}')`);
// Cancel over choices made asks first; Discard closes the wizard.
async function cancelChoices() {
  await button("Cancel");
  await page.click("[data-testid=wizard-discard-confirm] button:text-is('Discard')");
}
const state = () => page.evaluate(() => window.orvaneStore.getState());

// Finish replaces the open report: with unsaved changes it asks first, and these tests let them go.
async function finish() {
  const unsaved = (await state()).dirty || (await call("IsDirty")).ok;
  await button("Finish");
  if (unsaved) await page.click("[data-testid=discard-dialog] button:text-is('Discard')");
}

async function openWizard() {
  await page.click("button:text-is('New Report Wizard')");
  await page.waitForSelector(wizard);
}

async function chooseTowns(table = "towns") {
  await page.selectOption(`${wizard} select[aria-label='Data source']`, { label: "Towns (SQLite)" });
  await page.waitForSelector(`${wizard} .wz-item.chosen:text-is('main')`);
  await page.click(`[data-testid=wz-table-${table}]`);
  await page.waitForFunction(() => /Rows\s*3/.test(document.querySelector("[data-testid=wz-info]")?.textContent ?? ""));
}

test("a grouped report from the wizard saves, compiles and previews", async () => {
  await openWizard();
  assert.equal(await subtitle(), "Step 1 of 4 — Data Source");
  await chooseTowns();
  const info = await page.textContent("[data-testid=wz-info]");
  assert.match(info, /Rows\s*3/);
  assert.match(info, /Primary key\s*id/);

  await button("Next >");
  assert.equal(await subtitle(), "Step 2 of 4 — Fields");
  const chosen = await page.$$eval("[data-testid=wz-selected-fields] .wz-item label", (l) => l.map((x) => x.textContent.trim()));
  assert.deepEqual(chosen, ["country", "city", "town", "population"]);

  await button("Next >");
  await page.click("[data-testid=wz-layout-grouped]");
  await page.selectOption(`${wizard} select[aria-label='Group By']`, { label: "country (towns)" });
  assert.equal(await page.isChecked(`${wizard} label:has-text('Totals') input`), true);
  await button("Next >");
  assert.equal(await subtitle(), "Step 4 of 4 — Theme");
  await page.click("[data-testid=wz-theme-classic]");
  await finish();
  await page.waitForSelector(wizard, { state: "detached" });
  assert.equal(await statusText(page), "Created report via wizard");
  assert.equal(await page.getAttribute("[data-tab=design]", "class"), "current");
  assert.equal(await page.title(), "Towns • — Orvane Report Designer");
  assert.equal((await call("CanUndo")).ok, false);
  const built = (await call("GetReport")).ok;
  assert.equal(built.groups[0].fieldName, "country");

  const target = join(run.home, "saved", "Towns.jrxml");
  page.once("dialog", (d) => d.accept(target));
  await page.click(".menu-title:text-is('File')");
  await page.click("text=Save As…");
  await page.waitForFunction(() => window.orvaneStore.getState().status.startsWith("Saved"), null, { timeout: 90000 });
  assert.equal((await state()).status, "Saved · towns.jasper ready");
  for (const file of ["project.json", "towns.jrxml", "towns.jasper"]) assert.ok(existsSync(join(run.home, "saved", file)), file);

  await page.click("[data-tab=preview]");
  await page.click("text=Generate Preview").catch(() => {});
  await page.waitForFunction(() => window.orvaneStore.getState().reportPreviewPDF, null, { timeout: 120000 });
  const bytes = await page.evaluate(() => [...window.orvaneStore.getState().reportPreviewPDF]);
  const pdf = join(run.home, "towns.pdf");
  writeFileSync(pdf, Buffer.from(bytes));
  const text = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
  assert.match(text, /country:\s+Chile/);
  for (const word of ["Maipu", "Vina", "Total Population", "800"]) assert.ok(text.includes(word), word + "\n" + text);
});

test("joined tables: a foreign key joins at once, an unrelated table asks and Cancel removes it", async () => {
  await page.click("[data-tab=design]");
  await openWizard();
  await chooseTowns();
  await page.click("text=+ Add Table / View");
  await page.click("[data-testid=wz-table-countries]");
  await page.waitForSelector("[data-testid=wz-joined-countries]");
  const joined = await page.textContent("[data-testid=wz-joined-countries]");
  assert.match(joined, /INNER JOIN countries/);
  assert.match(joined, /FK/);
  await page.click("text=+ Add Table / View");
  await page.click("[data-testid=wz-table-notes]");
  await page.waitForSelector("[data-testid=wz-relationship]");
  await page.click("[data-testid=wz-relationship] button:text-is('Cancel')");
  await page.waitForSelector("[data-testid=wz-relationship]", { state: "detached" });
  const tree = await page.textContent("[data-testid=wz-selected-tables]");
  assert.ok(!tree.includes("notes"), tree);
  await cancelChoices();
});

test("Cancel after browsing leaves the report as it was, and the wizard starts again", async () => {
  const before = JSON.stringify((await call("GetReport")).ok);
  const undo = (await call("CanUndo")).ok;
  const dirty = (await call("IsDirty")).ok;
  const title = await page.title();
  await openWizard();
  await page.click(`${wizard} button:text-is('Create New Connection…')`);
  assert.equal((await state()).showConnectionManager, true);
  await page.evaluate(() => window.orvaneStore.getState().setShowConnectionManager(false));
  await chooseTowns();
  await page.click("[data-testid=wz-table-notes]");
  await button("Next >");
  await cancelChoices();
  await page.waitForSelector(wizard, { state: "detached" });
  assert.equal(JSON.stringify((await call("GetReport")).ok), before);
  assert.equal((await call("CanUndo")).ok, undo);
  assert.equal((await call("IsDirty")).ok, dirty);
  assert.equal(await page.title(), title);
  await openWizard();
  assert.equal(await subtitle(), "Step 1 of 4 — Data Source");
  assert.equal(await page.getAttribute("[data-testid=wz-body]", "data-report-name"), "Untitled Report");
  assert.equal(await page.inputValue(`${wizard} select[aria-label='Data source']`), "");
  await page.click(`${wizard} .wz-steps >> text=4. Theme`).catch(() => {});
  assert.equal(await subtitle(), "Step 1 of 4 — Data Source", "later steps cannot be jumped to");
  assert.equal((await page.evaluate(() => document.querySelector("[data-testid=report-wizard]") !== null)), true);
  await button("Cancel");
});

test("Master/Detail without a child table is refused by the back end and nothing changes", async () => {
  const before = JSON.stringify((await call("GetReport")).ok);
  await openWizard();
  await chooseTowns();
  await button("Next >");
  await button("Next >");
  await page.click("[data-testid=wz-layout-masterDetail]");
  assert.equal(await page.inputValue(`${wizard} label:has-text('Parent table') input`), "towns");
  await button("Next >");
  await finish();
  await page.waitForSelector("[data-testid=wz-error]:text-is('choose parent and child tables')");
  assert.equal(await subtitle(), "Step 4 of 4 — Theme");
  assert.equal(JSON.stringify((await call("GetReport")).ok), before);
  await cancelChoices();
});

const pg = process.env.ORVANE_TEST_PG_HOST && {
  host: process.env.ORVANE_TEST_PG_HOST, port: Number(process.env.ORVANE_TEST_PG_PORT), database: process.env.ORVANE_TEST_PG_DATABASE,
  username: process.env.ORVANE_TEST_PG_USER, password: process.env.ORVANE_TEST_PG_PASSWORD,
};

test("a map report over a PostGIS table compiles and previews its first feature and map", { skip: !pg && "run under scripts/testenv" }, async () => {
  const env = { ...process.env, PGPASSWORD: pg.password };
  execFileSync("psql", ["-h", pg.host, "-p", String(pg.port), "-U", pg.username, "-d", pg.database, "-v", "ON_ERROR_STOP=1", "-q", "-c", `
    CREATE EXTENSION IF NOT EXISTS postgis;
    CREATE SCHEMA IF NOT EXISTS wizard_e2e;
    DROP TABLE IF EXISTS wizard_e2e.lots;
    CREATE TABLE wizard_e2e.lots (id serial primary key, owner text, zone text, geom geometry(Polygon, 4326));
    INSERT INTO wizard_e2e.lots (owner, zone, geom) VALUES
      ('Abbott', 'A', ST_MakeEnvelope(0, 0, 1, 1, 4326)), ('Baker', 'B', ST_MakeEnvelope(1, 0, 2, 1, 4326));`], { env });
  const conn = (await call("SaveConnection", { name: "Lots", provider: "postgis", ...pg, sslMode: "disable" })).ok;
  assert.ok(conn?.id);
  await page.click("[data-tab=design]");
  await openWizard();
  await page.selectOption(`${wizard} select[aria-label='Data source']`, { label: "Lots (PostgreSQL)" });
  await page.waitForSelector(`${wizard} .wz-item:text-is('wizard_e2e')`);
  await page.click(`${wizard} .wz-item:text-is('wizard_e2e')`);
  await page.click("[data-testid=wz-table-lots]");
  await page.waitForFunction(() => /Geometry\s*POLYGON/.test(document.querySelector("[data-testid=wz-info]")?.textContent ?? ""));
  await button("Next >");
  await button("Next >");
  await page.click("[data-testid=wz-layout-mapReport]");
  await button("Next >");
  await finish();
  await page.waitForSelector(wizard, { state: "detached" });
  const target = join(run.home, "maps", "Lots.jrxml");
  page.once("dialog", (d) => d.accept(target));
  await page.click(".menu-title:text-is('File')");
  await page.click("text=Save As…");
  await page.waitForFunction(() => window.orvaneStore.getState().status.startsWith("Saved"), null, { timeout: 90000 });
  assert.equal((await state()).status, "Saved · lots.jasper ready");
  await page.click("[data-tab=preview]");
  await page.click("text=Generate Preview").catch(() => {});
  await page.waitForFunction(() => window.orvaneStore.getState().reportPreviewPDF, null, { timeout: 120000 });
  const bytes = await page.evaluate(() => [...window.orvaneStore.getState().reportPreviewPDF]);
  const pdf = join(run.home, "lots.pdf");
  writeFileSync(pdf, Buffer.from(bytes));
  const text = execFileSync("pdftotext", ["-f", "1", "-l", "1", pdf, "-"], { encoding: "utf8" });
  assert.ok(text.includes("Abbott"), text);
  // The map box (x 0, y 8 in the detail band under the 48-point title and the page header) is drawn.
  execFileSync("pdftoppm", ["-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, join(run.home, "lots")]);
  const ppm = readFileSync(join(run.home, "lots.ppm"));
  const header = ppm.toString("latin1", 0, 20).split(/\s+/);
  const width = Number(header[1]);
  const start = ppm.length - width * Number(header[2]) * 3;
  let colored = 0;
  for (let y = 20 + 48 + 30 + 12; y < 20 + 48 + 30 + 280; y++) {
    for (let x = 24; x < 20 + 380; x++) {
      const i = start + (y * width + x) * 3;
      // The theme draws the features in its own colours: anything darker than the map's ground.
      colored += Math.max(ppm[i], ppm[i + 1], ppm[i + 2]) < 225 ? 1 : 0;
    }
  }
  assert.ok(colored > 2000, `${colored} drawn pixels`);
});
