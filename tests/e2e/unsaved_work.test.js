// The saved project changes only when it is saved: a broken query typed into a saved project,
// applied and previewed but never saved, leaves its project.json, .jrxml and .jasper as they
// were, and the project opens and previews as saved. Previewing a report just opened leaves it
// unmodified, and Export says it exported. A design that Save refuses leaves the files as saved.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, reportOver, statusText } from "./harness.js";

let run, browser, page, call;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

// Answers the next native dialog (the browser host's path prompt) with the path.
const answerDialog = (path) => page.once("dialog", (d) => d.accept(path));

const menu = async (title, item) => {
  await page.click(`.menu-title:text-is('${title}')`);
  await page.click(`.menu-item:text-is('${item}')`);
};

const waitStatus = (re) =>
  page.waitForFunction((src) => new RegExp(src).test(document.querySelector("[data-testid=status]")?.textContent ?? ""), re.source, { timeout: 60000 })
    .catch(async (e) => assert.fail(e.message + "\nstatus: " + (await statusText(page))));

// The preview the page shows once it is done: its PDF's text, or the error it shows. After a
// change the Preview tab offers to refresh: refresh is the chosen answer.
async function previewed({ refresh = false } = {}) {
  await page.click("[data-tab=preview]");
  if (refresh) await page.click("button:text-is('Refresh Preview')");
  await page.waitForFunction(() => {
    const s = window.orvaneStore.getState();
    return !s.reportPreviewLoading && (s.reportPreviewPDF || s.reportPreviewError);
  }, null, { timeout: 90000 });
  const { bytes, error } = await page.evaluate(() => {
    const s = window.orvaneStore.getState();
    return { bytes: s.reportPreviewPDF ? [...s.reportPreviewPDF] : null, error: s.reportPreviewError };
  });
  if (!bytes) return { error };
  const file = join(run.home, "shown.pdf");
  writeFileSync(file, Buffer.from(bytes));
  return { text: execFileSync("pdftotext", [file, "-"], { encoding: "utf8" }) };
}

const dirtyMark = () => page.textContent("[data-testid=dirty]");

test("preview of an unsaved broken query leaves the saved project as it was", async () => {
  const db = join(run.home, "towns.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1])
c.execute("create table towns (country text, town text)")
c.executemany("insert into towns values (?,?)", [("Chile","Maipu"),("Peru","Miraflores")])
c.commit()`, db]);
  const conn = (await call("SaveConnection", { name: "Towns", provider: "sqlite", database: db })).ok;
  assert.ok(conn?.id);
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
  await reportOver(page, { name: "City Sales", connection: conn, sql: "SELECT country, town FROM towns ORDER BY town", fields: ["country", "town"] });

  // Saved through File › Save As…: the report keeps its name, the files take the file's.
  const folder = join(run.home, "city");
  answerDialog(join(folder, "city-sales.jrxml"));
  await menu("File", "Save As…");
  await waitStatus(/^Saved · city-sales\.jasper ready/);
  assert.equal(await page.textContent("[data-testid=report-name]"), "City Sales");
  const files = ["project.json", "city-sales.jrxml", "city-sales.jasper"];
  const saved = Object.fromEntries(files.map((f) => [f, readFileSync(join(folder, f))]));
  const unchanged = (when) => {
    for (const f of files) assert.ok(readFileSync(join(folder, f)).equals(saved[f]), `${f} changed ${when}`);
  };

  // Opened again and previewed at once: the report stays unmodified and its files unchanged.
  await page.evaluate(() => window.orvaneStore.getState().createBlankReport("Other"));
  answerDialog(folder);
  await menu("File", "Open…");
  await waitStatus(/^Opened /);
  const first = await previewed();
  assert.match(first.text ?? JSON.stringify(first.error), /Maipu/);
  assert.equal(await dirtyMark(), "Saved");
  assert.equal((await call("IsDirty")).ok, false);
  unchanged("by a preview of the opened report");

  // A broken query, applied and previewed, never saved.
  await page.click("[data-tab=data]");
  await page.click(".cm-content[aria-label='SQL editor']");
  await page.keyboard.press("Control+a");
  await page.keyboard.type("SELECT nonsense FROM nowhere");
  // Apply refuses it in the database's words and keeps the fields.
  await page.click(".query-pane button:text-is('Apply')");
  await page.waitForFunction(() => /^RuntimeError: Could not read the fields of this query: .*no such table: nowhere/
    .test(document.querySelector("[data-testid=query-error]")?.textContent ?? ""), null, { timeout: 60000 });
  assert.deepEqual(await page.evaluate(() => window.orvaneStore.getState().report.fields.map((f) => f.name)), ["country", "town"]);
  // The preview runs the unsaved query, and the database's own refusal is what it shows.
  const broken = await previewed({ refresh: true });
  assert.equal(broken.text, undefined, "a query over a missing table printed a report");
  assert.match(JSON.stringify(broken.error), /no such table: nowhere/);
  assert.equal(await dirtyMark(), "● Modified");
  unchanged("by a preview of unsaved changes");

  // Compile says where the unsaved report's .jasper went: not into the project. (The Preview
  // tab's bar shows the preview's state; the Design tab's shows the status.)
  await page.click("[data-tab=design]");
  await menu("File", "Compile Report");
  await waitStatus(/^Compiled \//);
  const compiledTo = (await statusText(page)).slice("Compiled ".length);
  assert.ok(!compiledTo.startsWith(folder), compiledTo);
  assert.ok(existsSync(compiledTo), compiledTo);
  unchanged("by a compile of unsaved changes");

  // Export into a folder typed at the prompt writes there and says so.
  const out = join(run.home, "out");
  mkdirSync(out);
  answerDialog(out);
  await menu("File", "Export JRXML + Jasper…");
  await waitStatus(/^(JRXML \+ Jasper exported|Export failed)/);
  assert.equal(await statusText(page), "JRXML + Jasper exported");
  assert.match(readFileSync(join(out, "city-sales.jrxml"), "utf8"), /nowhere/);
  assert.ok(existsSync(join(out, "city-sales.jasper")));
  unchanged("by an export");

  // Reopened without saving, the project previews its saved form.
  answerDialog(folder);
  await page.evaluate(() => window.orvaneStore.getState().openReport());
  await waitStatus(/^Opened /);
  const again = await previewed();
  assert.match(again.text ?? JSON.stringify(again.error), /Miraflores/);
  assert.equal(await dirtyMark(), "Saved");
  unchanged("after reopening");

  // A field reading an undeclared field: validation says Save will refuse it, and File › Save
  // refuses it naming the element and its band, writing nothing.
  const report = (await call("GetReport")).ok;
  const [id, el] = Object.entries(report.elements).find(([, e]) => e.type === "field");
  assert.ok((await call("UpdateElement", { ...el, id, name: "town", binding: {}, expression: "$F{nope}" })).ok);
  await page.click("[data-tab=design]");
  await page.evaluate(async (rep) => {
    window.orvaneStore.getState().setReport(rep);
    await window.orvaneStore.getState().runValidation();
  }, (await call("GetReport")).ok);
  assert.match(await page.textContent("[data-testid=validation-count]"), /^1 error/);
  assert.match(await page.textContent("[data-testid=validation-panel]"), /Text field .* in the Detail band: its expression reads field "nope"/);
  await menu("File", "Save");
  await waitStatus(/^Save failed/);
  assert.match(await statusText(page), /^Save failed: jrxml generation: Text field .* in the Detail band: .*"nope"/);
  assert.equal(await dirtyMark(), "● Modified");
  unchanged("by a refused save");
});
