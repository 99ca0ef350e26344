// The document flow over the browser host: save as through the page's path prompt, open the
// saved project again, and preview a report bound to a saved SQLite connection, then with that
// connection gone.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, openReady } from "./harness.js";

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

// Answers the next native dialog with the path.
const answerDialog = (path) => page.once("dialog", (d) => d.accept(path));

test("save as writes the project and its build, and open gives the same report back", async () => {
  const created = (await call("NewReport", "Draft")).ok;
  const title = created.bands.find((b) => b.type === "title");
  assert.ok((await call("CreateElement", "staticText", title.id, 10, 5, 200, 20)).ok);
  // The page's fetch completes the element's theme style, as opening does.
  assert.ok((await call("GetReport")).ok);

  const folder = join(run.home, "x");
  answerDialog(join(folder, "My Report.jrxml"));
  const saved = await call("SaveReportAs");
  assert.ok(saved.ok, JSON.stringify(saved).slice(0, 400));
  assert.equal(saved.ok.compile.ok, true, JSON.stringify(saved.ok.compile));
  // The file names the artefacts; the report keeps its own name.
  assert.equal(saved.ok.report.name, "Draft");
  for (const file of ["project.json", "my-report.jrxml", "my-report.jasper"]) {
    assert.ok(existsSync(join(folder, file)), file);
  }
  assert.equal((await call("GetProjectPath")).ok, folder);
  assert.equal((await call("IsDirty")).ok, false);

  await call("NewReport", "Other");
  answerDialog(folder);
  const opened = await call("OpenReport");
  assert.ok(opened.ok, JSON.stringify(opened).slice(0, 400));
  assert.deepEqual(opened.ok, saved.ok.report);
  assert.equal((await call("GetProjectPath")).ok, folder);

  // A cancelled dialog answers nothing and changes nothing.
  page.once("dialog", (d) => d.dismiss());
  assert.equal((await call("SaveReportAs")).ok, null);
});

test("preview of a report on a saved SQLite connection, then with the connection deleted", async () => {
  const db = join(run.home, "empty.sqlite");
  writeFileSync(db, ""); // an empty file is an empty SQLite database
  const conn = (await call("SaveConnection", { name: "", provider: "sqlite", database: db })).ok;
  assert.ok(conn && conn.id);

  const report = (await call("GetReport")).ok;
  const sql = "SELECT 1 AS n";
  report.dataSource = { ...report.dataSource, provider: "sqlite", connectionId: conn.id, connectionName: "" };
  report.query = { ...report.query, mode: "sql", manualSql: sql, connectionId: conn.id };
  report.queryString = sql;
  assert.ok((await call("SetReport", report)).ok);

  const shown = (await call("PreviewReport", {})).ok;
  assert.equal(shown.ok, true, JSON.stringify(shown.error));
  // The PDF stays a file the host serves; the page fetches it from the answer's address.
  assert.equal(shown.pdf, undefined);
  const head = await page.evaluate(async (url) => {
    const r = await fetch(url);
    return { status: r.status, start: new TextDecoder().decode((await r.arrayBuffer()).slice(0, 5)) };
  }, shown.pdfUrl);
  assert.deepEqual(head, { status: 200, start: "%PDF-" });
  assert.ok(shown.pdfBytes > 0);
  assert.ok(shown.pageCount >= 1);

  assert.equal((await call("DeleteConnection", conn.id)).ok, null);
  const lost = (await call("PreviewReport", { p: { type: "Text", value: "x" } })).ok;
  assert.equal(lost.ok, false);
  assert.equal(lost.error.category, "sql");
  assert.equal(lost.error.message, `Connection unavailable: ${conn.id}`);
  assert.equal(lost.pdf, undefined);
  assert.equal(lost.pdfUrl, undefined);

  // Both engines were made at start-up from one runtime discovery.
  const log = readFileSync(join(run.home, ".config/Orvane Report Studio/logs/startup.log"), "utf8");
  assert.doesNotMatch(log, /engine unavailable/);
});
