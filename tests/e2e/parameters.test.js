// Report parameters made in the page and previewed on the real runtime: the parameter editor
// through every Data Type, a Date whose default is an expression, and the run-time prompt that
// leaves expression defaults to the report engine.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, recordRequests, reportOver as reportOverIn } from "./harness.js";

let run, browser, page, call, conn, foreign;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  foreign = recordRequests(page, run.address);
  call = callIn(page);
  const db = resolve(run.home, "params.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1])
c.execute("create table towns (town text)")
c.execute("insert into towns values ('Maipu')")
c.commit()`, db]);
  conn = (await call("SaveConnection", { name: "Params", provider: "sqlite", database: db })).ok;
  assert.ok(conn?.id);
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

const editor = "[data-testid=param-editor]";
const prompt = "[data-testid=param-prompt]";

// A report over the towns table with a text field in the title band for each named parameter.
async function reportPrinting(names, parameters = undefined) {
  await reportOverIn(page, {
    name: "Params", connection: { ...conn, provider: "sqlite", name: "" }, sql: "SELECT town FROM towns", fields: ["town"], parameters,
  });
  await bindInTitle(names);
}

async function bindInTitle(names) {
  let report = (await call("GetReport")).ok;
  const title = report.bands.find((b) => b.type === "title");
  assert.ok((await call("UpdateBand", { ...title, height: Math.max(title.height, 20 * names.length) })).ok);
  for (const [i, name] of names.entries()) {
    const known = new Set(Object.keys((await call("GetReport")).ok.elements));
    const placed = (await call("CreateElement", "field", title.id, 10, 20 * i, 300, 18)).ok;
    const [id, el] = Object.entries(placed.elements).find(([key]) => !known.has(key));
    report = placed;
    const pattern = report.parameters.find((p) => p.name === name)?.type === "Date" ? "yyyy-MM-dd" : "";
    assert.ok((await call("UpdateElement", { ...el, id, binding: { type: "parameter", parameter: name }, pattern })).ok);
  }
  await page.evaluate((rep) => {
    window.orvaneStore.getState().setReport(rep);
    window.orvaneStore.setState({ reportPreviewPDF: null, reportPreviewError: null, reportPreviewFingerprint: "", reportPreviewStale: false });
  }, (await call("GetReport")).ok);
}

async function pdfText() {
  const bytes = await page.evaluate(() => [...window.orvaneStore.getState().reportPreviewPDF]);
  const file = resolve(run.home, "shown.pdf");
  writeFileSync(file, Buffer.from(bytes));
  return execFileSync("pdftotext", [file, "-"], { encoding: "utf8" });
}

const shown = () => page.evaluate(() => {
  const s = window.orvaneStore.getState();
  return JSON.stringify({ status: s.status, preview: s.reportPreviewStatus, error: s.reportPreviewError }).slice(0, 1500);
});

async function generate() {
  await page.click(`${prompt} button:text-is('Generate Preview')`);
  await page.waitForSelector("[data-testid=pdf-view][data-drawn='1']", { timeout: 60000 })
    .catch(async (e) => assert.fail(e.message + "\n" + (await shown())));
}

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

test("Add Parameter keeps its editor through every Data Type; a Date defaulting to new java.util.Date() saves and previews today", async () => {
  await reportPrinting([]);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.click("[data-tab=data]");
  await page.click(".panebar button:text-is('Parameters')");
  await page.click("button:text-is('Add Parameter')");
  await page.fill(`${editor} input[aria-label=Name]`, "Today");
  for (const [type, label] of [["Date", "Date"], ["DateTime", "Date & Time"], ["Integer", "Integer"], ["Long", "Long"],
    ["Decimal", "Decimal"], ["Boolean", "Boolean"], ["Text", "Text"], ["Date", "Date"]]) {
    await page.selectOption(`${editor} select[aria-label='Data Type']`, type);
    assert.equal(await page.$eval(`${editor} select[aria-label='Data Type']`, (s) => s.selectedOptions[0].textContent), label);
    assert.equal(await page.inputValue(`${editor} input[aria-label=Name]`), "Today", `the editor went away at ${label}`);
  }
  assert.deepEqual(errors, []);
  await page.click(`${editor} [role=tab]:text-is('Default')`);
  await page.fill(`${editor} input[aria-label='Default Value']`, "new java.util.Date()");
  await page.click(`${editor} button:text-is('Save')`);
  await page.waitForSelector(editor, { state: "detached", timeout: 60000 })
    .catch(async (e) => assert.fail(e.message + "\n" + (await page.textContent(editor))));
  const saved = (await call("GetReport")).ok.parameters.find((p) => p.name === "Today");
  assert.deepEqual([saved?.type, saved?.defaultValue], ["Date", "new java.util.Date()"]);

  await bindInTitle(["Today"]);
  await page.click("[data-tab=preview]");
  await page.waitForSelector(prompt);
  assert.equal(await page.inputValue(`${prompt} input[aria-label=Today]`), today());
  await generate();
  assert.match(await pdfText(), new RegExp(today()));
});

test("the prompt leaves a Text default $P{From} empty with the expression as hint, and the report prints From's value", async () => {
  await reportPrinting(["From", "Label", "Unit"], [
    { id: "p1", name: "From", type: "Text", selection: "single", defaultValue: "Oslo", required: false, hidden: false },
    { id: "p2", name: "Label", type: "Text", selection: "single", defaultValue: "$P{From}", required: false, hidden: false },
    { id: "p3", name: "Unit", type: "Text", selection: "single", defaultValue: "Sales (EUR)", required: false, hidden: false },
  ]);
  await page.click("[data-tab=preview]");
  await page.waitForSelector(prompt);
  assert.equal(await page.inputValue(`${prompt} input[aria-label=Label]`), "");
  assert.equal(await page.textContent(`${prompt} [data-param=Label] .hint`), "Default: $P{From}");
  assert.equal(await page.inputValue(`${prompt} input[aria-label=Unit]`), "Sales (EUR)");
  await page.fill(`${prompt} input[aria-label=From]`, "Bergen");
  await generate();
  const text = await pdfText();
  assert.equal(text.match(/Bergen/g)?.length, 2, text);
  assert.match(text, /Sales \(EUR\)/);
});

test("every request of the page went to the host", () => {
  assert.deepEqual(foreign(), []);
});
