// Dragging one element of a 1,024-element report for 5 seconds in headless chromium against the
// real program: prints the frame times (p50, p95), the share of frames that came late, the
// page's own work per frame and the calls per gesture.
//
// A frame's time is the interval between two requestAnimationFrame timestamps. Frames are shown
// at the display's beat (60 Hz here), so an interval is a whole number of beats: one beat when
// the frame was on time, two or more when it came late. Chromium coarsens its timer readings to
// a tenth of a millisecond with a little jitter, so an interval is counted in beats with 1 ms of
// slack before it becomes a late one; p95 then says whether 95 % of the frames came on time.
import { randomUUID } from "node:crypto";
import { startProgram, launchBrowser, callIn, openReady, opId, benchFigure } from "./harness.js";

const BUDGET_MS = 16.7;
const BEAT_MS = 1000 / 60;
const COUNT = Number(process.env.ORVANE_BENCH_ELEMENTS || 1024);
// Laid out to fit the page: 32 columns of 14-point boxes 17 points apart end at 541 of the 572
// points the margins leave; 32 rows 16 points apart end at 508 in a detail band of 520, which
// with the other bands (200) stays within the page's 752.
const COLUMNS = 32;
const ROWS = Math.ceil(COUNT / COLUMNS);
const idOf = (name) => String(opId(name));
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const beats = (ms) => Math.max(1, Math.ceil((ms - 1) / BEAT_MS));

const run = await startProgram();
const browser = await launchBrowser();
try {
  const page = await openReady(browser, run.address);
  const call = callIn(page);
  const detail = (await call("NewReport", "Drag bench")).ok.bands.find((b) => b.type === "detail");
  // One element made by the program is the pattern of all; the report goes over in one call.
  const made = await call("CreateElement", "staticText", detail.id, 0, 0, 14, 12);
  if (made.error) throw new Error(made.error);
  const pattern = Object.values(made.ok.elements)[0];
  const elements = {};
  for (let i = 0; i < COUNT; i++) {
    const id = randomUUID();
    elements[id] = { ...pattern, id, bounds: { x: (i % COLUMNS) * 17, y: Math.floor(i / COLUMNS) * 16, width: 14, height: 12 } };
  }
  const bands = made.ok.bands.map((b) => (b.id === detail.id ? { ...b, height: ROWS * 16 + 8, items: Object.keys(elements) } : b));
  const set = await page.evaluate(([id, report]) => window.orvane.call(id, [report]).then(() => "", (e) => e.message),
    [opId("SetReport"), { ...made.ok, bands, elements }]);
  if (set) throw new Error(set);
  const warnings = (await call("ValidateReport")).ok ?? [];
  if (warnings.length) throw new Error("the design draws warnings: " + JSON.stringify(warnings.slice(0, 3)));
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  await page.click("[data-tab=design]");
  await page.waitForFunction((n) => document.querySelectorAll("[data-element-id]").length >= n, COUNT, { timeout: 60000 });

  const calls = [];
  page.on("request", (q) => {
    const m = /\/__orvane\/call\/(\d+)$/.exec(q.url());
    if (m) calls.push(m[1]);
  });
  // The element in the middle of the grid: the drag keeps it inside the band.
  const middle = Math.floor(ROWS / 2) * COLUMNS + COLUMNS / 2;
  const box = await page.locator("[data-element-id]").nth(middle).boundingBox();
  const x0 = box.x + box.width / 2;
  const y0 = box.y + box.height / 2;
  await page.evaluate(() => {
    const w = window;
    w.__frames = [];
    w.__work = [];
    let last = performance.now();
    // The page's work in a frame: from its animation frame callbacks (this one runs first; the
    // canvas's own comes after it) to the end of its rendering, which a message posted here
    // waits for.
    const channel = new MessageChannel();
    let start = 0;
    channel.port1.onmessage = () => w.__work.push(performance.now() - start);
    const tick = (t) => {
      start = performance.now();
      w.__frames.push(t - last);
      last = t;
      channel.port2.postMessage(0);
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
  const { frames, work } = await page.evaluate(() => {
    window.__stop = true;
    return { frames: window.__frames.slice(2), work: window.__work.slice(2) };
  });
  // The program refuses a design it cannot write; a drag of a refused one would time refusals.
  const refusals = run.stderr().split("\n").filter((l) => / refused: /.test(l));
  if (refusals.length) throw new Error(`the design was refused ${refusals.length} times: ${refusals[0]}`);
  const onBeat = frames.map((ms) => beats(ms) * BEAT_MS);
  const p50 = pct(onBeat, 50);
  const p95 = pct(onBeat, 95);
  const late = frames.filter((ms) => beats(ms) > 1).length;
  const held = benchFigure(`canvas drag, ${COUNT.toLocaleString("en")} elements`, `p95 ≤ ${BUDGET_MS} ms`, `p95 ${p95.toFixed(1)} ms`, p95 <= BUDGET_MS);
  const begins = calls.filter((c) => c === idOf("BeginGesture")).length;
  const updates = calls.filter((c) => c === idOf("UpdateElementsSilent")).length;
  console.log(`canvas drag, ${COUNT} elements, 5 s: ${frames.length} frames, p50 ${p50.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms` +
    ` (budget ${BUDGET_MS} ms: ${held ? "held" : "missed"}), ${late} late (raw intervals p95 ${pct(frames, 95).toFixed(2)} ms, max ${Math.max(...frames).toFixed(1)} ms);` +
    ` the page's work per frame p50 ${pct(work, 50).toFixed(2)} ms, p95 ${pct(work, 95).toFixed(2)} ms;` +
    ` calls per gesture: BeginGesture ${begins}, UpdateElementsSilent ${updates}`);
} finally {
  await browser.close();
  run.stop();
}
