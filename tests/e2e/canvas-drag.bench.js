// Dragging one element of a 1,024-element report for 5 seconds in headless chromium against the
// real program: prints the requestAnimationFrame frame times (p50, p95) and the calls per gesture.
// The elements stand in a 32 x 32 grid inside the detail band and the page's width, so that the
// design is one the writer takes and the drag times moves, not refusals.
import { startProgram, launchBrowser, callIn, openReady, opId } from "./harness.js";
import { figure } from "../../bench/bench-table.mjs";

const BUDGET_MS = 16.7;
const COUNT = 1024;
const PER_ROW = 32;
const idOf = (name) => String(opId(name));
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

const run = await startProgram();
const browser = await launchBrowser();
try {
  const page = await openReady(browser, run.address);
  const call = callIn(page);
  const r = (await call("NewReport", "Drag bench")).ok;
  const detail = r.bands.find((b) => b.type === "detail");
  await call("UpdateBand", { ...detail, height: 600 });
  for (let i = 0; i < COUNT; i++) {
    await call("CreateElement", "staticText", detail.id, (i % PER_ROW) * 17, Math.floor(i / PER_ROW) * 18, 14, 16);
  }
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  await page.click("[data-tab=design]");
  await page.waitForFunction((n) => document.querySelectorAll("[data-element-id]").length >= n, COUNT, { timeout: 60000 });

  const calls = [];
  page.on("request", (q) => {
    const m = /\/__orvane\/call\/(\d+)$/.exec(q.url());
    if (m) calls.push(m[1]);
  });
  const box = await page.locator("[data-element-id]").nth(COUNT / 2 + PER_ROW / 2).boundingBox();
  const x0 = box.x + box.width / 2;
  const y0 = box.y + box.height / 2;
  await page.evaluate(() => {
    const w = window;
    w.__frames = [];
    let last = performance.now();
    const tick = (t) => {
      w.__frames.push(t - last);
      last = t;
      if (!w.__stop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  const started = Date.now();
  for (let i = 0; Date.now() - started < 5000; i++) {
    await page.mouse.move(x0 + 120 * Math.sin(i / 20), y0 + 60 * Math.cos(i / 25));
  }
  await page.mouse.up();
  await page.waitForTimeout(500);
  const frames = (await page.evaluate(() => {
    window.__stop = true;
    return window.__frames;
  })).slice(2);
  const p50 = pct(frames, 50);
  // Chromium coarsens timer readings to a tenth of a millisecond, so compare at that grain.
  const p95 = pct(frames, 95);
  const held = Number(p95.toFixed(1)) <= BUDGET_MS;
  const begins = calls.filter((c) => c === idOf("BeginGesture")).length;
  const updates = calls.filter((c) => c === idOf("UpdateElementsSilent")).length;
  figure(`canvas drag, ${COUNT.toLocaleString("en")} elements`, `p95 ≤ ${BUDGET_MS} ms`, `p95 ${p95.toFixed(2)} ms`, held);
  console.log(`canvas drag, ${COUNT} elements, 5 s: ${frames.length} frames, p50 ${p50.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms` +
    ` (budget ${BUDGET_MS} ms: ${held ? "held" : "missed"}); calls per gesture: BeginGesture ${begins}, UpdateElementsSilent ${updates}`);
} finally {
  await browser.close();
  run.stop();
}
