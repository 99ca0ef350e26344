// The real program: New with unsaved changes asks first, a report that prints nothing says why,
// and the design shortcuts act on the canvas selection.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startProgram, launchBrowser, callIn, openReady, until } from "./harness.js";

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

const report = async () => (await call("GetReport")).ok;
const bandOf = (r, type) => r.bands.find((b) => b.type === type);
// A pause in which what must not happen would have happened.
const settle = () => page.waitForTimeout(300);
const store = (f) => page.evaluate(f);

async function freshReport(name) {
  const r = (await call("NewReport", name)).ok;
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  await page.click("[data-tab=design]");
  await page.waitForSelector("[data-band-content]");
  return r;
}

async function addLabel(bandId, x, y) {
  await call("AddElement", { id: "", type: "staticText", bandId, text: "Label " + x, bounds: { x, y, width: 80, height: 20 } });
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready");
  await page.click("[data-tab=design]");
  await page.waitForSelector("[data-type=staticText]");
}

test("New with unsaved changes asks: Cancel keeps the report and its undo history, Discard goes on", async () => {
  const r = await freshReport("Unsaved E2E");
  await call("CreateElement", "rectangle", bandOf(r, "detail").id, 10, 10, 40, 20);
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready");
  assert.equal((await call("IsDirty")).ok, true);
  const before = await report();

  await page.click(".toolbar button:text-is('New')");
  await page.waitForSelector("[data-testid=discard-dialog]");
  assert.match(await page.textContent("[data-testid=discard-dialog]"), /Discard unsaved changes to “Unsaved E2E”\?/);
  await page.click("[data-testid=discard-dialog] button:text-is('Cancel')");
  await page.waitForSelector("[data-testid=discard-dialog]", { state: "detached" });
  await settle();
  assert.equal(await page.$("[data-testid=welcome-dialog]"), null);
  assert.deepEqual(await report(), before);
  assert.equal((await call("CanUndo")).ok, true);

  await page.click(".toolbar button:text-is('New')");
  await page.click("[data-testid=discard-dialog] button:text-is('Discard')");
  await page.waitForSelector("[data-testid=welcome-dialog]");
  // Nothing is replaced until the user picks what comes next.
  assert.deepEqual(await report(), before);
});

test("a report without data previews as the no-pages text with the counters at 0", async () => {
  await freshReport("Empty E2E");
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=preview-no-pages]", { timeout: 120000 });
  assert.equal(await page.textContent("[data-testid=preview-no-pages]"), "The report printed no pages: it has no data source.");
  assert.equal(await page.textContent("[data-testid=page-of]"), "Page 0 / 0");
});

test("Ctrl+C, Ctrl+V copy a selected label, an arrow moves it by the grid, Shift+click adds to the selection", async () => {
  const r = await freshReport("Keys E2E");
  const detail = bandOf(r, "detail");
  await addLabel(detail.id, 40, 20);
  const label = page.locator("[data-type=staticText]").first();
  const originalId = Object.values((await report()).elements).find((e) => e.type === "staticText").id;
  // A control that had the focus before does not keep the keys once the canvas is clicked.
  await page.locator("label:has-text('Snap') input").focus();
  await label.click();
  await page.keyboard.press("Control+c");
  await until(async () => (await call("HasClipboard")).ok === true, "the copy");
  await page.keyboard.press("Control+v");
  const labelsIn = async () => Object.values((await report()).elements).filter((e) => e.type === "staticText");
  await until(async () => (await labelsIn()).length > 1, "the paste");
  await settle();
  let labels = await labelsIn();
  assert.equal(labels.length, 2, "the paste gave a second label");

  // The paste selects the copy.
  const copy = labels.find((e) => e.id !== originalId);
  await until(async () => (await store(() => window.orvaneStore.getState().selectedElementIds)).includes(copy.id), "the copy selected");
  const pasted = await store(() => window.orvaneStore.getState().selectedElementIds);
  assert.equal(pasted.length, 1);
  const start = (await report()).elements[pasted[0]].bounds;
  const grid = await store(() => {
    const st = window.orvaneStore.getState();
    return st.snapToGrid && Number(st.gridSize) > 0 ? Number(st.gridSize) : 1;
  });
  await page.keyboard.press("ArrowRight");
  await until(async () => (await report()).elements[pasted[0]].bounds.x !== start.x, "the nudge");
  const moved = (await report()).elements[pasted[0]].bounds;
  assert.equal(moved.x, start.x + grid);
  assert.equal(moved.y, start.y);

  // Shift+click on the other label (on a corner the pasted copy does not cover) selects both.
  const first = labels.find((e) => e.id !== pasted[0]);
  await page.locator(`[data-element-id="${first.id}"]`).click({ modifiers: ["Shift"], position: { x: 3, y: 3 } });
  await until(async () => (await store(() => window.orvaneStore.getState().selectedElementIds)).length > 1, "the second selected");
  const selected = await store(() => window.orvaneStore.getState().selectedElementIds);
  assert.deepEqual([...selected].sort(), [first.id, pasted[0]].sort());
});
