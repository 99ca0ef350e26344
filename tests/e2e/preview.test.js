// The Preview tab through the real program over the browser host: pdf.js runs from the
// host's own files, and the page asks nothing of any other address.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { resolve } from "node:path";
import { startProgram, launchBrowser, openReady, bin } from "./harness.js";

const pdfjsDir = resolve(import.meta.dirname, "../../frontend/dist/pdfjs");
const bound = new Set(JSON.parse(execFileSync(bin, ["--print-bindings"], { encoding: "utf8" })).map((b) => b.name));

let run, browser, address, page, foreign;

before(async () => {
  run = await startProgram();
  ({ address } = run);
  browser = await launchBrowser();
  page = await openReady(browser, address);
  foreign = recordRequests(page);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

// Every request the page makes, so the test can check that they all went to the host.
function recordRequests(page) {
  const urls = [];
  page.on("request", (r) => urls.push(r.url()));
  return () => urls.filter((u) => !u.startsWith("data:") && !u.startsWith("blob:") && new URL(u).origin !== address.origin);
}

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
    w.onmessage = () => done(true);
    w.onerror = () => done(false);
    setTimeout(() => done(false), 10000);
  }));
  assert.equal(started, true);
  assert.deepEqual(foreign(), []);
});

test("entering the Preview tab previews the blank report, or shows why it cannot", async () => {
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=preview-error], [data-testid=pdf-view][data-drawn='1']", { timeout: 120000 });
  assert.equal(await page.isDisabled("button[title='Printing is not available yet']"), true);
  if (bound.has("PreviewReport")) {
    // The real runtime's PDF drawn by pdf.js on a canvas.
    assert.match(await page.textContent("[data-testid=page-of]"), /^Page 1 \/ [1-9]\d*$/);
    const size = await page.$eval("[data-testid=pdf-canvas]", (c) => [c.width, c.height]);
    assert.ok(size[0] > 100 && size[1] > 100, "canvas " + size);
  } else {
    assert.equal(await page.textContent("[data-testid=preview-error] .title"), "Preview error");
    assert.equal(await page.textContent("[data-testid=page-of]"), "Page 0 / 0");
  }
  assert.deepEqual(foreign(), []);
});
