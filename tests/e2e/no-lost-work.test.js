// Every way out that would lose work asks first, and Cancel keeps it: the report wizard's Finish
// over a modified report, Visual Mode over a hand-written query, Escape in the expression builder.
// The unsaved prompt's Save saves and then goes on; a second tab waits for the first.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, openReady, exposeStore } from "./harness.js";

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
c.execute("create table towns (id integer primary key, city text, population integer)")
c.executemany("insert into towns values (?,?,?)", [(1,"Lima",100),(2,"Cusco",50)])
c.commit()`, db]);
  towns = (await call("SaveConnection", { name: "Towns", provider: "sqlite", database: db })).ok;
  assert.ok(towns?.id);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

const st = (f, arg) => page.evaluate(f, arg);
const waitState = (cond, timeout = 10000) =>
  page.waitForFunction(`(() => { const s = window.orvaneStore.getState(); return ${cond}; })()`, null, { timeout });
const ready = () => page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");

// A report with unsaved changes, as the page and the service both know it.
async function modifiedReport(name) {
  const r = (await call("NewReport", name)).ok;
  const detail = r.bands.find((b) => b.type === "detail");
  assert.ok((await call("CreateElement", "staticText", detail.id, 10, 2, 120, 20)).ok);
  // The page takes the service's copy afresh (its own flag cleared, so the reload is not asked about).
  await st(() => window.orvaneStore.setState({ dirty: false }));
  await page.reload();
  await ready();
  assert.equal((await call("IsDirty")).ok, true);
  return (await call("GetReport")).ok;
}

const wizard = "[data-testid=report-wizard]";
const wizardButton = (text) => page.click(`${wizard} .kit-dialog-footer button:text-is('${text}')`);

async function wizardToLastStep() {
  await page.click(".toolbar button:text-is('New Report Wizard')");
  await page.waitForSelector(wizard);
  await page.selectOption(`${wizard} select[aria-label='Data source']`, { label: "Towns (SQLite)" });
  await page.waitForSelector(`${wizard} .wz-item.chosen:text-is('main')`);
  await page.click("[data-testid=wz-table-towns]");
  await page.waitForFunction(() => /Rows\s*2/.test(document.querySelector("[data-testid=wz-info]")?.textContent ?? ""));
  for (let i = 0; i < 3; i++) await wizardButton("Next >");
  assert.match(await page.textContent(`${wizard} .kit-dialog-subtitle`), /^Step 4 of 4/);
}

test("the wizard's Finish over a modified report asks; Cancel keeps both; Save saves, then the wizard goes on", async () => {
  const before = await modifiedReport("Kept Work");
  await wizardToLastStep();
  await wizardButton("Finish");
  await page.waitForSelector("[data-testid=discard-dialog]");
  assert.match(await page.textContent("[data-testid=discard-dialog]"), /Discard unsaved changes to “Kept Work”\?/);
  assert.equal(await focused(), "Cancel", "Cancel is the default button");
  // Enter answers the default: Cancel.
  await page.keyboard.press("Enter");
  await page.waitForSelector("[data-testid=discard-dialog]", { state: "detached" });
  assert.deepEqual((await call("GetReport")).ok, before);
  assert.match(await page.textContent(`${wizard} .kit-dialog-subtitle`), /^Step 4 of 4/, "the wizard keeps its work");

  // Save writes the modified report where the user says, then the wizard builds the new one.
  const target = join(run.home, "kept", "Kept Work.jrxml");
  await wizardButton("Finish");
  page.once("dialog", (d) => d.accept(target));
  await page.click("[data-testid=discard-dialog] button:text-is('Save')");
  await waitState("s.status === 'Created report via wizard'", 120000);
  assert.ok(existsSync(join(run.home, "kept", "project.json")));
  await page.waitForSelector(wizard, { state: "detached" });
  assert.equal((await call("GetReport")).ok.name, "Towns");
});

test("Visual Mode over a hand-written query asks; Cancel keeps the query", async () => {
  await modifiedReport("Hand SQL");
  const sql = "SELECT city FROM towns WHERE population > 60";
  await st(([s, id]) => window.orvaneStore.getState().setLocalQuery({ ...window.orvaneStore.getState().report.query, connectionId: id, mode: "sql", manualSql: s }), [sql, towns.id]);
  await page.click("[data-tab=data]");
  await page.click(".panebar button:text-is('Query Builder')");
  await page.click(".query-pane button:text-is('Visual Mode')");
  await page.waitForSelector("[data-testid=visual-mode-confirm]");
  assert.equal(await focused(), "Cancel");
  await page.click("[data-testid=visual-mode-confirm] button:text-is('Cancel')");
  await page.waitForSelector("[data-testid=visual-mode-confirm]", { state: "detached" });
  const query = await st(() => window.orvaneStore.getState().report.query);
  assert.equal(query.mode, "sql");
  assert.equal(query.manualSql, sql);
  await page.waitForSelector(".query-pane button:text-is('Visual Mode')");
});

test("Escape in the expression builder closes the completion list only; with edited text it asks, and Cancel keeps it", async () => {
  const r = (await call("GetReport")).ok;
  r.fields = [{ id: "price", name: "price", class: "java.lang.Double" }];
  assert.ok((await call("SetReport", r)).ok);
  await st((rep) => window.orvaneStore.getState().setReport(rep), (await call("GetReport")).ok);
  await st(() => window.orvaneStore.getState().openExpressionBuilder({ value: "", onApply: (x) => { window.__applied = x; } }));
  const dialog = "[data-testid=expression-builder]";
  const editor = `${dialog} textarea`;
  await page.click(editor);
  await page.keyboard.type("$F{pr");
  await page.waitForSelector(`${dialog} [data-testid=expr-completion]`);
  await page.keyboard.press("Escape");
  await page.waitForSelector(`${dialog} [data-testid=expr-completion]`, { state: "detached" });
  assert.equal(await page.isVisible(dialog), true, "the dialog stays");
  assert.equal(await page.inputValue(editor), "$F{pr");

  await page.keyboard.press("Escape");
  await page.waitForSelector("[data-testid=expression-discard-confirm]");
  assert.match(await page.textContent("[data-testid=expression-discard-confirm]"), /Discard unsaved changes to the expression\?/);
  // Escape again closes the question only.
  await page.keyboard.press("Escape");
  await page.waitForSelector("[data-testid=expression-discard-confirm]", { state: "detached" });
  assert.equal(await page.inputValue(editor), "$F{pr");
  await page.click(`${dialog} .kit-dialog-footer button:text-is('Cancel')`);
  await page.click("[data-testid=expression-discard-confirm] button:text-is('Cancel')");
  assert.equal(await page.inputValue(editor), "$F{pr");
  await page.click(`${dialog} .kit-dialog-footer button:text-is('Cancel')`);
  await page.click("[data-testid=expression-discard-confirm] button:text-is('Discard')");
  await page.waitForSelector(dialog, { state: "detached" });
  assert.equal(await st(() => window.__applied ?? null), null);
});

test("a second tab on the start address says the designer is open elsewhere, and starts once the first closes", async () => {
  const context = await browser.newContext();
  await context.addInitScript(exposeStore);
  const first = await context.newPage();
  await first.goto(run.address.href);
  await first.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  const second = await context.newPage();
  await second.goto(run.address.href);
  await second.waitForSelector("[data-testid=open-elsewhere]", { timeout: 60000 });
  assert.equal(await second.$("[data-testid=frame]"), null);
  await first.close();
  await second.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  assert.equal(await second.textContent("#report-name"), (await call("GetReport")).ok.name);
  await context.close();
});
