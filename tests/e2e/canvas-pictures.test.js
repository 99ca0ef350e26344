// One element of each of the twenty kinds drawn on the canvas at zoom 1 and 2, compared with
// the committed pictures (UPDATE_PICTURES=1 writes them anew; look at them before committing).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startProgram, launchBrowser, callIn, openReady, assertPicture } from "./harness.js";

const KINDS = [
  "staticText", "field", "image", "table", "chart", "map", "legend", "northArrow", "scaleBar", "line",
  "rectangle", "roundedRectangle", "ellipse", "frame", "subreport", "crosstab", "frequencyTable", "barcode", "qrcode", "list",
];
let run, browser, page;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  await page.setViewportSize({ width: 1800, height: 1400 });
  const call = callIn(page);
  const r = (await call("NewReport", "Kinds")).ok;
  const detail = r.bands.find((b) => b.type === "detail");
  await call("UpdateBand", { ...detail, height: 340 });
  for (const [i, kind] of KINDS.entries()) {
    const answer = await call("CreateElement", kind, detail.id, (i % 5) * 112, Math.floor(i / 5) * 84, 104, 76);
    assert.ok(answer.ok, kind + ": " + answer.error);
  }
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  await page.click("[data-tab=design]");
  await page.locator("label:has-text('Show Grid') input").uncheck();
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

for (const zoom of [1, 2]) {
  test(`the twenty kinds at zoom ${zoom} match their picture`, async () => {
    await page.selectOption("select[title=Zoom]", String(zoom));
    await page.waitForFunction((n) => document.querySelectorAll("[data-element-id]").length === n, KINDS.length);
    await page.evaluate(() => document.fonts.ready);
    await page.mouse.move(0, 0);
    assertPicture(await page.locator("[data-testid=sheet]").screenshot(), `canvas-kinds-zoom${zoom}.png`);
  });
}
