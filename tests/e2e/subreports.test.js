// Reports of a project in the real program over the PostgreSQL test server: a sub-report made
// from the main report, filtered by its current row, opened from its element, the Explorer and
// File › Open, edited, saved and printed inside the main report; and a report moved to another
// database through the Data tab's connection picker, or left where it is with the reason.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, reportOver, until, testPostgres, psqlOn } from "./harness.js";

const pg = testPostgres();
const keyring = process.env.ORVANE_TEST_SECRET_SERVICE === "1";
const skip = !(pg && keyring) && "needs the PostgreSQL server and the Secret Service (run under scripts/testenv)";
const schema = "e2e_sub_" + process.pid;
// A table of that name in PostgreSQL's public schema and in a SQLite file: one SQL text reads both.
const moved = "e2e_moved_" + process.pid;
const psql = pg && psqlOn(pg);

let run, browser, page, call, pgConn;
const st = (fn, arg) => page.evaluate(fn, arg);
const state = (key) => st((k) => window.orvaneStore.getState()[k], key);
const answerDialog = (path) => page.once("dialog", (d) => d.accept(path));

before(async () => {
  if (skip) return;
  psql(`DROP SCHEMA IF EXISTS ${schema} CASCADE; CREATE SCHEMA ${schema};
    CREATE TABLE ${schema}.districts (id int PRIMARY KEY, name text);
    CREATE TABLE ${schema}.weeks (district_id int, week int, cases int);
    INSERT INTO ${schema}.districts VALUES (1, 'Brno-venkov'), (2, 'Zlín');
    INSERT INTO ${schema}.weeks VALUES (1, 1, 1101), (1, 2, 1102), (2, 1, 2201);
    DROP TABLE IF EXISTS public.${moved}; CREATE TABLE public.${moved} (id int, name text);
    INSERT INTO public.${moved} VALUES (1, 'Brno-venkov'), (2, 'Zlín');`);
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
  const saved = (await call("SaveConnection", { name: "Districts PG", provider: "postgis", sslMode: "disable", ...pg })).ok;
  pgConn = { id: saved.id, name: saved.name, provider: "postgis" };
  await st(() => window.orvaneStore.getState().refreshConnections());
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
  if (!skip) psql(`DROP SCHEMA IF EXISTS ${schema} CASCADE; DROP TABLE IF EXISTS public.${moved}`);
});

// The text of a new preview's PDF.
async function printed(name) {
  await page.click("[data-tab=design]");
  await st(() => window.orvaneStore.setState({ reportPreviewPDF: null, reportPreviewError: null, reportPreviewFingerprint: "", reportPreviewStale: false }));
  await page.click("[data-tab=preview]");
  await page.waitForFunction(() => {
    const s = window.orvaneStore.getState();
    return !s.reportPreviewLoading && (s.reportPreviewPDF || s.reportPreviewError);
  }, null, { timeout: 180000 });
  const bytes = await st(() => [...(window.orvaneStore.getState().reportPreviewPDF ?? [])]);
  assert.ok(bytes.length, JSON.stringify(await state("reportPreviewError")));
  const file = join(run.home, name + ".pdf");
  writeFileSync(file, Buffer.from(bytes));
  return execFileSync("pdftotext", ["-raw", file, "-"], { encoding: "utf8" });
}

const inOrder = (text, words) => {
  let at = 0;
  for (const w of words) {
    const i = text.indexOf(w, at);
    if (i < 0) return false;
    at = i + w.length;
  }
  return true;
};

test("a sub-report filtered by the current row: made, opened, edited, saved and printed in its main report", { skip }, async () => {
  await reportOver(page, {
    name: "Districts", connection: pgConn,
    sql: `SELECT id AS district_id, name FROM ${schema}.districts ORDER BY id`,
    fields: [{ name: "district_id", class: "java.lang.Integer" }, "name"],
  });
  const folder = join(run.home, "districts");
  answerDialog(join(folder, "districts.jrxml"));
  await st(() => window.orvaneStore.getState().saveReportAs());
  await page.waitForFunction(() => window.orvaneStore.getState().status.startsWith("Saved"));

  // Insert › Subreport: a new report of the project, given the parameter the row filter passes.
  await st(() => window.orvaneStore.getState().setSubreportWizardOpen(true));
  const wizard = page.locator("[data-testid=subreport-wizard]");
  await wizard.locator("button", { hasText: "Create New Subreport" }).click();
  await wizard.locator("input[aria-label='Report name']").fill("Týdny okresu");
  await wizard.locator("button:text-is('Create')").click();
  await wizard.locator("select[aria-label='Filter field']").selectOption("district_id");
  await wizard.locator("button:text-is('Create Parameter p_district_id')").click();
  await wizard.locator("[data-testid=subreport-mapping]", { hasText: "p_district_id" }).waitFor();
  assert.equal(await wizard.locator("select[aria-label='Filter parameter']").inputValue(), "p_district_id");
  await wizard.locator("button:text-is('Insert')").click();
  await wizard.waitFor({ state: "detached" });
  const key = await st(() => Object.values(window.orvaneStore.getState().report.elements).find((e) => e.type === "subreport")?.subreportReportKey);
  assert.equal(key, "t-dny-okresu");
  assert.ok(await st(() => window.orvaneStore.getState().saveReport()));

  // A double-click on the element opens the sub-report, on the main report's connection.
  await page.click("[data-tab=design]");
  await page.dblclick("[data-type=subreport]");
  await page.waitForSelector("[data-testid=subreport-bar]");
  assert.equal(await state("subreportKey"), key);
  const sub = await state("report");
  assert.equal(sub.name, "Týdny okresu");
  assert.equal(sub.query.connectionId, pgConn.id);
  assert.equal(sub.query.mode, "sql");
  assert.deepEqual(sub.parameters.map((p) => [p.name, p.type]), [["p_district_id", "Integer"]]);

  // Its query and two fields, then saved into reports/.
  await st((sql) => {
    const s = window.orvaneStore.getState();
    return s.applyQuery({ ...s.report.query, mode: "sql", manualSql: sql });
  }, `SELECT week, cases FROM ${schema}.weeks WHERE district_id = $P{p_district_id} ORDER BY week`);
  assert.deepEqual((await state("report")).fields.map((f) => f.name), ["week", "cases"]);
  for (const f of ["week", "cases"]) await st((n) => window.orvaneStore.getState().insertBoundFieldAtNext(n), f);
  assert.ok(await st(() => window.orvaneStore.getState().saveReport()));
  assert.equal(await state("status"), "Saved · t-dny-okresu.jasper ready");
  const onDisk = JSON.parse(execFileSync("cat", [join(folder, "reports", key + ".json")], { encoding: "utf8" }));
  assert.match(onDisk.query.manualSql, /\$P\{p_district_id\}/);

  // One step back; the main report prints each district's weeks through the sub-report.
  await page.click("[data-testid=subreport-bar] button:text-is('‹ Back to Main Report')");
  await page.waitForSelector("[data-testid=subreport-bar]", { state: "detached" });
  assert.equal((await state("report")).name, "Districts");
  const text = await printed("districts");
  assert.ok(inOrder(text, ["Brno-venkov", "1101", "1102", "Zlín", "2201"]), text);

  // The Explorer's entry and File › Open of its JSON open it too.
  await page.click("[data-tab=design]");
  await page.dblclick(`[data-testid=design-explorer] [data-report-key='${key}']`);
  await page.waitForSelector("[data-testid=subreport-bar]");
  await page.click("[data-testid=subreport-bar] button:text-is('‹ Back to Main Report')");
  await page.waitForSelector("[data-testid=subreport-bar]", { state: "detached" });
  answerDialog(join(folder, "reports", key + ".json"));
  await st(() => window.orvaneStore.getState().openReport());
  await until(async () => (await state("subreportKey")) === key, "the sub-report opened from its JSON");
  assert.equal((await state("report")).name, "Týdny okresu");
});

test("the connection picker moves a report to another database or says why it stays", { skip }, async () => {
  const db = join(run.home, "districts.sqlite");
  const other = join(run.home, "other.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1]); c.execute("CREATE TABLE " + sys.argv[3] + " (id INTEGER, name TEXT)")
c.executemany("INSERT INTO " + sys.argv[3] + " VALUES (?,?)", [(7,"Olomouc"),(8,"Třebíč")]); c.commit()
d=sqlite3.connect(sys.argv[2]); d.execute("CREATE TABLE unrelated (x INTEGER)"); d.commit()`, db, other, moved]);
  const lite = (await call("SaveConnection", { name: "Districts SQLite", provider: "sqlite", database: db })).ok;
  const bare = (await call("SaveConnection", { name: "Other SQLite", provider: "sqlite", database: other })).ok;
  await st(() => window.orvaneStore.getState().refreshConnections());
  await reportOver(page, {
    name: "Moved", connection: pgConn,
    sql: `SELECT id, name FROM ${moved} ORDER BY id`,
    fields: [{ name: "id", class: "java.lang.Integer" }, "name"],
  });
  assert.ok((await printed("before")).includes("Brno-venkov"));
  await page.click("[data-tab=data]");

  // A database without the table: the report stays on PostgreSQL, and says why.
  await page.selectOption("select[aria-label=Connection]", bare.id);
  await page.waitForFunction(() => window.orvaneStore.getState().status.startsWith("The report stays on its connection"));
  assert.match(await state("status"), /Other SQLite cannot run its query/);
  assert.equal(await page.inputValue("select[aria-label=Connection]"), pgConn.id);
  assert.equal((await call("GetReport")).ok.dataSource.connectionId, pgConn.id);

  await page.selectOption("select[aria-label=Connection]", lite.id);
  await page.waitForFunction(() => window.orvaneStore.getState().status.startsWith("The report now runs on Districts SQLite"));
  const r = (await call("GetReport")).ok;
  assert.deepEqual([r.dataSource.connectionId, r.query.connectionId, r.dataSource.provider], [lite.id, lite.id, "sqlite"]);
  assert.equal(r.fields.find((f) => f.name === "id").class, "java.lang.Long");
  await page.click("[data-tab=design]");
  assert.match(await page.textContent("[data-testid=design-explorer] [data-section='Data Source'] + .ex-body"), /Districts SQLite/);
  const text = await printed("moved");
  assert.ok(text.includes("Olomouc") && text.includes("Třebíč"), text);
});
