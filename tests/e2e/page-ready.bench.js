// From the main page's load to "Ready" in headless chromium against the real program: prints the
// time after navigation start (p50 of several reloads; goal 100 ms) and after the page received
// "app:backend-ready" (budget 1 s), and the gzipped size of the script the page loads at start:
// its entry and the chunks index.html names beside it (goal 100 KB).
import { readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { join, resolve } from "node:path";
import { startProgram, launchBrowser, openReady, noteHostEvents, benchFigure } from "./harness.js";

const GOAL_MS = 100;
const BUDGET_MS = 1000;
const SCRIPT_GOAL_KB = 100;
const RUNS = 9;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Watches the status bar for "Ready" and says so on the console: waiting for the console message
// puts nothing into the page while it loads (a polling wait would run its own script there).
const probe = () => {
  new MutationObserver(() => {
    if (window.__ready === undefined && document.querySelector("[data-testid=status]")?.textContent === "Ready") {
      window.__ready = performance.now();
      console.debug("orvane-bench:ready");
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
};
// When the page heard "app:backend-ready" and when it showed "Ready".
const marks = () => [window.__ready, window.__hostEvents.find((e) => e.dir === "heard" && e.event === "app:backend-ready")?.at];

const run = await startProgram();
const browser = await launchBrowser();
try {
  const page = await openReady(browser, run.address);
  await page.addInitScript(noteHostEvents);
  await page.addInitScript(probe);
  const fromLoad = [];
  const fromBackend = [];
  // The first reloads warm the browser's caches and compiled code; they are not counted.
  for (let i = -2; i < RUNS; i++) {
    const ready = page.waitForEvent("console", { predicate: (m) => m.text() === "orvane-bench:ready", timeout: 30000 });
    await page.reload({ waitUntil: "commit" });
    await ready;
    const [at, backend] = await page.evaluate(marks);
    // The page fetches its other views once it is idle; the next load starts after that.
    await page.waitForTimeout(400);
    if (i < 0) continue;
    fromLoad.push(at);
    fromBackend.push(at - backend);
  }
  const load = median(fromLoad);
  const after = median(fromBackend);
  const loadMet = benchFigure("page load to Ready", `≤ ${GOAL_MS} ms`, `${load.toFixed(1)} ms`, load <= GOAL_MS);
  console.log(`page load to Ready: p50 ${load.toFixed(1)} ms, range ${Math.min(...fromLoad).toFixed(1)}–${Math.max(...fromLoad).toFixed(1)} ms (goal ${GOAL_MS} ms: ${loadMet ? "met" : "missed"})`);
  console.log(`app:backend-ready to Ready: p50 ${after.toFixed(1)} ms (budget ${BUDGET_MS} ms: ${after <= BUDGET_MS ? "met" : "missed"})`);

  const dist = resolve(import.meta.dirname, "../../frontend/dist");
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const scripts = [...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.js)"/g)].map((m) => m[1]);
  const sizes = scripts.map((f) => [f.replace(/^assets\//, ""), gzipSync(readFileSync(join(dist, f))).length / 1024]);
  const total = sizes.reduce((n, [, kb]) => n + kb, 0);
  const sizeMet = benchFigure("start-up script, gzipped", `≤ ${SCRIPT_GOAL_KB} KB`, `${total.toFixed(1)} KB`, total <= SCRIPT_GOAL_KB);
  console.log(`start-up script: ${total.toFixed(1)} KB gzipped (${sizes.map(([f, kb]) => `${f} ${kb.toFixed(1)} KB`).join(", ")})` +
    ` (goal ${SCRIPT_GOAL_KB} KB: ${sizeMet ? "met" : "missed"})`);
} finally {
  await browser.close();
  run.stop();
}
