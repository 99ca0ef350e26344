// The Preview tab through the real program over the browser host: pdf.js runs from the
// host's own files, and the page asks nothing of any other address.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, bin, recordRequests, assertPicture, reportOver, townsParameters, textPdf } from "./harness.js";

const pdfjsDir = resolve(import.meta.dirname, "../../frontend/dist/pdfjs");
const bound = new Set(JSON.parse(execFileSync(bin, ["--print-bindings"], { encoding: "utf8" })).map((b) => b.name));

let run, browser, address, page, foreign;

before(async () => {
  run = await startProgram();
  ({ address } = run);
  browser = await launchBrowser();
  page = await openReady(browser, address);
  foreign = recordRequests(page, address);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

test("the pdf.js worker and its data files come from the host, and the worker starts", async () => {
  const files = [
    "pdf.worker.min.mjs",
    "standard_fonts/" + readdirSync(resolve(pdfjsDir, "standard_fonts")).find((f) => f.endsWith(".pfb")),
    "cmaps/" + readdirSync(resolve(pdfjsDir, "cmaps")).find((f) => f.endsWith(".bcmap")),
    "wasm/" + readdirSync(resolve(pdfjsDir, "wasm")).find((f) => f.endsWith(".wasm")),
    "iccs/" + readdirSync(resolve(pdfjsDir, "iccs")).find((f) => f.endsWith(".icc")),
  ];
  const answers = await page.evaluate(async (list) => {
    const out = [];
    for (const f of list) {
      const r = await fetch("/pdfjs/" + f);
      out.push([f, r.status, r.headers.get("content-type"), (await r.arrayBuffer()).byteLength > 0]);
    }
    return out;
  }, files);
  for (const [f, status, , body] of answers) assert.deepEqual([f, status, body], [f, 200, true]);
  assert.match(answers[0][2], /^text\/javascript/);
  assert.match(answers[3][2], /^application\/wasm/);
  // pdf.js's worker announces itself once loaded as a module.
  const started = await page.evaluate(() => new Promise((done) => {
    const w = new Worker("/pdfjs/pdf.worker.min.mjs", { type: "module" });
    w.onmessage = () => done("started");
    w.onerror = (e) => done("error: " + e.message);
    setTimeout(() => done("no message"), 60000);
  }));
  assert.equal(started, "started");
  assert.deepEqual(foreign(), []);
});

test("a held PDF is drawn page by page on a canvas by pdf.js", async () => {
  await page.click("[data-tab=design]");
  await page.evaluate((bytes) => {
    window.orvaneStore.setState({ reportPreviewPDF: Uint8Array.from(bytes), reportPreviewPageCount: 2, reportPreviewStatus: "Preview ready · 2 pages" });
  }, textPdf(["First page", "Second page"]));
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=pdf-view][data-drawn='1']", { timeout: 60000 });
  assert.equal(await page.textContent("[data-testid=page-of]"), "Page 1 / 2");
  const ink = () => page.$eval("[data-testid=pdf-canvas]", (c) => {
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let dark = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 128) dark++;
    return { width: c.width, height: c.height, dark };
  });
  const first = await ink();
  assert.ok(first.width > 300 && first.height > 400 && first.dark > 500, JSON.stringify(first));
  await page.click("button[title='Next Page']");
  await page.waitForSelector("[data-testid=pdf-view][data-drawn='2']");
  assert.equal(await page.textContent("[data-testid=page-of]"), "Page 2 / 2");
  assert.equal(await page.isDisabled("button[title='Next Page']"), true);
  if (process.env.ORVANE_SHOT) await page.screenshot({ path: process.env.ORVANE_SHOT });
  assert.deepEqual(foreign(), []);
  // Leave the PDF behind: the next test starts without one.
  await page.click("[data-tab=design]");
  await page.evaluate(() => window.orvaneStore.setState({ reportPreviewPDF: null, reportPreviewPageCount: 0, reportPreviewStatus: "" }));
});

test("entering the Preview tab previews the blank report, or shows why it cannot", async () => {
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=preview-error], [data-testid=preview-no-pages]", { timeout: 120000 });
  assert.equal(await page.isDisabled("button[title='Printing is not available yet']"), true);
  if (bound.has("PreviewReport")) {
    // A blank report prints no page: the page area says why and the counters stay at 0.
    assert.equal(await page.textContent("[data-testid=preview-no-pages]"), "The report printed no pages: it has no data source.");
    assert.equal(await page.textContent("[data-testid=page-of]"), "Page 0 / 0");
  } else {
    assert.equal(await page.textContent("[data-testid=preview-error] .title"), "Preview error");
    assert.equal(await page.textContent("[data-testid=page-of]"), "Page 0 / 0");
  }
  assert.deepEqual(foreign(), []);
});

test("a towns report over SQLite: city follows country, and the PDF holds that country's towns", { skip: !bound.has("PreviewReport") && "PreviewReport is not bound" }, async () => {
  const call = callIn(page);
  // Room for the whole first page at 100 %, so that its picture is the same on every run.
  await page.setViewportSize({ width: 1280, height: 1200 });
  const db = resolve(run.home, "towns.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1])
c.execute("create table towns (country text, city text, town text)")
c.executemany("insert into towns values (?,?,?)", [("Chile","Santiago","Maipu"),("Chile","Valparaiso","Vina"),("Peru","Lima","Miraflores")])
c.commit()`, db]);
  const conn = (await call("SaveConnection", { name: "Towns", provider: "sqlite", database: db })).ok;
  assert.ok(conn?.id);
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
  await reportOver(page, {
    name: "Towns", connection: { id: conn.id, name: "Towns", provider: "sqlite" },
    sql: "SELECT country, city, town FROM towns WHERE $X{IN, country, country} ORDER BY town",
    fields: ["country", "city", "town"], parameters: townsParameters("towns"),
  });
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=param-prompt]");
  await page.waitForSelector("text=Select country first");
  assert.equal(await page.isDisabled("select[aria-label=city]"), true);
  await page.waitForSelector("select[aria-label=country] option[value=Chile]", { state: "attached", timeout: 60000 })
    .catch(async (e) => assert.fail(e.message + "\n" + (await page.textContent("[data-testid=param-prompt]"))));
  await page.selectOption("select[aria-label=country]", ["Chile"]);
  await page.waitForSelector("select[aria-label=city] option[value=Santiago]", { state: "attached", timeout: 60000 });
  assert.deepEqual(await page.$$eval("select[aria-label=city] option", (o) => o.map((x) => x.value)), ["", "Santiago", "Valparaiso"]);
  await page.click("text=Generate Preview");
  await page.waitForSelector("[data-testid=pdf-view][data-drawn='1']", { timeout: 120000 });
  assert.match(await page.textContent("[data-testid=page-of]"), /^Page 1 \/ [1-9]\d*$/);
  const bytes = await page.evaluate(() => [...window.orvaneStore.getState().reportPreviewPDF]);
  const file = resolve(run.home, "towns.pdf");
  writeFileSync(file, Buffer.from(bytes));
  const text = execFileSync("pdftotext", [file, "-"], { encoding: "utf8" });
  assert.match(text, /Maipu/);
  assert.match(text, /Vina/);
  assert.doesNotMatch(text, /Miraflores/);
  // The first page as pdf.js drew it, against its committed picture.
  assert.equal(await page.textContent("[data-testid=zoom]"), "100 %");
  await page.mouse.move(0, 0);
  assertPicture(await page.locator("[data-testid=pdf-canvas]").screenshot(), "preview-towns-page1.png");
  assert.deepEqual(foreign(), []);
});
